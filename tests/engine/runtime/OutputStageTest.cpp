// The sub-block output stage: soft knee and output safety, the preset-change
// fade, and the pedal, panic and all-notes-off behaviour around the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "FakeHost.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/MasterOutput.h"
#include "engine/runtime/OutputShaping.h"

using enginetest::Rig;
using vxnode::AudioThreadScope;
using vxnode::DspCoreRuntime;

TEST(OutputStage, SoftKneeAndSafetyAtKnownValues) {
  struct Case {
    double in;
    double knee;
  } cases[] = {{0.5, 0.5}, {1.0, 1.0}, {1.5, 1.4621171572600098}, {3.0, 1.9640275800758169}, {10.0, 1.9999999695400409},
               {-1.5, -1.4621171572600098}, {2e15, 0.0}, {std::nan(""), 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(vxnode::outputSoftKnee(c.in), c.knee, 1e-9) << c.in;

  // Output safety: non-finite to 0, magnitudes above 6 bent by 6 tanh(x / 6), the rest unchanged.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double in, out;
  } safety[] = {{8.0, 5.220369970456031}, {-8.0, -5.220369970456031}, {5.0, 5.0},  {6.0, 6.0}, {-3.0, -3.0},
                {kInf, 0.0},              {-kInf, 0.0},               {std::nan(""), 0.0}};
  for (const auto& c : safety) EXPECT_NEAR(vxnode::outputSafety(c.in), c.out, 1e-12) << c.in;
}

// A run of samples takes each bound as its samples one by one do, and the
// clip test finds what a test of each sample finds, wherever in the run the
// one sample beyond a bound lies.
TEST(OutputStage, RunsOfSamplesTakeTheBoundsAsSingleSamplesDo) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kClip = 0.999;
  // 0.99899999 is below the clip level, but not once rounded to a float.
  for (const double odd : {1.0, -1.0, 1.0000001, -1.5, 6.0, 6.5, -7.0, 2e15, kInf, -kInf, std::nan(""), 0.999,
                           0.99899999, -0.9989}) {
    for (const int n : {1, 7, 21, 64}) {
      for (int at = 0; at < n; at += std::max(1, n / 3)) {
        std::vector<double> knee(static_cast<std::size_t>(n)), safe(knee.size());
        for (int i = 0; i < n; ++i) knee[static_cast<std::size_t>(i)] = 0.9 * std::sin(0.3 * i);
        knee[static_cast<std::size_t>(at)] = odd;
        safe = knee;
        const std::vector<double> in = knee;
        bool clips = false;
        for (double x : in) clips = clips || std::fabs(static_cast<float>(x)) > kClip;
        ASSERT_EQ(vxnode::anyAboveAsFloat(in.data(), n, kClip), clips) << odd << " at " << at << " of " << n;
        vxnode::outputSoftKneeRun(knee.data(), n);
        vxnode::outputSafetyRun(safe.data(), n);
        for (int i = 0; i < n; ++i) {
          const double x = in[static_cast<std::size_t>(i)];
          ASSERT_EQ(knee[static_cast<std::size_t>(i)], vxnode::outputSoftKnee(x)) << odd << " at " << at << " of " << n;
          ASSERT_EQ(safe[static_cast<std::size_t>(i)], vxnode::outputSafety(x)) << odd << " at " << at << " of " << n;
        }
      }
    }
  }
}

// The end of a render finds sound and clipping as a look at each sample
// does, the larger side being each sample's level (a NaN on the left hides
// the right), wherever in the block the one odd sample lies; with the
// metering taken over it still finds sound but feeds no clip.
TEST(OutputStage, TheEndOfARenderFindsSoundAndClipsAsEachSampleDoes) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Odd {
    float left, right;
    bool audible, clipped;
  } odds[] = {{0.0f, 0.0f, false, false},     {2e-4f, -2e-4f, false, false}, {4e-4f, 0.0f, true, false},
              {0.0f, -4e-4f, true, false},    {0.999f, 0.0f, true, false},   {0.0f, -0.9991f, true, true},
              {kNan, 0.5f, false, false},     {0.5f, kNan, true, false},     {kNan, 2.0f, false, false},
              {2.0f, kNan, true, true},       {-kInf, 0.0f, true, true},     {1e-5f, kInf, true, true}};
  for (const Odd& odd : odds) {
    for (const int n : {1, 7, 8, 13, 64}) {
      for (int at = 0; at < n; at += std::max(1, n / 4)) {
        for (const bool takenOver : {false, true}) {
          vxnode::MasterOutput out;
          out.prepare(48000.0);
          if (takenOver) out.takeOverMetering();
          std::vector<float> l(static_cast<std::size_t>(n), 1e-5f), r(l.size(), -1e-5f);
          l[static_cast<std::size_t>(at)] = odd.left;
          r[static_cast<std::size_t>(at)] = odd.right;
          out.finishBlock(l.data(), r.data(), n, false);
          EXPECT_EQ(out.tailActive(), odd.audible) << odd.left << " " << odd.right << " at " << at << " of " << n;
          EXPECT_EQ(out.clipFlag(), odd.clipped && !takenOver) << odd.left << " " << odd.right << " at " << at << " of " << n;
        }
      }
    }
  }
}

