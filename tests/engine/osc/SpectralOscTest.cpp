// The spectral oscillator on its own: resynthesis of the table frame, the
// band limit that follows the pitch, the neutral window and the on/off fades,
// hops and crossfades, pitch and position grouping with their hysteresis and
// group-change fades, the "Shepard Tone" octave wrap, and an unusable table.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/SpectralMorph.h"
#include "engine/osc/SpectralOsc.h"
#include "engine/osc/Wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::SpectralOsc;
using vxnode::Wavetable;

constexpr double kRate = 48000.0;
constexpr int kHop = 336; // 7 ms at 48 kHz
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Frame k of the table: a saw of `harmonics` harmonics, scaled by k + 1, with
// its phase shifted by k / 8 cycle, so neighbouring frames differ in shape.
std::unique_ptr<Wavetable> sawTable(int frames, int harmonics) {
  auto t = std::make_unique<Wavetable>();
  std::vector<Wavetable::Frame> f(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < Wavetable::kFrameLength; ++i) {
      const float x = static_cast<float>(i) / Wavetable::kFrameLength + 0.125f * static_cast<float>(k);
      float v = 0.0f;
      for (int h = 1; h <= harmonics; ++h) v += std::sin(kTwoPi * static_cast<float>(h) * x) / static_cast<float>(h);
      f[static_cast<size_t>(k)][static_cast<size_t>(i)] = 0.5f * static_cast<float>(k + 1) * v;
    }
  t->buildFromSeeds(f, 1023, false);
  t->finalizeMips();
  return t;
}

float magnitude(const vxspec::Spectrum& s, int k) { return std::hypot(s.re[k], s.im[k]); }

struct Spectral : ::testing::Test {
  std::unique_ptr<CoreOscState> st = std::make_unique<CoreOscState>();
  std::unique_ptr<SpectralOsc> sp = std::make_unique<SpectralOsc>();
  std::vector<float> store = std::vector<float>(SpectralOsc::kStoreFloats, 0.0f);
  std::uint8_t active[8] = {1, 1, 1, 1, 1, 1, 1, 1};

  void SetUp() override {
    st->prepare(kRate);
    sp->attachFrames(store.data());
    sp->prepare(kRate);
  }

  void bind(const Wavetable& t, int o = 0) {
    const float* ptrs[Wavetable::kLevels];
    int lens[Wavetable::kLevels];
    for (int L = 0; L < Wavetable::kLevels; ++L) {
      ptrs[L] = t.levelFrame(L, 0);
      lens[L] = Wavetable::levelLength(L);
    }
    st->setOscMipTable(o, ptrs, lens, Wavetable::kLevels, Wavetable::kFrameLength, t.frameCount, t.maxHarmonics, nullptr);
  }

  // Sub-voice s of lane 0, oscillator 0 at hz, at a position 0..1.
  void sub(int s, float hz, float pos = 0.0f) {
    st->subInc[0][0][s] = hz / static_cast<float>(kRate);
    st->subPosOffset[0][0][s] = pos;
    if (st->subCount[0][0] < s + 1) st->subCount[0][0] = s + 1;
  }
  void subs(int n) { st->subCount[0][0] = n; }

  // Reads every sub-voice once, then one sample of upkeep, as the tick does.
  void tick() {
    for (int s = 0; s < st->subCount[0][0]; ++s) sp->specReadSub_(*st, 0, 0, s, 0.3f);
    sp->upkeep_(*st, 0, 0, sp->pathActive(*st, 0));
  }
  const float* current(int g = 0) const { return sp->frame(0, 0, g, sp->specCurBuf[0][0][g]); }
};

