// The block entry: silence across host block sizes, the 64-frame grid and
// its phase, deferred MIDI applied at its offset, and the transport advance.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeHost.h"

using enginetest::Rig;

namespace {

// Frame of the newest captured note-on relative to the engine's clock (a
// panic records its own marker, which is not a note).
std::int64_t lastCaptureTime(const vxnode::DspCoreRuntime& dsp) {
  // The walk goes from the newest event backwards, and the first note-on ends it. The -1 for no
  // note matches the expectFrame of a case whose note must never land.
  const auto events = dsp.midiCapSnapshot();
  for (auto e = events.rbegin(); e != events.rend(); ++e)
    if (e->on) return e->time;
  return -1;
}

} // namespace

// Output must be exactly 0, both while the engine still renders and after it has gone idle. The
// clock and the grid phase keep counting through idle: 292 blocks of 65 frames make 18980 frames
// and leave phase 36.
TEST(BlockEntry, SilenceInSilenceOutAtEveryBlockSize) {
  for (int n : {1, 63, 64, 65, 100, 512, 4096}) {
    SCOPED_TRACE(n);
    Rig rig;
    // Long enough to pass the idle threshold and run idle for a while.
    const int blocks = 2 * 8192 / n + 40;
    std::uint64_t frames = 0;
    for (int b = 0; b < blocks; ++b) {
      rig.block(n);
      frames += static_cast<std::uint64_t>(n);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(rig.left[static_cast<std::size_t>(i)], 0.0);
        ASSERT_EQ(rig.right[static_cast<std::size_t>(i)], 0.0);
      }
    }
    EXPECT_EQ(rig.dsp.frameCounter(), frames);
    EXPECT_EQ(rig.front.gridPhase(), static_cast<int>(frames % 64));
    EXPECT_TRUE(rig.front.idle()) << "a silent engine goes idle";
  }
}

TEST(BlockEntry, AnIdleEngineMirrorsOnceOnEnteringAndAgainOnlyWhenWoken) {
  constexpr int kGlideForce = 280; // a plain read, so every pass shows in its field
  Rig rig;
  // A reference, not a copy, so each later check reads the field as the latest pass left it.
  const std::int32_t& mirrored = rig.dsp.params().glideForce;
  int entered = -1;
  for (int b = 0; b < 1000 && entered < 0; ++b) {
    // A new value per block dates the last pass: the field ends up holding the number of the block
    // that ran it.
    rig.host.params[kGlideForce] = b; // changed behind the engine's back: no wake
    rig.block(64);
    if (rig.front.idle()) entered = b;
  }
  ASSERT_GE(entered, 0) << "a silent engine goes idle";
  EXPECT_EQ(mirrored, entered) << "the sub-block that enters idle runs the pass";
  // The loop never writes a negative value, so seeing -7 proves that a fresh pass ran.
  rig.host.params[kGlideForce] = -7;
  rig.block(64);
  rig.block(64);
  EXPECT_TRUE(rig.front.idle());
  EXPECT_EQ(mirrored, entered) << "idle sub-blocks run no pass";
  rig.front.wake(); // what a parameter change does
  rig.block(64);
  EXPECT_EQ(mirrored, -7);
}

TEST(BlockEntry, CutsOnTheGridWithThePhaseCarriedOver) {
  struct Case {
    const char* what;
    int lead;  // frames rendered first, to set the phase
    int n;
    int pieces;
    int phase;
  };
  // A piece ends at each multiple of 64 on the running grid, not at 64 frames from the block's
  // start. From phase 60, a block of 64 is cut into 4 and 60 frames and ends at phase 60 again. A
  // block of 0 frames still makes one render call.
  const Case cases[] = {
      {"phase 0, 64 frames", 0, 64, 1, 0},
      {"phase 0, 100 frames", 0, 100, 2, 36},
      {"phase 60, 64 frames", 60, 64, 2, 60},
      {"phase 0, 4096 frames", 0, 4096, 64, 0},
      {"phase 0, 0 frames", 0, 0, 1, 0},
      {"phase 10, 1 frame", 10, 1, 1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.lead) rig.block(c.lead);
    rig.front.wake(); // keep the engine rendering
    // The counters are read after the lead block, so only the pieces of the tested block are
    // counted.
    const std::uint64_t calls = rig.dsp.renderCallNumber();
    const std::uint64_t frames = rig.dsp.renderedFrames();
    rig.block(c.n);
    EXPECT_EQ(rig.dsp.renderCallNumber() - calls, static_cast<std::uint64_t>(c.pieces));
    EXPECT_EQ(rig.dsp.renderedFrames() - frames, static_cast<std::uint64_t>(c.n));
    EXPECT_EQ(rig.front.gridPhase(), c.phase);
  }
}

