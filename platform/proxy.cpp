/*
 * Decides the proxy for an address. With libproxy it takes the desktop's answer from one shared
 * factory. Without libproxy, or when its answer is unusable, it uses the proxy environment
 * variables together with the no_proxy exclusions. Addresses are split only far enough to give the
 * scheme and host these rules compare, both lower-cased.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

#ifdef QIRN_HAVE_LIBPROXY
#include <proxy.h>

#include <mutex>
#endif

namespace http {
namespace {

// Only ASCII letters change; every other byte is kept.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets, user or port
};

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return parts;
  parts.scheme = Lower(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' before the path ends the user part.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // An unclosed bracket takes the rest as the host.
    rest = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  parts.host = Lower(rest);
  return parts;
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// no_proxy: hosts and domains separated by commas or blanks; "example.org" and ".example.org"
// both cover example.org and every host below it; "*" covers every host.
bool ExcludedFromProxy(const std::string& host) {
  std::string_view list = Env("no_proxy");
  if (list.empty()) list = Env("NO_PROXY");
  while (!list.empty()) {
    // Commas, spaces and tabs all separate entries; empty entries from repeated separators are
    // skipped.
    const std::size_t end = list.find_first_of(", \t");
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (entry.empty()) continue;
    const std::string domain = Lower(entry);
    if (host == domain) return true;
    // The dot before the suffix is required: ".example.org" covers a.example.org and example.org
    // but not badexample.org.
    if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string WithScheme(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return "http://" + std::string(proxy);
}

#ifdef QIRN_HAVE_LIBPROXY
// One libproxy factory for the process; its queries are serialised.
class DesktopProxies {
 public:
  DesktopProxies() : factory_(px_proxy_factory_new()) {}
  ~DesktopProxies() {
    if (factory_) px_proxy_factory_free(factory_);
  }
  DesktopProxies(const DesktopProxies&) = delete;
  DesktopProxies& operator=(const DesktopProxies&) = delete;

  // The first answer libcurl can use: "" for direct:// or a proxy address; no value when
  // libproxy has no usable answer.
  std::optional<std::string> Lookup(const std::string& url) {
    if (!factory_) return std::nullopt;
    std::lock_guard lock(mutex_);
    char** proxies = px_proxy_factory_get_proxies(factory_, url.c_str());
    if (!proxies) return std::nullopt;
    std::optional<std::string> chosen;
    // Entries are taken in libproxy's order; any that libcurl cannot use is skipped and the next
    // one tried.
    for (char** p = proxies; *p && !chosen; ++p) {
      const std::string entry(*p);
      const std::string scheme = Lower(entry.substr(0, entry.find("://")));
      if (scheme == "direct") {
        chosen = std::string();
      } else if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
                 scheme == "socks5" || scheme == "socks5h") {
        chosen = entry;
      } else if (scheme == "socks") {
        chosen = "socks5" + entry.substr(scheme.size());
      }
    }
    // The list is released here, whichever entry was chosen.
    px_proxy_factory_free_proxies(proxies);
    return chosen;
  }

 private:
  pxProxyFactory* factory_;
  std::mutex mutex_;
};
#endif

}  // namespace

std::string EnvironmentProxyFor(const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  std::string_view proxy;
  if (parts.scheme == "http") {
    proxy = Env("http_proxy");
  } else if (parts.scheme == "https") {
    proxy = Env("https_proxy");
    if (proxy.empty()) proxy = Env("HTTPS_PROXY");
  }
  // all_proxy applies when the scheme's own variable is unset, and to every other scheme.
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  // An excluded host is reached directly whatever the variables say.
  if (proxy.empty() || ExcludedFromProxy(parts.host)) return {};
  return WithScheme(proxy);
}

std::string ProxyFor(const std::string& url) {
#ifdef QIRN_HAVE_LIBPROXY
  // Created on the first call and shared by all later ones; when it gives no answer, the
  // environment decides.
  static DesktopProxies desktop;
  if (std::optional<std::string> answer = desktop.Lookup(url)) return *answer;
#endif
  return EnvironmentProxyFor(url);
}

}  // namespace http
