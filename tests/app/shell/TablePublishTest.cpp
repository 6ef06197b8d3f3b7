#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/TablePublish.h"

using vxapp::AudioClock;
using vxapp::CustomWaveStore;

namespace {

// An audio thread that just rendered, whose renders come seconds apart: the
// store sees a live reader throughout a test.
void liveAudio(AudioClock& clock) {
  constexpr int kLongPeakUs = 10000000;  // renders 10 s apart: still "recent" however slow the test runs
  constexpr std::uint64_t kRendersSoFar = 10;  // a stamp of 0 would mean "never flipped"
  clock.audioIntervalPeakUs = kLongPeakUs;
  clock.lastAudioTickUs = AudioClock::nowUs();
  clock.renderCount = kRendersSoFar;
}

std::vector<float> cycle(float value, int length = CustomWaveStore::kFrameLen) {
  return std::vector<float>(static_cast<std::size_t>(length), value);
}

float frontSample(const CustomWaveStore& store, int slot, int i = 0) {
  int frames = 0;
  const float* p = store.front(slot, frames);
  return p ? p[i] : -99.0f;
}

} // namespace

TEST(TablePublish, CoolingWaitLimitIsTwoAndAHalfBlockPeriods) {
  struct Case {
    double rate;
    int block, limit;
  };
  for (Case c : {Case{48000, 512, 27}, Case{48000, 64, 4}, Case{48000, 32, 3}, Case{0, 512, 27},
                 Case{48000, 8192, 79}, Case{48000, 0, 3}})
    EXPECT_EQ(vxapp::coolingWaitLimit(c.rate, c.block), c.limit) << c.rate << " Hz, " << c.block;
}

TEST(TablePublish, ARenderRunningLongAfterTheLastIsNoIdleTime) {
  AudioClock clock;
  EXPECT_TRUE(vxapp::audioIdleNoReader(clock, 48000, 64, AudioClock::nowUs())) << "no block has run";
  clock.enter();
  EXPECT_FALSE(vxapp::audioIdleNoReader(clock, 48000, 64, AudioClock::nowUs())) << "the first block is running";
  clock.onRender(AudioClock::nowUs());
  clock.leave();
  // A block that starts a second after the last one ended and is still
  // running holds its taken pointers: freeing them now would pull them away.
  const std::int64_t later = AudioClock::nowUs() + 1000000;
  EXPECT_TRUE(vxapp::audioIdleNoReader(clock, 48000, 64, later));
  clock.enter();
  EXPECT_FALSE(vxapp::audioIdleNoReader(clock, 48000, 64, later));
  clock.leave();
  EXPECT_TRUE(vxapp::audioIdleNoReader(clock, 48000, 64, later));
}

// Renders 20 ms apart: idle only past twice that, or past two blocks when
// the blocks are longer.
TEST(TablePublish, IdleComesAfterTwoRenderIntervalsOrTwoBlocksWhicheverIsLonger) {
  constexpr std::int64_t kStart = 1000000, kIntervalUs = 20000;
  struct Case {
    int block;
    std::int64_t afterUs;
    bool idle;
  };
  for (Case c : {Case{64, 39000, false}, Case{64, 41000, true}, Case{8192, 100000, false}, Case{8192, 341000, false},
                 Case{8192, 343000, true}}) {
    AudioClock clock;
    clock.onRender(kStart);
    clock.onRender(kStart + kIntervalUs);
    ASSERT_EQ(clock.audioIntervalPeakUs.load(), kIntervalUs);
    EXPECT_EQ(vxapp::audioIdleNoReader(clock, 48000, c.block, kStart + kIntervalUs + c.afterUs), c.idle)
        << c.block << "-frame blocks, " << c.afterUs << " us after the last render";
  }
}

TEST(TablePublish, AWaitOnAStalledAudioThreadGivesUpAtItsLimit) {
  AudioClock clock;
  liveAudio(clock);
  clock.renderCount = 10;
  // Stamped now: the counter never moves, the last render stays recent.
  EXPECT_EQ(vxapp::waitSlotCool(clock, 10, 48000, 64), vxapp::coolingWaitLimit(48000, 64) + 1);
  EXPECT_EQ(vxapp::waitSlotCool(clock, 8, 48000, 64), 0);  // already two renders old
  EXPECT_EQ(vxapp::waitSlotCool(clock, 0, 48000, 64), 0);
  AudioClock stopped;  // audio never ran: nobody to wait for after the first sleeps
  stopped.renderCount = 3;
  EXPECT_EQ(vxapp::waitSlotCool(stopped, 3, 48000, 512), 3);
}

