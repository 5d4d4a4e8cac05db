// Framing and decoding of a receiver at 115,200 baud sending 10 fixes a second, the line full.
// "cpu_fraction" is the processing time of one second of that stream over one second: the share
// of one core the reader thread needs (target: below 0.01). "vs_byte_scan" is the same time over
// a bare pass that exclusive-ors every byte of the stream, measured alongside.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "gps/framing.h"
#include "gps/nmea.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kBitsPerByte = 10;  // 8N1: start, 8 data, stop
constexpr int kFixesPerSecond = 10;

std::string WithChecksum(const std::string& sentence) {
  unsigned sum = 0;
  for (std::size_t i = 1; i < sentence.size(); ++i) sum ^= static_cast<unsigned char>(sentence[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return sentence + tail;
}

// One second of the receiver's output: per fix GGA, RMC, GSA, VTG, then satellites in view
// until the line is full.
const std::string& OneSecond() {
  static const std::string stream = [] {
    constexpr std::size_t kPerFix = kBaud / kBitsPerByte / kFixesPerSecond;
    std::string out;
    for (int fix = 0; fix < kFixesPerSecond; ++fix) {
      const std::string t = "1235" + std::to_string(10 + fix) + ".00";
      std::string epoch =
          WithChecksum("$GPGGA," + t + ",4807.0381234,N,01131.0004567,E,1,12,0.8,545.4,M,46.9,M,,") +
          WithChecksum("$GPRMC," + t + ",A,4807.0381234,N,01131.0004567,E,0.02,84.4,230394,,,A,V") +
          WithChecksum("$GNGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.4,0.8,1.1,1") +
          WithChecksum("$GPVTG,84.4,T,,M,0.02,N,0.04,K,A");
      for (int n = 1;; ++n) {
        const std::string gsv = WithChecksum("$GLGSV,4," + std::to_string(n % 4 + 1) +
                                             ",14,65,40,270,41,66,12,090,38,72,13,270,40,81,59,270,44,1");
        if (epoch.size() + gsv.size() > kPerFix) break;
        epoch += gsv;
      }
      out += epoch;
    }
    return out;
  }();
  return stream;
}

std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

int FrameAndDecode(const std::string& stream, SentenceFramer* framer, GpsFixRecord* fix) {
  int accepted = 0;
  for (unsigned char c : stream) {
    if (!framer->Push(c)) continue;
    accepted += Decode(framer->Sentence(), *fix).accepted.has_value();
  }
  return accepted;
}

unsigned ByteScan(const std::string& stream) {
  unsigned sum = 0;
  for (unsigned char c : stream) {
    sum ^= c;
    benchmark::DoNotOptimize(sum);
  }
  return sum;
}

void BM_OneSecondAt115200Baud(benchmark::State& state) {
  const std::string& stream = OneSecond();
  SentenceFramer framer;
  GpsFixRecord fix;
  std::chrono::nanoseconds ours{}, scan{};
  for (auto _ : state) {
    const auto t0 = ThreadCpuTime();
    benchmark::DoNotOptimize(FrameAndDecode(stream, &framer, &fix));
    const auto t1 = ThreadCpuTime();
    benchmark::DoNotOptimize(ByteScan(stream));
    scan += ThreadCpuTime() - t1;
    ours += t1 - t0;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["cpu_fraction"] = std::chrono::duration<double>(ours).count() / iterations;
  state.counters["vs_byte_scan"] = static_cast<double>(ours.count()) / static_cast<double>(scan.count());
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_OneSecondAt115200Baud);

}  // namespace
