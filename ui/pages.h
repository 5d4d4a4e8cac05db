// The four set-up pages and the chain that leads the user through them: alert distance,
// location, download, map and donation.
#pragma once

#include <string>
#include <string_view>

#include "geo/cases.h"
#include "net/run_context.h"
#include "platform/wm.h"
#include "settings/position.h"

class Receiver;

// What a page asks for when it ends: one of its neighbours, or the end of the set-up.
enum class PageStep { End, AlertDistance, Location, Download, Donation };

// Each runs its page as a modal dialog owned by owner (null for none) and returns the page the
// user asked for next. The location page runs the given receiver while it is open; the download
// page shows and renews the last evaluation of the case feed, fetching for the run.
PageStep RunAlertDistancePage(wm::HWND owner);
PageStep RunLocationPage(wm::HWND owner, Receiver& receiver);
PageStep RunDownloadPage(wm::HWND owner, RunContext& run, CaseSummary& cases);
PageStep RunDonationPage(wm::HWND owner);

// The whole set-up, from the first page (the location page when the alert distance page is
// hidden) until a page ends it. Pages open one after another from this one loop, so going back
// and forth never nests dialogs. The first page belongs to the run's main window. The location
// page runs receiver; the download page shows and renews cases, the run's last evaluation of the
// case feed.
void RunSetupPages(RunContext& run, CaseSummary& cases, Receiver& receiver);

// The location page shows the position the receiver found: the coordinates' absolute values,
// their hemisphere boxes and "GPS location found".
void ShowFoundPosition(wm::HWND page, Position found);

// A typed coordinate in decimal degrees: blanks around it, an optional leading sign, digits with
// at most one decimal separator ("." or ","). Anything else, and a text of more than 16
// characters, is unreadable (false). The range is checked by the caller.
bool ReadCoordinateText(std::string_view text, double* value);

// The download page's result text for the summary and the alert distance (the texts shown only
// when totalCases is not 0).
std::string DownloadResultText(const CaseSummary& cases);

// The maker's page that takes donations, opened in the browser when the set-up ends.
inline constexpr const char* kDonationAddress = "https://kestova.example/qirnalert/donate";
