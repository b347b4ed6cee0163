#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rasterquill/fileio.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "pending_files.h"
#include "wide_name.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#if defined(__linux__) && __has_include(<sys/xattr.h>)
#include <linux/limits.h>
#include <sys/xattr.h>
#define RASTERQUILL_HAVE_XATTR 1
#endif
#endif

namespace {

// The new file's name: hidden, short whatever the target's name, and of a form no user picks.
constexpr char temporaryNameFormat[] = ".rasterQuill-%016llx.tmp";
// Names already taken by other runs are skipped; this many tries, then the run gives up.
constexpr int temporaryNameAttempts = 64;
// A file's content, when it is copied into the file written in place, goes through this.
constexpr std::size_t copyBufferBytes = 64 * 1024;

// What only a platform knows. Each function has one form per platform.
#ifdef _WIN32

// UTF-16 units of the longest path the system's wide calls take, its 0 included.
constexpr std::size_t widePathUnits = 32768;

// The new files a console event removes: their paths, kept ready for the control handler, which
// the system runs on a thread of its own. The run holds the lock while it makes, renames or
// removes a new file and its record, so that the handler finds each file recorded or gone.
wchar_t pendingPaths[replacementsAtOnce][widePathUnits];
bool pendingUsed[replacementsAtOnce];
SRWLOCK pendingLock = SRWLOCK_INIT;

}  // namespace

void removePendingFiles() {
  for (int i = 0; i < replacementsAtOnce; ++i) {
    if (pendingUsed[i]) DeleteFileW(pendingPaths[i]);
  }
}

namespace {

// Ctrl-C, Ctrl-Break and a closed console window: the new files are removed, then the event goes
// on to the system's own handler (FALSE), which ends the process with the status it always gives
// (STATUS_CONTROL_C_EXIT on Windows), closing the run's handles and so removing files still
// open. Left to the system rather than ended here, so that the status stays the system's own.
// The lock stays taken: the run, stopped at its next step on a file, renames or makes none after
// this. Other events (logoff, shutdown) are left to the system as they are.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&pendingLock);
  removePendingFiles();
  return FALSE;
}

// Creates path for reading and writing, failing when it exists; answers the descriptor or -1
// (GetLastError tells why). Through CreateFileW rather than the C library's open, so as to share
// deletion: the console handler must be able to remove the file while the run holds it open,
// and a file opened without FILE_SHARE_DELETE cannot be removed before it is closed. (Removed
// while open, it goes when its last handle closes, at the latest as the process ends.)
int createNewFile(const wchar_t* path) {
  const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(path);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return descriptor;
}

