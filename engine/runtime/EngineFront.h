#pragma once
// The instrument's side of the audio path: the block entry that cuts host
// blocks on the engine's 64-frame grid, the sub-block pipeline of control
// stages around the engine render, and MIDI entry with MIDI out. The
// instrument object holds one and forwards its framework calls to it.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/arp/ArpEngine.h"
#include "engine/input/AudioInputChain.h"
#include "engine/runtime/ArpBridge.h"
#include "engine/mirror/FrontHost.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/runtime/ChakraDrone.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugQueue.h"

namespace vxnode {

// A parameter change made on the audio thread for the UI thread to apply.
struct ParamPush {
  std::int32_t index = 0;
  double normalized = 0.0;
  std::uint8_t fromLearn = 0;
};

// The master meter as the editor takes it: peaks, RMS levels and the
// correlation of the two channels since the last take.
struct MasterMeterReading {
  float peakL = 0.0f;
  float peakR = 0.0f;
  float rmsL = 0.0f;
  float rmsR = 0.0f;
  float correlation = 0.0f;
  // Enough energy in both channels for a correlation.
  bool hasCorrelation = false;
  // Frames the take covers.
  int frames = 0;
  // The master limiter's gain reduction at the last sub-block, dB.
  float limiterGrDb = 0.0f;
};

class EngineFront {
public:
  static constexpr int kGrid = 64;
  static constexpr int kMaxDeferredMidi = 2048;
  static constexpr int kMaxHeldMidi = 64;
  static constexpr int kMaxArpKeyEvents = 256;
  static constexpr int kMaxChannels = 8;
  static constexpr int kPushRingSize = 64;
  static constexpr int kChordMax = 8;
  static constexpr int kNumKeys = 128;

  explicit EngineFront(DspCoreRuntime& dsp);
  EngineFront(const EngineFront&) = delete;
  EngineFront& operator=(const EngineFront&) = delete;

  // ---- framework entries (audio thread) ------------------------------------
  void processBlock(FrontHost& host, double** inputs, double** outputs, int nFrames);
  void processMidiMsg(FrontHost& host, const iplug::IMidiMsg& msg);
  // The instrument reset: prepares the engine when the host's rate changed
  // since the last prepare, otherwise silences it with a panic. The host's
  // block plays no part: the engine renders one grid piece at a time.
  void onReset(FrontHost& host);
  int heldMidiCount() const { return heldMidiCount_; }

  // Hands the block's MIDI out to the host (the block entry's exit guard).
  void flushMidiOut_(FrontHost& host, int nFrames);
  // Frames to the next step of the control grid.
  int gridFirstLen_() const { return kGrid - gridPhase_; }

