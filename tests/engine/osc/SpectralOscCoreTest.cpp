// The spectral oscillator inside a voice core's tick: the shortcut paths
// leave it to the per-lane path without changing a sample, an open low-pass
// morph plays the table it resynthesises at the lane's table position,
// "Vocode" follows the played pitch, switching the morph on and off is free
// of steps and ends exactly on the plain read, and rendering allocates
// nothing.
#include "engine/osc/SpectralMorph.h"
#include "engine/osc/Wavetable.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::PolyVoiceCore;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kHop = 336;

// Four frames from a 20-harmonic saw towards a square.
const vxnode::Wavetable& table() {
  static const std::unique_ptr<vxnode::Wavetable> t = [] {
    auto w = std::make_unique<vxnode::Wavetable>();
    std::vector<vxnode::Wavetable::Frame> frames(4);
    for (int f = 0; f < 4; ++f)
      for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i) {
        const float x = 6.2831853f * static_cast<float>(i) / vxnode::Wavetable::kFrameLength;
        float v = 0.0f;
        for (int h = 1; h <= 20; ++h)
          if (h % 2 == 1 || f < 2) v += std::sin(static_cast<float>(h) * x) / static_cast<float>(h);
        frames[static_cast<size_t>(f)][static_cast<size_t>(i)] = 0.5f * v;
      }
    w->buildFromSeeds(frames, 1023, false);
    w->finalizeMips();
    return w;
  }();
  return *t;
}

struct Core {
  vxnode::PolyVoiceCorePtr core{vxnode::newPolyVoiceCore()};
  std::vector<float> bufs[8];
  float* ptrs[8];

  explicit Core(int voices, std::uint8_t mask = CoreOscState::kShortcutAll) {
    core->prepare(kRate);
    const auto& t = table();
    const float* levels[vxnode::Wavetable::kLevels];
    int lens[vxnode::Wavetable::kLevels];
    for (int L = 0; L < vxnode::Wavetable::kLevels; ++L) {
      levels[L] = t.levelFrame(L, 0);
      lens[L] = vxnode::Wavetable::levelLength(L);
    }
    CoreOscState& st = core->osc;
    st.shortcutMask = mask;
    for (int o = 0; o < 3; ++o) {
      core->setOscMipTable(o, levels, lens, vxnode::Wavetable::kLevels, vxnode::Wavetable::kFrameLength, t.frameCount, 1023);
      for (int l = 0; l < 8; ++l) {
        st.uniVoices[l][o] = voices;
        st.uniDetuneCents[l][o] = 30.0f;
        st.wtPos[l][o] = 0.1f * static_cast<float>(l);
        st.uniFrameSpread[l][o] = 0.4f;
      }
    }
    for (auto& b : bufs) b.assign(static_cast<size_t>(kBlock) * 8, 0.0f);
    for (int b = 0; b < 8; ++b) ptrs[b] = bufs[b].data();
  }

  // Renders blocks and appends lane `lane`'s left output of oscillator group 0 (every lane when lane < 0).
  void render(int blocks, std::vector<float>& out, int lane = 0) {
    for (int k = 0; k < blocks; ++k) {
      core->renderPerLaneStereoPerOsc(ptrs, kBlock);
      for (int w = 0; w < kBlock; ++w)
        for (int l = 0; l < 8; ++l)
          if (lane < 0 || l == lane) out.push_back(bufs[0][static_cast<size_t>(8 * w + l)]);
    }
  }
};

// Renders sample by sample and appends oscillator 1's own output on a lane
// (before the filters, whose memory would carry any difference on).
void renderOsc(Core& c, int samples, std::vector<float>& out, int lane = 0) {
  for (int i = 0; i < samples; ++i) {
    c.core->renderPerLaneStereoPerOsc(c.ptrs, 1);
    out.push_back(c.core->osc.laneOscOutL[lane][0]);
  }
}

