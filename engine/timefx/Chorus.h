#pragma once
// The chorus: a modulated stereo delay with one to eight voices spread in
// phase and pan, four ensemble presets, quadrature LFOs with wow, flutter
// and rate jitter, a through-zero blend, a bucket-brigade character
// (compander, saturation, low-pass), feedback darkened by the brilliance
// low-pass, a DC blocker, a tilt tone, width and an equal-power mix. Changes
// of topology dip the wet path, switch while it is silent and fade back.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/ZeroPages.h"
#include "engine/simd/Vec8.h"
#include "engine/timefx/Section.h"

namespace vxnode::timefx {

struct ChorusSettings {
  float delayMs = 10.0f;
  float rateHz = 0.6f;
  float depthMs = 2.0f;
  int voices = 1;
  float spread = 0.5f;
  int sacred = 0;
  float bbd = 0.0f;
  float brilliance = 0.0f;
  float feedback = 0.1f;
  float stereoMs = 0.0f;
  int ensemble = 0;
  float jitter = 0.0f;
  float tzf = 0.0f;
  int lfoShape = 0;
  float width = 1.0f;
  float wow = 0.0f;
  float flutter = 0.0f;
  float tone = 0.0f;
  float mix = 0.0f;
};

class Chorus {
public:
  static constexpr int kChunk = 64;
  static constexpr int kMaxVoices = 8;
  // Lanes of the voices' side-by-side reads: left and right of four voices.
  static constexpr int kVoiceLanes = 8;
  struct Ensemble {
    float rate, depthMs;
    int voices;
    float spread, stereoMs;
  };
  static constexpr std::array<Ensemble, 4> kEns = {{{0.51f, 1.6f, 2, 0.7f, 1.5f},
                                                    {1.05f, 2.4f, 2, 0.8f, 2.0f},
                                                    {0.42f, 1.0f, 3, 0.85f, 0.8f},
                                                    {0.78f, 3.5f, 4, 0.9f, 3.0f}}};

  void prepare(double rate);
  void reset();
  // Makes the lines resident ahead of the audio thread's first writes; off
  // the audio thread, while it may run.
  void populate() noexcept;
  // The parameter intake: targets and topology requests.
  void setSettings(const ChorusSettings& s);
  // Any block length, in chunks of at most 64 frames; non-finite input is
  // taken as silence.
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void idleClockReset();
  void idleClockTick(int n);
  void resumeAfterIdle(std::int64_t n);
  // The wake after a skipped run: resume (or reset), then hold the wet path
  // until the lines refill, unless the wet should start at once.
  void wake(bool timedIdle, bool needsReset, std::int64_t idleSamples, bool firstBlock);
  bool audible() const { return mixTarget >= 0.001f || mixSmoothed >= 0.001f; }
  float phaseA() const { return static_cast<float>(phaseA_); }

  float mixSmoothed = 0.3f, mixTarget = 0.3f;
  int voices = 1;
  int ensemble = 0;

private:
  struct ModState {
    double phaseA, phaseB, phaseW, phaseF;
    float valueA, valueB;
    std::array<float, kMaxVoices> voiceMod;
    std::uint32_t jitterSeed;
    int jitterCounter;
    float jitterValue;
    float rampBase, rampModDepth, rampStereo, rampDepth, rampDepthMod;
    bool rampsReady;
    float shValueA, shValueB;
  };
  ModState saveMod_() const;
  void restoreMod_(const ModState& m);
  void dipTick_(int n);
  // Chunk control shared by processing and the idle clock: returns the rate,
  // the flutter factor and sets the per-sample ramp steps.
  void control_(int n, float& fm, float& slew);
  float shape_(double phase) const;
  float tickA_();
  float tickB_();
  float read_(const vxmem::SilentFloats& line, float d) const;
  // The taps and reads of up to four voices, both channels at once; false
  // (nothing written) when a tap is not finite or a read wraps the line.
  bool voiceTaps_(float centre, float depth, const vxsimd::F8& mod, const vxsimd::F8& offset, float* taps, float* reads) const;
  // The values that glide across a chunk, at its start and end.
  struct Glides {
    float mixStart, mixEnd, tzfStart, tzfEnd, brillStart, brillEnd, prevTone;
  };
  // The voices' tables for a chunk (see voiceTables_).
  struct VoiceTables {
    int voices = 1;
    bool multi = false, fourOrFewer = false;
    std::array<float, kMaxVoices> pk{}, cosk{}, sink{}, gL{}, gR{}, wk{};
    float compL = 1.0f, compR = 1.0f;
    float gsL = 0.0f, gsR = 0.0f;
    vxsimd::F8 sideWeights = vxsimd::F8::zero();
    __m128 cosSide = _mm_setzero_ps(), sinSide = _mm_setzero_ps();
    __m256 gainSide = _mm256_setzero_ps();
  };
  // A sample's tap geometry: centre delay, modulation depth, stereo offset
  // and through-zero blend.
  struct Tap {
    float centre, depth, stereo, tzf;
  };
  // The stages of a chunk, in the order processChunk_ runs them.
  Glides glide_(int n);
  void silenceWatch_(const float* left, const float* right, int n);
  void voiceTables_(float fm, VoiceTables& t) const;
  void stepRamps_();
  void followLfo_(float tA, float tB, float slew);
  void bbdCompress_(float* xc, float c10);
  void singleVoice_(const Tap& tap, float tA, float tB, float slew, float* wet, float* env);
  __m128 voiceMods_(const VoiceTables& t, float tA, float tB, float slew, float* m);
  void multiVoice_(const VoiceTables& t, const Tap& tap, float tA, float tB, float slew, float* wet, float* env);
  void writeLines_(const float* wet, const float* xc, float beta, float fbScale, std::array<float, 2>& dc);
  void wetOut_(float* y, const float* env, bool bbdOn, std::array<float, 2>& bbdLp, std::array<float, 2>& dc);
  void runTone_(float k, float* y);
  void updateTone_(float prevTone);
  void clearTone_();
  void restFromPending_();

