// Time to declare the whole parameter set, as the instrument does while it is built.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/plugin/IParam.h"
#include "params/ParamSet.h"

namespace {

using Records = std::vector<std::unique_ptr<iplug::IParam>>;

Records freshRecords() {
  Records recs;
  recs.reserve(vxparams::kNumParams);
  for (int i = 0; i < vxparams::kNumParams; ++i) recs.push_back(std::make_unique<iplug::IParam>());
  return recs;
}

// declareAll and the finishing steps over fresh records; making the records is not timed.
void BM_DeclareAllParams(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Records recs = freshRecords();
    vxparams::ParamTable table([&recs](int i) { return recs[static_cast<std::size_t>(i)].get(); },
                               vxparams::kNumParams);
    state.ResumeTiming();
    vxparams::declareAll(table);
    vxparams::finishDeclarations(table);
    benchmark::DoNotOptimize(recs.data());
    state.PauseTiming();
    recs.clear();
    state.ResumeTiming();
  }
  state.counters["params"] = vxparams::kNumParams;
}
BENCHMARK(BM_DeclareAllParams)->Unit(benchmark::kMillisecond);

}  // namespace
