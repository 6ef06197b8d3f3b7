#pragma once
// The audio engine of one instrument instance. Held by value inside the
// instrument; built on the UI thread, prepared before audio runs, rendered on
// the audio thread. Every change to the playing state goes through a setter
// that either applies at once or queues an event into the event ring.
// The work lives in the parts it owns: the event ring, the MIDI recorder, the
// key holds and pedals, the global modulation stage, the voice-core pool,
// the effect stage and the master output. Its own entry points hand the work
// to the part that owns it.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/ArpBankImages.h"
#include "engine/core/Handover.h"
#include "engine/core/ModShapeTable.h"
#include "engine/core/NoteHz.h"
#include "engine/mod/AdsrEnv.h"
#include "engine/mod/ExtraRoutes.h"
#include "engine/mod/GlobalModState.h"
#include "engine/mod/MpEnvStore.h"
#include "engine/mod/RemapCurves.h"
#include "engine/mod/StepSeq.h"
#include "engine/mod/Lfo.h"
#include "engine/mod/MultiPointEnv.h"
#include "engine/mod/ModMatrix.h"
#include "engine/runtime/FxStage.h"
#include "engine/runtime/GlobalModStage.h"
#include "engine/runtime/KeyHolds.h"
#include "engine/runtime/MasterOutput.h"
#include "engine/runtime/EditorValues.h"
#include "engine/runtime/EngineEventRing.h"
#include "engine/runtime/MidiRecorder.h"
#include "engine/runtime/VoiceCorePool.h"
#include "engine/core/TestParams.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/osc/OscTableBank.h"
#include "engine/osc/UnisonTables.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/VoiceManager.h"

namespace vxnode {

class DspCoreRuntime {
public:
  // ---- the reverbs' custom impulse response (any non-audio thread)
  // Numbers a load request; a later load or clear makes it stale.
  std::uint64_t newReverbIrRequest() { return fx_.newReverbIrRequest(); }
  // Installs a decoded response into the reverbs of the five source chains
  // when the request is still the newest; false when it was overtaken.
  bool installReverbIR(std::uint64_t request, const float* left, const float* right, std::int64_t frames, double rate) {
    return fx_.installReverbIr(request, left, right, frames, rate);
  }
  void clearReverbIRAll() { fx_.clearReverbIr(); }
  bool hasReverbIR() const { return fx_.hasReverbIr(); }
  bool reverbIrCopy(std::vector<float>& left, std::vector<float>& right, double& rate) const {
    return fx_.reverbIrCopy(left, right, rate);
  }

  static constexpr int kCaptureRingSize = MidiRecorder::kCaptureRingSize;
  static constexpr int kMidiOutRingSize = MidiRecorder::kMidiOutRingSize;
  static constexpr std::uint8_t kMidiOutMarker = MidiRecorder::kMarker;
  static constexpr int kNumGlobalEnvs = 6;
  static constexpr int kNumGlobalLfos = 8;
  static constexpr int kNumKeys = 128;
  static constexpr int kMidiChannels = 16;
  static constexpr int kHeldListCapacity = KeyHolds::kListCapacity;
  static constexpr int kDefaultPolyphony = 32;
  static constexpr double kDefaultSampleRate = 44100.0;
  static constexpr int kDefaultMaxBlock = 512;
  // Pedal targets.
  static constexpr int kTargetSynth = 1;
  static constexpr int kTargetSampler = 2;
  // Channel values of engine note calls.
  // The voice manager's own values, so a drone or untracked note means the same on both sides.
  static constexpr int kNoChannel = VoiceManager<PolyTestVoice>::kNoChannel;
  static constexpr int kUntrackedChannel = VoiceManager<PolyTestVoice>::kDroneChannel;
  static constexpr int kBendCentre = 8192;
  // Effect chain ids.
  static constexpr int kChainOsc1 = FxStage::kChainOsc1;
  static constexpr int kChainOsc2 = FxStage::kChainOsc2;
  static constexpr int kChainOsc3 = FxStage::kChainOsc3;
  static constexpr int kChainMini = FxStage::kChainMini;
  static constexpr int kChainSampler = FxStage::kChainSampler;
  static constexpr int kChainMaster = FxStage::kChainMaster;
  static constexpr int kNumChains = FxStage::kNumChains;
  // "Noise Type" value that plays the loaded noise sample.
  static constexpr int kNoiseTypeSample = 11;

  DspCoreRuntime();
  ~DspCoreRuntime();
  DspCoreRuntime(const DspCoreRuntime&) = delete;
  DspCoreRuntime& operator=(const DspCoreRuntime&) = delete;

  // ---- preparation -------------------------------------------------------
  // Sizes everything for a sample rate and a maximum block. Waits for the
  // engine mutex; the engine refuses to render while this runs.
  void prepare(double sampleRate, int maxBlock);

  // Sets the polyphony when the engine mutex is free; false when it was busy
  // (the caller tries again at its next sub-block). Audio thread.
  bool tryApplyPolyphony(int polyphony);

