#include "tests/net/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>

// Gives an empty string when the header is absent, so tests check absence by comparing with "".
std::string SeenRequest::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() {
  // Returns Unhandled so normal routing still runs afterwards; requests to paths with no route,
  // such as a probe's HEAD /, are recorded too.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back(SeenRequest{req.method, req.target, req.headers});
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

// stop() makes listen_after_bind return, so the join cannot hang on a running server.
LoopbackServer::~LoopbackServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::Start() {
  // The kernel picks the port, so port_ and Url() are valid before the thread starts.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> LoopbackServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

StalledListener::StalledListener() {
  // SOCK_CLOEXEC keeps the descriptor out of processes started by exec, such as the forked openssl
  // server.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // listen() with no accept(): the kernel completes connections into the backlog of 16, so a
  // client connects and then waits for an answer that never comes. If any step fails, port_ keeps
  // its default.
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

StalledListener::~StalledListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string StalledListener::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void AddDribble(httplib::Server& server, const std::string& path, std::size_t piece, std::chrono::milliseconds every,
                int count) {
  // Each call of the provider writes one piece of `piece` bytes and sleeps `every` between pieces
  // but not after the last, so /steady (64 bytes, 20 pieces) pauses 19 times for about 1.9 s in
  // all.
  server.Get(path, [piece, every, count](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [piece, every, count, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                       const std::string bytes(piece, 'x');
                                       // A failed write means the client is gone; returning false
                                       // ends the provider instead of sleeping on.
                                       if (!sink.write(bytes.data(), bytes.size())) return false;
                                       if (++sent == count) {
                                         sink.done();
                                       } else {
                                         std::this_thread::sleep_for(every);
                                       }
                                       return true;
                                     });
  });
}

void Gate::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers a gate that is already open and spurious wakeups; after `limit` the call
  // returns even if the gate is still closed.
  changed_.wait_for(lock, limit, [this] { return open_; });
}

void Gate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // Notifies after the lock is released so woken waiters need not block on it again.
  changed_.notify_all();
}

namespace {
// Both spellings of each variable, because the client reads some of them in lower case and some in
// upper case.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
}

// Existing values are saved before everything is cleared, then loopback is excluded so test
// servers are reached directly unless a test says otherwise.
ProxyEnvironment::ProxyEnvironment() {
  for (const char* name : kProxyVariables) {
    const char* value = std::getenv(name);
    if (value) saved_.emplace_back(name, value);
    unsetenv(name);
  }
  setenv("no_proxy", "127.0.0.1,localhost", 1);
}

ProxyEnvironment::~ProxyEnvironment() {
  // Clears first, so variables a test added are removed too, then restores only what was there at
  // construction.
  for (const char* name : kProxyVariables) unsetenv(name);
  for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
}

void ProxyEnvironment::UseHttpProxy(const std::string& proxy) {
  unsetenv("no_proxy");
  setenv("http_proxy", proxy.c_str(), 1);
}

std::string Gzip(const std::string& body) {
  z_stream z{};
  // windowBits 15 + 16 asks zlib for a gzip wrapper instead of a zlib one; on failure the result
  // is empty.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound plus 32 bytes of room for the gzip header and trailer lets one Z_FINISH call
  // compress everything.
  std::string out(deflateBound(&z, body.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Anything short of Z_STREAM_END means the output did not fit, and an empty string is returned.
  return result == Z_STREAM_END ? out : std::string();
}
