#pragma once
// The one floating-point mode of audio and engine code: flush-to-zero,
// denormals-are-zero, all exceptions masked, round to nearest. The sticky
// exception flags and the upper half of the caller's word are kept. The
// scope sets it for its lifetime and restores the caller's word on every
// exit; the host's audio callback, the engine's audio entries and the
// editor thread's calls into engine code all hold one.
#include <cstdint>
#include <xmmintrin.h>

namespace iplug {

inline constexpr std::uint32_t kFpuKeepMask = 0xFFFF003Fu;
inline constexpr std::uint32_t kFpuEngineBits = 0x9FC0u;

// The engine's control word derived from a caller's word.
constexpr std::uint32_t engineFpuWord(std::uint32_t callerWord) { return (callerWord & kFpuKeepMask) | kFpuEngineBits; }

// Sets the engine's word, writing it only when it differs; returns the old one.
inline std::uint32_t setEngineFpuMode() {
  const std::uint32_t saved = _mm_getcsr();
  const std::uint32_t want = engineFpuWord(saved);
  if (want != saved) _mm_setcsr(want);
  return saved;
}

class ScopedFlushToZero {
public:
  ScopedFlushToZero() : saved_(setEngineFpuMode()) {}
  ~ScopedFlushToZero() {
    if (_mm_getcsr() != saved_) _mm_setcsr(saved_);
  }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
  std::uint32_t saved_;
};

} // namespace iplug