  // ---- render ------------------------------------------------------------
  // Renders min(n, maximum block) frames into the two outputs, replacing
  // their content. Returns true when the result was silent. Audio thread.
  bool renderReplace(float* outL, float* outR, int nFrames);

  // ---- setters (any thread) ----------------------------------------------
  void noteOn(int note, float velocity, int channel);
  void noteOff(int note, int channel, float releaseVelocity = -1.0f);
  void setSustainPedal(bool down, int targets);
  void setSostenutoPedal(bool down, int targets);
  void setSoftPedal(bool down);
  void setSamplerCC(int controller, int value);
  void stampMpeChannel(int note, int channel);
  void setMpeBendOnChannel(int channel, float bend);
  void setMpePressureOnChannel(int channel, float pressure);
  void setMpeSlideOnChannel(int channel, float slide);
  // The MPE member channels (bit c for channel c, 1..16), kept by the MIDI
  // input; the voice manager takes them with the next note or pedal.
  void setMpeChannelMask(std::uint32_t mask) { mpeChannelMask_.store(mask, std::memory_order_relaxed); }
  void panic();
  void allNotesOff();
  void releaseGlobalEnvRefcountGuarded(int key);
  void setPitchBend14bit(int value);
  void setModWheel(float amount);
  void setExpression(float amount);
  void setAftertouch(float amount);
  void setChakraFollowGain(float gain);
  void queueArpModValue(int slot, float value);
  void resetPerformanceLatches();

  // ---- event ring --------------------------------------------------------
  // Applies every published event whose offset is at most upTo. Audio thread,
  // engine mutex held.
  void drainEventQueueUpTo_(int upTo);
  std::uint64_t eventWriteCount() const { return events_.writeCount(); }
  std::uint64_t eventReadCount() const { return events_.readCount(); }
  std::uint64_t pendingEvents() const { return events_.pending(); }
  bool eventRingEmpty() const { return events_.empty(); }
  std::uint64_t lockMissCount() const { return lockMissCount_.load(std::memory_order_relaxed); }
  // Sample offset of the MIDI message being handled; -1 outside MIDI handling.
  void setMidiEventOffset(int offset) { midiEventOffset_ = offset; }
  int midiEventOffset() const { return midiEventOffset_; }
  std::uint32_t deferredNoteOffWord(int i) const { return events_.deferredNoteOffWord(i); }

  // ---- notes -------------------------------------------------------------
  float highestActiveKeyEff() const;
  enum class MpeExpression { Bend, Pressure, Slide };

  // ---- block clocks (written by the block entry) ---------------------------
  void beginBlock(int nFrames, float captureSampleRate) { recorder_.beginBlock(nFrames, captureSampleRate); }
  void setSubBlockOffset(int offset) { recorder_.setSubBlockOffset(offset); }
  int subBlockOffset() const { return recorder_.subBlockOffset(); }
  std::uint64_t frameCounter() const { return recorder_.frameCounter(); }
  std::uint64_t blockStartFrame() const { return recorder_.blockStartFrame(); }
  std::uint64_t renderedFrames() const { return renderedFrames_; }
  std::uint64_t renderCallNumber() const { return renderCallNumber_; }
  // Control chunks rendered so far (diagnostics: how often the sub-blocks
  // were cut at event offsets).
  std::uint64_t chunksRendered() const { return chunksRendered_; }
  void setCaptureTempo(float bpm) { recorder_.setCaptureTempo(bpm); }
  float captureSampleRate() const { return recorder_.captureSampleRate(); }

  // ---- MIDI out and capture ------------------------------------------------
  void setMidiOutEnabled(bool on) { recorder_.setMidiOutEnabled(on); }
  // Hands every unread MIDI-out record to fn in order and marks them read.
  template <class Fn>
  void drainMidiOut(Fn&& fn) {
    recorder_.drainMidiOut(static_cast<Fn&&>(fn));
  }
  std::uint32_t midiOutDropped() const { return recorder_.midiOutDropped(); }
  // What the MIDI output was handed and the notes it holds on (the drain
  // writes both on the audio thread; readers copy them from any thread).
  void logMidiOutSent(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) { recorder_.logSent(status, d1, d2); }
  std::uint32_t midiOutSentCount() const { return recorder_.sentCount(); }
  std::vector<MidiOutMessage> midiOutSentSnapshot(std::uint32_t& count) const { return recorder_.sentSnapshot(count); }
  std::uint8_t midiOutHeld(int note) const { return recorder_.held(note); }
  void setMidiOutHeld(int note, std::uint8_t count) { recorder_.setHeld(note, count); }
  int midiOutHeldNotes() const { return recorder_.heldNotes(); }
  std::uint64_t captureCount() const { return recorder_.captureCount(); }
  // Copies the valid capture records, oldest first. UI thread.
  std::vector<MidiCaptureEvent> midiCapSnapshot() const;

