// Remap curves: node normalisation, the monotone table and its publication.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/mod/RemapCurves.h"

using vxnode::RemapCurves;
using vxnode::RemapNode;

namespace {
// Follows a curve from loose nodes to a finished table and on to the audio side. The helper
// normalises first, because the table is built from sorted nodes that span 0 to 1. The last test
// goes through RemapCurves itself, where setNodes prepares a new bank and acquireForAudio makes it
// visible.
std::array<float, RemapCurves::kPoints> table(std::vector<RemapNode> nodes) {
  vxnode::normalizeRemapNodes(nodes);
  std::array<float, RemapCurves::kPoints> t{};
  vxnode::buildRemapTable(nodes, t.data());
  return t;
}
} // namespace

TEST(RemapCurves, NormalisationSortsClampsAndPinsTheEnds) {
  std::vector<RemapNode> n = {{0.5f, 0.2f}, {0.1f, 0.9f}};
  vxnode::normalizeRemapNodes(n);
  // Sorting by x brings (0.1, 0.9) to the front; pinning then moves only its x to 0 and keeps its
  // y.
  EXPECT_EQ(n[0].x, 0.0f);
  EXPECT_EQ(n[0].y, 0.9f);
  EXPECT_EQ(n[1].x, 1.0f);
  EXPECT_EQ(n[1].y, 0.2f);
  std::vector<RemapNode> odd = {{0.4f, 0.5f}, {-0.3f, 1.7f}, {std::nanf(""), 0.3f}};
  vxnode::normalizeRemapNodes(odd);
  EXPECT_EQ(odd[0].x, 0.0f);
  EXPECT_EQ(odd[0].y, 1.0f) << "(-0.3, 1.7) becomes (0, 1) and keeps its place before the NaN node";
}

TEST(RemapCurves, TablesAreMonotoneForMonotoneNodes) {
  const std::vector<std::vector<RemapNode>> rising = {
      {{0, 0}, {0.5f, 1}, {1, 1}},
      {{0, 0}, {0.2f, 0.7f}, {0.3f, 0.71f}, {0.9f, 0.75f}, {1, 1}},
      {{0, 0}, {0.5f, 0.5f}, {0.5f, 0.9f}, {1, 1}}, // equal x: secant floor
  };
  for (const auto& nodes : rising) {
    const auto t = table(nodes);
    for (int j = 1; j < RemapCurves::kPoints; ++j) {
      ASSERT_GE(t[j], t[j - 1]) << j;
      ASSERT_LE(t[j], 1.0f);
      ASSERT_TRUE(std::isfinite(t[j]));
    }
  }
  const auto three = table(rising[0]);
  // Point 64 lies at 64 / 127 = 0.504, just past the middle node, so from there the curve must
  // stay flat at 1 without overshoot.
  for (int j = 64; j < RemapCurves::kPoints; ++j) EXPECT_EQ(three[j], 1.0f);
  // a is the position inside the first segment, which is half as wide as the table. The cubic
  // starts with the segment's own slope and arrives flat: a = 0.157 gives about 0.178.
  const float a = 2.0f * 10.0f / 127.0f;
  EXPECT_NEAR(three[10], -a * a * a + a * a + a, 1e-5f);

  const auto falling = table({{0.5f, 0.2f}, {0.1f, 0.9f}});
  EXPECT_FLOAT_EQ(falling[0], 0.9f);
  EXPECT_FLOAT_EQ(falling[127], 0.2f);
  for (int j = 1; j < RemapCurves::kPoints; ++j) ASSERT_LE(falling[j], falling[j - 1]);
}

TEST(RemapCurves, SettersRefuseBadInputAndPublishWholeBanks) {
  RemapCurves curves;
  const RemapCurves::Bank& first = curves.acquireForAudio();
  // Before any edit the curves are identities, so point 63 reads 63 / 127.
  EXPECT_FLOAT_EQ(first.tables[63], 63.0f / 127.0f);
  const RemapNode one[1] = {{0.0f, 1.0f}};
  EXPECT_FALSE(curves.setNodes(0, one, 1));
  EXPECT_FALSE(curves.setNodes(16, one, 1));
  EXPECT_FALSE(curves.setNodes(0, nullptr, 4));
  // Twenty nodes are accepted but cut to 16; the list falls from 1, so the first table point and
  // the peak are both 1.
  std::vector<RemapNode> many(20);
  for (int i = 0; i < 20; ++i) many[static_cast<std::size_t>(i)] = {i / 19.0f, 1.0f - i / 19.0f};
  EXPECT_TRUE(curves.setNodes(3, many.data(), 20));
  EXPECT_EQ(curves.nodes(3).size(), 16u);

  // The audio side sees a new bank only when it asks, and then whole.
  const RemapCurves::Bank& seen = curves.acquireForAudio();
  EXPECT_FLOAT_EQ(seen.tables[3 * RemapCurves::kPoints], 1.0f);
  EXPECT_FLOAT_EQ(seen.peaks[3], 1.0f);
  const RemapNode flat[2] = {{0.0f, 0.25f}, {1.0f, 0.25f}};
  // The edit goes to another bank, so the reference in seen still reads 1 until the next acquire.
  curves.setNodes(3, flat, 2);
  EXPECT_FLOAT_EQ(seen.tables[3 * RemapCurves::kPoints], 1.0f) << "the bank in use is never rewritten";
  const RemapCurves::Bank& next = curves.acquireForAudio();
  EXPECT_FLOAT_EQ(next.tables[3 * RemapCurves::kPoints + 50], 0.25f);
  // The peak follows the new table down to 0.25 instead of keeping the earlier maximum.
  EXPECT_FLOAT_EQ(next.peaks[3], 0.25f);
}