TEST_F(Spectral, ResynthesisOfAnOpenLowPassReproducesTheTableFrameAtThePosition) {
  auto t = sawTable(3, 20);
  bind(*t);
  subs(1);
  // Position 0.25 of 3 frames: halfway between frames 0 and 1.
  sub(0, 110.0f, 0.25f);
  sp->setOscSpecMorph(*st, active, 0, vxspec::kLowPass, 1.0f);
  ASSERT_TRUE(sp->pathActive(*st, 0));
  sp->specRender_(*st, 0, 0, 0);
  ASSERT_TRUE(sp->specFrameValid[0][0][0]);
  const float* a = t->levelFrame(0, 0);
  const float* b = t->levelFrame(0, 1);
  for (int i = 0; i < Wavetable::kFrameLength; i += 7) {
    const float want = a[i] + 0.5f * (b[i] - a[i]);
    ASSERT_NEAR(current()[i], want, 2e-5f) << "sample " << i;
  }
  // The read is the Catmull-Rom cubic of the frame: exact on the samples.
  EXPECT_FLOAT_EQ(sp->specReadPh_(*st, 0, 0, 0, 100.0f / 2048.0f), current()[100]);
}

TEST_F(Spectral, BandLimitKeepsNoHarmonicAboveTheEdgeOfTheHighestPitch) {
  auto t = sawTable(1, 1000);
  bind(*t);
  auto probe = std::make_unique<vxspec::Spectrum>();
  float scratch[2048];
  for (float hz : {80.0f, 700.0f, 3000.0f, 9000.0f, 19000.0f}) {
    sp->resetLanes();
    subs(2);
    // The band follows the higher of two sub-voices.
    sub(0, hz / 2.0f);
    sub(1, hz);
    sp->setOscSpecMorph(*st, active, 0, vxspec::kLowPass, 1.0f);
    sp->specRender_(*st, 0, 0, 0);
    vxspec::analyseFrame(current(), scratch, *probe);
    const float fundamental = magnitude(*probe, 1);
    ASSERT_GT(fundamental, 0.0f) << hz;
    // Harmonics above 0.45 of the rate, with a quarter octave of headroom, are gone.
    const int edge = std::max(1, static_cast<int>(0.45f * static_cast<float>(kRate) / (hz * 1.1892071f)));
    for (int k = edge + 1; k <= 1024; ++k) ASSERT_LT(magnitude(*probe, k), 1e-6f * fundamental) << hz << " Hz, bin " << k;
    // Well inside the band the harmonics keep their level (1/k of the saw).
    if (edge >= 8) {
      EXPECT_NEAR(magnitude(*probe, 3) / fundamental, 1.0f / 3.0f, 0.01f) << hz;
    }
  }
}

TEST_F(Spectral, NeutralWindowAndMorphTypesDecideThePath) {
  auto t = sawTable(1, 10);
  bind(*t);
  struct Case {
    int type;
    float amount;
    bool on;
  };
  // Moves in this order: the neutral flag has hysteresis between 0.0001 and 0.001.
  const Case cases[] = {
      {vxspec::kMorphOff, 0.7f, false},    {vxspec::kHarmStretch, 0.5f, false}, {vxspec::kHarmStretch, 0.5005f, false},
      {vxspec::kHarmStretch, 0.502f, true}, {vxspec::kHarmStretch, 0.5005f, true}, {vxspec::kHarmStretch, 0.50005f, false},
      {vxspec::kSmear, 0.5f, true},         {vxspec::kFormantScale, 0.5f, false}, {vxspec::kShepardTone, 0.5f, true},
      {99, 0.2f, true}, // clamped to the last type
  };
  for (const Case& c : cases) {
    sp->setOscSpecMorph(*st, active, 0, c.type, c.amount);
    EXPECT_EQ(sp->pathActive(*st, 0), c.on) << "type " << c.type << " amount " << c.amount;
  }
  EXPECT_EQ(sp->specMorphType[0], vxspec::kShepardTone);
}

