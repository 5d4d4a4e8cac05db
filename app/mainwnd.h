// The program's entry and its main window, which is never shown: its creation carries out the
// whole run.
#pragma once

#include <optional>

#include "geo/cases.h"
#include "gps/receiver.h"
#include "net/run_context.h"
#include "platform/wm.h"

inline constexpr const char* kMainClassName = "QIRNALERT_CLASS";

// True when the command line is exactly "AppRunAtTime" (nothing before or after it).
bool IsScheduledCommandLine(int argc, const char* const* argv);
// The entry: returns the process's exit code. SIGTERM, SIGINT and SIGHUP end the run as closing
// its screen does. An interactive start while a scheduled run holds the program asks that run to
// give way and follows it, or tells the user why it cannot.
int WinMain(int argc, const char* const* argv);

// A scheduled run's wait for the receiver: the receiver, which runs on the main window's timers,
// and the main window's own two, the watch that notices that the receiver has given up and the
// limit that ends a wait the receiver never ends.
struct ReceiverWait {
  Receiver receiver;
  wm::TimerId watch = 0;
  wm::TimerId limit = 0;
};

// What the main window works on while it lives: the run, its last evaluation of the case feed,
// whether the run has begun and its wait for the receiver. The window carries it as its own
// object (CreateHiddenWindow's data); WinMain hands its own.
struct MainRun {
  MainRun(RunContext& run, CaseSummary& summary) : context(run), cases(summary) {}

  RunContext& context;
  CaseSummary& cases;
  // The run has begun and cancelled the pending start: however it ends, its end registers the next.
  bool begun = false;
  // A scheduled run's wait for the receiver: made when the wait begins, gone with the main window.
  std::optional<ReceiverWait> receiverWait;

  bool WaitingForReceiver() const { return receiverWait.has_value(); }
};

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam);

// The scheduled check of the stored position: when a position and its date are stored, fetch the
// feed (fresh only), evaluate it into cases and open the alert screen when a case is near.
void CheckStoredPosition(RunContext& run, CaseSummary* cases);

