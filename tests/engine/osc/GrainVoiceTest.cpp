#include "engine/osc/GrainVoice.h"

#include "engine/simd/VXMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vxnode::GrainVoice;
using vxnode::SampleStack;
using vxnode::SampleView;
namespace gk = vxnode::grainkernel;

constexpr double kRate = 48000.0;

// A mono sample with `levels` levels, each the previous one decimated by 2.
struct Sample {
  std::vector<std::vector<float>> data;
  SampleView view;
  Sample(int n, int levels, float (*f)(int)) {
    data.resize(static_cast<size_t>(levels));
    for (int i = 0; i < n; ++i) data[0].push_back(f(i));
    for (int l = 1; l < levels; ++l)
      for (size_t i = 0; i < data[l - 1].size(); i += 2) data[l].push_back(data[l - 1][i]);
    for (int l = 0; l < levels; ++l) {
      view.levelData[l] = data[l].data();
      view.levelLength[l] = static_cast<int>(data[l].size());
    }
    view.levelCount = levels;
    view.sourceLength = n;
    view.sourceRate = kRate;
  }
};

std::unique_ptr<GrainVoice> makeVoice(const SampleView* src, int note = 60) {
  auto v = std::make_unique<GrainVoice>();
  v->source = src;
  v->prepare(kRate);
  v->primeNote(note, 0.0f);
  return v;
}

// Slots started in the tick just run (a new grain has advanced exactly once).
int newGrains(const GrainVoice& v) {
  int n = 0;
  for (const auto& s : v.slots) n += s.active && s.winPhase == s.winInc;
  return n;
}

TEST(GrainKernel, WindowShapes) {
  const struct {
    int shape;
    float phase, gain;
  } points[] = {
      {gk::kGaussian, 0.5f, 1.0f},  {gk::kGaussian, 0.164f, 0.0f}, {gk::kGaussian, 0.836f, 0.0f},
      {gk::kTukey, 0.0f, 0.0f},     {gk::kTukey, 0.125f, 0.5f},    {gk::kTukey, 0.25f, 1.0f},
      {gk::kTukey, 0.75f, 1.0f},    {gk::kTukey, 0.875f, 0.5f},    {gk::kTriangle, 0.25f, 0.5f},
      {gk::kTriangle, 0.5f, 1.0f},  {gk::kRectangle, 0.9f, 1.0f},  {gk::kHann, 0.0f, 0.0f},
      {gk::kHann, 0.5f, 1.0f},      {gk::kHann, 0.25f, 0.5f},      {99, 0.25f, 0.5f},
  };
  for (const auto& p : points) EXPECT_NEAR(gk::window(p.shape, p.phase), p.gain, 2e-3) << p.shape << " @ " << p.phase;
  EXPECT_GT(gk::window(gk::kGaussian, 0.166f), 0.0f);
  EXPECT_EQ(gk::hannLut()[0], 0.0f);
  EXPECT_EQ(gk::hannLut(), gk::hannLut());
}

TEST(GrainVoice, ShapeGainsGiveEveryWindowTheSameEnergy) {
  // One grain reading a constant source: the output energy of the grain is
  // the same for every window shape.
  Sample ones(48000, 1, [](int) { return 1.0f; });
  double energy[5];
  for (int shape = 0; shape < 5; ++shape) {
    auto v = makeVoice(&ones.view);
    v->shape = shape;
    v->density = 0.5f; // one grain in the run
    v->stereoSpread = 0.0f;
    double e = 0;
    for (int i = 0; i < 12000; ++i) {
      float l, r;
      v->tick(l, r);
      e += double(l) * l;
    }
    energy[shape] = e;
  }
  for (int shape = 1; shape < 5; ++shape) EXPECT_NEAR(energy[shape] / energy[0], 1.0, 0.02) << "shape " << shape;

  // A voice reset after its gain was set takes the new shape's gain at once
  // instead of gliding from the old one.
  auto reused = makeVoice(&ones.view), fresh = makeVoice(&ones.view);
  float l, r;
  reused->tick(l, r);
  reused->reset();
  reused->primeNote(60, 0.0f);
  reused->shape = gk::kRectangle;
  fresh->shape = gk::kRectangle;
  reused->tick(l, r);
  fresh->tick(l, r);
  EXPECT_EQ(reused->outGain, fresh->outGain);
}