// The system's handle on what path names, links followed, for asking about it (no access to its
// content), or INVALID_HANDLE_VALUE. Folders open too.
HANDLE openToAsk(const wchar_t* path) {
  return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens what path names for writing where it is, without cutting it; -1 when it cannot be (a
// folder, a read-only file).
int openExisting(const wchar_t* path) {
  return _wopen(path, _O_WRONLY | _O_BINARY);
}

// The path of the file handle is open on, every link and junction followed ("\\?\C:\..." or
// "\\?\UNC\..."), into a buffer of the module's. Returns its length, or 0 when the system gives
// none (a volume without a drive letter).
std::size_t finalPath(HANDLE handle, const wchar_t** path) {
  static wchar_t buffer[widePathUnits];
  const DWORD length = GetFinalPathNameByHandleW(handle, buffer, widePathUnits,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= widePathUnits) return 0;
  *path = buffer;
  return length;
}

// The full form of path, or path itself when the system gives none. (Wine's ReplaceFileW finds
// no folder for a name without one.)
std::wstring fullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

// The length of the part of path that names its folder: up to and including its last separator,
// the drive of "C:name", or none for a name in the current folder. The roots of "\\?\C:\...",
// UNC and "\\?\UNC\..." paths end with a separator, so the same rule serves them.
std::size_t folderLength(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos) return separator + 1;
  const bool drive = path.size() >= 2 && path[1] == L':' &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  return drive ? 2 : 0;
}

bool isRegularFile(int descriptor) {
  struct _stat64 information {};
  return _fstat64(descriptor, &information) == 0 && (information.st_mode & _S_IFREG) != 0;
}

// Waits until no other run writes the file in place.
void lockForWriting(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  OVERLAPPED whole{};
  LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}

// No file-size limit here.
bool withinSizeLimit(std::uint64_t) {
  return true;
}

// Not reserved ahead: the writes find out.
bool reserve(int, std::uint64_t) {
  return true;
}

bool cutTo(int descriptor, std::uint64_t size) {
  return size <= INT64_MAX && _chsize_s(descriptor, static_cast<__int64>(size)) == 0;
}

// Flushes the file's content to the device (FlushFileBuffers).
bool flushToDevice(int descriptor) {
  return _commit(descriptor) == 0;
}

bool positionOf(int descriptor, std::uint64_t* position) {
  const __int64 at = _lseeki64(descriptor, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<std::uint64_t>(at);
  return true;
}

// A stream of its own on the file descriptor names (a descriptor of its own, too).
std::FILE* streamOn(int descriptor) {
  const int copy = _dup(descriptor);
  if (copy < 0) return nullptr;
  std::FILE* stream = _fdopen(copy, "wb");
  if (stream == nullptr) _close(copy);
  return stream;
}

bool closeDescriptor(int descriptor) {
  return _close(descriptor) == 0;
}

bool sizeOf(int descriptor, std::uint64_t* size) {
  const __int64 length = _filelengthi64(descriptor);
  if (length < 0) return false;
  *size = static_cast<std::uint64_t>(length);
  return true;
}

long long readAt(int descriptor, void* buffer, std::size_t count, std::uint64_t at) {
  if (at > INT64_MAX || _lseeki64(descriptor, static_cast<__int64>(at), SEEK_SET) < 0) return -1;
  return _read(descriptor, buffer, static_cast<unsigned>(count));
}

long long writeAt(int descriptor, const void* buffer, std::size_t count, std::uint64_t at) {
  if (at > INT64_MAX || _lseeki64(descriptor, static_cast<__int64>(at), SEEK_SET) < 0) return -1;
  return _write(descriptor, buffer, static_cast<unsigned>(count));
}

std::uint64_t nameSeed();

// A file of the module's own in the temporary folder, to gather the content of a file written
// in place, removed by the system once its last handle closes, whatever ends the run. The
// folder argument is the POSIX form's. Returns its descriptor, or -1.
int openStaging(int) {
  static wchar_t path[widePathUnits];
  const DWORD length = GetTempPathW(widePathUnits, path);
  if (length == 0 || length + temporaryNameBytes > widePathUnits) return -1;
  std::uint64_t value = nameSeed();
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    char name[temporaryNameBytes];
    std::snprintf(name, sizeof name, temporaryNameFormat, static_cast<unsigned long long>(value));
    for (std::size_t i = 0; i < temporaryNameBytes; ++i)
      path[length + i] = static_cast<wchar_t>(name[i]);  // ASCII, its 0 included
    const HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const int descriptor =
          _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
      if (descriptor < 0) CloseHandle(handle);
      return descriptor;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return -1;
    value += 0x9E3779B97F4A7C15u;  // odd, so the names do not repeat
  }
  return -1;
}

// Puts the new file temporary in target's place, both full paths. An existing file is replaced
// by ReplaceFileW, which keeps what Windows keeps with a file (its attributes, such as hidden, its
// ACL, its alternate streams, its creation time); a new name is given by a rename that is on the
// disk when it returns.
bool putInPlace(const wchar_t* temporary, const wchar_t* target) {
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const DWORD attributes = GetFileAttributesW(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(temporary, target, moveFlags) != 0;
  }
  // Given by hand as well: not every system's ReplaceFileW carries them over.
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if ((attributes & kept) != 0) SetFileAttributesW(temporary, attributes & kept);
  if (ReplaceFileW(target, temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) !=
      0) {
    return true;
  }
  // Gone since it was looked at, or gone and the new file not yet renamed: a rename then puts
  // the new content under the name.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    return MoveFileExW(temporary, target, moveFlags) != 0;
  }
  return false;
}

#ifdef RASTERQUILL_STOP_POINTS
// The test build's stop points. RASTERQUILL_STOP=<point>:<name> (ASCII), read once at start-up,
// makes the run set the event named rasterQuill-stopped-<its process id> at that point of the
// writing of the file of that name and wait there until it is ended, so that a test can act on
// it there (send it a console event). A build flag rather than the variable alone: the program
// that is shipped has no stop points for a user to trip over, whatever the environment holds.
const char* stopPointAsked() {
  static char asked[replacementNameBytes + 16];
  wchar_t value[sizeof asked];
  const DWORD units = GetEnvironmentVariableW(L"RASTERQUILL_STOP", value, sizeof asked);
  if (units == 0 || units >= sizeof asked) return nullptr;
  for (DWORD i = 0; i <= units; ++i) {
    if (value[i] >= 0x80) return nullptr;
    asked[i] = static_cast<char>(value[i]);
  }
  return asked;
}
const char* const stopAt = stopPointAsked();

void stopPoint(const char* point, const char* name) {
  if (stopAt == nullptr) return;
  const std::size_t length = std::strlen(point);
  if (std::strncmp(stopAt, point, length) != 0 || stopAt[length] != ':' ||
      std::strcmp(stopAt + length + 1, name) != 0) {
    return;
  }
  wchar_t event[64];
  std::swprintf(event, sizeof event / sizeof event[0], L"rasterQuill-stopped-%lu",
                GetCurrentProcessId());
  const HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, event);
  if (stopped != nullptr) SetEvent(stopped);
  Sleep(INFINITE);
}
#else
void stopPoint(const char*, const char*) {}
#endif

