#pragma once
// The spectral oscillator of a voice core. While an oscillator has a spectral
// morph type selected, every lane resynthesises its own single-cycle frame:
// the table frame at the sub-voices' position, analysed, morphed, band-limited
// for the highest pitch that will play it and turned back into a wave. A new
// frame is rendered every hop (7 ms) and the reader crossfades from the
// previous one over the next hop, so moving positions, pitches and amounts
// sound continuous.
//
// The sub-voices of a lane share a frame until they differ too much: when
// their pitches spread beyond 250 cents, or when spectral unison asks for it
// (grouping by wavetable position), they split into up to four groups with a
// frame, hop and crossfade each. A sub-voice that changes group fades over.
//
// The oscillator's binding and unison stack (CoreOscState) are read here, not
// owned; the frames live in the core's zero-filled page store. One core is
// rendered by one thread at a time, so nothing here is locked, and nothing
// allocates after construction.
#include "engine/osc/SpectralMorph.h"

#include <cmath>
#include <cstdint>

namespace vxnode {

struct CoreOscState;

struct SpectralOsc {
  static constexpr int kOsc = 3;
  static constexpr int kLanes = 8;
  static constexpr int kGroups = 4;
  static constexpr int kBuffers = 2;
  static constexpr int kSubVoices = 16;
  static constexpr int kFrameLength = vxspec::kFrameLength;
  static constexpr int kFrameMask = kFrameLength - 1;
  // Floats of the core's frame store: lane, oscillator, group, buffer, sample.
  static constexpr std::uint64_t kStoreFloats =
      static_cast<std::uint64_t>(kLanes) * kOsc * kGroups * kBuffers * kFrameLength;
  // The hop of a 48 kHz core until the first render computes the real one.
  static constexpr std::int32_t kConstructionHop = 336;
  static constexpr float kDefaultFormantRefHz = 21.533203125f;

  // What a group's current frame was rendered from; an unchanged key turns the
  // next render into a copy.
  struct RenderKey {
    bool valid = false;
    std::int32_t type = 0;
    std::int32_t tableVersion = 0;
    float position = 0.0f;
    float peakInc = 0.0f;
    float mipRate = 0.0f;
    float amount = 0.0f;
    float refHz = 0.0f;
    float sampleRate = 0.0f;
  };

  // ---- lifecycle ---------------------------------------------------------------
  // The core's frame store (kStoreFloats floats) that every render writes into.
  void attachFrames(float* store) { specFrames = store; }
  void prepare(double rate);
  // Every lane back to no frames, no fades and no grouping (core reset).
  void resetLanes();
  // A lane's note start: its frames are rendered afresh at the first read.
  void noteOnLane(int lane);

  // ---- setters (patch application, once per block) ------------------------------
  // Morph type 0..12 and amount 0..1 of an oscillator; switching on or off
  // fades, and the "Shepard Tone" pitch ratio rescales the running increments.
  void setOscSpecMorph(CoreOscState& st, const std::uint8_t* laneActive, int osc, int type, float amount);
  // Spectral unison: group the sub-voices by wavetable position.
  void setOscSpecUnison(const CoreOscState& st, const std::uint8_t* laneActive, int osc, bool on);
  // The "Vocode" reference frequency; kept when finite and in [1, 20000), else the default.
  void setOscSpecFormantRef(int osc, float hz);

  // ---- queries -----------------------------------------------------------------
  // The oscillator plays its spectral output: a transform is in effect and the
  // bound table has 2048-sample frames at level 0.
  bool pathActive(const CoreOscState& st, int osc) const;
  // The morph type is in effect (the table is not looked at).
  bool morphActive(int osc) const {
    const int t = specMorphType[osc];
    return t > 0 && !(specMorphNeutral[osc] && vxspec::neutralAtHalf(t));
  }
  bool grouped(int lane, int osc) const { return specUniOn[osc] || specSpread[lane][osc]; }
  // A morph fade or the ungrouping fade runs on the lane: only the per-lane read plays these.
  bool laneFading(int lane, int osc) const {
    return specFadeIn[lane][osc] > 0 || specFadeOut[lane][osc] > 0 || specUngroupFade[lane][osc] > 0;
  }
  // The last spectral frame still fades out after the morph was switched off.
  bool fadingOut(int lane, int osc) const { return specFadeOut[lane][osc] > 0 && specFrameValid[lane][osc][0]; }
  // Samples of the hop, the crossfade and every fade at the prepared rate.
  std::int32_t fadeLength() const;
  // Spread of the lane's sub-voice pitches in cents (0 when an increment is about 0).
  float pitchSpreadCents(const CoreOscState& st, int lane, int osc) const;
  // Wavetable position of a sub-voice, clamped to the oscillator's window.
  static float subPosition(const CoreOscState& st, int lane, int osc, int sub);
  // The 2048 samples of a group's buffer.
  float* frame(int lane, int osc, int group, int buffer) const {
    return specFrames + ((((lane * kOsc + osc) * kGroups + group) * kBuffers + buffer) * kFrameLength);
  }

