#include "engine/runtime/DspCoreRuntime.h"

#include <algorithm>
#include <cmath>

#include "engine/library/WavetableBank.h"
#include "engine/osc/GrainVoice.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/core/SpectralTables.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
// Default MPE slide at rest.
constexpr float kSlideRest = NoteChannels::kSlideRest;
} // namespace

DspCoreRuntime::DspCoreRuntime() {
  mpeSlide_.fill(kSlideRest);
  voiceManager_.reservePool(kDefaultPolyphony);
  voiceManager_.setPolyphony(kDefaultPolyphony);
  params_.modMatrix = &gm_.matrix();
  params_.oscTableBank = &oscTableBank_;
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    voiceManager_.voice(i).setParams(&params_);
    voiceManager_.voice(i).setLastNoteRecord(&lastNoteRecord_);
    voiceManager_.voice(i).setGlobalVoiceIdx(i);
  }
  // The process-wide tables are built here, on the UI thread, so the audio
  // thread never runs their first-use initialisation.
  vxspec::randomTable();
  vxspec::calibrateFullScaleAmp();
  grainkernel::hannLut();
  WavetableBank::get().buildAll();
  WavetableBank::get().instanceAttach();
  vxpool::acquire();
}

DspCoreRuntime::~DspCoreRuntime() {
  pool_.releaseCores();
  vxpool::release();
  WavetableBank::get().instanceDetach();
}

void DspCoreRuntime::prepare(double sampleRate, int maxBlock) {
  // Tell the audio thread first, so a render that starts now renders silence
  // instead of touching what is being resized.
  preparing_.store(true, std::memory_order_seq_cst);
  std::lock_guard<std::mutex> lock(engineMutex_);
  const bool first = !prepared_.load(std::memory_order_relaxed);
  sampleRate_ = (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : kDefaultSampleRate;
  maxBlock_ = std::max(1, maxBlock);
  holds_.reserve();
  // Noise samples the audio thread has moved past are freed here too.
  params_.noiseSample.collect();
  voiceManager_.prepare(sampleRate_, maxBlock_);
  // A mono or layer voice that starts or moves on without a note-on of its
  // own (a key let go, a pedal lifted) takes the LFO phases and the
  // expression of the key it plays then.
  voiceManager_.setNoteStartHook([this] { snapshotGlobalLfoPhases_(); });
  voiceManager_.setChannelBindHook([this](PolyTestVoice& v, int channel) { bindVoiceToChannel_(v, channel); });
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    voiceManager_.voice(i).setParams(&params_);
    voiceManager_.voice(i).setLastNoteRecord(&lastNoteRecord_);
  }
  for (auto& bus : oscBus_) bus.assign(static_cast<std::size_t>(maxBlock_), 0.0f);
  for (auto& bus : miniBus_) bus.assign(static_cast<std::size_t>(maxBlock_), 0.0f);
  for (auto& bus : samplerBus_) bus.assign(static_cast<std::size_t>(maxBlock_), 0.0f);
  samplerLayer_.prepare(sampleRate_);
  samplerCascade_.prepare(sampleRate_, maxBlock_);
  miniCascade_.prepare(sampleRate_, maxBlock_);
  // No render runs while preparing: the new cores start with the newest table.
  takeNoteTuning_();
  rebuildCorePool_(0);
  fx_.prepare(sampleRate_, maxBlock_);
  output_.prepare(sampleRate_);
  gm_.prepare(sampleRate_, maxBlock_);
  if (first) params_.seedVoiceDefaults();
  prepared_.store(true, std::memory_order_release);
  preparing_.store(false, std::memory_order_release);
}

bool DspCoreRuntime::tryApplyPolyphony(int polyphony) {
  // The pool was sized for the largest polyphony at construction; a change
  // here only moves the limit inside it (setPolyphony never grows the pool),
  // so nothing is allocated and no core is built on the audio thread.
  if (!engineMutex_.try_lock()) return false;
  voiceManager_.setPolyphony(polyphony);
  params_.polyphony.store(voiceManager_.polyphony(), std::memory_order_relaxed);
  engineMutex_.unlock();
  return true;
}

int DspCoreRuntime::controlChunkLength() const {
  // About 750 control updates per second, never shorter than 16 frames.
  constexpr double kControlRate = 750.0;
  constexpr int kMinChunk = 17;
  constexpr int kShortChunk = 16;
  const int len = static_cast<int>(sampleRate_ / kControlRate);
  return len < kMinChunk ? kShortChunk : len;
}

