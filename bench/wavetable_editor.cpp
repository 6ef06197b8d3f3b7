// The wavetable editor's heavy operations through the instrument's own
// editor part: recomposing eight layers, Phase Align at its worst, Spectral
// Morph over the whole table, and the Julia field with its defaults; and its
// view: a full redraw of the open editor at 1590 x 842 after the table
// changed, and one brush event with its throttled commit onto the oscillator.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "framework/plugin/IPlugAPP.h"
#include "ui/wtedit/VXWtEditor.h"
#include "wavetable/editor/Generators.h"

namespace {

constexpr int kFrameLen = vxwtl::kFrameLen;

std::unique_ptr<Corvalith> makePlug() {
  auto plug = benchsupport::makeInstrument(48000.0, 64);
  return plug;
}

void BM_RecomposeEightLayers(benchmark::State& state) {
  auto plug = makePlug();
  vxwted::EditorModel& ed = plug->wtEditor().model();
  for (int i = 0; i < 8; ++i) {
    ed.footerShape[0] = i % 4;
    ed.footerAddLayerOp();
    ed.layerSetBlend(i % 9);
    ed.layerSetValue(3, 0.1f * static_cast<float>(i)); // a rotation, so every sample is mapped
    ed.layerSetValue(4, 0.7f);
  }
  // range(0) 1: with the commit onto the oscillator (what a finished layer edit does); 0: the composition alone.
  // The top layer's opacity changes every time, so each commit hands the engine frames it has not seen.
  if (state.range(0) == 0) ed.dragKind = 20;
  vxwtl::Layer& top = plug->wtEditor().store().layers[0].back();
  int k = 0;
  for (auto _ : state) {
    top.opacity = (k++ & 1) != 0 ? 0.7f : 0.69f;
    ed.recomposeLayers();
  }
}
BENCHMARK(BM_RecomposeEightLayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Frames that repeat every two samples tie at half the lags: the worst case of the candidate search.
void BM_PhaseAlignWorst(benchmark::State& state) {
  auto plug = makePlug();
  vxwted::EditorModel& ed = plug->wtEditor().model();
  ed.lazySeed();
  std::vector<float> t(vxwtl::kTableSize);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = (i & 1) ? 0.5f : -0.5f;
  for (auto _ : state) {
    state.PauseTiming();
    plug->setWtEditorTable(0, t);
    state.ResumeTiming();
    ed.phaseAlignOp(false);
  }
}
BENCHMARK(BM_PhaseAlignWorst)->Unit(benchmark::kMillisecond);

void BM_SpectralMorph(benchmark::State& state) {
  auto plug = makePlug();
  vxwted::EditorModel& ed = plug->wtEditor().model();
  ed.lazySeed();
  std::vector<float> t(vxwtl::kTableSize);
  for (int i = 0; i < kFrameLen; ++i) {
    t[static_cast<std::size_t>(i)] = std::sin(6.2831853f * static_cast<float>(i) / kFrameLen);
    t[255u * kFrameLen + static_cast<std::size_t>(i)] = (i < kFrameLen / 2) ? 0.8f : -0.8f;
  }
  plug->setWtEditorTable(0, t);
  ed.undoSuppressed = true;
  for (auto _ : state) ed.spectralMorphOp();
}
BENCHMARK(BM_SpectralMorph)->Unit(benchmark::kMillisecond);

// The field a Generate computes on its worker thread.
void BM_JuliaDefaults(benchmark::State& state) {
  const vxwted::GenSettings s;
  std::vector<float> field;
  for (auto _ : state) {
    vxwted::buildGenField(s, nullptr, nullptr, field);
    benchmark::DoNotOptimize(field.data());
  }
}
BENCHMARK(BM_JuliaDefaults)->Unit(benchmark::kMillisecond);

// The open editor drawn whole after the table changed since the last frame,
// so the views read it again: range(1) 0 marks the editor dirty (what an
// edit does), 1 every control of the window (the page under it too).
void BM_WtEditorFullRedraw(benchmark::State& state) {
  benchsupport::Editor e;
  auto* ed = dynamic_cast<VXWtEditor*>(e.g->GetControlWithTag(VXWtEditor::kTag));
  if (!ed) {
    state.SkipWithError("no wavetable editor");
    return;
  }
  ed->Show(0);
  vxwted::EditorModel& m = ed->model();
  m.devOp({"addlayer"});
  m.page = static_cast<int>(state.range(0));
  for (int i = 0; i < 3; ++i) e.g->Draw();
  for (auto _ : state) {
    ++m.shape3DRev;
    if (state.range(1) == 1) e.g->SetAllControlsDirty();
    else ed->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
  state.SetLabel(e.g->Width() == 1590 ? "1590 wide" : "other size");
}
BENCHMARK(BM_WtEditorFullRedraw)->Args({0, 0})->Args({4, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// One pointer event of a brush stroke at the largest radius, each with the
// commit the 50 ms throttle lets through (the clock steps 50 ms per event).
void BM_WtEditorBrushEventWithCommit(benchmark::State& state) {
  auto plug = makePlug();
  vxwted::EditorModel& ed = plug->wtEditor().model();
  std::int64_t now = 0;
  ed.clockNs = [&now] { return now; };
  ed.brushRadius = 1.0f;
  ed.brushMode = static_cast<int>(state.range(0));
  if (state.range(1) == 1) ed.devOp({"addlayer"});
  ed.brushBegin();
  int k = 0;
  for (auto _ : state) {
    now += vxwted::EditorModel::kStrokeCommitNs;
    ed.brushTick(128, 200 + (k++ * 37) % 1600, false);
  }
  ed.brushEnd();
}
BENCHMARK(BM_WtEditorBrushEventWithCommit)->Args({0, 0})->Args({4, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

} // namespace
