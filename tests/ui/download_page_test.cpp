// The download page: its result texts for the worked cases, their colour, the interval list
// with its one-time warning, Back keeping the interval in memory and Next saving it, the alert
// screen over the page.
#include <fstream>

#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

// The whole warning text, which is compared exactly against the message box the interval list
// raises.
constexpr const char* kIntervalQuestion =
    "This will connect to Internet and download the flu reports automatically and invisible. "
    "Depend from your network account, it may charge you per connection data.\n\nDo you want to use?";

// One worked case: the total and near counts, the closest distance in metres, the alert-distance
// row that picks the units, and the expected text.
struct Result {
  int total, near;
  double closest;
  int alertDistanceIndex;
  const char* text;
};

// "case" is singular only for 1. A near count of 0 reads "none was", 1 reads "one was", and more
// gives the number with "were". The distance line is missing when nothing is near. 800 m reads
// "directly in your location" in either unit, while 1000 m in miles does not. Up to two units the
// distance keeps two decimals and a singular unit; beyond that it is rounded to whole plural
// units. For example, 5000 m on row 9 is 5 × 0.621371 ≈ 3.1, which gives "3 miles".
TEST(DownloadResultText, WorkedCases) {
  const Result results[] = {
      {1, 0, 0.0, 3, "1 flu case received\nnone was closer than\nthe alert distance"},
      {7, 0, 0.0, 3, "7 flu cases received\nnone was closer than\nthe alert distance"},
      {1, 1, 800.0, 4, "1 flu case received\none was closer than\nthe alert distance\ndirectly in your location"},
      {5, 3, 1534.0, 4, "5 flu cases received\n3 were closer than\nthe alert distance\n1.53 kilometer away"},
      {5, 3, 2000.0, 4, "5 flu cases received\n3 were closer than\nthe alert distance\n2.00 kilometer away"},
      {5, 3, 2600.0, 4, "5 flu cases received\n3 were closer than\nthe alert distance\n3 kilometers away"},
      {5, 1, 3000.0, 3, "5 flu cases received\none was closer than\nthe alert distance\n1.86 mil away"},
      {2, 2, 800.0, 3, "2 flu cases received\n2 were closer than\nthe alert distance\ndirectly in your location"},
      {2, 1, 1000.0, 3, "2 flu cases received\none was closer than\nthe alert distance\n0.62 mil away"},
      {9, 2, 5000.0, 8, "9 flu cases received\n2 were closer than\nthe alert distance\n5 kilometers away"},
      {9, 2, 5000.0, 9, "9 flu cases received\n2 were closer than\nthe alert distance\n3 miles away"},
      {99, 99, 1234567.0, 13, "99 flu cases received\n99 were closer than\nthe alert distance\n767 miles away"},
      {0, 0, 0.0, 3, "0 flu cases received\nnone was closer than\nthe alert distance"},
      {180, 150, 1534.0, 4, "180 flu cases received\n150 were closer than\nthe alert distance\n1.53 kilometer away"},
  };
  for (const Result& r : results) {
    CaseSummary summary;
    summary.totalCases = r.total;
    summary.nearCount = r.near;
    summary.closestDistance = r.closest;
    // DownloadResultText takes its units from the global AppSettings row, not from the summary, so
    // the row must be set before each call.
    AppSettings.alertDistanceIndex = r.alertDistanceIndex;
    EXPECT_EQ(DownloadResultText(summary), r.text);
  }
  // The global settings are reset so that later tests do not start with the last case's row.
  AppSettings = AppSettingsRecord{};
}

using DownloadPageTest = PageTest;

