/*
 * Turns metres into the distance wording in the unit of the alert distance row. CaseDistanceText
 * wraps DistanceText with a lead and a fixed ending.
 */
#include "ui/distance_text.h"

#include <cstdio>

#include "settings/settings.h"

std::string DistanceText(double metres, int alertDistanceIndex, TwoMiles twoMiles) {
  const double kilometres = metres / 1000.0;
  const char* pattern;
  double value;
  if (UsesKilometres(alertDistanceIndex)) {
    value = kilometres;
    // For example, 1500 m gives 1.5 kilometres, which is at most 2, so it prints "1.50 kilometer".
    pattern = kilometres <= 2.0 ? "%.2f kilometer" : "%.f kilometers";
  } else {
    value = kilometres * kMilesPerKilometre;
    // With Whole, exactly 2.0 miles prints "2 miles".
    const bool decimals = twoMiles == TwoMiles::TwoDecimals ? value <= 2.0 : value < 2.0;
    pattern = decimals ? "%.2f mil" : "%.f miles";
  }
  char text[512];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string CaseDistanceText(const char* lead, double metres, int alertDistanceIndex) {
  return lead + DistanceText(metres, alertDistanceIndex, TwoMiles::Whole) + "\nfrom your location";
}
