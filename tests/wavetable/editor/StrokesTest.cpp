// The direct-manipulation kernels: the brush's weights and draws, the
// freehand line, the node pull and the spectrum stroke's levels, each against
// values computed here from the shapes they promise.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorFixture.h"
#include "wavetable/editor/Spectral.h"

namespace {

using namespace wtedtest;

class Strokes : public TableFixture {
protected:
  void line(float p0, float v0, float p1, float v1) {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    ed.drawSegLocked(p0, v0, p1, v1);
  }
  void pull(int node, float d) {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    ed.applyNodePullLocked(node, d);
  }
};

float gauss(float a) { return std::exp(-a * a); }

// Raise and Lower add 0.1 * strength * g, g falling off as a Gaussian over
// 15r + 1 frames and 4(72r + 8) samples, up to 2.5 radii and no further.
TEST_F(Strokes, BrushDabWeightsFollowRadiusAndStrength) {
  struct Case {
    float radius, strength;
    int mode, df, ds;
    float expected; // the change at (100 + df, 1000 + ds)
  } cases[] = {
      {0.5f, 0.5f, 0, 0, 0, 0.05f}, // Rf 8.5 (reach 21), Rs 176 (reach 440)
      {0.5f, 0.5f, 0, 3, 50, 0.05f * gauss(3 / 8.5f) * gauss(50 / 176.0f)},
      {0.5f, 0.5f, 1, -4, -90, -0.05f * gauss(4 / 8.5f) * gauss(90 / 176.0f)},
      {0.5f, 0.5f, 0, 21, 0, 0.05f * gauss(21 / 8.5f)},
      {0.5f, 0.5f, 0, 22, 0, 0.0f},
      {0.5f, 0.5f, 0, 0, 440, 0.05f * gauss(440 / 176.0f)},
      {0.5f, 0.5f, 0, 0, 441, 0.0f},
      {1.0f, 0.2f, 0, 40, 0, 0.02f * gauss(40 / 16.0f)}, // Rf 16 (reach 40), Rs 320 (reach 800)
      {1.0f, 0.2f, 0, 41, 0, 0.0f},
      {1.0f, 0.2f, 0, 0, 800, 0.02f * gauss(800 / 320.0f)},
      {1.0f, 0.2f, 0, 0, -801, 0.0f},
      {0.0f, 1.0f, 0, 2, 80, 0.1f * gauss(2.0f) * gauss(80 / 32.0f)}, // Rf 1 (reach 2), Rs 32 (reach 80)
      {0.0f, 1.0f, 0, -3, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.radius << " mode " << c.mode << " at " << c.df << ", " << c.ds);
    setTable([](int, int) { return 0.0f; });
    ed.brushRadius = c.radius;
    ed.brushStrength = c.strength;
    ed.brushMode = c.mode;
    ed.applyBrush(100, 1000, false);
    EXPECT_NEAR(at(100 + c.df, 1000 + c.ds), c.expected, 2e-6f);
  }
}

// Noise draws one value per changed cell from the editor's generator, in
// frame then sample order; frames outside the Frame Range draw nothing, and
// Shift halves the amount.
TEST_F(Strokes, NoiseDrawsOncePerChangedCellInOrder) {
  for (const bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "Shift" : "plain");
    setTable([](int, int) { return 0.0f; });
    ed.brushRadius = 0.0f; // 1 frame, 32 samples: frames 98..102, samples 920..1080
    ed.brushStrength = 0.8f;
    ed.brushMode = 5;
    ed.rangeMode = 3;
    ed.selFrame = 101;
    std::uint32_t state = ed.brushNoiseState;
    ed.applyBrush(100, 1000, invert);
    for (int i = 920; i <= 1080; ++i) {
      state = state * 1664525u + 1013904223u;
      const float n = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      const float g = gauss(static_cast<float>(i - 1000) / 32.0f) * gauss(1.0f);
      ASSERT_NEAR(at(101, i), (invert ? 0.05f : 0.1f) * 0.8f * g * n, 1e-6f) << i;
    }
    EXPECT_EQ(ed.brushNoiseState, state) << "only the selected frame drew";
    for (int f : {98, 99, 100, 102}) EXPECT_EQ(at(f, 1000), 0.0f) << f;
    ed.rangeMode = 0;
  }
}

