/*
 * Turns a static-map query into a palette picture and its PNG bytes. ParseMapRequest checks the
 * parameters into a MapRequest. FitMarkers picks a Frame that maps longitude and a Mercator
 * ordinate to pixels so that every marker fits inside the margins. DrawMap uses that frame for a
 * hashed grid of parks, water and streets, then a pin at each tip from MarkerTips, all through a
 * Canvas that clips to the image.
 */
#include "demo/static_map.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace demo {

// Entries follow the MapInk order, so an ink value is both the pixel's byte and its index here and
// in the PNG colour map.
const std::array<Rgb, kInkCount> kMapPalette = {{
    {242, 239, 233},  // land
    {255, 255, 255},  // road
    {214, 208, 198},  // road edge
    {252, 214, 164},  // major road
    {222, 170, 110},  // major road edge
    {200, 228, 186},  // park
    {170, 211, 240},  // water
    {234, 67, 53},    // red pin
    {140, 20, 15},    // red outline
    {251, 210, 40},   // yellow pin
    {150, 115, 0},    // yellow outline
    {60, 20, 10},     // pin dot
}};

namespace {

constexpr double kMinSpan = 0.01;   // projected degrees shown at least (about 1 km)
constexpr double kMaxLatitude = 85.0;
constexpr int kMinorRoadPixels = 36;  // streets at least this far apart
constexpr int kMajorEvery = 5;        // every fifth street is a main road

// --- request -----------------------------------------------------------------------------

std::vector<std::string_view> Split(std::string_view text, char separator) {
  // Keeps empty parts: "" gives one empty part and "a||b" gives three, and ParseMarkers then
  // refuses the empty ones by their field count.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ParseColour(std::string_view text, MapMarker* marker) {
  struct Named { std::string_view name; MarkerColour colour; bool small; };
  static constexpr Named kColours[] = {{"red", MarkerColour::Red, false},
                                       {"yellow", MarkerColour::Yellow, false},
                                       {"smallred", MarkerColour::Red, true},
                                       {"smallyellow", MarkerColour::Yellow, true}};
  for (const Named& n : kColours) {
    if (text == n.name) {
      marker->colour = n.colour;
      marker->small = n.small;
      return true;
    }
  }
  return false;
}

bool ParseMarkers(std::string_view text, std::vector<MapMarker>* markers, std::string* error) {
  const auto items = Split(text, '|');
  // An empty markers value still gives one item, which has one field and is refused, so at least
  // one marker is required.
  if (items.size() > kMaxMarkers) {
    *error = "too many markers";
    return false;
  }
  for (std::string_view item : items) {
    const auto fields = Split(item, ',');
    MapMarker m;
    if (fields.size() != 3 ||
        !ParseBoundedNumber(fields[0], -90.0, 90.0, &m.position.latitude) ||
        !ParseBoundedNumber(fields[1], -180.0, 180.0, &m.position.longitude)) {
      *error = "marker is not LAT,LON,COLOR within range";
      return false;
    }
    if (!ParseColour(fields[2], &m)) {
      *error = "unknown marker colour";
      return false;
    }
    markers->push_back(m);
  }
  return true;
}

bool ParseSize(std::string_view text, int* width, int* height) {
  const auto x = text.find('x');
  long w = 0, h = 0;
  if (x == std::string_view::npos || !ParseBoundedInt(text.substr(0, x), 1, kMaxMapSide, &w) ||
      !ParseBoundedInt(text.substr(x + 1), 1, kMaxMapSide, &h)) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// --- projection --------------------------------------------------------------------------

// Web-Mercator ordinate, in degrees so that it shares the scale of the longitude.
double MercatorY(double latitude) {
  // Clamping to ±85 keeps tan finite near the poles. Example: latitude 45 gives ln(tan 67.5°) =
  // 0.8814 radians, about 50.50 degrees, and latitude 0 gives 0.
  const double lat = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
  return std::log(std::tan(std::numbers::pi / 4.0 + lat / 2.0)) * 180.0 / std::numbers::pi;
}

// A pin reaches 3r above its tip (head centre at 2r plus the radius), so FitMarkers reserves 3 *
// PinRadius at the top.
int PinRadius(bool small) { return small ? 6 : 12; }

// Maps projected coordinates (longitude, Mercator ordinate) to pixels.
struct Frame {
  double centreX = 0.0, centreY = 0.0;  // projected centre of the markers
  double scale = 1.0;                   // pixels per projected degree
  double pixelX = 0.0, pixelY = 0.0;    // where the centre lands

  double ToPixelX(double x) const { return pixelX + (x - centreX) * scale; }
  // Pixel rows grow downward while the ordinate grows northward, hence the minus. The From
  // functions invert the To functions.
  double ToPixelY(double y) const { return pixelY - (y - centreY) * scale; }
  double FromPixelX(double px) const { return centreX + (px - pixelX) / scale; }
  double FromPixelY(double py) const { return centreY - (py - pixelY) / scale; }
};

Frame FitMarkers(const MapRequest& request) {
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  int pinHeight = 0;
  for (const MapMarker& m : request.markers) {
    const double y = MercatorY(m.position.latitude);
    minX = std::min(minX, m.position.longitude);
    maxX = std::max(maxX, m.position.longitude);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    pinHeight = std::max(pinHeight, 3 * PinRadius(m.small));
  }
  Frame f;
  if (request.markers.empty()) {
    minX = maxX = minY = maxY = 0.0;
  }
  f.centreX = (minX + maxX) / 2.0;
  f.centreY = (minY + maxY) / 2.0;
  const double spanX = std::max(maxX - minX, kMinSpan);
  const double spanY = std::max(maxY - minY, kMinSpan);
  // Margins: an eighth of the picture on every side, and room for the pins above their tips.
  const int side = std::max(request.width / 8, pinHeight / 2 + 2);
  const int top = std::max(request.height / 8, pinHeight + 2);
  const int bottom = std::max(request.height / 8, 2);
  const int usableW = std::max(request.width - 2 * side, 1);
  const int usableH = std::max(request.height - top - bottom, 1);
  f.scale = std::min(usableW / spanX, usableH / spanY);
  f.pixelX = side + usableW / 2.0;
  f.pixelY = top + usableH / 2.0;
  return f;
}

// --- drawing -----------------------------------------------------------------------------

class Canvas {
 public:
  explicit Canvas(IndexedImage* image) : image_(image) {}
  // Writes outside the image are dropped, so pins and streets at the border are clipped.
  void Set(int x, int y, std::uint8_t ink) {
    if (x < 0 || y < 0 || x >= image_->width || y >= image_->height) return;
    image_->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_->width) +
                   static_cast<std::size_t>(x)] = ink;
  }
  void FillRect(int x0, int y0, int x1, int y1, std::uint8_t ink) {  // inclusive-exclusive
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image_->width);
    y1 = std::min(y1, image_->height);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, ink);
  }
  int width() const { return image_->width; }
  int height() const { return image_->height; }

 private:
  IndexedImage* image_;
};

