#pragma once
// The three voice filters of a voice core and everything around them: the
// per-slot settings with model switching, binds and routing with their change
// fades, the per-sample smoothing and coefficient pushes, and the filter stage
// that runs the four source groups through the filters in serial, parallel or
// split routing, at the base rate or 2x oversampled, with drive, clamp, mix and
// the click-free hand-over after a switch. Which model class runs for a model
// id is FilterModelBank's business. One instance belongs to one core and
// runs on the thread that renders it. It is large (every model class for every
// filter, group and side): allocate it with its core.
#include "engine/filters/FilterDrive.h"
#include "engine/filters/FilterModelBank.h"
#include "engine/filters/PolyHalfband2x.h"

#include <cstdint>
#include <memory>

namespace vxnode {

// Everything of one filter on one source group.
struct FilterGroupUnit {
  FilterModelBank side[2]; // left, right
  F8 heldOut[2];
  FilterDriveMemory drive[2];
  std::uint32_t bankRetuneMask = 0xFFu;
  bool bankStereoSeen = false;
  // Inside a block: whether the sides may still be tested for a mono input,
  // and whether the right side runs nothing and takes the left's output.
  bool mirrorArmed = false;
  bool rightMirrored = false;
  PolyHalfband2x<12> hbWetUpL, hbWetUpR, hbWetDownL, hbWetDownR;
  PolyHalfband2x<12> hbDryUpL, hbDryUpR, hbDryDownL, hbDryDownR;

  void clearHalfbands();
  void clearHalfbandLane(int lane);
};

// The smoothing state of one filter's lanes that the idle probe compares, in snapshot order.
struct FilterLaneSmooth {
  float driveLane[8] = {};
  float driveComputedAt[8] = {};
  float drivePreGain[8] = {};
  float driveMakeup[8] = {};
  float driveBlend[8] = {};
  float drivePushed[8] = {};
  float cutL[8] = {};
  float cutLogL[8] = {};
  float cutSeenL[8] = {};
  float cutLogTargetL[8] = {};
  float cutPushedL[8] = {};
  float resLane[8] = {};
  float resPushed[8] = {};
  float envAmt[8] = {};
  float crossFm[8] = {};
};

// What the stage reads of the rest of its voice core. Null pointers read as silence and zeros.
struct FilterCoreLinks {
  static constexpr int kModDestinations = 278;
  const std::uint8_t* laneSounding = nullptr;        // [8]
  const float (*filterEnvOut)[3] = nullptr;          // [8][3]
  const float (*modCentre)[8] = nullptr;             // [278][8]
  const float (*modLeft)[8] = nullptr;
  const float (*modRight)[8] = nullptr;
  const std::uint8_t* modDestUsed = nullptr;         // [278]
  void (*usageChanged)(void* context) = nullptr;     // the modulation's usage rescan
  void* usageContext = nullptr;
};

class PolyFilterStage {
public:
  static constexpr int kFilters = 3;
  static constexpr int kGroups = 4;
  static constexpr int kNoiseGroup = 3;
  static constexpr float kHighRateHz = 88199.0f;
  static constexpr int kConstructXfade = 72;
  static constexpr int kConstructFadeOut = 96;
  static constexpr int kConstructFadeIn = 384;
  static constexpr int kFltCutDstOfF_[kFilters] = {3, 8, 10};
  static constexpr int kFltXfmSrcOfF_[kFilters] = {1, 0, 1};

  PolyFilterStage();
  PolyFilterStage(const PolyFilterStage&) = delete;
  PolyFilterStage& operator=(const PolyFilterStage&) = delete;

  FilterCoreLinks links;

  // ---- core lifecycle ----
  void prepare(double rate);
  void reset();
  void panicShared();
  // A note start on a lane: a lane that was silent starts from cleared filter
  // state; a silent core commits pending binds and routing first; a hard start snaps the lane's values.
  void noteStartLane(int lane, bool laneWasSilent, bool coreWasSilent, bool hard);

  // ---- per-block settings (audio thread, between renders) ----
  void setFilterMode(int slot, int mode);
  void setFilterModel(int slot, int model);
  void setFilterSlope24(int slot, bool on);
  void setFilterSvfMorph(int slot, float position);
  void setFilterFormantVowel(int slot, float vowel);
  void setFilterFormantOpen(int slot, float open);
  void setFilterActive(int slot, bool on);
  // Comb and phaser slot parameters of the patch.
  void setFilterComb(int slot, float feedback, float damp, float cross, bool negativePolarity);
  void setFilterPhaserInvert(int slot, bool invert);
  // The setters above write a value into the slot's banks only when it moved;
  // after this they write the next values whether they moved or not.
  void forgetWritten_(int slot);
  // Requested binds of a source group and the requested routing: applied at once on a silent core, else faded.
  void requestGroupBinds(int group, const bool wanted[kFilters]);
  void requestRouting(int routing);
  void updateLin1xAll_();

