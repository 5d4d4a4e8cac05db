// The map view after an alert: the page header, a red caption with the distance of the closest
// case and when the position was saved, and the static road map stretched below it.
#pragma once

#include <string>

#include "platform/wm.h"

// Opens the map view as a modal dialog owned by owner; returns when it has closed.
void ShowMapView(wm::HWND owner);

wm::LRESULT MapViewProc(wm::HWND dialog, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The caption for the current CaseSummary, alert distance and saved position date.
std::string MapCaption();
// The top of the map area below the header and the caption, in pixels.
int MapAreaTop();

// The download waits this long after the view opens, so that the view is painted first.
inline constexpr unsigned kMapLoadDelayMs = 500;
