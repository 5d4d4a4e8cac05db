// The output volume, as a 32-bit value: left channel in the low word, right channel in the high
// word, each 0 to 0xFFFF. Read from and written to the ALSA mixer control "Master" of the
// "default" device; without a mixer both calls answer false and change nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace vol {

bool GetOutputVolume(std::uint32_t* volume);
bool SetOutputVolume(std::uint32_t volume);

// A stand-in for the mixer (tests): while set, the two calls above go to it.
struct MixerSeam {
  std::function<bool(std::uint32_t*)> get;
  std::function<bool(std::uint32_t)> set;
};
void SetMixerForTesting(MixerSeam seam);  // an empty seam restores the real mixer

}  // namespace vol
