// The location page driven through the window manager: the stored position shown, typed
// coordinates with the hemisphere boxes, the warnings, the receiver button, Back.
#include <cmath>
#include <optional>

#include "gps/receiver.h"
#include "platform/clock.h"
#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

// The exact text of the warning the page shows when Next finds no usable position; the tests
// compare it in full against the recorded message box, so a change of wording in the page must be
// matched here.
constexpr const char* kPositionWarning =
    "You have to get your current location from GPS Receiver, or type it above manually correctly.";

// Fixes "now" for every test: SetUp installs a clock that always returns one moment and converts
// that same moment to an OLE date in now_, so a lastDate stamped by the page can be compared
// exactly.
class LocationPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    clk::SetClockForTesting([] { return clk::SystemTime{2026, 3, 2, 10, 14, 5, 0, 0}; });
    // The date here must be the same as the one the clock returns, or the comparisons with now_
    // would fail.
    clk::SystemTimeToOleDate({2026, 3, 2, 10, 14, 5, 0, 0}, &now_);
  }
  void TearDown() override {
    // A null clock is passed so that later tests see the real time again.
    clk::SetClockForTesting(nullptr);
    PageTest::TearDown();
  }
  // The fixed moment as an OLE date, a count of days as a double; it stays 0 until SetUp fills it.
  double now_ = 0.0;
};

TEST_F(LocationPageTest, ShowsTheStoredPosition) {
  AppSettings.lastLatitude = 48.1;
  AppSettings.lastLongitude = -11.5;
  // 20.5 / 1440 of a day is 20.5 minutes before now_, and the time line is expected to show it as
  // 20 minutes.
  AppSettings.lastDate = now_ - 20.5 / 1440;
  AppSettings.gpsAlways = 1;
  Script script;
  script.Then([] {
          // An ASSERT inside a step only returns from that step, and the script goes on with the
          // steps after it.
          ASSERT_TRUE(OnPage(res::kLocationPage));
          EXPECT_EQ(Text(res::kTitleLine), "Morvane Tessvik");
          EXPECT_EQ(Text(res::kLatitudeEdit), "48.100000");
          // The stored -11.5 appears without its sign; the minus is carried by the West box
          // instead.
          EXPECT_EQ(Text(res::kLongitudeEdit), "11.500000");
          EXPECT_TRUE(Checked(res::kNorthBox));
          EXPECT_FALSE(Checked(res::kSouthBox));
          EXPECT_FALSE(Checked(res::kEastBox));
          EXPECT_TRUE(Checked(res::kWestBox));
          EXPECT_TRUE(Checked(res::kCheckBox));
          // rfind with position 0 can only match at the start, so this checks that the text begins
          // with the prefix.
          EXPECT_EQ(Text(res::kTimeLine).rfind("It's saved today at ", 0), 0u) << Text(res::kTimeLine);
          EXPECT_NE(Text(res::kTimeLine).find("(20min. ago)"), std::string::npos) << Text(res::kTimeLine);
          EXPECT_EQ(Text(res::kTextB), "");
          EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
          const wm::MenuBarTemplate* bar = wm::GetMenuBar(Page());
          ASSERT_NE(bar, nullptr);
          EXPECT_EQ(bar->leftText, "Back");
          EXPECT_EQ(bar->rightText, "Next");
        })
      .Then([] { RightKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::Download);
  // The receiver was never started here, and it is still off after Next.
  EXPECT_FALSE(PageReceiver().IsOn());
  // Nothing was edited: the position and its date stay as they were, and are saved.
  const AppSettingsRecord stored = Stored();
  EXPECT_DOUBLE_EQ(stored.lastLatitude, 48.1);
  EXPECT_DOUBLE_EQ(stored.lastLongitude, -11.5);
  EXPECT_DOUBLE_EQ(stored.lastDate, now_ - 20.5 / 1440);
  EXPECT_EQ(stored.gpsAlways, 1);
}

// AppSettings is fresh from SetUp, so no position is known. Next warns and the page stays open,
// Back then leaves, and the settings key is never created.
TEST_F(LocationPageTest, UnknownPositionShowsEmptyEditsWithNorthAndEast) {
  Script script;
  script.Then([] {
          EXPECT_EQ(Text(res::kLatitudeEdit), "");
          EXPECT_EQ(Text(res::kLongitudeEdit), "");
          EXPECT_TRUE(Checked(res::kNorthBox));
          EXPECT_TRUE(Checked(res::kEastBox));
          EXPECT_EQ(Text(res::kTimeLine), "");
        })
      .Then([] { RightKey(); })
      .Then([] { EXPECT_TRUE(OnPage(res::kLocationPage)) << "the page stays after the warning"; })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::AlertDistance);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kPositionWarning);
  EXPECT_EQ(boxes_[0].caption, "Warning");
  EXPECT_EQ(boxes_[0].flags, wm::MB_OK | wm::MB_ICONEXCLAMATION);
  EXPECT_FALSE(AnythingStored());
}