// After a preparation the output fades in over 10 ms on a raised cosine,
// however the frames are cut into blocks: a steady signal rises without a
// step to full level and stays there.
TEST(OutputStage, TheFadeInAfterAPreparationRisesSmoothly) {
  constexpr int kLen = 480; // 10 ms at 48 kHz
  for (const int n : {1, 37, 64, 512}) {
    SCOPED_TRACE(n);
    vxnode::MasterOutput out;
    out.prepare(48000.0);
    std::vector<float> gains;
    while (gains.size() < 2 * kLen) {
      std::vector<float> l(static_cast<std::size_t>(n), 0.5f), r(l.size(), -0.5f);
      out.finishBlock(l.data(), r.data(), n, false);
      for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(r[i], -l[i]);
        gains.push_back(l[i] / 0.5f);
      }
    }
    for (int k = 0; k < 2 * kLen; ++k) {
      const double want = k < kLen ? 0.5 - 0.5 * std::cos(3.141592653589793 * k / kLen) : 1.0;
      ASSERT_NEAR(gains[static_cast<std::size_t>(k)], want, 1e-5) << k;
    }
  }
}

// A preset change at 48 kHz: 576 frames of fade-out, silence while the
// change is pending, 1,680 frames of silence after it, 4,320 of fade-in.
TEST(OutputStage, PresetChangeFadesOutHoldsAndFadesIn) {
  Rig rig;
  rig.front.requestPresetFade();
  rig.block(570);
  EXPECT_EQ(rig.front.presetFadeState(), 1);
  EXPECT_FALSE(rig.front.presetFadeAcknowledged());
  rig.block(10);
  EXPECT_EQ(rig.front.presetFadeState(), 3);
  EXPECT_TRUE(rig.front.presetFadeAcknowledged());
  rig.block(4096); // held while the change is pending
  EXPECT_EQ(rig.front.presetFadeState(), 3);
  rig.front.presetChangeDone();
  rig.block(1679); // the 35 ms hold to the frame
  EXPECT_EQ(rig.front.presetFadeState(), 3);
  rig.block(1);
  EXPECT_EQ(rig.front.presetFadeState(), 2);
  rig.block(10);
  rig.block(4300);
  EXPECT_EQ(rig.front.presetFadeState(), 2);
  rig.block(40);
  EXPECT_EQ(rig.front.presetFadeState(), 0);
}

// The scope shows the sound while a preset change silences the output: the
// heard output holds at 0, the scope's newest frames keep the input's tone.
TEST(OutputStage, TheScopeKeepsTheSoundThroughAPresetFade) {
  constexpr int kMixInput = 1;
  Rig rig;
  rig.host.setWithObject(vxnode::pid::kAudioIn, 1.0, 0.0, 1.0);
  rig.host.params[vxnode::pid::kAudioInMode] = kMixInput;
  rig.host.params[vxnode::pid::kVolume] = 7.0; // unity master gain
  rig.dsp.setEditorOpen(true);
  std::vector<double> inL(64), inR(64), outL(64), outR(64);
  int at = 0;
  double heard = 0.0;
  const auto block = [&] {
    for (std::size_t i = 0; i < 64; ++i, ++at) inL[i] = inR[i] = 0.25 * std::sin(0.043 * at);
    double* ins[2] = {inL.data(), inR.data()};
    double* outs[2] = {outL.data(), outR.data()};
    rig.front.processBlock(rig.host, ins, outs, 64);
    heard = 0.0;
    for (std::size_t i = 0; i < 64; ++i) heard = std::max({heard, std::fabs(outL[i]), std::fabs(outR[i])});
  };
  const vxnode::ScopeTap& tap = rig.dsp.scopeTap();
  const auto shown = [&tap] {
    float peak = 0.0f;
    for (std::uint64_t i = tap.position() - 64; i < tap.position(); ++i) peak = std::max(peak, std::fabs(tap.left(i)));
    return peak;
  };
  for (int b = 0; b < 40; ++b) block();
  ASSERT_GT(heard, 0.2);
  ASSERT_GT(shown(), 0.2f);
  rig.front.requestPresetFade();
  for (int b = 0; b < 10; ++b) block(); // into the 576 frames of fade-out
  EXPECT_LT(heard, 0.05);
  EXPECT_GT(shown(), 0.2f);
  for (int b = 0; b < 4; ++b) block(); // holding while the change is pending
  ASSERT_EQ(rig.front.presetFadeState(), 3);
  EXPECT_EQ(heard, 0.0);
  EXPECT_GT(shown(), 0.2f);
  EXPECT_EQ(tap.lastLoud(), tap.position());
  rig.front.presetChangeDone();
}

