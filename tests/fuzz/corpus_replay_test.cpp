// Every input kept in the fuzzers' corpus (one folder per harness) goes through all three
// harnesses, whose checks end the test on any fault, as they end a fuzzing run.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int Fuzz_nmea(const std::uint8_t* data, std::size_t size);
extern "C" int Fuzz_kml(const std::uint8_t* data, std::size_t size);
extern "C" int Fuzz_typed_coordinate(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

struct Harness {
  const char* name;
  int (*run)(const std::uint8_t*, std::size_t);
};
constexpr Harness kHarnesses[] = {{"nmea", Fuzz_nmea}, {"kml", Fuzz_kml}, {"typed_coordinate", Fuzz_typed_coordinate}};

TEST(FuzzCorpus, EveryInputPassesEveryHarness) {
  std::size_t files = 0;
  for (const Harness& folder : kHarnesses) {
    const fs::path corpus = fs::path(QIRN_FUZZ_CORPUS) / folder.name;
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    std::size_t inFolder = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
      for (const Harness& harness : kHarnesses) {
        SCOPED_TRACE(entry.path().string() + " through " + harness.name);
        EXPECT_EQ(harness.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
      }
      ++inFolder;
    }
    EXPECT_GT(inFolder, 0u) << corpus << " holds no input";
    files += inFolder;
  }
  RecordProperty("inputs", static_cast<int>(files));
}

}  // namespace
