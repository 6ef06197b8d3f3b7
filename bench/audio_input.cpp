// Cost of the live input per 64-frame sub-block at 48 kHz: the input stage
// (conversion, pitch tracker, spectral features) and each processor alone,
// then the whole instrument with each "Audio In Mode" on a sung input. The
// budget of one sub-block is 1333 microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/input/AudioInputChain.h"
#include "engine/input/PhaseVocoder.h"
#include "engine/input/Psola.h"
#include "engine/input/Vocoder.h"

namespace {

// Each benchmark feeds the same synthetic voice, 64 frames at a time, to one processor or to the
// whole instrument. The signal is built once and shared, and a read position steps through it and
// wraps, so the processors keep their state across iterations and see a continuing tone.
// Processors are prepared and set before the timed loop; those that take float input get a
// converted copy there, which keeps the conversion out of the figures.
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kSignal = 48000;

// One second of a voice-like tone (six harmonics, slow vibrato), looped.
const std::vector<double>& voice() {
  // Built on the first call and then shared by reference, so no caller may change it.
  static const std::vector<double> v = [] {
    std::vector<double> x(kSignal);
    double phase = 0.0;
    for (int i = 0; i < kSignal; ++i) {
      // Summing the phase keeps the tone free of jumps while the pitch moves. The exponent swings
      // by 0.01 octave, 12 cents either way, so 196 Hz ranges from about 194.6 to 197.4 Hz.
      phase += 2.0 * std::numbers::pi * 196.0 * std::exp2(0.01 * std::sin(2.0 * std::numbers::pi * 5.0 * i / kRate)) / kRate;
      double s = 0.0;
      for (int h = 1; h <= 6; ++h) s += std::sin(h * phase) / h;
      // The harmonic weights 1 to 1/6 add up to 2.45, so the peak cannot pass 0.49.
      x[static_cast<std::size_t>(i)] = 0.2 * s;
    }
    return x;
  }();
  return v;
}

void BM_InputStageAndTracker(benchmark::State& state) {
  vxnode::AudioInputChain chain;
  chain.prepare(kRate, kBlock);
  vxnode::InputFeatures sources;
  int at = 0;
  for (auto _ : state) {
    const double* in[2] = {voice().data() + at, voice().data() + at};
    chain.beginSubBlock();
    chain.prepareInput(in, kBlock);
    // left() and right() are read back from the chain, so prepareInput has to run first on the
    // same block.
    chain.processInputForYin(chain.left(), chain.right(), kBlock, sources);
    // The position stays a multiple of 64 and wraps at 47,936: after 47,872 comes 0, so a block
    // never runs past the end of the signal.
    at = (at + kBlock) % (kSignal - kBlock);
    benchmark::DoNotOptimize(sources);
  }
}

void BM_Vocoder(benchmark::State& state) {
  vxnode::Vocoder v;
  v.prepare(kRate);
  std::vector<float> mod(kSignal), l(kBlock), r(kBlock);
  for (int i = 0; i < kSignal; ++i) mod[static_cast<std::size_t>(i)] = static_cast<float>(voice()[static_cast<std::size_t>(i)]);
  int at = 0;
  for (auto _ : state) {
    // The carrier, a sine of about 382 Hz, is written afresh on each pass because processBlock
    // works on l and r in place. This refill is inside the timed loop and counts in the result.
    for (int i = 0; i < kBlock; ++i) l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.1f * std::sin(0.05f * (at + i));
    v.processBlock(mod.data() + at, mod.data() + at, l.data(), r.data(), kBlock);
    at = (at + kBlock) % (kSignal - kBlock);
    benchmark::DoNotOptimize(l.data());
  }
}

void BM_Psola(benchmark::State& state) {
  vxnode::Psola p;
  p.prepare(kRate);
  // No tracker runs here, so period and voicing are given by hand: 48000 / 196 is about 244.9
  // samples, the tone's centre pitch without its vibrato.
  p.setPeriod(static_cast<float>(kRate / 196.0));
  p.setVoiced(true);
  p.setRatio(1.25f);
  std::vector<float> in(kSignal), out(kBlock);
  for (int i = 0; i < kSignal; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>(voice()[static_cast<std::size_t>(i)]);
  int at = 0;
  for (auto _ : state) {
    p.process(in.data() + at, out.data(), kBlock);
    at = (at + kBlock) % (kSignal - kBlock);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PhaseVocoder(benchmark::State& state) {
  vxnode::PhaseVocoder pv;
  pv.prepare(kRate);
  // The argument is in semitones: 0 gives a ratio of 1, 5 about 1.335 and -5 about 0.749.
  pv.setRatio(static_cast<float>(std::exp2(state.range(0) / 12.0)));
  pv.setFormant(3.0f);
  std::vector<float> in(kSignal), out(kBlock);
  for (int i = 0; i < kSignal; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>(voice()[static_cast<std::size_t>(i)]);
  int at = 0;
  for (auto _ : state) {
    pv.process(in.data() + at, out.data(), kBlock);
    at = (at + kBlock) % (kSignal - kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(state.range(0) == 0 ? "plain" : state.range(0) > 0 ? "peak-locked up" : "resampled down");
}

// The whole instrument, no keys held, the input in the given mode.
void BM_InstrumentInputMode(benchmark::State& state) {
  auto plug = benchsupport::makeInstrument(kRate, kBlock);
  plug->SetChannelConnections(iplug::kInput, 0, 2, true);
  plug->GetParam(vxnode::pid::kAudioIn)->Set(1.0);
  plug->GetParam(vxnode::pid::kAudioInMode)->Set(static_cast<double>(state.range(0)));
  std::vector<double> outL(kBlock), outR(kBlock);
  int at = 0;
  for (auto _ : state) {
    // The cast only fits ProcessBlock's signature; the instrument must leave its input unwritten,
    // as the other benchmarks read the same buffer.
    double* in[2] = {const_cast<double*>(voice().data()) + at, const_cast<double*>(voice().data()) + at};
    double* out[2] = {outL.data(), outR.data()};
    plug->ProcessBlock(in, out, kBlock);
    at = (at + kBlock) % (kSignal - kBlock);
  }
  std::string label;
  plug->GetParam(vxnode::pid::kAudioInMode)->GetDisplay(label);
  state.SetLabel(label);
}

BENCHMARK(BM_InputStageAndTracker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vocoder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Psola)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhaseVocoder)->Arg(0)->Arg(5)->Arg(-5)->Unit(benchmark::kMicrosecond);
// DenseRange includes both ends, so this makes nine rows, modes 0 to 8.
BENCHMARK(BM_InstrumentInputMode)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

} // namespace
