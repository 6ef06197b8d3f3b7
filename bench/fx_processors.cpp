// Cost of the effect processors at 48 kHz in 64-frame blocks: each slot alone
// with settings that make it work (nanoseconds per stereo sample, and the
// share of a 64-frame block's real-time budget as "budget%"), and every slot
// of the dynamics, EQ, colour and stereo families in series.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/fx/AutoWah.h"
#include "engine/fx/Bitcrush.h"
#include "engine/fx/CompressorSlot.h"
#include "engine/fx/DistortionSlot.h"
#include "engine/fx/EqSlot.h"
#include "engine/fx/FxChain.h"
#include "engine/fx/FilterFx.h"
#include "engine/fx/Gate.h"
#include "engine/fx/Limiter.h"
#include "engine/fx/StereoTool.h"
#include "engine/fx/TransientShaper.h"

namespace {

using namespace vxnode;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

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

// Settings that switch every processor of this family on and working.
FxParams busyParams() {
  FxParams fx;
  for (int b = 0; b < 8; ++b) {
    fx.eqBandOn[b] = 1;
    fx.eqBandType[b] = b % 7;
    fx.eqBandGainDb[b] = (b % 2 ? 6.0f : -6.0f);
    fx.eqBandSlope[b] = 1;
  }
  fx.eqTiltDb = 3.0f;
  fx.eqAutoGain = 1;
  fx.distMix = 1.0f;
  fx.distDrive = 0.5f;
  fx.distOversample = 1;
  fx.distToneHz = 9000.0f;
  fx.distFilter = 1;
  fx.compAmount = 1.0f;
  fx.compThresholdDb = -24.0f;
  fx.compLookaheadMs = 2.0f;
  fx.gateMix = 1.0f;
  fx.gateThresholdDb = -60.0f;
  fx.tsMix = 1.0f;
  fx.tsAttack = 0.5f;
  fx.wahMix = 1.0f;
  fx.fltFxMix = 1.0f;
  fx.fltFxDrive = 6.0f;
  fx.fltFxResonance = 0.5f;
  fx.crushMix = 1.0f;
  fx.crushRate = 0.3f;
  fx.crushBits = 0.5f;
  fx.crushAa = 1;
  fx.stMix = 1.0f;
  fx.stWidth = 1.4f;
  fx.stBassMonoHz = 120.0f;
  fx.limMix = 1.0f;
  fx.limCeilingDb = -3.0f;
  return fx;
}

struct Rig {
  FxParams fx = busyParams();
  std::unique_ptr<EqSlot> eq = std::make_unique<EqSlot>();
  std::unique_ptr<DistortionSlot> dist = std::make_unique<DistortionSlot>();
  std::unique_ptr<CompressorSlot> comp = std::make_unique<CompressorSlot>();
  std::unique_ptr<Limiter> lim = std::make_unique<Limiter>();
  std::unique_ptr<Gate> gate = std::make_unique<Gate>();
  std::unique_ptr<TransientShaper> ts = std::make_unique<TransientShaper>();
  std::unique_ptr<AutoWah> wah = std::make_unique<AutoWah>();
  std::unique_ptr<FilterFx> flt = std::make_unique<FilterFx>();
  std::unique_ptr<Bitcrush> crush = std::make_unique<Bitcrush>();
  std::unique_ptr<StereoTool> st = std::make_unique<StereoTool>();
  Rig() {
    eq->prepare(kRate);
    dist->prepare(kRate);
    comp->prepare(kRate);
    lim->prepare(kRate);
    gate->prepare(kRate);
    ts->prepare(kRate);
    wah->prepare(kRate);
    flt->prepare(kRate, 8192);
    crush->prepare(kRate);
    st->width = fx.stWidth;
    st->mix = 1.0f;
    st->setBassMonoHz(fx.stBassMonoHz);
    st->prepare(kRate);
  }
  void run(int which, float* l, float* r) {
    const FxSlotContext ctx{};
    switch (which) {
    case 0: eq->process(fx, ctx, l, r, kBlock); break;
    case 1: dist->process(fx, ctx, l, r, kBlock); break;
    case 2: comp->process(fx, ctx, l, r, kBlock); break;
    case 3: lim->processSlot(fx, ctx, l, r, kBlock); break;
    case 4: gate->processSlot(fx, ctx, l, r, kBlock); break;
    case 5: ts->processSlot(fx, ctx, l, r, kBlock); break;
    case 6: wah->processSlot(fx, ctx, l, r, kBlock); break;
    case 7: flt->processSlot(fx, ctx, l, r, kBlock); break;
    case 8: crush->processSlot(fx, ctx, l, r, kBlock); break;
    case 9: st->processChunk_(l, r, kBlock); break;
    default: break;
    }
  }
};

constexpr const char* kNames[] = {"EQ8", "Distortion2x", "Compressor", "Limiter", "Gate", "Transient",
                                  "AutoWah", "FilterFx", "Bitcrush", "StereoTool"};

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
  state.SetLabel(kNames[which]);
  runSlot(state, rig, which);
}
BENCHMARK(BM_Slot)->DenseRange(0, 9);

// The filter slot as the peers' filters work: undriven, so not oversampled.
void BM_FilterSlotUndriven(benchmark::State& state) {
  Rig rig;
  rig.fx.fltFxDrive = 0.0f;
  runSlot(state, rig, 7);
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
    for (int w = 0; w < 10; ++w) rig.run(w, l.data(), r.data());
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