TEST(GrainVoice, SpawnClock) {
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  const struct {
    float density;
    int ticks, grains;
  } cases[] = {{30.0f, 16000, 10}, {0.2f, 100000, 2}, {1e7f, 50, 50}};
  for (const auto& c : cases) {
    auto v = makeVoice(&s.view);
    v->density = c.density;
    v->sizeMs = 1.0f;
    std::vector<int> starts;
    for (int i = 0; i < c.ticks; ++i) {
      float l, r;
      v->tick(l, r);
      if (newGrains(*v)) starts.push_back(i);
    }
    ASSERT_EQ(static_cast<int>(starts.size()), c.grains) << c.density;
    EXPECT_EQ(starts[0], 0) << c.density; // primed: a grain at once
    if (c.grains > 1) {
      EXPECT_EQ(starts[1] - starts[0], c.density >= 1e6f ? 1 : c.density < 0.5f ? 96000 : 1600);
    }
  }
}

TEST(GrainVoice, GrainLengthsPansAndDirection) {
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  auto v = makeVoice(&s.view);
  v->sizeMs = 1.0f;
  v->stereoSpread = 0.0f;
  v->reverseChance = 1.0f;
  float l, r;
  v->tick(l, r);
  const auto& g = v->slots[0];
  ASSERT_TRUE(g.active);
  EXPECT_FLOAT_EQ(g.winInc, 1.0f / 64.0f); // 1 ms at 48 kHz is raised to 64 samples
  EXPECT_NEAR(g.gainL, 0.99827f, 1e-5);
  EXPECT_NEAR(g.gainR, 0.99827f, 1e-5);
  EXPECT_LT(g.readInc, 0.0f);
  EXPECT_GE(g.readPos - 64.0 * std::fabs(g.readInc) + std::fabs(g.readInc), g.regionStart + 2.0 - 1e-3);

  // Reversed grains without spray start at the far end of the span that
  // begins at the position (position 0 folds back to 2 samples inside lo).
  for (float pos : {0.0f, 0.5f}) {
    auto rv = makeVoice(&s.view);
    rv->reverseChance = 1.0f;
    rv->spray = 0.0f;
    rv->position = pos;
    rv->tick(l, r);
    const auto& gr = rv->slots[0];
    ASSERT_TRUE(gr.active);
    const double regLen = gr.regionEnd - gr.regionStart;
    const double start = pos == 0.0f ? gr.regionStart + 4.0 : gr.regionStart + 0.5 * regLen;
    const double span = std::fabs(gr.readInc) / gr.winInc;
    EXPECT_NEAR(gr.readPos - gr.readInc, start + span, 1e-2) << pos;
  }

  // A region of 8 samples or fewer makes 32-sample grains.
  auto t = makeVoice(&s.view);
  t->regionStart = 0.5f;
  t->regionEnd = 0.5f + 7.0f / 47999.0f;
  t->tick(l, r);
  EXPECT_FLOAT_EQ(t->slots[0].winInc, 1.0f / 32.0f);

  EXPECT_NEAR(GrainVoice::overlapNormFor(200.0f, 500.0f), 0.125f, 1e-6);
  EXPECT_NEAR(GrainVoice::overlapNormFor(30.0f, 120.0f), 0.527f, 1e-3);
}

TEST(GrainVoice, MovesUnderASoundingVoiceGlideOrRunForward) {
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  float l, r;
  // A denser, longer cloud lowers the output gain along a 5 ms one-pole
  // glide, without overshoot, and settles within 0.01 % of it.
  auto v = makeVoice(&s.view);
  v->tick(l, r);
  const float from = v->outGain;
  v->density = 200.0f;
  v->sizeMs = 500.0f;
  v->overlapNorm = GrainVoice::overlapNormFor(v->density, v->sizeMs);
  const float to = v->overlapNorm; // the Hann window's gain is 1
  ASSERT_LT(to, from);
  for (int i = 0; i < 240; ++i) {
    v->tick(l, r);
    ASSERT_GE(v->outGain, to) << i;
  }
  EXPECT_NEAR((from - v->outGain) / (from - to), 1.0 - std::exp(-1.0), 0.01);
  for (int i = 0; i < 4560; ++i) v->tick(l, r);
  EXPECT_NEAR(v->outGain, to, 1e-4f * to);

  // Scan moves the start forward through the region at its rate.
  auto scanning = makeVoice(&s.view);
  scanning->scan = 0.5f;
  for (int i = 0; i < 24000; ++i) scanning->tick(l, r);
  EXPECT_NEAR(scanning->scanPhase, 0.25, 1e-4);
}

