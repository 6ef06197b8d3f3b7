// The time-based effects on their own: echo timing, decay time, modulation
// depths, ring products, freeze, and the idle clocks that keep an effect's
// modulation where continuous running would have left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/timefx/Chorus.h"
#include "engine/timefx/Delay.h"
#include "engine/timefx/Flanger.h"
#include "engine/timefx/Granular.h"
#include "engine/timefx/Phaser.h"
#include "engine/timefx/Reverb.h"
#include "engine/timefx/RingMod.h"
#include "engine/timefx/Rotary.h"
#include "engine/timefx/TimeFxMath.h"
#include "engine/timefx/Tremolo.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace {

using namespace vxnode::timefx;
constexpr double kRate = 48000.0;

std::vector<float> sine(double hz, int n, float amp = 0.5f) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate));
  return v;
}

template <class Fx>
void runBlocks(Fx& fx, std::vector<float>& l, std::vector<float>& r, int block = 64) {
  for (std::size_t pos = 0; pos < l.size(); pos += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), l.size() - pos));
    if constexpr (requires { fx.process(l.data(), r.data(), n); }) fx.process(l.data() + pos, r.data() + pos, n);
    else fx.processBlock(l.data() + pos, r.data() + pos, n);
  }
}

std::size_t argmaxAbs(const std::vector<float>& v, std::size_t from) {
  std::size_t best = from;
  for (std::size_t i = from; i < v.size(); ++i)
    if (std::abs(v[i]) > std::abs(v[best])) best = i;
  return best;
}

// Uniform noise in [-amp / 2, amp / 2), the same on every machine.
std::vector<float> noise(int n, float amp) {
  std::vector<float> v(static_cast<std::size_t>(n));
  std::uint32_t x = 12345u;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = amp * (static_cast<float>(x >> 8) * (1.0f / 16777216.0f) - 0.5f);
  }
  return v;
}

// A hash of both channels' bits, sample by sample.
unsigned long long bitsHash(const std::vector<float>& l, const std::vector<float>& r) {
  unsigned long long h = 1469598103934665603ull;
  for (std::size_t i = 0; i < l.size(); ++i)
    for (float v : {l[i], r[i]}) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  return h;
}

