// Random generators and the chaos source.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/mod/RandomGen.h"

using vxnode::ChaosSource;
using vxnode::RandGenSettings;
using vxnode::RandomGenerators;

namespace {
// Drives the generators and the chaos source in fixed chunks of frames, so that the number of
// draws or integration steps can be worked out by hand. All four generators get the same settings
// from this helper, and tests alter single entries afterwards. State lives in the generator object
// between ticks, and a note trigger is set on it before the tick that should use it.
std::array<RandGenSettings, 4> settings(int mode, int sync, float rate) {
  std::array<RandGenSettings, 4> s{};
  for (auto& g : s) {
    g.mode = mode;
    g.sync = sync;
    g.rateHz = rate;
    g.used = true;
  }
  return s;
}
} // namespace

TEST(RandomGenerators, ReproducibleFromTheirSeedAndSynced) {
  const auto s = settings(RandomGenerators::kSampleHold, 3, 1.0f); // "1/4"
  // A quarter note at 120 beats per minute lasts half a second, hence 2 Hz; the 1 Hz in the
  // settings is ignored.
  EXPECT_FLOAT_EQ(RandomGenerators::rateOf(s[0], 120.0f, 4.0f), 2.0f);
  // Unsynced, the generator runs at its own rate whatever the tempo.
  EXPECT_FLOAT_EQ(RandomGenerators::rateOf(settings(RandomGenerators::kSampleHold, 0, 3.0f)[0], 120.0f, 4.0f), 3.0f);
  RandomGenerators a, b;
  std::array<float, 4> oa{}, ob{};
  int changes = 0;
  float last = 0.0f;
  // 1500 * 64 = 96000 frames, so at 2 Hz four draws fall inside the run.
  for (int chunk = 0; chunk < 1500; ++chunk) { // 2 s of 64-frame chunks at 48 kHz
    a.tick(64, 48000.0, 120.0f, 4.0f, 0.0f, s, oa.data());
    b.tick(64, 48000.0, 120.0f, 4.0f, 0.0f, s, ob.data());
    ASSERT_EQ(oa, ob);
    if (oa[0] != last) ++changes;
    last = oa[0];
  }
  EXPECT_EQ(changes, 4) << "a draw every half second";
  EXPECT_NE(oa[0], oa[1]) << "the four generators share one stream";
}

TEST(RandomGenerators, UnusedHoldsNoteSyncAndWalk) {
  auto s = settings(RandomGenerators::kPerlin, 0, 10.0f);
  s[1].used = false;
  RandomGenerators g;
  std::array<float, 4> out{};
  g.tick(4800, 48000.0, 120.0f, 4.0f, 0.0f, s, out.data());
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(g.gens[1].phase, 0.0) << "an unused generator keeps its phase";

  auto n = settings(RandomGenerators::kPerlin, RandomGenerators::kSyncNote, 40.0f);
  RandomGenerators note;
  // 6400 frames at 40 Hz would be more than five cycles for a free-running generator.
  for (int i = 0; i < 100; ++i) note.tick(64, 48000.0, 120.0f, 4.0f, 0.0f, n, out.data());
  EXPECT_EQ(note.gens[0].written, 0u) << "no note, no draw, whatever the rate";
  note.noteTrigger = true;
  note.tick(64, 48000.0, 120.0f, 4.0f, 0.0f, n, out.data());
  // The second tick shows that the first one used up the trigger: written stays at 1.
  note.tick(64, 48000.0, 120.0f, 4.0f, 0.0f, n, out.data());
  EXPECT_EQ(note.gens[0].written, 1u);
  EXPECT_EQ(out[0], note.gens[0].target);

  // Walk reflects at the edges: 0.9 + 0.4 u stays inside -1..1.
  auto w = settings(RandomGenerators::kWalk, 0, 1000.0f);
  RandomGenerators walk;
  for (int i = 0; i < 2000; ++i) {
    // 48 frames at 1000 Hz are one full cycle, so the walk is tried with about 2000 draws.
    walk.tick(48, 48000.0, 120.0f, 4.0f, 0.0f, w, out.data());
    ASSERT_LE(std::fabs(walk.gens[2].target), 1.0f);
  }
}

TEST(ChaosSource, FollowsAnIndependentEulerIntegration) {
  ChaosSource c;
  double x = 0.1, y = 0.0, z = 0.0;
  double acc = 0.0;
  for (int chunk = 0; chunk < 200; ++chunk) {
    c.advance(64, 48000.0);
    // 3000 steps a second make 4 steps per chunk, 800 in all.
    acc += 64.0 * 3000.0 / 48000.0;
    while (acc >= 1.0) {
      acc -= 1.0;
      // The three new values are computed from the old x, y and z before any is replaced; updating
      // in place would be a different integration.
      const double nx = x + 0.005 * 10.0 * (y - x);
      const double ny = y + 0.005 * (x * (28.0 - z) - y);
      const double nz = z + 0.005 * (x * y - 8.0 / 3.0 * z);
      x = nx;
      y = ny;
      z = nz;
    }
  }
  // 800 steps of single against double precision stay close on the attractor's
  // early path.
  EXPECT_NEAR(c.x, x, 0.05 * std::fabs(x) + 0.05);
  EXPECT_NEAR(c.value(), std::clamp(x / 22.0, -1.0, 1.0), 0.01);
  ChaosSource none;
  // 32 frames * 0.0625 = 2 steps, which leaves nothing in the accumulator.
  none.advance(32, 0.0);
  EXPECT_FLOAT_EQ(none.accumulator, 2.0f - 2.0f) << "0.0625 per frame without a rate: two whole steps";
}
