// The notification LED on a folder that stands in for /sys/class/leds, and the output volume.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/led.h"
#include "platform/volume.h"
#include "tests/media/test_support.h"

using namespace testsupport;

namespace {

// Text up to the first newline, or the whole string when there is none, because find returns npos.
std::string Trimmed(const std::string& s) { return s.substr(0, s.find('\n')); }

class LedTest : public ::testing::Test {
 protected:
  // Each LED folder gets a brightness of 0. max_brightness is written only when a value is given,
  // and nullptr leaves it out.
  void MakeLed(const std::string& name, const char* maxBrightness) {
    const auto folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    WriteFile((folder / "brightness").string(), "0\n");
    if (maxBrightness) WriteFile((folder / "max_brightness").string(), maxBrightness);
  }
  // Unsetting QIRN_LED keeps one test's folder from reaching the next.
  void TearDown() override { unsetenv("QIRN_LED"); }
  TempDir dir;
};

TEST_F(LedTest, ConfiguredFolderTogglesBetweenFullAndOff) {
  MakeLed("phone:green:notification", "255\n");
  const std::string folder = dir.file("phone:green:notification");
  setenv("QIRN_LED", folder.c_str(), 1);
  // The configured folder is returned as given.
  EXPECT_EQ(led::NotificationLedFolder(), folder);
  // Three rounds show that every call writes the file anew. "On" writes max_brightness, here 255,
  // and "off" writes 0.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(led::SetNotificationLed(true));
    EXPECT_EQ(Trimmed(ReadFile(folder + "/brightness")), "255");
    ASSERT_TRUE(led::SetNotificationLed(false));
    EXPECT_EQ(Trimmed(ReadFile(folder + "/brightness")), "0");
  }
}

TEST_F(LedTest, WithoutMaxBrightnessOnIsOne) {
  MakeLed("status", nullptr);
  setenv("QIRN_LED", dir.file("status").c_str(), 1);
  ASSERT_TRUE(led::SetNotificationLed(true));
  // Without a max_brightness file, "on" writes 1.
  EXPECT_EQ(Trimmed(ReadFile(dir.file("status/brightness"))), "1");
}

TEST_F(LedTest, MissingLedIsNoError) {
  setenv("QIRN_LED", dir.file("absent").c_str(), 1);
  // A missing LED gives false, and nothing is created at its path.
  EXPECT_FALSE(led::SetNotificationLed(true));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
}

TEST_F(LedTest, FindsTheFirstLedWhoseNameSuggestsNotification) {
  struct Case {
    std::vector<std::string> leds;
    std::string found;
  };
  const Case cases[] = {
      {{"input3::capslock", "mmc0::", "white:notification"}, "white:notification"},
      {{"red:indicator", "blue:status"}, "blue:status"},  // first by name
      {{"input3::capslock", "tpacpi::power"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& name : c.leds) {
      std::filesystem::create_directories(root.path() / name);
      WriteFile((root.path() / name / "brightness").string(), "0\n");
    }
    // An empty found means no LED qualifies, so the expected result is an empty string.
    const std::string expected = c.found.empty() ? "" : (root.path() / c.found).string();
    EXPECT_EQ(led::FindNotificationLed(root.path().string()), expected) << c.leds.size() << " LEDs";
  }
  // A class folder that does not exist also gives an empty string.
  EXPECT_EQ(led::FindNotificationLed(dir.file("no-such-class")), "");
}

TEST(VolumeTest, SeamTakesBothCallsAndTheMixerComesBack) {
  std::uint32_t stored = 0x40004000;
  // The fake getter and setter both use stored by reference, so a Set can be seen through stored
  // and through a later Get.
  vol::SetMixerForTesting({[&](std::uint32_t* v) { *v = stored; return true; },
                           [&](std::uint32_t v) { stored = v; return true; }});
  std::uint32_t v = 0;
  ASSERT_TRUE(vol::GetOutputVolume(&v));
  EXPECT_EQ(v, 0x40004000u);
  ASSERT_TRUE(vol::SetOutputVolume(0xFFFF0000u));
  EXPECT_EQ(stored, 0xFFFF0000u);
  // An empty seam puts the real mixer back.
  vol::SetMixerForTesting({});
  // The real mixer: where there is one, what is read can be written back unchanged.
  std::uint32_t real = 0;
  // Where the real mixer cannot be read, writing it must fail as well.
  if (vol::GetOutputVolume(&real)) {
    EXPECT_TRUE(vol::SetOutputVolume(real));
    std::uint32_t again = 0;
    ASSERT_TRUE(vol::GetOutputVolume(&again));
    EXPECT_EQ(again, real);
  } else {
    EXPECT_FALSE(vol::SetOutputVolume(0x8000'8000u));
  }
  // A null output pointer gives false whatever mixer is in place.
  EXPECT_FALSE(vol::GetOutputVolume(nullptr));
}

}  // namespace