TEST(GrainVoice, OctaveChanceDistribution) {
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  auto v = makeVoice(&s.view);
  v->octaveChance = 1.0f;
  v->density = 48000.0f;
  v->sizeMs = 1.0f;
  int counts[3] = {};
  constexpr int kGrains = 6000;
  for (int i = 0; i < kGrains; ++i) {
    float l, r;
    v->tick(l, r);
    for (const auto& g : v->slots)
      if (g.active && g.winPhase == g.winInc) {
        const float inc = std::fabs(g.readInc);
        counts[inc > 3.0f ? 2 : inc > 1.5f ? 1 : 0]++;
      }
  }
  EXPECT_NEAR(counts[0] / double(kGrains), 0.34, 0.03);
  EXPECT_NEAR(counts[1] / double(kGrains), 0.50, 0.03);
  EXPECT_NEAR(counts[2] / double(kGrains), 0.16, 0.03);
}

TEST(GrainVoice, LevelFollowsTheReadSpeed) {
  Sample s(48000, 4, [](int i) { return std::sin(0.01f * i); });
  // The source plays at ratio times the output rate (detune moves it by 0.3 % at most).
  const struct {
    double ratio;
    int levels, level;
  } cases[] = {{1.4, 4, 0}, {1.51, 4, 1}, {2.9, 4, 1}, {3.02, 4, 2}, {7.0, 4, 3}, {100.0, 4, 3}, {100.0, 1, 0}};
  for (const auto& c : cases) {
    SampleView view = s.view;
    view.levelCount = c.levels;
    view.sourceRate = kRate * c.ratio;
    auto v = makeVoice(&view);
    float l, r;
    v->tick(l, r);
    const auto& g = v->slots[0];
    EXPECT_EQ(g.level, c.level) << c.ratio << " with " << c.levels << " levels";
    // The grain holds that level's samples and their place.
    EXPECT_EQ(g.dataL, s.view.levelData[c.level]) << c.ratio;
    EXPECT_EQ(g.length, s.view.levelLength[c.level]) << c.ratio;
    EXPECT_EQ(g.octave, c.level) << c.ratio;
    EXPECT_EQ(g.dataR, nullptr);
  }
}

TEST(GrainVoice, AStartedGrainKeepsReadingItsSourceWhenTheSourceChanges) {
  // The owner may point the source at other samples (a table change) while
  // grains sound: those grains finish on what they started with.
  Sample plus(4800, 1, [](int) { return 1.0f; }), minus(4800, 1, [](int) { return -1.0f; });
  SampleView view = plus.view;
  auto v = makeVoice(&view);
  v->shape = gk::kRectangle;
  v->density = 1.0f; // one grain in the ticks below
  float l, r;
  v->tick(l, r);
  ASSERT_TRUE(v->slots[0].active);
  view = minus.view;
  for (int i = 0; i < 32; ++i) {
    v->tick(l, r);
    ASSERT_GT(l, 0.0f) << i;
    ASSERT_GT(r, 0.0f) << i;
  }
}

TEST(GrainVoice, GrainReadsTheSourceAtItsPosition) {
  // A linear ramp is reproduced exactly by the cubic read: the output of a
  // rectangle-window grain is the ramp at the read position times the gains.
  Sample ramp(4800, 1, [](int i) { return i / 4800.0f; });
  auto v = makeVoice(&ramp.view);
  v->shape = gk::kRectangle;
  v->stereoSpread = 0.0f;
  v->position = 0.3f;
  v->spray = 0.0f;
  float l, r;
  v->tick(l, r); // starts the grain
  for (int i = 0; i < 100; ++i) {
    const auto& g = v->slots[0];
    const double pos = g.readPos;
    const float gain = g.gainL;
    v->tick(l, r);
    const float want = static_cast<float>(pos / 4800.0) * gain * v->outGain * 1.6329944f;
    ASSERT_NEAR(l, want, 1e-5) << i;
    ASSERT_EQ(l, r);
  }
}