void DspCoreRuntime::setBendRanges(int upSemis, int downSemis) {
  constexpr int kMinSemis = 1;
  constexpr int kMaxSemis = 48;
  constexpr float kCentsPerSemi = 100.0f;
  constexpr float kMaxSamplerCents = 9600.0f;
  bendUpSemis_ = std::clamp(upSemis, kMinSemis, kMaxSemis);
  bendDownSemis_ = std::clamp(downSemis, kMinSemis, kMaxSemis);
  samplerBendUpCents_ = std::clamp(static_cast<float>(upSemis) * kCentsPerSemi, 0.0f, kMaxSamplerCents);
  samplerBendDownCents_ = std::clamp(static_cast<float>(downSemis) * kCentsPerSemi, 0.0f, kMaxSamplerCents);
  params_.pitchBendUpSemis.store(static_cast<float>(bendUpSemis_), std::memory_order_relaxed);
  params_.pitchBendDownSemis.store(static_cast<float>(bendDownSemis_), std::memory_order_relaxed);
  applyPitchBend_(pitchBend14_);
}

void DspCoreRuntime::setNoteCentsTableAll(const float* cents) {
  if (!cents) {
    noteTuning_.publish(nullptr);
    return;
  }
  auto table = std::make_shared<NoteTuningTable>();
  std::copy(cents, cents + kNumKeys, table->cents.begin());
  noteTuning_.publish(std::move(table));
}

void DspCoreRuntime::takeNoteTuning_() {
  if (noteTuning_.version() == noteTuningTaken_) return;
  const NoteTuningTable* t = noteTuning_.acquire();
  noteTuningTaken_ = noteTuning_.takenVersion();
  applyNoteCents_(t ? t->cents.data() : nullptr);
}

void DspCoreRuntime::applyNoteCents_(const float* cents) {
  // The voice cores take the same table, clamped to four octaves either way
  // with a non-finite entry as 0, when they exist.
  pool_.setNoteCents(cents);
  // The sampler's zones take the same table when they start.
  samplerLayer_.setKeyTuneCents(cents);
  // The voices take each note's frequency from the patch's tuning table.
  VoicePatch& vp = params_.voice;
  if (!cents) {
    hasNoteCents_ = 0;
    vp.tuningActive = 0;
    return;
  }
  std::copy(cents, cents + kNumKeys, noteCents_.begin());
  constexpr float kMaxVoiceCents = 4800.0f;
  using vxmath::kCentsPerOctave;
  for (int n = 0; n < kNumKeys; ++n) {
    const float c = cents[n];
    const double played = std::isfinite(c) ? std::clamp(c, -kMaxVoiceCents, kMaxVoiceCents) : 0.0f;
    vp.tuningHz[static_cast<std::size_t>(n)] = static_cast<float>(equalTemperedHz(n) * std::exp2(played / kCentsPerOctave));
  }
  // Key tracking (filters, oscillator key tracking) centres on the table's
  // own middle C, as the sampler's filters do.
  constexpr std::size_t kMiddleC = 60;
  vp.tuningRefHz = vp.tuningHz[kMiddleC];
  vp.tuningActive = 1;
  hasNoteCents_ = 1;
}

void DspCoreRuntime::setMpeBendRange(int channel, int semis) {
  constexpr float kCentsPerSemi = 100.0f;
  if (channel < 1 || channel > kMidiChannels) return;
  mpeBendRangeSemis_[static_cast<std::size_t>(channel - 1)] = semis;
  // The synth voices bound to the channel bend by the same range.
  params_.voice.mpeBendRange[static_cast<std::size_t>(channel - 1)] = static_cast<float>(semis);
  const float cents = static_cast<float>(semis) * kCentsPerSemi;
  samplerLayer_.setMpeBendRangeOnChannel(channel, cents, cents);
}

void DspCoreRuntime::applyPitchBend_(int value14) {
  constexpr int kBendMax = 16383;
  constexpr float kCentsPerSemi = 100.0f;
  pitchBend14_ = std::clamp(value14, 0, kBendMax);
  const float pos = std::clamp(static_cast<float>(pitchBend14_ - kBendCentre) / kBendCentre, -1.0f, 1.0f);
  const float range = pos < 0.0f ? static_cast<float>(bendDownSemis_) : static_cast<float>(bendUpSemis_);
  bendCents_ = pos * range * kCentsPerSemi;
  params_.voice.bendPosition = pos;
}

GlobalModStage::Performance DspCoreRuntime::modPerformance_() const {
  GlobalModStage::Performance in;
  in.velocity = lastTrackedVelocity_;
  in.keyPosition = keyPosition_;
  in.aftertouch = aftertouch_;
  in.modWheel = modWheel_;
  in.expression = expression_;
  in.pitchBend14 = pitchBend14_;
  in.noteRandom = noteOnRandom_;
  in.noteCycle = noteOnCycle_;
  in.liftVelocity = lastReleaseVelocity_;
  in.beatPos = lastBeatPos_;
  in.beatsPerSample = beatsPerSample_;
  in.tempo = hostTempo_;
  in.beatsPerBar = beatsPerBar_;
  in.lastNote = lastTrackedNote_;
  in.lastTuningOffset = lastTuningOffset_;
  in.holdCount = holds_.count();
  in.voicesSounding = anyVoiceSounding();
  return in;
}

std::vector<MidiCaptureEvent> DspCoreRuntime::midiCapSnapshot() const { return recorder_.captureSnapshot(); }

} // namespace vxnode
