#include "engine/mod/LfoRun.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

namespace {

using vxnode::Lfo;
using vxnode::LfoPoly;
constexpr int kLanes = LfoPoly::kLanes;
constexpr int kBlock = 32;

std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }
std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

void expectSameLanes(const LfoPoly& got, const LfoPoly& want, int block, int sample) {
  for (int j = 0; j < kLanes; ++j) {
    const Lfo& g = got.lanes[static_cast<std::size_t>(j)];
    const Lfo& w = want.lanes[static_cast<std::size_t>(j)];
    EXPECT_EQ(bitsOf(g.phase), bitsOf(w.phase)) << "block " << block << " sample " << sample << " lane " << j;
    EXPECT_EQ(bitsOf(g.elapsed), bitsOf(w.elapsed)) << "block " << block << " sample " << sample << " lane " << j;
    EXPECT_EQ(bitsOf(g.prevPhase), bitsOf(w.prevPhase)) << "block " << block << " sample " << sample << " lane " << j;
    EXPECT_EQ(bitsOf(g.lastRaw), bitsOf(w.lastRaw)) << "block " << block << " sample " << sample << " lane " << j;
    EXPECT_EQ(bitsOf(g.lastOutput), bitsOf(w.lastOutput)) << "block " << block << " sample " << sample << " lane " << j;
  }
}

// Lanes in every corner a plain run must keep: phases next to the wrap, zero,
// high and fractional rates, offsets that wrap and negative ones (which do not
// apply), unipolar lanes, depths, a fade-in still running.
void setUp(LfoPoly& poly, int shape) {
  const float rates[kLanes] = {0.1f, 3.0f, 17.5f, 440.0f, 0.0f, 1.3f, 999.0f, 7.0f};
  const float offsets[kLanes] = {0.0f, 0.13f, 0.999f, -0.25f, 0.5f, 0.0f, 0.7f, 0.31f};
  for (int j = 0; j < kLanes; ++j) {
    Lfo& l = poly.lanes[static_cast<std::size_t>(j)];
    l.prepare(48000.0, 64);
    l.setShape(shape);
    l.setRate(rates[j]);
    l.phase = j % 2 == 0 ? 1.0 - 1e-9 * (j + 1) : 0.49999 + 0.01 * j;
    l.phaseOffset = offsets[j];
    l.unipolar = j % 3 == 1;
    l.depth = 0.25f + 0.1f * static_cast<float>(j);
    if (j == 5) l.fadeIn = 700.0f;
  }
}

// What happens to both LFOs between blocks: the note path and the patch
// writing the lanes, some edits taking a lane out of a plain run for a while.
void edit(LfoPoly& poly, int block) {
  // Every sixteenth block, so that a lane's delay and fade are over before
  // the next edit and the LFO runs plainly most of the time.
  if (block % 16 != 0) return;
  block /= 16;
  Lfo& a = poly.lanes[static_cast<std::size_t>(block % kLanes)];
  Lfo& before = poly.lanes[static_cast<std::size_t>((block + kLanes - 1) % kLanes)];
  switch (block % 10) {
  case 1: a.retrigger(0.25); break;
  case 2: a.setRate(0.5f + static_cast<float>(block)); break;
  case 3: a.phaseOffset = 0.6f; break;
  case 4:
    a.delay = 100.0f;
    a.restartDelay();
    break;
  case 5: a.setTransportPhase01(Lfo::kNoCycle, 0.75, -1.0); break;
  case 6: before.transportLocked = 0; break;
  case 7: a.mode = 1; break;
  case 8: poly.setMode(0); break;
  case 9: a.depth = -a.depth; break;
  default: a.reset(); break;
  }
}

} // namespace

