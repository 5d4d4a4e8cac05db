// The joint between the receiver and the alert: what happens once a position is accepted.
#pragma once

#include "geo/cases.h"
#include "gps/nmea.h"
#include "net/run_context.h"
#include "platform/wm.h"

// Runs on the user-interface thread, after the accepted position has been stored in AppSettings:
// the window that hosts the receiver (the location page) shows it, and it is saved; a scheduled
// run then fetches the feed, evaluates it from this position into cases and alerts when a case is
// near. The main window's receiver reports here.
void OnPositionAccepted(RunContext& run, wm::HWND statusWindow, const AcceptedPosition& position,
                        CaseSummary* cases);

// The alert screen of a scheduled run, for the summary's closest case. A run whose screen opens
// with the alert opens it now. When no display can be opened, the alarm sounds and blinks for its
// full time, the user is told by a desktop notification (or on standard error and in the system
// log), and the screen closes by itself so that the run ends.
void ShowScheduledAlert(RunContext& run, const CaseSummary& cases);
