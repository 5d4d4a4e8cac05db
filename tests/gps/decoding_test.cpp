// RMC and GGA decoding and the rule that trusts a position, with the clock held still.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gps/nmea.h"
#include "gps/receiver_state.h"
#include "gps/stream_decoder.h"
#include "platform/clock.h"
#include "tests/gps/nmea_samples.h"

namespace {

// The date is fixed and only the time of day varies, so tests can move the clock forward by whole
// seconds.
clk::SystemTime At(int hour, int minute, int second) {
  clk::SystemTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 14;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// A failed conversion fails the test through EXPECT_TRUE and returns 0.0.
double OleDate(const clk::SystemTime& t) {
  double date = 0.0;
  EXPECT_TRUE(clk::SystemTimeToOleDate(t, &date));
  return date;
}

class DecodingTest : public ::testing::Test {
 protected:
  // Puts the clock back to 12:00:00, empties the fix record and returns the state to Searching.
  // The table-driven tests call it before each case because fix_ keeps its counts and hemisphere
  // letters from one Decode to the next.
  void SetUp() override {
    SetClock(At(12, 0, 0));
    fix_ = GpsFixRecord{};
    state_.Set(Searching);
  }
  // The installed clock captures this, so it is replaced with an empty one before the fixture goes
  // away.
  void TearDown() override { clk::SetClockForTesting({}); }
  void SetClock(const clk::SystemTime& t) {
    now_ = t;
    clk::SetClockForTesting([this] { return now_; });
    // RefreshCurrentTime follows the install so that the new now_ is read at once.
    clk::RefreshCurrentTime();
  }
  // Decodes each sentence in turn, the state following what each found as the reader's does;
  // returns the index of the one that was accepted, or -1.
  int Feed(const std::vector<std::string>& sentences) {
    // Sentences after the accepted one are not decoded, so the returned index also counts the
    // sentences decoded before it.
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      const Decoded decoded = Decode(sentences[i], fix_);
      // The state follows every finding, accepted or not.
      state_.Follow(decoded.finding);
      if (decoded.accepted) {
        accepted_ = decoded.accepted;
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  clk::SystemTime now_;
  GpsFixRecord fix_;
  ReceiverState state_;
  std::optional<AcceptedPosition> accepted_;
};

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
const std::string kRmcVoid = "$GPRMC,123519,V,,,,,,,230394,,,";
const std::string kGgaNoFix = "$GPGGA,,,,,,0,,,,,,,,";
constexpr double kMunichLat = 48.1173;
constexpr double kMunichLon = 11.0 + 31.0 / 60.0;

struct SequenceCase {
  const char* name;
  std::vector<std::string> sentences;
  int acceptedAt;  // -1: nothing accepted
  double latitude;
  double longitude;
};

TEST_F(DecodingTest, SentenceSequences) {
  // A GGA with a fix is accepted at its own index, but an RMC only on the third active one. A void
  // RMC neither adds to the count nor resets it, so two active RMCs among four sentences give
  // nothing. A quality-1 GGA without a position blocks RMC counting until a quality-0 GGA arrives,
  // after which three fresh RMCs are needed: index 5. An RMC lacking its E/W field keeps the W of
  // the earlier one, hence the negative longitude.
  const std::vector<SequenceCase> cases = {
      {"gga is accepted at once", {kGga}, 0, kMunichLat, kMunichLon},
      {"south and west are negative",
       {"$GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,"}, 0, -kMunichLat, -kMunichLon},
      {"a zero latitude stays zero whatever the letter",
       {"$GPGGA,123519,0000.000,S,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"}, 0, 0.0, kMunichLon},
      {"rmc is accepted on the third", {kRmc, kRmc, kRmc}, 2, kMunichLat, kMunichLon},
      {"rmc with status V never counts", {kRmc, kRmcVoid, kRmc, kRmcVoid}, -1, 0, 0},
      {"rmc is not counted while a gga fix is known",
       {"$GPGGA,1,,,,,1,,,,,,,,", kRmc, kRmc, kRmc, kRmc}, -1, 0, 0},
      {"a gga without fix lets rmc counting resume",
       {"$GPGGA,1,,,,,1,,,,,,,,", kRmc, kGgaNoFix, kRmc, kRmc, kRmc}, 5, kMunichLat, kMunichLon},
      {"an rmc without the e/w field passes",
       {"$GPRMC,1,A,4807.038,S,01131.000,W", "$GPRMC,1,A,4807.038,N,01131.000",
        "$GPRMC,1,A,4807.038,N,01131.000"},
       2, kMunichLat, -kMunichLon},
      {"an rmc shorter than six fields fails", {"$GPRMC,1,A,4807.038,N", kRmc, kRmc}, -1, 0, 0},
      {"an empty e/w field fails the rmc", {"$GPRMC,1,A,4807.038,N,01131.000,", kRmc, kRmc}, -1, 0, 0},
      {"gga with quality 0 is not accepted",
       {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"}, -1, 0, 0},
      {"gga with an empty quality field is not accepted",
       {"$GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"}, -1, 0, 0},
      {"gga without its hemisphere letter is not accepted",
       {"$GPGGA,123519,4807.038,,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"}, -1, 0, 0},
      {"a longitude of 200 degrees or more is never trusted",
       {"$GPGGA,1,4807.038,N,99999.9,E,1,08,,,,,,,"}, -1, 0, 0},
      {"a latitude beyond the pole is never trusted",
       {"$GPGGA,1,9959.990,N,01131.000,E,1,08,,,,,,,", kGga}, 1, kMunichLat, kMunichLon},
      {"a longitude beyond 180 degrees is never trusted",
       {"$GPGGA,1,4807.038,N,18100.000,W,1,08,,,,,,,"}, -1, 0, 0},
      {"an rmc beyond the pole is not taken, the next good one is",
       {kRmc, kRmc, "$GPRMC,1,A,9100.000,S,01131.000,E", kRmc}, 3, kMunichLat, kMunichLon},
      {"gga quality 6 (dead reckoning) counts as a fix",
       {"$GNGGA,1,4807.038,N,01131.000,E,6,00,50.0,,,,,,"}, 0, kMunichLat, kMunichLon},
      {"any talker's rmc is decoded",
       {"$GNRMC,1,A,4807.038,N,01131.000,E", "$INRMC,1,A,4807.038,N,01131.000,E",
        "$GLRMC,1,A,4807.038,N,01131.000,E"},
       2, kMunichLat, kMunichLon},
      {"other sentences are not decoded",
       {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1", "$GPGLL,4807.038,N,01131.000,E,1,A", "$GPRM",
        "$PGRME,15.0,M,45.0,M,25.0,M"},
       -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    accepted_.reset();
    const int at = Feed(c.sentences);
    EXPECT_EQ(at, c.acceptedAt);
    // The second condition keeps the test from dereferencing an empty optional when a case
    // expected acceptance and got none; EXPECT_EQ above already reports that.
    if (c.acceptedAt >= 0 && accepted_) {
      EXPECT_NEAR(accepted_->position.latitude, c.latitude, 1e-12);
      EXPECT_NEAR(accepted_->position.longitude, c.longitude, 1e-12);
      // The accepted date is the test clock's time of acceptance, not the sentence's own 123519
      // time or its date field.
      EXPECT_DOUBLE_EQ(accepted_->date, OleDate(now_));
    }
  }
}

// RMC and GGA pass from six fields on (the address being the first), and what passed tells its
// number of fields; a shorter sentence passes nothing, yet what its fields hold is read: an RMC
// cut short after its status still says the receiver's fix is active and when.
TEST_F(DecodingTest, SentencesDecodedFromSixFields) {
  struct FieldCase {
    std::string sentence;
    int fields;
    FixFinding finding;
  };
  // fields is 0 whenever the finding is None, however many fields the sentence has, as with the
  // 13-field void RMC. The six-field RMC passes as Rmc with 6.
  const std::vector<FieldCase> cases = {
      {kGga, 15, FixFinding::Gga},
      {kRmc, 12, FixFinding::Rmc},
      {"$GPRMC,1,A,4807.038,N,01131.000", 6, FixFinding::Rmc},
      {"$GPRMC,1,A,4807.038,N", 0, FixFinding::None},
      {"$GPGGA,1,4807.038,N,01131.000", 0, FixFinding::None},
      {kRmcVoid, 0, FixFinding::None},
      {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1", 0, FixFinding::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    SetUp();
    const Decoded decoded = Decode(c.sentence, fix_);
    EXPECT_EQ(decoded.fields, c.fields);
    EXPECT_EQ(decoded.finding, c.finding);
  }
  SetUp();
  // rmcTime takes the clock's 12:00:00, not the 1 in the sentence's time field, and rmcCount stays
  // 0 because the sentence did not pass.
  Decode("$GPRMC,1,A,4807.038,N", fix_);
  EXPECT_EQ(fix_.rmcActive, 1);
  EXPECT_EQ(fix_.rmcTime, OleDate(now_));
  EXPECT_NEAR(fix_.latitude, kMunichLat, 1e-12);
  EXPECT_EQ(fix_.latitudeHemisphere, 'N');
  EXPECT_EQ(fix_.rmcCount, 0u);
}

// A coordinate field that is not ddmm.mmmm / dddmm.mmmm made of digits and one point counts as
// empty: the sentence is not used, and nothing outside the field is read.
TEST_F(DecodingTest, MalformedCoordinateFields) {
  struct FieldCase {
    const char* latitude;
    const char* longitude;
    bool accepted;
  };
  // "48" and "011" are accepted with no minutes at all, while "4" and "01" are refused: a latitude
  // needs two degree digits and a longitude three. A sign, a leading space, an exponent, a second
  // point or a stray character makes the field count as empty.
  const std::vector<FieldCase> cases = {
      {"4807.038", "01131.000", true},
      {"48", "011", true},
      {"2037.|72792", "01131.000", false},
      {"4807.038", "011|31.000", false},
      {"48.07.038", "01131.000", false},
      {"4", "01131.000", false},
      {"4807.038", "01", false},
      {"-4807.038", "01131.000", false},
      {"+4807.038", "01131.000", false},
      {" 4807.038", "01131.000", false},
      {"4807.038e1", "01131.000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude);
    SetUp();
    accepted_.reset();
    // Each field pair is tried as one GGA, accepted at index 0, and as three identical RMCs,
    // accepted at index 2, so both decoders are held to the same field rules.
    const std::string gga = std::string("$GPGGA,1,") + c.latitude + ",N," + c.longitude + ",E,1,08,,,,,,,";
    EXPECT_EQ(Feed({gga}), c.accepted ? 0 : -1);
    const std::string rmc = std::string("$GPRMC,1,A,") + c.latitude + ",N," + c.longitude + ",E";
    SetUp();
    accepted_.reset();
    EXPECT_EQ(Feed({rmc, rmc, rmc}), c.accepted ? 2 : -1);
  }
}

// Checksummed sentences whose coordinate cannot be a position: 60 minutes or more, or a
// hemisphere that is not its pair's upper-case letter. Neither three RMC nor a GGA give one.
TEST_F(DecodingTest, ImpossibleFieldsGiveNoPosition) {
  struct ImpossibleCase {
    const char* latitude;
    const char* north;
    const char* longitude;
    const char* east;
    bool accepted;
  };
  // 59.999 minutes is accepted and 60.000 is refused in either coordinate. A lower-case letter,
  // two letters, or the other coordinate's letter (E for latitude, N for longitude) is refused
  // even with valid digits.
  const std::vector<ImpossibleCase> cases = {
      {"4807.038", "N", "01131.000", "E", true},
      {"4859.999", "S", "01159.999", "W", true},
      {"4875.000", "s", "01131.000", "E", false},
      {"4875.000", "N", "01131.000", "E", false},
      {"4860.000", "N", "01131.000", "E", false},
      {"4807.038", "N", "01160.000", "E", false},
      {"4807.038", "s", "01131.000", "E", false},
      {"4807.038", "X", "01131.000", "E", false},
      {"4807.038", "NS", "01131.000", "E", false},
      {"4807.038", "E", "01131.000", "E", false},
      {"4807.038", "N", "01131.000", "w", false},
      {"4807.038", "N", "01131.000", "N", false},
  };
  for (const auto& c : cases) {
    const std::string position =
        std::string(c.latitude) + "," + c.north + "," + c.longitude + "," + c.east;
    SCOPED_TRACE(position);
    // WithChecksum makes the framing pass, so any refusal comes from the decoding, not from a bad
    // checksum.
    const std::string rmc = WithChecksum("$GPRMC,123519,A," + position + ",022.4,084.4,230394,003.1,W");
    const std::string gga = WithChecksum("$GPGGA,123519," + position + ",1,08,0.9,545.4,M,46.9,M,,");
    for (const std::string& bytes : {rmc + rmc + rmc, gga}) {
      SetUp();
      StreamDecoder decoder;
      // Feed on the whole stream returns whether a position was accepted; three RMCs give the
      // count an RMC position needs.
      EXPECT_EQ(decoder.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), c.accepted);
    }
  }
}

TEST_F(DecodingTest, MinutesAndDegreesSplit) {
  // Degrees with no minutes part give whole degrees: 48 and 11.
  ASSERT_EQ(Feed({"$GPGGA,1,48,N,011,E,1,08,,,,,,,"}), 0);
  EXPECT_DOUBLE_EQ(accepted_->position.latitude, 48.0);
  EXPECT_DOUBLE_EQ(accepted_->position.longitude, 11.0);
  SetUp();
  accepted_.reset();
  // 4742.21 splits into 47 degrees and 42.21 minutes, giving 47.7035. 01200.75 splits into 12
  // degrees and 0.75 minutes, giving 12.0125.
  ASSERT_EQ(Feed({"$GPGGA,1,4742.21,N,01200.75,E,1,08,,,,,,,"}), 0);
  EXPECT_DOUBLE_EQ(accepted_->position.latitude, 47.0 + 42.21 / 60.0);
  EXPECT_DOUBLE_EQ(accepted_->position.longitude, 12.0 + 0.75 / 60.0);
  // 10 + 30 / 60 + 36 / 3600 = 10 + 0.5 + 0.01 = 10.51.
  EXPECT_DOUBLE_EQ(DmsToDegrees(10.0, 30.0, 36.0), 10.51);
}

TEST_F(DecodingTest, GgaWithoutFixKeepsThePosition) {
  // A single RMC is not accepted but still writes its position into fix_.
  ASSERT_EQ(Feed({kRmc}), -1);
  SetClock(At(12, 0, 5));
  // The quality is set to 3 beforehand so that the check below shows the no-fix GGA writing 0
  // rather than leaving the field alone.
  fix_.ggaFixQuality = 3;
  ASSERT_EQ(Feed({kGgaNoFix}), -1);
  // The GGA's empty coordinate fields leave the RMC's position in place.
  EXPECT_DOUBLE_EQ(fix_.latitude, kMunichLat);
  EXPECT_DOUBLE_EQ(fix_.longitude, kMunichLon);
  EXPECT_EQ(fix_.ggaFixQuality, 0);
  EXPECT_DOUBLE_EQ(fix_.ggaTime, OleDate(At(12, 0, 5)));
}

TEST_F(DecodingTest, VoidRmcClearsActiveFlag) {
  Feed({kRmc});
  EXPECT_EQ(fix_.rmcActive, 1);
  EXPECT_EQ(state_.Get(), RmcDecoded);
  Feed({kRmcVoid});
  EXPECT_EQ(fix_.rmcActive, 0);
  // rmcCount stays 1: the void RMC neither adds to the count nor resets it.
  EXPECT_EQ(fix_.rmcCount, 1u);
}

// An RMC handled 16 s after the last valid RMC (a GGA having refreshed the clock meanwhile) marks
// the fix as stale; a valid one then moves the state on again.
TEST_F(DecodingTest, StaleRmcReturnsToRunning) {
  Feed({kRmc});
  ASSERT_EQ(state_.Get(), RmcDecoded);
  SetClock(At(12, 0, 16));
  Feed({kGgaNoFix, kRmcVoid});
  EXPECT_EQ(state_.Get(), Running);

  Feed({kRmc});
  EXPECT_EQ(state_.Get(), RmcDecoded);
  // The valid RMC stamps rmcTime with the moved clock, 12:00:16.
  EXPECT_DOUBLE_EQ(fix_.rmcTime, OleDate(At(12, 0, 16)));
}

// What the decoders find changes the state only while the receiver is on.
TEST_F(DecodingTest, DecodingNeverSwitchesTheReceiverOn) {
  for (std::int32_t off : {Idle, NotFound, NoSatellites}) {
    SetUp();
    accepted_.reset();
    state_.Set(off);
    // The GGA is still decoded and accepted; only the state stays where it was forced.
    Feed({kGga});
    EXPECT_EQ(state_.Get(), off);
  }
}

}  // namespace
