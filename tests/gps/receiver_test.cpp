// The receiver end to end: pseudo-terminals mapped to COM ports, the port search driven by its
// timers (periods shortened), the reader thread, acceptance on the user-interface thread.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/gps/receiver_fixture.h"

namespace {

TEST_F(ReceiverTest, ReceiverOnCom3IsFoundAfterCom0ToCom2) {
  Device(0);  // silent
  // Sentences whose checksums do not match what arrived.
  std::string noise = WithChecksum("$GPGGA,1,4807.038,N,01131.000,E,1,08,,,,,,,") +
                      WithChecksum("$GPRMC,1,A,4807.038,N,01131.000,E");
  noise[12] = '9';
  noise[noise.size() - 20] = '9';
  Device(2).StartSending(noise, true);
  Device(3).StartSending(kNoFix, true);
  const auto texts = Run(StartHosted, [] { return Rx().State() == Running; });
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
            (std::vector<std::string>{SearchingText(0), SearchingText(1), SearchingText(2), SearchingText(3)}));
  EXPECT_EQ(StoredPort(), 3);
  EXPECT_EQ(Rx().PortNumber(), 3);
  EXPECT_FALSE(Accepted());
}

TEST_F(ReceiverTest, ReceiverSendingOnlyGnTalkerIsFound) {
  Device(1).StartSending(WithChecksum("$GNGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9"), true);
  const auto texts = Run(StartHosted, [] { return Rx().State() == Running && IsProgress(wm::GetDlgItemText(host->window, kStatusControl)); });
  EXPECT_EQ(texts.front(), SearchingText(0));
  EXPECT_TRUE(IsProgress(texts.back()));
  EXPECT_EQ(StoredPort(), 1);
}

TEST_F(ReceiverTest, RememberedPortIsTriedFirstAndGivesThePosition) {
  WriteValue(kUsedPortValue, 3);
  Device(3).StartSending(kFix, true);
  const auto texts = Run(StartHosted, Accepted);
  EXPECT_EQ(texts.front(), ConnectingText(3));
  EXPECT_EQ(texts.back(), "GPS location found");
  for (const auto& t : texts) EXPECT_EQ(t.find("Searching"), std::string::npos) << t;
  EXPECT_EQ(acceptedCalls, 1);
  EXPECT_NEAR(AppSettings.lastLatitude, kFixLatitude, 1e-12);
  EXPECT_NEAR(AppSettings.lastLongitude, kFixLongitude, 1e-12);
  EXPECT_GT(AppSettings.lastDate, 0.0);
  EXPECT_EQ(Rx().State(), Idle);
  EXPECT_FALSE(Rx().PortOpen());
}

struct MovedCase {
  const char* name;
  bool rememberedOpens;  // the remembered COM3 still opens (but is silent)
  int receiverPort;
  std::vector<std::string> texts;
};