  // ---- tuning ----------------------------------------------------------------
  // Takes a table of 128 per-note cents offsets, or none (nullptr) to return
  // to equal temperament. Called by the tuning publication, never on the
  // audio thread: the table is handed over, and the audio thread puts it in
  // use at its next block or note.
  void setNoteCentsTableAll(const float* cents);
  // The table in use, after taking a newer one. Audio thread.
  bool hasNoteCentsTable() {
    takeNoteTuning_();
    return hasNoteCents_ != 0;
  }
  // Cents of the last played note away from equal temperament, for the
  // input processors' tuning to a loaded scale.
  void setInputTuneCents(float cents) { inputTuneCents_ = cents; }
  float inputTuneCents() const { return inputTuneCents_; }
  float noteCents(int note) {
    takeNoteTuning_();
    return noteCents_[static_cast<std::size_t>(note & 127)];
  }

  // ---- queries -------------------------------------------------------------
  TestParams& params() { return params_; }
  // Whole arpeggiator banks the editor rebuilt, taken before the arpeggiators run.
  ArpBankImages& arpBankImages() { return arpBankImages_; }
  const TestParams& params() const { return params_; }
  ModMatrix& matrix() { return gm_.matrix(); }
  const ModMatrix& matrix() const { return gm_.matrix(); }
  VoiceManager<PolyTestVoice>& voices() { return voiceManager_; }
  const VoiceManager<PolyTestVoice>& voices() const { return voiceManager_; }
  AdsrEnv& globalEnv(int i) { return gm_.env(i); }
  MultiPointEnv& globalMpEnv(int i) { return gm_.mpEnv(i); }
  Lfo& globalLfo(int i) { return gm_.lfo(i); }

  // ---- global modulation ---------------------------------------------------
  // The user's routes, remap curves, drawn multi-point shapes and step
  // sequences: edited off the audio thread, handed over without waiting.
  ExtraRouteList& extraRoutes() { return gm_.extraRoutes(); }
  const ExtraRouteList& extraRoutes() const { return gm_.extraRoutes(); }
  RemapCurves& remapCurves() { return gm_.remapCurves(); }
  const RemapCurves& remapCurves() const { return gm_.remapCurves(); }
  MpEnvStore& mpEnvStore() { return gm_.mpEnvStore(); }
  const MpEnvStore& mpEnvStore() const { return gm_.mpEnvStore(); }
  const StepSeqBank& stepSeqBank() const { return gm_.stepSeqBank(); }
  StepSeqBank& stepSeqBank() { return gm_.stepSeqBank(); }
  const GlobalModState& globalModState() const { return gm_.state(); }
  // The editors' pictures of the LFO and envelope shapes (UI thread only).
  const LfoUiCells& lfoUiCells() const { return gm_.lfoUiCells(); }
  EnvUiCells& envUiCells() { return gm_.envUiCells(); }
  const EnvUiCells& envUiCells() const { return gm_.envUiCells(); }
  bool lfoRouteUsed(int k) const { return gm_.lfoRouteUsed(k); }
  float lfoGate(int k) const { return gm_.lfoGate(k); }
  void syncMpEnvIfDirty(int k) { gm_.syncMpEnvIfDirty(k, modPerformance_()); }
  void applyGlobalEnvParams(int k) { gm_.applyEnvParams(k, modPerformance_()); }
  // The render's stages (public for the modulation benchmark): routes and
  // curves at the head, set-up once per call, the chunk step before the
  // cores render.
  void handOverRoutes_() { gm_.handOverRoutes(); }
  void globalModSetup_() { gm_.setup(modPerformance_()); }
  void globalModChunk_(int p, int len, bool active) { gm_.chunk(p, len, active, modPerformance_()); }


  double sampleRate() const { return sampleRate_; }
  int maxBlock() const { return maxBlock_; }

  // Voice cores: voice k plays on lane k mod 8 of core k / 8.
  static constexpr int kLanesPerCore = VoiceCorePool::kLanesPerCore;
  // Lane buffers per core: left and right of four source groups.
  static constexpr int kBuffersPerCore = VoiceCorePool::kBuffersPerCore;
  // Floats between two lane buffers of a chunk of len frames.
  static constexpr std::size_t laneStride(int chunkLen) { return VoiceCorePool::laneStride(chunkLen); }
  // Floats the lane scratch needs: eight buffers per core plus the room to
  // align the base to 64 bytes.
  static constexpr std::size_t laneScratchFloats(int cores, int chunkLen) {
    return VoiceCorePool::laneScratchFloats(cores, chunkLen);
  }
  int coreCount() const { return (voiceManager_.voiceCount() + kLanesPerCore - 1) / kLanesPerCore; }
  // Cores of the pool (built by prepare); null for an index outside it.
  int builtCoreCount() const { return pool_.builtCount(); }
  PolyVoiceCore* core(int c) { return pool_.core(c); }
  bool poolReady() const { return pool_.ready(); }
  // The core-pool mutex: UI readers of core state try it and give up when held.
  std::mutex& corePoolMutex() { return pool_.mutex(); }
  // Renders every active core of one control chunk and mixes its voices into
  // the six oscillator buses (each at the chunk position) and MINI. Audio thread.
  void renderAddPoolPerOsc_(float* const* oscBuses, int len, int pos);
  // Drops every custom unison layout. Any thread but the audio thread;
  // returns after at least 20 ms.
  void clearAllCustomUnison();
  // Each oscillator's custom unison layout as the editor edits it, and the
  // preview of the spread the voices play.
  UnisonTables& unisonTables() { return unison_; }
  const UnisonTables& unisonTables() const { return unison_; }
  // Refreshes the unison preview from the parameter block. Audio thread.
  void publishUnisonPreview() { unison_.publishPreview(params_); }
  // Advanced once per sub-block by the audio thread, whether it renders or idles.
  void audioHeartbeat() { audioHeartbeat_.fetch_add(1, std::memory_order_release); }
  std::uint64_t audioHeartbeatCount() const { return audioHeartbeat_.load(std::memory_order_acquire); }
  int patchVoiceOfCore(int c) const { return pool_.patchVoiceOf(c); }
  std::int32_t unbindCount() const { return pool_.unbindCount(); }
  std::size_t laneScratchSize() const { return pool_.laneScratchSize(); }
  bool prepared() const { return prepared_.load(std::memory_order_acquire); }
  int controlChunkLength() const;

