#pragma once
// One synthesizer voice as the engine sees it: its playing state, note and
// channel. It plays on one lane of a voice core; a voice without a core
// sounds nothing and ends as soon as it is released.
#include <cstdint>

namespace vxnode {

struct TestParams;
class PolyVoiceCore;

class PolyTestVoice {
public:
  // Voice states.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kStarted = 1;
  static constexpr std::uint8_t kHeld = 2;
  static constexpr std::uint8_t kReleased = 3;
  static constexpr std::uint8_t kFinished = 4;
  // Output level the voice mixes at once its gain has settled.
  static constexpr float kOutputLevel = 0.7f;

  virtual ~PolyTestVoice() = default;
  virtual void prepare(int maxBlock, double sampleRate) {
    (void)maxBlock;
    sampleRate_ = sampleRate;
  }
  virtual void reset();
  virtual void noteOn(int note, float velocity, int channel, std::uint64_t stamp);
  virtual void noteOff(float releaseVelocity);
  virtual void kill();

  // ---- voice core binding and output mixing ---------------------------------
  // Binds the voice to a lane of a core (null: no core).
  void bindCore(PolyVoiceCore* core, int lane) {
    core_ = core;
    lane_ = lane;
  }
  PolyVoiceCore* core() const { return core_; }
  int lane() const { return lane_; }
  // Derives the voice's three seeds and six random offsets from its global index.
  void setGlobalVoiceIdx(int index);
  int globalVoiceIdx() const { return globalIdx_; }
  std::uint32_t seed(int i) const { return seeds_[i]; }
  float randomOffset(int i) const { return offsets_[i]; }
  // Adds the voice's lane of the core's eight lane buffers into the eight
  // buses, then derives the voice state from its envelopes and frees the lane
  // once its sound has died away. Audio thread, after the core rendered.
  void postCoreRenderPerOsc(const float* const* lanes, float* const* buses, int n);
  // Takes over the other voice's core shadows (the patch voice changed).
  void inheritCoreShadowsFrom(const PolyTestVoice& other);
  // Core-wide and per-lane patch application, before the core renders.
  void snapCoreShadows_();
  void applyPatchCore_();
  void applyPatchLane_(bool fromRender);
  // Per-chunk patch smoothing coefficient: 1 - 0.7^(len / standard chunk), memoised.
  float chunkSmoothingCoef(int len);
  void setChunkLength(int len) { chunkLength_ = len; }
  double sampleRate() const { return sampleRate_; }
  float outputGain() const { return gainA_; }
  float droneGain() const { return gainB_; }
  float width() const { return width_; }

  // A voice sounds while its state, bit 2 masked off, is not 0.
  bool sounding() const { return (state_ & ~std::uint8_t{4}) != 0; }
  // A voice is active while it is neither free nor finished.
  bool active() const { return state_ != kFree && state_ != kFinished; }

  std::uint8_t state() const { return state_; }
  std::uint8_t gate() const { return gate_; }
  std::uint8_t droneNote() const { return droneNote_; }
  void setDroneNote(bool d) { droneNote_ = d ? 1 : 0; }
  int note() const { return note_; }
  int channel() const { return channel_; }
  float velocity() const { return velocity_; }
  std::uint64_t startStamp() const { return startStamp_; }
  std::int32_t layerIndex() const { return layerIndex_; }
  void setLayerIndex(int l) { layerIndex_ = l; }
  void setParams(TestParams* p) { params_ = p; }
  TestParams* params() const { return params_; }

  // Sustain bookkeeping of the voice manager: the key is up but a pedal holds it.
  bool sustained = false;
  bool sostenutoLatched = false;

private:
  static constexpr int kMemoSize = 4;
  void clear_() {
    state_ = kFree;
    gate_ = 0;
    droneNote_ = 0;
    note_ = -1;
    channel_ = 0;
    sustained = false;
    sostenutoLatched = false;
  }

  TestParams* params_ = nullptr;
  double sampleRate_ = 44100.0;
  std::uint64_t startStamp_ = 0;
  float velocity_ = 0.0f;
  int note_ = -1;
  int channel_ = 0;
  std::int32_t layerIndex_ = 0;
  std::uint8_t state_ = kFree;
  std::uint8_t gate_ = 0;
  std::uint8_t droneNote_ = 0;
  std::uint8_t droneTone_ = 0;

  // Core binding, seeds and mixing state.
  PolyVoiceCore* core_ = nullptr;
  std::int32_t lane_ = -1;
  std::int32_t globalIdx_ = 0;
  std::uint32_t seeds_[3] = {};
  float offsets_[6] = {};
  std::int32_t chunkLength_ = 0;
  float gainA_ = 1.0f;
  float gainB_ = 1.0f;
  float width_ = 1.0f;
  // Memo of per-chunk smoothing coefficients: keys and values, the rate and length they hold for.
  float memoKey_[kMemoSize] = {};
  float memoValue_[kMemoSize] = {};
  std::int32_t memoCount_ = 0;
  double memoRate_ = 0.0;
  std::int32_t memoLen_ = -1;
};

} // namespace vxnode