// An LFO stepped inside blocks ticks as LfoPoly::tick does, sample for sample:
// outputs, and after every block (and whenever the stereo partner is read)
// the lanes' own phase, elapsed count, previous phase and last values, for
// each periodic shape, with edits between blocks that take lanes out of a
// plain run and let them back in.
TEST(LfoRun, AnLfoSteppedInBlocksTicksAsTheLanesDo) {
  const int shapes[] = {Lfo::kSine, Lfo::kTriangle, Lfo::kSawUp, Lfo::kSawDown, Lfo::kSquare, Lfo::kSampleHold};
  for (int shape : shapes) {
    SCOPED_TRACE(::testing::Message() << "shape " << shape);
    LfoPoly got, want;
    setUp(got, shape);
    setUp(want, shape);
    for (int block = 0; block < 1600; ++block) {
      for (int w = 0; w < kBlock; ++w) {
        // Now and then the caller reads the stereo partners after the tick.
        const bool partner = block % 13 == 3 && w >= 20;
        const auto& g = vxnode::tickLfoInBlock(got, 2, partner);
        const auto& x = want.tick();
        for (int j = 0; j < kLanes; ++j)
          ASSERT_EQ(bitsOf(g[static_cast<std::size_t>(j)]), bitsOf(x[static_cast<std::size_t>(j)]))
              << "block " << block << " sample " << w << " lane " << j;
        if (partner) {
          expectSameLanes(got, want, block, w);
          for (int j = 0; j < kLanes; ++j)
            ASSERT_EQ(bitsOf(got.lanes[static_cast<std::size_t>(j)].stereoPartner(0, 0.2f)),
                      bitsOf(want.lanes[static_cast<std::size_t>(j)].stereoPartner(0, 0.2f)));
        }
      }
      vxnode::endLfoBlock();
      expectSameLanes(got, want, block, kBlock);
      if (::testing::Test::HasFailure()) return;
      edit(got, block);
      edit(want, block);
      if (block == 1000) {
        // Mixed shapes tick lane by lane.
        got.lanes[3].setShape(Lfo::kTriangle == shape ? Lfo::kSine : Lfo::kTriangle);
        want.lanes[3].setShape(Lfo::kTriangle == shape ? Lfo::kSine : Lfo::kTriangle);
      }
      if (block == 1030) {
        got.lanes[3].setShape(shape);
        want.lanes[3].setShape(shape);
      }
    }
  }
}

// Two LFOs of one core, and the cores rendered one after the other on one
// thread, each keep their own lanes.
TEST(LfoRun, EachLfoOfEachCoreKeepsItsOwnLanes) {
  std::array<LfoPoly, 4> got, want;
  for (int k = 0; k < 4; ++k) {
    setUp(got[static_cast<std::size_t>(k)], k % 2 == 0 ? Lfo::kSine : Lfo::kTriangle);
    setUp(want[static_cast<std::size_t>(k)], k % 2 == 0 ? Lfo::kSine : Lfo::kTriangle);
    got[static_cast<std::size_t>(k)].lanes[0].setRate(1.0f + static_cast<float>(k));
    want[static_cast<std::size_t>(k)].lanes[0].setRate(1.0f + static_cast<float>(k));
  }
  for (int block = 0; block < 100; ++block) {
    // Core A holds LFOs 0 and 1 as its LFO 0 and 1, core B LFOs 2 and 3.
    for (int core = 0; core < 2; ++core) {
      for (int w = 0; w < kBlock; ++w) {
        for (int i = 0; i < 2; ++i) {
          const auto u = static_cast<std::size_t>(2 * core + i);
          const auto& g = vxnode::tickLfoInBlock(got[u], i, false);
          const auto& x = want[u].tick();
          for (int j = 0; j < kLanes; ++j)
            ASSERT_EQ(bitsOf(g[static_cast<std::size_t>(j)]), bitsOf(x[static_cast<std::size_t>(j)]))
                << "block " << block << " core " << core << " lfo " << i << " lane " << j;
        }
      }
      vxnode::endLfoBlock();
      for (int i = 0; i < 2; ++i)
        expectSameLanes(got[static_cast<std::size_t>(2 * core + i)], want[static_cast<std::size_t>(2 * core + i)], block,
                        kBlock);
    }
  }
}