  bool anyVoiceSounding() const { return voiceManager_.anySounding(); }
  bool samplerAnyLaneAlive() const { return samplerLayer_.sounding(); }
  bool fxChainsAllAsleep() const { return fx_.allAsleep(); }
  // Route edits the render has not handed to the matrix yet.
  bool routesWaiting() const { return gm_.routesWaiting(); }
  // Latency of the routed paths as the chains are set now: the slowest
  // source path (the sampler's included) plus the master chain. Audio thread.
  int getLatencySamplesAgg() const;
  // What the latency prediction reads of the parameters, so the host can
  // learn a new latency before the chains have been set up for it.
  using PdcFx = FxStage::PdcFx;
  static constexpr int kPdcEq = FxStage::kPdcEq;
  static constexpr int kPdcDist = FxStage::kPdcDist;
  static constexpr int kPdcComp = FxStage::kPdcComp;
  static constexpr int kPdcFilter = FxStage::kPdcFilter;
  static constexpr int kNumPdcFx = FxStage::kNumPdcFx;
  static constexpr int kPdcSmp = FxStage::kPdcSmp;
  static constexpr int kPdcMaster = FxStage::kPdcMaster;
  static constexpr int kNumPdcRoutes = FxStage::kNumPdcRoutes;
  using PdcInputs = FxStage::PdcInputs;
  // The latency the chains will have once they follow `in`. Any thread.
  int predictLatencySamplesAgg(const PdcInputs& in) const;
  FxChain& fxChain(int id) { return fx_.chain(id); }
  const FxChain& fxChain(int id) const { return fx_.chain(id); }

  // ---- effect chains and master section ------------------------------------
  static constexpr int kNumSourceRows = FxStage::kNumSourceRows;
  static constexpr int kNumBindRows = FxStage::kNumBindRows;

  // The effect parameter block every chain reads; written by the mirroring.
  FxParams& fxParams() { return fx_.params(); }
  const FxParams& fxParams() const { return fx_.params(); }
  // Publishes a slot order on all six chains. UI and loader threads.
  void setFxOrderAll(const int* ids, int count) { fx_.setOrderAll(ids, count); }
  // Largest compressor gain reduction of the six chains (UI thread, racy by design).
  float getCompressorGrDbAgg() const { return fx_.compressorGrDbMax(); }
  std::uint64_t fastPathCount() const { return fx_.fastPathCount(); }
  int bindProgress(int row) const { return fx_.bindProgress(row); }

  // Master settings written by the mirroring: output gain ((Volume / 7)^2),
  // master pan -1..1, normalised width 0..1 (1 = width 2), binaural shift Hz.
  void setOutputVolume(float gain) { output_.setOutputVolume(gain); }
  void setMasterPan(float pan) { output_.setMasterPan(pan); }
  void setMasterWidth(float normalized) { output_.setMasterWidth(normalized); }
  void setBinauralHz(float hz) { output_.setBinauralHz(hz); }
  // Whether the binaural shift is wanted at all (set above 0.001 Hz).
  void setBinauralActive(bool on) { output_.setBinauralActive(on); }
  bool binauralActive() const { return output_.binauralActive(); }
  float binauralHz() const { return output_.binauralHz(); }
  float outputVolume() const { return output_.outputVolume(); }

  // ---- editor snapshots (EditorSnapshots.cpp) ---------------------------------
  // Whether the engine renders and something can sound: a voice, a sampler
  // lane, the output's tail or the live input; false once no render came for
  // 400 ms. UI thread (it keeps what it saw last).
  bool soundingForUI() const;
  // Copies the live grains of oscillator osc (0..2) of every active lane,
  // at most capacity of them; stamp sums the lanes' publish counters so a
  // caller passing capacity 0 learns only whether anything moved. Returns 0
  // with stamp 0 while the voice cores are being rebuilt. UI thread.
  int oscGrainVis(int osc, float* position, float* phase, float* balance, int capacity, std::uint32_t& stamp) const;
  // Set by the audio input while one of its processors makes sound.
  void setLiveInputActive(bool on) { liveInputActive_.store(on ? 1 : 0, std::memory_order_relaxed); }