  double sampleRate_ = 44100.0;
  float smoothCoef_ = 0.002f;
  int lineLength_ = 0;
  int writePos_ = 0;
  float baseDelayTarget_ = 441.0f;
  float depthSmoothed_ = 88.0f, depthTarget_ = 88.0f;
  float feedbackSmoothed_ = 0.1f, feedbackTarget_ = 0.1f;
  float dipGain_ = 1.0f, dipTarget_ = 1.0f, dipChunkStart_ = 1.0f, dipStep_ = 0.0f;
  int pendingVoices_ = -1, pendingEnsemble_ = -1, pendingSacred_ = -1;
  bool hasRun_ = false;
  int holdSamples_ = 0;
  float spreadSmoothed_ = 0.5f, spreadTarget_ = 0.5f;
  int sacred_ = 0;
  float bbdTarget_ = 0.0f, bbdSmoothed_ = 0.0f, bbdLowpassCoef_ = 1.0f;
  std::array<float, 2> bbdLowpassSingle_{}, bbdLowpassMulti_{};
  float stereoSmoothed_ = 0.0f, stereoTarget_ = 0.0f;
  std::array<float, 2> envelope_{};
  vxmem::SilentFloats envLineLeft_, envLineRight_;
  float dcCoef_ = 0.0f;
  std::array<float, 2> dcStateSingle_{}, dcStateMulti_{};
  float jitterAmount_ = 0.0f;
  int jitterCounter_ = 0;
  float jitterValue_ = 0.0f;
  float rate_ = 0.6f;
  std::uint32_t jitterSeed_ = 0xC0FFEE13u;
  float tzfSmoothed_ = 0.0f, tzfTarget_ = 0.0f;
  float rampBase_ = 441.0f, rampModDepth_ = 88.0f, rampStereo_ = 0.0f, rampDepth_ = 88.0f, rampDepthMod_ = 1.0f;
  bool rampsReady_ = false;
  std::int64_t idleClock_ = 0;
  bool idleFresh_ = false;
  float widthSmoothed_ = 1.0f, widthTarget_ = 1.0f;
  float wow_ = 0.0f, flutter_ = 0.0f;
  float toneSmoothed_ = 0.0f, toneTarget_ = 0.0f;
  bool toneActive_ = false, toneDirty_ = true, toneChanged_ = false;
  int lfoShape_ = 0;
  bool nativeSine_ = true;
  double phaseA_ = 0.0, phaseB_ = 0.25, phaseW_ = 0.0, phaseF_ = 0.33;
  double incA_ = 0.0, incW_ = 0.0, incF_ = 0.0;
  float shValueA_ = 0.0f, shValueB_ = 0.0f;
  std::uint32_t shSeed_ = 0x5EED1234u;
  float lfoValueA_ = 0.0f, lfoValueB_ = 0.0f;
  std::array<float, kMaxVoices> voiceMod_{};
  std::array<Section, 4> tone_{};
  std::array<Section, 4> toneFrom_{}, toneTo_{};
  float brillianceSmoothed_ = 0.0f, brillianceCoef_ = 1.0f, brillianceTarget_ = 0.0f;
  std::array<float, 2> brillianceState_{};
  int silenceCounter_ = 0;
  // The lines (signal and envelope) start silent and cost resident memory only
  // once the chorus runs (see vxmem::SilentFloats).
  vxmem::SilentFloats lineLeft_, lineRight_;
  // Per-chunk ramp steps.
  float baseStep_ = 0.0f, stereoStep_ = 0.0f, depthStep_ = 0.0f, fmStep_ = 0.0f;
};

} // namespace vxnode::timefx
