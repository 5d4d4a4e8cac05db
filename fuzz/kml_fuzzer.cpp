// The case feed: a document of arbitrary bytes loaded, walked and its closest case found, from
// one of a few home positions and radii picked by the first byte. With the first byte odd, the
// rest is one coordinates text instead.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geo/cases.h"
#include "platform/dom.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Home {
  double latitude;
  double longitude;
  double radius;
};
constexpr Home kHomes[] = {
    {48.137, 11.575, 40233.61244731408},  // a town, the default radius
    {89.9, -179.9, 2e7},                  // near the pole: every case measured
    {200.0, 200.0, 40233.61244731408},    // no position known yet
    {0.0, 180.0, 1e6},                    // on the date line
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Home& home = kHomes[(data[0] >> 1) % std::size(kHomes)];
  CaseWalk walk({home.latitude, home.longitude}, home.radius);

  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    walk.EvaluateCoordinates(bytes);
  } else {
    dom::Document document;
    if (document.LoadBuffer(std::move(bytes)) == dom::LoadResult::Ok) walk.Walk(document);
  }
  const CaseSummary cases = walk.Finish();

  Check(cases.keptCount >= 0 && cases.keptCount <= kMaxKeptCount);
  Check(cases.nearCount >= cases.keptCount);
  Check(cases.totalCases >= 0);
  if (cases.nearCount > 0) {
    Check(cases.closestDistance >= 0.0 && cases.closestDistance < home.radius);
    Check(std::fabs(cases.closestLatitude) <= 90.0);
  }
  return 0;
}
