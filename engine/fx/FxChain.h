#pragma once
// One effect chain of the engine (OSC1, OSC2, OSC3, MINI, SMP, master). It
// holds one instance of every effect type under the nineteen slot ids, runs
// the switched-on slots in the shared order, fades a switched slot in or out
// over 20 ms, keeps the dry signal of latency-bearing slots aligned, mutes and
// fades back in over 60 ms when a reorder changes the order of audible slots,
// runs the master stage and DC blocker just before the limiter, and publishes
// a level per slot for the editor.
//
// What the chain reads comes from two records: the effect parameter block
// (FxParams, every effect setting, written by the mirror pass) and the
// chain's Settings (clocks, tempo, master-stage switches, written by the
// engine's effect stage before each block). Everything else is the chain's
// own state.
//
// Files by job: FxChain.cpp (preparation, the block loop, switching fades),
// FxOrderStore.cpp (the published slot order), FxLatency.cpp (latency and
// the delayed-dry histories), FxSleep.cpp (reset, sleep and idle clocks),
// FxMaster.cpp (master stage, DC blocker, limiter and stereo tail) and
// FxSlots.cpp, the seam between slot ids and processors.
//
// Adding or replacing a processor: its class lives in engine/fx (sound
// shaping) or engine/timefx (time-based effects) and reads its settings from
// FxParams; engine/timefx never includes engine/fx (the chain includes
// both). Give it prepare(rate), reset() and processBlock(left, right, n) and
// keep FxProcessorState's idle flag and level current. Then hook it in
// Processors below and in FxSlots.cpp: dispatch_ (process one block),
// slotContributes_ / slotInnerHot_ (whether the slot changes the signal or still
// rings), resetSlotState_, prepareProcessors_ and resetProcessors_; in
// FxLatency.cpp its latency when it has one; in FxSleep.cpp what it does
// while the chain sleeps (idle flag, clocks that keep running).
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/FxParams.h"
#include "engine/core/Halfband.h"
#include "engine/fx/BinauralShift.h"
#include "engine/fx/FxOrderStore.h"
#include "engine/fx/FxProcessors.h"
#include "engine/fx/StereoTool.h"

namespace vxnode {

class FxChain {
public:
  static constexpr int kNumSlots = FxOrderStore::kNumSlots;
  // Slot ids: one vocabulary for engine, presets, saved state and editor.
  static constexpr int kSlotEq = 0;
  static constexpr int kSlotDist = 1;
  static constexpr int kSlotComp = 2;
  static constexpr int kSlotChorus = 3;
  static constexpr int kSlotDelay = 4;
  static constexpr int kSlotReverb = 5;
  static constexpr int kSlotEmpty = 6;
  static constexpr int kSlotFlanger = 7;
  static constexpr int kSlotPhaser = 8;
  static constexpr int kSlotTremolo = 9;
  static constexpr int kSlotCrush = 10;
  static constexpr int kSlotRing = 11;
  static constexpr int kSlotGran = 12;
  static constexpr int kSlotLimiter = FxOrderStore::kSlotLimiter;
  static constexpr int kSlotStereo = FxOrderStore::kSlotStereo;
  static constexpr int kSlotTransient = 15;
  static constexpr int kSlotWah = 16;
  static constexpr int kSlotGate = 17;
  static constexpr int kSlotFilter = 18;
  using Order = FxOrderStore::Order;
  static constexpr Order kCanonicalOrder = FxOrderStore::kCanonicalOrder;
  // Output of the master stage's saturator for a zero input.
  static constexpr float kTubeBiasOut_ = 0.030594107f;
  static constexpr float kMinTempo = 1.0f;
  static constexpr float kMaxTempo = 999.0f;
  // Shortest block the scratch buffers are sized for at preparation.
  static constexpr int kScratchFrames = 8192;
  // Smallest delayed-dry ring; a ring holds at least twice its latency.
  static constexpr int kMinRing = 2048;

  // What the engine hands the chain before each block.
  struct Settings {
    float tempoBpm = 120.0f;
    float trackedFreqHz = 0.0f;  // the tracked note pitch, for pitch-following effects
    std::uint64_t sampleClock = 0; // frames rendered so far
    std::int64_t onsetAnchor = 0;  // frame of the last global note start
    bool meteringOn = false;       // the editor shows the slot meters
    bool masterStageOn = true;     // the master chain's saturating all-pass stage
    bool dcBlockOn = false;        // the output DC blocker before the limiter
    float binauralHz = 0.0f;       // binaural shift of the master stage
    bool binauralForce = false;
  };

