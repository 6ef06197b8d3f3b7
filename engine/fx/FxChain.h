#pragma once
// One effect chain of the engine (OSC1, OSC2, OSC3, MINI, SMP, master). It
// holds one instance of every effect type under the nineteen slot ids, runs
// the switched-on slots in the shared order, fades a switched slot in or out
// over 20 ms, keeps the dry signal of latency-bearing slots aligned, mutes and
// fades back in over 60 ms when a reorder changes the order of audible slots,
// runs the master stage and DC blocker just before the limiter, and publishes
// a level per slot for the editor. The engine writes a settings record; the
// rest is the chain's own state. Its sources: FxChain.cpp (preparation,
// processing, slot tests), FxChainOrder.cpp (the order store),
// FxChainLatency.cpp (latency and delayed dry), FxChainReset.cpp (reset and
// sleep), FxChainMaster.cpp (the master tail), FxChainTime.cpp (the
// time-based effects).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/core/BinauralShift.h"
#include "engine/fx/DcBlocker.h"
#include "engine/core/FxParams.h"
#include "engine/fx/FxProcessors.h"
#include "engine/core/Halfband.h"
#include "engine/fx/StereoTool.h"

namespace vxnode {

// What the engine sets on a chain before it runs: the tempo, the tracked
// note, the sample clock and the phrase's onset, the DC blocker and master
// stage switches, the binaural shift, metering, and the per-slot switches
// (nonzero = off, written with atomic exchanges just before the chain runs).
struct FxChainSettings {
  float tempoBpm = 120.0f;
  float trackedFreqHz = 0.0f;
  std::uint64_t sampleClock = 0;
  std::int64_t onsetAnchor = 0;
  bool dcBlockOn = false;
  bool masterStageOn = true;
  // The output DC blocker follows the sampler layer's blockers from this
  // frame of the block on while its input stays within the layer's output
  // (`dcLeadLeft`, `dcLeadRight`, as mixed): a stopped layer's settling
  // answer then passes without a sub-sonic answer of its own.
  int dcLeadFrom = 1 << 30;
  const float* dcLeadLeft = nullptr;
  const float* dcLeadRight = nullptr;
  float binauralAmount = 0.0f;
  bool binauralForce = false;
  bool meteringOn = false;
  std::array<std::atomic<int>, 19> slotBypass{};
};

class FxChain {
public:
  static constexpr int kNumSlots = 19;
  static_assert(sizeof(FxChainSettings::slotBypass) / sizeof(std::atomic<int>) == kNumSlots);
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
  static constexpr int kSlotLimiter = 13;
  static constexpr int kSlotStereo = 14;
  static constexpr int kSlotTransient = 15;
  static constexpr int kSlotWah = 16;
  static constexpr int kSlotGate = 17;
  static constexpr int kSlotFilter = 18;
  using Order = std::array<int, kNumSlots>;
  // Gate, EQ, Filter, Distortion, Compressor, Chorus, Delay, Reverb, (empty),
  // Flanger, Phaser, Tremolo, Bitcrusher, Ring Mod, Granular, Transient, Auto
  // Wah, Stereo, Limiter.
  static constexpr Order kCanonicalOrder = {17, 0, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 14, 13};
  // Output of the master stage's saturator for a zero input.
  static constexpr float kTubeBiasOut = 0.030594107f;
  static constexpr float kMinTempo = 1.0f;
  static constexpr float kMaxTempo = 999.0f;
  // Block the scratch buffers are sized for when the caller names none, and
  // the pieces a chain runs in before its first preparation.
  static constexpr int kScratchFrames = 8192;
  static constexpr int kConstructedFrames = 64;
  // Smallest delayed-dry ring; a ring holds at least twice its latency.
  static constexpr int kMinRing = 2048;

  explicit FxChain(int id = 0);
  FxChain(const FxChain&) = delete;
  FxChain& operator=(const FxChain&) = delete;

  int id() const { return id_; }
  void setTempo(float bpm) { settings.tempoBpm = bpm < kMinTempo ? kMinTempo : (bpm > kMaxTempo ? kMaxTempo : bpm); }
  float tempo() const { return settings.tempoBpm; }

