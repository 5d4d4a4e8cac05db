// What one run of the program is: how it was started, its main window, the folder of its
// executable, the internet access its last connection found and how long its alarm lasts. The
// program's entry owns it and hands it to the main window and the pieces that fetch and show.
#pragma once

#include <string>

#include "net/connection.h"
#include "platform/wm.h"

// The program's name: the main window's title and the sender of its notices.
inline constexpr const char* kMainWindowTitle = "Morvane Tessvik";

// How the program was started: by the user, or by the system at a registered time (the command
// line "AppRunAtTime"), when message boxes and status texts stay silent.
enum class RunMode { Interactive, Scheduled };

// When the program's screen opens: at the start, or only with the alert of a scheduled start, so
// that a scheduled check that finds nothing shows nothing at all.
enum class ScreenOpening { AtStart, WithTheAlert };

// How long the alert's sound and blinking last (60 s).
inline constexpr unsigned kAlarmDurationMs = 60000;

struct RunContext {
  RunMode mode = RunMode::Interactive;
  ScreenOpening screen = ScreenOpening::AtStart;
  // The main window; none while the run inside its creation takes place.
  wm::HWND mainWindow = nullptr;
  // The folder of the running executable, ending in "/".
  std::string programFolder;
  // How traffic left the machine at the last connection.
  InternetAccess access;
  // How long the alert's sound and blinking last; QIRN_ALARM_SECONDS and tests shorten it.
  unsigned alarmMs = kAlarmDurationMs;

  bool Scheduled() const { return mode == RunMode::Scheduled; }
};