// Smooth pulls toward the mean of a small box, Flatten toward the mean of
// the whole region (clipped at the table's edge), Erase toward 0, each by
// 0.45 * strength * g of the distance.
TEST_F(Strokes, SmoothFlattenEraseTargets) {
  const auto v0 = [](int f, int i) { return 0.3f * std::sin(0.7f * static_cast<float>(i)) + 0.01f * static_cast<float>(f % 7); };
  const auto boxMean = [&](int f, int i, int bf, int bs, int f0, int f1, int s0, int s1) {
    double sum = 0.0;
    int n = 0;
    for (int F = std::max(f0, f - bf); F <= std::min(f1, f + bf); ++F)
      for (int k = std::max(s0, i - bs); k <= std::min(s1, i + bs); ++k, ++n) sum += v0(F, k);
    return static_cast<float>(sum / n);
  };
  ed.brushRadius = 0.0f; // Rf 1, Rs 32: box of 1 frame and 8 samples each way
  ed.brushStrength = 1.0f;
  struct Case {
    int mode, f, i; // cell checked, for a dab at (100, 1000) or, for the corner, (0, 2047)
    bool corner;
  } cases[] = {{2, 100, 1000, false}, {2, 101, 1075, false}, {2, 98, 920, false}, {3, 100, 1000, false},
               {3, 102, 1010, false}, {3, 0, 2047, true},    {3, 1, 2000, true},   {4, 100, 1000, false},
               {4, 99, 1020, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cell " << c.f << ", " << c.i);
    setTable(v0);
    ed.brushMode = c.mode;
    const int cf = c.corner ? 0 : 100, cj = c.corner ? 2047 : 1000;
    ed.applyBrush(cf, cj, true); // Shift changes none of these
    const int f0 = std::max(0, cf - 2), f1 = std::min(255, cf + 2), s0 = std::max(0, cj - 80), s1 = std::min(2047, cj + 80);
    const float target = c.mode == 4 ? 0.0f : c.mode == 3 ? boxMean(cf, cj, 99, 999, f0, f1, s0, s1) : boxMean(c.f, c.i, 1, 8, f0, f1, s0, s1);
    const float g = gauss(static_cast<float>(c.i - cj) / 32.0f) * gauss(static_cast<float>(c.f - cf));
    const float before = v0(c.f, c.i);
    EXPECT_NEAR(at(c.f, c.i), before + g * 0.45f * (target - before), 1e-6f);
  }
}

// A dab on a layer works in the layer's own table at the strength divided
// by its opacity (floor 0.05, at most 1), and not at all outside its square.
TEST_F(Strokes, LayerDabScalesByOpacityAndStaysInsideTheLayer) {
  ed.lazySeed();
  ed.devOp({"addlayer"});
  ASSERT_EQ(ed.layerCount(), 1);
  struct Case {
    float opacity, scale, posY;
    int f, j;
    float expected; // the change of the layer's own cell under (f, j)
  } cases[] = {{1.0f, 1.0f, 0.0f, 100, 1000, 0.1f * 0.04f},  {0.5f, 1.0f, 0.0f, 100, 1000, 0.1f * 0.08f},
               {0.02f, 1.0f, 0.0f, 100, 1000, 0.1f * 0.8f},  {0.01f, 1.0f, 0.0f, 128, 1024, 0.1f * 0.8f},
               {0.02f, 0.5f, 0.0f, 128, 1024, 0.1f * 0.8f},  {0.02f, 0.5f, 0.0f, 10, 1024, 0.0f},
               {1.0f, 1.0f, 0.2f, 200, 1000, 0.1f * 0.04f},  {1.0f, 1.0f, 0.2f, 30, 1000, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << " scale " << c.scale << " posY " << c.posY << " at " << c.f << ", " << c.j);
    {
      std::lock_guard<std::mutex> lock(host.st.mutex);
      vxwtl::Layer& L = host.st.layers[0].back();
      L.content.assign(kTableSize, 0.0f);
      L.opacity = c.opacity;
      L.scale = c.scale;
      L.posY = c.posY;
    }
    ed.brushRadius = 0.0f;
    ed.brushStrength = 0.04f;
    ed.brushMode = 0;
    ASSERT_TRUE(ed.brushBegin());
    ed.layerBrushTick(c.f, c.j, false);
    EXPECT_FLOAT_EQ(ed.brushStrength, 0.04f) << "the strength in force comes back";
    std::vector<float> content;
    {
      std::lock_guard<std::mutex> lock(host.st.mutex);
      content = host.st.layers[0].back().content;
    }
    ed.brushEnd();
    // The layer's cell under (f, j): its square is centred, so scale 0.5 maps
    // the middle of the table onto the middle of the layer.
    const int lf = static_cast<int>(std::floor(((static_cast<float>(c.f) / 255.0f - 0.5f - c.posY) / c.scale + 0.5f) * 255.0f + 0.5f));
    const int lj = static_cast<int>(std::floor(((static_cast<float>(c.j) / 2047.0f - 0.5f) / c.scale + 0.5f) * 2047.0f + 0.5f));
    if (c.expected == 0.0f) {
      for (float v : content) ASSERT_EQ(v, 0.0f);
    } else {
      EXPECT_NEAR(content[static_cast<std::size_t>(std::clamp(lf, 0, 255)) * kFrameLen + static_cast<std::size_t>(std::clamp(lj, 0, 2047))],
                  c.expected, 1e-6f);
    }
  }
}

// The freehand line: the covered samples of the selected frame take the line,
// a segment inside one sample step hits the sample nearest its lower end, and
// a segment past the plot keeps its slope up to the table's edge.
TEST_F(Strokes, FreehandLineCoversTheSamplesBetweenItsPoints) {
  struct Case {
    float p0, v0, p1, v1;
    std::vector<std::pair<int, float>> expected; // sample, value (NaN: untouched)
  } cases[] = {
      {10.0f, 0.5f, 20.0f, -0.5f, {{9, NAN}, {10, 0.5f}, {15, 0.0f}, {20, -0.5f}, {21, NAN}}},
      {20.0f, -0.5f, 10.0f, 0.5f, {{10, 0.5f}, {12, 0.3f}, {20, -0.5f}}},
      {30.0f, 0.7f, 30.0f, -0.2f, {{29, NAN}, {30, 0.7f}, {31, NAN}}},
      {40.2f, 0.4f, 40.5f, 0.9f, {{40, 0.4f}, {41, NAN}}},
      {40.7f, 0.4f, 40.9f, 0.9f, {{41, 0.9f}, {40, NAN}}},
      {-10.0f, 1.0f, 10.0f, -1.0f, {{0, 0.0f}, {5, -0.5f}, {10, -1.0f}}},
      {2040.0f, 0.0f, 2060.0f, 1.0f, {{2040, 0.0f}, {2047, 0.35f}}},
  };
  ed.brushRadius = 0.0f;
  ed.selFrame = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p0 << ", " << c.v0 << " to " << c.p1 << ", " << c.v1);
    setTable([](int, int) { return 0.25f; });
    line(c.p0, c.v0, c.p1, c.v1);
    for (const auto& [i, v] : c.expected) EXPECT_NEAR(at(100, i), std::isnan(v) ? 0.25f : v, 1e-6f) << "sample " << i;
  }
}