  // ---- requests from other threads -----------------------------------------
  void requestDeferredPanic() { deferredPanicReq_.store(true, std::memory_order_release); }
  // A blank sound: the deferred panic, after which both arpeggiators also
  // walk upward again, forget their note lists and take the start velocity.
  void requestBlankStart() {
    blankArpsReq_.store(true, std::memory_order_release);
    deferredPanicReq_.store(true, std::memory_order_release);
  }
  void requestDroneHoldToggle() { droneHoldReq_.store(1, std::memory_order_release); }
  void requestArpRebuild() { arpRebuildReq_.store(true, std::memory_order_release); }
  // "MPE" switched off: the zones a configuration message set up are
  // forgotten before the next message, so no channel stays a member channel.
  void forgetMpeZones() { forgetMpeZonesReq_.store(true, std::memory_order_release); }
  void wake() { wakeCountdown_.store(kWakeSubBlocks, std::memory_order_relaxed); }
  void setInputMeterOn(bool on) { inputMeterOn_.store(on, std::memory_order_relaxed); }
  // Takes both input peaks, leaving 0 behind.
  void takeInputMeter_(float& left, float& right);
  bool peekInputMeter_(float threshold) const;
  // UI thread: takes the next parameter change pushed by MIDI handling.
  bool popParamPush(ParamPush& out);
  // UI thread: takes the next learned arpeggiator action code.
  bool popLearnedAction(int& code);
  // UI thread: hands every parameter whose learned value missed a full push
  // ring to fn(index, normalized) and clears its pending bit.
  template <class Fn>
  void takePendingParams(Fn&& fn) {
    for (int w = 0; w < kPendingWords; ++w) {
      std::uint64_t bits = pendingBits_[static_cast<std::size_t>(w)].exchange(0);
      while (bits) {
        const int b = __builtin_ctzll(bits);
        bits &= bits - 1;
        const int index = w * 64 + b;
        fn(index, static_cast<double>(pendingValue_[static_cast<std::size_t>(index)].load()));
      }
    }
  }
  // UI thread: the "MPE" switch (0 or 1) and the bend ranges in semitones
  // that missed a full push ring; -1 when none is pending.
  int takePendingMpe() { return pendingMpe_.exchange(-1); }
  void takePendingBendRanges(int& up, int& down) {
    up = pendingBendUp_.exchange(-1);
    down = pendingBendDown_.exchange(-1);
  }
  // ---- output stage: meters, load and the preset-change fade ----------------
  // UI thread: takes the master meter (and clears it) / the mini peaks.
  MasterMeterReading takeMasterMeter();
  void takeMiniMeter(float& left, float& right);
  // Smoothed processing load in percent of the sub-block's time.
  float load() const { return load_.load(std::memory_order_relaxed); }
  // The editor asks for a fade to silence before a state change, waits for
  // the acknowledge, applies its change and then lowers the pending count.
  void requestPresetFade() {
    presetFadePending_.fetch_add(1, std::memory_order_acq_rel);
    // A silence acknowledged for an earlier change must not end this wait.
    presetFadeAck_.store(false, std::memory_order_release);
    presetFadeReq_.store(true, std::memory_order_release);
  }
  void presetChangeDone() { presetFadePending_.fetch_sub(1, std::memory_order_acq_rel); }
  bool presetFadeAcknowledged() const { return presetFadeAck_.load(std::memory_order_acquire); }
  int presetFadeState() const { return presetFadeState_; }
  // From any thread: no panic or preset-swap fade is asked for or running
  // (as of the last sub-block) and no state swap holds the fade.
  bool fadesQuiet() const {
    return !deferredPanicReq_.load(std::memory_order_relaxed) && !presetFadeReq_.load(std::memory_order_relaxed) &&
           presetFadePending_.load(std::memory_order_relaxed) <= 0 && !fadesRunning_.load(std::memory_order_relaxed);
  }

  // UI thread: true once after a key was played into a key-switch slot.
  bool takeKeySwitchEdited() { return keySwitchEdited_.exchange(false); }
  // UI thread: true once when the learn map changed and should be stored.
  bool takeLearnMapChanged() { return learnMapChanged_.exchange(false); }
  // UI thread: true once for a controller whose binding changed here.
  bool takeLearnChanged(int cc) { return learnChanged_[static_cast<std::size_t>(cc & 127)].exchange(false); }
  bool learnChangedPending(int cc) const { return learnChanged_[static_cast<std::size_t>(cc & 127)].load(); }
  // UI thread: a binding changed from the editor, to be stored like a learned one.
  void markLearnChanged(int cc) {
    learnChanged_[static_cast<std::size_t>(cc & 127)].store(true);
    learnMapChanged_.store(true);
  }

