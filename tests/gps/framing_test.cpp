// Framing of the receiver's byte stream: pieces, checksums, noise, over-long sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gps/framing.h"
#include "tests/gps/nmea_samples.h"

namespace {

using namespace std::string_literals;

const std::string kGgaText = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
// The wire form adds the two hex digits of the checksum and CR LF. The first test checks that
// WithChecksum produces exactly this.
const std::string kGgaWire = kGgaText + "*47\r\n";
const std::string kRmcText = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";

// Frames the pieces in turn with one framer; returns every sentence it hands on.
std::vector<std::string> Frame(const std::vector<std::string>& pieces) {
  // One framer serves all the pieces, so a sentence cut between pieces is joined up. Sentence
  // gives the text from "$" up to the "*", without the checksum or line end.
  SentenceFramer framer;
  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    for (unsigned char c : piece) {
      if (framer.Push(c)) out.emplace_back(framer.Sentence());
    }
  }
  return out;
}

TEST(FramingTest, SentenceSplitIntoThreeReadsAtEveryPosition) {
  ASSERT_EQ(WithChecksum(kGgaText), kGgaWire);
  const std::vector<std::string> expected = {kGgaText};
  // i and j run up to size() inclusive, so empty first, middle and last pieces are tried too.
  // Every split must give the sentence exactly once.
  for (std::size_t i = 0; i <= kGgaWire.size(); ++i) {
    for (std::size_t j = i; j <= kGgaWire.size(); ++j) {
      const auto got = Frame({kGgaWire.substr(0, i), kGgaWire.substr(i, j - i), kGgaWire.substr(j)});
      ASSERT_EQ(got, expected) << "split at " << i << " and " << j;
    }
  }
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<std::string> sentences;
};

TEST(FramingTest, Streams) {
  const std::string rmc = WithChecksum(kRmcText);
  const std::string badSum = kGgaText + "*48\r\n";
  // The corrupted latitude of a noisy line keeps the sender's checksum.
  std::string corrupted = kGgaWire;
  // Index 16 is the '0' just after "48" in 4807.038.
  corrupted[16] = '9';
  // A "$" drops an unfinished sentence and starts again. A sentence with a wrong, short or missing
  // checksum, or with a line end or a NUL inside it, is dropped whole. Checksum digits may be
  // lower case. After a sentence is handed on, a later "*47\r\n" without a new "$" hands on
  // nothing.
  const std::vector<StreamCase> cases = {
      {"two sentences", kGgaWire + rmc, {kGgaText, kRmcText}},
      {"lower-case checksum digits", "$GPRMC,1,A,4404.0000,N,12118.0000,W*1d\r\n",
       {"$GPRMC,1,A,4404.0000,N,12118.0000,W"}},
      {"wrong checksum is dropped", badSum + rmc, {kRmcText}},
      {"corrupted field is dropped", corrupted + rmc, {kRmcText}},
      {"missing checksum is dropped", kGgaText + "*\r\n" + rmc, {kRmcText}},
      {"one checksum digit is dropped", kGgaText + "*4\r\n" + rmc, {kRmcText}},
      {"no star at all is dropped", kGgaText + "\r\n" + rmc, {kRmcText}},
      {"a dollar starts a new sentence", "$GPGGA,123519,48" + rmc, {kRmcText}},
      {"glued sentences keep only the second", kGgaText.substr(0, 30) + kGgaWire, {kGgaText}},
      {"garbage between sentences", "\x01\xB5\x62junk*47\r\n\0\0"s + kGgaWire + "\xFF\xFE*12" + rmc,
       {kGgaText, kRmcText}},
      {"a line end inside a sentence drops it", "$GPGGA,123519,\r\n4807.038*47" + rmc, {kRmcText}},
      {"a binary byte inside a sentence drops it", "$GPGGA,1\0" "23*47"s + rmc, {kRmcText}},
      {"a stray star does not repeat the previous sentence", kGgaWire + "*47\r\n*47", {kGgaText}},
      {"a sentence starting mid-line after binary bytes", "\xB5\x62\x0A\x04" + rmc, {kRmcText}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Frame({c.stream}), c.sentences);
  }
}

// The longest sentence kept is kMaxSentenceChars characters from "$" up to "*"; a longer one is
// dropped however it ends, and the framing recovers at the next "$".
TEST(FramingTest, OverLongSentences) {
  const std::string head = "$GPTXT,";
  // The head counts toward the limit: "$GPTXT," is 7 characters, and the A's fill the rest to
  // exactly kMaxSentenceChars.
  const std::string longest = head + std::string(kMaxSentenceChars - head.size(), 'A');
  ASSERT_EQ(longest.size(), kMaxSentenceChars);
  EXPECT_EQ(Frame({WithChecksum(longest)}), std::vector<std::string>{longest});

  const std::string tooLong = longest + "A";
  EXPECT_TRUE(Frame({WithChecksum(tooLong)}).empty());

  // 301 characters with no "*" yet. The star arrives in the next piece, and the sentence is still
  // dropped.
  const std::string noStar = "$" + std::string(300, 'B');
  EXPECT_EQ(Frame({noStar, "*00\r\n", kGgaWire}), std::vector<std::string>{kGgaText});

  std::string everything;
  // Three 407-character sentences back to back, each over the limit, leave only the GGA that
  // follows them.
  for (int i = 0; i < 3; ++i) everything += WithChecksum(head + std::string(400, 'C'));
  everything += kGgaWire;
  EXPECT_EQ(Frame({everything}), std::vector<std::string>{kGgaText});
}

}  // namespace
