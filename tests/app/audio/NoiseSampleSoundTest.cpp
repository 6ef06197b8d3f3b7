// The noise layer playing its loaded sample, heard end to end: the sample
// plays at the voice's pitch, so the pitch wheel bends it, routes to the
// voice's pitch move it and it glides, as the oscillators do. The generated
// noise heard across notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

#include "app/Corvalith.h"
#include "io/AudioFileFixture.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kOsc1Level = 66, kNoiseType = 288, kNoiseLevel = 289, kNoiseKeyTrack = 261;
constexpr int kNoiseTypeSample = 11;

// One second of a 1 kHz sine at half scale, 16-bit mono at 48 kHz.
std::vector<unsigned char> sineWav() {
  constexpr std::uint32_t kFrames = 48000;
  auto b = audiotest::mono16WavHeader(kFrames, 48000);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0);
    audiotest::putLe(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))), 2);
  }
  return b;
}

class NoiseSampleSound : public audiotest::AudioFileFixture {
protected:
  // The instrument playing the 1 kHz sample as its only sound.
  Corvalith& playingTheSample(testsupport::OfflineRender& r) {
    Corvalith& plug = r.plug();
    if (!std::filesystem::exists(file("sine.wav"))) write("sine.wav", sineWav());
    EXPECT_TRUE(plug.loadNoiseSampleFile(file("sine.wav"), -1));
    plug.GetParam(kOsc1Level)->Set(0.0);
    plug.GetParam(kNoiseType)->Set(kNoiseTypeSample);
    plug.GetParam(kNoiseLevel)->Set(1.0);
    return plug;
  }
};

// The wheel at its top with "Pitch Bend Up" at 2 semitones: the looped
// 1 kHz sample rises to 1122 Hz, and back at the centre it is 1 kHz again.
TEST_F(NoiseSampleSound, ThePitchWheelBendsTheSample) {
  testsupport::OfflineRender r(kRate, 64);
  playingTheSample(r);
  r.noteOn(0, 60);
  const auto frames = static_cast<std::int64_t>(kRate / 2);
  r.midi(frames, 0xE0, 127, 127);    // wheel at its top
  r.midi(2 * frames, 0xE0, 0, 64);   // back at the centre
  const testsupport::StereoBuffer out = r.render(3 * frames);
  ASSERT_TRUE(testsupport::allFinite(out.left));
  const auto window = static_cast<std::size_t>(kRate / 4);
  const auto at = [&](std::int64_t from) {
    return testsupport::dominantFrequency(out.left, kRate, 500.0, 2000.0, static_cast<std::size_t>(from) + window / 2, window);
  };
  ASSERT_GT(testsupport::rms(out.left, window, 2 * window), 0.01) << "the noise sample sounds";
  EXPECT_NEAR(at(0), 1000.0, 2.0);
  EXPECT_NEAR(at(frames), 1000.0 * std::exp2(2.0 / 12.0), 3.0);
  EXPECT_NEAR(at(2 * frames), 1000.0, 2.0);
}

// A route to the voice's "Pitch" moves the sample as its key tracking says:
// a quarter-depth route from an envelope held at full sustain is an octave,
// heard in full at "Noise Sample Keytrack" 1, half of it at 0.5, not at all
// at 0.
TEST_F(NoiseSampleSound, APitchRouteMovesTheSampleByItsKeyTracking) {
  constexpr std::uint8_t kEnv2Source = 3;
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kEnv2Sustain = 80;
  struct Case {
    double keyTrack;
    double hz;
  };
  const Case cases[] = {{0.0, 1000.0}, {0.5, 1000.0 * std::sqrt(2.0)}, {1.0, 2000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyTrack);
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = playingTheSample(r);
    plug.GetParam(kNoiseKeyTrack)->Set(c.keyTrack);
    plug.GetParam(kEnv2Sustain)->Set(100.0);
    plug.addExtraModSlot(kEnv2Source, kPitchDest, 0.25f);
    r.noteOn(0, 60);
    const auto window = static_cast<std::size_t>(kRate / 4);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(2 * window));
    ASSERT_TRUE(testsupport::allFinite(out.left));
    ASSERT_GT(testsupport::rms(out.left, window, 2 * window), 0.01) << "the noise sample sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 500.0, 3000.0, window, window), c.hz, 4.0);
  }
}

// A glide moves the tracked sample with the voice: a Mono legato step of an
// octave under a one-second "Glide" is still well short of it a tenth of a
// second later, and there once the glide has run.
TEST_F(NoiseSampleSound, TheSampleGlidesWithTheVoice) {
  constexpr int kGlide = 32, kVoiceMode = 236, kMono = 1;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = playingTheSample(r);
  plug.GetParam(kNoiseKeyTrack)->Set(1.0);
  plug.GetParam(kVoiceMode)->Set(kMono);
  plug.GetParam(kGlide)->Set(1000.0);
  const auto step = static_cast<std::int64_t>(kRate / 2);
  r.noteOn(0, 60);
  r.noteOn(step, 72);
  const testsupport::StereoBuffer out = r.render(5 * step);
  ASSERT_TRUE(testsupport::allFinite(out.left));
  const auto tenth = static_cast<std::size_t>(kRate / 10);
  const auto at = [&](std::size_t from) {
    return testsupport::dominantFrequency(out.left, kRate, 500.0, 3000.0, from, tenth);
  };
  EXPECT_NEAR(at(static_cast<std::size_t>(step) - tenth), 1000.0, 4.0) << "before the step";
  const double early = at(static_cast<std::size_t>(step) + tenth / 2);
  EXPECT_GT(early, 1050.0);
  EXPECT_LT(early, 1700.0) << "a tenth of a second into the glide";
  EXPECT_NEAR(at(static_cast<std::size_t>(5 * step) - tenth), 2000.0, 6.0) << "after the glide";
}