// The first settings for a third of the input, the second for the next
// third, the first again for the rest, in blocks of the given length.
template <class Fx, class Settings>
void runThirds(Fx& fx, const Settings& first, const Settings& second, std::vector<float>& l, std::vector<float>& r, int block) {
  const std::size_t third = l.size() / 3 / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
  for (int p = 0; p < 3; ++p) {
    const std::size_t from = static_cast<std::size_t>(p) * third, to = p == 2 ? l.size() : from + third;
    std::vector<float> pl(l.begin() + static_cast<std::ptrdiff_t>(from), l.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<float> pr(r.begin() + static_cast<std::ptrdiff_t>(from), r.begin() + static_cast<std::ptrdiff_t>(to));
    fx.setSettings(p == 1 ? second : first);
    runBlocks(fx, pl, pr, block);
    std::copy(pl.begin(), pl.end(), l.begin() + static_cast<std::ptrdiff_t>(from));
    std::copy(pr.begin(), pr.end(), r.begin() + static_cast<std::ptrdiff_t>(from));
  }
}

// A chorus of two to four voices reads all its voices' taps at once; each
// lane must give the bits the voice's own read gives. The hashes are those
// of the voices read one at a time, over a run that wraps the line several
// times (where the reads fall back to one at a time), with the sine LFO and
// with the triangle, whose voices glide on their own; and the square's, whose
// two held halves no other case reaches, as its reads give them now.
TEST(Chorus, VoicesReadSideBySideGiveTheOneAtATimeBits) {
  struct Case {
    int voices;
    int shape;
    unsigned long long hash;
  };
  const Case cases[] = {
      {2, 0, 0x7fa03aeca0233fefull},
      {3, 0, 0xb62c6a9466523ac3ull},
      {4, 0, 0x98ce9a7e308e1407ull},
      {4, 1, 0x2eaaac603b6ad8b6ull},
      {2, 2, 0x43e0862a6c1466dbull},
  };
  const std::vector<float> in = noise(48000, 1.0f);
  for (const Case& c : cases) {
    Chorus chorus;
    chorus.prepare(kRate);
    ChorusSettings s;
    s.voices = c.voices;
    s.lfoShape = c.shape;
    s.mix = 0.5f;
    s.feedback = 0.3f;
    s.stereoMs = 3.0f;
    s.depthMs = 4.0f;
    chorus.setSettings(s);
    chorus.reset();
    std::vector<float> l = in, r(in.rbegin(), in.rend());
    runBlocks(chorus, l, r);
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.voices << " voices, LFO shape " << c.shape << ": got 0x" << std::hex << h;
  }
}

// The chorus's sample loop against the bits it gave before its per-chunk
// constants and its voices' sums were taken out of it. Each case runs its
// first settings, the second, then the first again: mix glides, a voice
// count switch with its dip, the through-zero read gliding in, the BBD,
// tone, width and brilliance stages, eight voices, the single voice, a
// triangle LFO, loud input into strong feedback, and odd block lengths.
TEST(Chorus, SampleLoopKeepsItsBits) {
  struct Case {
    const char* what;
    ChorusSettings first, second;
    int block;
    float amp;
    unsigned long long hash;
  };
  auto with = [](auto edit) {
    ChorusSettings s;
    s.voices = 4;
    s.mix = 0.5f;
    s.feedback = 0.3f;
    s.stereoMs = 3.0f;
    s.depthMs = 4.0f;
    edit(s);
    return s;
  };
  const ChorusSettings four = with([](ChorusSettings&) {});
  const Case cases[] = {
      {"mix glides", four, with([](ChorusSettings& s) { s.mix = 0.9f; }), 64, 1.0f, 0x7400a6ccd5490108ull},
      {"four to two voices", four, with([](ChorusSettings& s) { s.voices = 2; }), 37, 1.0f, 0xc755d3bed75e2151ull},
      {"three, triangle, sacred", with([](ChorusSettings& s) { s.voices = 3; s.lfoShape = 1; s.sacred = 1; s.spread = 1.0f; }),
       with([](ChorusSettings& s) { s.voices = 3; s.lfoShape = 1; s.sacred = 1; s.spread = 0.0f; }), 64, 1.0f, 0x7ee1d8952e0e34abull},
      {"through-zero glides in", four, with([](ChorusSettings& s) { s.tzf = 0.6f; }), 64, 1.0f, 0xc4828defef83d33aull},
      {"bbd, tone, width, brilliance", four,
       with([](ChorusSettings& s) { s.bbd = 0.5f; s.tone = 0.5f; s.width = 0.4f; s.brilliance = 0.7f; }), 50, 1.0f, 0xd884375339979243ull},
      {"eight voices, wow, flutter, jitter", with([](ChorusSettings& s) { s.voices = 8; s.sacred = 2; }),
       with([](ChorusSettings& s) { s.voices = 8; s.sacred = 2; s.wow = 0.5f; s.flutter = 0.5f; s.jitter = 0.5f; }), 64, 1.0f, 0xf8b45eb733da8b29ull},
      {"one voice", with([](ChorusSettings& s) { s.voices = 1; }), with([](ChorusSettings& s) { s.voices = 1; s.tzf = 0.5f; }),
       64, 1.0f, 0x4bcfcebcfda92172ull},
      {"loud into feedback, ensemble", with([](ChorusSettings& s) { s.voices = 2; s.feedback = 0.95f; s.stereoMs = -5.0f; }),
       with([](ChorusSettings& s) { s.ensemble = 2; s.feedback = -0.95f; }), 64, 8.0f, 0x7461a80b362cc1cull},
      {"mix to zero and back, short blocks", four, with([](ChorusSettings& s) { s.mix = 0.0f; s.spread = 0.9f; }), 13, 1.0f, 0x978065f1c5456df9ull},
      {"bbd through zero, three voices and one", with([](ChorusSettings& s) { s.voices = 3; s.bbd = 0.8f; s.tzf = 0.7f; }),
       with([](ChorusSettings& s) { s.voices = 1; s.bbd = 0.8f; s.tzf = 0.7f; s.stereoMs = -4.0f; }), 64, 1.0f, 0xcd50712dd71f3db7ull},
  };
  for (const Case& c : cases) {
    Chorus chorus;
    chorus.prepare(kRate);
    chorus.setSettings(c.first);
    chorus.reset();
    const std::vector<float> in = noise(3 * 16384, c.amp);
    std::vector<float> l = in, r(in.rbegin(), in.rend());
    runThirds(chorus, c.first, c.second, l, r, c.block);
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// An ensemble mode plays its own rate, depth, voice count, spread and stereo
// offset: set to any manual values, it sounds bit for bit as the manual
// chorus set to the mode's values does, and runs the mode's voice count.
TEST(Chorus, AnEnsembleModePlaysItsOwnPresetWhateverTheManualSettingsSay) {
  struct Row {
    const char* label;
    float rateHz, depthMs;
    int voices;
    float spread, stereoMs;
  };
  const Row rows[] = {
      {"Vintage I", 0.51f, 1.6f, 2, 0.7f, 1.5f},
      {"Vintage II", 1.05f, 2.4f, 2, 0.8f, 2.0f},
      {"Spatial", 0.42f, 1.0f, 3, 0.85f, 0.8f},
      {"Ensemble", 0.78f, 3.5f, 4, 0.9f, 3.0f},
  };
  const std::vector<float> in = noise(24000, 1.0f);
  auto render = [&](const ChorusSettings& s, int& voicesRun) {
    Chorus chorus;
    chorus.prepare(kRate);
    chorus.setSettings(s);
    chorus.reset();
    std::vector<float> l = in, r(in.rbegin(), in.rend());
    runBlocks(chorus, l, r);
    voicesRun = chorus.voices;
    return bitsHash(l, r);
  };
  for (int mode = 1; mode <= 4; ++mode) {
    const Row& row = rows[mode - 1];
    SCOPED_TRACE(row.label);
    ChorusSettings preset;
    preset.mix = 0.5f;
    preset.rateHz = row.rateHz;
    preset.depthMs = row.depthMs;
    preset.voices = row.voices;
    preset.spread = row.spread;
    preset.stereoMs = row.stereoMs;
    int presetVoices = 0;
    const unsigned long long expected = render(preset, presetVoices);
    for (const int manualVoices : {1, 8}) {
      ChorusSettings s;
      s.mix = 0.5f;
      s.ensemble = mode;
      s.voices = manualVoices;
      s.rateHz = manualVoices == 1 ? 0.05f : 7.0f;
      s.depthMs = manualVoices == 1 ? 0.0f : 12.0f;
      s.spread = manualVoices == 1 ? 0.0f : 1.0f;
      s.stereoMs = manualVoices == 1 ? -10.0f : 10.0f;
      int voicesRun = 0;
      EXPECT_EQ(render(s, voicesRun), expected) << "manual voices " << manualVoices << " are heard";
      EXPECT_EQ(voicesRun, row.voices);
    }
  }
}

// The flanger runs eight samples at once wherever its taps lie far enough
// back; every lane must give the bits of the sample-by-sample loop. The
// hashes are those of that loop alone. The cases cross from far taps to
// taps under ten samples, clip loud input above the knee with either sign
// of feedback, glide through-zero and the barber pole in and out, and run
// blocks that are not a multiple of eight.
TEST(Flanger, EightSamplesAtOnceGiveTheOneAtATimeBits) {
  struct Case {
    const char* what;
    FlangerSettings first, second;
    float amp;
    int block;
    unsigned long long hash;
  };
  FlangerSettings peer;
  peer.mix = 0.5f;
  peer.feedback = 0.8f;
  peer.rateHz = 0.1f;
  peer.stereo = 0.25f;
  FlangerSettings wide = peer;
  wide.mix = 1.0f;
  wide.depth = 1.0f;
  FlangerSettings close = peer;
  close.feedback = -0.9f;
  close.centreMs = 0.6f;
  close.depth = 1.0f;
  close.rateHz = 3.0f;
  FlangerSettings zero = peer;
  zero.throughZero = true;
  FlangerSettings pole = peer;
  pole.barber = 0.4f;
  FlangerSettings still = peer;
  still.feedback = 0.0f;
  FlangerSettings stillPole = still;
  stillPole.barber = 0.6f;
  FlangerSettings odd = peer;
  odd.triangle = true;
  odd.numberSet = 2;
  odd.jitter = 0.5f;
  odd.rateHz = 1.5f;
  const Case cases[] = {
      {"peer's settings, then wider", peer, wide, 0.5f, 64, 0xf3b5e7253058bbdfull},
      {"loud, close taps, negative feedback", wide, close, 1.5f, 64, 0xf01ac8001074aa99ull},
      {"through-zero in and out", peer, zero, 1.0f, 64, 0x192456f5646b0947ull},
      {"barber pole in and out", pole, peer, 1.0f, 64, 0x5182183618a8f432ull},
      {"triangle, number set, jitter, odd blocks", odd, close, 1.2f, 37, 0xb23886e5dc8b24ffull},
      // The pole's last blend sets the recirculation where no feedback does.
      {"barber pole out, no feedback", stillPole, still, 1.0f, 64, 0xa9f801a7449197d3ull},
  };
  const std::vector<float> in = noise(72000, 1.0f);
  for (const Case& c : cases) {
    Flanger flanger;
    flanger.setSettings(c.first);
    flanger.prepare(kRate);
    std::vector<float> l(in.size()), r(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      l[i] = c.amp * in[i];
      r[i] = -0.7f * c.amp * in[in.size() - 1 - i];
    }
    runThirds(flanger, c.first, c.second, l, r, c.block);
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// The rotor's sine and cosine and the rotary's equal-power pan come from
// series, not the library: within 2.5e-7 of the exact values everywhere,
// across every quarter-turn seam (where a wrong reduction would click), and
// the pan's two gains keep their power at 2 (0 dB) to 1e-5 dB.
TEST(RotorAndPan, FollowTheExactSineAndCosine) {
  double worstTurn = 0.0, worstPan = 0.0, worstPowerDb = 0.0;
  std::vector<float> phases;
  for (int i = 0; i <= 200000; ++i) phases.push_back(static_cast<float>(i) / 200000.0f);
  for (int q = 0; q <= 4; ++q) {
    // 64 phases on each side of every quarter turn.
    float below = 0.25f * static_cast<float>(q), above = below;
    for (int k = 0; k < 64; ++k) {
      below = std::max(0.0f, std::nextafter(below, -1.0f));
      above = std::nextafter(above, 2.0f);
      phases.push_back(below);
      phases.push_back(above);
    }
  }
  for (const float p : phases) {
    float s, c;
    sinCosTurn(p, s, c);
    const double a = 2.0 * M_PI * static_cast<double>(p);
    worstTurn = std::max({worstTurn, std::abs(s - std::sin(a)), std::abs(c - std::cos(a))});
  }
  for (int i = -100000; i <= 100000; ++i) {
    // The position -1..1 as the rotary takes it; the reference is the
    // library's sqrt 2 cos and sin of pi/4 (position + 1).
    const float u = static_cast<float>(i) / 100000.0f;
    float s, c;
    sinCosEighthTurn(u * static_cast<float>(M_PI / 4.0), s, c);
    const double theta = (static_cast<double>(u) + 1.0) * M_PI / 4.0;
    const double left = c - s, right = c + s;
    worstPan = std::max({worstPan, std::abs(left - std::sqrt(2.0) * std::cos(theta)),
                         std::abs(right - std::sqrt(2.0) * std::sin(theta))});
    worstPowerDb = std::max(worstPowerDb, std::abs(10.0 * std::log10((left * left + right * right) / 2.0)));
  }
  EXPECT_LT(worstTurn, 2.5e-7);
  EXPECT_LT(worstPan, 2.5e-7);
  EXPECT_LT(worstPowerDb, 1e-5);
}

// An impulse comes back at the set time to the sample, free or synced to
// the beat at a tempo, on the right at the right's own time: the left's, a
// ratio of it or a time of its own.
TEST(Delay, EchoArrivesAtItsTimeToTheSample) {
  struct Case {
    float ms;
    int sync;
    float tempo;
    std::size_t expected;
    int rightMode = 0;
    float rightMs = 375.0f;
    std::size_t expectedRight = 0; // 0: the left's
  };
  for (const Case c : {Case{250.0f, 0, 120.0f, 12000}, Case{1000.0f, 0, 120.0f, 48000}, Case{1.0f, 2, 120.0f, 24000},
                       Case{1.0f, 1, 90.0f, 16000}, Case{1.0f, 13, 100.0f, 43200}, Case{500.0f, 0, 120.0f, 24000, 1, 375.0f, 12000},
                       Case{250.0f, 0, 120.0f, 12000, 6, 400.0f, 19200}}) {
    Delay d;
    DelaySettings s;
    s.timeMs = c.ms;
    s.rightMode = c.rightMode;
    s.timeRightMs = c.rightMs;
    s.sync = c.sync;
    s.tempo = c.tempo;
    s.mix = 1.0f;
    s.feedback = 0.0f;
    s.filterHz = 20000.0f;
    d.setSettings(s);
    d.prepare(kRate, 8.0f);
    const std::size_t right = c.expectedRight ? c.expectedRight : c.expected;
    std::vector<float> l(std::max(c.expected, right) + 4800, 0.0f), r;
    l[2400] = 1.0f;
    r = l;
    runBlocks(d, l, r);
    EXPECT_EQ(argmaxAbs(l, 2401), c.expected + 2400) << c.ms << " ms, sync " << c.sync;
    EXPECT_GT(std::abs(l[c.expected + 2400]), 0.5f);
    EXPECT_EQ(argmaxAbs(r, 2401), right + 2400) << "the right, mode " << c.rightMode;
  }
}

// The delay runs its loop a stretch at a time wherever the reads lie behind
// what the stretch writes, and a sample at a time elsewhere; every path must
// give the bits of the sample-by-sample loop. The cases cross times under a
// chunk (down to one sample) and long ones, glide the times inside blocks,
// switch sync and reverse through their crossfade, drive the loop into its
// limiter at feedback near one of either sign, and run every loop stage,
// ping-pong and ducking on, in blocks that are not a multiple of the chunk,
// over a line short enough to wrap.
TEST(Delay, StretchesGiveTheOneAtATimeBits) {
  struct Case {
    const char* what;
    DelaySettings first, second;
    float amp;
    int block;
    unsigned long long hash;
  };
  DelaySettings peer;
  peer.mix = 0.5f;
  peer.feedback = 0.5f;
  peer.timeRightMs = 625.0f;
  peer.rightMode = 6;
  DelaySettings synced = peer;
  synced.sync = 3;
  synced.tempo = 133.0f;
  DelaySettings shortT = peer;
  shortT.timeMs = 0.3f;
  shortT.rightMode = 1;
  shortT.feedback = 0.9f;
  DelaySettings shortT2 = shortT;
  shortT2.timeMs = 1.2f;
  shortT2.rightMode = 3;
  DelaySettings tiny = shortT;
  tiny.timeMs = 0.02f;
  tiny.feedback = -0.95f;
  DelaySettings loud = peer;
  loud.feedback = 0.98f;
  loud.filterMode = 1;
  loud.filterHz = 300.0f;
  loud.mix = 1.0f;
  DelaySettings loud2 = loud;
  loud2.feedback = -0.98f;
  loud2.numberSet = 4;
  loud2.filterMode = 0;
  DelaySettings pong = peer;
  pong.pingPong = true;
  pong.crossFb = 0.4f;
  pong.duck = 0.6f;
  pong.haasMs = 12.0f;
  DelaySettings pong2 = pong;
  pong2.pingPong = false;
  pong2.haasMs = -7.0f;
  pong2.crossFb = 0.0f;
  DelaySettings all = peer;
  all.timeMs = 90.0f;
  all.drive = 0.8f;
  all.flutter = 0.6f;
  all.phi = 0.5f;
  all.diffusion = 0.5f;
  all.lattice = 0.4f;
  all.filterMode = 2;
  all.numberSet = 3;
  DelaySettings all2 = all;
  all2.hold = true;
  all2.drive = 1.3f;
  DelaySettings rev = peer;
  rev.timeMs = 40.0f;
  rev.drive = 0.4f;
  DelaySettings rev2 = rev;
  rev2.reverse = true;
  const Case cases[] = {
      {"peer's times, then synced", peer, synced, 0.5f, 64, 0xda3a963a843a816eull},
      {"times under a chunk gliding inside blocks", shortT, shortT2, 0.7f, 100, 0xaa9510304cbae2f5ull},
      {"one sample back, then under a chunk", tiny, shortT, 0.7f, 64, 0x87107e96f13b722aull},
      {"feedback near one, into the limit, either sign", loud, loud2, 8.0f, 64, 0x7ee6e20aa0913631ull},
      {"ping-pong, cross feedback, ducking, Haas", pong, pong2, 1.0f, 48, 0xa86f2c23671c390bull},
      {"every loop stage, then holding, odd blocks", all, all2, 1.2f, 37, 0xc4c3ea07f330c994ull},
      {"reverse in and out", rev, rev2, 1.0f, 64, 0x5bc4d1970b772786ull},
  };
  const std::vector<float> in = noise(72000, 1.0f);
  for (const Case& c : cases) {
    Delay d;
    d.setSettings(c.first);
    d.prepare(kRate, 0.7f);
    std::vector<float> l(in.size()), r(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      l[i] = c.amp * in[i];
      r[i] = -0.7f * c.amp * in[in.size() - 1 - i];
    }
    runThirds(d, c.first, c.second, l, r, c.block);
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// A burst near the float range at feedback near one overflows the loop's
// sums; what would be an infinity in the line is dropped there, of either
// sign, so the output stays finite and the echoes of later input come back.
TEST(Delay, OverflowingBurstsLeaveNoInfinityInTheLine) {
  for (const float sign : {1.0f, -1.0f}) {
    Delay d;
    DelaySettings s;
    s.timeMs = 20.0f;
    s.mix = 1.0f;
    s.feedback = 0.98f;
    s.filterHz = 20000.0f;
    d.setSettings(s);
    d.prepare(kRate, 0.5f);
    std::vector<float> l(24000, 0.0f), r;
    for (int i = 1000; i < 3000; ++i) l[static_cast<std::size_t>(i)] = sign * 3.0e38f;
    l[12000] = 1.0f;
    r = l;
    runBlocks(d, l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "sign " << sign << ", sample " << i;
  }
}

// Depth sets how far the gain dips: on a steady input the level swings
// between 1 - depth and 1.
TEST(Tremolo, DepthSetsTheGainSwing) {
  for (const float depth : {0.25f, 0.5f, 1.0f}) {
    Tremolo t;
    t.prepare(kRate);
    t.mix = 1.0f;
    t.rate = 5.0f;
    t.depth = depth;
    t.reset();
    std::vector<float> l(96000, 0.5f), r = l;
    runBlocks(t, l, r);
    const auto [lo, hi] = std::minmax_element(l.begin() + 24000, l.end());
    EXPECT_NEAR(*hi / 0.5f, 1.0f, 0.01f) << depth;
    EXPECT_NEAR(*lo / 0.5f, 1.0f - depth, 0.01f) << depth;
  }
}

// The tremolo's gains as its formulas give them, sample by sample with the
// library's sine and cosine: every shape, depth, stereo and mix moving,
// blocks of uneven lengths. The effect's own output stays within -100 dBFS
// of them on full-scale noise.
TEST(Tremolo, GainsFollowTheirFormulas) {
  struct Model {
    float mix = 0, rate = 4, depth = 0.5f, stereo = 0, mixS = 0, rateS = 4, depthS = 0.5f, stereoS = 0, phase = 0;
    float gainL = 1, gainR = 1, a = 0, b = 0, c = 0;
    std::uint32_t rng = kSeed;
    int shape = 0;
    float x(float ph, float offset) const {
      if (shape >= 1 && shape <= 5) return lfoShape(shape, ph, offset, rateS, a, b, c);
      float p = ph + offset;
      if (p >= 1.0f) p -= 1.0f;
      return 0.5f - 0.5f * std::cos(kTwoPi * p);
    }
    float target(float x, float d) const { return (1.0f - d) + d * std::sin(std::clamp(x, 0.0f, 1.0f) * kPi * 0.5f); }
    void reset() {
      mixS = 0;
      rateS = rate;
      depthS = depth;
      stereoS = stereo;
      rng = kSeed;
      a = draw01(rng);
      b = draw01(rng);
      c = draw01(rng);
      phase = 0;
      gainL = target(x(0, 0), depthS);
      gainR = target(x(0, 0.5f * stereoS), depthS);
    }
    void block(float* l, float* r, int n) {
      const float k = smoothing(n, 0.05, kRate), sigma = 1.0f / std::max(1.0f, 0.0015f * static_cast<float>(kRate));
      const float m0 = mixS, r0 = rateS, d0 = depthS, s0 = stereoS;
      mixS += k * (mix - mixS);
      rateS += k * (rate - rateS);
      depthS += k * (depth - depthS);
      stereoS += k * (stereo - stereoS);
      for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(n);
        const float m = m0 + t * (mixS - m0), rt = r0 + t * (rateS - r0), d = d0 + t * (depthS - d0), st = s0 + t * (stereoS - s0);
        gainL += std::clamp(target(x(phase, 0), d) - gainL, -sigma, sigma);
        gainR += std::clamp(target(x(phase, 0.5f * st), d) - gainR, -sigma, sigma);
        l[i] *= 1.0f - m * (1.0f - gainL);
        r[i] *= 1.0f - m * (1.0f - gainR);
        phase += rt / static_cast<float>(kRate);
        if (phase >= 1.0f) {
          phase -= std::floor(phase);
          a = b;
          b = c;
          c = draw01(rng);
        }
      }
    }
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int shape = 0; shape < 6; ++shape) {
    Tremolo t;
    Model ref;
    t.prepare(kRate);
    t.shape = ref.shape = shape;
    t.mix = ref.mix = 1.0f;
    t.rate = ref.rate = 9.0f;
    t.depth = ref.depth = 1.0f;
    t.stereo = ref.stereo = 0.7f;
    t.reset();
    ref.reset();
    double worst = 0.0;
    std::vector<float> l(100), r(100), ml(100), mr(100);
    for (int b = 0; b < 3000; ++b) {
      const int n = 1 + (b * 37) % 100;
      for (int i = 0; i < n; ++i) ml[i] = l[i] = u(rng), mr[i] = r[i] = u(rng);
      if (b == 1000) t.depth = ref.depth = 0.3f, t.stereo = ref.stereo = 1.0f, t.mix = ref.mix = 0.6f;
      if (b == 2000) t.rate = ref.rate = 0.2f;
      t.processBlock(l.data(), r.data(), n);
      ref.block(ml.data(), mr.data(), n);
      for (int i = 0; i < n; ++i) worst = std::max({worst, std::abs(double(l[i]) - ml[i]), std::abs(double(r[i]) - mr[i])});
    }
    EXPECT_LT(20.0 * std::log10(worst + 1e-30), -100.0) << "shape " << shape;
  }
}

// Instantaneous frequency from the zero crossings of a steady sine.
std::pair<double, double> pitchRangeCents(const std::vector<float>& x, std::size_t from, double reference) {
  double lo = 1e9, hi = -1e9;
  double last = -1.0;
  for (std::size_t i = from + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (last >= 0.0) {
        const double c = 1200.0 * std::log2(kRate / (t - last) / reference);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      last = t;
    }
  }
  return {lo, hi};
}

// "Vibrato" of 100 cents bends a steady tone up and down by 100 cents.
TEST(Tremolo, VibratoBendsThePitchByItsAmount) {
  Tremolo t;
  t.prepare(kRate);
  t.mix = 0.0f;
  t.rate = 4.0f;
  t.vibCents = 100.0f;
  t.reset();
  auto l = sine(1000.0, 96000), r = l;
  runBlocks(t, l, r);
  for (const auto* channel : {&l, &r}) {
    const auto [lo, hi] = pitchRangeCents(*channel, 48000, 1000.0);
    EXPECT_NEAR(hi, 100.0, 12.0);
    EXPECT_NEAR(lo, -100.0, 12.0);
  }
}

// Turning "Vibrato" off lets the vibrato fade out and disengage: with the
// tremolo's mix at 0 the signal then passes untouched, bit for bit.
TEST(Tremolo, VibratoTurnedOffGivesTheDrySignalBack) {
  Tremolo t;
  t.prepare(kRate);
  t.mix = 0.0f;
  t.rate = 4.0f;
  t.vibCents = 60.0f;
  t.reset();
  auto l = sine(1000.0, 48000), r = l;
  runBlocks(t, l, r);
  EXPECT_TRUE(t.vibOn);
  t.vibCents = 0.0f;
  auto off = sine(1000.0, 96000), offR = off;
  const auto dry = off;
  runBlocks(t, off, offR);
  EXPECT_FALSE(t.vibOn);
  EXPECT_TRUE(std::equal(off.begin() + 48000, off.end(), dry.begin() + 48000));
}

// The decay time follows "Rev Size": the tail falls by 60 dB in 2^(12 size - 6)
// seconds (measured from -5 to -35 dB).
double measuredRt60(const std::vector<float>& x, std::size_t from) {
  const std::size_t win = 480;
  std::vector<double> db;
  for (std::size_t i = from; i + win <= x.size(); i += win) db.push_back(10.0 * std::log10(testsupport::rms(x, i, i + win) * testsupport::rms(x, i, i + win) + 1e-30));
  const double top = db.front();
  double t5 = -1, t35 = -1;
  for (std::size_t k = 0; k < db.size(); ++k) {
    if (t5 < 0 && db[k] < top - 5.0) t5 = static_cast<double>(k);
    if (t35 < 0 && db[k] < top - 35.0) t35 = static_cast<double>(k);
  }
  return (t35 - t5) * static_cast<double>(win) / kRate * 2.0;
}

TEST(Reverb, DecayTimeFollowsSize) {
  for (const float size : {0.45f, 0.5f, 0.6f}) {
    Reverb rv;
    ReverbSettings s;
    s.mix = 1.0f;
    s.size = size;
    s.damp = 0.0f;
    s.predelayMs = 0.0f;
    rv.setSettings(s);
    rv.prepare(kRate);
    const double t60 = std::exp2(12.0 * size - 6.0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> l(static_cast<std::size_t>((0.3 + 1.5 * t60) * kRate), 0.0f);
    for (std::size_t i = 0; i < 14400; ++i) l[i] = u(rng);
    auto r = l;
    for (std::size_t pos = 0; pos < l.size(); pos += 64) {
      rv.setSettings(s);
      rv.processBlock(l.data() + pos, r.data() + pos, static_cast<int>(std::min<std::size_t>(64, l.size() - pos)));
    }
    EXPECT_NEAR(measuredRt60(l, 16000), t60, 0.2 * t60) << "size " << size;
  }
}

// The line lengths are distinct primes at 44.1 kHz, scaled to the rate in
// use: "Gardner" and "Bathroom" in room 1 are whole at 44.1 kHz, and at 48 kHz
// the same primes carry fractions. Room 6 with "Cathedral" overfills the
// lines' memory: all shrink by one factor, the longest filling what the
// modulation leaves free (0.64 s less the headroom and 8: at 44.1 kHz
// 28224 - 4950 - 8, at 48 kHz 30720 - 5388 - 8, which is 23266 samples at
// 44.1 kHz again, scaled to the rate).
TEST(Reverb, LineLengthsArePrimesOfTheSetScaledToTheRate) {
  const auto lengths = [](double rate, int set, float room) {
    Reverb rv;
    ReverbSettings s;
    s.numberSet = set;
    s.room = room;
    rv.setSettings(s);
    rv.prepare(rate);
    std::array<double, 8> v{};
    for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] = rv.lineLength(i) + rv.lineFraction(i);
    return v;
  };
  const struct {
    int set;
    std::array<int, 8> primes;
  } kSets[] = {{0, {1307, 1637, 1811, 1931, 2341, 2617, 2729, 2969}}, {9, {223, 307, 353, 397, 487, 523, 263, 443}}};
  for (const auto& c : kSets)
    for (const double rate : {44100.0, 48000.0}) {
      const auto v = lengths(rate, c.set, 1.0f);
      for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(v[i], c.primes[i] * rate / 44100.0, 2e-3) << "set " << c.set << " at " << rate << ", line " << i;
    }
  constexpr std::array<double, 8> kCathedralMs = {73, 79, 83, 89, 71, 67, 61, 53};
  for (const double rate : {44100.0, 48000.0}) {
    const auto big = lengths(rate, 7, 6.0f);
    EXPECT_NEAR(*std::max_element(big.begin(), big.end()), 23266.0 * rate / 44100.0, 2e-3) << rate;
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(big[i] / big[3], kCathedralMs[i] / 89.0, 2e-3) << rate << ", line " << i;
  }
}

// The pre-delay holds the wet sound back by its time, up to half a second:
// a longer setting reads the line's last slot, and the early reflections,
// tapped behind the pre-delay's read point, never come before it (at long
// pre-delays they once read what had just been written).
TEST(Reverb, PreDelayHoldsTheWetBackUpToTheEndOfItsLine) {
  const auto onset = [](float predelayMs) {
    Reverb rv;
    ReverbSettings s;
    s.mix = 1.0f;
    s.predelayMs = predelayMs;
    rv.setSettings(s);
    rv.prepare(kRate);
    rv.setSettings(s);
    rv.reset();
    // The click comes once the mix has glided to the wet sound alone.
    const std::size_t click = static_cast<std::size_t>(1.0 * kRate);
    std::vector<float> l(click + static_cast<std::size_t>(0.8 * kRate), 0.0f);
    l[click] = 1.0f;
    auto r = l;
    runBlocks(rv, l, r);
    std::size_t i = click;
    while (i < l.size() && std::fabs(l[i]) < 1e-4f && std::fabs(r[i]) < 1e-4f) ++i;
    return static_cast<long>(i - click);
  };
  const long base = onset(0.0f);
  const long lineEnd = static_cast<long>(0.5 * kRate) + 1;
  const struct {
    float ms;
    long samples;
  } kCases[] = {{100.0f, static_cast<long>(0.1 * kRate)}, {499.0f, static_cast<long>(0.499 * kRate)},
                {500.0f, lineEnd}, {2000.0f, lineEnd}};
  for (const auto& c : kCases) EXPECT_NEAR(onset(c.ms) - base, c.samples, 2) << c.ms << " ms";
}

// The reverb's network against the bits it gives now, in each number set
// of line lengths (with the five algorithms among them), in a room whose
// lines reach the end of their memory, and with the stages after the
// network: a ducker fed on the left alone, freeze, shimmer, gate, tilt,
// reverse and the other matrix. Half a second of noise, then its tail.
TEST(Reverb, NetworkKeepsItsBits) {
  struct Case {
    const char* what;
    void (*edit)(ReverbSettings&);
    bool leftOnly;
    unsigned long long hash;
  };
  const Case cases[] = {
      {"set 0", [](ReverbSettings& s) { s.numberSet = 0; }, false, 0xdf677b89ff7e16b6ull},
      {"set 1, algorithm 1", [](ReverbSettings& s) { s.numberSet = 1; s.algorithm = 1; }, false, 0xaa9185dc701b2764ull},
      {"set 2, algorithm 2", [](ReverbSettings& s) { s.numberSet = 2; s.algorithm = 2; }, false, 0xd571d23e7bf6f5d3ull},
      {"set 3, algorithm 3", [](ReverbSettings& s) { s.numberSet = 3; s.algorithm = 3; }, false, 0xa79d0034a630711ull},
      {"set 4, spring", [](ReverbSettings& s) { s.numberSet = 4; s.algorithm = 4; }, false, 0xcc0093c55ff64168ull},
      {"set 5", [](ReverbSettings& s) { s.numberSet = 5; }, false, 0xf6d15a58d06c19ecull},
      {"set 6, algorithm 1", [](ReverbSettings& s) { s.numberSet = 6; s.algorithm = 1; }, false, 0xfe795fc6996609e9ull},
      {"set 7, algorithm 2", [](ReverbSettings& s) { s.numberSet = 7; s.algorithm = 2; }, false, 0x51285a7ade239cecull},
      {"set 8, algorithm 3", [](ReverbSettings& s) { s.numberSet = 8; s.algorithm = 3; }, false, 0xf4be1ad6f1aaf194ull},
      {"set 9, spring", [](ReverbSettings& s) { s.numberSet = 9; s.algorithm = 4; }, false, 0xb911890d4bc19623ull},
      {"largest room, set 7", [](ReverbSettings& s) { s.numberSet = 7; s.room = 6.0f; s.size = 1.0f; }, false, 0x2daa6bedefb1bf3aull},
      {"ducker fed on the left", [](ReverbSettings& s) { s.duck = 0.8f; s.duckThresholdDb = -30.0f; }, true, 0x16381165b9a4228dull},
      {"freeze and shimmer", [](ReverbSettings& s) { s.hold = true; s.shimmer = 0.5f; }, false, 0xa54f3a426ce5146cull},
      {"gate, tilt, other matrix", [](ReverbSettings& s) { s.gate = 0.7f; s.tiltDb = 6.0f; s.matrix = 1; }, false, 0xed4995ce350abc4ull},
      {"reverse, modulated", [](ReverbSettings& s) { s.reverse = true; s.modDepth = 0.6f; }, false, 0xf5b4c1b15fad1370ull},
  };
  const std::vector<float> in = noise(24000, 1.0f);
  for (const Case& c : cases) {
    Reverb rv;
    ReverbSettings s;
    s.mix = 0.5f;
    s.size = 0.6f;
    c.edit(s);
    rv.setSettings(s);
    rv.prepare(kRate);
    rv.setSettings(s);
    rv.reset();
    std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
    std::copy(in.begin(), in.end(), l.begin());
    if (!c.leftOnly) std::copy(in.rbegin(), in.rend(), r.begin());
    for (std::size_t pos = 0; pos < l.size(); pos += 64) {
      rv.setSettings(s);
      rv.processBlock(l.data() + pos, r.data() + pos, 64);
    }
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// The network's glides against the bits they give now: the low damping's
// corner moving sample by sample, the mid-band EQ on every line, the matrix
// blending from one kind to the other, and the low and high decays, each
// set at once and then changed halfway through.
TEST(Reverb, GlidesKeepTheirBits) {
  ReverbSettings first;
  first.mix = 0.5f;
  first.midGain = 0.6f;
  first.lowDecay = 1.6f;
  first.highDecay = 0.5f;
  ReverbSettings second = first;
  second.dampLo = 0.8f;
  second.midGain = 0.9f;
  second.matrix = 1;
  second.lowDecay = 0.7f;
  Reverb rv;
  rv.setSettings(first);
  rv.prepare(kRate);
  rv.setSettings(first);
  rv.reset();
  const std::vector<float> in = noise(24000, 1.0f);
  std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
  std::copy(in.begin(), in.end(), l.begin());
  std::copy(in.rbegin(), in.rend(), r.begin());
  for (std::size_t pos = 0; pos < l.size(); pos += 64) {
    rv.setSettings(pos < 12000 ? first : second);
    rv.processBlock(l.data() + pos, r.data() + pos, 64);
  }
  const unsigned long long h = bitsHash(l, r);
  EXPECT_EQ(h, 0x87c04c663b72f984ull) << "got 0x" << std::hex << h;
}

// With the mix at 0 the reverb passes its input exactly.
// The input's low cut keeps a bass tone out of the room on every sample: at
// 2 kHz a 60 Hz tone reaches the wet sound some 30 dB down, and no sample
// of a piece slips past the filter.
TEST(Reverb, TheLowCutKeepsABassToneOutOfTheRoom) {
  auto wetDb = [](float lowCutHz) {
    Reverb rv;
    ReverbSettings s;
    s.mix = 1.0f;
    s.predelayMs = 0.0f;
    s.lowCutHz = lowCutHz;
    rv.setSettings(s);
    rv.prepare(kRate);
    auto l = sine(60.0, 96000), r = l;
    for (std::size_t pos = 0; pos < l.size(); pos += 64) {
      rv.setSettings(s); // the cut glides there with each block's settings
      rv.processBlock(l.data() + pos, r.data() + pos, 64);
    }
    return 20.0 * std::log10(testsupport::rms(l, 48000, 96000) + 1e-12);
  };
  const double open = wetDb(20.0f), cut = wetDb(2000.0f);
  ASSERT_GT(open, -40.0);
  EXPECT_LT(cut, open - 25.0) << open << " dB open, " << cut << " dB cut at 2 kHz";
}

TEST(Reverb, ZeroMixPassesInput) {
  Reverb rv;
  ReverbSettings s;
  rv.setSettings(s);
  rv.prepare(kRate);
  const auto in = sine(440.0, 9600);
  auto l = in, r = in;
  runBlocks(rv, l, r);
  EXPECT_EQ(l, in);
}

// The shimmer climbs: a held 320 Hz tone through a reverb shimmering an
// octave up leaves its tail ringing at 640 and 1280 Hz as well, each pass
// through the network an octave higher; at pitch 0 the grains replay the
// tone unshifted and add no octave. 320 Hz, whose period divides the
// 300-sample spacing of the grains, keeps the eight grains in phase.
TEST(Reverb, ShimmerAnOctaveUpRingsInOctavesInTheTail) {
  const auto tail = [](float shimmer, float pitch) {
    Reverb rv;
    ReverbSettings s;
    s.mix = 1.0f;
    s.size = 0.6f;
    s.damp = 0.0f;
    s.shimmer = shimmer;
    s.shimmerPitch = pitch;
    rv.setSettings(s);
    rv.prepare(kRate);
    rv.setSettings(s);
    rv.reset();
    std::vector<float> l(static_cast<std::size_t>(2.0 * kRate), 0.0f);
    const std::vector<float> tone = sine(320.0, static_cast<int>(kRate));
    std::copy(tone.begin(), tone.end(), l.begin());
    auto r = l;
    runBlocks(rv, l, r);
    // dB of each component over half a second of the tail
    std::array<double, 3> db{};
    const std::size_t from = static_cast<std::size_t>(1.1 * kRate), count = static_cast<std::size_t>(0.5 * kRate);
    for (std::size_t k = 0; k < db.size(); ++k)
      db[k] = 20.0 * std::log10(testsupport::toneAmplitude(l, kRate, 320.0 * static_cast<double>(1u << k), from, count) + 1e-12);
    return db;
  };
  const auto plain = tail(0.0f, 12.0f), up = tail(1.0f, 12.0f), unshifted = tail(1.0f, 0.0f);
  for (std::size_t k = 1; k < 3; ++k) {
    const double hz = 320.0 * static_cast<double>(1u << k);
    EXPECT_GT(up[k] - plain[k], 15.0) << hz << " Hz: the octaves climb out of the tone";
    EXPECT_GT(up[k] - up[0], -25.0) << hz << " Hz: within reach of the tone itself";
    EXPECT_LT(unshifted[k] - plain[k], 3.0) << hz << " Hz: pitch 0 adds no octave";
  }
  EXPECT_GT(unshifted[0] - plain[0], -6.0) << "pitch 0 keeps the tone";
}

// A reset, as a slot switched on gets one or two in a row, leaves nothing of
// what the effect heard before: fed silence afterwards, the delay and the
// reverb in each of its modes that keep their own memories (pre-delay,
// filtered dry copy, shimmer, reverse) stay silent.
TEST(MemoryEffects, AResetLeavesNoTail) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> noise(48000);
  for (float& x : noise) x = u(rng);
  auto check = [&](auto& fx, const char* what) {
    for (const int resets : {1, 2}) {
      auto l = noise, r = noise;
      runBlocks(fx, l, r);
      ASSERT_GT(testsupport::peak(l, 0), 0.01) << what;
      for (int k = 0; k < resets; ++k) fx.reset();
      std::vector<float> sl(48000, 0.0f), sr = sl;
      runBlocks(fx, sl, sr);
      EXPECT_LT(std::max(testsupport::peak(sl, 0), testsupport::peak(sr, 0)), 1e-7) << what << ", resets " << resets;
    }
  };
  struct ReverbCase {
    const char* what;
    ReverbSettings s;
  };
  ReverbSettings plain;
  plain.mix = 1.0f;
  plain.predelayMs = 80.0f;
  ReverbSettings shimmer = plain;
  shimmer.shimmer = 0.8f;
  shimmer.lowCutHz = 200.0f;
  ReverbSettings reverse = plain;
  reverse.reverse = true;
  reverse.tiltDb = 6.0f;
  for (const ReverbCase& c : {ReverbCase{"reverb", plain}, ReverbCase{"shimmer, low cut", shimmer},
                              ReverbCase{"reverse, tilt", reverse}}) {
    Reverb rv;
    rv.setSettings(c.s);
    rv.prepare(kRate);
    rv.setSettings(c.s);
    check(rv, c.what);
  }
  Delay d;
  DelaySettings ds;
  ds.timeMs = 300.0f;
  ds.feedback = 0.7f;
  ds.mix = 1.0f;
  d.setSettings(ds);
  d.prepare(kRate, 8.0f);
  d.setSettings(ds);
  check(d, "delay");
}

// Ring modulation puts the sum and the difference of tone and carrier in
// place of the tone; the frequency shifter keeps only one side.
TEST(RingMod, SumAndDifferenceAtTheCarrier) {
  struct Case {
    int shifter;
    bool sum, difference;
  };
  for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}}) {
    RingMod rm;
    RingSettings s;
    s.freq = 300.0f;
    s.mix = 1.0f;
    s.shifter = c.shifter;
    rm.prepare(kRate);
    rm.setSettings(s);
    auto l = sine(1000.0, 48000), r = l;
    runBlocks(rm, l, r);
    const double tone = testsupport::toneAmplitude(l, kRate, 1000.0, 24000, 24000);
    const double sum = testsupport::toneAmplitude(l, kRate, 1300.0, 24000, 24000);
    const double diff = testsupport::toneAmplitude(l, kRate, 700.0, 24000, 24000);
    EXPECT_LT(tone, 0.01) << c.shifter;
    EXPECT_EQ(sum > 0.1, c.sum) << c.shifter << " sum " << sum;
    EXPECT_EQ(diff > 0.1, c.difference) << c.shifter << " difference " << diff;
    // The right channel shifts the same way.
    EXPECT_EQ(testsupport::toneAmplitude(r, kRate, 1300.0, 24000, 24000) > 0.1, c.sum) << c.shifter << " right";
    EXPECT_EQ(testsupport::toneAmplitude(r, kRate, 700.0, 24000, 24000) > 0.1, c.difference) << c.shifter << " right";
    // The default settings multiply by the one carrier: its products carry
    // the whole output.
    const double all = testsupport::rms(l, 24000, 48000);
    EXPECT_NEAR((sum * sum + diff * diff) / 2.0, all * all, 0.02 * all * all) << c.shifter;
  }
}

// "Ring Shifter" switched while its crossfade runs goes on without a step:
// back to the mode it left, the crossfade runs back from where it got to; on
// to the third mode, that one follows once the crossfade has ended. The
// output's steps stay within those of the modes played alone.
TEST(RingMod, ShifterSwitchedMidFadeGoesOnWithoutAStep) {
  constexpr int kBlock = 64, kSwitch = 400; // blocks: about half a second settled
  struct Switch {
    int block, mode;
  };
  auto render = [](std::vector<Switch> switches) {
    RingMod rm;
    RingSettings s;
    s.freq = 100.0f;
    s.mix = 1.0f;
    rm.prepare(kRate);
    // A low tone keeps the signal's own steps small against a jump.
    auto l = sine(200.0, (kSwitch + 60) * kBlock), r = l;
    for (int b = 0; b * kBlock < static_cast<int>(l.size()); ++b) {
      for (const Switch& w : switches)
        if (b == w.block) s.shifter = w.mode;
      rm.setSettings(s);
      const std::size_t at = static_cast<std::size_t>(b * kBlock);
      rm.process(l.data() + at, r.data() + at, kBlock);
    }
    return std::pair{l, r};
  };
  const std::size_t from = static_cast<std::size_t>(kSwitch * kBlock);
  double boundL = 0.0, boundR = 0.0;
  for (int mode = 0; mode < 3; ++mode) {
    const auto [l, r] = render({{0, mode}});
    boundL = std::max(boundL, 1.3 * testsupport::maxStep(l, from));
    boundR = std::max(boundR, 1.3 * testsupport::maxStep(r, from));
  }
  ASSERT_GT(boundL, 0.005) << "the ring products sound";
  const std::vector<Switch> cases[] = {
      {{kSwitch, 1}, {kSwitch + 2, 0}}, {{kSwitch, 1}, {kSwitch + 4, 0}}, {{kSwitch, 1}, {kSwitch + 6, 0}},
      {{kSwitch, 1}, {kSwitch + 40, 0}}, {{kSwitch, 1}}, {{kSwitch, 1}, {kSwitch + 2, 2}},
      {{kSwitch, 1}, {kSwitch + 4, 2}}, {{kSwitch, 2}, {kSwitch + 3, 1}}, {{kSwitch, 1}, {kSwitch + 2, 2}, {kSwitch + 5, 0}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const Switch& w : c) name += " " + std::to_string(w.mode) + "@" + std::to_string(w.block - kSwitch);
    const auto [l, r] = render(c);
    EXPECT_LT(testsupport::maxStep(l, from), boundL) << name;
    EXPECT_LT(testsupport::maxStep(r, from), boundR) << name << ", right";
  }
}

// A frozen granular effect keeps playing what it recorded after its input
// stops.
TEST(Granular, FrozenCloudKeepsSounding) {
  Granular g;
  g.prepare(kRate);
  GranularSettings s;
  s.mix = 1.0f;
  g.setSettings(s);
  auto l = sine(330.0, 48000), r = l;
  runBlocks(g, l, r);
  s.freeze = true;
  g.setSettings(s);
  std::vector<float> tl(8 * 48000, 0.0f), tr = tl;
  runBlocks(g, tl, tr);
  EXPECT_GT(testsupport::rms(tl, 7 * 48000), 0.02);
  s.freeze = false;
  g.setSettings(s);
  std::vector<float> sl(7 * 48000, 0.0f), sr = sl;
  runBlocks(g, sl, sr);
  EXPECT_LT(testsupport::peak(sl, 6 * 48000), 1e-6) << "unfrozen, the cloud empties after a ring of silence";
}

// The granular output low-pass follows a slow sweep of its corner: moved
// down by 0.4 Hz a block, a step too small to redesign it each time, it ends
// where a corner set there at once is.
TEST(Granular, OutputLowPassFollowsASlowSweep) {
  constexpr int kBlock = 64, kSweepBlocks = 2000;
  Granular swept, set;
  GranularSettings s;
  s.mix = 1.0f;
  double level[2] = {};
  for (int k = 0; k < 2; ++k) {
    Granular& g = k == 0 ? swept : set;
    g.prepare(kRate);
    auto l = sine(5000.0, kSweepBlocks * kBlock + 48000), r = l;
    for (int b = 0; b * kBlock < static_cast<int>(l.size()); ++b) {
      s.lowPassHz = k == 0 ? std::max(200.0f, 1000.0f - 0.4f * static_cast<float>(b)) : 200.0f;
      g.setSettings(s);
      const std::size_t at = static_cast<std::size_t>(b * kBlock);
      g.process(l.data() + at, r.data() + at, kBlock);
    }
    level[k] = testsupport::toneAmplitude(l, kRate, 5000.0, kSweepBlocks * kBlock, 48000);
  }
  ASSERT_GT(level[1], 1e-4) << "the grains carry the tone";
  EXPECT_NEAR(20.0 * std::log10(level[0] / level[1]), 0.0, 1.0) << "swept to 200 Hz against set to 200 Hz";
}

// The granular output low-pass steps aside at the top of its range: from
// 19999 Hz up the grains pass unfiltered, below it they are filtered.
TEST(Granular, OutputLowPassIsBypassedFrom19999Hz) {
  struct Case {
    float corner;
    bool bypassed;
  };
  auto render = [](float corner) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s;
    s.mix = 1.0f;
    s.lowPassHz = corner;
    g.setSettings(s);
    auto l = sine(8000.0, 3 * 48000), r = l;
    runBlocks(g, l, r);
    return l;
  };
  const std::vector<float> open = render(20000.0f);
  ASSERT_GT(testsupport::rms(open, 2 * 48000), 1e-3) << "the grains carry the tone";
  for (const Case c : {Case{19999.0f, true}, Case{19998.0f, false}}) {
    const std::vector<float> heard = render(c.corner);
    const double db = 20.0 * std::log10(testsupport::rms(heard, 2 * 48000) / testsupport::rms(open, 2 * 48000));
    if (c.bypassed)
      EXPECT_EQ(heard, open) << c.corner;
    else
      EXPECT_LT(db, -0.1) << c.corner;
  }
}

// After an idle stretch of n samples every modulated effect resumes with its
// LFO where n samples of processing would have left it.
TEST(IdleClocks, WakeWithTheLfoWhereRunningWouldHaveLeftIt) {
  constexpr int kIdle = 48000 * 3 + 37;
  std::vector<float> l(kIdle, 0.0f), r(kIdle, 0.0f);
  {
    Chorus run, slept;
    ChorusSettings s;
    s.mix = 1.0f;
    s.rateHz = 0.7f;
    for (Chorus* c : {&run, &slept}) {
      c->prepare(kRate);
      c->setSettings(s);
      c->reset();
    }
    run.process(l.data(), r.data(), kIdle);
    for (int done = 0; done < kIdle; done += 64) slept.idleClockTick(std::min(64, kIdle - done));
    slept.wake(true, false, kIdle, false);
    EXPECT_NEAR(slept.phaseA(), run.phaseA(), 1e-4);
    Chorus extrapolated;
    extrapolated.prepare(kRate);
    extrapolated.setSettings(s);
    extrapolated.reset();
    extrapolated.wake(true, false, kIdle, false);
    EXPECT_NEAR(extrapolated.phaseA(), run.phaseA(), 1e-4) << "a sleep without ticks is bridged in one step";
  }
  {
    Flanger run, slept;
    FlangerSettings s;
    s.mix = 1.0f;
    s.rateHz = 0.3f;
    for (Flanger* f : {&run, &slept}) {
      f->prepare(kRate);
      f->setSettings(s);
    }
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    run.process(l.data(), r.data(), kIdle);
    slept.idleRun(kIdle / 2);
    slept.resumeAfterIdle(kIdle);
    EXPECT_NEAR(slept.lfoPhase(), run.lfoPhase(), 1e-4);
  }
  {
    Phaser run, slept;
    PhaserSettings s;
    s.mix = 1.0f;
    s.rateHz = 0.9f;
    for (Phaser* p : {&run, &slept}) {
      p->prepare(kRate);
      p->setSettings(s);
    }
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    run.process(l.data(), r.data(), kIdle);
    slept.idleClockTick(kIdle / 3);
    slept.resumeAfterIdle(kIdle);
    EXPECT_NEAR(slept.phase(), run.phase(), 1e-4);
  }
  {
    RingMod run, slept;
    RingSettings s;
    s.mix = 1.0f;
    s.freq = 123.0f;
    for (RingMod* m : {&run, &slept}) {
      m->setSettings(s);
      m->prepare(kRate);
    }
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    run.process(l.data(), r.data(), kIdle);
    slept.resumeAfterIdle(kIdle);
    EXPECT_NEAR(slept.carrierPhase(), run.carrierPhase(), 1e-4);
  }
}

// A phaser woken after its clock restarted (the chain reset in silence)
// keeps the phase its idle clock ran from the restart, however long the
// chain slept; its next sleep counts on from the wake: of N samples asleep
// the clock ticked T, and the phase moves on by the N - T it missed.
TEST(IdleClocks, APhaserWokenAfterAClockRestartCountsTheNextSleepFromItsWake) {
  Phaser p;
  PhaserSettings s;
  s.mix = 1.0f;
  s.rateHz = 0.9f;
  p.prepare(kRate);
  p.setSettings(s);
  const double hz = s.rateHz; // one sample of the clock is 1.9e-5 of a cycle
  p.idleClockTick(30000);
  p.restartClock();
  EXPECT_EQ(p.phase(), 0.0);
  p.idleClockTick(20000);
  const double ticked = p.phase();
  EXPECT_NEAR(ticked, 20000 * hz / kRate, 1e-7);
  p.wakeClean(50000);
  EXPECT_EQ(p.phase(), ticked);
  p.idleClockTick(8000);
  const double again = p.phase() + 22000 * hz / kRate;
  p.resumeAfterIdle(30000);
  EXPECT_NEAR(p.phase(), again - std::floor(again), 1e-7);
}

// A square sweep restarted 13 ms before a hit starts at its origin's +1,
// as a phaser that ran from a reset has it, not still gliding from the -1
// it held before the restart.
TEST(IdleClocks, ASquareSweepRestartedJustBeforeAHitStartsAtItsOrigin) {
  PhaserSettings s;
  s.mix = 1.0f;
  s.rateHz = 1.3f;
  s.lfoShape = 2;
  Phaser restarted, fresh;
  for (Phaser* p : {&restarted, &fresh}) {
    p->prepare(kRate);
    p->setSettings(s);
  }
  restarted.idleClockTick(30000); // past half a cycle: the square sits at -1
  restarted.restartClock();
  restarted.idleClockTick(640);
  restarted.wakeClean(640);
  fresh.reset();
  std::vector<float> zl(640, 0.0f), zr(640, 0.0f);
  runBlocks(fresh, zl, zr);
  restarted.mixSmooth = fresh.mixSmooth = s.mix;
  std::vector<float> al = sine(700.0, 9600), ar = al, bl = al, br = al;
  runBlocks(fresh, al, ar);
  runBlocks(restarted, bl, br);
  double worst = 0.0;
  for (std::size_t i = 0; i < al.size(); ++i)
    worst = std::max({worst, std::fabs(static_cast<double>(al[i] - bl[i])), std::fabs(static_cast<double>(ar[i] - br[i]))});
  const double db = 20.0 * std::log10(worst / testsupport::rms(al, 0) + 1e-12);
  std::printf("restarted against fresh %.1f dB\n", db);
  EXPECT_LT(db, -80.0);
}

// A chorus whose LFO shape is not the plain sine glides its voices (or its
// one voice) towards their places on the shape under a slew limit. Its idle
// clock moves them on while the chain sleeps: half a cycle of a 0.1 Hz LFO
// later the woken chorus sounds as one that ran on through the silence
// (once its lines have refilled and its mix has faded in), instead of
// sweeping its voices across the shape for a second and more.
TEST(IdleClocks, ChorusVoicesWakeWhereRunningWouldHaveLeftThem) {
  constexpr int kBefore = 120000, kIdle = 240000, kAfter = 48000; // to a peak, then half a cycle
  constexpr std::size_t kFrom = 28800; // 0.6 s after the wake
  const struct Case {
    const char* what;
    int voices, shape;
  } cases[] = {{"four voices, sine", 4, 0},
               {"four voices, triangle", 4, 1},
               {"four voices, square", 4, 2},
               {"two voices, triangle", 2, 1},
               {"one voice, triangle", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chorus run, slept;
    ChorusSettings s;
    s.mix = 1.0f;
    s.voices = c.voices;
    s.lfoShape = c.shape;
    s.rateHz = 0.1f;
    s.depthMs = 4.0f;
    s.feedback = 0.0f;
    for (Chorus* ch : {&run, &slept}) {
      ch->prepare(kRate);
      ch->setSettings(s);
      ch->reset();
      std::vector<float> l = sine(300.0, kBefore), r = l;
      runBlocks(*ch, l, r);
    }
    std::vector<float> zl(kIdle, 0.0f), zr(kIdle, 0.0f);
    runBlocks(run, zl, zr);
    for (int done = 0; done < kIdle; done += 64) slept.idleClockTick(std::min(64, kIdle - done));
    slept.wake(true, false, kIdle, false);
    std::vector<float> al = sine(300.0, kAfter), ar = al, bl = al, br = al;
    runBlocks(run, al, ar);
    runBlocks(slept, bl, br);
    double worst = 0.0;
    for (std::size_t i = kFrom; i < al.size(); ++i)
      worst = std::max({worst, std::fabs(static_cast<double>(al[i] - bl[i])), std::fabs(static_cast<double>(ar[i] - br[i]))});
    const double db = 20.0 * std::log10(worst / testsupport::rms(al, kFrom) + 1e-12);
    std::printf("%s: woken against running %.1f dB\n", c.what, db);
    EXPECT_LT(db, -80.0);
  }
}

// The phaser's notches sweep a steady tone in and out, with and without
// feedback: its level dips deep once per pass of the notch. Left and right
// sweep together at "Stereo" 0 (the same bits from the same input) and half
// an LFO cycle apart at 50 %, also when the setting moves while it plays.
TEST(Phaser, NotchesSweepAndStereoSetsTheRightChannelsLag) {
  constexpr int kWindow = 240, kCycle = 24000;  // 5 ms windows, a 2 Hz LFO
  auto envelopeDb = [](const std::vector<float>& x, std::size_t from) {
    std::vector<double> db;
    for (std::size_t i = from; i + kWindow <= x.size(); i += kWindow)
      db.push_back(20.0 * std::log10(testsupport::rms(x, i, i + kWindow) + 1e-9));
    return db;
  };
  for (const float feedback : {0.0f, 0.5f}) {
    for (const bool moved : {false, true}) {
      Phaser p;
      p.prepare(kRate);
      PhaserSettings s;
      s.mix = 1.0f;
      s.rateHz = 2.0f;
      s.feedback = feedback;
      s.stereo = moved ? 0.0f : 0.5f;
      p.setSettings(s);
      p.reset();
      auto l = sine(1800.0, 4 * kCycle, 0.5f), r = l;
      if (moved) {
        std::vector<float> l0(l.begin(), l.begin() + kCycle), r0 = l0;
        runBlocks(p, l0, r0);
        EXPECT_EQ(l0, r0) << "feedback " << feedback;
        s.stereo = 0.5f;
        p.setSettings(s);
        std::copy(l0.begin(), l0.end(), l.begin());
        std::copy(r0.begin(), r0.end(), r.begin());
        std::vector<float> l1(l.begin() + kCycle, l.end()), r1 = l1;
        runBlocks(p, l1, r1);
        std::copy(l1.begin(), l1.end(), l.begin() + kCycle);
        std::copy(r1.begin(), r1.end(), r.begin() + kCycle);
      } else {
        runBlocks(p, l, r);
      }
      const auto el = envelopeDb(l, 2 * kCycle), er = envelopeDb(r, 2 * kCycle);
      const auto [lo, hi] = std::minmax_element(el.begin(), el.end());
      EXPECT_GT(*hi - *lo, 20.0) << "feedback " << feedback;
      // The right envelope is the left one half a cycle later.
      const std::size_t half = kCycle / 2 / kWindow;
      double shifted = 0.0, aligned = 0.0;
      for (std::size_t k = 0; k + half < el.size(); ++k) {
        shifted += std::abs(er[k + half] - el[k]);
        aligned += std::abs(er[k] - el[k]);
      }
      EXPECT_LT(shifted, 0.1 * aligned) << "feedback " << feedback << " moved " << moved;
    }
  }
}

// The phaser's stage loops take shortcuts for the classic set (one
// coefficient for all stages) and for a stage count that is not fading; the
// hashes are those of the loops that test every stage. The cases fade the
// stage count both ways and back while the feedback is on, off and driven,
// with the classic set and the number sets, in blocks of several lengths,
// and move the output stage's mid/side and wet pan.
TEST(Phaser, SampleLoopKeepsItsBits) {
  struct Case {
    const char* what;
    PhaserSettings first, second;
    int block;
    float amp;
    unsigned long long hash;
  };
  auto with = [](auto edit) {
    PhaserSettings s;
    s.mix = 0.7f;
    s.rateHz = 0.7f;
    s.stereo = 0.25f;
    edit(s);
    return s;
  };
  const PhaserSettings six = with([](PhaserSettings&) {});
  const Case cases[] = {
      {"classic, six stages to twelve", six, with([](PhaserSettings& s) { s.stagesIndex = 4; }), 64, 1.0f, 0x969dfee0fc5dd994ull},
      {"classic, six to two, no feedback", with([](PhaserSettings& s) { s.feedback = 0.0f; }),
       with([](PhaserSettings& s) { s.feedback = 0.0f; s.stagesIndex = 0; }), 37, 1.0f, 0xc02cbee61c07ae93ull},
      {"number set, twenty-four to four, drive glides", with([](PhaserSettings& s) { s.numberSet = 2; s.stagesIndex = 5; s.drive = 0.6f; }),
       with([](PhaserSettings& s) { s.numberSet = 2; s.stagesIndex = 1; s.drive = 0.1f; }), 64, 2.0f, 0x96b1cc38c280dca5ull},
      {"number set steady, feedback negative", with([](PhaserSettings& s) { s.numberSet = 1; s.feedback = -0.8f; }),
       with([](PhaserSettings& s) { s.numberSet = 1; s.feedback = -0.8f; s.depth = 0.3f; }), 50, 1.0f, 0x834de8762cdac879ull},
      {"classic, eight to six, manual and mid/side", with([](PhaserSettings& s) { s.stagesIndex = 3; s.manual = 0.5f; s.midSide = 0.5f; }),
       with([](PhaserSettings& s) { s.manual = 0.5f; s.midSide = 0.5f; s.lfoShape = 2; }), 13, 1.0f, 0x52ce0cba53bb59efull},
      {"wet pan right, then left", with([](PhaserSettings& s) { s.wetPan = 0.6f; }), with([](PhaserSettings& s) { s.wetPan = -0.5f; }),
       64, 1.0f, 0x36604290793dd4a5ull},
  };
  for (const Case& c : cases) {
    Phaser phaser;
    phaser.prepare(kRate);
    phaser.setSettings(c.first);
    phaser.reset();
    const std::vector<float> in = noise(3 * 16384, c.amp);
    std::vector<float> l = in, r(in.rbegin(), in.rend());
    runThirds(phaser, c.first, c.second, l, r, c.block);
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// A sample whose wet overflows clears the stages behind it and the chunk
// runs on from there: the output stays finite, the phaser keeps sounding
// after it, and the bits are those of the sample loop that handled it first,
// for the classic set and a number set at a steady stage count.
TEST(Phaser, AnOverflowingSampleClearsTheStagesAndPlaysOn) {
  struct Case {
    const char* what;
    int numberSet, stagesIndex;
    unsigned long long hash;
  };
  const Case cases[] = {
      {"classic, six stages", 0, 2, 0xa1c88dba706e3e2aull},
      {"number set, twelve stages", 3, 4, 0x13885b8dfb040599ull},
  };
  for (const Case& c : cases) {
    PhaserSettings s;
    s.mix = 0.7f;
    s.feedback = 0.6f;
    s.numberSet = c.numberSet;
    s.stagesIndex = c.stagesIndex;
    Phaser phaser;
    phaser.prepare(kRate);
    phaser.setSettings(s);
    phaser.reset();
    std::vector<float> l = noise(8192, 1.0f), r(l.rbegin(), l.rend());
    // Mid-chunk, on the left only.
    l[4000] = 3e38f;
    runBlocks(phaser, l, r, 64);
    bool finite = true;
    for (std::size_t i = 0; i < l.size(); ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
    EXPECT_TRUE(finite) << c.what;
    // The wet part is back after the spike: the output is not the dry input.
    const std::vector<float> dry = noise(8192, 1.0f);
    double moved = 0.0;
    for (std::size_t i = 6000; i < 8192; ++i) moved = std::max(moved, static_cast<double>(std::abs(l[i] - dry[i])));
    EXPECT_GT(moved, 0.05) << c.what;
    const unsigned long long h = bitsHash(l, r);
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

// One grain a second, on the beat, 500 ms long, in the middle, wet only.
GranularSettings loneGrain() {
  GranularSettings s;
  s.mix = 1.0f;
  s.density = -1.0f;
  s.sizeMs = 500.0f;
  s.jitter = 0.0f;
  s.spread = 0.0f;
  return s;
}

// A lone grain's envelope follows its window: with a 500 ms grain read from
// a steady tone, the span above half its peak level is a quarter of the grain
// for the Tukey tapers' inner edge, half for Hann and Triangle, and for the
// Gaussian window (exp(-2((x - 0.5) / 0.18)^2)) about 0.21 of the grain.
TEST(Granular, LoneGrainLastsAsItsWindowShapes) {
  struct Case {
    int shape;
    double halfLevelMs;
  };
  constexpr int kMs = 48;
  for (const Case c : {Case{0, 250.0}, Case{1, 106.0}, Case{2, 500.0}, Case{3, 375.0}, Case{4, 250.0}}) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s = loneGrain();
    s.shape = c.shape;
    g.setSettings(s);
    auto l = sine(1000.0, 2 * 48000), r = l;
    runBlocks(g, l, r);
    // Level per millisecond (a whole period of the tone) through the first grain.
    std::vector<double> level;
    for (std::size_t at = 48000; at + kMs <= l.size(); at += kMs) level.push_back(testsupport::rms(l, at, at + kMs));
    const double top = *std::max_element(level.begin(), level.end());
    ASSERT_GT(top, 0.05) << c.shape;
    const auto above = std::count_if(level.begin(), level.end(), [top](double v) { return v >= 0.5 * top; });
    EXPECT_NEAR(static_cast<double>(above), c.halfLevelMs, 6.0) << "shape " << c.shape;
  }
}

// The side the editor draws a grain on is the balance heard from it,
// (right - left) / (right + left): a lone grain panned by the pan LFO (at a
// quarter or three quarters of its cycle when the grain starts) shows the
// level difference of its two channels.
TEST(Granular, PublishedGrainSideIsItsHeardBalance) {
  struct Case {
    float lfoHz, depth;
  };
  for (const Case c : {Case{0.25f, 0.3f}, Case{0.75f, 0.6f}, Case{0.25f, 1.0f}}) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s = loneGrain();
    s.panLfoHz = c.lfoHz;
    s.panLfoDepth = c.depth;
    g.setSettings(s);
    auto l = sine(1000.0, 72000), r = l;
    const std::size_t midGrain = 60032; // a whole number of blocks
    for (std::size_t at = 0; at < midGrain; at += 64) g.process(l.data() + at, r.data() + at, 64);
    int shown = -1;
    for (int i = 0; i < Granular::kGrains; ++i)
      if (g.grainView(i).active) shown = i;
    ASSERT_GE(shown, 0) << c.depth;
    const float side = g.grainView(shown).spread, progress = g.grainView(shown).progress;
    for (std::size_t at = midGrain; at < l.size(); at += 64) g.process(l.data() + at, r.data() + at, 64);
    const double left = testsupport::rms(l, 48000), right = testsupport::rms(r, 48000);
    EXPECT_NEAR(side, (right - left) / (right + left), 0.01) << c.lfoHz << " Hz, depth " << c.depth;
    // The grain began one second in, where the LFO stood at lfoHz of a turn.
    const double th = (c.depth * std::sin(2.0 * M_PI * c.lfoHz) + 1.0) * M_PI / 4.0;
    EXPECT_NEAR((right - left) / (right + left), (std::sin(th) - std::cos(th)) / (std::sin(th) + std::cos(th)), 0.01);
    EXPECT_NEAR(progress, 12033.0 / 24000.0, 0.002) << "half-way through its 500 ms";
  }
}

// A lone grain plays its pitch quantised to the chosen set, at the level
// of its input: the quantisers round the set pitch (plus the grain's small
// random detune) to the nearest of their steps, earlier steps winning ties
// and the scales keeping their octave.
TEST(Granular, QuantisedGrainPlaysItsStep) {
  struct Case {
    int quantiser;
    float pitch;
    double heard;
  };
  constexpr float kTone = 440.0f;
  for (const Case c : {Case{0, 2.6f, 2.6}, Case{1, 2.6f, 3.0}, Case{2, 11.8f, 11.0}, Case{2, 6.6f, 7.0},
                       Case{2, -1.3f, -1.0}, Case{3, 0.4f, 0.0}, Case{3, 3.9f, 3.0}, Case{3, 6.6f, 7.0}, Case{4, 5.4f, 4.0},
                       Case{5, 1.4f, 0.0}, Case{6, 1.4f, 2.0}, Case{6, 6.9f, 6.0}, Case{7, 10.7f, 13.0},
                       Case{8, 7.0f, 12.0}, Case{9, 1.2f, 0.0}, Case{10, 6.4f, 8.0}, Case{11, 2.0f, 1.618}}) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s = loneGrain();
    s.shape = 2; // a flat window: the tone at one level through the grain
    s.quantiser = c.quantiser;
    s.pitch = c.pitch;
    g.setSettings(s);
    auto l = sine(kTone, 2 * 48000), r = l;
    runBlocks(g, l, r);
    const double hz = testsupport::fundamentalByPhase(l, kRate, 200.0, 2000.0, 52000, 16000);
    ASSERT_GT(hz, 0.0) << c.quantiser;
    const double semis = 12.0 * std::log2(hz / kTone);
    // Unquantised, the detune of up to 0.3 % stays in the pitch; quantised,
    // only the ratio's fast power of two is off, by under 2 cents.
    EXPECT_NEAR(semis, c.heard, c.quantiser == 0 ? 0.06 : 0.03) << "quantiser " << c.quantiser << ", pitch " << c.pitch;
    const double db = 20.0 * std::log10(testsupport::toneAmplitude(l, kRate, hz, 52000, 16000) / 0.5);
    EXPECT_NEAR(db, 0.0, 1.0) << "quantiser " << c.quantiser << ", pitch " << c.pitch;
  }
}

// Grains start at the density's interval times the spawn pattern's factor
// for the grain's count, cycling; a negative density spawns strictly
// periodically whatever the pattern.
TEST(Granular, SpawnPatternSetsTheIntervals) {
  struct Case {
    int spawn;
    float density;
    std::vector<float> factors;
  };
  const std::vector<Case> cases = {
      {0, 10.0f, {1.0f}},
      {1, 10.0f, {1.0f, 0.618f, 1.382f, 0.764f, 1.236f, 0.91f}},
      {2, 10.0f, {1.0f, 0.618f, 1.618f, 0.764f, 1.382f}},
      {3, 10.0f, {1.0f, 0.785f, 1.272f, 0.637f}},
      {3, -10.0f, {1.0f}},
  };
  for (const Case& c : cases) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s;
    s.mix = 1.0f;
    s.density = c.density;
    s.sizeMs = 5.0f; // far shorter than the interval: one grain at a time
    s.spawn = c.spawn;
    g.setSettings(s);
    auto l = sine(440.0, 4 * 48000), r = l;
    std::vector<int> starts;
    for (int i = 0; i < static_cast<int>(l.size()); ++i) {
      const int before = g.activeGrains();
      g.process(l.data() + i, r.data() + i, 1);
      if (g.activeGrains() > before) starts.push_back(i);
    }
    ASSERT_GE(starts.size(), 10u) << c.spawn;
    for (std::size_t j = 1; j < 10; ++j) {
      const float want = 4800.0f * c.factors[j % c.factors.size()];
      EXPECT_NEAR(starts[j] - starts[j - 1], want, 1.5f) << "spawn " << c.spawn << ", density " << c.density << ", grain " << j;
    }
  }
}

// Spray draws each grain's interval afresh within half the interval either
// side, so the grains fall irregularly around the density's beat.
TEST(Granular, SprayVariesEveryInterval) {
  Granular g;
  g.prepare(kRate);
  GranularSettings s;
  s.mix = 1.0f;
  s.density = 10.0f;
  s.sizeMs = 5.0f; // far shorter than the interval: one grain at a time
  s.spray = 1.0f;
  g.setSettings(s);
  auto l = sine(440.0, 6 * 48000), r = l;
  std::vector<int> starts;
  for (int i = 0; i < static_cast<int>(l.size()); ++i) {
    const int before = g.activeGrains();
    g.process(l.data() + i, r.data() + i, 1);
    if (g.activeGrains() > before) starts.push_back(i);
  }
  ASSERT_GE(starts.size(), 20u);
  int shortest = 1 << 30, longest = 0;
  for (std::size_t j = 1; j < starts.size(); ++j) {
    const int gap = starts[j] - starts[j - 1];
    EXPECT_GE(gap, 2400 - 1) << "grain " << j;
    EXPECT_LE(gap, 7200 + 1) << "grain " << j;
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  EXPECT_GT(longest - shortest, 2400) << "the intervals spread over most of their range";
}

// The mix is an equal-power crossfade: with no grain playing (density 0.05
// spawns none) the dry input comes through at cos(pi/2 mix), -3 dB at the
// middle and gone at full mix.
TEST(Granular, DryInputFollowsTheEqualPowerMix) {
  for (const float mix : {0.25f, 0.5f, 0.75f, 1.0f}) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s;
    s.mix = mix;
    s.density = 0.05f;
    g.setSettings(s);
    const auto in = sine(440.0, 48000);
    auto l = in, r = in;
    runBlocks(g, l, r);
    ASSERT_EQ(g.activeGrains(), 0);
    const double want = std::cos(M_PI / 2.0 * mix);
    EXPECT_NEAR(testsupport::rms(l, 4800) / testsupport::rms(in, 4800), want, 1e-3) << "mix " << mix;
    EXPECT_NEAR(testsupport::rms(r, 4800) / testsupport::rms(in, 4800), want, 1e-3) << "mix " << mix << ", right";
  }
}

// Shimmer sends grains up an octave with probability shimmer / 2 and two
// octaves with (0.66 - 0.5) shimmer, and reverse plays its share of them
// backwards: each grain's read speed, seen through the published positions,
// is 1, 2 or 4, forwards or backwards, and every grain lasts its size.
TEST(Granular, ShimmerAndReverseSetEachGrainsSpeed) {
  struct Case {
    float shimmer, reverse;
    double up1, up2, back; // expected shares of grains one and two octaves up, and backwards
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.5, 0.16, 0.0}, {0.5f, 0.0f, 0.25, 0.08, 0.0}, {0.0f, 0.0f, 0.0, 0.0, 0.0},
      {0.0f, 1.0f, 0.0, 0.0, 1.0},  {0.0f, 0.5f, 0.0, 0.0, 0.5},
  };
  constexpr int kGrainSamples = 960; // 20 ms
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shimmer " << c.shimmer << ", reverse " << c.reverse);
    Granular g;
    g.prepare(kRate);
    GranularSettings s;
    s.mix = 1.0f;
    s.density = -40.0f; // a grain every 1200 samples
    s.sizeMs = 20.0f;
    s.shimmer = c.shimmer;
    s.reverse = c.reverse;
    g.setSettings(s);
    const double ringLength = 262144.0;
    auto l = sine(440.0, 12 * 48000), r = l;
    std::array<double, Granular::kGrains> startPos{};
    std::array<int, Granular::kGrains> age{};
    int counts[3] = {0, 0, 0}, backwards = 0, grains = 0, ended = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
      g.process(l.data() + i, r.data() + i, 1);
      for (int k = 0; k < Granular::kGrains; ++k) {
        const Granular::GrainView v = g.grainView(k);
        const std::size_t ks = static_cast<std::size_t>(k);
        if (!v.active) {
          if (age[ks] > 0) {
            ASSERT_NEAR(age[ks], kGrainSamples, 2);
            ++ended;
          }
          age[ks] = 0;
          continue;
        }
        if (age[ks] == 0) startPos[ks] = v.pos;
        if (++age[ks] == 17) {
          double moved = (v.pos - startPos[ks]) * ringLength;
          if (moved < -ringLength / 2) moved += ringLength;
          if (moved > ringLength / 2) moved -= ringLength;
          const double speed = std::abs(moved) / 16.0;
          const int kind = speed > 3.0 ? 2 : (speed > 1.5 ? 1 : 0);
          ASSERT_NEAR(speed, kind == 2 ? 4.0 : (kind == 1 ? 2.0 : 1.0), 0.05);
          ++counts[kind];
          backwards += moved < 0.0 ? 1 : 0;
          ++grains;
        }
      }
    }
    ASSERT_GT(grains, 400);
    EXPECT_GT(ended, 400);
    EXPECT_NEAR(static_cast<double>(counts[1]) / grains, c.up1, 0.05);
    EXPECT_NEAR(static_cast<double>(counts[2]) / grains, c.up2, 0.04);
    EXPECT_NEAR(static_cast<double>(backwards) / grains, c.back, 0.05);
  }
}

// A cloud that went to sleep with its mix off wakes with all its grains:
// after a sparse cloud, silence of the mix and a dense cloud, it sounds as
// loud as the dense cloud played afresh.
TEST(Granular, ACloudWokenFromSleepHasAllItsGrains) {
  GranularSettings dense;
  dense.mix = 1.0f;
  dense.density = 100.0f;
  dense.sizeMs = 300.0f;
  auto play = [](Granular& g, const GranularSettings& s, double seconds) {
    g.setSettings(s);
    auto l = sine(330.0, static_cast<int>(seconds * 48000)), r = l;
    runBlocks(g, l, r);
    return l;
  };
  Granular woken, fresh;
  woken.prepare(kRate);
  fresh.prepare(kRate);
  GranularSettings sparse = dense;
  sparse.density = 5.0f;
  sparse.sizeMs = 50.0f;
  play(woken, sparse, 1.0);
  sparse.mix = 0.0f;
  play(woken, sparse, 0.2);
  const auto after = play(woken, dense, 1.5), alone = play(fresh, dense, 1.5);
  const double db = 20.0 * std::log10(testsupport::rms(after, 48000) / testsupport::rms(alone, 48000));
  EXPECT_NEAR(db, 0.0, 2.0);
}

// A spread turned from 0 to 1 glides in over about 5 ms: the grains' blend
// of their two sides moves without a click, the largest sample step while it
// moves no larger than in the steady sound either side of it.
TEST(Granular, SpreadGlidesWithoutAClick) {
  Granular g;
  g.prepare(kRate);
  GranularSettings s = loneGrain();
  s.density = 20.0f;
  s.sizeMs = 200.0f;
  g.setSettings(s);
  auto l = sine(220.0, 2 * 48000), r = sine(330.0, 2 * 48000, 0.3f);
  constexpr std::size_t kTurn = 48000, kSpan = 960; // the turn, and 20 ms
  for (std::size_t at = 0; at < l.size(); at += 64) {
    if (at == kTurn) {
      s.spread = 1.0f;
      g.setSettings(s);
    }
    g.process(l.data() + at, r.data() + at, 64);
  }
  using testsupport::maxStep;
  for (const auto* side : {&l, &r}) {
    const double steady = std::max(maxStep(*side, kTurn - kSpan, kTurn), maxStep(*side, kTurn + 4 * kSpan, kTurn + 5 * kSpan));
    ASSERT_GT(steady, 0.0);
    EXPECT_LT(maxStep(*side, kTurn, kTurn + kSpan), 1.25 * steady) << (side == &l ? "left" : "right");
  }
}

// Centred grains (no spread, no pan LFO) sound alike on both sides, dry
// and wet blended the same way: a mono input stays mono at any mix.
TEST(Granular, CentredGrainsKeepAMonoInputMono) {
  for (const float mix : {0.3f, 0.5f, 1.0f}) {
    Granular g;
    g.prepare(kRate);
    GranularSettings s = loneGrain();
    s.density = 20.0f;
    s.sizeMs = 120.0f;
    s.mix = mix;
    g.setSettings(s);
    auto l = sine(330.0, 2 * 48000), r = l;
    runBlocks(g, l, r);
    ASSERT_GT(testsupport::rms(l, 48000), 0.05) << mix;
    float worst = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i) worst = std::max(worst, std::abs(l[i] - r[i]));
    EXPECT_LT(worst, 1e-5f) << "mix " << mix;
  }
}

// Processing allocates nothing once prepared.
TEST(TimeFx, ProcessingAllocatesNothing) {
  Reverb rv;
  Delay d;
  Chorus c;
  Flanger f;
  Phaser p;
  RingMod m;
  Granular g;
  Tremolo t;
  rv.prepare(kRate);
  d.prepare(kRate, 8.0f);
  c.prepare(kRate);
  f.prepare(kRate);
  p.prepare(kRate);
  m.prepare(kRate);
  g.prepare(kRate);
  t.prepare(kRate);
  ReverbSettings rs;
  rs.mix = 0.5f;
  rs.shimmer = 0.5f;
  rs.reverse = true;
  rs.modDepth = 0.5f;
  rv.setSettings(rs);
  ChorusSettings cs;
  cs.mix = 1.0f;
  cs.voices = 4;
  cs.bbd = 0.5f;
  c.setSettings(cs);
  GranularSettings gs;
  gs.mix = 1.0f;
  g.setSettings(gs);
  t.vibCents = 50.0f;
  t.mix = 1.0f;
  auto l = sine(220.0, 4800), r = l;
  testsupport::AllocationScope scope;
  runBlocks(rv, l, r, 512);
  runBlocks(d, l, r, 512);
  runBlocks(c, l, r, 512);
  runBlocks(f, l, r, 512);
  runBlocks(p, l, r, 512);
  runBlocks(m, l, r, 512);
  runBlocks(g, l, r, 512);
  runBlocks(t, l, r, 512);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(testsupport::allFinite(l));
}

} // namespace

namespace {

// Responses loaded and cleared from another thread while the reverb plays
// with one, reversed: the audio side takes every change without a lock or an
// allocation (run under ThreadSanitizer by scripts/test --tsan).
TEST(ReverbResponse, LoadAndClearFromAnotherThreadWhileProcessing) {
  using namespace vxnode::timefx;
  Reverb rv;
  ReverbSettings s;
  s.mix = 0.5f;
  s.irMix = 1.0f;
  s.reverse = true;
  rv.setSettings(s);
  rv.prepare(48000.0);
  std::vector<float> ir(20000);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::exp(-0.0005f * static_cast<float>(i)) * ((i * 7919u) % 13 < 6 ? 1.0f : -1.0f);
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    int k = 0;
    while (!stop.load()) {
      if (k++ % 2 == 0) rv.loadCustomIR(ir.data(), nullptr, static_cast<int>(ir.size()), 44100.0);
      else rv.loadCustomIR(nullptr, nullptr, 0, 0.0);
    }
  });
  std::vector<float> l(256), r(256);
  std::uint64_t allocations = 0;
  bool finite = true;
  for (int b = 0; b < 1500; ++b) {
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = std::sin(0.05f * static_cast<float>(b * 256 + static_cast<int>(i)));
    rv.setSettings(s);
    testsupport::AllocationScope scope;
    rv.processBlock(l.data(), r.data(), 256);
    allocations += scope.count();
    finite = finite && testsupport::allFinite(l);
  }
  stop = true;
  loader.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(finite);
}

