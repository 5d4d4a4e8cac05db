#include "net/connection.h"

#include <cstdlib>

#include "platform/http.h"
#include "platform/wm.h"

namespace {

constexpr long kConnectionTimeoutMs = 25000;
// The proxy name is kept in a buffer of 128 characters with its terminator.
constexpr std::size_t kProxyNameMaxChars = 127;

constexpr const char* kProbeUrl = "http://www.kestova.net/";
constexpr const char* kFeedUrl = "http://qirn.kestova.net/cases/QIRNDATA.kml";
constexpr const char* kMapServiceUrl = "http://maps.kestova.net";

std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string ProbeUrl() { return FromEnvironment("QIRN_PROBE_URL", kProbeUrl); }
std::string FeedUrl() { return FromEnvironment("QIRN_FEED_URL", kFeedUrl); }
std::string MapServiceUrl() { return FromEnvironment("QIRN_MAP_URL", kMapServiceUrl); }

bool ConnectInternet(InternetAccess* access) {
  // Every transfer of the program follows this call: from here on each one gives way at once
  // when the user closes the screen or presses Ctrl+Q.
  http::SetAbandonCheck(&wm::WatchForQuit);
  wm::WaitCursor wait;
  const std::string probe = ProbeUrl();
  if (!http::Probe(probe, kConnectionTimeoutMs)) return false;
  const std::string proxy = http::ProxyFor(probe);
  if (proxy.empty()) {
    access->accessType = INTERNET_OPEN_TYPE_DIRECT;
    access->proxyName.clear();
  } else {
    access->accessType = INTERNET_OPEN_TYPE_PROXY;
    access->proxyName = proxy.substr(0, kProxyNameMaxChars);
  }
  return true;
}