TEST(GrainVoice, StackPositionPicksTheSource) {
  Sample plus(4800, 1, [](int) { return 1.0f; }), minus(4800, 1, [](int) { return -1.0f; });
  SampleStack stack;
  stack.views[0] = plus.view;
  stack.views[1] = minus.view;
  stack.count = 2;
  for (float pos : {0.0f, 1.0f, 0.5f}) {
    auto v = makeVoice(&plus.view);
    v->sourceStack = &stack;
    v->stackPos = pos;
    v->density = 48000.0f;
    v->sizeMs = 1.0f;
    int fromMinus = 0, grains = 0;
    for (int i = 0; i < 4000; ++i) {
      float l, r;
      v->tick(l, r);
      for (const auto& g : v->slots)
        if (g.active && g.winPhase == g.winInc) {
          ++grains;
          fromMinus += g.dataL == minus.view.levelData[0];
        }
    }
    EXPECT_NEAR(fromMinus / double(grains), pos, 0.05) << pos;
  }
}

TEST(GrainVoice, FollowPlayheadCrossesTheRegionAtTheNotesPitch) {
  Sample s(48001, 1, [](int i) { return std::sin(0.01f * i); });
  for (int note : {60, 72}) {
    auto v = makeVoice(&s.view, note);
    v->follow = 1;
    for (int i = 0; i < 12000; ++i) {
      float l, r;
      v->tick(l, r);
    }
    EXPECT_NEAR(v->followPhase, note == 60 ? 0.25 : 0.5, 1e-3) << note;
    // An octave up under the held note doubles the playhead's speed at once.
    v->pitch = 12.0f;
    for (int i = 0; i < 3000; ++i) {
      float l, r;
      v->tick(l, r);
    }
    EXPECT_NEAR(v->followPhase, note == 60 ? 0.375 : 0.75, 1e-3) << note;
  }
}

TEST(GrainVoice, FlushClearsTheGrainsAndTheirDisplayAndSpawningGoesOn) {
  Sample s(20000, 1, [](int i) { return std::sin(0.02f * i); });
  auto v = makeVoice(&s.view);
  v->density = 200.0f;
  float l, r;
  for (int i = 0; i < 640; ++i) v->tick(l, r);
  int shown = 0;
  for (const auto& a : v->visActive) shown += a.load();
  ASSERT_GT(shown, 0);
  const int generation = v->visGeneration.load();
  v->flushGrains();
  EXPECT_EQ(v->activeMask, 0u);
  for (int k = 0; k < GrainVoice::kSlots; ++k) EXPECT_EQ(v->visActive[k].load(), 0) << k;
  EXPECT_NE(v->visGeneration.load(), generation);
  // Spawning goes on: a grain within the next interval of 240 samples.
  for (int i = 0; i < 241; ++i) v->tick(l, r);
  EXPECT_NE(v->activeMask, 0u);
}

TEST(GrainVoice, NoUsableSourceIsSilentAndStill) {
  Sample tiny(3, 1, [](int) { return 1.0f; });
  for (const SampleView* src : {static_cast<const SampleView*>(nullptr), static_cast<const SampleView*>(&tiny.view)}) {
    auto v = makeVoice(src);
    const float counter = v->spawnCounter;
    float l = 1, r = 1;
    v->tick(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(v->spawnCounter, counter);
    EXPECT_FALSE(v->specBegin(64));
  }
}

// Everything a later tick depends on.
void expectSameState(const GrainVoice& a, const GrainVoice& b) {
  EXPECT_EQ(a.activeMask, b.activeMask);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.spawnCounter, b.spawnCounter);
  EXPECT_EQ(a.spawnFactor, b.spawnFactor);
  EXPECT_EQ(a.outGain, b.outGain);
  EXPECT_EQ(a.scanPhase, b.scanPhase);
  EXPECT_EQ(a.visCounter, b.visCounter);
  for (int s = 0; s < GrainVoice::kSlots; ++s) {
    if (!(a.activeMask >> s & 1)) continue;
    EXPECT_EQ(a.slots[s].readPos, b.slots[s].readPos) << s;
    EXPECT_EQ(a.slots[s].winPhase, b.slots[s].winPhase) << s;
    EXPECT_EQ(a.slots[s].readInc, b.slots[s].readInc) << s;
  }
}

std::unique_ptr<GrainVoice> busyVoice(const SampleView* src) {
  auto v = makeVoice(src);
  v->density = 300.0f;
  v->jitter = 0.5f;
  v->scan = 0.3f;
  v->reverseChance = 0.3f;
  v->octaveChance = 0.4f;
  return v;
}

