#include "rasterquill/wbmptotext.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "rasterquill/bitmap.h"
#include "rasterquill/fileio.h"
#include "rasterquill/formats.h"
#include "row_drawer.h"
#include "whole_image.h"

namespace {

constexpr char usageText[] =
    "wbmptotext IMAGE.wbmp [DRAWING.txt]    the drawing, to DRAWING.txt or to standard output\n"
    "wbmptotext --preview IMAGE.wbmp        the image drawn on the terminal\n"
    "wbmptotext --help | --version\n"
    "\n"
    "  --ink C      black pixels of the drawing as C: printable ASCII but space and '.' "
    "(default #)\n"
    "  --paper C    white pixels of the drawing as C: space or '.' (default .)\n";

// After the usage text, the formats read, from the table.
constexpr char formatsUsageStart[] = "\nIMAGE may be any of these, told apart by their content: ";
constexpr char formatsUsageEnd[] = "\n";

constexpr char versionText[] = "wbmptotext " RASTERQUILL_VERSION "\n";

// The messages: the reason goes between the quotes of "*** wbmptotext ERROR "..."".
constexpr char messageStart[] = "*** wbmptotext ERROR \"";
constexpr char messageEnd[] = "\"\n";
constexpr char standardOutputName[] = "standard output";

// The output buffer: rows are expanded here and written a buffer at a time.
constexpr std::size_t outputBufferBytes = std::size_t{1} << 16;
// The most one step puts into the buffer at once: a cell's character (3 bytes of UTF-8), eight
// pixels, a line end.
constexpr std::size_t outputStepBytes = 8;

// The block characters of the preview, by cell: bit 1 the upper pixel is black, bit 0 the lower.
constexpr std::string_view cellGlyphs[4] = {" ", "\xE2\x96\x84", "\xE2\x96\x80", "\xE2\x96\x88"};

void say(std::FILE* stream, std::string_view text) {
  writeText(stream, text.data(), text.size());
}

// The usage text and the formats read, from the table.
void printUsage(std::FILE* stream) {
  say(stream, usageText);
  say(stream, formatsUsageStart);
  say(stream, readFormatNames().text);
  say(stream, formatsUsageEnd);
}

// Prints the message whose reason is the pieces, one after the other. Nothing is allocated, so
// that a run short of memory still says why it failed.
void fail(std::initializer_list<std::string_view> reason) {
  say(stderr, messageStart);
  for (const std::string_view piece : reason)
    say(stderr, piece);
  say(stderr, messageEnd);
}

// Memory from std::malloc, given back with std::free: the C++ allocation functions would bring
// exceptions into the program, even in their nothrow forms.
struct FreeMemory {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Memory = std::unique_ptr<T[], FreeMemory>;

template <typename T>
Memory<T> allocate(std::size_t count) {
  return Memory<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

// Text for a stream, gathered in a buffer of fixed size and written through writeText.
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for at least outputStepBytes more; false once a write has failed.
  bool ensureRoom() {
    if (outputBufferBytes - used_ < outputStepBytes) flush();
    return !failed_;
  }
  // Bytes free from the end of what is held, after ensureRoom at least outputStepBytes.
  std::size_t room() const { return outputBufferBytes - used_; }
  char* end() { return buffer_.get() + used_; }
  void advance(std::size_t count) { used_ += count; }
  void append(std::string_view text) {
    std::memcpy(end(), text.data(), text.size());
    used_ += text.size();
  }
  // Writes what is held; false when this or an earlier write failed.
  bool flush() {
    if (!failed_ && used_ > 0 && !writeText(stream_, buffer_.get(), used_)) failed_ = true;
    used_ = 0;
    return !failed_;
  }
  bool allocated() const { return buffer_ != nullptr; }

 private:
  std::FILE* stream_;
  Memory<char> buffer_ = allocate<char>(outputBufferBytes);
  std::size_t used_ = 0;
  bool failed_ = false;
};

// An image open for reading row by row: a WBMP streamed, or any other format read whole.
struct ImageReader {
  const char* name = nullptr;
  std::FILE* stream = nullptr;
  WbmpHeader header;  // the sizes, also of an image held whole
  Memory<std::uint8_t> row;
  MonoBitmap held;                         // an image read whole; no block for a WBMP
  const std::uint8_t* rowBytes = nullptr;  // the row next() gave
  std::uint32_t nextRow = 0;

  ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  ~ImageReader() {
    close();
    bitmapRelease(&held, std::free);
  }

