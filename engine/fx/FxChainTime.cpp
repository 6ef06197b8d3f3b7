// The chain's glue of the time-based effects: settings from the parameter
// block, sleeping and waking of each effect slot, the idle clocks that keep
// their modulation running while the chain sleeps, and the silence horizon.
#include <algorithm>
#include <cmath>

#include "engine/fx/FxChain.h"

namespace vxnode {

namespace {
constexpr float kAudible = 0.001f;
constexpr double kMaxDelaySamples = 384000.0;
constexpr double kMaxDelaySeconds = 8.0;
constexpr float kLatticeTimes = 8.0f;
constexpr float kNeverSleeps = 1e6f;
constexpr float kMinDensity = 0.1f;
constexpr float kGrainRingSeconds = 5.4613333f;
constexpr float kMsPerSecond = 1000.0f;
constexpr std::uint32_t bit(int s) { return 1u << s; }

timefx::ChorusSettings chorusSettings(const FxParams& fx, bool slotOff) {
  timefx::ChorusSettings s;
  s.delayMs = fx.choDelayMs;
  s.rateHz = fx.choRateHz;
  s.depthMs = fx.choDepthMs;
  s.voices = fx.choVoices;
  s.spread = fx.choSpread;
  s.sacred = fx.choSacred;
  s.bbd = fx.choBbd;
  s.brilliance = fx.choBrilliance;
  s.feedback = fx.choFeedback;
  s.stereoMs = fx.choStereo;
  s.ensemble = fx.choEnsemble;
  s.jitter = fx.vintageJitter;
  s.tzf = fx.choTzf;
  s.lfoShape = fx.choLfoShape;
  s.width = fx.choWidth;
  s.wow = fx.choWow;
  s.flutter = fx.choFlutter;
  s.tone = fx.choTone;
  s.mix = slotOff ? 0.0f : fx.choMix;
  return s;
}

timefx::DelaySettings delaySettings(const FxParams& fx, float tempo) {
  timefx::DelaySettings s;
  s.timeMs = fx.delTimeMs;
  s.timeRightMs = fx.delTimeRightMs;
  s.rightMode = fx.delRightMode;
  s.sync = fx.delSync;
  s.tempo = tempo;
  s.feedback = fx.delFeedback;
  s.mix = fx.delMix;
  s.filterHz = fx.delDampHz;
  s.filterMode = fx.delFilter;
  s.drive = fx.delDrive;
  s.numberSet = fx.delSacred;
  s.pingPong = fx.delPingPong;
  s.hold = fx.delHold;
  s.flutter = std::clamp(fx.delFlutter, 0.0f, 1.0f);
  s.phi = std::clamp(fx.delPhiMod, 0.0f, 1.0f);
  s.lattice = std::clamp(fx.delFibLattice, 0.0f, 1.0f);
  s.diffusion = std::clamp(fx.delDiffusion, 0.0f, 1.0f);
  s.crossFb = std::clamp(fx.delCrossFb, 0.0f, 1.0f);
  s.duck = std::clamp(fx.delDuck, 0.0f, 1.0f);
  s.haasMs = fx.delHaas;
  s.reverse = fx.delReverse;
  return s;
}

timefx::ReverbSettings reverbSettings(const FxParams& fx, bool slotOff) {
  timefx::ReverbSettings s;
  s.mix = slotOff ? 0.0f : fx.revMix;
  s.size = fx.revSize;
  s.room = fx.revRoom;
  s.modRate = fx.revModRate;
  s.damp = fx.revDamp;
  s.predelayMs = fx.revPreDelayMs;
  s.width = fx.revWidth;
  s.shimmer = fx.revShimmer;
  s.shimmerPitch = fx.revShimmerPitch;
  s.gateMs = fx.revGateMs;
  s.gate = fx.revGate;
  s.gateThreshold = fx.revGateThr;
  s.matrix = fx.revMatrix;
  s.irMix = fx.revIrMix;
  s.numberSet = fx.revSacred;
  s.hold = fx.revHold;
  s.modDepth = fx.revMod;
  s.dampLo = fx.revDampLo;
  s.lowDecay = fx.revLowDecay;
  s.highDecay = fx.revHighDecay;
  s.midGain = fx.revMidGain;
  s.lowCutHz = fx.revPreLowCutHz;
  s.highCutHz = fx.revPreHighCutHz;
  s.tiltDb = fx.revPostTilt;
  s.duck = fx.revDuck;
  s.duckThresholdDb = fx.revDuckThr;
  s.reverse = fx.revReverse != 0;
  s.diffusion = fx.revDiffusion;
  s.algorithm = fx.revAlgorithm;
  return s;
}

timefx::FlangerSettings flangerSettings(const FxParams& fx) {
  timefx::FlangerSettings s;
  s.rateHz = fx.flgRateHz;
  s.depth = fx.flgDepth;
  s.feedback = fx.flgFeedback;
  s.centreMs = fx.flgCenter;
  s.mix = fx.flgMix;
  s.triangle = fx.flgLfoShape != 0;
  s.numberSet = fx.flgSacred;
  s.throughZero = fx.flgTzf;
  s.barber = fx.flgBarber;
  s.stereo = fx.flgStereo;
  s.jitter = fx.vintageJitter;
  return s;
}

timefx::PhaserSettings phaserSettings(const FxParams& fx, bool slotOff) {
  timefx::PhaserSettings s;
  s.rateHz = fx.phsRateHz;
  s.depth = fx.phsDepth;
  s.feedback = fx.phsFeedback;
  s.centreHz = fx.phsCenter;
  s.mix = slotOff ? 0.0f : fx.phsMix;
  s.stagesIndex = fx.phsStages;
  s.numberSet = fx.phsSacred;
  s.stereo = fx.phsStereo;
  s.jitter = fx.vintageJitter;
  s.depth3d = fx.phs3d;
  s.lfoShape = fx.phsLfoShape;
  s.drive = fx.phsDrive;
  s.manual = fx.phsManual;
  s.wetPan = fx.phsWetPan;
  s.hpHz = fx.phsHpHz;
  s.midSide = fx.phsMs;
  return s;
}

void rotarySettings(const FxParams& fx, bool slotOff, timefx::Rotary& rot) {
  rot.mix = slotOff ? 0.0f : std::clamp(fx.rotMix, 0.0f, 1.0f);
  rot.lowX = std::clamp(fx.rotLoXoverHz, 40.0f, 1000.0f);
  rot.highX = std::clamp(std::max(1.5f * rot.lowX, fx.rotHiXoverHz), 500.0f, 12000.0f);
  rot.width = std::clamp(fx.rotWidth, 0.0f, 1.0f);
  rot.doppler = std::clamp(fx.rotDoppler, 0.0f, 1.0f);
  for (std::size_t b = 0; b < 3; ++b) {
    auto& band = rot.bands[b];
    band.shape = std::clamp(fx.rotBandShape[b], 0, 5);
    band.rate = std::clamp(fx.rotBandRateHz[b], 0.01f, 20.0f);
    band.depth = std::clamp(fx.rotBandDepth[b], 0.0f, 1.0f);
    band.delayMs = std::clamp(fx.rotBandDelayMs[b], 0.0f, 10000.0f);
    band.level = std::pow(10.0f, std::clamp(fx.rotBandLevelDb[b], -12.0f, 12.0f) / 20.0f);
  }
}

void tremoloSettings(const FxParams& fx, bool slotOff, timefx::Tremolo& t) {
  t.mix = slotOff ? 0.0f : std::clamp(fx.trmMix, 0.0f, 1.0f);
  t.rate = std::clamp(fx.trmRateHz, timefx::Tremolo::kMinRate, timefx::Tremolo::kMaxRate);
  t.depth = std::clamp(fx.trmDepth, 0.0f, 1.0f);
  t.stereo = std::clamp(fx.trmStereo, 0.0f, 1.0f);
  t.shape = std::clamp(fx.trmShape, 0, 5);
  t.vibCents = slotOff ? 0.0f : std::clamp(fx.trmVibrato, 0.0f, 100.0f);
}

timefx::RingSettings ringSettings(const FxParams& fx, bool slotOff, float tracked) {
  timefx::RingSettings s;
  s.freq = fx.ringFreqHz;
  s.mix = slotOff ? 0.0f : fx.ringMix;
  s.numberSet = fx.ringSacred;
  s.shape = fx.ringShape;
  s.shifter = fx.ringShifter;
  s.hpHz = fx.ringHpHz;
  s.stereo90 = fx.ringStereo90;
  s.env = fx.ringEnv;
  s.sub = fx.ringSub;
  s.bell = fx.ringBell;
  s.trackedFreq = tracked;
  return s;
}

timefx::GranularSettings granularSettings(const FxParams& fx) {
  timefx::GranularSettings s;
  s.mix = fx.granMix;
  s.density = fx.granDensity;
  s.sizeMs = fx.granSizeMs;
  s.pitch = fx.granPitchSt;
  s.spread = fx.granSpread;
  s.position = fx.granPos;
  s.jitter = fx.granJitter;
  s.freeze = fx.granFreeze;
  s.shape = fx.granShape;
  s.quantiser = fx.granPq;
  s.reverse = fx.granReverse;
  s.stretch = fx.granStretch;
  s.panLfoHz = fx.granWLfoHz;
  s.panLfoDepth = fx.granWLfoDepth;
  s.lowPassHz = fx.granLpHz;
  s.spawn = fx.granSpawn;
  s.spray = fx.granSpray;
  s.scrub = fx.granScrub;
  s.shimmer = fx.granShimmer;
  s.texture = fx.granTexture;
  return s;
}
} // namespace

float FxChain::delayMaxSeconds(double rate) {
  return static_cast<float>(std::min(kMaxDelaySamples / std::max(rate, 8000.0), kMaxDelaySeconds));
}

bool FxChain::slotOff_(int s) const {
  return settings.slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) != 0;
}