  // ---- lifecycle and processing (audio thread unless noted) -----------------
  // Sizes everything for a rate and for blocks of up to maxBlock samples, so
  // that processing never allocates (longer blocks run in pieces); resets
  // the switching and dry blends.
  void prepare(double rate, int maxBlock = kScratchFrames);
  // Runs the chain on n samples in place; a block longer than the prepared
  // one runs in pieces.
  void process(const FxParams& fx, float* left, float* right, int n);
  // Makes the large memories of the slots in `mask` (a bit per slot id)
  // resident, so that a slot switched on does not fault them in on the audio
  // thread; slots done since the last prepare are skipped. UI thread, while
  // the chain may run.
  void populateSlots(std::uint32_t mask);
  std::uint32_t populatedSlots() const { return populated_.load(std::memory_order_acquire); }

  // ---- the order store (UI and loader threads write, the audio thread reads)
  // Publishes a new order; a null, short or invalid one publishes the
  // canonical order. Stereo and then Limiter always end the stored order.
  void setOrder(const int* ids, int count);
  void resetOrderToCanonical();
  // The published order (any thread; retries while a writer publishes).
  Order publishedOrder() const;
  std::uint32_t orderSequence() const { return orderSeq_.load(std::memory_order_seq_cst); }
  // The order the last processed block used.
  const Order& lastGoodOrder() const { return lastGoodOrder_; }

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

  // ---- reset and sleep ------------------------------------------------------------
  void reset(bool force);
  void resetSlotState(int id);
  void markChainIdle(int n, const FxParams* fx);
  // The master stage's frequency shifter moves on by n frames while the
  // chain itself is not visited (the engine idles after a fast-path block).
  void idleMasterStage(int n);

  // ---- the time-based effects (FxChainTime.cpp) -------------------------------
  // Longest delay time at a rate: 8 s at 48 kHz, 4 s at 96 kHz.
  static float delayMaxSeconds(double rate);
  void processCho(const FxParams& fx, float* left, float* right, int n);
  void processDel(const FxParams& fx, float* left, float* right, int n);
  void processRev(const FxParams& fx, float* left, float* right, int n);
  void processFlg(const FxParams& fx, float* left, float* right, int n);
  // The phaser, then the rotary speaker on the same buffers.
  void processPhs(const FxParams& fx, float* left, float* right, int n);
  void processTrm(const FxParams& fx, float* left, float* right, int n);
  void processRing(const FxParams& fx, float* left, float* right, int n);
  void processGran(const FxParams& fx, float* left, float* right, int n);

  // ---- master tail ------------------------------------------------------------------
  void applyMasterStage(float* left, float* right, int n);
  // The output DC blocker; a non-finite state silences the block.
  void applyDcBlocker(float* left, float* right, int n);
  void processLim(const FxParams& fx, float* left, float* right, int n);
  void processStereo(const FxParams& fx, float* left, float* right, int n);
  // The chain's flags for this block, as the slot runners take them.
  FxSlotContext slotContext() const { return FxSlotContext{afterReset_, wokeFromIdle_, settings.meteringOn}; }

  // ---- what the engine sets and reads ----------------------------------------------
  // The settings the engine writes before the chain runs.
  FxChainSettings settings;
  double sampleRate() const { return sampleRate_; }
  // Output level of a slot in the last processed block (the editor reads it).
  float slotLevel(int id) const { return slotLevel_[static_cast<std::size_t>(id)].load(std::memory_order_relaxed); }
  // Input reached the chain this block: it is no longer clean.
  void markInputActive() { clean_ = false; }
  bool clean() const { return clean_; }
  bool dirty() const { return dirty_; }
  // The output DC blocker's previous input and output, left then right; the
  // engine's silence test reads them and a panic clears them.
  const std::array<float, 4>& dcState() const { return dc_.state(); }
  void clearDcState() { dc_.clear(); }
  std::array<float, 4>& dcStateForTest() { return dc_.stateForTest(); }
  std::uint32_t resyncMask() const { return resyncMask_; }
  float slotGain(int id) const { return slotGain_[static_cast<std::size_t>(id)]; }

  // The processors, in their slot order of declaration.
  DistortionSlot dist;
  EqSlot eqSlot;
  CompressorSlot compSlot;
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
  // Holds back the time-based slots after a phrase's first note.
  OnsetStage onset;

  // Response of the EQ slot's tilt at a frequency, for the display.
  float getEqTiltMagDb(float freq) const { return eqSlot.tiltMagDb(freq); }

