// Receivers behind a real gpsd: the port search reads a COM port through gpsd when the port's
// variable names a gpsd, or when the local gpsd reports the port's device as its own; the
// sentences are the receiver's own, so the position is the one the capture yields on a serial
// line. And what gpsd sends is never trusted.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpsd.h"
#include "tests/gps/gpsd_server.h"
#include "tests/gps/receiver_fixture.h"

namespace {

std::string CapturePath(const std::string& name) {
  return (std::filesystem::path(QIRN_TESTDATA) / "nmea" / name).string();
}

// The lines of a capture before the given one (1-based).
std::string CaptureLinesBefore(const std::string& path, int line) {
  const std::string bytes = ReadWholeFile(path);
  std::size_t at = 0;
  for (int n = 1; n < line && at != std::string::npos; ++n) {
    at = bytes.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return bytes.substr(0, at);
}

class GpsdReceiverTest : public ReceiverTest {
 protected:
  void SetUp() override {
    ReceiverTest::SetUp();
    if (GpsdServer::Executable().empty()) GTEST_SKIP() << "gpsd is not installed";
  }
  void TearDown() override {
    Rx().Stop();
    gpsd_.Stop();
    device_.reset();
    ReceiverTest::TearDown();
  }
  // A receiver on a pseudo-terminal that gpsd reads, on no COM port of its own.
  FakeReceiver& StartGpsd() {
    device_ = std::make_unique<FakeReceiver>();
    EXPECT_TRUE(gpsd_.Start({device_->path()}, folder_)) << ReadWholeFile((folder_ / "gpsd.log").string());
    return *device_;
  }
  // Runs the search; sentences without a fix let gpsd settle on the line, and once the receiver
  // has been found the replay follows.
  void RunWithReplay(FakeReceiver& r, const std::string& replay) {
    r.StartSending(kNoFix, true, 64, 20);
    bool replaying = false;
    Run(StartHosted, [&] {
      if (!replaying && Rx().State() == Running) {
        replaying = true;
        r.StartSending(replay, false, 128, 5);
      }
      return Accepted();
    });
  }

  void ReadDefaultTableDeviceThroughGpsd();

  GpsdServer gpsd_;
  std::unique_ptr<FakeReceiver> device_;
};

// QIRN_COM0=gpsd://HOST:PORT (every device) and gpsd://HOST:PORT/DEVICE (that device): the
// capture's expected position, as on a serial line.
TEST_F(GpsdReceiverTest, ExplicitMappingGivesTheCapturesPosition) {
  const std::string path = CapturePath("ublox-zed-f9p-nmea.log");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the receiver captures are absent";
  Capture expected;
  for (const Capture& c : LoadCaptures()) {
    if (c.path == path) expected = c;
  }
  ASSERT_TRUE(expected.accepts);
  for (const bool oneDevice : {false, true}) {
    SCOPED_TRACE(oneDevice ? "that device" : "every device");
    TearDown();
    SetUp();
    FakeReceiver& r = StartGpsd();
    MapPort(0, gpsd_.Url() + (oneDevice ? r.path() : ""));
    RunWithReplay(r, ReadWholeFile(path));
    ASSERT_EQ(acceptedCalls, 1);
    EXPECT_NEAR(AppSettings.lastLatitude, expected.latitude, kCaptureTolerance);
    EXPECT_NEAR(AppSettings.lastLongitude, expected.longitude, kCaptureTolerance);
    EXPECT_EQ(StoredPort(), 0);
  }
}

// A port whose device the local gpsd serves is read through gpsd, not opened: the stored speed,
// which no line can take, does not matter there. Without gpsd, or with a gpsd that serves other
// devices, the device is opened as before, at the stored speed.
TEST_F(GpsdReceiverTest, AutomaticMappingAndTheDevicePath) {
  struct AutomaticCase {
    const char* name;
    bool gpsdRuns;
    bool gpsdServesTheDevice;
    std::int32_t speed;
  };
  for (const AutomaticCase& c : {AutomaticCase{"gpsd serves the device", true, true, 1234},
                                 AutomaticCase{"no gpsd", false, false, 9600},
                                 AutomaticCase{"gpsd serves another device", true, false, 9600}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteValue(kUsedPortSpeedValue, c.speed);
    FakeReceiver& other = StartGpsd();
    if (!c.gpsdRuns) gpsd_.Stop();
    FakeReceiver& r = c.gpsdServesTheDevice ? other : Device(2);
    MapPort(2, r.path());
    setenv("QIRN_GPSD", gpsd_.Address().c_str(), 1);
    r.StartSending(kFix, true, 64, 20);
    Run(StartHosted, Accepted);
    EXPECT_EQ(acceptedCalls, 1);
    EXPECT_NEAR(AppSettings.lastLatitude, kFixLatitude, 1e-12);
    EXPECT_EQ(StoredPort(), 2);
    if (!c.gpsdServesTheDevice) {
      termios tio{};
      ASSERT_EQ(tcgetattr(r.slave(), &tio), 0);
      EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
    }
    r.StopSending();
    receivers_.clear();
  }
}

// Runs in a mount namespace of its own: /dev is replaced by a copy whose /dev/ttyACM0 (COM0 in
// the default table) is a pseudo-terminal, so that gpsd can serve the default table's device.
// Ends the process: 0 when the position came through gpsd.
void GpsdReceiverTest::ReadDefaultTableDeviceThroughGpsd() {

  const auto fail = [](const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    std::_Exit(2);
  };
  FakeReceiver r;
  if (unshare(CLONE_NEWNS) != 0) fail("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  // The machine's /dev stays reachable here, outside the test's folder, which is removed.
  std::string oldDev = (std::filesystem::temp_directory_path() / "qirn-gpsd-dev-XXXXXX").string();
  if (mkdtemp(oldDev.data()) == nullptr) fail("mkdtemp");
  const std::filesystem::path old = oldDev;
  if (mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) fail("bind /dev");
  if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) fail("tmpfs on /dev");
  const auto bind = [&](const std::string& from, const std::string& to, bool directory) {
    if (directory) {
      std::filesystem::create_directories(to);
    } else {
      std::ofstream(to).put('\0');
    }
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) fail(to.c_str());
  };
  for (const char* node : {"null", "zero", "urandom", "random", "ptmx", "tty"}) {
    bind((old / node).string(), std::string("/dev/") + node, false);
  }
  bind((old / "pts").string(), "/dev/pts", true);
  bind((old / r.path().substr(5)).string(), "/dev/ttyACM0", false);

  GpsdServer gpsd;
  if (!gpsd.Start({"/dev/ttyACM0"}, folder_)) fail("gpsd on /dev/ttyACM0");
  unsetenv("QIRN_COM0");
  setenv("QIRN_GPSD", gpsd.Address().c_str(), 1);
  r.StartSending(kFix, true, 64, 20);
  Run(StartHosted, Accepted);
  r.StopSending();
  Rx().Stop();
  gpsd.Stop();
  const bool throughGpsd = acceptedCalls == 1 && std::fabs(AppSettings.lastLatitude - kFixLatitude) < 1e-9;
  if (umount2(old.c_str(), MNT_DETACH) == 0 && rmdir(old.c_str()) == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::_Exit(throughGpsd ? 0 : 1);
}

// The local gpsd serves COM0's device of the default table: the port is read through it (the
// stored speed, which no line can take, does not matter).
TEST_F(GpsdReceiverTest, AutomaticMappingOfTheDefaultTable) {
  const pid_t probe = fork();
  if (probe == 0) std::_Exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  waitpid(probe, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "no mount namespace may be made here";
  WriteValue(kUsedPortSpeedValue, 1234);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadDefaultTableDeviceThroughGpsd(), ::testing::ExitedWithCode(0), "");
}

// gpsd ends while the receiver runs: the reader ends as with a receiver pulled out, and the
// satellite timer ends the run.
TEST_F(GpsdReceiverTest, GpsdStoppedMidRun) {
  FakeReceiver& r = StartGpsd();
  MapPort(0, gpsd_.Url());
  r.StartSending(kNoFix, true, 64, 20);
  const auto texts = Run(StartHosted, [&] {
    if (Rx().State() == Running) gpsd_.Stop();
    return Rx().State() == NoSatellites;
  });
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(Rx().PortOpen());
  EXPECT_FALSE(Accepted());
}

// The no-fix start of a capture, again and again, through gpsd: no position in time.
TEST_F(GpsdReceiverTest, CaptureWithoutAFix) {
  const std::string path = CapturePath("quectel-eg25-g.log");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the receiver captures are absent";
  FakeReceiver& r = StartGpsd();
  MapPort(0, gpsd_.Url() + r.path());
  r.StartSending(CaptureLinesBefore(path, 326), true, 128, 5);
  const auto texts = Run(StartHosted, [] { return Rx().State() == NoSatellites; });
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "GPS satellites are\ninvisible in this position");
  EXPECT_FALSE(Accepted());
}

// Port variables naming a gpsd: what is taken and what is refused.
TEST(GpsdAddressTest, Urls) {
  struct UrlCase {
    const char* text;
    bool valid;
    const char* host;
    const char* port;
    const char* device;
  };
  for (const UrlCase& c : {UrlCase{"gpsd://127.0.0.1:2947", true, "127.0.0.1", "2947", ""},
                           UrlCase{"gpsd://localhost:2947/dev/ttyUSB0", true, "localhost", "2947", "/dev/ttyUSB0"},
                           UrlCase{"gpsd://[::1]:02947/dev/ttyACM0", true, "::1", "2947", "/dev/ttyACM0"},
                           UrlCase{"gpsd://127.0.0.1", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:", false, "", "", ""},
                           UrlCase{"gpsd://:2947", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:0", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:65536", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:29x7", false, "", "", ""},
                           UrlCase{"gpsd://::1:2947", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:2947/", false, "", "", ""},
                           UrlCase{"gpsd://127.0.0.1:2947/dev/tty\nUSB0", false, "", "", ""},
                           UrlCase{"gpsd://bad host:2947", false, "", "", ""},
                           UrlCase{"http://127.0.0.1:2947", false, "", "", ""},
                           UrlCase{"/dev/ttyUSB0", false, "", "", ""}}) {
    SCOPED_TRACE(c.text);
    const auto e = gpsd::ParseUrl(c.text);
    ASSERT_EQ(e.has_value(), c.valid);
    if (!e) continue;
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(e->device, c.device);
  }
}

// What gpsd sends is filtered line by line: sentences go on with CR LF, JSON is read only for
// the watched device's end, broken and overlong lines are dropped whole.
TEST(GpsdAddressTest, StreamFilter) {
  const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  struct FilterCase {
    const char* name;
    std::string stream;
    std::string sentences;
    bool gone;
  };
  const std::vector<FilterCase> cases = {
      {"sentences with either line end", sentence + "\r\n" + sentence + "\n", sentence + "\r\n" + sentence + "\r\n", false},
      {"json lines are not sentences",
       "{\"class\":\"VERSION\",\"release\":\"3.22\"}\r\n{\"class\":\"WATCH\",\"nmea\":true}\r\n" + sentence + "\r\n",
       sentence + "\r\n", false},
      {"an unfinished line waits", sentence, "", false},
      {"an overlong line is dropped whole",
       "$" + std::string(gpsd::kMaxLine + 10, 'A') + sentence + "\r\n" + sentence + "\r\n", sentence + "\r\n", false},
      {"the watched device goes", "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\",\"activated\":0}\r\n", "", true},
      {"another device goes", "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB1\",\"activated\":0}\r\n", "", false},
      {"an activation is no end",
       "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\",\"activated\":\"2026-12-12T22:01:47.445Z\"}\r\n", "", false},
      {"wrong types and broken json",
       "{\"class\":\"DEVICE\",\"path\":17,\"activated\":0}\r\n{\"class\":[],\"path\":\"/dev/ttyUSB0\"}\r\n"
       "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\",\"activated\":0\r\n" + std::string(5000, '[') + "\r\n",
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gpsd::NmeaFilter filter("/dev/ttyUSB0");
    std::string out;
    for (char ch : c.stream) filter.Push(&ch, 1, &out);
    EXPECT_EQ(out, c.sentences);
    EXPECT_EQ(filter.DeviceGone(), c.gone);
  }
}

// The device list in gpsd's answer, whatever shape the answer has.
TEST(GpsdAddressTest, DeviceLists) {
  EXPECT_EQ(gpsd::DevicePathsOf(R"({"class":"DEVICES","devices":[{"class":"DEVICE","path":"/dev/pts/3"},)"
                                R"({"path":"/dev/ttyUSB0","activated":"2026"}]})"),
            (std::vector<std::string>{"/dev/pts/3", "/dev/ttyUSB0"}));
  for (const char* odd : {R"({"class":"DEVICES","devices":{"path":"/dev/x"}})",
                          R"({"class":"DEVICE","path":"/dev/x"})", R"({"class":"DEVICES","devices":[1,"x",{"path":2}]})",
                          R"(["DEVICES"])", R"({"class":"DEVICES","devices":[{"path":"/dev/x"})", ""}) {
    SCOPED_TRACE(odd);
    EXPECT_TRUE(gpsd::DevicePathsOf(odd).empty());
  }
}

}  // namespace
