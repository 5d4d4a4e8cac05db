// The HTTP client against loopback servers: statuses, redirects, time-outs, size cap, broken
// transfers, validators, compression, proxies.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/loopback.h"

namespace {

using namespace std::chrono_literals;

// Every byte, not only reserved ones, becomes %XX in upper-case hex (a space gives %20, a double
// quote %22); hex holds the percent sign, two digits and the terminator.
std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (const unsigned char ch : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    out += hex;
  }
  return out;
}

// Each test gets a fresh loopback server whose routes are all registered in SetUp before
// server_.Start(). Members are destroyed in reverse order, so server_ stops and joins its thread
// before slow_ goes away, and environment_, built first, has already cleared the proxy variables
// before any request.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetTimeouts changes process-wide state, so every test starts from the same values and
    // TearDown puts back the default.
    http::SetTimeouts(http::Timeouts{2000, 2000});
    auto& s = server_.server();
    s.Get("/feed", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("ETag", "\"v1\"");
      res.set_content("<kml/>", "application/xml");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>no such page</html>", "text/html");
    });
    s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("<html>server error</html>", "text/html");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      // The redirect carries its own ETag so the test can tell it from the one /feed sends.
      res.set_header("ETag", "\"redirect\"");
      res.set_redirect("/feed");
    });
    // Redirects to itself without end; only the client's redirect limit stops it.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    // A redirect to a non-HTTP scheme, which the client must not follow.
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer for up to five seconds unless TearDown opens the gate first, so a client
      // that gave up does not keep the server thread blocked for the full time.
      slow_.Wait(5s);
      res.set_content("late", "text/plain");
    });
    s.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/xml", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("<kml>", 5);
        return false;  // the connection is dropped after 5 of the 1000 bytes announced
      });
    });
    s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
      // Chunked, with no Content-Length, so the client learns the size only while reading; pieces
      // are at most 1000 bytes, so bytes=5001 gives five pieces of 1000 and a last one of 1.
      const std::size_t total = std::stoul(req.get_param_value("bytes"));
      res.set_chunked_content_provider("application/octet-stream",
                                       [total, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                         const std::string piece(std::min<std::size_t>(1000, total - sent), 'x');
                                         sent += piece.size();
                                         sink.write(piece.data(), piece.size());
                                         if (sent == total) sink.done();
                                         return true;
                                       });
    });
    s.Get("/announced", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.get_param_value("bytes"));
      // Content-Length announces the full size up front; each call writes up to 4096 bytes of 'y'
      // whatever the offset.
      res.set_content_provider(total, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::string piece(std::min<std::size_t>(length, 4096), 'y');
                                 static_cast<void>(offset);
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    s.Get("/conditional", [](const httplib::Request& req, httplib::Response& res) {
      // 304 only for an exact match of the validator /feed hands out; any other value, or no
      // header, gets the full body.
      if (req.get_header_value("If-None-Match") == "\"v1\"") {
        res.status = 304;
        res.set_header("ETag", "\"v1\"");
        return;
      }
      res.set_header("ETag", "\"v1\"");
      res.set_content("<kml/>", "application/xml");
    });
    s.Get("/gzip", [](const httplib::Request& req, httplib::Response& res) {
      // Without zeros the body is a short document; with zeros=N it is N zero bytes, which
      // compress to very little.
      const std::string body = req.get_param_value("zeros").empty()
                                   ? std::string("<kml><Document/></kml>")
                                   : std::string(std::stoul(req.get_param_value("zeros")), '\0');
      // The 406 means GzipIsDecoded also checks that the client offers gzip in Accept-Encoding.
      if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        res.status = 406;
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzip(body), "application/vnd.google-earth.kml+xml");
    });
    // The same service under its other loopback name.
    s.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(server_.port()) + "/feed");
    });
    AddDribble(s, "/dribble", 1, 300ms, 100);      // about 3 bytes a second
    AddDribble(s, "/steady", 64, 100ms, 20);       // 640 bytes a second for two seconds
    // Echoes the value parameter as the ETag, so a test can feed the client any validator.
    s.Get("/etag", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("ETag", req.get_param_value("value"));
      res.set_content("x", "text/plain");
    });
    server_.Start();
  }
  void TearDown() override {
    // The gate opens first so a /slow handler still waiting returns before server_ is stopped; the
    // other calls reset process-wide client settings a test may have changed.
    slow_.Open();
    http::SetTimeouts(http::Timeouts{});
    http::SetSessionFailureForTesting(false);
    http::SetAbandonCheck(nullptr);
  }

  http::Request RequestFor(const std::string& path) {
    http::Request request;
    request.url = server_.Url(path);
    return request;
  }

  // Declared before server_ so that it is built earlier and destroyed later than the servers.
  ProxyEnvironment environment_;
  Gate slow_;
  LoopbackServer server_;
};

