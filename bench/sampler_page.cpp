// The SAMPLER page: building it (every control made and laid out), a full
// redraw of the frame with the page shown, on each sub-tab, empty and with
// a small instrument of three zones; the zone matrix redrawn over 1,000
// zones, unchanged, one zone edited, a writer that changed nothing and
// every zone moved, and unchanged over a kit whose articulation the gate
// finds by its fallback chain; the matrix's hit test over both kits; the
// toolbar laid out to its width; and ten seconds of a zone inspector drag
// while the instrument renders a held sampler note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/ZoneMatrix.h"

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

// A kit of 1,000 zones sharing one sample: keys 12..107 in layers of velocity
// and round-robin groups, each named after a file.
void AddKit(Corvalith& plug, int zones) {
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::WriteLock write(layer);
  std::vector<float> wave(4800, 0.25f);
  auto block = vxnode::PolySamplerLayer::makeBlock(wave, wave, true);
  for (int z = 0; z < zones; ++z) {
    vxnode::PolySamplerLayer::ZoneArgs a;
    const int key = 12 + (z * 7) % 96;
    a.root = key;
    a.keyLo = key;
    a.keyHi = std::min(127, key + z % 3);
    const int layerIdx = (z / 96) % 8;
    a.velLo = static_cast<float>(layerIdx * 16) / 127.0f;
    a.velHi = static_cast<float>(layerIdx * 16 + 16) / 127.0f;
    a.group = z % 4;
    const int i = layer.addZoneSharing(block, a);
    layer.setZoneSourcePath(i, ("/kits/big/Sample_" + std::to_string(z) + ".wav").c_str());
  }
}

// Every zone of the kit made staccato only: with the default articulation
// (long) selected and "Samp KeyExt" on (its default), the editors' gate
// finds long, accent and tremolo missing and takes staccato, the last of
// long's fallback chain, so each reading of it walks the list three times.
void MakeKitStaccato(Corvalith& plug) {
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  // The switch's default, as the first rendered block copies it (nothing renders here).
  layer.keyExt = 1;
  std::vector<vxnode::PolySamplerLayer::Zone> zones;
  layer.snapshotZones(zones);
  vxnode::PolySamplerLayer::WriteLock write(layer);
  for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
    vxnode::PolySamplerLayer::Zone z = zones[static_cast<std::size_t>(i)];
    z.artMask = 1u << 1;
    layer.setZone(i, z);
  }
}

