#include "engine/osc/NoiseLayer.h"
#include "engine/osc/NoiseSample.h"
#include "engine/core/TestParams.h"

#include "framework/dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using vxnode::NoiseLayer;
constexpr double kRate = 48000.0;
constexpr int kFft = 4096;

// Averaged power spectrum of lane 0 of a noise type over many frames.
std::vector<double> noiseSpectrum(int type, int frames) {
  NoiseLayer n;
  n.prepare(kRate);
  n.setType(type);
  n.setLevel(1.0f);
  n.setColor(0.0f);
  const std::uint8_t active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float l[8], r[8];
  for (int i = 0; i < 4 * kFft; ++i) n.tick(active, vel, l, r); // settle
  std::vector<double> power(kFft / 2, 0.0);
  std::vector<float> buf(kFft);
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kFft; ++i) {
      n.tick(active, vel, l, r);
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFft);
      buf[static_cast<size_t>(i)] = static_cast<float>(l[0] * w);
    }
    WDL_real_fft(buf.data(), kFft, 0);
    for (int k = 1; k < kFft / 2; ++k) {
      const int p = WDL_fft_permute(kFft / 2, k);
      const double re = buf[static_cast<size_t>(2 * p)], im = buf[static_cast<size_t>(2 * p + 1)];
      power[static_cast<size_t>(k)] += re * re + im * im;
    }
  }
  return power;
}

