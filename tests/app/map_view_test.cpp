// The map view: its caption, and the map area as the window manager draws it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/render.h"
#include "tests/app/shell_fixture.h"
#include "ui/map_view.h"

using namespace shelltest;

namespace {

// Fixture for the map view: opens it, waits for its load step, captures what the window manager
// draws for it, then closes it with a tap.
class MapViewTest : public ShellTest {
 protected:
  // The drawing commands of the open map view, once its load step has run.
  std::vector<wm::DrawCmd> DrawnMapView() {
    std::vector<wm::DrawCmd> drawn;
    // Non-empty text A marks the finished load step; keeping only commands whose source is the
    // view's own window leaves out other windows' drawing.
    ScreenWatcher watcher([&](wm::HWND top, int id) {
      if (id != res::kMapView || wm::GetDlgItemText(top, res::kTextA).empty()) return;
      for (auto& cmd : wm::BuildDrawList()) {
        if (cmd.source == top) drawn.push_back(cmd);
      }
      wm::Tap(top);
    });
    // Blocks until the tap in the watcher closes the view, so the vector is complete on return.
    ShowMapView(nullptr, context_, summary_);
    return drawn;
  }
  static int Count(const std::vector<wm::DrawCmd>& cmds, wm::DrawCmd::Op op) {
    return static_cast<int>(std::count_if(cmds.begin(), cmds.end(), [op](const auto& c) { return c.op == op; }));
  }
};

TEST_F(MapViewTest, CaptionTellsDistanceAndWhenThePositionWasSaved) {
  // Fixed clock: the first case is saved on the same day (15) and gets "saved today at"; the
  // second, on day 9, gets "saved at".
  clk::SystemTime now{2024, 3, 0, 15, 16, 30, 0, 0};
  clk::SetClockForTesting([now] { return now; });
  // Without this refresh the caption would still compare against the time read before the fixed
  // clock was set.
  clk::RefreshCurrentTime();
  struct Case {
    int index;
    double metres;
    clk::SystemTime saved;
    const char* start;
    const char* phrase;
  };
  // Row 0 is in kilometres: 1500 m gives "1.50 kilometer". Row 1 is in miles: 3300 m is 3.3 km ×
  // 0.621371 ≈ 2.05 mi, at least 2, so the whole number "2 miles".
  const Case table[] = {
      {0, 1500, {2024, 3, 0, 15, 14, 5, 0, 0}, "the closest known flu case was 1.50 kilometer\nfrom your location",
       ", saved today at "},
      {1, 3300, {2024, 3, 0, 9, 14, 5, 0, 0}, "the closest known flu case was 2 miles\nfrom your location",
       ", saved at "},
  };
  for (const auto& c : table) {
    AppSettings.alertDistanceIndex = c.index;
    summary_.nearCount = 1;
    summary_.closestDistance = c.metres;
    ASSERT_TRUE(clk::SystemTimeToOleDate(c.saved, &AppSettings.lastDate));
    const std::string caption = MapCaption(summary_);
    // rfind at position 0 checks that the caption starts with this text.
    EXPECT_EQ(caption.rfind(std::string(c.start) + c.phrase, 0), 0u) << caption;
    // The locale's short time of 14:05.
    EXPECT_TRUE(caption.find("14:05") != std::string::npos || caption.find("2:05") != std::string::npos) << caption;
  }
}

TEST_F(MapViewTest, MapIsStretchedBelowTheHeaderWithAFrame) {
  for (const char* screen : {"240x320@96", "480x640@192"}) {
    SCOPED_TRACE(screen);
    wm::Shutdown();
    setenv("QIRN_SCREEN", screen, 1);
    wm::Init();
    summary_.nearCount = 1;
    summary_.closestDistance = 1500;
    const auto drawn = DrawnMapView();
    // The header's bottom doubles with the dots per inch: 77 px at 96, 154 at 192.
    const int top = wm::ScreenDpi() == 96 ? 77 : 154;
    const wm::Rect area{0, top, wm::ScreenWidth(), wm::ScreenHeight()};
    auto same = [&](const wm::Rect& r) {
      return r.left == area.left && r.top == area.top && r.right == area.right && r.bottom == area.bottom;
    };
    bool green = false, image = false, etched = false;
    for (const auto& cmd : drawn) {
      // Only commands that cover exactly the area below the header count; others may also fill or
      // draw elsewhere.
      if (!same(cmd.rect)) continue;
      green |= cmd.op == wm::DrawCmd::Op::Fill && cmd.color == wm::RGB(0, 128, 0);
      // keepShape false means the map is stretched to the area rather than drawn in its own
      // proportions.
      image |= cmd.op == wm::DrawCmd::Op::Image && !cmd.keepShape;
      etched |= cmd.op == wm::DrawCmd::Op::Etched;
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(image) << "the 64 x 48 map fills the whole area";
    EXPECT_TRUE(etched);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "QIRNMAP.PNG"));
  }
  unsetenv("QIRN_SCREEN");
}

