// The live input inside the sub-block: before the render the input is
// converted, tracked and turned into notes; after it the selected "Audio In
// Mode" mixes, replaces or processes the rendered output, with a crossfade
// between modes and a limiter on the input's contribution.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "engine/mirror/ModRead.h"
#include "engine/runtime/EngineFront.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode {

namespace {
// The order carries meaning: processorMode takes the unbroken range from kModeVocoder to
// kModeKlatt, and the stages below test `> kModeOff` and `>= kModeMix`. The parameter's value is
// cast straight to these numbers, so a new mode has to fit both the ranges and the parameter's
// choices.
enum InputMode { kModeOff, kModeMix, kModeReplace, kModePitchTrack, kModeVocoder, kModeHardTune, kModePvShift,
                 kModeLpc, kModeKlatt };
constexpr int kMaxKey = 127;
constexpr float kMinTrackedHz = 20.0f;
constexpr int kUnvoicedFramesToRelease = 2;
constexpr double kVocoderHoldSeconds = 0.35;
constexpr float kVelocityPerLevel = 4.0f;
constexpr float kVelocityFloor = 0.2f;
constexpr double kLevelRampSeconds = 0.005;
constexpr float kLevelRampFallback = 0.2f;
constexpr double kVolumeRampSeconds = 0.008;
constexpr float kVolumeRampFallback = 0.15f;
constexpr double kFadeSeconds = 0.005;
constexpr double kLimiterReleaseOffMs = 50.0;
constexpr double kMinLimiterRate = 8000.0;
constexpr float kAudible = 1e-7f;
// The limiter's release closes a fixed share of the gap per sample and would linger just under
// unity, so above this value the gain is set to exactly 1 and the multiplication stops.
constexpr float kLimiterSnap = 0.99999f;
constexpr double kSwitchOn = 0.5;

bool processorMode(int m) { return m >= kModeVocoder && m <= kModeKlatt; }
// Modes whose input reaches the output.
bool outputMode(int m) { return m == kModeMix || m == kModeReplace || processorMode(m); }

// Fills n values of a one-pole ramp toward target from state (started at the
// target on first use); a converged state fills a constant.
void fillRamp(float* out, float& state, float target, float coef, int n) {
  // A negative state marks a ramp that has not started, so the first block begins at the target
  // and does not rise from zero.
  if (state < 0.0f) state = target;
  if (state == target) {
    std::fill(out, out + n, target);
    return;
  }
  // The state moves before it is written: from 0 toward 1 with a coefficient of 0.2 the values are
  // 0.2, 0.36, 0.488. The last one written is where the next block carries on.
  for (int i = 0; i < n; ++i) {
    state += (target - state) * coef;
    out[i] = state;
  }
}
// The input as one channel at its smoothed level.
void monoInput(const float* l, const float* r, const float* level, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = level[i] * (l[i] + r[i]) * 0.5f;
}
} // namespace

void EngineFront::releaseTrackedNote_() {
  // A note-off is sent only for a note the input itself started. A borrowed key (trackedOwned_
  // false) still belongs to whoever holds it, and the drone note has its own holder.
  if (trackedNote_ >= 0 && trackedOwned_ && trackedNote_ != droneHoldNote_)
    dsp_.noteOff(trackedNote_, DspCoreRuntime::kNoChannel, -1.0f);
  trackedNote_ = -1;
  trackedOwned_ = true;
}