  // The processors, one of every type, in their slot order of declaration.
  struct Processors {
    Distortion distMain;
    MultibandEq eq;
    Distortion distMid;
    Distortion distHigh;
    MultibandSplit3 distSplit;
    std::array<Compressor, 4> comp;
    MultibandSplit3 compSplit;
    Chorus chorus;
    Delay delay;
    Reverb reverb;
    Flanger flanger;
    Phaser phaser;
    Bitcrush crush;
    RingMod ring;
    Granular granular;
    TransientShaper transient;
    AutoWah wah;
    Tremolo tremolo;
    Rotary rotary;
    Gate gate;
    FilterFx filterFx;
    Limiter limiter;
    StereoTool stereo;
  };

  explicit FxChain(int id = 0);
  FxChain(const FxChain&) = delete;
  FxChain& operator=(const FxChain&) = delete;

  int id() const { return id_; }
  double sampleRate() const { return sampleRate_; }
  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  void setTempo(float bpm) {
    settings_.tempoBpm = bpm < kMinTempo ? kMinTempo : (bpm > kMaxTempo ? kMaxTempo : bpm);
  }
  float tempo() const { return settings_.tempoBpm; }
  // Read-only view of the processors (meters, displays, tests).
  const Processors& processors() const { return proc_; }

  // ---- lifecycle and processing (audio thread unless noted) -----------------
  // Sizes everything for a rate and for blocks of up to maxBlock samples
  // (never fewer than kScratchFrames), so that processing never allocates;
  // resets the switching and dry blends.
  void prepare(double rate, int maxBlock = kScratchFrames);
  // Runs the chain on n samples in place; a block longer than the prepared
  // one runs in pieces.
  void process(const FxParams& fx, float* left, float* right, int n);
  // The chain has input this block: it is no longer clean.
  void noteInput() { clean_ = false; }

  // ---- slot switches (audio thread writes; any thread reads) -----------------
  // Switches a slot on or off; a slot that turns on starts from clean state,
  // never with an old tail.
  void switchSlot(int id, bool on);
  bool slotOn(int id) const { return slotBypass_[static_cast<std::size_t>(id)].load(std::memory_order_relaxed) == 0; }
  // Output level of the slot's last processed block (read by the editor).
  float slotLevel(int id) const { return slotLevel_[static_cast<std::size_t>(id)].load(std::memory_order_relaxed); }

  // ---- the order store (UI and loader threads write, the audio thread reads)
  // Publishes a new order; a null, short or invalid one publishes the
  // canonical order. Stereo and then Limiter always end the stored order.
  void setOrder(const int* ids, int count) { order_.set(ids, count); }
  void resetOrderToCanonical() { order_.resetToCanonical(); }
  // The published order (any thread; retries while a writer publishes).
  Order publishedOrder() const { return order_.published(); }
  std::uint32_t orderSequence() const { return order_.sequence(); }
  // The order the last processed block used.
  const Order& lastGoodOrder() const { return order_.lastGood(); }

  // ---- tests of the slots -----------------------------------------------------
  bool allFxBypassed(const FxParams& fx) const;
  // Seconds the time-based effects may still ring after the input stops.
  float silenceHorizonSec(const FxParams& fx) const;

  // ---- latency and delayed-dry histories ----------------------------------------
  int slotLatency(int id) const;
  int getLatencySamples() const;
  // The largest latency a slot, or the whole chain, can report at the
  // prepared rate.
  int maxSlotLatency(int id) const;
  int maxLatencySamples() const;
  // Capacity of a slot's delayed-dry ring (0 until the slot first has a latency).
  int slotRingCapacity(int id) const { return slotRingCap_[static_cast<std::size_t>(id)]; }
  void refreshLatencyParams(const FxParams& fx);
  void feedBypassHistory(const float* left, const float* right, int n);
  // Commits a pending EQ phase mode at a safe point (sleep or idle).
  void commitEqPhase();
  // The compressor's gain reduction for the meter.
  float compressorGrDb() const { return proc_.comp[0].grDb; }

  // ---- reset and sleep ------------------------------------------------------------
  // A full reset when forced or when signal passed since the last one;
  // otherwise only the clocks of the time-based effects restart.
  void reset(bool force);
  // The chain sleeps through n silent samples: processors idle, clocks advance.
  void markChainIdle(int n, const FxParams* fx);
  bool clean() const { return clean_; }
  bool dirty() const { return dirty_; }
  std::uint32_t resyncMask() const { return resyncMask_; }
  float slotGain(int id) const { return slotGain_[static_cast<std::size_t>(id)]; }