TEST(GrainVoice, SpeculativeBlocksEqualPlainTicks) {
  Sample s(48000, 3, [](int i) { return std::sin(0.013f * i); });
  EXPECT_FALSE(busyVoice(&s.view)->specBegin(0));
  EXPECT_FALSE(busyVoice(&s.view)->specBegin(257));

  for (int consumed : {256, 100, 0}) {
    auto spec = busyVoice(&s.view), plain = busyVoice(&s.view);
    float l, r, pl, pr;
    for (int i = 0; i < 500; ++i) {
      spec->tick(l, r);
      plain->tick(pl, pr);
    }
    ASSERT_TRUE(spec->specBegin(256));
    for (int i = 0; i < consumed; ++i) {
      plain->tick(pl, pr);
      ASSERT_EQ(spec->specLeft[spec->specRead], pl) << consumed << " " << i;
      ASSERT_EQ(spec->specRight[spec->specRead], pr) << consumed << " " << i;
      ++spec->specRead;
    }
    spec->specEnd();
    expectSameState(*spec, *plain);
    for (int i = 0; i < 3000; ++i) {
      spec->tick(l, r);
      plain->tick(pl, pr);
      ASSERT_EQ(l, pl) << consumed << " after " << i;
    }
  }
}

TEST(GrainVoice, SpeculationThatWouldReplaceTooManyGrainsIsAbandoned) {
  // One 64-sample grain per sample keeps all 64 slots busy, so every new
  // grain replaces one that sounded at block start.
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  auto spec = makeVoice(&s.view), plain = makeVoice(&s.view);
  for (auto* v : {spec.get(), plain.get()}) {
    v->density = 48000.0f;
    v->sizeMs = 1.0f;
    float l, r;
    for (int i = 0; i < 200; ++i) v->tick(l, r);
  }
  EXPECT_FALSE(spec->specBegin(256));
  expectSameState(*spec, *plain);
  EXPECT_FALSE(spec->specValid);
}

TEST(GrainVoice, ReadsStayInsideShortSources) {
  // Tiny sources, extreme speeds and both directions: outputs stay finite
  // (the sanitizer build checks the reads themselves).
  Sample s(9, 3, [](int i) { return (i & 1) ? 1.0f : -1.0f; });
  auto v = makeVoice(&s.view);
  v->density = 5000.0f;
  v->reverseChance = 0.5f;
  v->octaveChance = 1.0f;
  v->spray = 1.0f;
  v->pitch = 36.0f;
  v->scan = 5.0f;
  for (int i = 0; i < 20000; ++i) {
    float l, r;
    v->tick(l, r);
    ASSERT_TRUE(std::isfinite(l) && std::fabs(l) < 100.0f) << i;
    if (i % 5000 == 0) v->regionStart = 0.9f * (i / 20000.0f);
  }
}

// The grains a note starts at one key, as a listener hears the cloud: each
// within 0.3 % of the key's speed and centred on it, the pans spread evenly
// either side of the middle, as wide as the spread asks, and the jittered
// timing centred on the density and the grain size.
TEST(GrainVoice, ACloudIsCentredOnItsKeyItsTimingAndInThePanorama) {
  Sample s(48000, 1, [](int i) { return std::sin(0.01f * i); });
  for (float spread : {0.5f, 1.0f}) {
    auto v = makeVoice(&s.view);
    v->density = 48000.0f;
    v->sizeMs = 1.0f;
    v->stereoSpread = spread;
    double speedSum = 0.0, panSum = 0.0;
    float slowest = 2.0f, fastest = 0.0f, leftmost = 1.0f, rightmost = -1.0f;
    int grains = 0;
    for (int i = 0; i < 6000; ++i) {
      float l, r;
      v->tick(l, r);
      for (const auto& g : v->slots)
        if (g.active && g.winPhase == g.winInc) {
          ++grains;
          speedSum += g.readInc;
          slowest = std::min(slowest, g.readInc);
          fastest = std::max(fastest, g.readInc);
          // Equal power: the pan's sine and cosine, mapped back to -1..1.
          const float pan = std::atan2(g.gainR, g.gainL) / (0.25f * 3.14159265f) - 1.0f;
          panSum += pan;
          leftmost = std::min(leftmost, pan);
          rightmost = std::max(rightmost, pan);
        }
    }
    ASSERT_GT(grains, 5000);
    EXPECT_NEAR(speedSum / grains, 1.0, 2e-4) << spread;
    EXPECT_NEAR(slowest, 0.997f, 2e-4f) << spread;
    EXPECT_NEAR(fastest, 1.003f, 2e-4f) << spread;
    EXPECT_NEAR(panSum / grains, 0.0, 0.03) << spread;
    EXPECT_NEAR(leftmost, -spread, 0.03f) << spread;
    EXPECT_NEAR(rightmost, spread, 0.03f) << spread;
  }

  // Jitter spreads the spawn intervals and the grain lengths by up to half
  // either way around the density's interval and the grain size.
  auto v = makeVoice(&s.view);
  v->density = 10.0f;  // a grain every 4800 samples
  v->sizeMs = 100.0f;  // of 4800 samples
  v->jitter = 1.0f;
  std::vector<double> intervals, lengths;
  long last = -1;
  for (long i = 0; i < 400 * 4800; ++i) {
    float l, r;
    v->tick(l, r);
    for (const auto& g : v->slots)
      if (g.active && g.winPhase == g.winInc) {
        if (last >= 0) intervals.push_back(static_cast<double>(i - last));
        last = i;
        lengths.push_back(1.0 / g.winInc);
      }
  }
  ASSERT_GT(intervals.size(), 300u);
  for (const auto* set : {&intervals, &lengths}) {
    const char* what = set == &intervals ? "interval" : "length";
    double sum = 0.0;
    for (double x : *set) sum += x;
    EXPECT_NEAR(sum / static_cast<double>(set->size()), 4800.0, 150.0) << what;
    EXPECT_NEAR(*std::min_element(set->begin(), set->end()), 2400.0, 150.0) << what;
    EXPECT_NEAR(*std::max_element(set->begin(), set->end()), 7200.0, 150.0) << what;
  }
}

