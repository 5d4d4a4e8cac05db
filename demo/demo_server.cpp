// qirn-demo-server: a loopback HTTP service for trying the program without the real services.
// It serves a made-up case feed around a home position, a probe page for the connection check,
// and static maps drawn on request.
//
//   qirn-demo-server [--port N] [--home LAT,LON] [--cases N]
//
// The first line of standard output is "port N" (the port chosen when --port is 0), followed by
// the addresses to give the program; then one line per request: method, target, status.
// Any address under /stalled/ takes the request and never answers, as a service that has hung
// does (for example QIRN_FEED_URL=http://127.0.0.1:N/stalled/cases.kml); those requests are held
// until the server stops.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "demo/case_feed.h"
#include "demo/cli.h"
#include "demo/static_map.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qirn-demo-server [--port N] [--home LAT,LON] [--cases N]\n"
    "  --port N        TCP port on 127.0.0.1 (0, the default, picks a free one)\n"
    "  --home LAT,LON  where the reported cases gather (default 48.137154,11.576124)\n"
    "  --cases N       number of reported cases, 0 to 1000 (default 12)\n";
constexpr std::size_t kMaxLoggedTarget = 2048;

struct Options {
  long port = 0;
  demo::Position home{48.137154, 11.576124};
  long cases = 12;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  return demo::ParseOptionPairs(argc, argv, [o](std::string_view name, std::string_view value) {
    if (name == "--port") return demo::ParseBoundedInt(value, 0, 65535, &o->port);
    if (name == "--home") return demo::ParsePosition(value, &o->home);
    if (name == "--cases") return demo::ParseBoundedInt(value, 0, demo::kMaxCases, &o->cases);
    return false;
  });
}

// Request targets come from the network: print them on one line, printable characters only.
std::string Printable(std::string_view text) {
  std::string out;
  for (char ch : text.substr(0, kMaxLoggedTarget)) {
    out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }

  // SIGINT and SIGTERM are taken by one waiting thread, which stops the server; every thread
  // the server starts inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const std::string feed =
      demo::MakeCaseFeed(demo::MakeCases(options.home, static_cast<int>(options.cases)));
  const std::string probePage =
      "<!DOCTYPE html>\n<html><head><title>Morvane Tessvik demo service</title></head>\n"
      "<body><p>The demo service is running.</p></body></html>\n";

  httplib::Server server;
  const auto probe = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(probePage, "text/html");
  };
  server.Get("/", probe);
  server.Get("/probe", probe);
  server.Get("/cases.kml", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed, "application/vnd.google-earth.kml+xml");
  });
  server.Get("/staticmap", [](const httplib::Request& req, httplib::Response& res) {
    demo::MapRequest request;
    std::string error;
    if (!demo::ParseMapRequest(req.params, &request, &error)) {
      res.status = 400;
      res.set_content(error + "\n", "text/plain");
      return;
    }
    std::string png = demo::EncodePng(demo::DrawMap(request));
    if (png.empty()) {
      res.status = 500;
      res.set_content("the map could not be drawn\n", "text/plain");
      return;
    }
    res.set_content(std::move(png), "image/png");
  });
  std::mutex stallLock;
  std::condition_variable stallEnds;
  bool stopping = false;
  server.Get("/stalled/.*", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> hold(stallLock);
    stallEnds.wait(hold, [&] { return stopping; });
    res.status = 503;
  });
  std::mutex logLock;
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    const std::lock_guard<std::mutex> hold(logLock);
    std::printf("%s %s %d\n", Printable(req.method).c_str(), Printable(req.target).c_str(),
                res.status);
    std::fflush(stdout);
  });

  int port = static_cast<int>(options.port);
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "qirn-demo-server: cannot listen on 127.0.0.1:%ld\n", options.port);
    return 1;
  }
  std::printf("port %d\n", port);
  std::printf("feed http://127.0.0.1:%d/cases.kml\n", port);
  std::printf("probe http://127.0.0.1:%d/probe\n", port);
  std::printf("map http://127.0.0.1:%d\n", port);
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    {
      const std::lock_guard<std::mutex> hold(stallLock);
      stopping = true;
    }
    stallEnds.notify_all();
    server.stop();
  });
  const bool listened = server.listen_after_bind();
  // If the server ended by itself the stopper still waits: wake it.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
}
