// The editor tick's step-sequence refresh: after step records change
// wholesale, an LFO in Step shape plays and shows its record's wave, and an
// LFO in another shape keeps its own drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>

#include "framework/plugin/IParam.h"
#include "presets/PartPresets.h"
#include "support/OpenEditor.h"
#include "ui/mod/LfoShapeEditor.h"

namespace {

constexpr int kLfo = 1; // LFO 2
constexpr int kSlot = Corvalith::kFirstLfoWaveSlot + kLfo;
constexpr int kOtherSlot = kSlot + 1; // LFO 3, left at Sine
constexpr int kWave = vxnode::kStepWaveLength;

struct StepEditor : testsupport::OpenEditor {
  void Tick(int n = 3) {
    for (int i = 0; i < n; ++i) {
      testsupport::EditorAudioBlock(*plug);
      plug->OnIdle();
    }
  }
  std::array<float, kWave> SlotWave(int slot) const {
    std::array<float, kWave> w{};
    for (int i = 0; i < kWave; ++i) w[static_cast<std::size_t>(i)] = plug->getWTSample(slot, 0, i);
    return w;
  }
  VXLFODisplay* Display(int slot) const {
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* d = dynamic_cast<VXLFODisplay*>(g->GetControl(i)); d && d->slot == slot && d->tabSelection) return d;
    return nullptr;
  }
  // Writes an LFO preset for LFO kLfo in Step shape, its other settings as
  // they stand, with the given step record; returns its path.
  std::string WriteStepPreset(const vxnode::StepSeq& steps, const char* name) const {
    vxparts::LfoPreset p;
    p.index = kLfo;
    for (int c = 0; c < vxparts::kLfoCols; ++c) {
      const int idx = vxparts::kLfoPrms[kLfo][c];
      p.values.push_back(idx == Corvalith::kLfoShapeParams[kLfo] ? Corvalith::kLfoShapeStep : plug->GetParam(idx)->Value());
    }
    p.steps = steps;
    const std::string path = dir.path() + "/" + name;
    const std::vector<std::uint8_t> bytes = vxparts::encodeLfo(p);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Four steps, the second gliding from the first.
vxnode::StepSeq FourSteps() {
  vxnode::StepSeq s;
  s.count = 4;
  const float v[4] = {-0.5f, 0.75f, 0.25f, -1.0f};
  for (int k = 0; k < 4; ++k) s.values[k] = v[k];
  s.glide[1] = 1;
  return s;
}

} // namespace

// An LFO preset with steps but no drawn wave, loaded over an LFO whose slot
// holds a drawing: without the refresh the slot kept the drawing while the
// shape said Step.
TEST(StepRefresh, AWholesaleStepChangeRebakesOnlyTheStepShapedLfos) {
  StepEditor ed;
  std::array<float, kWave> drawn{};
  for (int i = 0; i < kWave; ++i) drawn[static_cast<std::size_t>(i)] = std::sin(6.2831853f * static_cast<float>(i) / kWave);
  ed.plug->setCustomWave(kSlot, drawn.data(), kWave);
  ed.plug->setCustomWave(kOtherSlot, drawn.data(), kWave);
  ed.Tick();
  ASSERT_EQ(ed.SlotWave(kSlot), drawn);

  const std::string path = ed.WriteStepPreset(FourSteps(), "steps.lfo");
  ASSERT_TRUE(ed.plug->loadLfoPreset(kLfo, path.c_str()));
  ed.Tick();

  const std::array<float, kWave> w = ed.SlotWave(kSlot);
  // The first step holds across the first quarter; the second ramps from the
  // first one's value to its own across the second quarter; the third holds.
  EXPECT_FLOAT_EQ(w[0], -0.5f);
  EXPECT_FLOAT_EQ(w[127], -0.5f);
  for (int j = 128; j < 256; ++j) {
    const float x = static_cast<float>(j) / (kWave - 1) * 4.0f;
    EXPECT_NEAR(w[static_cast<std::size_t>(j)], -0.5f + (x - 1.0f) * 1.25f, 1e-5f) << "sample " << j;
  }
  EXPECT_FLOAT_EQ(w[300], 0.25f);
  EXPECT_FLOAT_EQ(w[511], -1.0f);
  EXPECT_EQ(ed.SlotWave(kOtherSlot), drawn) << "an LFO in Sine shape keeps its drawing";

  VXLFODisplay* d = ed.Display(kSlot);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->steps.count, 4);
  EXPECT_EQ(d->customWave, w) << "the display shows the wave that plays";

  // Opening the editor again refreshes too: a record published without
  // baking reaches the slot at the first tick.
  vxnode::StepSeq two;
  two.count = 2;
  two.values[0] = 0.5f;
  two.values[1] = -0.25f;
  ed.plug->setStepSeqData(kLfo, two);
  ed.Tick();
  EXPECT_EQ(ed.SlotWave(kSlot), w) << "a record alone is not a wholesale change";
  ed.plug->CloseWindow();
  ed.g = ed.plug->OpenWindow(nullptr);
  ed.Tick();
  EXPECT_FLOAT_EQ(ed.SlotWave(kSlot)[0], 0.5f);
  EXPECT_FLOAT_EQ(ed.SlotWave(kSlot)[511], -0.25f);
}

// A damaged LFO preset: step values beyond -1..1, flag bytes other than 0 and
// 1, a ratchet of 9 and a count of 0. The record is read with the state's
// clamps, so the wave the LFO plays stays within -1..1 (it swung to 8 before)
// and the step editor shows the record that plays.
TEST(StepRefresh, ADamagedLfoPresetPlaysItsStepsWithinRange) {
  struct Case {
    int count, expectedCount;
    float first, middle, last; // wave samples 0, 200 and 511
  };
  for (const Case& c : {Case{3, 3, 1.0f, -1.0f, 0.5f}, Case{0, 1, 1.0f, 1.0f, 1.0f}}) {
    StepEditor ed;
    vxnode::StepSeq steps;
    steps.count = c.count;
    steps.values[0] = 8.0f;
    steps.values[1] = -3.0f;
    steps.values[2] = 0.5f;
    steps.gate[1] = 7;
    steps.glide[2] = 5;
    steps.ratchet[0] = 9;
    const std::string path = ed.WriteStepPreset(steps, "damaged.lfo");
    ASSERT_TRUE(ed.plug->loadLfoPreset(kLfo, path.c_str()));
    ed.Tick();

    const std::array<float, kWave> w = ed.SlotWave(kSlot);
    float peak = 0.0f;
    for (float v : w) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f) << "count " << c.count;
    EXPECT_FLOAT_EQ(w[0], c.first);
    EXPECT_FLOAT_EQ(w[200], c.middle);
    EXPECT_FLOAT_EQ(w[511], c.last);

    VXLFODisplay* d = ed.Display(kSlot);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->steps.count, c.expectedCount);
    EXPECT_EQ(d->steps.gate[1], 1);
    EXPECT_EQ(d->steps.glide[2], 1);
    EXPECT_EQ(d->steps.ratchet[0], 4);
  }
}
