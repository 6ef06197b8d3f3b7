#pragma once
// One synthesizer voice as the engine sees it: its playing state, note and
// channel. It renders through its voice core; until cores exist a voice
// sounds nothing and ends as soon as it is released.
#include <cstdint>

namespace vxnode {

struct TestParams;

class PolyTestVoice {
public:
  // Voice states.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kStarted = 1;
  static constexpr std::uint8_t kHeld = 2;
  static constexpr std::uint8_t kReleased = 3;
  static constexpr std::uint8_t kFinished = 4;

  virtual ~PolyTestVoice() = default;
  virtual void prepare(int maxBlock, double sampleRate) {
    (void)maxBlock;
    sampleRate_ = sampleRate;
  }
  virtual void reset() { clear_(); }
  virtual void noteOn(int note, float velocity, int channel, std::uint64_t stamp) {
    note_ = note;
    velocity_ = velocity;
    channel_ = channel;
    startStamp_ = stamp;
    state_ = kStarted;
    gate_ = 1;
  }
  virtual void noteOff(float releaseVelocity) {
    (void)releaseVelocity;
    gate_ = 0;
    // Without a voice core there is no release tail to play.
    state_ = kFinished;
  }
  virtual void kill() { clear_(); }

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
};

} // namespace vxnode
