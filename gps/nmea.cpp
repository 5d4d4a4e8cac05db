#include "gps/nmea.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/clock.h"

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kRmcStale = 15 * kSecond;
constexpr double kGgaStaleForRmc = 60 * kSecond;
// A decoded coordinate below this many degrees is kept as the previous one when the next comes.
constexpr double kKeptCoordinateLimit = 200.0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of text: optional sign, digits, optional point and fraction; reading
// stops at the first other character; no number reads as 0. Independent of the locale.
double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  double value = 0.0;
  std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::fixed);
  return negative ? -value : value;
}

// A coordinate field: degreeDigits characters of whole degrees, then the minutes (ddmm.mmmm or
// dddmm.mmmm). False for a field that is not plain digits with at most one point, is shorter
// than the degree part, or has 60 minutes or more; such a field counts as empty.
bool DecodeCoordinate(std::string_view field, std::size_t degreeDigits, double* value) {
  if (field.size() < degreeDigits) return false;
  int points = 0;
  for (char c : field) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  const double degrees = LeadingNumber(field.substr(0, degreeDigits));
  const double minutes = LeadingNumber(field.substr(degreeDigits));
  if (minutes >= 60.0) return false;
  *value = DmsToDegrees(degrees, minutes, 0.0);
  return true;
}

// Calls handle(number, text) for every comma-separated field, the address being field 0. Empty
// fields are fields of their own.
template <typename Handler>
void ForEachField(std::string_view sentence, Handler handle) {
  int number = 0;
  for (;;) {
    const std::size_t comma = sentence.find(',');
    handle(number++, sentence.substr(0, comma));
    if (comma == std::string_view::npos) return;
    sentence.remove_prefix(comma + 1);
  }
}

