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
void WalkCaseDocument(const dom::Document& document);
void EvaluateCoordinates(std::string_view text);
void FindClosestCase();