  // End-of-render bookkeeping the editor reads.
  bool tailActive() const { return output_.tailActive(); }
  bool clipFlag() const { return output_.clipFlag(); }
  void clearClip() { output_.clearClip(); }
  std::uint64_t renderCounter() const { return output_.renderCounter(); }
  // The newest output frames and the sounding voices, for the editor's scopes.
  ScopeTap& scopeTap() { return output_.scopeTap(); }
  const ScopeTap& scopeTap() const { return output_.scopeTap(); }
  int soundingVoiceCount() const { return voiceManager_.soundingCount(); }
  // Frequency of the last tracked note-on, Hz (0 before the first); the
  // editor's filter graph marks it. The audio thread writes it, the editor
  // reads it, and a blank sound clears it from the UI thread.
  float lastNoteHz() const { return lastNoteHz_.load(std::memory_order_relaxed); }
  void forgetLastNote() { lastNoteHz_.store(0.0f, std::memory_order_relaxed); }
  // Clip indicator: a clipped block raises the flag for the hold time, any
  // other block counts the hold down. Audio thread.
  void feedClipFlag(bool clipped, int n) { output_.feedClipFlag(clipped, n); }
  // The instrument's output stage feeds the clip flag and scope from here on.
  void takeOverMetering() { output_.takeOverMetering(); }
  bool meteringTakenOver() const { return output_.meteringTakenOver(); }
  // The fade-in after a preparation is not needed when nothing sounded.
  void skipFadeIn() { output_.skipFadeIn(); }
  OscTableBank& oscTableBank() { return oscTableBank_; }
  // Keeps time-driven state moving by n frames while the render is skipped:
  // the beat phase, the sample count, the sleeping chains' settings, the
  // chaos source and the random generators. Audio thread.
  void engineIdleTick(int n);

  int globalEnvHoldCount() const { return holds_.count(); }
  std::uint16_t globalEnvKeyMask(int key) const { return holds_.keyMask(key); }
  bool sustainDown() const { return holds_.sustainDown(); }
  bool samplerSustainDown() const { return holds_.samplerSustainDown(); }
  bool sostenutoLatched() const { return holds_.sostenutoLatched(); }
  bool samplerSostenutoDown() const { return holds_.samplerSostenutoDown(); }
  std::int64_t globalNoteStartFrame() const { return globalNoteStartFrame_; }
  std::int64_t globalReleaseFrame() const { return globalReleaseFrame_; }
  const std::vector<std::int32_t>& sustainedKeys() const { return holds_.sustainedKeys(); }

  int pitchBend14() const { return pitchBend14_; }
  float pitchBendCents() const { return bendCents_; }
  float modWheel() const { return modWheel_; }
  float expression() const { return expression_; }
  float aftertouch() const { return aftertouch_; }
  float droneFollowGain() const { return droneFollowGain_; }
  float mpeBend(int channel) const { return mpeBend_[static_cast<std::size_t>((channel - 1) & 15)]; }
  float mpePressure(int channel) const { return mpePressure_[static_cast<std::size_t>((channel - 1) & 15)]; }
  float mpeSlide(int channel) const { return mpeSlide_[static_cast<std::size_t>((channel - 1) & 15)]; }
  int samplerCC(int c) const { return samplerCC_[static_cast<std::size_t>(c & 127)]; }
  bool softPedal() const { return holds_.softPedal(); }
  float arpModValue(int slot) const { return params_.arpModOut[slot & 7]; }
  float lastReleaseVelocity() const { return lastReleaseVelocity_; }
  void setLastReleaseVelocity(float v) { lastReleaseVelocity_ = v; }
  int lastTrackedNote() const { return lastTrackedNote_; }
  float lastKeyPitch() const { return lastKeyPitch_; }

  // Pitch-bend ranges (semitones for the synth, cents for the sampler).
  void setBendRanges(int upSemis, int downSemis);
  int bendRangeUp() const { return bendUpSemis_; }
  int bendRangeDown() const { return bendDownSemis_; }

  // Fine offsets of chord notes that fall between semitones, with the flag
  // of notes a chord started. The MIDI handling writes them; the note start
  // reads them (sampler tuning, voice layers). Audio thread.
  struct ChordDetune {
    std::array<float, kNumKeys> cents{};
    std::array<std::uint8_t, kNumKeys> on{};
    std::array<std::uint8_t, kNumKeys> addedByChord{};
    void clear() {
      cents.fill(0.0f);
      on.fill(0);
      addedByChord.fill(0);
    }
  };
  ChordDetune& chordDetune() { return chordDetune_; }
  const ChordDetune& chordDetune() const { return chordDetune_; }

