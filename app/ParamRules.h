#pragma once
// What the parameter dispatch keeps between changes: the companion amounts
// that follow a spectral-morph or warp mode, the chord the notes and the
// arpeggiators take, the reference-frequency and A/B morph requests for the
// idle hub, and the flags that tell the idle hub what moved. The dispatch
// runs on the UI thread and, for learned controllers, on the audio thread,
// so every field is atomic and nothing here allocates or waits.
#include <array>
#include <atomic>
#include <cstddef>

class Corvalith;

namespace iplug {
class IParam;
}

namespace vxapp {

// A plain value snapped to the parameter's step and clamped to its range
// (unchanged for no parameter).
double snapAndClamp(const iplug::IParam* param, double value);
// The normalised value of a plain one, snapped and clamped first (0 for no parameter).
double normalizedOf(const iplug::IParam* param, double plain);

class ParamRules {
public:
  // The chord kind that plays the user's own chord notes.
  static constexpr int kOwnChord = 64;
  // A request slot holding no value.
  static constexpr float kNoRequest = -1e9f;

  explicit ParamRules(Corvalith& plug) : plug_(plug) {}
  ParamRules(const ParamRules&) = delete;
  ParamRules& operator=(const ParamRules&) = delete;

  // The dispatch's reactions to a parameter just set. `restoring`: a bulk
  // apply (state, preset, undo) is running.
  void companion(int paramIdx, bool restoring);
  // True when the arpeggiators' note lists must be rebuilt.
  bool chord(int paramIdx);
  // `presetLoading`: a preset or init request is being applied; what it
  // sets is the preset's choice, not the user's own.
  void refFreq(bool restoring, bool presetLoading);
  void morph(bool restoring);
  // "KeySet" moved to value; true when it changed.
  bool keySetTo(int value);
  // Oversampling factor of an "Oversample" value: 0-3 give 1, 2, 4, 8; Auto
  // (4) keeps `current`, the engine's factor, which the audio thread sets
  // from the sounding keys at every sub-block.
  static int osFactorOf(int value, int current);
  // The factor now in force after an "Oversample" value.
  int oversample(int value, int current);
  void setMpe(bool on) { mpeOn_.store(on, std::memory_order_relaxed); }

  // What the dispatch leaves for MIDI handling, the arpeggiators and the editor.
  int chordNotes() const { return chordNotes_.load(std::memory_order_relaxed); }
  int arpChord() const { return arpChord_.load(std::memory_order_relaxed); }
  float myChordCents(int i) const { return myChordCents_[static_cast<std::size_t>(i % 3)].load(std::memory_order_relaxed); }
  int osFactor() const { return osFactor_.load(std::memory_order_relaxed); }
  int refFreqMode() const { return refFreqMode_.load(std::memory_order_relaxed); }
  // The user's own last choice of "Ref Freq" was A = 432 Hz: preset loads
  // and Init put it back.
  bool userChoseA432() const { return userChoseA432_.load(std::memory_order_relaxed); }
  void forgetUserA432() { userChoseA432_.store(false, std::memory_order_relaxed); }
  // The next "Ref Freq" value applies its "Master Tune" offset even when it
  // equals the last one.
  void forceRefFreqFollowUp() { lastRefFreq_.store(kForceRefFreq, std::memory_order_relaxed); }
  // A = 440 Hz taken as already applied, so "Master Tune" keeps its value.
  void takeRefFreqAs440() {
    lastRefFreq_.store(0, std::memory_order_relaxed);
    refFreqMode_.store(0, std::memory_order_relaxed);
  }
  bool mpeOn() const { return mpeOn_.load(std::memory_order_relaxed); }
  int keySet() const { return keySet_.load(std::memory_order_relaxed); }

  // The idle hub's takes: each returns what was asked since the last take
  // and leaves nothing asked.
  bool takeSpecMorphAmt(int osc) { return specMorphAmtDirty_[static_cast<std::size_t>(osc)].exchange(0, std::memory_order_acq_rel) != 0; }
  bool takeWarpAmt(int stage) { return warpAmtDirty_[static_cast<std::size_t>(stage)].exchange(0, std::memory_order_acq_rel) != 0; }
  float takeMasterTune() { return pendingMasterTune_.exchange(kNoRequest, std::memory_order_acq_rel); }
  float takeMorph() { return pendingMorph_.exchange(kNoRequest, std::memory_order_acq_rel); }
  float pendingMasterTune() const { return pendingMasterTune_.load(std::memory_order_acquire); }
  float pendingMorph() const { return pendingMorph_.load(std::memory_order_acquire); }
  static bool isRequest(float value) { return value > kRequestFloor; }
  void markArpNotes() { arpNotesDirty_.store(true, std::memory_order_release); }
  bool takeArpNotes() { return arpNotesDirty_.exchange(false, std::memory_order_acq_rel); }
  void markTuning() { tuningDirty_.store(1, std::memory_order_release); }
  bool takeTuning() { return tuningDirty_.exchange(0, std::memory_order_acq_rel) != 0; }

private:
  static constexpr int kNoRefFreq = -999;
  static constexpr int kForceRefFreq = -2;
  static constexpr float kNoMorph = -999.0f;
  static constexpr float kRequestFloor = -5e8f;

  double plain(int paramIdx) const;
  // Sets a companion parameter as the dispatch does for any change.
  void set(int paramIdx, double value);

  Corvalith& plug_;
  std::array<std::atomic<int>, 3> lastSpecMorph_{-1, -1, -1};
  std::array<std::atomic<int>, 9> lastWarpType_{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::atomic<int>, 3> specMorphAmtDirty_{};
  std::array<std::atomic<int>, 9> warpAmtDirty_{};
  std::atomic<int> chordNotes_{0};
  std::atomic<int> arpChord_{0};
  std::array<std::atomic<float>, 3> myChordCents_{};
  std::atomic<bool> arpNotesDirty_{false};
  std::atomic<int> osFactor_{2};
  std::atomic<int> lastRefFreq_{kNoRefFreq};
  std::atomic<int> refFreqMode_{0};
  std::atomic<bool> userChoseA432_{false};
  std::atomic<float> pendingMasterTune_{kNoRequest};
  std::atomic<bool> mpeOn_{false};
  std::atomic<float> lastMorphParam_{kNoMorph};
  std::atomic<float> pendingMorph_{kNoRequest};
  std::atomic<int> keySet_{0};
  std::atomic<int> tuningDirty_{0};
};

} // namespace vxapp
