// The noise layer playing its loaded sample, heard end to end: the sample
// plays at the voice's pitch, so the pitch wheel bends it as it bends the
// oscillators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/Corvalith.h"
#include "io/AudioFileFixture.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kOsc1Level = 66, kNoiseType = 288, kNoiseLevel = 289;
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

class NoiseSampleSound : public audiotest::AudioFileFixture {};

// The wheel at its top with "Pitch Bend Up" at 2 semitones: the looped
// 1 kHz sample rises to 1122 Hz, and back at the centre it is 1 kHz again.
TEST_F(NoiseSampleSound, ThePitchWheelBendsTheSample) {
  write("sine.wav", sineWav());
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  ASSERT_TRUE(plug.loadNoiseSampleFile(file("sine.wav"), -1));
  plug.GetParam(kOsc1Level)->Set(0.0);
  plug.GetParam(kNoiseType)->Set(kNoiseTypeSample);
  plug.GetParam(kNoiseLevel)->Set(1.0);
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

}  // namespace