// Neighbouring frames move toward the line by exp(-(d / Rf)^2), skipped below
// 0.01, only within the Frame Range.
TEST_F(Strokes, FreehandLineReachesNeighboursByTheirWeight) {
  ed.brushRadius = 0.35f; // Rf 6.25, reach 15
  ed.selFrame = 100;
  setTable([](int, int) { return 0.0f; });
  line(500.0f, 0.8f, 600.0f, 0.8f);
  for (int d : {-15, -14, -13, -1, 0, 1, 2, 13, 14, 15, 16}) {
    const float w = d == 0 ? 1.0f : gauss(static_cast<float>(d) / 6.25f);
    EXPECT_NEAR(at(100 + d, 550), w < 0.01f ? 0.0f : 0.8f * w, 1e-6f) << "frame offset " << d;
  }
  EXPECT_EQ(at(101, 499), 0.0f);
  for (const int mode : {3, 1}) {
    setTable([](int, int) { return 0.0f; });
    ed.rangeMode = mode;
    ed.rangeStart = 99;
    ed.rangeEnd = 100;
    line(500.0f, 0.8f, 600.0f, 0.8f);
    EXPECT_NEAR(at(100, 550), 0.8f, 1e-6f) << mode;
    EXPECT_EQ(at(101, 550), 0.0f) << mode;
    EXPECT_NEAR(at(99, 550), mode == 1 ? 0.8f * gauss(1 / 6.25f) : 0.0f, 1e-6f) << mode;
  }
  ed.rangeMode = 0;
}

