// The real executable, copied into a folder of the test's own (its program folder), started as
// separate processes without a display: single instance across processes, and the scheduled
// start against a loopback case service, seen through the screenshots of the off-screen mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/runat.h"
#include "settings/settings.h"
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

  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(pid);
    return pid;
  }
  // The exit code, or -1 when the process did not end within the limit.
  int Wait(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        children.erase(std::find(children.begin(), children.end(), pid));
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
  void Store(double latitude, double longitude) {
    AppSettings = AppSettingsRecord{};
    AppSettings.lastLatitude = latitude;
    AppSettings.lastLongitude = longitude;
    AppSettings.lastDate = clk::RefreshCurrentTime().date;
    AppSettings.downloadMap = 0;
    ASSERT_TRUE(SaveSettings());
  }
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
};

TEST_F(ProcessTest, SecondStartWhileTheFirstRunsEndsAtOnceAndLeavesItAlone) {
  const bool atd = EnsureAtd();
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
  EXPECT_NE(Wait(first, 10s), -1);
  // A copy that ended abnormally does not block the next start, which cancels the pending one.
  EXPECT_EQ(Wait(Start({"AppRunAtTime"}), 20s), 0);
  if (atd) {
    EXPECT_FALSE(runat::FindPendingStart(exe).has_value());
  }
}

TEST_F(ProcessTest, ScheduledStartWithANearCaseShowsTheAlertScreen) {
  Store(59.9139, 10.7522);
  feed = "<kml><Document><Placemark><Point><coordinates>10.7522,59.9274,0</coordinates></Point></Placemark>"
         "</Document></kml>";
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

}  // namespace