void EngineFront::inputAnalysisStage_(FrontHost& host, double** inputs, int n) {
  input_.beginSubBlock();
  // The two later stages rely on this flag before they touch inputs[0] and inputs[1], so this
  // stage has to run first in each sub-block.
  inputOk_ = inputs && inputs[0] && inputs[1] && host.inputChannelsConnected() >= 2;
  const int mode = static_cast<int>(host.paramValue(pid::kAudioInMode));
  const bool reversed = host.paramValue(pid::kVocReverse) >= kSwitchOn;
  // In the reversed vocoder the synth is the modulator, so the input plays no notes there. The
  // analysis below still runs in every mode above Off, which keeps the input's modulation sources
  // fed.
  const bool tracking = mode == kModePitchTrack || (mode == kModeVocoder && !reversed);
  InputFeatures& sources = dsp_.params().inputFeatures;
  if (mode > kModeOff && inputOk_) {
    input_.prepareInput(inputs, n);
    const ModReader reader(host, dsp_.params().gmod.modOffset.data());
    TrackerSettings s;
    s.threshold = static_cast<float>(reader.mod(pid::kYinThreshold, moddst::kAudioInThreshold));
    s.envSmoothingMs = static_cast<float>(reader.mod(pid::kYinEnvSmooth, moddst::kAudioInSmoothing));
    s.glideMs = static_cast<float>(reader.mod(pid::kYinPitchGlide, moddst::kAudioInGlide));
    s.jitterMs = static_cast<float>(reader.mod(pid::kYinJitter, moddst::kAudioInJitter));
    s.voicedGate = static_cast<float>(reader.mod(pid::kYinVoicedGate, moddst::kAudioInVoicedGate));
    input_.applySettings(s);
    input_.processInputForYin(input_.left(), input_.right(), n, sources);
    if (tracking) trackedNotes_(host, n, mode, reversed);
  }
  // Once tracking stops or the input disappears, trackedNotes_ is no longer called and could not
  // end its note. Without this release the note would hang.
  if (trackedNote_ >= 0 && (!tracking || !inputOk_)) releaseTrackedNote_();
  if (mode == kModeOff || !inputOk_) input_.releaseAudioSources(n, sources);
}

void EngineFront::trackedNotes_(FrontHost& host, int n, int mode, bool reversed) {
  (void)reversed;
  const YinTracker& yin = input_.tracker();
  const int stable = yin.stableNote();
  // The candidate key is -1 unless the frequency lies above 20 Hz and the stable note is within
  // 0..127. The value -1 makes `valid` false further down.
  const int k = yin.frequency() > kMinTrackedHz && stable >= 0 && stable <= kMaxKey ? stable : -1;
  // The analysis position counts samples that reached the tracker; at the
  // higher rates those are decimated, so it is scaled back to frames.
  struct OffsetScope {
    // The destructor puts the offset back to -1 on every one of the early returns below, so later
    // note events do not inherit this analysis position.
    DspCoreRuntime& dsp;
    ~OffsetScope() { dsp.setMidiEventOffset(-1); }
  } offsetScope{dsp_};
  // With a decimation of 2, position 20 becomes frame 40. In a 64-frame sub-block position 40
  // would give 80 and is held at 63. A negative position sets no offset.
  if (yin.lastAnalysisPos >= 0)
    dsp_.setMidiEventOffset(std::min(yin.lastAnalysisPos * yin.decimation(), std::max(n - 1, 0)));

  // A borrowed note ends without a note-off once its key mask is empty. If the player lets go of
  // key 60 while the input still sounds 60, the note is forgotten here and can be started again
  // below as the input's own.
  if (trackedNote_ >= 0 && !trackedOwned_ && (trackedNote_ > kMaxKey || dsp_.globalEnvKeyMask(trackedNote_) == 0)) {
    trackedNote_ = -1;
    trackedOwned_ = true;
  }
  const int held = dsp_.globalEnvHoldCount();
  if (mode == kModeVocoder) {
    // Keys held beyond the input's own note play the vocoder themselves.
    const int own = trackedNote_ >= 0 && trackedOwned_ ? 1 : 0;
    // The held count includes the input's own note. With that note and one played key it is 2
    // against 1, so the input gives way; a borrowed note counts as 0 and gives way to its own key
    // as well.
    if (trackedNote_ >= 0 && held > own) {
      releaseTrackedNote_();
      return;
    }
    if (trackedNote_ < 0 && held > 0) return;
  }
  const bool valid = k >= 0 && yin.voiced();
  // A pitch that lands on the drone note starts nothing and leaves the current tracked note as it
  // is.
  if (valid && k == droneHoldNote_) return;
  const double rate = host.sampleRate() > 0.0 ? host.sampleRate() : vxrate::kFallbackEngineRate;
  if (valid) {
    trackedHold_ = 0;
    if (k == trackedNote_) return;
    // The old note goes first, because releaseTrackedNote_ resets both trackedNote_ and
    // trackedOwned_ and would wipe the new values if it ran after them.
    if (trackedNote_ >= 0) releaseTrackedNote_();
    // An envelope of 0.1 gives velocity 0.6; from 0.2 upward the velocity stays at 1.
    const float velocity = std::min(yin.envelope() * kVelocityPerLevel + kVelocityFloor, 1.0f);
    // A key that is already held gets no second note-on. It is followed as borrowed, so the
    // input's release will not cut it off.
    if (dsp_.globalEnvKeyMask(k) == 0) {
      dsp_.noteOn(k, velocity, DspCoreRuntime::kNoChannel);
      trackedOwned_ = true;
    } else {
      trackedOwned_ = false;
    }
    trackedNote_ = k;
    return;
  }
  if (trackedNote_ < 0) return;
  // A voiced frame without a usable key keeps the note, and so does a single unvoiced frame; only
  // the second unvoiced frame in a row may end it.
  if (yin.voiced() || yin.unvoicedRun() < kUnvoicedFramesToRelease) return;
  // The gate as the tracker was given it this sub-block, its route included.
  if (mode == kModeVocoder && yin.envelope() >= yin.voicedGate() &&
      trackedHold_ < static_cast<int>(kVocoderHoldSeconds * rate)) {
    trackedHold_ += n;
    return;
  }
  releaseTrackedNote_();
}