// A note played again after the first one ended starts as the first did:
// nothing of the last sample the ended note read leaks into its onset. With
// a 0.5 ms attack the two onsets' first 10 ms differ by less than -60 dB of
// their peak.
TEST_F(NoiseSampleSound, ANoteAgainAfterTheLastOneEndedStartsAsItDid) {
  constexpr int kAttack = 3;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = playingTheSample(r);
  plug.GetParam(kAttack)->Set(0.5);
  const std::int64_t tenMs = static_cast<std::int64_t>(kRate / 100);
  r.render(24000); // past the start-up fade
  r.noteOn(r.position(), 60);
  r.noteOff(r.position() + 4810, 60);
  const testsupport::StereoBuffer first = r.render(96000);
  ASSERT_LT(testsupport::peak(first.left, first.size() - 4800), 1e-6) << "the first note has ended";
  r.noteOn(r.position(), 60);
  const testsupport::StereoBuffer again = r.render(tenMs);
  double peak = 0.0, diff = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(tenMs); ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(first.left[i])));
    diff = std::max(diff, static_cast<double>(std::fabs(again.left[i] - first.left[i])));
  }
  ASSERT_GT(peak, 0.1);
  EXPECT_LT(20.0 * std::log10(diff / peak), -60.0) << "dB of the onsets' difference against their peak";
}

}  // namespace

namespace {

// The noise layer sounds on the played voices only, not again on the voice
// that a "Mono" oscillator's layer adds: with OSC 2 set to "Mono" (and every
// oscillator silent) a held note's noise is as loud as with all "Poly".
TEST(NoiseLayerSound, AMonoLayerAddsNoNoiseOfItsOwn) {
  constexpr int kOsc1Level = 66, kNoiseLevel = 289, kOsc2Voice = 1447, kMono = 1;
  double level[2] = {0.0, 0.0};
  for (int layered = 0; layered < 2; ++layered) {
    testsupport::OfflineRender r(48000.0, 64);
    Corvalith& plug = r.plug();
    plug.GetParam(kOsc1Level)->Set(0.0);
    plug.GetParam(kNoiseLevel)->Set(1.0);
    plug.GetParam(kOsc2Voice)->Set(layered ? kMono : 0);
    r.noteOn(0, 60);
    const testsupport::StereoBuffer out = r.render(48000);
    level[layered] = testsupport::rms(out.left, 12000, 48000);
  }
  ASSERT_GT(level[0], 1e-3) << "the noise sounds";
  EXPECT_NEAR(20.0 * std::log10(level[1] / level[0]), 0.0, 0.5) << "dB of the layered note against the plain one";
}

// A noise setting changed while nothing sounds holds from the first sample
// of the next note: "Noise Level" turned down to 0 leaves that note silent,
// "Noise Pan" moved from hard left to hard right leaves its left channel
// silent. Whatever sample of its last block the first note ended on, the
// next one neither fades out from the old setting nor glides to the new.
TEST(NoiseLayerSound, ASettingChangedBetweenNotesHoldsFromTheNextNotesFirstSample) {
  constexpr int kOsc1Level = 66, kNoiseLevel = 289, kNoisePan = 290;
  const auto set = [](Corvalith& plug, int index, double value) {
    plug.GetParam(index)->Set(value);
    plug.OnParamChange(index);
  };
  const auto peakDb = [](const std::vector<float>& x, std::size_t from = 0) {
    const double p = testsupport::peak(x, from);
    return p > 0.0 ? 20.0 * std::log10(p) : -400.0;
  };
  struct Case {
    const char* what;
    int param;
    double before, after;
  };
  const Case cases[] = {{"level off", kNoiseLevel, 1.0, 0.0}, {"pan to the right", kNoisePan, -1.0, 1.0}};
  for (const Case& c : cases)
    for (int release = 0; release < 64; release += 7) {
      SCOPED_TRACE(testing::Message() << c.what << ", released at frame " << 4800 + release);
      testsupport::OfflineRender r(48000.0, 64);
      Corvalith& plug = r.plug();
      set(plug, kOsc1Level, 0.0);
      set(plug, kNoiseLevel, 1.0);
      set(plug, c.param, c.before);
      r.noteOn(0, 60);
      r.noteOff(4800 + release, 60);
      const testsupport::StereoBuffer first = r.render(96000);
      ASSERT_GT(peakDb(first.left), -30.0) << "the first note sounds its noise on the left";
      ASSERT_LT(peakDb(first.left, 96000 - 4800), -300.0) << "and ends";
      set(plug, c.param, c.after);
      r.noteOn(r.position(), 60);
      const testsupport::StereoBuffer next = r.render(4800);
      EXPECT_LT(peakDb(next.left), -300.0) << "dBFS on the left in the next note's first 100 ms";
      if (c.param == kNoisePan) {
        EXPECT_GT(peakDb(next.right), -30.0) << "the next note sounds on the right";
      }
    }
}

}  // namespace
