// The receiver's byte stream: framing of arbitrary bytes into sentences and the decoding of every
// framed sentence; the decoder also gets the raw bytes as one sentence.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gps/framing.h"
#include "gps/nmea.h"
#include "gps/stream_decoder.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckAccepted(const std::optional<AcceptedPosition>& accepted) {
  if (!accepted) return;
  Check(std::isfinite(accepted->position.latitude) && std::isfinite(accepted->position.longitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GpsFixRecord fix;
  SentenceFramer framer;
  for (std::size_t i = 0; i < size; ++i) {
    if (!framer.Push(data[i])) continue;
    const std::string_view sentence = framer.Sentence();
    Check(!sentence.empty() && sentence[0] == '$' && sentence.size() <= kMaxSentenceChars);
    for (char c : sentence) Check(c >= 0x20 && c <= 0x7E && c != '*');
    CheckAccepted(Decode(sentence, fix).accepted);
  }

  // The same bytes in pieces whose sizes come from the bytes themselves, as reads deliver them.
  StreamDecoder decoder;
  for (std::size_t at = 0; at < size;) {
    const std::size_t piece = 1 + data[at] % 64;
    const std::size_t n = piece < size - at ? piece : size - at;
    if (decoder.Feed(data + at, n)) break;
    at += n;
  }
  CheckAccepted(decoder.accepted());

  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  CheckAccepted(Decode(raw, fix).accepted);
  return 0;
}
