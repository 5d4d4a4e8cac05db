#include "platform/gpsd.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace gpsd {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// The most a device list may take in all before the answer counts as none.
constexpr std::size_t kMaxAnswer = 4 * kMaxLine;

// Rounds down to whole milliseconds and gives 0 once the deadline has passed, so poll then returns
// at once.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until deadline. True when one of them came.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return true;
    // A signal that interrupts poll restarts it with the time then left; a timeout or any other
    // error gives false.
    if (n == 0 || errno != EINTR) return false;
  }
}

bool WriteAll(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    // send may write only part of the text, and the rest is sent on the next turn. With
    // MSG_NOSIGNAL, a closed peer gives an error here instead of SIGPIPE. A return of 0 ends the
    // loop with false.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A JSON object of one line, or a discarded value.
Json ParseObject(std::string_view line) {
  // With exceptions off, invalid JSON yields a discarded value instead of throwing; non-objects
  // are turned into a discarded value too, so callers check one thing.
  Json value = Json::parse(line, nullptr, false);
  if (!value.is_object()) return Json(Json::value_t::discarded);
  return value;
}

bool HasClass(const Json& object, std::string_view name) {
  const auto it = object.find("class");
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

// Closes a socket when the scope ends unless released.
class SocketGuard {
 public:
  explicit SocketGuard(int fd) : fd_(fd) {}
  ~SocketGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1, so the destructor no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int ConnectTo(const addrinfo& address, Clock::time_point deadline) {
  // Non-blocking from creation, so connect returns EINPROGRESS instead of blocking; CLOEXEC keeps
  // the socket out of child processes.
  SocketGuard fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol));
  if (fd.get() < 0) return -1;
  if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
    // Writability after EINPROGRESS means the attempt has ended, either way, and SO_ERROR tells
    // which. On every failure path the guard closes the socket.
    if (errno != EINPROGRESS || !WaitFor(fd.get(), POLLOUT, deadline)) return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  }
  return fd.release();
}

}  // namespace

std::optional<Endpoint> ParseAddress(std::string_view text) {
  Endpoint e;
  std::size_t colon;
  // A bracketed IPv6 host: "[::1]:2947" gives host "::1", and the colon is the character right
  // after ']'.
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    e.host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.find(':');
    // Without brackets there must be exactly one colon, so a bare IPv6 address is rejected.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    e.host = std::string(text.substr(0, colon));
  }
  const std::string_view port = text.substr(colon + 1);
  // At most five digits keeps the value below 100000, so the unsigned sum cannot overflow before
  // the range check; "0" and "65536" are rejected.
  if (e.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  for (char c : e.host) {
    // Rejects control characters, space, '/', DEL and any non-ASCII byte in the host.
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || static_cast<unsigned char>(c) >= 0x7F) {
      return std::nullopt;
    }
  }
  // The port is rewritten from the number, so "02947" becomes "2947".
  e.port = std::to_string(value);
  return e;
}

bool IsUrl(std::string_view text) { return text.starts_with("gpsd://"); }

std::optional<Endpoint> ParseUrl(std::string_view text) {
  if (!IsUrl(text)) return std::nullopt;
  text.remove_prefix(7);
  const std::size_t slash = text.find('/');
  // With no slash, npos makes the substring the whole rest.
  auto e = ParseAddress(text.substr(0, slash));
  if (!e) return std::nullopt;
  if (slash != std::string_view::npos) {
    e->device = std::string(text.substr(slash));
    if (e->device == "/") return std::nullopt;
    for (char c : e->device) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
  }
  return e;
}

Endpoint LocalEndpoint() {
  if (const char* set = std::getenv("QIRN_GPSD"); set != nullptr) {
    if (auto e = ParseAddress(set)) return *e;
  }
  // kLocalAddress is a valid HOST:PORT, so this optional holds a value.
  return *ParseAddress(kLocalAddress);
}

int Connect(const Endpoint& endpoint, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV treats the port as a number and skips a service-name lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Tries the resolved addresses in order until one connects or the shared deadline runs out.
  for (const addrinfo* a = found; a != nullptr && fd < 0 && RemainingMs(deadline) > 0; a = a->ai_next) {
    fd = ConnectTo(*a, deadline);
  }
  ::freeaddrinfo(found);
  return fd;
}

