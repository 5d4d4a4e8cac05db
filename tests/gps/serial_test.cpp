// Serial ports: COM names, opening, line settings, reads that never wait, and the wait that a
// close from another thread or an unplugged device ends.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "tests/gps/fake_receiver.h"

namespace {

using Wait = serial::Port::WaitResult;

TEST(SerialTest, PortNames) {
  // Clears the override variable for every port number from 0 up to kPortCount, so the names below
  // map to their built-in devices and not to whatever the environment holds.
  for (int n = 0; n < serial::kPortCount; ++n) unsetenv(("QIRN_COM" + std::to_string(n)).c_str());
  EXPECT_EQ(serial::DeviceForPortName("COM0:"), "/dev/ttyACM0");
  EXPECT_EQ(serial::DeviceForPortName("COM1:"), "/dev/ttyUSB0");
  EXPECT_EQ(serial::DeviceForPortName("COM2"), "/dev/rfcomm0");
  EXPECT_EQ(serial::DeviceForPortName("COM3:"), "/dev/ttyS0");
  // With an override set (overwrite flag 1), COM3 maps to that path instead of its default. It is
  // unset again so later tests see the default.
  setenv("QIRN_COM3", "/dev/ttyGPS", 1);
  EXPECT_EQ(serial::DeviceForPortName("COM3:"), "/dev/ttyGPS");
  unsetenv("QIRN_COM3");
  // Each of these names must map to an empty string, and the streamed name shows which one failed.
  // The list covers a two-digit number, a sign, no digit, another prefix, lower case, a doubled
  // colon, an empty name and a letter.
  for (const char* bad : {"COM10:", "COM-1:", "COM:", "LPT1:", "com1:", "COM1::", "", "COMA:"}) {
    EXPECT_EQ(serial::DeviceForPortName(bad), "") << bad;
  }
}

TEST(SerialTest, OpenOnlyExistingTerminals) {
  // The process id in the folder name keeps two runs of this binary from sharing files.
  const auto folder = std::filesystem::temp_directory_path() / ("qirn-serial-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "not-a-tty").string();
  // A readable regular file, so the refusal below comes from the file not being a terminal rather
  // than from a failed open.
  std::ofstream(file) << "$GPGGA";
  const std::string absent = (folder / "absent").string();

  serial::Port port;
  EXPECT_FALSE(port.OpenDevice(absent, 4800));
  // A failed open of a missing path must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_FALSE(port.OpenDevice(file, 4800));
  FakeReceiver receiver;
  // A rate of 1234 is refused, and the next line checks that the port stays closed afterwards.
  EXPECT_FALSE(port.OpenDevice(receiver.path(), 1234));
  EXPECT_FALSE(port.IsOpen());
  ASSERT_TRUE(port.OpenDevice(receiver.path(), 9600));

  termios tio{};
  // The settings are read back from the receiver's slave() end, so this checks what the port
  // really configured rather than what it reports.
  ASSERT_EQ(tcgetattr(receiver.slave(), &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
  // After masking, only CS8 may remain: eight data bits, no parity, one stop bit and no hardware
  // flow control.
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  // Raw line settings: no software flow control, no CR-to-NL mapping, no stripping, no line
  // editing and no echo.
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  std::filesystem::remove_all(folder);
}

TEST(SerialTest, ReadsReturnAtOnce) {
  FakeReceiver receiver;
  serial::Port port;
  ASSERT_TRUE(port.OpenDevice(receiver.path(), 4800));
  unsigned char buffer[64];
  // With nothing sent, Read returns 0 at once instead of blocking.
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
  receiver.Send("$GPGSV*");
  ASSERT_EQ(port.Wait(), Wait::Data);
  // All 7 bytes of "$GPGSV*" come back in one read, and the next read finds nothing and returns 0
  // without waiting.
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
}

TEST(SerialTest, InterruptWakesAWaitInAnotherThread) {
  FakeReceiver receiver;
  serial::Port port;
  ASSERT_TRUE(port.OpenDevice(receiver.path(), 4800));
  Wait result = Wait::Data;
  std::thread reader([&] { result = port.Wait(); });
  // Gives the thread time to be inside Wait, so Interrupt has to wake a wait already in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port.Interrupt();
  reader.join();
  EXPECT_EQ(result, Wait::Closed);
  unsigned char buffer[8];
  // Once interrupted, the port reads as closed: Read returns -1, not 0.
  EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
}

// An unplugged device ends the reading within a few calls instead of waking the reader again
// and again (the line discards what had not been read).
TEST(SerialTest, UnpluggedDeviceEndsTheReading) {
  FakeReceiver receiver;
  serial::Port port;
  ASSERT_TRUE(port.OpenDevice(receiver.path(), 4800));
  receiver.Send("$GPGGA,1");
  receiver.Unplug();
  int calls = 0;
  bool ended = false;
  // Loops at most five times. calls is incremented only when a pass runs, so it ends equal to the
  // number of passes.
  while (!ended && calls++ < 5) {
    unsigned char buffer[64];
    // Read runs only when Wait did not already report Gone. Either outcome ends the loop.
    ended = port.Wait() == Wait::Gone || port.Read(buffer, sizeof buffer) < 0;
  }
  EXPECT_TRUE(ended);
  EXPECT_LE(calls, 3);
}

}  // namespace