bool FxChain::takeWake_(int s) {
  ranTime_ |= bit(s);
  const bool wake = timeSkipped_ & bit(s);
  timeSkipped_ &= ~bit(s);
  return wake;
}

// A wake that resets its effect anyway spends the bit too: kept, it would
// reset the effect again at the wake after the chain's next sleep and
// restart the clock its idle run had kept going.
bool FxChain::takeResync_(int s) {
  const bool set = resyncMask_ & bit(s);
  resyncMask_ &= ~bit(s);
  return set;
}

void FxChain::endTimeBlock_() {
  constexpr std::uint32_t kTimeSlots = bit(kSlotChorus) | bit(kSlotDelay) | bit(kSlotReverb) | bit(kSlotFlanger) |
                                       bit(kSlotPhaser) | bit(kSlotTremolo) | bit(kSlotRing) | bit(kSlotGran);
  timeSkipped_ |= kTimeSlots & ~ranTime_;
  ranTime_ = 0;
}

bool FxChain::timeSlotAudible_(int id, const FxParams& fx) const {
  switch (id) {
  case kSlotChorus:
    return fx.choMix >= kAudible || chorus.audible();
  case kSlotDelay:
    return fx.delMix >= kAudible || delay.audible() || fx.delHold;
  case kSlotReverb:
    return fx.revMix >= kAudible || reverb.audible();
  case kSlotFlanger:
    return fx.flgMix >= kAudible || flanger.audible();
  case kSlotPhaser:
    return fx.phsMix >= kAudible || fx.rotMix >= kAudible || phaser.audible() || rotary.active();
  case kSlotTremolo:
    return fx.trmMix >= kAudible || fx.trmVibrato > 0.0f || tremolo.active();
  case kSlotRing:
    return fx.ringMix >= kAudible || ring.audible();
  case kSlotGran:
    return fx.granMix >= kAudible || granular.audible();
  default:
    return false;
  }
}

