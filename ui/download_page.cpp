// The download page: the result of the last evaluation of the case reports, a download on
// demand, a test of the alert screen, and how often the program downloads by itself.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "geo/cases.h"
#include "net/feed.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "ui/alert_screen.h"
#include "ui/distance_text.h"
#include "ui/page_frame.h"
#include "ui/pages.h"
#include "ui/time_phrases.h"

namespace {

constexpr const char* kIntervals[] = {
    "never: manually", "every day", "every 12 hours", "every 6 hours",
    "every 4 hours",   "every 2 hours", "every hour",
};

constexpr const char* kAutoDownloadQuestion =
    "This will connect to Internet and download the flu reports automatically and invisible. "
    "Depend from your network account, it may charge you per connection data.\n\nDo you want to use?";

// The delays of the page's one-shot timers: the first evaluation shortly after the page is
// drawn, and the download shortly after its button was pressed.
constexpr unsigned kFirstEvaluationDelayMs = 50;
constexpr unsigned kDownloadDelayMs = 500;

struct DownloadPage {
  DownloadPage(RunContext& of, CaseSummary& kept) : run(of), cases(kept) {}
  RunContext& run;
  // The last evaluation, kept by the set-up between visits of the page.
  CaseSummary& cases;
  std::optional<PageLook> look;
  wm::TimerId firstEvaluationTimer = 0;
  wm::TimerId downloadTimer = 0;
  bool autoDownloadWarned = false;
  bool firstEvaluationDone = false;
  PageStep next = PageStep::End;
};

wm::COLORREF ResultColour(const DownloadPage& state) {
  return state.cases.nearCount != 0 ? wm::RGB(255, 0, 0) : wm::RGB(0, 0, 0);
}

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  char buffer[160];
  const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1))) : std::string();
}

void SetUp(wm::HWND page) {
  SetPageHeader(page);
  wm::SetDlgItemText(page, res::kTextB, "");
  wm::SetDlgItemText(page, res::kTimeLine, "");
  for (const char* interval : kIntervals) wm::ListAddString(page, res::kList, interval);
  SelectListRow(page, res::kList, AppSettings.autoDownloadIndex);
}

// The texts describe the last evaluation; after a failed fetch they keep what they showed.
void UpdateTexts(const DownloadPage& state, wm::HWND page) {
  const CaseSummary& cases = state.cases;
  if (!cases.evaluatedFrom) return;
  wm::SetDlgItemText(page, res::kTextB, DownloadResultText(cases));
  if (cases.receivedTime != 0.0) {
    wm::SetDlgItemText(page, res::kTimeLine, FormatRelativeTime(ReceivedPhrases, cases.receivedTime));
  }
}

void ShowAlertOver(DownloadPage& state, wm::HWND page) {
  ShowAlertScreen(page, state.run, state.cases);
  wm::MakeFullScreen(page);
}

// The page shows the evaluation it finds when that found cases and was made from the present
// position and alert radius; otherwise it evaluates again (from the local copy when there is one).
void FirstEvaluation(DownloadPage& state, wm::HWND page) {
  wm::KillTimer(page, std::exchange(state.firstEvaluationTimer, 0));
  state.firstEvaluationDone = true;
  CaseSummary& cases = state.cases;
  if (cases.totalCases == 0 || !cases.IsFrom(StoredPosition(), AppSettings.alertRadius)) {
    FetchCaseFeed(state.run, page, CopyAge::Any, StoredPosition(), AppSettings.alertRadius, &cases);
  }
  UpdateTexts(state, page);
}

// The alert screen shows the distance of the present evaluation: a test pressed before the first
// evaluation has run makes it run first.
void TestAlert(DownloadPage& state, wm::HWND page) {
  if (!state.firstEvaluationDone) FirstEvaluation(state, page);
  ShowAlertOver(state, page);
}

void OnTimer(DownloadPage& state, wm::HWND page, wm::TimerId id) {
  if (id == state.firstEvaluationTimer) {
    FirstEvaluation(state, page);
  } else if (id == state.downloadTimer) {
    state.downloadTimer = 0;
    FetchCaseFeed(state.run, page, CopyAge::FreshOnly, StoredPosition(), AppSettings.alertRadius, &state.cases);
    if (state.cases.nearCount != 0) ShowAlertOver(state, page);
    UpdateTexts(state, page);
  }
}

