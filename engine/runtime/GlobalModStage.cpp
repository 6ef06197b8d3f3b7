// The global modulation stage of the render: once per call the LFO, envelope
// and matrix set-up, then per control chunk the chaos source, LFOs,
// envelopes, the source vector, the matrix and the hand-over of its results.
#include "engine/runtime/GlobalModStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/CoefMemo.h"
#include "engine/core/NoteHz.h"
#include "engine/core/StoreChanged.h"
#include "engine/mod/ModMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
using modsrc::kEnv1;
// An envelope whose keyRef is not above this value has no key to track yet; setup() then leaves
// its multi-point step factor as it stands.
constexpr float kNoKeyRef = AdsrEnv::kNoKey;
// Destinations of each LFO's own parameters, LFO 1..8.
constexpr int kLfoRateDst[8] = {moddst::kLfo1Rate, moddst::kLfo2Rate, moddst::kLfo3Rate, moddst::kLfo4Rate, moddst::kLfo5Rate, moddst::kLfo6Rate, moddst::kLfo7Rate, moddst::kLfo8Rate};
constexpr int kLfoPhaseDst[8] = {moddst::kLfo1Phase, moddst::kLfo2Phase, moddst::kLfo3Phase, moddst::kLfo4Phase, moddst::kLfo5Phase, moddst::kLfo6Phase, moddst::kLfo7Phase, moddst::kLfo8Phase};
// An offset on these destinations is added to the set depth in applyLfoDepths_; the result reaches
// the matrix as the LFO's source scale, not through the LFO's own value.
constexpr int kLfoDepthDst[8] = {moddst::kLfo1Depth, moddst::kLfo2Depth, moddst::kLfo3Depth, moddst::kLfo4Depth, moddst::kLfo5Depth, moddst::kLfo6Depth, moddst::kLfo7Depth, moddst::kLfo8Depth};
constexpr int kLfoDelayDst[8] = {moddst::kLfo1Delay, moddst::kLfo2Delay, moddst::kLfo3Delay, moddst::kLfo4Delay, moddst::kLfo5Delay, moddst::kLfo6Delay, moddst::kLfo7Delay, moddst::kLfo8Delay};
constexpr int kLfoFadeDst[8] = {moddst::kLfo1FadeIn, moddst::kLfo2FadeIn, moddst::kLfo3FadeIn, moddst::kLfo4FadeIn, moddst::kLfo5FadeIn, moddst::kLfo6FadeIn, moddst::kLfo7FadeIn, moddst::kLfo8FadeIn};
constexpr int kLfoSmoothDst[8] = {moddst::kLfo1Smoothing, moddst::kLfo2Smoothing, moddst::kLfo3Smoothing, moddst::kLfo4Smoothing, moddst::kLfo5Smooth, moddst::kLfo6Smooth, moddst::kLfo7Smooth, moddst::kLfo8Smooth};
constexpr int kLfoWidthDst[8] = {moddst::kLfo1Width, moddst::kLfo2Width, moddst::kLfo3Width, moddst::kLfo4Width, moddst::kLfo5Width, moddst::kLfo6Width, moddst::kLfo7Width, moddst::kLfo8Width};
constexpr int kLfoStereoDst[8] = {moddst::kLfo1StereoPhase, moddst::kLfo2StereoPhase, moddst::kLfo3StereoPhase, moddst::kLfo4StereoPhase, moddst::kLfo5StereoPhase, moddst::kLfo6StereoPhase, moddst::kLfo7StereoPhase, moddst::kLfo8StereoPhase};
constexpr int kEnvMixDst[6] = {moddst::kEnv1Mix, moddst::kEnv2Mix, moddst::kEnv3Mix, moddst::kEnv4Mix, moddst::kEnv5Mix, moddst::kEnv6Mix};
// Compared with a threshold rather than applied as an amount: evaluateModMatrix_ restarts an
// envelope when its sum here rises through kRetrigLevel, and keeps these sums out of the
// smoothing.
constexpr int kEnvTrigDst[6] = {moddst::kEnv1Trigger, moddst::kEnv2Trigger, moddst::kEnv3Trigger, moddst::kEnv4Trigger, moddst::kEnv5Trigger, moddst::kEnv6Trigger};
constexpr int kMacroDst[4] = {moddst::kMacro1, moddst::kMacro2, moddst::kMacro3, moddst::kMacro4};
constexpr int kXMorphDst = moddst::kXMorph, kXMorph2Dst = moddst::kXMorph2, kPanDst = moddst::kPan, kWidthDst = moddst::kStereoWidth;
// Per oscillator: the unison wavetable, spectral and distortion spreads.
constexpr int kSpreadDst[3][3] = {
    {moddst::kOsc1UnisonWtSpread, moddst::kOsc1SpectralSpread, moddst::kOsc1DistortionSpread},
    {moddst::kOsc2UnisonWtSpread, moddst::kOsc2SpectralSpread, moddst::kOsc2DistortionSpread},
    {moddst::kOsc3UnisonWtSpread, moddst::kOsc3SpectralSpread, moddst::kOsc3DistortionSpread}};
constexpr int kOscFineDst[3] = {moddst::kOsc1FineTune, moddst::kOsc2FineTune, moddst::kOsc3FineTune};
constexpr int kMasterTuneDst = moddst::kMasterTune;
constexpr int kSpecMorphDst[3] = {moddst::kOsc1SpectralMorph, moddst::kOsc2SpectralMorph, moddst::kOsc3SpectralMorph};
constexpr int kSpecMorphAmountDst = moddst::kSpectralMorphAmount;
// The spectral morph mode that wraps around, and the jump that counts as a wrap.
constexpr int kSpecMorphWrapMode = 12;
// In units of the modulation sum: going from 0.9 to 0.1 is a change of 0.8, so the smoothed value
// jumps; going from 0.5 to 0.8 is 0.3 and glides.
constexpr float kSpecMorphWrapJump = 0.5f;
// Master tune: -100..+100 cents; below the floor it is not set.
constexpr float kNoMasterTune = -999.0f;
constexpr float kMasterTuneHalfSpan = 100.0f;
// Column indexes into one envelope's row of envCell. kEnvTimeSlots derives the same columns from
// addresses, so the order here has to stay that of the cells envTimeCell returns.
enum Cell { kAtk = 0, kDec, kSus, kRel, kDelay, kHold, kAtkPow, kDecPow, kRelPow, kLoopAmt, kKeyTrk };

constexpr float kLfoRateMin = 0.01f, kLfoRateMax = 50.0f;
// The span is 50 / 0.01 = 5000, so this has to change along with either rate limit. It makes the
// rate offset work on a logarithmic scale.
constexpr float kLnRateSpan = 8.517193f; // ln 5000
// Full scale of the delay and fade offsets: an offset of 0.25 moves a delay by 1000 ms and a fade
// by 2000 ms.
constexpr float kLfoDelayMaxMs = 4000.0f, kLfoFadeMaxMs = 8000.0f;
// Stands in for a sample rate of zero or below, so the coefficients and increments computed before
// prepare() never divide by zero.
constexpr double kNoRateHz = 48000.0;
constexpr double kSourceSmoothSec = 0.015;
// Smoothing times at or below the first value switch the modulation smoothing off. The second
// floors the time for the destinations only: a setting of 0.2 ms smooths them over 0.5 ms, while
// the voices' coefficient uses 0.2 ms.
constexpr float kModSmoothOn = 0.05f, kModSmoothMinMs = 0.5f;
constexpr double kMinCoreRate = 8000.0;
constexpr float kRetrigLevel = 0.25f;
// A key position is counted from middle C in units of 67 keys: position 0 is note 60, and position
// 1 is 1 * 67 + 60 = 127.
constexpr float kKeySpan = 67.0f, kMiddleC = 60.0f, kMaxNote = 127.0f;
constexpr float kTwelfth = 0.083333336f;
constexpr float kMorphSnap = 1e-6f;
// Floors the attack, and through the same helper the decay and the release too.
constexpr float kMinAttackSec = 0.0005f;
constexpr float kCurveScale = 20.0f;
// Relative changes of a synced multi-point envelope's time scale: above 5% the points are sent
// again at once, above 0.5% only after the change has lasted kMpDriftChunks chunks.
constexpr float kMpDriftForce = 0.05f, kMpDriftSlow = 0.005f;
constexpr int kMpDriftChunks = 31;
constexpr int kBendCentre = 8192;
// Key-tracking factors of the multi-point envelopes' steps.
constexpr float kMinStepFactor = 1.0f / 48.0f, kMaxStepFactor = 48.0f;
using vxmath::single::kSemisPerOctave;

// True when every lane of a core's LFO is already free of the transport and
// reads the given step sequence, so handing them over again would write the
// same values: leaving them unwritten keeps the lines in the cache of the
// helper thread that renders the core.
bool lfoLanesStand(const PolyVoiceCore& core, int lfo, const StepSeq* steps) {
  // One differing lane is enough to make the caller write the whole LFO again.
  for (const Lfo& node : core.mod.lfo[lfo].lanes)
    if (node.transportLocked != 0 || node.stepSeq != steps) return false;
  return true;
}