TEST_F(HttpTest, SuccessfulAnswerDeliversBodyAndEtag) {
  std::string body;
  const http::Response response = http::GetToMemory(RequestFor("/feed"), &body);
  EXPECT_TRUE(response.Succeeded());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(body, "<kml/>");
  // bytes counts the body delivered, six for "<kml/>".
  EXPECT_EQ(response.bytes, 6u);
  EXPECT_EQ(response.etag, "\"v1\"");
}

TEST_F(HttpTest, RequestHeaders) {
  // The first request sets every optional field and the second sets none, showing that each header
  // comes only from its field.
  http::Request request = RequestFor("/feed");
  request.userAgent = "KESTOVAGPRS";
  request.noCache = true;
  request.ifModifiedSince = 784111777;
  request.ifNoneMatch = "\"abc\"";
  std::string body;
  ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
  // Result ignored: only what the server saw is checked.
  http::GetToMemory(RequestFor("/feed"), &body);

  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Header("User-Agent"), "KESTOVAGPRS");
  EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
  // The epoch seconds set above go out in the fixed HTTP date format, in GMT.
  EXPECT_EQ(seen[0].Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(seen[0].Header("If-None-Match"), "\"abc\"");
  // No field asks for this; the client offers an encoding by itself.
  EXPECT_NE(seen[0].Header("Accept-Encoding"), "");
  // Nothing of the kind unless asked for.
  EXPECT_EQ(seen[1].Header("Cache-Control"), "");
  EXPECT_EQ(seen[1].Header("If-Modified-Since"), "");
  EXPECT_EQ(seen[1].Header("If-None-Match"), "");
}

TEST_F(HttpTest, UnsafeValidatorIsNotSent) {
  http::Request request = RequestFor("/feed");
  // The value carries CR LF and a second header line; the whole validator is left out while the
  // request itself still goes out.
  request.ifNoneMatch = "\"a\"\r\nX-Injected: 1";
  std::string body;
  ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("If-None-Match"), "");
  EXPECT_EQ(seen[0].Header("X-Injected"), "");
}

TEST_F(HttpTest, ErrorPagesAreNeverHandedToTheSink) {
  // The transfer completes (outcome Ok) while Succeeded() is false because of the status; the
  // error page is neither passed to the sink nor counted in bytes.
  for (const auto& [path, status] : {std::pair{"/missing", 404L}, std::pair{"/broken", 500L}}) {
    SCOPED_TRACE(path);
    int pieces = 0;
    const http::Response response = http::Get(RequestFor(path), [&pieces](const char*, std::size_t) {
      ++pieces;
      return true;
    });
    EXPECT_EQ(response.outcome, http::Outcome::Ok);
    EXPECT_EQ(response.status, status);
    EXPECT_FALSE(response.Succeeded());
    EXPECT_EQ(pieces, 0);
    EXPECT_EQ(response.bytes, 0u);
  }
}

