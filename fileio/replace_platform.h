// The system's side of replacing a file: what file_replace.cpp, which decides the steps and their
// order, asks of the platform. One form per platform: replace_unix.cpp (POSIX) and
// replace_win.cpp (Windows); the build compiles the platform's own. Each form also defines
// replacementCatchSignals, the one hook of fileio.h that is the platform's alone.
//
// A FileReplacement's place (POSIX: folder, name, temporary; Windows: paths, name) is the
// platform's to fill and to give back; the rest of the record is the decisions'. Descriptors are
// the C library's. Internal to fileio; not installed.
#ifndef RASTERQUILL_REPLACE_PLATFORM_H
#define RASTERQUILL_REPLACE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rasterquill/fileio.h"

namespace platform {

// Tries at a name for a new file before the run gives up: names taken by other runs are skipped.
inline constexpr int temporaryNameAttempts = 64;

// What a look at a name found (lookAt).
struct NameFacts {
  bool exists = false;          // something answers to the name, or it cannot be looked at
  bool regular = false;         // a regular file on a disk: no folder, device, FIFO or terminal
  bool oneName = false;         // it has a single hard link
  bool standardStream = false;  // a single-named regular file where the program's own output goes
  std::uint64_t device = 0;     // which file it is, for findTarget to check (POSIX)
  std::uint64_t file = 0;
};

// How the making of a new file went (createNewFile).
enum class Made : unsigned char { created, nameTaken, refusedByPermission, failed };

// The name as typed: gives replacement its place and the name's last part (for the stop
// points); false when it is refused (no UTF-8 on Windows, no folder, no file's name, a look
// that fails on POSIX).
bool lookAt(FileReplacement* replacement, const char* name, NameFacts* facts);
// Moves the place to the file the name's links lead to (made there when facts says none
// exists); false when there is none to be had, or it is not the file looked at.
bool findTarget(FileReplacement* replacement, const NameFacts& facts);
// The name as typed, opened for writing where it is and not cut; -1 when it cannot be.
int openAsNamed(const FileReplacement* replacement, const char* name);
// The file at the place, opened for writing (a read-only file refuses); -1 when it cannot be.
int openTarget(const FileReplacement* replacement);

// A slot free in the signal handlers' record of new files, or -1 when every one is taken.
int freeSlot();
// Makes the new file of name (temporaryNameBytes) beside the place, exclusively and for its owner
// only, recording it in slot before a signal or console event can come between; sets descriptor.
Made createNewFile(FileReplacement* replacement, int slot, const char* name, int* descriptor);
// Done once the new file exists: the old file stays open where giveAttributes reads it, and is
// closed where the rename cannot replace a file held open.
void prepareForRename(FileReplacement* replacement);
// Gives the new file the old one's owner, group, mode and attributes (a new name: the usual mode);
// false when one cannot be given. Windows gives them at the rename, and answers true.
bool giveAttributes(const FileReplacement* replacement);
// Renames the new file, closed, over the place's name; false if it fails. Its record is
// forgotten then (Windows) or at releasePlace (POSIX: a signal meanwhile finds no such name).
bool renameOver(FileReplacement* replacement);
// Flushes the place's folder, so that the rename is on the device; a folder that cannot be is left.
void flushFolder(const FileReplacement* replacement);
// Removes the new file if it is still there, forgets its record and gives the place back.
void releasePlace(FileReplacement* replacement);
// A file of no name to gather a file's content before it is written in place (beside the place
// where it can be, else in the temporary folder), gone with its last descriptor; or -1.
int openStaging(const FileReplacement* replacement);

// What the descriptor is open on is a regular file.
bool isRegularFile(int descriptor);
// Waits until no other run writes the file in place (an advisory lock, held until it is closed).
void lockForWriting(int descriptor);
// A file of size bytes fits under the process's file-size limit.
bool withinSizeLimit(std::uint64_t size);
// Reserves size bytes of the device for the file (true where nothing can be reserved ahead).
bool reserve(int descriptor, std::uint64_t size);
// Cuts (or extends) the file to size bytes.
bool cutTo(int descriptor, std::uint64_t size);
// Flushes the file (or folder) to the device.
bool flushToDevice(int descriptor);
// The descriptor's position, in position.
bool positionOf(int descriptor, std::uint64_t* position);
// The file's size, in size.
bool sizeOf(int descriptor, std::uint64_t* size);
// Up to count bytes from offset at; the count read, 0 at the end, or -1 with errno.
long long readAt(int descriptor, void* buffer, std::size_t count, std::uint64_t at);
// Up to count bytes to offset at; the count written, or -1 with errno.
long long writeAt(int descriptor, const void* buffer, std::size_t count, std::uint64_t at);
// A stream of its own on the descriptor's file (a descriptor of its own too), or null.
std::FILE* streamOn(int descriptor);
// Closes the descriptor; false when the close reports an error.
bool closeDescriptor(int descriptor);

#ifdef RASTERQUILL_STOP_POINTS
// The test build's stop points (file_replace.cpp says what they are).
// What RASTERQUILL_STOP asks for, "<point>:<name>" (ASCII on Windows), or null.
const char* stopPointAsked();
// Stops the run here for a test to act on it: POSIX stops the process (SIGSTOP) until it is let go
// on (SIGCONT); Windows sets the event rasterQuill-stopped-<process id> and waits to be ended.
void stopHere();
#endif

// Given by the decisions to every platform.

// A different start for every run's names.
std::uint64_t nameSeed();
// The name (temporaryNameBytes, its 0 included) of try attempt from seed.
void temporaryName(std::uint64_t seed, int attempt, char* name);

}  // namespace platform

#endif  // RASTERQUILL_REPLACE_PLATFORM_H
