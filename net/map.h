// Downloading the static road map of the user and the closest case into QIRNMAP.PNG in the data
// folder.
#pragma once

#include <string>

#include "net/run_context.h"
#include "platform/wm.h"
#include "settings/position.h"

// Requests the map of home and the closest case, sized to the screen below the page header,
// through the access ConnectInternet found (recorded in the run). Only a PNG image from a
// successful answer replaces the previous map; failures are shown in message boxes owned by
// owner, except in a scheduled run.
void DownloadMap(RunContext& run, wm::HWND owner, Position closest, Position home);
// The map file QIRNMAP.PNG in the data folder of the program folder.
std::string MapFilePath(const std::string& programFolder);
// Removes the partly written maps that an interrupted run left behind.
void RemoveMapLeftovers(const std::string& programFolder);
// The height of the map image: the screen's height below the map view's header (77 pixels at
// 96 dots per inch, scaled). Not above 0 on a screen too small for the header.
int MapImageHeight(int screenHeight, int dpi);
// The request path and query of the static-map service for the current screen, the closest case
// and the home position.
std::string MapRequestPath(Position closest, Position home);
