// The demo's case feed: a KML document of made-up case reports scattered around a home position,
// the closest few inside the usual alert radii and the rest farther and farther away.
#pragma once

#include <string>
#include <vector>

#include "demo/cli.h"

namespace demo {

inline constexpr long kMaxCases = 1000;

struct DemoCase {
  Position position;
  double distanceMetres;  // great-circle distance from home on the mean-radius sphere
};

// The cases of the feed in document order: case i lies 1.5 km * 1.9^i from home (capped at
// 15000 km), each on its own bearing. With 12 cases the first six lie within 40 km.
std::vector<DemoCase> MakeCases(const Position& home, int count);
// The KML document: kml root in the OGC namespace, one Document, one Placemark per case with a
// name, a description and Point/coordinates "LON,LAT,0".
std::string MakeCaseFeed(const std::vector<DemoCase>& cases);

}  // namespace demo
