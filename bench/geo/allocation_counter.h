// Counts the bytes the process holds on the heap, through operator new and pugixml's allocator,
// and the highest count since the last reset.
#pragma once

#include <cstddef>

namespace allocation_counter {

std::size_t Current();
// Starts a new peak at the current count.
void ResetPeak();
std::size_t Peak();

}  // namespace allocation_counter
