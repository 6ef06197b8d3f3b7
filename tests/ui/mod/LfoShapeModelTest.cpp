// The drawn LFO shape: nodes baked into the 512-sample cycle and back, and
// the cycle reaching the engine's LFO through a rendered note.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "support/OfflineRender.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/LfoShapeModel.h"

namespace {

using vxlfo::Node;
constexpr int kN = vxlfo::kWaveLength;

std::array<float, kN> Bake(const std::vector<Node>& nodes) {
  std::array<float, kN> w;
  w.fill(99.0f);
  vxlfo::bakeNodes(nodes.data(), static_cast<int>(nodes.size()), w.data(), kN);
  return w;
}

} // namespace

TEST(LfoNodeBake, SegmentKindsFollowTheirEndNode) {
  // A linear ramp from -1 to 1.
  auto ramp = Bake({{0, -1, 0, vxlfo::kLinear}, {1, 1, 0, vxlfo::kLinear}});
  for (int i : {0, 100, 255, 511}) EXPECT_NEAR(ramp[i], -1.0f + 2.0f * i / 511.0f, 1e-6f) << i;

  // Hold keeps the start value up to the sample before the end node's index.
  auto hold = Bake({{0, -0.5f, 0, 0}, {0.5f, 0.75f, 0, vxlfo::kHold}, {1, 0.75f, 0, vxlfo::kLinear}});
  const int mid = static_cast<int>(std::lround(0.5 * 511)); // 256: halves round away from zero
  EXPECT_EQ(hold[mid - 1], -0.5f);
  EXPECT_EQ(hold[mid], 0.75f);

  // Curve +1 and -1 on a smooth segment are the power curves t^8 and t^(1/8).
  for (float c : {1.0f, -1.0f}) {
    auto w = Bake({{0, 0, 0, 0}, {1, 1, c, vxlfo::kSmooth}});
    const float t = 200.0f / 511.0f;
    EXPECT_NEAR(w[200], std::pow(t, c > 0 ? 8.0f : 0.125f), 1e-5f) << c;
  }

  // Curve 0.04 is halfway between the Hermite value and the power curve 2^0.12.
  auto plain = Bake({{0, 0, 0, 0}, {1, 1, 0, 0}});
  auto blended = Bake({{0, 0, 0, 0}, {1, 1, 0.04f, 0}});
  const float t = 300.0f / 511.0f;
  EXPECT_NEAR(blended[300], 0.5f * (plain[300] + std::pow(t, std::exp2(0.12f))), 1e-5f);
}

TEST(LfoNodeBake, EndsArePinnedAndSmoothSegmentsDoNotOvershoot) {
  // The list's first and last x are taken as 0 and 1 whatever they hold.
  auto w = Bake({{0.2f, -1, 0, 0}, {0.5f, 1, 0, 0}, {0.8f, -1, 0, 0}});
  EXPECT_EQ(w[0], -1.0f);
  EXPECT_EQ(w[511], -1.0f);
  float peak = -2.0f;
  for (float v : w) peak = std::max(peak, v);
  EXPECT_LE(peak, 1.0f + 1e-6f) << "the tangent at the extremum is flat";
  EXPECT_NEAR(w[256], 1.0f, 1e-5f);

  // Two nodes on one sample: a jump there, the later segment writing last.
  auto jump = Bake({{0, 0, 0, vxlfo::kLinear}, {0.5f, -1, 0, vxlfo::kLinear}, {0.5005f, 1, 0, vxlfo::kLinear}, {1, 1, 0, 1}});
  EXPECT_EQ(jump[256], 1.0f);
  EXPECT_NEAR(jump[255], -1.0f + 1.0f / 256.0f, 1e-5f);

  // Fewer than two nodes or samples leave the output alone.
  std::array<float, kN> untouched;
  untouched.fill(7.0f);
  const Node one{0.5f, 1, 0, 0};
  vxlfo::bakeNodes(&one, 1, untouched.data(), kN);
  EXPECT_EQ(untouched[10], 7.0f);
}

TEST(LfoNodeDerive, WavesReduceToFewNodesAndBakeBack) {
  std::vector<Node> nodes;
  std::array<float, kN> flat;
  flat.fill(0.3f);
  vxlfo::deriveNodes(flat.data(), nodes);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1].x, 1.0f);

  // A square keeps nodes on both sides of each edge.
  std::array<float, kN> square;
  for (int i = 0; i < kN; ++i) square[i] = i < 200 ? 1.0f : -1.0f;
  vxlfo::deriveNodes(square.data(), nodes);
  bool below = false, above = false;
  for (const Node& n : nodes) {
    below |= std::lround(n.x * 511) == 199;
    above |= std::lround(n.x * 511) == 200;
  }
  EXPECT_TRUE(below && above);

  // Noise is capped at 64 nodes.
  std::array<float, kN> noise;
  unsigned s = 1;
  for (float& v : noise) v = static_cast<float>((s = s * 1103515245u + 12345u) >> 16 & 0x7fff) / 16384.0f - 1.0f;
  vxlfo::deriveNodes(noise.data(), nodes);
  EXPECT_EQ(nodes.size(), static_cast<std::size_t>(vxlfo::kMaxDerivedNodes));

  // A sine through derive and bake comes back close to itself.
  std::array<float, kN> sine;
  for (int i = 0; i < kN; ++i) sine[i] = std::sin(6.2831853f * i / 511.0f);
  vxlfo::deriveNodes(sine.data(), nodes);
  EXPECT_LE(nodes.size(), 64u);
  auto back = Bake(nodes);
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(back[i], sine[i], 0.02f) << i;
}

