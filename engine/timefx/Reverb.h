#pragma once
// The algorithmic reverb of the effect chain: pre-filters, a mid/side
// pre-delay, six early-reflection taps, four (six in Spring) modulated
// all-pass diffusers, and a feedback network of eight modulated lines with a
// Hadamard/Householder matrix, a two-band decay, a mid-band EQ and a low cut
// per line, freeze and a pitch-shifted shimmer; then a gate, a post tilt, a
// ducker and an optional reverse stage before an equal-power mix. A custom
// impulse response runs beside it through the convolver.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/ZeroPages.h"
#include "engine/timefx/Convolver.h"
#include "engine/timefx/Section.h"

namespace vxnode::timefx {


struct ReverbSettings {
  float mix = 0.0f;
  float size = 0.7f;
  float room = 1.0f;
  float modRate = 0.25f;
  float damp = 0.35f;
  float predelayMs = 10.0f;
  float width = 1.0f;
  float shimmer = 0.0f;
  float shimmerPitch = 12.0f;
  float gateMs = 200.0f;
  float gate = 0.0f;
  float gateThreshold = 0.05f;
  int matrix = 0;
  float irMix = 0.0f;
  int numberSet = 0;
  bool hold = false;
  float modDepth = 0.0f;
  float dampLo = 0.0f;
  float lowDecay = 1.0f;
  float highDecay = 1.0f;
  float midGain = 1.0f;
  float lowCutHz = 20.0f;
  float highCutHz = 20000.0f;
  float tiltDb = 0.0f;
  float duck = 0.0f;
  float duckThresholdDb = -30.0f;
  bool reverse = false;
  float diffusion = 0.571f;
  int algorithm = 0;
};

class Reverb {
public:
  static constexpr int kLines = 8;
  static constexpr int kDiffusers = 6;
  static constexpr int kPiece = 64;
  static constexpr int kScratch = 8192;

  Reverb();
  void prepare(double rate);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  // Takes the settings before a block (clamping them); engaging reverse
  // restarts the reverse stage.
  void setSettings(const ReverbSettings& s);
  void processBlock(float* left, float* right, int n);
  void reset();
  // Loader thread: hands the response to the convolver; the audio thread
  // clears the response's side buffers on its next block.
  void loadCustomIR(const float* left, const float* right, int frames, double irRate);
  void shimIdleTick(int n);
  void modIdleTick(int n);
  std::int64_t resumeAfterIdle(std::int64_t n);
  // A fresh chain starts at the set mixes, without gliding up from nothing.
  void startAtMix();
  // Longest tail of the network in seconds, pre-delay included.
  float tailSeconds() const;
  bool audible() const { return set_.mix >= 0.001f || mixSmoothed >= 0.001f; }
  const ReverbSettings& settings() const { return set_; }
  VXConvolver& convolver() { return convolver_; }
  int lineLength(int i) const { return lineLen_[static_cast<std::size_t>(i)]; }
  float lineFraction(int i) const { return lineFrac_[static_cast<std::size_t>(i)]; }

  float mixSmoothed = 0.0f;
  float irMixSmoothed = 0.0f;
  int fadeInCount = 0;

private:
  void rebuildLineLengths();
  void applySacredNow_(int set);
  void engageReverse_();
  // A piece runs as stages: the block-rate glides, the pre-filters, the
  // impulse response's input, the lines' gains; then per sample the
  // pre-delay, shimmer, diffusion, line reads, matrix and feedback, the wet
  // signal's width, gate, tilt and duck, the reverse stage and the mix.
  struct PiecePlan;
  struct PredelayOut {
    float mid = 0.0f, pL = 0.0f, pR = 0.0f, er = 0.0f;
  };
  void piece_(float* left, float* right, int n);
  void glidePiece_(PiecePlan& p, int n);
  void preFilterPiece_(PiecePlan& p, float* left, float* right);
  void irInputPiece_(PiecePlan& p, const float* left, const float* right);
  void planLines_(PiecePlan& p);
  PredelayOut predelaySample_(float xl, float xr);
  void shimmerSample_(const PiecePlan& p, float t);
  float diffuseSample_(const PiecePlan& p, float t, float v, bool modOn, float depth, float modFade);
  void readLinesSample_(const PiecePlan& p, bool modOn, float depth, float modFade, std::array<float, kLines>& l);
  void feedLinesSample_(const PiecePlan& p, float t, const std::array<float, kLines>& l, float pL, float pR, float v);
  // Answers the gain the gate and duck gave, which the response's share takes too.
  float shapeWetSample_(const PiecePlan& p, float t, float width, float dl, float dr, float& wL, float& wR);
  void reverseSample_(bool irRuns, float& wL, float& wR, float& irL, float& irR);
  float allpass_(int k, float x, float g, float offset, float modFade);
  float readLine_(int i, float offset, float modFade);
  void advanceLfos_(float depth);
  void designMid_();
  void designTilt_();
  void runShimmerClock_(float rho, int gap, bool produce, float& sum);