// Each envelope-time row's destination and the envelope cell it writes,
// looked up once rather than for every row of every chunk.
struct EnvTimeSlot {
  // Index into the modulation offsets, and below it the row and column of envCell that the offset
  // changes.
  std::uint16_t dest = 0;
  std::uint8_t env = 0, cell = 0;
};
using EnvTimeSlots = std::array<EnvTimeSlot, GlobalModParams::kEnvTimeRows>;
// Filled once during static initialisation, so the heap allocation below is not repeated in the
// render.
const EnvTimeSlots kEnvTimeSlots = [] {
  EnvTimeSlots t{};
  const auto probe = std::make_unique<GlobalModParams>();
  const float* first = &probe->envCell[0][0];
  for (int slot = 0; slot < GlobalModParams::kEnvTimeRows; ++slot) {
    // Only the address matters, not the value. The distance from the first cell splits into row
    // and column: with C cells per envelope, a distance of 2 * C + 3 gives envelope index 2 and
    // cell 3, the release.
    const auto at = static_cast<int>(&envTimeCell(*probe, slot) - first);
    t[static_cast<std::size_t>(slot)] = {static_cast<std::uint16_t>(envTimeDest(slot)),
                                         static_cast<std::uint8_t>(at / GlobalModParams::kEnvCells),
                                         static_cast<std::uint8_t>(at % GlobalModParams::kEnvCells)};
  }
  return t;
}();

// Takes the inputs of an application into its record: false when they are
// the record's already, so the values it would write stand.
template <std::size_t N>
bool takeInputs(std::array<std::uint32_t, N>& record, const std::array<std::uint32_t, N>& inputs) {
  // The comparison is on bit patterns, so an unchanged NaN counts as unchanged. Callers add a
  // constant 1 to their inputs, which keeps a zeroed record from ever matching, even when every
  // other input is zero.
  if (inputs == record) return false;
  record = inputs;
  return true;
}

// False for a zero offset, so an unmodulated parameter keeps its exact value instead of going
// through scaling and clamping; false also for NaN and infinity, which are thereby ignored.
bool applies(float m) { return m != 0.0f && std::isfinite(m); }
// A NaN comes out as a NaN, since both comparisons fail; this is why offsets are tested for being
// finite before they are added.
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Destination 0 means no destination. A route with zero depth still counts when something
// modulates that depth, since the depth can then leave zero.
bool liveRoute(const ModSlot& r) { return !r.bypass && r.dest != 0 && (r.depth != 0.0f || r.depthModAmount != 0.0f); }
// A source that only modulates a route's depth is read too, but not while the amount of that
// modulation is zero.
bool readsSource(const ModSlot& r, int s) {
  return r.source == s || (r.depthModSource == s && r.depthModAmount != 0.0f);
}
} // namespace

GlobalModStage::GlobalModStage(TestParams& params, VoiceCorePool& pool, PolySamplerLayer& sampler)
    : params_(params), pool_(pool), sampler_(sampler) {}

// evaluateModMatrix_ writes these sums, so a reader ahead of it in a chunk, or in setup(), gets
// the sums of the chunk before.
float GlobalModStage::modOffsetOf_(int dest) const { return params_.gmod.modOffset[static_cast<std::size_t>(dest)]; }

// The factor that scales an envelope's times: 1 when unsynced, which leaves them as they are, else
// the length in seconds of the chosen division. At 120 BPM a division of 2 beats gives 60 / 120 *
// 2 = 1.0.
float GlobalModStage::envSyncFactor_(int sync) const {
  if (sync == 0) return 1.0f;
  // The floor on the tempo keeps a host that reports 0 from causing a division by zero; the
  // division index is capped at 31 before the lookup.
  return 60.0f / std::max(in_.tempo, 0.1f) * syncBeatsInBar(std::min(sync, 31), in_.beatsPerBar);
}

// Tells whether an LFO has to be run at all. setup() stores the answer per LFO, and chunk() ticks
// only those for which it is true.
bool GlobalModStage::lfoRouteUsed(int k) const {
  if (k < 0 || k >= kNumLfos) return false;
  const GlobalModParams& g = params_.gmod;
  // A set width feeds the master width directly in chunk(), without a route, so such an LFO counts
  // as used even when no route is live.
  const bool width = g.lfo[static_cast<std::size_t>(k)].width != 0.0f;
  const auto& live = matrix_.liveSlots();
  if (live.empty()) return width;
  if (width) return true;
  for (const ModSlot& r : live) {
    if (liveRoute(r) && readsSource(r, kLfoSources[k])) return true;
    // The set width may be zero and still be raised by this route, and then the LFO's movement is
    // heard; so the LFO has to run for it.
    if (!r.bypass && r.dest == kLfoWidthDst[k] && (r.depth != 0.0f || r.depthModAmount != 0.0f)) return true;
  }
  return false;
}

// The LFO's current gain, which finish() publishes for the display; an index out of range reads as
// fully open.
float GlobalModStage::lfoGate(int k) const {
  if (k < 0 || k >= kNumLfos) return 1.0f;
  return lfos_[static_cast<std::size_t>(k)].gain();
}

void GlobalModStage::prepare(double sampleRate, int maxBlock) {
  sampleRate_ = sampleRate;
  maxBlock_ = maxBlock;
  // The delays and fades are in samples at the rate.
  lfoSelfApplied_ = {};
  // Forgetting the applied inputs makes the next application write its values again, even if no
  // setting has changed.
  envApplied_ = {};
  const auto n = static_cast<std::size_t>(maxBlock_);
  // Sized for the largest block here, so chunk() can fill them without allocating. The starting
  // values are neutral: no pan or width offset, and factors of 1.
  state_.pan.assign(n, 0.0f);
  state_.widthOffset.assign(n, 0.0f);
  state_.widthMul.assign(n, 1.0f);
  state_.polyGain.assign(n, 1.0f);
  for (int k = 0; k < kNumLfos; ++k) {
    Lfo& l = lfos_[static_cast<std::size_t>(k)];
    l.prepare(sampleRate_, maxBlock_);
    // The seed depends only on the LFO's index, so it is the same after each prepare().
    l.seed = Lfo::seedOf(k);
  }
  for (AdsrEnv& e : envs_) e.prepare(sampleRate_, maxBlock_);
  for (MultiPointEnv& e : mpEnvs_) e.sampleRate = sampleRate_;
  // Reserved ahead of the render for the full number of engine routes.
  matrix_.reserveSnapshot(ExtraRouteList::kEngineRoutes);
}

// Takes the edited routes and remap curves into the matrix, then passes routes, curves and the
// shared source values on to every built core. The matrix comes first, because the cores are given
// its live slots.
void GlobalModStage::handOverRoutes() {
  // Read before the copy: an edit landing during it leaves the count moved.
  const std::uint32_t edits = extraRoutes_.changes();
  // When the copy does not succeed, the cache is still handed to the matrix below, but the edit
  // count is not recorded as taken.
  const bool copied = extraRoutes_.tryCopy(state_.routeCache, state_.routeCount);
  // The namespace is spelled out because this method's own name hides the free function. The
  // hand-over is the first operand, so it runs even when the copy did not succeed.
  if (vxnode::handOverRoutes(state_.routeCache, state_.routeCount, matrix_) && copied) routesTaken_ = edits;
  const RemapCurves::Bank& bank = remapCurves_.acquireForAudio();
  matrix_.setRemapBankWithPeaks(bank.tables.data(), bank.peaks.data());
  // Bit for bit the same inputs give the same values and marks.
  const float* source = params_.gmod.sourceSnapshot.data();
  // One bit per source over two words: source 70 is bit 6 of the second word. The masks hold 128
  // sources, so a larger source count needs another word.
  std::uint64_t moved[2] = {};
  for (int g = 0; g < kNumModSources; ++g) {
    const auto u = static_cast<std::size_t>(g);
    if (std::bit_cast<std::uint32_t>(sharedSeen_[u]) != std::bit_cast<std::uint32_t>(source[g]) ||
        bipolarSeen_[u] != state_.srcBipolar[u])
      moved[g / 64] |= std::uint64_t{1} << (g % 64);
  }
  // A stamp of 0 means nothing has been handed over yet; the first call therefore counts as a
  // change even when every source still equals the empty record.
  if (sharedStamp_ == 0 || (moved[0] | moved[1]) != 0) {
    std::memcpy(sharedSeen_.data(), source, sizeof sharedSeen_);
    bipolarSeen_ = state_.srcBipolar;
    // The stamp moves only together with the values and the mask, so an unchanged stamp stands for
    // an unchanged set. The mask keeps naming the sources of the last change.
    ++sharedStamp_;
    sharedMoved_[0] = moved[0];
    sharedMoved_[1] = moved[1];
  }
  // Each core takes its per-voice slots from the same routes.
  for (int c = 0; c < pool_.builtCount(); ++c) {
    PolyVoiceCore* pc = pool_.core(c);
    // Values a core holds already are not written again (see lfoLanesStand).
    if (pc->mod.remapBank != bank.tables.data()) pc->setRemapBank(bank.tables.data());
    if (pc->osc.interpMode != params_.gmod.wtInterp) pc->osc.interpMode = params_.gmod.wtInterp;
    pc->applyModRoutes(matrix_.liveSlots(), params_.gmod.sourceSnapshot.data());
    pc->takeSharedSources(source, state_.srcBipolar.data(), sharedStamp_, sharedMoved_);
  }
}

