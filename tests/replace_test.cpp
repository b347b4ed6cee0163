// Runs the built program where a write fails part way or a name is more than a plain file, and
// checks that each file a run writes is either replaced whole or written in place, as the name
// asks, with nothing left behind, and that the banner comes first on every stream. POSIX only:
// file-size limits, links, owners and modes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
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
// Its image: type, fixed header, width 8,000 (two bytes), height 100 (one), the rows.
constexpr std::size_t largeImageBytes = 2 + 2 + 1 + 100 * 1000;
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
  root,                   // the test's user, when it is root: it gives files away, sets set-id bits
};

// The name of link number i of a chain: l1, l2, ...
std::string linkName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'l');
  return name;
}

// A chain of count symbolic links in folder, l1 to target and each next one to the one before.
void linkChain(const fs::path& folder, const std::string& target, int count) {
  for (int i = 1; i <= count; ++i)
    fs::create_symlink(i == 1 ? target : linkName(i - 1), folder / linkName(i));
}

std::set<std::string> withChain(std::set<std::string> names, int count) {
  for (int i = 1; i <= count; ++i)
    names.insert(linkName(i));
  return names;
}

// The descriptor a case holds open on a removed file for the run, which inherits it.
constexpr int inheritedDescriptor = 9;

// Every byte of the file open on descriptor, from its start.
Bytes descriptorBytes(int descriptor) {
  Bytes bytes;
  unsigned char buffer[4096];
  for (ssize_t got;
       (got = pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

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
  // dest.wbmp's permission bits, given before the run and found after it; 0 for neither.
  mode_t mode = 0;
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
       },
       0600},
      {"a replaced file keeps its set-user-id, set-group-id and sticky bits",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "dest.wbmp", oldContent);
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::root,  // set-id bits of a file of another group are the owner's to keep
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_NE(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp")) << "replaced";
       },
       07755},
      {"a replaced file whose group alone differs from its owner's keeps its group",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "dest.wbmp", oldContent);
         if (chown((d / "dest.wbmp").c_str(), geteuid(), unprivilegedUser()) != 0) {
           throw std::runtime_error("cannot give dest.wbmp another group");
         }
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::root,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_NE(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp")) << "replaced";
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_uid, geteuid());
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_gid, unprivilegedUser());
       }},
      {"a folder that may be written and searched but not listed takes the new files",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         setMode(d, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                        fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::unprivilegedUnderRoot,  // the folder's mode applies
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp"},
       [&](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(image)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), page));
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_uid, unprivilegedUser());
       }},
      {"a chain of as many links as the system follows leads to the file replaced",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "t.wbmp", oldContent);
         linkChain(d, "t.wbmp", 40);
       },
       {"a.txt", "l40"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       withChain({"a.txt", "cv.html", "t.wbmp"}, 40),
       [](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "t.wbmp"), bytesOf(image)));
         EXPECT_NE(infoOf(d / "t.wbmp").st_ino, inodes.at("t.wbmp")) << "replaced";
         EXPECT_EQ(fs::read_symlink(d / "l40"), "l39");
       }},
      {"a chain of as many links as the system follows to no file makes the file",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         linkChain(d, "t.wbmp", 40);
       },
       {"a.txt", "l40"},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       withChain({"a.txt", "cv.html", "t.wbmp"}, 40),
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "t.wbmp"), bytesOf(image)));
       }},
      {"a chain of one link more than the system follows is refused",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "t.wbmp", oldContent);
         linkChain(d, "t.wbmp", 41);
       },
       {"a.txt", "l41"},
       {},
       RunAs::testUser,
       1,
       banner,
       cantWrite("l41"),
       withChain({"a.txt", "cv.html", "t.wbmp"}, 41),
       [](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "t.wbmp"), bytesOf(oldContent)));
         EXPECT_EQ(infoOf(d / "t.wbmp").st_ino, inodes.at("t.wbmp"));
       }},
      {"a file of two names written in place exactly at the file-size limit",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", largeDrawing());
         writeFileBytes(d / "dest.wbmp", oldContent);
         fs::create_hard_link(d / "dest.wbmp", d / "other.wbmp");
       },
       {"a.txt", "dest.wbmp"},
       RunOptions{largeImageBytes, false, {}},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html", "dest.wbmp", "other.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_EQ(readFileBytes(d / "dest.wbmp").size(), largeImageBytes);
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp")) << "in place";
       }},
      {"a file of two names, one byte over the file-size limit, keeps its content",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", largeDrawing());
         writeFileBytes(d / "dest.wbmp", oldContent);
         fs::create_hard_link(d / "dest.wbmp", d / "other.wbmp");
       },
       {"a.txt", "dest.wbmp"},
       RunOptions{largeImageBytes - 1, false, {}},
       RunAs::testUser,
       1,
       banner,
       cantWrite("dest.wbmp"),
       {"a.txt", "cv.html", "dest.wbmp", "other.wbmp"},
       [](const fs::path& d, const auto&) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "other.wbmp"), bytesOf(oldContent)));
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
       RunAs::unprivilegedUnderRoot,  // the folder is read-only to others than its owner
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
      {"a read-only file of the user's own, in a folder of theirs, is not replaced",
       [&](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "dest.wbmp", oldContent);
         setMode(d / "dest.wbmp",
                 fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         for (const fs::path& mine : {d, d / "dest.wbmp"}) {
           if (chown(mine.c_str(), unprivilegedUser(), unprivilegedUser()) != 0) {
             throw std::runtime_error("cannot give " + mine.string() + " away");
           }
         }
       },
       {"a.txt", "dest.wbmp"},
       {},
       RunAs::unprivileged,
       1,
       banner,
       cantWrite("dest.wbmp"),
       {"a.txt", "cv.html", "dest.wbmp"},
       [&](const fs::path& d, const auto& inodes) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "dest.wbmp"), bytesOf(oldContent)));
         EXPECT_EQ(infoOf(d / "dest.wbmp").st_ino, inodes.at("dest.wbmp"));
         EXPECT_EQ(permissionBits(d / "dest.wbmp"), 0444u);
         EXPECT_TRUE(sameBytes(readFileBytes(d / "cv.html"), page));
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
      {"a /proc/self/fd name of a removed file has the image written into that file",
       [](const fs::path& d) {
         writeFileBytes(d / "a.txt", drawing);
         writeFileBytes(d / "removed.wbmp", oldContent);
         // Inherited by the run: no close-on-exec.
         const int file = open((d / "removed.wbmp").c_str(), O_RDWR);
         if (file < 0 || dup2(file, inheritedDescriptor) < 0) {
           throw std::runtime_error("cannot hold removed.wbmp open for the run");
         }
         close(file);
         fs::remove(d / "removed.wbmp");
       },
       {"a.txt", "/proc/self/fd/" + std::to_string(inheritedDescriptor)},
       {},
       RunAs::testUser,
       0,
       banner,
       "",
       {"a.txt", "cv.html"},
       [](const fs::path&, const auto&) {
         EXPECT_TRUE(sameBytes(descriptorBytes(inheritedDescriptor), bytesOf(image)));
         close(inheritedDescriptor);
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
      {"/dev/stderr with standard error on a file holds exactly the image",
       [](const fs::path& d) { writeFileBytes(d / "a.txt", drawing); },
       {"a.txt", "/dev/stderr"},
       {},
       RunAs::testUser,
       0,
       banner,
       image,
       {"a.txt", "cv.html", "img.wbmp"},
       [](const fs::path& d, const auto& inodes) {
         EXPECT_EQ(infoOf(d / "img.wbmp").st_ino, inodes.at("img.wbmp"))
             << "the shell's file is written, not replaced";
       }},
      {"/dev/stdout on a pipe carries the banner, then the image",
       [](const fs::path& d) { writeFileBytes(d / "a.txt", drawing); },
       {"a.txt", "/dev/stdout"},
       RunOptions{0, true, {}},
       RunAs::testUser,
       0,
       banner + image,
       "",
       {"a.txt", "cv.html"},
       nullptr},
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
    if ((c.as == RunAs::unprivilegedUnderRoot || c.as == RunAs::root) && geteuid() != 0) {
      continue;  // only root can make files that the running user does not own
    }
    TempDir dir;
    TempDir programCopy;  // outside the folder, so that its listing is the run's alone
    RunOptions options = c.options;
    // A run that names /dev/stdout has its standard output on a file in its folder, unless it is
    // on a pipe.
    if (std::find(c.args.begin(), c.args.end(), "/dev/stdout") != c.args.end() &&
        !options.oneStream) {
      writeFileBytes(dir / "img.wbmp", "");
      options.outputFile = dir / "img.wbmp";
    }
    // The same for standard error.
    if (std::find(c.args.begin(), c.args.end(), "/dev/stderr") != c.args.end()) {
      writeFileBytes(dir / "img.wbmp", "");
      options.errorFile = dir / "img.wbmp";
    }
    c.setUp(dir.path());
    if (c.mode != 0) fs::permissions(dir / "dest.wbmp", static_cast<fs::perms>(c.mode));
    const std::map<std::string, ino_t> inodes = inodesIn(dir.path());
    std::vector<std::string> command =
        c.as == RunAs::unprivileged || c.as == RunAs::unprivilegedUnderRoot
            ? unprivilegedCommand(program, programCopy.path())
            : program;
    command.insert(command.end(), c.args.begin(), c.args.end());
    const RunResult result = runProgram(command, dir.path(), options);
    EXPECT_EQ(result.status, c.status);
    if (c.mode != 0) {
      EXPECT_EQ(permissionBits(dir / "dest.wbmp"), c.mode);
    }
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

// The program built with stop points: RASTERQUILL_STOP=<point>:<name> makes it stop itself at
// that point of the writing of the file called name (created, written, renaming).
const std::vector<std::string> stoppingProgram = {RASTERQUILL_STOPPING_RUN};

// Set where every outside tool must be there (CI): a missing one fails instead of skipping.
const bool toolsRequired = std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr;

// How a run that was stopped part way ended.
struct StoppedRun {
  bool stopped = false;  // it reached the stop point
  int status = -1;       // its exit status, or -1 when a signal ended it
  int signal = 0;        // the signal that ended it, or 0
};

// Runs argv in cwd with RASTERQUILL_STOP=stop, its output to /dev/null and no core file, and
// ignoring the signal ignored (0 for none) as nohup starts a program; when the run stops there,
// calls atStop, then lets it go on.
StoppedRun runStopped(const std::vector<std::string>& argv, const fs::path& cwd,
                      const std::string& stop, const std::function<void(pid_t)>& atStop,
                      int ignored = 0) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string stopVariable = "RASTERQUILL_STOP=" + stop;
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    environment.push_back(*variable);
  environment.push_back(stopVariable.data());
  environment.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    rlimit noCore{};
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
        chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0 ||
        (ignored != 0 && std::signal(ignored, SIG_IGN) == SIG_ERR)) {
      _exit(127);
    }
    execve(args[0], args.data(), environment.data());
    _exit(127);
  }
  StoppedRun run;
  int wstatus = 0;
  if (waitpid(pid, &wstatus, WUNTRACED) != pid) throw std::runtime_error("waitpid failed");
  if (WIFSTOPPED(wstatus)) {
    run.stopped = true;
    atStop(pid);
    kill(pid, SIGCONT);
    if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

// The one new file a run has made in folder, or an empty path.
fs::path newFileIn(const fs::path& folder) {
  for (const std::string& name : namesIn(folder)) {
    if (name.rfind(".rasterQuill-", 0) == 0) return folder / name;
  }
  return {};
}

// Whether the unprivileged user can open path for reading (root only: it switches users).
bool nobodyCanOpen(const fs::path& path) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const gid_t none = unprivilegedUser();
    if (setgroups(0, nullptr) != 0 || setgid(none) != 0 || setuid(unprivilegedUser()) != 0) {
      _exit(2);
    }
    _exit(open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == 2) {
    throw std::runtime_error("cannot try as the unprivileged user");
  }
  return WEXITSTATUS(wstatus) == 0;
}