// The 1,000-zone kit (staccato only when asked) in the editor's zone matrix;
// null, the benchmark skipped, when the editor has none.
VXSamplerZoneMatrix* KitMatrix(Editor& e, bool staccato, benchmark::State& state) {
  AddKit(*e.plug, 1000);
  if (staccato) MakeKitStaccato(*e.plug);
  auto* m = dynamic_cast<VXSamplerZoneMatrix*>(e.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  if (!m) state.SkipWithError("no zone matrix");
  return m;
}

// One zone matrix redraw (the frame with only the matrix dirty) over 1,000
// zones, one of them selected. Argument 0: nothing changed; 1: one zone's
// keys and velocities edited since the last frame (as a matrix or inspector
// drag does); 2: a writer came and went without changing what is drawn;
// 3: every zone moved by a key since the last frame; 4: as 0 over the
// staccato kit, where the gate follows the fallback chain.
void BM_ZoneMatrixRedraw1000Zones(benchmark::State& state) {
  const int change = static_cast<int>(state.range(0)) == 4 ? 0 : static_cast<int>(state.range(0));
  Editor e(kSamplerTab);
  VXSamplerZoneMatrix* m = KitMatrix(e, state.range(0) == 4, state);
  if (!m) return;
  m->SetActiveZone(500);
  for (int i = 0; i < 5; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
  vxnode::PolySamplerLayer& layer = e.plug->dsp().samplerLayer();
  std::vector<vxnode::PolySamplerLayer::Zone> zones;
  layer.snapshotZones(zones);
  int frame = 0;
  for (auto _ : state) {
    if (change > 0) {
      state.PauseTiming();
      const int step = ++frame % 2;
      {
        vxnode::PolySamplerLayer::WriteLock write(layer);
        if (change == 1) {
          vxnode::PolySamplerLayer::Zone z = zones[300];
          z.keyHi += step;
          z.velHi = std::min(1.0f, z.velHi + 0.1f * static_cast<float>(step));
          layer.setZone(300, z);
        } else if (change == 3) {
          for (int i = 0; i < 1000; ++i) {
            vxnode::PolySamplerLayer::Zone z = zones[static_cast<std::size_t>(i)];
            z.keyLo += step;
            z.keyHi += step;
            layer.setZone(i, z);
          }
        }
      }
      state.ResumeTiming();
    }
    m->SetDirty(false);
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_ZoneMatrixRedraw1000Zones)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The zone matrix's hit test over 1,000 zones at a point two of them cover
// (what every hover event and press asks). Argument 0: the kit as loaded
// (every articulation); 1: the staccato kit (the gate follows the fallback
// chain).
void BM_ZoneMatrixHitTest1000Zones(benchmark::State& state) {
  Editor e(kSamplerTab);
  VXSamplerZoneMatrix* m = KitMatrix(e, state.range(0) == 1, state);
  if (!m) return;
  for (int i = 0; i < 5; ++i) {
    e.plug->OnIdle();
    e.g->Draw();
  }
  const float x = m->keyX(61.5f), y = m->velY(0.5f);
  std::vector<int> hits;
  m->hitsAt_(x, y, hits);
  if (hits.empty()) {
    state.SkipWithError("no zone under the point");
    return;
  }
  for (auto _ : state) {
    m->hitsAt_(x, y, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_ZoneMatrixHitTest1000Zones)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The toolbar laid out at the default page width.
void BM_ToolbarLayout(benchmark::State& state) {
  Editor e(kSamplerTab);
  auto* bar = dynamic_cast<VXSmpToolbar*>(e.g->GetControlWithTag(VXSmpToolbar::kTag));
  if (!bar) {
    state.SkipWithError("no toolbar");
    return;
  }
  float w = 1120.16f;
  for (auto _ : state) {
    bar->SetTargetAndDrawRECTs(IRECT(14.0f, 217.0f, 14.0f + w, 243.0f));
    w = w > 1120.0f ? 1119.0f : 1120.16f;
    benchmark::DoNotOptimize(bar->scale());
  }
}
BENCHMARK(BM_ToolbarLayout)->Unit(benchmark::kMicrosecond);

// Ten seconds of a Volume drag on the zone inspector, an event every 4 ms,
// idle ticks and redraws every 20 ms, while an audio thread renders 64-frame
// blocks in real time through ProcessBlock with a sampler note held. Counts
// the longest editor call, the sampler blocks skipped for a writer and the
// blocks that came out silent, and for the longest call its own CPU time
// and how often the editor thread waited or was put aside in it. Argument
// 0: the inspector's queued edits; 1: each event written under the layer's busy flag with the 50 ms wait
// instead (the way edits were once meant to reach the zones), as a yardstick.
void BM_InspectorDragWhileRendering(benchmark::State& state) {
  const bool busyFlagPath = state.range(0) == 1;
  constexpr double kRate = 48000.0;
  constexpr int kFrames = 64;
  Editor e(kSamplerTab);
  Corvalith& plug = *e.plug;
  plug.SetSampleRate(kRate);
  plug.OnReset();
  for (int p : {1337, 1338, 1339}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(292)->Set(1.0);
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  {
    vxnode::PolySamplerLayer::WriteLock write(layer);
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2.0f * 3.14159265f * 500.0f * static_cast<float>(i) / 48000.0f);
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = kRate;
    a.loopMode = 1;
    a.loopStart = 0;
    a.loopEnd = 48000;
    layer.addZone(tone, tone, a);
  }
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(e.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  auto* inspector = dynamic_cast<VXZoneInspector*>(e.g->GetControlWithTag(VXZoneInspector::kTag));
  if (!matrix || !inspector) {
    state.SkipWithError("no zone editors");
    return;
  }
  e.g->Draw();
  matrix->SetActiveZone(0);
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, silent{0};
    const std::uint32_t skipsBefore = layer.busySkips();
    std::thread audio([&] {
      std::vector<iplug::sample> a(kFrames), b(kFrames), c(kFrames), d(kFrames);
      iplug::sample* in[2] = {a.data(), b.data()};
      iplug::sample* out[2] = {c.data(), d.data()};
      plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
      auto next = std::chrono::steady_clock::now();
      const auto period = std::chrono::nanoseconds(static_cast<long>(1e9 * kFrames / kRate));
      long n = 0;
      while (!stop.load()) {
        plug.ProcessBlock(in, out, kFrames);
        float peak = 0.0f;
        for (int i = 0; i < kFrames; ++i) peak = std::max(peak, std::fabs(static_cast<float>(c[static_cast<std::size_t>(i)])));
        if (++n > 200 && peak == 0.0f) silent.fetch_add(1);
        next += period;
        std::this_thread::sleep_until(next);
      }
      blocks = n;
    });
    const IRECT cell = inspector->Cell(5);
    const float x = cell.MW(), y0 = cell.MH();
    double longest = 0.0, longestCpu = 0.0;
    // The longest call in wall time: its own CPU time, and how often the
    // thread gave the processor up in it, by waiting (voluntary: a lock, a
    // sleep) or by being put aside for other threads (involuntary: a loaded
    // machine).
    double longestsCpu = 0.0;
    long longestsWaits = 0, longestsPreempted = 0;
    // What the longest call was: 0 the press, 1 a drag event, 2 an idle tick and its redraw, 3 the release; its place in the drag.
    int longestsKind = -1;
    long longestsAt = -1, calls = 0;
    long events = 0;
    // Wall time of the longest editor call, and the thread's own CPU time in
    // its longest call (the wall time also holds waits for a loaded machine).
    const auto cpuMs = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
    };
    const auto switches = [] {
      rusage u{};
      getrusage(RUSAGE_THREAD, &u);
      return std::pair<long, long>(u.ru_nvcsw, u.ru_nivcsw);
    };
    const auto timed = [&](int kind, auto&& f) {
      ++calls;
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = cpuMs();
      const auto s0 = switches();
      f();
      const auto s1 = switches();
      const double cpu = cpuMs() - c0;
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      longestCpu = std::max(longestCpu, cpu);
      if (wall > longest) {
        longest = wall;
        longestsCpu = cpu;
        longestsWaits = s1.first - s0.first;
        longestsPreempted = s1.second - s0.second;
        longestsKind = kind;
        longestsAt = calls;
      }
    };
    const auto start = std::chrono::steady_clock::now();
    auto lastIdle = start;
    iplug::igraphics::IMouseMod mod;
    timed(0, [&] { inspector->OnMouseDown(x, y0, mod); });
    float y = y0, dir = -1.0f;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      if (y < y0 - 100.0f) dir = 1.0f;
      if (y > y0 + 100.0f) dir = -1.0f;
      y += 3.0f * dir;
      if (busyFlagPath)
        timed(1, [&] { layer.guiSerialized([&] { layer.setZoneRootKey(0, 60 + static_cast<int>(y) % 2); }); });
      else
        timed(1, [&] { inspector->OnMouseDrag(x, y, 0.0f, 3.0f * dir, mod); });
      ++events;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastIdle >= std::chrono::milliseconds(20)) {
        lastIdle = now;
        timed(2, [&] {
          plug.OnIdle();
          e.g->Draw();
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    timed(3, [&] { inspector->OnMouseUp(x, y, mod); });
    stop = true;
    audio.join();
    state.counters["longest_editor_ms"] = longest;
    state.counters["longest_editor_cpu_ms"] = longestCpu;
    state.counters["longest_call_cpu_ms"] = longestsCpu;
    state.counters["longest_call_waits"] = static_cast<double>(longestsWaits);
    state.counters["longest_call_preempted"] = static_cast<double>(longestsPreempted);
    state.counters["longest_call_kind"] = longestsKind;
    state.counters["longest_call_at"] = static_cast<double>(longestsAt);
    state.counters["skipped_sampler_blocks"] = static_cast<double>(layer.busySkips() - skipsBefore);
    state.counters["silent_blocks"] = static_cast<double>(silent.load());
    state.counters["blocks"] = static_cast<double>(blocks.load());
    state.counters["drag_events"] = static_cast<double>(events);
  }
}
BENCHMARK(BM_InspectorDragWhileRendering)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