#else

// The mode of a new file before it gets its final one: its owner's alone.
constexpr mode_t privateMode = 0600;
// The mode a new name gets, under the umask.
constexpr mode_t usualMode = 0666;
constexpr mode_t permissionBits = 07777;
// Links followed before a name is taken to loop, as many as the system follows (Linux, which
// defines no SYMLOOP_MAX, follows 40).
#ifdef SYMLOOP_MAX
constexpr int linkHopsMax = SYMLOOP_MAX;
#else
constexpr int linkHopsMax = 40;
#endif

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The new files a signal removes: their folders and names, kept ready for the handler, which may
// call only async-signal-safe functions.
struct PendingFile {
  int folder;
  char name[temporaryNameBytes];
};
PendingFile pendingFiles[replacementsAtOnce];
volatile std::sig_atomic_t pendingUsed[replacementsAtOnce];

void onSignal(int signal) {
  for (int i = 0; i < replacementsAtOnce; ++i) {
    if (pendingUsed[i] != 0) unlinkat(pendingFiles[i].folder, pendingFiles[i].name, 0);
  }
  // SA_RESETHAND has restored the default action; the signal, blocked while this runs, ends
  // the process as soon as the handler returns.
  raise(signal);
}

sigset_t caughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : caughtSignals)
    sigaddset(&set, signal);
  return set;
}

// Forgets the new file in folder: it has been renamed or removed.
void forgetPending(int folder) {
  for (int i = 0; i < replacementsAtOnce; ++i) {
    if (pendingUsed[i] != 0 && pendingFiles[i].folder == folder) pendingUsed[i] = 0;
  }
}

#ifdef RASTERQUILL_STOP_POINTS
// The test build's stop points. RASTERQUILL_STOP=<point>:<name>, read once at start-up, makes
// the run stop itself (SIGSTOP) at that point of the writing of the file of that name, so that a
// test can act on it there (signal it, move its folder) and let it go on (SIGCONT). A build flag
// rather than the variable alone: the program that is shipped has no stop points for a user to
// trip over, whatever the environment holds.
const char* const stopAt = std::getenv("RASTERQUILL_STOP");

void stopPoint(const char* point, const char* name) {
  if (stopAt == nullptr) return;
  const std::size_t length = std::strlen(point);
  if (std::strncmp(stopAt, point, length) == 0 && stopAt[length] == ':' &&
      std::strcmp(stopAt + length + 1, name) == 0) {
    raise(SIGSTOP);
  }
}
#else
void stopPoint(const char*, const char*) {}
#endif

// A name's folder, opened, and its name in that folder.
struct Place {
  int folder = -1;
  char name[replacementNameBytes] = {};
};

// Splits path (relative to the folder base) into its folder, which it opens, and the name in it.
//   Returns false when the folder cannot be opened or the name is no file's (empty, as after a
//   final "/", "." or "..", or longer than a name can be); place is then untouched.
bool openPlace(int base, const char* path, Place* place) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  const std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength >= sizeof place->name || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    return false;
  }
  char folderPath[PATH_MAX] = ".";
  if (slash == path) {
    std::strcpy(folderPath, "/");
  } else if (slash != nullptr) {
    const auto length = static_cast<std::size_t>(slash - path);
    if (length >= sizeof folderPath) return false;
    std::memcpy(folderPath, path, length);
    folderPath[length] = 0;
  }
  int folder = openat(base, folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  // A folder that may be searched and written but not listed is still a place for a new file.
  if (folder < 0 && errno == EACCES)
    folder = openat(base, folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (folder < 0) return false;
  place->folder = folder;
  std::memcpy(place->name, name, nameLength + 1);
  return true;
}

// Follows place while it names a symbolic link, to the place of the file the last link leads to,
// which may not exist. Returns false when a link cannot be read or followed (a loop, a folder
// that is not there); place then still holds an open folder.
bool followLinks(Place* place) {
  // One look more than there are hops: the last shows whether the last link led to a link.
  for (int hop = 0; hop <= linkHopsMax; ++hop) {
    char text[PATH_MAX];
    const ssize_t length = readlinkat(place->folder, place->name, text, sizeof text);
    if (length < 0) return errno == EINVAL || errno == ENOENT;  // no link: the file's own place
    if (static_cast<std::size_t>(length) >= sizeof text) return false;
    text[length] = 0;
    Place next;
    if (!openPlace(place->folder, text, &next)) return false;
    close(place->folder);
    *place = next;
  }
  return false;
}

// Whether file is where the program's own standard output or standard error goes: a rename
// would cut that output off from the name.
bool isStandardStream(const struct stat& file) {
  for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat information {};
    if (fstat(standard, &information) == 0 && information.st_dev == file.st_dev &&
        information.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

// Makes a new file, readable and writable by its owner only, of a name no one else holds in
// folder, and records it for the signal handlers before a signal can come between.
//   name: receives its name (temporaryNameBytes).
//   Returns its descriptor, or -1 with errno telling why the folder took none.
int createTemporary(int folder, std::uint64_t seed, char* name) {
  int slot = 0;
  while (slot < replacementsAtOnce && pendingUsed[slot] != 0)
    ++slot;
  if (slot == replacementsAtOnce) {
    errno = EMFILE;
    return -1;
  }
  std::uint64_t value = seed;
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    std::snprintf(name, temporaryNameBytes, temporaryNameFormat,
                  static_cast<unsigned long long>(value));
    const sigset_t caught = caughtSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &caught, &previous);
    const int descriptor =
        openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateMode);
    const int error = errno;
    if (descriptor >= 0) {
      pendingFiles[slot].folder = folder;
      std::memcpy(pendingFiles[slot].name, name, temporaryNameBytes);
      pendingUsed[slot] = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor >= 0) return descriptor;
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
    value += 0x9E3779B97F4A7C15u;  // odd, so the names do not repeat
  }
  errno = EEXIST;
  return -1;
}

