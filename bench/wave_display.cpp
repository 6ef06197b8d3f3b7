// The oscillator wave displays of the VOICE page: one display's redraw while
// live modulation moves its table position, all three redrawn in one editor
// frame (the budget of a frame at 60 per second is 16.7 ms), and the 3-D
// view redrawn while its marked frame moves, and while nothing moves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "framework/graphics/IGraphics.h"
#include "ui/mod/ModParamMap.h"
#include "ui/voice/VoicePage.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "wavetable/WtFiles.h"

namespace {

constexpr double kFrameMs60 = 1000.0 / 60.0;

// The VOICE page's displays: the hidden ones of the Simple view draw nothing.
struct Editor : benchsupport::Editor {
  VXWaveDisplay* displays[3] = {nullptr, nullptr, nullptr};
  Editor() {
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* w = dynamic_cast<VXWaveDisplay*>(g->GetControl(i)); w && !w->IsHidden() && w->oscIndex >= 0 && w->oscIndex < 3)
        displays[w->oscIndex] = w;
  }
  // An LFO-like offset on the table position of the first `count` oscillators, as the engine publishes it.
  void Modulate(int step, int count = 3) {
    auto& live = plug->dsp().params().gmod;
    for (int n = 0; n < count; ++n) {
      const int dest = vxmoddrag::paramToModDest(211 + n);
      live.modAbs[static_cast<std::size_t>(dest)] = 0.5f;
      live.modOffset[static_cast<std::size_t>(dest)] = 0.5f * std::sin(0.05f * static_cast<float>(step) + static_cast<float>(n));
    }
  }
};

void BM_WaveDisplayRedrawModulated(benchmark::State& state) {
  Editor e;
  if (!e.displays[0]) {
    state.SkipWithError("no wave display");
    return;
  }
  // Only OSC 1's position moves: the other two displays stay as they are.
  int step = 0;
  for (auto _ : state) {
    e.Modulate(step++, 1);
    e.displays[0]->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_WaveDisplayRedrawModulated)->Unit(benchmark::kMicrosecond);

void BM_WaveDisplaysThreePerFrame(benchmark::State& state) {
  Editor e;
  int step = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    e.Modulate(step++);
    for (VXWaveDisplay* d : e.displays)
      if (d) d->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Share of a 60 fps frame, in percent, spent redrawing the three displays.
  if (state.iterations() > 0) state.counters["pct_of_60fps_frame"] = 100.0 * ms / static_cast<double>(state.iterations()) / kFrameMs60;
}
BENCHMARK(BM_WaveDisplaysThreePerFrame)->Unit(benchmark::kMicrosecond);

// OSC 1 with a table of several frames in the 3-D view; Arg 1 moves the table position
// every redraw (the landscape is drawn anew), Arg 0 keeps it (copied in).
void BM_WaveDisplay3DRedraw(benchmark::State& state) {
  Editor e;
  if (!e.displays[0]) {
    state.SkipWithError("no wave display");
    return;
  }
  // A table of 16 frames, frame k holding harmonic k + 1, on OSC 1.
  std::vector<vxnode::Wavetable::Frame> frames(16);
  for (std::size_t k = 0; k < frames.size(); ++k)
    for (std::size_t i = 0; i < frames[k].size(); ++i)
      frames[k][i] = std::sin(static_cast<float>(k + 1) * 6.2831855f * static_cast<float>(i) / 2048.0f);
  const std::string path = std::string(std::getenv("XDG_DOCUMENTS_DIR")) + "/harmonics.wt";
  std::ofstream(path, std::ios::binary) << vxwav::wtBytes(frames);
  vxvoice::loadOneFile(*e.plug, 0, path);
  e.plug->GetParam(1201)->Set(1);
  e.displays[0]->SetDirty(false);
  e.g->Draw();
  int step = 0;
  for (auto _ : state) {
    if (state.range(0)) e.Modulate(step++);
    e.displays[0]->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
  state.counters["landscapes"] = e.displays[0]->shape3D.renders();
}
BENCHMARK(BM_WaveDisplay3DRedraw)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
