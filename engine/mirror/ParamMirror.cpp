/*
 * Copies the host's parameters into the TestParams record, converting units and adding modulation
 * offsets on the way. A pass takes the tempo first, then oscillators, tuning, voice and filters,
 * then LFOs, routing and envelopes, and last the sampler, warp and global modulation settings.
 * Settings read by the voices go through voiceReader, while the envelope time cells and the global
 * modulation settings use the full offsets. Some results are copied from fields written earlier in
 * the same pass, so the order of steps counts. Between passes the mirror remembers the key of the
 * note table and the song position the free-running LFOs follow.
 */
#include "engine/mirror/ParamMirror.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/mirror/GlobalModMirror.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/FilterSnap.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/RowApply.h"
#include "engine/mod/Lfo.h"
#include "engine/mirror/FrontHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/StoreChanged.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugConstants.h"

namespace vxnode {

using mirror::Conv;
using mirror::Read;

namespace {

using mirror::kSwitchOn;
constexpr double kPercent = 0.01;
constexpr double kMsToSec = 0.001;

// A clamp that lets NaN through, as the engine's fields expect.
template <class T>
T clampPass(T a, T lo, T hi) {
  if (a < lo) return lo;
  if (a > hi) return hi;
  return a;
}
// max(a, floor) that gives the floor for a NaN.
double atLeast(double a, double floor) { return a > floor ? a : floor; }

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The value has to be finite and fit an int,
// since the cast is undefined otherwise.
int trunc(double v) { return static_cast<int>(v); }

using mirror::applyRows;
using mirror::floatOf;
using mirror::readRow;

// n picks the parameter and the destination out of the row's per-oscillator arrays, so one table
// serves all the oscillators and a new field needs only a new row.
void applyOscRows(const ModReader& r, TestParams::OscParams& o, int n, std::span<const mirror::OscFloatRow> rows) {
  for (const auto& row : rows) row.field(o) = floatOf(readRow(r, row.param[n], row.dst[n], row.read), row.scale);
}
// Integer rows use the plain read: no offset moves them, and no destination bit is set in the read
// mask for them.
void applyOscRows(const ModReader& r, TestParams::OscParams& o, int n, std::span<const mirror::OscIntRow> rows) {
  for (const auto& row : rows) row.field(o) = trunc(r.plain(row.param[n]));
}

using namespace mirror::sp;
// the three warp slots of each oscillator
constexpr const int* kWarpTypes[3] = {kWarp1Type, kWarp2Type, kWarp3Type};
constexpr const int* kWarpAmounts[3] = {kWarp1Amt, kWarp2Amt, kWarp3Amt};

// destinations of the special rules (OSC1, OSC2, OSC3)
constexpr int kOscLevelDst[3] = {moddst::kOsc1Level, moddst::kOsc2Level, moddst::kOsc3Level};
constexpr int kOscFineDst[3] = {moddst::kOsc1FineTune, moddst::kOsc2FineTune, moddst::kOsc3FineTune};
constexpr int kOscUnisonDst[3] = {moddst::kOsc1UnisonVoices, moddst::kOsc2UnisonVoices, moddst::kOsc3UnisonVoices};
constexpr int kOscRndPhaseDst[3] = {moddst::kOsc1RandomPhase, moddst::kOsc2RandomPhase, moddst::kOsc3RandomPhase};
constexpr int kRandomPhaseDst = moddst::kGlobalRandomPhase;
constexpr int kOscKeyTrackDst[3] = {moddst::kOsc1Keytrack, moddst::kOsc2Keytrack, moddst::kOsc3Keytrack};
constexpr double kGranularAudible = 0.001;

// unison
constexpr int kUniDetDst = moddst::kOsc1Detune;
constexpr int kGlobalDetDst = moddst::kDetune;
// A base id: unisonShape reads this plus n, so the ids of the oscillators must be consecutive. The
// same holds for the detune, blend and spread bases, whereas the random and drift destinations are
// listed one by one.
constexpr int kDetPowDst = moddst::kOsc1DetuneCurve;
constexpr int kUniDetPowDst = moddst::kUnisonDetuneCurve;
constexpr int kUniBlnDst = moddst::kOsc1UnisonBlend;
constexpr int kGlobalBlnDst = moddst::kUnisonBlend;
constexpr int kUniSprdDst = moddst::kOsc1UnisonSpread;
constexpr int kGlobalSprdDst = moddst::kUnisonSpread;
constexpr int kFollowUnisonStack = 10;
constexpr int kUniRndDst[3] = {moddst::kOsc1UnisonRandom, moddst::kOsc2UnisonRandom, moddst::kOsc3UnisonRandom};
constexpr int kGlobalRndDst = moddst::kUnisonRandomize;
constexpr int kUniDrftDst[3] = {moddst::kOsc1UnisonDrift, moddst::kOsc2UnisonDrift, moddst::kOsc3UnisonDrift};
constexpr int kGlobalDrftDst = moddst::kUnisonDrift;
constexpr double kCentsPerOffset = 100.0;
constexpr int kStackPhaseDst = moddst::kUnisonStackPhase;
constexpr int kStereoUnisonDst = moddst::kStereoUnison;
constexpr float kMaxStereoUnison = 2.0f;

// warp and spectral morph
constexpr int kWarpGlobalDst = moddst::kSpectralWarp1Amount;
// Base of a block with three warp slots per oscillator, indexed as 3 * n + k. Oscillator index 1
// with slot index 2 reads base + 5, so the ids must keep that order without gaps.
constexpr int kWarpOscDst = moddst::kOsc1SpectralWarp1;
constexpr int kSpecMorphGlobalDst = moddst::kSpectralMorphAmount;
constexpr int kSpecMorphOscDst = moddst::kOsc1SpectralMorph;
constexpr int kOscGlideDst[3] = {moddst::kOsc1Glide, moddst::kOsc2Glide, moddst::kOsc3Glide};
constexpr float kMaxOscGlideMs = 4000.0f;
constexpr int kEditorLiveWave = 22; // the "EditorLive" waveform

// tuning, amplifier, voice and filters
constexpr int kMasterTuneDst = moddst::kMasterTune;
using vxmath::kCentsPerOctave;
constexpr float kSolfeggio[9] = {174.0f, 285.0f, 396.0f, 417.0f, 528.0f, 639.0f, 741.0f, 852.0f, 963.0f};
constexpr float kMinCutoffHz = 20.0f;
constexpr float kMaxCutoffHz = 20000.0f;
constexpr float kMinCutoffRatio = 0.001f;
// The search in snappedFilterResonance has a fixed count of six and its tie rule relies on
// descending order, so a changed ladder must keep both.
constexpr float kPhiLadder[6] = {0.9371f, 0.8166f, 0.6789f, 0.5537f, 0.4331f, 0.2983f};
constexpr float kFibLadder[6] = {0.9371f, 0.8645f, 0.7247f, 0.5882f, 0.4864f, 0.2983f};
constexpr int kAttackDst = moddst::kEnv1Attack;
constexpr int kReleaseDst = moddst::kEnv1Release;
constexpr double kMinAmpTimeMs = 0.5;
constexpr int kChakraVolDst = moddst::kChakraLevel;
constexpr int kMaxVoiceMode = 2;
constexpr int kMaxNotePriority = 4;
constexpr double kUnityVolume = 7.0;
constexpr int kFilterEnvAmtDst = moddst::kFilter1EnvAmount;
constexpr int kFilterEnvSusDst[3] = {moddst::kFilter1EnvSustain, moddst::kFilter2EnvSustain, moddst::kFilter3EnvSustain};
constexpr int kCombFeedbackDst = moddst::kCombFilterFeedback;
constexpr float kMaxCombFeedback = 0.99f;
constexpr int kCombCrossDst = moddst::kCombFilterCross;
constexpr float kMaxCombCross = 0.95f;
constexpr double kVowelStep = 0.25;

constexpr int kPercentEnvs = 3; // Env1..Env3 keep sustain and mix in percent

// Shape labels "Saw".."Rnd LP" (1..8) in the engine's waveform ids; any
// other value is the sine.
constexpr int kLfoShapeMap[8] = {2, 4, 1, 5, 7, 8, 3, 6};
constexpr float kLfoStereoScale = 0.005f; // -100..100 % to -0.5..0.5
constexpr double kMinTempo = 1.0;
constexpr double kMinSyncTempo = 0.1;
constexpr double kMinSyncPeriodSec = 0.001;
constexpr double kBeatsPerWholeNote = 4.0;
constexpr float kDefaultBar = 4.0f;
constexpr int kMaxSyncIndex = 31;
constexpr double kMinRate = 1e-6;
constexpr double kJumpTolerance = 1e-9;
constexpr double kSecondsPerMinute = 60.0;
constexpr int kFirstLfoWaveSlot = 3; // custom-wave slots 3..10 belong to LFO 1..8

constexpr int kFxNoSwitchSlots[] = {6, 13, 14};
constexpr int kNoiseLevelDst = moddst::kNoiseLevel;
constexpr int kNoiseColorDst = moddst::kNoiseFilter;

} // namespace

// Moves the cutoff to the nearest octave of the chosen tone, measured in octaves and not in Hz.
// With lock 5 (528 Hz) and a cutoff of 1000 Hz the ratio is 1.894, its log2 is 0.92, which rounds
// to 1, and the result is 1056 Hz. A lock outside 1..9 returns the stored cutoff without any
// clamp.
float snappedFilterCutoff(const ModReader& r) {
  const float c = static_cast<float>(r.plain(kFilterCutoff));
  const int k = trunc(r.plain(kSolfeggioLock));
  if (k < 1 || k > 9) return c;
  const float s = kSolfeggio[k - 1];
  // The floor keeps log2 away from zero and negative ratios. A cutoff of 0 then lands about ten
  // octaves below the tone and is raised to 20 Hz by the clamp below.
  const float ratio = std::max(c / s, kMinCutoffRatio);
  const float n = static_cast<float>(roundHalfAway(std::log2(ratio)));
  const float hz = s * std::exp2(n);
  // The limits apply after snapping, so the result can be a limit and not an octave of the tone:
  // 639 Hz with a cutoff of 20 Hz snaps to 19.97 Hz and comes back as 20.
  if (hz < kMinCutoffHz) return kMinCutoffHz;
  return std::min(hz, kMaxCutoffHz);
}

// Replaces the resonance by the closest ladder entry when mode 1 or 2 is chosen; any other mode
// only clamps. A resonance of 0.75 becomes 0.8166 on the first ladder (distance 0.0666 against
// 0.0711 for 0.6789) and 0.7247 on the second.
float snappedFilterResonance(const ModReader& r) {
  float res = static_cast<float>(r.plain(kFilterRes));
  const int m = trunc(r.plain(kQLadder));
  const float* ladder = m == 1 ? kPhiLadder : (m == 2 ? kFibLadder : nullptr);
  if (ladder) {
    float best = ladder[0];
    float bestDist = std::fabs(res - best);
    for (int i = 1; i < 6; ++i) {
      const float d = std::fabs(res - ladder[i]);
      // equal distances go to the smaller candidate (the ladders descend)
      if (d <= bestDist) best = ladder[i], bestDist = d;
    }
    res = best;
  }
  return std::clamp(res, 0.0f, 1.0f);
}

namespace {

// The reader of the settings the voices read: a route a voice slot applies
// is left out of the sums, as the voice adds it itself.
ModReader voiceReader(const FrontHost& host, const MirrorInputs& in) {
  // voiceOffset counts only when modOffset is present too. With no modOffset the reader gets a
  // null table and its offsets read as 0, even if voiceOffset is set.
  return ModReader(host, in.voiceOffset && in.modOffset ? in.voiceOffset : in.modOffset, in.modReads);
}

// Beats of one cycle of sync index s in a bar of `bar` quarter notes.
float cycleBeats(int s, float bar) { return syncBeatsInBar(std::min(s, kMaxSyncIndex), bar); }

// Gives the bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. A signature with a part below 1,
// or a bar of 0.1 or less, falls back to 4, so callers can divide by the result.
float barOf(int numerator, int denominator) {
  if (numerator < 1 || denominator < 1) return kDefaultBar;
  const float bar = static_cast<float>(numerator * kBeatsPerWholeNote / denominator);
  return bar > 0.1f ? bar : kDefaultBar;
}

} // namespace

// Quality 0 or below allows 4 unison voices, 1 allows 8, and 2 or more allows 16.
int unisonCapOf(int engineQuality) {
  constexpr int kEco = 4, kNormal = 8, kHigh = 16;
  return engineQuality < 1 ? kEco : (engineQuality == 1 ? kNormal : kHigh);
}

// Converts a sync index to Hz through the length of its cycle. At 120 BPM a beat lasts 0.5 s, so a
// cycle of 4 beats lasts 2 s and gives 0.5 Hz. An index of 0 or below means free running and
// returns the stored rate unchanged.
float lfoSyncedRate(float storedRate, int sync, double tempo, int numerator, int denominator) {
  if (sync <= 0) return storedRate;
  // Written so that a NaN tempo also fails the test and takes the default, as does a tempo of 1 or
  // less.
  double t = tempo > kMinTempo ? tempo : iplug::kDefaultTempo;
  t = std::max(t, kMinSyncTempo);
  const double secPerBeat = kSecondsPerMinute / t;
  const float beats = cycleBeats(sync, barOf(numerator, denominator));
  // The floor of one millisecond prevents a division by zero and limits a synced rate to 1000 Hz.
  const double period = std::max(secPerBeat * beats, kMinSyncPeriodSec);
  return static_cast<float>(1.0 / period);
}

namespace {

// Rounds the modulated count, where other whole-number settings are cut. 7.6 becomes 8 and is then
// held to the cap, so a cap of 4 gives 4. Results below 2, negative ones included, mean a single
// voice.
int unisonVoicesOf(const ModReader& r, int n, int cap) {
  const long u = std::min(std::lround(r.mod(kOscUnison[n], kOscUnisonDst[n])), static_cast<long>(cap));
  return u < 2 ? 1 : static_cast<int>(u);
}

// The detune, its curve, the blend and the spread of oscillator n's copies.
void unisonShape(const ModReader& r, int n, TestParams::OscParams& o) {
  // The oscillator's and the shared offset are summed before the read, so the detune's shape and
  // range are applied once, to the total. Two separate reads would bend the curve twice.
  const float detOffset = r.offset(kUniDetDst + n) + r.offset(kGlobalDetDst);
  o.uniDetuneCents = static_cast<float>(std::max(0.0, r.modBy(kUniDet[n], detOffset)));
  o.uniDetunePow = detunePow(static_cast<float>(r.mod(kDetPow[n], kDetPowDst + n)) + 2.0f * r.offset(kUniDetPowDst));
  // Blend and spread take their offsets by plain addition to the percent value: 60 % with offsets
  // of 0.3 and 0.2 makes 1.1 and is held at 1.
  o.uniBlend = clampPass(r.offset(kGlobalBlnDst) + r.offset(kUniBlnDst + n) +
                             static_cast<float>(kPercent * r.plain(kUniBln[n])),
                         0.0f, 1.0f);
  o.uniSpread = clampPass(r.offset(kGlobalSprdDst) + r.offset(kUniSprdDst + n) +
                              static_cast<float>(kPercent * r.plain(kUniSprd[n])),
                          0.0f, 1.0f);
}

} // namespace

// Fills only the grain and unison fields of `into`; the others keep what the caller put there.
// Grain rows, voice count and unison shape are read afresh through r, but the remaining fields
// come from p.osc[n], so that record must already have been mirrored.
void borrowedOscRecord(const ModReader& r, const TestParams& p, int n, int cap, TestParams::OscParams& into) {
  applyOscRows(r, into, n, mirror::oscGrainRows());
  into.unisonVoices = unisonVoicesOf(r, n, cap);
  unisonShape(r, n, into);
  const TestParams::OscParams& record = p.osc[n];
  into.grainShape = record.grainShape;
  into.grainDry = record.grainDry;
  into.detuneMode = record.detuneMode;
  into.uniStack = record.uniStack;
  std::copy(std::begin(record.customPosA), std::end(record.customPosA), std::begin(into.customPosA));
  std::copy(std::begin(record.customPosB), std::end(record.customPosB), std::begin(into.customPosB));
  std::copy(std::begin(record.customGain), std::end(record.customGain), std::begin(into.customGain));
}

// Rebuilds the per-note table only when key set, reference mode or octave differ from the last
// build. The key is kept in the mirror but the table lives in p, so passes must keep using the
// same TestParams: another record would not be filled while the key stays the same.
void ParamMirror::noteFrequencies_(const FrontHost& host, TestParams& p, const ModReader& r) {
  const TuningKey key{trunc(r.plain(pid::kKeySet)), host.refFreqMode(), trunc(r.plain(pid::kOctave))};
  p.customTuning = (key.keySet != 0 || key.octave != 0) ? 1 : 0;
  // Leaving custom tuning touches neither the table nor its key, so coming back to the same tuning
  // needs no rebuild.
  if (!p.customTuning || key == noteTableKey_) return;
  for (int n = 0; n < TestParams::kNumNotes; ++n) p.noteFreqHz[n] = static_cast<float>(host.noteToFreq(n));
  noteTableKey_ = key;
}

// Without a transport, a default-built one goes through the same checks. The bar is counted in
// quarter notes, so 3/4 stores 3, and a signature with a part of 0 or less stores 4.
void ParamMirror::hostTempo_(TestParams& p, const MirrorInputs& in) {
  const HostTransport none{};
  const HostTransport& t = in.transport ? *in.transport : none;
  storeChanged(p.tempoBpm, static_cast<float>(t.tempo > kMinTempo ? t.tempo : iplug::kDefaultTempo));
  storeChanged(p.beatsPerBar, (t.numerator > 0 && t.denominator > 0)
                                  ? static_cast<float>(t.numerator * kBeatsPerWholeNote / t.denominator)
                                  : kDefaultBar);
}

// Call it once per rendered block with that block's frame count. The transport lock predicts the
// next song position from it, so while the transport runs, a skipped or repeated pass looks like a
// jump and anchors the free-running LFOs again.
void ParamMirror::run(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames) {
  hostTempo_(params, in);
  mirrorOscParams_(host, params, in);
  mirrorLfoEnvParams_(host, params, in, frames);
  mirrorSamplerMiscParams_(host, params, in);
}

void ParamMirror::mirrorOscParams_(const FrontHost& host, TestParams& p, const MirrorInputs& in) {
  const ModReader r = voiceReader(host, in);
  const int cap = unisonCapOf(in.engineQuality);

  // oscillator records
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    TestParams::OscParams& o = p.osc[n];
    applyOscRows(r, o, n, mirror::oscCoreFloatRows());
    applyOscRows(r, o, n, mirror::oscGrainRows());
    applyOscRows(r, o, n, mirror::oscCoreIntRows());
    // Phase reversal is carried as the sign of the level, so code that needs the plain loudness
    // must take the absolute value.
    const float sign = r.plain(kOscPhaseRev[n]) >= kSwitchOn ? -1.0f : 1.0f;
    // The offset is added to the square root of the level and the sum is squared afterwards. A
    // stored 2.5 becomes 0.25, its root is 0.5, an offset of 0.2 makes 0.7, and the level is 0.49.
    // The inner max keeps a negative level out of the root.
    const double c = clampPass(std::sqrt(std::max(r.plain(kOscLevel[n]) / 10.0, 0.0)) +
                                   static_cast<double>(r.offset(kOscLevelDst[n])),
                               0.0, 1.0);
    // Relaxed stores keep each value whole but give no order between fields, so a reader on
    // another thread may see the new level together with the old pitch.
    o.level.store(sign * static_cast<float>(std::min(1.0, c * c)), std::memory_order_relaxed);
    o.semi.store(static_cast<float>(trunc(r.plain(kOscSemi[n]))), std::memory_order_relaxed);
    o.pitch12.store(static_cast<float>(trunc(r.plain(kOscPitch12[n]))), std::memory_order_relaxed);
    o.fineCents.store(static_cast<float>(r.mod(kOscFine[n], kOscFineDst[n])), std::memory_order_relaxed);
    // Publishes the unmodulated position and the range of the fine tuning, so an offset can be
    // applied to them later. If the parameter is missing, the three fields keep their earlier
    // values.
    if (const iplug::IParam* fine = r.param(kOscFine[n])) {
      o.fineNorm = static_cast<float>(snappedNormalized(*fine, fine->Value()));
      o.fineMin = static_cast<float>(fine->GetMin());
      o.fineRange = static_cast<float>(fine->GetMax() - fine->GetMin());
    }
    o.unisonVoices = unisonVoicesOf(r, n, cap);
    const double rnd = r.mod(kOscRndPhase[n], kOscRndPhaseDst[n]);
    // The shared amount fills part of what the oscillator's own amount leaves free, so for inputs
    // in 0..1 the result stays in 0..1. Own 0.5 and shared 0.4 give 0.5 + 0.5 * 0.4 = 0.7.
    o.randomPhase = static_cast<float>(rnd + (1.0 - rnd) * r.add(kRandomPhase, kRandomPhaseDst));
    o.keyTrack.store(static_cast<float>(r.mod(kOscKeyTrack[n], kOscKeyTrackDst[n])), std::memory_order_relaxed);
    const int source = trunc(r.plain(kOscSource[n]));
    const double granular = r.plain(kOscGranularMix[n]);
    // sourceKind is the sum of a sample flag (1) and a grain kind (0, 2 or 4). Source 1 with an
    // audible granular mix gives 1 + 2 = 3 and source 5 gives 1 + 4 = 5. With the mix below 0.001,
    // source 4 gives 0 and source 5 gives 1.
    const int readsSample = (source == 1 || source == 3 || source == 5) ? 1 : 0;
    const int grainKind = granular < kGranularAudible ? 0 : ((source == 4 || source == 5) ? 4 : 2);
    o.sourceKind = readsSample + grainKind;
    o.grainDry = static_cast<float>(1.0 - granular);
    const int subPitch = trunc(r.plain(kOscSubPitch[n]));
    // A sub pitch of 1 or more takes precedence; otherwise the sub octave setting is used in its
    // place.
    o.subPitch = subPitch >= 1 ? subPitch : trunc(r.plain(kOscSubOct[n]));
    o.sample = host.oscSample(n);
    o.sampleStack = host.oscSampleStack(n);
    o.sampleVersion = host.oscSampleVersion(n);
  }

