// NMEA 0183 sentences of the virtual receiver: GGA, RMC, GSA and GSV of a simulated track,
// each framed "$...*hh\r\n" with its checksum (the exclusive or of every character between
// "$" and "*").
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "demo/cli.h"

namespace demo {

std::string Checksum(std::string_view body);  // two upper-case hex digits
std::string Frame(std::string_view body);      // "$" body "*" checksum CR LF

// "ddmm.mmmm,N" and "dddmm.mmmm,E" fields of a position.
std::string LatitudeFields(double latitude);
std::string LongitudeFields(double longitude);

// One moment of the simulated receiver.
struct Fix {
  Position position;
  std::tm utc{};            // broken-down UTC time
  int centiseconds = 0;
  double speedKnots = 0.0;
  double courseDegrees = 0.0;
  bool valid = true;        // false: GGA quality 0 without position, RMC status V
};

// The sentences sent for one fix, in the order a receiver sends them: GGA, GSA, GSV..., RMC.
std::vector<std::string> SentencesFor(const Fix& fix);

// A slow walk round a circle of kTrackRadius metres whose southern point is the start.
inline constexpr double kTrackRadius = 150.0;
inline constexpr double kTrackSpeed = 1.4;              // metres per second
inline constexpr double kTrackSpeedKnots = 1.4 / 0.514444;
Position TrackPosition(const Position& start, double secondsSinceStart);
double TrackCourse(double secondsSinceStart);  // degrees from north

}  // namespace demo
