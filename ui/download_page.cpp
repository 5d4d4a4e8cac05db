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
  std::optional<PageLook> look;
  wm::TimerId firstEvaluationTimer = 0;
  wm::TimerId downloadTimer = 0;
  bool autoDownloadWarned = false;
  bool firstEvaluationDone = false;
  PageStep next = PageStep::End;
};
DownloadPage* page_ = nullptr;

wm::COLORREF ResultColour() { return CaseSummary.nearCount != 0 ? wm::RGB(255, 0, 0) : wm::RGB(0, 0, 0); }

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
void UpdateTexts(wm::HWND page) {
  if (!CaseSummary.evaluated) return;
  wm::SetDlgItemText(page, res::kTextB, DownloadResultText());
  if (CaseSummary.receivedTime != 0.0) {
    wm::SetDlgItemText(page, res::kTimeLine, FormatRelativeTime(ReceivedPhrases, CaseSummary.receivedTime));
  }
}

void ShowAlertOver(wm::HWND page) {
  ShowAlertScreen(page);
  wm::MakeFullScreen(page);
}

// The page shows the evaluation it finds when that found cases and was made from the present
// position and alert radius; otherwise it evaluates again (from the local copy when there is one).
void FirstEvaluation(wm::HWND page) {
  wm::KillTimer(page, std::exchange(page_->firstEvaluationTimer, 0));
  page_->firstEvaluationDone = true;
  if (CaseSummary.totalCases == 0 || !CaseSummaryIsForSettings()) FetchCaseFeed(page, 0);
  UpdateTexts(page);
}

// The alert screen shows the distance of the present evaluation: a test pressed before the first
// evaluation has run makes it run first.
void TestAlert(wm::HWND page) {
  if (!page_->firstEvaluationDone) FirstEvaluation(page);
  ShowAlertOver(page);
}

void OnTimer(wm::HWND page, wm::TimerId id) {
  if (id == page_->firstEvaluationTimer) {
    FirstEvaluation(page);
  } else if (id == page_->downloadTimer) {
    page_->downloadTimer = 0;
    FetchCaseFeed(page, 1);
    if (CaseSummary.nearCount != 0) ShowAlertOver(page);
    UpdateTexts(page);
  }
}

// The first time in a visit that the selection moves above the stored interval, the user is
// asked whether automatic downloads may cost money; No falls back to "never: manually".
void OnIntervalList(wm::HWND page) {
  if (page_->autoDownloadWarned) return;
  if (wm::ListGetCurSel(page, res::kList) <= AppSettings.autoDownloadIndex) return;
  page_->autoDownloadWarned = true;
  if (wm::MessageBox(page, kAutoDownloadQuestion, "Warning!", wm::MB_YESNO | wm::MB_ICONQUESTION) == wm::IDNO) {
    SelectListRow(page, res::kList, 0);
  }
}

void Leave(wm::HWND page, int command, PageStep next) {
  wm::KillTimers(page);
  // Saved on Back too: the next automatic start is registered from the stored interval.
  AppSettings.autoDownloadIndex = wm::ListGetCurSel(page, res::kList);
  SaveSettings();
  page_->next = next;
  wm::EndDialog(page, command);
}

void OnCommand(wm::HWND page, unsigned id) {
  switch (id) {
    case res::kButtonA:
      wm::KillTimer(page, page_->downloadTimer);
      page_->downloadTimer = wm::SetOneShotTimer(page, kDownloadDelayMs);
      break;
    case res::kButtonB:
      TestAlert(page);
      break;
    case res::kList:
      OnIntervalList(page);
      break;
    case res::kCmdBack:
      Leave(page, res::kCmdBack, PageStep::Location);
      break;
    case wm::IDOK:
    case res::kCmdNext:
      Leave(page, static_cast<int>(id), PageStep::Donation);
      break;
    default:
      break;
  }
}

wm::LRESULT DownloadPageProc(wm::HWND page, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  switch (message) {
    case wm::WM_INITDIALOG:
      page_->look.emplace(std::initializer_list<BodyText>{
          {res::kTextA, 14, 0, 0, nullptr},
          {res::kTextB, 14, 0, 0, &ResultColour},
          {res::kTimeLine, 13, 0, 0, nullptr},
      });
      ShowPageFullScreen(page, res::kBackNextBar, &SetUp);
      page_->autoDownloadWarned = false;
      page_->firstEvaluationTimer = wm::SetOneShotTimer(page, kFirstEvaluationDelayMs);
      return 1;
    case wm::WM_COMMAND:
      OnCommand(page, wm::LOWORD(wParam));
      return 1;
    case wm::WM_TIMER:
      OnTimer(page, wParam);
      return 0;
    default:
      return AnswerOtherPageMessage(page_->look ? &*page_->look : nullptr, message, wParam, lParam);
  }
}

}  // namespace

std::string DownloadResultText() {
  const CaseSummaryRecord& s = CaseSummary;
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
    text += "\n" + DistanceText(s.closestDistance, AppSettings.alertDistanceIndex, TwoMiles::TwoDecimals) + " away";
  }
  return text;
}

PageStep RunDownloadPage(wm::HWND owner) {
  DownloadPage state;
  page_ = &state;
  wm::DialogBox(res::Dialog(res::kDownloadPage), owner, &DownloadPageProc);
  page_ = nullptr;
  return state.next;
}
