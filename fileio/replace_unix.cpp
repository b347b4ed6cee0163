// The POSIX form of the replacement's primitives: a place is the name's folder, opened once, and
// the name in it; the new file is made, renamed and removed relative to that folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rasterquill/fileio.h"
#include "replace_platform.h"

#if defined(__linux__) && __has_include(<sys/xattr.h>)
#include <linux/limits.h>
#include <sys/xattr.h>
#define RASTERQUILL_HAVE_XATTR 1
#endif

namespace {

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

}  // namespace

namespace platform {

bool lookAt(FileReplacement* replacement, const char* name, NameFacts* facts) {
  Place given;
  if (!openPlace(AT_FDCWD, name, &given)) return false;
  replacement->folder = given.folder;
  std::memcpy(replacement->name, given.name, sizeof given.name);
  struct stat file {};
  // None there: a new name, or a link that leads to none.
  if (fstatat(given.folder, given.name, &file, 0) != 0) return errno == ENOENT;
  facts->exists = true;
  facts->regular = S_ISREG(file.st_mode);
  facts->oneName = file.st_nlink <= 1;
  facts->standardStream = facts->regular && facts->oneName && isStandardStream(file);
  facts->device = static_cast<std::uint64_t>(file.st_dev);
  facts->file = static_cast<std::uint64_t>(file.st_ino);
  return true;
}

bool findTarget(FileReplacement* replacement, const NameFacts& facts) {
  Place target;
  target.folder = replacement->folder;
  std::memcpy(target.name, replacement->name, sizeof target.name);
  const bool followed = followLinks(&target);
  replacement->folder = target.folder;  // open whatever the answer
  if (!followed) return false;
  if (facts.exists) {
    // The links' texts must lead where the name did, to the same file.
    struct stat there {};
    if (fstatat(target.folder, target.name, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(there.st_dev) != facts.device ||
        static_cast<std::uint64_t>(there.st_ino) != facts.file) {
      return false;
    }
  }
  std::memcpy(replacement->name, target.name, sizeof target.name);
  return true;
}

int openAsNamed(const FileReplacement*, const char* name) {
  return open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int openTarget(const FileReplacement* replacement) {
  return openat(replacement->folder, replacement->name,
                O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
}

int freeSlot() {
  for (int slot = 0; slot < replacementsAtOnce; ++slot) {
    if (pendingUsed[slot] == 0) return slot;
  }
  return -1;
}

Made createNewFile(FileReplacement* replacement, int slot, const char* name, int* descriptor) {
  // The signals wait while the file is made and recorded, so that it is never there unrecorded.
  const sigset_t caught = caughtSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &caught, &previous);
  const int made = openat(replacement->folder, name,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateMode);
  const int error = errno;
  if (made >= 0) {
    pendingFiles[slot].folder = replacement->folder;
    std::memcpy(pendingFiles[slot].name, name, temporaryNameBytes);
    pendingUsed[slot] = 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (made >= 0) {
    std::memcpy(replacement->temporary, name, temporaryNameBytes);
    *descriptor = made;
    return Made::created;
  }
  if (error == EEXIST) return Made::nameTaken;
  return error == EACCES || error == EPERM ? Made::refusedByPermission : Made::failed;
}

// The old file stays open: giveAttributes reads it, and the copy in place, should that fail,
// writes it.
void prepareForRename(FileReplacement*) {}

// Extended attributes (ACLs too), owner and group, and last the mode (a change of owner may
// clear the set-id bits); a new name gets the usual mode under the umask.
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

bool renameOver(FileReplacement* replacement) {
  if (renameat(replacement->folder, replacement->temporary, replacement->folder,
               replacement->name) != 0) {
    return false;
  }
  replacement->temporary[0] = 0;
  return true;
}

// The new content is in place by now whatever the flush answers: a folder opened only for its
// path (no read permission) cannot be flushed.
void flushFolder(const FileReplacement* replacement) {
  flushToDevice(replacement->folder);
}

void releasePlace(FileReplacement* replacement) {
  if (replacement->folder < 0) return;
  if (replacement->temporary[0] != 0) unlinkat(replacement->folder, replacement->temporary, 0);
  forgetPending(replacement->folder);
  close(replacement->folder);
  replacement->folder = -1;
  replacement->temporary[0] = 0;
}

// In the place's folder where it takes one (the same device as the file, most often), else in
// the temporary folder; readable and writable by its owner only.
int openStaging(const FileReplacement* replacement) {
#ifdef O_TMPFILE
  constexpr int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
  if (replacement->folder >= 0) {
    const int descriptor = openat(replacement->folder, ".", flags, privateMode);
    if (descriptor >= 0) return descriptor;
  }
  const char* temporaryFolder = std::getenv("TMPDIR");
  if (temporaryFolder == nullptr || *temporaryFolder != '/') temporaryFolder = P_tmpdir;
  const int inTemporary = open(temporaryFolder, flags, privateMode);
  if (inTemporary >= 0) return inTemporary;
#else
  static_cast<void>(replacement);
#endif
  // The C library's own file of no name (made and removed at once), where there is no other.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return -1;
  const int descriptor = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  std::fclose(file);
  return descriptor;
}

bool isRegularFile(int descriptor) {
  struct stat information {};
  return fstat(descriptor, &information) == 0 && S_ISREG(information.st_mode);
}

// A file system without locks (some network ones) still gets its file: the lock only makes runs
// take turns.
void lockForWriting(int descriptor) {
  while (flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool withinSizeLimit(std::uint64_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size <= limit.rlim_cur;
}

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

bool cutTo(int descriptor, std::uint64_t size) {
  return size <= static_cast<std::uint64_t>(INT64_MAX) &&
         ftruncate(descriptor, static_cast<off_t>(size)) == 0;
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

#ifdef RASTERQUILL_STOP_POINTS
const char* stopPointAsked() {
  return std::getenv("RASTERQUILL_STOP");
}

void stopHere() {
  raise(SIGSTOP);
}
#endif

}  // namespace platform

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
