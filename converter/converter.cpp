#include "rasterquill/converter.h"

#include <cstdio>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/document.h"
#include "rasterquill/fileio.h"
#include "rasterquill/textutil.h"

namespace {

constexpr int expectedArguments = 2;  // source and destination, after the program name
constexpr int optionArguments = 1;    // --help, -h or --version alone

constexpr char usageText[] =
    "utilisation :\n"
    "\n"
    "   rasterQuill  srce.txt  dest.wbmp\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.txt         fichier TEXTE d'origine\n"
    "   dest.wbmp        fichier WBMP qui sera construit\n"
    "\n"
    "chaque . ou espace deviendra du fond, le reste deviendra du pixel.\n"
    "\n";

// The options a run of one argument answers, instead of the usage text that any other single
// argument gets.
constexpr const char* helpOptions[] = {"--help", "-h"};
constexpr char versionOption[] = "--version";
constexpr char versionText[] = "rasterQuill " RASTERQUILL_VERSION "\n";

// The messages, each followed by two line feeds; %s is a file name as typed.
constexpr char cantReadMessage[] = "*** rasterQuill ERROR \"can't read \"%s\"\"\n\n";
constexpr char messageStart[] = "*** rasterQuill ERROR \"";
constexpr char messageEnd[] = "\"\n\n";
constexpr char cantWriteMessage[] = "*** rasterQuill ERROR \"can't write \"%s\"\"\n\n";
constexpr char cantWriteDocumentMessage[] = "*** rasterQuill ERROR \"can't write %s\"\n\n";

// Writes a message to standard error with name, as typed, in place of its %s: through writeText,
// so that a Windows console shows every character of it. (A message that cannot be written has
// nowhere else to go: the exit status still tells.)
void printMessage(const char* format, const char* name) {
  const char* const slot = std::strstr(format, "%s");
  const auto before = static_cast<std::size_t>(slot - format);
  writeText(stderr, format, before);
  writeText(stderr, name, std::strlen(name));
  writeText(stderr, slot + 2, std::strlen(slot + 2));
}

// Writes the image whole; false when the file cannot be opened, a write fails or the close fails
// (a full disk often shows only there).
bool writeImage(const MonoBitmap* image, const char* destination) {
  FileReplacement file;
  if (!replacementOpen(&file, destination, wbmpFileSize(image))) return false;
  if (wbmpWrite(image, file.stream) != bitmapOk) {
    replacementAbandon(&file);
    return false;
  }
  return replacementCommit(&file);
}

// Writes the page whole to documentFileName.
bool writePage() {
  FileReplacement file;
  if (!replacementOpen(&file, documentFileName, expandedDocumentSize(packedDocument))) {
    return false;
  }
  // Its write errors stay in the stream's state, which the commit examines.
  expandDocument(packedDocument, file.stream);
  return replacementCommit(&file);
}

// Writes a message with no name in it: reason between the quotes.
void printReason(const char* reason) {
  std::fputs(messageStart, stderr);
  std::fputs(reason, stderr);
  std::fputs(messageEnd, stderr);
}

}  // namespace

int convertFile(const char* source, const char* destination, AllocFn alloc, ReleaseFn release) {
  char* text = loadTextFile(alloc, release, source);
  MonoBitmap image;
  const int status =
      text == nullptr ? conversionCantRead : textToImage(text, &image, alloc, release);
  if (text != nullptr) release(text);
  if (status == conversionCantRead) {
    printMessage(cantReadMessage, source);
    return exitFailed;
  }
  if (status != conversionOk) {
    printReason(cantCreateImageReason);
    return exitFailed;
  }
  const bool written = writeImage(&image, destination);
  bitmapRelease(&image, release);
  if (!written) {
    printMessage(cantWriteMessage, destination);
    return exitFailed;
  }
  return exitConverted;
}

int runConverter(int argc, char** argv) {
  if (argc == optionArguments + 1) {
    for (const char* option : helpOptions) {
      if (std::strcmp(argv[1], option) == 0) {
        std::fputs(usageText, stdout);
        return exitAnswered;
      }
    }
    if (std::strcmp(argv[1], versionOption) == 0) {
      std::fputs(versionText, stdout);
      return exitAnswered;
    }
  }
  if (argc != expectedArguments + 1) {
    std::fputs(usageText, stdout);
    return exitUsage;
  }
  return convertFile(argv[1], argv[2], blockAlloc, blockRelease);
}

int runProgram(int argc, char** argv) {
  // A run ended by a signal, or stopped by a file-size limit, leaves no new file behind.
  replacementCatchSignals();
  printBanner(stdout);
  // Fully buffered on a file or a pipe, the banner would otherwise come out at exit: after the
  // messages, or over an image written through /dev/stdout.
  std::fflush(stdout);
  if (!writePage()) {
    printMessage(cantWriteDocumentMessage, documentFileName);
    return exitFailed;
  }
  return runConverter(argc, argv);
}