  // unison of each oscillator
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    TestParams::OscParams& o = p.osc[n];
    applyOscRows(r, o, n, mirror::oscUnisonRows());
    unisonShape(r, n, o);
    // Must follow unisonShape, which sets uniSpread for this pass; placed earlier it would copy
    // the previous pass's spread.
    o.uniSpread2 = o.uniSpread;
    const float sign = r.plain(kOscPhaseRev[n]) >= kSwitchOn ? -1.0f : 1.0f;
    // Keeps the stored level with its sign but without offset, scaling or clamp. A reversed
    // oscillator at 2.5 has a levelBase of -2.5, while its level is -0.25 when the offset is zero.
    o.levelBase = sign * static_cast<float>(r.plain(kOscLevel[n]));
    o.unisonCap = cap;
    const int stack = trunc(r.plain(kUniStack[n]));
    // The value 10 hands the choice to the shared stack setting; any other value is the
    // oscillator's own.
    o.uniStack = stack == kFollowUnisonStack ? trunc(r.plain(kUnisonStack)) : stack;
    o.wtSpreadReserved = 0.0f;
    // Shared offsets are scaled to cents, so 0.3 adds 30 cents to the oscillator's own modulated
    // amount. The floor keeps a negative offset from turning the random range around.
    o.uniRandomCents = static_cast<float>(
        std::max(0.0, r.mod(kUniRnd[n], kUniRndDst[n]) + kCentsPerOffset * r.offset(kGlobalRndDst)));
    o.uniDriftCents = static_cast<float>(std::max(0.0, kCentsPerOffset * r.offset(kGlobalDrftDst) +
                                                           r.plain(kUniDrift) + r.mod(kUniDrft[n], kUniDrftDst[n])));
  }

  // unison shared by the oscillators
  if (const iplug::IParam* width = r.param(kStereoWidthReserved))
    p.stereoWidthNorm = static_cast<float>(snappedNormalized(*width, width->GetDefault()));
  p.stackPhase = clampPass(static_cast<float>(r.mod(kStackPhase, kStackPhaseDst)), 0.0f, 1.0f);
  p.stereoUnison = clampPass(static_cast<float>(r.mod(kStereoUnison, kStereoUnisonDst)), 0.0f, kMaxStereoUnison);
  p.stereoWidth.store(p.stereoUnison, std::memory_order_relaxed);

  // tuning
  const float master = static_cast<float>(r.mod(pid::kMasterTune, kMasterTuneDst));
  p.masterTuneCents.store(master, std::memory_order_relaxed);
  p.octaveCents = static_cast<float>(trunc(r.plain(pid::kOctave)) * kCentsPerOctave);
  // Sums the octave and the master tuning into one shift: octave -1 with a master tuning of 50
  // cents gives -1150.
  p.transposeCents.store(p.octaveCents + master, std::memory_order_relaxed);

  // amplifier, voice and filters
  applyRows(r, p, mirror::voiceFloatRows());
  applyRows(r, p, mirror::voiceIntRows());
  p.filterCutoffHz = snappedFilterCutoff(r);
  p.filterRes = snappedFilterResonance(r);
  // The floor is applied in milliseconds before the conversion: a time of 0 gives 0.0005 s, and a
  // NaN also ends up at the floor.
  p.ampAttackSec = static_cast<float>(atLeast(r.mod(kAttack, kAttackDst), kMinAmpTimeMs) * kMsToSec);
  p.ampReleaseSec = static_cast<float>(atLeast(r.mod(kRelease, kReleaseDst), kMinAmpTimeMs) * kMsToSec);
  p.chakraVol.store(static_cast<float>(r.mod(kChakraVol, kChakraVolDst)), std::memory_order_relaxed);
  const int rawMode = trunc(r.plain(pid::kVoiceMode));
  const int voiceMode = std::clamp(rawMode, 0, kMaxVoiceMode);
  // The per-note tables a voice-mode change clears belong to the note
  // handling; the pass only records the mode it last saw.
  lastVoiceMode_ = voiceMode;
  // Uses the unclamped mode, while voiceMode holds the clamped one. A raw value of 3 therefore
  // gives monoMode 1 and voiceMode 2.
  p.monoMode = rawMode > 0 ? 1 : 0;
  p.voiceMode.store(voiceMode, std::memory_order_relaxed);
  p.notePriority.store(std::clamp(trunc(r.plain(pid::kNotePriority)), 0, kMaxNotePriority),
                       std::memory_order_relaxed);
  p.voiceOverride.store(trunc(r.plain(pid::kVoiceOverride)), std::memory_order_relaxed);
  p.binauralReserved = 0;
  noteFrequencies_(host, p, r);
  const double volume = r.plain(kVolume);
  // A square law with unity gain at 7: a volume of 3.5 gives 0.25. The test for values above 0 is
  // needed because squaring a negative volume would make it audible.
  p.volumeGain = volume > 0.0 ? static_cast<float>((volume / kUnityVolume) * (volume / kUnityVolume)) : 0.0f;
  // The amount spans -1..1, twice the width of a 0..1 setting, so the offset is doubled: stored 0
  // with an offset of 0.25 gives 0.5.
  p.filterEnvAmt[0] =
      clampPass(static_cast<float>(r.plain(kFilterEnvAmt)) + 2.0f * r.offset(kFilterEnvAmtDst), -1.0f, 1.0f);
  for (int f = 0; f < TestParams::kNumFilters; ++f)
    p.filterEnvSustain[f] = static_cast<float>(r.mod(kFilterEnvSus[f], kFilterEnvSusDst[f])) * 0.01f;
  // The cap holds the feedback below 1, the point at which a feedback loop stops decaying.
  p.combFeedback =
      clampPass(static_cast<float>(r.plain(kCombFeedback)) + r.offset(kCombFeedbackDst), 0.0f, kMaxCombFeedback);
  p.combCross = clampPass(static_cast<float>(r.mod(kCombCross, kCombCrossDst)), 0.0f, kMaxCombCross);
  p.f2Vowel = static_cast<float>(trunc(r.plain(kF2Vowel)) * kVowelStep);
  p.f3Vowel = static_cast<float>(trunc(r.plain(kF3Vowel)) * kVowelStep);
  // The envelope cells feed the whole-instrument envelopes: every route counts.
  envTimeRows_.fill(ModReader(host, in.modOffset, in.modReads), p);
}

