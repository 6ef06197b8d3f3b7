// The wavetable browser in the real editor with the factory library: opening
// it (Show, against the library rescan it used to run on the editor thread),
// the first screen of thumbnails (every cell in view filled, with the
// longest editor frame while they arrive, against loading two tables inside
// each drawn frame) and one rescan on the scanner's worker.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Corvalith.h"
#include "app/WaveLibrary.h"
#include "engine/library/WavetableBank.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "ui/editor/EditorInstall.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"

namespace {

using Clock = std::chrono::steady_clock;
const iplug::igraphics::IRECT kAnchor(20, 120, 320, 212);

struct Editor {
  std::string dir;
  std::unique_ptr<Corvalith> plug;
  iplug::igraphics::IGraphics* g = nullptr;
  VXWaveBrowser* browser = nullptr;
  Editor() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalith-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    g = plug->OpenWindow(nullptr);
    // The editor as the user sees it before opening the browser: drawn once.
    g->Draw();
    browser = dynamic_cast<VXWaveBrowser*>(g->GetControlWithTag(VXWaveBrowser::kTag));
    // The first opening's scan, out of the way.
    browser->Show(1, kAnchor);
    vxapp::WaveLibraryScanner::get().waitIdle(60000);
    browser->Dismiss();
    // The frame that shows it closed.
    g->Draw();
  }
  ~Editor() {
    plug->CloseWindow();
    plug.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int cellsInView() const {
    int n = 0;
    for (int i : browser->visible) {
      const auto r = browser->cells[static_cast<std::size_t>(i)].rect.GetTranslated(0.0f, -browser->scroll);
      n += r.Intersects(browser->viewport) ? 1 : 0;
    }
    return n;
  }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The editor thread's own CPU time: on a loaded machine the wall time of a
// single frame is mostly waiting for a core.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_WaveBrowserShow(benchmark::State& state) {
  Editor ed;
  for (auto _ : state) {
    ed.browser->Show(1, kAnchor);
    ed.browser->Dismiss();
  }
}
BENCHMARK(BM_WaveBrowserShow)->Unit(benchmark::kMillisecond);

// What opening did before: the library's folders rescanned on the editor thread.
void BM_WaveBrowserShowRescanBefore(benchmark::State& state) {
  Editor ed;
  for (auto _ : state) benchmark::DoNotOptimize(vxnode::WavetableBank::get().rescan());
}
BENCHMARK(BM_WaveBrowserShowRescanBefore)->Unit(benchmark::kMillisecond);

// From the opening to every cell in view holding its thumbnail, drawing the
// editor's frames meanwhile; the longest frame (editor-thread CPU time) is a
// counter, the opening frame and the later ones apart, in editor-thread CPU
// time and in wall time (what the user sees, waiting for a core included).
void BM_WaveBrowserFirstScreen(benchmark::State& state) {
  Editor ed;
  double longest = 0.0, opening = 0.0, longestLater = 0.0, longestWall = 0.0, longestLaterWall = 0.0;
  int cells = 0;
  for (auto _ : state) {
    ed.browser->thumbs().clear();
    // As at the first opening: no thumbnail and no 3-D picture made yet.
    for (auto& c : ed.browser->cells) {
      c.thumb.reset();
      c.renderer.reset();
    }
    ed.browser->Show(1, kAnchor);
    const auto start = Clock::now();
    for (int frame = 0;; ++frame) {
      const double f0 = ThreadMs();
      const auto w0 = Clock::now();
      ed.g->Draw();
      const double ms = ThreadMs() - f0, wall = Ms(Clock::now() - w0);
      longest = std::max(longest, ms);
      longestWall = std::max(longestWall, wall);
      if (frame > 0) longestLaterWall = std::max(longestLaterWall, wall);
      // The opening frame draws the editor under the browser too; the later
      // ones only what thumbnails change.
      if (frame == 0) opening = std::max(opening, ms);
      else longestLater = std::max(longestLater, ms);
      if (ed.browser->placeholders == 0) break;
      ed.browser->thumbs().waitIdle(1);
      if (Ms(Clock::now() - start) > 10000.0) break;
    }
    cells = ed.cellsInView();
    ed.browser->Dismiss();
    // The closing frame repaints the whole editor; the next opening starts
    // from an editor drawn as it is, as when the user opens it again.
    ed.g->Draw();
  }
  state.counters["cells"] = cells;
  state.counters["longest_frame_ms"] = longest;
  state.counters["opening_frame_ms"] = opening;
  state.counters["longest_later_frame_ms"] = longestLater;
  state.counters["longest_wall_frame_ms"] = longestWall;
  state.counters["longest_later_wall_frame_ms"] = longestLaterWall;
}
BENCHMARK(BM_WaveBrowserFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

// The opening frame with the whole window repainted, as it was while a
// redraw of the browser repainted its whole rectangle (the window) and not
// only its two cards.
void BM_WaveBrowserOpeningWholeWindow(benchmark::State& state) {
  Editor ed;
  double longest = 0.0, longestWall = 0.0;
  for (auto _ : state) {
    ed.browser->Show(1, kAnchor);
    ed.g->SetAllControlsDirty();
    const double f0 = ThreadMs();
    const auto w0 = Clock::now();
    ed.g->Draw();
    longest = std::max(longest, ThreadMs() - f0);
    longestWall = std::max(longestWall, Ms(Clock::now() - w0));
    ed.browser->Dismiss();
    ed.g->Draw();
  }
  state.counters["opening_frame_ms"] = longest;
  state.counters["opening_wall_frame_ms"] = longestWall;
}
BENCHMARK(BM_WaveBrowserOpeningWholeWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the drawing did before: two tables loaded and reduced inside each frame.
void BM_WaveBrowserThumbsInDrawBefore(benchmark::State& state) {
  Editor ed;
  ed.browser->Show(1, kAnchor);
  ed.g->Draw();
  const int n = ed.cellsInView();
  double longest = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < n;) {
      const auto f0 = Clock::now();
      for (int j = 0; j < 2 && k < n; ++j, ++k) {
        const int cell = ed.browser->visible[static_cast<std::size_t>(k)];
        vxapp::WaveThumb thumb;
        auto table = vxnode::WavetableBank::get().loadForPreview(ed.browser->cells[static_cast<std::size_t>(cell)].shape);
        vxapp::reduceToThumb(table.get(), thumb);
        benchmark::DoNotOptimize(thumb.values.data());
      }
      longest = std::max(longest, Ms(Clock::now() - f0));
    }
  }
  state.counters["cells"] = n;
  state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_WaveBrowserThumbsInDrawBefore)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
