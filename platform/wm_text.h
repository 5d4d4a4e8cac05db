// UTF-8 text as the controls keep it: always valid, bounded, counted in characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wm::text {

// Valid UTF-8 of at most maxBytes (cut at a character boundary); invalid bytes become U+FFFD.
std::string Sanitize(std::string_view s, std::size_t maxBytes);
// Characters of valid UTF-8.
std::size_t CharCount(std::string_view s);
// Byte offset of character `index` (clamped to the end).
std::size_t ByteOffset(std::string_view s, int index);
std::string Encode(char32_t cp);
std::vector<char32_t> Decode(std::string_view validUtf8);
// A character that typing may insert (no control characters, no surrogates).
bool IsTypeable(char32_t cp);

}  // namespace wm::text