TEST(Replace, ASignalAtAnyPointLeavesTheOldFilesWholeAndNoNewFile) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  const char* const points[] = {"created", "written", "renaming"};
  // Both larger than a stream's buffer, so that "written" finds them half on the disk.
  for (const std::string name : {"cv.html", "old.wbmp"}) {
    for (const char* point : points) {
      for (const int signal : signals) {
        SCOPED_TRACE(name + " " + point + " " + strsignal(signal));
        TempDir dir;
        writeFileBytes(dir / "a.txt", largeDrawing());
        writeFileBytes(dir / "old.wbmp", oldContent);
        writeFileBytes(dir / "cv.html", oldContent);
        fs::path seen;
        const StoppedRun run =
            runStopped(withArguments(stoppingProgram, {"a.txt", "old.wbmp"}), dir.path(),
                       std::string(point) + ":" + name, [&](pid_t pid) {
                         seen = newFileIn(dir.path());
                         kill(pid, signal);
                       });
        EXPECT_TRUE(run.stopped);
        EXPECT_EQ(run.signal, signal) << "the run ends as the signal would have it";
        EXPECT_FALSE(seen.empty()) << "the run had made its new file";
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt", "cv.html", "old.wbmp"}));
        EXPECT_TRUE(sameBytes(readFileBytes(dir / "old.wbmp"), bytesOf(oldContent)));
        if (name == "old.wbmp") {
          EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
        } else {
          EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), bytesOf(oldContent)));
        }
      }
    }
  }
  // A signal the run was started with ignored (nohup) stays ignored: the run goes on.
  TempDir dir;
  writeFileBytes(dir / "a.txt", drawing);
  writeFileBytes(dir / "old.wbmp", oldContent);
  const StoppedRun run = runStopped(
      withArguments(stoppingProgram, {"a.txt", "old.wbmp"}), dir.path(), "written:old.wbmp",
      [](pid_t pid) { kill(pid, SIGHUP); }, SIGHUP);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "old.wbmp"), bytesOf(image)));
}

