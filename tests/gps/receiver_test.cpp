// The receiver end to end: pseudo-terminals mapped to COM ports, the port search driven by its
// timers (periods shortened), the reader thread, acceptance on the user-interface thread.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/pipeline.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/wm.h"
#include "settings/settings.h"
#include "tests/gps/fake_receiver.h"
#include "tests/gps/nmea_samples.h"

// The pipeline after acceptance, reduced to what these tests look at.
namespace {
int acceptedCalls = 0;
}
void OnPositionAccepted() {
  ++acceptedCalls;
  if (!scheduledRun) wm::SetDlgItemText(gpsStatusWindow, kStatusControl, "GPS location found");
}

namespace {

constexpr int kHostDialog = 900;
constexpr std::uintptr_t kWatchTimer = 90;
constexpr std::uintptr_t kDeadlineTimer = 91;

const std::string kNoFix = WithChecksum("$GPGSV,3,1,12,04,40,270,,05,12,090,,17,13,270,,24,59,270,") +
                           WithChecksum("$GPGGA,000413.00,,,,,0,00,99.9,,M,,M,,") +
                           WithChecksum("$GPRMC,000413.00,V,,,,,,,070419,,,N");
const std::string kFix = WithChecksum("$GPGSV,3,1,12,04,40,270,,05,12,090,,17,13,270,,24,59,270,") +
                         WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
constexpr double kFixLatitude = 48.1173;
constexpr double kFixLongitude = 11.0 + 31.0 / 60.0;

// The host window: a page with the status text and the receiver button, which runs the
// receiver's steps on timers 2, 3 and 4 and notes every status text a step leaves.
struct Host {
  std::function<void()> start;
  std::function<bool()> done;
  std::vector<std::string> texts;
  bool timedOut = false;
};
Host* host = nullptr;

void NoteText(wm::HWND w) {
  const std::string text = wm::GetDlgItemText(w, kStatusControl);
  if (!text.empty() && (host->texts.empty() || host->texts.back() != text)) host->texts.push_back(text);
}

wm::LRESULT HostProc(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM) {
  if (message == wm::WM_INITDIALOG) {
    gpsStatusWindow = w;
    host->start();
    NoteText(w);
    wm::SetTimer(w, kWatchTimer, 5);
    return 1;
  }
  if (message != wm::WM_TIMER) return 0;
  if (RunReceiverTimerStep(wParam)) {
    NoteText(w);
    return 0;
  }
  switch (wParam) {
    case kDeadlineTimer:
      host->timedOut = true;
      [[fallthrough]];
    case kWatchTimer:
      NoteText(w);
      if (wParam == kDeadlineTimer || host->done()) {
        wm::KillTimer(w, kWatchTimer);
        wm::KillTimer(w, kDeadlineTimer);
        wm::EndDialog(w, 1);
      }
      return 0;
    default:
      return 0;
  }
}

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qirn-gps-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("QIRN_REGISTRY", (folder_ / "registry.sqlite").c_str(), 1);
    for (int n = 0; n < 10; ++n) MapPort(n, (folder_ / ("absent" + std::to_string(n))).string());
    wm::Init();
    scheduledRun = 0;
    acceptedCalls = 0;
    AppSettings = AppSettingsRecord{};
    GpsFix = GpsFixRecord{};
    ReceiverState = Idle;
    ReceiverPort.number = -1;
    ReceiverPort.baudRate = 4800;
    SetReceiverTimingsForTesting({.searchOpenedMs = 400, .searchFailedMs = 20, .connectMs = 400,
                                  .satelliteMs = 600, .portWaitMs = 20});
  }
  void TearDown() override {
    StopReceiver();
    gpsStatusWindow = nullptr;
    wm::Shutdown();
    SetReceiverTimingsForTesting({});
    scheduledRun = 0;
    ReceiverState = Idle;
    std::filesystem::remove_all(folder_);
  }

  static void MapPort(int n, const std::string& device) {
    setenv(("QIRN_COM" + std::to_string(n)).c_str(), device.c_str(), 1);
  }
  FakeReceiver& Receiver(int n) {
    auto& r = receivers_[n];
    if (!r) r = std::make_unique<FakeReceiver>();
    MapPort(n, r->path());
    return *r;
  }

  // Opens the host page, starts the receiver in it and runs the page until done() holds.
  std::vector<std::string> Run(std::function<void()> start, std::function<bool()> done, int deadlineMs = 15000) {
    Host h{std::move(start), std::move(done), {}, false};
    host = &h;
    const wm::DialogTemplate page{kHostDialog, 160, 160,
                                  {{wm::ControlKind::Static, kStatusControl, "", 4, 4, 150, 60},
                                   {wm::ControlKind::PushButton, kReceiverButton, "Stop", 4, 70, 60, 14}}};
    deadlineMs_ = deadlineMs;
    wm::DialogBox(page, nullptr, [](wm::HWND w, unsigned m, wm::WPARAM wp, wm::LPARAM lp) -> wm::LRESULT {
      if (m == wm::WM_INITDIALOG) wm::SetTimer(w, kDeadlineTimer, static_cast<unsigned>(deadlineMs_));
      return HostProc(w, m, wp, lp);
    });
    host = nullptr;
    std::string seen;
    for (const auto& t : h.texts) seen += "\n[" + t + "]";
    EXPECT_FALSE(h.timedOut) << "the receiver did not get there in time; texts:" << seen;
    return h.texts;
  }

  static void WriteValue(std::string_view name, std::int32_t value) {
    reg::Key key;
    ASSERT_EQ(reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(key.get(), name, reg::REG_DWORD, &value, sizeof value), reg::ERROR_SUCCESS);
  }
  static std::int32_t StoredPort() {
    reg::Key key;
    std::int32_t value = -100;
    std::uint32_t size = sizeof value;
    if (reg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kReceiverKey, key.Receive()) != reg::ERROR_SUCCESS) return -100;
    if (reg::RegQueryValueEx(key.get(), kUsedPortValue, nullptr, &value, &size) != reg::ERROR_SUCCESS) return -100;
    return value;
  }
  static bool Accepted() { return acceptedCalls > 0; }

  static inline int deadlineMs_ = 0;
  std::filesystem::path folder_;
  std::map<int, std::unique_ptr<FakeReceiver>> receivers_;
};

