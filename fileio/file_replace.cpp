// The replacement of a file whole, as every platform does it: when a name is written in place,
// the order of the steps, and what a failure undoes. What the system does at each step is the
// platform's (replace_platform.h).
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "rasterquill/fileio.h"
#include "replace_platform.h"

using platform::Made;

namespace {

// The new file's name: hidden, short whatever the target's name, and of a form no user picks.
constexpr char temporaryNameFormat[] = ".rasterQuill-%016llx.tmp";
// Between one try at a name and the next: odd, so the names do not repeat.
constexpr std::uint64_t nameStep = 0x9E3779B97F4A7C15u;
// A file's content, when it is copied into the file written in place, goes through this.
constexpr std::size_t copyBufferBytes = 64 * 1024;

#ifdef RASTERQUILL_STOP_POINTS
// The test build's stop points. RASTERQUILL_STOP=<point>:<name>, read once at start-up, makes the
// run stop at that point of the writing of the file of that name, so that a test can act on it
// there (signal it, move its folder, send it a console event). A build flag rather than the
// variable alone: the program that is shipped has no stop points for a user to trip over,
// whatever the environment holds.
const char* const stopAt = platform::stopPointAsked();

void stopPoint(const char* point, const char* name) {
  if (stopAt == nullptr) return;
  const std::size_t length = std::strlen(point);
  if (std::strncmp(stopAt, point, length) == 0 && stopAt[length] == ':' &&
      std::strcmp(stopAt + length + 1, name) == 0) {
    platform::stopHere();
  }
}
#else
void stopPoint(const char*, const char*) {}
#endif

// Makes the new file beside the place, of a name no one else holds, recorded for the handlers.
//   descriptor: set when the answer is Made::created.
Made makeNewFile(FileReplacement* replacement, int* descriptor) {
  const int slot = platform::freeSlot();
  if (slot < 0) return Made::failed;
  const std::uint64_t seed = platform::nameSeed();
  for (int attempt = 0; attempt < platform::temporaryNameAttempts; ++attempt) {
    char name[temporaryNameBytes];
    platform::temporaryName(seed, attempt, name);
    const Made made = platform::createNewFile(replacement, slot, name, descriptor);
    if (made != Made::nameTaken) return made;  // taken by another run: the next name
  }
  return Made::failed;
}

// Copies the end bytes of staged into target from its start, for a file written in place:
// only now is anything of target overwritten. The file-size limit is checked and the space
// reserved first, then the content copied, and the file cut to its end and flushed last. A
// failure after the reservation gives it back: target gets its old length again (what the copy
// overwrote stays overwritten). flush: whether target is flushed to the device at the end.
// Returns whether target holds the content (flushed when asked).
bool copyInto(int target, int staged, std::uint64_t end, ReplacementFlush flush) {
  std::uint64_t oldSize = 0;
  if (!platform::sizeOf(target, &oldSize) || !platform::withinSizeLimit(end) ||
      !platform::reserve(target, end)) {
    return false;
  }
  static unsigned char buffer[copyBufferBytes];
  bool copied = true;
  for (std::uint64_t at = 0; copied && at < end;) {
    const std::uint64_t left = end - at;
    const std::size_t chunk = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
    const long long got = platform::readAt(staged, buffer, chunk, at);
    if (got < 0 && errno == EINTR) continue;
    copied = got > 0;
    for (long long put = 0; copied && put < got;) {
      const long long wrote =
          platform::writeAt(target, buffer + put, static_cast<std::size_t>(got - put), at);
      if (wrote < 0 && errno == EINTR) continue;
      copied = wrote > 0;
      if (copied) {
        put += wrote;
        at += static_cast<std::uint64_t>(wrote);
      }
    }
  }
  if (!copied || !platform::cutTo(target, end)) {
    std::uint64_t now = 0;
    if (platform::sizeOf(target, &now) && now != oldSize) platform::cutTo(target, oldSize);
    return false;
  }
  return flush == replacementUnflushed || platform::flushToDevice(target);
}

// Readies replacement to write descriptor in place; false (descriptor closed) when it cannot.
// A regular file is not written until its whole new content is had: the stream goes to a file
// of no name (beside the file where it can be), which the commit copies in. Runs writing one
// file take turns from here on. Devices, FIFOs and terminals are written as they come. The place
// is given back: there is no new file.
bool startInPlace(FileReplacement* replacement, int descriptor) {
  int written = descriptor;
  if (platform::isRegularFile(descriptor)) {
    platform::lockForWriting(descriptor);
    written =
        platform::withinSizeLimit(replacement->size) ? platform::openStaging(replacement) : -1;
    if (written < 0) {
      platform::closeDescriptor(descriptor);
      return false;
    }
  }
  platform::releasePlace(replacement);
  replacement->stream = platform::streamOn(written);
  if (replacement->stream == nullptr) {
    if (written != descriptor) platform::closeDescriptor(written);
    platform::closeDescriptor(descriptor);
    return false;
  }
  replacement->descriptor = written;
  if (written != descriptor) replacement->oldFile = descriptor;
  replacement->inPlace = true;
  stopPoint("created", replacement->name);
  return true;
}

// Readies replacement to write the new content to a new file beside the place, to be renamed to
// the place's name. old: the file replaced, open for writing, or -1 for a new name; it is the
// replacement's from here. Returns false when the content is over the file-size limit (refused
// before the first byte, as in place, rather than at the write that reaches the limit) or the
// folder takes no new file.
bool startNewFile(FileReplacement* replacement, int old) {
  replacement->oldFile = old;
  if (!platform::withinSizeLimit(replacement->size)) return false;
  int descriptor = -1;
  const Made made = makeNewFile(replacement, &descriptor);
  if (made != Made::created) {
    // A folder that refuses new files by permission while the file is writable: the file is
    // written where it is. Any other refusal (no space, no inode, a quota, no descriptor left, an
    // I/O error, a name too long) leaves it alone.
    if (old < 0 || made != Made::refusedByPermission) return false;
    replacement->oldFile = -1;
    return startInPlace(replacement, old);
  }
  replacement->descriptor = descriptor;
  platform::prepareForRename(replacement);
  replacement->stream = platform::streamOn(descriptor);
  if (replacement->stream == nullptr) return false;
  stopPoint("created", replacement->name);
  return true;
}

// Where the name's content goes. A name written in place is one a rename would change the meaning
// of: no regular file (a device, a FIFO, a terminal; a folder then fails to open), a file of
// several names, where the program's own output goes, or a file whose links lead elsewhere than
// the name does (a /proc link to a removed file) or that changed meanwhile. Any other file is
// replaced where its links lead, so a link stays a link; a new name is made where its links lead.
// A regular file's links are followed also when it is written in place: its content then gathers
// in the file's own folder, on its own disk, not in the folder of a link to it.
bool openReplacement(FileReplacement* replacement, const char* name) {
  platform::NameFacts facts;
  if (!platform::lookAt(replacement, name, &facts)) return false;
  if (!facts.exists)
    return platform::findTarget(replacement, facts) && startNewFile(replacement, -1);
  const bool followed = facts.regular && platform::findTarget(replacement, facts);
  if (!followed || !facts.oneName || facts.standardStream) {
    const int descriptor = platform::openAsNamed(replacement, name);
    return descriptor >= 0 && startInPlace(replacement, descriptor);
  }
  // A read-only file is not replaced behind its owner's back: the old file must open for
  // writing, as it would have to in place.
  const int old = platform::openTarget(replacement);
  return old >= 0 && startNewFile(replacement, old);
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
    finished = finished && platform::positionOf(replacement->descriptor, &end) &&
               copyInto(replacement->oldFile, replacement->descriptor, end, replacement->flush);
    // A network file system may report a failed write only at the close.
    finished = platform::closeDescriptor(replacement->oldFile) && finished;
    replacement->oldFile = -1;
  }
  const bool closed = platform::closeDescriptor(replacement->descriptor);
  replacement->descriptor = -1;
  return finished && closed;
}

