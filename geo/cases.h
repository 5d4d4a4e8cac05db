// The walk over a case document: every Placemark's Point coordinates measured from the home
// position, the near cases kept in a fixed table, and the closest of them.
#pragma once

#include <string_view>

#include "platform/dom.h"

struct NearCase {
  double latitude = 200.0;
  double longitude = 200.0;
  double distance = -1.0;
};

inline constexpr int kNearCaseSlots = 100;
inline constexpr int kMaxNearCount = 99;

struct CaseSummaryRecord {
  double closestDistance = 0.0;
  double closestLongitude = 0.0;
  double closestLatitude = 0.0;
  double receivedTime = 0.0;  // OLE date of the data
  int nearCount = 0;
  int totalCases = 0;
  NearCase nearCases[kNearCaseSlots] = {};
};
extern CaseSummaryRecord CaseSummary;

// Sets totalCases and nearCount to 0 (the start of every fetch).
void ResetCaseSummary();
// Evaluates, and counts in totalCases, every Point of a Placemark in the root kml element's first
// child whose first child is its coordinates element.
void WalkCaseDocument(const dom::Document& document);
// Reads "longitude,latitude[,…]" into the work slot nearCases[nearCount], measures it from
// AppSettings' last position when both latitudes lie inside -90..90, and keeps it when its
// distance is under AppSettings.alertRadius and the table has room.
void EvaluateCoordinates(std::string_view text);
// Sets the closest fields when nearCount is not 0: the closest of all near cases of the walk,
// including those that found no slot once 99 were kept; the earlier case wins a tie.
void FindClosestCase();
