// The real executable, copied into a folder of the test's own (its program folder), started as
// separate processes without a display: single instance across processes, and the scheduled
// start against a loopback case service, seen through the screenshots of the off-screen mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/runat.h"
#include "settings/settings.h"
#include "tests/gps/fake_receiver.h"
#include "tests/media/test_support.h"
#include "tests/net/loopback.h"

extern char** environ;

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.file("QIRNALERT.exe");
    std::filesystem::copy_file(QIRN_EXECUTABLE, exe);
    WriteFile(dir.file("QIRNSOUND.WAV"), SquareWav(300));
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "shots");
    std::filesystem::create_directories(dir.path() / "led");
    WriteFile(dir.file("led/brightness"), "0\n");
    Set("QIRN_REGISTRY", dir.file("registry.sqlite"));
    Set("XDG_RUNTIME_DIR", dir.file("run"));
    Set("QIRN_SCREENSHOTS", dir.file("shots"));
    Set("QIRN_LED", dir.file("led"));
    Set("QIRN_SCREEN", "240x320@96");
    Set("SDL_AUDIODRIVER", "dummy");
    for (int i = 0; i < 10; ++i) Set("QIRN_COM" + std::to_string(i), dir.file("no-port"));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
      unsetenv(name);
    }
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.server().Get("/feed.kml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed, "application/vnd.google-earth.kml+xml");
    });
    server.Start();
    Set("QIRN_PROBE_URL", server.Url("/"));
    Set("QIRN_FEED_URL", server.Url("/feed.kml"));
  }
  void TearDown() override {
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    runat::CancelStart(exe);
    for (const auto& name : set) unsetenv(name.c_str());
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
  void Set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set.push_back(name);
  }

  // Starts the executable; its standard error goes to the file "stderr-N" of the folder.
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = dir.file("stderr-" + std::to_string(children.size() + finished));
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back(pid);
    errorFiles[pid] = errors;
    return pid;
  }
  std::string Errors(pid_t pid) { return ReadFile(errorFiles[pid]); }
  // The exit code, or -1 when the process did not end within the limit.
  int Wait(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        children.erase(std::find(children.begin(), children.end(), pid));
        ++finished;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  std::vector<std::filesystem::path> Screenshots() const {
    std::vector<std::filesystem::path> shots;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "shots")) shots.push_back(e.path());
    std::sort(shots.begin(), shots.end());
    return shots;
  }
  bool WaitForScreenshot(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Screenshots().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    return !Screenshots().empty();
  }
  void Store(double latitude, double longitude, int autoDownloadIndex = 0, int downloadMap = 0, int gpsAlways = 0) {
    AppSettings = AppSettingsRecord{};
    AppSettings.lastLatitude = latitude;
    AppSettings.lastLongitude = longitude;
    AppSettings.lastDate = clk::RefreshCurrentTime().date;
    AppSettings.autoDownloadIndex = autoDownloadIndex;
    AppSettings.downloadMap = downloadMap;
    AppSettings.gpsAlways = gpsAlways;
    ASSERT_TRUE(SaveSettings());
  }
  void ClearScreenshots() {
    for (const auto& shot : Screenshots()) std::filesystem::remove(shot);
  }
  std::string Led() const {
    const std::string s = ReadFile(dir.file("led/brightness"));
    return s.substr(0, s.find('\n'));
  }
  // What the running copy noted in its single-instance lock.
  std::string LockNote() const { return ReadFile(dir.file("run/qirn-class-QIRNALERT_CLASS.lock")); }
  int FeedRequests() {
    int n = 0;
    for (const auto& r : server.Requests()) n += r.target == "/feed.kml";
    return n;
  }

  TempDir dir;
  std::string exe;
  LoopbackServer server;
  ProxyEnvironment proxies;
  std::string feed = "<kml><Document/></kml>";
  std::vector<std::string> set;
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<pid_t> children;
  std::size_t finished = 0;
  std::map<pid_t, std::string> errorFiles;
};

constexpr const char* kNearFeed =
    "<kml><Document><Placemark><Point><coordinates>10.7522,59.9274,0</coordinates></Point></Placemark>"
    "</Document></kml>";