  // ---- state read by the editor and by tests ---------------------------------
  int gridPhase() const { return gridPhase_; }
  int deferredCount() const { return deferredCount_; }
  bool idle() const { return idle_; }
  int quietSubBlocks() const { return quietSubBlocks_; }
  int panicFadeState() const { return panicFadeState_; }
  int droneHoldNote() const { return droneHoldNote_; }
  int heldKeyCount() const { return heldKeyCount_.load(std::memory_order_relaxed); }
  int noteHoldCount(int note) const { return noteHoldCount_[static_cast<std::size_t>(note & 127)]; }
  int chordCount(int key) const { return chords_[static_cast<std::size_t>(key & 127)].count; }
  int chordNote(int key, int i) const { return chords_[static_cast<std::size_t>(key & 127)].notes[static_cast<std::size_t>(i & 7)]; }
  float chordDetune(int note) const { return dsp_.chordDetune().cents[static_cast<std::size_t>(note & 127)]; }
  bool keyDown(int key) const;
  // Every key's keyDown at once: bit k of word k / 32.
  std::array<std::uint32_t, 4> keysDownWords() const;
  // The keys down at the last note-on that left two or more down, in the
  // same words; never cleared.
  std::array<std::uint32_t, 4> lastChordWords() const;
  bool keySounding(int key) const;
  int mpeLowerMembers() const { return mpeLower_; }
  int mpeUpperMembers() const { return mpeUpper_; }
  int lastPlayedNote() const { return lastPlayedNote_; }
  double lastPlayedFreq() const { return lastPlayedFreq_; }
  const ArpEngine& arp(int i) const { return arps_[static_cast<std::size_t>(i & 1)]; }
  const ArpXMorph& xMorph() const { return xm_; }
  int arpKeyEventCount() const { return arpKeyEventCount_; }
  // Sub-blocks the arpeggiators left out because another thread held their patterns.
  std::uint32_t arpSubBlocksLeftOut() const { return arpLeftOut_.load(std::memory_order_relaxed); }
  double currentTempo() const { return currentTempo_; }
  const HostTransport& transport() const { return transport_; }
  ParamMirror& mirror() { return mirror_; }
  // The live input chain and the note the tracked pitch holds (-1 none).
  const AudioInputChain& audioInput() const { return input_; }
  int trackedNote() const { return trackedNote_; }
  bool inputActive() const { return inputActive_; }

  // The twelve drone tones the chakra figure switches.
  ChakraDrone& chakra() { return chakra_; }
  const ChakraDrone& chakra() const { return chakra_; }

  // ---- latency ---------------------------------------------------------------
  // The latency measured at the last rendered sub-block, -1 before any.
  int latencyCandidate() const { return latencyCandidate_.load(std::memory_order_relaxed); }
  // Forgets the measurement, so reporting starts again from a fresh one.
  void invalidateLatency() { latencyCandidate_.store(-1, std::memory_order_relaxed); }
  // The latency the engine will have once it follows the parameters as they
  // are now, the live input's processor included. Any thread.
  int predictLatency(const FrontHost& host) const;

  static constexpr int kWakeSubBlocks = 64;

private:
  void processMidiMsgNow_(FrontHost& host, const iplug::IMidiMsg& msg);
  void processSubBlock_(FrontHost& host, double** inputs, double** outputs, int nFrames);
  void latencyStage_(const FrontHost& host);
  int inputLatency_(const FrontHost& host) const;
  std::atomic<int> latencyCandidate_{-1};
  struct ChordStack {
    std::array<std::int16_t, kChordMax> notes{};
    std::int32_t count = 0;
    bool counted = false;
  };

  void advanceGrid_(int nFrames);

