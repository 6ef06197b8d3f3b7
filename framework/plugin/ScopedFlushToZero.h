#pragma once
// Sets flush-to-zero and denormals-are-zero for the lifetime of the object
// and restores the caller's floating-point control word on exit. Every
// audio-thread entry holds one so denormal tails never reach the CPU's slow path.
#include <xmmintrin.h>

namespace iplug {

class ScopedFlushToZero {
public:
  static constexpr unsigned kFtzDazBits = 0x8040u; // FTZ (bit 15) | DAZ (bit 6)

  ScopedFlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtzDazBits); }
  ~ScopedFlushToZero() { _mm_setcsr(saved_); }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
  unsigned saved_;
};

} // namespace iplug
