// The program's files in a folder that other local users may share: whatever lies at one of the
// program's names is untrusted. A file is read only when it is a regular file (never through a
// link, never waiting on a pipe or device) and only up to a cap; a file is written under a fresh
// name of its own beside its target, created exclusively and readable by its owner only, then
// renamed over the target once complete.
#pragma once

#include <cstddef>
#include <string>

namespace files {

enum class ReadResult {
  Ok,
  Unreadable,  // missing, not permitted or failing to read; errno tells why
  NotRegular,  // a link, folder, pipe, device or socket
  TooLarge,    // more bytes than the cap
};

// Opens the file for reading when it is a regular file: *fd receives the open descriptor (the
// caller's to close) and *size the file's size. A link, pipe or device is refused (NotRegular)
// without being followed or waited on; *fd is then -1.
ReadResult OpenRegularFile(const std::string& path, int* fd, std::size_t* size);

// The whole file into *bytes, read in one step into a buffer of the file's size.
ReadResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes);

// A file replaced as a whole. The new contents go to "<path>.part" followed by random
// characters, created new (never an existing file or link) with mode 0600; Commit flushes them
// to the disk, renames them over the path and flushes the folder. A replacement that is not
// committed removes its file, so a failed or interrupted write never leaves a damaged file in
// place of a good one.
class Replacement {
 public:
  explicit Replacement(std::string path);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // False when the new file could not be created or written (then Commit fails too).
  bool Write(const void* data, std::size_t size);
  // False when anything failed on the way: the path is then left as it was.
  bool Commit();

 private:
  std::string path_;
  std::string part_;
  int fd_ = -1;
  bool failed_ = false;
};

// Removes what replacements of the path left behind when the program ended before their commit:
// the files "<path>.part*" that belong to this user.
void RemoveReplacementLeftovers(const std::string& path);

}  // namespace files
