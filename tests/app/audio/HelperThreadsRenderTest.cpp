// Helper threads change how fast the instrument renders, never what it
// plays: the same notes through ProcessBlock give the same samples, bit for
// bit, with no helper thread and with one, three or four, whether chords
// fill one voice core or four and notes start and end inside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/runtime/WorkerPool.h"
#include "engine/runtime/WorkerPoolStats.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

void set(Corvalith& plug, const char* name, double value) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0) return plug.GetParam(i)->Set(value);
  ADD_FAILURE() << "no parameter " << name;
}

struct Played {
  StereoBuffer sound;
  unsigned long long coresOnHelpers = 0;
};

// `notes` keys struck one after another at odd frames, most released inside
// later blocks, some struck again while their first note still rings, with a
// glide so that every note starts from the last one's pitch.
Played play(int helpers, int notes) {
  OfflineRender r;
  // From none, so the helpers are started afresh with the test's priority rule.
  Corvalith::setRenderWorkers(0);
  Corvalith::setRenderWorkers(helpers);
  set(r.plug(), "Glide", 120.0);
  set(r.plug(), "Glide Force", 1.0);
  for (int k = 0; k < notes; ++k) {
    const int key = 36 + (k * 7) % 49;
    const std::int64_t on = 37 * k + 5;
    r.noteOn(on, key, 60 + k % 60);
    if (k % 3 != 2) r.noteOff(on + 2411 + 97 * k, key);
    if (k % 5 == 4) r.noteOn(on + 2500 + 97 * k, key, 90);
  }
  const vxpool::Stats before = vxpool::stats();
  Played p;
  p.sound = r.render(24000);
  p.coresOnHelpers = vxpool::stats().tasksOnWorkers - before.tasksOnWorkers;
  return p;
}

bool sameBits(const StereoBuffer& a, const StereoBuffer& b) {
  return a.size() == b.size() && std::memcmp(a.left.data(), b.left.data(), a.size() * sizeof(float)) == 0 &&
         std::memcmp(a.right.data(), b.right.data(), a.size() * sizeof(float)) == 0;
}

// Plays of one case at most, while the helpers took no core.
constexpr int kAttempts = 5;

TEST(HelperThreadsRender, GiveTheSameSamplesAsNoHelper) {
  const int before = vxpool::wanted();
  // Helpers take cores whatever priority the system grants them.
  vxpool::setTasksAtNormalPriorityForTest(true);
  for (int notes : {3, 9, 20, 32}) {
    SCOPED_TRACE(testing::Message() << notes << " notes");
    const Played alone = play(0, notes);
    float loudest = 0.0f;
    for (float x : alone.sound.left) loudest = std::max(loudest, std::abs(x));
    ASSERT_GT(loudest, 0.01f) << "the notes sound, so the samples compared are not silence";
    for (int helpers : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << helpers << " helpers");
      // More notes than one core holds: the helpers take some of the cores.
      // A loaded machine can keep freshly started helpers off every processor
      // for a whole render, so that render is played again, a few times at most;
      // every play must give the same samples.
      unsigned long long onHelpers = 0;
      for (int attempt = 0; attempt < kAttempts && (attempt == 0 || (notes > 8 && onHelpers == 0)); ++attempt) {
        const Played helped = play(helpers, notes);
        EXPECT_TRUE(sameBits(alone.sound, helped.sound)) << "play " << attempt + 1;
        onHelpers += helped.coresOnHelpers;
      }
      if (notes > 8) {
        EXPECT_GT(onHelpers, 0u);
      }
    }
  }
  vxpool::setTasksAtNormalPriorityForTest(false);
  Corvalith::setRenderWorkers(before);
}

} // namespace
