// The program's entry and its main window, which is never shown: its creation carries out the
// whole run.
#pragma once

#include "platform/wm.h"

inline constexpr const char* kMainClassName = "QIRNALERT_CLASS";
inline constexpr const char* kMainWindowTitle = "Morvane Tessvik";

// True when the command line is exactly "AppRunAtTime" (nothing before or after it).
bool IsScheduledCommandLine(int argc, const char* const* argv);
// The entry: returns the process's exit code. SIGTERM, SIGINT and SIGHUP end the run as closing
// its screen does. An interactive start while a scheduled run holds the program asks that run to
// give way and follows it, or tells the user why it cannot.
int WinMain(int argc, const char* const* argv);

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The scheduled check of the stored position: when a position and its date are stored, fetch the
// feed (fresh only) and open the alert screen when a case is near.
void CheckStoredPosition();

// The alert screen of a scheduled run. The program's screen opens only now, so that a scheduled
// check that finds nothing shows nothing at all. When no display can be opened, the alarm sounds
// and blinks for its full time, the user is told by a desktop notification (or on standard error
// and in the system log), and the screen closes by itself so that the run ends.
void ShowScheduledAlert();

// A scheduled run that waits for the receiver: the position has arrived, so the receiver's watch
// ends and the run closes once the position has been handled.
void EndReceiverWait(wm::HWND window);