std::string Searching(int n) { return "Searching GPS Rx\nin port COM" + std::to_string(n) + "..."; }
std::string Connecting(int n) { return "Connecting GPS Rx\nin port COM" + std::to_string(n) + "..."; }
// The dots count the seconds with sentences since the port opened (none yet in the second of the
// previous port's last sentence).
bool IsProgress(const std::string& text) {
  return text.rfind("GPS Rx is running,\nsearching satellites...\n", 0) == 0;
}

TEST_F(ReceiverTest, ReceiverOnCom3IsFoundAfterCom0ToCom2) {
  Receiver(0);  // silent
  // Sentences whose checksums do not match what arrived.
  std::string noise = WithChecksum("$GPGGA,1,4807.038,N,01131.000,E,1,08,,,,,,,") +
                      WithChecksum("$GPRMC,1,A,4807.038,N,01131.000,E");
  noise[12] = '9';
  noise[noise.size() - 20] = '9';
  Receiver(2).StartSending(noise, true);
  Receiver(3).StartSending(kNoFix, true);
  const auto texts = Run(StartReceiver, [] { return ReceiverState == Running; });
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
            (std::vector<std::string>{Searching(0), Searching(1), Searching(2), Searching(3)}));
  EXPECT_EQ(StoredPort(), 3);
  EXPECT_EQ(ReceiverPort.number, 3);
  EXPECT_FALSE(Accepted());
}

TEST_F(ReceiverTest, ReceiverSendingOnlyGnTalkerIsFound) {
  Receiver(1).StartSending(WithChecksum("$GNGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9"), true);
  const auto texts = Run(StartReceiver, [] { return ReceiverState == Running && IsProgress(wm::GetDlgItemText(gpsStatusWindow, kStatusControl)); });
  EXPECT_EQ(texts.front(), Searching(0));
  EXPECT_TRUE(IsProgress(texts.back()));
  EXPECT_EQ(StoredPort(), 1);
}

TEST_F(ReceiverTest, RememberedPortIsTriedFirstAndGivesThePosition) {
  WriteValue(kUsedPortValue, 3);
  Receiver(3).StartSending(kFix, true);
  const auto texts = Run(StartReceiver, Accepted);
  EXPECT_EQ(texts.front(), Connecting(3));
  EXPECT_EQ(texts.back(), "GPS location found");
  for (const auto& t : texts) EXPECT_EQ(t.find("Searching"), std::string::npos) << t;
  EXPECT_EQ(acceptedCalls, 1);
  EXPECT_NEAR(AppSettings.lastLatitude, kFixLatitude, 1e-12);
  EXPECT_NEAR(AppSettings.lastLongitude, kFixLongitude, 1e-12);
  EXPECT_GT(AppSettings.lastDate, 0.0);
  EXPECT_EQ(ReceiverState.load(), Idle);
  EXPECT_FALSE(ReceiverPort.handle.IsOpen());
}

struct MovedCase {
  const char* name;
  bool rememberedOpens;  // the remembered COM3 still opens (but is silent)
  int receiverPort;
  std::vector<std::string> texts;
};

