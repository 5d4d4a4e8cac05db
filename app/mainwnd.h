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

// What the main window works on while it lives: the run and its last evaluation of the case
// feed. WinMain attaches its own.
struct MainRun {
  RunContext* context = nullptr;
  CaseSummary* cases = nullptr;
};
void AttachMainRun(MainRun run);

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The scheduled check of the stored position: when a position and its date are stored, fetch the
// feed (fresh only), evaluate it into cases and open the alert screen when a case is near.
void CheckStoredPosition(RunContext& run, CaseSummary* cases);

// Whether a scheduled run waits for the receiver (from the start of the wait until the main
// window is destroyed).
bool WaitingForReceiver();

// A scheduled run that waits for the receiver: the position has arrived, so the receiver's watch
// ends and the run closes once the position has been handled.
void EndReceiverWait(wm::HWND window);
