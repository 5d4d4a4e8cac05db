// Downloading the static road map of the user and the closest case into QIRNMAP.PNG in the data
// folder (DataFolder).
#pragma once

#include <string>

#include "platform/wm.h"

// Requests the map sized to the screen below the page header, through the access ConnectInternet
// found. Only a PNG image from a successful answer replaces the previous map; failures are shown
// in message boxes owned by owner, except in a scheduled run.
void DownloadMap(wm::HWND owner);
// The request path and query of the static-map service for the current screen, CaseSummary's
// closest case and the home position.
std::string MapRequestPath();