TEST(Replace, NoOtherUserCanOpenThePrivateFilesNewContentAtAnyPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can try as another user";
  for (const std::string name : {"cv.html", "old.wbmp"}) {
    for (const char* point : {"created", "written", "renaming"}) {
      SCOPED_TRACE(name + " " + point);
      TempDir dir;
      // The folder lets others in: only the file's own mode keeps them out.
      setMode(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
      writeFileBytes(dir / "a.txt", largeDrawing());
      for (const char* file : {"old.wbmp", "cv.html"}) {
        writeFileBytes(dir / file, oldContent);
        setMode(dir / file, fs::perms::owner_read | fs::perms::owner_write);
      }
      ASSERT_FALSE(nobodyCanOpen(dir / name));
      const StoppedRun run = runStopped(withArguments(stoppingProgram, {"a.txt", "old.wbmp"}),
                                        dir.path(), std::string(point) + ":" + name, [&](pid_t) {
                                          const fs::path fresh = newFileIn(dir.path());
                                          ASSERT_FALSE(fresh.empty());
                                          EXPECT_EQ(permissionBits(fresh), 0600u);
                                          EXPECT_FALSE(nobodyCanOpen(fresh));
                                        });
      EXPECT_TRUE(run.stopped);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(permissionBits(dir / name), 0600u);
      EXPECT_FALSE(nobodyCanOpen(dir / name));
    }
  }
}

TEST(Replace, AFolderMovedDuringTheRunGetsItsFileAndKeepsNoStrayOne) {
  struct Move {
    const char* what;
    const char* point;
    int signal;  // sent once the folder is moved; 0 for none
    int status;
    std::set<std::string> names;  // the moved folder's afterwards
  };
  const Move cases[] = {
      {"moved after the new file is made", "created", 0, 0, {"dest.wbmp"}},
      {"moved, then the run ended by a signal", "written", SIGTERM, -1, {}},
  };
  for (const Move& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFileBytes(dir / "a.txt", drawing);
    fs::create_directory(dir / "sub");
    const StoppedRun run =
        runStopped(withArguments(stoppingProgram, {"a.txt", "sub/dest.wbmp"}), dir.path(),
                   std::string(c.point) + ":dest.wbmp", [&](pid_t pid) {
                     fs::rename(dir / "sub", dir / "moved");
                     if (c.signal != 0) kill(pid, c.signal);
                   });
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt", "cv.html", "moved"}));
    EXPECT_EQ(namesIn(dir / "moved"), c.names);
    if (c.status == 0) {
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "moved" / "dest.wbmp"), bytesOf(image)));
    }
  }
}