TEST(LfoNodeModel, ReloadKeepsGivenNodesAndHandOverCutsAt128) {
  VXLFODisplay d(iplug::igraphics::IRECT(0, 0, 300, 120), 198, {}, {}, "LFO 1", 3, 28, 29);
  int handed = -1, waveFirst = 0, order = 0;
  d.onWaveChanged = [&](int, const float*, int) { waveFirst = ++order; };
  d.onNodesChanged = [&](int, const Node*, int n) {
    handed = n;
    ++order;
  };
  std::vector<Node> many(200);
  for (int i = 0; i < 200; ++i) many[static_cast<std::size_t>(i)] = {i / 199.0f, 0.0f, 0.0f, 0};
  std::array<float, kN> wave{};
  d.SetCustomWaveWithNodes(wave.data(), kN, many.data(), 200);
  EXPECT_EQ(d.nodes.size(), 200u);
  EXPECT_EQ(handed, -1) << "a reload hands nothing back";
  d.notifyWaveChanged();
  EXPECT_EQ(handed, 128);
  EXPECT_EQ(waveFirst, 1) << "the wave goes before the nodes";

  // One node or none: nodes come from the samples.
  for (int i = 0; i < kN; ++i) wave[static_cast<std::size_t>(i)] = i < 256 ? 0.5f : -0.5f;
  d.SetCustomWaveWithNodes(wave.data(), kN, many.data(), 1);
  EXPECT_GT(d.nodes.size(), 2u);
  EXPECT_LE(d.nodes.size(), 64u);
}

// A drawn shape handed over as the VOICE page does it plays in the engine:
// after every block of a held note the LFO's output is the drawn wave at the
// LFO's phase.
TEST(LfoNodeModel, ADrawnShapeDrivesTheEngineLfo) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  VXLFODisplay d(iplug::igraphics::IRECT(0, 0, 300, 120), 198, {}, {}, "LFO 1", 3, 28, 29);
  d.onWaveChanged = [&plug](int slot, const float* w, int n) { plug.setCustomWave(slot, w, n); };
  d.onNodesChanged = [&plug](int slot, const Node* n, int c) { plug.setLfoNodes(slot, n, c); };
  d.nodes = {{0, -1, 0, 0}, {0.3f, 0.8f, 0, vxlfo::kLinear}, {0.55f, 0.8f, 0, vxlfo::kHold},
             {0.7f, -0.4f, 0.5f, vxlfo::kSmooth}, {1, -1, 0, vxlfo::kSmooth}};
  d.rebuildWaveFromNodes();
  d.notifyWaveChanged();
  ASSERT_EQ(plug.lfoNodesSnapshot(3).size(), 5u);

  plug.GetParam(198)->Set(5.0);  // LFO 1 shape: Custom
  plug.GetParam(28)->Set(3.0);   // rate
  plug.GetParam(929)->Set(0.0);  // no output smoothing
  plug.addExtraModSlot(1, 2, 0.5f);
  r.noteOn(0, 60);
  r.render(256);
  float lo = 1.0f, hi = -1.0f;
  double worst = 0.0;
  const vxnode::StepSeq noSteps;
  for (int b = 0; b < 300; ++b) {
    r.render(r.hostBlock());
    const float phase = plug.dsp().lfoUiCells().phase[0].load();
    const float want = vxlfo::shapeValue(phase, vxlfo::kCustom, d.customWave.data(), noSteps, false);
    const float got = plug.dsp().params().gmod.lfoSmoothed[0];
    worst = std::max(worst, static_cast<double>(std::fabs(got - want)));
    lo = std::min(lo, got);
    hi = std::max(hi, got);
  }
  EXPECT_LT(lo, -0.9f) << "the LFO went through its whole drawn cycle";
  EXPECT_GT(hi, 0.75f);
  EXPECT_LT(worst, 1e-3);
}

// The editor's curve of a smoothed LFO lags like the engine's one-pole output
// smoother, settled over the cycle: a square's falling edge at mid-cycle has
// come down by 1 - e^-1 of its swing one time constant (here 0.05 of a cycle
// at 1 Hz) later, and stands at its top again just before the edge.
TEST(LfoShapeCurve, SmoothingLagsTheEdgesLikeTheEngineSmoother) {
  const std::function<float(float)> square = [](float p) { return p < 0.5f ? 1.0f : -1.0f; };
  std::array<float, 257> plain{}, smooth{};
  vxlfodisp::bakeCurve(square, 0.0f, 1.0f, 256, 1.0f, 0.0f, plain.data());
  vxlfodisp::bakeCurve(square, 0.0f, 1.0f, 256, 1.0f, 0.05f, smooth.data());
  EXPECT_EQ(plain[141], -1.0f);
  // 105 steps of a 2048-point cycle after the edge: -1 + 2 (1 - a)^105.
  const double a = 1.0 - std::exp(-(1.0 / 2048.0) / 0.05);
  EXPECT_NEAR(smooth[141], -1.0 + 2.0 * std::pow(1.0 - a, 105.0), 1e-3);
  EXPECT_NEAR(smooth[127], 1.0f, 1e-3f);
  EXPECT_NEAR(smooth[255], -1.0f, 1e-3f);
}
