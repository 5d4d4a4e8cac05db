// The program's files in a folder that other users may share: reading only regular files up to a
// cap, and replacing a file through a fresh name of its own.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "tests/dom/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public TempFolderTest {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
};

// Sets the umask for as long as it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST_F(FilesTest, OnlyRegularFilesWithinTheCapAreRead) {
  Write(dir_ / "file", "twelve bytes");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "file", dir_ / "link");
  struct Case {
    const char* name;
    std::size_t cap;
    files::ReadResult result;
    const char* bytes;
  };
  const Case cases[] = {
      {"file", 12, files::ReadResult::Ok, "twelve bytes"},
      {"file", 11, files::ReadResult::TooLarge, ""},
      {"missing", 100, files::ReadResult::Unreadable, ""},
      {"folder", 100, files::ReadResult::NotRegular, ""},
      {"pipe", 100, files::ReadResult::NotRegular, ""},  // no writer: must not wait for one
      {"link", 100, files::ReadResult::NotRegular, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "old";
    EXPECT_EQ(files::ReadRegularFile(Path(c.name), c.cap, &bytes), c.result);
    EXPECT_EQ(bytes, c.bytes);
  }
}

// A link planted at a name a replacement might use is never written through, and the new file
// is its owner's alone whatever the umask.
TEST_F(FilesTest, ReplacementWritesANewFileOfItsOwn) {
  const ScopedUmask mask(022);
  const std::string target = Path("QIRNMAP.PNG");
  Write(dir_ / "victim", "the user's own file");
  fs::create_symlink(dir_ / "victim", dir_ / "QIRNMAP.PNG.part");
  Write(target, "old map");
  {
    files::Replacement replacement(target);
    ASSERT_TRUE(replacement.Write("new ", 4));
    ASSERT_TRUE(replacement.Write("map", 3));
    EXPECT_EQ(Read(target), "old map");
    ASSERT_TRUE(replacement.Commit());
  }
  EXPECT_EQ(Read(target), "new map");
  EXPECT_EQ(Read(dir_ / "victim"), "the user's own file");
  struct stat status {};
  ASSERT_EQ(lstat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(), (std::set<std::string>{"QIRNMAP.PNG", "QIRNMAP.PNG.part", "victim"}));
}

TEST_F(FilesTest, ReplacementThatFailsLeavesTheFileAsItWas) {
  const std::string target = Path("QIRNDATA.kml");
  Write(target, "<kml>old</kml>");
  {
    files::Replacement abandoned(target);
    ASSERT_TRUE(abandoned.Write("<kml>new", 8));
  }
  // The write breaks off after a few bytes: the file size limit makes write() fail.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = false;
  {
    files::Replacement replacement(target);
    written = replacement.Write(std::string(1000, 'x').data(), 1000);
    EXPECT_FALSE(replacement.Commit());
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  // A folder in the way of the rename, and a folder that does not exist.
  fs::create_directory(dir_ / "taken");
  {
    files::Replacement replacement(Path("taken"));
    EXPECT_TRUE(replacement.Write("x", 1));
    EXPECT_FALSE(replacement.Commit());
  }
  files::Replacement nowhere(Path("no-such-folder/QIRNDATA.kml"));
  EXPECT_FALSE(nowhere.Write("x", 1));
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_EQ(Read(target), "<kml>old</kml>");
  EXPECT_EQ(Names(), (std::set<std::string>{"QIRNDATA.kml", "taken"}));
}

TEST_F(FilesTest, LeftoversOfOneNameAreRemoved) {
  for (const char* name : {"QIRNDATA.kml", "QIRNDATA.kml.part", "QIRNDATA.kml.partX1y2Z3w4", "QIRNDATA.kml.etag",
                           "QIRNDATA.kml.etag.partAbc", "QIRNMAP.PNG.part", "other.part"}) {
    Write(dir_ / name, "x");
  }
  fs::create_directory(dir_ / "QIRNDATA.kml.partFolder");
  files::RemoveReplacementLeftovers(Path("QIRNDATA.kml"));
  EXPECT_EQ(Names(), (std::set<std::string>{"QIRNDATA.kml", "QIRNDATA.kml.etag", "QIRNDATA.kml.etag.partAbc",
                                            "QIRNDATA.kml.partFolder", "QIRNMAP.PNG.part", "other.part"}));
}

}  // namespace