// A mix moved while playing glides within each block from the last block's
// value: the output never swings past the input's own peak.
TEST(Rotary, AMixChangeGlidesWithoutOvershoot) {
  Rotary r;
  r.prepare(kRate);
  const std::vector<float> x = sine(440.0, 48000);
  std::vector<float> l = x, rr = x;
  float peak = 0.0f;
  for (int at = 0; at < 48000; at += 64) {
    if (at == 9600) r.mix = 1.0f;
    r.processBlock(l.data() + at, rr.data() + at, 64);
  }
  for (std::size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(rr[i])});
  EXPECT_LT(peak, 0.75f) << "the input peaks at 0.5";
  EXPECT_GT(peak, 0.25f);
}

} // namespace

// A chorus woken while its chain runs keeps its wet path shut until its
// cleared lines refill. The slot hands it the same settings every block;
// those must change nothing, or the wet path opens onto the lines' empty
// start and clicks where the first refilled sample reaches the read heads.
TEST(Chorus, SettingsSentAgainKeepTheWakeRefillHold) {
  auto render = [](bool everyBlock) {
    Chorus chorus;
    chorus.prepare(kRate);
    ChorusSettings s;
    s.mix = 1.0f;
    s.delayMs = 10.0f;
    s.depthMs = 2.0f;
    chorus.setSettings(s);
    chorus.reset();
    std::vector<float> l = sine(200.0, 9600), r = l;
    chorus.process(l.data(), r.data(), 4800);
    chorus.setSettings(s);
    chorus.wake(false, false, 0, false);
    for (int off = 4800; off < 9600; off += 128) {
      if (everyBlock && off > 4800) chorus.setSettings(s);
      chorus.process(l.data() + off, r.data() + off, std::min(128, 9600 - off));
    }
    return std::vector<float>(l.begin() + 4800, l.end());
  };
  const std::vector<float> once = render(false), again = render(true);
  std::size_t first = once.size();
  for (std::size_t i = 0; i < once.size() && first == once.size(); ++i)
    if (once[i] != again[i]) first = i;
  EXPECT_EQ(first, once.size()) << "settings sent again changed the output from sample " << first;
}