// No map, a map far larger than the screen (4 screens wide is the most), or a pipe left at the
// map's name by another user of the folder, which must not hold the view up.
TEST_F(MapViewTest, WithoutAMapTheAreaStaysPlainGreen) {
  const std::string path = (folder_ / "QIRNMAP.PNG").string();
  struct Case {
    const char* name;
    std::string answer;  // what the service sends
    bool pipe;           // a pipe at the map's name
  };
  const Case table[] = {
      {"not a PNG", "not a png", false},
      {"wider than four screens", MapPng(4 * wm::ScreenWidth() + 1, 10), false},
      {"a pipe", "not a png", true},
  };
  summary_.nearCount = 1;
  summary_.closestDistance = 1500;
  // Answers OK to any message box, so an error box about the map cannot block the view.
  wm::SetMessageBoxResponder([](std::string_view, std::string_view, unsigned) { return wm::IDOK; });
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.pipe) {
      // A named pipe has no writer, so the test hangs unless the view avoids blocking on it.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    mapPng = c.answer;
    const auto drawn = DrawnMapView();
    // With no usable map, only the green fill is drawn: no image and no frame.
    EXPECT_EQ(Count(drawn, wm::DrawCmd::Op::Image), 0);
    EXPECT_EQ(Count(drawn, wm::DrawCmd::Op::Etched), 0);
    bool green = false;
    for (const auto& cmd : drawn) green |= cmd.op == wm::DrawCmd::Op::Fill && cmd.color == wm::RGB(0, 128, 0);
    EXPECT_TRUE(green);
  }
}

// A closed map view takes its decoded map, and the screen's scaled copies of it, along.
TEST_F(MapViewTest, MapViewsInARowKeepNothingOfEachOther) {
  // An off-screen screen, so RenderNow really renders and creates surfaces.
  ASSERT_TRUE(wm::OpenScreen(wm::ScreenMode::Offscreen));
  mapPng = MapPng(4 * wm::ScreenWidth(), 4 * wm::ScreenHeight());
  summary_.nearCount = 1;
  summary_.closestDistance = 1500;
  const int bitmaps = wm::LiveBitmapCount();
  std::vector<int> surfaces;
  for (int view = 0; view < 3; ++view) {
    bool drawn = false;
    ScreenWatcher watcher([&](wm::HWND top, int id) {
      if (id != res::kMapView || wm::GetDlgItemText(top, res::kTextA).empty()) return;
      drawn = wm::RenderNow();
      wm::Tap(top);
    });
    ShowMapView(nullptr, context_, summary_);
    EXPECT_TRUE(drawn);
    // Each closed view leaves the live bitmap count where it was before the first view.
    EXPECT_EQ(wm::LiveBitmapCount(), bitmaps);
    ASSERT_TRUE(wm::RenderNow());
    surfaces.push_back(wm::LiveSurfaceCount());
  }
  // Equal surface counts after the first and third views show that the scaled copies do not pile
  // up.
  EXPECT_EQ(surfaces[2], surfaces[0]);
  wm::CloseScreen();
}

}  // namespace
