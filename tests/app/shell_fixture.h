// The shell under test: the set-up pages' fixture (window manager without a display, a registry
// store and program folder of the test's own, no serial ports), plus a loopback case service
// with probe, feed and map, a fake mixer, the disk audio driver and a watcher that sees every
// screen that opens inside the program's modal loops.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "geo/cases.h"
#include "gps/receiver.h"
#include "platform/clock.h"
#include "platform/runat.h"
#include "platform/volume.h"
#include "settings/settings.h"
#include "tests/media/test_support.h"
#include "tests/net/loopback.h"
#include "tests/ui/page_fixture.h"
#include "ui/alert_screen.h"

namespace shelltest {

struct Case {
  double latitude, longitude;
};

inline std::string Kml(const std::vector<Case>& cases) {
  std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";
  for (const auto& c : cases) {
    char point[160];
    std::snprintf(point, sizeof point, "<Placemark><name>case</name><Point><coordinates>%.6f,%.6f,0</coordinates></Point></Placemark>",
                  c.longitude, c.latitude);
    kml += point;
  }
  return kml + "</Document></kml>\n";
}

// A small PNG of one colour, as the map service would send it.
inline std::string MapPng(int width, int height) {
  testsupport::TempDir dir;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return {};
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 40, 80, 200, 255));
  const std::string path = dir.file("map.png");
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  return testsupport::ReadFile(path);
}

// Home of the tests: Oslo. A case 1.5 km north of it is near for every alert distance.
inline constexpr double kHomeLatitude = 59.9139;
inline constexpr double kHomeLongitude = 10.7522;
inline constexpr Case kNearCase{59.9274, 10.7522};
inline constexpr Case kFarCase{48.8566, 2.3522};  // Paris

class ShellTest : public pagetest::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder_ / "audio.raw").c_str(), 1);
    testsupport::WriteFile((folder_ / "QIRNSOUND.WAV").string(), testsupport::SquareWav(300));
    vol::SetMixerForTesting({[this](std::uint32_t* v) { *v = volume; return true; },
                             [this](std::uint32_t v) { volume = v; volumeSets.push_back(v); return true; }});
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>ok</html>", "text/html");
    });
    server.server().Get("/feed.kml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(Kml(cases), "application/vnd.google-earth.kml+xml");
    });
    server.server().Get(R"(/.*map.*)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(mapPng, "image/png");
    });
    server.Start();
    setenv("QIRN_PROBE_URL", server.Url("/").c_str(), 1);
    setenv("QIRN_FEED_URL", server.Url("/feed.kml").c_str(), 1);
    setenv("QIRN_MAP_URL", server.Url().c_str(), 1);
  }
  void TearDown() override {
    vol::SetMixerForTesting({});
    clk::SetClockForTesting({});
    runat::CancelStart(Executable());
    for (const char* name : {"QIRN_PROBE_URL", "QIRN_FEED_URL", "QIRN_MAP_URL", "SDL_DISKAUDIOFILE"}) unsetenv(name);
    PageTest::TearDown();
  }

  std::string Executable() const { return (folder_ / "QIRNALERT.exe").string(); }
  std::string LedBrightness() const {
    const std::string s = testsupport::ReadFile((folder_ / "led" / "brightness").string());
    return s.substr(0, s.find('\n'));
  }
  int FeedRequests() {
    int n = 0;
    for (const auto& r : server.Requests()) n += r.target == "/feed.kml";
    return n;
  }
  // Stores settings as an earlier run would have left them.
  void Store(double latitude, double longitude, double date, int autoDownloadIndex = 0, int downloadMap = 0,
             int gpsAlways = 0) {
    AppSettings = AppSettingsRecord{};
    AppSettings.lastLatitude = latitude;
    AppSettings.lastLongitude = longitude;
    AppSettings.lastDate = date;
    AppSettings.autoDownloadIndex = autoDownloadIndex;
    AppSettings.downloadMap = downloadMap;
    AppSettings.gpsAlways = gpsAlways;
    ASSERT_TRUE(SaveSettings());
    AppSettings = AppSettingsRecord{};
  }
  static double Now() { return clk::RefreshCurrentTime().date; }

  // The run of the main window, in this test's program folder: a window that carries out the
  // run on WM_RUN_CHECK exactly as at its creation, without reading the test binary's folder.
  // Returns when the run has ended: the message loop runs until the closed window's quit
  // message.
  void RunMainWindow() {
    context_.mainWindow = wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, &HostProc, &mainRun);
    ASSERT_NE(context_.mainWindow, nullptr);
    wm::SendMessage(context_.mainWindow, wm::WM_RUN_CHECK, 0, 0);
    EXPECT_EQ(wm::RunMessageLoop(), 0);
    EXPECT_FALSE(wm::IsWindow(context_.mainWindow));
    context_.mainWindow = nullptr;
  }
  static wm::LRESULT HostProc(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
    if (message == wm::WM_CREATE) return 0;
    return MainWindowProc(w, message, wParam, lParam);
  }

  // The main window's own object: the fixture's run and summary.
  MainRun mainRun{context_, summary_};
  LoopbackServer server;
  ProxyEnvironment proxies;
  std::vector<Case> cases;
  std::string mapPng = MapPng(64, 48);
  std::uint32_t volume = 0x20002000;
  std::vector<std::uint32_t> volumeSets;
};

// Looks at the topmost screen every few milliseconds inside whatever loop runs, records the
// screens it meets, and hands each to the test's handler.
class ScreenWatcher {
 public:
  explicit ScreenWatcher(std::function<void(wm::HWND top, int templateId)> handler, unsigned periodMs = 20)
      : handler_(std::move(handler)) {
    current_ = this;
    window_ = wm::CreateHiddenWindow("QIRN_TEST_WATCHER", "watcher", &Tick);
    wm::SetTimer(window_, periodMs);
  }
  ~ScreenWatcher() {
    if (wm::IsWindow(window_)) wm::DestroyWindow(window_);
    current_ = nullptr;
  }
  ScreenWatcher(const ScreenWatcher&) = delete;
  ScreenWatcher& operator=(const ScreenWatcher&) = delete;
  // Each screen once, in the order they opened (a screen uncovered again is not counted).
  const std::vector<int>& Seen() const { return seen_; }

 private:
  static wm::LRESULT Tick(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
    if (message != wm::WM_TIMER) return wm::DefWindowProc(w, message, wParam, lParam);
    ScreenWatcher* self = current_;
    wm::HWND top = wm::TopWindow();
    if (!self || !top) return 0;
    const int id = wm::GetTemplateId(top);
    std::erase_if(self->open_, [](wm::HWND w) { return !wm::IsWindow(w); });
    if (std::find(self->open_.begin(), self->open_.end(), top) == self->open_.end()) {
      self->open_.push_back(top);
      self->seen_.push_back(id);
    }
    self->handler_(top, id);
    return 0;
  }
  static inline ScreenWatcher* current_ = nullptr;
  std::function<void(wm::HWND, int)> handler_;
  wm::HWND window_ = nullptr;
  std::vector<wm::HWND> open_;
  std::vector<int> seen_;
};

}  // namespace shelltest
