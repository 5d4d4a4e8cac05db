#include "ui/pages.h"

#include "settings/settings.h"

void RunSetupPages(RunContext& run, CaseSummary& cases, Receiver& receiver) {
  PageStep step = AppSettings.hideWarning != 0 ? PageStep::Location : PageStep::AlertDistance;
  // The first page belongs to the main window; the pages after it have no owner.
  wm::HWND owner = run.mainWindow;
  while (step != PageStep::End) {
    switch (step) {
      case PageStep::AlertDistance: step = RunAlertDistancePage(owner); break;
      case PageStep::Location: step = RunLocationPage(owner, receiver); break;
      case PageStep::Download: step = RunDownloadPage(owner, run, cases); break;
      case PageStep::Donation: step = RunDonationPage(owner); break;
      case PageStep::End: break;
    }
    owner = nullptr;
  }
}
