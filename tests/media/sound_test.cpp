// The looped alarm through SDL's disk audio driver, which writes what it plays into a file in
// real time (signed 16-bit stereo): the file grows while the sound plays and holds the sound
// again after the WAV's own length has passed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/sound.h"
#include "tests/media/test_support.h"

using namespace testsupport;

namespace {

constexpr int kWavMs = 200;

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wav = dir.file("alarm.wav");
    output = dir.file("out.raw");
    WriteFile(wav, SquareWav(kWavMs));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  }
  void TearDown() override {
    snd::Stop();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }

  // Loud samples in the byte range [from, to) of the output.
  int LoudSamples(std::size_t from, std::size_t to) const {
    const std::string raw = ReadFile(output);
    int loud = 0;
    for (std::size_t i = from & ~std::size_t{1}; i + 1 < raw.size() && i + 1 < to; i += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
      if (v > 4000 || v < -4000) ++loud;
    }
    return loud;
  }

  TempDir dir;
  std::string wav, output;
};

TEST_F(SoundTest, PlaysInALoopUntilStopped) {
  ASSERT_TRUE(snd::PlayLooped(wav));
  EXPECT_TRUE(snd::IsPlaying());
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kWavMs));
  EXPECT_TRUE(snd::IsPlaying());
  snd::Stop();
  EXPECT_FALSE(snd::IsPlaying());

  // 44.1 kHz stereo, 2 bytes a sample: one pass of the WAV is this many bytes.
  constexpr std::size_t kPass = 44100 * 4 * kWavMs / 1000;
  const std::size_t size = FileSize(output);
  ASSERT_GT(size, 3 * kPass);
  // The third pass is still the alarm: it looped.
  EXPECT_GT(LoudSamples(2 * kPass, 3 * kPass), static_cast<int>(kPass / 2 / 2));

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(FileSize(output), size) << "the output device stays closed after Stop";
}

// A pipe at the sound's name (another user of a shared folder may leave one) gives silence at
// once, as does a link to a sound.
TEST_F(SoundTest, MissingFileOrDeviceGivesSilence) {
  EXPECT_FALSE(snd::PlayLooped(dir.file("missing.wav")));
  EXPECT_FALSE(snd::IsPlaying());
  WriteFile(dir.file("broken.wav"), "RIFF....WAVEjunk");
  EXPECT_FALSE(snd::PlayLooped(dir.file("broken.wav")));
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(snd::PlayLooped(dir.file("pipe.wav")));
  ASSERT_EQ(symlink(wav.c_str(), dir.file("link.wav").c_str()), 0);
  EXPECT_FALSE(snd::PlayLooped(dir.file("link.wav")));
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(snd::PlayLooped(wav));
  EXPECT_FALSE(snd::IsPlaying());
  snd::Stop();
}

TEST_F(SoundTest, PlayingAgainReplacesTheSound) {
  ASSERT_TRUE(snd::PlayLooped(wav));
  ASSERT_TRUE(snd::PlayLooped(wav));
  EXPECT_TRUE(snd::IsPlaying());
  snd::Stop();
  snd::Stop();
  EXPECT_FALSE(snd::IsPlaying());
}

}  // namespace
