/*
 * Produces NMEA sentences for a simulated receiver, each framed with "$", an exclusive-or checksum
 * over the body and CRLF. For one fix SentencesFor returns, in this order, GGA, GSA, as many GSV
 * messages as the fixed sky needs, then RMC. Without a valid fix, time and date are kept but the
 * position fields stay empty, status is marked void and satellites carry no signal level.
 * TrackPosition and TrackCourse give the position and heading of a walk round a circle at constant
 * speed, for a caller to place in a Fix.
 */
#include "demo/nmea.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "demo/sphere.h"

namespace demo {
namespace {

// The satellites in view: PRN, elevation, azimuth, signal-to-noise ratio.
struct Satellite { int prn, elevation, azimuth, snr; };
// Eight satellites, so the GSV loop below sends two messages of four each.
constexpr Satellite kSky[] = {{2, 71, 112, 44}, {5, 42, 301, 40}, {12, 27, 48, 36},
                              {15, 63, 210, 45}, {18, 14, 162, 31}, {21, 35, 259, 38},
                              {25, 9, 18, 27},   {29, 52, 77, 42}};

std::string Hhmmss(const Fix& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec,
                f.centiseconds);
  return text;
}

std::string Coordinate(double value, int degreeDigits, char positive, char negative) {
  const double a = std::fabs(value);
  int degrees = static_cast<int>(a);
  // Minutes rounded to four decimals; a carry into the next degree is taken over.
  long tenThousandths = std::lround((a - degrees) * 60.0 * 10000.0);
  if (tenThousandths >= 600000) {
    tenThousandths -= 600000;
    ++degrees;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%0*d%02ld.%04ld,%c", degreeDigits, degrees, tenThousandths / 10000,
                tenThousandths % 10000, value < 0 ? negative : positive);
  return text;
}

}  // namespace

std::string Checksum(std::string_view body) {
  unsigned sum = 0;
  for (unsigned char ch : body) sum ^= ch;
  char text[3];
  // The checksum covers only the body, not "$" or "*", and prints as two upper-case hex digits.
  std::snprintf(text, sizeof text, "%02X", sum & 0xFF);
  return text;
}

std::string Frame(std::string_view body) {
  std::string s = "$";
  s.append(body);
  s += '*';
  s += Checksum(body);
  s += "\r\n";
  return s;
}

std::string LatitudeFields(double latitude) { return Coordinate(latitude, 2, 'N', 'S'); }
std::string LongitudeFields(double longitude) { return Coordinate(longitude, 3, 'E', 'W'); }

std::vector<std::string> SentencesFor(const Fix& fix) {
  std::vector<std::string> out;
  const std::string time = Hhmmss(fix);
  char text[256];
  if (fix.valid) {
    std::snprintf(text, sizeof text, "GPGGA,%s,%s,%s,1,08,0.9,545.4,M,46.9,M,,", time.c_str(),
                  LatitudeFields(fix.position.latitude).c_str(),
                  LongitudeFields(fix.position.longitude).c_str());
  } else {
    std::snprintf(text, sizeof text, "GPGGA,%s,,,,,0,00,99.9,,M,,M,,", time.c_str());
  }
  out.push_back(Frame(text));
  out.push_back(Frame(fix.valid ? "GPGSA,A,3,02,05,12,15,18,21,25,29,,,,,1.8,0.9,1.5"
                                : "GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9"));
  constexpr int kCount = static_cast<int>(std::size(kSky));
  // Rounds up: (8 + 3) / 4 = 2 messages.
  constexpr int kMessages = (kCount + 3) / 4;
  for (int m = 0; m < kMessages; ++m) {
    std::snprintf(text, sizeof text, "GPGSV,%d,%d,%02d", kMessages, m + 1, kCount);
    std::string body = text;
    for (int i = m * 4; i < kCount && i < m * 4 + 4; ++i) {
      // Without a fix the receiver hears the satellites but has no signal to use yet.
      std::snprintf(text, sizeof text, ",%02d,%02d,%03d,", kSky[i].prn, kSky[i].elevation,
                    kSky[i].azimuth);
      body += text;
      if (fix.valid) body += std::to_string(kSky[i].snr);
    }
    out.push_back(Frame(body));
  }
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d", fix.utc.tm_mday, fix.utc.tm_mon + 1,
                fix.utc.tm_year % 100);
  if (fix.valid) {
    // Speed and course are padded to five characters: 3.2 knots becomes "003.2".
    std::snprintf(text, sizeof text, "GPRMC,%s,A,%s,%s,%05.1f,%05.1f,%s,,,A", time.c_str(),
                  LatitudeFields(fix.position.latitude).c_str(),
                  LongitudeFields(fix.position.longitude).c_str(), fix.speedKnots,
                  fix.courseDegrees, date);
  } else {
    std::snprintf(text, sizeof text, "GPRMC,%s,V,,,,,,,%s,,,N", time.c_str(), date);
  }
  out.push_back(Frame(text));
  return out;
}

Position TrackPosition(const Position& start, double secondsSinceStart) {
  // The walk goes clockwise (as seen on a map) round a circle whose centre lies kTrackRadius
  // north of the start.
  const Position centre = Destination(start, 0.0, kTrackRadius);
  // Arc length over radius gives the angle travelled in radians.
  const double angle = kTrackSpeed * secondsSinceStart / kTrackRadius;  // radians walked
  // The centre lies due north of the start, so bearing 180° from the centre is the start point;
  // rising bearings move clockwise.
  const double bearingFromCentre = 180.0 + angle * 180.0 / std::numbers::pi;
  return Destination(centre, std::fmod(bearingFromCentre, 360.0), kTrackRadius);
}

double TrackCourse(double secondsSinceStart) {
  // Clockwise: at the southern point the walk heads west, and turns right from there.
  const double angle = kTrackSpeed * secondsSinceStart / kTrackRadius * 180.0 / std::numbers::pi;
  // At the start the clockwise heading is west (270°), and it turns by the same angle the walk has
  // covered; with time not negative, fmod keeps the result in [0, 360).
  return std::fmod(270.0 + angle, 360.0);
}

}  // namespace demo
