// The sampler's tools on a 60 s stereo sample at 48 kHz: transient detection
// alone, a whole slicing by transients (mono mix, detection, tail trims), the
// tempo estimate, and one destructive edit through the instrument (its
// history entry, the edit and the rebuilt zone) on a loader thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "engine/sampler/SampleEdit.h"
#include "engine/sampler/Slicing.h"
#include "engine/sampler/Transients.h"

namespace {

// Times four jobs on one shared, repeatable signal that is built on first use and kept for the
// whole process. Three benchmarks mix it to mono and call the analysis functions directly. The
// fourth copies it into an instrument, asks for an edit and polls a counter until that edit is
// done. Each also reports a result of its work as a counter beside the time.
constexpr double kRate = 48000.0;
constexpr int kFrames = 60 * 48000;

// A drum-like loop: a hit every 250 ms over quiet noise, one channel each.
const std::vector<float>& channel(int which) {
  // Kept across calls because the benchmark library may enter a function several times while it
  // settles the iteration count.
  static std::vector<float> ch[2];
  auto& v = ch[which];
  if (v.empty()) {
    v.resize(kFrames);
    // Fixed seeds, 17 and 18, make the channels differ from each other yet repeat on every run.
    std::uint32_t seed = 17u + static_cast<std::uint32_t>(which);
    for (int i = 0; i < kFrames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed, scaled to the range from -1 up to but not including 1.
      const float n = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
      const int since = i % 12000;
      // The noise peaks at 0.71 on a hit and falls to about 0.27 after 400 frames.
      v[static_cast<std::size_t>(i)] = n * (0.01f + 0.7f * std::exp(-since / 400.0f));
    }
  }
  return v;
}

std::vector<float> mono() {
  const auto& l = channel(0);
  const auto& r = channel(1);
  std::vector<float> x(l.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (l[i] + r[i]) * 0.5f;
  return x;
}

void BM_DetectTransients60sStereo(benchmark::State& state) {
  const std::vector<float> x = mono();
  std::vector<std::int32_t> cuts;
  for (auto _ : state) {
    vxnode::detectTransients(x.data(), kFrames, kRate, 0.5f, cuts, 50.0f);
    benchmark::DoNotOptimize(cuts.data());
  }
  state.counters["onsets"] = static_cast<double>(cuts.size() - 1);
}
BENCHMARK(BM_DetectTransients60sStereo)->Unit(benchmark::kMillisecond);

void BM_SliceByTransients60sStereo(benchmark::State& state) {
  // Both channels are filled here so that the first timed pass doesn't pay for generating them.
  channel(0);
  channel(1);
  std::size_t slices = 0;
  for (auto _ : state) {
    // Mixed inside the loop, so its allocation and cost count towards the time.
    const std::vector<float> x = mono();
    const auto p = vxnode::planSlices(x.data(), kFrames, kRate, 0.5f, 50.0f, vxnode::ChopPlan{}, 1u);
    slices = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["slices"] = static_cast<double>(slices);
}
BENCHMARK(BM_SliceByTransients60sStereo)->Unit(benchmark::kMillisecond);

void BM_EstimateTempo60sStereo(benchmark::State& state) {
  const std::vector<float> x = mono();
  double bpm = 0.0;
  for (auto _ : state) {
    bpm = vxnode::estimateTempo(x.data(), kFrames, kRate, nullptr);
    benchmark::DoNotOptimize(bpm);
  }
  state.counters["bpm"] = bpm;
}
BENCHMARK(BM_EstimateTempo60sStereo)->Unit(benchmark::kMillisecond);

void BM_SampleEditWithHistory60sStereo(benchmark::State& state) {
  auto plug = benchsupport::makeInstrument(kRate, 64);
  {
    auto& book = vxtest::samplerBook(*plug);
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.sourceLeft = channel(0);
    book.sourceRight = channel(1);
    book.sourceRate = kRate;
  }
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  plug->dsp().samplerLayer().addZone(channel(0), channel(1), a);
  int sign = 1;
  for (auto _ : state) {
    // Read before the edit is requested: if read after, a quick edit could already be counted and
    // the wait below would not end.
    const std::uint32_t done = plug->sampler().samplerEditsDone();
    plug->applySamplerEdit(vxnode::smpedit::kGain, 0.5 * sign, 0.0);
    // Alternating +0.5 and -0.5 keeps the requested gains from piling up in one direction.
    sign = -sign;
    while (plug->sampler().samplerEditsDone() == done) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  while (plug->loadersInFlight().load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.counters["history"] = static_cast<double>(plug->sampler().smpUndoDepth());
}
// A fixed count makes the number of edits, and so the history asked for, independent of machine
// speed.
BENCHMARK(BM_SampleEditWithHistory60sStereo)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
