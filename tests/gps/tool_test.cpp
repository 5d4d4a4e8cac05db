// qirn-check nmea: a capture file or a live device in, one JSON position or one error line out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/gps/fake_receiver.h"
#include "tests/gps/nmea_samples.h"

namespace {

// The path as one word of a shell command.
std::string Quoted(const std::string& path) {
  // Single quotes make a path with spaces reach the tool as one argument.
  std::string word = "'";
  word += path;
  word += '\'';
  return word;
}

// status stays -1 when popen fails or the tool ends without a normal exit.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class NmeaToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("qirn-nmea-tool-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  Outcome Run(const std::string& arguments) {
    const std::string errFile = (folder_ / "stderr").string();
    // The adjacent literals require QIRN_BINARY_DIR to be a string-literal macro. Standard error
    // goes to a file while standard output comes through the pipe, so the two are checked
    // separately.
    const std::string command = "'" QIRN_BINARY_DIR "/tools/qirn-check' nmea " + arguments + " 2>'" + errFile + "'";
    Outcome o;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return o;
    char buffer[256];
    // Reads until fread returns 0, which happens at end of output.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
    const int status = pclose(pipe);
    // A tool killed by a signal yields -1 rather than an exit code.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose, when the tool has exited and its error file is complete.
    o.err = ReadWholeFile(errFile);
    return o;
  }
  // Returns the path already quoted, ready to pass as Run's arguments.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return Quoted(path);
  }

  std::filesystem::path folder_;
};

TEST_F(NmeaToolTest, CaptureFiles) {
  SKIP_WITHOUT_CAPTURES();
  const Outcome gga = Run(Quoted(CapturePath("garmin48.log")));
  EXPECT_EQ(gga.status, 0);
  // The whole line is compared exactly, digits included, so any change in number formatting fails
  // here.
  EXPECT_EQ(gga.out, "{\"latitude\":-45.457633333333334,\"longitude\":167.15275}\n");
  EXPECT_EQ(gga.err, "");

  const Outcome rmc = Run(Quoted(CapturePath("magellan-ec10.log")));
  EXPECT_EQ(rmc.status, 0);
  EXPECT_EQ(rmc.out, "{\"latitude\":44.092599999999997,\"longitude\":-121.30663333333334}\n");
}

TEST_F(NmeaToolTest, NoPosition) {
  struct Case {
    const char* name;
    std::string arguments;
    int status;
  };
  // Input without a position must end with status 1, and a call without a file must end with
  // status 2.
  const Case cases[] = {
      {"sentences without a fix",
       Write("nofix.log", WithChecksum("$GPGGA,000413.00,,,,,0,00,99.9,,M,,M,,") +
                              WithChecksum("$GPRMC,000413.00,V,,,,,,,070419,,,N")),
       1},
      {"a fix with a wrong checksum", Write("badsum.log", "$GPGGA,1,4807.038,N,01131.000,E,1,08,,,,,,,*00\r\n"), 1},
      {"an empty file", Write("empty.log", ""), 1},
      {"a missing file", Quoted((folder_ / "absent.log").string()), 1},
      {"no file named", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.arguments);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    ASSERT_FALSE(o.err.empty());
    // Exactly one line: the first newline is also the last character.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

TEST_F(NmeaToolTest, LiveDevice) {
  SKIP_WITHOUT_CAPTURES();
  FakeReceiver receiver;
  const std::string bytes = ReadWholeFile(CapturePath("garmin48.log"));
  // The tool discards what arrived before it opened the device, so the capture keeps coming.
  receiver.StartSending(bytes, true, 256, 2);
  const Outcome o = Run(Quoted(receiver.path()));
  // Sending stops only after Run returns, so the device keeps producing data for as long as the
  // tool is reading it.
  receiver.StopSending();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "{\"latitude\":-45.457633333333334,\"longitude\":167.15275}\n");

  // Unplugged before a position: one error line.
  FakeReceiver silent;
  // Unplugs after 300 ms, while the tool is already waiting on the silent device. The tool has to
  // end rather than wait forever.
  std::thread unplug([&silent] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    silent.Unplug();
  });
  const Outcome gone = Run(Quoted(silent.path()));
  unplug.join();
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("no position"), std::string::npos) << gone.err;
}

}  // namespace
