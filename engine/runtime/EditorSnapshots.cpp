// What the render leaves for the editor to read without waiting: the
// envelopes' live records, whether anything can sound, and the grain clouds.
// The engine never calls the editor; the editor polls these.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {

constexpr float kMinTimeScale = 1.0f / 48.0f;
constexpr float kMaxTimeScale = 48.0f;
// A sounding answer older than this means the audio device stopped calling.
constexpr std::int64_t kSoundingWindowMs = 400;
constexpr std::int64_t kRenderAwayMs = std::numeric_limits<std::int64_t>::min();

float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

EnvRecord mpRecord(const MultiPointEnv& e) {
  EnvRecord r;
  const bool running = e.state != MultiPointEnv::kIdle && e.state != MultiPointEnv::kFinished;
  r.stage = running ? 1 : -1;
  r.progress = e.progress();
  r.level = clamp01(e.level);
  return r;
}

// Delay and hold count samples towards their length; attack, decay and
// release run a phase from 0 to 1; sustain has no end.
EnvRecord adsrRecord(const AdsrEnv& e) {
  EnvRecord r;
  r.level = clamp01(e.level);
  if (e.stage == AdsrLane::kIdle || e.stage > AdsrLane::kRelease) return r;
  r.stage = static_cast<int>(e.stage) - 1;
  switch (e.stage) {
  case AdsrLane::kDelay:
    r.progress = e.delayLength() >= 1 ? clamp01(e.delayCounter / static_cast<float>(e.delayLength())) : 0.0f;
    break;
  case AdsrLane::kHold:
    r.progress = e.holdLength() >= 1 ? clamp01(e.holdCounter / static_cast<float>(e.holdLength())) : 0.0f;
    break;
  case AdsrLane::kSustain: r.progress = 1.0f; break;
  default: r.progress = clamp01(static_cast<float>(e.phase)); break;
  }
  return r;
}

EngineUiValues uiValues(const TestParams& p, const std::vector<ModSlot>& routes) {
  EngineUiValues v;
  const auto& env = p.gmod.env;
  for (const ModSlot& r : routes) v.voiceRoutes += routeNeedsVoiceSlot(r, env[3].mode, env[4].mode, env[5].mode) ? 1 : 0;
  // The gain the voices play each oscillator with: the mirrored level holds
  // only the routes the voices do not apply themselves, so the ones they
  // apply are added back on the level's square-root curve.
  constexpr int kLevelDst[EngineUiValues::kOscs] = {moddst::kOsc1Level, moddst::kOsc2Level, moddst::kOsc3Level};
  for (int n = 0; n < EngineUiValues::kOscs; ++n) {
    const float shared = p.osc[n].level.load(std::memory_order_relaxed);
    const auto d = static_cast<std::size_t>(kLevelDst[n]);
    const float root = std::sqrt(std::fabs(shared)) - p.gmod.modOffsetShared[d] + p.gmod.modOffset[d];
    const float c = std::clamp(root, 0.0f, 1.0f);
    v.oscGain[static_cast<std::size_t>(n)] = std::copysign(c * c, shared);
  }
  for (int g = 0; g < EngineUiValues::kRandGens; ++g)
    v.randUnipolar[static_cast<std::size_t>(g)] = p.gmod.rand[static_cast<std::size_t>(g)].polarity == 1 ? 1 : 0;
  return v;
}

// ENV 4-6 set per voice, from a voice's lane: multi-point states read as
// running (1), holding (4) or releasing (5); six-stage as the global form.
EnvRecord laneRecord(const PolyVoiceCore& core, int env, int lane) {
  const auto e = static_cast<std::size_t>(env);
  EnvRecord r;
  if (lane < 0 || lane >= PolyVoiceCore::kLanes) return r;
  if (core.mod.envMode[e] == CoreModState::kModeMultiPoint) {
    const MultiPointEnv& m = core.mod.mpEnv[e].lanes[static_cast<std::size_t>(lane)];
    r.level = clamp01(m.level);
    switch (m.state) {
    case MultiPointEnv::kIdle:
    case MultiPointEnv::kFinished: return r;
    case MultiPointEnv::kRunning: r.stage = 1; break;
    case MultiPointEnv::kReleasing: r.stage = 5; break;
    default: r.stage = 4; break;
    }
    r.progress = m.progress();
    return r;
  }
  const AdsrEnvPoly& a = core.mod.env[e];
  const AdsrLane& l = a.lanes[static_cast<std::size_t>(lane)];
  r.level = clamp01(l.level);
  if (l.stage == AdsrLane::kIdle || l.stage > AdsrLane::kRelease) return r;
  r.stage = static_cast<int>(l.stage) - 1;
  const auto part = [](float done, float length) { return length > 0.0f ? clamp01(done / length) : 0.0f; };
  switch (l.stage) {
  case AdsrLane::kDelay: r.progress = part(l.delayCounter, a.delayLengthOf(lane)); break;
  case AdsrLane::kHold: r.progress = part(l.holdCounter, a.holdLengthOf(lane)); break;
  case AdsrLane::kSustain: r.progress = 1.0f; break;
  default: r.progress = clamp01(static_cast<float>(l.phase)); break;
  }
  return r;
}

