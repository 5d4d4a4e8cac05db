/*
 * Tests how the case walk turns a KML feed into a CaseSummary: which cases it counts, which are
 * near (strictly closer to home than the radius by the WGS84 distance), which it keeps in the
 * table of near cases, and which is the closest. The Cases fixture holds the home, radius and
 * summary that its helpers share. Walk parses a whole feed and lets the summary Take the result,
 * so state carries over between calls until ClearCounts. Evaluate runs one coordinates text
 * through a walk of its own and replaces the summary. Expected distances come from Wgs84Inverse
 * with home as the first point, and are compared exactly.
 */
#include "geo/cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "geo/geodesic.h"
#include "platform/dom.h"
#include "settings/settings.h"
#include "tests/dom/temp_folder.h"

namespace {

// With this home and a 40 km radius (in metres, as the distances are), kNear lies well inside and
// kFar far beyond.
constexpr double kHomeLatitude = 48.137;
constexpr double kHomeLongitude = 11.575;
constexpr double kRadius = 40000.0;

// A case in Munich (about 2.7 km from home) and one in Berlin (far).
const std::string kNear = "<Placemark><name>near</name><Point><coordinates>11.5862,48.1614,0</coordinates></Point></Placemark>";
const std::string kFar = "<Placemark><name>far</name><Point><coordinates>13.405,52.52,0</coordinates></Point></Placemark>";

// The Document starts with a name element; the expected counts show Placemarks after it are still
// reached.
std::string Feed(const std::string& body) {
  return "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>cases</name>" + body +
         "</Document></kml>";
}

// %.17g prints enough digits for each double to read back unchanged, so tests can compare the
// walk's positions with ==.
std::string Placemark(double longitude, double latitude) {
  char text[160];
  std::snprintf(text, sizeof text,
                "<Placemark><Point><coordinates>%.17g,%.17g,0</coordinates></Point></Placemark>",
                longitude, latitude);
  return text;
}

// The first slot of a walk that read one coordinates text.
NearCase FirstSlot(std::string_view text) {
  // Uses the fixed home and radius rather than a fixture's, so a test outside the Cases fixture
  // can call it.
  CaseWalk walk({kHomeLatitude, kHomeLongitude}, kRadius);
  walk.EvaluateCoordinates(text);
  // Slot 0 is read whether or not the case was near; the tests expect it filled either way.
  return walk.summary().nearCases[0];
}

class Cases : public ::testing::Test {
 protected:
  double DistanceFromHome(double latitude, double longitude) const {
    double distance = 0.0, forward = 0.0, back = 0.0;
    // Home must be the first point, as in the walk, for the exact comparisons to hold; the
    // azimuths are dropped.
    Wgs84Inverse(home.latitude, home.longitude, latitude, longitude, &distance, &forward, &back);
    return distance;
  }
  // A fetch's walk: the summary takes what the document gives.
  void Walk(const std::string& xml) {
    dom::Document document;
    // A failed ASSERT here returns only from Walk, leaving the summary untouched for the rest of
    // the test.
    ASSERT_EQ(document.LoadBytes(xml), dom::LoadResult::Ok) << xml;
    // Take folds this walk into the standing summary; the reset tests below show what it keeps
    // from earlier walks.
    summary.Take(EvaluateCases(document, home, radius));
  }
  // One coordinates text, read by a walk of its own.
  void Evaluate(std::string_view text) {
    CaseWalk walk(home, radius);
    walk.EvaluateCoordinates(text);
    // The whole summary is replaced, so repeated Evaluate calls need no ClearCounts.
    summary = walk.summary();
  }
  Position home{kHomeLatitude, kHomeLongitude};
  double radius = kRadius;
  CaseSummary summary;
};

struct WalkCase {
  const char* label;
  std::string xml;
  int totalCases;
  int nearCount;
};

// Inside Cases's helpers, CaseWalk still names the walk from geo/cases.h; from here on in this
// namespace it names this fixture.
class CaseWalk : public Cases, public ::testing::WithParamInterface<WalkCase> {};

// Each parameter gets a fresh fixture, so the counts start at zero.
TEST_P(CaseWalk, Counts) {
  Walk(GetParam().xml);
  EXPECT_EQ(summary.totalCases, GetParam().totalCases);
  EXPECT_EQ(summary.nearCount, GetParam().nearCount);
}

const std::string kPoint = "<Point><coordinates>11.5862,48.1614,0</coordinates></Point>";

// The rows pin down what is reached: the root must be kml, with or without a namespace prefix;
// only its first child node is walked, whatever its name, and nothing if that node is a comment or
// text; only Placemarks directly under it count; a Point counts once per Point directly in a
// Placemark, and only when its first child is coordinates, so an extrude or comment first drops
// that Point; empty coordinates are counted but never near.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseWalk,
    ::testing::Values(
        WalkCase{"NamespaceOnKml", Feed(kNear + kFar + kNear), 3, 2},
        WalkCase{"PrefixedNames",
                 "<kml:kml xmlns:kml='http://www.opengis.net/kml/2.2'><kml:Document><kml:Placemark>"
                 "<kml:Point><kml:coordinates>11.5862,48.1614</kml:coordinates></kml:Point>"
                 "</kml:Placemark></kml:Document></kml:kml>",
                 1, 1},
        WalkCase{"CommentBeforeDocument", "<kml><!-- generated --><Document>" + kNear + "</Document></kml>", 0, 0},
        WalkCase{"TextBeforeDocument", "<kml>cases<Document>" + kNear + "</Document></kml>", 0, 0},
        WalkCase{"FirstChildOfAnyName", "<kml><Folder>" + kNear + "</Folder><Document>" + kNear + "</Document></kml>", 1, 1},
        WalkCase{"FolderNotReached", Feed("<Folder>" + kNear + kNear + "</Folder>" + kFar), 1, 0},
        WalkCase{"ExtrudeBeforeCoordinates",
                 Feed("<Placemark><Point><extrude>1</extrude><coordinates>11.5862,48.1614,0</coordinates>"
                      "</Point></Placemark>" + kNear),
                 1, 1},
        WalkCase{"CommentBeforeCoordinates",
                 Feed("<Placemark><Point><!-- m --><coordinates>11.5862,48.1614,0</coordinates></Point></Placemark>"),
                 0, 0},
        WalkCase{"TwoPoints", Feed("<Placemark><name>two</name>" + kPoint + "<description/>" + kPoint + "</Placemark>"), 2, 2},
        WalkCase{"PointInMultiGeometryNotReached",
                 Feed("<Placemark><MultiGeometry>" + kPoint + "</MultiGeometry></Placemark>"), 0, 0},
        WalkCase{"PointOutsidePlacemarkNotReached", Feed(kPoint), 0, 0},
        WalkCase{"BlanksInCoordinates",
                 Feed("<Placemark><Point><coordinates>\n          11.5862, 48.1614, 0\n        </coordinates>"
                      "</Point></Placemark>"),
                 1, 1},
        WalkCase{"CoordinatesInCdata",
                 Feed("<Placemark><Point><coordinates><![CDATA[11.5862,48.1614]]></coordinates></Point></Placemark>"),
                 1, 1},
        WalkCase{"EmptyCoordinatesCounted", Feed("<Placemark><Point><coordinates/></Point></Placemark>"), 1, 0},
        WalkCase{"SeveralTuplesReadAsTheFirst",
                 Feed("<Placemark><Point><coordinates>11.5862,48.1614,0 13.405,52.52,0</coordinates></Point></Placemark>"),
                 1, 1},
        WalkCase{"RootNotKml", "<gpx><Document>" + kNear + "</Document></gpx>", 0, 0},
        WalkCase{"EmptyRoot", "<kml/>", 0, 0},
        WalkCase{"EmptyDocument", Feed(""), 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A feed may nest elements inside a case's coordinates as deeply as its size allows; their text
// is still read, and reading it must not use a stack frame per level.
TEST_F(Cases, CoordinatesNestedAMillionDeepAreRead) {
  constexpr std::size_t kDepth = 1000000;
  std::string xml = "<kml><Document><Placemark><Point><coordinates>";
  // Each level adds seven bytes ("<a>" and "</a>"), so eight per level leaves room for the fixed
  // parts without regrowing.
  xml.reserve(8 * kDepth);
  for (std::size_t i = 0; i < kDepth; ++i) xml += "<a>";
  xml += "11.6,48.2";
  for (std::size_t i = 0; i < kDepth; ++i) xml += "</a>";
  xml += "</coordinates></Point></Placemark></Document></kml>";
  // A walk that recursed once per level would overflow the stack at this depth.
  Walk(xml);
  EXPECT_EQ(summary.totalCases, 1);
  ASSERT_EQ(summary.nearCount, 1);
  // Exact, because "11.6" must read to the same double as the literal.
  EXPECT_EQ(summary.nearCases[0].longitude, 11.6);
  EXPECT_EQ(summary.nearCases[0].latitude, 48.2);
}

struct CoordinatesCase {
  const char* text;
  std::optional<double> longitude;  // none: unread
  std::optional<double> latitude;
  // When set, slot.distance must equal the reference distance; otherwise it must be -1.
  bool measured;
};

// Tokens split at runs of commas; each read as the leading number of the token (unread when
// none).
// Latitudes outside -90..90 give no distance.
TEST_F(Cases, EvaluateCoordinatesReadsTheFirstTwoTokens) {
  radius = 2e7;  // every case with a valid position is measured
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::optional<double> kUnread;
  // Worked rows: "13.4 52.5" is one token, since only commas split, so 13.4 is read and no
  // latitude; "0x,0xg" reads the 0 before each x; "1,1e-999" underflows to 0 and is measured,
  // while "1,1e999" overflows to infinity and is not; latitudes of exactly 90 and -90 are
  // measured, 90.5 is not.
  const CoordinatesCase cases[] = {
      {"13.4,52.5,0", 13.4, 52.5, true},
      {"\n      13.4, 52.5, 0\n    ", 13.4, 52.5, true},
      {"13.4 52.5", 13.4, kUnread, false},
      {"", kUnread, kUnread, false},
      {"13.4", 13.4, kUnread, false},
      {",,,13.4,,,52.5,", 13.4, 52.5, true},
      {"east,north", kUnread, kUnread, false},
      {"n/a,51.5", kUnread, 51.5, false},
      {"13.4, ", 13.4, kUnread, false},
      {"1,2,0 3,4,0", 1.0, 2.0, true},
      {"+1.5,-2.5e1", 1.5, -25.0, true},
      {"0x1p3,0X10", 8.0, 16.0, true},
      {"0x,0xg", 0.0, 0.0, true},
      {"1.5abc,2.5.7", 1.5, 2.5, true},
      {".5,-.5", 0.5, -0.5, true},
      {"+-1,-+2", kUnread, kUnread, false},
      {"-x,.", kUnread, kUnread, false},
      {"1,1e-999", 1.0, 0.0, true},
      {"-500,10", -500.0, 10.0, true},
      {"1,90", 1.0, 90.0, true},
      {"1,-90", 1.0, -90.0, true},
      {"1,90.5", 1.0, 90.5, false},
      {"1,-95", 1.0, -95.0, false},
      {"1,nan", 1.0, nan, false},
      {"1,-inf", 1.0, -inf, false},
      {"1,1e999", 1.0, inf, false},
      {"nan,1", nan, 1.0, false},
      {"200,10", 200.0, 10.0, false},
  };
  for (const CoordinatesCase& c : cases) {
    SCOPED_TRACE(c.text);
    Evaluate(c.text);
    const NearCase& slot = summary.nearCases[0];
    const std::pair<std::optional<double>, std::optional<double>> coordinates[] = {
        {slot.longitude, c.longitude}, {slot.latitude, c.latitude}};
    for (const auto& [read, expected] : coordinates) {
      // Presence is asserted first so that *read below is only taken on a set value.
      ASSERT_EQ(read.has_value(), expected.has_value());
      if (!expected) continue;
      // NaN never equals itself, so only its kind is checked.
      if (std::isnan(*expected)) {
        EXPECT_TRUE(std::isnan(*read));
      } else {
        EXPECT_EQ(*read, *expected);
      }
    }
    if (c.measured) {
      EXPECT_EQ(slot.distance, DistanceFromHome(*c.latitude, *c.longitude));
    } else {
      // -1 marks a case given no distance.
      EXPECT_EQ(slot.distance, -1.0);
    }
  }
}

// Every number reads to the same double as the C library's conversion gives (the test runs in
// the C locale): plain decimals of every length, exponents, many digits.
TEST_F(Cases, NumbersReadLikeTheCLibrary) {
  // A fixed seed makes the 20,000 numbers the same on every run.
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> magnitude(-6.0, 6.0);
  std::uniform_int_distribution<int> decimals(0, 19), form(0, 3);
  char number[64];
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes from 1e-6 to 1e6, alternating in sign.
    const double value = std::pow(10.0, magnitude(random)) * (i % 2 ? -1 : 1);
    const int n = decimals(random);
    switch (form(random)) {
      case 0: std::snprintf(number, sizeof number, "%.*f", n, value); break;
      case 1: std::snprintf(number, sizeof number, "%.*g", n, value); break;
      case 2: std::snprintf(number, sizeof number, "%.*e", n, value); break;
      // Leading zeros on the magnitude, which must be skipped as strtod skips them.
      default: std::snprintf(number, sizeof number, "00%.*f", n, std::fabs(value)); break;
    }
    // ",0" adds a latitude so the text is a full pair; only the longitude is checked.
    const std::string text = std::string(number) + ",0";
    Evaluate(text);
    // The process starts in the C locale, so strtod here reads a decimal point.
    ASSERT_EQ(summary.nearCases[0].longitude, std::strtod(number, nullptr)) << number;
  }
}

// The user's locale may write numbers with a decimal comma; feeds never do.
class CasesInLocale : public TempFolderTest {};

TEST_F(CasesInLocale, NumbersReadTheSameWhateverTheLocale) {
  // Builds a de_DE locale in the temporary folder; output is discarded and failure skips the test.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot build a de_DE locale here";
  // LOCPATH makes the C library look for locales in that folder.
  setenv("LOCPATH", dir_.c_str(), 1);
  const bool switched = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  // Under de_DE, strtod stops at the '.', so "11.5" reads as 11.
  const double localeReads = std::strtod("11.5", nullptr);
  const NearCase slot = FirstSlot("11.5,4.825e1,0");
  const NearCase extremes = FirstSlot("1e999,1e-999");
  // The locale and LOCPATH are restored before any skip or assertion can return, so later tests
  // run in the C locale.
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  if (!switched) GTEST_SKIP() << "the de_DE locale does not load";
  ASSERT_EQ(localeReads, 11.0);  // the locale really reads a decimal comma
  EXPECT_EQ(slot.longitude, 11.5);
  EXPECT_EQ(slot.latitude, 48.25);
  EXPECT_EQ(extremes.longitude, std::numeric_limits<double>::infinity());
  // Overflow and underflow read as infinity and 0 in this locale too.
  EXPECT_EQ(extremes.latitude, 0.0);
}

// A case whose coordinates say no number is counted but has no position: never near, even to a
// home on the prime meridian or the equator.
TEST_F(Cases, CaseWithoutNumbersIsCountedNeverNear) {
  const double homes[][2] = {{51.5, -0.1}, {0.0, 0.0}};
  for (const auto& place : homes) {
    SCOPED_TRACE(testing::Message() << place[0] << "," << place[1]);
    // Walk accumulates into the summary, so each home starts from cleared counts.
    summary.ClearCounts();
    home.latitude = place[0];
    home.longitude = place[1];
    radius = 16093.44;  // 10 miles
    Walk(Feed("<Placemark><Point><coordinates>n/a,51.5</coordinates></Point></Placemark>"
              "<Placemark><Point><coordinates>unknown,unknown</coordinates></Point></Placemark>"));
    EXPECT_EQ(summary.totalCases, 2);
    EXPECT_EQ(summary.nearCount, 0);
  }
}

TEST_F(Cases, NearMeansStrictlyInsideTheRadius) {
  Evaluate("11.575,48.137");  // the home position itself
  EXPECT_EQ(summary.nearCases[0].distance, 0.0);
  // Distance 0 is below any positive radius, so home itself is near.
  EXPECT_EQ(summary.nearCount, 1);

  const double distance = DistanceFromHome(48.2, 11.6);
  // A radius equal to the distance leaves the case outside: near is strict.
  radius = distance;
  Evaluate("11.6,48.2");
  EXPECT_EQ(summary.nearCount, 0);
  // The next double above the distance is enough to bring it in.
  radius = std::nextafter(distance, 1e9);
  Evaluate("11.6,48.2");
  EXPECT_EQ(summary.nearCount, 1);
}

// Cases that are certainly beyond the radius are not solved for their distance; whether a case
// is near must not change by it, least of all at the edge of the radius.
TEST_F(Cases, NearOrNotAsTheDistanceSays) {
  const double homes[][2] = {{48.137, 11.575}, {0.0, 0.0}, {89.5, 0.0}, {-89.9, 45.0},
                             {-33.9, 151.2}, {40.0, 179.9}, {-10.0, -179.95}};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> dLatitude(-4.0, 4.0), dLongitude(-6.0, 6.0), unit(0.0, 1.0);
  // Draws radii from the settings' alert-distance table as well as from the case's own distance.
  std::uniform_int_distribution<int> row(0, kAlertDistanceRows - 1);
  char text[80];
  for (const auto& place : homes) {
    home.latitude = place[0];
    home.longitude = place[1];
    for (int i = 0; i < 5000; ++i) {
      // Clamped so the drawn latitude stays valid near the poles.
      const double latitude = std::clamp(place[0] + dLatitude(random), -90.0, 90.0);
      const double farSide = place[1] > 0.0 ? -180.0 : 180.0;  // longitudes stay below 200
      // Every tenth case is moved half way round in longitude, far from home, yet the longitude
      // stays within the 200 bound noted above.
      const double longitude = place[1] + (i % 10 == 0 ? farSide : 0.0) + dLongitude(random);
      const double distance = DistanceFromHome(latitude, longitude);
      // Table radii, and radii a hair either side of this very distance.
      const double radii[] = {AlertDistanceTable[row(random)].radius, distance,
                              std::nextafter(distance, 1e9), distance * (1.0 + 1e-9 * unit(random))};
      for (const double r : radii) {
        radius = r;
        std::snprintf(text, sizeof text, "%.17g,%.17g", longitude, latitude);
        Evaluate(text);
        // The answer must match the reference distance exactly, so any shortcut that skips solving
        // far cases has to agree with it even at the edge.
        ASSERT_EQ(summary.nearCount, distance < radius ? 1 : 0)
            << "home " << place[0] << "," << place[1] << " case " << text << " radius " << radius;
      }
    }
  }
}

TEST_F(Cases, NoDistanceFromAnUnknownOrImpossibleHome) {
  // Latitudes beyond 90 in either direction, a longitude of 200, and NaN in either coordinate.
  const double homes[][2] = {{200.0, 200.0}, {48.0, 200.0}, {200.0, 11.0}, {95.0, 11.0},
                             {-90.5, 11.0}, {std::nan(""), 11.0}, {48.0, std::nan("")}};
  for (const auto& place : homes) {
    SCOPED_TRACE(testing::Message() << place[0] << "," << place[1]);
    // Counts carry over between Walk calls, so each home starts from cleared counts.
    summary.ClearCounts();
    home.latitude = place[0];
    home.longitude = place[1];
    Walk(Feed(kNear + kFar));
    EXPECT_EQ(summary.totalCases, 2);
    EXPECT_EQ(summary.nearCount, 0);
    EXPECT_EQ(summary.nearCases[0].distance, -1.0);
  }
}

TEST_F(Cases, ClosestIsTheFirstOfEqualDistances) {
  home.latitude = 0.0;
  home.longitude = 0.0;
  // The tie below needs these two distances to be exactly equal.
  ASSERT_EQ(DistanceFromHome(0.0, -0.1), DistanceFromHome(0.0, 0.1));
  // The case at -0.1 comes before its equal at 0.1, and both are nearer than 0.2 and 0.3.
  Walk(Feed(Placemark(0.3, 0.0) + Placemark(-0.1, 0.0) + Placemark(0.1, 0.0) + Placemark(0.2, 0.0)));
  EXPECT_EQ(summary.nearCount, 4);
  // The later case at equal distance does not replace the first.
  EXPECT_EQ(summary.closestLongitude, -0.1);
  EXPECT_EQ(summary.closestLatitude, 0.0);
  EXPECT_EQ(summary.closestDistance, DistanceFromHome(0.0, 0.1));
}

TEST_F(Cases, ResetKeepsTheClosestCaseAndNoNearCaseLeavesIt) {
  Walk(Feed(kNear));
  // Set by the test, outside any walk, to show that walks leave it alone.
  summary.receivedTime = 46000.5;
  const CaseSummary before = summary;
  // ClearCounts zeros the counts but not the closest case.
  summary.ClearCounts();
  EXPECT_EQ(summary.totalCases, 0);
  EXPECT_EQ(summary.nearCount, 0);
  // kFar is not near, so the closest case from kNear must remain.
  Walk(Feed(kFar));
  EXPECT_EQ(summary.totalCases, 1);
  EXPECT_EQ(summary.closestDistance, before.closestDistance);
  EXPECT_EQ(summary.closestLatitude, before.closestLatitude);
  EXPECT_EQ(summary.closestLongitude, before.closestLongitude);
  EXPECT_EQ(summary.receivedTime, 46000.5);
}

// 150 near cases at growing distances north of home, with one very close case at a given place
// in the document.
std::string ManyNearCases(int count, int closestAt) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    // Steps of 0.001 degrees (about 111 m) from 0.01 degrees north, so even case 149 is under 18
    // km away; the case at closestAt is about 11 m away, and a closestAt of -1 picks none.
    const double latitude = i == closestAt ? kHomeLatitude + 0.0001 : kHomeLatitude + 0.01 + i * 0.001;
    body += Placemark(kHomeLongitude, latitude);
    // A far case after cases 0, 10, 20 and so on: 15 of them for 150 cases, 10 for 100.
    if (i % 10 == 0) body += kFar;
  }
  return Feed(body);
}