// A voice count, number set or ensemble asked for and taken back before the
// change dip has closed cancels the change: once the dip has opened again
// the chorus sounds as one never asked (within -80 dB: the dip has moved
// the wet share for a moment), with its voices and ensemble kept.
TEST(Chorus, AChangeTakenBackBeforeItsDipClosesIsCancelled) {
  struct Case {
    const char* what;
    void (*change)(ChorusSettings&);
  };
  const Case cases[] = {
      {"voices 4 -> 2", [](ChorusSettings& s) { s.voices = 2; }},
      {"number set Phi -> Linear", [](ChorusSettings& s) { s.sacred = 0; }},
      {"ensemble Vintage I -> Manual", [](ChorusSettings& s) { s.ensemble = 0; }},
  };
  auto render = [](const Case* c, bool withEnsemble) {
    Chorus chorus;
    chorus.prepare(kRate);
    ChorusSettings s;
    s.mix = 0.8f;
    s.voices = 4;
    s.sacred = 2;
    s.ensemble = withEnsemble ? 1 : 0;
    chorus.setSettings(s);
    chorus.reset();
    std::vector<float> l = sine(200.0, 9600), r = l;
    for (int off = 0, block = 0; off < 9600; off += 128, ++block) {
      ChorusSettings now = s;
      if (c && block == 10) c->change(now);
      chorus.setSettings(now);
      chorus.process(l.data() + off, r.data() + off, std::min(128, 9600 - off));
    }
    return std::make_tuple(std::vector<float>(l.begin() + 7200, l.end()), chorus.voices, chorus.ensemble);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool ensemble = std::string(c.what).rfind("ensemble", 0) == 0;
    const auto [plain, plainVoices, plainEnsemble] = render(nullptr, ensemble);
    const auto [back, backVoices, backEnsemble] = render(&c, ensemble);
    EXPECT_EQ(backVoices, plainVoices);
    EXPECT_EQ(backEnsemble, plainEnsemble);
    double worst = 0.0;
    for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(plain[i] - back[i])));
    EXPECT_LT(worst, 1e-4) << "the taken-back change still sounds";
  }
}
