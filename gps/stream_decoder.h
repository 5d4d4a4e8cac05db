// A receiver's byte stream straight into positions: the reader thread's framing and decoding,
// without a port, a window or the registry. For captures, a live device read by a tool, and
// measurements.
#pragma once

#include <cstddef>
#include <optional>

#include "gps/framing.h"
#include "gps/nmea.h"

// Starts as the opening of a port does: previous coordinates unset, no RMC counted.
class StreamDecoder {
 public:
  // Frames and decodes bytes up to the first accepted position; the bytes after it are left
  // alone. True once a position has been accepted.
  bool Feed(const unsigned char* bytes, std::size_t size);
  const std::optional<AcceptedPosition>& accepted() const { return accepted_; }

 private:
  SentenceFramer framer_;
  GpsFixRecord fix_;
  std::optional<AcceptedPosition> accepted_;
};