// The performance values have to be stored first, since the generators read tempo and beats per
// bar from in_.
void GlobalModStage::tickRandGens(int n, const Performance& in) {
  in_ = in;
  tickRand_(n);
}

// Marks each generator as used or not from the live routes, then advances all of them together.
// The chaos value is one of the inputs, so callers that advance the chaos do it before this.
void GlobalModStage::tickRand_(int n) {
  GlobalModParams& g = params_.gmod;
  for (int i = 0; i < RandomGenerators::kCount; ++i) {
    bool used = false;
    for (const ModSlot& r : matrix_.liveSlots()) used = used || (liveRoute(r) && readsSource(r, modsrc::kRand1 + i));
    g.rand[static_cast<std::size_t>(i)].used = used;
  }
  state_.rand.tick(n, sampleRate_, in_.tempo, in_.beatsPerBar, state_.chaos.value(), g.rand, state_.randOut.data());
}

// Keeps the chaos source and the random generators moving while nothing renders. The time is cut
// into chunks: at 48000 Hz a chunk is 48000 / 750 = 64 samples, so 150 idle samples run as 64, 64
// and 22.
void GlobalModStage::idleTick(int n, const Performance& in) {
  in_ = in;
  constexpr int kMinChunk = 16;
  constexpr double kChunksPerSecond = 750.0;
  // The floor of 16 takes over below 12000 Hz and also keeps the step above zero when no rate is
  // set; with a step of zero the loop below would not end.
  const int chunk = std::max(kMinChunk, static_cast<int>(sampleRate_ / kChunksPerSecond));
  for (int done = 0; done < n; done += chunk) {
    const int len = std::min(chunk, n - done);
    state_.chaos.advance(len, sampleRate_);
    tickRand_(len);
  }
}

void GlobalModStage::applyLfoDepths_() {
  GlobalModParams& g = params_.gmod;
  for (int k = 0; k < kNumLfos; ++k) {
    const float off = modOffsetOf_(kLfoDepthDst[k]);
    // The depth is held to 0..1 after the offset, and an offset that is not finite counts as 0.
    // buildModSources_ passes it on as the source's scale.
    lfos_[static_cast<std::size_t>(k)].depth =
        unit(g.lfo[static_cast<std::size_t>(k)].depth + (std::isfinite(off) ? off : 0.0f));
  }
}

// Starts from the settings each time and adds the current offset, so offsets do not pile up from
// chunk to chunk. The effective rate and phase are published next to being set on the LFO.
void GlobalModStage::applyLfoRatePhaseMod_() {
  GlobalModParams& g = params_.gmod;
  for (int k = 0; k < kNumLfos; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const GlobalModParams::LfoSettings& s = g.lfo[u];
    Lfo& lfo = lfos_[u];
    float r = s.rateHz;
    const float m = modOffsetOf_(kLfoRateDst[k]);
    // A synced LFO takes its rate from the tempo, so a rate offset is not applied to it.
    if (s.sync == 0 && applies(m)) {
      // The rate becomes a position on a logarithmic 0..1 scale, is moved by the offset and turned
      // back. For 1 Hz the position is ln(100) / 8.517 = 0.541; an offset of 0.1 makes it 0.641,
      // which is about 2.34 Hz.
      const float x = std::log(std::max(std::min(r, kLfoRateMax), kLfoRateMin) / kLfoRateMin) / kLnRateSpan + m;
      r = kLfoRateMin * std::exp(kLnRateSpan * unit(x));
    }
    // setup() reads this rate back when it works out the LFO's increment for the transport.
    storeChanged(g.lfoRateEffHz[u], r);
    lfo.setRate(std::max(r, 0.0f));
    float p = s.phase;
    const float pm = modOffsetOf_(kLfoPhaseDst[k]);
    if (applies(pm)) {
      p += pm;
      // Mode 1 stops at the ends of the cycle while the other modes wrap: phase 0.9 with an offset
      // of 0.3 gives 1.0 in mode 1 and 0.2 otherwise.
      p = lfo.mode == 1 ? unit(p) : static_cast<float>(vxmath::frac(p));
    }
    storeChanged(g.lfoPhaseEff[u], p);
    const float f = static_cast<float>(vxmath::frac(p));
    // The LFO is asked to recompute only when its offset really moved, not in every chunk.
    if (f != lfo.phaseOffset) {
      lfo.phaseOffset = f;
      lfo.recompute = 1;
    }
  }
}

// Applies offsets to an LFO's delay, fade-in, smoothing, width and stereo phase. All ten inputs
// are compared with those of the last application first, so an LFO at rest costs only the
// comparison.
void GlobalModStage::applyLfoSelfParamsMod_() {
  GlobalModParams& g = params_.gmod;
  for (int k = 0; k < kNumLfos; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const GlobalModParams::LfoSettings& s = g.lfo[u];
    Lfo& lfo = lfos_[u];
    const float dm = modOffsetOf_(kLfoDelayDst[k]);
    const float fm = modOffsetOf_(kLfoFadeDst[k]);
    const float sm = modOffsetOf_(kLfoSmoothDst[k]);
    const float wm = modOffsetOf_(kLfoWidthDst[k]);
    const float st = modOffsetOf_(kLfoStereoDst[k]);
    // Every value the code below reads from the settings or the offsets has to be in this list;
    // one left out could change without being applied.
    const std::array<std::uint32_t, 11> inputs = {
        std::bit_cast<std::uint32_t>(s.delayMs), std::bit_cast<std::uint32_t>(s.fadeInMs),
        std::bit_cast<std::uint32_t>(s.smooth),  std::bit_cast<std::uint32_t>(s.width),
        std::bit_cast<std::uint32_t>(s.stereo),  std::bit_cast<std::uint32_t>(dm),
        std::bit_cast<std::uint32_t>(fm),        std::bit_cast<std::uint32_t>(sm),
        std::bit_cast<std::uint32_t>(wm),        std::bit_cast<std::uint32_t>(st),
        1u};
    if (!takeInputs(lfoSelfApplied_[u], inputs)) continue;
    float delay = s.delayMs, fade = s.fadeInMs;
    // The offset acts on the share of the full range: 1000 ms is 0.25 of 4000 ms, and with an
    // offset of 0.25 it becomes 0.5, or 2000 ms.
    if (applies(dm)) delay = unit(delay / kLfoDelayMaxMs + dm) * kLfoDelayMaxMs;
    if (applies(fm)) fade = unit(fade / kLfoFadeMaxMs + fm) * kLfoFadeMaxMs;
    // Milliseconds to samples, with negative times held at 0: 2000 ms at 48000 Hz is 96000
    // samples.
    lfo.fadeIn = static_cast<float>(std::max(0.001 * fade, 0.0) * sampleRate_);
    lfo.delay = static_cast<float>(std::max(0.001 * delay, 0.0) * sampleRate_);
    storeChanged(g.lfoDelayEffMs[u], delay);
    storeChanged(g.lfoFadeEffMs[u], fade);
    storeChanged(g.lfoSmoothEff[u], applies(sm) ? unit(s.smooth + sm) : s.smooth);
    storeChanged(g.lfoWidthEff[u], applies(wm) ? unit(s.width + wm) : s.width);
    // Stereo phase is centred on 0, so it is shifted to 0..1 for the clamp and back: 0.25 with an
    // offset of 0.5 gives 1.25, clamped to 1, which is 0.5.
    storeChanged(g.lfoStereoEff[u], applies(st) ? unit(s.stereo + 0.5f + st) - 0.5f : s.stereo);
  }
}

// Keeps each envelope's effective mix in two places: the stage's own copy, by which
// buildModSources_ scales the envelope's value, and the published one.
void GlobalModStage::applyEnvMixes_() {
  GlobalModParams& g = params_.gmod;
  for (int k = 0; k < kNumEnvs; ++k) {
    float mix = g.env[static_cast<std::size_t>(k)].mix;
    const float m = modOffsetOf_(kEnvMixDst[k]);
    if (applies(m)) mix = unit(mix + m);
    state_.envMix[static_cast<std::size_t>(k)] = mix;
    storeChanged(g.envMixEff[static_cast<std::size_t>(k)], mix);
  }
}

void GlobalModStage::applyOscFineMod_() {
  for (int o = 0; o < TestParams::kNumOsc; ++o) {
    TestParams::OscParams& p = params_.osc[o];
    const float m = modOffsetOf_(kOscFineDst[o]);
    // Written as a negated comparison so that a NaN range is skipped along with zero and negative
    // ones.
    if (!(p.fineRange > 0.0f) || !std::isfinite(m)) continue;
    // Runs for a zero offset too, which brings the tuning back to its set value once a route lets
    // go. With a minimum of -100, a range of 200, a position of 0.5 and an offset of 0.1, the
    // result is 20 cents.
    storeChanged(p.fineCents, p.fineMin + p.fineRange * unit(p.fineNorm + m));
  }
}