TEST(Replace, RunsWritingOneFileInPlaceTakeTurns) {
  TempDir dir;
  writeFileBytes(dir / "a.txt", drawing);
  writeFileBytes(dir / "dest.wbmp", oldContent);
  fs::create_hard_link(dir / "dest.wbmp", dir / "other.wbmp");
  bool heldByTheRun = false;
  bool heldFromReaders = false;
  const StoppedRun run =
      runStopped(withArguments(stoppingProgram, {"a.txt", "dest.wbmp"}), dir.path(),
                 "written:dest.wbmp", [&](pid_t) {
                   const int file = open((dir / "other.wbmp").c_str(), O_RDONLY);
                   ASSERT_GE(file, 0);
                   heldByTheRun = flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                   // The run's lock is its own: a shared one would let another in.
                   heldFromReaders = flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                   close(file);
                 });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(heldByTheRun) << "another run would have to wait";
  EXPECT_TRUE(heldFromReaders) << "the lock is exclusive";
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "other.wbmp"), bytesOf(image)));
}

// The calls a run makes, as strace sees them: the user's file must reach the device before its
// name does, or a power cut could leave the name on an empty file, and its folder after the
// rename, once. The page, the same every run, is replaced by rename and never flushed. A file
// written in place (of two names) is flushed after its copy when it is the user's, and the page
// in place is not flushed either.
TEST(Replace, TheUsersFileIsFlushedBeforeItsRenameAndItsFolderOnceAfter) {
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace) || program.size() != 1) {
    if (toolsRequired && program.size() == 1) FAIL() << "strace is required";
    GTEST_SKIP() << "no strace, or the program runs under an emulator";
  }
  // A container may forbid tracing at all: a limit of the machine, as a mount is.
  if (runProgram({strace.string(), "-o", "/dev/null", "/bin/true"}, fs::current_path()).status !=
      0) {
    GTEST_SKIP() << "strace may not trace here";
  }
  struct Traced {
    std::vector<std::string> command;
    std::vector<std::string> twoNames;  // given a second name before the run: written in place
    std::vector<std::string> renamed;   // the names new files were renamed to, in order
    // Those flushed: a new file before its rename, a file in place after its copy.
    std::set<std::string> flushed;
  };
  const std::vector<std::string> wbmptotext = {WBMPTOTEXT_RUN};
  const Traced cases[] = {
      {withArguments(program, {"a.txt", "dest.wbmp"}), {}, {"cv.html", "dest.wbmp"}, {"dest.wbmp"}},
      {withArguments(wbmptotext, {"image.wbmp", "drawing.txt"}),
       {},
       {"drawing.txt"},
       {"drawing.txt"}},
      {withArguments(program, {"a.txt", "dest.wbmp"}), {"cv.html", "dest.wbmp"}, {}, {"dest.wbmp"}},
      {withArguments(wbmptotext, {"image.wbmp", "drawing.txt"}),
       {"drawing.txt"},
       {},
       {"drawing.txt"}},
  };
  const std::regex opened(R"re(^openat\(AT_FDCWD, "\.", .* = (\d+)$)re");
  const std::regex openedInPlace(R"re(^openat\(AT_FDCWD, "([^"]+)", O_WRONLY\|.* = (\d+)$)re");
  const std::regex anyOpen(R"re(^openat\(.* = (\d+)$)re");
  const std::regex made(R"re(^openat\(\d+, "(\.rasterQuill-[0-9a-f]+\.tmp)".* = (\d+)$)re");
  const std::regex flushes(R"re(^f(?:data)?sync\((\d+)\) += 0$)re");
  const std::regex renamed(
      R"re(^renameat2?\(\d+, "(\.rasterQuill-[0-9a-f]+\.tmp)", \d+, "([^"]+)".* = 0$)re");
  for (const Traced& c : cases) {
    SCOPED_TRACE(c.command.back() + (c.twoNames.empty() ? "" : ", in place"));
    TempDir dir;
    writeFileBytes(dir / "a.txt", drawing);
    writeFileBytes(dir / "dest.wbmp", oldContent);
    writeFileBytes(dir / "image.wbmp", image);
    for (const std::string& name : c.twoNames) {
      if (!fs::exists(dir / name)) writeFileBytes(dir / name, oldContent);
      fs::create_hard_link(dir / name, dir / (name + ".other"));
    }
    // LeakSanitizer cannot run under ptrace: a sanitizer build checks its leaks elsewhere.
    const RunResult traced =
        runProgram(withArguments({strace.string(), "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
                                  (dir / "calls").string(), "-e",
                                  "trace=openat,fsync,fdatasync,rename,renameat,renameat2"},
                                 c.command),
                   dir.path());
    ASSERT_EQ(traced.status, 0) << traced.err;
    std::set<std::string> folders;                    // the descriptors of the run's folder
    std::map<std::string, std::string> descriptorOf;  // each new file's
    std::map<std::string, std::string> inPlaceFile;   // the file each descriptor writes in place
    std::set<std::string> flushedFiles;
    std::set<std::string> flushedInPlace;
    std::vector<std::string> renames;
    int folderFlushes = 0;
    int folderFlushesAfterTheLastRename = 0;
    std::ifstream calls(dir / "calls");
    for (std::string line; std::getline(calls, line);) {
      std::smatch match;
      // A descriptor opened anew is no longer what it was.
      if (std::regex_match(line, match, anyOpen)) {
        folders.erase(match[1]);
        inPlaceFile.erase(match[1]);
      }
      if (std::regex_match(line, match, openedInPlace)) {
        inPlaceFile[match[2]] = match[1];
      }
      if (std::regex_match(line, match, opened)) {
        folders.insert(match[1]);
      } else if (std::regex_match(line, match, made)) {
        descriptorOf[match[1]] = match[2];
      } else if (std::regex_match(line, match, flushes)) {
        for (const auto& [name, descriptor] : descriptorOf) {
          if (descriptor == match[1].str()) flushedFiles.insert(name);
        }
        if (inPlaceFile.count(match[1]) == 1) flushedInPlace.insert(inPlaceFile[match[1]]);
        if (descriptorOf.empty() && folders.count(match[1]) == 1) {
          ++folderFlushes;
          if (renames.size() == c.renamed.size()) ++folderFlushesAfterTheLastRename;
        }
      } else if (std::regex_match(line, match, renamed)) {
        renames.push_back(match[2]);
        EXPECT_EQ(flushedFiles.count(match[1]), c.flushed.count(match[2]))
            << match[2]
            << (c.flushed.count(match[2]) == 1 ? " renamed before its flush"
                                               : " flushed, though not the user's");
        descriptorOf.erase(match[1]);
      }
    }
    EXPECT_EQ(renames, c.renamed);
    for (const std::string& name : c.twoNames) {
      EXPECT_EQ(flushedInPlace.count(name), c.flushed.count(name))
          << name
          << (c.flushed.count(name) == 1 ? " not flushed after its copy in place"
                                         : " flushed in place, though not the user's");
    }
    // A folder is flushed for a rename into it, never for a file written in place.
    const int folderFlushesExpected = c.renamed.empty() ? 0 : 1;
    EXPECT_EQ(folderFlushes, folderFlushesExpected) << "the folder, once";
    EXPECT_EQ(folderFlushesAfterTheLastRename, folderFlushesExpected)
        << "after the last rename into it";
  }
}

TEST(Replace, AnAddressSpaceLimitEndsTheRunWithItsMessageAndLosesNothing) {
  TempDir dir;
  writeFileBytes(dir / "a.txt", drawing);
  writeFileBytes(dir / "old.wbmp", oldContent);
  // ulimit -v, in KB, through the shell: the limit also holds for the program's loading.
  const auto runUnder = [&](int kilobytes) {
    std::vector<std::string> command = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\""};
    command.insert(command.end(), program.begin(), program.end());
    return runProgram(withArguments(command, {"a.txt", "old.wbmp"}), dir.path());
  };
  constexpr int plenty = 64 * 1024;
  if (runUnder(plenty).status != 0) {
    GTEST_SKIP() << "the program does not run under an address-space limit of " << plenty
                 << " KB (a sanitizer build reserves more)";
  }
  fs::remove(dir / "cv.html");
  writeFileBytes(dir / "old.wbmp", oldContent);
  // From limits too tight to start the program up to the first that lets it convert, a page at
  // a time: every allocation of a run fails under one of them, the replacement's first included.
  const std::set<std::string> messages = {
      "", cantWritePage, "*** rasterQuill ERROR \"can't read \"a.txt\"\"\n\n",
      "*** rasterQuill ERROR \"can't create image\"\n\n", cantWrite("old.wbmp")};
  std::map<std::string, int> seen;
  int limit = 1024;
  for (; limit < plenty; limit += 4) {
    const RunResult result = runUnder(limit);
    if (result.out.empty()) continue;  // not started: the loader or the C library had no room
    SCOPED_TRACE(std::to_string(limit) + " KB");
    EXPECT_EQ(result.out, banner);
    EXPECT_TRUE(messages.count(result.err) == 1) << result.err;
    ++seen[result.err];
    EXPECT_EQ(result.status, result.err.empty() ? 0 : 1);
    std::set<std::string> names = namesIn(dir.path());
    EXPECT_TRUE(names == std::set<std::string>({"a.txt", "old.wbmp"}) ||
                names == std::set<std::string>({"a.txt", "cv.html", "old.wbmp"}));
    if (names.count("cv.html") == 1) {
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
    }
    const Bytes destination = readFileBytes(dir / "old.wbmp");
    if (result.status == 0) {
      EXPECT_TRUE(sameBytes(destination, bytesOf(image)));
      break;
    }
    EXPECT_TRUE(sameBytes(destination, bytesOf(oldContent)));
    fs::remove(dir / "cv.html");
  }
  EXPECT_LT(limit, plenty) << "no limit let the run convert";
  EXPECT_GT(seen[cantWritePage], 0) << "no limit failed the page's replacement";
}

// What the machine the tests run on cannot do (mount, keep ACLs): the case is skipped, saying so.
struct Unsupported : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a tool of the system; its standard output, or a throw when it fails.
std::string tool(const std::vector<std::string>& argv, const fs::path& cwd) {
  const RunResult result = runProgram(argv, cwd);
  if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
  return result.out;
}

// Small file systems mounted for one case, and taken away after it.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts() {
    for (auto it = points_.rbegin(); it != points_.rend(); ++it)
      umount2(it->c_str(), MNT_DETACH);
  }
  // A tmpfs at the new folder at, with mount options such as "size=256k,nr_inodes=4".
  void tmpfs(const fs::path& at, const std::string& options) {
    fs::create_directory(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      if (errno == EPERM) throw Unsupported("this root may not mount (a container)");
      throw std::runtime_error("cannot mount a tmpfs at " + at.string());
    }
    points_.push_back(at);
  }
  // An ext4 of bytes bytes, made in the file disk, mounted through a loop device at the new
  // folder at: a file system whose reservation can fail part way, leaving the file longer.
  void ext4(const fs::path& at, const fs::path& disk, std::uintmax_t bytes) {
    const fs::path mkfs = "/sbin/mkfs.ext4";
    if (!fs::exists(mkfs)) {
      if (toolsRequired) ADD_FAILURE() << "no " << mkfs;
      throw Unsupported("no mkfs.ext4 (e2fsprogs)");
    }
    fs::create_directory(at);
    writeFileBytes(disk, "");
    fs::resize_file(disk, bytes);
    // No blocks kept for root: the run, as root, must find the disk as full as the test made it.
    tool({mkfs.string(), "-q", "-F", "-m", "0", disk.string()}, disk.parent_path());
    const RunResult mounted =
        runProgram({"/bin/mount", "-o", "loop", disk.string(), at.string()}, disk.parent_path());
    if (mounted.status != 0) throw Unsupported("loop devices are refused here: " + mounted.err);
    points_.push_back(at);
  }

 private:
  std::vector<fs::path> points_;
};