bool isRegularFile(int descriptor) {
  struct stat information {};
  return fstat(descriptor, &information) == 0 && S_ISREG(information.st_mode);
}

// Waits until no other run writes the file in place. A file system without locks (some network
// ones) still gets its file: the lock only makes runs take turns.
void lockForWriting(int descriptor) {
  while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Whether a file of size bytes fits under the process's file-size limit.
bool withinSizeLimit(std::uint64_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size <= limit.rlim_cur;
}

bool cutTo(int descriptor, std::uint64_t size) {
  return size <= static_cast<std::uint64_t>(INT64_MAX) &&
         ftruncate(descriptor, static_cast<off_t>(size)) == 0;
}

// Reserves size bytes of the device for the file, so that writing them cannot run out of space.
// A file system that cannot reserve is written all the same: the writes find out.
bool reserve(int descriptor, std::uint64_t size) {
  if (size == 0) return true;
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  struct stat before {};
  if (fstat(descriptor, &before) != 0) return false;
  const int error = posix_fallocate(descriptor, 0, static_cast<off_t>(size));
  if (error == 0 || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return true;
  // A reservation given up part way may have made the file longer: back to its old length.
  struct stat after {};
  if (fstat(descriptor, &after) == 0 && after.st_size != before.st_size) {
    cutTo(descriptor, static_cast<std::uint64_t>(before.st_size));
  }
  return false;
}

bool flushToDevice(int descriptor) {
  return fsync(descriptor) == 0;
}

bool positionOf(int descriptor, std::uint64_t* position) {
  const off_t at = lseek(descriptor, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<std::uint64_t>(at);
  return true;
}

std::FILE* streamOn(int descriptor) {
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  std::FILE* stream = fdopen(copy, "wb");
  if (stream == nullptr) close(copy);
  return stream;
}

bool closeDescriptor(int descriptor) {
  return close(descriptor) == 0;
}

bool sizeOf(int descriptor, std::uint64_t* size) {
  struct stat information {};
  if (fstat(descriptor, &information) != 0 || information.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(information.st_size);
  return true;
}

long long readAt(int descriptor, void* buffer, std::size_t count, std::uint64_t at) {
  return pread(descriptor, buffer, count, static_cast<off_t>(at));
}

long long writeAt(int descriptor, const void* buffer, std::size_t count, std::uint64_t at) {
  return pwrite(descriptor, buffer, count, static_cast<off_t>(at));
}

// A file of no name to gather the content of a file written in place, readable and writable by
// its owner only: in folder where it takes one (the same device as the file, most often), else
// in the temporary folder. Having no name, it goes with its last descriptor, whatever ends the
// run. Returns its descriptor, or -1.
int openStaging(int folder) {
#ifdef O_TMPFILE
  constexpr int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
  if (folder >= 0) {
    const int descriptor = openat(folder, ".", flags, privateMode);
    if (descriptor >= 0) return descriptor;
  }
  const char* temporaryFolder = std::getenv("TMPDIR");
  if (temporaryFolder == nullptr || *temporaryFolder != '/') temporaryFolder = P_tmpdir;
  const int inTemporary = open(temporaryFolder, flags, privateMode);
  if (inTemporary >= 0) return inTemporary;
#else
  static_cast<void>(folder);
#endif
  // The C library's own file of no name (made and removed at once), where there is no other.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int descriptor = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  std::fclose(file);
  return descriptor;
}

// Gives the extended attributes of from (ACLs included: they are attributes) to to, and takes
// from to those from lacks (such as an ACL inherited from the folder). Returns false when one
// cannot be read or given.
#ifdef RASTERQUILL_HAVE_XATTR
bool copyAttributes(int from, int to) {
  static char names[XATTR_LIST_MAX];
  static char present[XATTR_LIST_MAX];
  static char value[XATTR_SIZE_MAX];
  const ssize_t listed = flistxattr(from, names, sizeof names);
  if (listed < 0) return errno == ENOTSUP;
  const ssize_t had = flistxattr(to, present, sizeof present);
  if (had < 0) return errno == ENOTSUP && listed == 0;
  const auto contains = [](const char* list, ssize_t length, const char* name) {
    for (const char* entry = list; entry < list + length; entry += std::strlen(entry) + 1) {
      if (std::strcmp(entry, name) == 0) return true;
    }
    return false;
  };
  for (const char* entry = present; entry < present + had; entry += std::strlen(entry) + 1) {
    if (!contains(names, listed, entry) && fremovexattr(to, entry) != 0) return false;
  }
  for (const char* entry = names; entry < names + listed; entry += std::strlen(entry) + 1) {
    const ssize_t size = fgetxattr(from, entry, value, sizeof value);
    if (size < 0 || fsetxattr(to, entry, value, static_cast<std::size_t>(size), 0) != 0) {
      return false;
    }
  }
  return true;
}
#else
// No extended attributes here.
bool copyAttributes(int, int) {
  return true;
}
#endif

#endif

// A different start for every run: the clock and the place of this run's stack (which address
// space randomisation moves), mixed so that nearby inputs give far-apart names.
std::uint64_t nameSeed() {
  int local = 0;
  std::uint64_t z = static_cast<std::uint64_t>(
                        std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                    static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local));
  // splitmix64's finaliser.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Copies the end bytes of staged into target from its start, for a file written in place:
// only now is anything of target overwritten. The file-size limit is checked and the space
// reserved first, then the content copied, and the file cut to its end and flushed last. A
// failure after the reservation gives it back: target gets its old length again (what the copy
// overwrote stays overwritten). flush: whether target is flushed to the device at the end.
// Returns whether target holds the content (flushed when asked).
bool copyInto(int target, int staged, std::uint64_t end, ReplacementFlush flush) {
  std::uint64_t oldSize = 0;
  if (!sizeOf(target, &oldSize) || !withinSizeLimit(end) || !reserve(target, end)) return false;
  static unsigned char buffer[copyBufferBytes];
  bool copied = true;
  for (std::uint64_t at = 0; copied && at < end;) {
    const std::uint64_t left = end - at;
    const std::size_t chunk = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
    const long long got = readAt(staged, buffer, chunk, at);
    if (got < 0 && errno == EINTR) continue;
    copied = got > 0;
    for (long long put = 0; copied && put < got;) {
      const long long wrote =
          writeAt(target, buffer + put, static_cast<std::size_t>(got - put), at);
      if (wrote < 0 && errno == EINTR) continue;
      copied = wrote > 0;
      if (copied) {
        put += wrote;
        at += static_cast<std::uint64_t>(wrote);
      }
    }
  }
  if (!copied || !cutTo(target, end)) {
    std::uint64_t now = 0;
    if (sizeOf(target, &now) && now != oldSize) cutTo(target, oldSize);
    return false;
  }
  return flush == replacementUnflushed || flushToDevice(target);
}

// Readies replacement to write descriptor in place; false (descriptor closed) when it cannot.
// A regular file is not written until its whole new content is had: the stream goes to a file
// of no name (openStaging, beside folder where it can be), which the commit copies in. Runs
// writing one file take turns from here on. Devices, FIFOs and terminals are written as they
// come. folder: the file's folder, or -1; the caller keeps it.
bool startInPlace(FileReplacement* replacement, int descriptor, int folder) {
  int written = descriptor;
  if (isRegularFile(descriptor)) {
    lockForWriting(descriptor);
    written = withinSizeLimit(replacement->size) ? openStaging(folder) : -1;
    if (written < 0) {
      closeDescriptor(descriptor);
      return false;
    }
  }
  replacement->stream = streamOn(written);
  if (replacement->stream == nullptr) {
    if (written != descriptor) closeDescriptor(written);
    closeDescriptor(descriptor);
    return false;
  }
  replacement->descriptor = written;
  if (written != descriptor) replacement->oldFile = descriptor;
  replacement->inPlace = true;
  stopPoint("created", replacement->name);
  return true;
}

// Flushes and closes the caller's stream; whether every write, the flush and the close held.
// A full disk or a size limit may show only at the flush or the close.
bool closeStream(FileReplacement* replacement) {
  const bool flushed =
      std::fflush(replacement->stream) == 0 && std::ferror(replacement->stream) == 0;
  const bool closed = std::fclose(replacement->stream) == 0;
  replacement->stream = nullptr;
  return flushed && closed;
}

// Ends a write in place, after the stream is closed: the content gathered is copied into the
// file. A device, a FIFO or a terminal (a pipe, the console) has had it already.
bool finishWriting(FileReplacement* replacement, bool written) {
  stopPoint("renaming", replacement->name);
  bool finished = written;
  if (replacement->oldFile >= 0) {
    std::uint64_t end = 0;
    finished = finished && positionOf(replacement->descriptor, &end) &&
               copyInto(replacement->oldFile, replacement->descriptor, end, replacement->flush);
    // A network file system may report a failed write only at the close.
    finished = closeDescriptor(replacement->oldFile) && finished;
    replacement->oldFile = -1;
  }
  const bool closed = closeDescriptor(replacement->descriptor);
  replacement->descriptor = -1;
  return finished && closed;
}

}  // namespace

#ifdef _WIN32

// The paths of a replacement, where Windows has no descriptors for folders. Both are full paths.
struct ReplacementPaths {
  std::wstring target;     // the file that gets the new content
  std::wstring temporary;  // the new file beside it; empty once renamed or removed
  int slot = -1;           // its record for the console handler
};

namespace {

// Makes a new file of a name no one else holds in the folder that target's path names, and
// records it for the console handler before an event can come between.
//   paths: holds the target; receives the new file's path and record.
//   Returns its descriptor, or -1 with GetLastError telling why the folder took none.
int createTemporary(ReplacementPaths* paths) {
  int slot = 0;
  while (slot < replacementsAtOnce && pendingUsed[slot])
    ++slot;
  if (slot == replacementsAtOnce) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return -1;
  }
  const std::size_t folder = folderLength(paths->target);
  std::wstring candidate(paths->target, 0, folder);
  candidate.resize(folder + temporaryNameBytes - 1);
  if (candidate.size() >= widePathUnits) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  std::uint64_t value = nameSeed();
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    char name[temporaryNameBytes];
    std::snprintf(name, sizeof name, temporaryNameFormat, static_cast<unsigned long long>(value));
    for (std::size_t i = 0; i + 1 < temporaryNameBytes; ++i)
      candidate[folder + i] = static_cast<wchar_t>(name[i]);  // ASCII
    AcquireSRWLockExclusive(&pendingLock);
    const int descriptor = createNewFile(candidate.c_str());
    const DWORD error = GetLastError();
    if (descriptor >= 0) {
      std::wmemcpy(pendingPaths[slot], candidate.c_str(), candidate.size() + 1);
      pendingUsed[slot] = true;
    }
    ReleaseSRWLockExclusive(&pendingLock);
    if (descriptor >= 0) {
      paths->temporary = std::move(candidate);
      paths->slot = slot;
      return descriptor;
    }
    // Taken by another run: the next name.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return -1;
    }
    value += 0x9E3779B97F4A7C15u;  // odd, so the names do not repeat
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

// Forgets the record of the new file, which is renamed or removed. Under the lock.
void forgetPending(ReplacementPaths* paths) {
  if (paths->slot >= 0) pendingUsed[paths->slot] = false;
  paths->slot = -1;
  paths->temporary.clear();
}

// Readies replacement to write the new content to a new file beside its paths' target; its old
// file, if any (-1 for a new name), is closed. Returns false when the folder takes no new file.
bool startNewFile(FileReplacement* replacement) {
  const int descriptor = createTemporary(replacement->paths);
  const int old = replacement->oldFile;
  replacement->oldFile = -1;
  if (descriptor < 0) {
    const DWORD error = GetLastError();
    delete replacement->paths;
    replacement->paths = nullptr;
    // A folder that takes no new file by permission while the file is writable: the file is
    // written where it is. Any other refusal (no space, a name too long) leaves it alone.
    if (old >= 0 && error == ERROR_ACCESS_DENIED) return startInPlace(replacement, old, -1);
    if (old >= 0) closeDescriptor(old);
    return false;
  }
  if (old >= 0) closeDescriptor(old);
  replacement->descriptor = descriptor;
  replacement->stream = streamOn(descriptor);
  if (replacement->stream == nullptr) return false;
  stopPoint("created", replacement->name);
  return true;
}

bool openReplacement(FileReplacement* replacement, const char* name) {
  // A name that is no UTF-8 names no file here: it is refused, never read in the ANSI code page.
  std::wstring given;
  if (!wideName(name, &given)) return false;
  // The file's name in its folder, as typed, for the stop points.
  const char* last = name;
  for (const char* c = name; *c != 0; ++c) {
    if (*c == '\\' || *c == '/' || (c == name + 1 && *c == ':')) last = c + 1;
  }
  if (std::strlen(last) < sizeof replacement->name) std::strcpy(replacement->name, last);

  const HANDLE handle = openToAsk(given.c_str());
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      // A new name: made whole beside where it goes, from a full path (wine's ReplaceFileW, were
      // the name made meanwhile, finds no folder for a name without one).
      replacement->paths = new (std::nothrow) ReplacementPaths{};
      if (replacement->paths == nullptr) return false;
      std::wstring& target = replacement->paths->target;
      target = fullPath(given);
      if (folderLength(target) == target.size()) return false;  // no file's name
      return startNewFile(replacement);
    }
    // A device that opens only for reading or writing (CON), or what cannot be looked at: written
    // as it is, or refused.
    const int descriptor = openExisting(given.c_str());
    return descriptor >= 0 && startInPlace(replacement, descriptor, -1);
  }
  // A device (NUL, COM1) and a file of several names are written where they are: a rename would
  // change what the name is. Otherwise the file the name leads to, links followed, is replaced:
  // a link stays a link.
  BY_HANDLE_FILE_INFORMATION information{};
  const wchar_t* target = nullptr;
  const bool replaced = GetFileType(handle) == FILE_TYPE_DISK &&
                        GetFileInformationByHandle(handle, &information) != 0 &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                        information.nNumberOfLinks == 1;
  const std::size_t targetLength = replaced ? finalPath(handle, &target) : 0;
  CloseHandle(handle);
  // A folder fails to open; a read-only file is not replaced behind its owner's back.
  const int old = openExisting(given.c_str());
  if (old < 0) return false;
  if (targetLength == 0) return startInPlace(replacement, old, -1);
  replacement->oldFile = old;
  replacement->paths = new (std::nothrow) ReplacementPaths{};
  if (replacement->paths == nullptr) return false;
  replacement->paths->target.assign(target, targetLength);
  return startNewFile(replacement);
}

// Removes the new file, if still there, and gives back what the replacement holds.
void endReplacement(FileReplacement* replacement) {
  if (replacement->descriptor >= 0) closeDescriptor(replacement->descriptor);
  if (replacement->oldFile >= 0) closeDescriptor(replacement->oldFile);
  replacement->descriptor = replacement->oldFile = -1;
  if (replacement->paths != nullptr) {
    AcquireSRWLockExclusive(&pendingLock);
    if (!replacement->paths->temporary.empty()) DeleteFileW(replacement->paths->temporary.c_str());
    forgetPending(replacement->paths);
    ReleaseSRWLockExclusive(&pendingLock);
    delete replacement->paths;
    replacement->paths = nullptr;
  }
}

}  // namespace

