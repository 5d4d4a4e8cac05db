/*
 * Holds the process-wide values, and forms a file name by putting programFolder in place of the
 * first "%s" of a pattern.
 */
#include "app/globals.h"

#include <string_view>

int scheduledRun = 0;
wm::HWND mainWindow = nullptr;
std::string programFolder;
int dpiX = 96;
int dpiY = 96;

std::string ProgramFile(const char* pattern) {
  std::string_view p(pattern);
  const auto at = p.find("%s");
  // A pattern without "%s" comes back unchanged.
  if (at == std::string_view::npos) return std::string(p);
  std::string out(p.substr(0, at));
  out += programFolder;
  out += p.substr(at + 2);
  return out;
}
