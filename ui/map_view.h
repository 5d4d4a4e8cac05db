// The map view after an alert: the page header, a red caption with the distance of the closest
// case and when the position was saved, and the static road map stretched below it.
#pragma once

#include <string>

#include "geo/cases.h"
#include "net/run_context.h"
#include "platform/wm.h"

// Opens the map view of the summary's closest case as a modal dialog owned by owner, downloading
// the map for the run; returns when it has closed.
void ShowMapView(wm::HWND owner, RunContext& run, const CaseSummary& cases);

wm::LRESULT MapViewProc(wm::HWND dialog, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The caption for the summary's closest case, the alert distance and the saved position date.
std::string MapCaption(const CaseSummary& cases);
// The top of the map area below the header and the caption, in pixels.
int MapAreaTop();

// The download waits this long after the view opens, so that the view is painted first.
inline constexpr unsigned kMapLoadDelayMs = 500;
