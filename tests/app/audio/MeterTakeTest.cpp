// The output meter's hand-off: the audio thread accumulates every sub-block
// of the final output, the editor takes it all and leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kUniDrift = 310;

// The meters are fed while an editor shows them.
void editorOpen(OfflineRender& r) { r.plug().dsp().setEditorOpen(true); }

// A played note: the take's peaks and RMS are those of the output itself.
TEST(MeterHandOff, ATakeReadsThePeakAndRmsOfTheOutput) {
  OfflineRender r(kRate, 64);
  editorOpen(r);
  r.plug().GetParam(kUniDrift)->Set(0.0);
  r.noteOn(0, 69);
  r.skip(4800);
  r.plug().takeMasterMeter_();
  const auto out = r.render(9600);
  const VXMeterFrame f = r.plug().takeMasterMeter_();
  EXPECT_EQ(f.frames, 9600);
  EXPECT_FLOAT_EQ(f.peakL, static_cast<float>(testsupport::peak(out.left)));
  EXPECT_FLOAT_EQ(f.peakR, static_cast<float>(testsupport::peak(out.right)));
  EXPECT_NEAR(f.rmsL, testsupport::rms(out.left), 1e-4);
  EXPECT_NEAR(f.rmsR, testsupport::rms(out.right), 1e-4);
  EXPECT_TRUE(f.signal);
  // A take right after a take: nothing accumulated, no correlation.
  const VXMeterFrame empty = r.plug().takeMasterMeter_();
  EXPECT_EQ(empty.frames, 0);
  EXPECT_EQ(empty.peakL, 0.0f);
  EXPECT_EQ(empty.rmsL, 0.0f);
  EXPECT_FALSE(empty.signal);
}

// The output meter and the header's peak meter keep peaks of their own:
// whichever takes first, the other still reads the same peak, and a second
// take of either finds nothing left.
TEST(MeterHandOff, EachMeterSeesEveryPeakWhateverTheOtherTook) {
  OfflineRender r(kRate, 64);
  editorOpen(r);
  r.plug().GetParam(kUniDrift)->Set(0.0);
  r.noteOn(0, 69);
  r.skip(4800);
  for (const bool masterFirst : {true, false}) {
    r.plug().takeMasterMeter_();
    float l = 0.0f, rr = 0.0f;
    r.plug().takeMiniMeter_(l, rr);
    const auto out = r.render(4800);
    const float peakL = static_cast<float>(testsupport::peak(out.left));
    const float peakR = static_cast<float>(testsupport::peak(out.right));
    ASSERT_GT(peakL, 0.01f);
    VXMeterFrame f;
    if (masterFirst) f = r.plug().takeMasterMeter_();
    r.plug().takeMiniMeter_(l, rr);
    if (!masterFirst) f = r.plug().takeMasterMeter_();
    EXPECT_FLOAT_EQ(f.peakL, peakL) << (masterFirst ? "master first" : "peak meter first");
    EXPECT_FLOAT_EQ(f.peakR, peakR) << (masterFirst ? "master first" : "peak meter first");
    EXPECT_FLOAT_EQ(l, peakL) << (masterFirst ? "master first" : "peak meter first");
    EXPECT_FLOAT_EQ(rr, peakR) << (masterFirst ? "master first" : "peak meter first");
    r.plug().takeMiniMeter_(l, rr);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(rr, 0.0f);
  }
}

// The audio side renders on its own thread while the editor takes as fast as
// it can: every frame is counted by exactly one take.
TEST(MeterHandOff, TakesFromAnotherThreadNeverLoseOrDoubleABlock) {
  OfflineRender r(kRate, 64);
  editorOpen(r);
  r.noteOn(0, 60);
  constexpr int kBlocks = 3000;
  std::atomic<bool> done{false};
  long long taken = 0;
  std::thread audio([&] {
    for (int b = 0; b < kBlocks; ++b) r.render(64);
    done.store(true);
  });
  while (!done.load()) taken += r.plug().takeMasterMeter_().frames;
  audio.join();
  taken += r.plug().takeMasterMeter_().frames;
  EXPECT_EQ(taken, 64LL * kBlocks);
}

} // namespace
