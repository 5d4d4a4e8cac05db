/*
 * Gives each test its own temporary folder, points the probe, feed and map addresses at the
 * loopback service, and records message boxes in messages_ instead of showing them. SetUp resets
 * the shared settings, the screen and the run so tests do not see each other's state, and TearDown
 * undoes the environment, time-outs and session failure. Tests add routes to service() and then
 * call StartService, because the server cannot take routes once it listens.
 */
#include "tests/net/net_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "geo/cases.h"
#include "net/connection.h"
#include "net/feed.h"
#include "net/map.h"
#include "platform/http.h"
#include "platform/wm.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

void NetFixture::SetUp() {
  // The process id plus a counter that grows for every test keeps folders apart across tests and
  // across test processes running at once.
  static std::atomic<int> serial{0};
  folder_ = fs::temp_directory_path() /
            ("qirn-net-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
  // Clears anything left by an earlier process that had the same id.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  run_ = RunContext{};
  UseProgramFolder(folder_);
  setenv("QIRN_SCREEN", "240x320@96", 1);
  wm::Init();
  // Each box is answered OK at once, as if the user pressed it, and records whether the wait
  // cursor was still up when it appeared.
  wm::SetMessageBoxResponder([this](std::string_view text, std::string_view caption, unsigned flags) {
    messages_.push_back({std::string(text), std::string(caption), flags, wm::IsWaitCursorShown()});
    return wm::IDOK;
  });
  AppSettings = AppSettingsRecord{};
  AppSettings.lastLatitude = 52.52;
  AppSettings.lastLongitude = 13.405;
  summary_ = CaseSummary{};
  // Answers the probe at "/" with 200 and a small HTML page, so the probe step passes unless a
  // test points it elsewhere.
  service().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>probe</html>", "text/html");
  });
}

void NetFixture::Fetch(CopyAge age) {
  FetchCaseFeed(run_, nullptr, age, StoredPosition(), AppSettings.alertRadius, &summary_);
}

void NetFixture::FetchMap() { DownloadMap(run_, nullptr, summary_.Closest(), StoredPosition()); }

void NetFixture::TearDown() {
  // Releases any handler held in slow_, so that the server thread can finish when service_ is
  // destroyed.
  slow_.Open();
  wm::SetMessageBoxResponder(nullptr);
  wm::Shutdown();
  for (const char* name : {"QIRN_PROBE_URL", "QIRN_FEED_URL", "QIRN_MAP_URL", "QIRN_SCREEN", "XDG_DATA_HOME"})
    unsetenv(name);
  http::SetTimeouts(http::Timeouts{});
  http::SetSessionFailureForTesting(false);
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of TearDown.
  fs::remove_all(folder_, ignored);
}

void NetFixture::StartService() {
  service_.Start();
  // The map address has no path, because the map request path is added to it.
  setenv("QIRN_PROBE_URL", service_.Url("/").c_str(), 1);
  setenv("QIRN_FEED_URL", service_.Url("/cases.kml").c_str(), 1);
  setenv("QIRN_MAP_URL", service_.Url().c_str(), 1);
}

// ProgramPath joins names without a separator, so the trailing slash is needed: "/tmp/x/" +
// "QIRNMAP.PNG".
void NetFixture::UseProgramFolder(const fs::path& folder) { run_.programFolder = folder.string() + "/"; }

std::string NetFixture::ProgramPath(const std::string& name) const { return run_.programFolder + name; }

void NetFixture::UseUnwritableProgramFolder() {
  // The program folder becomes a path below a plain file, so nothing can be created in it,
  // whatever the permissions.
  WriteFile((folder_ / "plain").string(), "x");
  UseProgramFolder(folder_ / "plain");
}

std::string NetFixture::UserDataPath(const std::string& name) const {
  return (folder_ / "data" / "morvane-tessvik" / name).string();
}

void NetFixture::ExpectReported(const char* text) const {
  // In a scheduled run no box may appear, whatever failed.
  if (run_.Scheduled()) {
    EXPECT_TRUE(messages_.empty());
    return;
  }
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, text);
  EXPECT_EQ(messages_[0].caption, "Error");  // the default caption of an error box
  EXPECT_EQ(messages_[0].flags, wm::MB_OK | wm::MB_ICONERROR);
  EXPECT_FALSE(messages_[0].waitCursor);
}

std::string NetFixture::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Gives an empty string when the file cannot be opened.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void NetFixture::WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void NetFixture::SetAge(const std::string& path, long seconds) {
  // For 7200 the time is two hours ago; a negative count gives a time in the future.
  const std::time_t when = std::time(nullptr) - seconds;
  // Both the access time and the last-write time are set.
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Remembers whether the variable existed, so that the destructor can tell restoring it apart
  // from removing it.
  if (had_) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
