/*
 * Turns command-line text into numbers, positions and option pairs with std::from_chars, which
 * does not depend on the locale. Each parser writes its output only after every check has passed,
 * so a refused value leaves the caller's default untouched. The bounded parsers build on
 * ParseNumber, and ParsePosition on ParseBoundedNumber.
 */
#include "demo/cli.h"

#include <charconv>
#include <cmath>

namespace demo {

bool ParseNumber(std::string_view text, double* value) {
  if (text.empty()) return false;
  // from_chars takes no leading "+"; accept one as people write it.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Rejects trailing text such as "1.5x" and the infinities and NaN that from_chars would
  // otherwise read.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseBoundedNumber(std::string_view text, double low, double high, double* value) {
  double v = 0.0;
  if (!ParseNumber(text, &v) || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParsePosition(std::string_view text, Position* position) {
  // Only the first comma splits: "48,11,5" leaves "11,5" for the longitude, which fails because
  // text follows the number.
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  Position p;
  if (!ParseBoundedNumber(text.substr(0, comma), -90.0, 90.0, &p.latitude)) return false;
  if (!ParseBoundedNumber(text.substr(comma + 1), -180.0, 180.0, &p.longitude)) return false;
  *position = p;
  return true;
}

bool ParseBoundedInt(std::string_view text, long low, long high, long* value) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Unlike ParseNumber, a leading "+" is not stripped here, so "+5" is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high) {
    return false;
  }
  *value = v;
  return true;
}

bool ParseOptionPairs(int argc, char** argv, const OptionHandler& handler) {
  // Arguments are taken two at a time from argv[1]; with argc 4 the pair (1, 2) is checked, then
  // index 3 has no value and the walk fails.
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc || !handler(argv[i], argv[i + 1])) return false;
  }
  return true;
}

}  // namespace demo
