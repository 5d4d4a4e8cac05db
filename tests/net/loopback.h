// A cpp-httplib server on a free loopback port, running on its own thread for one test, that
// remembers every request it received.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute address when asked as a proxy
  httplib::Headers headers;
  std::string Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Routes are added before Start.
  httplib::Server& server() { return server_; }
  // Binds a free port on 127.0.0.1 and listens on a thread; returns once it accepts.
  void Start();
  int port() const { return port_; }
  // "http://127.0.0.1:port" followed by the path.
  std::string Url(const std::string& path = "") const;
  std::vector<SeenRequest> Requests();

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// A loopback port that takes connections (the system completes them) and never reads or answers
// anything: a service that has stalled.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  // "http://127.0.0.1:port" followed by the path.
  std::string Url(const std::string& path = "") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Adds a route that answers 200 with a body of `count` pieces of `piece` bytes, one every
// `every`, ending early when the client goes away: a service that answers, at the speed given.
void AddDribble(httplib::Server& server, const std::string& path, std::size_t piece, std::chrono::milliseconds every,
                int count);

// Holds a slow handler back until the test ends (or for at most the given time), so that a
// time-out is measured against an answer that would come far too late.
class Gate {
 public:
  void Wait(std::chrono::milliseconds limit);
  void Open();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// For the length of a test: loopback addresses reached directly, whatever proxy the machine
// has, unless the test sets one.
class ProxyEnvironment {
 public:
  ProxyEnvironment();
  ~ProxyEnvironment();
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;
  // Sends plain http through the proxy, loopback included.
  void UseHttpProxy(const std::string& proxy);

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The body compressed in the gzip format.
std::string Gzip(const std::string& body);
