// qirn-check: the system's distance and case evaluation from the command line, for scripted
// checks and benchmarks.
//
//   qirn-check distance LAT1 LON1 LAT2 LON2
//   qirn-check distance            (one "LAT1 LON1 LAT2 LON2" line after another on stdin)
//   qirn-check evaluate FEED.kml LAT LON INDEX
//                                  (nearCount: every near case; keptCount: those the table keeps)
//   qirn-check nmea FILE|DEVICE
//
// Answers are JSON objects, one per line, with every number printed so that it reads back to the
// same double. Any error is one line on stderr and exit status 2.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "geo/cases.h"
#include "geo/geodesic.h"
#include "platform/dom.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tools/qirn-check-nmea.h"

namespace {

constexpr int kExitError = 2;
constexpr std::size_t kMaxLine = 1024;

int Fail(const std::string& message) {
  std::fprintf(stderr, "qirn-check: %s\n", message.c_str());
  return kExitError;
}

int Usage() {
  return Fail(
      "usage: qirn-check distance [LAT1 LON1 LAT2 LON2] | evaluate FEED.kml LAT LON INDEX | "
      "nmea FILE|DEVICE");
}

// A whole argument that is a finite decimal number.
bool ParseNumber(std::string_view text, double* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

bool ParseIndex(std::string_view text, int* index) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *index);
  return ec == std::errc() && end == text.data() + text.size() && *index >= 0 &&
         *index < kAlertDistanceRows;
}

// "%.17g" reads back to the same double; JSON has no infinity or NaN, which print as null.
std::string Json(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Four coordinates in the order LAT1 LON1 LAT2 LON2; false with a message when one is not a
// number or a latitude lies outside -90..90.
bool ParseCoordinates(const std::string_view (&words)[4], double (&values)[4], std::string* error) {
  static const char* const kNames[4] = {"LAT1", "LON1", "LAT2", "LON2"};
  for (int i = 0; i < 4; ++i) {
    if (!ParseNumber(words[i], &values[i])) {
      *error = std::string(kNames[i]) + " is not a number: \"" + std::string(words[i]) + "\"";
      return false;
    }
  }
  if (std::fabs(values[0]) > 90.0 || std::fabs(values[2]) > 90.0) {
    *error = "a latitude lies outside -90..90";
    return false;
  }
  return true;
}

void PrintDistance(const double (&values)[4]) {
  double distance = 0.0;
  double forwardAzimuth = 0.0;
  double backAzimuth = 0.0;
  Wgs84Inverse(values[0], values[1], values[2], values[3], &distance, &forwardAzimuth,
               &backAzimuth);
  std::printf("{\"distance\":%s,\"forwardAzimuth\":%s,\"backAzimuth\":%s}\n", Json(distance).c_str(),
              Json(forwardAzimuth).c_str(), Json(backAzimuth).c_str());
}

// Splits a line into exactly four blank-separated words.
bool SplitFour(std::string_view line, std::string_view (&words)[4]) {
  int count = 0;
  std::size_t i = 0;
  while (true) {
    i = line.find_first_not_of(" \t\r\n", i);
    if (i == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r\n", i), line.size());
    if (count == 4) return false;
    words[count++] = line.substr(i, end - i);
    i = end;
  }
  return count == 4;
}

enum class LineRead { Line, TooLong, End };

// The next line of standard input without its newline, whatever bytes it holds (a NUL too).
LineRead ReadLine(std::string* line) {
  line->clear();
  int c;
  while ((c = getchar_unlocked()) != EOF && c != '\n') {
    if (line->size() == kMaxLine) return LineRead::TooLong;
    line->push_back(static_cast<char>(c));
  }
  return c == EOF && line->empty() ? LineRead::End : LineRead::Line;
}

int DistanceFromInput() {
  std::string line;
  int lineNumber = 0;
  for (LineRead read; (read = ReadLine(&line)) != LineRead::End;) {
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (read == LineRead::TooLong) return Fail(where + "line too long");
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string_view words[4];
    if (!SplitFour(line, words)) return Fail(where + "expected \"LAT1 LON1 LAT2 LON2\"");
    double values[4];
    std::string error;
    if (!ParseCoordinates(words, values, &error)) return Fail(where + error);
    PrintDistance(values);
  }
  if (std::ferror(stdin)) return Fail("cannot read standard input");
  return 0;
}

int Distance(int argc, char** argv) {
  if (argc == 2) return DistanceFromInput();
  if (argc != 6) return Usage();
  const std::string_view words[4] = {argv[2], argv[3], argv[4], argv[5]};
  double values[4];
  std::string error;
  if (!ParseCoordinates(words, values, &error)) return Fail(error);
  PrintDistance(values);
  return 0;
}

// The home position may be any finite number: 200.0 or more stands for an unknown position.
int Evaluate(int argc, char** argv) {
  if (argc != 6) return Usage();
  const std::string path = argv[2];
  double latitude = 0.0;
  double longitude = 0.0;
  int index = 0;
  if (!ParseNumber(argv[3], &latitude)) return Fail("LAT is not a number: \"" + std::string(argv[3]) + "\"");
  if (!ParseNumber(argv[4], &longitude)) return Fail("LON is not a number: \"" + std::string(argv[4]) + "\"");
  if (!ParseIndex(argv[5], &index)) {
    return Fail("INDEX must be a whole number from 0 to " + std::to_string(kAlertDistanceRows - 1));
  }

  // The checks and caps of the program's own reading of its local copy.
  std::string bytes;
  switch (files::ReadRegularFile(path, dom::kMaxDocumentBytes, &bytes)) {
    case files::ReadResult::Ok:
      break;
    case files::ReadResult::Unreadable:
      return Fail("cannot read " + path + ": " + std::strerror(errno));
    case files::ReadResult::NotRegular:
      return Fail(path + " is not a regular file (a link, folder, pipe or device is not read)");
    case files::ReadResult::TooLarge:
      return Fail(path + " is larger than " + std::to_string(dom::kMaxDocumentBytes >> 20) + " MiB");
  }
  dom::Document document;
  switch (document.LoadBuffer(std::move(bytes))) {
    case dom::LoadResult::Ok:
      break;
    case dom::LoadResult::ReadFailed:
      return Fail("cannot read " + path);
    case dom::LoadResult::TooLarge:
      return Fail(path + " holds more elements than fit the memory a feed may take");
    case dom::LoadResult::ParseFailed:
      return Fail(path + " is not a well-formed XML document");
  }
  if (!document.SelectRoot("kml")) return Fail(path + " is not a case feed: its root element is not kml");

  const CaseSummary cases = EvaluateCases(document, {latitude, longitude}, AlertRadiusForIndex(index));

  std::printf("{\"totalCases\":%d,\"nearCount\":%d,\"keptCount\":%d", cases.totalCases, cases.nearCount,
              cases.keptCount);
  if (cases.nearCount != 0) {
    std::printf(",\"closestDistance\":%s,\"closestLatitude\":%s,\"closestLongitude\":%s",
                Json(cases.closestDistance).c_str(), Json(cases.closestLatitude).c_str(),
                Json(cases.closestLongitude).c_str());
  }
  std::printf("}\n");
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  if (command == "distance") return Distance(argc, argv);
  if (command == "evaluate") return Evaluate(argc, argv);
  if (command == "nmea") return RunNmeaCommand(argc - 1, argv + 1);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the answer");
  return status;
}
