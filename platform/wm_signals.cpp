// Ending by signal: the handler writes the signal's number into a pipe, which is all it may do
// safely; a watcher thread reads it and posts the quit message (or the wake request) to the
// user-interface thread, exactly as closing the screen does.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/wm.h"

namespace wm {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStopWatcher = 0;

std::atomic<int> pipeWrite{-1};

extern "C" void NoteSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(pipeWrite.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

struct EndOnSignals::Watch {
  int readFd = -1, writeFd = -1;
  std::function<void()> onRequest;
  std::thread watcher;
  struct sigaction previous[4]{};
  bool installed = false;
};

EndOnSignals::EndOnSignals(std::function<void()> onRequest) : watch_(std::make_unique<Watch>()) {
  Watch& w = *watch_;
  w.onRequest = std::move(onRequest);
  int fds[2];
  if (pipeWrite.load() >= 0 || ::pipe2(fds, O_CLOEXEC) != 0) return;
  w.readFd = fds[0];
  w.writeFd = fds[1];
  // A full pipe drops a signal instead of blocking the handler; one waiting byte is enough.
  ::fcntl(w.writeFd, F_SETFL, O_NONBLOCK);
  pipeWrite = w.writeFd;
  // SDL would take SIGINT and SIGTERM over for its own event queue, which the off-screen mode
  // never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action{};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &w.previous[i]);
  if (w.onRequest) sigaction(SIGUSR1, &action, &w.previous[3]);
  w.installed = true;
  w.watcher = std::thread([&w] {
    for (;;) {
      unsigned char byte = kStopWatcher;
      const ssize_t n = ::read(w.readFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kStopWatcher) return;
      if (byte == SIGUSR1) {
        PostToUi(w.onRequest);
      } else {
        PostQuitMessage(0);
      }
    }
  });
}

EndOnSignals::~EndOnSignals() {
  Watch& w = *watch_;
  if (!w.installed) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &w.previous[i], nullptr);
  if (w.onRequest) sigaction(SIGUSR1, &w.previous[3], nullptr);
  const unsigned char stop = kStopWatcher;
  while (::write(w.writeFd, &stop, 1) < 0 && errno == EINTR) {
  }
  w.watcher.join();
  pipeWrite = -1;
  ::close(w.readFd);
  ::close(w.writeFd);
}

}  // namespace wm