// Least-squares slope of dB against octaves between lo and hi Hz.
double slopeDbPerOctave(const std::vector<double>& power, double lo, double hi) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (int k = 1; k < kFft / 2; ++k) {
    const double hz = k * kRate / kFft;
    if (hz < lo || hz > hi) continue;
    const double x = std::log2(hz), y = 10.0 * std::log10(power[static_cast<size_t>(k)]);
    sx += x; sy += y; sxx += x * x; sxy += x * y;
    ++n;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(NoiseLayerColours, SlopesOverALongRender) {
  VX_fft_init();
  const struct {
    int type;
    double slope, lo, hi;
  } cases[] = {
      {NoiseLayer::kWhite, 0.0, 200, 16000},
      {NoiseLayer::kPink, -3.0, 400, 8000},
      {NoiseLayer::kBrown, -6.0, 500, 8000},
      {NoiseLayer::kBlue, 3.0, 400, 6000},
      {NoiseLayer::kViolet, 6.0, 200, 4000},
  };
  for (const auto& c : cases) {
    const auto power = noiseSpectrum(c.type, 160);
    EXPECT_NEAR(slopeDbPerOctave(power, c.lo, c.hi), c.slope, 0.5) << "type " << c.type;
  }
}

TEST(NoiseLayerGate, LevelAndPanJumpWhenTheFirstLaneStartsAndTheGateCloses) {
  NoiseLayer n;
  n.prepare(kRate);
  n.setType(NoiseLayer::kWhite);
  n.setLevel(0.5f);
  n.setPan(1.0f);
  const std::uint8_t active[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float l[8], r[8];
  n.tick(active, vel, l, r);
  EXPECT_FLOAT_EQ(n.smoothedLevel, 0.25f);   // no fade-in from zero
  EXPECT_EQ(l[0], 0.0f);                     // hard right
  EXPECT_NE(r[0], 0.0f);
  EXPECT_EQ(r[2], 0.0f);                     // inactive lane
  n.setLaneRole(1, 1);
  n.tick(active, vel, l, r);
  EXPECT_EQ(r[1], 0.0f);                     // a reserved voice gets no noise
  n.setLevel(0.0f);
  int ticks = 0;
  while (n.smoothedLevel > 1e-7f && ticks < 100000) {
    n.tick(active, vel, l, r);
    ++ticks;
  }
  EXPECT_GT(ticks, 100);                     // keeps rendering while the level decays
  n.tick(active, vel, l, r);
  EXPECT_EQ(r[0], 0.0f);
}

// A pan beyond either end (a modulated one can be) plays hard left or right
// and a non-finite one centred, never NaN and never louder than a hard pan.
TEST(NoiseLayerGate, PanBeyondItsEndsIsHardLeftOrRight) {
  struct Case {
    float pan, left, right;
  };
  const float hard = std::sqrt(2.0f), centre = 1.0f;
  const Case cases[] = {{1.5f, 0.0f, hard},
                        {-1.5f, hard, 0.0f},
                        {std::numeric_limits<float>::infinity(), centre, centre},
                        {std::nanf(""), centre, centre}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    NoiseLayer n;
    n.prepare(kRate);
    n.setPan(c.pan);
    EXPECT_EQ(n.panTargetL, c.left);
    EXPECT_FLOAT_EQ(n.panTargetR, c.right);
  }
}

// Eight lanes together give each lane the samples it gives alone: the other
// lanes sound in the lone render too, but as reserved voices, so the layer's
// level and pan smoothing see the same lanes. Lanes stop, restart and turn
// reserved on the way; every type, with and without the colour filter (it is
// off only at low rates), with either sign of velocity amount, and with the
// pink rows' counters running over their end at a rate that sums more rows.
TEST(NoiseLayerLanes, EachLaneSoundsInEightAsItDoesAlone) {
  const int types[] = {NoiseLayer::kWhite,  NoiseLayer::kPink,  NoiseLayer::kBrown,  NoiseLayer::kBlue,
                       NoiseLayer::kViolet, NoiseLayer::kWind,  NoiseLayer::kOcean,  NoiseLayer::kWater,
                       NoiseLayer::kRustle, NoiseLayer::kCrackle, NoiseLayer::kLeaves};
  struct Setting {
    double rate;
    float colour, velAmount;
    bool wrap = false;
  };
  const Setting settings[] = {{48000.0, 0.2f, 0.5f}, {8000.0, 0.0f, -0.7f}, {192000.0, 0.5f, 0.2f, true}};
  constexpr int kTicks = 12000;
  const float vel[8] = {1.0f, 0.9f, 0.5f, 0.25f, 0.75f, 0.1f, 0.6f, 0.33f};
  // Lane 3 rests for a while, lane 6 is a reserved voice for a while.
  auto activeAt = [](int t, int lane) { return lane != 3 || t < 2000 || t >= 4000; };
  auto roleAt = [](int t, int lane) { return lane == 6 && t >= 3000 && t < 5000 ? 1 : 0; };
  auto setUp = [](NoiseLayer& n, int type, const Setting& s) {
    n.prepare(s.rate);
    n.setType(type);
    n.setLevel(0.8f);
    n.setPan(0.3f);
    n.setColor(s.colour);
    n.setVelAmount(s.velAmount);
    // Each lane's counter a different way short of its end.
    if (s.wrap)
      for (int l = 0; l < 8; ++l) n.lanes[l].pinkCounter = 0xFFFFFF00u + 37u * static_cast<std::uint32_t>(l);
  };
  for (const Setting& s : settings)
    for (int type : types) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " at " << s.rate << " Hz");
      NoiseLayer all;
      setUp(all, type, s);
      NoiseLayer alone[8];
      for (NoiseLayer& n : alone) setUp(n, type, s);
      ASSERT_EQ(s.colour == 0.0f, all.colorCoef >= 0.999f);
      float l[8], r[8], al[8], ar[8];
      int mismatches = 0;
      for (int t = 0; t < kTicks && mismatches == 0; ++t) {
        std::uint8_t active[8];
        for (int k = 0; k < 8; ++k) {
          active[k] = activeAt(t, k) ? 1 : 0;
          all.setLaneRole(k, roleAt(t, k));
        }
        all.tick(active, vel, l, r);
        for (int lane = 0; lane < 8; ++lane) {
          for (int k = 0; k < 8; ++k) alone[lane].setLaneRole(k, k == lane ? roleAt(t, k) : 1);
          alone[lane].tick(active, vel, al, ar);
          if (std::bit_cast<std::uint32_t>(al[lane]) != std::bit_cast<std::uint32_t>(l[lane]) ||
              std::bit_cast<std::uint32_t>(ar[lane]) != std::bit_cast<std::uint32_t>(r[lane])) {
            ADD_FAILURE() << "lane " << lane << " tick " << t << ": " << l[lane] << " in eight, " << al[lane] << " alone";
            ++mismatches;
          }
        }
      }
    }
}

