// Custom unison layouts heard end to end: the editor's tables reach the
// voices through the engine's hand-over, move the detune and pan the copies
// play, glide under a held note without an edge, and the preview reports
// the layout in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/osc/UnisonTables.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;
using vxnode::UnisonTable;

constexpr double kRate = 48000.0;
constexpr int kUnison = 37;      // "Unison"
constexpr int kUniDetune = 383;  // "O1 Uni Det", cents
constexpr int kDetMode = 395;    // "O1 Det Mode"
constexpr int kCustom = 7;
constexpr int kUniDrift = 310;   // "Uni Drift"
constexpr int kUniSpread = 389;  // "O1 Uni Sprd", percent
constexpr int kNote = 57;        // 220 Hz

std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

void setParam(OfflineRender& r, int index, double value) {
  r.plug().GetParam(index)->Set(value);
  r.plug().OnParamChange(index);
}

// Two copies in the custom layout, the pitch held still, at full spread:
// the table's pans reach the channels unblended.
struct CustomPair : OfflineRender {
  CustomPair() : OfflineRender(kRate, 64) {
    setParam(*this, kUniDrift, 0.0);
    setParam(*this, kUniSpread, 100.0);
    setParam(*this, kUnison, 2);
    setParam(*this, kUniDetune, 100.0);
    setParam(*this, kDetMode, kCustom);
  }
  void layout(float cents, float pan) {
    UnisonTable t = UnisonTable::spreadEvenly();
    t.cents[0] = t.cents[1] = cents;
    t.pan[0] = t.pan[1] = pan;
    plug().dsp().unisonTables().set(0, t);
  }
};

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

TEST(CustomUnison, TheTableMovesTheDetuneAndPanTheCopiesPlay) {
  struct Case {
    float cents, pan;
    double hz;       // both copies detuned together: the tone moves
    double leftOverRightDb;
  };
  const double up = 220.0 * std::exp2(1.0 / 12.0), down = 220.0 * std::exp2(-1.0 / 12.0);
  const Case cases[] = {{0.0f, 0.0f, 220.0, 0.0}, {1.0f, -1.0f, up, 6.0}, {-1.0f, 1.0f, down, -6.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cents " + std::to_string(c.cents) + ", pan " + std::to_string(c.pan));
    CustomPair r;
    r.layout(c.cents, c.pan);
    r.noteOn(0, kNote);
    r.skip(static_cast<std::int64_t>(frames(0.3)));
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.5)));
    std::vector<float> mono(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) mono[i] = out.left[i] + out.right[i];
    EXPECT_NEAR(testsupport::dominantFrequency(mono, kRate, 150.0, 300.0), c.hz, 1.0);
    const double balance = db(testsupport::rms(out.left) / testsupport::rms(out.right));
    if (c.leftOverRightDb > 0.0) EXPECT_GT(balance, c.leftOverRightDb);
    else if (c.leftOverRightDb < 0.0) EXPECT_LT(balance, c.leftOverRightDb);
    else EXPECT_NEAR(balance, 0.0, 0.5);
  }
}

// A new table under a held note glides the copies there: no sample step
// stands out of the steady signal's and nothing appears above 3 kHz, where
// the sine's copies carry nothing.
TEST(CustomUnison, SwitchingTablesUnderAHeldNoteLeavesNoClick) {
  CustomPair r;
  r.layout(-1.0f, -1.0f);
  r.noteOn(0, kNote);
  r.skip(static_cast<std::int64_t>(frames(0.3)));
  const StereoBuffer before = r.render(static_cast<std::int64_t>(frames(0.1)));
  r.layout(1.0f, 1.0f);
  const StereoBuffer after = r.render(static_cast<std::int64_t>(frames(0.4)));
  for (std::vector<float> StereoBuffer::*side : {&StereoBuffer::left, &StereoBuffer::right}) {
    // The pan moves each side's level, so a step is measured against the
    // larger of the two settled signals around the switch.
    const double settled = std::max(testsupport::maxStep(before.*side),
                                    testsupport::maxStep(after.*side, frames(0.3), frames(0.4)));
    ASSERT_GT(settled, 0.0);
    EXPECT_LT(testsupport::maxStep(after.*side, 0, frames(0.3)), 1.1 * settled);
    EXPECT_LT(testsupport::bandEnergyDb(after.*side, kRate, 3000.0, kRate / 2, 0, 8192), -95.0);
  }
  // The glide arrives: the tone now sits a semitone up.
  std::vector<float> tail(after.left.end() - static_cast<std::ptrdiff_t>(frames(0.15)), after.left.end());
  EXPECT_NEAR(testsupport::dominantFrequency(tail, kRate, 150.0, 300.0), 220.0 * std::exp2(1.0 / 12.0), 1.5);
}

// The preview shows the layout the voices use: the custom table in the
// custom mode, the computed spread otherwise, and zeros past the count.
TEST(CustomUnison, PreviewFollowsTheModeAndTheTable) {
  CustomPair r;
  setParam(r, kUnison, 3);
  UnisonTable t = UnisonTable::spreadEvenly();
  t.cents = {0.5f, -0.25f, 1.0f};
  t.level = {0.2f, 0.4f, 0.6f};
  r.plug().dsp().unisonTables().set(0, t);
  r.noteOn(0, kNote);
  r.skip(64 * 16);
  const vxnode::UnisonTables::Preview& p = r.plug().dsp().unisonTables().preview(0);
  EXPECT_EQ(p.count.load(), 3);
  EXPECT_FLOAT_EQ(p.cents[1].load(), -0.25f);
  EXPECT_FLOAT_EQ(p.level[2].load(), 0.6f);
  EXPECT_EQ(p.cents[3].load(), 0.0f);
  setParam(r, kDetMode, 0);
  r.skip(64 * 16);
  EXPECT_EQ(p.count.load(), 3);
  // Standard spacing: a centre copy and two copies on either side.
  EXPECT_EQ(p.cents[0].load(), 0.0f);
  EXPECT_NEAR(p.cents[1].load(), -p.cents[2].load(), 1e-6f);
  EXPECT_GT(std::fabs(p.cents[1].load()), 0.1f);
}

} // namespace
