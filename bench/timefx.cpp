// The time-based effects: each effect's cost per stereo sample in 64-frame
// blocks, and the partitioned convolver beside zita-convolver on the same
// 2 s and 6 s stereo responses at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/EffectRigs.h"
#include "engine/timefx/Convolver.h"

#ifdef CORVALITH_BENCH_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

namespace {

using benchfx::kBlock;
using benchfx::kRate;
using benchfx::noise;

std::vector<float> response(int frames, unsigned seed) {
  auto v = noise(static_cast<std::size_t>(frames), seed);
  for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] *= std::exp(-4.0f * i / frames);
  return v;
}

int responseFrames(const benchmark::State& state) { return static_cast<int>(state.range(0) * kRate); }

void runEffect(benchmark::State& state, const benchfx::Block& run) {
  const auto src = noise(kBlock * 64, 7);
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, l.begin());
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, r.begin());
    run(l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_Reverb(benchmark::State& state) { runEffect(state, benchfx::reverb(state.range(0) != 0)); }
BENCHMARK(BM_Reverb)->Arg(0)->Arg(1)->ArgName("modulated");

void BM_Delay(benchmark::State& state) { runEffect(state, benchfx::delay()); }
BENCHMARK(BM_Delay);

void BM_Chorus(benchmark::State& state) { runEffect(state, benchfx::chorus(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Chorus)->Arg(1)->Arg(8)->ArgName("voices");

void BM_Flanger(benchmark::State& state) { runEffect(state, benchfx::flanger()); }
BENCHMARK(BM_Flanger);

void BM_Phaser(benchmark::State& state) { runEffect(state, benchfx::phaser(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Phaser)->Arg(2)->Arg(5)->ArgName("stageIndex");

void BM_Rotary(benchmark::State& state) { runEffect(state, benchfx::rotary()); }
BENCHMARK(BM_Rotary);

void BM_Tremolo(benchmark::State& state) { runEffect(state, benchfx::tremolo()); }
BENCHMARK(BM_Tremolo);

void BM_RingMod(benchmark::State& state) { runEffect(state, benchfx::ringMod()); }
BENCHMARK(BM_RingMod);

void BM_Granular(benchmark::State& state) { runEffect(state, benchfx::granular()); }
BENCHMARK(BM_Granular);

// The convolver and zita-convolver on the same 2 s and 6 s stereo responses
// (the argument, in seconds), 64-frame blocks. Process CPU time counts zita's
// worker threads too; zita runs in its synchronous mode, so every block
// waits for its late partitions, and its first partition is the block (64
// frames of latency) where ours adds none.
void BM_Convolver(benchmark::State& state) {
  const int frames = responseFrames(state);
  const auto hl = response(frames, 1), hr = response(frames, 2);
  vxnode::VXConvolver c;
  c.init(kRate);
  c.loadIR(hl.data(), hr.data(), frames, kRate);
  if (c.responseLength() != frames) state.SkipWithError("the response was cut");
  runEffect(state, [&c](float* l, float* r) { c.processInPlace(l, r, kBlock, 1.0f); });
}
BENCHMARK(BM_Convolver)->Arg(2)->Arg(6)->MeasureProcessCPUTime()->UseRealTime();

#ifdef CORVALITH_BENCH_ZITA
void BM_ZitaConvolver(benchmark::State& state) {
  const int frames = responseFrames(state);
  auto hl = response(frames, 1), hr = response(frames, 2);
  Convproc z;
  z.configure(2, 2, static_cast<unsigned>(frames), kBlock, kBlock, Convproc::MAXPART, 0.0f);
  z.impdata_create(0, 0, 1, hl.data(), 0, frames);
  z.impdata_create(1, 1, 1, hr.data(), 0, frames);
  z.start_process(0, SCHED_OTHER);
  const auto src = noise(kBlock * 64, 7);
  // zita needs its worker threads running before a stop can complete: warm up.
  constexpr int kWarmUpBlocks = 2000;
  for (int i = 0; i < kWarmUpBlocks; ++i) z.process(true);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, z.inpdata(0));
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, z.inpdata(1));
    z.process(true);
    benchmark::DoNotOptimize(z.outdata(0));
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  z.stop_process();
  while (!z.check_stop()) sched_yield();
  z.cleanup();
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ZitaConvolver)->Arg(2)->Arg(6)->MeasureProcessCPUTime()->UseRealTime();
#endif

} // namespace