TEST_F(ProcessTest, SecondStartWhileTheFirstRunsEndsAtOnceAndLeavesItAlone) {
  const bool atd = EnsureAtd();
  Store(200.0, 200.0, 6);
  const pid_t first = Start({});
  ASSERT_TRUE(WaitForScreenshot(20s)) << "the first page of the first copy";
  if (atd) {
    ASSERT_TRUE(runat::RegisterStart(exe, std::time(nullptr) + 86400));
  }

  for (const std::vector<std::string>& args : {std::vector<std::string>{"AppRunAtTime"}, std::vector<std::string>{}}) {
    const pid_t second = Start(args);
    EXPECT_EQ(Wait(second, 5s), 0);
  }
  EXPECT_EQ(Wait(first, 0ms), -1) << "the first copy still runs";
  if (atd) {
    EXPECT_TRUE(runat::FindPendingStart(exe).has_value()) << "a refused start cancels nothing";
  }

  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first, 10s), 0);
  // The next start replaces the pending one with the next start of the chosen hour.
  EXPECT_EQ(Wait(Start({"AppRunAtTime"}), 20s), 0);
  if (atd) {
    const auto pending = runat::FindPendingStart(exe);
    ASSERT_TRUE(pending.has_value());
    EXPECT_LT(pending->when, std::time(nullptr) + 2 * 3600);
  }
}

TEST_F(ProcessTest, ScheduledStartWithANearCaseShowsTheAlertScreen) {
  Store(59.9139, 10.7522);
  feed = kNearFeed;
  const pid_t run = Start({"AppRunAtTime"});
  ASSERT_TRUE(WaitForScreenshot(30s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Wait(run, 0ms), -1) << "the alert screen waits for a tap";
  EXPECT_EQ(FeedRequests(), 1);
  // The alert screen: red all over, white text.
  SDL_Surface* shot = IMG_Load(Screenshots().back().c_str());
  ASSERT_NE(shot, nullptr);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(shot);
  ASSERT_NE(rgba, nullptr);
  auto pixel = [&](int x, int y) {
    const auto* p = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgba->w, 240);
  EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(235, 315), (std::array<int, 3>{255, 0, 0}));
  int white = 0;
  for (int y = 80; y < 210; ++y) {
    for (int x = 0; x < 240; ++x) white += pixel(x, y) == std::array<int, 3>{255, 255, 255};
  }
  SDL_FreeSurface(rgba);
  EXPECT_GT(white, 100) << "the title and the sentence";
}

TEST_F(ProcessTest, ScheduledStartWithoutANearCaseEndsSilently) {
  Store(59.9139, 10.7522);
  feed = "<kml><Document><Placemark><Point><coordinates>2.3522,48.8566,0</coordinates></Point></Placemark>"
         "</Document></kml>";
  EXPECT_EQ(Wait(Start({"AppRunAtTime"}), 30s), 0);
  EXPECT_EQ(FeedRequests(), 1);
  EXPECT_TRUE(Screenshots().empty());
}

