// The sub-block pipeline: the control stages that run once per piece of the
// 64-frame grid, in a fixed order, around the engine render.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "engine/mirror/ParamMirror.h"
#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/IPlugConstants.h"

namespace vxnode {

namespace {
constexpr float kPanicSilentGain = 0.0005f;
constexpr int kDroneHoldDefaultNote = 57;
constexpr float kDroneHoldDefaultVelocity = 0.8f;
constexpr float kDroneHoldMinVelocity = 0.05f;
constexpr double kDroneRestartQuietSeconds = 0.5;
constexpr int kQuietSubBlocksForIdle = 32;
constexpr int kQuietFramesForIdle = 8192;
constexpr int kMaxQuietSubBlocks = 1024;
constexpr int kMaxQuietFrames = 1048575;
constexpr double kMinTempo = 1.0;
constexpr int kAutoOversample = 4;
constexpr float kAutoOs4Key = 84.0f;
constexpr float kAutoOs2Key = 72.0f;
using vxmath::kPi;
constexpr double kSwitchOn = 0.5;

void zeroChannel(double* ch, int from, int to) {
  if (ch)
    for (int i = from; i < to; ++i) ch[i] = 0.0;
}
} // namespace

void EngineFront::onReset(FrontHost& host) {
  AudioThreadScope audio;
  constexpr double kFadeOutSeconds = 0.004;
  constexpr double kFadeInSeconds = 0.015;
  const double rate = host.sampleRate();
  const bool sounding = dsp_.anyVoiceSounding() || dsp_.samplerAnyLaneAlive();
  // The engine renders one grid piece at a time whatever the host's block,
  // so it is sized for one piece: buffers sized for the host's block would
  // hold memory no render reaches. A reset at an unchanged rate keeps the
  // engine's sizes: it only silences what sounds.
  const bool prepare = rate != lastPreparedRate_;
  if (prepare) {
    dsp_.prepare(rate, kGrid);
    input_.prepare(rate, kGrid);
    // From now on this output stage feeds the clip flag; the engine's own
    // fade-in is needed only when something was sounding.
    dsp_.takeOverMetering();
    if (!sounding) dsp_.skipFadeIn();
  } else {
    dsp_.panic();
  }
  reassertHeldPedals_();
  chakra_.init(&dsp_, &dsp_.params());
  // The reset silenced the drone hold and the input's tracked note: both are
  // forgotten, so the "DRONE" button goes out and the next pitch starts anew.
  releaseTrackedNote_();
  if (droneHoldKey_ >= 0) {
    setSoundingKey_(droneHoldKey_, false);
    publishSoundingKeys_();
  }
  droneHoldNote_ = -1;
  droneHoldKey_ = -1;
  // The reset silenced every note: the chord counts of keys still down
  // would keep a later key from striking a note they share.
  clearKeyBookkeeping_();
  {
    ArpBridge bridge(host, dsp_, droneHoldNote_);
    for (ArpEngine& arp : arps_) arpHostReset(arp, bridge);
  }
  lastPreparedRate_ = rate;
  constexpr double kStartupFadeSeconds = 0.01;
  startupFadeLength_ = prepare && sounding ? static_cast<int>(kStartupFadeSeconds * rate) : 0;
  startupFadeRemaining_ = startupFadeLength_;
  gridPhase_ = 0;
  deferredCount_ = 0;
  arpLateFrames_ = 0;
  // MIDI held back during a panic fade belongs to the state the reset ended.
  heldMidiCount_ = 0;
  panicFadeOutLen_ = std::max(static_cast<int>(kFadeOutSeconds * rate), 1);
  panicFadeInLen_ = std::max(static_cast<int>(kFadeInSeconds * rate), 1);
  panicFadeState_ = 0;
  panicFadeGain_ = 1.0f;
  fadesRunning_.store(presetFadeState_ != 0, std::memory_order_relaxed);
  quietSubBlocks_ = 0;
  quietFrames_ = 0;
  bendCacheUp_ = -1;
  bendCacheDown_ = -1;
}

void EngineFront::clearKeyBookkeeping_() {
  for (ChordStack& s : chords_) {
    s.count = 0;
    s.counted = false;
  }
  noteHoldCount_.fill(0);
  dsp_.params().voice.chordStackCount.fill(0);
  dsp_.chordDetune().clear();
}

void EngineFront::forgetHeldKeys_() {
  heldKeyCount_.store(0);
  for (auto& k : keyChannels_) k.store(0, std::memory_order_relaxed);
  for (auto& p : polyPressure_) p.store(0, std::memory_order_relaxed);
  dsp_.setAftertouch(0.0f);
  soundingKeys_[0].store(0);
  soundingKeys_[1].store(0);
  publishSoundingKeys_();
}

void EngineFront::reassertHeldPedals_() {
  constexpr int kBothTargets = DspCoreRuntime::kTargetSynth | DspCoreRuntime::kTargetSampler;
  if (sustainHeld_) dsp_.setSustainPedal(true, kBothTargets);
  if (sostenutoHeld_) dsp_.setSostenutoPedal(true, kBothTargets);
  if (softHeld_) dsp_.setSoftPedal(true);
}

void EngineFront::deferredPanicStage_(FrontHost& host) {
  if (deferredPanicReq_.exchange(false)) panicFadeState_ = 1;
  if (panicFadeState_ != 1 || panicFadeGain_ > kPanicSilentGain) return;

  droneHoldNote_ = -1;
  droneHoldKey_ = -1;
  dsp_.panic();
  if (keepDrones_.exchange(false)) chakra_.forgetSounding();
  else chakra_.panicAllOff();
  inputResetReq_.store(true, std::memory_order_release);
  trackedNote_ = -1;
  trackedOwned_ = true;
  resetArps_();
  if (blankArpsReq_.exchange(false, std::memory_order_acq_rel)) {
    for (ArpEngine& a : arps_) {
      a.noteDirection = 1;
      a.pitchCount = 0;
      a.lastVelocity = ArpEngine::kStartVelocity;
    }
  }
  clearKeyBookkeeping_();
  if (keepPedals_.exchange(false)) {
    reassertHeldPedals_();
  } else {
    sustainHeld_ = sostenutoHeld_ = softHeld_ = false;
  }
  forgetHeldKeys_();
  panicFadeState_ = 2;
  const int held = heldMidiCount_;
  heldMidiCount_ = 0;
  for (int i = 0; i < held; ++i) processMidiMsgNow_(host, heldMidi_[static_cast<std::size_t>(i)]);
}

void EngineFront::droneHoldStage_(FrontHost& host, int n) {
  if (droneHoldReq_.exchange(0) != 0) {
    if (droneHoldNote_ >= 0) {
      setSoundingKey_(droneHoldKey_, false);
      publishSoundingKeys_();
      const int note = droneHoldNote_;
      droneHoldNote_ = -1;
      droneHoldKey_ = -1;
      dsp_.noteOff(note, DspCoreRuntime::kUntrackedChannel, -1.0f);
    } else {
      const int note = (lastPlayedNote_ >= 0 && lastPlayedNote_ <= 127) ? lastPlayedNote_ : kDroneHoldDefaultNote;
      droneHoldVelocity_ = lastPlayedVelocity_ > kDroneHoldMinVelocity ? lastPlayedVelocity_ : kDroneHoldDefaultVelocity;
      droneHoldKey_ = (lastPlayedKey_ >= 0 && lastPlayedKey_ <= 127) ? lastPlayedKey_ : note;
      droneHoldNote_ = note;
      droneHoldRestarts_ = 0;
      dsp_.noteOn(note, droneHoldVelocity_, DspCoreRuntime::kUntrackedChannel);
    }
  }
  if (droneHoldNote_ < 0) return;
  if (dsp_.voices().takeEndedNote(droneHoldNote_)) {
    droneHoldQuiet_ = 0;
    if (droneHoldRestarts_++ == 0) dsp_.noteOn(droneHoldNote_, droneHoldVelocity_, DspCoreRuntime::kUntrackedChannel);
  } else {
    droneHoldQuiet_ += n;
    if (droneHoldQuiet_ >= static_cast<int>(kDroneRestartQuietSeconds * host.sampleRate())) {
      droneHoldRestarts_ = 0;
      droneHoldQuiet_ = 0;
    }
  }
}

void EngineFront::recordGateEdge_(bool open, int offset) {
  // A full list keeps its last slot current: the plan only needs the last edges.
  const int at = std::min(gateEdgeCount_, kMaxGateEdges - 1);
  gateEdges_[static_cast<std::size_t>(at)] = {static_cast<std::uint8_t>(open ? 1 : 0), offset};
  gateEdgeCount_ = at + 1;
}

void EngineFront::droneGateStage_(FrontHost& host, int n) {
  (void)host;
  const bool hold = droneHoldNote_ >= 0;
  // The drones start and stop at the sample of the key that moved the gate.
  const ChakraGatePlan plan = chakraGatePlan(hold, heldKeyCount_.load() > 0, gateEdges_.data(), gateEdgeCount_, n);
  gateEdgeCount_ = 0;
  for (int i = 0; i < plan.count; ++i) {
    const ChakraGateEdge& step = plan.steps[static_cast<std::size_t>(i)];
    dsp_.setMidiEventOffset(step.offset);
    chakra_.updateGate(step.gate != 0);
  }
  dsp_.setMidiEventOffset(-1);
  if (hold != prevDroneHold_) {
    prevDroneHold_ = hold;
    dsp_.setDroneHoldFlag(hold);
    float g = 1.0f;
    if (!hold) g = std::isfinite(droneVelocity_) ? std::clamp(droneVelocity_, 0.0f, 1.0f) : 0.0f;
    dsp_.setDroneFollowGainDirect(g);
  }
}

bool EngineFront::arpRouted_(FrontHost& host) const {
  return static_cast<int>(host.paramValue(pid::kOsc1ToArp)) != 0 || static_cast<int>(host.paramValue(pid::kOsc2ToArp)) != 0 ||
         static_cast<int>(host.paramValue(pid::kOsc3ToArp)) != 0 || host.paramValue(pid::kSampToArp) > 0.5;
}

int EngineFront::arpMode_(FrontHost& host, int which) {
  const int on = which == 0 ? pid::kArpOn : pid::kArp2On;
  const int mode = which == 0 ? pid::kArpMode : pid::kArp2Mode;
  ArpEngine& arp = arps_[static_cast<std::size_t>(which)];
  arp.mode = host.paramValue(on) >= kSwitchOn ? static_cast<int>(host.paramValue(mode)) : 0;
  return arp.mode;
}

ArpContext EngineFront::arpContext_(FrontHost& host, ArpBridge& bridge) {
  ArpContext ctx{bridge, dsp_.params(), xm_};
  ctx.sampleRate = host.sampleRate();
  ctx.hostTempo = transport_.tempo;
  ctx.hostPpq = transport_.ppqPos;
  ctx.hostPlaying = transport_.running;
  arpChordStack(bridge, ctx.chordStackType, ctx.customChord);
  return ctx;
}

void EngineFront::handOverKeysToArps_(ArpContext& ctx) {
  bool received[2] = {false, false};
  for (int k = 0; k < kNumKeys; ++k) {
    ChordStack& s = chords_[static_cast<std::size_t>(k)];
    if (s.count == 0) continue;
    // The key's direct notes stop: from now on it plays through the arpeggiators.
    for (int i = 0; i < s.count; ++i) {
      const int note = s.notes[static_cast<std::size_t>(i)];
      if (note < 0 || note > 127) continue;
      if (s.counted && noteHoldCount_[static_cast<std::size_t>(note)] > 0) {
        --noteHoldCount_[static_cast<std::size_t>(note)];
        publishHoldCount_(note);
      }
      if (i > 0) {
        dsp_.chordDetune().on[static_cast<std::size_t>(note)] = 0;
        dsp_.chordDetune().addedByChord[static_cast<std::size_t>(note)] = 0;
      }
      if (note != droneHoldNote_) dsp_.noteOff(note, DspCoreRuntime::kNoChannel, -1.0f);
    }
    const int root = s.notes[0];
    s.count = 0;
    s.counted = false;
    if (root < 0 || root > 127) continue;
    const std::size_t r = static_cast<std::size_t>(root);
    std::uint16_t word = dsp_.globalEnvKeyMask(root);
    if (word == 0) word = 1;
    for (int a = 0; a < 2; ++a) {
      ArpEngine& arp = arps_[static_cast<std::size_t>(a)];
      if (arp.heldChannels[r] != 0) continue;
      arp.heldChannels[r] = word;
      for (int b = 0; b < ArpEngine::kChannelBits; ++b) arp.pressCount[r][static_cast<std::size_t>(b)] = (word >> b) & 1u;
      arp.pressStamp[r] = ++arp.pressCounter;
      arp.sourceToNote[static_cast<std::size_t>(k)] = root;
      arp.lastVelocity = lastPlayedVelocity_;
      arp.keyVelocity[r] = lastPlayedVelocity_;
      received[a] = true;
    }
  }
  for (int a = 0; a < 2; ++a)
    if (received[a]) rebuildArpNotes(arps_[static_cast<std::size_t>(a)], a, ctx);
}

void EngineFront::applyArpKeyEvent_(ArpContext& ctx, const ArpKeyEvent& e) {
  const std::uint8_t flags[2] = {e.toArp1, e.toArp2};
  for (int a = 0; a < 2; ++a) {
    if (!flags[a]) continue;
    ArpEngine& arp = arps_[static_cast<std::size_t>(a)];
    if (arpRecordKey_(arp, arps_[static_cast<std::size_t>(1 - a)], kArpIds[a], a, e, ctx)) continue;
    // Switching latch off lets go of the latched notes at once.
    const int latch = static_cast<int>(ctx.host.param(kArpIds[a].latchId));
    if (arp.latch.load(std::memory_order_relaxed) != 0 && latch == 0) {
      arp.latched.fill(0);
      arp.phraseEnded = 0;
      arp.latch.exchange(0);
      rebuildArpNotes(arp, a, ctx);
    } else {
      arp.latch.exchange(latch);
    }
    captureArpMidiKey(arp, e.sourceKey, e.note, e.on, e.channel, e.velocity);
    rebuildArpNotes(arp, a, ctx);
  }
}

void EngineFront::resetArps_() {
  for (ArpEngine& a : arps_) a.resetAll();
}

void EngineFront::queueArpKeyEvent_(FrontHost& host, const ArpKeyEvent& e) {
  if (arpKeyEventCount_ >= kMaxArpKeyEvents) {
    // Full: what is queued is applied now, in queue order, unless a writer
    // holds the patterns; then the oldest key gives way.
    ArpGate& gate = dsp_.params().arpGate;
    if (gate.tryEnterAudio()) {
      ArpBridge bridge(host, dsp_, droneHoldNote_);
      ArpContext ctx = arpContext_(host, bridge);
      for (int i = 0; i < arpKeyEventCount_; ++i) applyArpKeyEvent_(ctx, arpKeyQueue_[static_cast<std::size_t>(i)]);
      arpKeyEventCount_ = 0;
      gate.leaveAudio();
    } else {
      std::move(arpKeyQueue_.begin() + 1, arpKeyQueue_.end(), arpKeyQueue_.begin());
      --arpKeyEventCount_;
    }
  }
  arpKeyQueue_[static_cast<std::size_t>(arpKeyEventCount_++)] = e;
}

void EngineFront::arpFeedStage_(FrontHost& host, int n) {
  ArpGate& gate = dsp_.params().arpGate;
  if (!gate.tryEnterAudio()) {
    // A writer replaces the patterns: the arpeggiators wait one sub-block,
    // and the keys queued meanwhile are due at its start.
    for (int i = 0; i < arpKeyEventCount_; ++i) arpKeyQueue_[static_cast<std::size_t>(i)].offset = 0;
    arpLeftOut_.fetch_add(1, std::memory_order_relaxed);
    // The editor reads the patterns under the gate on every frame: a read
    // that meets a sub-block must not put every later step behind. The
    // clocks make up one grid piece at most, so a long restore never
    // crowds the steps it held up into one sub-block.
    arpLateFrames_ = std::min(arpLateFrames_ + n, kGrid);
    return;
  }
  arpFeedStageEntered_(host, n);
  gate.leaveAudio();
}

void EngineFront::arpFeedStageEntered_(FrontHost& host, int n) {
  ArpBridge bridge(host, dsp_, droneHoldNote_);
  ArpContext ctx = arpContext_(host, bridge);
  ctx.lateFrames = arpLateFrames_;
  arpLateFrames_ = 0;
  // A bank the editor rebuilt (a pattern move) comes in whole, before either
  // arpeggiator reads it; its move notice renumbers the pattern each one is in.
  for (int a = 0; a < 2; ++a) dsp_.arpBankImages().take(ctx.params, a, nullptr);
  const bool routed = arpRouted_(host);
  const bool on1 = routed && arpMode_(host, 0) > 0;
  const bool on2 = routed && arpMode_(host, 1) > 0;
  const bool engaged = on1 || on2;
  if (engaged && !prevArpActive_) handOverKeysToArps_(ctx);
  prevArpActive_ = engaged;
  if (arpRebuildReq_.exchange(false)) {
    rebuildArpNotes(arps_[0], 0, ctx);
    rebuildArpNotes(arps_[1], 1, ctx);
  }
  xmUpdate(xm_, n + ctx.lateFrames, ctx, arps_[0].playCount, arps_[1].playCount);
  // Key events in offset order; equal offsets keep their arrival order. An
  // insertion sort is stable and needs no buffer on the audio thread.
  for (int i = 1; i < arpKeyEventCount_; ++i) {
    const ArpKeyEvent e = arpKeyQueue_[static_cast<std::size_t>(i)];
    int j = i;
    for (; j > 0 && arpKeyQueue_[static_cast<std::size_t>(j - 1)].offset > e.offset; --j)
      arpKeyQueue_[static_cast<std::size_t>(j)] = arpKeyQueue_[static_cast<std::size_t>(j - 1)];
    arpKeyQueue_[static_cast<std::size_t>(j)] = e;
  }
  // Segments cut at the event offsets: the events due are applied, then both
  // arpeggiators run the segment, arp 1 first.
  int next = 0;
  for (int p = 0; p < n;) {
    while (next < arpKeyEventCount_ && arpKeyQueue_[static_cast<std::size_t>(next)].offset <= p)
      applyArpKeyEvent_(ctx, arpKeyQueue_[static_cast<std::size_t>(next++)]);
    const int end = next < arpKeyEventCount_ ? std::min(arpKeyQueue_[static_cast<std::size_t>(next)].offset, n) : n;
    processArpEngine(arps_[0], arps_[1], kArpIds[0], 0, on1, end - p, p, ctx);
    processArpEngine(arps_[1], arps_[0], kArpIds[1], 1, on2, end - p, p, ctx);
    p = end;
  }
  while (next < arpKeyEventCount_) applyArpKeyEvent_(ctx, arpKeyQueue_[static_cast<std::size_t>(next++)]);
  arpKeyEventCount_ = 0;
}

bool EngineFront::idleDecision_(FrontHost& host) const {
  if (quietSubBlocks_ < kQuietSubBlocksForIdle || quietFrames_ < kQuietFramesForIdle)
    return false;
  if (dsp_.anyVoiceSounding()) return false;
  if (!dsp_.eventRingEmpty()) return false;
  if (dsp_.samplerAnyLaneAlive()) return false;
  if (dsp_.previewPlayer().playing()) return false;
  if (wakeCountdown_.load(std::memory_order_relaxed) != 0) return false;
  if (panicFadeState_ != 0) return false;
  if (!dsp_.fxChainsAllAsleep()) return false;
  // The editor shows routes as the matrix took them: an edit made in
  // silence is handed over before the engine sleeps again.
  if (dsp_.routesWaiting()) return false;
  return static_cast<int>(host.paramValue(pid::kAudioInMode)) == 0;
}

void EngineFront::publishBeatClock_(FrontHost& host) {
  // Fraction of the beat at the sub-block start while the host plays, -1
  // while it is stopped (the engine then runs its own beat phase).
  const float beatFraction = (transport_.ppqPos >= 0.0 && transport_.running)
                                 ? static_cast<float>(transport_.ppqPos - std::floor(transport_.ppqPos))
                                 : -1.0f;
  dsp_.setBeatClock(beatFraction, currentTempo_ / (std::max(host.sampleRate(), 1.0) * 60.0));
}

void EngineFront::transportStage_(FrontHost& host) {
  const double t = transport_.tempo > kMinTempo ? transport_.tempo : iplug::kDefaultTempo;
  currentTempo_ = t;
  dsp_.setCaptureTempo(static_cast<float>(t));
  for (int c = 0; c < DspCoreRuntime::kNumChains; ++c) dsp_.fxChain(c).setTempo(static_cast<float>(t));
  const float beatsPerBar = (transport_.numerator > 0 && transport_.denominator > 0)
                                ? static_cast<float>(transport_.numerator * 4.0 / transport_.denominator)
                                : 4.0f;
  dsp_.setHostTempo(static_cast<float>(t), beatsPerBar);
  publishBeatClock_(host);

  const int up = static_cast<int>(host.paramValue(pid::kPitchBendUp));
  const int down = static_cast<int>(host.paramValue(pid::kPitchBendDown));
  if (up != bendCacheUp_ || down != bendCacheDown_) {
    bendCacheUp_ = up;
    bendCacheDown_ = down;
    // The engine clamps the synth ranges to 1..48 semitones and derives the
    // sampler's ranges in cents from the raw values.
    dsp_.setBendRanges(up, down);
  }

  const int sel = static_cast<int>(host.paramValue(pid::kOversample));
  static constexpr int kFactors[] = {1, 2, 4, 8};
  int f = 1;
  const int current = dsp_.oversampleFactor();
  if (sel >= 0 && sel < kAutoOversample) {
    f = kFactors[sel];
  } else if (sel == kAutoOversample) {
    const float key = dsp_.highestActiveKeyEff();
    if (key >= 0.0f) f = std::max(key > kAutoOs4Key ? 4 : key > kAutoOs2Key ? 2 : 1, current);
  }
  if (f != current) dsp_.setOversampleFactor(f);
}

void EngineFront::applyPanicFade_(float* l, float* r, int n) {
  if (panicFadeState_ == 0) return;
  for (int i = 0; i < n; ++i) {
    if (panicFadeState_ == 1) {
      panicFadeGain_ = std::max(0.0f, panicFadeGain_ - 1.0f / static_cast<float>(panicFadeOutLen_));
    } else if (panicFadeState_ == 2) {
      panicFadeGain_ = std::min(1.0f, panicFadeGain_ + 1.0f / static_cast<float>(panicFadeInLen_));
    }
    // Raised-cosine shape of the linear fade position.
    const float g = 0.5f - 0.5f * static_cast<float>(std::cos(kPi * panicFadeGain_));
    l[i] *= g;
    r[i] *= g;
  }
  if (panicFadeState_ == 2 && panicFadeGain_ >= 1.0f) panicFadeState_ = 0;
}

void EngineFront::mirrorStage_(FrontHost& host, int n) {
  MirrorInputs in;
  in.modOffset = dsp_.params().gmod.modOffset.data();
  in.voiceOffset = dsp_.params().gmod.modOffsetShared.data();
  in.transport = &transport_;
  in.sampleRate = host.sampleRate();
  in.engineQuality = host.engineQuality();
  in.sampler = &dsp_.samplerLayer();
  in.samplerCascade = &dsp_.samplerCascade();
  in.noiseCascade = &dsp_.miniCascade();
  in.modWheel = dsp_.modWheel();
  mirror_.pass(host, dsp_.params(), dsp_.fxParams(), in, n);
  dsp_.setOutputVolume(dsp_.params().volumeGain);
  dsp_.setBinauralHz(binauralShiftHz(host, in.modOffset));
  dsp_.setBinauralActive(binauralOn(host));
  // A new polyphony applies when the engine mutex is free; the request is
  // kept until then.
  const int polyphony = polyphonyRequest(host);
  if (polyphony != requestedPolyphony_ && dsp_.tryApplyPolyphony(polyphony)) requestedPolyphony_ = polyphony;
}

void EngineFront::processSubBlock_(FrontHost& host, double** inputs, double** outputs, int nFrames) {
  const int n = std::clamp(nFrames, 0, kGrid);
  // Floating-point mode; the caller restores it.
  setEngineFpuMode();
  dsp_.audioHeartbeat();
  subBlockStartNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  // Panic, drone and arpeggiator stages.
  deferredPanicStage_(host);
  droneHoldStage_(host, n);
  droneGateStage_(host, n);
  arpFeedStage_(host, n);
  // Clear the outputs.
  double* outL = outputs ? outputs[0] : nullptr;
  double* outR = outputs ? outputs[1] : nullptr;
  zeroChannel(outL, 0, n);
  zeroChannel(outR, 0, n);
  // Wake countdown.
  if (wakeCountdown_.load(std::memory_order_relaxed) > 0) wakeCountdown_.fetch_sub(1, std::memory_order_relaxed);
  // Idle decision.
  const bool wasIdle = idle_;
  idle_ = idleDecision_(host);
  if (idle_) {
    // Entering the idle state runs the mirror once, so the engine wakes with
    // current settings; sub-blocks that stay idle run none.
    if (!wasIdle) mirrorStage_(host, n);
    publishBeatClock_(host);
    dsp_.engineIdleTick(n);
  } else {
    // Parameter mirrors and transport.
    mirrorStage_(host, n);
    latencyStage_(host);
    transportStage_(host);
    // The live input's analysis and the notes it plays.
    inputAnalysisStage_(host, inputs, n);
    compressorKeyStage_(host, inputs, n);
    // Render and silence counters.
    const bool silent = dsp_.renderReplace(renderL_.data(), renderR_.data(), n);
    if (silent) {
      quietSubBlocks_ = std::min(quietSubBlocks_ + 1, kMaxQuietSubBlocks);
      if (quietFrames_ <= kMaxQuietFrames) quietFrames_ += n;
    } else {
      quietSubBlocks_ = 0;
      quietFrames_ = 0;
    }
    // Start-up fade after a reset that found sound, then the deferred-panic
    // fade: both silence what the engine played, not the live input.
    applyStartupFade_(renderL_.data(), renderR_.data(), n);
    applyPanicFade_(renderL_.data(), renderR_.data(), n);
    // The input's mode on the rendered sub-block.
    inputProcessStage_(host, inputs, renderL_.data(), renderR_.data(), n);
    // Copy to the host output.
    for (int i = 0; i < n; ++i) {
      if (outL) outL[i] = renderL_[static_cast<std::size_t>(i)];
      if (outR) outR[i] = renderR_[static_cast<std::size_t>(i)];
    }
  }
  // Output stage: soft knee, clip indicator, load, preset fade, output
  // safety and meters.
  outputStage_(outL, outR, n, host.sampleRate());
}

} // namespace vxnode
