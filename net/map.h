// Downloading the static road map of the user and the closest case into "%sQIRNMAP.PNG".
#pragma once

#include <string>

#include "platform/wm.h"

void DownloadMap(wm::HWND owner);
// The request path and query of the static-map service for the current screen and CaseSummary.
std::string MapRequestPath();
