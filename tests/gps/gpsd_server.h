// A real gpsd for tests: run in the foreground on a free loopback port, with its control socket
// and log in a temporary folder, reading its devices at once (no client needed). Tests skip when
// gpsd is not installed.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpsd.h"

extern char** environ;

class GpsdServer {
 public:
  GpsdServer() = default;
  GpsdServer(const GpsdServer&) = delete;
  GpsdServer& operator=(const GpsdServer&) = delete;
  ~GpsdServer() { Stop(); }

  // The installed gpsd, or empty.
  static std::string Executable() {
    for (const char* path : {"/usr/sbin/gpsd", "/usr/bin/gpsd", "/usr/local/sbin/gpsd"}) {
      if (access(path, X_OK) == 0) return path;
    }
    return {};
  }

  // A loopback port that nothing listens on (just now).
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
  }

  // Starts gpsd on devices and waits until it reports every one of them as its own.
  bool Start(const std::vector<std::string>& devices, const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (StartOnce(devices, folder)) return true;
      Stop();
    }
    return false;
  }

  // Ends gpsd (SIGTERM) and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url() const { return "gpsd://" + Address(); }

 private:
  bool StartOnce(const std::vector<std::string>& devices, const std::filesystem::path& folder) {
    port_ = FreePort();
    const std::string exe = Executable();
    const std::string port = std::to_string(port_);
    const std::string control = (folder / "gpsd.sock").string();
    const std::string log = (folder / "gpsd.log").string();
    std::vector<std::string> args = {exe, "-N", "-n", "-b", "-S", port, "-F", control};
    args.insert(args.end(), devices.begin(), devices.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return false;
    }
    const auto endpoint = gpsd::ParseAddress(Address());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto served = gpsd::ListDevices(*endpoint, 500);
      if (std::all_of(devices.begin(), devices.end(), [&](const std::string& d) {
            return std::find(served.begin(), served.end(), d) != served.end();
          })) {
        return true;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};