bool laneEnvActive(const PolyVoiceCore& core, int env, int lane) {
  const auto e = static_cast<std::size_t>(env);
  if (core.mod.envMode[e] == CoreModState::kModeMultiPoint) return !core.mod.mpEnv[e].laneDone(lane);
  return core.mod.env[e].stageOf(lane) != AdsrLane::kIdle;
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

EnvRecord DspCoreRuntime::voiceEnvRecord_(int env) const {
  // The most recently started voice whose copy is active, a played voice of
  // the main pool before the others. A voice that has ended stops ticking
  // its copies where they stood (an amplifier shorter than the envelope's
  // release), so only sounding voices count.
  const PolyTestVoice* best = nullptr;
  bool bestPreferred = false;
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    const PolyTestVoice& v = voiceManager_.voice(i);
    if (v.phase == Voice::Idle || v.phase == Voice::Finished) continue;
    if (!v.laneValid() || !laneEnvActive(*v.core(), env, v.lane())) continue;
    const bool preferred = v.layerId == 0 && !v.droneVoice;
    if (!best || (preferred && !bestPreferred) || (preferred == bestPreferred && v.startStamp > best->startStamp)) {
      best = &v;
      bestPreferred = preferred;
    }
  }
  return best ? laneRecord(*best->core(), env, best->lane()) : EnvRecord{};
}

void DspCoreRuntime::publishEnvUi_() {
  EnvUiCells::Records recs{};
  // Key tracking scales the drawn times only while a played note sounds;
  // drones alone leave the editors at their plain times.
  bool played = false;
  for (int i = 0; i < voiceManager_.voiceCount() && !played; ++i) {
    const PolyTestVoice& v = voiceManager_.voice(i);
    played = v.phase != Voice::Idle && v.phase != Voice::Finished && !v.droneVoice;
  }
  for (int k = 0; k < EnvUiCells::kEnvs; ++k) {
    const auto u = static_cast<std::size_t>(k);
    EnvRecord& r = recs[u];
    if (k > 0 && !gm_.state().envNeeded[u])
      r = EnvRecord{};
    else if (k >= kFirstVoicedEnv && params_.envVoicing46[u - kFirstVoicedEnv] == 0)
      r = voiceEnvRecord_(k);
    else if (params_.gmod.env[u].mode == 1)
      r = mpRecord(gm_.mpEnv(k));
    else
      r = adsrRecord(gm_.env(k));
    const AdsrEnv& adsr = gm_.env(k);
    const bool keyed = adsr.keyRef > AdsrEnv::kNoKey;
    r.timeScale = played && keyed ? std::clamp(adsr.keyScale(), kMinTimeScale, kMaxTimeScale) : 1.0f;
  }
  gm_.envUiCells().records.publish(recs);
  gm_.envUiCells().values.publish(uiValues(params_, gm_.matrix().liveSlots()));
  publishEditorValues_();
}

void DspCoreRuntime::publishEditorValues_() {
  ModUiValues& m = modUiScratch_;
  const GlobalModParams& g = params_.gmod;
  const GlobalModState& st = gm_.state();
  m.destOffset = g.modOffset;
  m.destAbs = g.modAbs;
  m.source = g.sourceSnapshot;
  m.sourceBipolar = st.srcBipolar;
  m.sourceScale = st.srcScale;
  m.envLevel = st.envValue;
  m.envMix = st.envMix;
  m.lfoSmooth = g.lfoSmoothEff;
  m.lfoRateHz = g.lfoRateEffHz;
  m.lfoPhaseOffset = g.lfoPhaseEff;
  m.lfoMode = g.lfoModeEff;
  for (std::size_t k = 0; k < m.lfoRouted.size(); ++k) m.lfoRouted[k] = st.lfoUsed[k] ? 1 : 0;
  m.xMorph = g.xMorph;
  m.xMorph2 = g.xMorph2;
  m.xMorphOn = g.xMorphOn;
  m.xMorph2On = g.xMorph2On;
  for (int i = 0; i < RandomGenerators::kCount; ++i) {
    const RandomGenerators::Gen& gen = st.rand.gens[static_cast<std::size_t>(i)];
    m.random[static_cast<std::size_t>(i)] = ModUiValues::RandomTrace{gen.history, gen.written};
  }
  modUiValues_.publish(m);

  FxMeterValues fx;
  fx.compressorGrDb = fx_.compressorGrDbMax();
  for (int c = 0; c < kNumChains; ++c) {
    const FxChain& chain = fx_.chain(c);
    for (int b = 0; b < FxMeterValues::kBands; ++b) {
      const auto u = static_cast<std::size_t>(b);
      fx.compressorBandGrDb[u] = std::max(fx.compressorBandGrDb[u], chain.compSlot.grDb[u]);
      fx.distortionBandDb[u] = std::max(fx.distortionBandDb[u], chain.dist.bandMeterDb[u]);
    }
    fx.gateGrDb = std::max(fx.gateGrDb, chain.gate.grDb);
  }
  const FxParams& fp = fx_.params();
  fx.compressorMultiband = fp.compMultiband;
  fx.compressorXoverLoHz = fp.compXoverLoHz;
  fx.compressorXoverHiHz = fp.compXoverHiHz;
  if (fp.compMultiband > 0)
    fx.compressorThresholdDb = {fp.compLoThreshDb, fp.compMidThreshDb, fp.compHiThreshDb};
  else
    fx.compressorThresholdDb.fill(fp.compThresholdDb);
  fxMeterValues_.publish(fx);
  static_assert(PlayUiValues{}.pitchBend14 == kBendCentre);
  playUiValues_.publish(
      PlayUiValues{pitchBend14_, modWheel_, samplerLayer_.legatoMs, hostTempo_, beatsPerBar_, lastNoteRecord_.keyHz});
  publishEqCurve_(eqNextChain_);
  eqNextChain_ = (eqNextChain_ + 1) % kNumChains;
}

