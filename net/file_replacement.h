// A file replaced as a whole: the new contents are written beside it and renamed over it only
// once complete, so a failed or interrupted write never leaves a damaged or empty file in place
// of a good one.
#pragma once

#include <string>

class FileReplacement {
 public:
  explicit FileReplacement(std::string path);
  // Removes the file written beside unless it was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Where the new contents are written: the path with ".part" appended.
  const std::string& PartPath() const { return part_; }
  // Flushes the new contents to the disk and renames them over the file. False when either fails
  // (the file is then left as it was).
  bool Commit();

 private:
  std::string path_;
  std::string part_;
  bool committed_ = false;
};