void EngineFront::compressorKeyStage_(FrontHost& host, double** inputs, int n) {
  // "External SC" keys every compressor from the live input; without an
  // input they fall back to their own signal.
  const bool external = inputOk_ && static_cast<int>(host.paramValue(pid::kCompKey)) == 1;
  if (external) {
    // n is a grid piece, 0..64, as the key buffers are.
    for (int i = 0; i < n; ++i) {
      const float a = static_cast<float>(inputs[0][i]), b = static_cast<float>(inputs[1][i]);
      // Non-finite input becomes silence, so a NaN cannot enter a compressor's level detection
      // through the key.
      compKeyL_[static_cast<std::size_t>(i)] = std::isfinite(a) ? a : 0.0f;
      compKeyR_[static_cast<std::size_t>(i)] = std::isfinite(b) ? b : 0.0f;
    }
  }
  const float* l = external ? compKeyL_.data() : nullptr;
  const float* r = external ? compKeyR_.data() : nullptr;
  // The key is set on every call, null included, so compressors return to their own signal in the
  // first sub-block without an external key.
  for (int c = 0; c < DspCoreRuntime::kNumChains; ++c) dsp_.fxChain(c).compSlot.setKey(l, r);
}

// Decides whether a change applies at once or goes through a dip to silence. switchState_ is 0 at
// rest, 1 while fading out, 3 for the remainder of the sub-block that made the swap, and 2 while
// fading in. Negative applied values mean nothing has been applied yet.
void EngineFront::inputModeSwitch_(int cur, bool rev) {
  const int r = rev ? 1 : 0;
  if (appliedReverse_ < 0) appliedReverse_ = r;
  if (appliedMode_ < 0) appliedMode_ = cur;
  // A change during a running fade is not queued. The fade-out takes the parameters as they stand
  // when it reaches zero, and any later change is noticed once the state is back at 0.
  if (switchState_ != 0) return;
  if (cur != appliedMode_) {
    const auto plain = [](int m) { return m == kModeOff || m == kModeMix || m == kModePitchTrack; };
    // Off, Mix and PitchTrack leave the synth's output in place, and monitorGain_ already fades
    // the added input, so no dip is needed between them.
    if (plain(cur) && plain(appliedMode_)) appliedMode_ = cur;
    else switchState_ = 1;
  } else if (r != appliedReverse_) {
    // Flipping the direction is audible only while the vocoder is running; otherwise the new
    // direction is taken over directly.
    if (cur == kModeVocoder && prevActiveMode_ == kModeVocoder) switchState_ = 1;
    else appliedReverse_ = r;
  }
}