TEST_F(HttpTest, RedirectsAreFollowedWithinLimits) {
  std::string body;
  http::Response response = http::GetToMemory(RequestFor("/moved"), &body);
  EXPECT_TRUE(response.Succeeded());
  EXPECT_EQ(body, "<kml/>");
  EXPECT_EQ(response.etag, "\"v1\"");  // the final answer's, not the redirect's

  response = http::GetToMemory(RequestFor("/loop"), &body);
  EXPECT_FALSE(response.Succeeded());
  EXPECT_EQ(response.outcome, http::Outcome::Failed);
  // The bound counts the two requests of the /moved step, the first /loop request and at most
  // kMaxRedirects followed hops.
  EXPECT_LE(server_.Requests().size(), 2u + 1u + static_cast<std::size_t>(http::kMaxRedirects));

  response = http::GetToMemory(RequestFor("/to-file"), &body);
  EXPECT_FALSE(response.Succeeded());
  // body is reused from the earlier calls, so this shows nothing is left in it when the redirect
  // to a file is refused.
  EXPECT_TRUE(body.empty());
}

TEST_F(HttpTest, SlowServerHitsTheTimeout) {
  http::SetTimeouts(http::Timeouts{1000, 200});
  std::string body;
  const auto start = std::chrono::steady_clock::now();
  const http::Response response = http::GetToMemory(RequestFor("/slow"), &body);
  // The handler holds for five seconds, so finishing under three shows the client gave up by
  // itself; Answered() false shows no status line had arrived.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(response.outcome, http::Outcome::TimedOut);
  EXPECT_FALSE(response.Answered());
}

// A service that takes the connection and then stalls, before answering or while sending, is
// given up after the stall time; one that is slow but keeps moving is not, whatever it takes.
TEST_F(HttpTest, StalledTransfersTimeOut) {
  // Takes connections into its backlog but never reads or writes.
  StalledListener silent;
  struct Case {
    std::string url;
    http::Outcome outcome;
    bool answered;
  };
  // silent never answers; /dribble answers, then sends one byte every 300 ms; /steady sends 64
  // bytes every 100 ms, 1280 in all, over about 1.9 s.
  const Case cases[] = {
      {silent.Url("/feed"), http::Outcome::TimedOut, false},
      {server_.Url("/dribble"), http::Outcome::TimedOut, true},
      {server_.Url("/steady"), http::Outcome::Ok, true},
  };
  http::SetTimeouts(http::Timeouts{2000, 20000, 4, 1});  // a stall is given a second
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    http::Request request;
    request.url = c.url;
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    const http::Response response = http::GetToMemory(request, &body);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.outcome, c.outcome);
    EXPECT_EQ(response.Answered(), c.answered);
    if (c.outcome == http::Outcome::TimedOut) {
      // Well under the 20000 limit, so the stall rule, not the overall limit, ended both.
      EXPECT_LT(took, 4s);
    } else {
      EXPECT_GT(took, 1500ms) << "the steady service takes longer than the stall time";
      // 64 bytes in each of 20 pieces: the whole body arrived.
      EXPECT_EQ(body.size(), 64u * 20u);
    }
  }
}

// The program's request to end, as the abandon check sees it.
std::atomic<bool> endRequested{false};
// Given to SetAbandonCheck as a plain function pointer, hence a global flag rather than a
// capturing lambda.
bool EndRequested() { return endRequested.load(); }