// Each parameter read here is plain, so these settings carry no modulation offset and set no bit
// in the read mask.
void ParamMirror::lfoSettings_(const FrontHost& host, TestParams& p, const MirrorInputs& in) {
  const ModReader r(host, in.modOffset, in.modReads);
  const HostTransport* t = in.transport;
  const double tempo = t ? t->tempo : iplug::kDefaultTempo;
  const int num = t ? t->numerator : 4;
  const int den = t ? t->denominator : 4;
  for (int k = 0; k < TestParams::kNumLfos; ++k) {
    const mirror::LfoParamRow& q = mirror::lfoParamRows()[static_cast<std::size_t>(k)];
    GlobalModParams::LfoSettings& l = p.gmod.lfo[static_cast<std::size_t>(k)];
    l.sync = trunc(r.plain(q.sync));
    // Needs l.sync from the line above. The tempo is passed as the host gave it, because
    // lfoSyncedRate replaces unusable values itself.
    l.rateHz = lfoSyncedRate(static_cast<float>(r.plain(q.rate)), l.sync, tempo, num, den);
    l.depth = static_cast<float>(r.plain(q.depth));
    const int v = trunc(r.plain(q.shape));
    // The map is indexed from 0, so shape 1 takes the first entry, 2. The range test protects the
    // lookup.
    l.shape = (v >= 1 && v <= 8) ? kLfoShapeMap[v - 1] : 0;
    p.lfoRetrig[k] = trunc(r.plain(q.retrig));
    l.phase = static_cast<float>(r.plain(q.phase));
    l.smooth = static_cast<float>(r.plain(q.smooth));
    l.fadeInMs = static_cast<float>(r.plain(q.fadeIn));
    l.delayMs = static_cast<float>(r.plain(q.delay));
    l.mode = trunc(r.plain(q.mode));
    l.polarity = trunc(r.plain(q.pol));
    l.wtStart = static_cast<float>(r.plain(q.wtStart));
    l.wtEnd = static_cast<float>(r.plain(q.wtEnd));
    l.stereo = static_cast<float>(r.plain(q.stereo)) * kLfoStereoScale;
  }
  // drawn shapes and step sequences as the instrument last published them
  for (int k = 0; k < TestParams::kNumLfos; ++k)
    p.gmod.lfo[static_cast<std::size_t>(k)].customTable = host.customWave(kFirstLfoWaveSlot + k);
  for (int k = 0; k < TestParams::kNumLfos; ++k) p.gmod.lfo[static_cast<std::size_t>(k)].stepSeq = host.stepSeq(k);
}

