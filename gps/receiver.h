// The GPS receiver: the port search, the reader thread and the timers that drive them, reporting
// to whoever started it through events.
//
// Threads: everything here runs on the user-interface thread except the reader thread, which
// only reads the port, decodes, writes the port number to the registry and hands every status
// text, timer change and accepted position to the user-interface thread (wm::PostToUi) without
// ever waiting for it. Stop and every step that closes a port stop and join the reader thread,
// so no reader outlives its port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gps/nmea.h"
#include "gps/reader.h"
#include "gps/receiver_state.h"
#include "platform/serial.h"
#include "platform/wm.h"

// What the receiver tells whoever started it, always on the user-interface thread and in the
// order it happened: each status text of the search and of the wait for satellites (the last one
// tells why it gave up), that it has been switched off, and the accepted position, which is
// already stored in AppSettings. A handler left empty is not called.
struct ReceiverEvents {
  std::function<void(const std::string& text)> status;
  std::function<void()> stopped;
  std::function<void(const AcceptedPosition& position)> positionFound;
};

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

class Receiver {
 public:
  Receiver();
  // Stops the reader thread and the timers, telling nothing.
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Starts the port search on one-shot timers of host, which hands its WM_TIMER to
  // RunTimerStep; events go to the given handlers until the next start.
  void Start(wm::HWND host, ReceiverEvents events);
  // Switches the receiver off (state Idle): the port is closed, the timers are stopped and the
  // subscriber is told. True also when it was off.
  bool Stop();
  // The host window's WM_TIMER: runs the step of one of the receiver's timers; false for any
  // other timer.
  bool RunTimerStep(wm::TimerId id);

  std::int32_t State() const { return state_.Get(); }
  bool IsOn() const { return state_.IsOn(); }
  // The port in use or remembered (-1 = none), and whether it is open.
  std::int32_t PortNumber() const { return port_.number; }
  bool PortOpen() const { return port_.handle.IsOpen(); }

  // Tests shorten the periods, and show a page in a state without a search.
  void SetTimingsForTesting(const ReceiverTimings& timings) { timings_ = timings; }
  void SetStateForTesting(ReceiverStateValue state) { state_.Set(state); }

 private:
  // The search pauses between closing one port and opening the next on the search timer, so the
  // user-interface thread never sleeps: the pending opening is carried out when the timer fires.
  struct PendingOpening {
    bool active = false;
    bool connecting = false;  // shows "Connecting..." rather than "Searching..."
  };

  bool OpenPort();
  void ClosePort();
  // Closes the port, stops the timers and tells the subscriber; the state is left to the caller.
  void Halt();
  void KillTimers();
  // Starts timer afresh as a one-shot after delayMs.
  void Arm(wm::TimerId& timer, unsigned delayMs);
  void OpenSearchedPort();
  void PauseBeforeOpening(bool connecting);
  void ContinuePortSearch();
  void CheckRememberedPort();
  void SatelliteTimeout();
  void ReadRememberedPort();
  void TakeReport(const ReaderReport& report);
  void AcceptPosition(const AcceptedPosition& position);
  void ShowStatus(const std::string& text);
  std::int32_t NextScannedPort(std::int32_t number) const;

  wm::HWND host_ = nullptr;
  // The search step after a port's time or the pause before the next port, the end of the
  // remembered port's time, and the end of the wait for satellites (0 = not running).
  wm::TimerId searchTimer_ = 0;
  wm::TimerId connectTimer_ = 0;
  wm::TimerId satelliteTimer_ = 0;
  ReceiverEvents events_;
  ReceiverTimings timings_;
  ReceiverState state_;
  // The port in use or remembered, the rate it is opened at, and the open device.
  struct {
    std::int32_t number = -1;
    std::int32_t baudRate = 4800;
    serial::Port handle;
  } port_;
  // Counts the openings of a port; a report names the opening it came from.
  unsigned portSession_ = 0;
  // A remembered port that could not be opened: the scan that follows leaves it out (-1 = none).
  std::int32_t skippedPort_ = -1;
  PendingOpening pendingOpening_;
  // Declared after the port, so that the thread is stopped and joined before the port it reads
  // is destroyed.
  PortReader reader_;
};
