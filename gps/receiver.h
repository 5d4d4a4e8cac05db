// The GPS receiver: port search, reader thread and the state they share with the location page.
//
// Threads: everything here runs on the user-interface thread except the reader thread, which
// only reads the port, decodes, writes the port number to the registry and hands every status
// text, timer change and accepted position to the user-interface thread (wm::PostToUi) without
// ever waiting for it. StopReceiver and every step that closes a port stop and join the reader
// thread, so no reader outlives its port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gps/nmea.h"
#include "platform/serial.h"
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
// The window that hosts the receiver's timers 2, 3 and 4.
extern wm::HWND gpsStatusWindow;

// What the receiver tells whoever started it, always on the user-interface thread and in the
// order it happened: each status text of the search and of the wait for satellites (the last one
// tells why it gave up), that it has been switched off, and the accepted position, which is
// already stored in AppSettings. A handler left empty is not called.
struct ReceiverEvents {
  std::function<void(const std::string& text)> status;
  std::function<void()> stopped;
  std::function<void(const AcceptedPosition& position)> positionFound;
};

enum : std::uintptr_t { SearchTimer = 2, ConnectTimer = 3, SatelliteTimer = 4 };

// Treats Idle, NotFound and NoSatellites as a receiver that is off.
inline bool ReceiverIsOn() {
  const auto s = ReceiverState.load();
  return s != Idle && s != NotFound && s != NoSatellites;
}
// The reader thread's way to change the state: it never turns a receiver that has been switched
// off back on.
void SetReceiverStateWhileOn(std::int32_t state);

// The port in use or remembered (-1 = none), the rate it is opened at, and the open device.
struct ReceiverPortRecord {
  std::int32_t number = -1;
  std::int32_t baudRate = 4800;
  serial::Port handle;
};
extern ReceiverPortRecord ReceiverPort;

inline constexpr std::string_view kReceiverKey = "Software\\Kestova\\GPS";
inline constexpr std::string_view kUsedPortValue = "GPS Rx used port";
inline constexpr std::string_view kUsedPortSpeedValue = "GPS Rx used port speed";

// Starts the port search; events go to the given handlers until the next start.
void StartReceiver(ReceiverEvents events);
// Opens "COMn:", sets it up and starts the reader thread on it.
bool OpenReceiverPort(std::string_view portName);
// Stops the reader thread and closes the port (true also when none was open).
bool CloseReceiverPort();
bool StopReceiver();
void ContinuePortSearch();
void CheckRememberedPort();
void SatelliteTimeout();
// The host window's WM_TIMER: runs the step of timer 2, 3 or 4; false for any other timer.
bool RunReceiverTimerStep(std::uintptr_t id);

// The periods of the search. A port that opened gets searchOpenedMs to deliver a sentence (the
// remembered port connectMs), a port that failed costs searchFailedMs, the search waits
// portWaitMs between closing one port and opening the next, and a receiver that delivers
// sentences has satelliteMs to deliver a position.
struct ReceiverTimings {
  unsigned searchOpenedMs = 7500;
  unsigned searchFailedMs = 500;
  unsigned connectMs = 10000;
  unsigned satelliteMs = 120000;
  unsigned portWaitMs = 500;
};
// Tests shorten the periods; the program never calls this.
void SetReceiverTimingsForTesting(const ReceiverTimings& timings);
