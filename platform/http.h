// The HTTP client: GET of one address over libcurl, the body handed piece by piece to the caller,
// with connect, stall and total time-outs, a bounded number of redirects (never from https down
// to http, each address reached through the proxy that applies to it), a cap on the body's
// size, certificate verification for HTTPS, compressed transfer, conditional requests. A
// transfer gives way as soon as the program is asked to end (SetAbandonCheck). Any thread may
// call it; calls share no state but the time-outs and the abandon check.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace http {

inline constexpr std::size_t kDefaultMaxBytes = 64u * 1024u * 1024u;
inline constexpr long kMaxRedirects = 5;
// The longest ETag kept from an answer; a longer one is ignored.
inline constexpr std::size_t kMaxEtagLength = 256;

struct Request {
  std::string url;
  std::string userAgent;
  // Asks every cache on the way for a fresh answer from the server.
  bool noCache = false;
  // Validators of a copy already held: sent as If-Modified-Since (when not 0) and
  // If-None-Match (when not empty).
  std::time_t ifModifiedSince = 0;
  std::string ifNoneMatch;
  // The largest body accepted, after decompression; a larger answer fails with TooLarge.
  std::size_t maxBytes = kDefaultMaxBytes;
  // No value: the proxy that applies to the address (ProxyFor). Empty: direct. Otherwise the
  // proxy to use, "host:port" or "scheme://host:port". It is the decision for this address only:
  // an address redirected to is always reached through the proxy that applies to it.
  std::optional<std::string> proxy;
};

enum class Outcome {
  Ok,             // the transfer completed; the status tells what the server answered
  SessionFailed,  // no client could be set up
  TimedOut,       // the connect, stall or total time-out passed
  Abandoned,      // given up because the program was asked to end
  TooLarge,       // the body exceeded maxBytes
  SinkFailed,     // the caller's sink refused a piece
  Failed,         // anything else: no such host, refused, broken or truncated transfer, TLS,
                  // too many redirects, a redirect from https to http or to another scheme
};

struct Response {
  Outcome outcome = Outcome::Failed;
  long status = 0;      // the final HTTP status, 0 when no answer arrived
  std::string etag;     // the final answer's ETag, empty when none or unusable
  std::size_t bytes = 0;  // body bytes received (of a 2xx answer)

  bool Answered() const { return status != 0; }
  bool Succeeded() const { return outcome == Outcome::Ok && status >= 200 && status < 300; }
  bool NotModified() const { return outcome == Outcome::Ok && status == 304; }
};

// Receives the body of a 2xx answer piece by piece; returns false to stop the transfer. The
// bodies of other answers (error pages) are read and dropped, never handed to the sink.
using Sink = std::function<bool(const char* data, std::size_t size)>;

Response Get(const Request& request, const Sink& sink);
// The body of a 2xx answer into *body (emptied first).
Response GetToMemory(const Request& request, std::string* body);

// Whether the server or proxy for the address answers at all (any status) within timeoutMs.
// A host that cannot be resolved answers false at once, and so does an abandoned probe.
bool Probe(const std::string& url, long timeoutMs);

// Asked several times a second while a transfer or probe runs, on the calling thread; true
// abandons it (Outcome::Abandoned) within a fraction of a second. None: transfers run to their
// end or time-out.
using AbandonCheck = bool (*)();
void SetAbandonCheck(AbandonCheck check);

// The proxy that applies to the address the way the desktop decides it (libproxy where the
// program is built with it, else the standard proxy environment variables): "" for a direct
// connection, else the proxy as "scheme://host:port".
std::string ProxyFor(const std::string& url);
// The decision from the environment alone: http_proxy (lower case only) for http addresses,
// https_proxy or HTTPS_PROXY for https, then all_proxy or ALL_PROXY; no_proxy or NO_PROXY lists
// hosts and domains reached directly ("*" for all).
std::string EnvironmentProxyFor(const std::string& url);

struct Timeouts {
  long connectMs = 25000;
  // For a whole request, its redirects included.
  long totalMs = 300000;
  // A transfer that moves fewer than stallBytesPerSecond on average over stallSeconds (waiting
  // for the answer included) has stalled and fails as timed out.
  long stallBytesPerSecond = 4;
  long stallSeconds = 30;
};
// The time-outs of every later request (tests shorten them).
void SetTimeouts(const Timeouts& timeouts);
Timeouts GetTimeouts();

// Makes every later Get fail with SessionFailed while set, as a client that cannot be created
// would (tests reach the callers' handling of it). Probe is not affected.
void SetSessionFailureForTesting(bool fail);
// Certificates of the authorities trusted for HTTPS in place of the system's, for loopback
// servers of tests; empty restores the system's.
void SetTrustedCertificatesForTesting(const std::string& pemFile);

}  // namespace http
