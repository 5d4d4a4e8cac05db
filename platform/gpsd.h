// gpsd, the Linux GPS daemon, reached through its JSON socket protocol over plain TCP. The
// program asks it for the receivers' own NMEA sentences, so what arrives is what the device sent.
//
// The exchange (one JSON object or one NMEA sentence a line, each ending in CR LF):
//   gpsd, on connection:  {"class":"VERSION",...}
//   client:               ?DEVICES;
//   gpsd:                 {"class":"DEVICES","devices":[{"class":"DEVICE","path":"/dev/ttyUSB0",...},...]}
//   client:               ?WATCH={"enable":true,"nmea":true[,"device":"/dev/ttyUSB0"]}
//   gpsd:                 {"class":"DEVICES",...} {"class":"WATCH",...}, then the sentences,
//                         and {"class":"DEVICE","path":...,"activated":0} when a device goes.
// Nothing gpsd sends is trusted: lines are bounded, JSON is parsed without exceptions and every
// member is type-checked, and every wait has a time limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gpsd {

// The gpsd asked whether it serves a port's device, unless QIRN_GPSD gives another HOST:PORT.
inline constexpr std::string_view kLocalAddress = "127.0.0.1:2947";
// Longest line taken from gpsd; a longer one is dropped whole.
inline constexpr std::size_t kMaxLine = 16384;

struct Endpoint {
  std::string host;
  std::string port;
  std::string device;  // the one device to watch; empty: every device gpsd serves
};

// "HOST:PORT" (HOST a name, an IPv4 address, or an IPv6 address in brackets).
std::optional<Endpoint> ParseAddress(std::string_view text);
// "gpsd://HOST:PORT" or "gpsd://HOST:PORT/DEVICE" (DEVICE an absolute path).
std::optional<Endpoint> ParseUrl(std::string_view text);
bool IsUrl(std::string_view text);
// QIRN_GPSD when it holds a valid HOST:PORT, else kLocalAddress.
Endpoint LocalEndpoint();

// A connected, non-blocking TCP socket to endpoint within timeoutMs, or -1.
int Connect(const Endpoint& endpoint, int timeoutMs);
// Sends the watch request for endpoint.device (every device when empty). False when it could
// not be written within timeoutMs.
bool SendWatch(int socket, const std::string& device, int timeoutMs);
// The device paths the gpsd at endpoint reports, asked within timeoutMs in all; empty when
// nothing answers in time or the answer is not a device list.
std::vector<std::string> ListDevices(const Endpoint& endpoint, int timeoutMs);
// The one of paths that names the same device as device: the same path, or the same character
// device under another name.
std::optional<std::string> MatchingDevice(const std::string& device, const std::vector<std::string>& paths);

// Splits what gpsd sends into lines and keeps the NMEA sentences, each ending in CR LF; reads
// the JSON lines for the end of the watched device.
class NmeaFilter {
 public:
  explicit NmeaFilter(std::string device = {}) : device_(std::move(device)) {}
  // Takes bytes as they arrived; appends every complete sentence to sentences.
  void Push(const char* bytes, std::size_t size, std::string* sentences);
  // gpsd reported that the watched device has gone.
  bool DeviceGone() const { return deviceGone_; }

 private:
  void TakeLine(std::string* sentences);

  std::string device_;
  std::string line_;
  bool overlong_ = false;  // the current line passed kMaxLine: dropped up to its end
  bool deviceGone_ = false;
};

// The device paths of one line of gpsd's answer when it is a DEVICES object; else empty.
std::vector<std::string> DevicePathsOf(std::string_view line);

}  // namespace gpsd