// Picks the smallest step whose streets lie at least kMinorRoadPixels apart: at 36000 pixels per
// degree, 0.001 gives exactly 36 and is chosen. Below 1.8 pixels per degree even 20 is too close,
// and 45 is used.
double StreetStep(double scale) {
  static constexpr double kSteps[] = {0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                      0.1,    0.2,    0.5,   1.0,   2.0,   5.0,  10.0, 20.0};
  for (double s : kSteps) {
    if (s * scale >= kMinorRoadPixels) return s;
  }
  return 45.0;
}

// A fixed pseudo-random choice per block, so the same place always looks the same.
bool IsPark(long long column, long long row) {
  // The block is a park when the mixed hash is divisible by 7. Negative indices wrap in the
  // unsigned cast, which is well defined.
  std::uint64_t h = static_cast<std::uint64_t>(column) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(row) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h % 7 == 0;
}

// Flooring before the cast sends -0.5 to -1; a plain cast would truncate it to 0 and merge two
// blocks.
long long Floor(double v) { return static_cast<long long>(std::floor(v)); }

void DrawStreets(Canvas& c, const Frame& f) {
  const double step = StreetStep(f.scale);
  const double left = f.FromPixelX(0), right = f.FromPixelX(c.width());
  const double topY = f.FromPixelY(0), bottomY = f.FromPixelY(c.height());
  // Parks: whole blocks between streets.
  for (long long col = Floor(left / step); col <= Floor(right / step); ++col) {
    for (long long row = Floor(bottomY / step); row <= Floor(topY / step); ++row) {
      if (!IsPark(col, row)) continue;
      const int x0 = static_cast<int>(std::lround(f.ToPixelX(static_cast<double>(col) * step)));
      const int x1 = static_cast<int>(std::lround(f.ToPixelX(static_cast<double>(col + 1) * step)));
      // The block's upper edge, ordinate (row + 1) * step, maps to the smaller pixel row, hence y0
      // comes from row + 1.
      const int y0 = static_cast<int>(std::lround(f.ToPixelY(static_cast<double>(row + 1) * step)));
      const int y1 = static_cast<int>(std::lround(f.ToPixelY(static_cast<double>(row) * step)));
      // Among parks, blocks whose col + row is a multiple of 5 become water. A negative sum gives
      // a zero or negative remainder, so only exact multiples match.
      c.FillRect(x0, y0, x1, y1, (col + row) % 5 == 0 ? kInkWater : kInkPark);
    }
  }
  // Streets, the main roads last so that they cross over the others.
  for (int pass = 0; pass < 2; ++pass) {
    const bool major = pass == 1;
    const int half = major ? 3 : 2;
    const std::uint8_t edge = major ? kInkMajorEdge : kInkRoadEdge;
    const std::uint8_t fill = major ? kInkMajorRoad : kInkRoad;
    for (long long k = Floor(left / step); k <= Floor(right / step) + 1; ++k) {
      // k % kMajorEvery is 0 for multiples of five on both sides of zero, so main roads keep their
      // spacing across the equator and the prime meridian.
      if ((k % kMajorEvery == 0) != major) continue;
      const int x = static_cast<int>(std::lround(f.ToPixelX(static_cast<double>(k) * step)));
      // The edge band is 2 * half + 1 pixels wide and the fill 2 * half - 1 inside it, leaving one
      // edge pixel on each side: 5 and 3 for streets, 7 and 5 for main roads.
      c.FillRect(x - half, 0, x + half + 1, c.height(), edge);
      c.FillRect(x - half + 1, 0, x + half, c.height(), fill);
    }
    for (long long k = Floor(bottomY / step); k <= Floor(topY / step) + 1; ++k) {
      if ((k % kMajorEvery == 0) != major) continue;
      const int y = static_cast<int>(std::lround(f.ToPixelY(static_cast<double>(k) * step)));
      c.FillRect(0, y - half, c.width(), y + half + 1, edge);
      c.FillRect(0, y - half + 1, c.width(), y + half, fill);
    }
  }
}

