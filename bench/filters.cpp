// Cost of the voice filters in the voice core's filter stage, in nanoseconds
// per lane-sample (one voice for one sample): each of the 25 models alone on
// one filter and one source group at the base rate and 2x oversampled, and the
// whole stage with three filters in serial over all four groups at 2x.
#include "engine/filters/PolyFilterStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using vxnode::PolyFilterStage;
using vxsimd::F8;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kLanes = 8;

struct Rig {
  std::unique_ptr<PolyFilterStage> st = std::make_unique<PolyFilterStage>();
  std::uint8_t sounding[kLanes] = {1, 1, 1, 1, 1, 1, 1, 1};
  F8 noise[kBlock];

  Rig() {
    st->links.laneSounding = sounding;
    st->prepare(kRate);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (F8& v : noise) v = F8::set(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
  }
  void bindAll(bool f1, bool f2, bool f3, int groups) {
    std::fill(std::begin(sounding), std::end(sounding), 0);
    for (int g = 0; g < PolyFilterStage::kGroups; ++g) {
      const bool on = g < groups;
      const bool b[3] = {on && f1, on && f2, on && f3};
      st->requestGroupBinds(g, b);
    }
    std::fill(std::begin(sounding), std::end(sounding), 1);
  }
  void tune(int f, float cutoff, float q, float drive) {
    for (int l = 0; l < kLanes; ++l) {
      st->cutTargetL[f][l] = st->cutTargetR[f][l] = cutoff * (1.0f + 0.1f * l);
      st->resTarget[f][l] = q;
      st->driveTarget[f][l] = drive;
    }
    st->baseCutTarget[f] = cutoff;
    for (int l = 0; l < kLanes; ++l) st->noteStartLane(l, false, false, true);
  }
  // One block as the core renders it: the idle probe armed at its start.
  void block() {
    st->beginBlock();
    for (int n = 0; n < kBlock; ++n) {
      F8 l[4] = {noise[n], noise[(n + 7) % kBlock], noise[(n + 13) % kBlock], noise[(n + 29) % kBlock]};
      F8 r[4] = {l[1], l[2], l[3], l[0]};
      st->tickFilterSmoothing_();
      st->tickStage(l, r, false);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
    st->endBlock();
  }
};

void setLaneSampleCounter(benchmark::State& state, int voicesPerTick) {
  state.counters["ns_per_lane_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock * voicesPerTick,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One model on filter 1, source group 1 only; range(0) the model id, range(1) 1 for the base rate, 2 for 2x.
void BM_Model(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const bool base = state.range(1) == 1;
  Rig rig;
  rig.bindAll(true, false, false, 1);
  rig.st->setFilterModel(0, model);
  rig.st->setFilterMode(0, 0);
  rig.st->applyLin1x_(0, base);
  rig.st->switchXfadeLeft[0] = 0;
  rig.tune(0, 800.0f, 4.0f, 0.3f);
  rig.block();
  state.SetLabel(vxnode::kFilterModelLabels[model]);
  for (auto _ : state) rig.block();
  setLaneSampleCounter(state, kLanes);
}

// Three filters in serial at 2x over all four source groups, with drive.
void BM_StageThreeSerial2x(benchmark::State& state) {
  Rig rig;
  rig.bindAll(true, true, true, 4);
  const int models[3] = {vxnode::kFltSvf, vxnode::kFltLadder, vxnode::kFltFormant};
  for (int f = 0; f < 3; ++f) {
    rig.st->setFilterActive(f, true);
    rig.st->filterLevel[f] = 1.0f;
    rig.st->setFilterModel(f, models[f]);
    rig.st->setFilterMode(f, 0);
    rig.tune(f, 600.0f + 500.0f * f, 4.0f, 0.3f);
  }
  rig.st->updateLin1xAll_();
  for (int f = 0; f < 3; ++f) rig.st->switchXfadeLeft[f] = 0;
  rig.block();
  for (auto _ : state) rig.block();
  setLaneSampleCounter(state, kLanes);
}

void modelArgs(benchmark::internal::Benchmark* b) {
  for (int m = 0; m < vxnode::kFilterModelCount; ++m)
    for (int rate : {1, 2}) b->Args({m, rate});
}

} // namespace

BENCHMARK(BM_Model)->Apply(modelArgs)->ArgNames({"model", "rate"});
BENCHMARK(BM_StageThreeSerial2x);