  void close() {
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
  }

  // Opens the file and reads its header, or the whole image when it is no WBMP; refuses a
  // header that promises more than the file holds, and only then takes the row's memory.
  // Prints the message and answers false on failure.
  bool open(const char* imageName) {
    name = imageName;
    stream = fileOpen(imageName, "rb");
    if (stream == nullptr) {
      fail({"can't read \"", name, "\""});
      return false;
    }
    const int first = std::getc(stream);
    if (first != EOF && first != wbmpFirstByte) return openWhole(static_cast<std::uint8_t>(first));
    if (first != EOF) std::ungetc(first, stream);
    const int status = wbmpReadHeader(&header, stream);
    if (status == wbmpHeaderReadFailed) {
      fail({"can't read \"", name, "\""});
      return false;
    }
    if (status != wbmpHeaderOk) {
      fail({"\"", name, "\"", imageNotWbmpReason, imageHeaderFault(status)});
      return false;
    }
    // The sizes are at most 12 + 2^61 bytes, so the sum cannot overflow.
    std::uint64_t size = 0;
    if (regularFileSize(stream, &size) && size < header.dataOffset + header.byteCount) {
      fail({"\"", name, "\"", imageTruncatedReason});
      return false;
    }
    row = allocate<std::uint8_t>(header.bytesPerRow);
    if (row == nullptr) {
      fail({outOfMemoryReason});
      return false;
    }
    return true;
  }

  // The image of a file of another format, read whole; as open.
  bool openWhole(std::uint8_t first) {
    const Format* format = nullptr;
    const int status = readWholeImage(stream, first, &held, &format);
    close();
    if (status == formatOk) {
      header.width = static_cast<std::uint32_t>(held.width);
      header.height = static_cast<std::uint32_t>(held.height);
      header.bytesPerRow = static_cast<std::uint32_t>(held.bytesPerRow);
      return true;
    }
    const ReadFormatNames formats = readFormatNames();
    if (status == wholeImageReadFailed) {
      fail({"can't read \"", name, "\""});
    } else if (status == formatNoMemory) {
      fail({outOfMemoryReason});
    } else if (status == formatUnknown || format == nullptr) {
      fail({"\"", name, "\"", imageUnknownReason, formats.text});
    } else if (status == formatNotRead) {
      fail({"\"", name, "\" is ", format->name, imageNotReadReason, formats.text});
    } else {
      fail({"\"", name, "\"", imageRefusedReason, format->name, ": ", formatReason(status)});
    }
    return false;
  }

