#pragma once
// The stereo impulse-response convolver of the reverb and the sampler layer.
// It adds no latency: the first 64 taps are convolved directly, sample by
// sample, and the rest of the response in partitions that grow with their
// distance from the start (64 samples four times, then two each of 128, 256,
// ... up to 4096, then 4096 to the end), each an overlap-save convolution
// with a frequency-domain delay line. A partition's work is spread evenly
// over the 64-sample ticks between its input block's end and the moment its
// output is due, so no block carries more than a share of the long
// partitions.
//
// The response lives in one of four slots so that a loader thread can
// prepare a new one while the audio thread keeps convolving with the
// current one; a slot holds its own spectra and delay lines, sized for its
// response. A new response starts from silence. The result is mixed with
// the dry signal at a smoothed wet amount.
//
// Spectra are real transforms of 2S samples for a partition of S, kept split
// (S real parts, then S imaginary parts; bin 0 carries DC in its real and
// Nyquist in its imaginary part), so the multiply-accumulate runs on plain
// vectors.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vxnode {

class VXConvolver {
public:
  // Taps convolved directly; also the tick of the partitioned part.
  static constexpr int kHead = 64;
  static constexpr int kMaxPartition = 4096;
  static constexpr int kSlots = 4;
  // Longest response kept, in seconds at the engine rate: every response the
  // engine keeps (250,000 frames) at a rate of 20.8 kHz or more fits whole.
  static constexpr double kCapacitySeconds = 12.0;
  // Length of the fade applied to a response cut at the capacity.
  static constexpr int kTruncFade = 256;
  // Stages of partitions: 64, 128, ..., 4096.
  static constexpr int kMaxStages = 7;

  VXConvolver();
  ~VXConvolver();
  VXConvolver(const VXConvolver&) = delete;
  VXConvolver& operator=(const VXConvolver&) = delete;

  // Sizes the convolver for a rate (never while the audio thread is inside
  // processInPlace); a change of rate empties every slot, so owners load
  // their response again. Ends with reset().
  void init(double rate);
  // Prepares a response in a free slot and publishes it (any non-audio
  // thread). A null left pointer or frames <= 0 clears the response; a null
  // right pointer uses the left samples for both channels; irRate <= 0 means
  // the samples are already at the engine rate.
  void loadIR(const float* left, const float* right, int frames, double irRate);
  // Clears the streaming state; keeps the responses and the wet factor.
  void reset();
  // Any thread: asks the audio thread to reset at the start of its next call.
  void requestReset() { resetRequest.store(1, std::memory_order_release); }
  // Convolves a stereo block in place and mixes it with the dry signal.
  void processInPlace(float* left, float* right, int n, float wet);

  // True when the published slot holds a response.
  bool hasResponse() const { return slots_[publishedSlot_.load(std::memory_order_acquire)].length.load(std::memory_order_acquire) > 0; }
  // Samples of the published response at the engine rate.
  int responseLength() const { return slots_[publishedSlot_.load(std::memory_order_acquire)].length.load(std::memory_order_acquire); }
  int capacity() const { return capacitySamples_; }
  double rate() const { return sampleRate_; }
  // Samples by which the convolved signal lags the input: none.
  static constexpr int latency() { return 0; }

  std::atomic<std::uint8_t> resetRequest{0};
  float wetSmoothed = 0.0f;
  bool snapWet = true;

private:
  struct Aligned {
    std::size_t pageBytes; // a page mapping of this many bytes, or 0 for a heap block (value-initialised)
    void operator()(float* p) const;
  };
  using Buffer = std::unique_ptr<float[], Aligned>;
  static Buffer alloc_(std::size_t floats);
  // A memory of the stream (rings, accumulators, work): zero-filled pages
  // that cost resident memory only once the convolver runs, so a convolver
  // that never gets a response holds none.
  static Buffer streamAlloc_(std::size_t floats);
  // Makes the stream memories resident off the audio thread, before a
  // response it will run with is published.
  void populateStream_() noexcept;

  // One size of partition: `count` partitions of `size` samples covering the
  // response from `offset` on (counted after the directly convolved head).
  struct Stage {
    int size = 0;
    int count = 0;
    int offset = 0;
    std::size_t first = 0; // floats before its first spectrum in the slot's arrays
  };
  struct Slot {
    std::atomic<int> length{0};
    // Counts the responses this slot has held, so a slot filled anew while
    // the audio thread looked away is still told apart.
    std::uint32_t serial = 0;
    int stages = 0;
    Stage stage[kMaxStages];
    Buffer head[2];     // the first taps, last tap first
    Buffer spectra[2];  // partition spectra, stage after stage
    Buffer lines[2];    // delay lines of input spectra, laid out alike
    std::size_t floats = 0;
  };
  // What the audio thread keeps per stage between ticks.
  struct StageRun {
    int newest = 0;    // delay-line index of the newest spectrum
    int filled = 0;    // spectra written since the streaming state was cleared
    int units = 0;     // work units of the current period, 0 when none runs
    int done = 0;      // of which done
    std::int64_t block = 0; // input block of the current period
    float dc[2] = {}, nyquist[2] = {};
  };

  static int layout_(int tail, Stage* out);
  void clearStreamState_();
  void tick_(const Slot& s);
  void unit_(const Slot& s, int k, int u);

  double sampleRate_ = 48000.0;
  int capacitySamples_ = 0;
  std::mutex slotMutex_;
  Slot slots_[kSlots];
  std::atomic<int> publishedSlot_{0};
  std::atomic<int> slotInUse_{0};
  // The slot whose response the streaming state below belongs to.
  int streamSlot_ = -1;
  std::uint32_t streamSerial_ = 0;

  StageRun run_[kMaxStages];
  Buffer accum_[kMaxStages][2];
  Buffer headLine_[2];  // the last kHead inputs, written twice so they read contiguously
  int headPos_ = 0;
  Buffer history_[2];   // input ring for the partitions' transforms
  Buffer out_[2];       // output ring the partitions add into
  Buffer work_;
  Buffer scratch_;
  std::int64_t time_ = 0; // input samples since the streaming state was cleared
  std::int64_t ticks_ = 0;
  int tickPos_ = 0;
  bool dirty_ = false;
};

} // namespace vxnode
