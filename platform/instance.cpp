// Single instance across processes: a class name is held by a lock file with flock for the life
// of the process, so the lock goes with the process however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/wm.h"

namespace wm {
namespace {

std::mutex mu;
// Claimed names and their lock files, open until the process ends.
std::map<std::string, int>& Claimed() {
  static std::map<std::string, int> claimed;
  return claimed;
}

// The folder of the lock files: $XDG_RUNTIME_DIR, or a private /tmp/qirn-UID.
bool LockFolder(std::string* folder) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    struct stat st{};
    if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
      *folder = xdg;
      return true;
    }
  }
  const std::string tmp = "/tmp/qirn-" + std::to_string(getuid());
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  *folder = tmp;
  return true;
}

bool LockPath(const std::string& className, std::string* path) {
  if (className.empty() || className.size() > 128) return false;
  std::string folder;
  if (!LockFolder(&folder)) return false;
  std::string name;
  for (char c : className) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    name += plain ? c : '_';
  }
  *path = folder + "/qirn-class-" + name + ".lock";
  return true;
}

}  // namespace

bool ClaimWindowClass(const std::string& className) {
  std::string path;
  if (!LockPath(className, &path)) return false;
  std::lock_guard lk(mu);
  if (Claimed().count(className)) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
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
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace wm