TEST_F(ReceiverTest, MovedReceiver) {
  const std::vector<MovedCase> cases = {
      {"remembered port silent: scan from COM0", true, 1, {Connecting(3), Connecting(0), Searching(1)}},
      {"remembered port gone: scan from the next port", false, 5, {Connecting(3), Searching(4), Searching(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteValue(kUsedPortValue, 3);
    if (c.rememberedOpens) Receiver(3);
    Receiver(c.receiverPort).StartSending(kNoFix, true);
    const auto texts = Run(StartReceiver, [] { return ReceiverState == Running; });
    ASSERT_GE(texts.size(), c.texts.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(c.texts.size())), c.texts);
    EXPECT_EQ(StoredPort(), c.receiverPort);
    receivers_.clear();
  }
}

TEST_F(ReceiverTest, NothingAnywhere) {
  Receiver(0);
  Receiver(6).StartSending("\x55\xAA binary noise at the wrong speed \x01\x02", true);
  Receiver(9);
  const auto texts = Run(StartReceiver, [] { return ReceiverState == NotFound; });
  std::vector<std::string> expected;
  for (int n = 0; n < 10; ++n) expected.push_back(Searching(n));
  expected.push_back("GPS Rx not found");
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(StoredPort(), -1);
  EXPECT_EQ(ReceiverPort.number, -1);
  EXPECT_FALSE(ReceiverPort.handle.IsOpen());
}

TEST_F(ReceiverTest, SentencesButNoFix) {
  Receiver(0).StartSending(kNoFix, true);
  const auto texts = Run(StartReceiver, [] { return ReceiverState == NoSatellites; });
  EXPECT_EQ(texts.front(), Searching(0));
  EXPECT_TRUE(IsProgress(texts[texts.size() - 2]));
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(ReceiverPort.handle.IsOpen());
  EXPECT_EQ(StoredPort(), 0);
  EXPECT_FALSE(Accepted());
}

// Pulled out in the middle of a sentence: the reader ends quietly, the satellite timer still
// ends the run.
TEST_F(ReceiverTest, ReceiverUnpluggedMidSentence) {
  FakeReceiver& r = Receiver(0);
  const auto texts = Run(
      [&r] {
        StartReceiver();
        r.StartSending(kNoFix + "$GPGGA,123519,4807.0", false, 7, 1);
      },
      [&r] {
    if (ReceiverState == Running && r.Finished()) r.Unplug();
    return ReceiverState == NoSatellites;
  });
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(Accepted());
}

// One more dot for every second in which sentences arrived, from 1 to 15 and round again.
TEST_F(ReceiverTest, ProgressDotsCountSeconds) {
  SetReceiverTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                .satelliteMs = 10000, .portWaitMs = 20});
  static std::atomic<int> second{0};
  second = 0;
  clk::SetClockForTesting([] {
    clk::SystemTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 14;
    t.hour = 12;
    t.second = second.load() % 60;
    return t;
  });
  const std::string gsv = WithChecksum("$GPGSV,3,1,12,04,40,270,,05,12,090,,17,13,270,,24,59,270,");
  const std::string prefix = "GPS Rx is running,\nsearching satellites...\n";
  FakeReceiver& r = Receiver(0);
  std::vector<std::size_t> dots;
  std::string shown;
  Run(
      [&] {
        StartReceiver();
        r.Send(gsv);
      },
      [&] {
        const std::string text = wm::GetDlgItemText(gpsStatusWindow, kStatusControl);
        if (!IsProgress(text) || text == shown) return false;
        shown = text;
        dots.push_back((text.size() - prefix.size()) / 2);
        if (dots.size() == 17) return true;
        ++second;
        r.Send(gsv);
        return false;
      });
  clk::SetClockForTesting({});
  ASSERT_EQ(dots.size(), 17u);
  // The first second may be the one of the last sentence any port delivered: no dot yet.
  EXPECT_LE(dots[0], 1u);
  for (std::size_t i = 1; i < dots.size(); ++i) EXPECT_EQ(dots[i], dots[i - 1] % 15 + 1) << i;
}

