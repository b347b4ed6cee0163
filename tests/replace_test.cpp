// Runs the built program where a write fails part way or a name is more than a plain file, and
// checks that each file a run writes is either replaced whole or written in place, as the name
// asks, with nothing left behind, and that the banner comes first on every stream. POSIX only:
// file-size limits, links, owners and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> program = {RASTERQUILL_RUN};

const std::string banner =
    "\n"
    "Logiciels downloadables sur https://example.org/rasterquill/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
    "\n";

// The page as every run must leave it: the page source with CR LF line ends.
Bytes expectedDocument() {
  Bytes document;
  for (const unsigned char c : readFileBytes(RASTERQUILL_PAGE)) {
    if (c == '\n') document.push_back('\r');
    document.push_back(c);
  }
  return document;
}

const std::string drawing = "#.#\n#\n";
const std::string image("\0\0\3\2\x40\x60", 6);
const std::string oldContent = "the old content, which a failed run must leave whole\n";

// A drawing whose image (100 rows of 1,000 bytes) is far larger than the page (about 18 KB).
std::string largeDrawing() {
  std::string text;
  for (int row = 0; row < 100; ++row)
    text += std::string(8000, '#') + "\n";
  return text;
}
constexpr std::uintmax_t limitAbovePageBelowImage = 64 * 1024;
constexpr std::uintmax_t limitBelowPage = 4096;

std::string cantWrite(const std::string& name) {
  return "*** rasterQuill ERROR \"can't write \"" + name + "\"\"\n\n";
}
const std::string cantWritePage = "*** rasterQuill ERROR \"can't write cv.html\"\n\n";

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

struct stat infoOf(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path.string());
  return info;
}

