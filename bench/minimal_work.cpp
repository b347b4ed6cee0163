// The least a run of rasterQuill must do with files, and nothing else: print a banner of the same
// size, replace cv.html whole with a page of the same size (a new file renamed over the old, not
// flushed, as rasterQuill does), load the source whole as the load floor does, and replace the
// destination with a small WBMP image the same way, but flushed to the device before its rename
// and its folder after. On a tiny drawing, rasterQuill is timed against this. Built and timed by
// run.py. POSIX only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "rasterquill/fileio.h"

namespace {

constexpr std::size_t bannerBytes = 120;
constexpr std::size_t pageBytes = 18538;  // cv.html as rasterQuill writes it
constexpr std::size_t imageBytes = 150;   // the 1 KB drawing's pixel block

char banner[bannerBytes];
char page[pageBytes];
char image[4 + imageBytes] = {0, 0, 77, 15};  // the header of a 77 x 15 image, then 0 pixels

// Writes the bytes to a new file beside name (both in the current folder) and renames it over
// name; when durable, the file is flushed to the device before the rename and the folder after.
bool writeFile(const char* name, const char* bytes, std::size_t size, bool durable) {
  char fresh[4096];
  if (std::snprintf(fresh, sizeof fresh, "%s.new", name) >= static_cast<int>(sizeof fresh)) {
    return false;
  }
  const int file = open(fresh, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) return false;
  const bool written = write(file, bytes, size) == static_cast<ssize_t>(size) &&
                       (!durable || fsync(file) == 0);
  if (close(file) != 0 || !written || std::rename(fresh, name) != 0) return false;
  if (!durable) return true;
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  if (folder < 0) return false;
  const bool flushed = fsync(folder) == 0;
  return close(folder) == 0 && flushed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::memset(banner, 'x', sizeof banner);
  banner[sizeof banner - 1] = '\n';
  std::fwrite(banner, 1, sizeof banner, stdout);
  std::fflush(stdout);
  std::memset(page, 'p', sizeof page);
  if (!writeFile("cv.html", page, sizeof page, false)) return 1;

  std::FILE* source = std::fopen(argv[1], "rb");
  if (source == nullptr || std::fseek(source, 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(source);
  if (size < 0 || std::fseek(source, 0, SEEK_SET) != 0) return 1;
  auto* text = static_cast<char*>(blockAlloc(static_cast<std::size_t>(size) + 1));
  if (text == nullptr) return 1;
  const std::size_t read = std::fread(text, 1, static_cast<std::size_t>(size), source);
  text[read] = 0;
  std::fclose(source);

  const bool written = writeFile(argv[2], image, sizeof image, true);
  blockRelease(text);
  return written ? 0 : 1;
}
