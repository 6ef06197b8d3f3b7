#pragma once
// The three-slot filter cascade on the sampler output. With every slot off
// it passes the signal through unchanged.
#include <array>
#include <cstdint>

namespace vxnode {

class SamplerFilterCascade {
public:
  static constexpr int kSlots = 3;
  static constexpr float kMaxCutoffHz = 20000.0f;
  static constexpr float kMiddleCHz = 261.62561f;
  void prepare(double sampleRate, int maxBlock) {
    sampleRate_ = sampleRate;
    (void)maxBlock;
  }
  void process(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }
  void resetSlot_(int slot) { (void)slot; }

  // Key-tracking frequency handed over by the render before each call (Hz).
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

private:
  double sampleRate_ = 44100.0;
};

} // namespace vxnode
