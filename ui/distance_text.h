// The distance of the closest case as the pages write it: in the unit of the alert distance row,
// with two decimals up to 2 units and rounded to whole units beyond.
#pragma once

#include <string>

// Whether a distance of exactly 2 miles still gets two decimals ("2.00 mil") or is already whole
// ("2 miles"). The alert screen and the map caption count 2 miles as whole, the download page
// does not; in kilometres 2 is always written "2.00 kilometer".
enum class TwoMiles { TwoDecimals, Whole };

// "1.50 kilometer", "13 kilometers", "1.86 mil" or "2 miles" for metres, in the unit that
// alertDistanceIndex names.
std::string DistanceText(double metres, int alertDistanceIndex, TwoMiles twoMiles);

// "<lead><distance>\nfrom your location": the closest case's sentence of the alert screen and the
// map caption.
std::string CaseDistanceText(const char* lead, double metres, int alertDistanceIndex);