// The page is opened with a summary tied to the current position and radius, so it only shows that
// summary and makes no fetch. The result text is written after the page appears, which is why the
// script waits for it.
TEST_F(DownloadPageTest, ShowsTheLastEvaluationWithoutFetching) {
  summary_.totalCases = 5;
  summary_.nearCount = 3;
  summary_.closestDistance = 1534.0;
  AppSettings.alertDistanceIndex = 4;  // "50 km"
  // SummaryFromHere ties the summary to the current position and radius. Without it the page would
  // evaluate again.
  SummaryFromHere();
  Script script;
  script.Then([] {
          ASSERT_TRUE(OnPage(res::kDownloadPage));
          EXPECT_EQ(Text(res::kTextB), "") << "empty until the first evaluation";
          // There are seven interval rows, from "never: manually" (row 0) to "every hour" (row 6).
          // The default row 1 is selected and scrolled to the top.
          EXPECT_EQ(wm::ListGetCount(Page(), res::kList), 7);
          EXPECT_EQ(wm::ListGetText(Page(), res::kList, 0), "never: manually");
          EXPECT_EQ(wm::ListGetText(Page(), res::kList, 6), "every hour");
          EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 1);
          EXPECT_EQ(wm::ListGetTopIndex(Page(), res::kList), 1);
        })
      .WaitUntil([] { return !Text(res::kTextB).empty(); }, "the result text")
      .Then([] {
        EXPECT_EQ(Text(res::kTextB), "5 flu cases received\n3 were closer than\nthe alert distance\n1.53 kilometer away");
        // No receivedTime has been set, so the time line stays empty.
        EXPECT_EQ(Text(res::kTimeLine), "") << "no receipt time known";
      })
      .Then([] { RightKey(); });
  script.Start();
  // Next returns Donation and stores the interval row that was shown.
  EXPECT_EQ(RunDownloadPage(nullptr, context_, summary_), PageStep::Donation);
  EXPECT_TRUE(boxes_.empty()) << "no fetch, so no connection message";
  EXPECT_EQ(Stored().autoDownloadIndex, 1);
}

// The stored interval is row 1. Stepping down to row 0 is not above it, so there is no warning.
// Stepping up to row 2 is above it, so the warning is raised, and the No answer drops the list
// back to row 0. The three later steps, up to row 3, raise nothing more in the same visit.
TEST_F(DownloadPageTest, IntervalWarningOncePerVisit) {
  AppSettings.autoDownloadIndex = 1;  // "every day"
  // Message boxes take their answers from this queue, in order.
  answers_ = {wm::IDNO};
  summary_.totalCases = 1;
  SummaryFromHere();
  const auto spin = [](int direction) {
    const wm::Rect r = wm::GetWindowRect(wm::GetDlgItem(Page(), res::kSpin));
    // A tap 2 pixels inside the right edge of the spin control steps forward, and one inside the
    // left edge steps back.
    wm::TapAt(direction > 0 ? r.right - 2 : r.left + 2, (r.top + r.bottom) / 2);
  };
  Script script;
  script.Then([spin] { spin(-1); })  // down to "never: manually": no warning
      .Then([this] { EXPECT_TRUE(boxes_.empty()); })
      .Then([spin] { spin(1); })
      .Then([spin] { spin(1); })  // "every 12 hours": above the stored interval
      .Then([this] {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, kIntervalQuestion);
        EXPECT_EQ(boxes_[0].caption, "Warning!");
        EXPECT_EQ(boxes_[0].flags, wm::MB_YESNO | wm::MB_ICONQUESTION);
        // After No, the list is both selected and scrolled to row 0.
        EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 0) << "No falls back to never";
        EXPECT_EQ(wm::ListGetTopIndex(Page(), res::kList), 0);
      })
      .Then([spin] { spin(1); })
      .Then([spin] { spin(1); })
      .Then([spin] { spin(1); })
      .Then([this] {
        EXPECT_EQ(boxes_.size(), 1u) << "no second warning in this visit";
        EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 3);
      })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunDownloadPage(nullptr, context_, summary_), PageStep::Location);
  // Back returns Location, but the chosen interval is kept in memory and stored as well.
  EXPECT_EQ(AppSettings.autoDownloadIndex, 3) << "Back keeps the interval";
  EXPECT_EQ(Stored().autoDownloadIndex, 3) << "and stores it, as the next automatic start is registered from it";

  // The next visit starts afresh: the warning comes again, and Yes keeps the choice.
  boxes_.clear();
  // Row 3 is now stored, so stepping to row 4 is above it and the warning comes again. Yes keeps
  // row 4, and IDOK, acting as Next, returns Donation and stores it.
  answers_ = {wm::IDYES};
  Script again;
  again.Then([spin] { spin(1); })
      .Then([this] {
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 4);
      })
      .Then([] { Command(wm::IDOK); });
  again.Start();
  EXPECT_EQ(RunDownloadPage(nullptr, context_, summary_), PageStep::Donation);
  EXPECT_EQ(Stored().autoDownloadIndex, 4);
}