// A grain at any speed reads its level at its own position: a ramp through
// levels decimated by 2 sounds as the ramp at the grain's full-resolution
// read position. A stack of three picks between its neighbouring entries by
// the fraction of the position, and an empty entry starts no grain.
TEST(GrainVoice, LevelsAndStackEntriesAreReadWhereTheGrainIs) {
  Sample ramp(48000, 4, [](int i) { return i / 48000.0f; });
  const struct {
    double ratio;
    int level;
  } speeds[] = {{1.0, 0}, {2.0, 1}, {5.0, 2}};
  for (const auto& c : speeds) {
    SampleView view = ramp.view;
    view.sourceRate = kRate * c.ratio;
    auto v = makeVoice(&view);
    v->shape = gk::kRectangle;
    v->stereoSpread = 0.0f;
    v->position = 0.2f;
    v->spray = 0.0f;
    float l, r;
    v->tick(l, r);
    ASSERT_EQ(v->slots[0].level, c.level) << c.ratio;
    for (int i = 0; i < 50; ++i) {
      const auto& g = v->slots[0];
      const double pos = g.readPos;
      const float gain = g.gainL;
      v->tick(l, r);
      ASSERT_NEAR(l, static_cast<float>(pos / 48000.0) * gain * v->outGain * 1.6329944f, 1e-4) << c.ratio << " " << i;
    }
  }

  Sample a(4800, 1, [](int) { return 1.0f; }), b(4800, 1, [](int) { return 2.0f; }), c(4800, 1, [](int) { return 3.0f; });
  SampleStack stack;
  stack.views[0] = a.view;
  stack.views[1] = b.view;
  stack.views[2] = c.view;
  stack.count = 3;
  const struct {
    float pos;
    double fromB, fromC;
  } picks[] = {{0.75f, 0.5, 0.5}, {0.25f, 0.5, 0.0}, {0.9f, 0.2, 0.8}};
  for (const auto& p : picks) {
    auto v = makeVoice(&a.view);
    v->sourceStack = &stack;
    v->stackPos = p.pos;
    v->density = 48000.0f;
    v->sizeMs = 1.0f;
    int grains = 0, onB = 0, onC = 0;
    for (int i = 0; i < 4000; ++i) {
      float l, r;
      v->tick(l, r);
      for (const auto& g : v->slots)
        if (g.active && g.winPhase == g.winInc) {
          ++grains;
          onB += g.dataL == b.view.levelData[0];
          onC += g.dataL == c.view.levelData[0];
        }
    }
    EXPECT_NEAR(onB / double(grains), p.fromB, 0.05) << p.pos;
    EXPECT_NEAR(onC / double(grains), p.fromC, 0.05) << p.pos;
  }
  // The last entry empty: the position on it starts nothing.
  stack.views[2] = SampleView{};
  auto v = makeVoice(&a.view);
  v->sourceStack = &stack;
  v->stackPos = 1.0f;
  for (int i = 0; i < 2000; ++i) {
    float l, r;
    v->tick(l, r);
    ASSERT_EQ(v->activeMask, 0u) << i;
  }
}

} // namespace