// A transfer or probe waiting on a stalled service gives way within a fraction of a second once
// the abandon check answers true.
TEST_F(HttpTest, StalledTransferIsAbandonedAtOnce) {
  StalledListener silent;
  // Limits of 20000 are far beyond the test's bounds, so only the abandon check can end these
  // requests in time.
  http::SetTimeouts(http::Timeouts{20000, 20000, 4, 20});
  http::SetAbandonCheck(&EndRequested);
  for (const std::string& url : {silent.Url("/feed"), server_.Url("/dribble")}) {
    SCOPED_TRACE(url);
    // Reset for each URL, since the previous pass left it true.
    endRequested = false;
    // Raises the flag 300 ms in, once the client is already waiting on the stalled service.
    std::thread asker([] {
      std::this_thread::sleep_for(300ms);
      endRequested = true;
    });
    http::Request request;
    request.url = url;
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    const http::Response response = http::GetToMemory(request, &body);
    // 300 ms until the flag is raised, plus 500 ms for the client to notice it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 500ms);
    // Joined after the time is taken, so waiting for the thread is not measured.
    asker.join();
    EXPECT_EQ(response.outcome, http::Outcome::Abandoned);
    EXPECT_FALSE(response.Succeeded());
  }
  // With the flag already raised the probe must return at once rather than wait out its own 20000
  // limit.
  endRequested = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(http::Probe(silent.Url("/"), 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  endRequested = false;
}

TEST_F(HttpTest, TruncatedBodyFails) {
  std::string body;
  const http::Response response = http::GetToMemory(RequestFor("/truncated"), &body);
  EXPECT_EQ(response.outcome, http::Outcome::Failed);
  // Answered() true: status and headers arrived, so the failure lies in the body.
  EXPECT_TRUE(response.Answered());
  EXPECT_FALSE(response.Succeeded());
}

TEST_F(HttpTest, SizeCap) {
  struct Case {
    const char* path;
    std::size_t cap;
    http::Outcome outcome;
  };
  // Exactly 5000 bytes fit a cap of 5000; 5001 pushes the chunked body over with its last 1-byte
  // piece, and the announced body already declares 5001 in its Content-Length.
  const Case cases[] = {
      {"/chunked?bytes=5000", 5000, http::Outcome::Ok},
      {"/chunked?bytes=5001", 5000, http::Outcome::TooLarge},
      {"/announced?bytes=5001", 5000, http::Outcome::TooLarge},
      // Measured after decompression: a small compressed answer cannot blow up in memory.
      {"/gzip?zeros=1000000", 100000, http::Outcome::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    http::Request request = RequestFor(c.path);
    request.maxBytes = c.cap;
    std::string body;
    const http::Response response = http::GetToMemory(request, &body);
    EXPECT_EQ(response.outcome, c.outcome);
    // Whatever the outcome, no more than the cap reaches the buffer.
    EXPECT_LE(body.size(), c.cap);
  }
}

TEST_F(HttpTest, SinkCanStopTheTransfer) {
  const http::Response response =
      http::Get(RequestFor("/chunked?bytes=50000"), [](const char*, std::size_t) { return false; });
  EXPECT_EQ(response.outcome, http::Outcome::SinkFailed);
}

TEST_F(HttpTest, NotModifiedWithValidators) {
  http::Request request = RequestFor("/conditional");
  request.ifNoneMatch = "\"v1\"";
  int pieces = 0;
  const http::Response response = http::Get(request, [&pieces](const char*, std::size_t) {
    ++pieces;
    return true;
  });
  // NotModified() and Succeeded() are distinct: a 304 brings the ETag back but no body for the
  // sink.
  EXPECT_TRUE(response.NotModified());
  EXPECT_FALSE(response.Succeeded());
  EXPECT_EQ(response.etag, "\"v1\"");
  EXPECT_EQ(pieces, 0);
}

TEST_F(HttpTest, GzipIsDecoded) {
  std::string body;
  const http::Response response = http::GetToMemory(RequestFor("/gzip"), &body);
  EXPECT_TRUE(response.Succeeded());
  EXPECT_EQ(body, "<kml><Document/></kml>");
}

TEST_F(HttpTest, UnusableEtagsAreDropped) {
  const std::string tooLong(http::kMaxEtagLength + 1, 'a');
  struct Case {
    std::string value;
    std::string kept;
  };
  // Quoted strong tags and W/ weak tags are kept as sent; one byte over kMaxEtagLength, or a space
  // inside the quotes, leaves etag empty while the answer itself still succeeds.
  const Case cases[] = {{"\"ok-1\"", "\"ok-1\""}, {"W/\"weak\"", "W/\"weak\""}, {tooLong, ""}, {"\"a b\"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string body;
    // Percent-encoded so that quotes, the slash and the space reach the handler intact.
    const http::Response response = http::GetToMemory(RequestFor("/etag?value=" + PercentEncoded(c.value)), &body);
    ASSERT_TRUE(response.Succeeded());
    EXPECT_EQ(response.etag, c.kept);
  }
}

TEST_F(HttpTest, NoAnswer) {
  // Port 1 on loopback normally has no listener, so the connection is refused, and a name under
  // .invalid never resolves; either way no answer arrives.
  for (const char* url : {"http://127.0.0.1:1/feed", "http://no-such-host.invalid/feed"}) {
    SCOPED_TRACE(url);
    http::Request request;
    request.url = url;
    std::string body;
    const http::Response response = http::GetToMemory(request, &body);
    EXPECT_EQ(response.outcome, http::Outcome::Failed);
    EXPECT_FALSE(response.Answered());
  }
}

TEST_F(HttpTest, SessionFailureForTesting) {
  http::SetSessionFailureForTesting(true);
  std::string body;
  // The failure is forced before any connection, so the server records nothing.
  EXPECT_EQ(http::GetToMemory(RequestFor("/feed"), &body).outcome, http::Outcome::SessionFailed);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, ProbeAnswersWhetherAnyoneAnswers) {
  // A HEAD to a path with no route gets 404, which still counts as an answer.
  EXPECT_TRUE(http::Probe(server_.Url("/"), 2000));  // 404 is an answer
  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "HEAD");

  // Neither waits for the time-out.
  const auto start = std::chrono::steady_clock::now();
  // A refused connection and a failed lookup both fail fast, far inside the limits of 25000 passed
  // in.
  EXPECT_FALSE(http::Probe("http://127.0.0.1:1/", 25000));
  EXPECT_FALSE(http::Probe("http://no-such-host.invalid/", 25000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(HttpTest, ProbeTimesOutOnSilentServer) {
  const auto start = std::chrono::steady_clock::now();
  // /slow holds its answer for five seconds, so a false result within three seconds comes from the
  // probe's own limit.
  EXPECT_FALSE(http::Probe(server_.Url("/slow"), 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Adds a second loopback server that acts as the HTTP proxy; it starts after the base SetUp, so
// server_'s port is known for its redirect.
class HttpProxyTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    // A proxy gets the absolute URL as target, so the route matches everything; targets ending in
    // /hop are redirected to the service under localhost, and all others are answered by the proxy
    // itself.
    proxy_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.target.ends_with("/hop")) {
        res.set_redirect("http://localhost:" + std::to_string(server_.port()) + "/feed");
        return;
      }
      res.set_content("<kml>from the proxy</kml>", "application/xml");
    });
    proxy_.Start();
  }
  LoopbackServer proxy_;
};

TEST_F(HttpProxyTest, ProxyFromTheEnvironmentSeesTheRequest) {
  environment_.UseHttpProxy(proxy_.Url());
  EXPECT_EQ(http::ProxyFor(server_.Url("/feed")), proxy_.Url());
  std::string body;
  ASSERT_TRUE(http::GetToMemory(RequestFor("/feed"), &body).Succeeded());
  EXPECT_EQ(body, "<kml>from the proxy</kml>");
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The proxy sees the absolute URL, and the service itself is never contacted.
  EXPECT_EQ(seen[0].target, server_.Url("/feed"));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpProxyTest, ExplicitProxyDecisionWins) {
  environment_.UseHttpProxy(proxy_.Url());
  http::Request request = RequestFor("/feed");
  request.proxy = std::string();  // direct, whatever the environment says
  std::string body;
  ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
  EXPECT_EQ(body, "<kml/>");
  EXPECT_TRUE(proxy_.Requests().empty());

  unsetenv("http_proxy");
  setenv("no_proxy", "127.0.0.1", 1);
  request.proxy = "127.0.0.1:" + std::to_string(proxy_.port());  // named, despite no_proxy
  ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
  EXPECT_EQ(body, "<kml>from the proxy</kml>");
  EXPECT_EQ(proxy_.Requests().size(), 1u);
}

// Each address of a redirect chain goes where the proxy decision for that address says: from a
// service reached directly to one behind the proxy, and back.
TEST_F(HttpProxyTest, RedirectTakesTheProxyDecisionOfItsAddress) {
  const std::string localhostFeed = "http://localhost:" + std::to_string(server_.port()) + "/feed";
  setenv("http_proxy", proxy_.Url().c_str(), 1);
  struct Case {
    const char* noProxy;
    std::string url;
    const char* body;
    std::vector<std::string> proxySaw;
    std::vector<std::string> serviceSaw;
  };
  const Case cases[] = {
      {"127.0.0.1", server_.Url("/to-localhost"), "<kml>from the proxy</kml>", {localhostFeed}, {"/to-localhost"}},
      {"localhost", server_.Url("/hop"), "<kml/>", {server_.Url("/hop")}, {"/feed"}},
  };
  // Both servers keep every request across cases; these offsets make each case compare only the
  // requests it added.
  std::size_t proxySeen = 0, serviceSeen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noProxy);
    setenv("no_proxy", c.noProxy, 1);
    std::string body;
    http::Request request;
    request.url = c.url;
    ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
    EXPECT_EQ(body, c.body);
    std::vector<std::string> proxySaw, serviceSaw;
    for (const SeenRequest& seen : proxy_.Requests()) proxySaw.push_back(seen.target);
    for (const SeenRequest& seen : server_.Requests()) serviceSaw.push_back(seen.target);
    EXPECT_EQ(std::vector<std::string>(proxySaw.begin() + static_cast<long>(proxySeen), proxySaw.end()), c.proxySaw);
    EXPECT_EQ(std::vector<std::string>(serviceSaw.begin() + static_cast<long>(serviceSeen), serviceSaw.end()),
              c.serviceSaw);
    proxySeen = proxySaw.size();
    serviceSeen = serviceSaw.size();
  }

  // A proxy named for the first address is that address's decision only.
  setenv("no_proxy", "127.0.0.1", 1);
  http::Request request;
  request.url = server_.Url("/to-localhost");
  // The empty proxy means direct for /to-localhost alone; the redirect to localhost takes the
  // environment's decision again and so goes through the proxy.
  request.proxy = "";
  std::string body;
  ASSERT_TRUE(http::GetToMemory(request, &body).Succeeded());
  EXPECT_EQ(body, "<kml>from the proxy</kml>");
}

TEST_F(HttpProxyTest, ProbeGoesThroughTheProxy) {
  environment_.UseHttpProxy(proxy_.Url());
  // The host name never resolves, so a true result can only come from the proxy answering the
  // HEAD.
  EXPECT_TRUE(http::Probe("http://no-such-host.invalid/", 2000));
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "http://no-such-host.invalid/");
}

TEST(EnvironmentProxy, Decision) {
  // Only the decision is checked, with no requests; the local ProxyEnvironment saves and restores
  // the real variables.
  ProxyEnvironment environment;
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    const char* url;
    const char* proxy;
  };
  const Case cases[] = {
      {{}, "http://example.org/", ""},
      {{{"http_proxy", "http://proxy:3128"}}, "http://example.org/feed", "http://proxy:3128"},
      {{{"http_proxy", "proxy:3128"}}, "http://example.org/", "http://proxy:3128"},
      {{{"HTTP_PROXY", "http://proxy:3128"}}, "http://example.org/", ""},  // upper case is not trusted
      {{{"http_proxy", "http://proxy:3128"}}, "https://example.org/", ""},
      {{{"HTTPS_PROXY", "http://secure:3128"}}, "https://example.org/", "http://secure:3128"},
      {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}}, "https://example.org/", "http://lower:1"},
      {{{"ALL_PROXY", "socks5://all:1080"}}, "http://example.org/", "socks5://all:1080"},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "example.org"}}, "http://www.Example.ORG:8080/x", ""},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", ".example.org"}}, "http://example.org/", ""},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "example.org"}}, "http://badexample.org/", "http://p:1"},
      {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.com, example.org"}}, "http://user:pw@example.org/", ""},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, "http://anything/", ""},
      {{{"http_proxy", "http://p:1"}, {"no_proxy", "[::1]"}}, "http://[::1]:80/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // ProxyEnvironment set no_proxy for loopback; it is cleared so that only each case's variables
    // count.
    unsetenv("no_proxy");
    for (const auto& [name, value] : c.variables) setenv(name, value, 1);
    EXPECT_EQ(http::EnvironmentProxyFor(c.url), c.proxy);
    // Unset again so that no variable leaks into the next case.
    for (const auto& [name, value] : c.variables) unsetenv(name);
  }
}

}  // namespace
