#pragma once
// The global modulation matrix: the live list of routes rebuilt every
// sub-block on the audio thread, a snapshot of it for the editor, the
// wavetable windows of the eight LFOs and the remap curve bank. Evaluation
// sums, per destination, the offset of every route and three bookkeeping
// sums: the magnitude of the possible modulation and the bounds of its range.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/core/ModIds.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

// One route, copied and compared as a whole.
struct ModSlot {
  std::uint8_t source = 0;
  std::uint16_t dest = 0;
  float depth = 0.0f;
  std::uint8_t polarity = 0; // non-zero: re-centre a unipolar source
  std::uint8_t stereo = 0;
  std::int8_t remap = -1;    // curve 0..15, -1 none
  float curve = 0.0f;
  std::uint8_t depthModSource = 0;
  float depthModAmount = 0.0f;
  std::uint8_t bypass = 0;
};

// Whether a route takes one of a voice's modulation slots: it is on, has a
// depth or a depth modulation, and both ends have a voice form. The modes
// are the run modes of envelopes 4..6.
bool routeNeedsVoiceSlot(const ModSlot& r, int env4Mode, int env5Mode, int env6Mode);
// The modulation slots of a voice: the first routes that need one take them.
inline constexpr int kVoiceSlots = 96;

// Where an evaluation also sums the routes the voices do not apply
// themselves (those that take none of their slots), with the envelope
// modes that decide which routes do.
struct VoiceShare {
  float* out = nullptr;
  int env4Mode = 0, env5Mode = 0, env6Mode = 0;
};

// The exponential curve of a route, worked out once from its curve amount:
// the scaled amount c and the normaliser of the branch in force (flat when
// the curve is 0, NaN or too small to bend).
struct ModCurve {
  enum Kind : std::uint8_t { kFlat = 0, kRising, kFalling };
  std::uint8_t kind = kFlat;
  float c = 0.0f;
  float norm = 1.0f;
};
ModCurve modCurveOf(float curve);

// The per-route shaping: re-centring, exponential curve and remap curve.
// bank holds 16 curves of 128 floats, or is null.
float shapeModValue(float x, std::uint8_t polarity, float curve, int remap, const float* bank);
float shapeModValue(float x, std::uint8_t polarity, const ModCurve& curve, int remap, const float* bank);
// The same law on eight lanes; each lane equals the scalar result.
vxsimd::F8 shapeModValue(vxsimd::F8 x, std::uint8_t polarity, const ModCurve& curve, int remap, const float* bank);

class ModMatrix {
public:
  static constexpr int kRemapCurves = 16;
  static constexpr int kRemapPoints = 128;
  static constexpr int kNumDestinations = kNumModDests;
  static constexpr int kNumSources = kNumModSources;
  static constexpr int kNumLfos = 8;
  static constexpr int kMaxLiveRoutes = 1024;

  ModMatrix();

  // Sums every route into the caller's arrays (zeroed by the caller). The
  // optional arrays may be null; low and high go together. With `share`,
  // the offsets of the routes no voice slot takes are also summed there.
  void evaluateWithAbs(const float* srcValue, float* offsetOut, float* absOut, const std::uint8_t* srcBipolar,
                       float* lowOut, float* highOut, const float* srcScale, const VoiceShare* share = nullptr) const;

  // Attaches the remap bank (null for none) and recomputes the 16 peaks.
  void setRemapBank(const float* bank);
  // Attaches a bank whose peaks were computed with it (audio thread).
  void setRemapBankWithPeaks(const float* bank, const float* peaks);
  const float* remapBank() const { return remapBank_; }
  float remapPeak(int curve) const;

  // LFO wavetable windows, set by the engine each sub-block.
  void setLfoWindow(int lfo, float start, float end);
  void setWindowActive(std::uint8_t on) { windowActive_ = on; }
  std::uint8_t windowActive() const { return windowActive_; }

  // Live list: audio thread only. Refilled without allocating up to the
  // reserved capacity.
  std::vector<ModSlot>& liveSlots() { return live_; }
  const std::vector<ModSlot>& liveSlots() const { return live_; }
  // Copies the live list into the snapshot when they differ and the
  // snapshot mutex is free; false when the try-lock failed.
  bool publishSnapshot();

  // A copy of the snapshot, under its mutex (editor threads).
  std::vector<ModSlot> slotsCopy() const;
  // Makes room for n routes in both lists without changing them.
  void reserveSnapshot(int n);

  static bool sameSlots_(const std::vector<ModSlot>& a, const std::vector<ModSlot>& b);
  static int lfoIdxOfSrc_(int source) { return lfoIndexOfSource(source); }

private:
  std::array<float, kNumLfos> windowStart_{};
  std::array<float, kNumLfos> windowEnd_{};
  std::uint8_t windowActive_ = 0;
  std::vector<ModSlot> live_;
  mutable std::mutex snapshotMutex_;
  std::vector<ModSlot> snapshot_;
  const float* remapBank_ = nullptr;
  std::array<float, kRemapCurves> remapPeaks_{};
};

} // namespace vxnode