  // Master stage: six first-order all-pass sections on four lanes (lanes 0
  // and 1 carry the left channel, 2 and 3 the right), two chains.
  static constexpr int kStageSections = 6;
  static constexpr int kStageLanes = 4;
  using StageChain = std::array<std::array<AllpassSection, kStageLanes>, kStageSections>;

private:
  void resetUntouchedTimeState_();
  void bindDelayedDry_(int s, const float* left, const float* right, int n, int lat);
  bool slotInnerHot_(int id, const FxParams& fx) const;
  bool slotContributes_(int id, const FxParams& fx) const;
  // Time-based effects: audible test, wake bookkeeping, idle clocks, horizon.
  bool slotOff_(int s) const;
  bool timeSlotAudible_(int id, const FxParams& fx) const;
  bool takeWake_(int s);
  bool takeResync_(int s);
  void endTimeBlock_();
  void idleTimeFx_(int n, const FxParams& fx);
  // Whether slot s is on or still fading out.
  bool slotStaysInChain_(int s) const;
  // The bitcrusher and the transient shaper over n samples of silence while
  // the chain sleeps.
  void idleRunOnSilence_(int n, const FxParams& fx, bool crushRuns, bool transientRuns);
  void resetTimeClocks_();
  float timeHorizonSec_(const FxParams& fx) const;
  // Slots whose effect was skipped in the last block, and those run in this one.
  std::uint32_t timeSkipped_ = ~0u;
  // Slots whose memories populateSlots made resident since the last prepare.
  std::atomic<std::uint32_t> populated_{0};
  std::uint32_t ranTime_ = 0;
  bool phaserAsleep_ = true;
  bool rotaryAsleep_ = true;

  Order readOrder_();
  // One copy of the published order; false when a writer was publishing.
  bool tryCopyOrder_(Order& out, std::uint32_t& seq) const;
  void publish_(const Order& order);
  void runSlot_(int s, const FxParams& fx, float* left, float* right, int n);
  void initSlotGains_();
  // A slot the runner would pass over: switched off, faded out, no latency.
  bool settledOff_(int s) const;
  bool granularRecords_() const;
  void restartGranular_();
  void dispatch_(int s, const FxParams& fx, float* left, float* right, int n);
  void processPiece_(const FxParams& fx, float* left, float* right, int n);
  void clearMasterStage_();

  // Chain state: the rate, the DC blocker, the binaural shifter, the slot
  // levels, gains and active list, and the flags of the current block.
  double sampleRate_ = 44100.0;
  StereoDcBlocker dc_;
  BinauralShiftR binaural_;
  std::array<std::atomic<float>, kNumSlots> slotLevel_{};
  float outGain_ = 1.0f;
  bool clean_ = true;
  bool afterReset_ = false;
  bool dirty_ = false;
  bool wokeFromIdle_ = false;
  bool idleBuffersCleared_ = false;
  long long idleSamples_ = 0;
  std::uint32_t resyncMask_ = 0;
  bool limiterEngaged_ = false;
  bool limLatencyOn_ = false;
  bool distLatencyOn_ = false;
  bool compLatencyOn_ = false;
  int activeCount_ = -1;
  std::array<int, kNumSlots> activeSlots_{};
  std::array<float, kNumSlots> slotGain_{};
  bool slotGainsInit_ = false;
  bool stereoIdle_ = true;

  int id_ = 0;

  // Order store: two buffers of atomic ids, the published index and a
  // sequence counter that is odd while a writer publishes. Writers take the
  // writer mutex, so there is one at a time; the audio thread never takes it.
  std::mutex orderWriteMutex_;
  std::array<std::array<std::atomic<int>, kNumSlots>, 2> orderBuf_{};
  std::atomic<int> orderFront_{0};
  std::atomic<std::uint32_t> orderSeq_{0};
  Order lastGoodOrder_ = kCanonicalOrder;
  std::uint32_t lastGoodSeq_ = 0;

  // Switching fades and delayed-dry histories.
  float slotFadeStep_ = 1.0f / 882.0f;
  float dryFadeStep_ = 1.0f / 220.0f;
  std::array<float, kNumSlots> tailBlend_{};
  std::array<float, kNumSlots> dryBlend_{};
  // Samples a re-enabled latency-bearing slot still runs unheard, so that its
  // delay line holds the present signal before the fade brings it in.
  std::array<int, kNumSlots> refillLeft_{};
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

  StageChain stageFirst_{};
  StageChain stageSecond_{};
};

// Free ring helpers of the delayed-dry histories.
void bindRingFeed(float* ringL, float* ringR, int cap, int& pos, const float* left, const float* right, int n);
void bindRingFeedDelayed(float* ringL, float* ringR, int cap, int& pos, int delay, const float* left,
                         const float* right, float* outL, float* outR, int n);

// The "Master→" parameter of a slot; -1 for slots without one.
int vxFxMasterParamForSlot(int slot);

} // namespace vxnode