// A pin: a round head of radius r whose centre is 2r above the tip, narrowing to the tip.
void DrawPin(Canvas& c, const Pixel& tip, const MapMarker& m) {
  const int r = PinRadius(m.small);
  const std::uint8_t fill = m.colour == MarkerColour::Red ? kInkRed : kInkYellow;
  const std::uint8_t outline = m.colour == MarkerColour::Red ? kInkRedOutline : kInkYellowOutline;
  const int cx = tip.x, cy = tip.y - 2 * r;
  // The outline pass draws a shape one pixel larger, and the fill pass then covers all of it but a
  // one-pixel rim.
  for (int pass = 0; pass < 2; ++pass) {
    const double grow = pass == 0 ? 1.0 : 0.0;  // outline first, one pixel wider
    const std::uint8_t ink = pass == 0 ? outline : fill;
    for (int y = cy - r - 1; y <= tip.y; ++y) {
      for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
        const double dx = x - cx, dy = y - cy;
        bool inside = dx * dx + dy * dy <= (r + grow) * (r + grow);
        // Example, r = 12, fill pass, six rows above the tip: halfWidth = 12 * 6 / 24 = 3, so
        // seven pixels are filled.
        if (!inside && y > cy) {
          // The stem: its half-width shrinks from r at the head's centre to 0 at the tip.
          const double halfWidth = (r + grow) * (tip.y - y) / (2.0 * r);
          inside = std::abs(dx) <= halfWidth;
        }
        if (inside) c.Set(x, y, ink);
      }
    }
  }
  // In the fill pass the stem's half-width at the tip is 0, which still fills the centre pixel;
  // this puts the outline colour back there.
  c.Set(tip.x, tip.y, outline);
  const int dot = std::max(r / 3, 1);
  for (int y = -dot; y <= dot; ++y)
    for (int x = -dot; x <= dot; ++x)
      if (x * x + y * y <= dot * dot) c.Set(cx + x, cy + y, kInkPinDot);
}

}  // namespace

