#include "rasterquill/converter.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "rasterquill/bitmap.h"
#include "rasterquill/document.h"
#include "rasterquill/fileio.h"
#include "rasterquill/formats.h"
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

// The part of the usage text on the other formats: the formats and what takes --layout and
// --name come from the table (printUsage).
constexpr char formatsUsageStart[] =
    "autres formats :\n"
    "\n"
    "   rasterQuill  [--format FORMAT] [--layout DISPOSITION] [--name NOM]  srce.txt  dest\n"
    "\n"
    "   --format FORMAT        le format de dest (wbmp si absent), parmi :\n";
constexpr char formatsUsageLayout[] =
    "   --layout DISPOSITION   horizontal ou vertical (horizontal si absent), pour :";
constexpr char formatsUsageName[] = "   --name NOM             le nom du tableau, pour :";
constexpr char formatsUsageNameEnd[] =
    "                          un identificateur C de 1 a 56 lettres, chiffres ou _,\n"
    "                          sans chiffre en tete (le nom de dest si absent)\n"
    "\n";
static_assert(formatMaxNameBytes == 56, "the usage text says the longest name");

// The options before the two names, each followed by its value.
constexpr char formatOption[] = "--format";
constexpr char layoutOption[] = "--layout";
constexpr char nameOption[] = "--name";

// The values of --layout.
struct LayoutName {
  const char* name;
  int layout;
};
constexpr LayoutName layoutNames[] = {{"horizontal", cLayoutHorizontal},
                                      {"vertical", cLayoutVertical}};

// The options a run of one argument answers, instead of the usage text that any other single
// argument gets.
constexpr const char* helpOptions[] = {"--help", "-h"};
constexpr char versionOption[] = "--version";
constexpr char versionText[] = "rasterQuill " RASTERQUILL_VERSION "\n";

// The messages, each followed by two line feeds; %s is a file name as typed.
constexpr char cantReadMessage[] = "*** rasterQuill ERROR \"can't read \"%s\"\"\n\n";
constexpr char messageStart[] = "*** rasterQuill ERROR \"";
constexpr char messageEnd[] = "\"\n\n";
// Between "can't create image" and what the format refused.
constexpr char reasonSeparator[] = ": ";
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

// Writes the file a format's writer made whole; false as writeImage.
bool writeFormatOutput(const FormatOutput* output, const char* destination) {
  FileReplacement file;
  if (!replacementOpen(&file, destination, output->size)) return false;
  if (output->size > 0 &&
      std::fwrite(output->bytes, 1, output->size, file.stream) != output->size) {
    replacementAbandon(&file);
    return false;
  }
  return replacementCommit(&file);
}

// Writes the page whole to documentFileName.
bool writePage() {
  FileReplacement file;
  // The same page every run, written again by the next: not flushed (the image is, and its
  // folder after it, which carries the page's rename when they share one).
  if (!replacementOpen(&file, documentFileName, expandedDocumentSize(packedDocument),
                       replacementUnflushed)) {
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

// Prints the usage text, the formats of the table and their options in it.
void printUsage() {
  std::fputs(usageText, stdout);
  std::fputs(formatsUsageStart, stdout);
  for (const Format& format : formatTable)
    std::printf("      %-9s %s\n", format.name, format.description);
  for (const auto& [start, takes] : {std::pair{formatsUsageLayout, formatTakesLayout},
                                     std::pair{formatsUsageName, formatTakesName}}) {
    std::fputs(start, stdout);
    const char* separator = " ";
    for (const Format& format : formatTable) {
      if ((format.options & takes) == 0) continue;
      std::printf("%s%s", separator, format.name);
      separator = ", ";
    }
    std::fputs("\n", stdout);
  }
  std::fputs(formatsUsageNameEnd, stdout);
}

// The command line of a conversion, once understood.
struct Request {
  const Format* format = nullptr;  // null: the two-argument form's WBMP
  FormatOptions options;
  FormatName defaultName{};
  const char* source = nullptr;
  const char* destination = nullptr;
};

// Reads the options before the two names; false for a command line the usage does not allow.
bool parseCommandLine(int argc, char** argv, Request* request) {
  const char* formatName = nullptr;
  const char* layoutName = nullptr;
  const char* name = nullptr;
  int i = 1;
  for (; argc - i > expectedArguments; i += 2) {
    const char** value = std::strcmp(argv[i], formatOption) == 0   ? &formatName
                         : std::strcmp(argv[i], layoutOption) == 0 ? &layoutName
                         : std::strcmp(argv[i], nameOption) == 0   ? &name
                                                                   : nullptr;
    if (value == nullptr || *value != nullptr) return false;
    *value = argv[i + 1];
  }
  if (argc - i != expectedArguments) return false;
  request->source = argv[i];
  request->destination = argv[i + 1];
  if (formatName != nullptr) {
    request->format = formatByName(formatName);
    if (request->format == nullptr) return false;
  }
  const unsigned takes = request->format == nullptr ? 0 : request->format->options;
  if (layoutName != nullptr) {
    if ((takes & formatTakesLayout) == 0) return false;
    const LayoutName* found = nullptr;
    for (const LayoutName& layout : layoutNames) {
      if (std::strcmp(layoutName, layout.name) == 0) found = &layout;
    }
    if (found == nullptr) return false;
    request->options.cLayout = found->layout;
  }
  if (name != nullptr && ((takes & formatTakesName) == 0 || formatCheckName(name) != formatOk)) {
    return false;
  }
  if ((takes & formatTakesName) != 0 && name == nullptr) {
    request->defaultName = formatNameFromFile(request->destination);
    name = request->defaultName.text;
  }
  request->options.name = name;
  return true;
}

// Writes image as format into destination; prints the message and answers false on failure.
bool writeAs(const MonoBitmap* image, const Format* format, const FormatOptions* options,
             const char* destination, AllocFn alloc, ReleaseFn release) {
  FormatOutput output;
  const int status = format->write == nullptr
                         ? pngNoDeflate
                         : format->write(image, options, alloc, release, &output);
  if (status == formatNoMemory) {
    printReason(cantCreateImageReason);
    return false;
  }
  if (status != formatOk) {
    std::fputs(messageStart, stderr);
    std::fputs(cantCreateImageReason, stderr);
    std::fputs(reasonSeparator, stderr);
    std::fputs(formatReason(status), stderr);
    std::fputs(messageEnd, stderr);
    return false;
  }
  const bool written = writeFormatOutput(&output, destination);
  release(output.bytes);
  if (!written) printMessage(cantWriteMessage, destination);
  return written;
}

}  // namespace

int convertFile(const char* source, const char* destination, AllocFn alloc, ReleaseFn release,
                const Format* format, const FormatOptions* options) {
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
  if (format != nullptr) {
    const bool written = writeAs(&image, format, options, destination, alloc, release);
    bitmapRelease(&image, release);
    return written ? exitConverted : exitFailed;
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
        printUsage();
        return exitAnswered;
      }
    }
    if (std::strcmp(argv[1], versionOption) == 0) {
      std::fputs(versionText, stdout);
      return exitAnswered;
    }
  }
  Request request;
  if (!parseCommandLine(argc, argv, &request)) {
    printUsage();
    return exitUsage;
  }
  return convertFile(request.source, request.destination, blockAlloc, blockRelease, request.format,
                     &request.options);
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