// A pull moves its node by the delta and the span to the neighbouring nodes
// (or the frame's ends) along a raised cosine; the neighbours stay.
TEST_F(Strokes, NodePullBendsOnlyTheSpanBetweenNeighbours) {
  const auto rise = [](int i, int a, int b) { return 0.5f - 0.5f * std::cos(3.14159265f * static_cast<float>(i - a) / static_cast<float>(b - a)); };
  ed.selFrame = 100;
  struct Case {
    std::vector<int> nodes;
    int node;
    std::vector<int> samples;
    int left, right;
  } cases[] = {
      {{}, 1000, {0, 1, 500, 999, 1000, 1001, 1500, 2047}, 0, 2047},
      {{600, 1000, 1400}, 1000, {500, 600, 601, 800, 1000, 1200, 1399, 1400, 1700}, 600, 1400},
      {{0, 2047}, 0, {0, 1, 1024, 2046, 2047}, 0, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " of " << c.nodes.size());
    setTable([](int, int) { return -0.1f; });
    ed.nodes = c.nodes;
    pull(c.node, 0.3f);
    for (int i : c.samples) {
      float w = 0.0f;
      if (i == c.node) w = 1.0f;
      else if (i > c.left && i < c.node) w = rise(i, c.left, c.node);
      else if (i > c.node && i < c.right) w = 1.0f - rise(i, c.node, c.right);
      EXPECT_NEAR(at(100, i), -0.1f + 0.3f * w, 1e-6f) << "sample " << i;
    }
    EXPECT_EQ(at(101, c.node), -0.1f) << "only the selected frame";
  }
  // A drag sets the node to the pointer's value: the delta is taken from where it stands.
  setTable([](int, int) { return 0.0f; });
  ed.nodes.clear();
  ASSERT_TRUE(ed.nodeBegin(-1, 700));
  ed.nodeDragTo(0.6f);
  EXPECT_NEAR(at(100, 700), 0.6f, 1e-6f);
  ed.nodeDragTo(-0.2f);
  EXPECT_NEAR(at(100, 700), -0.2f, 1e-6f);
  EXPECT_NEAR(at(100, 350), -0.2f * rise(350, 0, 700), 1e-6f);
  ed.nodeEnd();
  // The pull stays within [-1, 1] and does nothing outside the Frame Range.
  pull(700, 5.0f);
  EXPECT_EQ(at(100, 700), 1.0f);
  const std::vector<float> kept = tableOf(host);
  ed.rangeMode = 1;
  ed.rangeStart = ed.rangeEnd = 50;
  pull(700, -0.5f);
  EXPECT_FALSE(ed.nodeBegin(-1, 900));
  EXPECT_TRUE(sameBits(tableOf(host), kept));
  ed.rangeMode = 0;
}

// The spectrum stroke's level row: levels run along ln(k + 0.5) between the
// points' harmonics, and -89.5 dB or below, or the right button, is silence.
TEST_F(Strokes, SpectrumLevelsFollowTheLogAxis) {
  const auto amps = [&](int f) {
    std::vector<float> t = tableOf(host), a;
    vxwted::harmonicAmps(frame(t, f), kFrameLen, a);
    return a;
  };
  setTable([](int, int) { return 0.0f; });
  ed.selFrame = 10;
  ed.brushRadius = 0.35f;
  ed.specApplyTick(6.9f, -18.0f, 4.2f, 6.0f); // given high first: ordered by harmonic
  std::vector<float> a = amps(10);
  const float lnLo = std::log(4.2f), lnHi = std::log(6.9f);
  const auto db = [&](int k) { return 6.0f - 24.0f * std::clamp((std::log(k + 0.5f) - lnLo) / (lnHi - lnLo), 0.0f, 1.0f); };
  for (int k : {4, 5, 6}) EXPECT_NEAR(a[static_cast<std::size_t>(k)], std::pow(10.0f, db(k) / 20.0f), 2e-3f) << k;
  // Neighbours move part of the way: exp(-(d / 6.25)^2) at Radius 0.35.
  for (int d : {-2, -1, 1, 3})
    EXPECT_NEAR(amps(10 + d)[6], gauss(static_cast<float>(d) / 6.25f) * std::pow(10.0f, db(6) / 20.0f), 2e-3f) << d;
  EXPECT_LT(a[3], 1e-5f);
  EXPECT_LT(a[7], 1e-5f);
  const auto sine6 = [](int, int i) { return 0.5f * std::sin(6.28318530718f * 6.0f * static_cast<float>(i) / 2048.0f); };
  setTable(sine6);
  ed.specApplyTick(6.0f, -18.0f, 6.0f, -18.0f);
  const float loud = amps(10)[6];
  ASSERT_GT(loud, 1e-3f);
  struct Case {
    float db;
    bool erase, silent;
  } cases[] = {{-89.6f, false, true}, {-89.4f, false, false}, {-40.0f, false, false}, {-18.0f, true, true}};
  for (const Case& c : cases) {
    setTable(sine6);
    ed.specErase = c.erase;
    ed.specApplyTick(6.0f, c.db, 6.0f, c.db);
    const float got = amps(10)[6], expected = std::pow(10.0f, (c.db + 18.0f) / 20.0f);
    if (c.silent) EXPECT_LT(got, 1e-7f) << c.db;
    else EXPECT_NEAR(got / loud, expected, expected * 1e-2f) << c.db;
  }
  ed.specErase = false;
}

