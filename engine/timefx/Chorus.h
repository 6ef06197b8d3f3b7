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
  float read_(const std::vector<float>& line, float d) const;
  void updateTone_(float prevTone);
  void clearTone_();

  double sampleRate = 44100.0;
  float smoothCoef = 0.002f;
  int lineLength = 0;
  int writePos = 0;
  float baseDelayTarget = 441.0f;
  float depthSmoothed = 88.0f, depthTarget = 88.0f;
  float feedbackSmoothed = 0.1f, feedbackTarget = 0.1f;
  float dipGain = 1.0f, dipTarget = 1.0f, dipChunkStart = 1.0f, dipStep = 0.0f;
  int pendingVoices = -1, pendingEnsemble = -1, pendingSacred = -1;
  bool hasRun = false;
  int holdSamples = 0;
  float spreadSmoothed = 0.5f, spreadTarget = 0.5f;
  int sacred = 0;
  float bbdTarget = 0.0f, bbdSmoothed = 0.0f, bbdLowpassCoef = 1.0f;
  std::array<float, 2> bbdLowpassSingle{}, bbdLowpassMulti{};
  float stereoSmoothed = 0.0f, stereoTarget = 0.0f;
  std::array<float, 2> envelope{};
  std::vector<float> envLineLeft, envLineRight;
  float dcCoef = 0.0f;
  std::array<float, 2> dcStateSingle{}, dcStateMulti{};
  float jitterAmount = 0.0f;
  int jitterCounter = 0;
  float jitterValue = 0.0f;
  float rate = 0.6f;
  std::uint32_t jitterSeed = 0xC0FFEE13u;
  float tzfSmoothed = 0.0f, tzfTarget = 0.0f;
  float rampBase = 441.0f, rampModDepth = 88.0f, rampStereo = 0.0f, rampDepth = 88.0f, rampDepthMod = 1.0f;
  bool rampsReady = false;
  std::int64_t idleClock = 0;
  bool idleFresh = false;
  float widthSmoothed = 1.0f, widthTarget = 1.0f;
  float wow = 0.0f, flutter = 0.0f;
  float toneSmoothed = 0.0f, toneTarget = 0.0f;
  bool toneActive = false, toneDirty = true, toneChanged = false;
  int lfoShape_ = 0;
  bool nativeSine = true;
  double phaseA_ = 0.0, phaseB_ = 0.25, phaseW_ = 0.0, phaseF_ = 0.33;
  double incA_ = 0.0, incW_ = 0.0, incF_ = 0.0;
  float shValueA_ = 0.0f, shValueB_ = 0.0f;
  std::uint32_t shSeed_ = 0x5EED1234u;
  float lfoValueA = 0.0f, lfoValueB = 0.0f;
  std::array<float, kMaxVoices> voiceMod{};
  std::array<Section, 4> tone_{};
  std::array<Section, 4> toneFrom_{}, toneTo_{};
  float brillianceSmoothed = 0.0f, brillianceCoef = 1.0f, brillianceTarget = 0.0f;
  std::array<float, 2> brillianceState{};
  int silenceCounter = 0;
  std::vector<float> lineLeft, lineRight;
  // Per-chunk ramp steps.
  float baseStep_ = 0.0f, stereoStep_ = 0.0f, depthStep_ = 0.0f, fmStep_ = 0.0f;
};

} // namespace vxnode::timefx
