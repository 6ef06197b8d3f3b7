// The sampler's filter cascade: fades, routing, control smoothing, the
// oversampled drive and model render of each slot, and the guards that stop
// a silent or endlessly ringing cascade.
#include "engine/cascade/SamplerFilterCascade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/filters/PolyFilterStage.h"

namespace vxnode {

namespace {

// Peak level under which a block counts as silent, for the input as well as the output.
constexpr float kQuiet = 1e-5f;
// A fade approaches zero exponentially without reaching it, so below this level it counts as
// finished.
constexpr float kFadeOff = 1e-4f;
constexpr double kFadeSeconds = 0.01;
constexpr double kSmoothSeconds = 0.005;
// The combs' own feedback glide, per sample between the 64-frame steps of their settings.
constexpr float kCombFeedbackGlideSeconds = 0.005f;
constexpr double kModelXfadeSeconds = 0.0015;
// How fast the dry path moves onto the oversampled path's delay after a slot
// starts from silence.
constexpr double kAlignGlideSeconds = 0.002;
constexpr double kGuardWindowSeconds = 0.5;
constexpr double kGuardFadeSeconds = 0.005;
// A ringing tail must lose at least 3 percent of its peak from one guard window to the next, or it
// counts as endless.
constexpr float kGuardRingRatio = 0.97f;
constexpr int kSilentBlocksToStop = 7;
// Just under 88200, so that a host rate of 88.2 kHz or more runs the models without oversampling.
constexpr double kHighRate = 88199.0;
constexpr float kClip = 4.0f;
constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoffFraction = 0.45f;
constexpr float kTwoThirds = 2.0f / 3.0f;
// Coefficients for two parallel all-pass chains: even entries belong to the first chain, odd
// entries to the second.
constexpr std::array<float, 12> kHalfband = {0.0366815031f, 0.136547625f, 0.274631768f, 0.423138618f,
                                             0.561098695f,  0.677540064f, 0.769741833f, 0.839889646f,
                                             0.89226079f,   0.931541979f, 0.962094545f, 0.987816393f};

// The models that configure_ sets through retuneLane with bankQ, rather than through a filter
// object of their own.
bool isBank(int m) { return (m >= kFltFib && m <= kFltFibPlus) || (m >= kFlt369 && m <= kFltPrime) || m == kFltFibInv || m == kFltPhi || m == kFltPhiPow; }

// Log-cosh, the antiderivative of tanh, for the drive's aliasing-free form.
double logCosh(double v) {
  // Taking |v| out of the exponent keeps large drive values finite, where cosh itself would
  // overflow. At zero the sum is 0 + ln 2 - ln 2 = 0.
  const double a = std::fabs(v);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

} // namespace

// The four lanes are left chain A, left chain B, right chain A and right chain B, so one run
// handles both channels at once.
StereoHalfbandStage::StereoHalfbandStage() {
  for (int k = 0; k < kSections; ++k)
    coef[static_cast<std::size_t>(k)] = {kHalfband[static_cast<std::size_t>(2 * k)],
                                         kHalfband[static_cast<std::size_t>(2 * k + 1)],
                                         kHalfband[static_cast<std::size_t>(2 * k)],
                                         kHalfband[static_cast<std::size_t>(2 * k + 1)]};
}

void StereoHalfbandStage::clear() {
  for (auto& m : xMem) m.fill(0.0f);
  for (auto& m : yMem) m.fill(0.0f);
}

// Lets the stage start as if l and r had been held for ever, so its first output doesn't climb
// from zero.
void StereoHalfbandStage::prime(float l, float r) {
  // Every all-pass section passes a constant unchanged: its steady state.
  for (int k = 0; k < kSections; ++k) {
    xMem[static_cast<std::size_t>(k)] = yMem[static_cast<std::size_t>(k)] = {l, l, r, r};
  }
}

void StereoHalfbandStage::run(float* v) {
  for (int k = 0; k < kSections; ++k) {
    auto& c = coef[static_cast<std::size_t>(k)];
    auto& xm = xMem[static_cast<std::size_t>(k)];
    auto& ym = yMem[static_cast<std::size_t>(k)];
    for (int l = 0; l < 4; ++l) {
      // First-order all-pass, y = c * (v - last y) + last x. With v, last x and last y equal, the
      // bracket is zero and y equals v, which is why prime can fill both memories with the same
      // value.
      const float y = c[static_cast<std::size_t>(l)] * (v[l] - ym[static_cast<std::size_t>(l)]) + xm[static_cast<std::size_t>(l)];
      xm[static_cast<std::size_t>(l)] = v[l];
      ym[static_cast<std::size_t>(l)] = y;
      // The result is written back in place, so each section feeds the next one in its lane.
      v[l] = y;
    }
  }
}

SamplerFilterCascade::SamplerFilterCascade() {
  for (auto& slot : banks_)
    for (auto& b : slot) b = std::make_unique<FilterModelBank>();
}

SamplerFilterCascade::~SamplerFilterCascade() = default;

void SamplerFilterCascade::prepareSlotModels_(int s, double modelRate) {
  for (auto& b : banks_[static_cast<std::size_t>(s)]) {
    // The combs' settings move once per 64 frames; the comb itself glides
    // each new feedback in, so the loop gain of a ringing comb never steps.
    b->comb.feedbackGlideTime = kCombFeedbackGlideSeconds;
    b->comb.feedbackGlideOn = 1;
    b->prepare(modelRate, modelRate);
  }
}

// Must run before process: it sizes the work buffers, and their length is the largest block that
// process will handle. It also returns each slot to the state of one that was never switched on.
void SamplerFilterCascade::prepare(double sampleRate, int maxBlock) {
  sampleRate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
  oversampleOff_ = sampleRate_ >= kHighRate;
  outputSilent_ = true;
  const std::size_t c = static_cast<std::size_t>(std::max(maxBlock, 1));
  for (auto* v : {&inL_, &inR_, &sumL_, &sumR_, &dryL_, &dryR_, &alignedInL_, &alignedInR_}) v->assign(c, 0.0f);
  // Oversampled blocks hold two samples per input frame.
  os2xL_.assign(2 * c, 0.0f);
  os2xR_.assign(2 * c, 0.0f);
  // At 48 kHz the model glide is about 72 samples; the floor of 8 keeps a ramp at very low rates.
  modelXfadeLength_ = std::max(8, static_cast<int>(kModelXfadeSeconds * sampleRate_));
  // A per-sample coefficient; process converts it to the step for a whole block.
  smoothCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothSeconds * sampleRate_)));
  const double modelRate = oversampleOff_ ? sampleRate_ : 2.0 * sampleRate_;
  for (int s = 0; s < kSlots; ++s) {
    prepareSlotModels_(s, modelRate);
    prevEnabled_[static_cast<std::size_t>(s)] = false;
    fadeLevel_[static_cast<std::size_t>(s)] = 0.0f;
    // -1 means there is no earlier model, so the first one starts without a glide from old output.
    prevModel_[static_cast<std::size_t>(s)] = -1;
    modelXfadeLeft_[static_cast<std::size_t>(s)] = 0;
    xfadeHoldL_[static_cast<std::size_t>(s)] = xfadeHoldR_[static_cast<std::size_t>(s)] = 0.0f;
    alignMix_[static_cast<std::size_t>(s)] = 0.0f;
    wetPrev_[static_cast<std::size_t>(s)] = 0.0f;
    // Makes the next block take the control targets directly instead of gliding from stale values.
    smoothPrimed_[static_cast<std::size_t>(s)] = false;
    slotOversampleOff_[static_cast<std::size_t>(s)] = oversampleOff_;
    cutoffSmoothed_[static_cast<std::size_t>(s)] = 0.0f;
    resetSlot_(s);
  }
}

