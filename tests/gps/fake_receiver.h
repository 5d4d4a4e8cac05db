// A pseudo-terminal standing in for a receiver on a serial port: the program opens the slave by
// its path, the test writes the receiver's bytes into the master from a thread of its own.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

class FakeReceiver {
 public:
  FakeReceiver() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    path_ = ttyname(slave_);
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not keep the line up after Unplug.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~FakeReceiver() {
    StopSending();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  FakeReceiver(const FakeReceiver&) = delete;
  FakeReceiver& operator=(const FakeReceiver&) = delete;

  const std::string& path() const { return path_; }
  int slave() const { return slave_; }

  // Writes bytes now, from the calling thread.
  void Send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t written = write(master_, bytes.data() + at, bytes.size() - at);
      if (written > 0) {
        at += static_cast<std::size_t>(written);
      } else if (written < 0 && errno != EAGAIN) {
        return;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  // Writes bytes in pieces of chunk bytes with pauseMs between them; again and again when
  // repeat is set; until everything is written or StopSending.
  void StartSending(std::string bytes, bool repeat, std::size_t chunk = 64, int pauseMs = 5) {
    StopSending();
    stop_ = false;
    finished_ = false;
    writer_ = std::thread([this, bytes = std::move(bytes), repeat, chunk, pauseMs] {
      struct Done {
        std::atomic<bool>* flag;
        ~Done() { *flag = true; }
      } done{&finished_};
      do {
        for (std::size_t at = 0; at < bytes.size() && !stop_;) {
          const std::size_t n = std::min(chunk, bytes.size() - at);
          const ssize_t written = write(master_, bytes.data() + at, n);
          if (written > 0) {
            at += static_cast<std::size_t>(written);
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          } else if (written < 0 && errno != EAGAIN) {
            return;
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
      } while (repeat && !stop_);
    });
  }
  // The writer has written everything (or given up).
  bool Finished() const { return finished_; }
  void StopSending() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }
  // The receiver is pulled out: the program's side sees the line hang up.
  void Unplug() {
    StopSending();
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
};
