#include "app/pipeline.h"

#include <string>
#include <thread>

#include "geo/cases.h"
#include "net/feed.h"
#include "platform/notice.h"
#include "platform/render.h"
#include "settings/settings.h"
#include "ui/alert_screen.h"
#include "ui/pages.h"

void OnPositionAccepted(RunContext& run, wm::HWND statusWindow, const AcceptedPosition& position,
                        CaseSummary* cases) {
  const Position found = position.position;
  if (!run.Scheduled()) ShowFoundPosition(statusWindow, found);
  SaveSettings();
  if (!run.Scheduled()) return;
  FetchCaseFeed(run, run.mainWindow, CopyAge::FreshOnly, found, AppSettings.alertRadius, cases);
  if (cases->nearCount != 0) ShowScheduledAlert(run, *cases);
}

void ShowScheduledAlert(RunContext& run, const CaseSummary& cases) {
  const bool onDemand = run.screen == ScreenOpening::WithTheAlert;
  if (onDemand && !wm::IsScreenOpen()) wm::OpenScreen(wm::ScreenMode::Window);
  if (!onDemand || wm::IsScreenWindowed()) {
    ShowAlertScreen(run.mainWindow, run, cases);
    return;
  }
  // No display: nobody can tap the screen. The alarm sounds and blinks for its full time, the
  // user is told where a message can reach them, and the run goes on to its end.
  std::string sentence = AlertDistanceSentence(cases);
  for (char& c : sentence) {
    if (c == '\n') c = ' ';
  }
  std::thread tell([sentence] { notice::TellUser(kMainWindowTitle, sentence); });
  ShowAlertScreen(run.mainWindow, run, cases, AlertEnd::WhenQuiet);
  tell.join();
}