  // The sampler layer, and the MPE bend range of a channel (semitones) that
  // a pitch-bend sensitivity message sets on its lanes. Audio thread.
  PolySamplerLayer& samplerLayer() { return samplerLayer_; }
  // The preview player the render adds ahead of the master section.
  PreviewPlayer& previewPlayer() { return preview_; }
  const PreviewPlayer& previewPlayer() const { return preview_; }
  const PolySamplerLayer& samplerLayer() const { return samplerLayer_; }
  // The filter cascades of the sampler and of the mini sampler and noise
  // sample, whose settings the parameter mirror writes. Audio thread.
  SamplerFilterCascade& samplerCascade() { return samplerCascade_; }
  SamplerFilterCascade& miniCascade() { return miniCascade_; }
  void setMpeBendRange(int channel, int semis);
  int mpeBendRange(int channel) const { return mpeBendRangeSemis_[static_cast<std::size_t>((channel - 1) & 15)]; }

  // Drone bookkeeping shared with the sub-block pipeline.
  void setDroneHoldFlag(bool on) { droneHoldFlag_ = on ? 1 : 0; }
  void setDroneFollowGainDirect(float g) {
    droneFollowGain_ = g;
    params_.droneFollowGain.store(g, std::memory_order_relaxed);
  }
  void setDroneNoteFlag(bool on) { droneNoteFlag_.store(on ? 1 : 0); }

  // Editor keyboard copy of the sounding keys.
  void setSoundingKeysCopy(std::uint64_t lo, std::uint64_t hi) {
    soundingKeys_[0].store(lo, std::memory_order_relaxed);
    soundingKeys_[1].store(hi, std::memory_order_relaxed);
  }
  std::uint64_t soundingKeysCopy(int word) const { return soundingKeys_[word & 1].load(std::memory_order_relaxed); }

  // Oversampling factor resolved by the sub-block pipeline; the voice cores
  // take it from the parameter block at the next render.
  void setOversampleFactor(int f) {
    osFactor_.store(f, std::memory_order_relaxed);
    params_.oscOversample.store(f, std::memory_order_relaxed);
  }
  int oversampleFactor() const { return osFactor_.load(std::memory_order_relaxed); }

  // Transport fields written by the sub-block pipeline.
  void setBeatClock(float beatFraction, double beatsPerSample) {
    beatFraction_ = beatFraction;
    beatsPerSample_ = beatsPerSample;
  }
  void setHostTempo(float bpm, float beatsPerBar) {
    hostTempo_ = bpm;
    beatsPerBar_ = beatsPerBar;
  }
  float hostTempo() const { return hostTempo_; }
  float beatsPerBar() const { return beatsPerBar_; }
  float beatFraction() const { return beatFraction_; }

  // The modulation and effect readings of the last render, for the editor.
  const SnapshotCell<ModUiValues>& modUiValues() const { return modUiValues_; }
  // Publishes the editor readings now, as the end of every render does: for
  // a caller that set the modulation state by hand and renders nothing.
  void publishEditorReadings() { publishEditorValues_(); }
  const SnapshotCell<FxMeterValues>& fxMeterValues() const { return fxMeterValues_; }
  const SnapshotCell<PlayUiValues>& playUiValues() const { return playUiValues_; }
  // Each chain's equalizer response, published when its design changed.
  const SnapshotCell<EqCurve>& eqCurve(int chain) const { return eqCurves_[static_cast<std::size_t>(chain)]; }

