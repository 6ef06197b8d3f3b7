// The shape pictures of the editor's modulation views: a write lands whole,
// marks its slot valid and counts the version; slots outside the table are
// neither written nor answered.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/core/ModShapeTable.h"

namespace {

using vxnode::ModShapeTable;

TEST(ModShapeTable, AWriteLandsWholeAndCountsTheVersion) {
  auto t = std::make_unique<ModShapeTable>();
  std::array<float, ModShapeTable::kPoints> v{};
  for (int i = 0; i < ModShapeTable::kPoints; ++i) v[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i);
  for (int k : {0, ModShapeTable::kFirstEnvSlot, ModShapeTable::kSlots - 1}) {
    ASSERT_NE(t->at(k), nullptr);
    EXPECT_EQ(t->at(k)->valid, 0) << k;
    t->write(k, v.data());
    t->write(k, v.data());
    EXPECT_EQ(t->at(k)->values, v) << k;
    EXPECT_EQ(t->at(k)->valid, 1) << k;
    EXPECT_EQ(t->at(k)->version, 2u) << k;
  }
  EXPECT_EQ(t->at(1)->valid, 0) << "the other slots stay as they were";
  t->write(ModShapeTable::kSlots, v.data());
  t->write(-1, v.data());
  t->write(2, nullptr);
  EXPECT_EQ(t->at(ModShapeTable::kSlots), nullptr);
  EXPECT_EQ(t->at(-1), nullptr);
  EXPECT_EQ(t->at(2)->valid, 0);
}

} // namespace
