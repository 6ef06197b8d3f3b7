// The wavetable library: a scan and build over the factory set (every folder
// walked, every WAV header read, entry 0 loaded), and a cold load of one
// 256-frame factory table from disk with all its mip levels, as the loader
// thread does it before it installs a table.
#include "engine/library/WavetableBank.h"
#include "framework/dsp/Fft.h"
#include "wavetable/FactoryShapes.h"
#include "wavetable/LibraryScan.h"
#include "wavetable/WtFiles.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void BM_LibraryScanOfTheFactorySet(benchmark::State& state) {
  const std::string dir = vxwt::findFactoryDir();
  if (dir.empty()) {
    state.SkipWithError("no factory folder");
    return;
  }
  int entries = 0;
  for (auto _ : state) {
    vxnode::WavetableBank bank(vxwt::libraryIo([&] { return dir; }, [] { return std::string(); }), false);
    bank.buildAll();
    entries = bank.count();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["tables"] = static_cast<double>(vxwt::factoryShapes().size());
}

void BM_ColdLoad256FrameTableWithAllMips(benchmark::State& state) {
  VX_fft_init();
  const std::string dir = vxwt::findFactoryDir();
  const std::string path = dir + "/Synth/70_Genesis.wav";
  for (auto _ : state) {
    std::unique_ptr<vxnode::Wavetable> t = vxwav::loadTableFile(path);
    if (!t) {
      state.SkipWithError("no factory table");
      return;
    }
    t->finalizeMips();
    benchmark::DoNotOptimize(t->data.load());
  }
}

} // namespace

BENCHMARK(BM_LibraryScanOfTheFactorySet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdLoad256FrameTableWithAllMips)->Unit(benchmark::kMillisecond);