  // ---- master tail ------------------------------------------------------------------
  void applyMasterStage(float* left, float* right, int n);
  // The output DC blocker; a non-finite state silences the block.
  void applyDcBlocker(float* left, float* right, int n);
  void clearDcBlocker() { dcState_ = {}; }
  // Previous input and output of the DC blocker, left then right.
  const std::array<float, 4>& dcState() const { return dcState_; }
  void setDcStateForTest(int i, float v) { dcState_[static_cast<std::size_t>(i)] = v; }
  void processLim(const FxParams& fx, float* left, float* right, int n);
  void processStereo(const FxParams& fx, float* left, float* right, int n);

private:
  // FxChain.cpp
  void processPiece_(const FxParams& fx, float* left, float* right, int n);
  void runSlot_(int s, const FxParams& fx, float* left, float* right, int n);
  void initSlotGains_();
  // FxSlots.cpp: the seam between slot ids and processors.
  void prepareProcessors_();
  void resetProcessors_();
  void dispatch_(int s, const FxParams& fx, float* left, float* right, int n);
  bool slotContributes_(int id, const FxParams& fx) const;
  bool slotInnerHot_(int id, const FxParams& fx) const;
  void resetSlotState_(int id);
  // FxLatency.cpp
  void bindDelayedDry_(int s, const float* left, const float* right, int n, int lat);
  // FxSleep.cpp
  void resetUntouchedTimeState_();
  // FxMaster.cpp
  void clearMasterStage_();

  int id_ = 0;
  double sampleRate_ = 44100.0;
  Settings settings_;
  Processors proc_;
  FxOrderStore order_;
  BinauralShiftR binaural_;

  // Per slot: nonzero = switched off; written by the engine with atomic
  // exchanges just before the chain runs.
  std::array<std::atomic<int>, kNumSlots> slotBypass_{};
  std::array<std::atomic<float>, kNumSlots> slotLevel_{};

  // Block state.
  bool clean_ = true;
  bool afterReset_ = false;
  bool dirty_ = false;
  bool wokeFromIdle_ = false;
  bool idleBuffersCleared_ = false;
  long long idleSamples_ = 0;
  std::uint32_t resyncMask_ = 0;
  bool stereoIdle_ = true;
  // Latency switches of the look-ahead and oversampling slots.
  bool limiterEngaged_ = false;
  bool limLatencyOn_ = false;
  bool distLatencyOn_ = false;
  bool compLatencyOn_ = false;
  // Hysteresis states of the distortion's automatic oversampling (single
  // band and three-band), until the distortion slot keeps its own.
  int distAutoOsSingle_ = 0;
  int distAutoOsBands_ = 0;

  // The audible slots of the last block and the reorder mute.
  int activeCount_ = -1;
  std::array<int, kNumSlots> activeSlots_{};
  float outGain_ = 1.0f;

  // Switching fades and delayed-dry histories.
  std::array<float, kNumSlots> slotGain_{};
  bool slotGainsInit_ = false;
  float slotFadeStep_ = 1.0f / 882.0f;
  float dryFadeStep_ = 1.0f / 220.0f;
  std::array<float, kNumSlots> tailBlend_{};
  std::array<float, kNumSlots> dryBlend_{};
  std::array<int, kNumSlots> slotLatency_{};
  // Ring storage is sized at preparation for the slot's largest latency;
  // slotRingCap_ is the part in use.
  std::array<std::vector<float>, kNumSlots> slotRingL_;
  std::array<std::vector<float>, kNumSlots> slotRingR_;
  std::array<int, kNumSlots> slotRingPos_{};
  std::array<int, kNumSlots> slotRingCap_{};
  int zeroRun_ = 0;
  int scratchFrames_ = 0;
  std::vector<float> dryScratchL_;
  std::vector<float> dryScratchR_;
  std::vector<float> idleScratchL_;
  std::vector<float> idleScratchR_;

  // Master stage and DC blocker: six first-order all-pass sections on four
  // lanes (lanes 0 and 1 carry the left channel, 2 and 3 the right), two
  // chains.
  static constexpr int kStageSections = 6;
  static constexpr int kStageLanes = 4;
  using StageChain = std::array<std::array<AllpassSection, kStageLanes>, kStageSections>;
  StageChain stageFirst_{};
  StageChain stageSecond_{};
  float dcCoef_ = 0.99935f;
  std::array<float, 4> dcState_{};
};

// Free ring helpers of the delayed-dry histories.
void bindRingFeed(float* ringL, float* ringR, int cap, int& pos, const float* left, const float* right, int n);
void bindRingFeedDelayed(float* ringL, float* ringR, int cap, int& pos, int delay, const float* left,
                         const float* right, float* outL, float* outR, int n);

// The "Master→" parameter of a slot; -1 for slots without one.
int vxFxMasterParamForSlot(int slot);

} // namespace vxnode
