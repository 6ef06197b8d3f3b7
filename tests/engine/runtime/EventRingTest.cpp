// The engine event ring: admission limits, the never-lost kinds, drains at
// offsets, and which setters apply at once.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "FakeHost.h"
#include "engine/core/FpuMode.h"

using enginetest::Rig;
using vxnode::AudioThreadScope;
using vxnode::DspCoreRuntime;

namespace {

// Fills the ring from this (non-audio) thread with priority events until
// the given number is pending.
void fillTo(DspCoreRuntime& dsp, std::uint64_t pending) {
  // Bounded, so a wrong limit fails here at once instead of spinning.
  for (int i = 0; i < vxnode::kEventRingSize && dsp.pendingEvents() < pending; ++i) dsp.setSoftPedal(true);
  ASSERT_EQ(dsp.pendingEvents(), pending);
}

// Drains everything on the audio thread, as the render's final drain does.
void drainAll(DspCoreRuntime& dsp) {
  AudioThreadScope audio;
  dsp.drainEventQueueUpTo_(std::numeric_limits<int>::max());
}

bool noteSounding(DspCoreRuntime& dsp, int note) {
  for (int i = 0; i < dsp.voices().voiceCount(); ++i) {
    const auto& v = dsp.voices().voice(i);
    if (v.active() && v.keyDown && v.note() == note) return true;
  }
  return false;
}

} // namespace

TEST(EventRing, AdmissionLimitsByClass) {
  struct Case {
    const char* what;
    std::uint64_t pending;
    int kind; // 0 ordinary (mod wheel), 1 priority (sustain), 2 never lost (note-off)
    bool queued;
  };
  const Case cases[] = {
      {"ordinary at 495", 495, 0, true},   {"ordinary at 496", 496, 0, false},
      {"priority at 509", 509, 1, true},   {"priority at 510", 510, 1, false},
      {"note-off at 509", 509, 2, true},   {"note-off at 510", 510, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    fillTo(rig.dsp, c.pending);
    if (c.kind == 0) rig.dsp.setModWheel(0.5f);
    if (c.kind == 1) rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
    if (c.kind == 2) rig.dsp.noteOff(60, 1);
    EXPECT_EQ(rig.dsp.pendingEvents(), c.pending + (c.queued ? 1 : 0));
    if (c.kind == 2) {
      EXPECT_EQ(rig.dsp.deferredNoteOffWord(1) != 0, !c.queued);
    }
  }
}

TEST(EventRing, NoteOffsAndPanicsAreNeverLost) {
  Rig rig;
  {
    AudioThreadScope audio;
    for (int n = 0; n < 128; ++n) rig.dsp.noteOn(n, 0.8f, 1);
  }
  // Polyphony is 32: the newest 32 notes sound.
  EXPECT_TRUE(noteSounding(rig.dsp, 127));
  fillTo(rig.dsp, 510);
  for (int n = 0; n < 128; ++n) rig.dsp.noteOff(n, 1);
  EXPECT_EQ(rig.dsp.pendingEvents(), 510u);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(rig.dsp.deferredNoteOffWord(w), 0xFFFFFFFFu);
  drainAll(rig.dsp);
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
  for (int n = 0; n < 128; ++n) EXPECT_FALSE(noteSounding(rig.dsp, n)) << n;
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0);

  // A panic refused by a full ring still silences everything at the next drain.
  {
    AudioThreadScope audio;
    rig.dsp.noteOn(64, 0.8f, 1);
  }
  fillTo(rig.dsp, 510);
  rig.dsp.panic();
  EXPECT_EQ(rig.dsp.pendingEvents(), 510u);
  drainAll(rig.dsp);
  EXPECT_FALSE(rig.dsp.voices().anyActive());
}

TEST(EventRing, DrainAppliesEventsUpToTheirOffset) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.setMidiEventOffset(40);
  rig.dsp.setModWheel(0.25f);
  rig.dsp.setMidiEventOffset(8);
  rig.dsp.setExpression(0.5f);
  rig.dsp.setMidiEventOffset(-1);
  const std::uint64_t read = rig.dsp.eventReadCount();

  rig.dsp.drainEventQueueUpTo_(10);
  EXPECT_FLOAT_EQ(rig.dsp.expression(), 0.5f);
  EXPECT_FLOAT_EQ(rig.dsp.modWheel(), 0.0f);
  EXPECT_EQ(rig.dsp.eventReadCount(), read) << "a pending record stops the reclaim";

  rig.dsp.drainEventQueueUpTo_(40);
  EXPECT_FLOAT_EQ(rig.dsp.modWheel(), 0.25f);
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
}

