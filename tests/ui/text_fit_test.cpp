// Every static text of every screen, with every text the program can put there, laid out on the
// screens people use: each one is drawn whole inside its rectangle, a number never leaves its
// word's line, and its font is the screen's own size wherever the text fits at that size. The
// one-line texts (list rows, button and check box captions) fit their widths the same way.
#include <cstdlib>
#include <map>
#include <set>

#include "platform/clock.h"
#include "platform/font_layout.h"
#include "platform/render.h"
#include "tests/ui/page_fixture.h"
#include "ui/alert_screen.h"
#include "ui/distance_text.h"
#include "ui/map_view.h"
#include "ui/pages.h"
#include "ui/time_phrases.h"

namespace pagetest {
namespace {

// Each control's texts beside the one its screen puts there itself.
using Phrases = std::map<int, std::vector<std::string>>;

// The clock the relative phrases are built against: the last minute of a year, so that times
// and dates take their widest forms ("11:59 PM", "12/31/2023").
clk::SystemTime Now() {
  clk::SystemTime st;
  st.year = 2024;
  st.month = 12;
  st.day = 31;
  st.dayOfWeek = 2;
  st.hour = 23;
  st.minute = 59;
  st.second = 30;
  return st;
}

double Ole(const clk::SystemTime& st) {
  double date = 0.0;
  EXPECT_TRUE(clk::SystemTimeToOleDate(st, &date));
  return date;
}

// A reference moment for every branch, each with its longest suffix, in a 12-hour and a 24-hour
// locale.
std::vector<std::string> RelativePhrases(const PhraseSet& set) {
  const double now = Ole(Now());
  const double references[] = {
      now - 10.0 / 86400,         // a while ago
      now - 59.5 / 1440,          // 59min. ago
      now - 1.0,                  // yesterday
      now - 4.0,                  // 4 days ago
      now - 366.0,                // a time and a long date: 12/31/2023
      now + 3.0,                  // a later day than now
      now - 91.0 + 13.0 / 24,     // 10/1/2024 at 12:59 PM
  };
  std::vector<std::string> out;
  const char* outer = std::getenv("LC_ALL");
  const std::string kept = outer ? outer : "";
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    setenv("LC_ALL", locale, 1);
    for (const double r : references) out.push_back(FormatRelativeTime(set, r));
  }
  if (outer) {
    setenv("LC_ALL", kept.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  return out;
}

// The distances that give each row's widest texts: directly there, the two-decimal forms and
// the whole radius.
std::vector<double> Distances(int row) {
  return {999.0, 1000.0, 1999.0, 3200.0, AlertRadiusForIndex(row) - 1.0};
}

std::vector<std::string> ResultTexts() {
  std::vector<std::string> out;
  CaseSummary summary;
  for (const int total : {1, 12, 99999}) {
    summary.totalCases = total;
    for (const int near : {0, 1}) {
      summary.nearCount = near;
      summary.closestDistance = 1999.0;
      out.push_back(DownloadResultText(summary));
    }
  }
  summary.totalCases = 99999;
  summary.nearCount = 99;
  for (int row = 0; row < 14; ++row) {
    AppSettings.alertDistanceIndex = row;
    for (const double d : Distances(row)) {
      summary.closestDistance = d;
      out.push_back(DownloadResultText(summary));
    }
  }
  return out;
}

std::vector<std::string> DistanceSentences(const char* lead, int firstRow = 0) {
  std::vector<std::string> out;
  for (int row = firstRow; row < 14; ++row)
    for (const double d : Distances(row)) out.push_back(CaseDistanceText(lead, d, row));
  return out;
}

std::vector<std::string> AlertSentences() {
  std::vector<std::string> out = DistanceSentences("the closest known flu case\nwas ");
  CaseSummary summary;  // no near case
  for (const int row : {0, 1}) {
    AppSettings.alertDistanceIndex = row;
    out.push_back(AlertDistanceSentence(summary));
  }
  return out;
}

std::vector<std::string> MapCaptions() {
  std::vector<std::string> out;
  // The widest radii in both units carry every distance form.
  for (const std::string& distance : DistanceSentences("the closest known flu case was ", 12))
    for (const std::string& saved : RelativePhrases(MapSavedPhrases)) out.push_back(distance + saved);
  return out;
}

std::vector<std::string> ReceiverTexts() {
  std::vector<std::string> out = {"Searching GPS Receiver...",
                                  "Searching GPS Rx\nin port COM9...",
                                  "Connecting GPS Rx\nin port COM9...",
                                  "GPS Rx not found",
                                  "GPS satellites are\ninvisible in this position",
                                  "GPS location found"};
  std::string running = "GPS Rx is running,\nsearching satellites...\n";
  for (int dots = 1; dots <= 15; ++dots) out.push_back(running += ". ");
  return out;
}

// The words of a text, in order.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// "0.94", "1000", "8:10": a number that its unit or its next word follows.
bool IsNumber(const std::string& word) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !word.empty() && digit(word.front()) && digit(word.back());
}

// The text a static control draws, checked against its rectangle.
void ExpectWhole(const wm::DrawCmd& cmd, const std::string& where) {
  const int width = cmd.rect.right - cmd.rect.left;
  const int height = cmd.rect.bottom - cmd.rect.top;
  const wm::TextLayout drawn = wm::LayOutText(cmd.font, cmd.text, width, height);
  ASSERT_FALSE(drawn.lines.empty()) << where;
  EXPECT_TRUE(drawn.fits) << where;
  EXPECT_LE(drawn.height, height) << where;
  EXPECT_LE(drawn.width, width) << where;
  // Every word is drawn, in order; a line the layout broke never ends with a number.
  std::string all;
  for (const std::string& line : drawn.lines) all += line + "\n";
  EXPECT_EQ(Words(all), Words(cmd.text)) << where;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start <= cmd.text.size() && line < drawn.lines.size()) {
    const std::size_t end = std::min(cmd.text.find('\n', start), cmd.text.size());
    const std::size_t words = Words(cmd.text.substr(start, end - start)).size();
    for (std::size_t seen = 0; line < drawn.lines.size();) {
      const auto lineWords = Words(drawn.lines[line++]);
      seen += lineWords.size();
      if (seen >= words) break;
      EXPECT_FALSE(IsNumber(lineWords.back())) << where << ": a line ends with " << lineWords.back();
    }
    start = end + 1;
  }
  // The screen's own size wherever the text fits at it; otherwise the largest size that fits.
  const wm::TextLayout natural = wm::LayOutText(cmd.font, cmd.text, width, 0);
  if (natural.font.height == cmd.font.height && natural.fits && natural.height <= height) {
    EXPECT_EQ(drawn.font.height, cmd.font.height) << where;
  } else {
    EXPECT_LT(std::abs(drawn.font.height), std::abs(cmd.font.height)) << where;
    wm::FontDesc larger = drawn.font;
    larger.height += drawn.font.height < 0 ? -1 : 1;
    EXPECT_NE(wm::LayOutText(larger, cmd.text, width, height).font.height, larger.height)
        << where << ": fits one pixel larger";
  }
}

// A one-line text (a list's row, a button's or a check box's caption) drawn inside its width.
void ExpectLineFits(const wm::DrawCmd& cmd, const std::string& where) {
  const int width = cmd.rect.right - cmd.rect.left;
  const wm::FontDesc drawn = cmd.fitWidth ? wm::FitLine(cmd.font, cmd.text, width) : cmd.font;
  EXPECT_LE(wm::LayOutText(drawn, cmd.text, 1 << 20, 0).width, width) << where;
  if (wm::LayOutText(cmd.font, cmd.text, 1 << 20, 0).width <= width) {
    EXPECT_EQ(drawn.height, cmd.font.height) << where;
  }
}

class TextFitTest : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    setenv("QIRN_SCREEN", GetParam(), 1);
    PageTest::SetUp();
    clk::SetClockForTesting(Now);
  }
  void TearDown() override {
    clk::SetClockForTesting(nullptr);
    PageTest::TearDown();
    unsetenv("QIRN_SCREEN");
  }

  // Draws the open screen with each of its static controls' texts and checks every static text
  // it draws; every static control with an id is seen drawing at least once.
  static void CheckScreen(const Phrases& phrases) {
    const wm::HWND page = Page();
    const int id = wm::GetTemplateId(page);
    std::map<wm::HWND, int> drawn;
    auto checkAll = [&](const std::string& what) {
      for (const wm::DrawCmd& cmd : wm::BuildDrawList()) {
        if (cmd.op != wm::DrawCmd::Op::Text || !cmd.wrap || cmd.text.empty()) continue;
        ++drawn[cmd.source];
        const wm::Rect control = wm::GetWindowRect(cmd.source);
        EXPECT_TRUE(cmd.rect.left >= control.left && cmd.rect.top >= control.top && cmd.rect.right <= control.right &&
                    cmd.rect.bottom <= control.bottom)
            << "screen " << id << ": a text laid out beyond its control";
        const std::string where =
            std::string(GetParam()) + " screen " + std::to_string(id) + " " + what + ": \"" + cmd.text + "\"";
        ExpectWhole(cmd, where);
        // No control drawn after it (later in the template) lies over the lines.
        const int height = wm::LayOutText(cmd.font, cmd.text, cmd.rect.right - cmd.rect.left,
                                          cmd.rect.bottom - cmd.rect.top).height;
        bool later = false;
        for (const wm::ControlTemplate& c : res::Dialog(id).controls) {
          const wm::HWND other = wm::GetDlgItem(page, c.id);
          if (c.id < 0 || !later) {
            later = later || (c.id >= 0 && other == cmd.source);
            continue;
          }
          const wm::Rect o = wm::GetWindowRect(other);
          EXPECT_FALSE(o.left < cmd.rect.right && o.right > cmd.rect.left && o.top < cmd.rect.top + height &&
                       o.bottom > cmd.rect.top)
              << where << ": control " << c.id << " covers it";
        }
      }
    };
    checkAll("as opened");
    // Every row of the page's list, and the captions of its buttons and check boxes.
    std::set<wm::HWND> oneLine;
    for (const wm::ControlTemplate& c : res::Dialog(id).controls) {
      if (c.id >= 0 && (c.kind == wm::ControlKind::ListBox || c.kind == wm::ControlKind::PushButton ||
                        c.kind == wm::ControlKind::CheckBox))
        oneLine.insert(wm::GetDlgItem(page, c.id));
    }
    const int rows = wm::GetDlgItem(page, res::kList) ? wm::ListGetCount(page, res::kList) : 1;
    for (int row = 0; row < rows; ++row) {
      if (wm::GetDlgItem(page, res::kList)) wm::ListSetTopIndex(page, res::kList, row);
      for (const wm::DrawCmd& cmd : wm::BuildDrawList()) {
        if (cmd.op != wm::DrawCmd::Op::Text || !oneLine.count(cmd.source) || cmd.text.empty()) continue;
        ExpectLineFits(cmd, std::string(GetParam()) + " screen " + std::to_string(id) + ": \"" + cmd.text + "\"");
      }
    }
    for (const auto& [control, texts] : phrases) {
      for (const std::string& text : texts) {
        wm::SetDlgItemText(page, control, text);
        checkAll("control " + std::to_string(control));
      }
    }
    for (const wm::ControlTemplate& c : res::Dialog(id).controls) {
      if (c.kind != wm::ControlKind::Static || c.id < 0) continue;
      EXPECT_GT(drawn[wm::GetDlgItem(page, c.id)], 0) << "screen " << id << " control " << c.id << " never drawn";
    }
  }

  void Check(const std::function<void()>& open, int templateId, const Phrases& phrases) {
    Script script;
    script.Then([templateId, &phrases] {
      ASSERT_TRUE(OnPage(templateId));
      wm::KillTimers(Page());  // no first evaluation, no map download
      CheckScreen(phrases);
      wm::EndDialog(Page(), 0);
    });
    script.Start();
    open();
    EXPECT_TRUE(script.Finished()) << templateId;
  }
};