void GlobalModStage::applyMasterTuneMod_() {
  float tune = params_.masterTuneBase;
  // An unset base leaves both the master tune and the transposition below as they were.
  if (tune < kNoMasterTune) return;
  const float m = modOffsetOf_(kMasterTuneDst);
  // The offset is a share of the full 200 cents: from a base of 0 an offset of 0.25 gives position
  // 0.75, which is +50 cents.
  if (applies(m))
    tune = unit((tune + kMasterTuneHalfSpan) / (2.0f * kMasterTuneHalfSpan) + m) * (2.0f * kMasterTuneHalfSpan) -
           kMasterTuneHalfSpan;
  storeChanged(params_.masterTuneCents, tune);
  // The transposition carries tune and octave together, so it has to be rewritten whenever the
  // tune is.
  storeChanged(params_.transposeCents, tune + params_.octaveCents);
}

// Writes modulated values into the envelope cells. The cells do not reach the envelopes from here:
// applyEnvParams_ reads them in the next setup().
void GlobalModStage::applyEnvTimeMod_() {
  GlobalModParams& g = params_.gmod;
  for (int slot = 0; slot < GlobalModParams::kEnvTimeRows; ++slot) {
    const EnvTimeModRow& row = g.envTimeRow[static_cast<std::size_t>(slot)];
    // Rows without a valid value are skipped, a NaN among them, and their cell keeps what it
    // holds.
    if (!(row.value > EnvTimeModRow::kValid)) continue;
    const EnvTimeSlot& t = kEnvTimeSlots[static_cast<std::size_t>(slot)];
    const float m = modOffsetOf_(t.dest);
    // Unmoved, a row's value is its parameter's, floored and scaled, as
    // envTimeModValue gives it: most rows, without the call.
    float v = row.value;
    if (m != 0.0f) {
      v = envTimeModValue(row, m);
    } else {
      // A row whose floor is not valid has no lower limit. The order matters: the floor is in the
      // row's own units, so it is applied before the scale.
      if (row.floor > EnvTimeModRow::kValid && v < row.floor) v = row.floor;
      v = v * row.scale;
    }
    storeChanged(g.envCell[t.env][t.cell], v);
  }
}

void GlobalModStage::applyUniSpreadMod_() {
  GlobalModParams& g = params_.gmod;
  for (int o = 0; o < 3; ++o)
    for (int s = 0; s < 3; ++s) {
      // A negative base marks a spread that is not set; it is passed through unchanged, since
      // clamping would turn it into a real spread of 0.
      const float base = g.spreadBase[static_cast<std::size_t>(o)][static_cast<std::size_t>(s)];
      // The voices add their own routes to these spreads.
      const float m = base < 0.0f ? 0.0f : g.modOffsetShared[static_cast<std::size_t>(kSpreadDst[o][s])];
      storeChanged(g.spreadEff[static_cast<std::size_t>(o)][static_cast<std::size_t>(s)], applies(m) ? unit(base + m) : base);
    }
}

void GlobalModStage::applyEnvParams(int k, const Performance& in) {
  in_ = in;
  applyEnvParams_(k);
}

// Turns an envelope's cells into times, levels and curves on the global envelope. It returns early
// while the cells, the sync factor and the loop switch are what they were last time.
void GlobalModStage::applyEnvParams_(int k) {
  if (k < 0 || k >= kNumEnvs) return;
  const GlobalModParams& g = params_.gmod;
  const auto u = static_cast<std::size_t>(k);
  const auto& c = g.envCell[u];
  const float f = envSyncFactor_(g.env[u].sync);
  std::array<std::uint32_t, GlobalModParams::kEnvCells + 3> inputs{};
  for (int i = 0; i < GlobalModParams::kEnvCells; ++i)
    inputs[static_cast<std::size_t>(i)] = std::bit_cast<std::uint32_t>(c[static_cast<std::size_t>(i)]);
  // With the factor among the inputs, a tempo change alone is enough to apply a synced envelope's
  // times again.
  inputs[GlobalModParams::kEnvCells] = std::bit_cast<std::uint32_t>(f);
  inputs[GlobalModParams::kEnvCells + 1] = g.env[u].loop != 0 ? 1u : 0u;
  inputs[GlobalModParams::kEnvCells + 2] = 1u;
  if (!takeInputs(envApplied_[u], inputs)) return;
  // Envelope 1 holds its times in seconds, the others in milliseconds.
  const float toSec = k == 0 ? 1.0f : 0.001f;
  // For envelope 2 a cell of 500 with factor 1 gives 0.5 s, and a cell of 0.2 gives 0.0002 s,
  // which is raised to 0.0005 s. Envelope 1 reaches 0.5 s with a cell of 0.5.
  auto timeSec = [&](float v) { return std::max(toSec * v * f, kMinAttackSec); };
  AdsrEnv& e = envs_[u];
  // Delay and hold may be exactly zero, unlike the three times that go through timeSec.
  e.setTimes(std::max(f * c[kDelay], 0.0f), timeSec(c[kAtk]), std::max(f * c[kHold], 0.0f), timeSec(c[kDec]),
             timeSec(c[kRel]));
  // A value that is not finite leaves the previous target in place; the curves and the loop amount
  // below are treated the same way.
  if (std::isfinite(c[kSus])) e.sustainTarget = unit(c[kSus]);
  const float curves[3] = {c[kAtkPow], c[kDecPow], c[kRelPow]};
  for (int i = 0; i < 3; ++i)
    if (std::isfinite(curves[i])) e.curveTarget[static_cast<std::size_t>(i)] = kCurveScale * std::clamp(curves[i], -1.0f, 1.0f);
  e.loop = g.env[u].loop != 0;
  if (std::isfinite(c[kLoopAmt])) e.loopAmount = unit(c[kLoopAmt]);
  e.setKeyTracking(c[kKeyTrk]);
}

void GlobalModStage::syncMpEnvIfDirty(int k, const Performance& in) {
  in_ = in;
  syncMpEnvIfDirty_(k);
}

// Brings an envelope's drawn shape up to date in three places: this stage, every core and the
// sampler. It runs in every chunk, so it returns early unless the store has something to hand out
// or a resend is forced.
void GlobalModStage::syncMpEnvIfDirty_(int k) {
  if (k < 0 || k >= kNumEnvs) return;
  const auto u = static_cast<std::size_t>(k);
  const GlobalModParams::EnvSettings& s = params_.gmod.env[u];
  const float w = envSyncFactor_(s.sync);
  bool force = false;
  if (s.sync != 0 && s.mode == 1) {
    // The points are handed out scaled by the sync factor, so a tempo change makes the sent ones
    // stale. Small changes are put off, so that a wavering tempo does not resend the shape in
    // every chunk.
    const float last = state_.mpLastScale[u];
    const float drift = std::fabs(w - last);
    // With a last scale of 0.5, a new one of 0.53 is off by 0.03, above 0.025, and goes out at
    // once. A last scale of 0 or less means none has been recorded.
    if (last <= 0.0f || drift > kMpDriftForce * last) {
      force = true;
    } else if (drift > std::max(kMpDriftSlow * last, 1e-6f)) {
      // With a last scale of 0.5, a new one of 0.505 is off by 0.005, between 0.0025 and 0.025, so
      // it is only counted here; the 31st counted chunk forces the resend.
      force = ++state_.mpDriftCount[u] >= kMpDriftChunks;
    } else {
      // Coming back close to the sent scale starts the count again, so short excursions do not add
      // up.
      state_.mpDriftCount[u] = 0;
    }
  }
  const std::uint32_t resendBit = 1u << k;
  if (mpResend_.load(std::memory_order_acquire) & resendBit) force = true;
  MpEnvStore::ShapeMeta meta;
  // Returning here leaves a resend request standing, so the next chunk tries again.
  if (!mpEnvStore_.take(k, w, force, mpScratch_, meta)) return;
  // Cleared only after the shape was taken, and as a single atomic step, so that requests set
  // meanwhile for other envelopes are kept.
  mpResend_.fetch_and(~resendBit, std::memory_order_acq_rel);
  state_.mpLastScale[u] = w;
  state_.mpDriftCount[u] = 0;
  MultiPointEnv& e = mpEnvs_[u];
  e.setPoints(mpScratch_, meta.sustain);
  e.setLoopRegion(meta.loopStart, meta.loopEnd, meta.loop != 0);
  for (int c = 0; c < pool_.builtCount(); ++c) pool_.core(c)->setMpEnvPoints(k, mpScratch_, meta.sustain, meta.loopStart, meta.loopEnd, meta.loop != 0);
  sampler_.setPlugMpEnvPoints(k, mpScratch_, meta.sustain, meta.loopStart, meta.loopEnd, meta.loop != 0);
}