// Works out the phase and cycle at which each LFO should start this block so that it follows the
// song position. A synced LFO is computed directly from the position. A free-running one keeps a
// track from pass to pass and is anchored to the position only after a start, a jump or a gap. A
// published phase of -1 means no lock.
void ParamMirror::lfoTransportLock_(const FrontHost& host, TestParams& p, const MirrorInputs& in, int frames) {
  const HostTransport none{};
  const HostTransport& t = in.transport ? *in.transport : none;
  const double tempo = t.tempo > kMinTempo ? t.tempo : iplug::kDefaultTempo;
  const double sr = in.sampleRate;
  // Length of this block in quarter notes: 480 frames at 48000 Hz and 120 BPM make 120 * 480 /
  // (48000 * 60) = 0.02.
  const double advance = sr > 0.0 ? tempo * frames / (sr * kSecondsPerMinute) : 0.0;
  const double ppq = t.ppqPos;
  const bool valid = t.running && ppq >= 0.0;
  bool jumped = false;
  if (valid) {
    // The first valid position after a stop has nothing to compare with, so it counts as a jump
    // and forces new anchors.
    if (xport_.xportLastPpq < 0.0 || !xport_.xportLastRunning) {
      jumped = true;
    } else {
      // The stored position belongs to the start of the previous block, so the expected one is
      // that plus the previous block's advance, not this block's. Half a step of error is allowed:
      // from 4.00 with a step of 0.02, a position of 4.025 passes and 4.04 is a jump.
      const double step = xport_.xportLastAdvance > 0.0 ? xport_.xportLastAdvance : advance;
      jumped = std::fabs(ppq - (xport_.xportLastPpq + step)) > std::max(0.5 * step, kJumpTolerance);
    }
  }
  // Saved only after the comparison above has used the old values. The -1 makes the next valid
  // pass take the jump branch.
  xport_.xportLastPpq = (t.running && ppq >= 0.0) ? ppq : -1.0;
  xport_.xportLastAdvance = advance;
  xport_.xportLastRunning = t.running;
  xport_.xportPass += 1;

  const ModReader r(host, nullptr);
  for (int k = 0; k < TestParams::kNumLfos; ++k)
    storeChanged(p.gmod.lfo[static_cast<std::size_t>(k)].transport,
                 trunc(r.plain(mirror::lfoParamRows()[static_cast<std::size_t>(k)].transport)));

  const double dt = sr > 0.0 ? frames / sr : 0.0;
  for (int k = 0; k < TestParams::kNumLfos; ++k) {
    const int s = trunc(r.plain(mirror::lfoParamRows()[static_cast<std::size_t>(k)].sync));
    double phase = -1.0;
    int cycle = 0;
    if (s > 0) {
      if (valid) {
        const double bar = (t.numerator >= 1 && t.denominator >= 1) ? t.numerator * kBeatsPerWholeNote / t.denominator
                                                                    : kBeatsPerWholeNote;
        const double beats = cycleBeats(s, barOf(t.numerator, t.denominator));
        if (beats > 0.0) {
          const double last = t.lastBarPos;
          // A cycle of exactly one bar is counted from the bar line the host reports, so it
          // restarts on that line even after a change of time signature. With a bar of 4, a bar
          // line at 8 and the song at 9, the phase is 0.25 and the cycle 2.
          if (last >= 0.0 && std::fabs(beats - bar) < kJumpTolerance && ppq >= last) {
            const double x = (ppq - last) / bar;
            phase = x - std::floor(x);
            cycle = static_cast<int>(last / std::max(bar, kJumpTolerance));
          } else {
            // Other lengths are counted from the start of the song: position 5 with a cycle of 2
            // beats is 2.5 cycles in, so phase 0.5 in cycle 2.
            const double x = ppq / beats;
            phase = x - std::floor(x);
            cycle = static_cast<int>(std::floor(x));
          }
        }
      }
    } else {
      LfoTransportTrack& T = xport_.lfoXport[k];
      // Follows the effective rate held in p.gmod, not the rateHz lfoSettings_ has just stored.
      const float rate = p.gmod.lfoRateEffHz[static_cast<std::size_t>(k)];
      // The negated comparison also catches a NaN rate. Dropping the anchor makes the LFO start
      // from the song position once it can run again.
      if (!t.running || ppq < 0.0 || !(rate > kMinRate)) {
        T.anchored = false;
      } else {
        // Besides a jump, an LFO that did not reach this point in the previous pass, for example
        // because it was synced then, has a stale track. The test must come before the next line
        // overwrites the pass number it compares.
        const bool gap = jumped || xport_.xportLastSeenPass[k] != xport_.xportPass - 1;
        xport_.xportLastSeenPass[k] = xport_.xportPass;
        const double rd = static_cast<double>(rate);
        if (!(rd > kMinRate)) {
          T.anchored = false;
          T.startPhase = -1.0;
        } else {
          if (gap || !T.anchored) {
            // Converts the position to seconds at the current tempo and then to cycles. Position 3
            // at 120 BPM is 1.5 s, and at 1.5 Hz that is 2.25 cycles: cycle 2, phase 0.25.
            const double x = ppq * kSecondsPerMinute / tempo * rd;
            T.startCycle = T.endCycle = static_cast<int>(std::floor(x));
            T.startPhase = x - std::floor(x);
            T.anchored = true;
          } else if (p.gmod.lfoCyclesLastRender[static_cast<std::size_t>(k)] >= 0.0 && T.startPhase >= 0.0) {
            // The normal step adds the cycles the last render reports, so rate changes inside that
            // block are counted. A start phase of 0.9 plus 0.2 cycles gives 1.1: one cycle
            // further, phase 0.1.
            const double x = T.startPhase + p.gmod.lfoCyclesLastRender[static_cast<std::size_t>(k)];
            T.startCycle = T.endCycle = T.startCycle + static_cast<int>(std::floor(x));
            T.startPhase = x - std::floor(x);
          } else {
            // With no usable report, the block starts where the previous pass predicted it would
            // end.
            T.startPhase = T.endPhase;
            T.startCycle = T.endCycle;
          }
          // Predicts the end of this block from the current rate for use by the next pass.
          // endCycle needs a write only when the phase wraps, since each branch above leaves it
          // equal to startCycle.
          double y = T.startPhase + dt * rd;
          if (std::floor(y) > 0.0) {
            T.endCycle = T.startCycle + static_cast<int>(std::floor(y));
            y -= std::floor(y);
          }
          T.endPhase = y;
          phase = T.startPhase;
          cycle = T.startCycle;
        }
      }
    }
    GlobalModParams::LfoSettings& l = p.gmod.lfo[static_cast<std::size_t>(k)];
    storeChanged(l.transportPhase01, static_cast<float>(phase));
    // Without a lock the cycle is forced to 0, so an old count does not stay next to a phase of
    // -1.
    storeChanged(l.transportCycle, phase < 0.0 ? 0 : cycle);
  }
}

