#include "geo/cases.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "geo/geodesic.h"

namespace {

// A longitude of 200 degrees or more gives no distance, on either end (the stored home position
// keeps 200.0 for a coordinate that is not known).
constexpr double kLongitudeLimit = 200.0;
constexpr double kNotMeasured = -1.0;
constexpr double kLongerThanAnyCase = 40000000.0;  // metres, more than any distance on Earth

static_assert(kMaxKeptCount == kNearCaseSlots - 1, "the slot after the kept cases is the work slot");

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Conversion of a number overflowing a double (or underflowing to zero) by the C library,
// which gives infinity or zero with the right sign.
double ConvertOutOfRange(std::string_view prefix, std::string_view digits) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return 0.0;
  std::string number(prefix);
  number.append(digits);
  return strtod_l(number.c_str(), nullptr, cLocale);
}

// Plain decimals such as "11.57523" or "48" with at most 15 digits, as feeds write coordinates:
// the digits and the power of ten are then exact doubles, and their quotient, rounded once, is
// the correctly rounded value any conversion gives. Returns false for every other form.
bool PlainDecimal(const char* first, const char* last, double* value) {
  constexpr int kMaxDigits = 15;
  static constexpr double kPowersOfTen[kMaxDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point, -1 before a point
  const char* p = first;
  for (; p != last; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++count > kMaxDigits) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  // An exponent, a hexadecimal prefix or no digit at all: not a plain decimal.
  if (count == 0 || (p != last && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X'))) return false;
  *value = static_cast<double>(digits) / kPowersOfTen[fraction < 0 ? 0 : fraction];
  return true;
}

// The leading number of a token, read the way the C library's string-to-double conversion reads
// it in the C locale whatever the user's locale: leading blanks skipped, the longest prefix that
// forms a number (decimal, hexadecimal, infinity or NaN, with an optional sign) converted. A
// token that starts with no number ("n/a", "unknown") leaves the coordinate unread: a
// case without a position is never near, where reading it as 0.0 would place it on the equator
// or the prime meridian.
std::optional<double> LeadingNumber(std::string_view token) {
  std::size_t i = 0;
  while (i < token.size() && IsBlank(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  const char* first = token.data() + i;
  const char* last = token.data() + token.size();
  if (first == last || *first == '+' || *first == '-') return std::nullopt;

  double value = 0.0;
  if (PlainDecimal(first, last, &value)) return negative ? -value : value;
  const bool hex = last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
  const std::string_view prefix = hex ? "0x" : "";
  const char* digits = first + prefix.size();
  const std::from_chars_result result = std::from_chars(
      digits, last, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) {
    // "0x" followed by no hexadecimal digit reads as the number 0; anything else is no number.
    if (hex) return 0.0;
    return std::nullopt;
  }
  if (result.ec == std::errc::result_out_of_range) {
    const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
    value = ConvertOutOfRange(prefix, std::string_view(digits, length));
  }
  return negative ? -value : value;
}

// The next token of the text separated by commas: runs of commas count as one separator and no
// empty token is produced. Returns false when no token is left.
bool NextToken(std::string_view* rest, std::string_view* token) {
  const std::size_t start = rest->find_first_not_of(',');
  if (start == std::string_view::npos) {
    *rest = {};
    return false;
  }
  const std::size_t end = rest->find(',', start);
  *token = rest->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end);
  return true;
}

// A latitude a distance can be measured from: inside -90..90 (NaN is not).
bool ValidLatitude(double latitude) { return latitude >= -90.0 && latitude <= 90.0; }

// Metres per radian of latitude at the least: the meridian's radius of curvature is smallest on
// the equator, a(1 - e²) = a(1 - f)².
constexpr double kMinMeridianRadius = kWgs84A * (1.0 - kWgs84F) * (1.0 - kWgs84F);

// True when a case cannot be inside the radius, decided without solving for its distance: no path
// between two parallels is shorter than the meridian arc between them, which is at least the
// latitude difference times kMinMeridianRadius. Decided only within a quarter turn of longitude,
// where the distance routine converges and is exact to well under a millimetre, which the metre
// of margin covers; the few cases near a feed's home are all solved as before. A case left
// unsolved keeps the distance -1.0 of "not measured" in the work slot, which nothing reads.
bool CertainlyFar(double homeLatitude, double homeLongitude, double latitude, double longitude,
                  double radius) {
  if (!(std::fabs(std::remainder(longitude - homeLongitude, 360.0)) <= 90.0)) return false;
  const double arc = std::fabs(latitude - homeLatitude) * (kPi / 180.0) * kMinMeridianRadius;
  return arc > radius + 1.0;
}

}  // namespace

void CaseSummary::ClearCounts() {
  totalCases = 0;
  nearCount = 0;
  keptCount = 0;
  evaluatedFrom.reset();
}

void CaseSummary::Take(const CaseSummary& walk) {
  const CaseSummary earlier = *this;
  *this = walk;
  receivedTime = earlier.receivedTime;
  if (walk.nearCount == 0) {
    closestDistance = earlier.closestDistance;
    closestLatitude = earlier.closestLatitude;
    closestLongitude = earlier.closestLongitude;
  }
}

bool CaseSummary::IsFrom(Position home, double radius) const {
  return evaluatedFrom && evaluatedFrom->latitude == home.latitude &&
         evaluatedFrom->longitude == home.longitude && evaluatedRadius == radius;
}

CaseWalk::CaseWalk(Position home, double radius) : home_(home), radius_(radius) {}

void CaseWalk::NoteCaseWithoutSlot(const NearCase& nearCase) {
  if (closestWithoutSlot_.distance < 0.0 || nearCase.distance < closestWithoutSlot_.distance) {
    closestWithoutSlot_ = nearCase;
  }
}

void CaseWalk::EvaluatePoint(const dom::Node& point) {
  const dom::Node coordinates = point.FirstChild();
  if (!coordinates || !coordinates.IsElement("coordinates")) return;
  const std::string_view direct = coordinates.DirectText();
  if (!direct.empty()) {
    EvaluateCoordinates(direct);
  } else {
    EvaluateCoordinates(coordinates.Text());
  }
  ++summary_.totalCases;
}

// The feed is read as it is laid out by the case service:
//   <kml><Document><Placemark>…<Point><coordinates>lon,lat,alt</coordinates></Point>…
// Only Placemarks that are children of the root's first child are reached, and only a Point whose
// first child is its coordinates counts as a case.
void CaseWalk::Walk(const dom::Document& document) {
  summary_.evaluatedFrom = home_;
  summary_.evaluatedRadius = radius_;
  const dom::Node root = document.SelectRoot("kml");
  if (!root) return;
  const dom::Node container = root.FirstChild();
  if (!container) return;
  for (dom::Node child = container.FirstChild(); child; child = child.NextSibling()) {
    if (!child.IsElement("Placemark")) continue;
    for (dom::Node part = child.FirstChild(); part; part = part.NextSibling()) {
      if (part.IsElement("Point")) EvaluatePoint(part);
    }
  }
}

void CaseWalk::EvaluateCoordinates(std::string_view text) {
  NearCase& slot = summary_.nearCases[summary_.keptCount];
  slot = NearCase{std::nullopt, std::nullopt, kNotMeasured};

  std::string_view rest = text;
  std::string_view token;
  if (NextToken(&rest, &token)) slot.longitude = LeadingNumber(token);
  if (NextToken(&rest, &token)) slot.latitude = LeadingNumber(token);

  // An unread coordinate or a latitude outside -90..90 on either end gives no distance at all
  // (the stored home position's 200.0 for an unknown latitude is outside too).
  if (slot.longitude && slot.latitude && home_.longitude < kLongitudeLimit &&
      *slot.longitude < kLongitudeLimit && ValidLatitude(home_.latitude) && ValidLatitude(*slot.latitude) &&
      !CertainlyFar(home_.latitude, home_.longitude, *slot.latitude, *slot.longitude, radius_)) {
    slot.distance = Wgs84Distance(home_.latitude, home_.longitude, *slot.latitude, *slot.longitude);
  }

  if (slot.distance >= 0.0 && slot.distance < radius_) {
    ++summary_.nearCount;
    if (summary_.keptCount < kMaxKeptCount) {
      ++summary_.keptCount;
    } else {
      NoteCaseWithoutSlot(slot);
    }
  }
}

CaseSummary CaseWalk::Finish() const {
  CaseSummary result = summary_;
  if (result.keptCount == 0) return result;
  result.closestDistance = kLongerThanAnyCase;
  for (int i = 0; i < result.keptCount; ++i) {
    const NearCase& nearCase = result.nearCases[i];
    if (nearCase.distance < result.closestDistance) {
      result.closestDistance = nearCase.distance;
      result.closestLatitude = *nearCase.latitude;
      result.closestLongitude = *nearCase.longitude;
    }
  }
  // Cases that came after the table was full are later in the document: they win only when
  // strictly closer.
  if (result.keptCount == kMaxKeptCount && closestWithoutSlot_.distance >= 0.0 &&
      closestWithoutSlot_.distance < result.closestDistance) {
    result.closestDistance = closestWithoutSlot_.distance;
    result.closestLatitude = *closestWithoutSlot_.latitude;
    result.closestLongitude = *closestWithoutSlot_.longitude;
  }
  return result;
}

CaseSummary EvaluateCases(const dom::Document& document, Position home, double radius) {
  CaseWalk walk(home, radius);
  walk.Walk(document);
  return walk.Finish();
}
