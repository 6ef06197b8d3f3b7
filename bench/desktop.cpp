// What a musician meets at the desktop, in process: constructing the
// instrument (and the resident memory it leaves), one idle tick of the open
// editor, switching pages (the first showing of each page and a warm switch),
// a full redraw of each page, and a preset loaded with the editor open up to
// the frame drawn. scripts/measure-desktop adds what needs the real program:
// exec to a visible window and the idle editor's CPU under Xvfb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "bench/BenchProcess.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "ui/widgets/VXKnobShader.h"

namespace {

using benchsupport::Editor;
using iplug::igraphics::IVTabbedPagesControl;

constexpr int kTagPages = 9;
constexpr const char* kPageNames[] = {"VOICE", "SAMPLER", "FX", "MATRIX"};

void ShowPage(iplug::igraphics::IGraphics& g, int page) {
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(g.GetControlWithTag(kTagPages));
  if (!pages || !pages->GetTabSwitch() || pages->NPages() < 2) return;
  pages->GetTabSwitch()->SetValue(static_cast<double>(page) / (pages->NPages() - 1));
  pages->ShowSelectedPage();
  g.SetAllControlsDirty();
}

// The first instrument of the process: what a start pays. Later iterations
// find the process-wide tables made and are the warm figure.
void BM_InstrumentConstruct(benchmark::State& state) {
  static const double before = benchsupport::residentMiB();
  static double firstMs = -1.0, afterFirst = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    const auto t1 = std::chrono::steady_clock::now();
    if (firstMs < 0.0) {
      firstMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
      afterFirst = benchsupport::residentMiB();
    }
    benchmark::DoNotOptimize(plug.get());
  }
  state.counters["firstMs"] = firstMs;
  state.counters["rssBeforeMiB"] = before;
  state.counters["rssAfterFirstMiB"] = afterFirst;
}
BENCHMARK(BM_InstrumentConstruct)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the editor: building its 1,000 controls and drawing the first frame.
void BM_EditorOpenAndFirstFrame(benchmark::State& state) {
  Editor e;
  for (auto _ : state) {
    state.PauseTiming();
    e.plug->CloseWindow();
    state.ResumeTiming();
    e.g = e.plug->OpenWindow(nullptr);
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_EditorOpenAndFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// One settled idle tick: a function of its own, so that a profiler can
// count these ticks alone (callgrind --toggle-collect='*SettledIdleTick*').
[[gnu::noinline]] bool SettledIdleTick(Editor& e) {
  e.plug->OnIdle();
  return e.g->Draw();
}

// One idle tick of an open, quiet editor with the frame it presents.
void BM_EditorIdleTick(benchmark::State& state) {
  Editor e;
  for (int i = 0; i < 200; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
  for (auto _ : state) benchmark::DoNotOptimize(SettledIdleTick(e));
}
BENCHMARK(BM_EditorIdleTick)->Unit(benchmark::kMicrosecond);

// Other work between two ticks (a profiler that follows the caches must see it too).
[[gnu::noinline]] void TakeTheCaches(std::vector<unsigned char>& other) {
  for (std::size_t k = 0; k < other.size(); k += 64) ++other[k];
  benchmark::ClobberMemory();
}

// The same tick as the program meets it: 20 ms after the last one, when
// other work has taken the caches. A buffer larger than the last-level cache
// is written between ticks, outside the timing.
void BM_EditorIdleTickCold(benchmark::State& state) {
  Editor e;
  for (int i = 0; i < 200; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
  std::vector<unsigned char> other(std::size_t{64} << 20);
  for (auto _ : state) {
    state.PauseTiming();
    TakeTheCaches(other);
    state.ResumeTiming();
    benchmark::DoNotOptimize(SettledIdleTick(e));
  }
}
BENCHMARK(BM_EditorIdleTickCold)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A fresh editor on VOICE, then each page shown for the first time (its
// build and first draw), then back to VOICE.
void BM_PageFirstShow(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<Editor>();
    ShowPage(*e->g, 0);
    e->g->Draw();
    state.ResumeTiming();
    ShowPage(*e->g, page);
    benchmark::DoNotOptimize(e->g->Draw());
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetLabel(kPageNames[page]);
}
BENCHMARK(BM_PageFirstShow)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// A page shown and drawn, and a page drawn whole: functions of their own, so
// that a profiler can count these alone (callgrind
// --toggle-collect='*SwitchAndDraw*' or '*RedrawWhole*').
[[gnu::noinline]] bool SwitchAndDraw(iplug::igraphics::IGraphics& g, int page) {
  ShowPage(g, page);
  return g.Draw();
}
[[gnu::noinline]] bool RedrawWhole(iplug::igraphics::IGraphics& g) {
  g.SetAllControlsDirty();
  return g.Draw();
}

// A warm switch to the page from the one before it, to the frame drawn.
void BM_PageSwitchWarm(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  Editor e;
  for (int p = 0; p < 4; ++p) {
    ShowPage(*e.g, p);
    e.g->Draw();
  }
  const int from = (page + 3) % 4;
  benchsupport::ThreadWaits waits;
  const int rendersBefore = vxknobgl::renders();
  for (auto _ : state) {
    state.PauseTiming();
    ShowPage(*e.g, from);
    e.g->Draw();
    state.ResumeTiming();
    const auto before = benchsupport::ThreadWaits::now();
    benchmark::DoNotOptimize(SwitchAndDraw(*e.g, page));
    waits += benchsupport::ThreadWaits::now() - before;
  }
  // Per switch: what its wall time beyond its CPU time went to.
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["waits"] = static_cast<double>(waits.voluntary) / n;
  state.counters["preempted"] = static_cast<double>(waits.involuntary) / n;
  state.counters["queuedMs"] = waits.queuedMs / n;
  state.counters["faults"] = static_cast<double>(waits.minorFaults + waits.majorFaults) / n;
  // Knob bodies drawn afresh by the GL renderer (the "from" page's included).
  state.counters["glRenders"] = static_cast<double>(vxknobgl::renders() - rendersBefore) / n;
  state.SetLabel(kPageNames[page]);
}
BENCHMARK(BM_PageSwitchWarm)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_PageFullRedraw(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  Editor e;
  ShowPage(*e.g, page);
  e.g->Draw();
  for (auto _ : state) benchmark::DoNotOptimize(RedrawWhole(*e.g));
  state.SetLabel(kPageNames[page]);
}
BENCHMARK(BM_PageFullRedraw)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Factory presets loaded in turn with the editor open on VOICE, each up to
// the idle tick that takes it in and the frame drawn after it.
void BM_PresetLoadEditorOpen(benchmark::State& state) {
  Editor e;
  std::vector<std::string> presets;
  for (const char* dir : {"resources/presets", "../resources/presets", "../../resources/presets"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it); ++it)
      if (it->path().extension() == ".vxwp") presets.push_back(it->path().string());
    if (!presets.empty()) break;
  }
  if (presets.empty()) {
    state.SkipWithError("no factory presets found (run from the repository or its build folder)");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& path = presets[next++ % presets.size()];
    const std::string name = std::filesystem::path(path).stem().string();
    if (!e.plug->requestPresetLoad(Corvalith::kPresetKindFile, path.c_str(), name.c_str())) {
      state.SkipWithError(("cannot load " + path).c_str());
      return;
    }
    e.plug->OnIdle();
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_PresetLoadEditorOpen)->Unit(benchmark::kMillisecond);

} // namespace