// Brings LFOs, envelopes and bases in line with the settings before the chunks run. The offsets it
// applies are those of the last chunk, since the matrix is not evaluated here.
void GlobalModStage::setup(const Performance& in) {
  in_ = in;
  GlobalModParams& g = params_.gmod;
  const double sr = sampleRate_ > 0.0 ? sampleRate_ : kNoRateHz;
  for (int k = 0; k < kNumLfos; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const GlobalModParams::LfoSettings& s = g.lfo[u];
    Lfo& lfo = lfos_[u];
    // The shape is set only on a change; the remainder keeps the index within 0..15.
    if (lfo.shape != s.shape % 16) lfo.setShape(s.shape % 16);
    lfo.setRate(std::max(s.rateHz, 0.0f));
    lfo.table = s.customTable;
    // Without a table the length is 0, so pointer and length agree.
    lfo.tableLength = s.customTable ? kStepWaveLength : 0;
    // The last set-up's lock and sequence, before they are overwritten.
    const bool wasFree = g.lfoLocked[u] == 0 && lfo.stepSeq == nullptr;
    lfo.stepSeq = s.stepSeq;
    const StepSeq* steps = s.stepSeq;
    lfo.unipolar = s.polarity != 0;
    const float start = static_cast<float>(vxmath::frac(s.phase));
    // This puts back the unmodulated phase; applyLfoRatePhaseMod_ below adds the offset again.
    if (start != lfo.phaseOffset) {
      lfo.phaseOffset = start;
      lfo.recompute = 1;
    }
    // Counts the cycles from this set-up on; chunk() adds each chunk's share and publishes the
    // sum.
    state_.lfoPhaseCount[u] = 0.0;
    // Transport lock.
    const bool locked = s.followsTransport();
    // A locked LFO runs in mode 0 whatever its setting, as its phase comes from the transport.
    const int mode = locked ? 0 : s.mode;
    storeChanged(g.lfoModeEff[u], mode);
    storeChanged(g.lfoLocked[u], static_cast<std::uint8_t>(locked ? 1 : 0));
    // An LFO that ran out in mode 1 would otherwise keep its done mark after switching to mode 0.
    // The test needs the old mode, so it comes before the assignment below.
    if (mode == 0 && lfo.mode == 1 && lfo.oneShotDone) lfo.oneShotDone = 0;
    lfo.mode = mode;
    // The modulated rate is preferred over the set one; before any has been worked out it is 0 and
    // the set rate is used.
    const float rate = g.lfoRateEffHz[u] > 0.0f ? g.lfoRateEffHz[u] : s.rateHz;
    const double inc = std::max(rate, 0.0f) / sr;
    // The increment is in cycles per sample, so the phase can go on inside the block from the
    // position the transport gave.
    if (locked)
      lfo.setTransportPhase01(static_cast<std::uint32_t>(s.transportCycle), s.transportPhase01, inc);
    else
      lfo.transportLocked = 0;
    // Only this stage locks the cores' lanes or hands them a sequence, and a
    // new core starts free of both: an LFO free now and at the last set-up
    // has every core's lanes free already.
    if (locked || steps || !wasFree) {
      for (int c = 0; c < pool_.builtCount(); ++c) {
        PolyVoiceCore* core = pool_.core(c);
        // Only free lanes may be skipped; locked ones need the transport's new position each time.
        if (!locked && lfoLanesStand(*core, k, steps)) continue;
        core->setLfoTransportPhase01Active(k, locked, static_cast<std::uint32_t>(s.transportCycle), s.transportPhase01, inc);
        core->setLfoStepSeq(k, steps);
      }
    }
  }
  // From here on the offsets go on top of the settings just written. Calling these earlier would
  // let the loop above overwrite the modulated phase.
  applyLfoDepths_();
  applyLfoRatePhaseMod_();
  applyLfoSelfParamsMod_();
  applyEnvMixes_();
  applyOscFineMod_();
  applyMasterTuneMod_();
  // The mirrored spreads are the bases the offsets move, every sub-block anew.
  for (int o = 0; o < 3; ++o) {
    const TestParams::OscParams& op = params_.osc[o];
    // The three values are in the column order of kSpreadDst, which applyUniSpreadMod_ relies on
    // when it pairs base and offset.
    storeChanged(g.spreadBase[static_cast<std::size_t>(o)], {op.wtSpread, op.wtSpreadReserved, op.distSpread});
  }
  applyUniSpreadMod_();
  // After the cells have their final values for this set-up and before the key tracking below,
  // which reads each envelope's tracking amount.
  for (int k = 0; k < kNumEnvs; ++k) applyEnvParams_(k);
  // "Env1 Retrig" to "Env6 Retrig": in Legato a key that joins a held one
  // leaves the global envelope running, as it leaves the voice's.
  constexpr int kOwnRetrigEnvs = 3;
  for (int k = 0; k < kNumEnvs; ++k)
    envs_[static_cast<std::size_t>(k)].retriggerMode =
        k < kOwnRetrigEnvs ? params_.envRetrig[k] : params_.envRetrig46[k - kOwnRetrigEnvs];
  // Multi-point key tracking follows the ADSR form's key.
  for (int k = 0; k < kNumEnvs; ++k) {
    const AdsrEnv& a = envs_[static_cast<std::size_t>(k)];
    if (!(a.keyRef > kNoKeyRef)) continue;
    // Tuning is in cents, so 0.01 turns the change since the note started into semitones: a note
    // that has been bent up by 50 cents counts as half a key higher.
    const float key = a.keyRef + (a.tuningOffset - a.pitchAtNoteOn) * 0.01f;
    const float kt = std::clamp(a.keyTracking, -1.0f, 1.0f);
    // Tracking doubles or halves per octave at full amount. Key 72 with tracking 0.5 gives 2^(12 *
    // 0.5 / 12) = 1.414; with tracking 0 the factor is 1 for every key.
    mpEnvs_[static_cast<std::size_t>(k)].stepFactor =
        std::clamp(std::exp2((key - kMiddleC) * kt / kSemisPerOctave), kMinStepFactor, kMaxStepFactor);
  }
  // Decided once here for all chunks that follow, so that they need not search the routes again.
  for (int k = 0; k < kNumLfos; ++k) state_.lfoUsed[static_cast<std::size_t>(k)] = lfoRouteUsed(k);
  for (int k = 0; k < kNumEnvs; ++k) {
    // The sampler's envelope choice counts from 1, so 0 matches no envelope.
    bool needed = params_.samplerEnvSource == k + 1;
    // Envelope 1 is left out of this test, so an oscillator setting of 0 does not mark it as
    // needed; chunk() runs it while voices sound anyway.
    for (int o = 0; o < 3 && k > 0; ++o) needed = needed || g.oscAmpEnv[static_cast<std::size_t>(o)] == k;
    for (const ModSlot& r : matrix_.liveSlots()) needed = needed || (liveRoute(r) && readsSource(r, kEnvSources[k]));
    state_.envNeeded[static_cast<std::size_t>(k)] = needed;
  }
}

// Moves one global envelope on by a chunk, in whichever of its two forms is selected, and keeps
// its level at the end of the chunk.
void GlobalModStage::advanceEnv_(int k, int len) {
  const auto u = static_cast<std::size_t>(k);
  if (params_.gmod.env[u].mode == 1) {
    MultiPointEnv& e = mpEnvs_[u];
    e.tickByN(len);
    state_.envValue[u] = e.level;
    return;
  }
  AdsrEnv& e = envs_[u];
  // The knob values glide once for the whole chunk. They are then frozen during the ticks below,
  // as each tick would otherwise move them a second time.
  e.slewKnobParams_(len);
  // In sustain the ticks are skipped, and the level is taken as the glide above left it.
  if (e.stage == AdsrLane::kSustain || len < 1) {
    state_.envValue[u] = e.level;
    return;
  }
  e.slewFrozen = 1;
  for (int i = 0; i < len; ++i) e.tick();
  e.slewFrozen = 0;
  state_.envValue[u] = e.level;
}

// Smooths a group of sources in place: the raw values have to be in src beforehand, and src holds
// the smoothed ones afterwards. The running values are kept apart, because src is cleared in every
// chunk.
void GlobalModStage::smoothSources_(int group, int len, const int* ids, int count, bool snapZero) {
  const double sr = sampleRate_ > 0.0 ? sampleRate_ : kNoRateHz;
  static thread_local CoefMemo memo;
  // The coefficient covers the whole chunk, so the glide takes the same time at any chunk length:
  // 64 samples at 48000 Hz give 1 - exp(-64 / 720) = 0.085 of the way.
  const float c = memoised(memo, len, sr, 0.0, [&] { return static_cast<float>(1.0 - std::exp(-len / (kSourceSmoothSec * sr))); });
  // A group's first chunk takes its targets directly, so that nothing glides up from 0 at the
  // start or after a reset.
  const bool start = !state_.groupStarted[static_cast<std::size_t>(group)];
  state_.groupStarted[static_cast<std::size_t>(group)] = 1;
  for (int i = 0; i < count; ++i) {
    const auto s = static_cast<std::size_t>(ids[i]);
    float& v = state_.srcSmoothed[s];
    const float target = state_.src[s];
    v = start ? target : v + c * (target - v);
    // The approach to 0 has no end of its own; a leftover below a millionth is cut so that the
    // source becomes exactly 0.
    if (snapZero && target == 0.0f && std::fabs(v) < kMorphSnap) v = 0.0f;
    state_.src[s] = v;
  }
}

