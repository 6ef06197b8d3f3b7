#pragma once
// Floating-point mode of every audio-thread entry: flush-to-zero,
// denormals-are-zero, all exceptions masked, round to nearest. The sticky
// exception flags and the upper half of the caller's word are kept.
#include <cstdint>
#include <xmmintrin.h>

namespace vxnode {

inline constexpr std::uint32_t kFpuKeepMask = 0xFFFF003Fu;
inline constexpr std::uint32_t kFpuEngineBits = 0x9FC0u;

// The engine's control word derived from a caller's word.
constexpr std::uint32_t engineFpuWord(std::uint32_t callerWord) {
  return (callerWord & kFpuKeepMask) | kFpuEngineBits;
}

// Sets the engine's word, writing it only when it differs; returns the old one.
inline std::uint32_t setEngineFpuMode() {
  const std::uint32_t saved = _mm_getcsr();
  const std::uint32_t want = engineFpuWord(saved);
  if (want != saved) _mm_setcsr(want);
  return saved;
}

// True while the current thread runs an audio-thread entry of an engine.
bool onAudioThread();

// Held by every audio-thread entry (block, MIDI message, reset): sets the
// engine's floating-point mode, marks the thread as the audio thread, and
// restores both on every exit, also when a stage throws.
class AudioThreadScope {
public:
  AudioThreadScope();
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
  std::uint32_t savedWord_;
  bool wasAudio_;
};

} // namespace vxnode
