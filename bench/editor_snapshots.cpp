// What the editor reads of the engine and how it shows it: publishing and
// copying the envelope records, publishing the block's other editor values,
// the sounding and grain queries, one idle tick of the open editor (an
// eighth of them run the status line and the dimming rules), and a redraw
// of the two output meters.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "engine/core/ModShapeTable.h"
#include "engine/mod/ModMatrix.h"
#include "framework/graphics/IGraphics.h"
#include "ui/analysers/OutputMeters.h"

namespace {

void BM_EnvRecordsPublish(benchmark::State& state) {
  vxnode::EnvUiCells cells;
  vxnode::EnvUiCells::Records recs{};
  int n = 0;
  for (auto _ : state) {
    recs[0].progress = static_cast<float>(++n & 1023) / 1024.0f;
    cells.records.publish(recs);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EnvRecordsPublish);

// The block's other editor values with 64 routes: counting those that take
// voice slots, then publishing with the oscillator gains and polarities.
void BM_EngineValuesPublish64Routes(benchmark::State& state) {
  constexpr int kRoutes = 64;
  vxnode::EnvUiCells cells;
  std::vector<vxnode::ModSlot> routes(kRoutes);
  for (int i = 0; i < kRoutes; ++i) {
    vxnode::ModSlot& r = routes[static_cast<std::size_t>(i)];
    r.source = static_cast<std::uint8_t>(1 + i % 69);
    r.dest = static_cast<std::uint16_t>(2 + 7 * i);
    r.depth = 0.5f;
    r.bypass = static_cast<std::uint8_t>(i % 7 == 0);
  }
  for (auto _ : state) {
    vxnode::EngineUiValues v;
    for (const vxnode::ModSlot& r : routes) v.voiceRoutes += vxnode::routeNeedsVoiceSlot(r, 0, 0, 0) ? 1 : 0;
    v.oscGain[0] = 0.5f;
    cells.values.publish(v);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EngineValuesPublish64Routes);

void BM_EnvRecordsRead(benchmark::State& state) {
  vxnode::EnvUiCells cells;
  vxnode::EnvUiCells::Records recs{};
  for (auto _ : state) benchmark::DoNotOptimize(cells.records.read(recs));
}
BENCHMARK(BM_EnvRecordsRead);

void BM_SoundingAndGrainQueries(benchmark::State& state) {
  Corvalith plug{iplug::InstanceInfo{}};
  std::array<float, 256> pos{}, ph{}, bal{};
  std::uint32_t stamp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plug.dsp().soundingForUI());
    benchmark::DoNotOptimize(plug.dsp().oscGrainVis(0, pos.data(), ph.data(), bal.data(), 256, stamp));
  }
}
BENCHMARK(BM_SoundingAndGrainQueries);

void BM_EditorRefreshTick(benchmark::State& state) {
  benchsupport::Editor e;
  for (auto _ : state) e.plug->OnIdle();
}
BENCHMARK(BM_EditorRefreshTick)->Unit(benchmark::kMicrosecond);

void BM_OutputMetersRedraw(benchmark::State& state) {
  benchsupport::Editor e;
  VXMasterMeter master(iplug::igraphics::IRECT(1300, 700, 1480, 820), [] {
    VXMeterFrame f;
    f.peakL = 0.7f;
    f.peakR = 0.5f;
    f.rmsL = f.rmsR = 0.3f;
    f.correlation = 0.6f;
    f.signal = true;
    f.limiterGr = 3.0f;
    return f;
  });
  VXHPeakMeter peak(iplug::igraphics::IRECT(1300, 660, 1450, 690), [](float& l, float& r) { l = 0.7f; r = 0.4f; });
  for (auto _ : state) {
    master.Draw(*e.g);
    peak.Draw(*e.g);
  }
}
BENCHMARK(BM_OutputMetersRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