  // Editor-open flag (gates meters and the input meter).
  void setEditorOpen(bool open) { editorOpen_.store(open ? 1 : 0, std::memory_order_relaxed); }
  bool editorOpen() const { return editorOpen_.load(std::memory_order_relaxed) != 0; }

private:
  // ---- steps of the engine's own stages, called only by the engine --------
  // Rebinds voices from `firstVoice` on; below 1 destroys and rebuilds every
  // core. The caller holds the engine mutex.
  void rebuildCorePool_(int firstVoice);
  // The chaos source and the random generators keep real time while the
  // render is skipped, in control chunks as the render would take them.
  void idleTickGlobalMod_(int n) { gm_.idleTick(n, modPerformance_()); }
  // The stage's hand-back at the end of a render, and the envelope records
  // and readings the editor polls. Only an open editor reads them, and they
  // touch some kilobytes a block, so a closed editor leaves them as they
  // stood; the first block after it opens publishes them again.
  void globalModFinish_() {
    gm_.finish();
    if (editorOpen()) publishEnvUi_();
  }
  void noteOnUnlocked_(int note, float velocity, int channel);
  void noteOffUnlocked_(int note, int channel, float releaseVelocity);
  void releaseGlobalEnvRefcountGuardedUnlocked_(int key);
  void repointEnvCarryToHeldVoice_();
  void seedTransportLanesAtOffset_(int offset);
  void setSustainPedalUnlocked_(bool down, int targets);
  void setSostenutoPedalUnlocked_(bool down, int targets);
  void panicUnlocked_();
  void allNotesOffUnlocked_();
  // Binds the voices of a note to an MPE channel and gives them its expression.
  void stampMpeChannelUnlocked_(int note, int channel);
  // A voice takes a member channel's expression (1..16), or rests (any other).
  void bindVoiceToChannel_(PolyTestVoice& v, int channel);
  void takeMpeChannelMask_() { voiceManager_.setMpeChannelMask(mpeChannelMask_.load(std::memory_order_relaxed)); }
  // The global LFOs' phases, which a voice's free-running LFOs join.
  void snapshotGlobalLfoPhases_();
  // Stores a channel's bend, pressure or slide and hands it to its voices.
  void applyMpeExpression_(int channel, MpeExpression what, float value);
  // A voice's pressure and slide on its core lane and in the last-expression
  // cells the global sources read.
  void publishVoiceMpe_(const PolyTestVoice& v);
  // The free-running beat phase after n frames while the host gives none.
  void advanceBeatClock_(int n);
  // Send masks of the four voice-side sources, the sampler and the master
  // chain, from the routing the mirroring wrote.
  FxStage::Routing fxRouting_() const;
  // Lets the effect-stage tests feed the source buses and run the stages.
  friend struct FxRenderProbe;
  // One claim of a ring slot; false when refused by the admission limit.
  bool queueEvent_(EngineEventKind kind, int primary, float amount, int secondary, int offset);
  // Queues a never-lost event, or records it in the deferred flags.
  void queueNeverLost_(EngineEventKind kind, int primary, float amount, int secondary, int offset);
  // Common entry of the setters that may apply at once under the engine mutex.
  template <class Apply>
  void lockedSetter_(EngineEventKind kind, int primary, float amount, int secondary, Apply&& apply);
  template <class Store>
  void directOrQueue_(EngineEventKind kind, int primary, float amount, Store&& store);
  bool immediateAllowed_() const;
  void applyEvent_(EngineEvent& e);
  void applyPitchBend_(int value14);
  void recordNote_(int note, float velocity, bool on, int offset) { recorder_.note(note, velocity, on, offset); }
  void recordMarker_(int offset) { recorder_.marker(offset); }
  void samplerNoteOn_(int note, float velocity, int channel);
  // Frame of the event being applied: the sub-block's first rendered frame
  // plus the event's offset.
  std::int64_t eventFrame_() const;
  // Every global envelope enters its release at the event's frame.
  void releaseGlobalEnvs_();

  // render bookkeeping.
  std::uint64_t renderedFrames_ = 0;
  std::int64_t globalNoteStartFrame_ = -(std::int64_t{1} << 40);
  std::int64_t globalReleaseFrame_ = -(std::int64_t{1} << 40);

  // The keys holding the global envelopes, and the pedals.
  KeyHolds holds_;
  // MPE expression per channel.
  std::array<float, kMidiChannels> mpeBend_{};
  std::array<float, kMidiChannels> mpePressure_{};
  std::array<float, kMidiChannels> mpeSlide_{};
  std::atomic<std::uint32_t> mpeChannelMask_{0};
  // MPE's 48 semitones until a channel is told its range.
  std::array<std::int32_t, kMidiChannels> mpeBendRangeSemis_{48, 48, 48, 48, 48, 48, 48, 48,
                                                            48, 48, 48, 48, 48, 48, 48, 48};

  // event ring.
  EngineEventRing events_;
  std::atomic<std::uint64_t> lockMissCount_{0};

  // MIDI out, the capture ring and the block clocks.
  MidiRecorder recorder_;

  // per-note cents table: published by the tuning, taken and applied by the
  // audio thread (the voices and cores read it while they render).
  struct NoteTuningTable {
    std::array<float, kNumKeys> cents{};
  };
  void takeNoteTuning_();
  void applyNoteCents_(const float* cents);
  Handover<NoteTuningTable> noteTuning_;
  int noteTuningTaken_ = 0;
  std::array<float, kNumKeys> noteCents_{};
  std::uint8_t hasNoteCents_ = 0;

  // event-position state and note bookkeeping.
  std::int32_t currentEventOffset_ = 0;
  std::int32_t drainPosition_ = 0;
  std::int32_t midiEventOffset_ = -1;
  std::uint8_t noteOnFlag_ = 0;
  std::atomic<float> lastNoteHz_{0.0f};
  std::int32_t lastTrackedNote_ = -1;
  float lastTrackedVelocity_ = 0.8f;
  float lastKeyPitch_ = 60.0f;
  float lastTuningOffset_ = 0.0f;
  float keyPosition_ = 0.0f;
  float noteOnRandom_ = 0.0f;
  float noteOnCycle_ = 0.0f;
  std::atomic<std::int32_t> noteOnCounter_{0};
  float lastReleaseVelocity_ = 0.0f;
  PolyTestVoice* envCarryVoice_ = nullptr;

  // voice manager.
  VoiceManager<PolyTestVoice> voiceManager_;

  // The oscillator oversampling setting as a factor (1, 2, 4 or 8).
  int oscOversampleFactor_() const;
  std::atomic<std::uint64_t> audioHeartbeat_{0};

  // parameter block.
  TestParams params_;
  ArpBankImages arpBankImages_;
  // The last ordinary note, kept by the voices apart from the block they read.
  LastNoteRecord lastNoteRecord_;