// One visit: a stored position, what is typed into the edits (nullopt: untouched), a hemisphere
// box tapped afterwards, and what Next gives.
struct Entry {
  const char* name;
  // In the table, 200 in both coordinates stands for no stored position: such entries warn on bad
  // input and keep 200.
  double storedLatitude, storedLongitude;
  // nullopt leaves an edit as the page filled it. An empty string clears the edit and types
  // nothing.
  std::optional<const char*> latitude, longitude;
  // This is the id of a control that is tapped after typing; it is used as a flag when the script
  // is built.
  int tapAfter;  // 0: none
  bool warns;
  double latitudeAfter, longitudeAfter;
};

TEST_F(LocationPageTest, TypedCoordinates) {
  // Some examples from the table: "45.5" and then a tap on South gives -45.5. "7,5" with a tap on
  // West gives -7.5. A stored -33.8675 shows South, so typing "33.5" stores -33.5 while the
  // untouched longitude keeps 151.207. Warning entries keep whatever was stored before.
  const Entry entries[] = {
      {"45.5 then S", 200, 200, "45.5", "11.5", res::kSouthBox, false, -45.5, 11.5},
      {"-45.5 checks S by itself", 200, 200, "-45.5", "11.5", 0, false, -45.5, 11.5},
      {"-45.5 then N again", 200, 200, "-45.5", "11.5", res::kNorthBox, false, 45.5, 11.5},
      {"95 with a stored 48.1 warns", 48.1, 11.5, "95", std::nullopt, 0, true, 48.1, 11.5},
      {"48..1 with a stored 48.1 warns", 48.1, 11.5, "48..1", std::nullopt, 0, true, 48.1, 11.5},
      {"95 without a stored position", 200, 200, "95", "11.5", 0, true, 200, 200},
      {"181 without a stored position", 200, 200, "45", "181", 0, true, 200, 200},
      {"180 and -90 are inside", 200, 200, "-90", "180", 0, false, -90, 180},
      {"a comma reads as a point", 200, 200, "45,25", "7,5", res::kWestBox, false, 45.25, -7.5},
      {"letters warn", 48.1, 11.5, "abc", "1x", 0, true, 48.1, 11.5},
      {"a longitude out of range warns", 48.1, 11.5, "45", "181", 0, true, 48.1, 11.5},
      {"a sign in the middle warns", 48.1, 11.5, "45-5", "11.5", 0, true, 48.1, 11.5},
      {"blanks around are fine", 200, 200, " 45.5 ", "11.5 ", 0, false, 45.5, 11.5},
      {"letters without a stored position", 200, 200, "abc", "11.5", 0, true, 200, 200},
      {"empty edits keep the position", 48.1, -11.5, "", "", 0, false, 48.1, -11.5},
      {"empty edits without a position", 200, 200, "", "", 0, true, 200, 200},
      {"one empty edit without a position", 200, 200, "45", "", 0, true, 200, 200},
      {"the stored south stays south", -33.8675, 151.207, "33.5", std::nullopt, 0, false, -33.5, 151.207},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    // Memory is reset for each entry, but the store in the folder is shared by all entries, so an
    // earlier entry's save is still there.
    AppSettings = AppSettingsRecord{};
    AppSettings.lastLatitude = e.storedLatitude;
    AppSettings.lastLongitude = e.storedLongitude;
    // A date is only stored along with a real position; without one it stays 0.
    const double storedDate = e.storedLatitude < 200 ? 40000.0 : 0.0;
    AppSettings.lastDate = storedDate;
    boxes_.clear();
    // The store is read before the visit because a warning must leave it as an earlier entry left
    // it, not as the table says.
    const AppSettingsRecord before = Stored();
    Script script;
    if (e.latitude) {
      // ClearEdit taps the edit, moves to the end and presses Backspace once per character; Type
      // taps again and types the text.
      script.Then([] { ClearEdit(res::kLatitudeEdit); }).Then([&e] { Type(res::kLatitudeEdit, *e.latitude); });
    }
    if (e.longitude) {
      script.Then([] { ClearEdit(res::kLongitudeEdit); }).Then([&e] { Type(res::kLongitudeEdit, *e.longitude); });
    }
    if (e.tapAfter) script.Then([&e] { Tap(e.tapAfter); });
    script.Then([] { RightKey(); });
    // A warning keeps the page open, so Back is needed to leave. Without hideWarning, Back returns
    // AlertDistance.
    if (e.warns) script.Then([] { LeftKey(); });
    script.Start();
    const PageStep step = RunLocationPage(nullptr, PageReceiver());
    EXPECT_EQ(step, e.warns ? PageStep::AlertDistance : PageStep::Download);
    EXPECT_EQ(boxes_.size(), e.warns ? 1u : 0u);
    EXPECT_DOUBLE_EQ(AppSettings.lastLatitude, e.latitudeAfter);
    EXPECT_DOUBLE_EQ(AppSettings.lastLongitude, e.longitudeAfter);
    // Saved now only when a typed coordinate was stored; a warning stores nothing.
    const bool typed = (e.latitude && **e.latitude) || (e.longitude && **e.longitude);
    EXPECT_DOUBLE_EQ(AppSettings.lastDate, typed && !e.warns ? now_ : storedDate);
    if (e.warns) {
      // The comparison is with the store as it was before the visit, because earlier entries may
      // have saved values there.
      EXPECT_DOUBLE_EQ(Stored().lastLatitude, before.lastLatitude) << "nothing saved";
      EXPECT_DOUBLE_EQ(Stored().lastDate, before.lastDate) << "nothing saved";
    } else {
      const AppSettingsRecord stored = Stored();
      EXPECT_DOUBLE_EQ(stored.lastLatitude, e.latitudeAfter);
      EXPECT_DOUBLE_EQ(stored.lastLongitude, e.longitudeAfter);
      EXPECT_DOUBLE_EQ(stored.lastDate, typed ? now_ : storedDate);
    }
  }
}