// The brackets on a table without layers: a spectrum stroke is heard at its
// first segment, a straight draw restarts from the press on every move, a
// drag without a grabbed node changes nothing, and picking another frame
// drops the nodes.
TEST_F(Strokes, BracketsOnAPlainTable) {
  std::int64_t now = 10'000'000'000;
  ed.clockNs = [&now] { return now; };
  setTable([](int, int) { return 0.0f; });
  ed.selFrame = 100;
  const int before = host.commits;
  ASSERT_TRUE(ed.specBegin(8.0f, -12.0f, false));
  EXPECT_EQ(host.commits, before + 1);
  now += 49'999'999;
  ed.specTo(9.0f, -12.0f);
  EXPECT_EQ(host.commits, before + 1) << "under 50 ms after the last commit";
  now += 1;
  ed.specTo(10.0f, -12.0f);
  EXPECT_EQ(host.commits, before + 2) << "50 ms after it";
  ed.specEnd();

  setTable([](int, int) { return 0.0f; });
  ed.brushRadius = 0.0f;
  ASSERT_TRUE(ed.drawBegin(100.0f, 0.5f, true));
  ed.drawTo(200.0f, 0.5f);
  ed.drawTo(150.0f, -0.5f);
  ed.drawEnd();
  EXPECT_NEAR(at(100, 100), 0.5f, 1e-6f);
  EXPECT_NEAR(at(100, 125), 0.0f, 1e-6f);
  EXPECT_EQ(at(100, 175), 0.0f) << "the first move's line is gone";

  ed.nodes = {300, 900};
  ed.dragNode = -1;
  const std::vector<float> kept = tableOf(host);
  ed.nodeDragTo(0.7f);
  EXPECT_TRUE(sameBits(tableOf(host), kept));
  ed.selectFrame(100);
  EXPECT_EQ(ed.nodes.size(), 2u) << "the same frame keeps its nodes";
  ed.selectFrame(101);
  EXPECT_TRUE(ed.nodes.empty());
}

// On a layer, a node drag and a spectrum stroke edit the layer's own content
// through the layer-delta edit, and the composite follows the pointer.
TEST_F(Strokes, NodeAndSpectrumStrokesOnALayerEditItsContent) {
  setTable([](int, int) { return 0.0f; });
  ed.devOp({"addlayer"});
  ASSERT_EQ(ed.layerCount(), 1);
  const auto content = [&] {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    return host.st.layers[0].back().content;
  };
  {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    host.st.layers[0].back().content.assign(kTableSize, 0.0f);
  }
  ed.recomposeLayers();
  ed.selFrame = 100;
  ASSERT_TRUE(ed.nodeBegin(-1, 700));
  ed.nodeDragTo(0.4f);
  ed.nodeDragTo(0.3f);
  ed.nodeEnd();
  EXPECT_NEAR(at(100, 700), 0.3f, 1e-5f) << "the composite stands at the pointer";
  EXPECT_GT(content()[100 * kFrameLen + 700], 0.1f) << "the layer took the edit";
  const std::vector<float> beforeSpec = content();
  ASSERT_TRUE(ed.specBegin(12.0f, -6.0f, false));
  ed.specEnd();
  std::vector<float> a, l = content();
  vxwted::harmonicAmps(frame(l, 100), kFrameLen, a);
  EXPECT_FALSE(sameBits(l, beforeSpec));
  EXPECT_GT(a[12], 0.1f) << "harmonic 12 set on the layer";
}

} // namespace
