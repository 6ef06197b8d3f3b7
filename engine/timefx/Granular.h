#pragma once
// Granular effect: records the input into a ring of about 5.46 s and plays
// up to 32 overlapping grains from it, with density, size, pitch (quantised
// to scales and number sets), spread, position, jitter, window shapes,
// reverse and octave-up grains, stretch and scrub, a grain low-pass, a
// noise texture and a freeze that stops recording.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/ZeroPages.h"

namespace vxnode::timefx {

struct GranularSettings {
  float mix = 0.0f;
  float density = 10.0f;
  float sizeMs = 80.0f;
  float pitch = 0.0f;
  float spread = 0.5f;
  float position = 0.0f;
  float jitter = 0.618f;
  bool freeze = false;
  int shape = 0;
  int quantiser = 0;
  float reverse = 0.0f;
  float stretch = 1.0f;
  float panLfoHz = 0.0f;
  float panLfoDepth = 0.0f;
  float lowPassHz = 20000.0f;
  int spawn = 0;
  float spray = 0.0f;
  float scrub = 0.0f;
  float shimmer = 0.0f;
  float texture = 0.0f;
};

class Granular {
public:
  static constexpr int kGrains = 32;
  static constexpr int kChunk = 64;
  static constexpr double kRingSeconds = 5.4613333;

  void prepare(double rate);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  void reset();
  // Stops every grain and restarts the spawn count; the recording stays.
  void stopGrains();
  // Records a block while the effect's slot is switched off, so that it
  // comes back on with what was just played (a frozen ring keeps its sound).
  // The ring must be resident: this may run on the audio thread.
  void recordWhileOff(const float* left, const float* right, int n);
  void setSettings(const GranularSettings& s);
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  bool audible() const { return set_.mix >= 0.001f || mixSmooth_ >= 0.001f; }
  // The ring still holds sound (less than a ring length of silence since).
  bool holdsSound() const { return !empty_; }
  bool frozen() const { return freezePos_ >= 0; }
  int activeGrains() const;
  // What the editor draws of grain i: whether it plays, its place 0..1 in the
  // ring, its progress 0..1 through the grain and its stereo side -1..1. Read
  // on the UI thread while the audio thread writes: a picture, not a value.
  struct GrainView {
    bool active = false;
    float pos = 0.0f, progress = 0.0f, spread = 0.0f;
  };
  GrainView grainView(int i) const;
  const GranularSettings& settings() const { return set_; }

private:
  struct Grain {
    double pos = 0.0;
    float inc = 1.0f;
    float phase = 0.0f, phaseInc = 0.0f;
    float panL = 1.0f, panR = 1.0f;
    float lpX[2] = {0, 0}, lpY[2] = {0, 0};
    float tone = 1.0f;
    float toneA[2] = {0, 0}, toneB[2] = {0, 0};
    bool active = false;
  };
  float rnd_();
  float window_(float phase) const;
  float quantise_(float p) const;
  void spawnGrain_(int offset, int ref, float s0, float dist, float span, float ratio, float spread, float jitter);
  void designLowPass_(float f);
  float readRing_(const vxmem::SilentFloats& ring, double pos) const;
  // Writes a block into the ring; `last` is its last sample above -120 dB, or -1.
  void record_(const float* left, const float* right, int n, int last);

  GranularSettings set_{};
  double rate_ = 48000.0;
  int n_ = 0, mask_ = 0;
  vxmem::SilentFloats ringL_, ringR_;
  bool dirty_ = false;
  int write_ = 0;
  float timer_ = 0.0f;
  int count_ = 0;
  float factor_ = -1.0f;
  std::uint32_t seed_ = 0xA5A5BEEFu;
  float mixSmooth_ = 0.0f, spreadSmooth_ = 0.0f, gain_ = 1.0f;
  bool gainPrimed_ = false;
  bool asleep_ = true, empty_ = true;
  int silence_ = 0;
  int freezePos_ = -1;
  float scan_ = 0.0f;
  float panPhase_ = 0.0f;
  float lpHz_ = 20000.0f;
  bool lpOff_ = true;
  float lpB0_ = 1.0f, lpB1_ = 0.0f, lpA_ = 0.0f;
  std::array<Grain, kGrains> grains_{};
};

} // namespace vxnode::timefx
