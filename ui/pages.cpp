#include "ui/pages.h"

#include "settings/settings.h"

void RunSetupPages(wm::HWND owner) {
  PageStep step = AppSettings.hideWarning != 0 ? PageStep::Location : PageStep::AlertDistance;
  while (step != PageStep::End) {
    switch (step) {
      case PageStep::AlertDistance: step = RunAlertDistancePage(owner); break;
      case PageStep::Location: step = RunLocationPage(owner); break;
      case PageStep::Download: step = RunDownloadPage(owner); break;
      case PageStep::Donation: step = RunDonationPage(owner); break;
      case PageStep::End: break;
    }
    owner = nullptr;
  }
}