TEST_F(Spectral, SwitchingOnAndOffFadesOverOneHop) {
  auto t = sawTable(1, 10);
  bind(*t);
  subs(1);
  sub(0, 220.0f);
  constexpr float kTable = 7.0f;
  auto table = [](float) { return kTable; };
  auto read = [&] { return sp->sourceRead_(*st, sp->pathActive(*st, 0), 0, 0, 0, 0.3f, table); };

  // Switching off before any frame was rendered plays the table at once.
  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.4f);
  sp->setOscSpecMorph(*st, active, 0, vxspec::kMorphOff, 0.4f);
  EXPECT_EQ(sp->specFadeOut[0][0], 0);
  EXPECT_EQ(read(), kTable);

  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.4f);
  EXPECT_EQ(sp->specFadeIn[0][0], kHop);
  EXPECT_EQ(read(), kTable); // the fade starts at the plain table read
  for (int i = 0; i < kHop / 2; ++i) sp->upkeep_(*st, 0, 0, true);
  const float spectral = sp->specReadSub_(*st, 0, 0, 0, 0.3f);
  EXPECT_NEAR(read(), 0.5f * kTable + 0.5f * spectral, 1e-6f);
  for (int i = 0; i < kHop / 2; ++i) sp->upkeep_(*st, 0, 0, true);
  EXPECT_EQ(read(), spectral);

  // Off: the last frame fades into the table read, and the fade keeps running
  // although the spectral path is off.
  sp->setOscSpecMorph(*st, active, 0, vxspec::kMorphOff, 0.4f);
  ASSERT_FALSE(sp->pathActive(*st, 0));
  EXPECT_EQ(sp->specFadeOut[0][0], kHop);
  EXPECT_NEAR(read(), spectral, 1e-6f);
  for (int i = 0; i < kHop / 4; ++i) sp->upkeep_(*st, 0, 0, false);
  EXPECT_NEAR(read(), 0.75f * spectral + 0.25f * kTable, 1e-5f);
  for (int i = 0; i < kHop; ++i) sp->upkeep_(*st, 0, 0, false);
  EXPECT_EQ(read(), kTable);
}

TEST_F(Spectral, HopsRenderAgainAndCrossfadeFromThePreviousFrame) {
  auto t = sawTable(2, 10);
  bind(*t);
  subs(1);
  sub(0, 220.0f, 0.0f);
  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.3f);
  tick();
  // The first frame plays at once, with a full hop ahead.
  EXPECT_EQ(sp->specXfade[0][0][0], 0);
  EXPECT_EQ(sp->specHop[0][0][0], kHop - 1);
  const std::vector<float> first(current(), current() + 2048);
  for (int i = 1; i < kHop; ++i) tick();
  ASSERT_EQ(sp->specHop[0][0][0], 0);

  // The position moves: the next read renders the new frame and crossfades.
  sub(0, 220.0f, 1.0f);
  const float phase = 0.41f;
  const float from = SpectralOsc::cubicRead(first.data(), phase);
  sp->specReadSub_(*st, 0, 0, 0, phase);
  EXPECT_EQ(sp->specXfade[0][0][0], kHop);
  const float to = SpectralOsc::cubicRead(current(), phase);
  ASSERT_GT(std::fabs(to - from), 1e-3f);
  for (int i = 0; i < kHop / 4; ++i) sp->upkeep_(*st, 0, 0, true);
  EXPECT_NEAR(sp->specReadSub_(*st, 0, 0, 0, phase), 0.75f * from + 0.25f * to, 1e-5f);

  // An unchanged key copies the frame, and still starts a hop and crossfade.
  for (int i = 0; i < kHop; ++i) sp->upkeep_(*st, 0, 0, true);
  const std::vector<float> held(current(), current() + 2048);
  sp->specRender_(*st, 0, 0, 0);
  EXPECT_EQ(sp->specXfade[0][0][0], kHop);
  EXPECT_EQ(sp->specHop[0][0][0], kHop);
  EXPECT_EQ(std::vector<float>(current(), current() + 2048), held);
}

