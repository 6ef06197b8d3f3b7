// Building a whole 256-frame wavetable: spectra, then all 19 mip levels, on
// one thread (the loader's work when a table is committed).
#include "engine/osc/Wavetable.h"
#include "framework/dsp/Fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 256;

// Frame 0 is a pure sine; each later frame adds more of a rising ramp, weighted f / 256, so frame
// 128 carries half of it. The frames therefore all differ, and the ramp's jump at the wrap brings
// in high harmonics.
std::vector<vxnode::Wavetable::Frame> sweptFrames() {
  std::vector<vxnode::Wavetable::Frame> frames(kFrames);
  for (int f = 0; f < kFrames; ++f)
    for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i) {
      const float ph = static_cast<float>(i) / vxnode::Wavetable::kFrameLength;
      frames[f][i] = std::sin(6.2831853f * ph) + (f / 256.0f) * (2.0f * ph - 1.0f);
    }
  return frames;
}

// The table is constructed inside the loop, so its storage is set up and released within the timed
// work.
void BM_BuildAllMipLevels256Frames(benchmark::State& state) {
  VX_fft_init();
  const auto frames = sweptFrames();
  for (auto _ : state) {
    vxnode::Wavetable table;
    table.buildFromSeeds(frames, vxnode::Wavetable::kDefaultMaxHarmonics, false);
    table.finalizeMips();
    benchmark::DoNotOptimize(table.data.load());
  }
  // Reports throughput in frames, 256 for each iteration.
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// One table outlives all iterations, so from the second on each build meets a table already
// filled.
void BM_RebuildIntoExistingStorage256Frames(benchmark::State& state) {
  VX_fft_init();
  const auto frames = sweptFrames();
  vxnode::Wavetable table;
  for (auto _ : state) {
    table.buildFromSeeds(frames, vxnode::Wavetable::kDefaultMaxHarmonics, false);
    table.finalizeMips();
    benchmark::DoNotOptimize(table.data.load());
  }
}

BENCHMARK(BM_BuildAllMipLevels256Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildIntoExistingStorage256Frames)->Unit(benchmark::kMillisecond);

} // namespace
