// Single instance across processes: a class name is held by a lock file with flock for the life
// of the process, so the lock goes with the process however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/wm.h"

namespace wm {
namespace {

// Guards the map of claimed names; other processes see the lock files only through flock.
std::mutex mu;
// Claimed names and their lock files, open until the process ends.
std::map<std::string, int>& Claimed() {
  // The descriptors are never closed, so each lock is held until the process ends and the kernel
  // drops it.
  static std::map<std::string, int> claimed;
  return claimed;
}

// The folder of the lock files: $XDG_RUNTIME_DIR, or a private /tmp/qirn-UID.
bool LockFolder(std::string* folder) {
  // The runtime folder is used only when the path is absolute and is an existing directory.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    struct stat st{};
    if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
      *folder = xdg;
      return true;
    }
  }
  // The fallback folder is created private to the user; lstat refuses it when it is a symlink, is
  // not a directory, or is owned by someone else, as after another user created it first.
  const std::string tmp = "/tmp/qirn-" + std::to_string(getuid());
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  *folder = tmp;
  return true;
}

bool LockPath(const std::string& className, std::string* path) {
  // Only names of 1 to 128 characters have a lock file; any other name counts as not held and
  // cannot be claimed.
  if (className.empty() || className.size() > 128) return false;
  std::string folder;
  if (!LockFolder(&folder)) return false;
  std::string name;
  for (char c : className) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    // Every other character becomes '_', so "My App" maps to qirn-class-My_App.lock and shares
    // that file with "My_App".
    name += plain ? c : '_';
  }
  *path = folder + "/qirn-class-" + name + ".lock";
  return true;
}

// Whether pid is a process of this user running the same executable file as this process.
bool SameProgram(int pid) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat process{}, theirs{}, ours{};
  // A process of another user, or one that has ended, never counts.
  if (stat(proc.c_str(), &process) != 0 || process.st_uid != getuid()) return false;
  if (stat((proc + "/exe").c_str(), &theirs) != 0 || stat("/proc/self/exe", &ours) != 0) return false;
  // The same executable file means the same device and inode behind both exe links.
  return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

}  // namespace

bool SetClassNote(const std::string& className, std::string_view note) {
  // The line "PID note\n", for example "4242 ready\n", stays within the 95 bytes that
  // FindClassHolder reads.
  if (note.size() > 64 || note.find_first_of("\n\r") != std::string_view::npos) return false;
  std::lock_guard lk(mu);
  const auto it = Claimed().find(className);
  if (it == Claimed().end()) return false;
  const std::string line = std::to_string(getpid()) + " " + std::string(note) + "\n";
  // Truncating first leaves no tail of a longer earlier note.
  if (ftruncate(it->second, 0) != 0) return false;
  return pwrite(it->second, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
}

std::optional<ClassHolder> FindClassHolder(const std::string& className) {
  std::string path;
  // Only a class that is held has a holder; a held lock whose file has no note line gives none.
  if (!LockPath(className, &path) || !FindWindowClass(className)) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char text[96];
  struct stat st{};
  const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, text, sizeof text - 1, 0) : -1;
  close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view line(text, static_cast<std::size_t>(n));
  const auto space = line.find(' ');
  const auto end = line.find('\n');
  if (space == std::string_view::npos || end == std::string_view::npos || space > end) return std::nullopt;
  ClassHolder holder;
  // The pid must fill everything before the space and name a running copy of this program, so
  // stale or foreign text yields nothing.
  const auto [p, ec] = std::from_chars(line.data(), line.data() + space, holder.pid);
  if (ec != std::errc() || p != line.data() + space || !SameProgram(holder.pid)) return std::nullopt;
  holder.note = std::string(line.substr(space + 1, end - space - 1));
  return holder;
}

bool ClaimWindowClass(const std::string& className) {
  std::string path;
  if (!LockPath(className, &path)) return false;
  std::lock_guard lk(mu);
  // A second claim by the same process fails without touching the file.
  if (Claimed().count(className)) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Non-blocking: the claim fails at once while any other process holds the lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  // An earlier holder's note goes with its lock.
  if (ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  // The descriptor stays open here and keeps the lock held.
  Claimed()[className] = fd;
  return true;
}

bool FindWindowClass(const std::string& className) {
  std::string path;
  if (!LockPath(className, &path)) return false;
  {
    std::lock_guard lk(mu);
    if (Claimed().count(className)) return true;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The class counts as held only when a shared lock is refused because someone holds it
  // exclusively; a granted shared lock is released again by close, and a missing file means not
  // held.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace wm
