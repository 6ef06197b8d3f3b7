// The SAMPLER page's sample view: an idle frame (nothing changed, the cached
// waveform copied in), the column reduction of an 11,520,000-frame sample on
// a worker, the longest editor frame while that reduction runs, and how often
// an idle view with no playhead asks to be redrawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/sampler/VXSamplerDisplay.h"

namespace {

constexpr int kSamplerTab = 1;

// An editor opened on the SAMPLER page (the page is built when first shown).
struct Editor : benchsupport::Editor {
  Editor() : benchsupport::Editor(kSamplerTab) {}
};
using Layer = vxnode::PolySamplerLayer;
constexpr int kLongFrames = 11520000;

std::vector<float> Wave(int n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.003f * static_cast<float>(i));
  return v;
}

void SetZone(Corvalith& plug, int frames) {
  Layer& layer = plug.dsp().samplerLayer();
  Layer::WriteLock write(layer);
  layer.clearZones();
  layer.addZone(Wave(frames), {}, Layer::ZoneArgs{});
}

VXSamplerDisplay* View(Editor& e) {
  return dynamic_cast<VXSamplerDisplay*>(e.g->GetControlWithTag(VXSamplerDisplay::kTag));
}

void Settle(Editor& e) {
  for (int i = 0; i < 20; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
}

void BM_SampleViewIdleFrame(benchmark::State& state) {
  Editor e;
  SetZone(*e.plug, 480000);
  Settle(e);
  VXSamplerDisplay* v = View(e);
  const std::uint64_t renders = v->waveRenders;
  for (auto _ : state) {
    v->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
  state.counters["repaints"] = static_cast<double>(v->waveRenders - renders);
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_SampleViewIdleFrame)->Unit(benchmark::kMillisecond);

// The reduction the worker runs: one view width of columns over the whole sample.
void BM_SampleViewPeakRebuild11M(benchmark::State& state) {
  const std::vector<float> x = Wave(kLongFrames);
  std::vector<float> mins, maxs;
  for (auto _ : state) benchmark::DoNotOptimize(vxsview::reducePeaks(x.data(), kLongFrames, 1000, 0, kLongFrames, mins, maxs));
}
BENCHMARK(BM_SampleViewPeakRebuild11M)->Unit(benchmark::kMillisecond);

// The editor thread's CPU time in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The editor's frames from the moment the long sample appears until its
// columns and its view gain are in: the longest one is what the musician
// would feel. Its wall time counts the machine's load too; the thread's CPU
// time is the frame's own work.
void BM_SampleViewLongestFrameWhileReducing(benchmark::State& state) {
  Editor e;
  Settle(e);
  VXSamplerDisplay* v = View(e);
  double worst = 0.0, worstCpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    SetZone(*e.plug, kLongFrames);
    const std::uint64_t done = v->asyncPeakRebuilds;
    state.ResumeTiming();
    while (v->asyncPeakRebuilds == done) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = ThreadCpuMs();
      v->SetDirty(false);
      e.g->Draw();
      worstCpu = std::max(worstCpu, ThreadCpuMs() - c0);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.counters["longest_frame_ms"] = worst;
  state.counters["longest_frame_cpu_ms"] = worstCpu;
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_SampleViewLongestFrameWhileReducing)->Unit(benchmark::kMillisecond)->Iterations(5);

// Redraw requests of an idle view (a zone shown, no voice, no playhead) over
// 300 checks, as the editor makes one per frame.
void BM_SampleViewIdleRedraws(benchmark::State& state) {
  Editor e;
  SetZone(*e.plug, 480000);
  Settle(e);
  VXSamplerDisplay* v = View(e);
  int redraws = 0;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) redraws += v->IsDirty() ? 1 : 0;
  }
  state.counters["redraws_per_300_checks"] = static_cast<double>(redraws) / static_cast<double>(state.iterations());
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_SampleViewIdleRedraws)->Unit(benchmark::kMicrosecond);

// The same count as the script runner reports it: DIRTYSPY, 300 steps of an
// idle tick and a frame each, DIRTYREP; the view's line (tag 21) gives its
// redraws, and no line means none.
void BM_SampleViewScriptRunnerIdleRedraws(benchmark::State& state) {
  Editor e;
  SetZone(*e.plug, 480000);
  Settle(e);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvalith-bench-sample-view";
  std::filesystem::create_directories(dir);
  const std::string script = (dir / "idle.txt").string(), log = (dir / "idle.log").string();
  std::ofstream(script) << "SMPPAGE\nWAIT 30\nDIRTYSPY\nWAIT 300\nDIRTYREP\n";
  double redraws = 0.0;
  for (auto _ : state) {
    std::filesystem::remove(log);
    vxdev::GuiScriptRunner runner([](int) {});
    for (int i = 0; i < 2000 && runner.Step(*e.plug, script + "," + log); ++i) {
      e.plug->OnIdle();
      e.g->Draw();
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      int n = 0;
      if (line.find("DIRTY ") != std::string::npos && line.find(" tag=21 ") != std::string::npos) {
        const std::size_t at = line.find(" n=");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, " n=%d", &n) == 1) redraws += n;
      }
    }
  }
  state.counters["view_redraws_per_300_steps"] = redraws / static_cast<double>(state.iterations());
  std::filesystem::remove_all(dir);
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_SampleViewScriptRunnerIdleRedraws)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
