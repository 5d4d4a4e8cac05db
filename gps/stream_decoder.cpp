#include "gps/stream_decoder.h"

StreamDecoder::StreamDecoder() { ResetGpsFixForPort(); }

bool StreamDecoder::Feed(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !accepted_; ++i) {
    if (framer_.Push(bytes[i])) DecodeSentence(framer_.Sentence(), &accepted_);
  }
  return accepted_.has_value();
}