void FxChain::processCho(const FxParams& fx, float* left, float* right, int n) {
  chorus.setSettings(chorusSettings(fx, slotOff_(kSlotChorus)));
  // Turned down to nothing it rests, the audio untouched; the block it comes
  // back in wakes it as after a skip: cleared lines, and its wet share held
  // shut until they have refilled.
  if (!chorus.audible()) return;
  if (takeWake_(kSlotChorus)) {
    chorus.wake(wokeFromIdle_, takeResync_(kSlotChorus), idleSamples_, afterReset_);
  }
  chorus.process(left, right, n);
}

void FxChain::processDel(const FxParams& fx, float* left, float* right, int n) {
  delay.setSettings(delaySettings(fx, settings.tempoBpm));
  // Turned down to nothing and not holding it rests, the audio untouched;
  // the block it comes back in wakes it as after a skip, from cleared lines.
  if (!delay.audible()) return;
  if (takeWake_(kSlotDelay)) {
    if (wokeFromIdle_) {
      if (takeResync_(kSlotDelay)) delay.reset();
      delay.resumeAfterIdle(idleSamples_);
    } else {
      takeResync_(kSlotDelay);
      delay.reset();
    }
  }
  if (afterReset_) delay.startAtMix();
  delay.process(left, right, n);
}