// Collects the value of every modulation source for this chunk, with its bipolar mark and scale.
// The macro and morph offsets it adds were summed in the chunk before, as the matrix runs after
// this.
void GlobalModStage::buildModSources_(int p, int len) {
  GlobalModParams& g = params_.gmod;
  auto& src = state_.src;
  // Sources that nothing below writes therefore read 0, not the value of the last chunk.
  src.fill(0.0f);
  for (int k = 0; k < kNumLfos; ++k) src[static_cast<std::size_t>(kLfoSources[k])] = state_.lfoSmoothed[static_cast<std::size_t>(k)];
  for (int k = 0; k < kNumEnvs; ++k) {
    const auto u = static_cast<std::size_t>(k);
    float v = state_.envValue[u];
    // Spreads 0..1 over -1..1 before the mix is applied: a level of 0.75 becomes 0.5, and a mix of
    // 0 still gives 0.
    if (g.env[u].polarity != 0) v = 2.0f * v - 1.0f;
    src[static_cast<std::size_t>(kEnvSources[k])] = v * state_.envMix[u];
  }
  src[modsrc::kVelocity] = in_.velocity;
  src[modsrc::kKeytrack] = in_.keyPosition;
  src[modsrc::kAftertouch] = in_.aftertouch;
  src[modsrc::kModWheel] = in_.modWheel;
  src[modsrc::kExpression] = in_.expression;
  static constexpr int kPerf[3] = {modsrc::kAftertouch, modsrc::kModWheel, modsrc::kExpression};
  smoothSources_(GlobalModState::kPerformance, len, kPerf, 3, false);
  for (int m = 0; m < 4; ++m) {
    const auto u = static_cast<std::size_t>(m);
    // A macro can thus be moved by a route, even one fed by a macro; the delay of one chunk is
    // what makes such a loop computable.
    const float off = modOffsetOf_(kMacroDst[m]);
    src[static_cast<std::size_t>(modsrc::kMacro1 + m)] = unit(g.macro[u] + (std::isfinite(off) ? off : 0.0f));
  }
  static constexpr int kMacros[4] = {modsrc::kMacro1, modsrc::kMacro1 + 1, modsrc::kMacro1 + 2, modsrc::kMacro1 + 3};
  smoothSources_(GlobalModState::kMacros, len, kMacros, 4, false);
  for (int m = 0; m < 4; ++m)
    if (g.macroBipolar[static_cast<std::size_t>(m)]) {
      float& v = src[static_cast<std::size_t>(modsrc::kMacro1 + m)];
      // Done after the smoothing, whose running values stay in 0..1. Recentring earlier would make
      // a switch between the two ranges glide.
      v = 2.0f * v - 1.0f;
    }
  // The 14-bit wheel rests at 8192: 0 gives -1, 8192 gives 0, and the top value 16383 gives 8191 /
  // 8192, just under 1.
  src[modsrc::kPitchBend] = std::clamp(static_cast<float>(in_.pitchBend14 - kBendCentre) / kBendCentre, -1.0f, 1.0f);
  src[modsrc::kXyX] = g.xyPad1X;
  src[modsrc::kXyY] = g.xyPad1Y;
  src[modsrc::kXy2X] = g.xyPad2X;
  src[modsrc::kXy2Y] = g.xyPad2Y;
  static constexpr int kXy[4] = {modsrc::kXyX, modsrc::kXyY, modsrc::kXy2X, modsrc::kXy2Y};
  smoothSources_(GlobalModState::kXy, len, kXy, 4, false);
  src[modsrc::kMpePressure] = g.mpeLastPressure;
  src[modsrc::kMpeSlide] = g.mpeLastSlide;
  static constexpr int kMpe[2] = {modsrc::kMpePressure, modsrc::kMpeSlide};
  smoothSources_(GlobalModState::kMpe, len, kMpe, 2, false);
  const InputFeatures& in = params_.inputFeatures;
  src[modsrc::kAudioPitch] = in.pitch;
  src[modsrc::kAudioConfidence] = in.confidence;
  src[modsrc::kAudioEnvelope] = in.envelope;
  // Written to consecutive sources from kAudioBrightness on, so this order has to match the order
  // of the source ids.
  const float more[9] = {in.brightness, in.flux, in.formant1, in.formant2, in.zeroCrossing,
                         in.coef[0],    in.coef[1], in.coef[2], in.coef[3]};
  for (int i = 0; i < 9; ++i) src[static_cast<std::size_t>(modsrc::kAudioBrightness + i)] = more[i];
  src[modsrc::kChaos] = state_.chaos.value();
  src[modsrc::kRandPerNote] = in_.noteRandom;
  src[modsrc::kNoteCounter] = in_.noteCycle;
  // Middle C, position 0, gives 60 / 127 = 0.472.
  src[modsrc::kNoteNumber] = unit((in_.keyPosition * kKeySpan + kMiddleC) / kMaxNote);
  // The position within the beat at the chunk's first sample: p counts from the start of the
  // block, where beatPos was taken.
  src[modsrc::kBeat] = static_cast<float>(vxmath::frac(in_.beatPos + p * in_.beatsPerSample));
  tickRand_(len);
  for (int i = 0; i < RandomGenerators::kCount; ++i)
    src[static_cast<std::size_t>(modsrc::kRand1 + i)] = state_.randOut[static_cast<std::size_t>(i)];
  src[modsrc::kLift] = in_.liftVelocity;
  const float r = std::clamp(std::round(in_.keyPosition * kKeySpan + kMiddleC), 0.0f, kMaxNote);
  // The key within its octave as a fraction: note 64 is 64 % 12 = 4, so 0.333. Rounding first
  // keeps a key position slightly below a whole note from landing one key too low.
  src[modsrc::kOctaveNote] = static_cast<float>(static_cast<int>(r) % 12) * kTwelfth;
  // Takes the note cycle as a count of fifteenths and alternates on odd and even: 0 gives -1, 1/15
  // gives 1, 2/15 gives -1.
  src[modsrc::kStereoVoice] = (static_cast<int>(std::round(in_.noteCycle * 15.0f)) & 1) ? 1.0f : -1.0f;
  // A morph feeds two neighbouring sources whose targets add up to 1: a position of 0.3 gives 0.7
  // and 0.3. When it is off, both glide to 0 and are snapped there.
  auto morph = [&](int a, float x, int on, int dst, int group) {
    const float m = modOffsetOf_(dst);
    const float v = unit(x + (std::isfinite(m) ? m : 0.0f));
    src[static_cast<std::size_t>(a)] = on ? 1.0f - v : 0.0f;
    src[static_cast<std::size_t>(a + 1)] = on ? v : 0.0f;
    const int ids[2] = {a, a + 1};
    smoothSources_(group, len, ids, 2, !on);
  };
  morph(modsrc::kXMorphA, g.xMorph, g.xMorphOn, kXMorphDst, GlobalModState::kXMorph);
  morph(modsrc::kXMorph2A, g.xMorph2, g.xMorph2On, kXMorph2Dst, GlobalModState::kXMorph2);
  static constexpr int kArp[8] = {modsrc::kArp1Mod1,     modsrc::kArp1Mod1 + 1, modsrc::kArp1Mod1 + 2, modsrc::kArp1Mod1 + 3,
                                  modsrc::kArp1Mod1 + 4, modsrc::kArp1Mod1 + 5, modsrc::kArp1Mod1 + 6, modsrc::kArp2Mod4};
  for (int i = 0; i < 8; ++i) src[static_cast<std::size_t>(kArp[i])] = params_.arpModOut[i];
  smoothSources_(GlobalModState::kArp, len, kArp, 8, true);

  // Bipolar marks and scales.
  state_.srcBipolar.fill(0);
  state_.srcScale.fill(1.0f);
  for (int k = 0; k < kNumLfos; ++k) {
    const auto s = static_cast<std::size_t>(kLfoSources[k]);
    // The sense is opposite to the envelopes' below: polarity 0 is bipolar for an LFO and for a
    // random generator, but unipolar for an envelope.
    state_.srcBipolar[s] = g.lfo[static_cast<std::size_t>(k)].polarity == 0;
    state_.srcScale[s] = lfos_[static_cast<std::size_t>(k)].depth;
  }
  for (int i = 0; i < RandomGenerators::kCount; ++i)
    state_.srcBipolar[static_cast<std::size_t>(modsrc::kRand1 + i)] = g.rand[static_cast<std::size_t>(i)].polarity == 0;
  // A bipolar macro swings -1..1 already; a route's bipolar switch would recentre it again.
  for (int m = 0; m < 4; ++m)
    state_.srcBipolar[static_cast<std::size_t>(modsrc::kMacro1 + m)] = g.macroBipolar[static_cast<std::size_t>(m)] != 0;
  for (int k = 0; k < kNumEnvs; ++k) {
    const auto s = static_cast<std::size_t>(kEnvSources[k]);
    state_.srcBipolar[s] = g.env[static_cast<std::size_t>(k)].polarity != 0;
    state_.srcScale[s] = state_.envMix[static_cast<std::size_t>(k)];
  }
  // This snapshot is what handOverRoutes compares with its record and passes on to the cores.
  storeChanged(g.sourceSnapshot, src);
}

