/*
 * Changes the state shared with the user-interface thread from the reader thread, and only while
 * the receiver is on, so a switch-off is never undone.
 */
#include "gps/receiver_state.h"

void ReceiverState::SetWhileOn(std::int32_t state) {
  std::int32_t current = value_.load();
  // A failed exchange reloads current, so the loop ends once the swap succeeds or the state has
  // turned off.
  while (IsOnValue(current) && !value_.compare_exchange_weak(current, state)) {
  }
}

void ReceiverState::Follow(FixFinding finding) {
  switch (finding) {
    case FixFinding::Stale:
      SetWhileOn(Running);
      break;
    case FixFinding::Rmc:
      SetWhileOn(RmcDecoded);
      break;
    case FixFinding::Gga:
      SetWhileOn(GgaDecoded);
      break;
    case FixFinding::None:
      break;
  }
}