// "Leaves" is a scatter of single rustles, each struck and then dying away,
// a new one after 8 to 71 ms: its level over 5 ms windows spans more than
// 20 dB within a second (43 dB as built), where white noise stays within
// a few dB (1.2 dB).
TEST(NoiseLayerLeaves, RustlesDieAwayBetweenStrikes) {
  const struct {
    int type;
    bool scattered;
  } cases[] = {{NoiseLayer::kLeaves, true}, {NoiseLayer::kWhite, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    NoiseLayer n;
    n.prepare(kRate);
    n.setType(c.type);
    n.setLevel(1.0f);
    const std::uint8_t active[8] = {1};
    const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float l[8], r[8];
    for (int i = 0; i < 4800; ++i) n.tick(active, vel, l, r);
    constexpr int kWindow = 240;
    double loud = 0.0, quiet = 1e30;
    for (int w = 0; w < 200; ++w) {
      double sum = 0.0;
      for (int i = 0; i < kWindow; ++i) {
        n.tick(active, vel, l, r);
        sum += static_cast<double>(l[0]) * l[0];
      }
      loud = std::max(loud, sum);
      quiet = std::min(quiet, sum);
    }
    const double spreadDb = 10.0 * std::log10(loud / quiet);
    if (c.scattered) {
      EXPECT_GT(spreadDb, 20.0);
    } else {
      EXPECT_LT(spreadDb, 6.0);
    }
  }
}

TEST(NoiseLayerCrackle, ThresholdFollowsTheRate) {
  NoiseLayer a, b;
  a.prepare(48000.0);
  b.prepare(96000.0);
  EXPECT_EQ(a.crackleThreshold, 26u);
  EXPECT_EQ(b.crackleThreshold, 13u);
}

TEST(NoiseSampleDecimation, HalfBandResponse) {
  const float* h = vxnode::noiseHalfBand();
  auto db = [&](double f) {
    std::complex<double> acc = 0.0;
    for (int i = 0; i < vxnode::kNoiseHalfBandTaps; ++i) acc += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * i);
    return 20.0 * std::log10(std::abs(acc));
  };
  EXPECT_NEAR(db(0.0), 0.0, 1e-5);
  EXPECT_NEAR(db(0.25), -6.02, 0.05);     // half of the level's Nyquist
  EXPECT_NEAR(db(0.15), 0.0, 0.01);       // pass band
  double worst = -300.0;
  for (double f = 0.32; f <= 0.5; f += 0.001) worst = std::max(worst, db(f));
  EXPECT_LT(worst, -70.0);                // stop band
}

TEST(NoiseSampleDecimation, LevelCountsAndMonoDetection) {
  const struct {
    int length;
    std::vector<size_t> levels;
  } cases[] = {{100, {50}}, {1000, {500, 250, 125}}, {1, {1}}, {4096, {2048, 1024, 512, 256}}};
  for (const auto& c : cases) {
    vxnode::TestParams::NoiseSampleBuf buf;
    std::vector<float> l(static_cast<size_t>(c.length), 0.25f), r = l;
    buf.setChannels(l, r);
    EXPECT_TRUE(buf.right.empty()) << "identical channels are stored as mono";
    EXPECT_FALSE(r.empty()) << "an unused right channel stays with the caller";
    buf.buildMips();
    for (int k = 0; k < vxnode::TestParams::NoiseSampleBuf::kMipLevels; ++k) {
      const size_t want = k < static_cast<int>(c.levels.size()) ? c.levels[static_cast<size_t>(k)] : 0;
      EXPECT_EQ(buf.mipLeft[k].size(), want) << c.length << " level " << k + 1;
      EXPECT_TRUE(buf.mipRight[k].empty());
    }
    for (float v : buf.mipLeft[0]) EXPECT_NEAR(v, 0.25f, 1e-6f); // unity at DC, edges repeated
  }
  vxnode::TestParams::NoiseSampleBuf stereo;
  std::vector<float> l(300, 0.1f), r(300, -0.1f);
  stereo.setChannels(l, r);
  stereo.buildMips();
  EXPECT_EQ(stereo.right.size(), 300u);
  EXPECT_EQ(stereo.mipRight[1].size(), 75u);
}

