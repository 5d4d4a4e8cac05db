/*
 * Opens a numbered COM port either as a local serial device or as a gpsd connection, and serves
 * both through the same Read and Wait calls. Open maps the port name to a device path or gpsd URL,
 * and asks the local gpsd whether it serves an existing device. Otherwise it sets the tty up raw
 * at the requested speed. Both paths end in Begin, which stores the descriptor beside an eventfd
 * that Interrupt writes to, so that a blocked Wait or Pause returns. For gpsd, received chunks go
 * through the gpsd_ parser into sentences_, which Read hands out from sentencesRead_ before
 * receiving again.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace serial {
namespace {

// Time limits of a port behind gpsd: asking the local gpsd whether it serves a device, reaching
// a gpsd named in a port's variable, and sending it the watch request.
constexpr int kGpsdProbeMs = 1000;
constexpr int kGpsdConnectMs = 3000;
constexpr int kGpsdWatchMs = 1000;

using Clock = std::chrono::steady_clock;

// Clamped at 0 so that poll is never given a negative timeout, which would mean no limit, once the
// deadline has passed.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The device for COMn when QIRN_COMn is unset or empty, indexed by the digit n; for example COM3
// gives /dev/ttyS0.
constexpr std::array<const char*, kPortCount> kDefaultDevices = {
    "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/rfcomm0", "/dev/ttyS0",   "/dev/ttyACM1",
    "/dev/ttyUSB1", "/dev/rfcomm1", "/dev/ttyS1",   "/dev/ttyAMA0", "/dev/ttyUSB2",
};

struct SpeedRow {
  std::int32_t baud;
  speed_t speed;
};
// Any rate not listed here fails SpeedFor, and so fails both BaudRateSupported and OpenDevice.
constexpr std::array<SpeedRow, 11> kSpeeds = {{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

// Leaves *speed untouched when the rate is not listed.
bool SpeedFor(std::int32_t baudRate, speed_t* speed) {
  for (const auto& row : kSpeeds) {
    if (row.baud == baudRate) {
      *speed = row.speed;
      return true;
    }
  }
  return false;
}

// Raw 8N1 with no hardware or software flow control; CLOCAL ignores the modem lines. VMIN and
// VTIME of 0 make read return at once with whatever is waiting, which Read reports as 0 when
// nothing is.
bool ApplyLineSettings(int fd, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  // Raise DTR and RTS; a device without modem lines (a pseudo-terminal) refuses, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return false;
  // Settings and unread bytes outlive a close: start from an empty line.
  tcflush(fd, TCIOFLUSH);
  return true;
}

}  // namespace

std::string DeviceForPortName(std::string_view portName) {
  // Accepts "COM3:" as well as "COM3". Only a single digit passes, so COM10 and above yield an
  // empty string, which Open treats as failure.
  if (portName.size() == 5 && portName.back() == ':') portName.remove_suffix(1);
  if (portName.size() != 4 || portName.substr(0, 3) != "COM" || portName[3] < '0' ||
      portName[3] > '9') {
    return {};
  }
  const int n = portName[3] - '0';
  const std::string variable = "QIRN_COM" + std::to_string(n);
  // A set variable replaces the default and may hold a gpsd URL rather than a path.
  if (const char* set = std::getenv(variable.c_str()); set != nullptr && *set != '\0') return set;
  return kDefaultDevices[static_cast<std::size_t>(n)];
}

bool BaudRateSupported(std::int32_t baudRate) {
  speed_t speed;
  return SpeedFor(baudRate, &speed);
}

Port::~Port() { Close(); }

bool Port::Open(std::string_view portName, std::int32_t baudRate) {
  const std::string device = DeviceForPortName(portName);
  if (device.empty()) return false;
  if (gpsd::IsUrl(device)) {
    const auto endpoint = gpsd::ParseUrl(device);
    return endpoint && OpenGpsd(*endpoint);
  }
  // Only a device that exists can be gpsd's: a missing one costs no question.
  struct stat node{};
  if (::stat(device.c_str(), &node) != 0) return false;
  gpsd::Endpoint local = gpsd::LocalEndpoint();
  // When the local gpsd lists a matching device, the data is read from gpsd instead of the device
  // being opened directly.
  if (auto served = gpsd::MatchingDevice(device, gpsd::ListDevices(local, kGpsdProbeMs))) {
    local.device = std::move(*served);
    return OpenGpsd(local);
  }
  return OpenDevice(device, baudRate);
}

// Takes ownership of fd and closes it itself when the eventfd cannot be made, so callers must not
// close it again. It also clears the hang-up and interrupt state left from an earlier open.
bool Port::Begin(int fd) {
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  wakeFd_ = wake;
  hungUp_ = false;
  interrupted_.store(false);
  return true;
}

bool Port::OpenGpsd(const gpsd::Endpoint& endpoint) {
  Close();
  const int fd = gpsd::Connect(endpoint, kGpsdConnectMs);
  if (fd < 0) return false;
  if (!gpsd::SendWatch(fd, endpoint.device, kGpsdWatchMs)) {
    ::close(fd);
    return false;
  }
  if (!Begin(fd)) return false;
  // Set only after Begin succeeds, so a failed open leaves the port closed and not in gpsd mode.
  gpsd_.emplace(endpoint.device);
  return true;
}

bool Port::OpenDevice(const std::string& device, std::int32_t baudRate) {
  Close();
  speed_t speed;
  if (!SpeedFor(baudRate, &speed)) return false;
  // O_NOCTTY keeps the device from becoming the controlling terminal; the isatty check below
  // rejects plain files.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd) || !ApplyLineSettings(fd, speed)) {
    ::close(fd);
    return false;
  }
  return Begin(fd);
}

long Port::Read(unsigned char* buffer, std::size_t size) {
  if (fd_ < 0 || interrupted_.load()) return -1;
  if (gpsd_) return ReadGpsd(buffer, size);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno == EINTR) continue;
    // 0 means no data yet; after Wait has seen a hang-up, it means the end instead.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return hungUp_ ? -1 : 0;  // VMIN 0
    return -1;  // EIO: the device has gone
  }
}

long Port::ReadGpsd(unsigned char* buffer, std::size_t size) {
  // The buffer is refilled only once every parsed byte has been handed out; one chunk may yield no
  // sentence or several.
  if (sentencesRead_ == sentences_.size()) {
    sentences_.clear();
    sentencesRead_ = 0;
    if (gpsd_->DeviceGone()) return -1;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        gpsd_->Push(chunk, static_cast<std::size_t>(n), &sentences_);
        break;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return hungUp_ ? -1 : 0;
      return -1;  // gpsd closed the connection
    }
    if (sentences_.empty()) return gpsd_->DeviceGone() ? -1 : 0;
  }
  // Bytes beyond size stay buffered; with 100 buffered and size 64, this call returns 64 and the
  // next returns 36.
  const std::size_t n = std::min(size, sentences_.size() - sentencesRead_);
  std::copy_n(sentences_.data() + sentencesRead_, n, buffer);
  sentencesRead_ += n;
  return static_cast<long>(n);
}

Port::WaitResult Port::Wait(int timeoutMs) {
  if (fd_ < 0) return WaitResult::Closed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (interrupted_.load()) return WaitResult::Closed;
    // Parsed but unread sentences count as data even when the socket is quiet; otherwise Wait
    // could block while Read still had bytes.
    if (gpsd_ && sentencesRead_ < sentences_.size()) return WaitResult::Data;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs < 0 ? -1 : RemainingMs(deadline));
    if (n == 0) return WaitResult::Timeout;
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Gone;
    }
    // A readable eventfd means Interrupt was called.
    if (fds[1].revents != 0 || interrupted_.load()) return WaitResult::Closed;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
    // Data still waiting beside a hang-up is read first; the read after it reports the end.
    if (fds[0].revents & POLLIN) return WaitResult::Data;
    // A hang-up with no data left ends the port; any other event loops back to poll.
    if (hungUp_) return WaitResult::Gone;
  }
}

// True only when the whole time passes without an interrupt; false when the port is not open or
// poll fails.
bool Port::Pause(int ms) {
  if (wakeFd_ < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (interrupted_.load()) return false;
    pollfd wake{wakeFd_, POLLIN, 0};
    const int n = ::poll(&wake, 1, RemainingMs(deadline));
    if (n == 0) return !interrupted_.load();
    if (n > 0 || errno != EINTR) return false;
  }
}

void Port::Interrupt() {
  interrupted_.store(true);
  if (wakeFd_ >= 0) {
    // Adds one to the eventfd counter. Nothing here reads it back, so it stays readable until
    // Close, and every later Wait or Pause returns at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

// Setting the descriptors to -1 means a second Close, such as the destructor's, closes nothing.
// interrupted_ stays set until the next Begin.
void Port::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  fd_ = -1;
  wakeFd_ = -1;
  gpsd_.reset();
  sentences_.clear();
  sentencesRead_ = 0;
}

}  // namespace serial