TEST_F(Spectral, PitchSpreadSplitsAbove250CentsAtAHopBoundaryAndJoinsAt150) {
  auto t = sawTable(1, 10);
  bind(*t);
  subs(2);
  const float base = 200.0f;
  auto cents = [&](float c) {
    sub(0, base);
    sub(1, base * std::exp2(c / 1200.0f));
  };
  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.3f);

  // Before the first render the split follows the spread at once.
  cents(260.0f);
  tick();
  EXPECT_TRUE(sp->specSpread[0][0]);
  sp->noteOnLane(0);
  cents(200.0f);
  tick();
  ASSERT_FALSE(sp->specSpread[0][0]);

  // Later only at group 0's hop boundary: the sample before it renders again.
  cents(260.0f);
  int waited = 1;
  while (!sp->specSpread[0][0] && waited < 2 * kHop) {
    tick();
    ++waited;
  }
  EXPECT_EQ(waited, kHop);
  EXPECT_NE(sp->specGroupOf[0][0][0], sp->specGroupOf[0][0][1]);
  // Hysteresis: 200 cents keeps the groups; 150 joins them with the ungrouping fade.
  cents(200.0f);
  for (int i = 0; i < 2 * kHop; ++i) tick();
  EXPECT_TRUE(sp->specSpread[0][0]);
  cents(140.0f);
  for (int i = 0; i < kHop && sp->specSpread[0][0]; ++i) tick();
  EXPECT_FALSE(sp->specSpread[0][0]);
  EXPECT_EQ(sp->specUngroupFade[0][0], kHop);
}

TEST_F(Spectral, GroupAssignmentByPitchAndByPosition) {
  struct Case {
    const char* what;
    int frames;
    bool byPitch;
    std::vector<float> keys; // cents for pitch grouping, positions otherwise
    std::vector<int> groups;
  };
  const std::vector<Case> cases = {
      {"one gap of 290 cents", 1, true, {0, 10, 300, 310}, {0, 0, 1, 1}},
      {"unsorted sub-voices", 1, true, {310, 0, 300, 10}, {1, 0, 1, 0}},
      {"equal gaps cut lowest first", 1, true, {0, 1200, 2400, 3600, 4800}, {0, 1, 2, 3, 3}},
      {"gaps below 0.125 octave stay", 1, true, {0, 140, 280, 420}, {0, 0, 0, 0}},
      {"3 frames: quarter step 0.125", 3, false, {0, 0.01f, 0.6f, 0.61f}, {0, 0, 2, 2}},
      {"positions at the quarters", 2, false, {0, 0.3f, 0.6f, 0.9f}, {0, 1, 2, 3}},
      {"one frame: never split", 1, false, {0, 0.3f, 0.6f, 0.9f}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto t = sawTable(c.frames, 4);
    bind(*t);
    sp->resetLanes();
    const int n = static_cast<int>(c.keys.size());
    subs(n);
    for (int s = 0; s < n; ++s) {
      // Pitches from a power of two, so whole octaves give exactly equal gaps.
      if (c.byPitch) {
        st->subInc[0][0][s] = std::exp2(-10.0f + c.keys[static_cast<size_t>(s)] / 1200.0f);
      } else {
        sub(s, 100.0f, c.keys[static_cast<size_t>(s)]);
      }
    }
    sp->specSpread[0][0] = c.byPitch;
    sp->specAssignGroups_(*st, 0, 0);
    for (int s = 0; s < n; ++s) EXPECT_EQ(sp->specGroupOf[0][0][s], c.groups[static_cast<size_t>(s)]) << c.what << ", sub " << s;
    for (int s = n; s < 16; ++s) EXPECT_EQ(sp->specGroupOf[0][0][s], 0) << c.what;
  }
}

TEST_F(Spectral, SpectralUnisonRendersAFramePerPositionGroupAndFadesMovingSubVoices) {
  auto t = sawTable(3, 10);
  bind(*t);
  subs(4);
  const float pos[] = {0.0f, 0.01f, 0.6f, 0.61f};
  for (int s = 0; s < 4; ++s) sub(s, 220.0f, pos[s]);
  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.2f);
  sp->setOscSpecUnison(*st, active, 0, true);
  tick();
  ASSERT_TRUE(sp->specFrameValid[0][0][0]);
  ASSERT_TRUE(sp->specFrameValid[0][0][2]);
  // The group of the two copies near 0.6 renders at their mean position (0.605): frames 1 and 2.
  EXPECT_NE(sp->specRenderKey[0][0][2].position, sp->specRenderKey[0][0][0].position);
  EXPECT_FLOAT_EQ(sp->specRenderKey[0][0][2].position, 0.605f);
  // Groups start their hops a quarter hop apart.
  EXPECT_EQ(sp->specHop[0][0][2], kHop + kHop / 2 - 1);

  // Sub-voice 1 moves up to 0.59: at group 0's hop boundary the quarters are
  // cut again (0 | 0.59, 0.6, 0.61) and every sub-voice that changes group
  // fades over one hop from its old frame.
  sub(1, 220.0f, 0.59f);
  while (sp->specGroupOf[0][0][1] == 0) tick();
  const int moved[] = {1, 1, 1};
  for (int s = 1; s < 4; ++s) EXPECT_EQ(sp->specGroupOf[0][0][s], moved[s - 1]) << s;
  EXPECT_EQ(sp->specPrevGroupOf[0][0][1], 0);
  EXPECT_EQ(sp->specPrevGroupOf[0][0][2], 2);
  EXPECT_EQ(sp->specGroupFadeCount[0][0], 3);
  for (int i = 0; i < 100; ++i) sp->upkeep_(*st, 0, 0, true);
  const float phase = 0.2f;
  const float old = SpectralOsc::cubicRead(current(0), phase);
  const float now = sp->specReadPh_(*st, 0, 0, 1, phase);
  const float m = static_cast<float>(kHop - 100) / kHop;
  EXPECT_NEAR(sp->specReadSub_(*st, 0, 0, 1, phase), now * (1.0f - m) + old * m, 1e-5f);
  for (int i = 0; i < kHop; ++i) tick();
  EXPECT_EQ(sp->specGroupFadeCount[0][0], 0);
  EXPECT_EQ(sp->specGroupFade[0][0][1], 0);
}

