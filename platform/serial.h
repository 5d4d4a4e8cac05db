// Serial ports: the names "COM0:" to "COM9:" mapped to tty devices, opened read-only with the
// receiver's line settings, read without waiting, and a wait for data that another thread can
// cut short. A port may also be reached through gpsd (gpsd.h), which then owns the device and
// hands on the receiver's own sentences; its reader sees the same bytes through the same calls.
//
// Default devices (each one replaced by the environment variable QIRN_COM0 ... QIRN_COM9):
//   COM0: /dev/ttyACM0    USB CDC-ACM receiver (u-blox and most USB "GPS mice")
//   COM1: /dev/ttyUSB0    receiver behind a USB-serial bridge (PL2303, CP210x, FTDI)
//   COM2: /dev/rfcomm0    Bluetooth receiver bound with rfcomm
//   COM3: /dev/ttyS0      first on-board serial port
//   COM4: /dev/ttyACM1
//   COM5: /dev/ttyUSB1
//   COM6: /dev/rfcomm1
//   COM7: /dev/ttyS1
//   COM8: /dev/ttyAMA0    on-board UART of ARM boards (Raspberry Pi and others)
//   COM9: /dev/ttyUSB2
//
// Through gpsd: a port whose variable holds "gpsd://HOST:PORT" reads every device that gpsd
// serves, "gpsd://HOST:PORT/DEVICE" that device only. A port whose device the gpsd on
// 127.0.0.1:2947 (QIRN_GPSD=HOST:PORT for another) reports as its own is read through it, not
// opened. The speed does not apply there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpsd.h"

namespace serial {

inline constexpr int kPortCount = 10;

// The device behind a port name "COMn:" (n 0..9; the colon may be left out). Empty for any other
// name.
std::string DeviceForPortName(std::string_view portName);

// True when a line can be set to baudRate.
bool BaudRateSupported(std::int32_t baudRate);

class Port {
 public:
  enum class WaitResult { Data, Closed, Gone, Timeout };

  Port() = default;
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Opens the device behind portName: through gpsd when its name says so or the local gpsd
  // serves it, else as OpenDevice does.
  bool Open(std::string_view portName, std::int32_t baudRate);
  // Opens an existing tty read-only and sets it to baudRate, 8N1, raw, no flow control, DTR and
  // RTS raised (where the device has them), with unread input discarded. False when the device
  // is missing, is not a terminal, or refuses the settings; the port then stays closed.
  bool OpenDevice(const std::string& device, std::int32_t baudRate);
  // Connects to gpsd and asks it for the NMEA sentences of endpoint.device (of every device it
  // serves when empty). False when gpsd cannot be reached.
  bool OpenGpsd(const gpsd::Endpoint& endpoint);
  bool IsOpen() const { return fd_ >= 0; }

  // Copies what has arrived, at most size bytes, without waiting. Returns the number of bytes
  // (0 when nothing is waiting), or -1 when the port was closed or the device has gone (through
  // gpsd: gpsd closed the connection or reported the device gone).
  long Read(unsigned char* buffer, std::size_t size);
  // Sleeps until data arrives (Data), Interrupt is called (Closed), the device goes away (Gone),
  // or timeoutMs pass (Timeout; a negative timeoutMs waits without limit).
  WaitResult Wait(int timeoutMs = -1);
  // Sleeps for ms. False when Interrupt was called (before or meanwhile).
  bool Pause(int ms);
  // Any thread: wakes a pending Wait and makes every later Wait and Read report the end. The
  // descriptors stay valid until Close, so a thread still inside Read or Wait is safe.
  void Interrupt();
  // Releases the device. Only once no other thread uses the port.
  void Close();

 private:
  bool Begin(int fd);
  long ReadGpsd(unsigned char* buffer, std::size_t size);

  int fd_ = -1;
  int wakeFd_ = -1;
  bool hungUp_ = false;  // the line has hung up: once the waiting bytes are read, it has gone
  std::atomic<bool> interrupted_{false};
  // Through gpsd: the sentences taken from the connection and not read yet.
  std::optional<gpsd::NmeaFilter> gpsd_;
  std::string sentences_;
  std::size_t sentencesRead_ = 0;
};

}  // namespace serial