// The first time in a visit that the selection moves above the stored interval, the user is
// asked whether automatic downloads may cost money; No falls back to "never: manually".
void OnIntervalList(DownloadPage& state, wm::HWND page) {
  if (state.autoDownloadWarned) return;
  if (wm::ListGetCurSel(page, res::kList) <= AppSettings.autoDownloadIndex) return;
  state.autoDownloadWarned = true;
  if (wm::MessageBox(page, kAutoDownloadQuestion, "Warning!", wm::MB_YESNO | wm::MB_ICONQUESTION) == wm::IDNO) {
    SelectListRow(page, res::kList, 0);
  }
}

void Leave(DownloadPage& state, wm::HWND page, int command, PageStep next) {
  wm::KillTimers(page);
  // Saved on Back too: the next automatic start is registered from the stored interval.
  AppSettings.autoDownloadIndex = wm::ListGetCurSel(page, res::kList);
  SaveSettings();
  state.next = next;
  wm::EndDialog(page, command);
}

void OnCommand(DownloadPage& state, wm::HWND page, unsigned id) {
  switch (id) {
    case res::kButtonA:
      wm::KillTimer(page, state.downloadTimer);
      state.downloadTimer = wm::SetOneShotTimer(page, kDownloadDelayMs);
      break;
    case res::kButtonB:
      TestAlert(state, page);
      break;
    case res::kList:
      OnIntervalList(state, page);
      break;
    case res::kCmdBack:
      Leave(state, page, res::kCmdBack, PageStep::Location);
      break;
    case wm::IDOK:
    case res::kCmdNext:
      Leave(state, page, static_cast<int>(id), PageStep::Donation);
      break;
    default:
      break;
  }
}

wm::LRESULT DownloadPageProc(wm::HWND page, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  DownloadPage* state = ScreenObject<DownloadPage>(page, message, lParam);
  if (!state) return 0;
  switch (message) {
    case wm::WM_INITDIALOG:
      state->look.emplace(std::initializer_list<BodyText>{
          {res::kTextA, 14, nullptr},
          {res::kTextB, 14, [state] { return ResultColour(*state); }},
          {res::kTimeLine, 13, nullptr},
      });
      ShowPageFullScreen(page, res::kBackNextBar, &SetUp);
      state->autoDownloadWarned = false;
      state->firstEvaluationTimer = wm::SetOneShotTimer(page, kFirstEvaluationDelayMs);
      return 1;
    case wm::WM_COMMAND:
      OnCommand(*state, page, wm::LOWORD(wParam));
      return 1;
    case wm::WM_TIMER:
      OnTimer(*state, page, wParam);
      return 0;
    default:
      return AnswerOtherPageMessage(state->look ? &*state->look : nullptr, message, wParam, lParam);
  }
}

}  // namespace

std::string DownloadResultText(const CaseSummary& s) {
  const char* suffix = s.totalCases == 1 ? "" : "s";
  std::string text;
  if (s.nearCount == 0) {
    text = Format("%d flu case%s received\nnone was closer than\nthe alert distance", s.totalCases, suffix);
  } else if (s.nearCount == 1) {
    text = Format("%d flu case%s received\none was closer than\nthe alert distance", s.totalCases, suffix);
  } else {
    text = Format("%d flu case%s received\n%d were closer than\nthe alert distance", s.totalCases, suffix,
                  s.nearCount);
  }
  if (s.nearCount == 0) return text;
  if (s.closestDistance < 1000.0) {
    text += "\ndirectly in your location";
  } else {
    // Appended piece by piece: GCC 12 at -O3 misreads "\n" + a temporary string (-Wrestrict).
    text.append("\n")
        .append(DistanceText(s.closestDistance, AppSettings.alertDistanceIndex, TwoMiles::TwoDecimals))
        .append(" away");
  }
  return text;
}

PageStep RunDownloadPage(wm::HWND owner, RunContext& run, CaseSummary& cases) {
  DownloadPage state(run, cases);
  RunScreenDialog(res::Dialog(res::kDownloadPage), owner, &DownloadPageProc, state);
  return state.next;
}
