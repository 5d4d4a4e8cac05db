#include "platform/runat.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace runat {
namespace {

constexpr std::string_view kMark = "# QIRNALERT-JOB ";
constexpr std::string_view kTargetLine = "qirn_target=";
// The output of `at -c` holds the whole environment; anything beyond this is not read.
constexpr std::size_t kMaxOutput = 1 << 20;

// A file descriptor closed when it leaves scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Runs a program found on PATH with the given arguments, writes `input` to its standard input and
// collects its standard output. Returns its exit status, or -1 when it could not be run.
int Run(const std::vector<std::string>& args, std::string_view input, std::string* output) {
  Pipe in, out;
  if (!in.open() || !out.open()) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  in.read.reset();
  out.write.reset();
  if (rc != 0) return -1;

  // A child that ends before reading everything must not kill us with SIGPIPE.
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  while (!input.empty()) {
    const ssize_t n = ::write(in.write.get(), input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  in.write.reset();
  timespec zero{};
  while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);

  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out.read.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output && output->size() < kMaxOutput) output->append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  q += '\'';
  return q;
}

bool IsVariableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The variables a started program needs to reach the user's display and session (at(1) drops
// DISPLAY) and the platform's own settings.
bool ExportedToJob(std::string_view name) {
  static constexpr std::string_view kSession[] = {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                                  "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  for (auto s : kSession) {
    if (name == s) return true;
  }
  return name.starts_with("QIRN_");
}

std::string JobScript(const std::string& executablePath, std::time_t when) {
  std::string script;
  script += kMark;
  script += executablePath;
  script += '\n';
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const auto name = entry.substr(0, eq);
    if (!IsVariableName(name) || !ExportedToJob(name)) continue;
    script += "export ";
    script += name;
    script += '=';
    script += ShellQuote(entry.substr(eq + 1));
    script += '\n';
  }
  // at(1) starts the job at the beginning of the minute: wait out the seconds.
  script += kTargetLine;
  script += std::to_string(static_cast<long long>(when));
  script += "\nqirn_now=$(date +%s)\n";
  script += "if [ \"$qirn_now\" -lt \"$qirn_target\" ]; then sleep $((qirn_target - qirn_now)); fi\n";
  script += "exec " + ShellQuote(executablePath) + " " + kScheduledCommandLine + " >/dev/null 2>&1\n";
  return script;
}

// atq and at -c read the whole spool and give up when another process changes it meanwhile:
// a reading that fails is tried again before it counts.
bool RunSettled(const std::vector<std::string>& args, std::string* output) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    output->clear();
    if (Run(args, {}, output) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Calls fn with each line of text.
template <typename Fn>
void ForEachLine(const std::string& text, Fn fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    fn(std::string_view(text.data() + pos, end - pos));
    pos = end + 1;
  }
}

// Job numbers of the waiting jobs (queue "=" holds jobs already running).
std::vector<int> QueuedJobs(bool* ok) {
  std::string listing;
  *ok = RunSettled({"atq"}, &listing);
  std::vector<int> jobs;
  ForEachLine(listing, [&jobs](std::string_view line) {
    int job = 0;
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), job);
    if (ec != std::errc() || job <= 0) return;
    // "N\tDay Mon dd hh:mm:ss yyyy q user": the queue letter is the second-last field.
    const auto userSep = line.rfind(' ');
    if (userSep == std::string_view::npos || userSep < 2 || line[userSep - 1] == '=') return;
    jobs.push_back(job);
  });
  return jobs;
}

// Whether job's script carries the mark of executablePath; reads its target time as well.
bool JobOf(int job, const std::string& executablePath, std::time_t* when) {
  std::string script;
  if (!RunSettled({"at", "-c", std::to_string(job)}, &script)) return false;
  const std::string mark = std::string(kMark) + executablePath;
  bool marked = false;
  ForEachLine(script, [&](std::string_view line) {
    if (line == mark) marked = true;
    if (marked && line.starts_with(kTargetLine)) {
      long long t = 0;
      line.remove_prefix(kTargetLine.size());
      std::from_chars(line.data(), line.data() + line.size(), t);
      *when = static_cast<std::time_t>(t);
    }
  });
  return marked;
}

}  // namespace

bool ServiceRunning() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(it->path() / "comm");
    std::string command;
    if (std::getline(comm, command) && command == "atd") return true;
  }
  return false;
}

std::optional<PendingStart> FindPendingStart(const std::string& executablePath) {
  bool ok = false;
  for (int job : QueuedJobs(&ok)) {
    std::time_t when = 0;
    if (JobOf(job, executablePath, &when)) return PendingStart{job, when};
  }
  return std::nullopt;
}

bool CancelStart(const std::string& executablePath) {
  bool ok = false;
  for (int job : QueuedJobs(&ok)) {
    std::time_t when = 0;
    if (JobOf(job, executablePath, &when)) Run({"atrm", std::to_string(job)}, {}, nullptr);
  }
  return ok;
}

bool RegisterStart(const std::string& executablePath, std::time_t when) {
  if (executablePath.empty() || executablePath.front() != '/' ||
      executablePath.find_first_of("\n\r") != std::string::npos) {
    return false;
  }
  if (when <= std::time(nullptr) || !ServiceRunning()) return false;
  CancelStart(executablePath);
  tm local{};
  if (!localtime_r(&when, &local)) return false;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &local) == 0) return false;
  return Run({"at", "-t", stamp}, JobScript(executablePath, when), nullptr) == 0;
}

}  // namespace runat
