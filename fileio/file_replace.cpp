#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "rasterquill/fileio.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "wide_name.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The new file's name: hidden, short whatever the target's name, and of a form no user picks.
constexpr char temporaryNameFormat[] = ".rasterQuill-%016llx.tmp";
constexpr std::size_t temporaryNameSize = sizeof ".rasterQuill-0123456789abcdef.tmp";
// Names already taken by other runs are skipped; this many tries, then the folder is taken to
// refuse new files.
constexpr int temporaryNameAttempts = 64;

// What only a platform knows. Each function has one form per platform.
#ifdef _WIN32

// The path of a name given in UTF-8, made from its UTF-16 form so that the path library never
// reads it in the ANSI code page. Throws, as the path type does, for what is no UTF-8.
fs::path pathOf(const char* name) {
  std::wstring wide;
  if (!wideName(name, &wide)) throw std::invalid_argument("no UTF-8 name");
  return fs::path(std::move(wide));
}

// Creates path for writing, failing when it exists. The Windows C library ignores the "x" of an
// fopen mode, so the exclusive open is asked for by hand.
std::FILE* createNewFile(const fs::path& path) {
  const int descriptor =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

// Files have no POSIX owner and no name that is a standard stream: a new file always can.
bool newFileCanStandIn(std::FILE*, const fs::path&) {
  return true;
}

// The system's handle on what path names, for asking about it (no access to its content), or
// INVALID_HANDLE_VALUE. Folders open too.
HANDLE openToAsk(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether path is a device that the path library takes for an absent name: the reserved names
// (NUL, CON, COM1, ..., also in any folder and with any extension) are no files to it.
bool isUnseenDevice(const fs::path& path) {
  const HANDLE handle = openToAsk(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return device;
}

// The number of names of the file at path; the largest count when it cannot be had. The C
// library's stat, which the path library asks, always answers 1 here.
std::uintmax_t linkCount(const fs::path& path) {
  const HANDLE handle = openToAsk(path);
  if (handle == INVALID_HANDLE_VALUE) return UINTMAX_MAX;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  return known ? information.nNumberOfLinks : UINTMAX_MAX;
}

// The full form of path, or path itself when the system gives none. (Wine's ReplaceFileW finds
// no folder for a name without one.)
std::wstring fullPath(const fs::path& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path.native();
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path.native();
  full.resize(length);
  return full;
}

// Puts the new file temporary in target's place. An existing file is replaced by ReplaceFileW,
// which keeps what Windows keeps with a file (its attributes, such as hidden, its ACL, its
// alternate streams, its creation time); a new name is given by a rename that is on the disk when
// it returns.
bool putInPlace(const fs::path& temporary, const fs::path& target) {
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(temporary.c_str(), target.c_str(), moveFlags) != 0;
  }
  // Given by hand as well: not every system's ReplaceFileW carries them over.
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if ((attributes & kept) != 0) SetFileAttributesW(temporary.c_str(), attributes & kept);
  if (ReplaceFileW(fullPath(target).c_str(), fullPath(temporary).c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
    return true;
  }
  // Gone since it was looked at, or gone and the new file not yet renamed: a rename then puts
  // the new content under the name.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    return MoveFileExW(temporary.c_str(), target.c_str(), moveFlags) != 0;
  }
  return false;
}

#else

fs::path pathOf(const char* name) {
  return fs::path(name);
}

std::FILE* createNewFile(const fs::path& path) {
  return std::fopen(path.c_str(), "wbx");
}

// Whether newFile can take old's place without changing what the name is: old is not where
// standard output or standard error goes (a rename would cut the program's own output off from
// the name), and newFile now has old's owner and group.
bool newFileCanStandIn(std::FILE* newFile, const fs::path& old) {
  struct stat oldInfo {};
  if (stat(old.c_str(), &oldInfo) != 0) return false;
  for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (fstat(standard, &info) == 0 && info.st_dev == oldInfo.st_dev &&
        info.st_ino == oldInfo.st_ino) {
      return false;
    }
  }
  const int descriptor = fileno(newFile);
  struct stat newInfo {};
  if (fstat(descriptor, &newInfo) != 0) return false;
  if (newInfo.st_uid == oldInfo.st_uid && newInfo.st_gid == oldInfo.st_gid) return true;
  return fchown(descriptor, oldInfo.st_uid, oldInfo.st_gid) == 0;
}

// The path library sees every device here.
bool isUnseenDevice(const fs::path&) {
  return false;
}

// The number of names of the file at path; the largest count when it cannot be had.
std::uintmax_t linkCount(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t count = fs::hard_link_count(path, error);
  return error ? UINTMAX_MAX : count;
}

bool putInPlace(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  fs::rename(temporary, target, error);
  return !error;
}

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

// Makes a new file of a name no one else holds in folder ("" is the current folder).
//   made: receives its path.
//   Returns the stream, or null when the folder takes no new file.
std::FILE* createTemporary(const fs::path& folder, fs::path* made) {
  std::uint64_t value = nameSeed();
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    char name[temporaryNameSize];
    std::snprintf(name, sizeof name, temporaryNameFormat, static_cast<unsigned long long>(value));
    const fs::path candidate = folder / name;
    if (std::FILE* stream = createNewFile(candidate)) {
      *made = candidate;
      return stream;
    }
    // Taken by another run: try the next name. Otherwise the folder refused.
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(candidate, ignored))) return nullptr;
    value += 0x9E3779B97F4A7C15u;  // odd, so the names do not repeat
  }
  return nullptr;
}