void EngineFront::inputProcessStage_(FrontHost& host, double** inputs, float* l, float* r, int n) {
  const double rate = host.sampleRate();
  const int cur = static_cast<int>(host.paramValue(pid::kAudioInMode));
  const bool rev = host.paramValue(pid::kVocReverse) >= kSwitchOn;
  inputModeSwitch_(cur, rev);
  const ModReader reader(host, dsp_.params().gmod.modOffset.data());

  // Per-sample input level and master volume.
  const float levelCoef = rate > 0.0 ? static_cast<float>(1.0 - std::exp(-1.0 / (kLevelRampSeconds * rate))) : kLevelRampFallback;
  fillRamp(levelRamp_.data(), levelState_, static_cast<float>(reader.mod(pid::kAudioIn, moddst::kAudioInLevel)), levelCoef, n);
  // The whole sub-block is rendered in the mode read here. The switch loop below may change
  // appliedMode_, which then takes effect in the next sub-block.
  const int mode = appliedMode_;
  // Modes that do not use the monitor gain clear it, so a later Mix fades in from zero. Without an
  // input nothing is mixed, and the gain is parked at its end value: 1 for Mix, 0 for the others.
  if (mode == kModeReplace || processorMode(mode)) monitorGain_ = 0.0f;
  else if (!inputOk_) monitorGain_ = mode == kModeMix ? 1.0f : 0.0f;
  const bool fadingMonitor = inputOk_ && (mode == kModeOff || mode == kModePitchTrack) && monitorGain_ > 0.0f;
  if ((inputOk_ && outputMode(mode)) || fadingMonitor) {
    const float volCoef = rate > 0.0 ? static_cast<float>(std::min(1.0 / (kVolumeRampSeconds * rate), 1.0)) : kVolumeRampFallback;
    fillRamp(volumeRamp_.data(), volumeState_, std::max(dsp_.params().volumeGain, 0.0f), volCoef, n);
  }
  // At 48 kHz the fade takes 240 samples. The lower bound of 1 keeps the step finite at a zero
  // rate, where the fade completes in one sample.
  const float fadeStep = 1.0f / static_cast<float>(std::max(kFadeSeconds * rate, 1.0));
  // Reading and clearing in one step keeps a request that arrives later for the next sub-block.
  const bool reset = inputResetReq_.exchange(false);

  // Off and PitchTrack still need the input while a monitored input fades out.
  if (inputOk_ && (mode >= kModeMix || fadingMonitor)) input_.prepareInput(inputs, n);
  if (inputOk_ && mode >= kModeMix) {
    const float* inL = input_.left();
    const float* inR = input_.right();
    const float* lv = levelRamp_.data();
    const float* vol = volumeRamp_.data();
    switch (mode) {
    case kModeMix:
      for (int i = 0; i < n; ++i) {
        monitorGain_ = std::min(1.0f, monitorGain_ + fadeStep);
        const float g = monitorGain_ * lv[i] * vol[i];
        l[i] += g * inL[i];
        r[i] += g * inR[i];
      }
      break;
    case kModeReplace:
      for (int i = 0; i < n; ++i) {
        l[i] = lv[i] * inL[i] * vol[i];
        r[i] = lv[i] * inR[i] * vol[i];
      }
      break;
    case kModeVocoder:
      vocoderMode_(host, l, r, n, reset);
      break;
    case kModeHardTune:
      hardTuneMode_(host, l, r, n, reset);
      break;
    case kModePvShift:
      pvShiftMode_(host, l, r, n, reset);
      break;
    case kModeLpc:
      lpcMode_(host, l, r, n, reset);
      break;
    case kModeKlatt: {
      const ModReader reader(host, dsp_.params().gmod.modOffset.data());
      KlattFormant& k = input_.klatt;
      if (prevActiveMode_ != kModeKlatt || reset) k.reset();
      k.setVowel(static_cast<float>(reader.mod(pid::kKlattVowel, moddst::kKlattVowel)));
      k.setMix(std::clamp(static_cast<float>(reader.mod(pid::kKlattMix, moddst::kKlattMix)), 0.0f, 1.0f));
      // The input is processed in place before the master volume is applied, so the level reaching
      // the formant filter does not depend on that volume.
      for (int i = 0; i < n; ++i) {
        l[i] = lv[i] * inL[i];
        r[i] = lv[i] * inR[i];
      }
      k.process(l, r, n);
      for (int i = 0; i < n; ++i) {
        l[i] *= vol[i];
        r[i] *= vol[i];
      }
      break;
    }
    default:
      break;
    }
  }
  if (fadingMonitor) {
    const float* inL = input_.left();
    const float* inR = input_.right();
    const float* lv = levelRamp_.data();
    const float* vol = volumeRamp_.data();
    // The loop ends when the gain reaches zero; the remaining frames keep the synth's output
    // alone.
    for (int i = 0; i < n && monitorGain_ > 0.0f; ++i) {
      const float g = monitorGain_ * lv[i] * vol[i];
      l[i] += g * inL[i];
      r[i] += g * inR[i];
      monitorGain_ = std::max(0.0f, monitorGain_ - fadeStep);
    }
  }

  const bool switching = switchState_ != 0;
  if (switching) {
    // If the gain reaches zero at frame 40 of 64, state 3 holds it there to the end, because those
    // frames were still rendered in the old mode. The fade-in starts with the next sub-block,
    // which the new mode renders.
    for (int i = 0; i < n; ++i) {
      if (switchState_ == 1) {
        switchGain_ = std::max(0.0f, switchGain_ - fadeStep);
        if (switchGain_ <= 0.0f) {
          appliedMode_ = cur;
          const int rv = rev ? 1 : 0;
          // vocoderMode_ consumes this flag to reset the vocoder when its two signals have changed
          // places.
          if (rv != appliedReverse_) reverseChanged_ = true;
          appliedReverse_ = rv;
          switchState_ = 3;
        }
      } else if (switchState_ == 2) {
        switchGain_ = std::min(1.0f, switchGain_ + fadeStep);
        if (switchGain_ >= 1.0f) switchState_ = 0;
      }
      l[i] *= switchGain_;
      r[i] *= switchGain_;
    }
    if (switchState_ == 3) switchState_ = 2;
  }
  if (switching || (inputOk_ && outputMode(mode)) || fadingMonitor) inputLimiter_(host, l, r, n);
  else limiterGain_ = 1.0f;

  prevActiveMode_ = inputOk_ ? appliedMode_ : kModeOff;
  inputActive_ = false;
  // The peak is taken on the finished output, after the switch fade and the limiter. PitchTrack
  // does not count here, since its input is heard only through the notes it plays.
  if (outputMode(prevActiveMode_) && n > 0) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    if (peak > kAudible) {
      inputActive_ = true;
      quietSubBlocks_ = 0;
      quietFrames_ = 0;
    }
  }
  dsp_.setLiveInputActive(inputActive_);
}

