// The alarm sound: a WAV file played in an endless loop through SDL2_mixer. No sound device or an
// unreadable file gives silence; nothing is reported. User-interface thread only.
#pragma once

#include <string>

namespace snd {

// Starts playing the file in a loop, stopping any earlier sound first. Only a regular file of at
// most 32 MiB is read (a link, pipe or device gives silence at once). False means silence.
bool PlayLooped(const std::string& wavPath);
// Stops the sound and closes the output device. Harmless when nothing plays.
void Stop();
bool IsPlaying();

}  // namespace snd
