#include "gps/receiver.h"

std::atomic<std::int32_t> ReceiverState{Idle};

void SetReceiverStateWhileOn(std::int32_t state) {
  std::int32_t current = ReceiverState.load();
  while (current != Idle && current != NotFound && current != NoSatellites &&
         !ReceiverState.compare_exchange_weak(current, state)) {
  }
}