// Typing sets a hemisphere only by a minus sign: a stored south does not turn a typed north
// latitude south.
TEST_F(LocationPageTest, TypingKeepsTheHemisphereTheUserChose) {
  AppSettings.lastLatitude = -33.8675;
  AppSettings.lastLongitude = -70.5;
  Script script;
  script.Then([] { Tap(res::kNorthBox); })
      .Then([] { ClearEdit(res::kLatitudeEdit); })
      .Then([] { Type(res::kLatitudeEdit, "48.1"); })
      .Then([] {
        EXPECT_TRUE(Checked(res::kNorthBox));
        EXPECT_FALSE(Checked(res::kSouthBox));
      })
      .Then([] { Type(res::kLongitudeEdit, "5"); })  // "70.5000005": still west
      .Then([] { EXPECT_TRUE(Checked(res::kWestBox)); })
      .Then([] { RightKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::Download);
  EXPECT_DOUBLE_EQ(Stored().lastLatitude, 48.1);
  // The edit showed "70.500000", the typed "5" was appended to it, and the West box kept from the
  // stored -70.5 gives the minus sign.
  EXPECT_DOUBLE_EQ(Stored().lastLongitude, -70.5000005);
}

// The page opens with North and East checked. Tapping a checked box clears it and checks its
// partner, and tapping an unchecked box checks it and clears its partner.
TEST_F(LocationPageTest, HemisphereBoxesStayExclusive) {
  Script script;
  script.Then([] { Tap(res::kNorthBox); })  // N was checked: now clear, so S is checked
      .Then([] {
        EXPECT_FALSE(Checked(res::kNorthBox));
        EXPECT_TRUE(Checked(res::kSouthBox));
      })
      .Then([] { Tap(res::kWestBox); })
      .Then([] {
        EXPECT_TRUE(Checked(res::kWestBox));
        EXPECT_FALSE(Checked(res::kEastBox));
      })
      .Then([] { Tap(res::kSouthBox); })
      .Then([] {
        EXPECT_TRUE(Checked(res::kNorthBox));
        EXPECT_FALSE(Checked(res::kSouthBox));
      })
      .Then([] { LeftKey(); });
  script.Start();
  // This is set after Start and still counts, because the steps only run inside the page's loop.
  // With hideWarning set, Back returns End instead of AlertDistance.
  AppSettings.hideWarning = 1;
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::End);
  EXPECT_FALSE(AnythingStored());
}

