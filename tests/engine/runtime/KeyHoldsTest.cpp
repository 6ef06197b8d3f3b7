// The key holds of the global envelopes: keys count once per key across
// channels, a pedal parks what it holds, and the last hold going is told
// exactly once, when it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/KeyHolds.h"

using vxnode::KeyHolds;

namespace {

// One step of a performance and whether it lets the last hold go.
struct Step {
  enum Kind { Press, Release, ReleaseAny, Sustain, Sostenuto } kind;
  int key = 0;     // key, or 1 = pedal down / 0 = up
  int channel = 1;
  bool lastWent = false;
};

bool run(KeyHolds& h, const Step& s) {
  switch (s.kind) {
  case Step::Press:
    h.press(s.key, s.channel);
    return false;
  case Step::Release:
    return h.release(s.key, s.channel);
  case Step::ReleaseAny:
    return h.releaseAnyChannel(s.key);
  case Step::Sustain:
    return h.setSustain(s.key != 0);
  case Step::Sostenuto:
    return h.setSostenuto(s.key != 0);
  }
  return false;
}

} // namespace

TEST(KeyHolds, TheLastHoldGoesOnceWhateverParkedIt) {
  using S = Step;
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"two channels on one key count once and go with the last",
       {{S::Press, 60, 1}, {S::Press, 60, 2}, {S::Release, 60, 1, false}, {S::Release, 60, 2, true}}},
      {"a released key under the sustain goes when the pedal lifts",
       {{S::Sustain, 1}, {S::Press, 60}, {S::Press, 62}, {S::Release, 60}, {S::Release, 62}, {S::Sustain, 0, 1, true}}},
      {"a parked key played again holds again",
       {{S::Sustain, 1}, {S::Press, 60}, {S::Release, 60}, {S::Press, 60}, {S::Sustain, 0, 1, false},
        {S::Release, 60, 1, true}}},
      {"the sostenuto keeps only the keys down when it was pressed",
       {{S::Press, 60}, {S::Sostenuto, 1}, {S::Press, 64}, {S::Release, 64, 1, false}, {S::Release, 60, 1, false},
        {S::Sostenuto, 0, 1, true}}},
      {"a latched key released with the sustain down moves to the sustain",
       {{S::Press, 60}, {S::Sostenuto, 1}, {S::Release, 60}, {S::Sustain, 1}, {S::Sostenuto, 0, 1, false},
        {S::Sustain, 0, 1, true}}},
      {"a key released on no channel lets go of every channel",
       {{S::Press, 60, 1}, {S::Press, 60, 3}, {S::ReleaseAny, 60, 1, true}}},
  };
  for (const Case& c : cases) {
    KeyHolds h;
    h.reserve();
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(run(h, c.steps[i]), c.steps[i].lastWent) << c.name << ", step " << i;
    EXPECT_EQ(h.count(), 0) << c.name;
  }
}

TEST(KeyHolds, AFullParkingListDropsKeysAndNeverGrows) {
  KeyHolds h;
  h.reserve();
  h.setSustain(true);
  const std::size_t capacity = h.sustainedKeys().capacity();
  // A flood of stray note-offs under the pedal parks one entry each.
  h.press(60, 1);
  for (int i = 0; i < KeyHolds::kListCapacity + 100; ++i) h.release(60, 1);
  EXPECT_EQ(h.sustainedKeys().size(), static_cast<std::size_t>(KeyHolds::kListCapacity));
  EXPECT_EQ(h.sustainedKeys().capacity(), capacity);
  h.clear(true);
  EXPECT_TRUE(h.sustainDown()) << "all notes off keeps the pedal";
  EXPECT_TRUE(h.sustainedKeys().empty());
  h.clear(false);
  EXPECT_FALSE(h.sustainDown());
}