// Closes what the replacement holds, then removes the new file if it is still there.
void endReplacement(FileReplacement* replacement) {
  if (replacement->descriptor >= 0) platform::closeDescriptor(replacement->descriptor);
  if (replacement->oldFile >= 0) platform::closeDescriptor(replacement->oldFile);
  replacement->descriptor = replacement->oldFile = -1;
  platform::releasePlace(replacement);
}

}  // namespace

namespace platform {

// The clock and the place of this run's stack (which address space randomisation moves), mixed
// so that nearby inputs give far-apart names.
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

void temporaryName(std::uint64_t seed, int attempt, char* name) {
  const std::uint64_t value = seed + static_cast<std::uint64_t>(attempt) * nameStep;
  std::snprintf(name, temporaryNameBytes, temporaryNameFormat,
                static_cast<unsigned long long>(value));
}

}  // namespace platform

bool replacementOpen(FileReplacement* replacement, const char* name, std::uint64_t size,
                     ReplacementFlush flush) {
  *replacement = FileReplacement{};
  replacement->size = size;
  replacement->flush = flush;
  bool opened = false;
  try {
    opened = openReplacement(replacement, name);
  } catch (const std::bad_alloc&) {
    opened = false;  // no memory for a path (Windows keeps its paths in strings)
  }
  if (!opened) endReplacement(replacement);
  return opened;
}

// Written, then given the old file's attributes, flushed, closed and renamed over the name, whose
// folder is flushed last. A failure before the rename removes the new file: the old one stays.
bool replacementCommit(FileReplacement* replacement) {
  stopPoint("written", replacement->name);
  const bool written = closeStream(replacement);
  if (replacement->inPlace) return finishWriting(replacement, written);
  if (!written) {
    endReplacement(replacement);
    return false;
  }
  if (!platform::giveAttributes(replacement)) {
    // The new file cannot be what the old one was: the content goes into the old file, once
    // other runs writing it are done.
    std::uint64_t end = 0;
    platform::lockForWriting(replacement->oldFile);
    const bool copied =
        platform::positionOf(replacement->descriptor, &end) &&
        copyInto(replacement->oldFile, replacement->descriptor, end, replacement->flush);
    // A network file system may report a failed write only at the close.
    const bool closed = platform::closeDescriptor(replacement->oldFile);
    replacement->oldFile = -1;
    endReplacement(replacement);
    return copied && closed;
  }
  bool done = replacement->flush == replacementUnflushed ||
              platform::flushToDevice(replacement->descriptor);
  // Closed before the rename: Windows renames no file held open.
  done = platform::closeDescriptor(replacement->descriptor) && done;
  replacement->descriptor = -1;
  if (done) {
    stopPoint("renaming", replacement->name);
    done = platform::renameOver(replacement);
  }
  // The rename itself reaches the device with the folder. A file that is not the user's leaves
  // its folder to a later flush, or to none.
  if (done && replacement->flush == replacementFlushed) platform::flushFolder(replacement);
  endReplacement(replacement);
  return done;
}

void replacementAbandon(FileReplacement* replacement) {
  if (replacement->stream != nullptr) std::fclose(replacement->stream);
  replacement->stream = nullptr;
  endReplacement(replacement);
}
