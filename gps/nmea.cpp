#include "gps/nmea.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "gps/receiver.h"
#include "platform/clock.h"

GpsFixRecord GpsFix;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kRmcStale = 15 * kSecond;
constexpr double kGgaStaleForRmc = 60 * kSecond;
constexpr double kUnset = 200.0;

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

// Calls handle(number, text) for every comma-separated field, the address being field 0, and
// returns the number of fields. Empty fields are fields of their own.
template <typename Handler>
int ForEachField(std::string_view sentence, Handler handle) {
  int number = 0;
  for (;;) {
    const std::size_t comma = sentence.find(',');
    handle(number++, sentence.substr(0, comma));
    if (comma == std::string_view::npos) return number;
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

void ApplyHemispheres() {
  if (GpsFix.longitudeHemisphere == 'W' && GpsFix.longitude > 0) GpsFix.longitude = -GpsFix.longitude;
  if (GpsFix.latitudeHemisphere == 'S' && GpsFix.latitude > 0) GpsFix.latitude = -GpsFix.latitude;
}

// The previous and current coordinates are set, and the position lies on the earth: a field
// such as "9959.99" decodes to 99.99 degrees, which is no one's position.
bool PositionTrusted() {
  return GpsFix.previousLongitude < kUnset && GpsFix.previousLatitude < kUnset &&
         GpsFix.longitude < kUnset && GpsFix.latitude < kUnset && std::fabs(GpsFix.latitude) <= 90.0 &&
         std::fabs(GpsFix.longitude) <= 180.0;
}

// Takes a decoded RMC coordinate into the fix, keeping the one it replaces.
void TakeCoordinate(std::string_view field, std::size_t degreeDigits, double* current,
                    double* previous) {
  double value;
  if (GpsFix.rmcActive == 1 && DecodeCoordinate(field, degreeDigits, &value)) {
    if (*current < kUnset) *previous = *current;
    *current = value;
  } else {
    GpsFix.rmcActive = 0;
  }
}

// A hemisphere field is one upper-case letter of its pair: "N" or "S", "E" or "W".
bool IsHemisphere(std::string_view field, char positive, char negative) {
  return field.size() == 1 && (field[0] == positive || field[0] == negative);
}

void TakeHemisphere(std::string_view field, char positive, char negative, char* letter) {
  if (GpsFix.rmcActive == 1 && IsHemisphere(field, positive, negative)) {
    *letter = field[0];
  } else {
    GpsFix.rmcActive = 0;
  }
}

}  // namespace

void ResetGpsFixForPort() {
  GpsFix.previousLatitude = kUnset;
  GpsFix.previousLongitude = kUnset;
  GpsFix.rmcCount = 0;
}

double DmsToDegrees(double degrees, double minutes, double seconds) {
  return degrees + (minutes + seconds / 60.0) / 60.0;
}

int DecodeRmc(std::string_view sentence, std::optional<AcceptedPosition>* accepted) {
  const double sampled = clk::CurrentTime().date;
  if (GpsFix.rmcTime != 0.0 && sampled - GpsFix.rmcTime > kRmcStale) {
    SetReceiverStateWhileOn(Running);
  } else if (GpsFix.ggaTime != 0.0 && sampled - GpsFix.ggaTime > kGgaStaleForRmc) {
    SetReceiverStateWhileOn(Running);
  }

  const int fields = ForEachField(sentence, [](int number, std::string_view field) {
    switch (number) {
      case 2:
        GpsFix.rmcActive = 0;
        if (!field.empty() && field[0] == 'A') {
          GpsFix.rmcActive = 1;
          GpsFix.rmcTime = clk::RefreshCurrentTime().date;
        }
        break;
      case 3:
        TakeCoordinate(field, 2, &GpsFix.latitude, &GpsFix.previousLatitude);
        break;
      case 4:
        TakeHemisphere(field, 'N', 'S', &GpsFix.latitudeHemisphere);
        break;
      case 5:
        TakeCoordinate(field, 3, &GpsFix.longitude, &GpsFix.previousLongitude);
        break;
      case 6:
        TakeHemisphere(field, 'E', 'W', &GpsFix.longitudeHemisphere);
        break;
      default:
        break;
    }
  });
  if (fields < 6 || GpsFix.rmcActive != 1) return 0;

  SetReceiverStateWhileOn(RmcDecoded);
  ApplyHemispheres();
  if (PositionTrusted()) {
    if (GpsFix.ggaFixQuality == 0) ++GpsFix.rmcCount;
    if (GpsFix.rmcCount > 2) {
      GpsFix.rmcCount = 3;
      *accepted = AcceptedPosition{GpsFix.latitude, GpsFix.longitude, GpsFix.rmcTime};
    }
  }
  return fields;
}

int DecodeGga(std::string_view sentence, std::optional<AcceptedPosition>* accepted) {
  double latitude = 0.0, longitude = 0.0;
  char latitudeLetter = 0, longitudeLetter = 0;
  bool valid = true;

  const int fields = ForEachField(sentence, [&](int number, std::string_view field) {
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
        GpsFix.ggaFixQuality = 0;
        if (!field.empty()) {
          GpsFix.ggaFixQuality = FixQuality(field);
          GpsFix.ggaTime = clk::RefreshCurrentTime().date;
        } else {
          valid = false;
        }
        break;
      default:
        break;
    }
  });
  if (fields < 6 || GpsFix.ggaFixQuality <= 0 || !valid) return 0;

  SetReceiverStateWhileOn(GgaDecoded);
  if (GpsFix.latitude < kUnset) GpsFix.previousLatitude = GpsFix.latitude;
  if (GpsFix.longitude < kUnset) GpsFix.previousLongitude = GpsFix.longitude;
  GpsFix.latitude = latitude;
  GpsFix.latitudeHemisphere = latitudeLetter;
  GpsFix.longitude = longitude;
  GpsFix.longitudeHemisphere = longitudeLetter;
  ApplyHemispheres();
  if (PositionTrusted()) {
    *accepted = AcceptedPosition{GpsFix.latitude, GpsFix.longitude, GpsFix.ggaTime};
  }
  return fields;
}

SentenceType TypeOfSentence(std::string_view sentence) {
  if (sentence.size() < 6) return SentenceType::Other;
  const std::string_view type = sentence.substr(3, 3);
  if (type == "RMC") return SentenceType::Rmc;
  if (type == "GGA") return SentenceType::Gga;
  return SentenceType::Other;
}

void DecodeSentence(std::string_view sentence, std::optional<AcceptedPosition>* accepted) {
  switch (TypeOfSentence(sentence)) {
    case SentenceType::Rmc:
      DecodeRmc(sentence, accepted);
      break;
    case SentenceType::Gga:
      DecodeGga(sentence, accepted);
      break;
    case SentenceType::Other:
      break;
  }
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