TEST(BlockEntry, NegativeBlockLengthKeepsTheGrid) {
  Rig rig;
  rig.block(10);
  // Null outputs mean that writing even one sample would fail here, besides the phase and the
  // clock having to stay at 10.
  double* outs[2] = {nullptr, nullptr};
  rig.front.processBlock(rig.host, nullptr, outs, -5);
  EXPECT_EQ(rig.front.gridPhase(), 10);
  EXPECT_EQ(rig.dsp.frameCounter(), 10u);
}

TEST(BlockEntry, DeferredMidiReachesItsPieceAtItsOffset) {
  struct Case {
    const char* what;
    int n;
    int offset;
    std::int64_t expectFrame; // frame inside the block where the note lands, -1 for never
    bool resetBetween = false;
  };
  const Case cases[] = {
      {"offset 70 of 128 lands at 6 in the second piece", 128, 70, 70},
      {"offset 10 of 64 stays in the first piece", 64, 10, 10},
      {"offset 64 of 128 lands at the start of the second piece", 128, 64, 64},
      {"offset beyond the block lands on the last frame", 100, 500, 99},
      {"zero-frame block applies at 0", 0, 70, 0},
      {"a reset drops what was deferred", 128, 70, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // This leaves the grid at phase 0 with the clock at 64, so a time relative to the block can't
    // pass for an absolute one.
    rig.block(64);
    rig.midi(c.offset, 0x90, 60, 100);
    // Whether a message is deferred depends on its offset alone, as the length of the coming block
    // isn't known yet. Offset 500 is deferred too and is pulled back to frame 99 once the block
    // proves to be 100 long.
    EXPECT_EQ(rig.front.deferredCount(), c.offset >= 64 ? 1 : 0) << "kept for a later piece from offset 64 on";
    if (c.resetBetween) rig.front.onReset(rig.host);
    // Read after the reset, so the expected time holds whatever the reset does to the clock.
    const std::uint64_t start = rig.dsp.frameCounter();
    rig.block(c.n);
    EXPECT_EQ(rig.front.deferredCount(), 0);
    EXPECT_EQ(lastCaptureTime(rig.dsp), c.expectFrame < 0 ? -1 : static_cast<std::int64_t>(start) + c.expectFrame);
  }
}

TEST(BlockEntry, TransportAdvancesPerPieceAndIsRestored) {
  Rig rig;
  rig.host.transport.running = true;
  rig.host.transport.tempo = 120.0;
  // A whole beat makes the fraction checked below come from the advance alone, about 0.00267 of a
  // beat.
  rig.host.transport.ppqPos = 8.0;
  rig.host.transport.lastBarPos = 8.0;
  rig.host.transport.samplePos = 1000.0;
  rig.front.wake();
  // Pieces of 64 and 1 frames: the second piece sees PPQ 8 + 64 x 120 / 2,880,000.
  rig.block(65);
  EXPECT_NEAR(rig.dsp.beatFraction(), 64.0 * 120.0 / (48000.0 * 60.0), 1e-6);
  EXPECT_DOUBLE_EQ(rig.front.transport().ppqPos, 8.0) << "restored after the block";
  EXPECT_DOUBLE_EQ(rig.front.transport().samplePos, 1000.0);
}

TEST(BlockEntry, InputMeterOnlyWhileAnOpenEditorShowsIt) {
  struct Case {
    const char* what;
    bool meterOn;
    bool editorOpen;
    bool secondChannel;
    float expectLeft;
  };
  const Case cases[] = {
      {"shown in an open editor", true, true, true, 0.75f},
      {"editor closed", true, false, true, 0.0f},
      {"meter not shown", false, true, true, 0.0f},
      {"one input channel", true, true, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.front.setInputMeterOn(c.meterOn);
    rig.dsp.setEditorOpen(c.editorOpen);
    std::vector<double> l(64), r(64), il(64, 0.0), ir(64, 0.0);
    // The meter takes the peak of the absolute value, so -0.75 shows as 0.75, and the NaN after it
    // must not disturb that peak.
    il[5] = -0.75;
    il[6] = std::nan("");
    ir[7] = 0.5;
    // With the second input null, both sides read 0, even though the left one carries signal.
    double* ins[2] = {il.data(), c.secondChannel ? ir.data() : nullptr};
    double* outs[2] = {l.data(), r.data()};
    rig.front.processBlock(rig.host, ins, outs, 64);
    // Starting from -1 shows that the call writes both values, also when the meter has nothing to
    // show.
    float pl = -1.0f, pr = -1.0f;
    rig.front.takeInputMeter_(pl, pr);
    EXPECT_FLOAT_EQ(pl, c.expectLeft);
    EXPECT_FLOAT_EQ(pr, c.expectLeft > 0.0f ? 0.5f : 0.0f);
    rig.front.takeInputMeter_(pl, pr);
    EXPECT_EQ(pl, 0.0f) << "taking the meter leaves 0 behind";
  }
}
