/*
 * Builds the demo's case reports by stepping outward from home on a growing distance ladder with
 * bearings spread by the golden angle, then prints them as KML placemarks. MakeCases feeds
 * MakeCaseFeed, which formats each case into a fixed line buffer and appends it to one string; the
 * two functions share no state.
 */
#include "demo/case_feed.h"

#include "demo/sphere.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {
namespace {

constexpr double kFirstDistance = 1500.0;
constexpr double kDistanceGrowth = 1.9;
constexpr double kMaxDistance = 15000000.0;
constexpr double kGoldenAngle = 137.50776405;  // spreads the bearings evenly

}  // namespace

std::vector<DemoCase> MakeCases(const Position& home, int count) {
  std::vector<DemoCase> cases;
  // A negative count gives an empty list and anything above kMaxCases is cut to it, so the reserve
  // below never sees a negative size.
  const int n = std::clamp(count, 0, static_cast<int>(kMaxCases));
  cases.reserve(static_cast<std::size_t>(n));
  double distance = kFirstDistance;
  for (int i = 0; i < n; ++i) {
    // Bearing i is 40° plus i golden angles, wrapped: case 0 lies at 40°, case 1 at 177.5°, case 2
    // at about 315.0°.
    const double bearing = std::fmod(40.0 + kGoldenAngle * i, 360.0);
    cases.push_back({Destination(home, bearing, distance), distance});
    // The ladder grows by 1.9 each step (1500 m, 2850 m, 5415 m…) and stops growing at 15,000 km.
    distance = std::min(distance * kDistanceGrowth, kMaxDistance);
  }
  return cases;
}

std::string MakeCaseFeed(const std::vector<DemoCase>& cases) {
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "<Document>\n"
      "<name>Reported flu cases (demo)</name>\n";
  char line[512];
  int number = 0;
  for (const DemoCase& c : cases) {
    ++number;
    // Case numbers start at 1; KML wants longitude before latitude, and the distance is shown in
    // kilometres to one decimal.
    std::snprintf(line, sizeof line,
                  "<Placemark>\n"
                  "<name>Case %d</name>\n"
                  "<description>Demo report %d, %.1f km from the demo home</description>\n"
                  "<Point><coordinates>%.6f,%.6f,0</coordinates></Point>\n"
                  "</Placemark>\n",
                  number, number, c.distanceMetres / 1000.0, c.position.longitude,
                  c.position.latitude);
    kml += line;
  }
  kml += "</Document>\n</kml>\n";
  return kml;
}

}  // namespace demo
