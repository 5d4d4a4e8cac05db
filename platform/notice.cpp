/*
 * Tells the user a one-line title and text. Control characters are first turned into spaces. A
 * desktop notification is then tried through helper programs, which are spawned with their output
 * discarded and a five-second limit. When none of them succeeds, the message goes to standard
 * error and to the system log.
 */
#include "platform/notice.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace notice {
namespace {

constexpr auto kBusLimit = std::chrono::seconds(5);

std::string OneLine(std::string text) {
  for (char& c : text) {
    // Tabs, line breaks and other control bytes become spaces; bytes from 0x80 up are kept, so
    // UTF-8 text survives.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

// Whether a session bus can be reached at all: an address, or the bus socket of the runtime
// folder that clients find by themselves.
bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  // Only a socket at $XDG_RUNTIME_DIR/bus counts, and a relative runtime folder is ignored.
  return runtime && *runtime == '/' && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Runs a program found on PATH with its output thrown away; true when it ends with status 0
// within the limit (it is killed otherwise).
bool RunQuietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The child's standard input, output and error all go to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The program is looked up on PATH; one that cannot be started counts as a failure.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto until = std::chrono::steady_clock::now() + kBusLimit;
  int status = 0;
  // Polls every 20 ms; a child still running after kBusLimit is killed and reaped, so no zombie
  // remains.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Desktop(const std::string& title, const std::string& text) {
  if (!SessionBusKnown()) return false;
  // "--" keeps a title or text that begins with '-' from being read as an option.
  if (RunQuietly({"notify-send", "--urgency=critical", "--", title, text})) return true;
  // Without notify-send: the notification service called directly.
  auto quoted = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  };
  // The Notify arguments in order are: application name, replaced id 0, no icon, summary, body, no
  // actions, the critical urgency hint, and expire time-out 0.
  return RunQuietly({"gdbus", "call", "--session", "--timeout", "5", "--dest", "org.freedesktop.Notifications",
                     "--object-path", "/org/freedesktop/Notifications", "--method",
                     "org.freedesktop.Notifications.Notify", "\"QIRNALERT\"", "0", "\"\"", quoted(title),
                     quoted(text), "[]", "{\"urgency\": <byte 2>}", "0"});
}

}  // namespace

Told TellUser(const std::string& title, const std::string& text) {
  const std::string t = OneLine(title), body = OneLine(text);
  if (Desktop(t, body)) return Told::Desktop;
  std::fprintf(stderr, "%s: %s\n", t.c_str(), body.c_str());
  std::fflush(stderr);
  openlog("QIRNALERT", LOG_PID, LOG_USER);
  // The system log gets only the text, under the QIRNALERT identity with the pid.
  syslog(LOG_ALERT, "%s", body.c_str());
  closelog();
  return Told::Log;
}

}  // namespace notice