void FxChain::processRev(const FxParams& fx, float* left, float* right, int n) {
  reverb.setSettings(reverbSettings(fx, slotOff_(kSlotReverb)));
  // Turned down to nothing it rests, as the delay does, and comes back empty.
  if (!reverb.audible()) return;
  if (takeWake_(kSlotReverb)) {
    if (wokeFromIdle_) {
      if (takeResync_(kSlotReverb)) reverb.reset();
      reverb.resumeAfterIdle(idleSamples_);
    } else {
      takeResync_(kSlotReverb);
      reverb.reset();
    }
  }
  if (afterReset_) reverb.startAtMix();
  reverb.processBlock(left, right, n);
}

void FxChain::processFlg(const FxParams& fx, float* left, float* right, int n) {
  flanger.setSettings(flangerSettings(fx));
  // Turned down to nothing it rests, the audio untouched; the block it comes
  // back in wakes it as after a skip, so its sweep starts afresh.
  if (!flanger.audible()) return;
  if (takeWake_(kSlotFlanger)) {
    if (wokeFromIdle_) {
      if (takeResync_(kSlotFlanger)) flanger.reset();
      flanger.resumeAfterIdle(idleSamples_);
      flanger.snapMix();
    } else {
      takeResync_(kSlotFlanger);
      flanger.reset();
    }
  }
  if (afterReset_) flanger.snapMix();
  flanger.process(left, right, n);
}

void FxChain::processPhs(const FxParams& fx, float* left, float* right, int n) {
  const bool off = slotOff_(kSlotPhaser);
  const bool waking = takeWake_(kSlotPhaser);
  phaser.setSettings(phaserSettings(fx, off));
  if (phaser.mix >= kAudible || phaser.mixSmooth >= kAudible) {
    if (waking || phaserAsleep_) {
      if (!wokeFromIdle_) {
        takeResync_(kSlotPhaser);
        phaser.reset();
      } else {
        if (takeResync_(kSlotPhaser))
          phaser.wakeClean(idleSamples_);
        else
          phaser.resumeAfterIdle(idleSamples_);
        phaser.mixSmooth = phaser.mix;
      }
    }
    phaserAsleep_ = false;
    phaser.process(left, right, n);
  } else {
    phaserAsleep_ = true;
  }
  rotarySettings(fx, off, rotary);
  if (rotary.active()) {
    if (rotaryAsleep_) {
      rotary.reset();
      if (wokeFromIdle_) {
        rotary.mixSmooth = rotary.mix;
        if (rotary.mix > 0.0f) rotary.mixHold = 0;
      }
    }
    rotaryAsleep_ = false;
    rotary.clockNow = static_cast<std::int64_t>(settings.sampleClock);
    rotary.clockRef = settings.onsetAnchor;
    rotary.processBlock(left, right, n);
  } else {
    rotaryAsleep_ = true;
  }
}

void FxChain::processTrm(const FxParams& fx, float* left, float* right, int n) {
  tremoloSettings(fx, slotOff_(kSlotTremolo), tremolo);
  // Silent and without vibrato it rests, the audio untouched; the block it
  // comes back in wakes it as after a skip, so its LFO starts afresh.
  if (!tremolo.active()) {
    tremolo.mix = 0.0f;
    return;
  }
  // After a chain sleep the tremolo goes on from where its idle run left
  // its LFO; after a sleep of its own it starts afresh.
  if (takeWake_(kSlotTremolo) && !wokeFromIdle_) tremolo.reset();
  // A chain just reset starts the tremolo at its mix, as the other wet effects do.
  if (afterReset_) tremolo.mixSmooth = tremolo.mix;
  // "Tremolo Retrig": a phrase starting inside this block restarts the LFO
  // on its first sample.
  if (fx.trmRetrig) {
    const std::int64_t d = settings.onsetAnchor - static_cast<std::int64_t>(settings.sampleClock);
    if (d >= 0 && d < n) tremolo.retrigAt = static_cast<int>(d);
  }
  tremolo.processBlock(left, right, n);
}

