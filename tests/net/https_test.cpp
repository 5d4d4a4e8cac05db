// HTTPS answers are believed only with a certificate the system trusts: a loopback TLS server
// with a self-signed certificate (made and served by the openssl command) is refused. Trusting
// that certificate for a test, a redirect from https never leads down to plain http.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/http.h"
#include "tests/net/loopback.h"

namespace {

// Binding port 0 lets the kernel pick a free port, read back with getsockname; the socket is
// closed before returning so openssl can bind that port. Returns 0 if bind or getsockname fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// A loopback connect succeeds only once something listens on the port.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// openssl's test server on a free loopback port with a self-signed certificate for 127.0.0.1. It
// answers GET /NAME with the file NAME of its folder, which holds the whole HTTP answer.
class SelfSignedServer {
 public:
  // Answers are added before the server starts: name and the whole answer, headers included.
  explicit SelfSignedServer(const std::vector<std::pair<std::string, std::string>>& answers = {}) {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern ends up holding the folder's name.
    char pattern[] = "/tmp/qirn-tls-XXXXXX";
    // Every failed step returns early and leaves ready_ false, which the tests assert on.
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                             dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port_ = FreeLoopbackPort();
    // Each answer is written verbatim, because -HTTP mode sends the file's bytes as the whole
    // reply.
    for (const auto& [name, answer] : answers) std::ofstream(dir_ + "/" + name, std::ios::binary) << answer;
    const std::string accept = std::to_string(port_);
    const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    pid_ = fork();
    if (pid_ == 0) {
      // In the child: chdir so that GET /NAME finds the files just written; _exit(127) on failure
      // skips the parent's destructors and atexit handlers.
      if (chdir(dir_.c_str()) != 0) _exit(127);
      execlp("openssl", "openssl", "s_server", "-quiet", "-HTTP", "-accept", accept.c_str(), "-cert", cert.c_str(),
             "-key", key.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Polls every 50 ms for up to 10 s; ready_ holds the last result of Accepts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !(ready_ = Accepts(port_)))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~SelfSignedServer() {
    if (pid_ > 0) {
      // waitpid reaps the terminated child before its folder is removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;
  bool ready() const { return ready_; }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string Certificate() const { return dir_ + "/cert.pem"; }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

std::string Redirect(const std::string& to) {
  // s_server sends the file untouched, so the status line, headers and empty body are all spelled
  // out here.
  return "HTTP/1.0 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
}

TEST(HttpsTest, SelfSignedCertificateIsRefused) {
  SelfSignedServer server;
  ASSERT_TRUE(server.ready()) << "openssl could not serve TLS on loopback";
  http::SetTimeouts(http::Timeouts{5000, 5000});
  http::Request request;
  request.url = server.Url("/");
  // The empty proxy means a direct connection; Answered() false shows that TLS verification failed
  // before any status line was read.
  request.proxy = "";
  std::string body;
  const http::Response response = http::GetToMemory(request, &body);
  EXPECT_FALSE(response.Succeeded());
  EXPECT_FALSE(response.Answered()) << "no HTTP answer is taken from an untrusted server";
  EXPECT_TRUE(body.empty());
}

TEST(HttpsTest, RedirectNeverLeadsFromHttpsToHttp) {
  // Clears the proxy variables and excludes loopback, so both servers are reached directly.
  ProxyEnvironment environment;
  LoopbackServer plain;
  plain.server().Get("/feed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<kml>in the clear</kml>", "application/xml");
  });
  plain.server().Get("/up", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  plain.Start();
  // The TLS server's port is known once it runs; its redirects to itself are relative.
  SelfSignedServer server({
      {"down", Redirect(plain.Url("/feed"))},
      {"across", Redirect("/doc")},
      {"doc", "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 22\r\n\r\n<kml>protected</kml>\r\n"},
  });
  ASSERT_TRUE(server.ready()) << "openssl could not serve TLS on loopback";
  // Trusts the self-signed certificate for this test only; it is untrusted again at the end.
  http::SetTrustedCertificatesForTesting(server.Certificate());
  http::SetTimeouts(http::Timeouts{5000, 5000});
  struct Case {
    std::string url;
    bool succeeds;
    const char* body;
  };
  // From https down to plain http is refused and leaves body empty; a relative redirect within
  // https, and a plain page sending the client up to https, both succeed. doc declares 22 bytes,
  // 20 of the document plus its CR LF, which is why the expected body ends in \r\n.
  const Case cases[] = {
      {server.Url("/down"), false, ""},
      {server.Url("/across"), true, "<kml>protected</kml>\r\n"},
      {plain.Url("/up?to=" + server.Url("/doc")), true, "<kml>protected</kml>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    http::Request request;
    request.url = c.url;
    std::string body;
    const http::Response response = http::GetToMemory(request, &body);
    EXPECT_EQ(response.Succeeded(), c.succeeds);
    EXPECT_EQ(body, c.body);
  }
  // Following /down would have fetched /feed from the plain server, so none of its recorded
  // targets may be that.
  for (const SeenRequest& seen : plain.Requests()) EXPECT_NE(seen.target, "/feed") << "plain http was reached";
  // No fixture resets these process-wide settings, so the test puts them back itself.
  http::SetTrustedCertificatesForTesting("");
  http::SetTimeouts(http::Timeouts{});
}

}  // namespace