// Sums all routes into their destinations, smooths the sums, fires envelope retriggers and
// publishes the results. The list of active destinations ties the chunks together: it tells what
// to clear before summing and what to set back once its last route has gone.
void GlobalModStage::evaluateModMatrix_(int len) {
  GlobalModParams& g = params_.gmod;
  // An LFO routed to a wavetable position sweeps only its own window of the
  // table, in the global sums as in the voices; a window that is not a
  // number is left as it was.
  bool windowed = false;
  for (int k = 0; k < kNumLfos; ++k) {
    const GlobalModParams::LfoSettings& l = g.lfo[static_cast<std::size_t>(k)];
    // Checked before the clamp, which would let a NaN through.
    if (!std::isfinite(l.wtStart) || !std::isfinite(l.wtEnd)) continue;
    const float start = std::clamp(l.wtStart, 0.0f, 1.0f), end = std::clamp(l.wtEnd, 0.0f, 1.0f);
    matrix_.setLfoWindow(k, start, end);
    windowed = windowed || start != 0.0f || end != 1.0f;
  }
  // The flag is cleared again once every window spans the whole table.
  matrix_.setWindowActive(windowed ? 1 : 0);
  // The matrix and the smoothing write only the live routes' destinations,
  // so sums stand only at the last hand-over's: only they need clearing.
  for (int i = 0; i < state_.activeCount; ++i) {
    const std::size_t d = state_.activeList[static_cast<std::size_t>(i)];
    state_.outA[d] = state_.outB[d] = state_.outC[d] = state_.outD[d] = state_.outShared[d] = 0.0f;
  }
  const VoiceShare share{state_.outShared.data(), g.env[3].mode, g.env[4].mode, g.env[5].mode};
  matrix_.evaluateWithAbs(state_.src.data(), state_.outA.data(), state_.outB.data(), state_.srcBipolar.data(),
                          state_.outC.data(), state_.outD.data(), state_.srcScale.data(), &share);
  const double sr = sampleRate_ > 0.0 ? sampleRate_ : kNoRateHz;
  const float ms = g.modSmoothMs;
  float k = 0.0f;
  static thread_local CoefMemo voiceMemo, destMemo;
  if (ms > kModSmoothOn)
    k = memoised(voiceMemo, ms, sr, 0.0, [&] { return static_cast<float>(1.0 - std::exp(-1.0 / (ms * 0.001 * std::max(sr, kMinCoreRate)))); });
  // Per sample, for the voices: 5 ms at 48000 Hz gives 1 - exp(-1 / 240) = 0.0042. Anything
  // outside 0..1 is handed over as 0.
  state_.voiceSmoothCoef = k > 0.0f && k < 1.0f ? k : 0.0f;
  // A coefficient the core holds already would be written again unchanged.
  for (int c = 0; c < pool_.builtCount(); ++c)
    if (pool_.core(c)->mod.smoothCoef != state_.voiceSmoothCoef) pool_.core(c)->setModSmoothing(state_.voiceSmoothCoef);
  // This hand-over's destinations: those of the live routes. Only the last
  // hand-over's destinations are marked (1), so only they can have left.
  const int before = state_.activeCount;
  std::uint16_t previous[kNumModDests];
  // Copied out because the loop below overwrites the list, while the clean-up at the end still
  // needs the old one.
  std::copy_n(state_.activeList.begin(), before, previous);
  int count = 0;
  for (const ModSlot& r : matrix_.liveSlots()) {
    // The bound on the destination protects the arrays indexed with it below.
    if (r.bypass || (r.depth == 0.0f && r.depthModAmount == 0.0f) || r.dest >= kNumModDests || r.dest == 0) continue;
    // Marks: 0 is in neither list, 1 was in the last one, 2 is in this one. The 2 keeps a
    // destination with several routes from being listed, and so smoothed, twice.
    if (state_.inList[r.dest] == 2) continue;
    state_.inList[r.dest] = 2;
    state_.activeList[static_cast<std::size_t>(count++)] = r.dest;
  }
  if (ms > kModSmoothOn) {
    // Per chunk rather than per sample: 5 ms and 64 samples at 48000 Hz give 1 - exp(-64000 /
    // 240000) = 0.234.
    const float c = memoised(destMemo, ms, sr, len, [&] {
      return static_cast<float>(1.0 - std::exp(-1000.0 * len / (sr * std::max(ms, kModSmoothMinMs))));
    });
    // The first chunk with smoothing on starts at the raw sums, so switching it on does not make
    // them glide in from old values.
    if (!state_.destSmoothInit) {
      state_.destSmoothed = state_.outA;
      state_.sharedSmoothed = state_.outShared;
      state_.destSmoothInit = true;
    }
    // A wrapping spectral morph jumps instead of sweeping back across the range.
    bool anyWrap = false;
    auto snapOnWrap = [&](int d) {
      const auto u = static_cast<std::size_t>(d);
      // Overall and shared sums are checked separately, as only one of them may have wrapped.
      if (std::fabs(state_.outA[u] - state_.destSmoothed[u]) > kSpecMorphWrapJump) state_.destSmoothed[u] = state_.outA[u];
      if (std::fabs(state_.outShared[u] - state_.sharedSmoothed[u]) > kSpecMorphWrapJump)
        state_.sharedSmoothed[u] = state_.outShared[u];
    };
    for (int o = 0; o < 3; ++o)
      if (g.specMorphMode[static_cast<std::size_t>(o)] == kSpecMorphWrapMode) {
        anyWrap = true;
        snapOnWrap(kSpecMorphDst[o]);
      }
    if (anyWrap) snapOnWrap(kSpecMorphAmountDst);
    // Every destination but the envelope triggers is smoothed; the triggers
    // keep their raw sums. Away from the live routes' destinations both the
    // sum and the smoothed value are 0 (or are cleared below as they leave).
    float trigA[kNumEnvs], trigSmoothed[kNumEnvs];
    // Put aside because the triggers are in the active list too and the loop below would smooth
    // them, which would delay or flatten the edge that the retrigger test looks for.
    for (int e = 0; e < kNumEnvs; ++e) {
      trigA[e] = state_.outA[static_cast<std::size_t>(kEnvTrigDst[e])];
      trigSmoothed[e] = state_.destSmoothed[static_cast<std::size_t>(kEnvTrigDst[e])];
    }
    for (int i = 0; i < count; ++i) {
      const std::size_t d = state_.activeList[static_cast<std::size_t>(i)];
      float& smoothed = state_.destSmoothed[d];
      smoothed += c * (state_.outA[d] - smoothed);
      // The smoothed value replaces the sum, so the hand-over below is the same with smoothing on
      // or off.
      state_.outA[d] = smoothed;
      float& shared = state_.sharedSmoothed[d];
      shared += c * (state_.outShared[d] - shared);
      state_.outShared[d] = shared;
    }
    for (int e = 0; e < kNumEnvs; ++e) {
      state_.outA[static_cast<std::size_t>(kEnvTrigDst[e])] = trigA[e];
      state_.destSmoothed[static_cast<std::size_t>(kEnvTrigDst[e])] = trigSmoothed[e];
    }
  } else {
    // Makes the next chunk with smoothing on start afresh from its raw sums.
    state_.destSmoothInit = false;
  }
  // Retriggers on a rising crossing of 0.25.
  for (int e = 0; e < kNumEnvs; ++e) {
    const auto u = static_cast<std::size_t>(e);
    const float now = state_.outA[static_cast<std::size_t>(kEnvTrigDst[e])];
    // Going from 0.1 to 0.3 fires once; staying at 0.3 does not fire again until the sum has been
    // below 0.25.
    const bool rising = state_.retrigPrev[u] < kRetrigLevel && now >= kRetrigLevel;
    state_.retrigPrev[u] = now;
    // The previous value is updated before this test, so a crossing without a held note is used up
    // and does not fire when a note comes later.
    if (!rising || in_.lastNote < 0 || in_.holdCount <= 0) continue;
    AdsrEnv& env = envs_[u];
    if (env.tuningOffset != in_.lastTuningOffset) {
      env.tuningOffset = in_.lastTuningOffset;
      // The tracking scale has to follow the new tuning before the note starts below.
      env.rescaleKt_();
    }
    // Both forms of the envelope restart, whichever is selected, so they stay in step.
    env.onNoteOn(in_.lastNote, in_.velocity);
    mpEnvs_[u].noteOn();
  }
  // Hand-over: destinations of live routes get their four sums.
  auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  for (int i = 0; i < count; ++i) {
    const auto d = state_.activeList[static_cast<std::size_t>(i)];
    // The effective values the appliers compute, and the offsets the next setup() uses, come from
    // here. Sums that are not finite are published as 0.
    storeChanged(g.modOffset[d], finite(state_.outA[d]));
    storeChanged(g.modOffsetShared[d], finite(state_.outShared[d]));
    storeChanged(g.modAbs[d], finite(state_.outB[d]));
    storeChanged(g.modLow[d], finite(state_.outC[d]));
    storeChanged(g.modHigh[d], finite(state_.outD[d]));
    storeChanged(g.modDstActive[d], std::uint8_t{1});
  }
  for (int i = 0; i < before; ++i) {
    const std::size_t u = previous[i];
    // Destinations that are still live were raised to 2 above, so a 1 here means the last route
    // has gone.
    if (state_.inList[u] != 1) continue;
    g.modOffset[u] = g.modOffsetShared[u] = g.modAbs[u] = g.modLow[u] = g.modHigh[u] = 0.0f;
    // Without this a route added later would start its glide from the value left behind.
    state_.destSmoothed[u] = state_.sharedSmoothed[u] = 0.0f;
    g.modDstActive[u] = 0;
    state_.inList[u] = 0;
  }
  // Turns this chunk's marks into "last hand-over" for the next call. It has to follow the
  // clean-up, which would otherwise take every live destination for one that left.
  for (int i = 0; i < count; ++i) state_.inList[state_.activeList[static_cast<std::size_t>(i)]] = 1;
  state_.activeCount = count;
}

