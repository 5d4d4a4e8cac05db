// The alert distance page: what the program does, the disclaimer, the alert radius and the box
// that hides this page at later starts.
#include <optional>

#include "res/resources.h"
#include "settings/settings.h"
#include "ui/page_frame.h"
#include "ui/pages.h"

namespace {

constexpr const char* kAboutText =
    "This program reads your current location from GPS Receiver, downloads morvane reports from "
    "Internet sources, and calculates your distance.";
constexpr const char* kDisclaimer =
    "Author of this program is not accountable for credibility and timeliness of Internet source "
    "data. This program was not authorized by WHO. You are using this program at your own risk.";

// next stays End unless Next runs, so Cancel or any other ending finishes the set-up.
struct DistancePage {
  std::optional<PageLook> look;
  PageStep next = PageStep::End;
};

wm::COLORREF DisclaimerColour() { return wm::RGB(255, 0, 0); }

void SetUp(wm::HWND page) {
  SetPageHeader(page);
  wm::SetDlgItemText(page, res::kTextA, kAboutText);
  wm::SetDlgItemText(page, res::kTextB, kDisclaimer);
  // Rows are added in table order, so a list index equals alertDistanceIndex, which SelectListRow
  // relies on.
  for (const AlertDistanceRow& row : AlertDistanceTable) wm::ListAddString(page, res::kList, row.text);
  SelectListRow(page, res::kList, AppSettings.alertDistanceIndex);
  // The box starts unchecked at each showing, so leaving it alone stores hideWarning 0.
  wm::CheckDlgButton(page, res::kCheckBox, false);
}

void Next(DistancePage& state, wm::HWND page, int command) {
  // The radius is derived from the same index, so the two settings agree when they are saved.
  AppSettings.alertDistanceIndex = wm::ListGetCurSel(page, res::kList);
  AppSettings.alertRadius = AlertRadiusForIndex(AppSettings.alertDistanceIndex);
  AppSettings.hideWarning = wm::IsDlgButtonChecked(page, res::kCheckBox) ? 1 : 0;
  SaveSettings();
  state.next = PageStep::Location;
  wm::EndDialog(page, command);
}

wm::LRESULT DistancePageProc(wm::HWND page, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  DistancePage* state = ScreenObject<DistancePage>(page, message, lParam);
  if (!state) return 0;
  switch (message) {
    case wm::WM_INITDIALOG:
      // The look must exist before ShowPageFullScreen draws the page. The disclaimer is drawn at
      // size 12 in DisclaimerColour's red.
      state->look.emplace(std::initializer_list<BodyText>{
          {res::kTextA, 14, nullptr},
          {res::kTextB, 12, &DisclaimerColour},
      });
      ShowPageFullScreen(page, res::kCancelNextBar, &SetUp);
      return 1;
    case wm::WM_COMMAND:
      switch (wm::LOWORD(wParam)) {
        case wm::IDOK:
        case res::kCmdDistanceNext:
          // OK and the next command both go through Next; the command id becomes the dialog's
          // result.
          Next(*state, page, static_cast<int>(wm::LOWORD(wParam)));
          return 1;
        // Cancel ends the page without saving, and next stays End.
        case res::kCmdCancel:
          wm::EndDialog(page, res::kCmdCancel);
          return 1;
        default:
          return 0;
      }
    default:
      // Before WM_INITDIALOG the look is empty, so null is passed.
      return AnswerOtherPageMessage(state->look ? &*state->look : nullptr, message, wParam, lParam);
  }
}

}  // namespace

PageStep RunAlertDistancePage(wm::HWND owner) {
  DistancePage state;
  RunScreenDialog(res::Dialog(res::kAlertDistancePage), owner, &DistancePageProc, state);
  return state.next;
}
