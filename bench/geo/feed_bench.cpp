// Evaluating a case feed of 1,000,000 Placemarks (load, walk, distances, closest case) against a
// bare pugixml parse of the same file. Targets: at most 1.5 times the parse's time, and at most
// 2.5 times the file's size in memory held at the peak.
//
// The bare parse is pugixml's default one. The DOM parses with its own options (comments kept,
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

bool Evaluate(const std::string& path) {
  dom::Document document;
  if (document.LoadFile(path) != dom::LoadResult::Ok) return false;
  ResetCaseSummary();
  WalkCaseDocument(document);
  FindClosestCase();
  return true;
}

void BM_EvaluateFeedAgainstBareParse(benchmark::State& state) {
  const GeneratedFeed& feed = Feed();
  AppSettings.lastLatitude = kHomeLatitude;
  AppSettings.lastLongitude = kHomeLongitude;
  AppSettings.alertRadius = AlertRadiusForIndex(kAlertIndex);
  using Clock = ThreadClock;
  constexpr unsigned int kDomOptions =
      pugi::parse_default | pugi::parse_comments | pugi::parse_embed_pcdata;
  Clock::duration parse{}, parseDomOptions{}, evaluate{};
  std::size_t parsePeak = 0, evaluatePeak = 0;
  for (auto _ : state) {
    const std::size_t base = allocation_counter::Current();
    allocation_counter::ResetPeak();
    const auto t0 = Clock::now();
    if (!BareParse(feed.path(), pugi::parse_default)) state.SkipWithError("the feed does not parse");
    const auto t1 = Clock::now();
    parsePeak = std::max(parsePeak, allocation_counter::Peak() - base);
    allocation_counter::ResetPeak();
    const auto t2 = Clock::now();
    if (!Evaluate(feed.path())) state.SkipWithError("the feed does not load");
    const auto t3 = Clock::now();
    evaluatePeak = std::max(evaluatePeak, allocation_counter::Peak() - base);
    if (!BareParse(feed.path(), kDomOptions)) state.SkipWithError("the feed does not parse");
    const auto t4 = Clock::now();
    parse += t1 - t0;
    evaluate += t3 - t2;
    parseDomOptions += t4 - t3;
  }
  const double n = static_cast<double>(state.iterations());
  const double fileBytes = static_cast<double>(feed.size());
  state.counters["fileMB"] = fileBytes / 1e6;
  state.counters["totalCases"] = CaseSummary.totalCases;
  state.counters["nearCount"] = CaseSummary.nearCount;
  state.counters["parseSeconds"] = std::chrono::duration<double>(parse).count() / n;
  state.counters["evaluateSeconds"] = std::chrono::duration<double>(evaluate).count() / n;
  state.counters["timeRatio"] =
      std::chrono::duration<double>(evaluate).count() / std::chrono::duration<double>(parse).count();
  state.counters["timeRatioToParseWithDomOptions"] =
      std::chrono::duration<double>(evaluate).count() /
      std::chrono::duration<double>(parseDomOptions).count();
  state.counters["parsePeakToFileSize"] = static_cast<double>(parsePeak) / fileBytes;
  state.counters["evaluatePeakToFileSize"] = static_cast<double>(evaluatePeak) / fileBytes;
}
BENCHMARK(BM_EvaluateFeedAgainstBareParse)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
