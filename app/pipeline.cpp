#include "app/pipeline.h"

#include <string>
#include <thread>

#include "app/globals.h"
#include "geo/cases.h"
#include "net/feed.h"
#include "platform/notice.h"
#include "platform/render.h"
#include "settings/settings.h"
#include "ui/alert_screen.h"
#include "ui/pages.h"

namespace {

bool screenOnDemand = false;

}  // namespace

void OnPositionAccepted(wm::HWND statusWindow) {
  if (!scheduledRun) ShowFoundPosition(statusWindow);
  SaveSettings();
  if (!scheduledRun) return;
  FetchCaseFeed(mainWindow, 1);
  if (CaseSummary.nearCount != 0) ShowScheduledAlert();
}

void SetScreenOnDemand(bool onDemand) { screenOnDemand = onDemand; }

void ShowScheduledAlert() {
  if (screenOnDemand && !wm::IsScreenOpen()) wm::OpenScreen(wm::ScreenMode::Window);
  if (!screenOnDemand || wm::IsScreenWindowed()) {
    ShowAlertScreen(mainWindow);
    return;
  }
  // No display: nobody can tap the screen. The alarm sounds and blinks for its full time, the
  // user is told where a message can reach them, and the run goes on to its end.
  std::string sentence = AlertDistanceSentence();
  for (char& c : sentence) {
    if (c == '\n') c = ' ';
  }
  std::thread tell([sentence] { notice::TellUser(kMainWindowTitle, sentence); });
  ShowAlertScreen(mainWindow, AlertEnd::WhenQuiet);
  tell.join();
}
