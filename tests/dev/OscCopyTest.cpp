#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TablePublish.h"
#include "dev/OscCopy.h"

namespace {

TEST(OscCopyText, ReadsTwoNumbersAndTheUndoRedoSuffix) {
  const struct {
    const char* text;
    bool ok;
    int from, to;
    bool undo, redo;
  } cases[] = {
      {"1:2", true, 1, 2, false, false},   {"1:2:u", true, 1, 2, true, false}, {"1:2:ur", true, 1, 2, true, true},
      {"3:1:r", true, 3, 1, false, false}, {"0:2", true, 0, 2, false, false},  {"-1:2:uX", true, -1, 2, true, false},
      {"1:2u", true, 1, 2, false, false},  {"1", false, 0, 0, false, false},   {"1:", false, 0, 0, false, false},
      {":2", false, 0, 0, false, false},   {"a:b", false, 0, 0, false, false}, {"", false, 0, 0, false, false},
  };
  for (const auto& k : cases) {
    vxdev::OscCopyText t;
    t.from = 77;
    EXPECT_EQ(vxdev::parseOscCopyText(k.text, t), k.ok) << k.text;
    if (!k.ok) {
      EXPECT_EQ(t.from, 77) << k.text;
      continue;
    }
    EXPECT_EQ(t.from, k.from) << k.text;
    EXPECT_EQ(t.to, k.to) << k.text;
    EXPECT_EQ(t.undo, k.undo) << k.text;
    EXPECT_EQ(t.redo, k.redo) << k.text;
  }
}

TEST(DevApplyShapes, NamesOnlyTheTablesStillWaitingForPublication) {
  // An audio thread that just rendered and renders seconds apart: a second
  // edit of a table within two renders has to wait.
  vxapp::AudioClock clock;
  clock.audioIntervalPeakUs = 10000000;
  clock.lastAudioTickUs = vxapp::AudioClock::nowUs();
  clock.renderCount = 10;
  vxapp::CustomWaveStore store(clock, nullptr);
  store.setTiming(48000, 32);
  const std::vector<float> a(vxapp::CustomWaveStore::kFrameLen, 0.3f), b(vxapp::CustomWaveStore::kFrameLen, 0.4f);
  std::string out;
  vxdev::appendAwaitingPublication(store, out);
  EXPECT_EQ(out, "");
  for (int slot : {1, 7}) {
    store.setCustomWave(slot, a.data(), vxapp::CustomWaveStore::kFrameLen);
    store.setCustomWave(slot, b.data(), vxapp::CustomWaveStore::kFrameLen);
  }
  vxdev::appendAwaitingPublication(store, out);
  EXPECT_EQ(out, " YAYIN_BEKLIYOR2 YAYIN_BEKLIYOR8");
  clock.renderCount += 2;
  ASSERT_TRUE(store.flushPending());
  out = "before";
  vxdev::appendAwaitingPublication(store, out);
  EXPECT_EQ(out, "before"); // appends, and nothing once all are out
}

} // namespace