// The fix quality as a count: a missing or negative number is 0.
std::int32_t FixQuality(std::string_view field) {
  const double q = LeadingNumber(field);
  if (!(q >= 1.0)) return 0;
  if (q >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(q);
}

void ApplyHemispheres(GpsFixRecord& fix) {
  if (fix.longitudeHemisphere == 'W' && fix.longitude > 0) fix.longitude = -fix.longitude;
  if (fix.latitudeHemisphere == 'S' && fix.latitude > 0) fix.latitude = -fix.latitude;
}

// The previous and current coordinates are set, and the position lies on the earth: a field
// such as "9959.99" decodes to 99.99 degrees, which is no one's position.
bool PositionTrusted(const GpsFixRecord& fix) {
  return fix.previousLongitude && fix.previousLatitude && fix.longitude < kKeptCoordinateLimit &&
         fix.latitude < kKeptCoordinateLimit && std::fabs(fix.latitude) <= 90.0 &&
         std::fabs(fix.longitude) <= 180.0;
}

// Takes a decoded RMC coordinate into the fix, keeping the one it replaces.
void TakeCoordinate(GpsFixRecord& fix, std::string_view field, std::size_t degreeDigits, double* current,
                    std::optional<double>* previous) {
  double value;
  if (fix.rmcActive == 1 && DecodeCoordinate(field, degreeDigits, &value)) {
    if (*current < kKeptCoordinateLimit) *previous = *current;
    *current = value;
  } else {
    fix.rmcActive = 0;
  }
}

// A hemisphere field is one upper-case letter of its pair: "N" or "S", "E" or "W".
bool IsHemisphere(std::string_view field, char positive, char negative) {
  return field.size() == 1 && (field[0] == positive || field[0] == negative);
}

void TakeHemisphere(GpsFixRecord& fix, std::string_view field, char positive, char negative, char* letter) {
  if (fix.rmcActive == 1 && IsHemisphere(field, positive, negative)) {
    *letter = field[0];
  } else {
    fix.rmcActive = 0;
  }
}

//   $--RMC,hhmmss.ss,A,ddmm.mmmm,N,dddmm.mmmm,E,speed,course,ddmmyy,variation,E[,mode[,nav]]
//   field:  1        2 3         4 5          6 ...
// Status "A" and a complete position: counted while no GGA fix is known; the third one counted
// since the port was opened is trusted.
Decoded DecodeRmc(std::string_view sentence, int fields, bool enoughFields, GpsFixRecord& fix) {
  const double sampled = clk::CurrentTime().date;
  const bool stale = (fix.rmcTime != 0.0 && sampled - fix.rmcTime > kRmcStale) ||
                     (fix.ggaTime != 0.0 && sampled - fix.ggaTime > kGgaStaleForRmc);
  Decoded found;
  if (stale) found.finding = FixFinding::Stale;

  ForEachField(sentence, [&fix](int number, std::string_view field) {
    switch (number) {
      case 2:
        fix.rmcActive = 0;
        if (!field.empty() && field[0] == 'A') {
          fix.rmcActive = 1;
          fix.rmcTime = clk::RefreshCurrentTime().date;
        }
        break;
      case 3:
        TakeCoordinate(fix, field, 2, &fix.latitude, &fix.previousLatitude);
        break;
      case 4:
        TakeHemisphere(fix, field, 'N', 'S', &fix.latitudeHemisphere);
        break;
      case 5:
        TakeCoordinate(fix, field, 3, &fix.longitude, &fix.previousLongitude);
        break;
      case 6:
        TakeHemisphere(fix, field, 'E', 'W', &fix.longitudeHemisphere);
        break;
      default:
        break;
    }
  });
  if (!enoughFields || fix.rmcActive != 1) return found;

  found.fields = fields;
  found.finding = FixFinding::Rmc;
  ApplyHemispheres(fix);
  if (PositionTrusted(fix)) {
    if (fix.ggaFixQuality == 0) ++fix.rmcCount;
    if (fix.rmcCount > 2) {
      fix.rmcCount = 3;
      found.accepted = AcceptedPosition{{fix.latitude, fix.longitude}, fix.rmcTime};
    }
  }
  return found;
}

//   $--GGA,hhmmss.ss,ddmm.mmmm,N,dddmm.mmmm,E,q,sats,hdop,alt,M,geoid,M,age,station
//   field:  1        2         3 4          5 6 ...
// Fix quality above 0 and a complete position: trusted at once.
Decoded DecodeGga(std::string_view sentence, int fields, bool enoughFields, GpsFixRecord& fix) {
  double latitude = 0.0, longitude = 0.0;
  char latitudeLetter = 0, longitudeLetter = 0;
  bool valid = true;

  ForEachField(sentence, [&](int number, std::string_view field) {
    switch (number) {
      case 2:
        valid = DecodeCoordinate(field, 2, &latitude) && valid;
        break;
      case 3:
        if (IsHemisphere(field, 'N', 'S')) latitudeLetter = field[0]; else valid = false;
        break;
      case 4:
        valid = DecodeCoordinate(field, 3, &longitude) && valid;
        break;
      case 5:
        if (IsHemisphere(field, 'E', 'W')) longitudeLetter = field[0]; else valid = false;
        break;
      case 6:
        fix.ggaFixQuality = 0;
        if (!field.empty()) {
          fix.ggaFixQuality = FixQuality(field);
          fix.ggaTime = clk::RefreshCurrentTime().date;
        } else {
          valid = false;
        }
        break;
      default:
        break;
    }
  });
  Decoded found;
  if (!enoughFields || fix.ggaFixQuality <= 0 || !valid) return found;

  found.fields = fields;
  found.finding = FixFinding::Gga;
  if (fix.latitude < kKeptCoordinateLimit) fix.previousLatitude = fix.latitude;
  if (fix.longitude < kKeptCoordinateLimit) fix.previousLongitude = fix.longitude;
  fix.latitude = latitude;
  fix.latitudeHemisphere = latitudeLetter;
  fix.longitude = longitude;
  fix.longitudeHemisphere = longitudeLetter;
  ApplyHemispheres(fix);
  if (PositionTrusted(fix)) found.accepted = AcceptedPosition{{fix.latitude, fix.longitude}, fix.ggaTime};
  return found;
}

// The sentences decoded, by characters 3 to 5 (the "$" being 0; the talker is not looked at),
// with the fields each needs to pass, the address counting as field 0. A shorter sentence is read
// into the decoding state as far as it goes but passes nothing; any other sentence is not decoded.
struct SentenceDecoder {
  std::string_view type;
  int minimumFields;
  Decoded (*decode)(std::string_view sentence, int fields, bool enoughFields, GpsFixRecord& fix);
};
constexpr SentenceDecoder kSentenceDecoders[] = {
    {"RMC", 6, &DecodeRmc},
    {"GGA", 6, &DecodeGga},
};

}  // namespace

void ResetGpsFixForPort(GpsFixRecord& fix) {
  fix.previousLatitude.reset();
  fix.previousLongitude.reset();
  fix.rmcCount = 0;
}

double DmsToDegrees(double degrees, double minutes, double seconds) {
  return degrees + (minutes + seconds / 60.0) / 60.0;
}

Decoded Decode(std::string_view sentence, GpsFixRecord& fix) {
  if (sentence.size() < 6) return {};
  const std::string_view type = sentence.substr(3, 3);
  for (const SentenceDecoder& decoder : kSentenceDecoders) {
    if (decoder.type != type) continue;
    const int fields = 1 + static_cast<int>(std::count(sentence.begin(), sentence.end(), ','));
    return decoder.decode(sentence, fields, fields >= decoder.minimumFields, fix);
  }
  return {};
}

bool HasSatelliteTalker(std::string_view sentence) {
  static constexpr std::array<std::string_view, 7> kTalkers = {"$GP", "$GN", "$GL", "$GA",
                                                                "$GB", "$BD", "$GQ"};
  for (std::string_view talker : kTalkers) {
    if (sentence.starts_with(talker)) return true;
  }
  return false;
}

bool IsReceiverSentence(std::string_view sentence) {
  return HasSatelliteTalker(sentence) || sentence.starts_with("$P");
}