TEST(NoiseSampleLevels, LevelChoiceFollowsSpeed) {
  NoiseLayer n;
  n.prepare(48000.0);
  std::vector<float> sample(4096, 0.0f);
  std::vector<float> level1(2048, 0.0f);
  n.setNoiseSample(sample.data(), sample.data(), 4096, 1.0f);
  const float* mips[1] = {level1.data()};
  const int lengths[1] = {2048};
  n.setNoiseSampleMips(1, mips, mips, lengths);
  EXPECT_EQ(n.noiseLevelCount, 2);
  float noteCents[128] = {};
  const std::uint8_t active[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  int notes[8] = {72, 60};
  float keyCents[8] = {};
  n.setNoiseSampleKeyTrk(1.0f, active, notes, keyCents, noteCents);
  n.noteOn(0, 72, 0.0f, noteCents, 0.0, false);
  EXPECT_EQ(n.laneNoiseLevel[0], 1);
  EXPECT_EQ(n.laneNoiseLevelScale[0], 0.5);
  n.noteOn(1, 60, 0.0f, noteCents, 0.0, false);
  EXPECT_EQ(n.laneNoiseLevel[1], 0);
  // A lane transposed an octave up starts at twice the speed, a level down.
  n.setLaneTune(1, 2.0f);
  n.noteOn(1, 60, 0.0f, noteCents, 0.0, false);
  EXPECT_EQ(n.laneNoiseInc[1], 2.0f);
  EXPECT_EQ(n.laneNoiseLevel[1], 1);
  // Residual speeds: 1.05 stays at level 0 with class 1, 1.07 moves down with class 0.
  n.noiseKeyTrack = 0.0f;
  n.laneNoiseInc[0] = 1.05f;
  n.chooseLevel_(0);
  EXPECT_EQ(n.laneNoiseLevel[0], 0);
  EXPECT_EQ(n.laneNoiseInterp[0], 1);
  n.laneNoiseInc[0] = 1.07f;
  n.chooseLevel_(0);
  EXPECT_EQ(n.laneNoiseLevel[0], 1);
  EXPECT_EQ(n.laneNoiseInterp[0], 0);
  // A missing level ends the list.
  const float* broken[2] = {level1.data(), nullptr};
  const int lens[2] = {2048, 1024};
  n.setNoiseSampleMips(2, broken, broken, lens);
  EXPECT_EQ(n.noiseLevelCount, 2);
}

// Without half-rate levels every speed reads the full sample, through a
// kernel that cuts lower the faster the read: above 1.0, 1.058, 1.286,
// 1.636 and 2.25 times the sample's own rate.
TEST(NoiseSampleLevels, AFasterReadTakesANarrowerKernel) {
  NoiseLayer n;
  n.prepare(48000.0);
  std::vector<float> sample(4096, 0.0f);
  n.setNoiseSample(sample.data(), sample.data(), 4096, 1.0f);
  const struct {
    float speed;
    int kernel;
  } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.03f, 1}, {1.2f, 2}, {1.5f, 3}, {2.0f, 4}, {2.5f, 5}, {8.0f, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    n.laneNoiseInc[0] = c.speed;
    n.chooseLevel_(0);
    EXPECT_EQ(n.laneNoiseLevel[0], 0);
    EXPECT_EQ(n.laneNoiseInterp[0], c.kernel);
  }
}

// A legato key change retunes a sounding lane: the key ratio and the level
// follow the new key (with its tuning), the read position runs on. Untracked
// and untuned, nothing changes, not even a level that another choice would move.
TEST(NoiseSampleLevels, ALegatoKeyChangeRetunesTheLaneInPlace) {
  NoiseLayer n;
  n.prepare(48000.0);
  std::vector<float> sample(4096, 0.0f), level1(2048, 0.0f);
  n.setNoiseSample(sample.data(), sample.data(), 4096, 1.0f);
  const float* mips[1] = {level1.data()};
  const int lengths[1] = {2048};
  n.setNoiseSampleMips(1, mips, mips, lengths);
  float noteCents[128] = {};
  noteCents[0] = 50.0f;
  const std::uint8_t active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  int notes[8] = {60};
  float keyCents[8] = {};
  n.setNoiseSampleKeyTrk(1.0f, active, notes, keyCents, noteCents);
  n.setLaneTune(0, 0.5f); // the lane's "Noise Sample Tune" an octave down
  n.noteOn(0, 60, 0.0f, noteCents, 100.0, false);
  ASSERT_EQ(n.laneNoiseLevel[0], 0);
  n.retuneLane(0, 84, 0.0f, noteCents);
  EXPECT_FLOAT_EQ(n.laneNoiseInc[0], 2.0f) << "two octaves up, with the lane's tuning";
  EXPECT_EQ(n.laneNoiseLevel[0], 1) << "twice the speed reads the shorter level";
  EXPECT_EQ(n.lanes[0].pos, 100.0) << "the playback runs on";
  n.retuneLane(0, 0, 0.0f, noteCents);
  EXPECT_NEAR(n.laneNoiseKeyRatio[0], std::exp2((-6000.0f + 50.0f) / 1200.0f), 1e-7f) << "the key's own tuning";
  n.retuneLane(0, 72, 0.0f, noteCents);
  n.setNoiseSampleKeyTrk(0.0f, active, notes, keyCents, noteCents);
  n.laneNoiseInc[0] = 1.07f; // as if retuned meanwhile: a new choice would move the level
  n.retuneLane(0, 72, 0.0f, noteCents);
  EXPECT_EQ(n.laneNoiseInc[0], 1.07f);
  EXPECT_EQ(n.laneNoiseLevel[0], 0) << "untracked and untuned: no new choice";
  // Half tracked, the untracked half keeps the tuning of middle C.
  noteCents[60] = 40.0f;
  n.setNoiseSampleKeyTrk(0.5f, active, notes, keyCents, noteCents);
  n.retuneLane(0, 84, 0.0f, noteCents);
  EXPECT_NEAR(n.laneNoiseKeyRatio[0], std::exp2((0.5f * 2400.0f + 0.5f * 40.0f) / 1200.0f), 1e-5f);
  n.retuneLane(8, 72, 0.0f, noteCents);
  n.retuneLane(-1, 72, 0.0f, noteCents);
}

