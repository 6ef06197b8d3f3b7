// The live input stage: the input mixed into the synth or replacing it, on
// each channel at the input level, and playing on through the fade in front
// of a deferred panic.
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

// The fade in front of a deferred panic silences what the engine played;
// the monitored input plays on through it, both channels at their level,
// without a step.
TEST(InputStage, APanicFadeLeavesTheMonitoredInputAsItComes) {
  Rig rig;
  setUpInput(rig, kMix, 1.0);
  std::vector<float> left, right;
  renderWithInput(rig, 0.4, left, right, [&](int b) {
    if (b == 150) rig.front.requestDeferredPanic();
  });
  const std::size_t from = 150 * 64, to = left.size();
  double lowest = 1.0;
  // Windows longer than a period of either tone.
  for (std::size_t i = from; i + 256 <= to; i += 64) {
    const double l = testsupport::peak(left, i, i + 256) / 0.25, r = testsupport::peak(right, i, i + 256) / 0.125;
    EXPECT_LT(r, 1.02) << "frame " << i;
    EXPECT_LT(l, 1.02) << "frame " << i;
    lowest = std::min({lowest, l, r});
  }
  EXPECT_GT(lowest, 0.95) << "no dip at the panic";
  EXPECT_LT(testsupport::maxStep(right, from, to), 0.02);
}

// Past their latency and fade-in, the pitch corrector and the phase vocoder
// at Mix 0 give back the mono input (both channels' mean) at the input
// level and the master volume, the same on both channels.
TEST(InputStage, AShifterAtMixZeroGivesTheMonoInputAtItsLevelAndTheVolume) {
  constexpr int kHardTune = 5, kPvShift = 6;
  const struct {
    int mode, mixParam;
  } kCases[] = {{kHardTune, pid::kPsolaMix}, {kPvShift, pid::kPvMix}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    Rig rig;
    setUpInput(rig, c.mode, 0.5);
    rig.host.params[pid::kVolume] = 3.5; // master gain 0.25
    rig.host.setWithObject(c.mixParam, 0.0, 0.0, 1.0);
    std::vector<float> left, right;
    renderWithInput(rig, 0.5, left, right, [](int) {});
    const double rate = rig.host.rate, gain = 0.5 * 0.25;
    // The mono of 0.25 at 330 Hz on the left and 0.125 at 550 Hz on the right.
    EXPECT_NEAR(testsupport::toneAmplitude(left, rate, 330.0, 14400, 9600), 0.125 * gain, 0.1 * 0.125 * gain);
    EXPECT_NEAR(testsupport::toneAmplitude(left, rate, 550.0, 14400, 9600), 0.0625 * gain, 0.1 * 0.0625 * gain);
    EXPECT_EQ(left, right);
  }
}

// Leaving "Mix" for "Off" fades the monitored input out over 5 ms instead of
// cutting it, and coming back fades it in again; at a lower master volume
// the fade starts from the level Mix played at, and so at a lower input level.
TEST(InputStage, TheMonitoredInputFadesOutAndInWhenMixIsSwitched) {
  const struct {
    double volume, level, gain;
  } kCases[] = {{7.0, 1.0, 1.0}, {3.5, 1.0, 0.25}, {7.0, 0.5, 0.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", level " << c.level);
    Rig rig;
    setUpInput(rig, kMix, c.level);
    rig.host.params[pid::kVolume] = c.volume;
    std::vector<float> left, right;
    renderWithInput(rig, 0.6, left, right, [&](int b) {
      if (b == 151) rig.host.params[pid::kAudioInMode] = kOff;
      if (b == 301) rig.host.params[pid::kAudioInMode] = kMix;
    });
    // Both switches fall near a crest of the 550 Hz tone, where a cut shows.
    const std::size_t off = 151 * 64, on = 301 * 64, fade = 240;
    const double g = c.gain;
    EXPECT_GT(testsupport::peak(right, off - 64, off), 0.12 * g);
    EXPECT_LT(testsupport::maxStep(right, off - 64, on), 0.02 * g) << "no cut when the mode goes off";
    EXPECT_LT(testsupport::peak(right, off + fade + 64, on), 1e-6) << "silent once faded";
    EXPECT_GT(testsupport::peak(right, off, off + fade / 2), 0.03 * g) << "a fade, not a cut";
    EXPECT_LT(testsupport::peak(right, off, on), 0.126 * g) << "the fade starts at the level Mix played at";
    EXPECT_LT(testsupport::maxStep(right, on - 64, right.size()), 0.02 * g) << "no jump when it comes back";
    EXPECT_GT(testsupport::peak(right, right.size() - 64, right.size()), 0.12 * g);
  }
}

