/*
 * Converts text between UTF-8 bytes and code points, keeping strings valid. DecodeAt is the one
 * checking decoder: Sanitize and Decode walk a string with it, turn each bad byte into U+FFFD and
 * step one byte on, and Encode writes code points (the replacement too) back as bytes. CharCount
 * and ByteOffset only look at lead bytes, so they count right only on valid input such as Sanitize
 * returns.
 */
#include "platform/wm_text.h"

namespace wm::text {
namespace {

// Decodes one character at s[i]; returns its length, or 0 for an invalid sequence.
std::size_t DecodeAt(std::string_view s, std::size_t i, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four. min is the
  // smallest code point that needs that length, so overlong forms fail the range check below; C0
  // 80 decodes to 0, which is under 0x80, and gives 0.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a lead byte F8 to FF.
    return 0;
  }
  // A sequence cut short by the end of the string.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses surrogates and values past U+10FFFF; F4 90 80 80 decodes to 0x110000 and gives 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

}  // namespace

// The range of the code point picks the byte count; U+00E9 gives 0xC0|(0xE9>>6) = C3, then
// 0x80|0x29 = A9.
std::string Encode(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string Sanitize(std::string_view s, std::size_t maxBytes) {
  std::string out;
  out.reserve(s.size() < maxBytes ? s.size() : maxBytes);
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t len = DecodeAt(s, i, &cp);
    std::string piece;
    if (len == 0) {
      piece = Encode(0xFFFD);
      len = 1;
    } else {
      piece = std::string(s.substr(i, len));
    }
    // Stops at the first piece that would overflow, so a character is never split; a replacement
    // counts as its three bytes. With maxBytes 4, "aé€" (1+2+3 bytes) keeps "aé" (3 bytes),
    // because adding € would make 6.
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
    i += len;
  }
  return out;
}

// Counts every byte that is not a continuation byte.
std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::size_t ByteOffset(std::string_view s, int index) {
  if (index <= 0) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // seen counts the lead bytes passed so far; in "héllo", index 2 returns 3 because é takes
      // two bytes.
      if (seen == index) return i;
      ++seen;
    }
  }
  // An index at or past the last character gives the string's size.
  return s.size();
}

std::vector<char32_t> Decode(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = DecodeAt(s, i, &cp);
    // A bad byte becomes U+FFFD and the walk moves one byte, so the loop always advances.
    out.push_back(len ? cp : 0xFFFD);
    i += len ? len : 1;
  }
  return out;
}

// Leaves out C0 controls, DEL, C1 controls 0x80 to 0x9F, surrogates and values past U+10FFFF.
bool IsTypeable(char32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}

}  // namespace wm::text
