// qirn-virtual-gps: a GPS receiver on a pseudo-terminal. It prints the terminal's device path on
// the first line of standard output, then sends NMEA sentences (GGA, GSA, GSV, RMC) of a slow
// walk near the start position, once per period, until it is stopped (SIGINT or SIGTERM).
//
//   qirn-virtual-gps [--start LAT,LON] [--rate HZ] [--no-fix-seconds N]
//
// During the first N seconds it sends sentences without a fix (GGA quality 0, RMC status V), as
// a receiver does while it is still looking for satellites.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "demo/cli.h"
#include "demo/nmea.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qirn-virtual-gps [--start LAT,LON] [--rate HZ] [--no-fix-seconds N]\n"
    "  --start LAT,LON     where the walk begins (default 48.137154,11.576124)\n"
    "  --rate HZ           fixes per second, 0.1 to 20 (default 1)\n"
    "  --no-fix-seconds N  send no fix during the first N seconds, 0 to 3600 (default 0)\n";

struct Options {
  demo::Position start{48.137154, 11.576124};
  double rate = 1.0;
  long noFixSeconds = 0;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  return demo::ParseOptionPairs(argc, argv, [o](std::string_view name, std::string_view value) {
    if (name == "--start") return demo::ParsePosition(value, &o->start);
    if (name == "--rate") return demo::ParseBoundedNumber(value, 0.1, 20.0, &o->rate);
    if (name == "--no-fix-seconds") return demo::ParseBoundedInt(value, 0, 3600, &o->noFixSeconds);
    return false;
  });
}

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int* Receive() { return &fd_; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whatever the other side writes (or echoes) is read and dropped, so it never fills up.
void Drain(int master) {
  char sink[256];
  while (read(master, sink, sizeof sink) > 0) {
  }
}

// Writes a sentence whole or not at all: while nobody reads the terminal its buffer fills up,
// and then the sentence is dropped rather than waited for.
void Send(int master, const std::string& sentence) {
  std::size_t done = 0;
  while (done < sentence.size()) {
    const ssize_t n = write(master, sentence.data() + done, sentence.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (done == 0) {
      return;
    } else {
      // A sentence cut in the middle: wait briefly for room to finish it.
      pollfd p{master, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  struct sigaction stop{};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  Fd master, slave;
  char path[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B4800);
  cfsetospeed(&raw, B4800);
  if (openpty(master.Receive(), slave.Receive(), path, &raw, nullptr) != 0) {
    std::perror("qirn-virtual-gps: openpty");
    return 1;
  }
  // Keeping the slave open keeps the terminal alive while the program opens and closes it.
  fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  std::printf("%s\n", path);
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.rate));
  auto next = begin;
  while (!stopRequested) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    demo::Fix fix;
    fix.valid = elapsed >= static_cast<double>(options.noFixSeconds);
    fix.position = demo::TrackPosition(options.start, elapsed);
    fix.speedKnots = demo::kTrackSpeedKnots;
    fix.courseDegrees = demo::TrackCourse(elapsed);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    gmtime_r(&now.tv_sec, &fix.utc);
    fix.centiseconds = static_cast<int>(now.tv_nsec / 10000000);
    for (const std::string& sentence : demo::SentencesFor(fix)) Send(master.get(), sentence);
    Drain(master.get());

    next += period;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
    if (wait.count() > 0) {
      timespec t{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
      nanosleep(&t, nullptr);  // a stop signal ends the sleep early
    } else {
      next = Clock::now();
    }
  }
  return 0;
}
