#include "app/pipeline.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/globals.h"
#include "app/mainwnd.h"
#include "geo/cases.h"
#include "gps/receiver.h"
#include "net/feed.h"
#include "res/resources.h"
#include "settings/settings.h"

namespace {

std::string AbsoluteDegrees(double degrees) {
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", degrees >= 0.0 ? degrees : -degrees);
  return text;
}

}  // namespace

void OnPositionAccepted() {
  const double latitude = AppSettings.lastLatitude;
  const double longitude = AppSettings.lastLongitude;
  if (!scheduledRun) {
    if (latitude < 200.0) wm::SetDlgItemText(gpsStatusWindow, res::kLatitudeEdit, AbsoluteDegrees(latitude));
    if (longitude < 200.0) wm::SetDlgItemText(gpsStatusWindow, res::kLongitudeEdit, AbsoluteDegrees(longitude));
    wm::CheckDlgButton(gpsStatusWindow, res::kNorthBox, latitude >= 0.0);
    wm::CheckDlgButton(gpsStatusWindow, res::kSouthBox, !(latitude >= 0.0));
    wm::CheckDlgButton(gpsStatusWindow, res::kEastBox, longitude >= 0.0);
    wm::CheckDlgButton(gpsStatusWindow, res::kWestBox, !(longitude >= 0.0));
    wm::SetDlgItemText(gpsStatusWindow, res::kTextB, "GPS location found");
  }
  SaveSettings();
  if (!scheduledRun) return;

  // A scheduled run that started the receiver from the main window ends with this position.
  const bool hostedByMainWindow = mainWindow && gpsStatusWindow == mainWindow && wm::IsWindow(mainWindow);
  if (hostedByMainWindow) EndReceiverWait(mainWindow);
  FetchCaseFeed(mainWindow, 1);
  if (CaseSummary.nearCount != 0) ShowScheduledAlert();
  if (hostedByMainWindow) wm::PostMessage(mainWindow, wm::WM_CLOSE, 0, 0);
}