  // The next row into rowBytes; prints the message and answers false on failure.
  bool next() {
    if (held.pixels != nullptr) {
      rowBytes = held.pixels + std::size_t{nextRow++} * header.bytesPerRow;
      return true;
    }
    const int status = wbmpReadRow(&header, stream, row.get());
    if (status == wbmpRowOk) {
      rowBytes = row.get();
      return true;
    }
    if (status == wbmpRowTruncated) {
      fail({"\"", name, "\"", imageTruncatedReason});
    } else {
      fail({"can't read \"", name, "\""});
    }
    return false;
  }
};

// Appends the line of row, width pixels, and its line end; false when a write failed.
bool drawLine(const RowDrawer& drawer, const std::uint8_t* row, std::uint32_t width, Output* out) {
  // Whole bytes of pixels at a time, as many as there is room for, until the last.
  for (std::size_t done = 0; done < width;) {
    if (!out->ensureRoom()) return false;
    const std::size_t count = std::min(std::size_t{width} - done, out->room() / 8 * 8);
    char* const place = out->end();
    out->advance(static_cast<std::size_t>(drawer.draw(row + done / 8, count, place) - place));
    done += count;
  }
  if (!out->ensureRoom()) return false;
  out->append(drawingLineEnd);
  return true;
}

// Prints "can't write" and the name of a drawing file, quoted, or standard output for null.
void failToWrite(const char* drawing) {
  if (drawing == nullptr) {
    fail({"can't write ", standardOutputName});
  } else {
    fail({"can't write \"", drawing, "\""});
  }
}

// The drawing of reader's image to stream, the file drawing or, for null, standard output;
// false after a failure (message printed).
bool drawRows(ImageReader* reader, DrawingCharacters characters, std::FILE* stream,
              const char* drawing) {
  Output out(stream);
  if (!out.allocated()) {
    fail({outOfMemoryReason});
    return false;
  }
  const RowDrawer drawer(characters);
  for (std::uint64_t y = 0; y < reader->header.height; ++y) {
    if (!reader->next()) {
      out.flush();  // the rows before stay, on standard output
      return false;
    }
    if (!drawLine(drawer, reader->rowBytes, reader->header.width, &out)) break;
  }
  if (!out.flush()) {
    failToWrite(drawing);
    return false;
  }
  return true;
}

// Whether text is a whole number from 1 to INT32_MAX; its value in *value.
bool positiveNumber(const char* text, int* value) {
  if (text == nullptr || *text == '\0') return false;
  std::int64_t number = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    number = number * 10 + (*c - '0');
    if (number > INT32_MAX) return false;
  }
  if (number < 1) return false;
  *value = static_cast<int>(number);
  return true;
}

// The command line, once understood.
struct Request {
  bool preview = false;
  const char* image = nullptr;
  const char* drawing = nullptr;
  DrawingCharacters characters;
};

// Reads the options and the names; false when the command line is not one the usage allows.
bool parseCommandLine(int argc, char** argv, Request* request) {
  bool inkGiven = false;
  bool paperGiven = false;
  bool optionsEnded = false;
  const char* names[2] = {nullptr, nullptr};
  int nameCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--preview" && !request->preview) {
        request->preview = true;
      } else if ((argument == "--ink" && !inkGiven) || (argument == "--paper" && !paperGiven)) {
        const bool ink = argument == "--ink";
        if (i + 1 >= argc || std::strlen(argv[i + 1]) != 1) return false;
        const char c = argv[++i][0];
        if (ink ? !validInk(c) : !validPaper(c)) return false;
        (ink ? request->characters.ink : request->characters.paper) = c;
        (ink ? inkGiven : paperGiven) = true;
      } else {
        return false;
      }
    } else {
      if (nameCount == 2) return false;
      names[nameCount++] = argv[i];
    }
  }
  request->image = names[0];
  request->drawing = names[1];
  if (request->preview) return nameCount == 1 && !inkGiven && !paperGiven;
  return nameCount >= 1;
}

}  // namespace

int drawImageFile(const char* image, const char* drawing, DrawingCharacters characters) {
  if (image == nullptr || !validInk(characters.ink) || !validPaper(characters.paper)) {
    return wbmptotextUsage;
  }
  ImageReader reader;
  if (!reader.open(image)) return wbmptotextFailed;
  if (drawing == nullptr) {
    // The line ends are written as they are meant.
    setBinaryMode(stdout);
    const bool drawn = drawRows(&reader, characters, stdout, nullptr);
    if (std::fflush(stdout) != 0 && drawn) {
      failToWrite(nullptr);
      return wbmptotextFailed;
    }
    return drawn ? wbmptotextDone : wbmptotextFailed;
  }
  // Every line is the image's full width and its line end: the size is known before the first
  // byte, as a file written in place needs. Beyond 64 bits it cannot be written anyway.
  const std::uint64_t lineBytes = std::uint64_t{reader.header.width} + std::strlen(drawingLineEnd);
  const std::uint64_t rows = reader.header.height;
  FileReplacement file;
  if (lineBytes > UINT64_MAX / rows || !replacementOpen(&file, drawing, lineBytes * rows)) {
    failToWrite(drawing);
    return wbmptotextFailed;
  }
  if (!drawRows(&reader, characters, file.stream, drawing)) {
    replacementAbandon(&file);
    return wbmptotextFailed;
  }
  // Closed first: the drawing may replace the image itself, and Windows renames no open file.
  reader.close();
  if (!replacementCommit(&file)) {
    failToWrite(drawing);
    return wbmptotextFailed;
  }
  return wbmptotextDone;
}