void ParamMirror::mirrorLfoEnvParams_(const FrontHost& host, TestParams& p, const MirrorInputs& in, int frames) {
  lfoSettings_(host, p, in);
  lfoTransportLock_(host, p, in, frames);
  const ModReader r = voiceReader(host, in);

  // oscillator wavetable windows, filter binds, third filter, FM, noise
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    p.osc[n].wtStart = static_cast<float>(r.plain(kOscWtStart[n]));
    p.osc[n].wtEnd = static_cast<float>(r.plain(kOscWtEnd[n]));
  }
  applyRows(r, p, mirror::routingFloatRows());
  applyRows(r, p, mirror::routingIntRows());

  // effect-slot enables: a slot sent to the master runs in no source chain
  const bool allOn = r.plain(mirror::fxp::kFxAllOn) >= kSwitchOn;
  for (const mirror::FxSlotSwitchRow& s : mirror::fxSlotSwitchRows()) {
    const bool on = r.plain(s.on) >= kSwitchOn;
    const bool toMaster = r.plain(s.toMaster) >= kSwitchOn;
    // A slot runs only if both its own switch and the all-on switch are set. The master switch
    // then decides between the master chain and the source chains, so one slot can't be processed
    // in both.
    p.fxMasterEnable[s.slot] = (toMaster && allOn && on) ? 1 : 0;
    for (int src = 0; src < TestParams::kFxSources; ++src)
      p.fxSrcEnable[src][s.slot] = (allOn && on && !toMaster) ? trunc(r.plain(s.src[src])) : 0;
  }
  // Must follow the loop above, which may have enabled these slots for the master.
  for (int slot : kFxNoSwitchSlots) p.fxMasterEnable[slot] = 0;
  // An arpeggiator counts only if its own switch is on and its own mode is above 0; the switch of
  // one and the mode of the other don't combine.
  p.arpAnyActive = ((r.plain(pid::kArpOn) >= kSwitchOn && trunc(r.plain(pid::kArpMode)) > 0) ||
                    (r.plain(pid::kArp2On) >= kSwitchOn && trunc(r.plain(pid::kArp2Mode)) > 0))
                       ? 1
                       : 0;
  p.noiseType.store(trunc(r.plain(pid::kNoiseType)), std::memory_order_relaxed);
  // The offset acts on the square root, as with the oscillator level, but the stored value is
  // already 0..1 in scale: 0.25 with an offset of 0.2 gives 0.7 and a level of 0.49.
  const float nc = clampPass(std::sqrt(std::max(static_cast<float>(r.plain(kNoiseLevel)), 0.0f)) +
                                 r.offset(kNoiseLevelDst),
                             0.0f, 1.0f);
  p.noiseLevel = nc * nc;
  p.noiseColor = clampPass(static_cast<float>(r.plain(kNoiseColor)) + r.offset(kNoiseColorDst), 0.0f, 1.0f);

  // envelopes
  for (int e = 0; e < TestParams::kNumEnvs; ++e) {
    const mirror::EnvParamRow& q = mirror::envParamRows()[static_cast<std::size_t>(e)];
    const mirror::EnvDstRow& d = mirror::envDstRows()[static_cast<std::size_t>(e)];
    const double percent = e < kPercentEnvs ? kPercent : 1.0;
    // The first envelope has no entry in envAdsr, so e = 1 fills slot 0. The attack and release
    // with the Env1 destinations are read in mirrorOscParams_.
    if (e >= 1) {
      TestParams::EnvAdsr& a = p.envAdsr[e - 1];
      a.attackMs = static_cast<float>(r.mod(q.attack, d.attack));
      a.decayMs = static_cast<float>(r.mod(q.decay, d.decay));
      a.sustain = static_cast<float>(r.mod(q.sustain, d.sustain) * percent);
      a.releaseMs = static_cast<float>(r.mod(q.release, d.release));
      // The same sustain without its offset, in the same scale as a.sustain: a stored 80 becomes
      // 0.8 for the percent envelopes, while later ones are taken as they are.
      p.envSustainBase[e - 1] = static_cast<float>(r.plain(q.sustain) * percent);
    }
    p.envDelayHold[e].delaySec = static_cast<float>(r.mod(q.delay, d.delay) * kMsToSec);
    p.envDelayHold[e].holdSec = static_cast<float>(r.mod(q.hold, d.hold) * kMsToSec);
    p.envCurve[e].atkPow = static_cast<float>(r.mod(q.atkPow, d.atkPow));
    p.envCurve[e].decPow = static_cast<float>(r.mod(q.decPow, d.decPow));
    p.envCurve[e].relPow = static_cast<float>(r.mod(q.relPow, d.relPow));
    p.envLoopAmt[e] = static_cast<float>(r.mod(q.loopAmt, d.loopAmt));
    p.envSync[e] = trunc(r.plain(q.sync));
    p.envPolarity[e] = trunc(r.plain(q.polarity));
    p.envMix[e] = static_cast<float>(r.plain(q.mix) * percent);
    GlobalModParams::EnvSettings& g = p.gmod.env[static_cast<std::size_t>(e)];
    g.loop = trunc(r.plain(q.loop));
    // Copied from the fields set just above, so the voice side and the global modulation side hold
    // the same values; keep these lines after them.
    g.sync = p.envSync[e];
    g.polarity = p.envPolarity[e];
    g.mix = p.envMix[e];
    p.envKeyTrackBase[e] = static_cast<float>(r.plain(q.keyTrack));
    const float keyTrack = static_cast<float>(r.mod(q.keyTrack, d.keyTrack));
    p.envMode[e] = trunc(r.plain(q.mode));
    g.mode = p.envMode[e];
    // The first three envelopes and the later ones have separate arrays, the second set counted
    // from 0 again: e = 4 writes index 1. Only the later ones have a voicing setting.
    if (e < 3) {
      p.envLoop[e] = trunc(r.plain(q.loop));
      p.envKeyTrack[e] = keyTrack;
      p.envRetrig[e] = trunc(r.plain(q.retrig));
    } else {
      p.envLoop46[e - 3] = trunc(r.plain(q.loop));
      p.envKeyTrack46[e - 3] = keyTrack;
      p.envRetrig46[e - 3] = trunc(r.plain(q.retrig));
      p.envVoicing46[e - 3] = trunc(r.plain(q.voicing));
    }
  }
}