TEST_F(ReceiverTest, MovedReceiver) {
  const std::vector<MovedCase> cases = {
      {"remembered port silent: scan from COM0", true, 1, {ConnectingText(3), ConnectingText(0), SearchingText(1)}},
      {"remembered port gone: scan from COM0", false, 1, {ConnectingText(3), SearchingText(0), SearchingText(1)}},
      {"remembered port gone: the scan leaves it out",
       false,
       5,
       {ConnectingText(3), SearchingText(0), SearchingText(1), SearchingText(2), SearchingText(4), SearchingText(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteValue(kUsedPortValue, 3);
    if (c.rememberedOpens) Device(3);
    Device(c.receiverPort).StartSending(kNoFix, true);
    const auto texts = Run(StartHosted, [] { return Rx().State() == Running; });
    ASSERT_GE(texts.size(), c.texts.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(c.texts.size())), c.texts);
    EXPECT_EQ(StoredPort(), c.receiverPort);
    receivers_.clear();
  }
}

TEST_F(ReceiverTest, NothingAnywhere) {
  Device(0);
  Device(6).StartSending("\x55\xAA binary noise at the wrong speed \x01\x02", true);
  Device(9);
  const auto texts = Run(StartHosted, [] { return Rx().State() == NotFound; });
  std::vector<std::string> expected;
  for (int n = 0; n < 10; ++n) expected.push_back(SearchingText(n));
  expected.push_back("GPS Rx not found");
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(StoredPort(), -1);
  EXPECT_EQ(Rx().PortNumber(), -1);
  EXPECT_FALSE(Rx().PortOpen());
}

TEST_F(ReceiverTest, SentencesButNoFix) {
  Device(0).StartSending(kNoFix, true);
  const auto texts = Run(StartHosted, [] { return Rx().State() == NoSatellites; });
  EXPECT_EQ(texts.front(), SearchingText(0));
  EXPECT_TRUE(IsProgress(texts[texts.size() - 2]));
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(Rx().PortOpen());
  EXPECT_EQ(StoredPort(), 0);
  EXPECT_FALSE(Accepted());
}

// Pulled out in the middle of a sentence: the reader ends quietly, the satellite timer still
// ends the run.
TEST_F(ReceiverTest, ReceiverUnpluggedMidSentence) {
  FakeReceiver& r = Device(0);
  const auto texts = Run(
      [&r] {
        StartHosted();
        r.StartSending(kNoFix + "$GPGGA,123519,4807.0", false, 7, 1);
      },
      [&r] {
    if (Rx().State() == Running && r.Finished()) r.Unplug();
    return Rx().State() == NoSatellites;
  });
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(Accepted());
}

// One more dot for every second in which sentences arrived, from 1 to 15 and round again.
TEST_F(ReceiverTest, ProgressDotsCountSeconds) {
  Rx().SetTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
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
  FakeReceiver& r = Device(0);
  std::vector<std::size_t> dots;
  std::string shown;
  Run(
      [&] {
        StartHosted();
        r.Send(gsv);
      },
      [&] {
        const std::string text = wm::GetDlgItemText(host->window, kStatusControl);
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
  Rx().SetTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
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
    Rx().SetTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                  .satelliteMs = 10000, .portWaitMs = 20});
    minuteSeconds = 0;
    FakeReceiver& r = Device(0);
    // The later burst follows once the first has been decoded; a position that is not to come
    // gets a second after it.
    std::optional<std::chrono::steady_clock::time_point> laterSent;
    Run(
        [&] {
          StartHosted();
          r.Send(ggaFixWithoutPosition + rmc + rmc + rmc);
        },
        [&, later = later] {
          if (!laterSent && Rx().State() == RmcDecoded) {
            laterSent = std::chrono::steady_clock::now();
            minuteSeconds = later;
            r.Send(rmc + rmc + rmc + rmc);
          }
          return Accepted() || (laterSent && std::chrono::steady_clock::now() - *laterSent > std::chrono::seconds(1));
        });
    EXPECT_EQ(Accepted(), accepted);
    receivers_.clear();
  }
  clk::SetClockForTesting({});
}

// A subscriber that is no page: it notes every event in order, and on which thread it came. What
// it notes is shared with its handlers, which the receiver keeps until its next start.
struct EventLog {
  std::vector<std::string> events;
  std::optional<AcceptedPosition> position;
  bool offUiThread = false;

  static ReceiverEvents Subscribe(const std::shared_ptr<EventLog>& log) {
    const auto ui = std::this_thread::get_id();
    const auto note = [log, ui](std::string event) {
      if (std::this_thread::get_id() != ui) log->offUiThread = true;
      log->events.push_back(std::move(event));
    };
    return {
        .status = [note](const std::string& text) { note(text); },
        .stopped = [note] { note("stopped"); },
        .positionFound =
            [log, note](const AcceptedPosition& found) {
              log->position = found;
              note("position");
            },
    };
  }
};

TEST_F(ReceiverTest, EventsReachASubscriberWithoutAPage) {
  struct Case {
    const char* what;
    bool fix;
    std::vector<std::string> last;  // the events that end the log
  };
  const Case cases[] = {
      {"position", true, {"stopped", "position"}},
      {"gave up", false, {"stopped", "GPS satellites are\ninvisible in this position"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Device(1).StartSending(c.fix ? kFix : kNoFix, true);
    const auto shared = std::make_shared<EventLog>();
    const EventLog& log = *shared;
    const auto shown = Run([&shared] { Rx().Start(host->window, EventLog::Subscribe(shared)); },
                           [&] { return c.fix ? log.position.has_value() : Rx().State() == NoSatellites; });
    EXPECT_TRUE(shown.empty()) << "the host window was written to: " << shown.front();
    EXPECT_FALSE(log.offUiThread);
    ASSERT_GE(log.events.size(), 4u);
    EXPECT_EQ(log.events[0], SearchingText(0));
    EXPECT_EQ(log.events[1], SearchingText(1));
    EXPECT_TRUE(IsProgress(log.events[2])) << log.events[2];
    EXPECT_EQ(std::vector<std::string>(log.events.end() - 2, log.events.end()), c.last);
    EXPECT_EQ(log.position.has_value(), c.fix);
    if (log.position) {
      EXPECT_NEAR(log.position->position.latitude, kFixLatitude, 1e-12);
      EXPECT_NEAR(log.position->position.longitude, kFixLongitude, 1e-12);
      EXPECT_EQ(AppSettings.lastLatitude, log.position->position.latitude);
      EXPECT_EQ(AppSettings.lastLongitude, log.position->position.longitude);
      EXPECT_EQ(AppSettings.lastDate, log.position->date);
    }
  }
}

TEST_F(ReceiverTest, ScheduledRunWritesNoText) {
  scheduledHost = true;
  Device(0).StartSending(kFix, true);
  const auto texts = Run(StartHosted, Accepted);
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
    FakeReceiver& r = Device(0);
    Run(StartHosted, [] { return true; });
    if (c.expected == 0) {
      EXPECT_FALSE(Rx().PortOpen());
    } else {
      ASSERT_TRUE(Rx().PortOpen());
      termios tio{};
      ASSERT_EQ(tcgetattr(r.slave(), &tio), 0);
      EXPECT_EQ(cfgetispeed(&tio), c.expected);
      EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    }
    Rx().Stop();
    receivers_.clear();
  }
}

// The user stops the receiver while the reader has handed over a position that the
// user-interface thread has not taken yet: the position is not taken, and nothing waits.
TEST_F(ReceiverTest, StopWhileAPositionIsOnItsWay) {
  Device(0).StartSending(kFix, true);
  Run(
      [] {
        StartHosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Rx().Stop();
      },
      [] { return true; });
  wm::PumpPending();
  EXPECT_FALSE(Accepted());
  EXPECT_EQ(AppSettings.lastLatitude, 200.0);
  EXPECT_EQ(Rx().State(), Idle);
}

// The user-interface thread's queue is full when the receiver is found and the position is
// accepted: the reader keeps both and hands them over once the queue has room.
TEST_F(ReceiverTest, PositionSurvivesAFullQueue) {
  FakeReceiver& r = Device(0);
  std::size_t queued = 0;
  const auto texts = Run(
      [&] {
        StartHosted();
        while (wm::PostToUi([] {})) ++queued;
        r.Send(kFix);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      },
      Accepted);
  EXPECT_GT(queued, 0u);
  EXPECT_EQ(acceptedCalls, 1);
  EXPECT_NEAR(AppSettings.lastLatitude, kFixLatitude, 1e-12);
  EXPECT_NEAR(AppSettings.lastLongitude, kFixLongitude, 1e-12);
  EXPECT_EQ(StoredPort(), 0);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "GPS location found");
}

class CaptureReplayTest : public ReceiverTest, public ::testing::WithParamInterface<Capture> {};

TEST_P(CaptureReplayTest, PositionThroughAPseudoTerminal) {
  SKIP_WITHOUT_CAPTURES();
  const Capture& c = GetParam();
  Rx().SetTimingsForTesting({.searchOpenedMs = 10000, .searchFailedMs = 20, .connectMs = 10000,
                                .satelliteMs = 10000, .portWaitMs = 20});
  FakeReceiver& r = Device(2);
  WriteValue(kUsedPortValue, 2);
  const std::string bytes = ReadWholeFile(c.path);
  Run(
      [&] {
        StartHosted();
        r.StartSending(bytes, false, 512, 0);
      },
      Accepted);
  ASSERT_EQ(acceptedCalls, 1);
  EXPECT_NEAR(AppSettings.lastLatitude, c.latitude, kCaptureTolerance);
  EXPECT_NEAR(AppSettings.lastLongitude, c.longitude, kCaptureTolerance);
}

INSTANTIATE_TEST_SUITE_P(Nmea, CaptureReplayTest, ::testing::ValuesIn(LoadCaptures()), CaptureTestName);

}  // namespace
