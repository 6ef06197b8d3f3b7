#pragma once
// The sampler layer as the engine drives it. It holds no zones until the
// sampler engine loads an instrument, so it never sounds; the fields the
// engine's note and MIDI paths touch are kept with their designed meaning.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace vxnode {

class PolySamplerLayer {
public:
  static constexpr int kNumKeys = 128;
  static constexpr int kPendingRingSize = 16;
  static constexpr int kMpeChannels = 17; // 0 and the MIDI channels 1..16
  static constexpr float kMaxBendCents = 9600.0f;
  static constexpr int kDefaultSustainCC = 64;
  static constexpr int kDefaultSostenutoCC = 66;

  int zoneCount() const { return zoneCount_; }
  bool anyLaneAlive() const { return false; }
  void reset() {}
  void prepare(double sampleRate) { sampleRate_ = sampleRate; }

  // Note-on with the busy flag held by the caller; reads startDelay and
  // extraTuneCents set just before the call.
  void noteOnLocked_(int note, float velocity, int channel, bool fromEngine) {
    (void)note;
    (void)velocity;
    (void)channel;
    (void)fromEngine;
  }
  void noteOff(int note, int channel, float releaseVelocity) {
    (void)note;
    (void)channel;
    (void)releaseVelocity;
  }
  // MPE bend range of a channel (0..16) in cents, each clamped 0..9600.
  void setMpeBendRangeOnChannel(int channel, float upCents, float downCents) {
    if (channel < 0 || channel >= kMpeChannels) return;
    mpeBendUpCents_[static_cast<std::size_t>(channel)] = std::clamp(upCents, 0.0f, kMaxBendCents);
    mpeBendDownCents_[static_cast<std::size_t>(channel)] = std::clamp(downCents, 0.0f, kMaxBendCents);
  }
  float mpeBendUpCents(int channel) const { return mpeBendUpCents_[static_cast<std::size_t>(channel % kMpeChannels)]; }
  float mpeBendDownCents(int channel) const { return mpeBendDownCents_[static_cast<std::size_t>(channel % kMpeChannels)]; }

  // Adds n frames into the two buses.
  void render(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }

  // Controller numbers the layer takes its sustain and sostenuto from.
  int sustainController = kDefaultSustainCC;
  int sostenutoController = kDefaultSostenutoCC;

  // Hand-over with the engine's note start: a writer that changes the zones
  // holds the busy flag; a note-on that meets it parks in the pending ring.
  std::atomic<std::uint8_t> busy{0};
  int startDelay = 0;
  float extraTuneCents = 0.0f;
  std::array<std::atomic<std::uint16_t>, kNumKeys> keyChannelMask{};
  std::array<std::uint8_t, kNumKeys> keyNoteCount{};
  std::array<std::atomic<std::uint32_t>, 4> pendingKeyMask{};
  std::array<std::atomic<std::uint32_t>, kPendingRingSize> pendingNoteOns{};
  std::atomic<std::uint32_t> pendingWrite{0};

  // Zones held; the sampler engine's loaders set it.
  int zoneCount_ = 0;

private:
  double sampleRate_ = 44100.0;
  std::array<float, kMpeChannels> mpeBendUpCents_{};
  std::array<float, kMpeChannels> mpeBendDownCents_{};
};

} // namespace vxnode
