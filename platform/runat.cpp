#include "platform/runat.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The environment of at, atq and atrm: nothing of the user's (at(1) copies its whole environment
// into the job), and times read and written in UTC, which has no repeated or skipped hour.
char* kToolEnvironment[] = {const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"), const_cast<char*>("TZ=UTC0"),
                            nullptr};

// Runs a program found on PATH with the given arguments in `folder`, writes `input` to its
// standard input and collects its standard output. Returns its exit status, or -1 when it could
// not be run.
int Run(const std::vector<std::string>& args, const std::string& folder, std::string_view input,
        std::string* output) {
  Pipe in, out;
  if (!in.open() || !out.open()) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), kToolEnvironment);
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

// What a started program needs of the user's environment: the display and the session bus, the
// runtime folder, the home, configuration and data folders that hold its files, the locale and
// time zone, the proxies of its transfers, and the program's own settings.
bool ExportedToJob(std::string_view name) {
  static constexpr std::string_view kNeeded[] = {
      "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
      "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LANG", "LANGUAGE", "TZ",
      "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  for (auto n : kNeeded) {
    if (name == n) return true;
  }
  return name.starts_with("LC_") || name.starts_with("QIRN_");
}

// A value goes into the job only when it is one line of printable text: a line break would let
// the value write lines of its own into the job, where they could pass for the mark.
bool SafeToWrite(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The job's own script. Its first line is the mark: at(1) puts the script right after its own
// preamble, and that is the only place where the mark is looked for.
std::string JobScript(const std::string& executablePath, std::time_t when) {
  std::string script;
  script += kMark;
  script += executablePath;
  script += '\n';
  bool zoneSet = false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const auto name = entry.substr(0, eq);
    const auto value = entry.substr(eq + 1);
    if (!IsVariableName(name) || !ExportedToJob(name) || !SafeToWrite(value)) continue;
    zoneSet = zoneSet || name == "TZ";
    script += "export ";
    script += name;
    script += '=';
    script += ShellQuote(value);
    script += '\n';
  }
  // at(1) ran in UTC; the program keeps the user's local time.
  if (!zoneSet) script += "unset TZ\n";
  // at(1) starts the job at the beginning of the minute: wait out the seconds.
  script += kTargetLine;
  script += std::to_string(static_cast<long long>(when));
  script += "\nqirn_now=$(date +%s)\n";
  script += "if [ \"$qirn_now\" -lt \"$qirn_target\" ]; then sleep $((qirn_target - qirn_now)); fi\n";
  script += "exec " + ShellQuote(executablePath) + " " + kScheduledCommandLine + " >/dev/null 2>&1\n";
  return script;
}

// The folder at(1) runs in and records for the job, which gives up when that folder has gone:
// the program's own folder, else the home folder, else the root.
std::string StableFolder(const std::string& executablePath) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::path(executablePath).parent_path();
  if (program.is_absolute() && std::filesystem::is_directory(program, ec)) return program.string();
  const char* home = std::getenv("HOME");
  if (home && *home == '/' && SafeToWrite(home) && std::filesystem::is_directory(home, ec)) return home;
  return "/";
}

// atq and at -c read the whole spool and give up when another process changes it meanwhile:
// a reading that fails is tried again before it counts.
bool RunSettled(const std::vector<std::string>& args, std::string* output) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    output->clear();
    if (Run(args, "/", {}, output) == 0) return true;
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

struct QueuedJob {
  int job = 0;
  std::time_t queuedAt = 0;
};

// The minute of an atq line, "Day Mon dd hh:mm:ss yyyy" in UTC (atq runs with TZ=UTC0).
std::time_t QueueTime(std::string_view fields) {
  tm parsed{};
  const std::string text(fields.substr(0, std::min<std::size_t>(fields.size(), 64)));
  if (!strptime(text.c_str(), "%a %b %d %H:%M:%S %Y", &parsed)) return 0;
  return timegm(&parsed);
}

// The waiting jobs (queue "=" holds jobs already running).
std::vector<QueuedJob> QueuedJobs(bool* ok) {
  std::string listing;
  *ok = RunSettled({"atq"}, &listing);
  std::vector<QueuedJob> jobs;
  ForEachLine(listing, [&jobs](std::string_view line) {
    int job = 0;
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), job);
    if (ec != std::errc() || job <= 0 || p == line.data() + line.size() || *p != '\t') return;
    // "N\tDay Mon dd hh:mm:ss yyyy q user": the queue letter is the second-last field.
    const auto userSep = line.rfind(' ');
    if (userSep == std::string_view::npos || userSep < 2 || line[userSep - 1] == '=') return;
    jobs.push_back({job, QueueTime(line.substr(static_cast<std::size_t>(p - line.data()) + 1))});
  });
  return jobs;
}

// Whether job's script is a start of executablePath: at(1)'s preamble ends with the block that
// enters the job's folder (closed by a line "}"; the preamble's own lines, values included, never
// consist of that alone), and the line right after it must be the mark. Reads the target time.
bool JobOf(int job, const std::string& executablePath, std::time_t* when) {
  std::string script;
  if (!RunSettled({"at", "-c", std::to_string(job)}, &script)) return false;
  const std::string mark = std::string(kMark) + executablePath;
  enum class Stage { Preamble, Mark, Body, Other } stage = Stage::Preamble;
  ForEachLine(script, [&](std::string_view line) {
    switch (stage) {
      case Stage::Preamble:
        if (line == "}") stage = Stage::Mark;
        break;
      case Stage::Mark:
        stage = line == mark ? Stage::Body : Stage::Other;
        break;
      case Stage::Body:
        if (line.starts_with(kTargetLine)) {
          long long t = 0;
          line.remove_prefix(kTargetLine.size());
          std::from_chars(line.data(), line.data() + line.size(), t);
          *when = static_cast<std::time_t>(t);
        }
        break;
      case Stage::Other:
        break;
    }
  });
  return stage == Stage::Body;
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
  for (const QueuedJob& queued : QueuedJobs(&ok)) {
    std::time_t when = 0;
    if (JobOf(queued.job, executablePath, &when)) return PendingStart{queued.job, when, queued.queuedAt};
  }
  return std::nullopt;
}

bool CancelStart(const std::string& executablePath) {
  bool ok = false;
  for (const QueuedJob& queued : QueuedJobs(&ok)) {
    std::time_t when = 0;
    if (JobOf(queued.job, executablePath, &when)) Run({"atrm", std::to_string(queued.job)}, "/", {}, nullptr);
  }
  return ok;
}

bool RegisterStart(const std::string& executablePath, std::time_t when) {
  if (executablePath.empty() || executablePath.front() != '/' || !SafeToWrite(executablePath)) return false;
  if (when <= std::time(nullptr) || !ServiceRunning()) return false;
  CancelStart(executablePath);
  tm utc{};
  if (!gmtime_r(&when, &utc)) return false;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &utc) == 0) return false;
  return Run({"at", "-t", stamp}, StableFolder(executablePath), JobScript(executablePath, when), nullptr) == 0;
}

}  // namespace runat
