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
  // Longest tail of the network in seconds, pre-delay included.
  float tailSeconds() const;
  bool audible() const { return set_.mix >= 0.001f || mixSmoothed >= 0.001f; }
  const ReverbSettings& settings() const { return set_; }
  VXConvolver& convolver() { return convolver_; }
  int lineLength(int i) const { return lineLen[static_cast<std::size_t>(i)]; }
  float lineFraction(int i) const { return lineFrac[static_cast<std::size_t>(i)]; }

  float mixSmoothed = 0.0f;
  float irMixSmoothed = 0.0f;
  int fadeInCount = 0;

private:
  void rebuildLineLengths();
  void applySacredNow_(int set);
  void engageReverse_();
  void piece_(float* left, float* right, int n);
  float allpass_(int k, float x, float g, float offset, float modFade);
  float readLine_(int i, float offset, float modFade);
  void advanceLfos_(float depth);
  void designMid_();
  void designTilt_();
  void runShimmerClock_(float rho, int gap, bool produce, float& sum);

  ReverbSettings set_{};
  double sampleRate = 44100.0;
  float rate8k_ = 44100.0f;
  float holdFade = 0.0f, holdFadeCoef = 0.0f;
  int pendingSet = -1;
  bool roomDirty = false;
  float lineFade = 1.0f, lineFadeApplied = 1.0f, gateApplied = 0.0f, duckApplied = 0.0f, shimmerApplied = 0.0f;
  float dampLoPrev = 0.0f;
  float duckSmoothed = 0.0f, shimmerSmoothed = 0.0f, modDepthSmoothed = 0.0f, dampLoSmoothed = 0.0f,
        gateSmoothed = 0.0f, sizeScaleSmoothed = 2.0f, dampSmoothed = 0.35f, dampPrev = 0.35f;
  float blockSeconds = 0.0f;
  std::array<std::vector<float>, kLines> lines;
  std::array<int, kLines> lineLen{}, lineWrite{}, lineRing{}, lineModRoom{};
  std::array<float, kLines> lineFrac{}, lineApCoef{}, lineApState{};
  std::array<bool, kLines> lineFracHigh{};
  std::array<float, kLines> xoverState{}, lowCutState{}, gLowSmoothed{}, gHighSmoothed{}, gLow{}, gHigh{};
  bool gainsPrimed = false;
  float cachedTLow = -1.0f, cachedTHigh = -1.0f;
  std::array<float, kDiffusers> diffLfoValue{}, diffLfoStep{}, diffLfoPhase{};
  int diffLfoCountdown = 0;
  std::array<float, kLines> lineLfoValue{}, lineLfoStep{}, lineLfoPhase{};
  int lineLfoCountdown = 0;
  std::array<std::vector<float>, kDiffusers> diffusers;
  std::array<int, kDiffusers> diffLen{}, diffWrite{};
  std::array<float, kDiffusers> diffFrac{}, diffApCoef{}, diffApState{};
  std::array<bool, kDiffusers> diffFracHigh{};
  std::vector<float> predelayMid, predelaySide;
  int predelayLen = 0, predelayWrite = 0;
  float outputComp = 1.0f;
  bool compPrimed = false;
  float sizeScale = 5.278f;
  float diffusionSmoothed = 0.7f, diffusion = 0.7f;
  float predelaySamples = 0.0f, predelaySmoothed = 0.0f, predelayCoef = 0.0f;
  float freeze = 0.0f;
  float fadeInStep = 0.0f;
  float algDiffusionShift = 0.0f, algModShiftSmoothed = 0.0f, algDampShift = 0.0f, algSizeShift = 0.0f,
        algModShift = 0.0f;
  float widthSmoothed = 1.0f;
  float modRateApplied = 0.25f;
  float roomApplied = 1.0f;
  std::array<float, 2> lowCutFilt{}, highCutFilt{};
  float lowCutCoef = -1.0f, highCutCoef = -1.0f;
  bool springActive = false;
  float midGainApplied = 1.0f;
  std::array<Section, kLines> midEq{};
  std::array<Section, 4> tiltWet{}, tiltIr{};
  float lowCutHzSmoothed = 20.0f, highCutHzSmoothed = 20000.0f;
  float tiltApplied = 0.0f;
  std::vector<float> dryCopyL, dryCopyR, irInL, irInR;
  // Sized at preparation for the longest response and never re-created
  // elsewhere; a new response asks the audio thread to clear them.
  std::vector<float> irReverseL, irReverseR;
  std::atomic<bool> irSideClearRequest_{false};
  std::vector<float> irAlignL, irAlignR;
  int irAlignLen = 0, irAlignPos = 0;
  float duckThreshold = 0.0316f, duckEnv = 0.0f, duckGain = 1.0f;
  float gateRelease = 0.0f, gateEnv = 0.0f;
  float shimmerOut = 0.0f, shimmerIn = 0.0f;
  float matrixBlend = 0.0f, matrixCoef = 0.0f;
  std::int64_t idleAdvanced = 0;
  int currentSet = 0;
  bool reverseOn_ = false;
  // Reverse stage.
  int reverseXfadeCount = 0, reverseXfadeLen = 64;
  std::vector<float> reverseL, reverseR;
  int reverseWrite = 0;
  float reversePhaseA = 0.0f, reversePhaseB = -1.0f;
  int reverseStartA = 0, reverseStartB = 0, reverseCountdown = 0;
  // Shimmer.
  std::vector<float> shimmerBuf;
  int shimmerLen = 0, shimmerWrite = 0;
  float grainLen = 64.0f, grainClock = 0.0f;
  std::array<float, 2> shimmerLp{};
  std::array<bool, 8> grainActive{};
  std::array<float, 8> grainPos{}, grainPhase{};
  std::array<int, 6> erTaps_{};

  VXConvolver convolver_;
};

} // namespace vxnode::timefx
