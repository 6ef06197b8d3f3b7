#pragma once
// The stereo distortion: smoothed drive, pre-emphasis, optional mid/side,
// infrasonic high-pass, bias, one of twelve transfer curves evaluated with
// first-order antiderivative anti-aliasing at 1x, 2x or 4x oversampling,
// DC removal, a tone low-pass, a state-variable filter before or after the
// shaper, a dry path delayed to match the oversampling filters, auto gain, a
// soft ceiling, click-free structural switches and a spectrum feed.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Halfband.h"
#include "engine/core/ZeroPages.h"
#include "engine/fx/AnalysisClock.h"

namespace vxnode {

// The antiderivative of the last evaluation of a channel, reused when the
// next segment starts where the last one ended: for tanh, the part of
// log cosh beyond |x| - ln 2, log1p(exp(-2|x|)).
struct AdaaFScalarCache {
  float lastX = 0.0f;
  float lastF = 0.0f;
  bool valid = false;
};

// Anti-aliased tanh over the segment from xPrev to x.
float adaa_tanh(float x, float xPrev, AdaaFScalarCache& cache);
// The rest of log cosh (see adaa_tanh's cache) of four values at once, bit
// for bit the one-at-a-time result.
void logCoshRest4(const float* u, float* rest);
// The rest of log cosh at x, from the cache where it holds x.
float logCoshRestOf(float x, const AdaaFScalarCache& cache);
// adaa_tanh of four segments, from x0 to x1, given the rests of both ends;
// each lane the scalar's to the bit.
__m128 adaaTanh4(__m128 x1, __m128 x0, __m128 r1, __m128 r0);
// The vector exp behind logCoshRest4 for four values of t; bit i of the
// result is set where lane i's y is taken, the others are left to the C
// library's expf.
int expNonPositive4ForTest(const float* t, float* y);

// The stereo state-variable filter behind the distortion's filter settings;
// a type change glides from the last output over 3 ms.
class DistFilter {
public:
  double sampleRate = 44100.0;
  int type = 0; // 0 none, 1 low-pass, 2 high-pass, 3 band-pass
  int xfadeRemaining = 0, xfadeLength = 1;
  float heldL = 0.0f, heldR = 0.0f;
  float cutoffHz = 1000.0f;
  float q = 0.7071f;
  float g = 0.0f, k = 1.4142135f, a1 = 1.0f;
  float s1L = 0.0f, s2L = 0.0f, s1R = 0.0f, s2R = 0.0f;
  bool dirty = true;

  void process(float& left, float& right) {
    // Off and not gliding, it only follows its input.
    if (type == 0 && xfadeRemaining <= 0) {
      heldL = left;
      heldR = right;
      return;
    }
    processFiltered_(left, right);
  }
  void setType(int t);
  void clear();

private:
  void processFiltered_(float& left, float& right);
};

class Distortion {
public:
  static constexpr int kCurves = 12;
  static constexpr int kBins = 32;