  // Sub-block stages.
  void deferredPanicStage_(FrontHost& host);
  void droneHoldStage_(FrontHost& host, int n);
  void droneGateStage_(FrontHost& host, int n);
  // Records a change of the drone gate by the keys at a sample offset.
  void recordGateEdge_(bool open, int offset);
  void arpFeedStage_(FrontHost& host, int n);
  // The stage itself, with the arpeggiators' gate held.
  void arpFeedStageEntered_(FrontHost& host, int n);
  bool idleDecision_(FrontHost& host) const;
  void mirrorStage_(FrontHost& host, int n);
  void transportStage_(FrontHost& host);
  // Hands the beat position and beats per sample of the sub-block to the engine.
  void publishBeatClock_(FrontHost& host);
  void applyPanicFade_(float* l, float* r, int n);
  void applyStartupFade_(float* l, float* r, int n);
  // The output stage that runs for every sub-block, idle or not.
  void outputStage_(double* outL, double* outR, int n, double rate);
  void presetFadeStage_(double* outL, double* outR, int n, double rate);
  void meterStage_(const double* outL, const double* outR, int n);
  void clearKeyBookkeeping_();
  // No key is held or sounding any more: counts, channels, pressure and the published key mask.
  void forgetHeldKeys_();
  // Pedals still held down press again after the engine let every voice go.
  void reassertHeldPedals_();

  // Audio input: analysis and tracked notes before the render, the mode's
  // processing of the rendered sub-block after it.
  void inputAnalysisStage_(FrontHost& host, double** inputs, int n);
  void trackedNotes_(FrontHost& host, int n, int mode, bool reversed);
  void releaseTrackedNote_();
  void inputProcessStage_(FrontHost& host, double** inputs, float* l, float* r, int n);
  void compressorKeyStage_(FrontHost& host, double** inputs, int n);
  void inputModeSwitch_(int cur, bool rev);
  void inputLimiter_(FrontHost& host, float* l, float* r, int n);
  void vocoderMode_(FrontHost& host, float* l, float* r, int n, bool reset);
  void hardTuneMode_(FrontHost& host, float* l, float* r, int n, bool reset);
  void lpcMode_(FrontHost& host, float* l, float* r, int n, bool reset);
  void pvShiftMode_(FrontHost& host, float* l, float* r, int n, bool reset);
  // Mono processor output to both channels, silent through the processor's
  // latency after a reset and faded in after it.
  void latencyFadeOut_(const float* mono, float* l, float* r, int n);

  // MIDI helpers.
  bool arpRouted_(FrontHost& host) const;
  // Samples an arpeggiator's mode ("Arp Mode", 0 while its "Arp On" is off).
  int arpMode_(FrontHost& host, int which);
  // What the arpeggiators run with in this sub-block.
  ArpContext arpContext_(FrontHost& host, ArpBridge& bridge);
  void handOverKeysToArps_(ArpContext& ctx);
  void applyArpKeyEvent_(ArpContext& ctx, const ArpKeyEvent& e);
  void resetArps_();
  void queueArpKeyEvent_(FrontHost& host, const ArpKeyEvent& e);
  int quantize_(FrontHost& host, int key) const;
  bool memberChannel_(int ch) const;
  // Hands the member channels to the engine's voices.
  void publishMpeChannels_();
  // Frequency of a note: equal temperament or the loaded tuning, at most
  // 0.49 x the sample rate and 20 kHz; 20 Hz for an invalid note.
  double noteToFreq_(FrontHost& host, int note) const;
  void releaseStack_(int key, int channel, float releaseVelocity, bool clearFlags);
  // A voice of a chord note that the key itself joins again stops being
  // muted as a chord note; the voices compare this count with their own.
  void publishHoldCount_(int note) {
    const std::size_t k = static_cast<std::size_t>(note & 127);
    dsp_.params().voice.chordStackCount[k] = noteHoldCount_[k];
  }
  void noteOnDirect_(FrontHost& host, int key, int played, int channel, float velocity, bool member);
  void controlChange_(FrontHost& host, int ch, int c, int value);
  void allNotesOffController_();
  void pushParam_(int index, double normalized, bool fromLearn = false);
  bool midiLearn_(FrontHost& host, int c, int value);
  void setSoundingKey_(int key, bool on);
  void publishSoundingKeys_();
  float largestPolyPressure_() const;

  DspCoreRuntime& dsp_;