// Tapping the longitude edit clears the saved-time line and the status text, and it opens the
// input panel. Tapping a box closes the panel again.
TEST_F(LocationPageTest, AnEntryClearsTheStatusAndTheSavedTime) {
  AppSettings.lastLatitude = 48.1;
  AppSettings.lastLongitude = 11.5;
  AppSettings.lastDate = now_;
  Script script;
  script.Then([] { EXPECT_FALSE(Text(res::kTimeLine).empty()); })
      .Then([] { wm::SetDlgItemText(Page(), res::kTextB, "GPS Rx not found"); })
      .Then([] { Tap(res::kLongitudeEdit); })  // the latitude has the focus already
      .Then([] {
        EXPECT_EQ(Text(res::kTimeLine), "");
        EXPECT_EQ(Text(res::kTextB), "");
        EXPECT_TRUE(wm::IsInputPanelShown());
      })
      .Then([] { Tap(res::kNorthBox); })
      .Then([] { EXPECT_FALSE(wm::IsInputPanelShown()); })
      .Then([] { LeftKey(); });
  script.Start();
  RunLocationPage(nullptr, PageReceiver());
}

TEST_F(LocationPageTest, AlwaysReadQuestion) {
  struct Case {
    int answer;
    bool checked;
  };
  // Each case queues one answer for the Yes/No question; the responder takes it from answers_, and
  // with the queue empty it would answer Yes.
  for (const Case c : {Case{wm::IDNO, false}, Case{wm::IDYES, true}}) {
    AppSettings = AppSettingsRecord{};
    AppSettings.lastLatitude = 48.1;
    AppSettings.lastLongitude = 11.5;
    boxes_.clear();
    answers_ = {c.answer};
    Script script;
    script.Then([] { Tap(res::kCheckBox); })
        .Then([c] {
          EXPECT_EQ(Checked(res::kCheckBox), c.checked);
          // The answer reaches gpsAlways in memory at once, before Next, and Next stores it.
          EXPECT_EQ(AppSettings.gpsAlways, c.checked ? 1 : 0);
        })
        .Then([] { RightKey(); });
    script.Start();
    RunLocationPage(nullptr, PageReceiver());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Warning!");
    EXPECT_EQ(boxes_[0].flags, wm::MB_YESNO | wm::MB_ICONQUESTION);
    EXPECT_EQ(boxes_[0].text,
              "This will start GPS Rx every time, before download the flu reports. In other case "
              "(unchecked) it will use the last know location.\n\nDo you want to use?");
    EXPECT_EQ(Stored().gpsAlways, c.checked ? 1 : 0);
  }
}

