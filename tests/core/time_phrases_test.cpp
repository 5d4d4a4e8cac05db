// Relative time phrases against a fixed clock (7 March 2024 14:05:30) in a fixed locale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "moments.h"
#include "platform/clock.h"
#include "ui/time_phrases.h"

namespace {

double Date(int y, int mo, int d, int h, int mi, int s = 0) {
  double date = 0.0;
  EXPECT_TRUE(clk::SystemTimeToOleDate(At(y, mo, d, h, mi, s), &date));
  return date;
}

class TimePhrases : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* all = std::getenv("LC_ALL");
    hadLocale_ = all != nullptr;
    savedLocale_ = all ? all : "";
    Locale("de_DE.UTF-8");
    clk::SetClockForTesting([] { return At(2024, 3, 7, 14, 5, 30); });
  }
  void TearDown() override {
    clk::SetClockForTesting(nullptr);
    if (hadLocale_) Locale(savedLocale_.c_str()); else unsetenv("LC_ALL");
  }
  static void Locale(const char* name) { setenv("LC_ALL", name, 1); }

  bool hadLocale_ = false;
  std::string savedLocale_;
};

TEST_F(TimePhrases, PhrasesByAgeAndSet) {
  const struct {
    const PhraseSet* set;
    double reference;
    const char* phrase;
  } cases[] = {
      // The worked examples.
      {&ReceivedPhrases, Date(2024, 3, 7, 14, 5), "It's received today at 14:05 (a while ago)"},
      {&ReceivedPhrases, Date(2024, 3, 7, 13, 50), "It's received today at 13:50 (15min. ago)"},
      {&ReceivedPhrases, Date(2024, 3, 7, 9, 0), "It's received today at 09:00"},
      {&ReceivedPhrases, Date(2024, 3, 6, 23, 59), "It's received yesterday at 23:59"},
      {&ReceivedPhrases, Date(2024, 3, 4, 8, 0), "It's received 3 days ago at 08:00"},
      {&ReceivedPhrases, Date(2024, 3, 1, 8, 0), "It's received at 08:00 01.03.2024"},
      // Minutes: truncated, and none from one hour on.
      {&ReceivedPhrases, Date(2024, 3, 7, 14, 4, 0), "It's received today at 14:04 (1min. ago)"},
      {&SavedPhrases, Date(2024, 3, 7, 13, 5, 40), "It's saved today at 13:05 (59min. ago)"},
      {&SavedPhrases, Date(2024, 3, 7, 13, 4, 30), "It's saved today at 13:04"},
      // A few seconds ahead of the clock on the same day.
      {&SavedPhrases, Date(2024, 3, 7, 14, 5, 40), "It's saved today at 14:05 (a while ago)"},
      // Four calendar days back still counts, five shows the date; a day starts at midnight.
      {&SavedPhrases, Date(2024, 3, 3, 23, 59), "It's saved 4 days ago at 23:59"},
      {&SavedPhrases, Date(2024, 3, 2, 23, 59), "It's saved at 23:59 02.03.2024"},
      {&SavedPhrases, Date(2024, 3, 5, 0, 0), "It's saved 2 days ago at 00:00"},
      // The map view's set never has a suffix.
      {&MapSavedPhrases, Date(2024, 3, 7, 14, 5, 29), ", saved today at 14:05"},
      {&MapSavedPhrases, Date(2024, 3, 7, 13, 50), ", saved today at 13:50"},
      {&MapSavedPhrases, Date(2024, 3, 6, 8, 0), ", saved yesterday at 08:00"},
      {&MapSavedPhrases, Date(2024, 3, 4, 8, 0), ", saved 3 days ago at 08:00"},
      // The map view shows the phrase even for a position never saved (0.0).
      {&MapSavedPhrases, 0.0, ", saved at 00:00 30.12.1899"},
      {&ReceivedPhrases, Date(1800, 6, 15, 18, 0), "It's received at 18:00 15.06.1800"},
      // A reference on a later calendar day than now (the clock was set back): no negative count.
      {&ReceivedPhrases, Date(2024, 3, 8, 9, 0), "It's received at 09:00 08.03.2024"},
      {&SavedPhrases, Date(2025, 1, 1, 0, 0), "It's saved at 00:00 01.01.2025"},
      // A stored value no calendar can hold: the phrase carries no time or date at all.
      {&SavedPhrases, std::nan(""), "It's saved at "},
      {&SavedPhrases, 1e300, "It's saved at "},
      {&MapSavedPhrases, -1e7, ", saved at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(FormatRelativeTime(*c.set, c.reference), c.phrase);
  }
}

TEST_F(TimePhrases, FollowsTheUserLocale) {
  Locale("en_US.UTF-8");
  EXPECT_EQ(FormatRelativeTime(ReceivedPhrases, Date(2024, 3, 1, 8, 0)), "It's received at 8:00\u202fAM 3/1/2024");
  EXPECT_EQ(FormatRelativeTime(SavedPhrases, Date(2024, 3, 7, 13, 50)), "It's saved today at 1:50\u202fPM (15min. ago)");
}

TEST_F(TimePhrases, RefreshesTheCurrentTimeSnapshot) {
  FormatRelativeTime(ReceivedPhrases, Date(2024, 3, 7, 9, 0));
  const clk::TimeSnapshot now = clk::CurrentTime();
  EXPECT_EQ(now.date, Date(2024, 3, 7, 14, 5, 30));
  EXPECT_EQ(now.local.hour, 14);
}

}  // namespace