void closeAndRemove(std::FILE* stream, const fs::path& path) {
  std::fclose(stream);
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The old file must be writable, as an open in place would need: a read-only file is not
// replaced behind its owner's back.
bool writable(const char* name) {
  std::FILE* probe = fileOpen(name, "r+b");
  if (probe == nullptr) return false;
  std::fclose(probe);
  return true;
}

bool openInPlace(FileReplacement* replacement, const char* name) {
  replacement->stream = fileOpen(name, "wb");
  return replacement->stream != nullptr;
}

}  // namespace

bool replacementOpen(FileReplacement* replacement, const char* name) {
  *replacement = FileReplacement{};
  fs::path given;
  try {
    given = pathOf(name);
  } catch (const std::exception&) {
    // A name the path type cannot hold (bytes that are no text in the platform's encoding) is
    // opened as it is, as before.
    return openInPlace(replacement, name);
  }
  std::error_code error;
  const fs::file_status link = fs::symlink_status(given, error);
  if (link.type() == fs::file_type::not_found && isUnseenDevice(given)) {
    return openInPlace(replacement, name);
  }
  if (link.type() == fs::file_type::not_found) {
    // A new name: made whole beside where it goes, under the usual mode.
    replacement->target = given;
    replacement->stream = createTemporary(given.parent_path(), &replacement->temporary);
    return replacement->stream != nullptr;
  }
  // Devices, FIFOs, links that lead nowhere and whatever cannot be looked at are written as
  // they are; a folder then fails to open.
  const fs::file_status file = fs::status(given, error);
  if (!fs::is_regular_file(file)) return openInPlace(replacement, name);
  // A link stays a link: what it leads to is replaced.
  fs::path target = fs::is_symlink(link) ? fs::canonical(given, error) : given;
  if (error) return openInPlace(replacement, name);
  // Every name of a file with several must show the new content. (A count of 0 is a file that
  // another run has just replaced: this run replaces the one now there.)
  if (linkCount(target) > 1) return openInPlace(replacement, name);
  if (!writable(name)) return false;

  fs::path temporary;
  std::FILE* stream = createTemporary(target.parent_path(), &temporary);
  if (stream == nullptr) return openInPlace(replacement, name);  // the folder takes no new file
  if (!newFileCanStandIn(stream, target)) {
    closeAndRemove(stream, temporary);
    return openInPlace(replacement, name);
  }
  // After the owner: a change of owner may clear the set-id bits.
  fs::permissions(temporary, file.permissions() & fs::perms::mask, error);
  if (error) {
    closeAndRemove(stream, temporary);
    return openInPlace(replacement, name);
  }
  replacement->stream = stream;
  replacement->target = target;
  replacement->temporary = temporary;
  return true;
}

bool replacementCommit(FileReplacement* replacement) {
  // A full disk or a size limit may show only at the flush or the close.
  const bool flushed =
      std::fflush(replacement->stream) == 0 && std::ferror(replacement->stream) == 0;
  const bool closed = std::fclose(replacement->stream) == 0;
  replacement->stream = nullptr;
  if (replacement->temporary.empty()) return flushed && closed;
  if (flushed && closed && putInPlace(replacement->temporary, replacement->target)) return true;
  std::error_code error;
  fs::remove(replacement->temporary, error);
  return false;
}

void replacementAbandon(FileReplacement* replacement) {
  std::fclose(replacement->stream);
  replacement->stream = nullptr;
  std::error_code ignored;
  if (!replacement->temporary.empty()) fs::remove(replacement->temporary, ignored);
}
