// Program presets: saving the current sound, loading a preset without
// samples, and the step to the next preset while audio runs, from the
// request until the new sound is heard again after the fade.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Scratch {
  std::string dir;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalith-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::unique_ptr<Corvalith> makePlug() {
  auto plug = benchsupport::makeInstrument(kRate, kBlock);
  plug->setQuietLoad(true);
  return plug;
}

// Two presets that differ in a few values.
std::vector<std::string> twoPresets(Corvalith& plug, const std::string& dir) {
  std::vector<std::string> paths;
  for (double cutoff : {800.0, 5000.0}) {
    plug.GetParam(22)->Set(cutoff);
    plug.OnParamChange(22);
    paths.push_back(dir + "/P" + std::to_string(paths.size()) + ".vxwp");
    plug.saveVxwpFile(paths.back().c_str());
  }
  return paths;
}

void PresetSave(benchmark::State& state) {
  Scratch s;
  auto plug = makePlug();
  const std::string path = s.dir + "/Save.vxwp";
  for (auto _ : state) benchmark::DoNotOptimize(plug->saveVxwpFile(path.c_str()));
}
BENCHMARK(PresetSave)->Unit(benchmark::kMillisecond);

void PresetLoadNoSamples(benchmark::State& state) {
  Scratch s;
  auto plug = makePlug();
  const auto paths = twoPresets(*plug, s.dir);
  std::size_t i = 0;
  for (auto _ : state)
    if (!plug->loadVxwpFile(paths[i++ & 1].c_str())) state.SkipWithError(plug->lastLoadError().c_str());
}
BENCHMARK(PresetLoadNoSamples)->Unit(benchmark::kMillisecond);

// The audio runs in real time on its own thread with a held chord; a step is
// timed from the request to the first audible block after the silent hold.
void PresetStepWithFade(benchmark::State& state) {
  Scratch s;
  auto plug = makePlug();
  const auto paths = twoPresets(*plug, s.dir);
  std::atomic<bool> run{true};
  std::atomic<std::uint64_t> silentBlocks{0}, soundAfterSilence{0};
  std::thread audio([&] {
    std::vector<double> l(kBlock), r(kBlock);
    iplug::sample* outs[2] = {l.data(), r.data()};
    for (int note : {48, 55, 60}) plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(note), 100));
    auto next = std::chrono::steady_clock::now();
    bool wasSilent = false;
    while (run.load(std::memory_order_acquire)) {
      plug->ProcessBlock(nullptr, outs, kBlock);
      bool silent = true;
      for (double v : l) silent = silent && v == 0.0;
      if (silent) silentBlocks.fetch_add(1);
      if (wasSilent && !silent) soundAfterSilence.fetch_add(1);
      wasSilent = silent;
      next += std::chrono::microseconds(static_cast<long long>(kBlock * 1e6 / kRate));
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint64_t heard = soundAfterSilence.load();
    const auto t0 = std::chrono::steady_clock::now();
    plug->requestPresetLoad(Corvalith::kPresetKindFile, paths[i++ & 1].c_str(), "Next");
    while (soundAfterSilence.load() == heard) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    // Let the fade-in finish before the next step.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  run.store(false);
  audio.join();
}
BENCHMARK(PresetStepWithFade)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