// Button B opens the alert screen modally over the page. Return closes it, and the page is back at
// the screen origin at full width.
TEST_F(DownloadPageTest, TestAlertOpensTheAlertScreenOverThePage) {
  summary_.totalCases = 1;
  AppSettings.downloadMap = 0;
  SummaryFromHere();
  Script script;
  script.Then([] { Tap(res::kButtonB); })
      .Then([] { EXPECT_TRUE(OnPage(res::kAlertScreen)); })
      .Then([] { wm::PressKey(wm::VK_RETURN); })  // closes the alert screen
      .Then([] {
        ASSERT_TRUE(OnPage(res::kDownloadPage));
        const wm::Rect r = wm::GetWindowRect(Page());
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right - r.left, wm::ScreenWidth());
      })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunDownloadPage(nullptr, context_, summary_), PageStep::Location);
}

// No summary is tied to this position, so the page evaluates from the local copy as soon as it
// opens. KML lists longitude before latitude. The first placemark sits on home and the second is
// 0.045° north, about 5 km, so both are near. With a closest distance of 0 the last line reads
// "directly in your location".
TEST_F(DownloadPageTest, FirstEvaluationFromTheLocalCopyThenDownloadWithTheAlert) {
  // Home in Munich; one case here, one 5 km north, one 100 km away; radius 25 km.
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  AppSettings.alertDistanceIndex = 2;
  AppSettings.downloadMap = 0;
  // The local copy is read under this name from the fixture folder.
  std::ofstream(folder_ / "QIRNDATA.kml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
         "<Placemark><Point><coordinates>11.575,48.137,0</coordinates></Point></Placemark>"
         "<Placemark><Point><coordinates>11.575,48.182,0</coordinates></Point></Placemark>"
         "<Placemark><Point><coordinates>12.9,48.6,0</coordinates></Point></Placemark>"
         "</Document></kml>\n";
  static constexpr const char* kResult =
      "3 flu cases received\n2 were closer than\nthe alert distance\ndirectly in your location";
  Script script;
  script.WaitUntil([] { return !Text(res::kTextB).empty(); }, "the first evaluation")
      .Then([this] {
        EXPECT_EQ(Text(res::kTextB), kResult);
        // An rfind at position 0 that returns 0 is a prefix check: the receipt time has just been
        // set.
        EXPECT_EQ(Text(res::kTimeLine).rfind("It's received today at ", 0), 0u) << Text(res::kTimeLine);
        EXPECT_EQ(summary_.totalCases, 3);
        EXPECT_EQ(summary_.nearCount, 2);
      })
      .Then([] {
        // The result text is cleared so that the later wait only ends on text written after the
        // download.
        wm::SetDlgItemText(Page(), res::kTextB, "");
        // Button A starts a download that runs from a timer, so right after the tap the page is
        // still open. Because cases are near, the alert screen follows once the download is done.
        Tap(res::kButtonA);
        EXPECT_TRUE(OnPage(res::kDownloadPage)) << "the download waits for its timer";
      })
      .WaitUntil([] { return OnPage(res::kAlertScreen); }, "the alert screen after the download")
      .Then([] { wm::PressKey(wm::VK_RETURN); })
      .WaitUntil([] { return OnPage(res::kDownloadPage) && !Text(res::kTextB).empty(); }, "the texts again")
      .Then([] { EXPECT_EQ(Text(res::kTextB), kResult); })
      .Then([] { RightKey(); });
  script.Start();
  EXPECT_EQ(RunDownloadPage(nullptr, context_, summary_), PageStep::Donation);
  // The download fails nowhere, so no message box appears.
  EXPECT_TRUE(boxes_.empty());
}

// An evaluation made from another position or with another radius is made again when the page
// opens, and the alert test shows its distance even when pressed before that has happened.
TEST_F(DownloadPageTest, ChangedPositionOrRadiusIsEvaluatedAgain) {
  // Each change makes the stored summary stale: either its latitude is far from home, or its
  // radius is 10 km instead of the current 40 km.
  struct Change {
    const char* name;
    double evaluatedLatitude, evaluatedRadius;
  } changes[] = {{"position", -33.8675, 40000.0}, {"radius", 48.137, 10000.0}};
  // Home in Munich, radius 40 km, one case 1.5 km north.
  WriteLocalCopy(Placemark("11.575,48.1505,0") + Placemark("13.4,52.5,0"));
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    AppSettings.lastLatitude = 48.137;
    AppSettings.lastLongitude = 11.575;
    AppSettings.alertRadius = 40000.0;
    AppSettings.alertDistanceIndex = 2;  // kilometres
    AppSettings.downloadMap = 0;
    // What the page found on its last visit: the same case 30 km away.
    summary_.totalCases = 2;
    summary_.nearCount = 1;
    summary_.closestDistance = 30000.0;
    // SummaryFromHere fills in the evaluation position and radius, so the stale values must be
    // written after it.
    SummaryFromHere();
    summary_.evaluatedFrom->latitude = c.evaluatedLatitude;
    summary_.evaluatedRadius = c.evaluatedRadius;
    std::string sentence;
    Script script;
    // The alert test is pressed before the new evaluation has shown. Its sentence must still give
    // the new 1.5 km, not the 30 km left in the summary.
    script.Then([] { Tap(res::kButtonB); })
        .Then([&sentence] {
          ASSERT_TRUE(OnPage(res::kAlertScreen));
          sentence = Text(res::kTimeLine);
          wm::PressKey(wm::VK_RETURN);
        })
        .WaitUntil([] { return OnPage(res::kDownloadPage) && !Text(res::kTextB).empty(); }, "the result text")
        .Then([] {
          EXPECT_EQ(Text(res::kTextB),
                    "2 flu cases received\none was closer than\nthe alert distance\n1.50 kilometer away");
        })
        .Then([] { LeftKey(); });
    script.Start();
    RunDownloadPage(nullptr, context_, summary_);
    // Finished proves that every step ran before the page closed.
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(sentence, "the closest known flu case\nwas 1.50 kilometer\nfrom your location");
    EXPECT_TRUE(boxes_.empty());
  }
}

