// The demo services' own pieces: NMEA framing and fields of the virtual receiver, the case feed
// it serves, and the static maps it draws.
#include <gtest/gtest.h>
#include <png.h>
#include <pugixml.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "demo/case_feed.h"
#include "demo/nmea.h"
#include "demo/sphere.h"
#include "demo/static_map.h"

namespace {

// Great-circle distance on the same sphere the demo uses, to check placements independently.
double Haversine(const demo::Position& a, const demo::Position& b) {
  // Converts degrees to radians. 6371008.8 m is the mean Earth radius, so the result is in metres:
  // 2R·asin(√h), where h = sin²(dLat/2) + cos(lat1)·cos(lat2)·sin²(dLon/2).
  const double k = 3.141592653589793 / 180.0;
  const double dLat = (b.latitude - a.latitude) * k, dLon = (b.longitude - a.longitude) * k;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * k) * std::cos(b.latitude * k) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

// Checks "$body*hh\r\n" and the checksum, independently of demo::Checksum.
bool WellFramed(const std::string& s) {
  // The shortest accepted frame is "$*hh\r\n", which is 6 characters.
  if (s.size() < 6 || s.front() != '$' || s.substr(s.size() - 2) != "\r\n") return false;
  const std::size_t star = s.find('*');
  // star + 5 == size means exactly two checksum characters and CRLF follow the star.
  if (star == std::string::npos || star + 5 != s.size()) return false;
  unsigned sum = 0;
  // The NMEA checksum is the XOR of every byte between '$' and '*', compared with the two hex
  // digits after the star.
  for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(s[i]);
  return std::stoul(s.substr(star + 1, 2), nullptr, 16) == sum;
}

// Splits the body between '$' and '*' on commas and keeps empty fields, so each index matches the
// NMEA field position: "$GPRMC,,V*hh" gives {"GPRMC", "", "V"}.
std::vector<std::string> Fields(const std::string& sentence) {
  std::vector<std::string> out;
  const std::string body = sentence.substr(1, sentence.find('*') - 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    out.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

TEST(VirtualReceiver, ChecksumOfAKnownSentence) {
  EXPECT_EQ(demo::Checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "47");
  // Frame wraps a body in '$', '*', its checksum and CRLF.
  EXPECT_EQ(demo::Frame("GPGSA,A,1"), "$GPGSA,A,1*" + demo::Checksum("GPGSA,A,1") + "\r\n");
}

TEST(VirtualReceiver, CoordinateFields) {
  struct Case { double value; bool latitude; const char* expected; };
  // Each value becomes degrees followed by minutes to four decimals, then a hemisphere letter from
  // the sign. Latitude has two degree digits and longitude three: 48.1173 is 48° plus 0.1173 × 60
  // = 7.038 min, giving "4807.0380,N".
  const Case cases[] = {
      {48.1173, true, "4807.0380,N"},
      {-33.8675, true, "3352.0500,S"},
      {0.0, true, "0000.0000,N"},
      {11.516666666666667, false, "01131.0000,E"},
      {-151.2, false, "15112.0000,W"},
      {-0.5, false, "00030.0000,W"},
      // Minutes that round up to 60 carry into the next degree.
      {10.99999999, true, "1100.0000,N"},
      {179.999999999, false, "18000.0000,E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.latitude ? demo::LatitudeFields(c.value) : demo::LongitudeFields(c.value), c.expected)
        << c.value;
  }
}

TEST(VirtualReceiver, SentencesWithAndWithoutFix) {
  demo::Fix fix;
  fix.position = {-33.8675, 151.207};
  // tm_year counts from 1900 and tm_mon from zero, so the RMC ddmmyy field reads 03, 12, 26.
  fix.utc.tm_year = 126;
  fix.utc.tm_mon = 11;
  fix.utc.tm_mday = 3;
  fix.utc.tm_hour = 9;
  fix.utc.tm_min = 5;
  fix.utc.tm_sec = 7;
  // Centiseconds become the two fractional digits of the time field "090507.25".
  fix.centiseconds = 25;
  for (bool valid : {true, false}) {
    fix.valid = valid;
    const auto sentences = demo::SentencesFor(fix);
    // Sentences start with GGA and end with RMC, with at least two more between them.
    ASSERT_GE(sentences.size(), 4u);
    for (const std::string& s : sentences) EXPECT_TRUE(WellFramed(s)) << s;
    const auto gga = Fields(sentences.front());
    const auto rmc = Fields(sentences.back());
    ASSERT_EQ(gga[0], "GPGGA");
    ASSERT_EQ(rmc[0], "GPRMC");
    EXPECT_EQ(gga[1], "090507.25");
    EXPECT_EQ(rmc[9], "031226");
    // With a fix, GGA quality is 1 and RMC status A with the position filled in. Without one,
    // quality is 0, status is V, and the position fields are empty.
    if (valid) {
      EXPECT_EQ(gga[6], "1");
      EXPECT_EQ(gga[2] + "," + gga[3], "3352.0500,S");
      // 151.207 is 151° plus 0.207 × 60 = 12.42 min, giving "15112.4200,E".
      EXPECT_EQ(gga[4] + "," + gga[5], "15112.4200,E");
      EXPECT_EQ(rmc[2], "A");
      EXPECT_EQ(rmc[3] + "," + rmc[4], "3352.0500,S");
    } else {
      EXPECT_EQ(gga[6], "0");
      EXPECT_EQ(gga[2], "");
      EXPECT_EQ(rmc[2], "V");
      EXPECT_EQ(rmc[3], "");
    }
  }
}

TEST(VirtualReceiver, TrackStartsAtTheStartAndStaysNear) {
  const demo::Position start{48.137154, 11.576124};
  const demo::Position first = demo::TrackPosition(start, 0.0);
  EXPECT_NEAR(first.latitude, start.latitude, 1e-9);
  EXPECT_NEAR(first.longitude, start.longitude, 1e-9);
  // At time zero the walk heads due west (270°).
  EXPECT_DOUBLE_EQ(demo::TrackCourse(0.0), 270.0);
  for (double t = 0.0; t < 2000.0; t += 37.0) {
    // The track is a circle of radius kTrackRadius through the start, so no point lies farther
    // than one diameter away; 1 cm covers rounding.
    EXPECT_LE(Haversine(start, demo::TrackPosition(start, t)), 2 * demo::kTrackRadius + 0.01) << t;
  }
  // A quarter of the circle later the walk is at the western point, heading north.
  const double quarter = 3.141592653589793 / 2 * demo::kTrackRadius / demo::kTrackSpeed;
  const demo::Position west = demo::TrackPosition(start, quarter);
  EXPECT_LT(west.longitude, start.longitude);
  EXPECT_NEAR(demo::TrackCourse(quarter), 0.0, 1e-6);
}

TEST(CaseFeed, CasesLieAtTheirDistances) {
  // The third home lies near the antimeridian, so placements must wrap their longitude into [-180,
  // 180).
  for (const demo::Position home : {demo::Position{48.137154, 11.576124}, demo::Position{-33.8675, 151.207},
                                    demo::Position{64.1, -179.9}}) {
    const auto cases = demo::MakeCases(home, 12);
    ASSERT_EQ(cases.size(), 12u);
    int within25Miles = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // A relative tolerance of 1e-6 of each case's stated distance.
      EXPECT_NEAR(Haversine(home, cases[i].position), cases[i].distanceMetres, 1e-6 * cases[i].distanceMetres);
      EXPECT_GE(cases[i].position.longitude, -180.0);
      EXPECT_LT(cases[i].position.longitude, 180.0);
      if (i > 0) {
        // Distances strictly increase with the index.
        EXPECT_GT(cases[i].distanceMetres, cases[i - 1].distanceMetres);
      }
      within25Miles += cases[i].distanceMetres < 40233.61244731408 ? 1 : 0;
    }
    // For every home, exactly six of the twelve cases fall below the threshold above.
    EXPECT_EQ(within25Miles, 6);
  }
  // A count of zero gives no cases, and a count above kMaxCases is clamped to it.
  EXPECT_TRUE(demo::MakeCases({0, 0}, 0).empty());
  EXPECT_EQ(demo::MakeCases({0, 0}, 5000).size(), static_cast<std::size_t>(demo::kMaxCases));
}

TEST(CaseFeed, DocumentHasTheShapeTheProgramReads) {
  const auto cases = demo::MakeCases({48.137154, 11.576124}, 3);
  const std::string kml = demo::MakeCaseFeed(cases);
  pugi::xml_document doc;
  // parse_comments keeps comment nodes, so a comment placed before Document would fail the
  // first_child check below.
  ASSERT_TRUE(doc.load_string(kml.c_str(), pugi::parse_default | pugi::parse_comments));
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "kml");
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.opengis.net/kml/2.2");
  const pugi::xml_node document = root.first_child();
  ASSERT_STREQ(document.name(), "Document");
  std::size_t i = 0;
  for (pugi::xml_node p : document.children("Placemark")) {
    const pugi::xml_node coordinates = p.child("Point").first_child();
    ASSERT_STREQ(coordinates.name(), "coordinates");
    ASSERT_LT(i, cases.size());
    double lon = 0, lat = 0;
    // KML coordinates put longitude first, so sscanf reads lon and then lat.
    ASSERT_EQ(std::sscanf(coordinates.text().get(), "%lf,%lf", &lon, &lat), 2);
    EXPECT_NEAR(lon, cases[i].position.longitude, 1e-6);
    EXPECT_NEAR(lat, cases[i].position.latitude, 1e-6);
    ++i;
  }
  EXPECT_EQ(i, cases.size());
}

// A request as the program sends it, with parts replaced.
demo::QueryParams ProgramRequest() {
  // Each test erases one name and emplaces a new value, so exactly one parameter differs from this
  // request.
  return {{"markers", "48.147487,11.589120,red|48.137154,11.576124,yellow"},
          {"size", "480x486"},
          {"format", "png8"},
          {"maptype", "roadmap"},
          {"key", "QICRRSDGP7rSsM8lOF67ncZdwJV9koAMOh1GFsFb31_6JME4SCfsje_7bkIjhoPEjTwLxDGn_d_Rq4KE9JDDh5"}};
}

TEST(StaticMap, RequestChecks) {
  const std::string longKey(demo::kMaxKeyLength + 1, 'k');
  struct Case { const char* name; const char* value; bool ok; };
  // Markers need exactly latitude, longitude and colour, with latitude within ±90 and longitude
  // within ±180. The colour is red or yellow, optionally with the small prefix. Nine markers are
  // refused. Each side of the size must be 1 to 2048 in the form WxH.
  const Case cases[] = {
      {"markers", "-33.900000,151.200000,smallred|-33.880000,151.210000,smallyellow", true},
      {"markers", "90,180,red", true},
      {"markers", "91,11,red|48,11,yellow", false},
      {"markers", "48,-180.5,red", false},
      {"markers", "48,11,green|48,11,yellow", false},
      {"markers", "48,11|48,11,yellow", false},
      {"markers", "48.1abc,11,red", false},
      {"markers", "48,11,red,extra", false},
      {"markers", "nan,11,red", false},
      {"markers", "", false},
      {"markers", "1,1,red|1,1,red|1,1,red|1,1,red|1,1,red|1,1,red|1,1,red|1,1,red|1,1,red", false},
      {"size", "2048x2048", true},
      {"size", "1x1", true},
      {"size", "2049x10", false},
      {"size", "0x10", false},
      {"size", "480x", false},
      {"size", "-480x486", false},
      {"size", "480*486", false},
      {"format", "png", true},
      {"format", "gif", false},
      {"maptype", "satellite", false},
      {"key", longKey.c_str(), false},
  };
  for (const Case& c : cases) {
    demo::QueryParams params = ProgramRequest();
    params.erase(c.name);
    params.emplace(c.name, c.value);
    demo::MapRequest request;
    std::string error;
    EXPECT_EQ(demo::ParseMapRequest(params, &request, &error), c.ok) << c.name << "=" << c.value << ": " << error;
  }
  // A request that lacks markers, size or key is refused.
  for (const char* missing : {"markers", "size", "key"}) {
    demo::QueryParams params = ProgramRequest();
    params.erase(missing);
    demo::MapRequest request;
    std::string error;
    EXPECT_FALSE(demo::ParseMapRequest(params, &request, &error)) << missing;
  }
  demo::QueryParams twice = ProgramRequest();
  // A second size value is added beside the first, and the request must fail rather than pick one
  // of them.
  twice.emplace("size", "10x10");
  demo::MapRequest request;
  std::string error;
  EXPECT_FALSE(demo::ParseMapRequest(twice, &request, &error));

  // The unchanged request gives two markers, red and then yellow, in a 480 by 486 picture.
  ASSERT_TRUE(demo::ParseMapRequest(ProgramRequest(), &request, &error)) << error;
  ASSERT_EQ(request.markers.size(), 2u);
  EXPECT_EQ(request.width, 480);
  EXPECT_EQ(request.height, 486);
  EXPECT_DOUBLE_EQ(request.markers[0].position.latitude, 48.147487);
  EXPECT_EQ(request.markers[0].colour, demo::MarkerColour::Red);
  EXPECT_EQ(request.markers[1].colour, demo::MarkerColour::Yellow);
  EXPECT_FALSE(request.markers[1].small);
}

// The picture decoded from the PNG bytes, as RGB.
struct Decoded {
  int width = 0, height = 0;
  std::vector<png_byte> rgb;
  demo::Rgb At(int x, int y) const {
    // The pixels are packed row by row, 3 bytes each: index (y × width + x) × 3.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
bool Decode(const std::string& bytes, Decoded* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Setting the format after begin_read makes libpng convert any stored layout, such as png8's
  // palette, to 8-bit RGB. A row stride of 0 in finish_read means packed rows, which matches the
  // size from PNG_IMAGE_SIZE.
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
bool Same(demo::Rgb a, demo::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(StaticMap, MarkersShowWhereTheirCoordinatesAre) {
  struct Case { const char* markers; const char* size; };
  // The cases cover a case north-east of home, one south-west with small pins, two markers at the
  // same place, and a pair near the antimeridian.
  const Case cases[] = {
      {"48.147487,11.589120,red|48.137154,11.576124,yellow", "480x486"},          // case north-east
      {"-33.900000,151.180000,smallred|-33.880000,151.210000,smallyellow", "240x243"},  // case south-west
      {"10.000000,20.000000,red|10.000000,20.000000,yellow", "300x200"},          // same place
      {"60.000000,-179.990000,red|59.000000,-170.000000,yellow", "640x480"},
  };
  for (const Case& c : cases) {
    demo::QueryParams params = ProgramRequest();
    params.erase("markers");
    params.erase("size");
    params.emplace("markers", c.markers);
    params.emplace("size", c.size);
    demo::MapRequest request;
    std::string error;
    ASSERT_TRUE(demo::ParseMapRequest(params, &request, &error)) << error;
    const auto tips = demo::MarkerTips(request);
    ASSERT_EQ(tips.size(), 2u);
    const auto& a = request.markers[0].position;
    const auto& b = request.markers[1].position;
    // East is right and north is up.
    if (a.longitude != b.longitude) {
      EXPECT_EQ(tips[0].x > tips[1].x, a.longitude > b.longitude) << c.markers;
    }
    if (a.latitude != b.latitude) {
      // y grows downward, so the more northern marker must have the smaller y.
      EXPECT_EQ(tips[0].y < tips[1].y, a.latitude > b.latitude) << c.markers;
    }
    Decoded picture;
    ASSERT_TRUE(Decode(demo::EncodePng(demo::DrawMap(request)), &picture)) << c.markers;
    EXPECT_EQ(picture.width, request.width);
    EXPECT_EQ(picture.height, request.height);
    // Each pin, head above its tip, lies wholly inside the picture and shows its colour;
    // the second pin is drawn over the first where they meet.
    for (std::size_t i = 0; i < tips.size(); ++i) {
      // Pin radius is 6 for small and 12 for normal; the head reaches 3r above the tip.
      const int r = request.markers[i].small ? 6 : 12;
      EXPECT_GE(tips[i].y - 3 * r, 0) << c.markers;
      EXPECT_LT(tips[i].y, picture.height) << c.markers;
      EXPECT_GE(tips[i].x - r, 0) << c.markers;
      EXPECT_LT(tips[i].x + r, picture.width) << c.markers;
      // When both tips coincide, the second pin covers both probes, so both must show its colour.
      const std::size_t topmost = (tips[0].x == tips[1].x && tips[0].y == tips[1].y) ? 1 : i;
      const demo::Rgb expected = request.markers[topmost].colour == demo::MarkerColour::Red
                                     ? demo::kMapPalette[demo::kInkRed]
                                     : demo::kMapPalette[demo::kInkYellow];
      // This probe lies inside the head, 2r − r/2 − 1 pixels above the tip (17 for r = 12); the
      // next one lies on the stem, 3 pixels above the tip.
      EXPECT_TRUE(Same(picture.At(tips[i].x, tips[i].y - 2 * r + r / 2 + 1), expected)) << c.markers << " pin " << i;
      EXPECT_TRUE(Same(picture.At(tips[i].x, tips[i].y - 3), expected)) << c.markers << " pin " << i;
    }
  }
}

TEST(StaticMap, TinyAndLargestPicturesAreDrawn) {
  // The smallest picture, a 3-pixel-high strip and the largest allowed picture must each encode
  // and decode at the requested size.
  for (const char* size : {"1x1", "2048x3", "2048x2048"}) {
    demo::QueryParams params = ProgramRequest();
    params.erase("size");
    params.emplace("size", size);
    demo::MapRequest request;
    std::string error;
    ASSERT_TRUE(demo::ParseMapRequest(params, &request, &error)) << error;
    Decoded picture;
    ASSERT_TRUE(Decode(demo::EncodePng(demo::DrawMap(request)), &picture)) << size;
    EXPECT_EQ(picture.width, request.width);
    EXPECT_EQ(picture.height, request.height);
  }
}

}  // namespace