TEST(EventRing, RenderCutsItsChunksAtEventOffsets) {
  struct Case {
    const char* what;
    double rate;
    std::vector<int> offsets;
    int chunks;
  };
  const Case cases[] = {
      {"48 kHz, no event: one chunk of 64", 48000.0, {}, 1},
      {"96 kHz, no event: one chunk (chunk length 128)", 96000.0, {}, 1},
      {"44.1 kHz, no event: chunks of 58 and 6", 44100.0, {}, 2},
      {"an event at 20 splits 20 + 44", 48000.0, {20}, 2},
      {"two events at 20 split once", 48000.0, {20, 20}, 2},
      {"events at 40 and 8 split three times", 48000.0, {40, 8}, 3},
      {"events at adjacent offsets 20 and 21 cut a one-frame chunk", 48000.0, {20, 21}, 3},
      {"an event at 0 needs no split", 48000.0, {0}, 1},
      {"an event beyond the sub-block is applied at its end", 48000.0, {80}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.rate);
    AudioThreadScope audio;
    for (int off : c.offsets) {
      rig.dsp.setMidiEventOffset(off);
      rig.dsp.setModWheel(0.5f);
    }
    rig.dsp.setMidiEventOffset(-1);
    const std::uint64_t before = rig.dsp.chunksRendered();
    std::vector<float> l(64), r(64);
    rig.dsp.renderReplace(l.data(), r.data(), 64);
    EXPECT_EQ(rig.dsp.chunksRendered() - before, static_cast<std::uint64_t>(c.chunks));
    EXPECT_TRUE(rig.dsp.eventRingEmpty()) << "nothing is carried into the next call";
    EXPECT_FLOAT_EQ(rig.dsp.modWheel(), c.offsets.empty() ? 0.0f : 0.5f);
  }
}

TEST(EventRing, PanicFlagWinsOverAllNotesOff) {
  Rig rig;
  {
    AudioThreadScope audio;
    rig.dsp.noteOn(60, 0.8f, 1);
    rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
  }
  fillTo(rig.dsp, 510);
  rig.dsp.allNotesOff();
  rig.dsp.panic();
  drainAll(rig.dsp);
  EXPECT_FALSE(rig.dsp.voices().anyActive());
  EXPECT_FALSE(rig.dsp.sustainDown());
}

TEST(EventRing, OnlyTheAudioThreadOutsideARenderAppliesAtOnce) {
  Rig rig;
  // Another thread always queues, even with an empty ring and a free mutex.
  std::thread ui([&] {
    rig.dsp.noteOn(60, 0.8f, 1);
    rig.dsp.setModWheel(0.75f);
  });
  ui.join();
  EXPECT_EQ(rig.dsp.pendingEvents(), 2u);
  EXPECT_FALSE(noteSounding(rig.dsp, 60));
  EXPECT_FLOAT_EQ(rig.dsp.modWheel(), 0.0f);
  drainAll(rig.dsp);
  EXPECT_TRUE(noteSounding(rig.dsp, 60));
  EXPECT_FLOAT_EQ(rig.dsp.modWheel(), 0.75f);

  // The audio thread outside a render applies at once when the ring is empty...
  AudioThreadScope audio;
  rig.dsp.noteOn(62, 0.8f, 1);
  EXPECT_TRUE(noteSounding(rig.dsp, 62));
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
  // ...and queues behind a pending record.
  rig.dsp.setMidiEventOffset(5);
  rig.dsp.setModWheel(0.1f);
  rig.dsp.setMidiEventOffset(-1);
  rig.dsp.noteOn(64, 0.8f, 1);
  EXPECT_FALSE(noteSounding(rig.dsp, 64));
  EXPECT_EQ(rig.dsp.pendingEvents(), 2u);
}

TEST(EventRing, RefusedClaimsLeaveTheCountsConsistentAcrossProducers) {
  Rig rig;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) rig.dsp.setSoftPedal(i & 1);
    });
  for (auto& p : producers) p.join();
  // Priority events stop at 510 pending; nothing beyond was claimed.
  EXPECT_EQ(rig.dsp.pendingEvents(), 510u);
  drainAll(rig.dsp);
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
  // The ring keeps working after many laps.
  for (int lap = 0; lap < 20; ++lap) {
    fillTo(rig.dsp, 300);
    drainAll(rig.dsp);
  }
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
}
