/*
 * Replaces the global operator new and delete, and pugixml's allocation functions, with a pair
 * that wraps malloc and free and keeps two atomic byte counts: what is held now and the highest
 * count reached. Counts use malloc_usable_size, so they include the allocator's rounding. The peak
 * can be restarted at the current count.
 */
#include "bench/geo/allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <pugixml.hpp>

namespace {

std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

void* Allocate(std::size_t size) {
  // A zero-byte request still gets its own block, as operator new must return a distinct non-null
  // pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  const std::size_t now = current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peak.load();
  // Raises the peak only while this count exceeds it; a failed exchange reloads seen and retries,
  // so concurrent raises keep the larger value.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  current.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

// pugixml takes its allocator before any document exists.
const bool installed = [] {
  pugi::set_memory_management_functions(Allocate, Release);
  return true;
}();

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace allocation_counter {

std::size_t Current() { return current.load(); }
void ResetPeak() { peak.store(current.load()); }
std::size_t Peak() { return peak.load(); }

}  // namespace allocation_counter
