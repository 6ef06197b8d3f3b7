// Cost of modulation: the global matrix over 1,024 routes, the per-voice
// modulation of one core with 96 active slots, and the engine's global
// modulation stage for one 64-frame control chunk.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/mod/ModMatrix.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/voice/PolyVoiceCore.h"

namespace {

constexpr int kRoutes = 1024;

// Routes over every source and a spread of destinations, with curves,
// re-centring and remap curves on some.
std::vector<vxnode::ModSlot> routes(int n) {
  std::vector<vxnode::ModSlot> r(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    vxnode::ModSlot& s = r[static_cast<std::size_t>(i)];
    s.source = static_cast<std::uint8_t>(1 + i % 69);
    s.dest = static_cast<std::uint16_t>(1 + (i * 37) % 788);
    s.depth = 0.3f;
    s.curve = (i % 3) ? 0.25f : 0.0f;
    s.polarity = static_cast<std::uint8_t>(i % 2);
    s.remap = static_cast<std::int8_t>(i % 4 == 0 ? i % 16 : -1);
  }
  return r;
}

void BM_MatrixEvaluate1024Routes(benchmark::State& state) {
  vxnode::ModMatrix m;
  std::vector<float> bank(vxnode::ModMatrix::kRemapCurves * vxnode::ModMatrix::kRemapPoints, 0.5f);
  m.setRemapBank(bank.data());
  m.liveSlots() = routes(kRoutes);
  std::array<float, vxnode::kNumModSources> src{};
  for (int i = 0; i < vxnode::kNumModSources; ++i) src[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i);
  std::array<float, vxnode::kNumModDests> a{}, b{}, c{}, d{};
  for (auto _ : state) {
    a.fill(0.0f);
    b.fill(0.0f);
    c.fill(0.0f);
    d.fill(0.0f);
    m.evaluateWithAbs(src.data(), a.data(), b.data(), nullptr, c.data(), d.data(), nullptr);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * kRoutes);
}
BENCHMARK(BM_MatrixEvaluate1024Routes);

void BM_VoiceModulation96Slots(benchmark::State& state) {
  auto core = std::make_unique<vxnode::PolyVoiceCore>();
  core->prepare(48000.0);
  std::vector<vxnode::ModSlot> r;
  // Per-voice routes only: envelopes, LFOs, velocity and key to mappable destinations.
  const int sources[] = {11, 3, 4, 1, 2, 9, 10, 5, 6, 8};
  for (int i = 0; i < 96; ++i) {
    vxnode::ModSlot s;
    s.source = static_cast<std::uint8_t>(sources[i % 10]);
    int dst = 1 + (i * 13) % 788;
    while (!vxnode::isPerVoiceMappableDest(dst)) dst = dst % 788 + 1;
    s.dest = static_cast<std::uint16_t>(dst);
    s.depth = 0.2f;
    s.curve = (i % 2) ? 0.3f : 0.0f;
    r.push_back(s);
  }
  core->applyModRoutes(r, nullptr);
  // Eight sounding lanes take the vector evaluation, two the lane-by-lane one.
  for (int l = 0; l < state.range(0); ++l) core->noteOnLane(l, 48 + l, 0.8f);
  vxnode::AudioThreadScope audio;
  for (auto _ : state) {
    core->tickModulationOnly();
    benchmark::DoNotOptimize(core->mod.ampModL);
  }
  state.counters["slots"] = static_cast<double>(core->mod.activeCount);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceModulation96Slots)->Arg(8)->Arg(2);

void BM_GlobalModulationChunk(benchmark::State& state) {
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(48000.0, 64);
  for (const vxnode::ModSlot& s : routes(static_cast<int>(state.range(0))))
    dsp->extraRoutes().add(s.source, s.dest, s.depth);
  for (auto& l : dsp->params().gmod.lfo) l.width = 0.1f;
  dsp->params().gmod.modSmoothMs = 10.0f;
  vxnode::AudioThreadScope audio;
  dsp->handOverRoutes_();
  dsp->globalModSetup_();
  for (auto _ : state) {
    dsp->globalModChunk_(0, 64, true);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobalModulationChunk)->Arg(16)->Arg(kRoutes);

} // namespace
