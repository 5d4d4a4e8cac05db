// Framing of the receiver's byte stream into NMEA 0183 sentences.
//
// Wire format of one sentence:
//   $<address>,<field>,<field>,...*<hh><CR><LF>
// where <hh> is the exclusive-or of every byte between "$" and "*", as two hexadecimal digits
// (either letter case). A sentence is printable ASCII; a receiver may put anything between two
// sentences (start-up noise, binary protocol frames, line ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Capacity of the sentence buffer, and the longest sentence kept (from "$" up to the "*").
inline constexpr std::size_t kSentenceBufferSize = 256;
inline constexpr std::size_t kMaxSentenceChars = 252;
static_assert(kMaxSentenceChars < kSentenceBufferSize);

// Turns bytes into sentences. A "$" starts a sentence (an unfinished one is dropped). A sentence
// is handed on only when the two digits after its "*" match its checksum; one whose checksum is
// missing or wrong, one longer than kMaxSentenceChars, and one broken by a line end or any other
// byte outside printable ASCII are dropped, and the bytes up to the next "$" are ignored. The
// state carries over from one call to the next, so a sentence may arrive in any number of pieces.
class SentenceFramer {
 public:
  // Frames one byte. True when it completed a sentence; Sentence() then holds it.
  bool Push(unsigned char byte);
  // The sentence just completed, from the "$" up to, not including, the "*"; valid until the
  // next Push.
  std::string_view Sentence() const { return {buffer_, length_}; }

 private:
  enum class State : std::uint8_t { Outside, Collecting, FirstDigit, SecondDigit };

  void Begin();

  char buffer_[kSentenceBufferSize] = {};
  std::size_t index_ = 0;   // next position while collecting
  std::size_t length_ = 0;  // length of the latest complete sentence
  State state_ = State::Outside;
  std::uint8_t sum_ = 0;
  std::uint8_t received_ = 0;
};