void DspCoreRuntime::publishEqCurve_(int chain) {
  const EqSlot& slot = fx_.chain(chain).eqSlot;
  const MultibandEq& eq = slot.eq;
  EqCurve& c = eqScratch_;
  const auto section = [](const Biquad& q) { return EqCurve::Section{q.b0, q.b1, q.b2, q.a1, q.a2}; };
  c.sampleRate = eq.sampleRate;
  for (int b = 0; b < EqCurve::kBands; ++b) {
    const auto u = static_cast<std::size_t>(b);
    const MultibandEq::Band& band = eq.bands[u];
    c.enabled[u] = band.enabled;
    c.stages[u] = band.stages;
    for (int st = 0; st < EqCurve::kStages; ++st)
      c.sections[u][static_cast<std::size_t>(st)] = section(band.sections[0][static_cast<std::size_t>(st)]);
  }
  static_assert(EqCurve::kBands == MultibandEq::kBands && EqCurve::kStages == MultibandEq::kMaxSlope);
  c.tiltOn = std::fabs(slot.tiltDbNow) > 0.01f ? 1 : 0;
  c.tiltRate = slot.tiltSections[0].sampleRate;
  c.tilt[0] = section(slot.tiltSections[0]);
  c.tilt[1] = section(slot.tiltSections[1]);
  EqCurve& last = eqPublished_[static_cast<std::size_t>(chain)];
  if (std::memcmp(&c, &last, sizeof(EqCurve)) == 0) return;
  std::memcpy(static_cast<void*>(&last), &c, sizeof(EqCurve));
  eqCurves_[static_cast<std::size_t>(chain)].publish(c);
}

bool DspCoreRuntime::soundingForUI() const {
  const std::uint64_t c = renderCounter();
  // Once the render has stayed away for the window it is away until the
  // count moves: the editor's many asks a frame then read no clock.
  if (c == uiSeenRenderCount_ && uiSeenRenderAtMs_ == kRenderAwayMs) return false;
  const std::int64_t now = steadyMs();
  if (c != uiSeenRenderCount_) {
    uiSeenRenderCount_ = c;
    uiSeenRenderAtMs_ = now;
  }
  if (now - uiSeenRenderAtMs_ >= kSoundingWindowMs) {
    uiSeenRenderAtMs_ = kRenderAwayMs;
    return false;
  }
  // The count the last render left for the editor, not the voices themselves.
  if (output_.scopeTap().soundingVoices() > 0) return true;
  return samplerAnyLaneAlive() || tailActive() || liveInputActive_.load(std::memory_order_relaxed) != 0;
}

int DspCoreRuntime::oscGrainVis(int osc, float* position, float* phase, float* balance, int capacity,
                                std::uint32_t& stamp) const {
  stamp = 0;
  // The pool's mutex is held only while the cores are rebuilt; the grain
  // fields themselves are atomics the voices store every 64 samples.
  VoiceCorePool& pool = const_cast<VoiceCorePool&>(pool_);
  std::unique_lock<std::mutex> lock(pool.mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  if (!pool.ready()) return 0;
  const int o = std::clamp(osc, 0, 2);
  const int cap = std::max(capacity, 0);
  int n = 0;
  for (int c = 0; c < pool.builtCount(); ++c) {
    const PolyVoiceCore* core = pool.core(c);
    if (!core) continue;
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
      if (core->laneActive[l] != 1) continue;
      const GrainVoice& g = core->grains[o * PolyVoiceCore::kLanes + l];
      stamp += static_cast<std::uint32_t>(g.visGeneration.load(std::memory_order_acquire));
      for (int s = 0; s < GrainVoice::kSlots && n < cap; ++s) {
        if (!g.visActive[s].load(std::memory_order_relaxed)) continue;
        position[n] = g.visPos[s].load(std::memory_order_relaxed);
        phase[n] = g.visPhase[s].load(std::memory_order_relaxed);
        balance[n] = g.visPan[s].load(std::memory_order_relaxed);
        ++n;
      }
    }
  }
  return n;
}

} // namespace vxnode
