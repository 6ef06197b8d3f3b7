// The live input stage: the input mixed into the synth or replacing it, on
// each channel at the input level, and faded with the synth in front of a
// deferred panic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "FakeHost.h"
#include "support/Measure.h"

using enginetest::Rig;
namespace pid = vxnode::pid;

namespace {
enum Mode { kOff, kMix, kReplace };

// Renders `seconds` of a tone at 330 Hz on the left input and one at 550 Hz
// on the right; `beforeBlock` runs before each block with its index.
template <class Before>
void renderWithInput(Rig& rig, double seconds, std::vector<float>& left, std::vector<float>& right, Before beforeBlock) {
  constexpr int kBlock = 64;
  const int frames = static_cast<int>(seconds * rig.host.rate);
  left.clear();
  right.clear();
  std::vector<double> outL(kBlock), outR(kBlock), inL(kBlock), inR(kBlock);
  for (int at = 0; at < frames; at += kBlock) {
    beforeBlock(at / kBlock);
    for (int i = 0; i < kBlock; ++i) {
      const double t = (at + i) / rig.host.rate;
      inL[static_cast<std::size_t>(i)] = 0.25 * std::sin(2.0 * std::numbers::pi * 330.0 * t);
      inR[static_cast<std::size_t>(i)] = 0.125 * std::sin(2.0 * std::numbers::pi * 550.0 * t);
    }
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    rig.front.processBlock(rig.host, ins, outs, kBlock);
    left.insert(left.end(), outL.begin(), outL.end());
    right.insert(right.end(), outR.begin(), outR.end());
  }
}

void setUpInput(Rig& rig, int mode, double level) {
  rig.host.setWithObject(pid::kAudioIn, level, 0.0, 1.0);
  rig.host.params[pid::kAudioInMode] = mode;
  rig.host.params[pid::kVolume] = 7.0; // unity master gain
}
} // namespace

