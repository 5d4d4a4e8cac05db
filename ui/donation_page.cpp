// The map and donation page: whether an alert also downloads a road map, and whether the
// donation page opens in the browser when the set-up ends.
#include <optional>

#include "platform/browser.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "ui/page_frame.h"
#include "ui/pages.h"

namespace {

constexpr int kMapBox = res::kCheckBox;
constexpr int kBrowserBox = res::kNorthBox;

struct DonationPage {
  std::optional<PageLook> look;
  PageStep next = PageStep::End;
  bool endChosen = false;
};

void SetUp(wm::HWND page) {
  SetPageHeader(page);
  wm::CheckDlgButton(page, kMapBox, AppSettings.downloadMap != 0);
  wm::CheckDlgButton(page, kBrowserBox, AppSettings.donate != 0);
}

void ReadBoxes(wm::HWND page) {
  AppSettings.downloadMap = wm::IsDlgButtonChecked(page, kMapBox) ? 1 : 0;
  AppSettings.donate = wm::IsDlgButtonChecked(page, kBrowserBox) ? 1 : 0;
}

wm::LRESULT DonationPageProc(wm::HWND page, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  DonationPage* state = ScreenObject<DonationPage>(page, message, lParam);
  if (!state) return 0;
  switch (message) {
    case wm::WM_INITDIALOG:
      state->look.emplace(std::initializer_list<BodyText>{{res::kTextA, 13, nullptr}});
      ShowPageFullScreen(page, res::kBackEndBar, &SetUp);
      return 1;
    case wm::WM_COMMAND:
      switch (wm::LOWORD(wParam)) {
        case wm::IDOK:
        case res::kCmdEnd:
          ReadBoxes(page);
          SaveSettings();
          state->next = PageStep::End;
          state->endChosen = true;
          wm::EndDialog(page, static_cast<wm::LRESULT>(wm::LOWORD(wParam)));
          return 1;
        case res::kCmdDonationBack:
          ReadBoxes(page);
          state->next = PageStep::Download;
          wm::EndDialog(page, res::kCmdDonationBack);
          return 1;
        default:
          return 0;
      }
    default:
      return AnswerOtherPageMessage(state->look ? &*state->look : nullptr, message, wParam, lParam);
  }
}

}  // namespace

PageStep RunDonationPage(wm::HWND owner) {
  DonationPage state;
  RunScreenDialog(res::Dialog(res::kDonationPage), owner, &DonationPageProc, state);
  // After the settings are saved and the page has ended; the outcome is not examined.
  if (state.endChosen && AppSettings.donate != 0) browser::OpenUrl(kDonationAddress);
  return state.next;
}
