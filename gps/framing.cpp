/*
 * Turns a byte stream into checksummed sentences with a four-state machine: Push moves from
 * Outside to Collecting on "$", XORs each printable byte into sum_, then reads two hex digits
 * after "*" and compares them with that sum.
 */
#include "gps/framing.h"

namespace {

// The value of a hexadecimal digit, or -1.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

// The "$" sits in buffer_[0] but stays out of sum_, so the checksum covers only the bytes after
// it.
void SentenceFramer::Begin() {
  buffer_[0] = '$';
  index_ = 1;
  sum_ = 0;
  state_ = State::Collecting;
}

bool SentenceFramer::Push(unsigned char byte) {
  if (byte == '$') {
    Begin();
    return false;
  }
  switch (state_) {
    case State::Outside:
      return false;
    case State::Collecting:
      if (byte == '*') {
        state_ = State::FirstDigit;
      } else if (!Printable(byte) || index_ == kMaxSentenceChars) {
        state_ = State::Outside;
      } else {
        buffer_[index_++] = static_cast<char>(byte);
        sum_ ^= byte;
      }
      return false;
    case State::FirstDigit: {
      const int v = HexValue(byte);
      if (v < 0) {
        state_ = State::Outside;
        return false;
      }
      // The high digit comes first: "*4A" gives 0x40, then 0x40 | 0xA = 0x4A.
      received_ = static_cast<std::uint8_t>(v << 4);
      state_ = State::SecondDigit;
      return false;
    }
    case State::SecondDigit: {
      const int v = HexValue(byte);
      // Outside even on success, so the next sentence needs its own "$".
      state_ = State::Outside;
      if (v < 0 || (received_ | v) != sum_) return false;
      length_ = index_;
      return true;
    }
  }
  return false;
}