// Every near case is counted; the table keeps the first 99.
TEST_F(Cases, MoreThan99NearCasesKeepTheFirst99InOrder) {
  Walk(ManyNearCases(150, 5));
  EXPECT_EQ(summary.totalCases, 150 + 15);
  EXPECT_EQ(summary.nearCount, 150);
  // Slots fill in document order and stop at kMaxKeptCount; counting goes on.
  EXPECT_EQ(summary.keptCount, kMaxKeptCount);
  for (int i = 0; i < kMaxKeptCount; ++i) {
    const double latitude = i == 5 ? kHomeLatitude + 0.0001 : kHomeLatitude + 0.01 + i * 0.001;
    EXPECT_EQ(summary.nearCases[i].latitude, latitude) << i;
  }
  EXPECT_EQ(summary.closestLatitude, kHomeLatitude + 0.0001);
}

// The table holds 99 near cases, but the closest case is the closest of all of them.
TEST_F(Cases, ClosestBeyondSlot99IsFound) {
  // Indices at and beyond the end of the table.
  for (int closestAt : {99, 120, 149}) {
    SCOPED_TRACE(closestAt);
    summary.ClearCounts();
    Walk(ManyNearCases(150, closestAt));
    EXPECT_EQ(summary.keptCount, kMaxKeptCount);
    EXPECT_EQ(summary.closestLatitude, kHomeLatitude + 0.0001);
    EXPECT_EQ(summary.closestLongitude, kHomeLongitude);
    EXPECT_EQ(summary.closestDistance, DistanceFromHome(kHomeLatitude + 0.0001, kHomeLongitude));
  }
}

