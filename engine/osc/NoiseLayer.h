#pragma once
// The noise source of a voice core, for its eight lanes: eleven generated
// noise colours and textures ("White" .. "Leaves") or the loaded noise sample
// ("Sample") played per lane at the lane's pitch through half-rate levels and
// a windowed-sinc read. One left and one right value per lane per sample.
// Runs on the thread that renders the core; setters run between blocks.
#include <cstdint>

namespace vxnode {

class NoiseLayer {
public:
  static constexpr int kLanes = 8;
  static constexpr int kTypes = 12;
  static constexpr int kTypeSample = 11;
  static constexpr int kLevelSlots = 5;
  static constexpr int kMaxPinkRows = 10;
  static constexpr int kKernels = 6;
  static constexpr int kKernelPhases = 128;
  static constexpr int kKernelTaps = 16;
  enum Type { kWhite, kPink, kBrown, kBlue, kViolet, kWind, kOcean, kWater, kRustle, kCrackle, kLeaves, kSample };
  enum SampleMode { kModeOff, kModeLoop, kModeOneShot, kModeReverse, kModeLoopRev, kModeLoopFR };

  static const float kNoiseTypeNorm[kTypes];

  NoiseLayer();
  void prepare(double sampleRate);
  // Back to construction state for the lanes (the core's reset).
  void reset();

  // Patch values.
  void setType(int type);
  void setLevel(float level);       // "Noise Level" 0..1 (squared here)
  void setPan(float pan);           // -1..1
  void setColor(float color);       // 0..1
  void setVelAmount(float amount);  // -1..1
  void setSampleMode(int mode);
  void setSampleWindow(float start, float end);
  void setBendRatio(float ratio) { bendRatio = ratio < 0.0f ? 0.0f : ratio; }
  void setSharedPitchRatio(float ratio) { sharedPitchRatio = ratio; }
  void setLaneRole(int lane, int role);
  void setLaneTune(int lane, float ratio); // per-lane playback rate target
  void setLaneModCents(int lane, float cents);

  // Sample binding: slot 0 takes the full-resolution sample.
  void setNoiseSample(const float* left, const float* right, int length, float rateRatio);
  void setNoiseSampleMips(int count, const float* const* left, const float* const* right, const int* lengths);
  void setNoiseSampleKeyTrk(float amount, const std::uint8_t* laneActive, const int* laneNote,
                            const float* laneKeyCents, const float* noteCents);
  // A note starts on a lane: key ratio, playback state, start position and
  // the level choice. The sample fades in over the declick length, from the
  // lane's last output when the lane was sounding, else from silence.
  void noteOn(int lane, int note, float keyCents, const float* noteCents, double startPos, bool laneSounding);
  // A legato key change: the key ratio and the level choice follow the new
  // key, the playback runs on; untracked and untuned, nothing changes.
  void retuneLane(int lane, int note, float keyCents, const float* noteCents);
  // Level choice of one lane (note start, key tracking, new levels).
  void chooseLevel_(int lane);

  // One sample for all lanes; inactive lanes and lanes of another role get 0.
  void tick(const std::uint8_t* laneActive, const float* laneVelocity, float* outL, float* outR);
  // A note starts on a core that sounded nothing. A core is not rendered
  // once its voices have ended, so its last tick may still have seen a lane
  // sounding: the next tick takes the level and the pan at their targets.
  void wakeFromSilence() { wasSounding = 0; }
  // Level and smoothed level at the gate: a tick gives 0 on every lane and changes nothing.
  static constexpr float kGateLevel = 1e-7f;
  bool gated() const { return level <= kGateLevel && smoothedLevel <= kGateLevel; }
  // The layer plays its loaded sample: type "Sample", a mode other than
  // "Off" and a sample of at least 2 frames bound.
  bool playsSample() const { return type == kSample && sampleUsable_(); }

  // Settings.
  double sampleRate = 44100.0;
  int type = 0;
  float level = 0.0f;
  float panTargetL = 1.0f, panTargetR = 1.0f;
  float panL = 1.0f, panR = 1.0f;
  float colorCoef = 1.0f;
  float velAmount = 0.0f;
  int sampleMode = 0;
  float sampleStart = 0.0f, sampleEnd = 1.0f;
  float bendRatio = 1.0f;
  float sharedPitchRatio = 1.0f;

