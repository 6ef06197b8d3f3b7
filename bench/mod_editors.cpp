// The modulation editors: baking a 32-node drawn LFO shape into its 512
// samples (done on every drag step), and a redraw of the LFO shape editor
// while a node is dragged (its curve re-baked each frame) and of the
// envelope editor while a note plays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "framework/graphics/IGraphics.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/LfoShapeModel.h"

namespace {

// Spreads the nodes evenly from x = 0 to x = 1, which needs n of at least 2 because the step is 1
// / (n - 1). Every fifth node gets 0.3 in its third field and the last field cycles through 0, 1
// and 2, so the bake meets a mix of segments.
std::vector<vxlfo::Node> Nodes(int n) {
  std::vector<vxlfo::Node> nodes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    nodes[static_cast<std::size_t>(i)] = {static_cast<float>(i) / static_cast<float>(n - 1),
                                          std::sin(0.7f * static_cast<float>(i)), i % 5 == 0 ? 0.3f : 0.0f,
                                          static_cast<std::uint8_t>(i % 3)};
  return nodes;
}

void BM_LfoBake32Nodes(benchmark::State& state) {
  const std::vector<vxlfo::Node> nodes = Nodes(32);
  std::array<float, vxlfo::kWaveLength> wave{};
  for (auto _ : state) {
    vxlfo::bakeNodes(nodes.data(), 32, wave.data(), vxlfo::kWaveLength);
    benchmark::DoNotOptimize(wave.data());
  }
}
BENCHMARK(BM_LfoBake32Nodes)->Unit(benchmark::kMicrosecond);

// Opens the editor and searches its controls for the two under test. A later LFO match replaces an
// earlier one, while the envelope keeps its first match. Either pointer stays null if nothing
// fits, so callers check before use.
struct Editor : benchsupport::Editor {
  VXLFODisplay* lfo = nullptr;
  VXEnvEditor* env = nullptr;
  Editor() {
    for (int i = 0; i < g->NControls(); ++i) {
      if (auto* d = dynamic_cast<VXLFODisplay*>(g->GetControl(i)); d && d->shapeParam == 198 && d->tabSelection) lfo = d;
      if (auto* e = dynamic_cast<VXEnvEditor*>(g->GetControl(i)); e && e->params.attack == 3 && !env) env = e;
    }
  }
};

void BM_LfoEditorRedrawWhileDragging(benchmark::State& state) {
  Editor e;
  if (!e.lfo) {
    state.SkipWithError("no LFO editor");
    return;
  }
  VXLFODisplay& d = *e.lfo;
  e.plug->GetParam(198)->Set(5.0);
  d.nodes = Nodes(32);
  d.rebuildWaveFromNodes();
  d.notifyWaveChanged();
  // Puts the display into its dragging state without mouse events; the index must match the node
  // moved in the loop.
  d.armed = true;
  d.dragNode = 10;
  // Drawn once untimed, so the loop starts from an editor already on screen.
  e.g->Draw();
  int step = 0;
  for (auto _ : state) {
    // Moves the node a little each frame, within -0.8 to 0.8 and about 63 frames to a cycle, so
    // each bake has a changed shape.
    d.nodes[10].y = 0.8f * std::sin(0.1f * static_cast<float>(step++));
    d.rebuildWaveFromNodes();
    d.notifyWaveChanged();
    // Passing false asks for a redraw without triggering the control's action.
    d.SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_LfoEditorRedrawWhileDragging)->Unit(benchmark::kMicrosecond);

void BM_EnvEditorRedrawPlaying(benchmark::State& state) {
  Editor e;
  if (!e.env) {
    state.SkipWithError("no envelope editor");
    return;
  }
  auto& cells = e.plug->dsp().envUiCells();
  int step = 0;
  for (auto _ : state) {
    vxnode::EnvUiCells::Records recs{};
    // Stage runs through 1 to 4 and progress from 0 to 0.98, both changing each frame: step 7
    // gives stage 4 at 0.14. The other records stay at their defaults.
    recs[0].stage = 1 + step % 4;
    recs[0].progress = static_cast<float>(step % 50) / 50.0f;
    // Published before the draw, so the editor can pick up this frame's record.
    cells.records.publish(recs);
    ++step;
    e.env->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_EnvEditorRedrawPlaying)->Unit(benchmark::kMicrosecond);

} // namespace