  // Block entry.
  int gridPhase_ = 0;
  std::array<iplug::IMidiMsg, kMaxDeferredMidi> deferred_{};
  int deferredCount_ = 0;
  bool inBlock_ = false;
  std::atomic<bool> inputMeterOn_{false};
  std::atomic<float> inputPeakL_{0.0f};
  std::atomic<float> inputPeakR_{0.0f};
  HostTransport transport_{};

  // Sub-block pipeline.
  // Rate of the last prepare (none before the first reset).
  double lastPreparedRate_ = 0.0;
  std::atomic<bool> deferredPanicReq_{false};
  std::atomic<bool> blankArpsReq_{false};
  // All Sound Off from MIDI silences without undoing the player's drone
  // switches and held pedals; the editor's panic forgets both.
  std::atomic<bool> keepDrones_{false};
  std::atomic<bool> keepPedals_{false};
  bool sustainHeld_ = false;
  bool sostenutoHeld_ = false;
  bool softHeld_ = false;
  int panicFadeState_ = 0;
  float panicFadeGain_ = 1.0f;
  int panicFadeOutLen_ = 192;
  int panicFadeInLen_ = 720;
  std::array<iplug::IMidiMsg, kMaxHeldMidi> heldMidi_{};
  int heldMidiCount_ = 0;
  std::atomic<int> droneHoldReq_{0};
  // Read by the editor for the DRONE button's on-state.
  std::atomic<int> droneHoldNote_{-1};
  float droneHoldVelocity_ = 0.0f;
  int droneHoldRestarts_ = 0;
  int droneHoldQuiet_ = 0;
  int droneHoldKey_ = -1;
  int lastPlayedNote_ = -1;
  float lastPlayedVelocity_ = 0.7f;
  int lastPlayedKey_ = -1;
  double lastPlayedFreq_ = 0.0;
  std::array<std::atomic<std::uint64_t>, 2> soundingKeys_{};
  bool prevDroneHold_ = false;
  float droneVelocity_ = 0.0f;
  ChakraDrone chakra_;
  static constexpr int kMaxGateEdges = 64;
  std::array<ChakraGateEdge, kMaxGateEdges> gateEdges_{};
  int gateEdgeCount_ = 0;
  bool prevArpActive_ = false;
  std::atomic<bool> arpRebuildReq_{false};
  std::array<ArpEngine, 2> arps_{ArpEngine(0), ArpEngine(1)};
  ArpXMorph xm_{};
  std::array<ArpKeyEvent, kMaxArpKeyEvents> arpKeyQueue_{};
  int arpKeyEventCount_ = 0;
  std::atomic<std::uint32_t> arpLeftOut_{0};
  // Frames of the sub-blocks the arpeggiators were left out of, up to one
  // grid piece, made up by their clocks at the next sub-block.
  int arpLateFrames_ = 0;
  std::atomic<int> wakeCountdown_{0};
  int quietSubBlocks_ = 0;
  int quietFrames_ = 0;
  double currentTempo_ = 120.0;
  int requestedPolyphony_ = -1;
  ParamMirror mirror_;
  int bendCacheUp_ = -1;
  int bendCacheDown_ = -1;
  bool idle_ = false;
  std::array<float, kGrid> renderL_{};
  std::array<float, kGrid> renderR_{};

  // Output stage.
  int startupFadeRemaining_ = 0;
  int startupFadeLength_ = 0;
  std::int64_t subBlockStartNs_ = 0;
  std::atomic<float> load_{0.0f};
  std::atomic<bool> presetFadeReq_{false};
  std::atomic<bool> presetFadeAck_{false};
  std::atomic<int> presetFadePending_{0};
  int presetFadeState_ = 0;
  // The panic or preset-swap fade was running at the end of the last sub-block.
  std::atomic<bool> fadesRunning_{false};
  float presetFadeProgress_ = 0.0f;
  float presetFadeGain_ = 1.0f;
  float presetFadeOutStep_ = 0.0f;
  float presetFadeInStep_ = 0.0f;
  int presetFadeWait_ = 0;
  int presetFadeHold_ = 0;
  std::atomic<float> meterPeakL_{0.0f};
  std::atomic<float> meterPeakR_{0.0f};
  std::atomic<float> meterSumLL_{0.0f};
  std::atomic<float> meterSumRR_{0.0f};
  std::atomic<float> meterSumLR_{0.0f};
  std::atomic<int> meterCount_{0};
  std::atomic<float> meterLimiterGrDb_{0.0f};
  std::atomic<float> miniPeakL_{0.0f};
  std::atomic<float> miniPeakR_{0.0f};