// Inode numbers of the folder's entries, to tell a file written in place from a replaced one.
std::map<std::string, ino_t> inodesIn(const fs::path& folder) {
  std::map<std::string, ino_t> inodes;
  for (const std::string& name : namesIn(folder))
    inodes[name] = infoOf(folder / name).st_ino;
  return inodes;
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t permissionBits(const fs::path& path) {
  return infoOf(path).st_mode & 07777;
}

void setMode(const fs::path& path, fs::perms mode) {
  fs::permissions(path, mode);
}

constexpr fs::perms everyoneReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write;

enum class RunAs {
  testUser,
  unprivileged,           // a user to which folder modes apply
  unprivilegedUnderRoot,  // the same, when the tests run as root: the files are someone else's
};

struct Case {
  const char* what;
  // Fills the case's fresh folder, as the test's user.
  std::function<void(const fs::path&)> setUp;
  std::vector<std::string> args;
  RunOptions options;
  RunAs as;
  int status;
  std::string out;  // with oneStream, both streams
  std::string err;
  std::set<std::string> names;  // the folder afterwards: nothing stray, nothing missing
  // What the case is about; inodes are the folder's before the run.
  std::function<void(const fs::path&, const std::map<std::string, ino_t>& inodes)> check;
};

TEST(Replace, EachFileIsReplacedWholeOrWrittenInPlaceAsItsNameAsks) {
  const Bytes page = expectedDocument();
  const Case cases[] = {
      {"a size limit below the image leaves the old destination",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", largeDrawing());
         writeFileBytes(d / "old.wbmp", oldContent);
       },
       {"a.txt", "old.wbmp"},
       RunOptions{limitAbovePageBelowImage, false, {}},
       RunAs::testUser,
       1,
       banner,
       cantWrite("old.wbmp"),
       {"a.txt", "cv.html", "old.wbmp"},
       [&](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "old.wbmp"), bytesOf(oldContent)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), page));
       }},
      {"a size limit below the image leaves the source named as the destination",
       [](const fs::path& d) { writeFileBytes(d / "a.txt", largeDrawing()); },
       {"a.txt", "a.txt"},
       RunOptions{limitAbovePageBelowImage, false, {}},
       RunAs::testUser,
       1,
       banner,
       cantWrite("a.txt"),
       {"a.txt", "cv.html"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "a.txt"), bytesOf(largeDrawing())));
       }},
      {"a size limit below the page leaves the old page",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "cv.html", oldContent);
       },
       {"a.txt", "dest.wbmp"},
       RunOptions{limitBelowPage, false, {}},
       RunAs::testUser,
       1,
       banner,
       cantWritePage,
       {"a.txt", "cv.html"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), bytesOf(oldContent)));
       }},
      {"a link stays a link and what it leads to, in another folder, is replaced",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         fs::create_directory(d / "sub");
         writeFileBytes(d / "sub" / "real.wbmp", oldContent);
         fs::create_symlink("sub/real.wbmp", d / "link.wbmp");
       },
       {"a.txt", "link.wbmp"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "link.wbmp", "sub"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(fs::is_symlink(d / "link.wbmp"));
         std::error_code notALink;
         EXPECT_EQ(fs::read_symlink(d / "link.wbmp", notALink), "sub/real.wbmp");
         EXPECT_TRUE(sameBytes(readFileBytes(d / "sub" / "real.wbmp"), bytesOf(image)));
         EXPECT_EQ(namesIn(d / "sub"), std::set<std::string>{"real.wbmp"});
       }},
      {"every name of a file with two shows the image",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "dest.wbmp", oldContent);
         fs::create_hard_link(d / "dest.wbmp", d / "other.wbmp");
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp", "other.wbmp"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "other.wbmp"), bytesOf(image)));
         EXPECT_EQ(fs::hard_link_count(d / "dest.wbmp"), 2u);
       }},
      {"a replaced file keeps its permission bits",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "dest.wbmp", oldContent);
         setMode(d / "dest.wbmp", fs::perms::owner_read | fs::perms::owner_write);
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_EQ(permissionBits(d / "dest.wbmp"), 0600u);
         EXPECT_NE(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp")) << "replaced";
       }},
      {"a new name gets the usual mode under the umask",
       [](const fs::path& d) { writeFileBytes(d / "a.txt", drawing); },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_EQ(permissionBits(d / "dest.wbmp"), 0666u & ~currentUmask());
         EXPECT_EQ(permissionBits(d / "cv.html"), 0666u & ~currentUmask());
       }},
      {"a read-only folder with writable files is written in place",
       [&](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "cv.html", oldContent);
         writeFileBytes(d / "dest.wbmp", oldContent);
         setMode(d / "cv.html", everyoneReadWrite);
         setMode(d / "dest.wbmp", everyoneReadWrite);
         setMode(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::unprivileged,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [&](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), page));
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp"));
         EXPECT_EQ(infoOf(d / "cv.html").st_ino, inodes.at("cv.html"));
       }},
      {"files whose owner the run cannot give a new file are written in place",
       [&](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "cv.html", oldContent);
         writeFileBytes(d / "dest.wbmp", oldContent);
         setMode(d / "cv.html", everyoneReadWrite);
         setMode(d / "dest.wbmp", everyoneReadWrite);
         setMode(d, fs::perms::all);
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::unprivilegedUnderRoot,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [&](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), page));
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp"));
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_uid, geteuid());
         EXPECT_EQ(infoOf(d / "cv.html").st_uid, geteuid());
       }},
      {"/dev/stdout with standard output on a file holds exactly the image",
       [](const fs::path& d) { writeFileBytes(d / "a.txt", drawing); },
       {"a.txt", "/dev/stdout"},
       {},
       RunAs::testUser,
       0,
       image,
       "",
       {"a.txt", "cv.html", "img.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_EQ(infoOf(d / "img.wbmp").st_ino, inodes.at("img.wbmp"))
             << "the shell's file is written, not replaced";
       }},
      {"one stream carries the banner, then the message",
       [](const fs::path&) {},
       {"missing.txt", "dest.wbmp"},
       RunOptions{0, true, {}},
       RunAs::testUser,
       1,
       banner + "*** rasterQuill ERROR \"can't read \"missing.txt\"\"\n\n",
       "",
       {"cv.html"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as == RunAs::unprivilegedUnderRoot && geteuid() != 0) {
      continue;  // only root can make files that the running user does not own
    }
    TempDir dir;
    TempDir programCopy;  // outside the folder, so that its listing is the run's alone
    RunOptions options = c.options;
    // A run that names /dev/stdout has its standard output on a file in its folder.
    if (std::find(c.args.begin(), c.args.end(), "/dev/stdout") != c.args.end()) {
      writeFileBytes(dir / "img.wbmp", "");
      options.outputFile = dir / "img.wbmp";
    }
    c.setUp(dir.path());
    const std::map<std::string, ino_t> inodes = inodesIn(dir.path());
    std::vector<std::string> command =
        c.as != RunAs::testUser ? unprivilegedCommand(program, programCopy.path()) : program;
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult result = runProgram(command, dir.path(), options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(sameBytes(bytesOf(result.out), bytesOf(c.out)));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(namesIn(dir.path()), c.names);
    if (c.check) c.check(dir.path(), inodes);
  }
}

TEST(Replace, ReadersSeeTheWholePageWhileManyRunsWriteIt) {
  TempDir dir;
  writeFileBytes(dir / "a.txt", drawing);
  ASSERT_EQ(runProgram(program, dir.path()).status, 2);  // the page is there from the start
  const Bytes page = expectedDocument();

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> cut{0};
  std::thread reader([&] {
    while (writing) {
      try {
        if (readFileBytes(dir / "cv.html") != page) ++cut;
      } catch (const std::runtime_error&) {
        ++cut;  // not there at all
      }
      ++reads;
    }
  });
  constexpr int runsAtOnce = 12;
  constexpr int rounds = 4;
  std::vector<int> statuses(runsAtOnce * rounds, -1);
  std::vector<std::thread> runs;
  std::set<std::string> names = {"a.txt", "cv.html"};
  for (int i = 0; i < runsAtOnce; ++i) {
    const std::string destination = "out-" + std::to_string(i) + ".wbmp";
    names.insert(destination);
    runs.emplace_back([&, i, destination] {
      for (int round = 0; round < rounds; ++round) {
        statuses[static_cast<std::size_t>(i * rounds + round)] =
            runProgram(withArguments(program, {"a.txt", destination}), dir.path()).status;
      }
    });
  }
  for (std::thread& run : runs)
    run.join();
  writing = false;
  reader.join();

  for (const int status : statuses)
    EXPECT_EQ(status, 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(cut.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(namesIn(dir.path()), names) << "no new file left behind";
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), page));
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "out-0.wbmp"), bytesOf(image)));
}

}  // namespace
