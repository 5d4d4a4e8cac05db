// Command-line values shared by the demo tools: a position written "LAT,LON" and bounded numbers.
#pragma once

#include <functional>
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

// Walks "--name value" pairs; the handler checks one pair. False on the first pair the handler
// refuses or on a name without a value.
using OptionHandler = std::function<bool(std::string_view name, std::string_view value)>;
bool ParseOptionPairs(int argc, char** argv, const OptionHandler& handler);

}  // namespace demo
