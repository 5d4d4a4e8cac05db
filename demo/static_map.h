// The demo's static-map service: reads a request of the form
//   /staticmap?markers=LAT,LON,COLOR|LAT,LON,COLOR&size=WxH&format=png8&maptype=roadmap&key=...
// and draws a plain road-map-like picture (a street grid with a few parks, tied to the
// coordinates) with a pin for every marker, fitted so that all markers show with a margin.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "demo/cli.h"

namespace demo {

inline constexpr int kMaxMapSide = 2048;
inline constexpr std::size_t kMaxMarkers = 8;
inline constexpr std::size_t kMaxKeyLength = 256;

enum class MarkerColour { Red, Yellow };

struct MapMarker {
  Position position;
  MarkerColour colour = MarkerColour::Red;
  bool small = false;  // "smallred", "smallyellow"
};

struct MapRequest {
  std::vector<MapMarker> markers;
  int width = 0;
  int height = 0;
};

// The query parameters as the HTTP server decoded them (name -> value, names may repeat).
using QueryParams = std::multimap<std::string, std::string>;

// Checks every parameter: markers (1 to kMaxMarkers, each LAT,LON,COLOR in range, COLOR one of
// red, yellow, smallred, smallyellow), size (WxH, each 1 to kMaxMapSide), format (png8 or png),
// maptype (roadmap) and key (present, at most kMaxKeyLength characters). A parameter given twice
// is refused. On failure *error says why.
bool ParseMapRequest(const QueryParams& params, MapRequest* request, std::string* error);

// An 8-bit palette picture.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major palette indices
};
struct Rgb {
  std::uint8_t r, g, b;
};
enum MapInk : std::uint8_t {
  kInkLand, kInkRoad, kInkRoadEdge, kInkMajorRoad, kInkMajorEdge, kInkPark, kInkWater,
  kInkRed, kInkRedOutline, kInkYellow, kInkYellowOutline, kInkPinDot, kInkCount
};
extern const std::array<Rgb, kInkCount> kMapPalette;

struct Pixel {
  int x, y;
};
// Where each marker's pin tip lands, in request order.
std::vector<Pixel> MarkerTips(const MapRequest& request);
IndexedImage DrawMap(const MapRequest& request);
// The picture as a palette PNG; empty on failure.
std::string EncodePng(const IndexedImage& image);

}  // namespace demo
