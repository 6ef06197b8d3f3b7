// The editor's unison tables: an edit lands in the attribute it names and
// reaches the parameter block once, and the preview weighs the centre and
// side copies as the blend asks.
#include "engine/osc/UnisonTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/TestParams.h"
#include "engine/osc/Unison.h"

namespace {

using vxnode::TestParams;
using vxnode::UnisonTable;
using vxnode::UnisonTables;

TEST(UnisonTables, AnEditLandsInItsAttributeClampedAndReachesTheBlockOnce) {
  const struct {
    int attr;
    float value, stored;
  } cases[] = {
      {UnisonTables::kCents, -0.5f, -0.5f}, {UnisonTables::kCents, 3.0f, 1.0f},
      {UnisonTables::kPan, 0.25f, 0.25f},   {UnisonTables::kPan, -7.0f, -1.0f},
      {UnisonTables::kLevel, 0.3f, 0.3f},   {UnisonTables::kLevel, -0.5f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("attr " + std::to_string(c.attr) + " value " + std::to_string(c.value));
    UnisonTables tables;
    auto params = std::make_unique<TestParams>();
    const UnisonTable before = tables.custom(1);
    const int version = tables.version(1);
    tables.write(1, c.attr, 5, c.value);
    EXPECT_EQ(tables.version(1), version + 1);
    UnisonTable want = before;
    (c.attr == UnisonTables::kCents ? want.cents : c.attr == UnisonTables::kPan ? want.pan : want.level)[5] = c.stored;
    EXPECT_EQ(tables.custom(1), want);
    EXPECT_EQ(tables.custom(0), UnisonTable::spreadEvenly());

    const int layout = params->osc[1].customLayout;
    tables.take(*params);
    EXPECT_EQ(params->osc[1].customLayout, layout + 1);
    EXPECT_FLOAT_EQ(params->osc[1].customPosA[5], want.cents[5]);
    EXPECT_FLOAT_EQ(params->osc[1].customPosB[5], want.pan[5]);
    EXPECT_FLOAT_EQ(params->osc[1].customGain[5], want.level[5]);
    EXPECT_EQ(params->osc[0].customLayout, layout);
    tables.take(*params);  // nothing new: the layout is not bumped again
    EXPECT_EQ(params->osc[1].customLayout, layout + 1);
  }
}

TEST(UnisonTables, EditsOutsideTheTableChangeNothing) {
  UnisonTables tables;
  const int version = tables.version(0);
  tables.write(0, UnisonTables::kPan, -1, 0.5f);
  tables.write(0, UnisonTables::kPan, UnisonTables::kSlots, 0.5f);
  tables.write(0, UnisonTables::kPan, 0, std::nanf(""));
  EXPECT_EQ(tables.version(0), version);
  EXPECT_EQ(tables.custom(0), UnisonTable::spreadEvenly());
}

// With no blend the side copies are silent and only the centre copies (one
// for an odd count, two for an even one) sound; full blend sounds them all.
TEST(UnisonTables, PreviewWeighsCentreAndSideCopiesByTheBlend) {
  const struct {
    int count;
    float blend;
    int centres;
  } cases[] = {{3, 0.0f, 1}, {4, 0.0f, 2}, {5, 0.0f, 1}, {3, 1.0f, 3}, {4, 1.0f, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " blend " + std::to_string(c.blend));
    UnisonTables tables;
    auto params = std::make_unique<TestParams>();
    TestParams::OscParams& op = params->osc[0];
    op.unisonVoices = c.count;
    op.detuneMode = vxunison::kStandard;
    op.uniBlend = c.blend;
    op.uniWidth = 1.0f;
    tables.publishPreview(*params);
    const UnisonTables::Preview& p = tables.preview(0);
    ASSERT_EQ(p.count.load(), c.count);
    for (int i = 0; i < c.count; ++i) {
      if (i < c.centres) EXPECT_GT(p.level[static_cast<std::size_t>(i)].load(), 0.1f) << "sub " << i;
      else EXPECT_EQ(p.level[static_cast<std::size_t>(i)].load(), 0.0f) << "sub " << i;
    }
    EXPECT_EQ(p.level[static_cast<std::size_t>(c.count)].load(), 0.0f);
  }
}

// Modes whose copies carry their own gains still sum to the power the blend
// asks for: while no copy reaches full level, their squared levels add up
// to two.
TEST(UnisonTables, PreviewKeepsConstantPowerUnderTheModesGains) {
  for (const float blend : {0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE("blend " + std::to_string(blend));
    UnisonTables tables;
    auto params = std::make_unique<TestParams>();
    TestParams::OscParams& op = params->osc[0];
    op.unisonVoices = 5;
    op.detuneMode = vxunison::kTesla;
    op.uniBlend = blend;
    op.uniWidth = 1.0f;
    tables.publishPreview(*params);
    const UnisonTables::Preview& p = tables.preview(0);
    ASSERT_EQ(p.count.load(), 5);
    double power = 0.0;
    for (int i = 0; i < 5; ++i) power += std::pow(p.level[static_cast<std::size_t>(i)].load(), 2.0);
    EXPECT_NEAR(power, 2.0, 1e-4);
  }
}

} // namespace
