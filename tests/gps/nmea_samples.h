// Sentences and receiver captures for the receiver's tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// "$...,..." with its checksum and line end appended, as a receiver sends it.
inline std::string WithChecksum(const std::string& sentence) {
  unsigned sum = 0;
  for (std::size_t i = 1; i < sentence.size(); ++i) sum ^= static_cast<unsigned char>(sentence[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return sentence + tail;
}

// The real receiver captures, in the shared test data beside the clone. A plain clone has none:
// the tests that read them then skip with one line saying so.
inline const std::string kCaptureFolder = QIRN_TESTDATA "/nmea";

inline bool CapturesPresent() {
  std::error_code error;
  return std::filesystem::is_directory(kCaptureFolder, error);
}

#define SKIP_WITHOUT_CAPTURES() \
  if (CapturesPresent()) {      \
  } else                        \
    GTEST_SKIP() << "no receiver captures in " << kCaptureFolder

inline std::string CapturePath(const std::string& name) { return kCaptureFolder + "/" + name; }

// One capture of the shared test data and the position it must yield.
struct Capture {
  std::string name;
  std::string path;
  bool accepts = false;
  double latitude = 0.0;
  double longitude = 0.0;
};

inline void PrintTo(const Capture& c, std::ostream* os) { *os << c.name; }

inline constexpr double kCaptureTolerance = 1.5e-9;

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every capture in the shared NMEA folder, with its "accept" row; without the folder a single
// placeholder (empty path) whose tests skip.
std::vector<Capture> LoadCaptures();

// A test name made from the capture's file name.
inline std::string CaptureTestName(const ::testing::TestParamInfo<Capture>& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}
