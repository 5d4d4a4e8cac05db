// The joint between the receiver and the alert: what happens once a position is accepted.
#pragma once

#include "platform/wm.h"

// Runs on the user-interface thread, after the accepted position has been stored in AppSettings:
// the window that hosts the receiver (the location page) shows it, and it is saved; a scheduled
// run then fetches the feed and alerts when a case is near. The main window's receiver reports
// here.
void OnPositionAccepted(wm::HWND statusWindow);

// Whether the screen opens only with the alert (a scheduled start) rather than being open from
// the start; set by the entry.
void SetScreenOnDemand(bool onDemand);
// The alert screen of a scheduled run. The program's screen opens only now, so that a scheduled
// check that finds nothing shows nothing at all. When no display can be opened, the alarm sounds
// and blinks for its full time, the user is told by a desktop notification (or on standard error
// and in the system log), and the screen closes by itself so that the run ends.
void ShowScheduledAlert();
