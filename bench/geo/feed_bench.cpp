// Evaluating a case feed of 1,000,000 Placemarks (load, walk, distances, closest case) against a
// bare pugixml parse of the same file. Targets: at most 1.5 times the parse's time, and at most
// 2.5 times the file's size in memory held at the peak.
//
// The feed spreads its cases over Europe, as a national feed would: most lie so far north or south
// of home that the walk rules them out by latitude, and a few percent are solved for their
// distance.
//
// Time is the thread's CPU time (timeRatio), which other processes on the machine disturb less
// than wall-clock time (wallTimeRatio, also reported). The bare parse is pugixml's default one. The DOM parses with its own options (comments kept,
// an element's leading text stored in the element), so a second bare parse with those options
// shows what the walk and the distances add to the parse alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <pugixml.hpp>

#include "bench/geo/allocation_counter.h"
#include "bench/geo/thread_clock.h"
#include "geo/cases.h"
#include "platform/dom.h"
#include "settings/settings.h"

namespace {

constexpr int kPlacemarks = 1000000;
constexpr double kHomeLatitude = 48.137;
constexpr double kHomeLongitude = 11.575;
constexpr int kAlertIndex = 3;

// A feed laid out like the case service's: cases spread over Europe, a few hundred of them within
// the alert radius of the home position. Written once to a temporary file, removed at exit.
class GeneratedFeed {
 public:
  GeneratedFeed() {
    char pattern[] = "/tmp/qirn-bench-feed.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    std::FILE* out = fdopen(fd, "w");
    if (out == nullptr) std::abort();
    std::mt19937_64 random(1000000);
    std::uniform_real_distribution<double> latitude(35.0, 70.0), longitude(-10.0, 40.0);
    std::uniform_int_distribution<int> day(1, 28), count(1, 9);
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n"
               "    <name>Reported influenza cases</name>\n"
               "    <Style id=\"case\"><IconStyle><Icon><href>caution.png</href></Icon></IconStyle></Style>\n",
               out);
    for (int i = 0; i < kPlacemarks; ++i) {
      std::fprintf(out,
                   "    <Placemark>\n"
                   "      <name>Case %07d</name>\n"
                   "      <description>%d confirmed case(s) reported on 2009-05-%02d by the regional "
                   "health office; laboratory confirmed.</description>\n"
                   "      <styleUrl>#case</styleUrl>\n"
                   "      <Point>\n"
                   "        <coordinates>%.5f,%.5f,0</coordinates>\n"
                   "      </Point>\n"
                   "    </Placemark>\n",
                   i, count(random), day(random), longitude(random), latitude(random));
    }
    std::fputs("  </Document>\n</kml>\n", out);
    size_ = static_cast<std::size_t>(std::ftell(out));
    if (std::fclose(out) != 0) std::abort();
  }
  ~GeneratedFeed() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
};

const GeneratedFeed& Feed() {
  static const GeneratedFeed feed;
  return feed;
}

bool BareParse(const std::string& path, unsigned int options) {
  pugi::xml_document document;
  return static_cast<bool>(document.load_file(path.c_str(), options));
}

bool Evaluate(const std::string& path, CaseSummary* cases) {
  // Far beyond the program's cap: the document is allowed the file's size.
  dom::Document document(Feed().size());
  if (document.LoadFile(path) != dom::LoadResult::Ok) return false;
  *cases = EvaluateCases(document, {kHomeLatitude, kHomeLongitude}, AlertRadiusForIndex(kAlertIndex));
  return true;
}

// Time on the thread's CPU and on the wall, and the most heap held above the start, of one task.
struct Cost {
  ThreadClock::duration cpu{};
  std::chrono::steady_clock::duration wall{};
  std::size_t peakBytes = 0;
};

template <typename Task>
bool Measure(Task task, Cost* cost) {
  const std::size_t base = allocation_counter::Current();
  allocation_counter::ResetPeak();
  const auto cpu0 = ThreadClock::now();
  const auto wall0 = std::chrono::steady_clock::now();
  const bool ok = task();
  cost->wall += std::chrono::steady_clock::now() - wall0;
  cost->cpu += ThreadClock::now() - cpu0;
  cost->peakBytes = std::max(cost->peakBytes, allocation_counter::Peak() - base);
  return ok;
}

template <typename Duration>
double Ratio(Duration a, Duration b) {
  return std::chrono::duration<double>(a).count() / std::chrono::duration<double>(b).count();
}

void BM_EvaluateFeedAgainstBareParse(benchmark::State& state) {
  const GeneratedFeed& feed = Feed();
  CaseSummary cases;
  constexpr unsigned int kDomOptions =
      pugi::parse_default | pugi::parse_comments | pugi::parse_embed_pcdata;
  // The three tasks take turns at going first: what one leaves behind in the heap and the page
  // cache then favours none of them.
  Cost costs[3];
  const auto run = [&](int task) {
    switch (task) {
      case 0:
        return Measure([&] { return BareParse(feed.path(), pugi::parse_default); }, &costs[0]);
      case 1:
        return Measure([&] { return Evaluate(feed.path(), &cases); }, &costs[1]);
      default:
        return Measure([&] { return BareParse(feed.path(), kDomOptions); }, &costs[2]);
    }
  };
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      if (!run((round + i) % 3)) state.SkipWithError("the feed does not load");
    }
    ++round;
  }
  const Cost& parse = costs[0];
  const Cost& evaluate = costs[1];
  const Cost& parseDomOptions = costs[2];
  const double n = static_cast<double>(state.iterations());
  const double fileBytes = static_cast<double>(feed.size());
  state.counters["fileMB"] = fileBytes / 1e6;
  state.counters["totalCases"] = cases.totalCases;
  state.counters["nearCount"] = cases.nearCount;
  state.counters["parseCpuSeconds"] = std::chrono::duration<double>(parse.cpu).count() / n;
  state.counters["evaluateCpuSeconds"] = std::chrono::duration<double>(evaluate.cpu).count() / n;
  state.counters["timeRatio"] = Ratio(evaluate.cpu, parse.cpu);
  state.counters["wallTimeRatio"] = Ratio(evaluate.wall, parse.wall);
  state.counters["timeRatioToParseWithDomOptions"] = Ratio(evaluate.cpu, parseDomOptions.cpu);
  state.counters["parsePeakToFileSize"] = static_cast<double>(parse.peakBytes) / fileBytes;
  state.counters["evaluatePeakToFileSize"] = static_cast<double>(evaluate.peakBytes) / fileBytes;
}
BENCHMARK(BM_EvaluateFeedAgainstBareParse)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
