// A coordinate typed into the location page, read as a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0.0;
  if (ReadCoordinateText(text, &value) && (size > 16 || !std::isfinite(value))) __builtin_trap();
  return 0;
}
