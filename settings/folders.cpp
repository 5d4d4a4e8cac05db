#include "settings/folders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDataFolderName = "morvane-tessvik";
// Longer folder paths from the environment or the password database are not taken.
constexpr std::size_t kMaxFolderPath = 1024;

std::string FormFile(const char* pattern, const std::string& folder) {
  std::string_view p(pattern);
  const auto at = p.find("%s");
  if (at == std::string_view::npos) return std::string(p);
  std::string out(p.substr(0, at));
  out += folder;
  out += p.substr(at + 2);
  return out;
}

// An absolute folder path of bounded length, or empty.
std::string AbsoluteFolder(const char* value) {
  if (!value || value[0] != '/') return {};
  const std::size_t length = ::strnlen(value, kMaxFolderPath + 1);
  if (length > kMaxFolderPath) return {};
  std::string folder(value, length);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string HomeFolder() {
  std::string home = AbsoluteFolder(std::getenv("HOME"));
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return AbsoluteFolder(found->pw_dir);
}

// Creates the folder and every missing folder above it, each 0700; true when the folder exists
// at the end and the user may write into it.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

// $XDG_DATA_HOME/morvane-tessvik/ or ~/.local/share/morvane-tessvik/, made if missing; empty
// when there is no usable one.
std::string UserDataFolder() {
  std::string base = AbsoluteFolder(std::getenv("XDG_DATA_HOME"));
  if (base.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  std::string folder = base + "/" + kDataFolderName;
  if (!MakeFolders(folder)) return {};
  return folder + "/";
}

}  // namespace

std::string ProgramFile(const std::string& programFolder, const char* pattern) {
  return FormFile(pattern, programFolder);
}

std::string DataFolder(const std::string& programFolder) {
  if (programFolder.empty() || ::access(programFolder.c_str(), W_OK) == 0) return programFolder;
  std::string folder = UserDataFolder();
  return folder.empty() ? programFolder : folder;
}

std::string DataFile(const std::string& programFolder, const char* pattern) {
  return FormFile(pattern, DataFolder(programFolder));
}