TEST_F(LocationPageTest, UncheckingAlwaysAsksNothing) {
  AppSettings.gpsAlways = 1;
  Script script;
  // Back stores nothing, so only the missing question and the value in memory can be checked.
  script.Then([] { Tap(res::kCheckBox); }).Then([] { LeftKey(); });
  script.Start();
  AppSettings.hideWarning = 1;
  RunLocationPage(nullptr, PageReceiver());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(AppSettings.gpsAlways, 0);  // in memory at once, saved by the next save
  EXPECT_FALSE(AnythingStored());
}

// While the receiver runs, the button reads "Stop" and the status text is filled; a second tap
// stops the receiver and empties the status text.
TEST_F(LocationPageTest, ReceiverButtonStartsAndStops) {
  Script script;
  script.Then([] { Tap(res::kButtonA); })
      .Then([] {
        EXPECT_EQ(Text(res::kButtonA), "Stop");
        EXPECT_TRUE(PageReceiver().IsOn());
        EXPECT_FALSE(Text(res::kTextB).empty());
      })
      .Then([] { Tap(res::kButtonA); })
      .Then([] {
        EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
        EXPECT_EQ(Text(res::kTextB), "");
        EXPECT_FALSE(PageReceiver().IsOn());
      })
      .Then([] { Tap(res::kButtonA); })
      .Then([] { EXPECT_TRUE(PageReceiver().IsOn()); })
      .Then([] { LeftKey(); });  // Back stops the receiver
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::AlertDistance);
  // Back turns off the receiver that was started by the third tap.
  EXPECT_FALSE(PageReceiver().IsOn());
}

// While the receiver runs, its button offers to stop it, whatever the user touches meanwhile.
TEST_F(LocationPageTest, ReceiverButtonSaysStopWhileTheReceiverRuns) {
  Script script;
  script.Then([] { Tap(res::kButtonA); })
      .Then([] { Tap(res::kLatitudeEdit); })
      .Then([] {
        // Touching an edit or a box does not change the button's text while the receiver is on.
        ASSERT_TRUE(PageReceiver().IsOn());
        EXPECT_EQ(Text(res::kButtonA), "Stop");
      })
      .Then([] { Tap(res::kSouthBox); })
      .Then([] { EXPECT_EQ(Text(res::kButtonA), "Stop"); })
      .Then([] { Tap(res::kButtonA); })
      .Then([] {
        EXPECT_FALSE(PageReceiver().IsOn()) << "the press stopped the receiver";
        EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
      })
      .Then([] { Tap(res::kLongitudeEdit); })
      .Then([] { EXPECT_EQ(Text(res::kButtonA), "GPS Rx"); })
      .Then([] { LeftKey(); });
  script.Start();
  RunLocationPage(nullptr, PageReceiver());
}

// With hideWarning set, Back returns End; the typed 12.5 neither reaches memory nor the store.
TEST_F(LocationPageTest, BackDoesNotTakeTypedCoordinates) {
  AppSettings.lastLatitude = 48.1;
  AppSettings.lastLongitude = 11.5;
  AppSettings.hideWarning = 1;
  Script script;
  script.Then([] { ClearEdit(res::kLatitudeEdit); })
      .Then([] { Type(res::kLatitudeEdit, "12.5"); })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::End);
  EXPECT_DOUBLE_EQ(AppSettings.lastLatitude, 48.1);
  EXPECT_FALSE(AnythingStored());
}

// End puts the caret after the last zero, so Escape deletes that zero and "48.100000" becomes
// "48.10000" while the page stays open.
TEST_F(LocationPageTest, BackKeyDeletesInTheFocusedEdit) {
  AppSettings.lastLatitude = 48.1;
  AppSettings.lastLongitude = 11.5;
  Script script;
  script.Then([] { Tap(res::kLatitudeEdit); })
      .Then([] { wm::PressKey(wm::VK_END); })
      .Then([] { wm::PressKey(wm::VK_ESCAPE); })
      .Then([] {
        EXPECT_TRUE(OnPage(res::kLocationPage)) << "the Back key edits, it does not leave the page";
        EXPECT_EQ(Text(res::kLatitudeEdit), "48.10000");
      })
      .Then([] { LeftKey(); });
  script.Start();
  RunLocationPage(nullptr, PageReceiver());
}

}  // namespace
}  // namespace pagetest
