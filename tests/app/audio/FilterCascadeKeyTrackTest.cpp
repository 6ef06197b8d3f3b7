// The filter cascades after the sampler and the noise sample follow "Filter
// Keytrack" as the voice filters do: the cutoff moves with the played note.
// Both sources play the same 2 kHz tone on every key, so the level of that
// tone through filter 1 measures where its cutoff stands.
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
constexpr double kToneHz = 2000.0;
constexpr int kFrames = 48000;
constexpr int kCutoff = 22, kKeyTrack = 178, kOctave = 11;
constexpr int kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

std::vector<float> tone() {
  std::vector<float> v(static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    v[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * i / kRate));
  return v;
}

// One second of the tone, 16-bit mono: whole periods, so it loops cleanly.
std::vector<unsigned char> toneWav() {
  auto b = audiotest::mono16WavHeader(kFrames, 48000);
  for (float v : tone())
    audiotest::putLe(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))), 2);
  return b;
}

enum class Source { NoiseSample, Sampler, GeneratedNoise };

class FilterCascadeKeyTrack : public audiotest::AudioFileFixture {
protected:
  // dB of the tone a held note plays through filter 1 at a cutoff and key tracking.
  // shiftTo: the "Octave" the held note is moved to a quarter second in
  // (none when it equals octave); the level is taken after the move.
  double levelDb(Source source, int note, double cutoffHz, double keyTrack, int octave = 0, int shiftTo = 99) {
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    if (source == Source::NoiseSample) {
      constexpr int kOsc1Level = 66, kNoiseType = 288, kNoiseLevel = 289, kTypeSample = 11;
      if (!plug.loadNoiseSampleFile(file("tone.wav"), -1)) return NAN;
      plug.GetParam(kOsc1Level)->Set(0.0);
      plug.GetParam(kNoiseType)->Set(kTypeSample);
      plug.GetParam(kNoiseLevel)->Set(1.0);
    } else if (source == Source::GeneratedNoise) {
      constexpr int kOsc1Level = 66, kNoiseLevel = 289;
      plug.GetParam(kOsc1Level)->Set(0.0);
      plug.GetParam(kNoiseLevel)->Set(1.0);
    } else {
      constexpr int kSamplerOn = 292, kSampToF1 = 823;
      for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
      plug.GetParam(kSamplerOn)->Set(1.0);
      plug.GetParam(kSampToF1)->Set(1.0);
      // A zone per played key, the tone at its root: every key plays 2 kHz.
      auto& layer = plug.dsp().samplerLayer();
      for (int root : {60, 72, 84}) {
        vxnode::PolySamplerLayer::ZoneArgs a;
        a.rate = kRate;
        a.root = a.keyLo = a.keyHi = root;
        a.loopMode = 1;
        a.loopStart = 0;
        a.loopEnd = kFrames;
        layer.addZone(tone(), {}, a);
      }
      layer.keyExt = 1;
    }
    plug.GetParam(kCutoff)->Set(cutoffHz);
    plug.GetParam(kKeyTrack)->Set(keyTrack);
    plug.GetParam(kOctave)->Set(octave);
    r.noteOn(0, note);
    if (shiftTo != 99) {
      r.render(kFrames / 4);
      plug.GetParam(kOctave)->Set(shiftTo);
    }
    const testsupport::StereoBuffer out = r.render(kFrames / 2);
    const double level = testsupport::rms(out.left, kFrames / 4, kFrames / 2);
    return level > 0.0 ? 20.0 * std::log10(level) : -200.0;
  }
};

TEST_F(FilterCascadeKeyTrack, TheCutoffFollowsThePlayedNote) {
  write("tone.wav", toneWav());
  for (Source source : {Source::NoiseSample, Source::Sampler}) {
    SCOPED_TRACE(source == Source::NoiseSample ? "noise sample" : "sampler");
    const double open = levelDb(source, 60, 2000.0, 0.0);
    ASSERT_GT(open, -50.0) << "the tone sounds";
    // Middle C is the reference: full tracking leaves the cutoff where it is.
    const double closed = levelDb(source, 60, 1000.0, 1.0);
    EXPECT_GT(open - closed, 5.0) << "a 1 kHz cutoff holds the tone back";
    // An octave up, full tracking doubles the cutoff: 1 kHz becomes 2 kHz.
    EXPECT_NEAR(levelDb(source, 72, 1000.0, 1.0), open, 0.3) << "dB against a 2 kHz cutoff";
    // Half tracking two octaves up doubles it too.
    EXPECT_NEAR(levelDb(source, 84, 1000.0, 0.5), open, 0.3) << "dB at half tracking";
    // Without tracking the key moves nothing.
    EXPECT_NEAR(levelDb(source, 84, 1000.0, 0.0), closed, 0.3) << "dB untracked";
    // An octave down the key sounds an octave lower (the tone with it) and
    // the cutoff follows the sound once: two octaves above middle C's key,
    // one above as heard, 1 kHz becomes 2 kHz, not 1 kHz again.
    const double lowOpen = levelDb(source, 84, 2000.0, 0.0, -1);
    const double lowClosed = levelDb(source, 84, 1000.0, 0.0, -1);
    ASSERT_GT(lowOpen - lowClosed, 1.5) << "the lowered tone tells the two cutoffs apart";
    EXPECT_NEAR(levelDb(source, 84, 1000.0, 1.0, -1), lowOpen, 0.3) << "dB an octave down, tracked";
  }
  // A held note moved an octave up by "Octave" is tracked where it sounds
  // then, as a note started there is (the noise sample follows the shift).
  const double started = levelDb(Source::NoiseSample, 60, 1000.0, 1.0, 1);
  const double untracked = levelDb(Source::NoiseSample, 60, 1000.0, 0.0, 1);
  ASSERT_GT(started - untracked, 1.5) << "tracking tells the shifted tone's cutoffs apart";
  EXPECT_NEAR(levelDb(Source::NoiseSample, 60, 1000.0, 1.0, 0, 1), started, 0.3) << "dB after the shift";
}

// The noise sample is filtered once, by the cascade after the voices, as the
// sampler's sound is: the voice filters leave the noise group alone while it
// plays its sample, though "Mini+Nz→F1" binds it. A 1 kHz cutoff takes the
// same dB off the 2 kHz tone from both. Generated noise has no cascade: the
// voice filter shapes it.
TEST_F(FilterCascadeKeyTrack, TheNoiseSamplePassesFilterOneOnceAsTheSamplerDoes) {
  write("tone.wav", toneWav());
  const auto drop = [&](Source source) { return levelDb(source, 60, 20000.0, 0.0) - levelDb(source, 60, 1000.0, 0.0); };
  const double sampler = drop(Source::Sampler);
  ASSERT_GT(sampler, 5.0) << "a 1 kHz cutoff holds the sampler's tone back";
  EXPECT_NEAR(drop(Source::NoiseSample), sampler, 0.5) << "dB the cutoff takes off the noise sample";
  EXPECT_GT(drop(Source::GeneratedNoise), 5.0) << "dB the voice filter takes off generated noise";
}

} // namespace