TEST_P(TextFitTest, EveryStaticTextOfEveryScreenIsDrawnWhole) {
  summary_.totalCases = 12;
  summary_.nearCount = 6;
  summary_.closestDistance = 1500.0;
  AppSettings.downloadMap = 0;
  const Phrases none;
  Check([] { RunAlertDistancePage(nullptr); }, res::kAlertDistancePage, none);
  Check([] { RunLocationPage(nullptr, PageReceiver()); }, res::kLocationPage,
        {{res::kTextB, ReceiverTexts()}, {res::kTimeLine, RelativePhrases(SavedPhrases)}});
  Check([this] { RunDownloadPage(nullptr, context_, summary_); }, res::kDownloadPage,
        {{res::kTextB, ResultTexts()}, {res::kTimeLine, RelativePhrases(ReceivedPhrases)}});
  Check([] { RunDonationPage(nullptr); }, res::kDonationPage, none);
  summary_.nearCount = 6;
  Check([this] { ShowAlertScreen(nullptr, context_, summary_); }, res::kAlertScreen, {{res::kTimeLine, AlertSentences()}});
  Check([this] { ShowMapView(nullptr, context_, summary_); }, res::kMapView, {{res::kTextA, MapCaptions()}});
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFitTest,
                         ::testing::Values("240x320@96", "480x640@96", "480x800@96", "640x480@96",
                                           "240x320@131", "480x640@131", "480x800@131", "640x480@131",
                                           "240x320@192", "480x640@192", "480x800@192", "640x480@192"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == 'x' || c == '@') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace pagetest