TEST(SpectralCore, ShortcutPathsLeaveTheSpectralOscillatorToThePerLanePath) {
  // Oscillator 1 resynthesises with spectral unison while oscillator 2 plays
  // the plain table beside it; the morph is switched off half-way.
  auto run = [](std::uint8_t mask, std::uint64_t* counts) {
    Core c(4, mask);
    c.core->setOscGain(1, 0.6f);
    c.core->setOscSpecMorph(0, vxspec::kSmear, 0.35f);
    c.core->setOscSpecUnison(0, true);
    for (int l = 0; l < 8; ++l) c.core->noteOnLane(l, 40 + 5 * l, 0.8f);
    std::vector<float> out;
    c.render(20, out, -1);
    c.core->setOscSpecMorph(0, vxspec::kMorphOff, 0.35f);
    c.render(20, out, -1);
    for (int i = 0; i < CoreOscState::kPathCount; ++i) counts[i] = c.core->osc.pathCount[i];
    return out;
  };
  std::uint64_t base[CoreOscState::kPathCount];
  const auto reference = run(0, base);
  bool sounds = false;
  for (float v : reference) sounds = sounds || std::fabs(v) > 1e-3f;
  ASSERT_TRUE(sounds);
  std::uint64_t counts[CoreOscState::kPathCount];
  const auto got = run(CoreOscState::kShortcutAll, counts);
  ASSERT_EQ(got.size(), reference.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(reference[i])) << "sample " << i;
  EXPECT_GT(counts[CoreOscState::kPathLane], 0u);
}

TEST(SpectralCore, AnOpenLowPassPlaysTheTableItResynthesisesAtEveryPosition) {
  // Lane l's table position is 0.1 l: the frames at 0, 0.3 and 0.7 differ.
  for (int lane : {0, 3, 7}) {
    std::vector<float> plain, spectral;
    for (int pass = 0; pass < 2; ++pass) {
      Core c(1);
      if (pass == 1) c.core->setOscSpecMorph(0, vxspec::kLowPass, 1.0f);
      c.core->noteOnLane(lane, 57, 0.9f); // 220 Hz
      renderOsc(c, 2400, pass == 0 ? plain : spectral, lane);
    }
    float peak = 0.0f;
    for (float v : plain) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 1e-3f) << "lane " << lane;
    // Past the fade-in the two reads agree to the interpolation error.
    float worst = 0.0f;
    for (size_t i = 2 * kHop; i < plain.size(); ++i) worst = std::max(worst, std::fabs(plain[i] - spectral[i]));
    EXPECT_LT(worst, 2e-3f * peak) << "lane " << lane;
  }
}

// Magnitude of the frequency hz in out[from, to), Hann-windowed.
double magnitudeAt(const std::vector<float>& out, size_t from, size_t to, double hz) {
  double re = 0.0, im = 0.0;
  const double n = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double k = static_cast<double>(i - from);
    const double w = 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * k / n);
    const double a = 2.0 * 3.141592653589793 * hz * k / kRate;
    re += w * out[i] * std::cos(a);
    im += w * out[i] * std::sin(a);
  }
  return std::hypot(re, im) / n;
}

TEST(SpectralCore, VocodeResamplesTheSpectrumByThePlayedPitch) {
  // One frame holding only harmonic 3. "Vocode" at 0.5 reads harmonic F i
  // (between harmonics of i's parity) into harmonic i, with F = the played
  // pitch over the reference: 220 Hz over 73.3 Hz gives F = 3, so key 57
  // sounds its fundamental where the plain read sounds 660 Hz.
  static const std::unique_ptr<vxnode::Wavetable> second = [] {
    auto w = std::make_unique<vxnode::Wavetable>();
    std::vector<vxnode::Wavetable::Frame> frames(1);
    for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i)
      frames[0][static_cast<size_t>(i)] = 0.5f * std::sin(3.0f * 6.2831853f * static_cast<float>(i) / vxnode::Wavetable::kFrameLength);
    w->buildFromSeeds(frames, 1023, false);
    w->finalizeMips();
    return w;
  }();
  std::vector<float> plain, vocoded;
  for (int pass = 0; pass < 2; ++pass) {
    Core c(1);
    const float* levels[vxnode::Wavetable::kLevels];
    int lens[vxnode::Wavetable::kLevels];
    for (int L = 0; L < vxnode::Wavetable::kLevels; ++L) {
      levels[L] = second->levelFrame(L, 0);
      lens[L] = vxnode::Wavetable::levelLength(L);
    }
    c.core->setOscMipTable(0, levels, lens, vxnode::Wavetable::kLevels, vxnode::Wavetable::kFrameLength, 1, 1023);
    if (pass == 1) {
      c.core->setOscSpecMorph(0, vxspec::kVocode, 0.5f);
      c.core->setOscSpecFormantRef(0, 220.0f / 3.0f);
    }
    c.core->noteOnLane(0, 57, 0.9f); // 220 Hz
    renderOsc(c, 4800, pass == 0 ? plain : vocoded);
  }
  const size_t from = 2 * kHop, to = plain.size();
  const double third = magnitudeAt(plain, from, to, 660.0);
  EXPECT_GT(third, 10.0 * magnitudeAt(plain, from, to, 220.0));
  EXPECT_GT(magnitudeAt(vocoded, from, to, 220.0), 10.0 * magnitudeAt(vocoded, from, to, 660.0));
  // Scaled by F: the fundamental comes out at three times the harmonic's level.
  EXPECT_NEAR(magnitudeAt(vocoded, from, to, 220.0), 3.0 * third, 0.1 * third);
}

