// The Lissajous pop-up's harmonic analysis, one pass per new block of the
// output: a 4,096-point block of a three-note chord with harmonics, and the
// interpretation and stabiliser step that follows it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ui/analysers/LissaAnalysis.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kN = 4096;

std::vector<float> chord(double detuneHz) {
  std::vector<float> x(kN, 0.0f);
  for (double f0 : {220.0, 277.18, 329.63})
    for (int k = 1; k <= 8; ++k)
      for (int i = 0; i < kN; ++i)
        x[static_cast<std::size_t>(i)] += static_cast<float>(0.1 / k * std::sin(2.0 * std::numbers::pi * (f0 + detuneHz) * k * i / kRate));
  return x;
}

void BM_LissaAnalysePass(benchmark::State& state) {
  const std::vector<float> left = chord(0.0), right = chord(4.0);
  vxlis::Analyser analyser;
  vxlis::Stabilizer stabilizer;
  vxlis::Reading reading;
  analyser.prepare(kN);
  const float hints[] = {220.0f, 277.18f};
  for (auto _ : state) {
    analyser.analyse(left.data(), right.data(), kRate, 4.0f, reading, hints, 2);
    stabilizer.push(vxlis::interpret(reading, kRate / kN, true, 0.0, 0.0));
    benchmark::DoNotOptimize(stabilizer.out());
  }
}
BENCHMARK(BM_LissaAnalysePass)->Unit(benchmark::kMicrosecond);

} // namespace
