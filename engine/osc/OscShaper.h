#pragma once
// The oscillator shapers of one voice core: a per-sample nonlinearity on each
// oscillator's stereo output in every lane ("Off", "Clip", "Fold", "Crush",
// "FM"), with
// - a gap on a type change while notes sound: the wet part fades out over
//   2 ms, the type switches at the bottom and the wet part fades back in;
// - oversampling by 2, 4 or 8 for "Clip", "Fold" and "FM" through cascaded
//   2x half-band stages;
// - path matching: while any oscillator shapes oversampled, the others pass
//   the same filters unshaped so every oscillator of the core has the same
//   delay; moving into or out of the filtered path crossfades.
// Runs on the thread that renders the core; setters run between blocks.
#include "engine/core/Halfband.h"
#include "framework/dsp/HalfBand.h"

#include <immintrin.h>

#include <cstdint>

namespace vxnode {

class OscShaper {
public:
  static constexpr int kOscs = 3;
  static constexpr int kLanes = 8;
  static constexpr int kMaxFactor = 8;
  static constexpr int kTaps = 12;
  enum Type { kOff = 0, kClip = 1, kFold = 2, kCrush = 3, kFm = 4 };
  static constexpr float kMinAmount = 1e-4f;

  // One lane's oversampler of both channels: up 1->2, 2->4, 4->8 and down
  // 2->1, 4->2, 8->4. Every stage is the half-band of framework/dsp/HalfBand.h
  // with the left and right channels' even and odd chains side by side in one
  // four-float vector (the stereo stage of engine/core/Halfband.h, with the
  // same coefficients), so each channel gets the scalar stage's samples bit
  // for bit at a quarter of the operations.
  class OscNlOs {
  public:
    void clear();
    // Writes `factor` samples of each channel (2, 4, or 8 for any other value).
    void up(float left, float right, float* outL, float* outR, int factor);
    // Reads `factor` samples of each channel and gives one of each.
    void down(const float* inL, const float* inR, int factor, float& left, float& right);

  private:
    using Stage = HalfbandStereoT<Halfband12>;
    Stage up_[3];
    Stage down_[3]; // 2->1, 4->2, 8->4
  };

  // The coefficients every stage uses.
  static const double kHalfBandCoefs[kTaps];

  void prepare(double sampleRate);
  // Ends every gap and snaps the path weights (the core's reset).
  void reset();
  // A lane starts in a core with no active lane: a fading-out gap commits its
  // type and every gap ends.
  void endGapsForSilentCore();

  void setOscDistortion(int osc, int type, float amount, bool anyLaneActive);
  void setDistOversample(int factor);
  void applyOscDistType_(int osc, int type, bool anyLaneActive);
  void updateVoiceHasOsDist_(bool typesChanged, bool anyLaneActive);
  void distGapAdvance_(bool anyLaneActive);
  void osMatchAdvance_();
  void applyOscDistortion_(int lane, int osc, float& left, float& right);

  // The whole shaper stage of one lane and oscillator on one stereo sample,
  // with the lane's smoothed amount in laneDistAmount.
  void process(int lane, int osc, float& left, float& right);
  // Moves laneDistAmount toward clamp(oscDistAmount + mod, 0, 1).
  void smoothAmount(int lane, int osc, float mod, float coef);

  // Core-wide.
  double sampleRate = 48000.0;
  int distOversample = 1;
  bool voiceHasOsDist = false;
  int distGapLen = 96;
  bool distGapPending = false;
  int osPathFadeLen = 96;
  bool osMatchPending = false;
  bool laneDistSettled = false;

  // Per oscillator.
  int oscDistType[kOscs] = {};
  float oscDistAmount[kOscs] = {};
  int distGapState[kOscs] = {};
  int distGapRemain[kOscs] = {};
  int distPendingType[kOscs] = {};
  float distGapGain[kOscs] = {1.0f, 1.0f, 1.0f};
  float distGapFrom[kOscs] = {1.0f, 1.0f, 1.0f};
  float distGapTo[kOscs] = {1.0f, 1.0f, 1.0f};
  float osPathLevel[kOscs] = {};
  float osPathFrom[kOscs] = {};
  float osPathTo[kOscs] = {};
  int osPathRemain[kOscs] = {};

  // Per lane and oscillator.
  float laneDistAmount[kLanes][kOscs] = {};
  float distPrevL[kLanes][kOscs] = {};
  float distPrevR[kLanes][kOscs] = {};
  float clipAmountCache[kLanes][kOscs] = {};
  float clipNorm[kLanes][kOscs] = {};
  float crushAmountCache[kLanes][kOscs] = {};
  float crushLevels[kLanes][kOscs] = {};
  int crushHold[kLanes][kOscs] = {};
  std::uint32_t crushCounter[kLanes][kOscs] = {};
  float crushHeldL[kLanes][kOscs] = {};
  float crushHeldR[kLanes][kOscs] = {};
  float crushPrevQL[kLanes][kOscs] = {};
  float crushPrevQR[kLanes][kOscs] = {};
  float fmFb1L[kLanes][kOscs] = {};
  float fmFb1R[kLanes][kOscs] = {};
  float fmFb2L[kLanes][kOscs] = {};
  float fmFb2R[kLanes][kOscs] = {};
  // The FM sine's previous phase and its cosine, per channel: the sine is
  // averaged over the phase moved since the last sample.
  float fmPhaseL[kLanes][kOscs] = {};
  float fmPhaseR[kLanes][kOscs] = {};
  float fmCosL[kLanes][kOscs] = {};
  float fmCosR[kLanes][kOscs] = {};

  OscNlOs oscNlOs[kOscs][kLanes];

private:
  void clearOsc_(int osc);
  void clearAll_();
  int gapLength_() const;
  void setCaches_(int lane, int osc);
};

} // namespace vxnode