void EngineFront::vocoderMode_(FrontHost& host, float* l, float* r, int n, bool reset) {
  const ModReader reader(host, dsp_.params().gmod.modOffset.data());
  Vocoder& voc = input_.vocoder;
  const bool reversed = appliedReverse_ == 1;
  const float* inL = input_.left();
  const float* inR = input_.right();
  const float* lv = levelRamp_.data();
  const float* vol = volumeRamp_.data();
  float* modL = inputScratchL_.data();
  float* modR = inputScratchR_.data();
  // Normally the input speaks through the synth; reversed, the synth (its
  // master volume divided out) speaks through the input.
  for (int i = 0; i < n; ++i) {
    const float a = lv[i] * inL[i], b = lv[i] * inR[i];
    if (reversed) {
      // A volume of 0.5 is undone by a factor of 2. Near zero the factor becomes 0, which silences
      // the modulator where a division would blow up.
      const float inv = vol[i] > 1e-6f ? 1.0f / vol[i] : 0.0f;
      modL[i] = l[i] * inv;
      modR[i] = r[i] * inv;
      l[i] = a;
      r[i] = b;
    } else {
      modL[i] = a;
      modR[i] = b;
    }
  }
  const float wet = reader.add(pid::kVocoderMix, moddst::kVocoderMix);
  const float sib = reader.add(pid::kVocoderSib, moddst::kVocoderSibilance);
  const bool changedReverse = std::exchange(reverseChanged_, false);
  // The vocoder keeps running after the mix is turned down until its smoothed mix has fallen too,
  // so the effect glides out. Only then is it skipped and marked for a fresh start.
  if (wet >= 0.001f || voc.currentMix() >= 0.001f) {
    if (prevActiveMode_ != kModeVocoder || reset || changedReverse || vocoderFirstUse_) {
      voc.reset();
      voc.setCurrent(wet, sib);
    }
    vocoderFirstUse_ = false;
    voc.setTargets(wet, sib);
    voc.setAttack(static_cast<float>(reader.mod(pid::kVocoderAttack, moddst::kVocoderAttack)));
    voc.setRelease(static_cast<float>(reader.mod(pid::kVocoderRelease, moddst::kVocoderRelease)));
    const int own = trackedNote_ >= 0 && trackedOwned_ ? 1 : 0;
    // Fill is on only in the normal direction and while no key beyond the input's own note is
    // held: one own note gives 1 <= 1, and an added played key gives 2 > 1.
    voc.setFill(!reversed && dsp_.globalEnvHoldCount() <= own);
    voc.processBlock(modL, modR, l, r, n);
  } else {
    vocoderFirstUse_ = true;
  }
  // In the normal direction the carrier is the synth, which already has the master volume.
  // Reversed, the carrier is the raw input and receives it here.
  if (reversed)
    for (int i = 0; i < n; ++i) {
      l[i] *= vol[i];
      r[i] *= vol[i];
    }
}