int previewImageFile(const char* image, std::FILE* out, int columns) {
  if (image == nullptr || out == nullptr) return wbmptotextUsage;
  ImageReader reader;
  if (!reader.open(image)) return wbmptotextFailed;
  columns = std::max(columns, 1);
  const std::uint32_t width = reader.header.width;
  // The smallest factor whose cells fit: ceil(width / factor) <= columns.
  const std::uint32_t factor =
      static_cast<std::uint32_t>((std::uint64_t{width} + static_cast<std::uint64_t>(columns) - 1) /
                                 static_cast<std::uint64_t>(columns));
  const std::uint32_t cells = (width - 1) / factor + 1;
  // One flag a cell, for the upper and the lower half of the line being gathered.
  const Memory<std::uint8_t> halves = allocate<std::uint8_t>(2 * std::size_t{cells});
  Output text(out);
  if (halves == nullptr || !text.allocated()) {
    fail({outOfMemoryReason});
    return wbmptotextFailed;
  }
  std::memset(halves.get(), 0, 2 * std::size_t{cells});
  setBinaryMode(out);

  // 64-bit counters: a 32-bit one stepping by 8 would never reach a width near UINT32_MAX.
  const std::uint64_t height = reader.header.height;
  const std::uint64_t rowsPerLine = 2 * std::uint64_t{factor};
  bool written = true;
  for (std::uint64_t y = 0; y < height && written; ++y) {
    if (!reader.next()) {
      text.flush();
      return wbmptotextFailed;
    }
    std::uint8_t* half = halves.get() + (y / factor % 2 == 0 ? 0 : cells);
    const std::uint8_t* row = reader.rowBytes;
    for (std::uint64_t x = 0; x < width; x += 8) {
      // Only the black pixels matter; a byte of white ones is passed over at once.
      const auto black = static_cast<std::uint8_t>(~row[x / 8]);
      if (black == 0) continue;
      for (std::uint64_t bit = 0; bit < 8 && x + bit < width; ++bit) {
        if ((black & pixelMasks[bit]) != 0) half[(x + bit) / factor] = 1;
      }
    }
    if ((y + 1) % rowsPerLine != 0 && y + 1 != height) continue;
    for (std::uint32_t c = 0; c < cells && written; ++c) {
      written = text.ensureRoom();
      if (written) text.append(cellGlyphs[halves[c] * 2 + halves[cells + c]]);
    }
    written = written && text.ensureRoom();
    if (written) text.append(drawingLineEnd);
    std::memset(halves.get(), 0, 2 * std::size_t{cells});
  }
  if (written && factor > 1) {
    // The longest form that fits; none is cut, so that no form says a wrong factor. Made in
    // buffers of the stack: the longest is "scale 1:" and ", to fit ", two 10-digit numbers and
    // " columns".
    char longForm[64];
    char scaleForm[32];
    char shortForm[16];
    std::snprintf(longForm, sizeof longForm, "scale 1:%lu, to fit %d columns",
                  static_cast<unsigned long>(factor), columns);
    std::snprintf(scaleForm, sizeof scaleForm, "scale 1:%lu", static_cast<unsigned long>(factor));
    std::snprintf(shortForm, sizeof shortForm, "1:%lu", static_cast<unsigned long>(factor));
    for (const std::string_view form : {longForm, scaleForm, shortForm}) {
      if (form.size() > static_cast<std::size_t>(columns)) continue;
      written = text.flush() && writeText(out, form.data(), form.size()) &&
                writeText(out, drawingLineEnd, std::strlen(drawingLineEnd));
      break;
    }
  }
  if (!text.flush() || !written || std::fflush(out) != 0) {
    failToWrite(nullptr);
    return wbmptotextFailed;
  }
  return wbmptotextDone;
}

int previewColumns(std::FILE* out) {
  if (const int columns = terminalColumns(out); columns > 0) return columns;
  int columns = 0;
  if (positiveNumber(std::getenv("COLUMNS"), &columns)) return columns;
  return previewDefaultColumns;
}

int runWbmpToText(int argc, char** argv) {
  // A run ended by a signal, or stopped by a file-size limit, leaves no new drawing file behind.
  replacementCatchSignals();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage(stdout);
    return std::fflush(stdout) == 0 ? wbmptotextDone : wbmptotextFailed;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    say(stdout, versionText);
    return std::fflush(stdout) == 0 ? wbmptotextDone : wbmptotextFailed;
  }
  Request request;
  if (!parseCommandLine(argc, argv, &request)) {
    printUsage(stderr);
    return wbmptotextUsage;
  }
  if (request.preview) return previewImageFile(request.image, stdout, previewColumns(stdout));
  return drawImageFile(request.image, request.drawing, request.characters);
}