namespace {
bool held(DspCoreRuntime& dsp, int key) { return dsp.globalEnvKeyMask(key) != 0; }
} // namespace

// Sustain down, key released, sostenuto pressed, sustain released: the key
// was only sustained, so the sostenuto does not keep it.
TEST(Pedals, SustainThenSostenutoReleasesAKeyOnlyTheSustainHeld) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.noteOff(60, 1);
  EXPECT_TRUE(held(rig.dsp, 60));
  rig.dsp.setSostenutoPedal(true, DspCoreRuntime::kTargetSynth);
  // Playing the key again under the sostenuto parks it with the sustain.
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.noteOff(60, 1);
  rig.dsp.setSustainPedal(false, DspCoreRuntime::kTargetSynth);
  EXPECT_FALSE(held(rig.dsp, 60));
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0);
}

// Key held, sostenuto pressed, key released, sustain pressed, sostenuto
// released: the key moves to the sustain and goes only with it.
TEST(Pedals, SostenutoThenSustainHandsTheKeyToTheSustain) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.setSostenutoPedal(true, DspCoreRuntime::kTargetSynth);
  rig.dsp.noteOff(60, 1);
  EXPECT_TRUE(held(rig.dsp, 60));
  rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
  rig.dsp.setSostenutoPedal(false, DspCoreRuntime::kTargetSynth);
  EXPECT_TRUE(held(rig.dsp, 60));
  EXPECT_EQ(rig.dsp.sustainedKeys().size(), 1u);
  rig.dsp.setSustainPedal(false, DspCoreRuntime::kTargetSynth);
  EXPECT_FALSE(held(rig.dsp, 60));
}

TEST(Pedals, AllNotesOffKeepsThePedalsAndPanicClearsThem) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.allNotesOff();
  EXPECT_FALSE(held(rig.dsp, 60));
  EXPECT_TRUE(rig.dsp.sustainDown());
  rig.dsp.noteOn(62, 0.8f, 1);
  rig.dsp.noteOff(62, 1);
  EXPECT_TRUE(held(rig.dsp, 62)) << "the sustain pedal still holds a later key";

  rig.dsp.panic();
  EXPECT_FALSE(rig.dsp.sustainDown());
  rig.dsp.noteOn(64, 0.8f, 1);
  rig.dsp.noteOff(64, 1);
  EXPECT_FALSE(held(rig.dsp, 64));
}

// Through MIDI, as a player meets it: sustain down, all notes off, then a
// key played and released after a block is held by the pedal still down.
TEST(Pedals, AfterAllNotesOffTheSustainStillHoldsTheNextKeysVoice) {
  Rig rig;
  rig.midi(0, 0xB0, 64, 127);
  rig.midi(0, 0xB0, 123, 0);
  rig.midi(0, 0x90, 67, 100);
  rig.block(64);
  rig.midi(0, 0x80, 67, 0);
  rig.block(64);
  int found = 0;
  for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
    const auto& v = rig.dsp.voices().voice(i);
    if (v.note() != 67 || !v.active()) continue;
    ++found;
    EXPECT_NE(v.phase, vxnode::Voice::Release) << "voice " << i << " released under the sustain pedal";
  }
  EXPECT_GE(found, 1);
  EXPECT_TRUE(rig.dsp.sustainDown());
}