void EngineFront::hardTuneMode_(FrontHost& host, float* l, float* r, int n, bool reset) {
  constexpr float kMinHz = 30.0f;
  constexpr float kMaxVoiceHz = 1500.0f;
  constexpr float kMinVoiceHz = 50.0f;
  constexpr float kMaxPeriod = 8192.0f;
  constexpr float kMaxShift = 36.0f;
  const ModReader reader(host, dsp_.params().gmod.modOffset.data());
  Psola& ps = input_.psola;
  if (prevActiveMode_ != kModeHardTune || reset) {
    ps.reset();
    latencyHold_ = ps.latency();
    processorFade_ = 0.0f;
  }
  const float rate = static_cast<float>(host.sampleRate() > 0.0 ? host.sampleRate() : vxrate::kFallbackEngineRate);
  const YinTracker& yin = input_.tracker();
  const float f = yin.lastVoicedFrequency();
  // At 48 kHz a 220 Hz voice gives a period of about 218 samples, within limits of 32 and 960. A
  // frequency outside the test leaves the previous period in place.
  if (f >= kMinHz && f <= rate * 0.5f)
    ps.setPeriod(std::clamp(rate / f, rate / kMaxVoiceHz, std::min(rate / kMinVoiceHz, kMaxPeriod)));
  ps.setVoiced(yin.voiced());
  const float shift = std::clamp(static_cast<float>(reader.mod(pid::kPsolaShift, moddst::kPsolaShift)), -kMaxShift, kMaxShift);
  // Semitones become a frequency ratio: 12 gives 2, and the limit of 36 gives 8.
  ps.setRatio(static_cast<float>(std::exp2(shift / 12.0f)));
  ps.setMix(std::clamp(static_cast<float>(reader.mod(pid::kPsolaMix, moddst::kPsolaMix)), 0.0f, 1.0f));
  const float snap = reader.add(pid::kPsolaSnap, moddst::kPsolaSnap);
  if (snap > 0.001f) {
    int classes[12];
    const int count = vxscale::absolutePcs(static_cast<int>(host.paramValue(pid::kPitchQuantize)),
                                           static_cast<int>(host.paramValue(pid::kQuantizeRoot)), classes);
    ps.setSnap(classes, count, snap);
    ps.applySnap(f, shift);
  } else {
    // An empty set clears the scale from an earlier sub-block, so it cannot go on pulling the
    // pitch.
    ps.setSnap(nullptr, 0, 0.0f);
  }
  float* mono = inputScratchL_.data();
  monoInput(input_.left(), input_.right(), levelRamp_.data(), mono, n);
  ps.process(mono, mono, n);
  latencyFadeOut_(mono, l, r, n);
}