// A GGA fix older than 30 s no longer stops the RMC count. The age is judged against the clock
// as the last decoded sentence read it, so the count resumes from the second RMC of the later
// burst.
TEST_F(ReceiverTest, StaleGgaFixLetsRmcCount) {
  SetReceiverTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                .satelliteMs = 10000, .portWaitMs = 20});
  static std::atomic<int> minuteSeconds{0};
  clk::SetClockForTesting([] {
    clk::SystemTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 14;
    t.hour = 12;
    t.minute = minuteSeconds.load() / 60;
    t.second = minuteSeconds.load() % 60;
    return t;
  });
  const std::string rmc = WithChecksum("$GPRMC,1,A,4807.038,N,01131.000,E");
  const std::string ggaFixWithoutPosition = WithChecksum("$GPGGA,1,,,,,1,08,,,,,,,");
  for (const auto& [later, accepted] : {std::pair{31, true}, std::pair{29, false}}) {
    SCOPED_TRACE(later);
    TearDown();
    SetUp();
    SetReceiverTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                  .satelliteMs = 10000, .portWaitMs = 20});
    minuteSeconds = 0;
    FakeReceiver& r = Receiver(0);
    const auto begun = std::chrono::steady_clock::now();
    bool laterSent = false;
    Run(
        [&] {
          StartReceiver();
          r.Send(ggaFixWithoutPosition + rmc + rmc + rmc);
        },
        [&, later = later] {
          const auto elapsed = std::chrono::steady_clock::now() - begun;
          if (!laterSent && elapsed > std::chrono::milliseconds(300)) {
            laterSent = true;
            minuteSeconds = later;
            r.Send(rmc + rmc + rmc + rmc);
          }
          return Accepted() || elapsed > std::chrono::milliseconds(1000);
        });
    EXPECT_EQ(Accepted(), accepted);
    receivers_.clear();
  }
  clk::SetClockForTesting({});
}

TEST_F(ReceiverTest, ScheduledRunWritesNoText) {
  scheduledRun = 1;
  Receiver(0).StartSending(kFix, true);
  const auto texts = Run(StartReceiver, Accepted);
  EXPECT_TRUE(texts.empty()) << texts.front();
  EXPECT_EQ(StoredPort(), 0);
  EXPECT_NEAR(AppSettings.lastLatitude, kFixLatitude, 1e-12);
}

struct SpeedCase {
  std::int32_t stored;
  speed_t expected;  // 0: the port cannot be opened
};

TEST_F(ReceiverTest, PortSpeedFromTheRegistry) {
  for (const SpeedCase& c : {SpeedCase{9600, B9600}, SpeedCase{0, B4800}, SpeedCase{-9600, B4800},
                             SpeedCase{115200, B115200}, SpeedCase{1234, 0}}) {
    SCOPED_TRACE(c.stored);
    TearDown();
    SetUp();
    WriteValue(kUsedPortSpeedValue, c.stored);
    FakeReceiver& r = Receiver(0);
    Run(StartReceiver, [] { return true; });
    if (c.expected == 0) {
      EXPECT_FALSE(ReceiverPort.handle.IsOpen());
    } else {
      ASSERT_TRUE(ReceiverPort.handle.IsOpen());
      termios tio{};
      ASSERT_EQ(tcgetattr(r.slave(), &tio), 0);
      EXPECT_EQ(cfgetispeed(&tio), c.expected);
      EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    }
    StopReceiver();
    receivers_.clear();
  }
}

// The user stops the receiver while the reader has handed over a position that the
// user-interface thread has not taken yet: the position is not taken, and nothing waits.
TEST_F(ReceiverTest, StopWhileAPositionIsOnItsWay) {
  Receiver(0).StartSending(kFix, true);
  Run(
      [] {
        StartReceiver();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ReceiverState = Idle;
        StopReceiver();
      },
      [] { return true; });
  wm::PumpPending();
  EXPECT_FALSE(Accepted());
  EXPECT_EQ(AppSettings.lastLatitude, 200.0);
  EXPECT_EQ(ReceiverState.load(), Idle);
}

class CaptureReplayTest : public ReceiverTest, public ::testing::WithParamInterface<Capture> {};

TEST_P(CaptureReplayTest, PositionThroughAPseudoTerminal) {
  SKIP_WITHOUT_CAPTURES();
  const Capture& c = GetParam();
  SetReceiverTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                .satelliteMs = 10000, .portWaitMs = 20});
  FakeReceiver& r = Receiver(2);
  WriteValue(kUsedPortValue, 2);
  const std::string bytes = ReadWholeFile(c.path);
  Run(
      [&] {
        StartReceiver();
        r.StartSending(bytes, false, 512, 0);
      },
      Accepted);
  ASSERT_EQ(acceptedCalls, 1);
  EXPECT_NEAR(AppSettings.lastLatitude, c.latitude, kCaptureTolerance);
  EXPECT_NEAR(AppSettings.lastLongitude, c.longitude, kCaptureTolerance);
}

INSTANTIATE_TEST_SUITE_P(Nmea, CaptureReplayTest, ::testing::ValuesIn(LoadCaptures()), CaptureTestName);

}  // namespace
