// Cost of the voices: one 64-frame engine sub-block with 8, 16 or 32 held
// notes of the default patch at 0, 1, 3 and 7 render workers (median and
// 99th percentile against the 1,333 us of a 64-frame block at 48 kHz), and
// the cost per voice and sample of one fully occupied voice core; and the
// default patch at 1, 8, 32 and 64 held notes on the audio thread alone, in
// nanoseconds per sounding voice and sample and in thread CPU time per block.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/PolyVoiceCore.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetUs = 1e6 * kBlock / kRate;

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_SubBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  const int before = vxpool::wanted();
  vxpool::setWorkers(workers);
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(kRate, 8192);
  std::vector<float> l(kBlock), r(kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < voices; ++k) dsp->noteOn(36 + k, 0.8f, 1);
  for (int i = 0; i < 50; ++i) dsp->renderReplace(l.data(), r.data(), kBlock);
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dsp->renderReplace(l.data(), r.data(), kBlock);
    const auto t1 = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double, std::micro>(t1 - t0).count();
    state.SetIterationTime(t * 1e-6);
    us.push_back(t);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["budget_us"] = kBudgetUs;
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_SubBlock)
    ->ArgsProduct({{8, 16, 32}, {0, 1, 3, 7}})
    ->ArgNames({"voices", "workers"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// Held notes of the default patch at engine quality High, no render workers.
// The engine holds at most 32 voices at High, so 64 held notes sound 32; the
// sounding count is printed and the per-voice figure divides by it.
void BM_HeldNotes(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int before = vxpool::wanted();
  vxpool::setWorkers(0);
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(kRate, 8192);
  std::vector<float> l(kBlock), r(kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < notes; ++k) dsp->noteOn(36 + k, 0.8f, 1);
  // Past the attack and decay, so the figure is the held sound's.
  for (int i = 0; i < 2000; ++i) dsp->renderReplace(l.data(), r.data(), kBlock);
  const int sounding = dsp->soundingVoiceCount();
  if (sounding != std::min(notes, vxnode::DspCoreRuntime::kDefaultPolyphony)) {
    state.SkipWithError("unexpected sounding voice count");
    return;
  }
  std::vector<double> cpu;
  cpu.reserve(1 << 16);
  for (auto _ : state) {
    const double c0 = threadCpuUs();
    dsp->renderReplace(l.data(), r.data(), kBlock);
    cpu.push_back(threadCpuUs() - c0);
    benchmark::DoNotOptimize(l.data());
  }
  const double samples = static_cast<double>(state.iterations()) * sounding * kBlock;
  state.counters["sounding"] = sounding;
  state.counters["per_voice_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["cpu_median_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
  state.counters["p99_of_budget_pct"] = 100.0 * percentile(cpu, 0.99) / kBudgetUs;
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_HeldNotes)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ArgName("notes")->Unit(benchmark::kMicrosecond);

void BM_VoiceSample(benchmark::State& state) {
  auto core = std::make_unique<vxnode::PolyVoiceCore>();
  core->prepare(kRate);
  constexpr int kLanes = vxnode::PolyVoiceCore::kLanes;
  const std::size_t stride = static_cast<std::size_t>(kLanes * kBlock + 16);
  std::vector<float> buf(8 * stride);
  float* out[8];
  for (int b = 0; b < 8; ++b) out[b] = buf.data() + static_cast<std::size_t>(b) * stride;
  vxnode::AudioThreadScope audio;
  for (int l = 0; l < kLanes; ++l) core->noteOnLane(l, 48 + 3 * l, 0.8f);
  for (auto _ : state) {
    core->renderPerLaneStereoPerOsc(out, kBlock);
    benchmark::DoNotOptimize(buf.data());
  }
  const double samples = static_cast<double>(state.iterations()) * kLanes * kBlock;
  // Seconds per voice-sample (printed with its SI prefix, n = nanoseconds).
  state.counters["per_voice_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_VoiceSample);

} // namespace
