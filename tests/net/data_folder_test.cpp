// The folder of the feed copy and the map: the program folder when the user may write there,
// otherwise the user's data folder, named by XDG_DATA_HOME or HOME only when they are sound.
#include <sys/stat.h>

#include <optional>

#include "settings/folders.h"
#include "tests/net/net_fixture.h"

namespace {

namespace fs = std::filesystem;

class DataFolderTest : public NetFixture {
 protected:
  // Returns the permission bits, setuid, setgid and sticky included, or -1 when the path cannot be
  // examined, so a folder that was never made fails the 0700 check below.
  int Mode(const fs::path& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
  }
};

TEST_F(DataFolderTest, ChoiceOfFolder) {
  const std::string top = folder_.string();
  const std::string home = top + "/home";
  const std::string homeData = home + "/.local/share/morvane-tessvik/";
  struct Case {
    const char* name;
    bool writableProgramFolder;
    std::optional<std::string> xdgDataHome;  // unset when empty
    std::string expected;                    // empty: the program folder
  };
  // The cases run in order over one shared tree, so folders made by an earlier case still exist in
  // later ones; an empty expected value stands for the program folder.
  const Case cases[] = {
      {"a writable program folder is kept", true, top + "/xdg", ""},
      {"XDG_DATA_HOME, made with its missing parents", false, top + "/xdg/a/b", top + "/xdg/a/b/morvane-tessvik/"},
      {"XDG_DATA_HOME with a trailing slash", false, top + "/xdg2/", top + "/xdg2/morvane-tessvik/"},
      {"no XDG_DATA_HOME: below HOME", false, std::nullopt, homeData},
      {"an empty XDG_DATA_HOME is ignored", false, "", homeData},
      {"a relative XDG_DATA_HOME is ignored", false, "xdg-relative", homeData},
      {"an over-long XDG_DATA_HOME is ignored", false, std::string("/").append(5000, 'x'), homeData},
      {"a data folder that cannot be made: the program folder", false, top + "/file/xdg", ""},
  };
  // A plain file at top/file makes top/file/xdg impossible to create, which sends the last case
  // back to the program folder.
  WriteFile(top + "/file", "x");
  // HOME points into the temporary tree, so the fallback below HOME is created there and not in
  // the real home folder.
  ScopedEnv homeEnv("HOME", home);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.writableProgramFolder) {
      UseProgramFolder(folder_);
    } else {
      UseUnwritableProgramFolder();
    }
    if (c.xdgDataHome) {
      setenv("XDG_DATA_HOME", c.xdgDataHome->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    const std::string& programFolder = run_.programFolder;
    const std::string expected = c.expected.empty() ? programFolder : c.expected;
    EXPECT_EQ(DataFolder(programFolder), expected);
    // The %s in each pattern is replaced by a folder: the data file follows the chosen folder,
    // while the program file always stays in the program folder.
    EXPECT_EQ(DataFile(programFolder, "%sQIRNDATA.kml"), expected + "QIRNDATA.kml");
    EXPECT_EQ(ProgramFile(programFolder, "%sQIRNSOUND.WAV"), programFolder + "QIRNSOUND.WAV");
  }
  // The first case keeps the writable program folder, so no data folder is made below its
  // XDG_DATA_HOME, and the relative value is not created in the working directory either.
  EXPECT_FALSE(fs::exists(top + "/xdg/morvane-tessvik"));
  EXPECT_FALSE(fs::exists("xdg-relative"));
  // Every folder the program made is the user's alone.
  for (const std::string made : {"/xdg", "/xdg/a", "/xdg/a/b", "/xdg/a/b/morvane-tessvik", "/home/.local",
                                 "/home/.local/share", "/home/.local/share/morvane-tessvik"}) {
    EXPECT_EQ(Mode(top + made), 0700) << made;
  }
}

}  // namespace