TEST_F(Cases, CaseBeyondSlot99LosesATie) {
  // East and west of a home on the prime meridian lie at exactly the same distance.
  home.latitude = 48.0;
  home.longitude = 0.0;
  ASSERT_EQ(DistanceFromHome(48.0, 0.001), DistanceFromHome(48.0, -0.001));
  std::string body;
  for (int i = 0; i < 120; ++i) {
    // Case 50 at 0.001 and case 110 at -0.001 tie; every other case is farther.
    const double longitude = i == 50 ? 0.001 : i == 110 ? -0.001 : 0.01 + i * 0.001;
    body += Placemark(longitude, 48.0);
  }
  Walk(Feed(body));
  ASSERT_EQ(summary.keptCount, kMaxKeptCount);
  // The first of the tied cases in the document wins even though the second lies beyond the table.
  EXPECT_EQ(summary.closestLongitude, 0.001);
}

// A case kept beyond the table belongs to its own walk only.
TEST_F(Cases, CaseBeyondSlot99IsForgottenByTheNextWalk) {
  // Clearing by ClearCounts or by zeroing the three counts by hand must give the same outcome.
  for (bool byReset : {true, false}) {
    SCOPED_TRACE(byReset);
    summary.ClearCounts();
    Walk(ManyNearCases(150, 120));
    // The first walk found the closest case at index 120, beyond the table.
    ASSERT_EQ(summary.closestLatitude, kHomeLatitude + 0.0001);
    if (byReset) {
      summary.ClearCounts();
    } else {
      summary.totalCases = 0;
      summary.nearCount = 0;
      summary.keptCount = 0;
    }
    // With -1 no case is extra close, so this walk's nearest is case 0, 0.01 degrees north.
    Walk(ManyNearCases(100, -1));
    EXPECT_EQ(summary.nearCount, 100);
    EXPECT_EQ(summary.keptCount, kMaxKeptCount);
    // The nearer case from the earlier walk does not survive into this one.
    EXPECT_EQ(summary.closestLatitude, kHomeLatitude + 0.01);
  }
}

}  // namespace
