// Cost of one typed entry through the shared parser, on the kinds of parameter
// that cost most: a continuous one searched through its display, and the wave
// selector whose 2048 values are enumerated.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/plugin/IParam.h"
#include "params/ParamSet.h"

namespace {

struct DeclaredSet {
  DeclaredSet() {
    for (int i = 0; i < vxparams::kNumParams; ++i) recs.push_back(std::make_unique<iplug::IParam>());
    vxparams::ParamTable table([this](int i) { return recs[static_cast<std::size_t>(i)].get(); },
                               vxparams::kNumParams);
    vxparams::declareAll(table);
    vxparams::finishDeclarations(table);
  }
  std::vector<std::unique_ptr<iplug::IParam>> recs;
};

const iplug::IParam& param(int idx) {
  static const DeclaredSet set;
  return *set.recs[static_cast<std::size_t>(idx)];
}

constexpr int kAmpRelease = 6;
constexpr int kVolume = 2;
constexpr int kWaveform = 1;
constexpr int kEnv4Level = 520;

void BM_ParseTimeWithUnit(benchmark::State& state) {
  const iplug::IParam& p = param(kAmpRelease);
  for (auto _ : state) benchmark::DoNotOptimize(p.StringToValue("0,25 sec"));
}
BENCHMARK(BM_ParseTimeWithUnit);

void BM_ParseVolumeDb(benchmark::State& state) {
  const iplug::IParam& p = param(kVolume);
  for (auto _ : state) benchmark::DoNotOptimize(p.StringToValue("-6.0 dB"));
}
BENCHMARK(BM_ParseVolumeDb);

void BM_ParseBareNumber(benchmark::State& state) {
  const iplug::IParam& p = param(kEnv4Level);
  for (auto _ : state) benchmark::DoNotOptimize(p.StringToValue("70"));
}
BENCHMARK(BM_ParseBareNumber);

// The worst case: no label matches, so all 2048 wave slots are shown and compared.
void BM_ParseWaveSelectorMiss(benchmark::State& state) {
  const iplug::IParam& p = param(kWaveform);
  for (auto _ : state) benchmark::DoNotOptimize(p.StringToValue("no such wave"));
}
BENCHMARK(BM_ParseWaveSelectorMiss);

}  // namespace