// One control step: sources are advanced, collected and sent through the matrix, and only then are
// the offsets applied. LFOs and envelopes have already moved by that point, so modulation of their
// own settings takes effect from the next chunk or set-up on.
void GlobalModStage::chunk(int p, int len, bool active, const Performance& in) {
  in_ = in;
  GlobalModParams& g = params_.gmod;
  const double sr = sampleRate_ > 0.0 ? sampleRate_ : kNoRateHz;
  state_.chaos.advance(len, sampleRate_);
  for (int k = 0; k < kNumLfos; ++k) {
    const auto u = static_cast<std::size_t>(k);
    Lfo& lfo = lfos_[u];
    // Counted even for LFOs that are not ticked, so the published cycle count does not depend on
    // the routing.
    state_.lfoPhaseCount[u] += len * lfo.increment();
    g.lfoCyclesLastRender[u] = state_.lfoPhaseCount[u];
    // An LFO that is idle or unused is given its own smoothed value as target, so it stands still
    // instead of falling to 0.
    const float raw = active && state_.lfoUsed[u] ? lfo.tickByN(len) : state_.lfoSmoothed[u];
    const float c = vxmod::lfoSmoothCoef(unit(g.lfoSmoothEff[u]), len, sr);
    state_.lfoSmoothed[u] += c * (raw - state_.lfoSmoothed[u]);
  }
  // Ahead of the envelopes' advance, so that a new shape already counts in this chunk.
  for (int k = 0; k < kNumEnvs; ++k) syncMpEnvIfDirty_(k);
  for (int k = 1; k < kNumEnvs; ++k) {
    // An envelope nobody reads is not advanced and reports 0; it goes on from where it stood once
    // something needs it.
    if (state_.envNeeded[static_cast<std::size_t>(k)])
      advanceEnv_(k, len);
    else
      state_.envValue[static_cast<std::size_t>(k)] = 0.0f;
    if (k >= 3) storeChanged(g.envValue46[static_cast<std::size_t>(k - 3)], state_.envValue[static_cast<std::size_t>(k)]);
  }
  // Envelope 1 also runs for sounding voices without any route; the others run only when needed.
  if (in_.voicesSounding || state_.envNeeded[0])
    advanceEnv_(0, len);
  else
    state_.envValue[0] = 0.0f;
  // The order is fixed: the matrix reads the sources gathered here, and every applier below reads
  // the offsets the matrix publishes.
  buildModSources_(p, len);
  evaluateModMatrix_(len);
  applyLfoDepths_();
  applyLfoRatePhaseMod_();
  applyLfoSelfParamsMod_();
  applyEnvMixes_();
  applyEnvTimeMod_();
  applyOscFineMod_();
  applyMasterTuneMod_();
  applyUniSpreadMod_();
  // Per-sample pan and width for the master section.
  const float pan = std::isfinite(g.modOffset[kPanDst]) ? g.modOffset[kPanDst] : 0.0f;
  const float wOff = std::isfinite(g.modOffset[kWidthDst]) ? g.modOffset[kWidthDst] : 0.0f;
  float sum = 1.0f;
  for (int k = 0; k < kNumLfos; ++k)
    sum += state_.lfoSmoothed[static_cast<std::size_t>(k)] * g.lfoWidthEff[static_cast<std::size_t>(k)];
  // LFO widths add up around 1, which leaves the image as it is: an LFO at 0.5 with width 0.4
  // gives 1.2. The range 0..2 keeps deep settings from inverting the side signal.
  const float wMul = std::isfinite(sum) ? std::clamp(sum, 0.0f, 2.0f) : 1.0f;
  // The buffers hold the block size given to prepare(), so a chunk reaching beyond it is cut here.
  const int end = std::min(p + len, static_cast<int>(state_.pan.size()));
  for (int i = p; i < end; ++i) {
    const auto u = static_cast<std::size_t>(i);
    state_.pan[u] = pan;
    state_.widthOffset[u] = wOff;
    state_.widthMul[u] = wMul;
    state_.polyGain[u] = 1.0f;
  }
}

void GlobalModStage::finish() {
  storeChanged(params_.gmod.lfoSmoothed, state_.lfoSmoothed);
  for (int k = 0; k < LfoUiCells::kLfos; ++k) {
    // Each value is a separate atomic for the display. Relaxed order suffices because no other
    // data is handed over by them, though phase and gate may come from different blocks.
    lfoUi_.phase[static_cast<std::size_t>(k)].store(static_cast<float>(lfos_[static_cast<std::size_t>(k)].phase),
                                                    std::memory_order_relaxed);
    lfoUi_.gate[static_cast<std::size_t>(k)].store(lfoGate(k), std::memory_order_relaxed);
  }
}

// Starts both forms of all global envelopes for a key, each with its key tracking set beforehand.
// A legato key leaves an envelope running if its retrigger mode is 1 and only moves the key it
// tracks.
void GlobalModStage::startEnvelopes(int note, float velocity, double keyPitch, float tuningOffset, bool legato) {
  constexpr int kMiddleCKey = 60;
  constexpr double kSemis = 12.0;
  const double p = keyPitch;
  for (int k = 0; k < kNumEnvs; ++k) {
    AdsrEnv& env = envs_[static_cast<std::size_t>(k)];
    if (env.retriggerMode == 1 && legato) {
      // An envelope that has had no key yet has nothing to track, so it is left untouched.
      if (env.keyRef > AdsrEnv::kNoKey) {
        env.keyRef = static_cast<float>(p);
        env.tuningOffset = tuningOffset;
        env.rescaleKt_();
      }
      continue;
    }
    env.keyPitch = static_cast<float>(p);
    if (env.tuningOffset != tuningOffset) {
      env.tuningOffset = tuningOffset;
      env.rescaleKt_();
    }
    env.onNoteOn(note, velocity);
    const float kt = std::clamp(env.keyTracking, -1.0f, 1.0f);
    // A key an octave below middle C with full tracking gives 2^(-12 / 12) = 0.5. The limits of
    // 1/48 and 48 hold for extreme keys and tunings.
    const float factor =
        std::clamp(static_cast<float>(std::exp2((p - kMiddleCKey) * kt / kSemis)), kMinStepFactor, kMaxStepFactor);
    MultiPointEnv& mp = mpEnvs_[static_cast<std::size_t>(k)];
    mp.stepFactor = factor;
    // The factor is set first so that the first step already runs with the new key's tracking.
    mp.noteOn();
  }
}

// A locked LFO keeps the transport's phase and at most restarts its delay. A free one goes to its
// start phase in phase mode 1, to 0 if set to retrigger, and otherwise only restarts its delay
// when fewKeys is set.
void GlobalModStage::retriggerLfos(bool fewKeys) {
  for (Lfo& lfo : lfos_) {
    if (lfo.transportLocked) {
      if (lfo.phaseMode == 1 || lfo.retrigger_ || fewKeys) lfo.restartDelay();
      continue;
    }
    if (lfo.phaseMode == 1) {
      const double sp = std::clamp(static_cast<double>(lfo.startPhase), 0.0, 1.0);
      // A start phase of 1.0 is the same point as 0 and is folded back to it.
      lfo.retrigger(sp - std::floor(sp));
    } else if (lfo.retrigger_) {
      lfo.retrigger(0.0);
    } else if (fewKeys) {
      lfo.restartDelay();
    }
  }
}

// Both forms are released whichever is selected, to match startEnvelopes, which starts both.
void GlobalModStage::releaseEnvelopes() {
  for (AdsrEnv& env : envs_) env.onNoteOff();
  for (MultiPointEnv& env : mpEnvs_) env.noteOff();
}

void GlobalModStage::reset() {
  for (AdsrEnv& env : envs_) env.reset();
  for (MultiPointEnv& env : mpEnvs_) env.reset();
  for (Lfo& lfo : lfos_) lfo.reset();
  // What the chunks carry over starts again as in a fresh engine, so notes
  // after a panic hear the same chaos, random draws and smoothed sources
  // as the first notes did.
  state_.chaos.reset();
  state_.rand = RandomGenerators{};
  state_.randOut = {};
  state_.lfoSmoothed = {};
  state_.envValue = {};
  // With the previous sums at 0, a trigger sum that still stands at 0.25 or above counts as a new
  // crossing in the next chunk.
  state_.retrigPrev = {};
  state_.groupStarted = {};
  state_.srcSmoothed = {};
  state_.destSmoothed = {};
  state_.sharedSmoothed = {};
  // The list of active destinations is kept: the next matrix pass needs it to clear the offsets
  // still published from before the reset.
  state_.destSmoothInit = false;
}

} // namespace vxnode