void EngineFront::pvShiftMode_(FrontHost& host, float* l, float* r, int n, bool reset) {
  constexpr float kMaxPitch = 36.0f;
  constexpr float kMaxFormant = 24.0f;
  const ModReader reader(host, dsp_.params().gmod.modOffset.data());
  PhaseVocoder& pv = input_.phaseVocoder;
  if (prevActiveMode_ != kModePvShift || reset) {
    pv.reset();
    latencyHold_ = pv.latency();
    processorFade_ = 0.0f;
  }
  const float pitch = std::clamp(static_cast<float>(reader.mod(pid::kPvPitch, moddst::kPvPitch)), -kMaxPitch, kMaxPitch);
  pv.setRatio(static_cast<float>(std::exp2(pitch / 12.0f)));
  // The formant shift is handed over as it is read, held to 24 either way, while the pitch above
  // is first turned into a ratio.
  pv.setFormant(std::clamp(static_cast<float>(reader.mod(pid::kPvFormant, moddst::kPvFormant)), -kMaxFormant, kMaxFormant));
  pv.setMix(std::clamp(static_cast<float>(reader.mod(pid::kPvMix, moddst::kPvMix)), 0.0f, 1.0f));
  float* mono = inputScratchL_.data();
  monoInput(input_.left(), input_.right(), levelRamp_.data(), mono, n);
  pv.process(mono, mono, n);
  latencyFadeOut_(mono, l, r, n);
}

