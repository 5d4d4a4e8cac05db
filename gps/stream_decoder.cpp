/*
 * Decodes only up to the first accepted position; later Feed calls skip all bytes.
 */
#include "gps/stream_decoder.h"

bool StreamDecoder::Feed(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !accepted_; ++i) {
    if (framer_.Push(bytes[i])) accepted_ = Decode(framer_.Sentence(), fix_).accepted;
  }
  return accepted_.has_value();
}
