// The alert screen: its sentence in both units, its layout, and the alarm: the looped sound on
// SDL's disk driver, the LED blinking on a fake LED folder, the volume put back, everything
// quiet after the alarm time, and the map view only when chosen and a case is near.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "platform/render.h"
#include "platform/sound.h"
#include "tests/app/shell_fixture.h"
#include "ui/map_view.h"

using namespace shelltest;

namespace {

// Alert distance rows: 0 is "10 km", 1 "10 miles", 13 "1000 miles"; 8, 10, 12 are 250, 500 and
// 1000 km.
TEST(AlertSentenceTest, DistanceInTheUnitOfTheAlertDistance) {
  struct Case {
    int index;
    int nearCount;
    double metres;
    const char* middle;
  };
  const Case cases[] = {
      {0, 1, 1500, "was 1.50 kilometer"},   {0, 1, 2000, "was 2.00 kilometer"},
      {0, 1, 2400, "was 2 kilometers"},     {0, 1, 12600, "was 13 kilometers"},
      {0, 1, 0, "was 0.00 kilometer"},      {8, 1, 2000.5, "was 2 kilometers"},
      {10, 1, 450000, "was 450 kilometers"}, {12, 1, 999000, "was 999 kilometers"},
      {1, 1, 3000, "was 1.86 mil"},         {1, 1, 3300, "was 2 miles"},
      {1, 1, 0, "was 0.00 mil"},            {13, 1, 1609344, "was 1000 miles"},
      {0, 0, 1500, "was xxx kilometers"},   {12, 0, 0, "was xxx kilometers"},
      {1, 0, 3000, "was xxx miles"},        {13, 0, 0, "was xxx miles"},
  };
  CaseSummary summary;
  for (const auto& c : cases) {
    AppSettings.alertDistanceIndex = c.index;
    summary.nearCount = c.nearCount;
    summary.closestDistance = c.metres;
    EXPECT_EQ(AlertDistanceSentence(summary), std::string("the closest known flu case\n") + c.middle + "\nfrom your location")
        << "row " << c.index << ", " << c.metres << " m";
  }
  // Exactly 2 miles takes the whole number.
  AppSettings.alertDistanceIndex = 1;
  summary.nearCount = 1;
  summary.closestDistance = 2000.0 / 0.621371;
  EXPECT_EQ(AlertDistanceSentence(summary), "the closest known flu case\nwas 2 miles\nfrom your location");
  AppSettings = AppSettingsRecord{};
}

class AlertTest : public ShellTest {};

TEST_F(AlertTest, TextsAreLaidOutInPixelsOfTheScreen) {
  struct Case {
    const char* screen;
    int tops[3], heights[3];
  };
  const Case table[] = {
      {"240x320@96", {80, 116, 160}, {36, 36, 50}},
      {"480x640@192", {160, 232, 320}, {72, 72, 100}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.screen);
    wm::Shutdown();
    setenv("QIRN_SCREEN", c.screen, 1);
    wm::Init();
    std::vector<wm::Rect> rects;
    std::vector<std::string> texts;
    ScreenWatcher watcher([&](wm::HWND top, int) {
      for (int id : {res::kTextA, res::kTextB, res::kTimeLine}) {
        rects.push_back(wm::GetWindowRect(wm::GetDlgItem(top, id)));
        texts.push_back(wm::GetDlgItemText(top, id));
      }
      wm::Tap(top);
    });
    ShowAlertScreen(nullptr, context_, summary_);
    ASSERT_EQ(rects.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rects[i].left, 0);
      EXPECT_EQ(rects[i].right, wm::ScreenWidth());
      EXPECT_EQ(rects[i].top, c.tops[i]);
      EXPECT_EQ(rects[i].bottom - rects[i].top, c.heights[i]);
    }
    EXPECT_EQ(texts[0], "MORVANE");
    EXPECT_EQ(texts[1], "TESSVIK");
  }
  unsetenv("QIRN_SCREEN");
}

// Samples of what the alarm does, every 50 ms while the screen is open.
struct Sample {
  double ms;
  std::string led;
  bool playing;
  std::uintmax_t audioBytes;
};