  // MIDI handling.
  std::array<std::atomic<std::uint32_t>, 4> keysDown_{};
  std::array<std::atomic<std::uint32_t>, 4> lastChordKeys_{};
  std::array<std::atomic<std::uint16_t>, kNumKeys> keyChannels_{};
  std::atomic<int> heldKeyCount_{0};
  std::array<std::atomic<std::uint8_t>, kNumKeys> polyPressure_{};
  std::array<ChordStack, kNumKeys> chords_{};
  std::array<std::uint8_t, kNumKeys> noteHoldCount_{};
  bool mpeOn_ = false;
  std::atomic<bool> forgetMpeZonesReq_{false};
  bool mpeZoneActive_ = false;
  int mpeLower_ = 0;
  int mpeUpper_ = 0;
  std::array<std::uint8_t, 16> rpnMsb_{};
  std::array<std::uint8_t, 16> rpnLsb_{};
  // Audio thread to UI thread; a ring of kPushRingSize slots holds one less.
  iplug::IPlugQueue<ParamPush> pushQueue_{kPushRingSize - 1};
  std::atomic<int> pendingMpe_{-1};
  std::atomic<int> pendingBendUp_{-1};
  std::atomic<int> pendingBendDown_{-1};
  static constexpr int kPendingWords = 24;
  std::array<std::atomic<float>, kPendingWords * 64> pendingValue_{};
  std::array<std::atomic<std::uint64_t>, kPendingWords> pendingBits_{};

  // MIDI learn run state.
  std::array<std::atomic<std::uint8_t>, kNumKeys> learnLast_{};
  std::array<std::int64_t, kNumKeys> learnTimeMs_{};
  std::array<std::atomic<bool>, kNumKeys> learnChanged_{};
  std::atomic<bool> learnMapChanged_{false};
  iplug::IPlugQueue<int> actionQueue_{kPushRingSize - 1};
  // Audio thread: the keys whose press a key switch took, so that their
  // release is taken too and no other key's is.
  std::array<bool, kNumKeys> keySwitchTook_{};
  std::atomic<bool> keySwitchEdited_{false};

  // Audio input.
  AudioInputChain input_;
  bool inputOk_ = false;
  int trackedNote_ = -1;
  bool trackedOwned_ = true;
  int trackedHold_ = 0;
  std::array<float, kGrid> levelRamp_{};
  std::array<float, kGrid> volumeRamp_{};
  std::array<float, kGrid> inputScratchL_{};
  std::array<float, kGrid> inputScratchR_{};
  std::array<float, kGrid> compKeyL_{};
  std::array<float, kGrid> compKeyR_{};
  float levelState_ = -1.0f;
  float volumeState_ = -1.0f;
  float monitorGain_ = 0.0f;
  int appliedMode_ = -1;
  int appliedReverse_ = -1;
  int switchState_ = 0;
  float switchGain_ = 1.0f;
  bool reverseChanged_ = false;
  int prevActiveMode_ = 0;
  int latencyHold_ = 0;
  float processorFade_ = 1.0f;
  bool vocoderFirstUse_ = true;
  float limiterGain_ = 1.0f;
  bool inputActive_ = false;
  std::atomic<bool> inputResetReq_{false};

  // MIDI out (the held-note table lives with the engine's MIDI-out ring).
  bool outAnythingSent_ = false;
};

} // namespace vxnode
