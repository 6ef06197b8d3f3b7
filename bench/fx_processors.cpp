// Cost of the effect processors at 48 kHz in 64-frame blocks: each slot alone
// with settings that make it work (nanoseconds per stereo sample, and the
// share of a 64-frame block's real-time budget as "budget%"), and every slot
// of the dynamics, EQ, colour and stereo families in series.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/EffectRigs.h"
#include "engine/fx/FxChain.h"

namespace {

using namespace vxnode;
using benchfx::busyParams;
using benchfx::kBlock;
using benchfx::kRate;
using benchfx::Rig;

struct Signal {
  std::vector<float> l, r;
  Signal() : l(kBlock * 64), r(kBlock * 64) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (std::size_t i = 0; i < l.size(); ++i) {
      const float tone = 0.4f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / kRate));
      l[i] = tone + u(rng);
      r[i] = tone + u(rng);
    }
  }
};

void report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns/stereo-sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Share of real time: processing seconds per second of audio.
  state.counters["budget%"] = benchmark::Counter(frames / kRate * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runSlot(benchmark::State& state, Rig& rig, int which) {
  Signal sig;
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t off = 0;
  for (auto _ : state) {
    std::copy(sig.l.begin() + static_cast<std::ptrdiff_t>(off), sig.l.begin() + static_cast<std::ptrdiff_t>(off + kBlock), l.begin());
    std::copy(sig.r.begin() + static_cast<std::ptrdiff_t>(off), sig.r.begin() + static_cast<std::ptrdiff_t>(off + kBlock), r.begin());
    rig.run(which, l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    off = (off + kBlock) % sig.l.size();
  }
  report(state);
}

void BM_Slot(benchmark::State& state) {
  Rig rig;
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(Rig::kNames[which]);
  runSlot(state, rig, which);
}
BENCHMARK(BM_Slot)->DenseRange(0, Rig::kSlots - 1);

// The filter slot as the peers' filters work: undriven, so not oversampled.
void BM_FilterSlotUndriven(benchmark::State& state) {
  Rig rig;
  rig.fx.fltFxDrive = 0.0f;
  runSlot(state, rig, Rig::kFilter);
}
BENCHMARK(BM_FilterSlotUndriven);

void BM_AllInSeries(benchmark::State& state) {
  Rig rig;
  Signal sig;
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t off = 0;
  for (auto _ : state) {
    std::copy(sig.l.begin() + static_cast<std::ptrdiff_t>(off), sig.l.begin() + static_cast<std::ptrdiff_t>(off + kBlock), l.begin());
    std::copy(sig.r.begin() + static_cast<std::ptrdiff_t>(off), sig.r.begin() + static_cast<std::ptrdiff_t>(off + kBlock), r.begin());
    for (int w = 0; w < Rig::kSlots; ++w) rig.run(w, l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    off = (off + kBlock) % sig.l.size();
  }
  report(state);
}
BENCHMARK(BM_AllInSeries);

// The whole chain with every slot of this family switched on (the time-based
// slots off), as the engine runs it: 64-frame blocks.
void BM_ChainAllOn(benchmark::State& state) {
  auto chain = std::make_unique<FxChain>();
  chain->prepare(kRate);
  chain->settings.masterStageOn = false;
  const int on[] = {FxChain::kSlotEq,      FxChain::kSlotDist,      FxChain::kSlotComp, FxChain::kSlotCrush,
                    FxChain::kSlotLimiter, FxChain::kSlotStereo,    FxChain::kSlotTransient, FxChain::kSlotWah,
                    FxChain::kSlotGate,    FxChain::kSlotFilter};
  for (auto& b : chain->settings.slotBypass) b.store(1);
  for (int s : on) chain->settings.slotBypass[static_cast<std::size_t>(s)].store(0);
  const FxParams fx = busyParams();
  Signal sig;
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t off = 0;
  for (auto _ : state) {
    std::copy(sig.l.begin() + static_cast<std::ptrdiff_t>(off), sig.l.begin() + static_cast<std::ptrdiff_t>(off + kBlock), l.begin());
    std::copy(sig.r.begin() + static_cast<std::ptrdiff_t>(off), sig.r.begin() + static_cast<std::ptrdiff_t>(off + kBlock), r.begin());
    chain->process(fx, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
    off = (off + kBlock) % sig.l.size();
  }
  report(state);
}
BENCHMARK(BM_ChainAllOn);

} // namespace