void ParamMirror::mirrorSamplerMiscParams_(const FrontHost& host, TestParams& p, const MirrorInputs& in) {
  samplerLayer_(host, p, in);
  const ModReader r = voiceReader(host, in);
  for (int n = 0; n < TestParams::kNumOsc; ++n) applyOscRows(r, p.osc[n], n, mirror::oscEqRows());

  // per-oscillator arrays
  applyRows(r, p, mirror::oscArrayFloatRows());
  applyRows(r, p, mirror::oscArrayIntRows());
  applyRows(r, p, mirror::oscArrayByteRows());
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    p.oscGlideMs[n] = clampPass(static_cast<float>(r.mod(kOscGlide[n], kOscGlideDst[n])), 0.0f, kMaxOscGlideMs);
    p.oscVoiceMode[n].store(std::clamp(trunc(r.plain(kOscVoice[n])), 0, kMaxVoiceMode), std::memory_order_relaxed);
  }

  // spectral morph, warp and the live table
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    TestParams::OscParams& o = p.osc[n];
    for (int k = 0; k < 3; ++k) {
      o.warpType[k] = trunc(r.plain(kWarpTypes[k][n]));
      // The slot's shared offset and the oscillator's own are summed before the read, so the
      // amount's shape and range limits apply to the total.
      o.warpAmount[k] =
          static_cast<float>(r.modBy(kWarpAmounts[k][n], r.offset(kWarpGlobalDst + k) + r.offset(kWarpOscDst + 3 * n + k)));
    }
    o.specMorphAmount =
        static_cast<float>(r.modBy(kSpecMorph[n], r.offset(kSpecMorphGlobalDst) + r.offset(kSpecMorphOscDst + n)));
    p.gmod.specMorphMode[static_cast<std::size_t>(n)] = trunc(r.plain(kSpecMorphMode[n]));
    o.specUnison = r.plain(kSpecUnison[n]) >= kSwitchOn ? 1 : 0;
    // Only an oscillator on the live waveform takes a table value and a source pitch from the
    // host; others get 0, which clears values left from before. o.wave must therefore be up to
    // date by now.
    o.liveTableTag = o.wave == kEditorLiveWave ? host.liveTableValue(n) : 0;
    o.specBaseHz = o.wave == kEditorLiveWave ? host.oscSourcePitch(n) : 0.0f;
  }
  // the oscillators that follow the pitch bend
  std::int32_t bendMask = 0;
  // Bit n stands for oscillator n, so bend on the first and third gives 1 + 4 = 5. The mask is
  // built in a local, so p gets it in one assignment.
  for (int n = 0; n < TestParams::kNumOsc; ++n)
    if (r.plain(kOscBend[n]) >= kSwitchOn) bendMask |= 1 << n;
  p.oscBendMask = bendMask;
  // These copies take whatever p holds at this point, so any row that sets the smoothing time or
  // the amplifier envelope choice has to run before them.
  p.gmod.modSmoothMs = p.modSmoothMs;
  for (int n = 0; n < TestParams::kNumOsc; ++n) p.gmod.oscAmpEnv[static_cast<std::size_t>(n)] = p.oscAmpEnv[n];
  p.samplerOn.store(r.plain(pid::kSamplerOn) >= kSwitchOn ? 1 : 0, std::memory_order_relaxed);
  // Uses the full offsets and not the voice reader, because these settings are not applied per
  // voice.
  mirrorGlobalModSettings(ModReader(host, in.modOffset, in.modReads), p);
}

// Reads the host directly and needs no earlier pass. A request for 20 voices gives 8 at quality 0,
// 16 at quality 1 and 20 at quality 2; a request of 0 or less gives 1.
int polyphonyRequest(const FrontHost& host) {
  // Voices per engine quality: eco, normal, high.
  constexpr int kEcoCap = 8;
  constexpr int kNormalCap = 16;
  constexpr int kHighCap = 32;
  const int quality = host.engineQuality();
  const int cap = quality < 1 ? kEcoCap : (quality == 1 ? kNormalCap : kHighCap);
  return std::max(1, std::min(static_cast<int>(host.paramValue(pid::kMaxVoices)), cap));
}

} // namespace vxnode