  // ---- per sample, inside the core's tick ----
  // The held sound's common case (every slot idle, nothing to hand over)
  // is tested inline, so it costs the tick no call.
  void tickFilterSmoothing_() {
    if (!stereoChanged && !laneSnapAny && allIdle_ && idleEdits_ == allIdleEdits_ && !lfoStereo && !modStereo) return;
    smoothSlots_();
  }
  // Change fades, the group loop and the fade gains, in place on the four stereo groups.
  // noiseBypass: the noise group plays a loaded noise sample and is never filtered.
  void tickStage(F8* left, F8* right, bool noiseBypass) {
    if (allIdle_ && !changeFadeRunning && filterRouting == 0 && !noiseBypass) return tickPlanned_(left, right);
    tickStageFull_(left, right, noiseBypass);
  }
  // True when no change fade runs and every bound group sleeps with an input
  // too quiet to wake it: the stage then leaves its input as it is.
  bool stageAsleep_(const F8* left, const F8* right, bool noiseBypass) const;

  // ---- per block ----
  void beginBlock();
  void endBlock();

  // ---- the stage's own steps ----
  void filterStageOne_(int f, int g, F8& left, F8& right, bool applyMix);
  void alignDryOs2_(int f, int g, F8& left, F8& right);
  void runFilterStage_(int f, int g, F8& left, F8& right);
  void flushSacredSrc_(int f, int g);
  void processGroup_(int g, F8& left, F8& right);
  // The per-filter step of a mono input through matching sides: the left side alone.
  void filterMirrored_(int f, int g, F8& left, F8& right, bool applyMix);

  // ---- slot operations ----
  void commitFilterModel_(int f, int model);
  void applyPendingBind_(int g);
  void applyPendingRoute_();
  void resetFilterSlotSrc_(int f, int g);
  void resetFilterLaneModel_(int f, int g, int model, int lane);
  void applyLin1x_(int f, bool at1x);
  void armSwitchXfade_(int f);
  void pushCutoffLaneL_(int f, int l, float c);
  void pushCutoffLaneR_(int f, int l, float c);
  void pushQLane_(int f, int l);
  bool fltInputsInvariant_(int f) const;

  FilterGroupUnit& unit(int f, int g) { return *units_[f][g]; }
  const FilterGroupUnit& unit(int f, int g) const { return *units_[f][g]; }
  bool anyLaneSounding() const;

  // ---- per filter ----
  std::int32_t filterModel[kFilters] = {};
  std::int32_t filterMode[kFilters] = {-1, -1, -1};
  bool slope24Wanted[kFilters] = {};
  bool slope24[kFilters] = {};
  bool filterActive[kFilters] = {true, false, false};
  bool oversamplingOff[kFilters] = {};
  std::int32_t switchXfadeLeft[kFilters] = {};
  std::int32_t switchXfadeLen[kFilters] = {kConstructXfade, kConstructXfade, kConstructXfade};
  float switchXfadeStep[kFilters] = {1.0f / kConstructXfade, 1.0f / kConstructXfade, 1.0f / kConstructXfade};
  std::int32_t modeFannedOut[kFilters] = {-1, -1, -1};
  bool modeApplied[kFilters] = {};
  // What the per-block setters last wrote into every bank of a slot, so a
  // value that stands is not written into all of them again. `valid` is
  // false until a first write and after anything that may rewrite a bank.
  struct SlotWritten {
    float morph = 0.0f;
    float comb[3] = {};
    std::uint8_t combNegative = 0;
    std::uint8_t slope24 = 0;
    std::uint8_t phaserInvert = 0;
    bool morphValid = false, combValid = false, slopeValid = false, phaserValid = false;
  };
  SlotWritten written_[kFilters];
  float filterLevel[kFilters] = {1.0f, 0.0f, 0.0f};
  float filterMix[kFilters] = {1.0f, 1.0f, 1.0f};
  float filterDrive[kFilters] = {};   // the slot's drive setting 0..1
  float driveAmount[kFilters] = {};
  FilterDriveInputs driveIn[kFilters];
  bool driveFullyBlended[kFilters] = {};
  std::int32_t driveComputedModel[kFilters] = {-1, -1, -1};
  FilterLaneSmooth lane[kFilters];
  float cutTargetL[kFilters][8] = {};
  float cutTargetR[kFilters][8] = {};
  float cutR[kFilters][8] = {};
  float cutLogR[kFilters][8] = {};
  float cutSeenR[kFilters][8] = {};
  float cutLogTargetR[kFilters][8] = {};
  float cutPushedR[kFilters][8] = {};
  float envAmtTarget[kFilters][8] = {};
  float crossFmTarget[kFilters][8] = {};
  float resTarget[kFilters][8] = {};
  float driveTarget[kFilters][8] = {};
  float baseCutTarget[kFilters] = {1000.0f, 1000.0f, 1000.0f};
  float baseCut[kFilters] = {1000.0f, 1000.0f, 1000.0f};
  float baseCutLog[kFilters] = {};
  float baseCutSeen[kFilters] = {};
  float baseCutLogTarget[kFilters] = {};
  float baseCutMark[kFilters] = {};
  float baseResTarget[kFilters] = {0.707f, 0.707f, 0.707f};
  float baseRes[kFilters] = {0.707f, 0.707f, 0.707f};
  float baseResMark[kFilters] = {};
  float bankCutL[kFilters][8] = {};
  float bankCutR[kFilters][8] = {};
  float bankRes[kFilters][8] = {};
  float bankMix[kFilters] = {1.0f, 1.0f, 1.0f};
  bool filterIdle[kFilters] = {};
  bool idleProbed[kFilters] = {};
  bool idleActive[kFilters] = {};
  std::int32_t idleModel[kFilters] = {};