  // ---- per-sample operations of the renders ----------------------------------------
  // Renders every group the lane's sub-voices need before a vector read;
  // false when one of them still has no frame.
  bool specPrepareLane_(const CoreOscState& st, int lane, int osc);
  // One sample of upkeep after the lane's reads: counters, hop-boundary regrouping.
  void specAdvance_(const CoreOscState& st, int lane, int osc);
  // Upkeep of a lane whatever the path: the full advance while on, else the
  // fade-out of the last frame keeps counting down.
  void upkeep_(const CoreOscState& st, int lane, int osc, bool on) {
    if (on) specAdvance_(st, lane, osc);
    else if (specFadeOut[lane][osc] > 0) --specFadeOut[lane][osc];
  }
  void specPitchEval_(const CoreOscState& st, int lane, int osc, bool force);
  void specAssignGroups_(const CoreOscState& st, int lane, int osc);
  void specRender_(const CoreOscState& st, int lane, int osc, int group);
  float specReadPh_(const CoreOscState& st, int lane, int osc, int group, float phase);
  float specReadSub_(const CoreOscState& st, int lane, int osc, int sub, float phase);
  // The source read of one sub-voice: the spectral output (on), fading in over
  // the table read, or the last frame fading out into it; tableRead(x) is the
  // plain table read.
  template <class TableRead>
  float sourceRead_(const CoreOscState& st, bool on, int lane, int osc, int sub, float x, TableRead&& tableRead) {
    if (on) {
      const float s = specReadSub_(st, lane, osc, sub, x);
      if (specFadeIn[lane][osc] <= 0) return s;
      const float w = weight_(specFadeIn[lane][osc]);
      return tableRead(x) * w + s * (1.0f - w);
    }
    if (!fadingOut(lane, osc)) return tableRead(x);
    const float w = weight_(specFadeOut[lane][osc]);
    return fadeOutFrameRead_(lane, osc, sub, x) * w + tableRead(x) * (1.0f - w);
  }

  // Catmull-Rom read of one 2048-sample frame at a phase in cycles (only its
  // fractional part counts; a non-finite phase reads position 0).
  static float cubicRead(const float* f, float phase) {
    float x = (phase - std::floor(phase)) * static_cast<float>(kFrameLength);
    if (!(x >= 0.0f && x <= static_cast<float>(kFrameLength))) x = 0.0f;
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float wm = -0.5f * t + t2 - 0.5f * t3;
    const float w0 = 1.0f - 2.5f * t2 + 1.5f * t3;
    const float w1 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
    const float w2 = -0.5f * t2 + 0.5f * t3;
    float y = f[(i - 1) & kFrameMask] * wm;
    y = y + f[i & kFrameMask] * w0;
    y = y + f[(i + 1) & kFrameMask] * w1;
    y = y + f[(i + 2) & kFrameMask] * w2;
    return y;
  }

  // ---- per oscillator ------------------------------------------------------------
  std::int32_t specMorphType[kOsc] = {};
  float specMorphAmount[kOsc] = {};
  bool specMorphNeutral[kOsc] = {};
  float specFormantRefHz[kOsc] = {kDefaultFormantRefHz, kDefaultFormantRefHz, kDefaultFormantRefHz};
  bool specUniOn[kOsc] = {};

  // ---- per lane and oscillator ----------------------------------------------------
  bool specSpread[kLanes][kOsc] = {};
  std::int32_t specUngroupFade[kLanes][kOsc] = {};
  std::int32_t specFadeIn[kLanes][kOsc] = {};
  std::int32_t specFadeOut[kLanes][kOsc] = {};
  std::int32_t specGroupFadeCount[kLanes][kOsc] = {};

  // ---- per lane, oscillator and group ------------------------------------------------
  bool specFrameValid[kLanes][kOsc][kGroups] = {};
  std::int32_t specCurBuf[kLanes][kOsc][kGroups] = {};
  std::int32_t specHop[kLanes][kOsc][kGroups] = {};
  std::int32_t specXfade[kLanes][kOsc][kGroups] = {};
  RenderKey specRenderKey[kLanes][kOsc][kGroups] = {};

  // ---- per lane, oscillator and sub-voice ----------------------------------------------
  std::uint8_t specGroupOf[kLanes][kOsc][kSubVoices] = {};
  std::uint8_t specPrevGroupOf[kLanes][kOsc][kSubVoices] = {};
  std::int32_t specGroupFade[kLanes][kOsc][kSubVoices] = {};

  // ---- shared by the whole core -------------------------------------------------------
  float* specFrames = nullptr;
  std::int32_t specHopLen = kConstructionHop;
  double sampleRate = 48000.0;
  alignas(32) float specWork[kFrameLength] = {};
  alignas(32) float specFftBuf[kFrameLength] = {};
  vxspec::Spectrum specIn = {};
  vxspec::Spectrum specOut = {};

private:
  float weight_(std::int32_t left) const {
    return static_cast<float>(left) / static_cast<float>(specHopLen > 1 ? specHopLen : 1);
  }
  // The group's current frame, crossfaded from its previous one while that runs; no render.
  float groupRead_(int lane, int osc, int group, float phase) const;
  float fadeOutFrameRead_(int lane, int osc, int sub, float phase) const;
  void clearLane_(int lane, int osc);
  // Groups 1..3 take group 0's current frame (or become invalid without one).
  void seedGroupsFromZero_(int lane, int osc);
  void bandLimit_(const CoreOscState& st, int osc, float capacity);
};

} // namespace vxnode
