#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "app/ModView.h"
#include "app/TablePublish.h"
#include "dev/OscCopy.h"
#include "support/OfflineRender.h"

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

namespace {

// The instrument's own path: a host thread renders blocks while the editor
// edits a table twice in a row, so the second edit waits for two renders;
// the developer call publishes it at once and names nothing left.
TEST(DevApplyShapes, PublishesTheWaitingTablesAndThenNamesNone) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  std::atomic<bool> stop{false};
  std::atomic<int> renders{0};
  std::thread host([&] {
    while (!stop.load()) {
      r.render(64);
      renders.fetch_add(1);
    }
  });
  while (renders.load() < 4) std::this_thread::yield();
  const int frames = 1;
  std::vector<float> a(vxapp::CustomWaveStore::kFrameLen), b(vxapp::CustomWaveStore::kFrameLen);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = std::sin(0.01f * static_cast<float>(i));
    b[i] = -a[i];
  }
  const vxapp::CustomWaveStore& store = plug.modView().customWaves();
  bool waited = false;
  std::string out = "before";
  for (int attempt = 0; attempt < 50 && !waited; ++attempt) {
    plug.setCustomWT(2, a.data(), frames);
    plug.setCustomWT(2, b.data(), frames);
    waited = store.pending(2);
    vxdev::devApplyShapes(plug, out);
    EXPECT_EQ(out, "before") << "nothing is left waiting after the call";
    EXPECT_FALSE(store.pending(2));
    EXPECT_EQ(store.latest(2), b) << "the newer edit is the one published";
  }
  stop.store(true);
  host.join();
  EXPECT_TRUE(waited) << "the second edit never had to wait";
}

} // namespace