  // ---- per source group ----
  bool bindFlagsWanted[kGroups][kFilters] = {{true}, {true}, {true}, {}};
  bool bindFlags[kGroups][kFilters] = {{true}, {true}, {true}, {}};
  bool bindPending[kGroups] = {};
  std::int32_t bindFadeLeft[kGroups] = {};
  std::int32_t groupSilentRun[kGroups] = {};
  bool groupIdle[kGroups] = {};

  // ---- per core ----
  std::int32_t filterRouting = 0;
  std::int32_t routingWanted = 0;
  bool routePending = false;
  std::int32_t routeFadeLeft = 0;
  bool changeFadeRunning = false;
  std::int32_t changeFadeOut = kConstructFadeOut;
  std::int32_t changeFadeIn = kConstructFadeIn;
  std::int32_t qualityLevel = 2;
  bool highRate = false;
  double sampleRate = 44100.0;
  float cutSmoothCoef = 0.0f;
  float driveSmoothCoef = 0.0012f;
  float resSmoothCoef = 0.0f;
  float filterLevelCoef = 0.0021f;
  bool laneSnap[8] = {};
  bool laneSnapAny = false;
  bool idleProbeOn = false;
  bool lfoStereo = false;
  bool modStereo = false;
  bool stereoChanged = false;

private:
  struct FltSnap_ {
    FilterLaneSmooth lanes;
    float scalars[9];
    std::int32_t driveComputedModel;
    std::int32_t switchXfadeLeft;
    bool driveFullyBlended;
  };
  FltSnap_ idleSnap_[kFilters];
  // What a slot's smoothing read when its probe found it idle: the targets,
  // the modulation of its cutoff, the filter envelope outputs its cutoff
  // follows (its own and the cross modulation's) and the coefficients. A
  // block that finds them standing, and the slot as its snapshot holds it,
  // keeps the slot idle without probing it again.
  struct IdleInputs_ {
    float cutL[8], cutR[8], res[8], drive[8], envAmt[8], crossFm[8], cutMod[8];
    float envOut[8], crossFmOut[8];
    float baseCut, baseRes;
    float coefs[4];
  };
  IdleInputs_ idleInputs_[kFilters] = {};
  // The slot was idle at the last block's end under idleInputs_.
  bool idleCarried_[kFilters] = {};
  // Set by a smoothing tick that found every slot idle; holds while the
  // count of edits to what the idle tests read stays where it was.
  bool allIdle_ = false;
  std::uint32_t idleEdits_ = 0;
  std::uint32_t allIdleEdits_ = 0;

  // Each unit is about 200 kB; they live on the heap, made once with the stage.
  std::unique_ptr<FilterGroupUnit> units_[kFilters][kGroups];

  bool stereoCutoff_() const { return lfoStereo || modStereo; }
  // The out-of-line parts of the per-sample calls above.
  void smoothSlots_();
  void tickPlanned_(F8* left, F8* right);
  void tickStageFull_(F8* left, F8* right, bool noiseBypass);
  bool mirrorPath_(int f) const;
  static bool sidesMatch_(const FilterGroupUnit& u);
  static void levelRightSide_(FilterGroupUnit& u);
  void usageChanged_() {
    if (links.usageChanged != nullptr) links.usageChanged(links.usageContext);
  }
  void invalidatePushCaches_(int f);
  void pushCutoffSides_(int f, int l, float c, int firstSide, int lastSide);
  void distributeMode_(int f, int mode, float morphPos, bool morphOnly);
  void fanOutSlope_(int f, bool effective);
  void snapLanes_();
  void smoothSlot_(int f);
  void smoothLaneCutoff_(float target, float& cut, float& cutLog, float& seen, float& logTarget) const;
  float modulatedCutoff_(int f, int l, float cut, const float (*acc)[8]) const;
  void computeDriveValues_(int f);
  void handOverDrive_(int f);
  FltSnap_ takeSnap_(int f) const;
  // Slot f was idle at the last block's end and stands as it was then.
  bool idleStands_(int f) const;
  float rampGain_(std::int32_t& count, bool pending, int group);
  void requestFade_(std::int32_t& count, bool& pending);
  void prepareModelRates_(int f);
  template <class Fn> void forEachSide_(int f, Fn&& fn);
};

} // namespace vxnode
