// The time-based effects: each effect's cost per stereo sample in 64-frame
// blocks, and the partitioned convolver beside zita-convolver on the same
// 2 s and 6 s stereo responses at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/timefx/Chorus.h"
#include "engine/timefx/Convolver.h"
#include "engine/timefx/Delay.h"
#include "engine/timefx/Flanger.h"
#include "engine/timefx/Granular.h"
#include "engine/timefx/Phaser.h"
#include "engine/timefx/Reverb.h"
#include "engine/timefx/RingMod.h"
#include "engine/timefx/Rotary.h"
#include "engine/timefx/Tremolo.h"

#ifdef CORVALITH_BENCH_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

namespace {

using namespace vxnode::timefx;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

std::vector<float> response(int frames, unsigned seed) {
  auto v = noise(static_cast<std::size_t>(frames), seed);
  for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] *= std::exp(-4.0f * i / frames);
  return v;
}

int responseFrames(const benchmark::State& state) { return static_cast<int>(state.range(0) * kRate); }

template <class Fx, class Run>
void runEffect(benchmark::State& state, Fx& fx, Run run) {
  const auto src = noise(kBlock * 64, 7);
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, l.begin());
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, r.begin());
    run(fx, l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_Reverb(benchmark::State& state) {
  Reverb rv;
  ReverbSettings s;
  s.mix = 0.5f;
  s.modDepth = state.range(0) ? 0.5f : 0.0f;
  s.shimmer = state.range(0) ? 0.5f : 0.0f;
  rv.setSettings(s);
  rv.prepare(kRate);
  runEffect(state, rv, [&](Reverb& fx, float* l, float* r) {
    fx.setSettings(s);
    fx.processBlock(l, r, kBlock);
  });
}
BENCHMARK(BM_Reverb)->Arg(0)->Arg(1)->ArgName("modulated");

void BM_Delay(benchmark::State& state) {
  Delay d;
  DelaySettings s;
  s.mix = 0.5f;
  s.flutter = 0.3f;
  s.drive = 0.3f;
  d.setSettings(s);
  d.prepare(kRate, 8.0f);
  runEffect(state, d, [](Delay& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
BENCHMARK(BM_Delay);

void BM_Chorus(benchmark::State& state) {
  Chorus c;
  c.prepare(kRate);
  ChorusSettings s;
  s.mix = 0.5f;
  s.voices = static_cast<int>(state.range(0));
  c.setSettings(s);
  c.reset();
  runEffect(state, c, [](Chorus& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
BENCHMARK(BM_Chorus)->Arg(1)->Arg(8)->ArgName("voices");

void BM_Flanger(benchmark::State& state) {
  Flanger f;
  FlangerSettings s;
  s.mix = 0.5f;
  s.barber = 0.3f;
  f.setSettings(s);
  f.prepare(kRate);
  runEffect(state, f, [](Flanger& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
BENCHMARK(BM_Flanger);

void BM_Phaser(benchmark::State& state) {
  Phaser p;
  PhaserSettings s;
  s.mix = 0.5f;
  s.stagesIndex = static_cast<int>(state.range(0));
  p.prepare(kRate);
  p.setSettings(s);
  p.reset();
  runEffect(state, p, [](Phaser& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
BENCHMARK(BM_Phaser)->Arg(2)->Arg(5)->ArgName("stageIndex");

void BM_Rotary(benchmark::State& state) {
  Rotary rot;
  rot.mix = 1.0f;
  rot.prepare(kRate);
  runEffect(state, rot, [](Rotary& fx, float* l, float* r) { fx.processBlock(l, r, kBlock); });
}
BENCHMARK(BM_Rotary);

void BM_Tremolo(benchmark::State& state) {
  Tremolo t;
  t.prepare(kRate);
  t.mix = 1.0f;
  t.vibCents = 50.0f;
  runEffect(state, t, [](Tremolo& fx, float* l, float* r) { fx.processBlock(l, r, kBlock); });
}
BENCHMARK(BM_Tremolo);

void BM_RingMod(benchmark::State& state) {
  RingMod m;
  RingSettings s;
  s.mix = 1.0f;
  s.numberSet = 3;
  m.prepare(kRate);
  m.setSettings(s);
  runEffect(state, m, [](RingMod& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
BENCHMARK(BM_RingMod);

void BM_Granular(benchmark::State& state) {
  Granular g;
  g.prepare(kRate);
  GranularSettings s;
  s.mix = 1.0f;
  s.density = 40.0f;
  g.setSettings(s);
  runEffect(state, g, [](Granular& fx, float* l, float* r) { fx.process(l, r, kBlock); });
}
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
  runEffect(state, c, [](vxnode::VXConvolver& fx, float* l, float* r) { fx.processInPlace(l, r, kBlock, 1.0f); });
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