TEST_F(Spectral, ShepardWrapRescalesPhasesOnlyWhenTheRatioJumpsMoreThanThreeQuarterOctave) {
  auto t = sawTable(1, 10);
  bind(*t);
  struct Case {
    float from, to;
    int sourceMode;
    float phaseFactor; // 0: no wrap
  };
  const Case cases[] = {
      {0.9f, 0.05f, 0, 0.5f}, {0.05f, 0.9f, 0, 2.0f}, {0.5f, 0.3f, 0, 0.0f}, {0.9f, 0.05f, 1, 0.0f}, {0.9f, 0.05f, 3, 0.0f},
  };
  for (const Case& c : cases) {
    st->oscSourceMode[0] = c.sourceMode;
    sp->setOscSpecMorph(*st, active, 0, vxspec::kShepardTone, c.from);
    subs(2);
    sub(0, 200.0f);
    sub(1, 300.0f);
    st->subPhase[0][0][0] = st->subPhaseR[0][0][0] = 0.7f;
    st->subPhase[0][0][1] = st->subPhaseR[0][0][1] = 0.3f;
    st->baseInc[0][0] = 200.0f / static_cast<float>(kRate);
    tick();
    ASSERT_TRUE(sp->specFrameValid[0][0][0]);
    const float r = std::exp2(c.to - 1.0f) / std::exp2(c.from - 1.0f);
    sp->setOscSpecMorph(*st, active, 0, vxspec::kShepardTone, c.to);
    EXPECT_NEAR(st->specPitchRatio[0], std::exp2(c.to - 1.0f), 1e-5f);
    const float inc1 = 300.0f / static_cast<float>(kRate) * r, base = 200.0f / static_cast<float>(kRate) * r;
    EXPECT_NEAR(st->subInc[0][0][1], inc1, inc1 * 1e-5f);
    EXPECT_NEAR(st->baseInc[0][0], base, base * 1e-5f);
    const bool wrapped = c.phaseFactor != 0.0f;
    const float f = wrapped ? c.phaseFactor : 1.0f;
    EXPECT_NEAR(st->subPhase[0][0][0], std::fmod(0.7f * f, 1.0f), 1e-6f) << c.from << " to " << c.to;
    EXPECT_NEAR(st->subPhaseR[0][0][1], std::fmod(0.3f * f, 1.0f), 1e-6f);
    EXPECT_EQ(sp->specFrameValid[0][0][0], !wrapped) << c.from << " to " << c.to;
    sp->setOscSpecMorph(*st, active, 0, vxspec::kMorphOff, 0.0f);
    EXPECT_EQ(st->specPitchRatio[0], 1.0f);
    st->oscSourceMode[0] = 0;
  }
}