  ReverbSettings set_{};
  double sampleRate_ = 44100.0;
  float rate8k_ = 44100.0f;
  float holdFade_ = 0.0f, holdFadeCoef_ = 0.0f;
  int pendingSet_ = -1;
  bool roomDirty_ = false;
  float lineFade_ = 1.0f, lineFadeApplied_ = 1.0f, gateApplied_ = 0.0f, duckApplied_ = 0.0f, shimmerApplied_ = 0.0f;
  float dampLoPrev_ = 0.0f;
  float duckSmoothed_ = 0.0f, shimmerSmoothed_ = 0.0f, modDepthSmoothed_ = 0.0f, dampLoSmoothed_ = 0.0f,
        gateSmoothed_ = 0.0f, sizeScaleSmoothed_ = 2.0f, dampSmoothed_ = 0.35f, dampPrev_ = 0.35f;
  float blockSeconds_ = 0.0f;
  std::array<vxmem::SilentFloats, kLines> lines_;
  std::array<int, kLines> lineLen_{}, lineWrite_{}, lineRing_{}, lineModRoom_{};
  std::array<float, kLines> lineFrac_{}, lineApCoef_{}, lineApState_{};
  std::array<bool, kLines> lineFracHigh_{};
  std::array<float, kLines> xoverState_{}, lowCutState_{}, gLowSmoothed_{}, gHighSmoothed_{}, gLow_{}, gHigh_{};
  bool gainsPrimed_ = false;
  float cachedTLow_ = -1.0f, cachedTHigh_ = -1.0f;
  std::array<float, kDiffusers> diffLfoValue_{}, diffLfoStep_{}, diffLfoPhase_{};
  int diffLfoCountdown_ = 0;
  std::array<float, kLines> lineLfoValue_{}, lineLfoStep_{}, lineLfoPhase_{};
  int lineLfoCountdown_ = 0;
  std::array<std::vector<float>, kDiffusers> diffusers_;
  std::array<int, kDiffusers> diffLen_{}, diffWrite_{};
  std::array<float, kDiffusers> diffFrac_{}, diffApCoef_{}, diffApState_{};
  std::array<bool, kDiffusers> diffFracHigh_{};
  vxmem::SilentFloats predelayMid_, predelaySide_;
  int predelayLen_ = 0, predelayWrite_ = 0;
  // How far back the pre-delay may read (the line is longer by the early reflections' taps).
  int predelayReach_ = 0;
  float outputComp_ = 1.0f;
  bool compPrimed_ = false;
  float sizeScale_ = 5.278f;
  float diffusionSmoothed_ = 0.7f, diffusion_ = 0.7f;
  float predelaySamples_ = 0.0f, predelaySmoothed_ = 0.0f, predelayCoef_ = 0.0f;
  float freeze_ = 0.0f;
  float fadeInStep_ = 0.0f;
  float algDiffusionShift_ = 0.0f, algModShiftSmoothed_ = 0.0f, algDampShift_ = 0.0f, algSizeShift_ = 0.0f,
        algModShift_ = 0.0f;
  float widthSmoothed_ = 1.0f;
  float modRateApplied_ = 0.25f;
  float roomApplied_ = 1.0f;
  std::array<float, 2> lowCutFilt_{}, highCutFilt_{};
  float lowCutCoef_ = -1.0f, highCutCoef_ = -1.0f;
  bool springActive_ = false;
  float midGainApplied_ = 1.0f;
  std::array<Section, kLines> midEq_{};
  std::array<Section, 4> tiltWet_{}, tiltIr_{};
  float lowCutHzSmoothed_ = 20.0f, highCutHzSmoothed_ = 20000.0f;
  float tiltApplied_ = 0.0f;
  vxmem::SilentFloats dryCopyL_, dryCopyR_, irInL_, irInR_;
  // Sized at preparation for the longest response and never re-created
  // elsewhere; a new response asks the audio thread to clear them.
  vxmem::SilentFloats irReverseL_, irReverseR_;
  std::atomic<bool> irSideClearRequest_{false};
  float duckThreshold_ = 0.0316f, duckEnv_ = 0.0f, duckGain_ = 1.0f;
  float gateRelease_ = 0.0f, gateEnv_ = 0.0f;
  float shimmerOut_ = 0.0f, shimmerIn_ = 0.0f;
  float matrixBlend_ = 0.0f, matrixCoef_ = 0.0f;
  std::int64_t idleAdvanced_ = 0;
  int currentSet_ = 0;
  bool reverseOn_ = false;
  // Reverse stage.
  int reverseXfadeCount_ = 0, reverseXfadeLen_ = 64;
  vxmem::SilentFloats reverseL_, reverseR_;
  int reverseWrite_ = 0;
  float reversePhaseA_ = 0.0f, reversePhaseB_ = -1.0f;
  int reverseStartA_ = 0, reverseStartB_ = 0, reverseCountdown_ = 0;
  // Shimmer.
  vxmem::SilentFloats shimmerBuf_;
  int shimmerLen_ = 0, shimmerWrite_ = 0;
  float grainLen_ = 64.0f, grainClock_ = 0.0f;
  std::array<float, 2> shimmerLp_{};
  std::array<bool, 8> grainActive_{};
  std::array<float, 8> grainPos_{}, grainPhase_{};
  std::array<int, 6> erTaps_{};

  VXConvolver convolver_;
};

} // namespace vxnode::timefx