// Clears the audio memories of a slot only. The fade level, smoothed controls, held output samples
// and alignment mix stay, so callers that restart or stop a slot reset what they need of these
// themselves.
void SamplerFilterCascade::resetSlot_(int s) {
  const auto i = static_cast<std::size_t>(s);
  for (auto& b : banks_[i]) b->reset();
  osUp_[i].clear();
  osDown_[i].clear();
  dryAlignUp_[i].clear();
  dryAlignDown_[i].clear();
  driveLastL_[i] = driveLastR_[i] = 0.0f;
}

// Settings of the slot's model in lane 0 of one side, once per block.
void SamplerFilterCascade::configure_(int s, FilterModelBank& b, float fc, float r, float d, float da, float svfQ,
                                      float bankQ) {
  const auto i = static_cast<std::size_t>(s);
  const int model = slotModel[i];
  const int type = slotType[i];
  const bool slope = slotSlope[i] != 0;
  const float rc = std::clamp(r, 0.0f, 1.0f);
  // Drive raises the resonance of the ladder and the SVF by up to two thirds: a drive of 0.5 gives
  // 1.333.
  const float driveBoost = 1.0f + kTwoThirds * std::min(1.0f, std::max(d, 0.0f));
  const float drives[8] = {da, 0, 0, 0, 0, 0, 0, 0};
  switch (model) {
  case kFltLadder: {
    // The steep slope bends the resonance curve upwards: a setting of 0.5 becomes about 0.73. The
    // ends stay at 0 and 1.
    const float k = slope ? 1.0f - std::pow(1.0f - rc, 1.8888f) : rc;
    b.ladder.setLaneCutoff(0, fc);
    // At full resonance and drive this comes to 4.1 * 1.667 * 0.25, about 1.71, which stays below
    // the upper limit.
    b.ladder.setLaneRes(0, std::clamp(k * 4.1f * driveBoost * 0.25f, 0.0f, 2.3f), rc);
    b.ladder.setSlope24(slope);
    b.ladder.mode = type == 1 ? TransistorLadderPoly::kHighPass
                    : type == 2 ? TransistorLadderPoly::kBandPass
                                : TransistorLadderPoly::kLowPass;
    b.ladder.updateCoeffs();
    break;
  }
  case kFltComb:
    b.comb.setLaneFreq(0, fc);
    b.comb.feedbackBoost[0] = rc;
    b.comb.feedbackTarget = std::clamp(combFeedbackSmoothed_[i], 0.0f, CombFilterPoly::kMaxFeedback);
    // With the glide on, only the target is set here and the comb moves its feedback towards it
    // itself; writing the feedback directly would bring back the steps.
    if (!b.comb.feedbackGlideOn) b.comb.feedback = b.comb.feedbackTarget;
    b.comb.setDamp(combDampSmoothed_[i]);
    b.comb.cross = std::clamp(combCrossSmoothed_[i], 0.0f, CombFilterPoly::kMaxCross);
    b.comb.polarity = slotCombPolarity[i] == 0 ? 1.0f : -1.0f;
    // The comb delivers wet signal only, because process does the dry and wet mix for all models.
    b.comb.mix = 1.0f;
    break;
  case kFltFormant:
    b.formant.laneQ[0] = std::clamp(2.0f + 22.0f * r, 2.0f, 24.0f);
    b.formant.setVowel01(std::clamp(slotVowelPos[i], 0.0f, 1.0f));
    b.formant.setOpen01(std::clamp(slotFormantY[i], 0.0f, 1.0f));
    b.formant.setCutoff(fc);
    b.formant.applyVowelLane(0);
    break;
  case kFltDiode:
    b.diode.setLaneCutoff(0, fc);
    // Runs from 0.35 without resonance to about 3.89 at full, rising fastest at the low end.
    b.diode.setLaneRes(0, std::clamp(0.35f + 3.5362f * (1.0f - std::pow(1.0f - rc, 1.9517f)), 0.0f, 32.0f));
    b.diode.updateCoeffs();
    break;
  case kFltSmooth: {
    // The type picks a point on the filter's position range: 1 sits at the far end, 3 and 5 in the
    // middle, the others at the start. Types 2 and 4 take the band output instead.
    const float p = type == 1 ? 1.0f : (type == 3 || type == 5) ? 0.5f : 0.0f;
    b.smooth.setLaneCutoff(0, fc);
    // A quarter sine takes Q up to 6 at full resonance; the floor of 0.8 holds for the lowest
    // settings.
    b.smooth.setLaneQ(0, std::max(0.5f + 5.5f * std::sin(rc * 1.5707963f), 0.8f));
    b.smooth.setPosition(p);
    b.smooth.bandOut = type == 2 || type == 4 ? 1 : 0;
    b.smooth.setDriveTargets(drives);
    b.smooth.setSlope24(slope);
    if (b.smooth.dirty) b.smooth.updateCoeffs();
    break;
  }
  case kFltAcid:
    b.acid.setLaneCutoff(0, fc);
    b.acid.setLaneRes(0, 4.0f * rc);
    b.acid.updateCoeffs();
    break;
  case kFltScream:
    b.scream.mode = std::clamp(type, 0, 5);
    b.scream.slope24 = slope ? 1 : 0;
    b.scream.setLaneCutoff(0, fc);
    b.scream.setLaneRes(0, 2.05f * rc);
    b.scream.updateCoeffs();
    break;
  case kFltMorph:
    b.morph.setLaneCutoff(0, fc);
    b.morph.setLaneQ(0, svfQ);
    b.morph.setMorph(std::clamp(slotSvfMorph[i], 0.0f, 1.0f));
    b.morph.setDriveTargets(drives);
    b.morph.setSlope24(slope);
    if (b.morph.dirty) b.morph.updateCoeffs();
    break;
  case kFltPhaser:
    // As the voice filters' phaser: the resonance reaches the feedback through
    // the Q it makes, and "12 dB" runs half the all-pass stages.
    b.phaser.setLaneFreq(0, fc);
    // svfQ reaches 12 but the feedback is already full at a Q of 10, so the resonance control
    // saturates at about 0.94.
    b.phaser.setLaneFeedback(0, std::clamp((std::max(svfQ, 0.5f) - 0.5f) / 9.5f, 0.0f, 1.0f));
    b.phaser.stages = slope ? PhaserCascadePoly::kMaxStages : PhaserCascadePoly::kMaxStages / 2;
    b.phaser.invert = slotPhaserPolarity[i] != 0 ? 1 : 0;
    break;
  default:
    if (isBank(model)) {
      b.retuneLane(model, 0, fc, bankQ, 1.0f);
      break;
    }
    {
      // SVF, SVF2x and any unknown model as the SVF
      float q = svfQ;
      if (model == kFltSvf) {
        const float k = driveBoost * std::sqrt(rc / 0.86f);
        // The Q is 0.5 / (1 - k), and k = 0.98 gives 25, so the switch to the constant is seamless
        // and keeps the division away from zero. A resonance of 0.215 without drive gives k = 0.5
        // and a Q of 1.
        q = k >= 0.98f ? 25.0f : std::clamp(0.5f / (1.0f - k), 0.5f, 25.0f);
      } else if (model == kFltSvf2x) {
        // Follows the cube of the resonance from 0.5 to 14.
        q = std::clamp(0.5f + 13.5f * std::min(1.0f, std::max(r * r * r, 0.0f)), 0.5f, 25.0f);
      }
      b.svf.setLaneCutoff(0, fc);
      b.svf.setLaneQ(0, q);
      // An unknown model runs in mode 0 whatever its type, as does a type outside 1 to 5.
      b.svf.mode = model >= 0 && model <= kFilterModelCount - 1 && type >= 1 && type <= 5 ? type : 0;
      b.svf.setDriveTargets(drives);
      if (model == kFltSvf || model == kFltSvf2x) {
        b.svf.setSlope24(slope || model == kFltSvf2x);
        b.svf.softClip = model == kFltSvf2x ? 1 : 0;
      }
      if (b.svf.dirty) b.svf.updateCoeffs();
    }
    break;
  }
}