// A lane's pitch modulation, scaled by the key tracking, reads a shorter
// level as it speeds the sample up; slowing it down keeps the full one.
TEST(NoiseSampleLevels, PitchModulationPicksTheLevelAgain) {
  NoiseLayer n;
  n.prepare(48000.0);
  std::vector<float> sample(4096, 0.0f), level1(2048, 0.0f), level2(1024, 0.0f);
  n.setNoiseSample(sample.data(), sample.data(), 4096, 1.0f);
  const float* mips[2] = {level1.data(), level2.data()};
  const int lengths[2] = {2048, 1024};
  n.setNoiseSampleMips(2, mips, mips, lengths);
  float noteCents[128] = {};
  const std::uint8_t active[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  int notes[8] = {60};
  float keyCents[8] = {};
  struct Case {
    float keyTrack, cents;
    int level;
  };
  const Case cases[] = {{1.0f, 1200.0f, 1}, {1.0f, 2400.0f, 2}, {1.0f, -1200.0f, 0}, {0.5f, 2400.0f, 1}, {0.0f, 2400.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyTrack << " " << c.cents);
    n.setNoiseSampleKeyTrk(c.keyTrack, active, notes, keyCents, noteCents);
    n.setLaneModCents(0, 0.0f);
    n.noteOn(0, 60, 0.0f, noteCents, 0.0, false);
    ASSERT_EQ(n.laneNoiseLevel[0], 0);
    n.setLaneModCents(0, c.cents);
    EXPECT_EQ(n.laneNoiseLevel[0], c.level);
  }
}

TEST(NoiseSamplePlayback, LoopFrReflectsAtTheRegionEnds) {
  NoiseLayer n;
  n.prepare(48000.0);
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  n.setNoiseSample(ramp.data(), ramp.data(), 1000, 1.0f);
  n.setType(NoiseLayer::kSample);
  n.setSampleMode(NoiseLayer::kModeLoopFR);
  n.setSampleWindow(0.1f, 0.2f);
  n.setLevel(1.0f);
  float noteCents[128] = {};
  n.setLaneTune(0, 64.0f); // a step larger than the region
  n.noteOn(0, 60, 0.0f, noteCents, 99.9, false);
  const std::uint8_t active[8] = {1};
  const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float l[8], r[8];
  for (int i = 0; i < 200; ++i) {
    n.tick(active, vel, l, r);
    EXPECT_GE(n.lanes[0].pos, 99.9 - 1e-3);
    EXPECT_LE(n.lanes[0].pos, 199.8 + 1e-3);
    EXPECT_TRUE(std::isfinite(l[0]));
  }
}

// The layer plays its loaded sample (and the voice filters then leave the
// noise group to the mini cascade) with the type "Sample", a mode other than
// "Off" and a sample of at least 2 frames; as "Sample" it sounds exactly then.
TEST(NoiseSamplePlayback, TheLayerPlaysItsSampleOnlyWithAModeAndTwoFrames) {
  struct Case {
    const char* what;
    int type, mode, frames;
    bool plays;
  };
  const Case cases[] = {
      {"a looped sample", NoiseLayer::kSample, NoiseLayer::kModeLoop, 1000, true},
      {"two frames, looped", NoiseLayer::kSample, NoiseLayer::kModeLoop, 2, true},
      {"mode Off", NoiseLayer::kSample, NoiseLayer::kModeOff, 1000, false},
      {"one frame", NoiseLayer::kSample, NoiseLayer::kModeLoop, 1, false},
      {"no sample", NoiseLayer::kSample, NoiseLayer::kModeLoop, 0, false},
      {"white noise with a sample loaded", NoiseLayer::kWhite, NoiseLayer::kModeLoop, 1000, false},
  };
  const std::vector<float> half(1000, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoiseLayer n;
    n.prepare(48000.0);
    n.setNoiseSample(c.frames > 0 ? half.data() : nullptr, half.data(), c.frames, 1.0f);
    n.setType(c.type);
    n.setSampleMode(c.mode);
    n.setLevel(1.0f);
    EXPECT_EQ(n.playsSample(), c.plays);
    if (c.type != NoiseLayer::kSample) continue;
    float noteCents[128] = {};
    n.setLaneTune(0, 1.0f);
    n.noteOn(0, 60, 0.0f, noteCents, 0.0, false);
    const std::uint8_t active[8] = {1};
    const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float l[8], r[8], loudest = 0.0f;
    for (int i = 0; i < 64; ++i) {
      n.tick(active, vel, l, r);
      loudest = std::max(loudest, std::fabs(l[0]));
    }
    EXPECT_EQ(loudest > 0.01f, c.plays) << "peak " << loudest;
  }
}

// A note on the sample fades in over the declick length: a restart on a
// sounding lane from where the old note's sound stood, a note on a lane
// that had ended from silence, never from the ended note's last sample.
TEST(NoiseSamplePlayback, ANoteFadesInFromTheSoundingOutputOrFromSilence) {
  // +0.5 in the first half, -0.5 in the second; the notes start at +0.5.
  std::vector<float> halves(1000, 0.5f);
  std::fill(halves.begin() + 500, halves.end(), -0.5f);
  const struct {
    const char* what;
    bool laneSounding;
    float first;
  } cases[] = {{"restart", true, -0.5f}, {"after the lane ended", false, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NoiseLayer n;
    n.prepare(48000.0);
    n.setNoiseSample(halves.data(), halves.data(), 1000, 1.0f);
    n.setType(NoiseLayer::kSample);
    n.setSampleMode(NoiseLayer::kModeLoop);
    n.setLevel(1.0f);
    float noteCents[128] = {};
    std::uint8_t active[8] = {1};
    const float vel[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float l[8], r[8];
    n.noteOn(0, 60, 0.0f, noteCents, 600.0, false);
    for (int i = 0; i < 100; ++i) n.tick(active, vel, l, r);
    ASSERT_FLOAT_EQ(l[0], -0.5f) << "the first note plays the second half";
    if (!c.laneSounding) {
      active[0] = 0;
      for (int i = 0; i < 100; ++i) n.tick(active, vel, l, r);
      active[0] = 1;
    }
    n.noteOn(0, 60, 0.0f, noteCents, 100.0, c.laneSounding);
    const int fade = n.declickLen;
    std::vector<float> out;
    for (int i = 0; i <= fade; ++i) {
      n.tick(active, vel, l, r);
      out.push_back(l[0]);
    }
    EXPECT_FLOAT_EQ(out.front(), c.first);
    for (int i = 1; i <= fade; ++i) ASSERT_GT(out[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i) - 1]) << i;
    EXPECT_FLOAT_EQ(out.back(), 0.5f) << "the new note in full after " << fade << " samples";
  }
}

// A noise sample keeps its level at any playback speed: every read kernel,
// at every fractional phase, passes a constant through at unity gain, and
// every kernel past the first (read for faster playback) cuts the band's top,
// so what it reads does not alias.
TEST(NoiseSamplePlayback, ReadKernelsPassAConstantAtUnityAndCutTheBandsTop) {
  const NoiseLayer::KernelTable& k = NoiseLayer::readKernels();
  for (int i = 0; i < NoiseLayer::kKernels; ++i)
    for (int p = 0; p < NoiseLayer::kKernelPhases; ++p) {
      double sum = 0.0, nyquist = 0.0; // the response at 0 and at half the rate
      for (int j = 0; j < NoiseLayer::kKernelTaps; ++j) {
        sum += k[i][p][j];
        nyquist += (j % 2 == 0 ? 1.0 : -1.0) * k[i][p][j];
      }
      ASSERT_NEAR(sum, 1.0, 1e-5) << "kernel " << i << " phase " << p;
      if (i > 0) {
        ASSERT_LT(20.0 * std::log10(std::fabs(nyquist) + 1e-12), -12.0) << "kernel " << i << " phase " << p;
      }
    }
}

} // namespace
