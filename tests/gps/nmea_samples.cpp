/*
 * Builds the capture list for the parameterised replay tests: each ".log" in the capture folder
 * becomes a Capture, with its expected position read from the sibling ".expect.tsv". Without the
 * folder, one placeholder is returned so the suite still instantiates and its tests skip.
 */
#include "tests/gps/nmea_samples.h"

#include <algorithm>
#include <filesystem>

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, '\t')) cells.push_back(cell);
  return cells;
}

}  // namespace

std::vector<Capture> LoadCaptures() {
  if (!CapturesPresent()) {
    Capture placeholder;
    placeholder.name = "absent";
    return {placeholder};
  }
  std::vector<Capture> captures;
  for (const auto& entry : std::filesystem::directory_iterator(kCaptureFolder)) {
    if (entry.path().extension() != ".log") continue;
    Capture c;
    c.name = entry.path().filename().string();
    c.path = entry.path().string();
    // A missing expect file leaves accepts false.
    std::ifstream expect(c.path + ".expect.tsv");
    std::string line;
    while (std::getline(expect, line)) {
      const auto cells = SplitTabs(line);
      if (cells.size() < 5 || cells[0] != "accept") continue;
      // "-" marks a capture yielding no position; each later accept row overwrites earlier ones.
      c.accepts = cells[3] != "-";
      if (c.accepts) {
        c.latitude = std::stod(cells[3]);
        c.longitude = std::stod(cells[4]);
      }
    }
    captures.push_back(c);
  }
  // Directory order is unspecified; sorting keeps test names stable.
  std::sort(captures.begin(), captures.end(),
            [](const Capture& a, const Capture& b) { return a.name < b.name; });
  return captures;
}