namespace {
// The tone renderWithInput plays on each input channel.
double inputTone(bool left, std::size_t i, double rate) {
  const double t = static_cast<double>(i) / rate;
  return left ? 0.25 * std::sin(2.0 * std::numbers::pi * 330.0 * t) : 0.125 * std::sin(2.0 * std::numbers::pi * 550.0 * t);
}
// The gain that best fits `out` to `expected` from `from` on, and the
// largest distance left once that gain is applied.
struct Fit {
  double gain, worst;
};
Fit fitTo(const std::vector<float>& out, const std::vector<double>& expected, std::size_t from) {
  double oe = 0.0, ee = 0.0;
  for (std::size_t i = from; i < out.size(); ++i) {
    oe += out[i] * expected[i];
    ee += expected[i] * expected[i];
  }
  const double gain = oe / ee;
  double worst = 0.0;
  for (std::size_t i = from; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - gain * expected[i]));
  return {gain, worst};
}
} // namespace

// LPC cross-synthesis at Mix 0 gives back the mono input, the mean of both
// channels, at the input level and the master volume, sample for sample and
// the same on both channels, whichever carrier is chosen.
TEST(InputStage, LpcAtMixZeroGivesTheMeanOfBothInputChannels) {
  constexpr int kLpc = 7;
  for (const int carrier : {0, 1, 2}) { // Synth, Noise, Buzz
    SCOPED_TRACE(carrier);
    Rig rig;
    setUpInput(rig, kLpc, 0.5);
    rig.host.params[pid::kVolume] = 3.5; // master gain 0.25
    rig.host.params[pid::kLpcCarrier] = carrier;
    rig.host.setWithObject(pid::kLpcMix, 0.0, 0.0, 1.0);
    std::vector<float> left, right;
    renderWithInput(rig, 0.3, left, right, [](int) {});
    std::vector<double> mono(left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
      mono[i] = 0.5 * (inputTone(true, i, rig.host.rate) + inputTone(false, i, rig.host.rate));
    const Fit fit = fitTo(left, mono, 4800);
    EXPECT_NEAR(fit.gain, 0.5 * 0.25, 0.01 * 0.125) << "input level times master gain";
    EXPECT_LT(fit.worst, 1e-4) << "the mean of the two channels, not another mix of them";
    EXPECT_EQ(left, right);
  }
}

// The vowel filter at Mix 0 passes each channel as it comes, at the input
// level and the master volume, on every sample of every sub-block.
TEST(InputStage, TheVowelFilterAtMixZeroPassesEachChannelAtItsLevelAndTheVolume) {
  constexpr int kKlatt = 8;
  Rig rig;
  setUpInput(rig, kKlatt, 0.5);
  rig.host.params[pid::kVolume] = 3.5; // master gain 0.25
  rig.host.setWithObject(pid::kKlattMix, 0.0, 0.0, 1.0);
  std::vector<float> left, right;
  renderWithInput(rig, 0.3, left, right, [](int) {});
  for (const bool isLeft : {true, false}) {
    SCOPED_TRACE(isLeft ? "left" : "right");
    std::vector<double> tone(left.size());
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = inputTone(isLeft, i, rig.host.rate);
    const Fit fit = fitTo(isLeft ? left : right, tone, 4800);
    EXPECT_NEAR(fit.gain, 0.5 * 0.25, 0.01 * 0.125);
    EXPECT_LT(fit.worst, 1e-4);
  }
}

// A change of the master volume reaches the input's share over the same
// short glide the synth takes, not as a jump: in "Replace" a drop from full
// gain to a quarter at a crest of the input leaves no step.
TEST(InputStage, TheInputGlidesToANewMasterVolume) {
  Rig rig;
  setUpInput(rig, kReplace, 1.0);
  std::vector<float> left, right;
  renderWithInput(rig, 0.4, left, right, [&](int b) {
    if (b == 151) rig.host.params[pid::kVolume] = 3.5; // master gain 0.25
  });
  const std::size_t at = 151 * 64;
  EXPECT_GT(testsupport::peak(right, at - 256, at), 0.12);
  EXPECT_LT(testsupport::maxStep(right, at - 64, right.size()), 0.02) << "no jump at the change";
  EXPECT_NEAR(testsupport::peak(right, right.size() - 256, right.size()), 0.125 * 0.25, 0.002);
}

// Switching between "Off" and "Replace" fades the output out and in again
// instead of cutting the input in or out at full level.
TEST(InputStage, SwitchingToOrFromReplaceFadesInsteadOfCutting) {
  const struct {
    int from, to;
  } kCases[] = {{kOff, kReplace}, {kReplace, kOff}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    Rig rig;
    setUpInput(rig, c.from, 1.0);
    std::vector<float> left, right;
    renderWithInput(rig, 0.4, left, right, [&](int b) {
      if (b == 151) rig.host.params[pid::kAudioInMode] = c.to;
    });
    // The switch falls near a crest of the 550 Hz tone on the right, where a cut shows.
    const std::size_t at = 151 * 64;
    const double before = c.from == kReplace ? 0.12 : 0.0, after = c.to == kReplace ? 0.12 : 0.0;
    EXPECT_GE(testsupport::peak(right, at - 256, at), before);
    EXPECT_LT(testsupport::maxStep(right, at - 64, right.size()), 0.02) << "no cut at the switch";
    EXPECT_GE(testsupport::peak(right, right.size() - 256, right.size()), after);
    if (c.to == kOff) {
      EXPECT_LT(testsupport::peak(right, at + 960, right.size()), 1e-6) << "silent after the fade";
    }
  }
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

namespace {
// Renders a sung C4 for `sung` seconds and then `tail` seconds of `breath`
// (peak 0.04 noise, or silence) into the input; returns the seconds the
// engine kept a key down after the singing stopped.
double heldAfterSinging(Rig& rig, double sung, double tail, bool breath) {
  constexpr int kBlock = 64;
  const double rate = rig.host.rate;
  std::vector<double> outL(kBlock), outR(kBlock), in(kBlock);
  double phase = 0.0, lastHeld = 0.0;
  std::uint32_t x = 0x1234567u;
  const int frames = static_cast<int>((sung + tail) * rate);
  for (int at = 0; at < frames; at += kBlock) {
    for (int i = 0; i < kBlock; ++i) {
      const double t = (at + i) / rate;
      double s = 0.0;
      if (t < sung) {
        phase += 2.0 * std::numbers::pi * 261.6256 / rate;
        for (int h = 1; h <= 6; ++h) s += 0.2 * std::sin(h * phase) / h;
      } else if (breath) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = 0.04 * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
      }
      in[static_cast<std::size_t>(i)] = s;
    }
    double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {outL.data(), outR.data()};
    rig.front.processBlock(rig.host, ins, outs, kBlock);
    if (rig.dsp.globalEnvHoldCount() > 0) lastHeld = (at + kBlock) / rate;
  }
  return lastHeld - sung;
}
} // namespace

// In the vocoder a tracked note is held through a quiet tail for up to
// 0.35 s while the input's level stays at the voiced gate, the gate as its
// route moves it; a gate of 0 holds it the whole time, even once the level
// has fallen to nothing in silence.
TEST(InputStage, TheVocoderHoldsATrackedNoteWhileTheLevelStaysAtTheVoicedGate) {
  constexpr int kVocoder = 4, kMacro1Source = 12, kVoicedGateDest = 295;
  struct Case {
    const char* what;
    double gate, envMs;
    float route; // lifts the gate by route x 0.2
    bool breath;
    double minHold, maxHold;
  } cases[] = {
      {"gate 0, silence after the note", 0.0, 1.0, 0.0f, false, 0.3, 0.45},
      {"a breath above the gate", 0.005, 80.0, 0.0f, true, 0.3, 0.45},
      {"a route lifts the gate above the breath", 0.005, 80.0, 0.25f, true, 0.0, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.host.params[pid::kAudioInMode] = kVocoder;
    rig.host.setWithObject(pid::kYinThreshold, 0.15, 0.05, 0.5);
    rig.host.setWithObject(pid::kYinEnvSmooth, c.envMs, 1.0, 200.0);
    rig.host.setWithObject(pid::kYinPitchGlide, 0.0, 0.0, 500.0);
    rig.host.setWithObject(pid::kYinJitter, 60.0, 0.0, 200.0);
    rig.host.setWithObject(pid::kYinVoicedGate, c.gate, 0.0, 0.2);
    if (c.route > 0.0f) {
      rig.host.params[46] = 1.0; // macro 1
      rig.dsp.extraRoutes().add(kMacro1Source, kVoicedGateDest, c.route);
    }
    const double held = heldAfterSinging(rig, 0.6, 0.8, c.breath);
    EXPECT_GE(held, c.minHold);
    EXPECT_LE(held, c.maxHold);
  }
}

// In "PitchTrack" the sung level sets the velocity of the note it plays:
// 0.2 at the quietest, rising four times as fast as the tracked level and
// full from a level of 0.2 on. A sine's level is its peak, less the ripple
// of the 80 ms follower between two of its peaks (about 6% at 220 Hz).
TEST(InputStage, ATrackedNotesVelocityFollowsTheSungLevel) {
  constexpr int kPitchTrack = 3, kBlock = 64, kA3 = 57;
  struct Case {
    double amplitude;
    float low, high;
  } cases[] = {
      {0.01, 0.2f + 4.0f * 0.0094f, 0.2f + 4.0f * 0.01f},
      {0.05, 0.2f + 4.0f * 0.047f, 0.2f + 4.0f * 0.05f},
      {0.12, 0.2f + 4.0f * 0.113f, 0.2f + 4.0f * 0.12f},
      {0.5, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amplitude);
    Rig rig;
    rig.host.params[pid::kAudioInMode] = kPitchTrack;
    rig.host.setWithObject(pid::kYinThreshold, 0.15, 0.05, 0.5);
    rig.host.setWithObject(pid::kYinEnvSmooth, 80.0, 1.0, 200.0);
    rig.host.setWithObject(pid::kYinPitchGlide, 0.0, 0.0, 500.0);
    rig.host.setWithObject(pid::kYinJitter, 60.0, 0.0, 200.0);
    rig.host.setWithObject(pid::kYinVoicedGate, 0.005, 0.0, 0.2);
    std::vector<double> outL(kBlock), outR(kBlock), in(kBlock);
    float velocity = -1.0f;
    for (int at = 0; at < static_cast<int>(0.5 * rig.host.rate) && velocity < 0.0f; at += kBlock) {
      for (int i = 0; i < kBlock; ++i)
        in[static_cast<std::size_t>(i)] = c.amplitude * std::sin(2.0 * std::numbers::pi * 220.0 * (at + i) / rig.host.rate);
      double* ins[2] = {in.data(), in.data()};
      double* outs[2] = {outL.data(), outR.data()};
      rig.front.processBlock(rig.host, ins, outs, kBlock);
      const auto& voices = rig.dsp.voices();
      for (int v = 0; v < voices.voiceCount(); ++v)
        if (voices.voice(v).note() == kA3 && voices.voice(v).sounding()) velocity = voices.voice(v).velocity();
    }
    ASSERT_GE(velocity, 0.0f) << "the sung A3 plays a note";
    EXPECT_GE(velocity, c.low - 1e-4f);
    EXPECT_LE(velocity, c.high + 1e-4f);
  }
}