// Without a display nobody can tap the alert: the alarm sounds and blinks for its time, the user
// is told on standard error (no session bus here), the next start is registered, and the run
// ends without waiting for the map view it would otherwise show.
TEST_F(ProcessTest, ScheduledAlertWithoutADisplayEndsAfterTheAlarm) {
  const bool atd = EnsureAtd();
  Store(59.9139, 10.7522, 3, 1);
  feed = kNearFeed;
  Set("QIRN_ALARM_SECONDS", "2");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const auto start = std::chrono::steady_clock::now();
  const pid_t run = Start({"AppRunAtTime"});
  ASSERT_TRUE(WaitForScreenshot(30s)) << "the alert screen, drawn off-screen";
  EXPECT_EQ(Wait(run, 30s), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "the alarm's full time";
  EXPECT_NE(Errors(run).find("Morvane Tessvik: the closest known flu case was 0.93 mil from your location\n"),
            std::string::npos)
      << Errors(run);
  EXPECT_EQ(Led(), "0");
  if (atd) {
    EXPECT_TRUE(runat::FindPendingStart(exe).has_value());
  }
}

// SIGTERM, SIGINT and SIGHUP end a run as closing its screen does: the off-screen alert of a
// scheduled run (sound and LED off) and the pages of an interactive one, which registers its
// next start on the way out.
TEST_F(ProcessTest, SignalsEndEveryRunAsClosingItsScreenDoes) {
  const bool atd = EnsureAtd();
  feed = kNearFeed;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    for (const bool scheduled : {true, false}) {
      SCOPED_TRACE(scheduled ? "scheduled alert" : "interactive pages");
      ClearScreenshots();
      runat::CancelStart(exe);
      Store(59.9139, 10.7522, 6);
      const pid_t run = Start(scheduled ? std::vector<std::string>{"AppRunAtTime"} : std::vector<std::string>{});
      ASSERT_TRUE(WaitForScreenshot(30s));
      std::this_thread::sleep_for(200ms);
      kill(run, signal);
      EXPECT_EQ(Wait(run, 5s), 0);
      EXPECT_EQ(Led(), "0");
      if (atd) {
        EXPECT_TRUE(runat::FindPendingStart(exe).has_value());
      }
    }
  }
}

// An interactive start while a scheduled "GPS Rx always" run waits for a receiver without a fix:
// the scheduled run ends its wait, checks the stored position and ends; the pages open.
TEST_F(ProcessTest, InteractiveStartTakesOverFromAScheduledRunWaitingForTheReceiver) {
  FakeReceiver receiver;
  ASSERT_FALSE(receiver.path().empty());
  Set("QIRN_COM0", receiver.path());
  std::string noFix = "GPGGA,000413.00,,,,,0,00,99.9,,M,,M,,";
  unsigned sum = 0;
  for (char c : noFix) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  receiver.StartSending("$" + noFix + tail, true);
  feed = "<kml><Document/></kml>";
  Store(59.9139, 10.7522, 0, 0, 1);
  const pid_t scheduled = Start({"AppRunAtTime"});
  for (int i = 0; i < 200 && LockNote().find(" scheduled\n") == std::string::npos; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(LockNote(), std::to_string(scheduled) + " scheduled\n");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Wait(scheduled, 0ms), -1) << "the scheduled run waits for a fix";

  const pid_t interactive = Start({});
  EXPECT_EQ(Wait(scheduled, 15s), 0);
  EXPECT_EQ(FeedRequests(), 1) << "the stored position was checked";
  ASSERT_TRUE(WaitForScreenshot(30s)) << "the interactive start's first page";
  EXPECT_EQ(Wait(interactive, 0ms), -1);
  EXPECT_EQ(LockNote(), std::to_string(interactive) + " interactive\n");
  receiver.StopSending();
  kill(interactive, SIGTERM);
  EXPECT_EQ(Wait(interactive, 5s), 0);
}

// A scheduled run that does not give way in time (its alarm sounds without a display for a full
// minute): the interactive start says why nothing opens and ends.
TEST_F(ProcessTest, InteractiveStartTellsWhyWhenTheScheduledRunDoesNotGiveWay) {
  Store(59.9139, 10.7522);
  feed = kNearFeed;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const pid_t scheduled = Start({"AppRunAtTime"});
  ASSERT_TRUE(WaitForScreenshot(30s)) << "the alarm";
  const pid_t interactive = Start({});
  EXPECT_EQ(Wait(interactive, 40s), 0);
  EXPECT_NE(Errors(interactive).find("Morvane Tessvik: An automatic check of Morvane Tessvik is running."),
            std::string::npos)
      << Errors(interactive);
  EXPECT_EQ(Wait(scheduled, 0ms), -1) << "the alarm goes on";
}

// A screen whose dots per inch leave no room below the header is refused at start.
TEST_F(ProcessTest, AScreenTooSmallForTheHeaderIsRefused) {
  Set("QIRN_SCREEN", "240x320@480");
  const pid_t run = Start({});
  EXPECT_EQ(Wait(run, 10s), 0);
  EXPECT_NE(Errors(run).find("too small"), std::string::npos) << Errors(run);
  EXPECT_TRUE(Screenshots().empty());
}

}  // namespace
