// The walk over a case document: every Placemark's Point coordinates measured from the home
// position, the near cases kept in a fixed table, and the closest of them.
#pragma once

#include <optional>
#include <string_view>

#include "platform/dom.h"
#include "settings/position.h"

// One case read from the document: a coordinate is absent when its token held no number.
struct NearCase {
  std::optional<double> latitude;
  std::optional<double> longitude;
  double distance = -1.0;
};

inline constexpr int kNearCaseSlots = 100;
inline constexpr int kMaxKeptCount = 99;

// What a walk over a case document found, measured from one home position and alert radius.
struct CaseSummary {
  double closestDistance = 0.0;
  double closestLongitude = 0.0;
  double closestLatitude = 0.0;
  double receivedTime = 0.0;  // OLE date of the data
  int nearCount = 0;   // every near case of the walk, also those the table had no room for
  int totalCases = 0;
  int keptCount = 0;   // near cases kept in nearCases, at most kMaxKeptCount
  NearCase nearCases[kNearCaseSlots] = {};
  // The home position and alert radius the walk measured from; no position while no document was
  // walked since the counts were cleared.
  std::optional<Position> evaluatedFrom;
  double evaluatedRadius = 0.0;

  // The start of every fetch: totalCases, nearCount and keptCount 0, evaluatedFrom cleared; the
  // closest case and the received time stay.
  void ClearCounts();
  // Takes what a new walk found. The closest case stays when the walk found no near case, and the
  // received time always stays: the fetch sets it.
  void Take(const CaseSummary& walk);
  // True when this is a walk from the given home position and alert radius.
  bool IsFrom(Position home, double radius) const;
  Position Closest() const { return {closestLatitude, closestLongitude}; }
};

// The walk in progress, from one home position and alert radius.
class CaseWalk {
 public:
  CaseWalk(Position home, double radius);
  // Evaluates, and counts in totalCases, every Point of a Placemark in the root kml element's
  // first child whose first child is its coordinates element; records that it did and from where.
  void Walk(const dom::Document& document);
  // Reads "longitude,latitude[,…]" into the work slot nearCases[keptCount], measures it from home
  // when both latitudes lie inside -90..90, counts it in nearCount when its distance is under the
  // radius, and keeps it when the table has room.
  void EvaluateCoordinates(std::string_view text);
  // The summary, with the closest fields set when nearCount is not 0: the closest of all near
  // cases of the walk, including those that found no slot once 99 were kept; the earlier case
  // wins a tie.
  CaseSummary Finish() const;
  const CaseSummary& summary() const { return summary_; }

 private:
  void EvaluatePoint(const dom::Node& point);
  void NoteCaseWithoutSlot(const NearCase& nearCase);

  Position home_;
  double radius_;
  CaseSummary summary_;
  // The closest near case that found no slot because the table was full: the walk goes on
  // measuring after the 99th near case, and the closest case is the closest of all of them.
  NearCase closestWithoutSlot_;
};

// The walk over a whole document, finished.
CaseSummary EvaluateCases(const dom::Document& document, Position home, double radius);
