// The engine render frame: control chunks, event drains at their offsets
// under a tried engine mutex, the source and effect stages, and the silence
// result the sub-block pipeline counts.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"

namespace vxnode {

namespace {
constexpr double kSamplerOffFadeSeconds = 0.012;

void zero(float* buf, int n) {
  if (buf && n > 0) std::fill(buf, buf + n, 0.0f);
}

} // namespace

bool DspCoreRuntime::renderReplace(float* outL, float* outR, int nFrames) {
  // Floating-point mode (the caller restores it) and the call number.
  setEngineFpuMode();
  ++renderCallNumber_;

  // Beat clock. The effect chains already took this sub-block's tempo in
  // the transport stage.
  if (beatFraction_ >= 0.0f) lastBeatPos_ = beatFraction_;

  // Tables published to the voices are in use from this render on.
  oscTableBank_.advanceRender();
  // The noise sample the voices read during this block.
  params_.noiseSample.acquire();

  // Try the engine mutex once; without it no queued event is applied.
  const bool locked = engineMutex_.try_lock();
  if (!locked) lockMissCount_.fetch_add(1, std::memory_order_relaxed);

  // The engine is never rendered while it is being prepared (prepare raises
  // its flag before it takes the mutex) or before its first preparation: the
  // caller gets silence.
  if (preparing_.load(std::memory_order_seq_cst) || !prepared_.load(std::memory_order_acquire)) {
    if (locked) engineMutex_.unlock();
    zero(outL, nFrames);
    zero(outR, nFrames);
    return true;
  }
  inRender_ = true;
  // A tuning table published since the last block.
  takeNoteTuning_();
  if (pool_.takeCustomUnisonClear()) pool_.clearCustomUnisonNow();
  // The editor's newest custom unison layouts; the voices glide to them.
  unison_.take(params_);
  if ((++unisonPreviewCount_ & 7u) == 0) publishUnisonPreview();
  pool_.applyOversample(oscOversampleFactor_());

  // Frames of this call; the sizes are read only once no prepare runs.
  const int n = std::clamp(nFrames, 0, maxBlock_);

  // Clear the outputs.
  zero(outL, n);
  zero(outR, n);

  // Voice mode change: release every sounding voice that is not a drone note.
  const int voiceMode = params_.voiceMode.load(std::memory_order_relaxed);
  if (voiceMode != appliedVoiceMode_) {
    appliedVoiceMode_ = voiceMode;
    voiceManager_.changeVoiceMode(voiceMode);
  }
  // The cores tell a mono note that moves a sounding voice on from a fresh
  // start by it: the voice keeps its filters, envelopes and smoothing.
  for (int c = 0; c < pool_.builtCount(); ++c) pool_.core(c)->voiceMode = voiceMode;
  // Channel pressure is every voice's own pressure, except on an MPE member
  // channel, whose notes take their channel's.
  params_.voice.pressure = aftertouch_;

  // Layer mask and voice-manager settings.
  int layerMask = 0;
  if (voiceMode == 0) {
    for (int o = 0; o < TestParams::kNumOsc; ++o) {
      const int m = params_.oscVoiceMode[o].load(std::memory_order_relaxed);
      if (m == 1 || m == 2) layerMask |= 1 << m;
    }
  }
  voiceManager_.setLayerMask(layerMask);
  voiceManager_.setNotePriority(params_.notePriority.load(std::memory_order_relaxed));
  voiceManager_.setVoiceOverride(params_.voiceOverride.load(std::memory_order_relaxed));

  // Sampler buses and the sampler layer switch.
  zero(samplerBus_[0].data(), n);
  zero(samplerBus_[1].data(), n);
  const bool samplerOn = params_.samplerOn.load(std::memory_order_relaxed) != 0;
  // Notes sounding as the layer is switched off fade out as a stolen lane
  // does, in 12 ms; only then is the layer reset.
  if (samplerOn) {
    samplerOffFadeLeft_ = 0;
  } else if (samplerWasOn_ && samplerLayer_.zoneCount() != 0 && samplerLayer_.sounding()) {
    samplerOffFadeLen_ = samplerOffFadeLeft_ = std::max(1, static_cast<int>(kSamplerOffFadeSeconds * sampleRate_));
  }
  samplerWasOn_ = samplerOn;
  const bool samplerFading = samplerOffFadeLeft_ > 0;
  // The layer is reset only under its busy flag; while a loader holds it the
  // reset waits for a later block. While it is off, notes it takes are ended
  // before they could sound: none may play once it is switched on.
  const bool resetWanted = !samplerOn && !samplerFading && (samplerPresent_ || samplerLayer_.anyLaneAlive());
  const bool resetWaits = resetWanted && !samplerLayer_.tryReset();
  samplerPresent_ = samplerOn || samplerFading || resetWaits ? 1 : 0;
  const bool samplerRender = (samplerOn || samplerFading) && samplerLayer_.zoneCount() != 0;
  // The layer follows the switch itself; through the fade it plays on.
  const std::int32_t layerEnabled = samplerLayer_.enabled;
  if (samplerFading) samplerLayer_.enabled = 1;
  if (samplerRender) {
    // the layer's own copies of the performance controls
    const float bend = std::clamp(static_cast<float>(pitchBend14_ - kBendCentre) / kBendCentre, -1.0f, 1.0f);
    samplerLayer_.bendAmountTarget = bend;
    samplerLayer_.bendCentsTarget = bend * (bend < 0.0f ? samplerBendDownCents_ : samplerBendUpCents_);
    if (!samplerLayer_.bendSmoothed()) {
      samplerLayer_.bendAmount = samplerLayer_.bendAmountTarget;
      samplerLayer_.bendCents = samplerLayer_.bendCentsTarget;
    }
    samplerLayer_.aftertouch = aftertouch_;
  }
  // Oscillator buses.
  for (auto& bus : oscBus_) zero(bus.data(), n);
  const bool noiseSample = params_.noiseType.load(std::memory_order_relaxed) == kNoiseTypeSample;
  // The last note as its voice left it: where it sounds now (its glide and
  // octave shift), else where it started; 0 for none.
  constexpr float kMinTrackedHz = 1.0f;
  auto lastNoteHz = [this] {
    return lastNoteRecord_.trackedHz > kMinTrackedHz ? lastNoteRecord_.trackedHz : lastNoteRecord_.noteStartHz;
  };

  // Global modulation: routes and curves of this sub-block, then the LFO,
  // envelope and matrix set-up.
  handOverRoutes_();
  globalModSetup_();

  // Chunk loop: events take effect at their own sample.
  const int chunk = controlChunkLength();
  samplerDcSettleFrom_ = n;
  for (int p = 0; p < n;) {
    int len = std::min(n - p, chunk);
    if (locked) {
      drainPosition_ = p;
      drainEventQueueUpTo_(p);
      if (!eventRingEmpty()) {
        const int next = events_.smallestPendingOffsetAfter(p);
        if (next < p + len) len = next - p;
      }
    }
    // The global LFOs run while anything sounds: voices, sampler lanes, the
    // effects' tails and the live input, which they may be modulating.
    const bool active = anyVoiceSounding() || samplerLayer_.anyLaneAlive() || tailActive() ||
                        liveInputActive_.load(std::memory_order_relaxed) != 0;
    globalModChunk_(p, len, active);
    // The voice cores add into the OSC and MINI buses.
    float* oscAt[6];
    for (int b = 0; b < 6; ++b) oscAt[b] = oscBus_[b].data() + p;
    zero(miniBus_[0].data() + p, len);
    zero(miniBus_[1].data() + p, len);
    renderAddPoolPerOsc_(oscAt, len, p);
    if (samplerRender) {
      samplerLayer_.render(samplerBus_[0].data() + p, samplerBus_[1].data() + p, len);
      // From where the layer's blockers settle on to the end of the block.
      samplerDcSettleFrom_ = settledThrough(samplerDcSettleFrom_, p, len, samplerLayer_.dcSettledFrom(), n);
    } else {
      samplerDcSettleFrom_ = n;
    }
    // The cascades track the last note as its voice left it in this chunk.
    const float keyHz = lastNoteHz();
    samplerCascade_.keyTrackHz = keyHz;
    samplerCascade_.process(samplerBus_[0].data() + p, samplerBus_[1].data() + p, len);
    if (noiseSample) {
      miniCascade_.keyTrackHz = keyHz;
      miniCascade_.process(miniBus_[0].data() + p, miniBus_[1].data() + p, len);
    }
    ++chunksRendered_;
    p += len;
  }

  globalModFinish_();

  samplerLayer_.enabled = layerEnabled;
  if (samplerFading) {
    const float len = static_cast<float>(samplerOffFadeLen_);
    for (int i = 0; i < n; ++i) {
      const float g = static_cast<float>(samplerOffFadeLeft_) / len;
      samplerBus_[0][static_cast<std::size_t>(i)] *= g;
      samplerBus_[1][static_cast<std::size_t>(i)] *= g;
      if (samplerOffFadeLeft_ > 0) --samplerOffFadeLeft_;
    }
  }

  // Everything still queued is applied at the end of the sub-block.
  if (locked) {
    drainPosition_ = n;
    drainEventQueueUpTo_(std::numeric_limits<int>::max());
  }

  // Effect chains, master section and the end-of-render checks.
  bool silent = true;
  if (n > 0 && outL && outR) {
    // The ring modulator's tracking set follows the last note; below the
    // lowest frequency it tracks it keeps the last one it had.
    constexpr float kMinTrackedChainHz = 20.0f;
    const float trackedHz = lastNoteHz();
    if (trackedHz > kMinTrackedChainHz) fx_.setTrackedFreqHz(trackedHz);
    renderEffects_(outL, outR, n);
    silent = endOfRenderChecks_(outL, outR, n);
  }

  inRender_ = false;
  if (locked) engineMutex_.unlock();

  // Rendered frames and the free-running beat phase.
  renderedFrames_ += static_cast<std::uint64_t>(n);
  advanceBeatClock_(n);
  return silent;
}

void DspCoreRuntime::renderEffects_(float* outL, float* outR, int n) {
  FxStage::Block block;
  for (int s = 0; s < kNumSourceRows; ++s) {
    // OSC1-3 are bus pairs 0/1, 2/3 and 4/5; MINI has its own pair.
    const auto k = static_cast<std::size_t>(s);
    block.srcL[k] = s < 3 ? oscBus_[2 * s].data() : miniBus_[0].data();
    block.srcR[k] = s < 3 ? oscBus_[2 * s + 1].data() : miniBus_[1].data();
  }
  block.samplerL = samplerBus_[0].data();
  block.samplerR = samplerBus_[1].data();
  block.samplerDcSettleFrom = samplerDcSettleFrom_;
  block.routing = fxRouting_();
  block.miniPlaysSample = params_.noiseType.load(std::memory_order_relaxed) == kNoiseTypeSample;
  block.samplerFxBypass = params_.samplerFxBypass != 0;
  // An engaged arpeggiator that plays only the oscillators routed to it,
  // unrouted sources muted: the sampler layer is silent.
  const bool arpOsc = params_.arpRouteOsc[0] != 0 || params_.arpRouteOsc[1] != 0 || params_.arpRouteOsc[2] != 0;
  block.samplerMuted = params_.arpAnyActive != 0 && params_.arpUnroutedOscs == 0 && params_.arpRouteSampler == 0 && arpOsc;
  // A sampler an engaged arpeggiator stops driving lets go of its notes
  // once, the pedal-held ones too: nothing it played rings on. A layer with
  // no lane left has nothing to let go, so a key played in the render that
  // wakes the engine is not taken for one the arpeggiator played.
  const bool arpDriven = params_.arpAnyActive != 0 && params_.arpRouteSampler != 0;
  if (samplerArpDriven_ && !arpDriven) samplerLayer_.releaseAllNotes();
  samplerArpDriven_ = arpDriven && samplerLayer_.anyLaneAlive();
  block.sampleClock = renderedFrames_;
  block.onsetAnchor = globalNoteStartFrame_;
  block.metering = editorOpen();
  block.preview = &preview_;
  block.hostRate = sampleRate_;
  const GlobalModState& gms = gm_.state();
  block.image.pan = gms.pan.data();
  block.image.widthOffset = gms.widthOffset.data();
  block.image.widthMul = gms.widthMul.data();
  block.image.frames = static_cast<int>(std::min({gms.pan.size(), gms.widthOffset.size(), gms.widthMul.size()}));
  fx_.render(block, outL, outR, n);
}

} // namespace vxnode