// A fetch that finds no case says so, and when: the texts of the evaluation before it go.
TEST_F(DownloadPageTest, FetchWithoutCasesReplacesTheTexts) {
  // receivedTime 40000 is an OLE date far in the past, so the first time line does not say
  // "today".
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  summary_.totalCases = 2;
  summary_.nearCount = 1;
  summary_.closestDistance = 800.0;
  summary_.receivedTime = 40000.0;
  SummaryFromHere();
  // The local copy holds no placemarks, so the fetch that button A starts finds zero cases.
  WriteLocalCopy("");
  Script script;
  script.WaitUntil([] { return !Text(res::kTextB).empty(); }, "the last evaluation's texts")
      .Then([] {
        EXPECT_EQ(Text(res::kTextB).rfind("2 flu cases received\n", 0), 0u) << Text(res::kTextB);
        EXPECT_EQ(Text(res::kTimeLine).find("today"), std::string::npos) << Text(res::kTimeLine);
        Tap(res::kButtonA);
      })
      .WaitUntil([] { return Text(res::kTextB).rfind("0 flu", 0) == 0; }, "the texts of the fetch")
      .Then([] {
        // With no near case there is no distance line, and the time line now gives today's
        // receipt.
        EXPECT_EQ(Text(res::kTextB), "0 flu cases received\nnone was closer than\nthe alert distance");
        EXPECT_EQ(Text(res::kTimeLine).rfind("It's received today at ", 0), 0u) << Text(res::kTimeLine);
      })
      .Then([] { RightKey(); });
  script.Start();
  RunDownloadPage(nullptr, context_, summary_);
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace pagetest