// Renders one channel in place over m samples at the model's rate. Side 0 is left and side 1
// right, each with its own bank, so the channels keep separate filter memories.
void SamplerFilterCascade::renderModel_(int s, float* x, int m, int side, float fc, float r, float d, float da,
                                        float svfQ, float bankQ) {
  FilterModelBank& b = *banks_[static_cast<std::size_t>(s)][static_cast<std::size_t>(side)];
  configure_(s, b, fc, r, d, da, svfQ, bankQ);
  int model = slotModel[static_cast<std::size_t>(s)];
  // Must agree with the fallback in configure_, so that an unknown model ticks the same filter
  // that was just set up.
  if (model < 0 || model >= kFilterModelCount) model = kFltSvf;
  for (int k = 0; k < m; ++k) {
    F8 v = F8::zero();
    v.setLane(0, x[k]);
    x[k] = b.tick(model, v)[0];
  }
}

// The two combs run side by side: each takes the other's damped delay output
// of the previous frame as its cross-feed, exchanged before either ticks.
void SamplerFilterCascade::renderCombPair_(int s, float* left, float* right, int m, float fc, float r, float d, float da,
                                           float svfQ, float bankQ) {
  auto& sides = banks_[static_cast<std::size_t>(s)];
  FilterModelBank& bl = *sides[0];
  FilterModelBank& br = *sides[1];
  configure_(s, bl, fc, r, d, da, svfQ, bankQ);
  configure_(s, br, fc, r, d, da, svfQ, bankQ);
  for (int k = 0; k < m; ++k) {
    // Both states are copied before either comb ticks; otherwise the right comb would hear the
    // left one's current frame while the left hears the right's previous one.
    const F8 fromLeft = bl.comb.dampState, fromRight = br.comb.dampState;
    bl.comb.crossIn = fromRight;
    br.comb.crossIn = fromLeft;
    F8 vl = F8::zero(), vr = F8::zero();
    vl.setLane(0, left[k]);
    vr.setLane(0, right[k]);
    left[k] = bl.comb.tick(vl)[0];
    right[k] = br.comb.tick(vr)[0];
  }
}