  std::array<AdaaFScalarCache, 2> tanhCache{};
  double sampleRate = 44100.0;
  int curve = 0;
  bool filterPre = false;
  float driveSmoothed = 0.0f, mixSmoothed = 1.0f;
  float driveTarget = 0.0f, mixTarget = 1.0f;
  float biasTarget = 0.0f;
  std::array<float, 2> dcPrevOut{}, dcPrevIn{};
  float dcCoef = 0.9975f;
  bool crushDirty = false;
  float crushBits = 12.0f, crushHold = 1.0f, crushLevels = 4096.0f;
  std::array<float, 2> crushHeld{};
  std::array<int, 2> crushCount{};
  std::array<float, 2> prevIn{};
  std::array<float, 2> ceilPrev{};
  std::array<float, 2> compState{};
  float toneTarget = 20000.0f, toneSmoothed = 20000.0f;
  bool toneRestart = true;
  std::array<float, 2> toneState{};
  int osShift = 0;
  std::array<float, 8> dryDelayL{}, dryDelayR{};
  int dryDelayIndex = 0;
  int dryDelayInt = 0;
  float dryDelayCoef = 0.0f;
  std::array<float, 2> dryApL{}, dryApR{};
  bool dryDelayPrime = true;
  int fadeRemaining = 0;
  int fadeOutLen = 1, fadeInLen = 1;
  bool pendingArmed = false;
  bool started = false;
  int pendingCurve = -1, pendingOs = -1, pendingMidSide = -1, pendingCeiling = -1, pendingFilterType = -1;
  int filterType = 0;
  float biasSmoothed = 0.0f;
  float hpG = 0.0f, hpA1 = 1.0f, hpG1 = 0.0f;
  std::array<float, 2> hpS1{}, hpS2{}, hpS3{};
  std::array<float, 2> tapeHeld{}, tapePrevIn{};
  std::array<int, 2> tapeCount{};
  DistFilter filter;
  float blendSmoothed = 1.0f, blendTarget = 1.0f;
  float cutoffTarget = 1000.0f, cutoffSmoothed = 1000.0f;
  float qTarget = 0.7071f, qSmoothed = 0.7071f;
  bool midSide = false;
  // The dry copies of a block; silent until the stage runs (see
  // vxmem::SilentFloats), made resident by populate().
  vxmem::SilentFloats dryL, dryR;
  bool autoGain = false;
  float autoGainValue = 1.0f;
  float autoGainDb = 0.0f;
  bool safePeak = false;
  bool analyse = true;
  std::array<std::uint32_t, 2> ditherState{};
  std::array<float, 2> emphState{};
  // Spectrum feed.
  std::array<float, kBins> binCoef{}, binS1{}, binS2{}, bins{};
  int frameIndex = 0;
  AnalysisClock spectrumClock;
  bool stale = false;

  Distortion();
  void prepare(double rate);
  void reset();
  // Off the audio thread, while it may run.
  void populate() noexcept;
  // Processes n (at most 64) samples in place.
  void processChunk_(float* left, float* right, int n);
  void applyPending_();
  // Structural requests through the fade protocol.
  void requestCurve(int c);
  void requestOversampling(int os);
  void requestMidSide(bool on);
  void requestSafePeak(bool on);
  void requestFilterType(int t);
  // Samples until a running fade-out ends (0 when none runs).
  int fadeOutLeft() const { return fadeRemaining > fadeInLen ? fadeRemaining - fadeInLen : 0; }
  void analyzeBlock(const float* left, const float* right, int n);
  // Marks the spectrum read (any thread) so that the analysis goes on.
  void markSpectrumRead() const { spectrumClock.markRead(); }
  // The dry path's delay at the oversampling in force, in samples.
  double dryDelaySamples() const;

  static float staticShape(int curve, float x, float levels);
  float shape(float x, float xPrev, int channel);
  static float safeCeilAdaa_(float x, float xPrev);

private:
  void request_(int& pending, int current, int value);
  void postProcess_(float* left, float* right, int n, float inputRms, bool ms, float mixStart, float mixStep);
  void applyAutoGain_(float* left, float* right, int n, float inputRms);
  float shapeOversampled_(float x, int ch);
  // Both channels through the oversampled shaper at 2x or 4x, in place.
  void shapeStereo_(float& left, float& right);
  // The curve over one channel's run of sub-samples (unless h holds it
  // already), then the DC-blocking compensation: h[i] from s[i] and the
  // sub-sample before it.
  void shapeRun_(float* h, const float* s, bool shaped, int count, int ch);
  void clearTape_();
  void clearOversampling_();

  // Oversampling filters, both channels side by side.
  HalfbandStereoT<Halfband12> up12_{};
  HalfbandStereoT<Halfband4> up4_{};
  HalfbandStereoT<Halfband4> down4_{};
  HalfbandStereoT<Halfband12> down12_{};
};

} // namespace vxnode
