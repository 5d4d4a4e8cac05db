// Command-line values shared by the demo tools: a position written "LAT,LON" and bounded numbers.
#pragma once

#include <string_view>

namespace demo {

struct Position {
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
};

// Reads a whole text as one finite decimal number; nothing may follow it.
bool ParseNumber(std::string_view text, double* value);
// "LAT,LON" with -90 <= LAT <= 90 and -180 <= LON <= 180.
bool ParsePosition(std::string_view text, Position* position);
// A whole decimal integer within [low, high].
bool ParseBoundedInt(std::string_view text, long low, long high, long* value);
// A whole decimal number within [low, high].
bool ParseBoundedNumber(std::string_view text, double low, double high, double* value);

}  // namespace demo
