// The receiver's eight-valued state, shared by the user-interface thread (the port search) and
// the reader thread (the wait for a position).
#pragma once

#include <atomic>
#include <cstdint>

#include "gps/nmea.h"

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

class ReceiverState {
 public:
  std::int32_t Get() const { return value_.load(); }
  void Set(std::int32_t state) { value_.store(state); }
  // Idle, NotFound and NoSatellites are a receiver that is off.
  bool IsOn() const { return IsOnValue(Get()); }
  static bool IsOnValue(std::int32_t s) { return s != Idle && s != NotFound && s != NoSatellites; }
  // The reader thread's way to change the state: it never turns a receiver that has been
  // switched off back on.
  void SetWhileOn(std::int32_t state);
  // What a decoded sentence tells: a stale fix is Running again, a decoded RMC or GGA is
  // RmcDecoded or GgaDecoded.
  void Follow(FixFinding finding);

 private:
  std::atomic<std::int32_t> value_{Idle};
};
