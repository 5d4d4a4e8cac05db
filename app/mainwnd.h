// The program's entry and its main window, which is never shown: its creation carries out the
// whole run.
#pragma once

#include "geo/cases.h"
#include "net/run_context.h"
#include "platform/wm.h"

inline constexpr const char* kMainClassName = "QIRNALERT_CLASS";

// True when the command line is exactly "AppRunAtTime" (nothing before or after it).
bool IsScheduledCommandLine(int argc, const char* const* argv);
// The entry: returns the process's exit code. SIGTERM, SIGINT and SIGHUP end the run as closing
// its screen does. An interactive start while a scheduled run holds the program asks that run to
// give way and follows it, or tells the user why it cannot.
int WinMain(int argc, const char* const* argv);

// What the main window works on while it lives: the run, its last evaluation of the case feed
// and whether the run has begun. The window carries it as its own object (CreateHiddenWindow's
// data); WinMain hands its own.
struct MainRun {
  RunContext& context;
  CaseSummary& cases;
  // The run has begun and cancelled the pending start: however it ends, its end registers the next.
  bool begun = false;
};

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The scheduled check of the stored position: when a position and its date are stored, fetch the
// feed (fresh only), evaluate it into cases and open the alert screen when a case is near.
void CheckStoredPosition(RunContext& run, CaseSummary* cases);

// A scheduled run that waits for the receiver: the position has arrived, so the receiver's watch
// ends and the run closes once the position has been handled.
void EndReceiverWait(wm::HWND window);