TEST(SpectralCore, SwitchingTheMorphFadesWithoutAStepAndEndsOnThePlainRead) {
  std::vector<float> plain, morphed;
  Core a(3), b(3);
  a.core->noteOnLane(0, 52, 0.9f);
  b.core->noteOnLane(0, 52, 0.9f);
  renderOsc(a, 2400, plain);
  renderOsc(b, 2400, morphed);
  const size_t on = morphed.size();
  b.core->setOscSpecMorph(0, vxspec::kSmear, 0.6f);
  renderOsc(a, 2400, plain);
  renderOsc(b, 2400, morphed);
  const size_t off = morphed.size();
  b.core->setOscSpecMorph(0, vxspec::kMorphOff, 0.6f);
  renderOsc(a, 2400, plain);
  renderOsc(b, 2400, morphed);

  // The smeared wave differs from the table, so the fades have work to do.
  float apart = 0.0f, peak = 0.0f;
  for (size_t i = on + 2 * kHop; i < off; ++i) {
    apart = std::max(apart, std::fabs(plain[i] - morphed[i]));
    peak = std::max(peak, std::fabs(plain[i]));
  }
  ASSERT_GT(apart, 0.2f * peak);
  // No step: the distance from the plain read grows from 0 over one hop after
  // switching on, and shrinks back to 0 over one hop after switching off.
  for (size_t k = 0; k < kHop; ++k) {
    const float in = static_cast<float>(k) / kHop;
    ASSERT_LE(std::fabs(morphed[on + k] - plain[on + k]), 1.1f * apart * in + 1e-6f) << k << " after switching on";
    ASSERT_LE(std::fabs(morphed[off + k] - plain[off + k]), 1.1f * apart * (1.0f - in) + 1e-6f) << k << " after switching off";
  }
  // One hop after switching off the plain read plays alone again, sample for sample.
  for (size_t i = off + kHop; i < morphed.size(); ++i)
    ASSERT_EQ(morphed[i], plain[i]) << "sample " << i - off << " after switching off";
}

TEST(SpectralCore, RenderingAllocatesNothing) {
  Core c(16);
  c.core->setOscGain(2, 0.5f);
  c.core->setOscSpecMorph(0, vxspec::kRandomize, 0.4f);
  c.core->setOscSpecMorph(2, vxspec::kShepardTone, 0.7f);
  for (int l = 0; l < 8; ++l) c.core->noteOnLane(l, 30 + 9 * l, 0.8f);
  std::vector<float> out;
  out.reserve(1 << 20);
  testsupport::AllocationScope scope;
  for (int k = 0; k < 30; ++k) {
    c.core->setOscSpecMorph(0, vxspec::kRandomize, 0.4f + 0.01f * static_cast<float>(k));
    c.core->setOscSpecMorph(2, vxspec::kShepardTone, k % 10 == 9 ? 0.05f : 0.7f); // octave wraps
    c.core->setOscSpecUnison(0, k % 2 == 0);
    for (int l = 0; l < 8; ++l) c.core->setOscFramePos(l, 0, 0.03f * static_cast<float>(k));
    c.render(1, out, -1);
  }
  EXPECT_EQ(scope.count(), 0u);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

} // namespace
