// The real receiver captures: each yields the position of its expectation file, fed to the
// decoding in one piece and byte by byte.
#include <gtest/gtest.h>

#include "gps/stream_decoder.h"
#include "tests/gps/nmea_samples.h"

namespace {

// Creates one test instance per entry that LoadCaptures returns, each named by CaptureTestName.
class CaptureTest : public ::testing::TestWithParam<Capture> {};

TEST_P(CaptureTest, YieldsTheExpectedPosition) {
  SKIP_WITHOUT_CAPTURES();
  const Capture& c = GetParam();
  const std::string bytes = ReadWholeFile(c.path);
  ASSERT_FALSE(bytes.empty());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte ? "byte by byte" : "in one piece");
    StreamDecoder decoder;
    if (byteByByte) {
      // Feed returns true once a position is accepted, so the byte-by-byte loop stops there and
      // later bytes are never fed. Both ways of feeding must agree on whether a position is found
      // and what it is.
      for (std::size_t i = 0; i < bytes.size() && !decoder.Feed(data + i, 1); ++i) {
      }
    } else {
      decoder.Feed(data, bytes.size());
    }
    ASSERT_EQ(decoder.accepted().has_value(), c.accepts);
    if (c.accepts) {
      EXPECT_NEAR(decoder.accepted()->position.latitude, c.latitude, kCaptureTolerance);
      EXPECT_NEAR(decoder.accepted()->position.longitude, c.longitude, kCaptureTolerance);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Nmea, CaptureTest, ::testing::ValuesIn(LoadCaptures()), CaptureTestName);

TEST(CaptureSet, AllCapturesAreThere) {
  SKIP_WITHOUT_CAPTURES();
  // The count is pinned, so a capture that goes missing fails here instead of silently losing its
  // test.
  EXPECT_EQ(LoadCaptures().size(), 20u);
}

}  // namespace