void EngineFront::lpcMode_(FrontHost& host, float* l, float* r, int n, bool reset) {
  constexpr int kMinOrder = 4;
  constexpr float kMinHz = 30.0f;
  const ModReader reader(host, dsp_.params().gmod.modOffset.data());
  Lpc& lp = input_.lpc;
  if (prevActiveMode_ != kModeLpc || reset) lp.reset();
  lp.setOrder(std::clamp(static_cast<int>(host.paramValue(pid::kLpcOrder)), kMinOrder, Lpc::kMaxOrder));
  const int carrier = std::clamp(static_cast<int>(host.paramValue(pid::kLpcCarrier)), 0, 2);
  lp.setCarrier(carrier);
  const float mix = std::clamp(static_cast<float>(reader.mod(pid::kLpcMix, moddst::kLpcMix)), 0.0f, 1.0f);
  lp.setMix(mix);
  const float rate = static_cast<float>(input_.rate());
  const float f = input_.tracker().frequency();
  if (f >= kMinHz && f <= rate * 0.5f) lp.setBuzzPeriod(std::clamp(rate / f, rate / 1500.0f, rate / 50.0f));
  float* mono = inputScratchL_.data();
  float* synth = inputScratchR_.data();
  const float* inL = input_.left();
  const float* inR = input_.right();
  for (int i = 0; i < n; ++i) {
    mono[i] = levelRamp_[static_cast<std::size_t>(i)] * (inL[i] + inR[i]) * 0.5f;
    // The synth is copied before the next loop overwrites l and r, since it may serve as the
    // carrier.
    synth[i] = (l[i] + r[i]) * 0.5f;
  }
  for (int i = 0; i < n; ++i) {
    const float x = mono[i];
    float y = 0.0f;
    lp.process(&x, &synth[i], &y, 1);
    // The synth case takes y to contain the dry input at 1 - mix. With mix 0.25, x 0.4 and volume
    // 0.5 that share is 0.3; the added term is -0.15, which leaves 0.15, the dry share at half
    // volume.
    const float vol = volumeRamp_[static_cast<std::size_t>(i)];
    // The synth already carries the master volume; the dry input is given it here.
    const float v = carrier == Lpc::kSynth ? y + (1.0f - mix) * x * (vol - 1.0f) : y * vol;
    l[i] = v;
    r[i] = v;
  }
}

// Keeps the output silent for latencyHold_ samples, while the processor's delay still holds no
// input, and then fades it in over 5 ms. Both channels receive the same mono signal with the
// master volume applied.
void EngineFront::latencyFadeOut_(const float* mono, float* l, float* r, int n) {
  const double rate = input_.rate();
  const float step = 1.0f / static_cast<float>(std::max(kFadeSeconds * rate, 1.0));
  for (int i = 0; i < n; ++i) {
    if (latencyHold_ > 0) --latencyHold_;
    else processorFade_ = std::min(1.0f, processorFade_ + step);
    const float v = processorFade_ * mono[i] * volumeRamp_[static_cast<std::size_t>(i)];
    l[i] = v;
    r[i] = v;
  }
}

void EngineFront::inputLimiter_(FrontHost& host, float* l, float* r, int n) {
  double ceiling = 1.0;
  double releaseMs = kLimiterReleaseOffMs;
  // The ceiling and release follow the limiter parameters only while that limiter is mixed in; a
  // ceiling of -6 dB gives about 0.5. Otherwise full scale and 50 ms apply.
  if (host.paramValue(pid::kLimMix) > 0.001) {
    ceiling = std::pow(10.0, host.paramValue(pid::kLimCeiling) / 20.0);
    releaseMs = host.paramValue(pid::kLimRelease);
  }
  const float c = static_cast<float>(ceiling);
  const float k = static_cast<float>(std::exp(-1.0 / (std::max(releaseMs * 0.001, 0.0001) * std::max(host.sampleRate(), kMinLimiterRate))));
  for (int i = 0; i < n; ++i) {
    const float p = std::max(std::fabs(l[i]), std::fabs(r[i]));
    const float target = p > c ? c / p : 1.0f;
    // The release step comes before the minimum below, so the gain applied never exceeds what the
    // current sample allows. With a peak of 2 and a ceiling of 1 it drops to 0.5 on that very
    // sample, then recovers gradually. One gain for both channels preserves the stereo balance.
    if (limiterGain_ < 1.0f) {
      limiterGain_ += (1.0f - limiterGain_) * (1.0f - k);
      if (limiterGain_ > kLimiterSnap) limiterGain_ = 1.0f;
    }
    limiterGain_ = std::min(limiterGain_, target);
    if (limiterGain_ < 1.0f) {
      l[i] *= limiterGain_;
      r[i] *= limiterGain_;
    }
  }
}

} // namespace vxnode