// Works in place. Each active slot keeps a copy of its input as dry signal, runs drive and model,
// and mixes by its wet share. Parallel slots are summed after the loop, and the ringing guard acts
// on the final output.
void SamplerFilterCascade::process(float* left, float* right, int frames) {
  // Frames beyond the prepared block length are left untouched.
  const int n = std::min(frames, static_cast<int>(dryL_.size()));
  if (n < 1) return;
  const double rate = sampleRate_;

  // On/off fades; a slot switched on from silence starts from cleared state.
  const float fadeCoef = static_cast<float>(1.0 - std::exp(-n / (kFadeSeconds * rate)));
  bool anyActive = false;
  std::array<bool, kSlots> active{}, closing{};
  for (int s = 0; s < kSlots; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (slotOn[i] != prevEnabled_[i]) {
      prevEnabled_[i] = slotOn[i];
      // A slot switched back on while still fading out keeps its memories and simply fades up
      // again; clearing them there would cut its audible tail.
      if (slotOn[i] && fadeLevel_[i] <= kFadeOff) {
        resetSlot_(s);
        xfadeHoldL_[i] = xfadeHoldR_[i] = 0.0f;
        cutoffSmoothed_[i] = 0.0f;
        // A silent slot has no old output to glide from: a model chosen
        // while it was off starts as a fresh one, and the fade-in brings it
        // in from the dry, which leaves the input's timing only gradually.
        prevModel_[i] = -1;
        modelXfadeLeft_[i] = 0;
        alignMix_[i] = 0.0f;
        wetPrev_[i] = 0.0f;
      }
    }
    fadeLevel_[i] += fadeCoef * ((slotOn[i] ? 1.0f : 0.0f) - fadeLevel_[i]);
    // The test against zero makes this finishing step run once per switch-off.
    if (!slotOn[i] && fadeLevel_[i] <= kFadeOff && fadeLevel_[i] != 0.0f) {
      fadeLevel_[i] = 0.0f;
      // A dry path still on the oversampling delay glides back to the
      // input's own timing over one more block before the slot stops.
      closing[i] = !slotOversampleOff_[i] && alignMix_[i] > 0.0f;
      if (!closing[i]) {
        resetSlot_(s);
        xfadeHoldL_[i] = xfadeHoldR_[i] = 0.0f;
      }
    }
    // A slot that is off stays active until its fade has ended and any closing block has run.
    active[i] = slotOn[i] || fadeLevel_[i] > kFadeOff || closing[i];
    anyActive = anyActive || active[i];
  }
  if (!anyActive) {
    // The input passes as it is: whatever it holds, the next slot to start glides in.
    outputSilent_ = false;
    return;
  }

  // Silence hold-off: eight quiet blocks in and out stop the filtering.
  float inPeak = 0.0f;
  bool nanIn = false;
  for (int k = 0; k < n; ++k) {
    const float a = std::max(std::fabs(left[k]), std::fabs(right[k]));
    if (std::isnan(a)) nanIn = true;
    inPeak = std::max(inPeak, a);
  }
  const bool quiet = !nanIn && inPeak < kQuiet;
  if (quiet) {
    // Nothing is rendered from here on; the buffers keep the input, which is below the quiet
    // level.
    if (silentBlocks_ > kSilentBlocksToStop) {
      outputSilent_ = true;
      return;
    }
    silentInputSamples_ += n;
    guardWindowSamples_ += n;
  } else {
    silentBlocks_ = 0;
    silentInputSamples_ = guardWindowSamples_ = 0;
    // Sound at the input restarts the silence count and the ringing measurement; -1 marks that no
    // reference peak has been taken yet.
    guardRefPeak_ = -1.0f;
    guardWindowPeak_ = 0.0f;
  }
  // After a stretch of silent output no glide is needed: the slots start as
  // they stand, from the silence their memories hold.
  const bool fromSilence = outputSilent_;
  outputSilent_ = false;

  // Routing 0 chains all slots, 1 runs all of them in parallel, and 2 or more puts the first slot
  // in series ahead of parallel ones.
  const int serialCount = routing >= 2 ? 1 : 0;
  int branches = 0;
  for (int s = serialCount; s < kSlots; ++s) branches += active[static_cast<std::size_t>(s)];
  // A single active branch is treated as a serial slot, since there is nothing to sum.
  const bool parallelOn = routing > 0 && branches >= 2;
  bool branchTaken = false;
  int firstBranch = -1;
  bool alignedValid = false;
  const bool noteChanged = !(keyTrackHz == prevNoteHz_);
  prevNoteHz_ = keyTrackHz;
  float gateSum = 0.0f, dryWeightSum = 0.0f;
  // Equals n steps of the per-sample smoother in one go, so the glide time doesn't depend on the
  // block size: 240 frames at 48 kHz cover 63 percent.
  const float a = 1.0f - std::pow(1.0f - smoothCoef_, static_cast<float>(n));

  for (int s = 0; s < kSlots; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (!active[i]) continue;
    const bool branch = parallelOn && s >= serialCount;
    if (branch) {
      if (!branchTaken) {
        // Saved at the first branch, when the buffers hold the output of any serial slot before
        // it. Later branches restore this copy, as each one overwrites the buffers.
        std::copy(left, left + n, inL_.begin());
        std::copy(right, right + n, inR_.begin());
        std::fill(sumL_.begin(), sumL_.begin() + n, 0.0f);
        std::fill(sumR_.begin(), sumR_.begin() + n, 0.0f);
        branchTaken = true;
      }
      std::copy(inL_.begin(), inL_.begin() + n, left);
      std::copy(inR_.begin(), inR_.begin() + n, right);
    }
    if (slotModel[i] != prevModel_[i])
      for (auto& b : banks_[i]) b->select(slotModel[i]);
    // A new model starts from cleared state and glides from the old output.
    if (slotModel[i] != prevModel_[i] && prevModel_[i] >= 0) {
      resetSlot_(s);
      modelXfadeLeft_[i] = modelXfadeLength_;
    }
    prevModel_[i] = slotModel[i];

    // Key tracking and the cutoff's smoothing in the log domain.
    const float k = std::clamp(slotKeyTrack[i], -1.0f, 1.0f);
    float ratio = 1.0f;
    // The cutoff scales with the note's frequency ratio raised to the tracking amount: an octave
    // above the reference at 0.5 gives a factor of 1.414.
    if (keyTrackHz > 1.0f && keyTrackRefHz > 1.0f && std::fabs(k) > 1e-4f)
      ratio = std::exp2(std::log2(keyTrackHz / keyTrackRefHz) * k);
    // The lower limit is applied last, so it wins if a very low sample rate puts the upper one
    // beneath it.
    const float target = std::max(std::min(ratio * slotCutoffHz[i], kMaxCutoffFraction * static_cast<float>(rate)), kMinCutoff);
    // A tracked cutoff jumps with a new note rather than sliding to it. Zero marks a cutoff not
    // yet set, which has no logarithm to glide from.
    if ((std::fabs(k) > 1e-4f && noteChanged) || cutoffSmoothed_[i] <= 0.0f) cutoffSmoothed_[i] = target;
    {
      const float c = std::max(cutoffSmoothed_[i], kMinCutoff), t = std::max(target, kMinCutoff);
      cutoffSmoothed_[i] = std::exp(std::log(c) + (std::log(t) - std::log(c)) * a);
    }
    const float resT = std::clamp(slotRes[i], 0.0f, 1.0f), driveT = std::clamp(slotDrive[i], 0.0f, 1.0f),
                mixT = std::clamp(slotMix[i], 0.0f, 1.0f);
    const float fbT = std::clamp(slotCombFeedback[i], 0.0f, 0.995f), dampT = std::clamp(slotCombDamp[i], 0.0f, 0.95f),
                crossT = std::clamp(slotCombCross[i], 0.0f, 0.95f);
    if (!smoothPrimed_[i]) {
      resonanceSmoothed_[i] = resT;
      driveSmoothed_[i] = driveT;
      mixSmoothed_[i] = mixT;
      combFeedbackSmoothed_[i] = fbT;
      combDampSmoothed_[i] = dampT;
      combCrossSmoothed_[i] = crossT;
      smoothPrimed_[i] = true;
    }
    resonanceSmoothed_[i] += a * (resT - resonanceSmoothed_[i]);
    driveSmoothed_[i] += a * (driveT - driveSmoothed_[i]);
    mixSmoothed_[i] += a * (mixT - mixSmoothed_[i]);
    combFeedbackSmoothed_[i] += a * (fbT - combFeedbackSmoothed_[i]);
    combDampSmoothed_[i] += a * (dampT - combDampSmoothed_[i]);
    combCrossSmoothed_[i] += a * (crossT - combCrossSmoothed_[i]);

    // The on/off fade acts through the mix, so a slot that is switched off moves to its dry
    // signal.
    const float wet = mixSmoothed_[i] * fadeLevel_[i];
    const float r = resonanceSmoothed_[i];
    // The cube keeps Q low over most of the control: 0.5 gives 2.11, while full resonance gives
    // 12. The bank Q below recovers the same cube and maps it to 4 to 16, so 0.5 gives 5.5.
    const float svfQ = std::clamp(0.7f + 11.3f * r * r * r, 0.7f, 12.0f);
    const float frac = (svfQ - 0.7f) / 11.3f;
    const float bankQ = frac < 0.0f ? 4.0f : 4.0f + 12.0f * std::min(1.0f, frac);
    const float rc = std::clamp(r, 0.0f, 1.0f);
    const int model = slotModel[i];
    // Resonance takes drive back, down to a third at full, except for the ladder and diode, which
    // keep the whole amount. The SVF uses a square root instead, so its drive falls much earlier.
    float driveAmount = driveSmoothed_[i] / (1.0f + 2.0f * rc * rc * rc);
    if (model == kFltLadder || model == kFltDiode) driveAmount = driveSmoothed_[i];
    if (model == kFltSvf) driveAmount = driveSmoothed_[i] / (1.0f + 2.0f * std::min(1.0f, std::sqrt(rc / 0.86f)));
    const float da = std::clamp(driveAmount, 0.0f, 1.0f);

    if (slotOversampleOff_[i] != oversampleOff_) {
      slotOversampleOff_[i] = oversampleOff_;
      // The models must be prepared for the rate they are fed, or their cutoffs would be off by a
      // factor of two. The halfband memories belong to the old setting and are cleared with them.
      prepareSlotModels_(s, oversampleOff_ ? rate : 2.0 * rate);
      osUp_[i].clear();
      osDown_[i].clear();
      dryAlignUp_[i].clear();
      dryAlignDown_[i].clear();
    }
    const bool os = !slotOversampleOff_[i];

    // Taken before rendering, which overwrites the buffers.
    std::copy(left, left + n, dryL_.begin());
    std::copy(right, right + n, dryR_.begin());
    if (os) {
      // The alignment runs whenever the slot does, so that it holds the
      // recent input the moment the dry share is needed. The dry moves
      // between the input's timing and the delayed one by a glide, never a jump.
      float& u = alignMix_[i];
      // After silence there is no audible dry signal to shift, so the delayed timing applies at
      // once.
      if (fromSilence && !closing[i]) u = 1.0f;
      // At zero mix the stages may hold old input; priming them with the current sample avoids a
      // ramp from it when the glide begins.
      if (u <= 0.0f) {
        dryAlignUp_[i].prime(left[0], right[0]);
        dryAlignDown_[i].prime(left[0], right[0]);
      }
      const float target = closing[i] ? 0.0f : 1.0f;
      // A closing slot spreads its remaining mix over exactly this block; otherwise the step is
      // 1/96 per sample at 48 kHz.
      const float step = closing[i] ? u / static_cast<float>(n)
                                    : 1.0f / std::max(1.0f, static_cast<float>(kAlignGlideSeconds * rate));
      for (int f = 0; f < n; ++f) {
        const std::size_t ff = static_cast<std::size_t>(f);
        float v[4] = {dryL_[ff], dryL_[ff], dryR_[ff], dryR_[ff]};
        dryAlignUp_[i].run(v);
        // Running up and straight down again gives the dry the same phase shift as the wet path.
        // The swap puts the later of the two samples in the first chain, as the downsampling after
        // the model does.
        std::swap(v[0], v[1]);
        std::swap(v[2], v[3]);
        dryAlignDown_[i].run(v);
        const float al = 0.5f * (v[0] + v[1]), ar = 0.5f * (v[2] + v[3]);
        if (u != target) u = u < target ? std::min(target, u + step) : std::max(target, u - step);
        // A full mix takes the aligned sample itself, without the rounding of the sum.
        dryL_[ff] = u >= 1.0f ? al : dryL_[ff] + u * (al - dryL_[ff]);
        dryR_[ff] = u >= 1.0f ? ar : dryR_[ff] + u * (ar - dryR_[ff]);
      }
    }
    float* wl = left;
    float* wr = right;
    int m = n;
    if (os) {
      for (int f = 0; f < n; ++f) {
        float v[4] = {left[f], left[f], right[f], right[f]};
        // Each chain runs at the input rate and yields one of the two output samples, the first
        // chain the earlier one. This saves filtering a stream padded with zeros.
        osUp_[i].run(v);
        os2xL_[static_cast<std::size_t>(2 * f)] = v[0];
        os2xL_[static_cast<std::size_t>(2 * f + 1)] = v[1];
        os2xR_[static_cast<std::size_t>(2 * f)] = v[2];
        os2xR_[static_cast<std::size_t>(2 * f + 1)] = v[3];
      }
      wl = os2xL_.data();
      wr = os2xR_.data();
      m = 2 * n;
    }

    // Drive through the antiderivative of tanh, which keeps the harmonics it adds from folding.
    if (driveAmount > 1e-4f) {
      // The gain runs from 1 to 10, and the makeup gives part of it back: at full drive the factor
      // is about 0.43 for the ladder and 0.32 for the others.
      const float g = std::pow(10.0f, std::min(1.0f, driveAmount));
      const float makeup = model == kFltLadder ? 1.0f / std::sqrt(1.0f + (g - 1.0f) / 2.0f) : 1.0f / std::sqrt(g);
      for (int f = 0; f < m; ++f)
        for (int c = 0; c < 2; ++c) {
          float* w = c == 0 ? wl : wr;
          // Holds the previous input after the gain, per channel and across blocks, so the first
          // sample of a block continues from the last.
          float& last = c == 0 ? driveLastL_[i] : driveLastR_[i];
          const float x = g * w[f];
          const float p = last;
          // This is the mean of tanh between the last two inputs: from 0 to 1 it gives 0.434. When
          // they nearly coincide the quotient would lose its precision, so tanh at their midpoint
          // stands in.
          double y = std::fabs(x - p) < 1e-4f ? std::tanh(0.5 * (x + p)) : (logCosh(x) - logCosh(p)) / (x - p);
          if (!std::isfinite(y)) y = 0.0;
          w[f] = static_cast<float>(y) * makeup;
          last = x;
        }
    }

    // The combs feed each other frame by frame and must advance together; the other models can
    // render one whole channel after the other.
    if (model == kFltComb) {
      renderCombPair_(s, wl, wr, m, cutoffSmoothed_[i], r, driveSmoothed_[i], da, svfQ, bankQ);
    } else {
      renderModel_(s, wl, m, 0, cutoffSmoothed_[i], r, driveSmoothed_[i], da, svfQ, bankQ);
      renderModel_(s, wr, m, 1, cutoffSmoothed_[i], r, driveSmoothed_[i], da, svfQ, bankQ);
    }
    for (int f = 0; f < m; ++f) {
      // Infinite values are limited here, but NaN is passed on for the finite check after
      // downsampling to catch.
      if (!std::isnan(wl[f])) wl[f] = std::clamp(wl[f], -kClip, kClip);
      if (!std::isnan(wr[f])) wr[f] = std::clamp(wr[f], -kClip, kClip);
    }
    if (os) {
      for (int f = 0; f < n; ++f) {
        // The later sample goes to the first chain, and the mean of both chains is the filtered
        // sample at the input rate.
        float v[4] = {os2xL_[static_cast<std::size_t>(2 * f + 1)], os2xL_[static_cast<std::size_t>(2 * f)],
                      os2xR_[static_cast<std::size_t>(2 * f + 1)], os2xR_[static_cast<std::size_t>(2 * f)]};
        osDown_[i].run(v);
        left[f] = 0.5f * (v[0] + v[1]);
        right[f] = 0.5f * (v[2] + v[3]);
      }
    }
    bool bad = false;
    for (int f = 0; f < n && !bad; ++f) bad = !std::isfinite(left[f]) || !std::isfinite(right[f]);
    // One bad value would circulate in the recursive memories for good, so the wet block is zeroed
    // and the slot cleared. The slot starts afresh with the next block.
    if (bad) {
      std::fill(left, left + n, 0.0f);
      std::fill(right, right + n, 0.0f);
      resetSlot_(s);
    }
    // The wet share glides from the last block's to this one's across the
    // block, so fades and mix changes add no block-rate steps.
    const float wet0 = fromSilence ? wet : wetPrev_[i];
    wetPrev_[i] = wet;
    // Branches skip this, since their dry signal is added once after the sum. A serial slot that
    // is practically all wet skips it too.
    if (!branch && (wet < 0.999f || wet0 < 0.999f)) {
      const float inv = 1.0f / static_cast<float>(n);
      for (int f = 0; f < n; ++f) {
        const float w = wet0 + (wet - wet0) * static_cast<float>(f + 1) * inv;
        left[f] = w * left[f] + (1.0f - w) * dryL_[static_cast<std::size_t>(f)];
        right[f] = w * right[f] + (1.0f - w) * dryR_[static_cast<std::size_t>(f)];
      }
    }
    if (modelXfadeLeft_[i] > 0) {
      const int kx = modelXfadeLeft_[i];
      // The gap to the old model's last sample is taken once, where the new
      // model starts; a glide that outlasts the block carries it on, so the
      // offset falls on one straight line across the block boundaries.
      if (kx == modelXfadeLength_) {
        // With a glide of 72 samples and blocks of 64, the first block adds the offset from 72/72
        // down to 9/72 and the next one from 8/72 to 1/72. The first new sample therefore equals
        // the old model's last.
        xfadeOffsetL_[i] = xfadeHoldL_[i] - left[0];
        xfadeOffsetR_[i] = xfadeHoldR_[i] - right[0];
      }
      const float dL = xfadeOffsetL_[i], dR = xfadeOffsetR_[i];
      const float inv = 1.0f / static_cast<float>(modelXfadeLength_);
      for (int f = 0; f < std::min(kx, n); ++f) {
        left[f] += dL * static_cast<float>(kx - f) * inv;
        right[f] += dR * static_cast<float>(kx - f) * inv;
      }
      modelXfadeLeft_[i] -= std::min(kx, n);
    }
    // Taken after mixing and gliding, so a further model change starts from the value that really
    // left the slot, even in the middle of a glide.
    xfadeHoldL_[i] = left[n - 1];
    xfadeHoldR_[i] = right[n - 1];
    if (closing[i]) {
      resetSlot_(s);
      xfadeHoldL_[i] = xfadeHoldR_[i] = 0.0f;
      alignMix_[i] = 0.0f;
    }
    if (branch) {
      if (wet > 0.0f) {
        const float t = wet / 0.1f;
        // Below a wet share of 0.1 the branch's weight in the normalisation eases in as a
        // smoothstep, 0.5 at a share of 0.05. A branch that fades in or out thus doesn't make the
        // level of the others jump.
        const float gate = wet >= 0.1f ? 1.0f : t * t * (3.0f - 2.0f * t);
        for (int f = 0; f < n; ++f) {
          sumL_[static_cast<std::size_t>(f)] += wet * left[f];
          sumR_[static_cast<std::size_t>(f)] += wet * right[f];
        }
        if (firstBranch < 0) {
          firstBranch = s;
          // The dry added to the sum must carry the same delay as the branches, so the first
          // contributing branch lends its aligned copy.
          if (os) {
            std::copy(dryL_.begin(), dryL_.begin() + n, alignedInL_.begin());
            std::copy(dryR_.begin(), dryR_.begin() + n, alignedInR_.begin());
            alignedValid = true;
          }
        }
        dryWeightSum += (1.0f - wet) * gate;
        gateSum += gate;
      } else {
        // With no wet share the filtered signal is dropped. If that holds for all branches, the
        // summing below is skipped and the stage's input passes through.
        std::copy(inL_.begin(), inL_.begin() + n, left);
        std::copy(inR_.begin(), inR_.begin() + n, right);
      }
    }
  }

  if (parallelOn && gateSum > 0.0f) {
    const float* dl = alignedValid ? alignedInL_.data() : inL_.data();
    const float* dr = alignedValid ? alignedInR_.data() : inR_.data();
    // Branches are scaled by the root of their count, 0.707 for two full ones; the floor of 1
    // keeps a lone fading branch from being raised.
    const float norm = 1.0f / std::sqrt(std::max(gateSum, 1.0f));
    // The dry level is the weighted mean of what the branches leave: wet shares of 1 and 0.5 give
    // 0.25.
    const float dw = dryWeightSum / std::max(gateSum, 1e-6f);
    for (int f = 0; f < n; ++f) {
      left[f] = sumL_[static_cast<std::size_t>(f)] * norm + dl[f] * dw;
      right[f] = sumR_[static_cast<std::size_t>(f)] * norm + dr[f] * dw;
    }
  }

  if (guardFadeLeft_ > 0) {
    const int len = guardFadeLength_ > 0 ? guardFadeLength_ : std::max(1, static_cast<int>(kGuardFadeSeconds * rate));
    for (int f = 0; f < n; ++f) {
      // The position within the fade comes from the samples left, so the ramp continues across
      // blocks. At 48 kHz it falls from 239/240 to 0, and any frames after its end are muted.
      const float g = static_cast<float>(std::max(0, guardFadeLeft_ - f - 1)) / static_cast<float>(len);
      left[f] *= g;
      right[f] *= g;
    }
    guardFadeLeft_ -= n;
    if (guardFadeLeft_ <= 0) {
      guardFadeLeft_ = 0;
      for (int s = 0; s < kSlots; ++s) resetSlot_(s);
      // Sets the hold-off count past its limit, so the next quiet block returns early instead of
      // running the slots again.
      silentBlocks_ = kSilentBlocksToStop + 1;
      outputSilent_ = true;
      return;
    }
  }
  if (!quiet) return;

  // A cascade that keeps ringing on silence fades out and stops.
  float outPeak = 0.0f;
  for (int f = 0; f < n; ++f) outPeak = std::max({outPeak, std::fabs(left[f]), std::fabs(right[f])});
  // Output that is still audible restarts the count, so a normal filter tail can decay in full
  // before the filtering stops.
  silentBlocks_ = outPeak < kQuiet ? silentBlocks_ + 1 : 0;
  // The first quiet block supplies the reference for the first window; after that each window is
  // compared with the one before.
  if (guardRefPeak_ < 0.0f) guardRefPeak_ = outPeak;
  guardWindowPeak_ = std::max(guardWindowPeak_, outPeak);
  if (guardWindowSamples_ >= static_cast<std::int64_t>(kGuardWindowSeconds * rate)) {
    // The fade needs over a second of silent input and a peak that has hardly fallen: after a
    // reference of 0.5, a window peak of 0.49 starts it and 0.48 doesn't. A fade already running
    // isn't restarted.
    if (guardWindowPeak_ >= kQuiet && guardWindowPeak_ > kGuardRingRatio * guardRefPeak_ && guardFadeLeft_ == 0 &&
        silentInputSamples_ > static_cast<std::int64_t>(rate))
      guardFadeLength_ = guardFadeLeft_ = std::max(1, static_cast<int>(kGuardFadeSeconds * rate));
    guardRefPeak_ = guardWindowPeak_;
    guardWindowPeak_ = 0.0f;
    guardWindowSamples_ = 0;
  }
}

} // namespace vxnode
