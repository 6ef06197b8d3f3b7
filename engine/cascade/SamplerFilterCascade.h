#pragma once
// The three-slot stereo filter cascade on the sampler's output (and on the
// noise-sample path). Each slot runs one of the 25 voice filter models on the
// left and right channel, in lane 0 of the model's eight-lane class, with its
// own fade when switched, drive, dry/wet mix and a click-free model change;
// the slots run in series, in parallel or split (the first before the other
// two in parallel), below 88.2 kHz at twice the rate. With every slot off the
// signal passes unchanged.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxnode {

struct FilterModelBank;

// A two-fold polyphase half-band stage carrying both channels at once:
// lanes 0 and 1 are the left channel's two branches, 2 and 3 the right's.
struct StereoHalfbandStage {
  static constexpr int kSections = 6;
  std::array<std::array<float, 4>, kSections> coef{}, xMem{}, yMem{};
  StereoHalfbandStage();
  void clear();
  // The state a constant input (l, r) settles to.
  void prime(float l, float r);
  void run(float* v);
};

class SamplerFilterCascade {
public:
  static constexpr int kSlots = 3;
  static constexpr float kMaxCutoffHz = 20000.0f;
  static constexpr float kMiddleCHz = 261.62561f;

  SamplerFilterCascade();
  ~SamplerFilterCascade();
  SamplerFilterCascade(const SamplerFilterCascade&) = delete;
  SamplerFilterCascade& operator=(const SamplerFilterCascade&) = delete;

  void prepare(double sampleRate, int maxBlock);
  void process(float* left, float* right, int n);
  void resetSlot_(int slot);

  // Frequency of the note the cutoffs track, handed over by the render before each call (Hz).
  float keyTrackHz = 0.0f;

  // Settings of the three slots F1, F2, F3, written by the parameter mirror
  // at the head of every sub-block and read by the render of that sub-block.
  std::array<bool, kSlots> slotOn{};
  std::array<std::int32_t, kSlots> slotModel{}, slotType{};
  std::array<float, kSlots> slotCutoffHz{kMaxCutoffHz, kMaxCutoffHz, kMaxCutoffHz}, slotRes{}, slotDrive{};
  std::array<std::int32_t, kSlots> slotSlope{};
  std::array<float, kSlots> slotCombFeedback{}, slotCombDamp{}, slotCombCross{};
  std::array<std::int32_t, kSlots> slotCombPolarity{}, slotPhaserPolarity{};
  std::array<float, kSlots> slotSvfMorph{}, slotVowelPos{}, slotFormantY{}, slotMix{1.0f, 1.0f, 1.0f};
  std::int32_t routing = 0; // 0 serial, 1 parallel, 2 split
  std::array<float, kSlots> slotKeyTrack{};   // -1..1
  float keyTrackRefHz = kMiddleCHz;            // the pitch key tracking is relative to

  // Readers for tests.
  float fadeLevel(int slot) const { return fadeLevel_[static_cast<std::size_t>(slot)]; }
  float cutoffSmoothed(int slot) const { return cutoffSmoothed_[static_cast<std::size_t>(slot)]; }
  bool oversampled() const { return !oversampleOff_; }

private:
  void prepareSlotModels_(int s, double modelRate);
  void configure_(int s, FilterModelBank& b, float fc, float r, float d, float da, float svfQ, float bankQ);
  void renderModel_(int s, float* x, int m, int side, float fc, float r, float d, float da, float svfQ, float bankQ);
  void renderCombPair_(int s, float* left, float* right, int m, float fc, float r, float d, float da, float svfQ,
                       float bankQ);

  double sampleRate_ = 44100.0;
  bool oversampleOff_ = false;
  int silentBlocks_ = 0;
  // The last call left its block silent or untouched (or none has run since prepare).
  bool outputSilent_ = true;
  int guardFadeLeft_ = 0, guardFadeLength_ = 0;
  std::int64_t silentInputSamples_ = 0, guardWindowSamples_ = 0;
  float guardRefPeak_ = -1.0f, guardWindowPeak_ = 0.0f;
  std::array<std::int32_t, kSlots> prevModel_{-1, -1, -1};
  std::array<std::int32_t, kSlots> modelXfadeLeft_{};
  int modelXfadeLength_ = 8;
  std::array<float, kSlots> xfadeHoldL_{}, xfadeHoldR_{};
  std::array<float, kSlots> xfadeOffsetL_{}, xfadeOffsetR_{};
  // Share of the dry path on the oversampling delay (0: the input's own timing).
  std::array<float, kSlots> alignMix_{};
  // Wet share of the slot's last block.
  std::array<float, kSlots> wetPrev_{};
  std::array<float, kSlots> driveLastL_{}, driveLastR_{};
  std::array<bool, kSlots> prevEnabled_{};
  std::array<float, kSlots> fadeLevel_{};
  std::array<bool, kSlots> slotOversampleOff_{};
  std::array<float, kSlots> resonanceSmoothed_{}, driveSmoothed_{}, mixSmoothed_{};
  std::array<float, kSlots> combFeedbackSmoothed_{}, combDampSmoothed_{}, combCrossSmoothed_{};
  std::array<bool, kSlots> smoothPrimed_{};
  std::array<float, kSlots> cutoffSmoothed_{};
  float prevNoteHz_ = 0.0f;
  float smoothCoef_ = 0.0f;

  std::vector<float> inL_, inR_, sumL_, sumR_, dryL_, dryR_, os2xL_, os2xR_, alignedInL_, alignedInR_;
  std::array<StereoHalfbandStage, kSlots> osUp_, osDown_, dryAlignUp_, dryAlignDown_;
  std::array<std::array<std::unique_ptr<FilterModelBank>, 2>, kSlots> banks_;
};

} // namespace vxnode