TEST_F(AlertTest, AlarmBlinksPlaysAndGoesQuietThenCloseRestoresTheVolume) {
  constexpr unsigned kAlarmMs = 2500;
  constexpr double kCloseMs = 3900;
  context_.alarmMs = kAlarmMs;
  AppSettings.downloadMap = 1;  // no case is near: closing still opens no map
  const auto start = std::chrono::steady_clock::now();
  std::vector<Sample> samples;
  bool volumeChanged = false;
  ScreenWatcher watcher(
      [&](wm::HWND top, int id) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        samples.push_back({ms, LedBrightness(), snd::IsPlaying(), testsupport::FileSize((folder_ / "audio.raw").string())});
        if (!volumeChanged) {
          volume = 0x0100'0100;  // the user turns the volume down meanwhile
          volumeChanged = true;
        }
        if (id == res::kAlertScreen && ms >= kCloseMs) wm::Tap(top);
      },
      50);
  ShowAlertScreen(nullptr, context_, summary_);
  EXPECT_EQ(watcher.Seen(), std::vector<int>{res::kAlertScreen});

  ASSERT_FALSE(samples.empty());
  const auto firstQuiet = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return !s.playing; });
  ASSERT_NE(firstQuiet, samples.end());
  ASSERT_NE(firstQuiet, samples.begin());
  EXPECT_GE(firstQuiet->ms, kAlarmMs);
  // While the alarm lasts: the LED starts on and blinks every half second; the sound plays, and
  // the disk output grows beyond three passes of the 300 ms sound: it loops.
  EXPECT_EQ(samples.front().led, "1");
  int changes = 0;
  for (auto s = samples.begin() + 1; s != firstQuiet; ++s) changes += s->led != (s - 1)->led;
  EXPECT_GE(changes, 3);
  EXPECT_GT((firstQuiet - 1)->audioBytes, 44100u * 4u * 300u / 1000u * 3u);
  // After the alarm time: no sound, no more output, LED off, screen still open, until the close.
  ASSERT_GE(samples.end() - firstQuiet, 5);
  for (auto s = firstQuiet + 1; s != samples.end(); ++s) {
    EXPECT_FALSE(s->playing) << s->ms;
    EXPECT_EQ(s->led, "0") << s->ms;
    EXPECT_EQ(s->audioBytes, (firstQuiet + 1)->audioBytes) << s->ms;
  }
  // Closed: the volume read at opening is back, the LED stays off.
  EXPECT_EQ(volume, 0x20002000u);
  EXPECT_EQ(LedBrightness(), "0");
  EXPECT_FALSE(snd::IsPlaying());
}

// A tap, the action key or a signal (SIGTERM, as at logout) during the alarm: everything stops at
// once and the volume comes back; after a signal no map view follows, though one is chosen.
TEST_F(AlertTest, ClosingDuringTheAlarmStopsEverythingAtOnce) {
  enum class Way { Tap, Key, Signal };
  for (const Way way : {Way::Tap, Way::Key, Way::Signal}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::optional<wm::EndOnSignals> signals;
    if (way == Way::Signal) signals.emplace();
    summary_.nearCount = 1;
    AppSettings.downloadMap = way == Way::Signal ? 1 : 0;
    bool closed = false;
    ScreenWatcher watcher([&](wm::HWND top, int) {
      if (closed || !snd::IsPlaying() || testsupport::FileSize((folder_ / "audio.raw").string()) < 44100 * 4 / 2) {
        return;
      }
      volume = 0xFFFF'FFFF;
      closed = true;
      switch (way) {
        case Way::Tap: wm::Tap(top); break;
        case Way::Key: wm::PressKey(wm::VK_RETURN); break;
        case Way::Signal:
          // The quit message comes from the watcher thread: the screen closes once it is posted.
          kill(getpid(), SIGTERM);
          for (int i = 0; i < 1000 && !wm::QuitRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          break;
      }
    });
    ShowAlertScreen(nullptr, context_, summary_);
    // Once the screen has closed the sound is stopped: nothing more reaches the sound device.
    const std::uintmax_t bytesAtClose = testsupport::FileSize((folder_ / "audio.raw").string());
    EXPECT_FALSE(snd::IsPlaying());
    EXPECT_EQ(LedBrightness(), "0");
    EXPECT_EQ(volume, 0x20002000u);
    EXPECT_EQ(watcher.Seen(), std::vector<int>{res::kAlertScreen});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(testsupport::FileSize((folder_ / "audio.raw").string()), bytesAtClose + 44100 * 4 / 10);
    if (way == Way::Signal) {
      EXPECT_EQ(wm::RunMessageLoop(), 0);  // the quit message the signal posted
    }
  }
  AppSettings = AppSettingsRecord{};
  summary_.ClearCounts();
}

TEST_F(AlertTest, MapViewFollowsOnlyWhenChosenAndACaseIsNear) {
  struct Case {
    int nearCount, downloadMap;
    std::vector<int> screens;
  };
  const Case table[] = {
      {1, 1, {res::kAlertScreen, res::kMapView}},
      {1, 0, {res::kAlertScreen}},
      {0, 1, {res::kAlertScreen}},
  };
  for (const auto& c : table) {
    AppSettings.downloadMap = c.downloadMap;
    summary_.nearCount = c.nearCount;
    summary_.closestDistance = 1500;
    ScreenWatcher watcher([](wm::HWND top, int) { wm::Tap(top); });
    ShowAlertScreen(nullptr, context_, summary_);
    EXPECT_EQ(watcher.Seen(), c.screens) << c.nearCount << " near, map " << c.downloadMap;
  }
  // The map view closed before its download step downloads nothing.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AlertTest, MissingSoundFileLeavesTheRestWorking) {
  std::filesystem::remove(folder_ / "QIRNSOUND.WAV");
  std::vector<std::string> leds;
  ScreenWatcher watcher(
      [&](wm::HWND top, int) {
        leds.push_back(LedBrightness());
        if (leds.size() == 14) wm::Tap(top);
      },
      100);
  ShowAlertScreen(nullptr, context_, summary_);
  EXPECT_FALSE(snd::IsPlaying());
  EXPECT_NE(std::find(leds.begin(), leds.end(), "1"), leds.end());
  EXPECT_NE(std::find(leds.begin(), leds.end(), "0"), leds.end());
  EXPECT_EQ(volume, 0x20002000u);
}

}  // namespace
