// The GPS receiver: port search, reader thread and the state they share with the location page.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/wm.h"

enum ReceiverStateValue : std::int32_t {
  Idle = 0,
  Searching = 1,
  Connecting = 2,
  NotFound = 3,
  Running = 4,
  NoSatellites = 5,
  RmcDecoded = 6,
  GgaDecoded = 7,
};
extern std::atomic<std::int32_t> ReceiverState;
// The window that hosts the receiver's timers 2, 3 and 4 and shows its status in control 1007.
extern wm::HWND gpsStatusWindow;

enum : std::uintptr_t { SearchTimer = 2, ConnectTimer = 3, SatelliteTimer = 4 };

// Treats Idle, NotFound and NoSatellites as a receiver that is off.
inline bool ReceiverIsOn() {
  const auto s = ReceiverState.load();
  return s != Idle && s != NotFound && s != NoSatellites;
}

void StartReceiver();
bool StopReceiver();
void ContinuePortSearch();
void CheckRememberedPort();
void SatelliteTimeout();
