// The alarm: a red full screen with the title and the distance of the closest case, a looped
// alarm sound, the output volume restored afterwards and the notification LED blinking; the map
// view follows when map downloads are chosen and a case is near.
#pragma once

#include <string>

#include "geo/cases.h"
#include "net/run_context.h"
#include "platform/wm.h"

// How the screen ends: by the user (a tap or the OK key), or, with nobody to see it (no display),
// by itself once the alarm has sounded for its full time, with no map view after it.
enum class AlertEnd { ByUser, WhenQuiet };
// Opens the alert screen for the summary's closest case as a modal dialog owned by owner; returns
// when it (and the map view after it, owned by the run's main window, if any) has closed. The
// alarm sound lies in the run's program folder and lasts the run's alarm time. The quit message
// closes it as a tap does, without the map view.
void ShowAlertScreen(wm::HWND owner, RunContext& run, const CaseSummary& cases, AlertEnd end = AlertEnd::ByUser);

wm::LRESULT AlertScreenProc(wm::HWND dialog, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The alert screen's sentence for the summary and the alert distance.
std::string AlertDistanceSentence(const CaseSummary& cases);