  // table bank, effect chains, cascades and the sampler layer.
  OscTableBank oscTableBank_;
  // The voice cores; built after the voices and tables it refers to.
  VoiceCorePool pool_{voiceManager_, oscTableBank_};
  // The change counts of the groups the voice cores apply, moved before each chunk's voices.
  ParamGroupWatch groupWatch_;
  SamplerFilterCascade samplerCascade_;
  SamplerFilterCascade miniCascade_;
  PolySamplerLayer samplerLayer_;

  // Source buses of one sub-block: OSC1-3 and MINI left/right, and the sampler.
  std::vector<float> oscBus_[6];
  std::vector<float> miniBus_[2];
  std::vector<float> samplerBus_[2];

  // Effect stage of the render: the sources through their chains, the
  // master section and the end-of-render checks.
  void renderEffects_(float* outL, float* outR, int n);
  bool endOfRenderChecks_(float* outL, float* outR, int n) { return fx_.finish(outL, outR, n); }
  // Pan, width and volume around the master chain, and the end-of-render checks.
  MasterOutput output_;
  // The chains, their parameters and the routing state between blocks.
  FxStage fx_{output_, samplerCascade_, miniCascade_};

  // Performance values set by the controller setters.
  int pitchBend14_ = kBendCentre;
  float bendCents_ = 0.0f;
  int bendUpSemis_ = 2;
  int bendDownSemis_ = 2;
  float samplerBendUpCents_ = 200.0f;
  float samplerBendDownCents_ = 200.0f;
  float modWheel_ = 0.0f;
  float expression_ = 1.0f;
  float aftertouch_ = 0.0f;
  float droneFollowGain_ = 1.0f;
  std::uint8_t droneHoldFlag_ = 0;
  std::array<std::uint8_t, kNumKeys> samplerCC_{};
  ChordDetune chordDetune_{};

  // drone flag and audio-input values.
  std::atomic<std::uint8_t> droneNoteFlag_{0};
  float inputTuneCents_ = 0.0f;

  // editor-facing output state.
  std::atomic<std::uint8_t> editorOpen_{0};
  std::array<std::atomic<std::uint64_t>, 2> soundingKeys_{};

  // The global modulation sources, the matrix and the editor's stores.
  GlobalModStage gm_{params_, pool_, samplerLayer_};
  // What the modulation sources read of the player and the transport now.
  GlobalModStage::Performance modPerformance_() const;
  UnisonTables unison_;
  // Counts rendered sub-blocks; every eighth refreshes the unison preview.
  std::uint32_t unisonPreviewCount_ = 0;
  void publishEnvUi_();
  // Fills and publishes the two editor readings (audio thread, end of a render).
  void publishEditorValues_();
  SnapshotCell<ModUiValues> modUiValues_;
  SnapshotCell<FxMeterValues> fxMeterValues_;
  SnapshotCell<PlayUiValues> playUiValues_;
  // The audio thread's scratch copy of the modulation readings (large: kept, not on the stack).
  ModUiValues modUiScratch_;
  // One chain's response is looked at a render, in turn, and published when it moved.
  std::array<SnapshotCell<EqCurve>, kNumChains> eqCurves_;
  std::array<EqCurve, kNumChains> eqPublished_{};
  EqCurve eqScratch_;
  int eqNextChain_ = 0;
  void publishEqCurve_(int chain);
  // The record of ENV 4-6 set per voice: a sounding voice's copy.
  static constexpr int kFirstVoicedEnv = 3;
  EnvRecord voiceEnvRecord_(int env) const;
  std::atomic<std::uint8_t> liveInputActive_{0};
  // What the sounding query saw last (UI thread only).
  mutable std::uint64_t uiSeenRenderCount_ = 0;
  mutable std::int64_t uiSeenRenderAtMs_ = -1000000;

  // Render-frame state.
  std::uint64_t renderCallNumber_ = 0;
  std::uint64_t chunksRendered_ = 0;
  // The frame of the block from which the sampler layer's blockers settle.
  int samplerDcSettleFrom_ = 1 << 30;
  std::int32_t appliedVoiceMode_ = 0;
  std::atomic<std::int32_t> osFactor_{1};
  std::uint8_t samplerPresent_ = 0;
  // "Sampler On" switched off under sounding notes: the layer goes on for a
  // steal's fade, its output faded to silence, before it is reset.
  bool samplerWasOn_ = false;
  // The sampler was routed to an engaged arpeggiator in the last render.
  bool samplerArpDriven_ = false;
  int samplerOffFadeLeft_ = 0;
  int samplerOffFadeLen_ = 0;
  double lastBeatPos_ = 0.0;
  float beatFraction_ = -1.0f;
  double beatsPerSample_ = 0.0;
  float hostTempo_ = 120.0f;
  float beatsPerBar_ = 4.0f;
  // True on the audio thread while renderReplace runs: setters then queue.
  bool inRender_ = false;

  // engine mutex.
  std::mutex engineMutex_;
  std::atomic<bool> preparing_{false};
  std::atomic<bool> prepared_{false};

  // rate and block.
  double sampleRate_ = kDefaultSampleRate;
  PreviewPlayer preview_;
  std::int32_t maxBlock_ = kDefaultMaxBlock;
};

} // namespace vxnode
