// Editor framework costs: attaching a thousand controls to a fresh editor,
// and redrawing the full 1590 x 906 frame with every one of them dirty.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"

namespace {

using namespace iplug::igraphics;

constexpr int kW = 1590;
constexpr int kH = 906;
constexpr int kControls = 1000;
constexpr int kColumns = 40;
constexpr float kCellW = 39.0f;
constexpr float kCellH = 36.0f;

const IVStyle kStyle = DEFAULT_STYLE.WithDrawShadows(false).WithRoundness(0.3f).WithLabelText(IText(11.0f));

// Labelled buttons on a 40 x 25 grid covering the editor.
void AttachGrid(IGraphics& g) {
  for (int i = 0; i < kControls; ++i) {
    const float x = static_cast<float>(i % kColumns) * kCellW + 2.0f;
    const float y = static_cast<float>(i / kColumns) * kCellH + 2.0f;
    g.AttachControl(new IVButtonControl(IRECT(x, y, x + kCellW - 3.0f, y + kCellH - 3.0f), nullptr,
                                        std::to_string(i).c_str(), kStyle));
  }
}

void BM_Attach1000Controls(benchmark::State& state) {
  iplug::igraphics::IGEditorDelegate dlg(0);
  for (auto _ : state) {
    IGraphics g(dlg, kW, kH);
    AttachGrid(g);
    benchmark::DoNotOptimize(g.NControls());
    state.PauseTiming();
    g.RemoveAllControls();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Attach1000Controls)->Unit(benchmark::kMillisecond);

void BM_RedrawFullFrameAllDirty(benchmark::State& state) {
  iplug::igraphics::IGEditorDelegate dlg(0);
  IGraphics g(dlg, kW, kH);
  AttachGrid(g);
  g.Draw();
  for (auto _ : state) {
    g.SetAllControlsDirty();
    benchmark::DoNotOptimize(g.Draw());
  }
}
BENCHMARK(BM_RedrawFullFrameAllDirty)->Unit(benchmark::kMillisecond);

} // namespace
