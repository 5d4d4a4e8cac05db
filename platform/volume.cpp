/*
 * Reads and sets the output volume through the ALSA simple-mixer "Master" control of the "default"
 * device, packed as two 16-bit words (left low, right high). Each call opens a fresh
 * MasterControl, uses it once and closes it, so no mixer handle is kept between calls. A test
 * seam, guarded by seamMutex, replaces either direction while it holds a function.
 */
#include "platform/volume.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace vol {
namespace {

// ALSA prints its own complaints (no card, no control) on standard error; a missing mixer is
// normal here and not worth a word.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Guards seam; the seam's functions run with it held, so they must not call SetMixerForTesting.
std::mutex seamMutex;
MixerSeam seam;

// The "Master" playback control of the "default" device, open while this object lives.
class MasterControl {
 public:
  // Any failed step leaves element_ null, so Get and Set answer false; mixer_ stays open until the
  // destructor when attach or load fails.
  MasterControl() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaError); });
    if (snd_mixer_open(&mixer_, 0) != 0) {
      mixer_ = nullptr;
      return;
    }
    if (snd_mixer_attach(mixer_, "default") != 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) != 0 ||
        snd_mixer_load(mixer_) != 0) {
      return;
    }
    snd_mixer_selem_id_t* id = nullptr;
    if (snd_mixer_selem_id_malloc(&id) != 0) return;
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, "Master");
    element_ = snd_mixer_find_selem(mixer_, id);
    snd_mixer_selem_id_free(id);
    // Keeping the element only when max_ > min_ keeps ToWord and FromWord from dividing by zero.
    if (element_ && (!snd_mixer_selem_has_playback_volume(element_) ||
                     snd_mixer_selem_get_playback_volume_range(element_, &min_, &max_) != 0 || max_ <= min_)) {
      element_ = nullptr;
    }
  }
  ~MasterControl() {
    if (mixer_) snd_mixer_close(mixer_);
  }
  MasterControl(const MasterControl&) = delete;
  MasterControl& operator=(const MasterControl&) = delete;

  bool Get(std::uint32_t* volume) const {
    if (!element_) return false;
    long left = 0, right = 0;
    if (snd_mixer_selem_get_playback_volume(element_, SND_MIXER_SCHN_FRONT_LEFT, &left) != 0) return false;
    // A mono control, or a right channel that cannot be read, reports the left level on both
    // words.
    if (snd_mixer_selem_is_playback_mono(element_) ||
        snd_mixer_selem_get_playback_volume(element_, SND_MIXER_SCHN_FRONT_RIGHT, &right) != 0) {
      right = left;
    }
    *volume = ToWord(left) | (ToWord(right) << 16);
    return true;
  }
  bool Set(std::uint32_t volume) const {
    if (!element_) return false;
    if (snd_mixer_selem_is_playback_mono(element_)) {
      return snd_mixer_selem_set_playback_volume_all(element_, FromWord(volume & 0xFFFF)) == 0;
    }
    return snd_mixer_selem_set_playback_volume(element_, SND_MIXER_SCHN_FRONT_LEFT, FromWord(volume & 0xFFFF)) == 0 &&
           snd_mixer_selem_set_playback_volume(element_, SND_MIXER_SCHN_FRONT_RIGHT, FromWord(volume >> 16)) == 0;
  }

 private:
  // Maps the control's range onto 0..0xFFFF, rounding to nearest: with min 0 and max 87, level 43
  // gives (43*65535 + 43) / 87 = 32391, and 87 gives 65535.
  std::uint32_t ToWord(long level) const {
    const long clamped = level < min_ ? min_ : (level > max_ ? max_ : level);
    return static_cast<std::uint32_t>(((clamped - min_) * 0xFFFFLL + (max_ - min_) / 2) / (max_ - min_));
  }
  // Inverse of ToWord, rounded: with min 0 and max 87, word 32391 gives (32391*87 + 32767) / 65535
  // = 43, so the level survives a round trip.
  long FromWord(std::uint32_t word) const {
    return min_ + static_cast<long>((static_cast<long long>(word) * (max_ - min_) + 0x7FFF) / 0xFFFF);
  }

  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* element_ = nullptr;
  long min_ = 0, max_ = 0;
};

}  // namespace

void SetMixerForTesting(MixerSeam s) {
  std::lock_guard lock(seamMutex);
  seam = std::move(s);
}

bool GetOutputVolume(std::uint32_t* volume) {
  if (!volume) return false;
  {
    std::lock_guard lock(seamMutex);
    if (seam.get) return seam.get(volume);
  }
  return MasterControl().Get(volume);
}

bool SetOutputVolume(std::uint32_t volume) {
  {
    std::lock_guard lock(seamMutex);
    if (seam.set) return seam.set(volume);
  }
  return MasterControl().Set(volume);
}

}  // namespace vol
