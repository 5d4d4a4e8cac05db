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
inline constexpr int kMaxKeptCount = 99;

struct CaseSummaryRecord {
  double closestDistance = 0.0;
  double closestLongitude = 0.0;
  double closestLatitude = 0.0;
  double receivedTime = 0.0;  // OLE date of the data
  int nearCount = 0;   // every near case of the last walk, also those the table had no room for
  int totalCases = 0;
  int keptCount = 0;   // near cases kept in nearCases, at most kMaxKeptCount
  NearCase nearCases[kNearCaseSlots] = {};
  // Whether a document was walked since the last reset, and the home position and alert radius
  // the last walk measured from.
  bool evaluated = false;
  double evaluatedLatitude = 200.0;
  double evaluatedLongitude = 200.0;
  double evaluatedRadius = 0.0;
};
extern CaseSummaryRecord CaseSummary;

// Sets totalCases, nearCount and keptCount to 0 and clears evaluated (the start of every fetch).
void ResetCaseSummary();
// Evaluates, and counts in totalCases, every Point of a Placemark in the root kml element's first
// child whose first child is its coordinates element; records that it did and from where.
void WalkCaseDocument(const dom::Document& document);
// Reads "longitude,latitude[,…]" into the work slot nearCases[keptCount], measures it from
// AppSettings' last position when both latitudes lie inside -90..90, counts it in nearCount when
// its distance is under AppSettings.alertRadius, and keeps it when the table has room.
void EvaluateCoordinates(std::string_view text);
// True when CaseSummary holds a walk from AppSettings' present position and alert radius.
bool CaseSummaryIsForSettings();
// Sets the closest fields when nearCount is not 0: the closest of all near cases of the walk,
// including those that found no slot once 99 were kept; the earlier case wins a tie.
void FindClosestCase();
