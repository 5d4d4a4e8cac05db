#include "platform/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <mutex>
#include <string>

#include "platform/files.h"

namespace snd {
namespace {

// The open output device and the loaded sound; both exist only while a sound plays.
struct Player {
  bool audioOpen = false;
  Mix_Chunk* chunk = nullptr;
  int channel = -1;
};
std::mutex playerMutex;
// A longer alarm is no alarm sound of the program's.
constexpr std::size_t kMaxSoundFileBytes = 32u << 20;
Player player;

void StopLocked() {
  if (player.channel >= 0) Mix_HaltChannel(player.channel);
  player.channel = -1;
  if (player.chunk) Mix_FreeChunk(player.chunk);
  player.chunk = nullptr;
  if (player.audioOpen) {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  player.audioOpen = false;
}

}  // namespace

bool PlayLooped(const std::string& wavPath) {
  std::lock_guard lock(playerMutex);
  StopLocked();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  player.audioOpen = true;
  std::string bytes;
  if (files::ReadRegularFile(wavPath, kMaxSoundFileBytes, &bytes) == files::ReadResult::Ok) {
    // The chunk holds the decoded samples: the file's bytes are not needed after the load.
    player.chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  }
  if (player.chunk) player.channel = Mix_PlayChannel(-1, player.chunk, -1);
  if (player.channel < 0) {
    StopLocked();
    return false;
  }
  return true;
}

void Stop() {
  std::lock_guard lock(playerMutex);
  StopLocked();
}

bool IsPlaying() {
  std::lock_guard lock(playerMutex);
  return player.channel >= 0 && Mix_Playing(player.channel) != 0;
}

}  // namespace snd