bool ParseMapRequest(const QueryParams& params, MapRequest* request, std::string* error) {
  // Duplicates are refused first, so the single find per name below cannot choose between values.
  for (const char* name : {"markers", "size", "format", "maptype", "key"}) {
    if (params.count(name) > 1) {
      *error = std::string("parameter given twice: ") + name;
      return false;
    }
  }
  const auto find = [&](const char* name) -> const std::string* {
    const auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
  };
  // Results build up in r and reach *request only after every check passes, so a refused request
  // leaves it unchanged.
  MapRequest r;
  const std::string* markers = find("markers");
  if (!markers) {
    *error = "markers missing";
    return false;
  }
  if (!ParseMarkers(*markers, &r.markers, error)) return false;
  const std::string* size = find("size");
  if (!size || !ParseSize(*size, &r.width, &r.height)) {
    *error = "size must be WxH, each 1 to 2048";
    return false;
  }
  // format and maptype may be absent, but when present they must match exactly, so "PNG" is
  // refused.
  if (const std::string* format = find("format"); format && *format != "png8" && *format != "png") {
    *error = "format must be png8 or png";
    return false;
  }
  if (const std::string* type = find("maptype"); type && *type != "roadmap") {
    *error = "maptype must be roadmap";
    return false;
  }
  const std::string* key = find("key");
  if (!key || key->size() > kMaxKeyLength) {
    *error = "key missing or too long";
    return false;
  }
  *request = std::move(r);
  return true;
}

std::vector<Pixel> MarkerTips(const MapRequest& request) {
  // Uses the same frame as DrawMap, so the tips line up with the drawn streets. A tip is the
  // marker's exact point, with the pin rising above it.
  const Frame f = FitMarkers(request);
  std::vector<Pixel> tips;
  for (const MapMarker& m : request.markers) {
    tips.push_back({static_cast<int>(std::lround(f.ToPixelX(m.position.longitude))),
                    static_cast<int>(std::lround(f.ToPixelY(MercatorY(m.position.latitude))))});
  }
  return tips;
}

IndexedImage DrawMap(const MapRequest& request) {
  IndexedImage image;
  // Clamping lets a MapRequest with width 0, say, still give a 1x1 image. fitted carries the
  // clamped size, so the frame matches the pixels.
  image.width = std::clamp(request.width, 1, kMaxMapSide);
  image.height = std::clamp(request.height, 1, kMaxMapSide);
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
                      kInkLand);
  Canvas canvas(&image);
  MapRequest fitted = request;
  fitted.width = image.width;
  fitted.height = image.height;
  DrawStreets(canvas, FitMarkers(fitted));
  const std::vector<Pixel> tips = MarkerTips(fitted);
  // Pins come after the streets and in request order, so a later pin covers an earlier one where
  // they overlap.
  for (std::size_t i = 0; i < tips.size(); ++i) DrawPin(canvas, tips[i], fitted.markers[i]);
  return image;
}

std::string EncodePng(const IndexedImage& image) {
  // libpng reads width * height bytes from pixels, so an image whose pixel count disagrees with
  // its size is refused.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return {};
  }
  // A flat r,g,b array in palette order, so PNG colour map entry i is MapInk i.
  std::array<png_byte, kInkCount * 3> colourMap{};
  for (std::size_t i = 0; i < kMapPalette.size(); ++i) {
    colourMap[i * 3] = kMapPalette[i].r;
    colourMap[i * 3 + 1] = kMapPalette[i].g;
    colourMap[i * 3 + 2] = kMapPalette[i].b;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = kInkCount;
  // First ask for the size, then write into a buffer of that size.
  png_alloc_size_t size = 0;
  // With a null buffer the simplified API only stores the needed byte count in size. The zero row
  // stride means rows are packed width bytes apart.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, colourMap.data())) {
    png_image_free(&png);
    return {};
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0,
                                 colourMap.data())) {
    png_image_free(&png);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace demo
