// The Windows form of the replacement's primitives: a place is a pair of full paths (the
// system has no descriptors for folders), the names handed to the system's UTF-16 calls.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "pending_files.h"
#include "rasterquill/fileio.h"
#include "replace_platform.h"
#include "wide_name.h"

// The paths of a replacement. Both are full paths.
struct ReplacementPaths {
  std::wstring given;      // the name as typed
  std::wstring target;     // the file that gets the new content
  std::wstring temporary;  // the new file beside it; empty once renamed or removed
  int slot = -1;           // its record for the console handler
};

namespace {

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

// Forgets the record of the new file, which is renamed or removed. Under the lock.
void forgetPending(ReplacementPaths* paths) {
  if (paths->slot >= 0) pendingUsed[paths->slot] = false;
  paths->slot = -1;
  paths->temporary.clear();
}

// Creates path for reading and writing, failing when it exists; answers the descriptor or -1
// (GetLastError tells why). Through CreateFileW rather than the C library's open, so as to share
// deletion: the console handler must be able to remove the file while the run holds it open,
// and a file opened without FILE_SHARE_DELETE cannot be removed before it is closed. (Removed
// while open, it goes when its last handle closes, at the latest as the process ends.)
int createExclusive(const wchar_t* path) {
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

}  // namespace

namespace platform {

// A name that is no UTF-8 names no file here: it is refused, never read in the ANSI code page.
// What cannot be looked at (a device that opens only for reading or writing, such as CON) counts
// as no regular file: it is written as it is, or refused.
bool lookAt(FileReplacement* replacement, const char* name, NameFacts* facts) {
  std::wstring given;
  if (!wideName(name, &given)) return false;
  // The file's name in its folder, as typed, for the stop points.
  const char* last = name;
  for (const char* c = name; *c != 0; ++c) {
    if (*c == '\\' || *c == '/' || (c == name + 1 && *c == ':')) last = c + 1;
  }
  if (std::strlen(last) < sizeof replacement->name) std::strcpy(replacement->name, last);
  replacement->paths = new (std::nothrow) ReplacementPaths{};
  if (replacement->paths == nullptr) return false;
  ReplacementPaths& paths = *replacement->paths;
  paths.given = std::move(given);

  const HANDLE handle = openToAsk(paths.given.c_str());
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    facts->exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    return true;
  }
  // A device (NUL, COM1) is no regular file. The path of one that is, every link followed, is
  // had while the handle is open.
  BY_HANDLE_FILE_INFORMATION information{};
  facts->exists = true;
  facts->regular = GetFileType(handle) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(handle, &information) != 0 &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  facts->oneName = facts->regular && information.nNumberOfLinks == 1;
  const wchar_t* target = nullptr;
  const std::size_t targetLength = facts->oneName ? finalPath(handle, &target) : 0;
  CloseHandle(handle);
  if (targetLength != 0) paths.target.assign(target, targetLength);
  return true;
}

// A new name is made from its full path (wine's ReplaceFileW, were the name made meanwhile,
// finds no folder for a name without one).
bool findTarget(FileReplacement* replacement, const NameFacts& facts) {
  ReplacementPaths& paths = *replacement->paths;
  if (facts.exists) return !paths.target.empty();
  paths.target = fullPath(paths.given);
  return folderLength(paths.target) != paths.target.size();  // else no file's name
}

int openAsNamed(const FileReplacement* replacement, const char*) {
  return openExisting(replacement->paths->given.c_str());
}

int openTarget(const FileReplacement* replacement) {
  return openExisting(replacement->paths->given.c_str());
}

int freeSlot() {
  for (int slot = 0; slot < replacementsAtOnce; ++slot) {
    if (!pendingUsed[slot]) return slot;
  }
  return -1;
}

Made createNewFile(FileReplacement* replacement, int slot, const char* name, int* descriptor) {
  ReplacementPaths& paths = *replacement->paths;
  const std::size_t folder = folderLength(paths.target);
  if (folder + temporaryNameBytes > widePathUnits) return Made::failed;
  std::wstring candidate(paths.target, 0, folder);
  for (const char* c = name; *c != 0; ++c)
    candidate.push_back(static_cast<wchar_t>(*c));  // ASCII
  AcquireSRWLockExclusive(&pendingLock);
  const int made = createExclusive(candidate.c_str());
  const DWORD error = GetLastError();
  if (made >= 0) {
    std::wmemcpy(pendingPaths[slot], candidate.c_str(), candidate.size() + 1);
    pendingUsed[slot] = true;
  }
  ReleaseSRWLockExclusive(&pendingLock);
  if (made >= 0) {
    paths.temporary = std::move(candidate);
    paths.slot = slot;
    *descriptor = made;
    return Made::created;
  }
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Made::nameTaken;
  return error == ERROR_ACCESS_DENIED ? Made::refusedByPermission : Made::failed;
}

// ReplaceFileW replaces no file held open.
void prepareForRename(FileReplacement* replacement) {
  if (replacement->oldFile >= 0) closeDescriptor(replacement->oldFile);
  replacement->oldFile = -1;
}

// ReplaceFileW gives them at the rename (renameOver).
bool giveAttributes(const FileReplacement*) {
  return true;
}

bool renameOver(FileReplacement* replacement) {
  ReplacementPaths* paths = replacement->paths;
  AcquireSRWLockExclusive(&pendingLock);
  const bool done = putInPlace(paths->temporary.c_str(), paths->target.c_str());
  if (done) forgetPending(paths);
  ReleaseSRWLockExclusive(&pendingLock);
  return done;
}

// No folder is opened to be flushed: a new name's rename is written through, and ReplaceFileW
// answers once the name holds the new file.
void flushFolder(const FileReplacement*) {}

void releasePlace(FileReplacement* replacement) {
  if (replacement->paths == nullptr) return;
  AcquireSRWLockExclusive(&pendingLock);
  if (!replacement->paths->temporary.empty()) DeleteFileW(replacement->paths->temporary.c_str());
  forgetPending(replacement->paths);
  ReleaseSRWLockExclusive(&pendingLock);
  delete replacement->paths;
  replacement->paths = nullptr;
}

// A file of the module's own in the temporary folder, removed by the system once its last handle
// closes, whatever ends the run.
int openStaging(const FileReplacement*) {
  static wchar_t path[widePathUnits];
  const DWORD length = GetTempPathW(widePathUnits, path);
  if (length == 0 || length + temporaryNameBytes > widePathUnits) return -1;
  const std::uint64_t seed = nameSeed();
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    char name[temporaryNameBytes];
    temporaryName(seed, attempt, name);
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
  }
  return -1;
}

bool isRegularFile(int descriptor) {
  struct _stat64 information {};
  return _fstat64(descriptor, &information) == 0 && (information.st_mode & _S_IFREG) != 0;
}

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

// FlushFileBuffers.
bool flushToDevice(int descriptor) {
  return _commit(descriptor) == 0;
}

bool positionOf(int descriptor, std::uint64_t* position) {
  const __int64 at = _lseeki64(descriptor, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<std::uint64_t>(at);
  return true;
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

#ifdef RASTERQUILL_STOP_POINTS
// Read through the wide call, so that a name outside ASCII asks for no stop point.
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

// The test waits for the event, acts, and ends the run.
void stopHere() {
  wchar_t event[64];
  std::swprintf(event, sizeof event / sizeof event[0], L"rasterQuill-stopped-%lu",
                GetCurrentProcessId());
  const HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, event);
  if (stopped != nullptr) SetEvent(stopped);
  Sleep(INFINITE);
}
#endif

}  // namespace platform

void replacementCatchSignals() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