bool replacementOpen(FileReplacement* replacement, const char* name, std::uint64_t size,
                     ReplacementFlush flush) {
  *replacement = FileReplacement{};
  replacement->size = size;
  replacement->flush = flush;
  bool opened = false;
  try {
    opened = openReplacement(replacement, name);
  } catch (const std::bad_alloc&) {
    opened = false;  // no memory for a path
  }
  if (!opened) endReplacement(replacement);
  return opened;
}

bool replacementCommit(FileReplacement* replacement) {
  stopPoint("written", replacement->name);
  const bool written = closeStream(replacement);
  if (replacement->inPlace) return finishWriting(replacement, written);
  // An open file cannot be renamed here: flushed, then closed first.
  bool done = written && (replacement->flush == replacementUnflushed ||
                          flushToDevice(replacement->descriptor));
  done = closeDescriptor(replacement->descriptor) && done;
  replacement->descriptor = -1;
  if (done) {
    stopPoint("renaming", replacement->name);
    ReplacementPaths* paths = replacement->paths;
    AcquireSRWLockExclusive(&pendingLock);
    done = putInPlace(paths->temporary.c_str(), paths->target.c_str());
    if (done) forgetPending(paths);
    ReleaseSRWLockExclusive(&pendingLock);
  }
  endReplacement(replacement);
  return done;
}