TEST_F(Spectral, WithoutAUsableTableNothingRendersAndReadsAreSilent) {
  auto t = sawTable(1, 10);
  subs(1);
  sub(0, 220.0f);
  sp->setOscSpecMorph(*st, active, 0, vxspec::kSmear, 0.3f);
  // Frames without mip levels, frames of another length, and no table at all.
  std::vector<float> odd(1000, 0.5f);
  st->setOscTable(0, t->levelFrame(0, 0), 2048, 1, nullptr);
  EXPECT_FALSE(sp->pathActive(*st, 0));
  const float* ptrs[1] = {odd.data()};
  const int lens[1] = {1000};
  st->setOscMipTable(0, ptrs, lens, 1, 1000, 1, 1023, nullptr);
  EXPECT_FALSE(sp->pathActive(*st, 0));
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(sp->specReadPh_(*st, 0, 0, g, 0.25f), 0.0f);
    EXPECT_FALSE(sp->specFrameValid[0][0][g]);
  }
  st->setOscTable(0, nullptr, 0, 0, nullptr);
  EXPECT_FALSE(sp->specPrepareLane_(*st, 0, 0));
  // The table comes back: the next read renders.
  bind(*t);
  EXPECT_TRUE(sp->specPrepareLane_(*st, 0, 0));
  EXPECT_NE(sp->specReadSub_(*st, 0, 0, 0, 0.25f), 0.0f);
}

TEST_F(Spectral, NonFiniteIncrementsAndPhasesStayFinite) {
  auto t = sawTable(2, 10);
  bind(*t);
  subs(3);
  sub(0, 220.0f);
  sub(1, 330.0f);
  sub(2, 440.0f);
  st->subInc[0][0][1] = NAN;
  st->subInc[0][0][2] = INFINITY;
  sp->setOscSpecMorph(*st, active, 0, vxspec::kHarmStretch, 0.8f);
  for (float phase : {0.25f, NAN, INFINITY, -1e30f})
    for (int s = 0; s < 3; ++s) ASSERT_TRUE(std::isfinite(sp->specReadSub_(*st, 0, 0, s, phase))) << s;
  for (int i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(current()[i])) << i;
}

TEST(SpectralOscSetters, FormantReferenceKeepsOnlyUsableFrequencies) {
  auto sp = std::make_unique<SpectralOsc>();
  const struct {
    float hz, kept;
  } cases[] = {{440.0f, 440.0f},  {1.0f, 1.0f},  {19999.0f, 19999.0f}, {0.5f, 21.533203125f},
               {20000.0f, 21.533203125f}, {NAN, 21.533203125f}, {INFINITY, 21.533203125f}};
  for (const auto& c : cases) {
    sp->setOscSpecFormantRef(1, c.hz);
    EXPECT_EQ(sp->specFormantRefHz[1], c.kept) << c.hz;
  }
  sp->setOscSpecFormantRef(3, 100.0f); // ignored
  EXPECT_EQ(sp->specHopLen, 336);
}

} // namespace
