// The distance routine against GeographicLib's inverse solution on the same pairs under 2,000 km.
#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <random>
#include <vector>

#include "bench/geo/thread_clock.h"
#include "geo/geodesic.h"

namespace {

struct Pair {
  double latitude1, longitude1, latitude2, longitude2;
};

const std::vector<Pair>& Pairs() {
  // Built once on first use and shared by all three benchmarks, so each one measures the same 4096
  // pairs.
  static const std::vector<Pair> pairs = [] {
    const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
    // A fixed seed gives every run of the benchmark the same pairs.
    std::mt19937_64 random(4096);
    std::uniform_real_distribution<double> latitude(-80.0, 80.0), longitude(-180.0, 180.0),
        azimuth(-180.0, 180.0), length(100.0, 2000000.0);
    std::vector<Pair> out(4096);
    for (Pair& p : out) {
      p.latitude1 = latitude(random);
      p.longitude1 = longitude(random);
      double azimuth2 = 0.0;
      // The end point comes from GeographicLib's direct solution, from a random start, azimuth and
      // length between 100 m and 2,000 km, so each pair lies that far apart along the ellipsoid;
      // the arriving azimuth is not kept.
      geodesic.Direct(p.latitude1, p.longitude1, azimuth(random), length(random), p.latitude2,
                      p.longitude2, azimuth2);
    }
    return out;
  }();
  return pairs;
}

using PairSpan = std::span<const Pair>;

double RunOurs(PairSpan pairs) {
  double sum = 0.0;
  for (const Pair& p : pairs) {
    double distance = 0.0, forward = 0.0, back = 0.0;
    Wgs84Inverse(p.latitude1, p.longitude1, p.latitude2, p.longitude2, &distance, &forward, &back);
    // Every output goes into the sum, and the caller hands the sum to DoNotOptimize, so the
    // compiler cannot drop calls whose results would otherwise go unused.
    sum += distance + forward + back;
  }
  return sum;
}

double RunGeographicLib(PairSpan pairs) {
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  double sum = 0.0;
  for (const Pair& p : pairs) {
    double distance = 0.0, azimuth1 = 0.0, azimuth2 = 0.0;
    geodesic.Inverse(p.latitude1, p.longitude1, p.latitude2, p.longitude2, distance, azimuth1, azimuth2);
    sum += distance + azimuth1 + azimuth2;
  }
  return sum;
}

void BM_Wgs84Inverse(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  for (auto _ : state) benchmark::DoNotOptimize(RunOurs(pairs));
  // Items are pairs, so the reported rate is pairs per second over all iterations.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_Wgs84Inverse);

void BM_GeographicLibInverse(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  for (auto _ : state) benchmark::DoNotOptimize(RunGeographicLib(pairs));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_GeographicLibInverse);

// Both on the same pairs in every iteration; "speedup" is GeographicLib's time over ours
// (target: at least 2.5).
void BM_Wgs84InverseSpeedup(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  using Clock = ThreadClock;
  // Summed thread CPU time of each routine over all batches and iterations, for the per-pair
  // figures and the ratio of totals.
  Clock::duration ours{}, reference{};
  // Small batches taken in turn, and the median of their ratios: a disturbance from outside falls
  // on both alike or on few batches.
  constexpr std::size_t kBatch = 128;
  std::vector<double> ratios;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pairs.size(); i += kBatch) {
      // The last batch is shorter when the pair count is not a multiple of 128; with 4096 pairs
      // each iteration gives exactly 32 full batches.
      const PairSpan batch = PairSpan(pairs).subspan(i, std::min(kBatch, pairs.size() - i));
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(RunOurs(batch));
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(RunGeographicLib(batch));
      const auto t2 = Clock::now();
      ours += t1 - t0;
      reference += t2 - t1;
      // Each batch's ratio of GeographicLib's time to ours on the same pairs, timed one right
      // after the other.
      ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                       std::chrono::duration<double>(t1 - t0).count());
    }
  }
  // Moves the median ratio to the middle index. With 32 ratios per iteration the count is always
  // even, so index size/2 picks the upper of the two middle values.
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  // The number of pairs timed over all iterations, the divisor for the per-pair nanoseconds.
  const double n = static_cast<double>(state.iterations() * pairs.size());
  state.counters["oursNsPerPair"] = std::chrono::duration<double, std::nano>(ours).count() / n;
  state.counters["geographicLibNsPerPair"] =
      std::chrono::duration<double, std::nano>(reference).count() / n;
  state.counters["speedup"] = ratios[ratios.size() / 2];
  // The ratio of the summed times, reported beside the median so that a skew from a few slow
  // batches shows.
  state.counters["speedupOfTotals"] = std::chrono::duration<double>(reference).count() /
                                      std::chrono::duration<double>(ours).count();
}
BENCHMARK(BM_Wgs84InverseSpeedup);

}  // namespace