  // Bound sample and its levels.
  const float* noiseSampleLeft = nullptr;
  const float* noiseSampleRight = nullptr;
  int noiseSampleLength = 0;
  float noiseSampleRate = 1.0f;
  const float* noiseLevelLeft[kLevelSlots] = {};
  const float* noiseLevelRight[kLevelSlots] = {};
  int noiseLevelLength[kLevelSlots] = {};
  int noiseLevelCount = 0;
  float noiseKeyTrack = 0.0f;

  // Per lane.
  std::uint8_t laneRole[kLanes] = {};
  float laneNoiseKeyRatio[kLanes] = {};
  float laneNoiseTranspose[kLanes] = {};
  float laneNoiseTransposeTarget[kLanes] = {};
  float laneNoiseInc[kLanes] = {};
  float laneNoiseModCents[kLanes] = {};
  // The pitch modulation the lane's level was last chosen for.
  float laneChoiceModCents[kLanes] = {};
  int laneNoiseLevel[kLanes] = {};
  double laneNoiseLevelScale[kLanes] = {};
  int laneNoiseInterp[kLanes] = {};

  // Smoothed level and the generator state.
  float smoothedLevel = 0.0f;
  std::uint8_t wasSounding = 0;
  std::uint32_t noiseRandState = 0x1234567u;
  float windHz = 500.0f;
  float gust = 0.5f;
  float phase1 = 0.0f, phase2 = 0.0f;
  int bubbleCountdown = 0;
  float bubblePhase = 0.0f, bubbleAmp = 0.0f;
  int leavesCountdown = 0;

  struct Lane {
    std::uint32_t rand = 0;
    float pinkRows[kMaxPinkRows] = {};
    float pinkSum = 0.0f;
    std::uint32_t pinkCounter = 0;
    float prevPink = 0.0f;
    float brown = 0.0f;
    float prevWhite = 0.0f;
    float svfLow = 0.0f, svfBand = 0.0f;
    float onePole = 0.0f;
    float crackle = 0.0f;
    float leaves = 0.0f;
    float colorL = 0.0f, colorR = 0.0f;
    // Sample playback.
    double pos = 0.0;
    int dir = 1;
    int fade = 0;
    int declick = 0;
    float heldL = 0.0f, heldR = 0.0f;
    float lastL = 0.0f, lastR = 0.0f;
    bool finished = false;
    bool latched = false;
    float latchStart = 0.0f, latchEnd = 0.0f;
  };
  Lane lanes[kLanes];
  float lastChoiceSpeed = -1.0f;

  // Rate-dependent constants.
  float k4 = 0.01f, k8 = 0.005f, w0 = 1.0f, d0 = 1.0f;
  int pinkRowsUsed = 7;
  float pinkGain = 0.18f;
  float b0 = 0.1f, b1 = 0.99f;
  float slow1Inc = 0.0f, slow2Inc = 0.0f, waterInc = 0.0f, rustleInc = 0.0f;
  float windStep = 1.5f, gustCoef = 8e-5f;
  float f2500 = 0.3f, f3500 = 0.45f;
  float oceanCoef = 0.1f, rustleCoef = 0.05f;
  float crackleDecay = 0.82f;
  std::uint32_t crackleThreshold = 26;
  float bubbleInc = 0.0f, bubbleDecay = 0.9985f, leavesDecay = 0.9985f;
  int bubbleBase = 1500, bubbleRange = 9000, leavesBase = 400, leavesRange = 3000;
  int declickLen = 64;

  // The read kernels depend on nothing but their index, so every layer of
  // every core reads one process-wide table, built by the first layer made.
  using KernelTable = float[kKernels][kKernelPhases][kKernelTaps];
  static const KernelTable& readKernels();
  const float (*kernel)[kKernelPhases][kKernelTaps] = readKernels();

private:
  float uniform_(std::uint32_t& x) const;
  float pinkStep_(Lane& ln);
  float generate_(Lane& ln, bool leavesTrigger, float F, float q, float bubble, float windGain,
                  float waterGain, float oceanGain, float rustleGain);
  bool sampleUsable_() const;
  void readSample_(const Lane& ln, int lane, double p, float& l, float& r) const;
  void renderSampleLane_(int lane, float& l, float& r);
};

} // namespace vxnode
