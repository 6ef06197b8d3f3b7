// The user's route list and its hand-over to the matrix.
#include <gtest/gtest.h>

#include <functional>

#include "engine/mod/ExtraRoutes.h"
#include "engine/mod/MacroNames.h"

using vxnode::ExtraRouteList;
using vxnode::ExtraSlot;

// Runs one list through its edits in sequence, so later expectations depend on the routes left by
// earlier ones. Each edit is expected to call onChange once, and the running total in steps shows
// whether a call with no effect still reports itself.
TEST(ExtraRoutes, OperationsAndTheirUndoSteps) {
  ExtraRouteList list;
  int steps = 0;
  list.onChange = [&steps] { ++steps; };
  EXPECT_EQ(list.add(1, 2, 0.5f), 0);
  EXPECT_EQ(list.add(8, 10, -0.25f), 1);
  EXPECT_EQ(steps, 2);
  // An index outside the list, below zero or at the count, reads as an empty slot with source 0,
  // destination 0 and no remap.
  const ExtraSlot none = list.at(-1);
  EXPECT_EQ(none.remap, ExtraSlot::kNoRemap);
  EXPECT_EQ(none.source, 0);
  EXPECT_EQ(list.at(2).dest, 0);
  EXPECT_EQ(list.at(0).remap, ExtraSlot::kNoRemap) << "a new route has no remap curve";

  // The depth modulation amount is held to -1..1, so 3 reads back as 1 and -7 as -1.
  list.setDepthMod(0, 5, 3.0f);
  EXPECT_EQ(list.at(0).depthModAmount, 1.0f);
  list.setDepthMod(0, 5, -7.0f);
  EXPECT_EQ(list.at(0).depthModAmount, -1.0f);
  // Any nonzero bypass is expected to be stored as 1, here from 7.
  list.setBypass(1, 7);
  EXPECT_EQ(list.at(1).bypass, 1);
  const int before = steps;
  // The routes have sources 1 and 8, so source 0 matches none and the returned number removed is
  // 0.
  EXPECT_EQ(list.removeBySource(0), 0);
  EXPECT_EQ(steps, before + 1) << "a change that changes nothing still records its step";
  // Index 9 lies past the two routes, yet the call still adds a step.
  list.set(9, 1, 1, 1.0f);
  EXPECT_EQ(steps, before + 2);
  // Only route 0 goes to destination 2; the route from 8 to 10 stays.
  EXPECT_EQ(list.removeByDest(2), 1);
  EXPECT_EQ(list.count(), 1);
}

// The count and the change counter are read without the lock: every kind of
// edit keeps them.
TEST(ExtraRoutes, TheCountAndTheChangeCounterFollowEveryEdit) {
  ExtraRouteList list;
  struct Case {
    const char* what;
    std::function<void()> edit;
    int count;
  };
  // The cases share one list and must keep their order. "set" moves route 0 to destination 9,
  // which is what the removal by destination then finds, and the removal by source 3 takes the
  // other route.
  const Case cases[] = {
      {"add", [&] { list.add(1, 2, 0.5f); }, 1},
      {"add again", [&] { list.add(3, 4, 0.5f); }, 2},
      {"set", [&] { list.set(0, 1, 9, 0.1f); }, 2},
      {"shaping", [&] { list.setShaping(1, 1, 0.3f, 1); }, 2},
      {"depth modulation", [&] { list.setDepthMod(0, 5, 0.5f); }, 2},
      {"bypass", [&] { list.setBypass(1, 1); }, 2},
      {"remap", [&] { list.setRemap(0, 2); }, 2},
      {"remove by destination", [&] { list.removeByDest(9); }, 1},
      {"remove by source", [&] { list.removeBySource(3); }, 0},
      {"add after removals", [&] { list.add(7, 7, 1.0f); }, 1},
      {"remove", [&] { list.remove(0); }, 0},
      {"clear", [&] { list.add(1, 1, 1.0f); list.clear(); }, 0},
  };
  EXPECT_EQ(list.count(), 0);
  for (const Case& c : cases) {
    const std::uint32_t before = list.changes();
    c.edit();
    EXPECT_EQ(list.count(), c.count) << c.what;
    // Only a difference is asked for, since the last case makes two edits in one go.
    EXPECT_NE(list.changes(), before) << c.what;
  }
}

TEST(ExtraRoutes, OnlyTheFirst1024ReachTheMatrix) {
  ExtraRouteList list;
  // The source repeats every 60 and the destination every 700, so a pair would recur only after
  // 2100 adds and all 1500 routes differ.
  for (int i = 0; i < 1500; ++i) list.add(static_cast<std::uint8_t>(1 + i % 60), static_cast<std::uint16_t>(1 + i % 700), 0.1f);
  EXPECT_EQ(list.count(), 1500);
  static std::array<ExtraSlot, ExtraRouteList::kEngineRoutes> cache{};
  int count = 0;
  ASSERT_TRUE(list.tryCopy(cache, count));
  EXPECT_EQ(count, 1024);
  vxnode::ModMatrix m;
  m.reserveSnapshot(1024);
  vxnode::handOverRoutes(cache, count, m);
  EXPECT_EQ(m.liveSlots().size(), 1024u);
  EXPECT_EQ(m.liveSlots()[0].remap, -1) << "no remap is stored as -1 in the matrix";
  EXPECT_EQ(m.slotsCopy().size(), 1024u);
}

TEST(MacroNames, StoreCountsEachNameAndIgnoresOtherMacros) {
  vxnode::MacroNames names;
  EXPECT_EQ(names.version(), 0);
  EXPECT_EQ(names.get(0), "") << "no name: the knob shows its own caption";
  names.set(0, "Brightness");
  names.set(3, "Air");
  names.set(3, "Air");
  EXPECT_EQ(names.version(), 3) << "every stored name counts, even an unchanged one";
  EXPECT_EQ(names.get(0), "Brightness");
  EXPECT_EQ(names.get(3), "Air");
  // Macros 0 and 3 were accepted above; 4 and -1 lie just outside and must leave the version at 3.
  names.set(4, "Nope");
  names.set(-1, "Nope");
  EXPECT_EQ(names.version(), 3);
  EXPECT_EQ(names.get(4), "");
}
