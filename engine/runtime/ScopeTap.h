#pragma once
// What the editor's scopes read of the output: a ring of the last 32,768
// output frames with its write position and the position after the last
// loud block, the count of sounding voices, and the output analyser (a
// spectrum of the newest frames on a log axis, two transforms long for the
// bass and short for the treble, worked out on the reader's thread). The audio thread writes with relaxed atomics and never waits.
#include <atomic>
#include <cstdint>
#include <memory>

namespace vxnode {

class ScopeTap {
public:
  static constexpr int kRingSize = 32768;
  static constexpr int kSpecBins = 256;
  // Frames of the short and the long transform.
  static constexpr int kSpecFrames = 2048;
  static constexpr int kSpecLongFrames = 8192;
  static constexpr float kLoudLevel = 3e-4f;
  static constexpr double kSpecLowHz = 20.0;
  static constexpr double kSpecHighHz = 20000.0;
  // Where the short transform takes over from the long one.
  static constexpr double kBlendLowHz = 300.0;
  static constexpr double kBlendHighHz = 700.0;

  ScopeTap();

  // Audio thread: appends a block.
  void write(const double* left, const double* right, int n);
  void setSoundingVoices(int n) { voices_.store(n, std::memory_order_relaxed); }

  // Any thread.
  std::uint64_t position() const { return pos_.load(std::memory_order_acquire); }
  std::uint64_t lastLoud() const { return loud_.load(std::memory_order_relaxed); }
  float left(std::uint64_t i) const { return left_[i & kMask].load(std::memory_order_relaxed); }
  float right(std::uint64_t i) const { return right_[i & kMask].load(std::memory_order_relaxed); }
  int soundingVoices() const { return voices_.load(std::memory_order_relaxed); }
  // Linear magnitudes 0..1 (a full-scale sine reads about 1) of kSpecBins
  // points, each 1/256 of the three decades from 20 Hz to 20 kHz, from the
  // newest frames.
  void readSpectrum(float* out, double sampleRate) const;
  // The reader took the spectrum; counts reads (the analyser stays on while
  // read). A reader's mark, so it leaves the tap itself const.
  void markSpectrumRead() const { specReads_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t spectrumReads() const { return specReads_.load(std::memory_order_relaxed); }

private:
  static constexpr std::uint64_t kMask = kRingSize - 1;
  std::unique_ptr<std::atomic<float>[]> left_;
  std::unique_ptr<std::atomic<float>[]> right_;
  std::atomic<std::uint64_t> pos_{0};
  std::atomic<std::uint64_t> loud_{0};
  std::atomic<int> voices_{0};
  mutable std::atomic<std::uint64_t> specReads_{0};
};

} // namespace vxnode
