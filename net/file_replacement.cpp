/*
 * Replaces a file whole: contents go to path.part, which Commit flushes and renames over path; the
 * destructor unlinks an uncommitted part.
 */
#include "net/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)), part_(path_ + ".part") {}

FileReplacement::~FileReplacement() {
  if (!committed_) ::unlink(part_.c_str());
}

bool FileReplacement::Commit() {
  const int file = ::open(part_.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool flushed = ::fsync(file) == 0;
  ::close(file);
  // A failed flush or rename leaves the target untouched.
  if (!flushed || std::rename(part_.c_str(), path_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}