TEST(InputStage, MixAndReplaceCarryEachChannelAtTheInputLevel) {
  struct Case {
    int mode;
    double level;
  };
  for (const Case c : {Case{kOff, 1.0}, Case{kMix, 1.0}, Case{kMix, 0.5}, Case{kReplace, 0.5}, Case{kReplace, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", level " << c.level);
    Rig rig;
    setUpInput(rig, c.mode, c.level);
    std::vector<float> left, right;
    renderWithInput(rig, 0.3, left, right, [](int) {});
    const double rate = rig.host.rate, scale = c.mode == kOff ? 0.0 : c.level;
    EXPECT_NEAR(testsupport::toneAmplitude(left, rate, 330.0, 9600, 4800), 0.25 * scale, 0.01);
    EXPECT_NEAR(testsupport::toneAmplitude(right, rate, 550.0, 9600, 4800), 0.125 * scale, 0.005);
    EXPECT_LT(testsupport::toneAmplitude(left, rate, 550.0, 9600, 4800), 1e-3) << "each channel its own";
    EXPECT_LT(testsupport::toneAmplitude(right, rate, 330.0, 9600, 4800), 1e-3);
  }
}

// The phase-vocoder shift an octave up: its Mix at 0 leaves the input as it
// comes, at 1 only the shifted tone sounds.
TEST(InputStage, ThePitchShiftsMixChoosesBetweenTheInputAndTheShiftedTone) {
  constexpr int kPvShift = 6;
  for (const double mix : {0.0, 1.0}) {
    SCOPED_TRACE(mix);
    Rig rig;
    setUpInput(rig, kPvShift, 1.0);
    rig.host.setWithObject(pid::kPvPitch, 12.0, -24.0, 24.0);
    rig.host.setWithObject(pid::kPvMix, mix, 0.0, 1.0);
    std::vector<float> left, right;
    renderWithInput(rig, 0.5, left, right, [](int) {});
    const double rate = rig.host.rate;
    const double dry = testsupport::toneAmplitude(left, rate, 330.0, 14400, 9600);
    const double shifted = testsupport::toneAmplitude(left, rate, 660.0, 14400, 9600);
    if (mix == 0.0) {
      EXPECT_GT(dry, 0.05);
      EXPECT_LT(shifted, 0.1 * dry);
    } else {
      EXPECT_GT(shifted, 0.02);
      EXPECT_LT(dry, 0.1 * shifted);
    }
  }
}

// The fade in front of a deferred panic takes both channels down alike,
// without a step, to silence, and back up.
TEST(InputStage, APanicFadeTakesBothChannelsDownAlike) {
  Rig rig;
  setUpInput(rig, kMix, 1.0);
  std::vector<float> left, right;
  renderWithInput(rig, 0.4, left, right, [&](int b) {
    if (b == 150) rig.front.requestDeferredPanic();
  });
  const std::size_t from = 150 * 64, to = left.size();
  double lowest = 1.0;
  for (std::size_t i = from; i < to; i += 64) {
    const double l = testsupport::peak(left, i, i + 64) / 0.25, r = testsupport::peak(right, i, i + 64) / 0.125;
    EXPECT_LT(r, 1.02) << "block " << i / 64;
    EXPECT_LT(l, 1.02) << "block " << i / 64;
    lowest = std::min(lowest, r);
  }
  EXPECT_LT(lowest, 0.05) << "the fade reaches silence";
  EXPECT_GT(testsupport::peak(right, to - 64, to), 0.12) << "and comes back";
  EXPECT_LT(testsupport::maxStep(right, from, to), 0.02);
}

// Leaving "Mix" for "Off" fades the monitored input out over 5 ms instead of
// cutting it, and coming back fades it in again.
TEST(InputStage, TheMonitoredInputFadesOutAndInWhenMixIsSwitched) {
  Rig rig;
  setUpInput(rig, kMix, 1.0);
  std::vector<float> left, right;
  renderWithInput(rig, 0.6, left, right, [&](int b) {
    if (b == 151) rig.host.params[pid::kAudioInMode] = kOff;
    if (b == 301) rig.host.params[pid::kAudioInMode] = kMix;
  });
  // Both switches fall near a crest of the 550 Hz tone, where a cut shows.
  const std::size_t off = 151 * 64, on = 301 * 64, fade = 240;
  EXPECT_GT(testsupport::peak(right, off - 64, off), 0.12);
  EXPECT_LT(testsupport::maxStep(right, off - 64, on), 0.02) << "no cut when the mode goes off";
  EXPECT_LT(testsupport::peak(right, off + fade + 64, on), 1e-6) << "silent once faded";
  EXPECT_GT(testsupport::peak(right, off, off + fade / 2), 0.03) << "a fade, not a cut";
  EXPECT_LT(testsupport::maxStep(right, on - 64, right.size()), 0.02) << "no jump when it comes back";
  EXPECT_GT(testsupport::peak(right, right.size() - 64, right.size()), 0.12);
}

// "External SC" hands the live input to every chain's compressors as their
// key; "Internal" takes it back.
TEST(InputStage, AnExternalKeyReachesEveryChainsCompressors) {
  Rig rig;
  setUpInput(rig, kOff, 1.0);
  std::vector<float> left, right;
  for (const int key : {1, 0}) {
    SCOPED_TRACE(key);
    rig.host.params[pid::kCompKey] = key;
    renderWithInput(rig, 0.01, left, right, [](int) {});
    for (int c = 0; c < vxnode::DspCoreRuntime::kNumChains; ++c) {
      const vxnode::CompressorSlot& slot = rig.dsp.fxChain(c).compSlot;
      for (const vxnode::Compressor& comp : slot.comp) {
        EXPECT_EQ(comp.sideL, slot.keyL) << "chain " << c;
        EXPECT_EQ(comp.sideR, slot.keyR) << "chain " << c;
      }
      if (key == 0) {
        EXPECT_EQ(slot.keyL, nullptr) << "chain " << c;
        continue;
      }
      ASSERT_NE(slot.keyL, nullptr) << "chain " << c;
      ASSERT_NE(slot.keyR, nullptr) << "chain " << c;
      // The last block's input: 330 Hz at 0.25 on the left, 550 Hz at 0.125 on the right.
      const double t = (static_cast<double>(left.size()) - 64.0 + 10.0) / rig.host.rate;
      EXPECT_NEAR(slot.keyL[10], 0.25 * std::sin(2.0 * std::numbers::pi * 330.0 * t), 1e-6);
      EXPECT_NEAR(slot.keyR[10], 0.125 * std::sin(2.0 * std::numbers::pi * 550.0 * t), 1e-6);
    }
  }
}