// Fills the file system of folder: a file that takes every block left.
void fill(const fs::path& folder) {
  std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
  if (filler == nullptr) throw std::runtime_error("cannot fill " + folder.string());
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

// Fills the file system of folder but for about room bytes.
void fillBut(const fs::path& folder, std::uintmax_t room) {
  const std::uintmax_t free = fs::space(folder).available;
  if (free > room) writeFileBytes(folder / "filler", std::string(free - room, 'f'));
}

// A relative path of exactly length bytes, of folders of at most 200 bytes and a name shorter
// than a new file's, made under folder with the calls relative to each folder (the whole path
// is too long for one call from the test's own folder); answers the path.
std::string makeDeepFolders(const fs::path& folder, std::size_t length) {
  const std::string name = "d.wbmp";
  std::string path;
  int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  while (path.size() + name.size() < length) {
    const std::size_t left = length - path.size() - name.size() - 1;  // the folder's "/"
    const std::string part(std::min<std::size_t>(200, left), 'f');
    if (mkdirat(at, part.c_str(), 0700) != 0) throw std::runtime_error("mkdirat failed");
    const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
    path += part + "/";
  }
  close(at);
  return path + name;
}

// The bytes of the file at a path too long for one call, or a throw.
Bytes readDeep(const fs::path& folder, const std::string& path) {
  int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  std::size_t start = 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const int next = openat(at, path.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  const int file = openat(at, path.substr(start).c_str(), O_RDONLY);
  close(at);
  if (file < 0) throw std::runtime_error("cannot read the deep file");
  Bytes bytes;
  unsigned char buffer[4096];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  close(file);
  return bytes;
}

// Removes the folders makeDeepFolders made, deepest first, by calls relative to each folder.
void removeDeep(const int at, const std::string& path) {
  const std::size_t slash = path.find('/');
  const std::string first = path.substr(0, slash);
  if (slash == std::string::npos) {
    unlinkat(at, first.c_str(), 0);
    return;
  }
  const int next = openat(at, first.c_str(), O_RDONLY | O_DIRECTORY);
  if (next < 0) return;
  for (const std::string& name : namesIn("/proc/self/fd/" + std::to_string(next))) {
    if (name != path.substr(slash + 1, path.find('/', slash + 1) - slash - 1)) {
      unlinkat(next, name.c_str(), 0);  // the run's page or stray files, if any
    }
  }
  removeDeep(next, path.substr(slash + 1));
  close(next);
  unlinkat(at, first.c_str(), AT_REMOVEDIR);
}

TEST(Replace, NoFailureToMakeOrKeepTheNewFileCostsTheOldOne) {
  const Bytes page = expectedDocument();
  const std::string oldImage(40000, 'i');
  std::string attributesBefore;
  std::string deepPath;
  ino_t inodeBefore = 0;
  struct Loss {
    const char* what;
    bool needsRoot;  // mounts a file system or makes a folder immutable
    // Fills the case's folder d; the run is in d/w, d/a.txt is a large drawing.
    std::function<void(const fs::path& d, Mounts&)> setUp;
    std::vector<std::string> args;
    std::uintmax_t fileSizeLimit;
    int status;
    std::string err;
    std::set<std::string> names;  // d/w afterwards
    std::function<void(const fs::path& d)> check;
    std::string temporaryFolder = {};  // the run's TMPDIR, under d; empty to leave it
  };
  const Loss cases[] = {
      {"no inode left for a new file: the old page and image stay",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         mounts.tmpfs(d / "w", "size=256k,nr_inodes=3");
         writeFileBytes(d / "w" / "cv.html", oldContent);
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
       },
       {"../a.txt", "old.wbmp"},
       0,
       1,
       cantWritePage,
       {"cv.html", "old.wbmp"},
       [&](const fs::path& d) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "cv.html"), bytesOf(oldContent)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "old.wbmp"), bytesOf(oldImage)));
       }},
      {"no block left for the image: the old image stays",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         mounts.tmpfs(d / "w", "size=256k");
         writeFileBytes(d / "w" / "cv.html", oldContent);
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         fillBut(d / "w", 48 * 1024);  // room for the page, not for the image
       },
       {"../a.txt", "old.wbmp"},
       0,
       1,
       cantWrite("old.wbmp"),
       {"cv.html", "filler", "old.wbmp"},
       [&](const fs::path& d) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "cv.html"), page));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "old.wbmp"), bytesOf(oldImage)));
       }},
      {"a file of two names on a full disk keeps its content under both",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         mounts.tmpfs(d / "w", "size=256k");
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         fs::create_hard_link(d / "w" / "old.wbmp", d / "w" / "other.wbmp");
         fillBut(d / "w", 32 * 1024);  // room for the page, not for the image's growth
       },
       {"../a.txt", "old.wbmp"},
       0,
       1,
       cantWrite("old.wbmp"),
       {"cv.html", "filler", "old.wbmp", "other.wbmp"},
       [&](const fs::path& d) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "old.wbmp"), bytesOf(oldImage)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "other.wbmp"), bytesOf(oldImage)));
       }},
      {"a reservation that fails part way on a nearly full ext4 gives back the old length",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         mounts.ext4(d / "w", d / "disk.ext4", 8 * 1024 * 1024);
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         fs::create_hard_link(d / "w" / "old.wbmp", d / "w" / "other.wbmp");
         // Room for the page and the image's content gathered beside it, and for part of the
         // image's growth over the old file: the reservation takes some blocks, then fails.
         fillBut(d / "w", 150 * 1024);
       },
       {"../a.txt", "old.wbmp"},
       0,
       1,
       cantWrite("old.wbmp"),
       {"cv.html", "filler", "lost+found", "old.wbmp", "other.wbmp"},
       [&](const fs::path& d) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "old.wbmp"), bytesOf(oldImage)));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "other.wbmp"), bytesOf(oldImage)));
       }},
      {"a full temporary folder costs no write in place that the file's own disk has room for",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         fs::create_directory(d / "w");
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         fs::create_hard_link(d / "w" / "old.wbmp", d / "w" / "other.wbmp");
         mounts.tmpfs(d / "tmp", "size=64k");
         fill(d / "tmp");
       },
       {"../a.txt", "old.wbmp"},
       0,
       0,
       "",
       {"cv.html", "old.wbmp", "other.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(readFileBytes(d / "w" / "old.wbmp").size(), largeImageBytes);
         EXPECT_TRUE(
             sameBytes(readFileBytes(d / "w" / "other.wbmp"), readFileBytes(d / "w" / "old.wbmp")));
       },
       "tmp"},
      {"a file of two names through a link gathers its content in its own folder, not the link's",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         mounts.tmpfs(d / "w", "size=256k");
         fs::create_directory(d / "real");
         writeFileBytes(d / "real" / "old.wbmp", oldImage);
         fs::create_hard_link(d / "real" / "old.wbmp", d / "real" / "other.wbmp");
         fs::create_symlink(d / "real" / "old.wbmp", d / "w" / "link.wbmp");
         fillBut(d / "w", 48 * 1024);  // room for the page, not for the image
         mounts.tmpfs(d / "tmp", "size=64k");
         fill(d / "tmp");
       },
       {"../a.txt", "link.wbmp"},
       0,
       0,
       "",
       {"cv.html", "filler", "link.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(readFileBytes(d / "real" / "old.wbmp").size(), largeImageBytes);
         EXPECT_TRUE(sameBytes(readFileBytes(d / "real" / "other.wbmp"),
                               readFileBytes(d / "real" / "old.wbmp")));
         EXPECT_EQ(namesIn(d / "real"), (std::set<std::string>{"old.wbmp", "other.wbmp"}));
       },
       "tmp"},
      {"a file of two names under a size limit keeps its content under both",
       false,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         writeFileBytes(d / "w" / "a1.txt", largeDrawing());
         fs::create_hard_link(d / "w" / "a1.txt", d / "w" / "a1.wbmp");
       },
       {"a1.txt", "a1.wbmp"},
       limitAbovePageBelowImage,
       1,
       cantWrite("a1.wbmp"),
       {"a1.txt", "a1.wbmp", "cv.html"},
       [&](const fs::path& d) {
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "a1.txt"), bytesOf(largeDrawing())));
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "a1.wbmp"), bytesOf(largeDrawing())));
       }},
      {"a link to no file on a full disk stays a link to none",
       true,
       [&](const fs::path& d, Mounts& mounts) {
         fs::create_directory(d / "w");
         mounts.tmpfs(d / "full", "size=64k");
         fill(d / "full");
         fs::create_symlink(d / "full" / "t.wbmp", d / "w" / "link.wbmp");
       },
       {"../a.txt", "link.wbmp"},
       0,
       1,
       cantWrite("link.wbmp"),
       {"cv.html", "link.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(fs::read_symlink(d / "w" / "link.wbmp"), d / "full" / "t.wbmp");
         EXPECT_EQ(namesIn(d / "full"), std::set<std::string>{"filler"});
       }},
      {"a link to no file makes the file it names, in that file's folder",
       false,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         fs::create_directory(d / "elsewhere");
         fs::create_symlink("../elsewhere/t.wbmp", d / "w" / "link.wbmp");
       },
       {"../a.txt", "link.wbmp"},
       0,
       0,
       "",
       {"cv.html", "link.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(fs::read_symlink(d / "w" / "link.wbmp"), "../elsewhere/t.wbmp");
         EXPECT_EQ(namesIn(d / "elsewhere"), std::set<std::string>{"t.wbmp"});
         EXPECT_EQ(readFileBytes(d / "elsewhere" / "t.wbmp").size(), largeImageBytes);
       }},
      {"an ACL and a user attribute are kept",
       false,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         try {
           tool({"/usr/bin/setfacl", "-m", "u:" + std::to_string(unprivilegedUser()) + ":r",
                 "old.wbmp"},
                d / "w");
           tool({"/usr/bin/setfattr", "-n", "user.note", "-v", "kept", "old.wbmp"}, d / "w");
         } catch (const std::runtime_error& refused) {
           throw Unsupported(std::string("the temporary folder keeps no ACL or user attribute: ") +
                             refused.what());
         }
         attributesBefore = tool({"/usr/bin/getfattr", "-d", "-m", "-", "old.wbmp"}, d / "w");
       },
       {"../a.txt", "old.wbmp"},
       0,
       0,
       "",
       {"cv.html", "old.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(readFileBytes(d / "w" / "old.wbmp").size(), largeImageBytes);
         EXPECT_EQ(tool({"/usr/bin/getfattr", "-d", "-m", "-", "old.wbmp"}, d / "w"),
                   attributesBefore);
         EXPECT_NE(attributesBefore.find("system.posix_acl_access"), std::string::npos);
         EXPECT_NE(attributesBefore.find("user.note=\"kept\""), std::string::npos);
       }},
      {"an ACL the folder gains after the file is made is not forced on the file",
       false,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         attributesBefore = tool({"/usr/bin/getfattr", "-d", "-m", "-", "old.wbmp"}, d / "w");
         try {
           tool({"/usr/bin/setfacl", "-d", "-m", "u:" + std::to_string(unprivilegedUser()) + ":rw",
                 "."},
                d / "w");
         } catch (const std::runtime_error& refused) {
           throw Unsupported(std::string("the temporary folder keeps no ACL: ") + refused.what());
         }
       },
       {"../a.txt", "old.wbmp"},
       0,
       0,
       "",
       {"cv.html", "old.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(readFileBytes(d / "w" / "old.wbmp").size(), largeImageBytes);
         EXPECT_EQ(tool({"/usr/bin/getfattr", "-d", "-m", "-", "old.wbmp"}, d / "w"),
                   attributesBefore);
       }},
      {"an immutable folder with writable files has them written in place",
       true,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         writeFileBytes(d / "w" / "cv.html", oldContent);
         writeFileBytes(d / "w" / "old.wbmp", oldImage);
         inodeBefore = infoOf(d / "w" / "old.wbmp").st_ino;
         if (runProgram({"/usr/bin/chattr", "+i", "w"}, d).status != 0) {
           throw Unsupported("the temporary folder's file system makes no folder immutable");
         }
       },
       {"../a.txt", "old.wbmp"},
       0,
       0,
       "",
       {"cv.html", "old.wbmp"},
       [&](const fs::path& d) {
         EXPECT_EQ(runProgram({"/usr/bin/chattr", "-i", "w"}, d).status, 0);
         EXPECT_EQ(readFileBytes(d / "w" / "old.wbmp").size(), largeImageBytes);
         EXPECT_EQ(infoOf(d / "w" / "old.wbmp").st_ino, inodeBefore);
         EXPECT_TRUE(sameBytes(readFileBytes(d / "w" / "cv.html"), page));
       }},
      {"a new file at a path of 4,095 bytes",
       false,
       [&](const fs::path& d, Mounts&) {
         fs::create_directory(d / "w");
         deepPath = makeDeepFolders(d / "w", 4095);
       },
       {"../a.txt", "(deep)"},
       0,
       0,
       "",
       {"cv.html", std::string(200, 'f')},
       [&](const fs::path& d) {
         EXPECT_EQ(readDeep(d / "w", deepPath).size(), largeImageBytes);
         const int w = open((d / "w").c_str(), O_RDONLY | O_DIRECTORY);
         removeDeep(w, deepPath);
         close(w);
       }},
  };
  for (const Loss& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "skipped: " << c.what << ": only root can mount or make a folder immutable\n";
      continue;
    }
    if (std::string(c.what).find("ACL") != std::string::npos && !fs::exists("/usr/bin/setfacl")) {
      if (toolsRequired) ADD_FAILURE() << "setfacl and getfattr are required";
      std::cout << "skipped: " << c.what << ": setfacl and getfattr (acl, attr) are missing\n";
      continue;
    }
    TempDir dir;
    writeFileBytes(dir / "a.txt", largeDrawing());
    Mounts mounts;
    try {
      c.setUp(dir.path(), mounts);
    } catch (const Unsupported& why) {
      std::cout << "skipped: " << c.what << ": " << why.what() << "\n";
      continue;
    }
    std::vector<std::string> command = program;
    if (!c.temporaryFolder.empty()) {
      command =
          withArguments({"/usr/bin/env", "TMPDIR=" + (dir / c.temporaryFolder).string()}, program);
    }
    for (const std::string& arg : c.args)
      command.push_back(arg == "(deep)" ? deepPath : arg);
    const RunResult result = runProgram(command, dir / "w", RunOptions{c.fileSizeLimit, false, {}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(namesIn(dir / "w"), c.names);
    c.check(dir.path());
  }
}

}  // namespace