void FxChain::processRing(const FxParams& fx, float* left, float* right, int n) {
  ring.setSettings(ringSettings(fx, slotOff_(kSlotRing), std::max(settings.trackedFreqHz, 20.0f)));
  if (takeWake_(kSlotRing)) {
    if (wokeFromIdle_) {
      if (takeResync_(kSlotRing)) ring.stateReset(true);
      ring.resumeAfterIdle(idleSamples_);
      ring.mixSmooth = ring.mix;
    } else {
      takeResync_(kSlotRing);
      ring.stateReset(true);
    }
  }
  // A chain just reset starts the ring at its mix, as the other wet effects do.
  if (afterReset_) ring.mixSmooth = ring.mix;
  ring.process(left, right, n);
}

void FxChain::restartGranular_() {
  // Back on after its slot was off: a ring that kept recording stays, and
  // only the grains start afresh.
  if (granularRecords_())
    granular.stopGrains();
  else
    granular.reset();
}

void FxChain::processGran(const FxParams& fx, float* left, float* right, int n) {
  granular.setSettings(granularSettings(fx));
  if (takeWake_(kSlotGran) && !wokeFromIdle_) restartGranular_();
  granular.process(left, right, n);
}

void FxChain::idleTimeFx_(int n, const FxParams& fx) {
  timeSkipped_ = ~0u;
  auto onOrFading = [this](int s) {
    return !slotOff_(s) || (slotGainsInit_ && slotGain_[static_cast<std::size_t>(s)] > 0.0f);
  };
  if (onOrFading(kSlotDelay) && (fx.delMix >= kAudible || delay.audible())) {
    delay.setSettings(delaySettings(fx, settings.tempoBpm));
    delay.idleClockTick(n);
  }
  if (onOrFading(kSlotFlanger) && (fx.flgMix >= kAudible || flanger.audible())) {
    flanger.setSettings(flangerSettings(fx));
    flanger.idleRun(n);
  }
  if (onOrFading(kSlotPhaser)) {
    if (fx.rotMix >= kAudible || rotary.mixSmooth >= kAudible) {
      rotarySettings(fx, false, rotary);
      rotary.idleClockTick(n);
    }
    if (fx.phsMix >= kAudible || phaser.mixSmooth >= kAudible) {
      phaser.setSettings(phaserSettings(fx, false));
      phaser.idleClockTick(n);
    }
  }
  if (onOrFading(kSlotChorus) && (fx.choMix >= kAudible || chorus.mixSmoothed >= kAudible)) {
    chorus.setSettings(chorusSettings(fx, false));
    chorus.idleClockTick(n);
  }
  if (onOrFading(kSlotTremolo) && (fx.trmMix >= kAudible || tremolo.mixSmooth >= kAudible || fx.trmVibrato > 0.0f)) {
    tremoloSettings(fx, false, tremolo);
    tremolo.idleAdvance(n);
  }
  if (onOrFading(kSlotReverb) && (fx.revMix >= kAudible || reverb.mixSmoothed >= kAudible)) {
    reverb.setSettings(reverbSettings(fx, false));
    reverb.shimIdleTick(n);
    reverb.modIdleTick(n);
  }
  phaserAsleep_ = true;
}

void FxChain::resetTimeClocks_() {
  chorus.idleClockReset();
  phaser.restartClock();
  flanger.snapRequest = true;
  delay.snapRequest = true;
}

float FxChain::timeHorizonSec_(const FxParams& fx) const {
  float h = 0.0f;
  if (!slotOff_(kSlotDelay) && fx.delMix >= kAudible && sampleRate_ > 0.0) {
    const float m = delay.latticeAmount() > kAudible ? kLatticeTimes : 1.0f;
    h = std::max(h, delay.longestSamples() * m / static_cast<float>(sampleRate_));
  }
  if (!slotOff_(kSlotReverb) && fx.revMix >= kAudible) h = std::max(h, reverb.tailSeconds());
  if (!slotOff_(kSlotGran) && fx.granMix >= kAudible) {
    if (fx.granFreeze) return std::max(h, kNeverSleeps);
    if (std::fabs(fx.granDensity) < kMinDensity) return h;
    const float t = 1.0f / std::fabs(fx.granDensity) + kGrainRingSeconds + std::max(fx.granSizeMs, 0.0f) / kMsPerSecond;
    h = std::max(h, t);
    if (!granular.frozen() && fx.granTexture <= kAudible && granular.holdsSound()) return std::max(h, kNeverSleeps);
  }
  return h;
}

} // namespace vxnode
