// Time to declare the whole parameter set, as the instrument does while it is
// built, and to build the whole instrument object.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/Corvalith.h"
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

// The whole instrument object; its preferences, crash marker and settings go to
// a scratch folder so the benchmark leaves the user's folders alone.
void BM_ConstructInstrument(benchmark::State& state) {
  static const std::string scratch = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "corvalith-bench-XXXXXX").string();
    const char* made = ::mkdtemp(dir.data());
    return std::string(made ? made : "/tmp");
  }();
  ::setenv("HOME", scratch.c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", scratch.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
  for (auto _ : state) {
    auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    benchmark::DoNotOptimize(plug.get());
    state.PauseTiming();
    plug.reset();
    state.ResumeTiming();
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}
BENCHMARK(BM_ConstructInstrument)->Unit(benchmark::kMillisecond);

}  // namespace
