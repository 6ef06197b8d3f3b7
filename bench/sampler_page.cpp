// The SAMPLER page: building it (every control made and laid out) and a full
// redraw of the frame with the page shown, on each sub-tab, empty and with
// a small instrument of three zones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "app/CorvalithRuntime.h"
#include "bench/BenchEditor.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerWidgets.h"

namespace {

using benchsupport::Editor;
using iplug::igraphics::IRECT;
constexpr int kSamplerTab = 1;
const IRECT kPageArea(4, 64, 1588, 838);

void AddZones(Corvalith& plug) {
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::WriteLock write(layer);
  for (int z = 0; z < 3; ++z) {
    std::vector<float> wave(48000);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = 0.5f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(z + 1));
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.root = 48 + 12 * z;
    a.keyLo = 36 + 12 * z;
    a.keyHi = 47 + 12 * z;
    layer.addZone(wave, wave, a);
  }
}

void BM_SamplerPageBuild(benchmark::State& state) {
  Editor e;
  for (auto _ : state) {
    state.PauseTiming();
    VXSamplerTabPage* page = vxsmp::makeSamplerPage(*e.plug);
    page->SetBuildDeferred(true);
    e.g->AttachControl(page);
    page->SetTargetAndDrawRECTs(kPageArea);
    state.ResumeTiming();
    page->BuildIfNeeded();
    state.PauseTiming();
    e.g->RemoveControl(page);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SamplerPageBuild)->Unit(benchmark::kMillisecond);

// Arguments: sub-tab (0 EDIT, 1 PERFORM), zones (0 none, 1 three).
void BM_SamplerPageFullRedraw(benchmark::State& state) {
  vxprefs::setLastTab(kSamplerTab);
  Editor e;
  if (state.range(1)) AddZones(*e.plug);
  if (auto* tabs = dynamic_cast<VXSmpPageTabs*>(e.g->GetControlWithTag(VXSmpPageTabs::kTag)))
    tabs->select(static_cast<int>(state.range(0)));
  for (int i = 0; i < 20; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
  for (auto _ : state) {
    e.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(e.g->Draw());
  }
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_SamplerPageFullRedraw)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
