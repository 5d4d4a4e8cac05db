// A run on the local copy of 100,000 cases (the fetch that takes the copy whatever its age: the
// file found, read, parsed, walked and the closest case picked) against the evaluation
// qirn-check makes of the same file (read, parsed, walked, closest case). Target: at most 1.3
// times the evaluation's time (timeRatio). The copy is read in one step into a buffer of its
// size, as the evaluation reads it; the fetch adds only its look at the file and the clock.
//
// Time is the thread's CPU time, which other processes on the machine disturb less than
// wall-clock time (wallTimeRatio, also reported).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/geo/thread_clock.h"
#include "geo/cases.h"
#include "net/feed.h"
#include "platform/dom.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace {

constexpr int kPlacemarks = 100000;
constexpr double kHomeLatitude = 48.137;
constexpr double kHomeLongitude = 11.575;
constexpr int kAlertIndex = 3;

// A program folder holding a copy laid out like the case service's feed: cases spread over
// Europe, a few dozen of them within the alert radius of home. Removed at exit.
class ProgramFolderWithCopy {
 public:
  ProgramFolderWithCopy() {
    char pattern[] = "/tmp/qirn-bench-copy.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder_ = pattern;
    copy_ = folder_ + "/QIRNDATA.kml";
    std::FILE* out = std::fopen(copy_.c_str(), "w");
    if (out == nullptr) std::abort();
    std::mt19937_64 random(kPlacemarks);
    std::uniform_real_distribution<double> latitude(35.0, 70.0), longitude(-10.0, 40.0);
    std::uniform_int_distribution<int> day(1, 28), count(1, 9);
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n"
               "    <name>Reported influenza cases</name>\n",
               out);
    for (int i = 0; i < kPlacemarks; ++i) {
      std::fprintf(out,
                   "    <Placemark>\n"
                   "      <name>Case %07d</name>\n"
                   "      <description>%d confirmed case(s) reported on 2009-05-%02d by the regional "
                   "health office; laboratory confirmed.</description>\n"
                   "      <Point>\n"
                   "        <coordinates>%.5f,%.5f,0</coordinates>\n"
                   "      </Point>\n"
                   "    </Placemark>\n",
                   i, count(random), day(random), longitude(random), latitude(random));
    }
    std::fputs("  </Document>\n</kml>\n", out);
    if (std::fclose(out) != 0) std::abort();
  }
  ~ProgramFolderWithCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string folder() const { return folder_ + "/"; }
  const std::string& copy() const { return copy_; }

 private:
  std::string folder_;
  std::string copy_;
};

// What qirn-check evaluate does with the file.
bool EvaluateAsTheToolDoes(const std::string& path, CaseSummary* cases) {
  std::string bytes;
  if (files::ReadRegularFile(path, dom::kMaxDocumentBytes, &bytes) != files::ReadResult::Ok) return false;
  dom::Document document;
  if (document.LoadBuffer(std::move(bytes)) != dom::LoadResult::Ok || !document.SelectRoot("kml")) return false;
  *cases = EvaluateCases(document, {kHomeLatitude, kHomeLongitude}, AlertRadiusForIndex(kAlertIndex));
  return true;
}

bool FetchFromTheCopy(RunContext& run, CaseSummary* cases) {
  FetchCaseFeed(run, nullptr, CopyAge::Any, {kHomeLatitude, kHomeLongitude}, AlertRadiusForIndex(kAlertIndex), cases);
  return cases->totalCases == kPlacemarks;
}

struct Cost {
  ThreadClock::duration cpu{};
  std::chrono::steady_clock::duration wall{};
};

template <typename Task>
bool Measure(Task task, Cost* cost) {
  const auto cpu0 = ThreadClock::now();
  const auto wall0 = std::chrono::steady_clock::now();
  const bool ok = task();
  cost->wall += std::chrono::steady_clock::now() - wall0;
  cost->cpu += ThreadClock::now() - cpu0;
  return ok;
}

template <typename Duration>
double Ratio(Duration a, Duration b) {
  return std::chrono::duration<double>(a).count() / std::chrono::duration<double>(b).count();
}

void BM_FetchFromCopyAgainstToolEvaluation(benchmark::State& state) {
  static const ProgramFolderWithCopy program;
  RunContext run;
  run.programFolder = program.folder();
  CaseSummary fetched, evaluated;
  // The two tasks take turns at going first, so that neither gains from what the other leaves
  // in the page cache or the heap.
  Cost fetch, tool;
  int round = 0;
  for (auto _ : state) {
    const bool fetchFirst = round++ % 2 == 0;
    for (int i = 0; i < 2; ++i) {
      const bool ok = (i == 0) == fetchFirst
                          ? Measure([&] { return FetchFromTheCopy(run, &fetched); }, &fetch)
                          : Measure([&] { return EvaluateAsTheToolDoes(program.copy(), &evaluated); }, &tool);
      if (!ok) state.SkipWithError("the copy does not evaluate");
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["totalCases"] = fetched.totalCases;
  state.counters["nearCount"] = fetched.nearCount;
  state.counters["fetchCpuSeconds"] = std::chrono::duration<double>(fetch.cpu).count() / n;
  state.counters["toolCpuSeconds"] = std::chrono::duration<double>(tool.cpu).count() / n;
  state.counters["timeRatio"] = Ratio(fetch.cpu, tool.cpu);
  state.counters["wallTimeRatio"] = Ratio(fetch.wall, tool.wall);
}
BENCHMARK(BM_FetchFromCopyAgainstToolEvaluation)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
