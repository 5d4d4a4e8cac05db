/*
 * Performs HTTP and HTTPS GETs through libcurl with process-wide settings held in statics:
 * timeouts, a trusted-certificate file, a test failure switch and an abandon check. Get follows
 * redirects itself. Each hop is a fresh easy handle made by NewSession and set up by GetOnce, then
 * run by Perform through a multi handle so the abandon check is asked at least every 50 ms, and
 * all hops share the deadline of the total timeout. Bodies of 2xx answers go to the caller's sink
 * under a byte limit, the header callback keeps the final answer's ETag, and OutcomeOf maps curl's
 * codes and the transfer's flags to an Outcome.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

namespace http {
namespace {

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// How often the abandon check is asked while nothing arrives.
constexpr int kAbandonCheckMs = 50;

// Guards the timeouts and the certificate path; the two flags below are atomics instead.
std::mutex settingsMutex;
Timeouts currentTimeouts;
std::string trustedCertificates;
std::atomic<bool> failSessions{false};
// Stored atomically so it can be replaced while a transfer runs; each turn of Perform loads it
// again.
std::atomic<AbandonCheck> abandonCheck{nullptr};

bool GlobalInit() {
  static std::once_flag once;
  static bool ready = false;
  // curl_global_init runs once; if it fails, every later session fails too.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

std::string TrustedCertificates() {
  std::lock_guard lock(settingsMutex);
  return trustedCertificates;
}

// A client for one address with everything every request shares: the proxy, time-outs, the
// protocols allowed (http and https; redirects are followed by Get itself), certificate checks.
CurlHandle NewSession(const std::string& url, const std::string& proxy, const Timeouts& timeouts) {
  if (!GlobalInit()) return nullptr;
  CurlHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // Keeps libcurl from using signals, which threads sharing the process would otherwise receive.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // libcurl does not follow redirects here, so Get can check each target first.
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  // libcurl reads an empty proxy string as no proxy.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
  // The proxy decision above is final: no host list of the environment overrides it.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOPROXY, "") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeouts.totalMs) == CURLE_OK;
  // The transfer is aborted when it stays below stallBytesPerSecond for stallSeconds.
  ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, timeouts.stallBytesPerSecond) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  // The value 2 requires the certificate's name to match the host.
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  const std::string trusted = TrustedCertificates();
  // Without a file set, libcurl uses its default certificate store.
  if (!trusted.empty()) ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, trusted.c_str()) == CURLE_OK;
  // On any failed option the handle is freed and null returned.
  if (!ok) return nullptr;
  return curl;
}

// Runs the prepared transfer to its end, asking the abandon check between waits. `*abandoned`
// tells whether it was given up.
CURLcode Perform(CURL* curl, bool* abandoned) {
  *abandoned = false;
  MultiHandle multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_FAILED_INIT;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      // Drains every message; the result comes only from this handle's DONE message and stays
      // CURLE_FAILED_INIT when none is found.
      while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
      }
      break;
    }
    const AbandonCheck check = abandonCheck.load();
    // An abandoned transfer leaves the result at CURLE_FAILED_INIT; callers go by *abandoned
    // instead.
    if (check && check()) {
      *abandoned = true;
      break;
    }
    // Waits up to 50 ms for socket activity, so the abandon check is asked at least that often.
    if (curl_multi_poll(multi.get(), nullptr, 0, kAbandonCheckMs, nullptr) != CURLM_OK) break;
  }
  // The easy handle leaves the multi handle before that is freed; the caller still owns it and
  // reads its info afterwards.
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", independent of the locale.
std::string HttpDate(std::time_t t) {
  // Fixed English names, looked up by index, keep the date independent of the locale.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  // gmtime_r fails for times it cannot convert; the empty result makes the caller leave the header
  // out.
  if (!gmtime_r(&t, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
    return {};
  }
  char text[64];
  // The date takes 29 characters, well within the 64-byte buffer.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// An ETag is sent back in a header: only printable ASCII without blanks, and not too long.
bool UsableEtag(std::string_view value) {
  if (value.empty() || value.size() > kMaxEtagLength) return false;
  for (const char ch : value) {
    // Allowing only 0x21 to 0x7E keeps out CR, LF and spaces, so the value cannot end the header
    // line or add another one.
    if (ch < 0x21 || ch > 0x7E) return false;
  }
  return true;
}

// Only text is lowered, so the prefix must be given in lower case: "HTTP/1.1 200" matches "http/".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The end also loses CR and LF, since header lines arrive with their line ending.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Shared by both callbacks through their user pointer; it lives on GetOnce's stack for the whole
// transfer.
struct Transfer {
  CURL* curl = nullptr;
  const Sink* sink = nullptr;
  std::size_t maxBytes = 0;
  std::size_t bytes = 0;    // of a 2xx body, handed to the sink
  std::size_t dropped = 0;  // of any other body
  bool tooLarge = false;
  bool sinkFailed = false;
  std::string etag;
};

// libcurl's item size is always 1, so the count named size here is the byte count.
std::size_t OnBody(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  // The status is read on each chunk, so only 2xx bodies reach the sink; redirect and error bodies
  // are only counted.
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status < 300;
  std::size_t& count = success ? t->bytes : t->dropped;
  // The check uses a subtraction so the sum cannot overflow: with a limit of 1000, 900 counted and
  // 200 arriving, 200 > 100. Returning less than size makes libcurl fail with CURLE_WRITE_ERROR,
  // which OutcomeOf reads through the flags.
  if (size > t->maxBytes - count) {
    t->tooLarge = true;
    return 0;
  }
  count += size;
  if (success && !(*t->sink)(data, size)) {
    t->sinkFailed = true;
    return 0;
  }
  return size;
}

// Header lines of every answer, redirects included; only the last answer's ETag is kept.
std::size_t OnHeader(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size);
  // A status line opens each answer, so an ETag from an earlier answer is dropped.
  if (StartsWithNoCase(line, "http/")) {
    t->etag.clear();
  } else if (StartsWithNoCase(line, "etag:")) {
    const std::string_view value = Trim(line.substr(5));
    // An unusable ETag clears the kept one instead of leaving an earlier value.
    t->etag = UsableEtag(value) ? std::string(value) : std::string();
  }
  return size;
}

Outcome OutcomeOf(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_OK:
      return Outcome::Ok;
    case CURLE_OPERATION_TIMEDOUT:
      return Outcome::TimedOut;
    // This code comes when the announced length passes CURLOPT_MAXFILESIZE_LARGE; a body that
    // grows past the limit comes as CURLE_WRITE_ERROR with tooLarge set.
    case CURLE_FILESIZE_EXCEEDED:
      return Outcome::TooLarge;
    case CURLE_WRITE_ERROR:
      if (t.tooLarge) return Outcome::TooLarge;
      if (t.sinkFailed) return Outcome::SinkFailed;
      return Outcome::Failed;
    default:
      return Outcome::Failed;
  }
}

bool IsRedirect(long status) {
  // Statuses such as 304 are not redirects, so a not-modified answer returns as it is.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect may lead to http or https, but never from https down to http.
bool RedirectAllowed(std::string_view from, std::string_view to) {
  // Any scheme other than http or https is refused.
  if (StartsWithNoCase(to, "https://")) return true;
  return StartsWithNoCase(to, "http://") && !StartsWithNoCase(from, "https://");
}

// One request of the chain, to `url` through `proxy`, with `timeouts`; the answer in *response,
// and the address it redirects to in *next (empty when it does not).
void GetOnce(const Request& request, const std::string& url, const std::string& proxy, const Timeouts& timeouts,
             const Sink& sink, Response* response, std::string* next) {
  // next is cleared first, so each early return means no redirect.
  next->clear();
  CurlHandle curl = NewSession(url, proxy, timeouts);
  if (!curl) {
    response->outcome = Outcome::SessionFailed;
    return;
  }
  CURL* c = curl.get();
  HeaderList headers;
  const auto addHeader = [&headers](const std::string& line) {
    // curl_slist_append returns the new head, or null with the old list still whole. For a
    // non-empty list the head is the same pointer, so the old one is released before reset to keep
    // reset from freeing it.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return false;
    static_cast<void>(headers.release());
    headers.reset(grown);
    return true;
  };
  bool ok = true;
  if (request.noCache) {
    ok = addHeader("Cache-Control: no-cache") && addHeader("Pragma: no-cache");
  }
  if (ok && request.ifModifiedSince != 0) {
    const std::string date = HttpDate(request.ifModifiedSince);
    // A time of 0 means no condition; a date that cannot be formatted only leaves the header out.
    if (!date.empty()) ok = addHeader("If-Modified-Since: " + date);
  }
  // An unusable ETag is not sent, and the request still goes ahead.
  if (ok && UsableEtag(request.ifNoneMatch)) ok = addHeader("If-None-Match: " + request.ifNoneMatch);

  Transfer transfer;
  transfer.curl = c;
  transfer.sink = &sink;
  transfer.maxBytes = request.maxBytes;
  // The limit is also given to libcurl, so an announced length above it fails before the body
  // arrives.
  const curl_off_t maxFileSize = static_cast<curl_off_t>(request.maxBytes);
  ok = ok && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  // An empty string accepts each encoding libcurl can decode; OnBody then counts the decoded
  // bytes.
  ok = ok && curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, maxFileSize) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  if (!request.userAgent.empty()) {
    ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str()) == CURLE_OK;
  }
  if (!ok) {
    response->outcome = Outcome::SessionFailed;
    return;
  }

  bool abandoned = false;
  const CURLcode code = Perform(c, &abandoned);
  response->status = 0;
  // The status is read even after a failure and stays 0 when no answer came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response->status);
  response->outcome = abandoned ? Outcome::Abandoned : OutcomeOf(code, transfer);
  response->bytes = transfer.bytes;
  response->etag = std::move(transfer.etag);
  const char* location = nullptr;
  // A redirect is taken only from a finished transfer with a redirect status; libcurl gives its
  // target as a full address.
  if (response->outcome == Outcome::Ok && IsRedirect(response->status) &&
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    *next = location;
  }
}

}  // namespace

void SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard lock(settingsMutex);
  currentTimeouts = timeouts;
}

Timeouts GetTimeouts() {
  std::lock_guard lock(settingsMutex);
  return currentTimeouts;
}

// Makes Get answer SessionFailed without touching the network.
void SetSessionFailureForTesting(bool fail) { failSessions.store(fail); }

void SetTrustedCertificatesForTesting(const std::string& pemFile) {
  std::lock_guard lock(settingsMutex);
  trustedCertificates = pemFile;
}

void SetAbandonCheck(AbandonCheck check) { abandonCheck.store(check); }

Response Get(const Request& request, const Sink& sink) {
  Response response;
  if (failSessions.load()) {
    response.outcome = Outcome::SessionFailed;
    return response;
  }
  const Timeouts timeouts = GetTimeouts();
  // One deadline covers the whole redirect chain.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.totalMs);
  std::string url = request.url;
  // An explicit proxy holds for the first address only; each redirect target gets its proxy from
  // ProxyFor.
  std::string proxy = request.proxy ? *request.proxy : ProxyFor(url);
  for (long redirects = 0;; ++redirects) {
    Timeouts hop = timeouts;
    // Rounding up turns a fraction of a millisecond left into 1 ms; at or past the deadline the
    // chain ends TimedOut, whatever earlier hops returned.
    hop.totalMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (hop.totalMs <= 0) {
      response.outcome = Outcome::TimedOut;
      return response;
    }
    std::string next;
    GetOnce(request, url, proxy, hop, sink, &response, &next);
    if (next.empty()) return response;
    // redirects counts the hops already followed, so after kMaxRedirects of them the next redirect
    // ends the chain as Failed, as does a disallowed target.
    if (redirects == kMaxRedirects || !RedirectAllowed(url, next)) {
      response.outcome = Outcome::Failed;
      return response;
    }
    url = std::move(next);
    proxy = ProxyFor(url);
  }
}

Response GetToMemory(const Request& request, std::string* body) {
  body->clear();
  // The body is cleared first, and this sink never fails.
  return Get(request, [body](const char* data, std::size_t size) {
    body->append(data, size);
    return true;
  });
}

bool Probe(const std::string& url, long timeoutMs) {
  Timeouts timeouts = GetTimeouts();
  // Both the connect time and the total time are set to timeoutMs.
  timeouts.connectMs = timeouts.totalMs = timeoutMs;
  CurlHandle curl = NewSession(url, ProxyFor(url), timeouts);
  if (!curl) return false;
  // With no body, the request is a HEAD.
  if (curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L) != CURLE_OK) return false;
  bool abandoned = false;
  const CURLcode code = Perform(curl.get(), &abandoned);
  if (abandoned) return false;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Counts as reachable when the transfer succeeded or any status came back, an error status
  // included; an abandoned probe is false.
  return code == CURLE_OK || status != 0;
}

}  // namespace http
