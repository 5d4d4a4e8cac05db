/*
 * Implements the capped reads and the whole-file replacements on POSIX calls. OpenRegularFile
 * opens without following a link or waiting on a pipe, then checks the type with fstat on that
 * same descriptor, so the file checked is the file read; ReadRegularFile adds the size cap and the
 * read loop. A Replacement creates a randomly named sibling exclusively and writes through it;
 * Commit flushes it, renames it over the target and flushes the folder, and the destructor unlinks
 * the sibling unless the rename happened. RemoveReplacementLeftovers finds siblings from earlier
 * runs by the same "<name>.part" prefix the constructor uses.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>

namespace files {
namespace {

constexpr const char* kPartSuffix = ".part";
// With 62 characters per place, eight give about 2.2e14 names, so a clash that uses up another of
// the sixteen attempts is rare.
constexpr int kRandomChars = 8;
constexpr int kCreateAttempts = 16;

// Only EINTR is retried. Any other failure returns -1 with errno as open left it, which the
// callers read.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string RandomChars() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  // sizeof kAlphabet counts the terminating NUL, so the last index is sizeof - 2 (61), which keeps
  // the NUL out of the names.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string chars(kRandomChars, '\0');
  for (char& c : chars) c = kAlphabet[pick(random)];
  return chars;
}

// The folder part of a path ("." when it names none) and the name in it.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "feed.kml" gives (".", "feed.kml"), "/feed.kml" gives ("/", "feed.kml") and "/a/b/feed.kml"
  // gives ("/a/b", "feed.kml").
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Flushes the folder's entries, so that a rename in it survives a power cut. A folder that
// cannot be flushed loses nothing that is not lost anyway: the new contents are in place.
void SyncFolder(const std::string& folder) {
  const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReadResult OpenRegularFile(const std::string& path, int* fd, std::size_t* size) {
  *fd = -1;
  *size = 0;
  // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, which is reported as NotRegular.
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer.
  const int opened = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (opened < 0) return errno == ELOOP ? ReadResult::NotRegular : ReadResult::Unreadable;
  struct stat status {};
  ReadResult result = ReadResult::Ok;
  if (::fstat(opened, &status) != 0) {
    result = ReadResult::Unreadable;
  } else if (!S_ISREG(status.st_mode)) {
    result = ReadResult::NotRegular;
  }
  if (result != ReadResult::Ok) {
    // errno is kept across close, so an Unreadable result still carries fstat's reason.
    const int saved = errno;
    ::close(opened);
    errno = saved;
    return result;
  }
  *fd = opened;
  *size = static_cast<std::size_t>(status.st_size);
  return result;
}

ReadResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes) {
  bytes->clear();
  int fd = -1;
  std::size_t size = 0;
  ReadResult result = OpenRegularFile(path, &fd, &size);
  if (result != ReadResult::Ok) return result;
  // The size is checked before any buffer is allocated, so an oversize file costs no memory. Its
  // descriptor is still closed below.
  if (size > maxBytes) result = ReadResult::TooLarge;
  if (result == ReadResult::Ok) {
    bytes->resize(size);
    std::size_t done = 0;
    // Reads up to the size fstat gave. A file that grows meanwhile is cut at that size; one that
    // shrinks stops at end of file and keeps what was read.
    while (done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ReadResult::Unreadable;
        break;
      }
      if (n == 0) break;  // the file became shorter meanwhile
      done += static_cast<std::size_t>(n);
    }
    bytes->resize(result == ReadResult::Ok ? done : 0);
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

Replacement::Replacement(std::string path) : path_(std::move(path)) {
  // O_EXCL with O_NOFOLLOW never opens an existing file or link at the chosen name. Only EEXIST
  // leads to a fresh name; any other error ends the attempts at once.
  for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0; ++attempt) {
    part_ = path_ + kPartSuffix + RandomChars();
    fd_ = OpenRetrying(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  // Clearing part_ keeps the destructor from unlinking a name this object never created, and
  // failed_ makes every later Write and Commit fail.
  if (fd_ < 0) {
    part_.clear();
    failed_ = true;
  }
}

Replacement::~Replacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!part_.empty()) ::unlink(part_.c_str());
}

bool Replacement::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // A short write advances the pointer and loops. A zero-byte write counts as a failure so the
  // loop cannot spin. Once failed_ is set, later calls return false without touching the
  // descriptor.
  while (!failed_ && size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return !failed_;
}

bool Replacement::Commit() {
  if (failed_) return false;
  // The contents reach the disk before the rename makes them visible. fd_ is reset whether or not
  // close succeeds, so the destructor never closes it a second time.
  bool ok = ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  // On failure part_ still names the sibling, so the destructor removes it and the target keeps
  // its old contents.
  if (!ok || std::rename(part_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  // The sibling's name is now the target's, so the destructor must not unlink it.
  part_.clear();
  SyncFolder(SplitFolder(path_).first);
  return true;
}

void RemoveReplacementLeftovers(const std::string& path) {
  const auto [folder, name] = SplitFolder(path);
  const std::string prefix = name + kPartSuffix;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    // For "feed.kml" the prefix "feed.kml.part" matches "feed.kml.partAb3xQ9zK". substr shortens
    // to the entry's length when the entry name is shorter than the prefix.
    if (entryName.substr(0, prefix.size()) != prefix) continue;
    struct stat status {};
    // Only this user's own files: another user's program may be writing its replacement now.
    if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // AT_SYMLINK_NOFOLLOW judges a link by itself, so a link owned by this user is unlinked and
    // its target is left alone. Folders are skipped.
    if (status.st_uid != ::geteuid() || S_ISDIR(status.st_mode)) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace files