// Through MIDI: all sound off and all notes off leave nothing sounding, and
// a note played after them in the same block still starts.
TEST(Panic, NothingKeepsSoundingAndNoLaterNoteIsLost) {
  for (int controller : {120, 123}) {
    Rig rig;
    rig.midi(0, 0x90, 60, 100);
    rig.midi(0, 0x90, 64, 100);
    rig.block(64);
    ASSERT_TRUE(rig.dsp.anyVoiceSounding());
    rig.midi(10, 0xB0, controller, 0);
    rig.midi(40, 0x90, 67, 100);
    // A panic is deferred behind a short fade and the note waits for it; the
    // released notes ring out through their release.
    constexpr int kBlocks = 3 * 48000 / 64;
    for (int b = 0; b < kBlocks; ++b) rig.block(64);
    int others = 0;
    bool has67 = false;
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
      const auto& v = rig.dsp.voices().voice(i);
      if (!v.active()) continue;
      if (v.note() == 67)
        has67 = true;
      else
        ++others;
    }
    EXPECT_EQ(others, 0) << controller;
    EXPECT_TRUE(has67) << controller;
  }
}

namespace {
const vxnode::PolyTestVoice* voiceOf(DspCoreRuntime& dsp, int note) {
  for (int i = 0; i < dsp.voices().voiceCount(); ++i)
    if (dsp.voices().voice(i).sounding() && dsp.voices().voice(i).note() == note) return &dsp.voices().voice(i);
  return nullptr;
}
} // namespace

// A voice bound to an MPE channel takes the channel's expression, follows it,
// and returns to rest with the performance latches.
TEST(Mpe, VoicesTakeTheirChannelsExpressionAndReturnToRest) {
  Rig rig;
  rig.dsp.setMpeBendOnChannel(5, 0.25f);
  rig.dsp.setMpePressureOnChannel(5, 0.7f);
  rig.dsp.setMpeSlideOnChannel(5, 0.9f);
  rig.block(64);
  {
    AudioThreadScope audio;
    rig.dsp.noteOn(60, 0.8f, 5);
  }
  rig.dsp.stampMpeChannel(60, 5);
  rig.dsp.setMpePressureOnChannel(5, 2.0f);
  rig.block(64);
  const vxnode::PolyTestVoice* v = voiceOf(rig.dsp, 60);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->mpeChannel, 5);
  EXPECT_EQ(v->mpeBend, 0.25f);
  EXPECT_EQ(v->mpePressure, 1.0f) << "pressure reaches the voice clamped";
  EXPECT_EQ(v->mpeTimbre, 0.9f);

  rig.dsp.resetPerformanceLatches();
  EXPECT_EQ(v->mpeBend, 0.0f);
  EXPECT_EQ(v->mpePressure, 0.0f);
  EXPECT_EQ(v->mpeTimbre, 0.5f);
  EXPECT_EQ(rig.dsp.mpeSlide(5), 0.5f);
  EXPECT_EQ(rig.dsp.mpePressure(5), 0.0f);
}

// A mono voice that goes back to a key still held (the newer key let go)
// takes that key's member channel and its expression. A legato move to a key
// off the member channels leaves every channel's expression behind.
TEST(Mpe, AMonoVoiceTakesTheChannelOfTheKeyItGoesBackTo) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "Mono" : "Legato");
    Rig rig;
    rig.host.params[vxnode::pid::kMpe] = 1;
    rig.host.params[vxnode::pid::kVoiceMode] = mode;
    rig.block(64);
    rig.midi(0, 0xE1, 0, 0x50);  // channel 2 bent up
    rig.midi(0, 0xD1, 64, 0);    // channel 2 pressure
    rig.midi(0, 0xB1, 74, 100);  // channel 2 slide
    rig.midi(0, 0x91, 69, 100);
    rig.midi(0, 0x92, 72, 100);
    rig.block(64);
    rig.midi(0, 0x82, 72, 0);
    rig.block(64);
    const vxnode::PolyTestVoice* v = voiceOf(rig.dsp, 69);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mpeChannel, 2);
    EXPECT_FLOAT_EQ(v->mpeBend, (0x50 * 128 - 8192) / 8192.0f);
    EXPECT_FLOAT_EQ(v->mpePressure, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(v->mpeTimbre, 100.0f / 127.0f);

    rig.midi(0, 0x90, 76, 100);  // channel 1 is no member channel
    rig.block(64);
    v = voiceOf(rig.dsp, 76);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mpeChannel, -1);
    EXPECT_EQ(v->mpeBend, 0.0f);
    EXPECT_EQ(v->mpeTimbre, 0.5f);
  }
}