bool SendWatch(int socket, const std::string& device, int timeoutMs) {
  Json watch = {{"enable", true}, {"nmea", true}};
  if (!device.empty()) watch["device"] = device;
  // The dump is compact and on one line, and replaces invalid UTF-8 in the device instead of
  // throwing; the newline ends the request.
  const std::string request =
      "?WATCH=" + watch.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  return WriteAll(socket, request, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

std::vector<std::string> DevicePathsOf(std::string_view line) {
  std::vector<std::string> paths;
  const Json object = ParseObject(line);
  if (object.is_discarded() || !HasClass(object, "DEVICES")) return paths;
  const auto devices = object.find("devices");
  if (devices == object.end() || !devices->is_array()) return paths;
  for (const Json& device : *devices) {
    if (!device.is_object()) continue;
    const auto path = device.find("path");
    if (path != device.end() && path->is_string()) paths.push_back(path->get<std::string>());
  }
  return paths;
}

std::vector<std::string> ListDevices(const Endpoint& endpoint, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  SocketGuard fd(Connect(endpoint, timeoutMs));
  if (fd.get() < 0 || !WriteAll(fd.get(), "?DEVICES;\n", deadline)) return {};
  std::string answer;
  std::size_t scanned = 0;
  char chunk[4096];
  // Reading stops once the answer reaches kMaxAnswer (65536 bytes), at the deadline, or when the
  // peer closes or fails.
  while (answer.size() < kMaxAnswer && WaitFor(fd.get(), POLLIN, deadline)) {
    const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
    // scanned marks the start of the first line not yet looked at, so each line is parsed once
    // across reads. Lines before the DEVICES object, such as VERSION, are skipped, and a trailing
    // CR counts as JSON whitespace.
    for (std::size_t end; (end = answer.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
      const std::string_view line = std::string_view(answer).substr(scanned, end - scanned);
      if (line.size() > kMaxLine) continue;
      const Json object = ParseObject(line);
      if (!object.is_discarded() && HasClass(object, "DEVICES")) return DevicePathsOf(line);
    }
  }
  // No DEVICES line in time gives the same empty result as an empty list.
  return {};
}

std::optional<std::string> MatchingDevice(const std::string& device, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path == device) return path;
  }
  struct stat own{};
  // Otherwise the device number decides: a link such as a by-id name, which stat follows, matches
  // the listed node with the same st_rdev. Only character devices are compared, and a failed stat
  // or an empty list gives none.
  if (paths.empty() || ::stat(device.c_str(), &own) != 0 || !S_ISCHR(own.st_mode)) return std::nullopt;
  for (const std::string& path : paths) {
    struct stat other{};
    if (::stat(path.c_str(), &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == own.st_rdev) return path;
  }
  return std::nullopt;
}

// Bytes gather into line_ until a newline. On the byte after kMaxLine (the 16385th), the line is
// cleared and overlong_ is set, and later bytes are skipped until the newline, which drops the
// line and starts the next one fresh.
void NmeaFilter::Push(const char* bytes, std::size_t size, std::string* sentences) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      // A line still open at the end of the bytes stays in line_ for the next Push.
      if (!overlong_) TakeLine(sentences);
      line_.clear();
      overlong_ = false;
    } else if (!overlong_) {
      if (line_.size() == kMaxLine) {
        overlong_ = true;
        line_.clear();
      } else {
        line_ += c;
      }
    }
  }
}

void NmeaFilter::TakeLine(std::string* sentences) {
  std::string_view line = line_;
  // The CR is stripped so each sentence ends in exactly one CR LF, whether gpsd sent LF or CR LF.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with('$')) {
    sentences->append(line);
    sentences->append("\r\n");
    return;
  }
  // DEVICE objects are read only when one device is watched; otherwise JSON lines are dropped.
  if (device_.empty() || !line.starts_with('{')) return;
  const Json object = ParseObject(line);
  if (object.is_discarded() || !HasClass(object, "DEVICE")) return;
  const auto path = object.find("path");
  const auto activated = object.find("activated");
  if (path == object.end() || !path->is_string() || path->get_ref<const std::string&>() != device_) return;
  // Only "activated" equal to 0 marks the device gone; once set, the flag stays set.
  if (activated != object.end() && activated->is_number() && activated->get<double>() == 0.0) {
    deviceGone_ = true;
  }
}

}  // namespace gpsd
