#include "ui/distance_text.h"

#include <gtest/gtest.h>

namespace {

constexpr int kKilometres = 4;  // "50 km"
constexpr int kMiles = 3;       // "25 miles"
constexpr double kTwoMilesInMetres = 2000.0 / 0.621371;

// Two units are the one cut-off the pages write differently: the download page keeps two decimals
// for exactly 2 miles, the alert screen and the map caption go to whole miles there.
TEST(DistanceText, DecimalsUpToTwoUnitsWholeBeyond) {
  struct Case {
    double metres;
    int row;
    TwoMiles twoMiles;
    const char* text;
  };
  const Case cases[] = {
      {1500.0, kKilometres, TwoMiles::Whole, "1.50 kilometer"},
      {2000.0, kKilometres, TwoMiles::Whole, "2.00 kilometer"},
      {2000.0, kKilometres, TwoMiles::TwoDecimals, "2.00 kilometer"},
      {2400.0, kKilometres, TwoMiles::TwoDecimals, "2 kilometers"},
      {12600.0, kKilometres, TwoMiles::Whole, "13 kilometers"},
      {0.0, kMiles, TwoMiles::Whole, "0.00 mil"},
      {3000.0, kMiles, TwoMiles::TwoDecimals, "1.86 mil"},
      {kTwoMilesInMetres, kMiles, TwoMiles::TwoDecimals, "2.00 mil"},
      {kTwoMilesInMetres, kMiles, TwoMiles::Whole, "2 miles"},
      {3300.0, kMiles, TwoMiles::TwoDecimals, "2 miles"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistanceText(c.metres, c.row, c.twoMiles), c.text) << c.metres << " m, row " << c.row;
  }
}

TEST(DistanceText, CaseSentenceCarriesLeadAndEnding) {
  EXPECT_EQ(CaseDistanceText("was ", 1500.0, kKilometres), "was 1.50 kilometer\nfrom your location");
  EXPECT_EQ(CaseDistanceText("was ", kTwoMilesInMetres, kMiles), "was 2 miles\nfrom your location");
}

}  // namespace
