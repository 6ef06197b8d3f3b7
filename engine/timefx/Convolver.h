#pragma once
// The stereo impulse-response convolver of the reverb and the sampler layer:
// uniformly partitioned overlap-save convolution in blocks of 512 samples,
// with the response held in one of four slots so that a loader thread can
// prepare a new response while the audio thread keeps convolving with the
// current one. The result is mixed with the dry signal at a smoothed wet
// amount, the dry path delayed by the same 512 samples while the convolver
// is engaged.
//
// Spectra are real transforms of 1024 samples, kept split (512 real parts,
// then 512 imaginary parts; bin 0 carries DC in its real and Nyquist in its
// imaginary part), so the multiply-accumulate over the partitions runs on
// plain vectors.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vxnode {

class VXConvolver {
public:
  static constexpr int kBlock = 512;
  static constexpr int kFft = 1024;
  // Floats per stored spectrum: 512 real parts, then 512 imaginary parts.
  static constexpr int kSpectrum = kFft;
  static constexpr int kSlots = 4;
  // Capacity in seconds: 65,536 samples at 48 kHz.
  static constexpr double kCapacitySeconds = 1.3653333333333333;
  static constexpr int kDefaultPartitions = 128;
  // Length of the fade applied to a response cut at the capacity.
  static constexpr int kTruncFade = 256;

  VXConvolver();
  ~VXConvolver();
  VXConvolver(const VXConvolver&) = delete;
  VXConvolver& operator=(const VXConvolver&) = delete;

  // Sizes the convolver for a rate (may allocate; never while the audio
  // thread is inside processInPlace); a change of partition count empties
  // every slot. Ends with reset().
  void init(double rate);
  // Prepares a response in a free slot and publishes it (any non-audio
  // thread). A null left pointer or frames <= 0 clears the response; a null
  // right pointer uses the left samples for both channels; irRate <= 0 means
  // the samples are already at the engine rate.
  void loadIR(const float* left, const float* right, int frames, double irRate);
  // Clears the streaming buffers; keeps the responses and the smoothed factors.
  void reset();
  // Any thread: asks the audio thread to reset at the start of its next call.
  void requestReset() { resetRequest.store(1, std::memory_order_release); }
  // Convolves a stereo block in place and mixes it with the dry signal.
  void processInPlace(float* left, float* right, int n, float wet);

  // True when the published slot holds a response.
  bool hasResponse() const {
    return slotPartitions_[publishedSlot_.load(std::memory_order_acquire)].load(std::memory_order_acquire) > 0;
  }
  int partitions() const { return numPartitions_; }
  int capacity() const { return capacitySamples_; }
  double rate() const { return sampleRate_; }

  std::atomic<std::uint8_t> resetRequest{0};
  float wetSmoothed = 0.0f;
  float engageSmoothed = 0.0f;
  bool primed = false;
  bool snapWet = true;

private:
  struct Aligned {
    void operator()(float* p) const;
  };
  using Buffer = std::unique_ptr<float[], Aligned>;
  static Buffer alloc_(std::size_t floats);

  void ensureIrBuffers_();
  void clearStreamState_();
  void clearDelayLines_();
  void processPartition(int n, int slot);
  void forward_(const float* prev, const float* cur, float* spectrum);

  double sampleRate_ = 48000.0;
  std::atomic<int> slotPartitions_[kSlots] = {};
  std::atomic<int> publishedSlot_{0};
  std::mutex slotMutex_;
  Buffer irSpectra_[kSlots][2];
  std::atomic<int> slotInUse_{0};
  Buffer inputSpectraLeft_;
  Buffer inputSpectraRight_;
  int numPartitions_ = kDefaultPartitions;
  int capacitySamples_ = kDefaultPartitions * kBlock;
  std::atomic<bool> buffersReady_{false};
  Buffer accum_;
  Buffer work_;
  Buffer blockIn_[2];
  Buffer prevBlock_[2];
  Buffer blockOut_[2];
  int fdlHead_ = 0;
  std::atomic<int> maxLoadedPartitions_{0};
  int blockPos_ = 0;
};

} // namespace vxnode