TEST(TablePublish, AnEditWithinTwoRendersIsStagedAndPublishedByALaterTick) {
  AudioClock clock;
  liveAudio(clock);
  int wakes = 0;
  CustomWaveStore store(clock, [&wakes] { ++wakes; });
  store.setCustomWave(3, cycle(0.1f).data(), CustomWaveStore::kFrameLen);
  EXPECT_FLOAT_EQ(frontSample(store, 3), 0.1f);
  store.setCustomWave(3, cycle(0.2f).data(), CustomWaveStore::kFrameLen);
  EXPECT_TRUE(store.pending(3));
  EXPECT_FLOAT_EQ(frontSample(store, 3), 0.1f) << "the buffer the audio thread may read is untouched";
  EXPECT_GT(wakes, 0);
  store.drainPending();
  EXPECT_TRUE(store.pending(3));
  clock.renderCount += 2;
  store.drainPending();
  EXPECT_FALSE(store.pending(3));
  EXPECT_FLOAT_EQ(frontSample(store, 3), 0.2f);
}

TEST(TablePublish, AWholeWavetableIsParkedNotDroppedNorWrittenUnderTheReader) {
  AudioClock clock;
  liveAudio(clock);
  CustomWaveStore store(clock, nullptr);
  constexpr int kFrames = 4;
  std::vector<float> table(kFrames * CustomWaveStore::kFrameLen, 0.5f);
  store.setCustomWave(0, cycle(0.1f).data(), CustomWaveStore::kFrameLen);
  int frames = 0;
  const float* before = store.front(0, frames);
  store.setCustomWT(0, table.data(), kFrames);
  EXPECT_TRUE(store.pending(0));
  EXPECT_EQ(store.front(0, frames), before);
  EXPECT_EQ(frames, 1);
  clock.renderCount += 2;
  store.drainPending();
  store.front(0, frames);
  EXPECT_EQ(frames, kFrames);
  EXPECT_FLOAT_EQ(frontSample(store, 0, 3 * CustomWaveStore::kFrameLen), 0.5f);
}

TEST(TablePublish, StoppedAudioPublishesAtOnceAndLongWavesAreCut) {
  AudioClock clock;  // no render ever ran
  CustomWaveStore store(clock, nullptr);
  for (int i = 0; i < 5; ++i) {
    store.setCustomWave(5, cycle(float(i)).data(), CustomWaveStore::kFrameLen);
    EXPECT_FALSE(store.pending(5));
    EXPECT_FLOAT_EQ(frontSample(store, 5), float(i));
  }
  std::vector<float> longWave(1000, 1.0f);
  store.setCustomWave(6, longWave.data(), static_cast<int>(longWave.size()));
  int frames = 0;
  const float* p = store.front(6, frames);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(frames, 1);
  EXPECT_FLOAT_EQ(p[CustomWaveStore::kFrameLen - 1], 1.0f);
  EXPECT_FLOAT_EQ(p[CustomWaveStore::kFrameLen], 0.0f);  // the next frame stays empty
  EXPECT_EQ(store.front(7, frames), nullptr);
  EXPECT_EQ(frames, 0);
}

TEST(TablePublish, FlushGivesUpAfterItsRoundsAndKeepsTheEditPending) {
  AudioClock clock;
  liveAudio(clock);
  CustomWaveStore store(clock, nullptr);
  store.setTiming(48000, 32);
  EXPECT_TRUE(store.flushPending());  // nothing pending: at once
  store.setCustomWave(1, cycle(0.3f).data(), CustomWaveStore::kFrameLen);
  store.setCustomWave(1, cycle(0.4f).data(), CustomWaveStore::kFrameLen);
  EXPECT_FALSE(store.flushPending());  // the render counter never moves
  EXPECT_TRUE(store.pending(1));
  clock.renderCount += 2;
  EXPECT_TRUE(store.flushPending());
  EXPECT_FLOAT_EQ(frontSample(store, 1), 0.4f);
}