void replacementAbandon(FileReplacement* replacement) {
  std::fclose(replacement->stream);
  replacement->stream = nullptr;
  endReplacement(replacement);
}

void replacementCatchSignals() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#else

namespace {

// Readies replacement to write the new content to a new file in place's folder, to be renamed
// to place's name; place's folder goes to replacement. old: the file replaced, open for
// writing, or -1 for a new name. Returns false (all closed) when the folder takes no new file.
bool startNewFile(FileReplacement* replacement, const Place& place, int old) {
  const int descriptor = createTemporary(place.folder, nameSeed(), replacement->temporary);
  if (descriptor < 0) {
    const int error = errno;
    // A folder that refuses new files by permission while the file is writable: the file is
    // written where it is. Any other refusal (no space, no inode, a quota, no descriptor left, an
    // I/O error) leaves it alone.
    bool inPlace = false;
    if (old >= 0 && (error == EACCES || error == EPERM)) {
      inPlace = startInPlace(replacement, old, place.folder);
    } else if (old >= 0) {
      close(old);
    }
    close(place.folder);
    return inPlace;
  }
  replacement->folder = place.folder;
  replacement->descriptor = descriptor;
  replacement->oldFile = old;
  replacement->stream = streamOn(descriptor);
  if (replacement->stream == nullptr) {
    replacementAbandon(replacement);
    return false;
  }
  stopPoint("created", replacement->name);
  return true;
}

// Gives the new file what the name's file has beside its content, as far as it can: extended
// attributes (ACLs too), owner and group, and last the mode (a change of owner may clear the
// set-id bits); a new name gets the usual mode under the umask.
bool giveAttributes(const FileReplacement* replacement) {
  if (replacement->oldFile < 0) {
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(replacement->descriptor, usualMode & ~mask) == 0;
  }
  struct stat old {};
  struct stat fresh {};
  if (fstat(replacement->oldFile, &old) != 0 || fstat(replacement->descriptor, &fresh) != 0) {
    return false;
  }
  if (!copyAttributes(replacement->oldFile, replacement->descriptor)) return false;
  if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
      fchown(replacement->descriptor, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return fchmod(replacement->descriptor, old.st_mode & permissionBits) == 0;
}

// Removes the new file, if still there, and closes what the replacement holds.
void endReplacement(FileReplacement* replacement) {
  if (replacement->folder >= 0) {
    if (replacement->temporary[0] != 0) unlinkat(replacement->folder, replacement->temporary, 0);
    forgetPending(replacement->folder);
    close(replacement->folder);
  }
  if (replacement->descriptor >= 0) close(replacement->descriptor);
  if (replacement->oldFile >= 0) close(replacement->oldFile);
  replacement->folder = replacement->descriptor = replacement->oldFile = -1;
}

}  // namespace

bool replacementOpen(FileReplacement* replacement, const char* name, std::uint64_t size,
                     ReplacementFlush flush) {
  *replacement = FileReplacement{};
  replacement->size = size;
  replacement->flush = flush;
  Place given;
  if (!openPlace(AT_FDCWD, name, &given)) return false;
  std::memcpy(replacement->name, given.name, sizeof given.name);
  struct stat file {};
  if (fstatat(given.folder, given.name, &file, 0) != 0) {
    // A new name, or a link that leads to none: the file is made where the name leads, as any
    // new name is.
    if (errno != ENOENT || !followLinks(&given)) {
      close(given.folder);
      return false;
    }
    std::memcpy(replacement->name, given.name, sizeof given.name);
    return startNewFile(replacement, given, -1);
  }
  if (!S_ISREG(file.st_mode) || file.st_nlink > 1 || isStandardStream(file)) {
    // Written as the name leads; a folder then fails to open.
    const int descriptor = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const bool opened = descriptor >= 0 && startInPlace(replacement, descriptor, given.folder);
    close(given.folder);
    return opened;
  }
  // A link stays a link: what it leads to is replaced.
  Place target = given;
  struct stat there {};
  if (!followLinks(&target) ||
      fstatat(target.folder, target.name, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      there.st_dev != file.st_dev || there.st_ino != file.st_ino) {
    // The links' texts lead elsewhere than the name does (a /proc link to a removed file), or
    // the file changed meanwhile: written as the name leads.
    const int descriptor = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const bool opened = descriptor >= 0 && startInPlace(replacement, descriptor, target.folder);
    close(target.folder);
    return opened;
  }
  std::memcpy(replacement->name, target.name, sizeof target.name);
  // The old file must be writable, as an open in place would need: a read-only file is not
  // replaced behind its owner's back.
  const int old = openat(target.folder, target.name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (old < 0) {
    close(target.folder);
    return false;
  }
  return startNewFile(replacement, target, old);
}

bool replacementCommit(FileReplacement* replacement) {
  stopPoint("written", replacement->name);
  const bool written = closeStream(replacement);
  if (replacement->inPlace) return finishWriting(replacement, written);
  if (!written) {
    endReplacement(replacement);
    return false;
  }
  if (!giveAttributes(replacement)) {
    // The new file cannot be what the old one was: the content goes into the old file, once
    // other runs writing it are done.
    std::uint64_t end = 0;
    lockForWriting(replacement->oldFile);
    const bool copied =
        positionOf(replacement->descriptor, &end) &&
        copyInto(replacement->oldFile, replacement->descriptor, end, replacement->flush);
    // A network file system may report a failed write only at the close.
    const bool closed = close(replacement->oldFile) == 0;
    replacement->oldFile = -1;
    endReplacement(replacement);
    return copied && closed;
  }
  bool done = replacement->flush == replacementUnflushed || flushToDevice(replacement->descriptor);
  if (done) {
    stopPoint("renaming", replacement->name);
    done = renameat(replacement->folder, replacement->temporary, replacement->folder,
                    replacement->name) == 0;
  }
  if (done) {
    replacement->temporary[0] = 0;
    // The rename itself reaches the device with the folder. Its new content is in place by now
    // whatever this answers: a folder opened only for its path (no read permission) cannot be
    // flushed. A file that is not the user's leaves its folder to a later flush, or to none.
    if (replacement->flush == replacementFlushed) flushToDevice(replacement->folder);
  }
  endReplacement(replacement);
  return done;
}

void replacementAbandon(FileReplacement* replacement) {
  if (replacement->stream != nullptr) std::fclose(replacement->stream);
  replacement->stream = nullptr;
  endReplacement(replacement);
}

void replacementCatchSignals() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  for (const int signal : caughtSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    // The others wait while one removes the files.
    action.sa_mask = caughtSet();
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(signal, &action, nullptr);
  }
}

#endif
