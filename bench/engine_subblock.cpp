// Cost of the engine's audio path: one idle 64-frame sub-block through the
// block entry, one rendering sub-block, and a full event ring drained.
#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"

namespace {

// Runs the engine front without a plug-in around it: the class here answers its questions with
// fixed 48 kHz stereo settings and a parameter table that is zero but for pitch bend range and
// voice count. A rig joins that host to a fresh runtime and 64-frame buffers, and resets the front
// before the first block. Two benchmarks time whole blocks through the rig; the third bypasses the
// front and queues events on the runtime directly.
class BenchHost final : public vxnode::FrontHost {
public:
  BenchHost() {
    params.fill(0.0);
    params[vxnode::pid::kPitchBendUp] = 2;
    params[vxnode::pid::kPitchBendDown] = 2;
    params[vxnode::pid::kMaxVoices] = 32;
  }
  double sampleRate() const override { return 48000.0; }
  int declaredInputs() const override { return 2; }
  int declaredOutputs() const override { return 2; }
  int inputChannelsConnected() const override { return 2; }
  double paramValue(int index) const override { return params[static_cast<std::size_t>(index)]; }
  void readTransport(vxnode::HostTransport& t) const override { t = vxnode::HostTransport{}; }
  void sendMidi(const iplug::IMidiMsg&) override {}
  std::array<double, vxnode::pid::kNumParams> params{};
};

struct BenchRig {
  BenchRig() { front.onReset(host); }
  // n may not exceed 64, the length of the four buffers.
  void block(int n) {
    double* outs[2] = {l.data(), r.data()};
    double* ins[2] = {il.data(), ir.data()};
    front.processBlock(host, ins, outs, n);
  }
  BenchHost host;
  std::unique_ptr<vxnode::DspCoreRuntime> dsp = std::make_unique<vxnode::DspCoreRuntime>();
  // Holds on to the runtime, so dsp must stay declared above it.
  vxnode::EngineFront front{*dsp};
  std::vector<double> l = std::vector<double>(64), r = std::vector<double>(64);
  std::vector<double> il = std::vector<double>(64), ir = std::vector<double>(64);
};

void BM_IdleSubBlock(benchmark::State& state) {
  BenchRig rig;
  for (int i = 0; i < 200; ++i) rig.block(64); // reach the idle state
  if (!rig.front.idle()) state.SkipWithError("engine did not go idle");
  for (auto _ : state) {
    rig.block(64);
    benchmark::DoNotOptimize(rig.l.data());
  }
}
BENCHMARK(BM_IdleSubBlock);

void BM_RenderingSubBlock(benchmark::State& state) {
  BenchRig rig;
  for (auto _ : state) {
    // No note is held, so waking before each block keeps the engine from settling into the idle
    // path.
    rig.front.wake();
    rig.block(64);
    benchmark::DoNotOptimize(rig.l.data());
  }
}
BENCHMARK(BM_RenderingSubBlock);

void BM_Drain512Events(benchmark::State& state) {
  BenchRig rig;
  vxnode::AudioThreadScope audio;
  for (auto _ : state) {
    state.PauseTiming();
    // Fill the ring to its limit with pedal events at spread offsets.
    for (int i = 0; i < 510; ++i) {
      rig.dsp->setMidiEventOffset(i % 64);
      // Odd i alternates the soft pedal (1 off, 3 on); even i changes sustain every second event
      // (0 and 2 off, 4 and 6 on).
      if (i % 2)
        rig.dsp->setSoftPedal(i & 2);
      else
        rig.dsp->setSustainPedal(i & 4, vxnode::DspCoreRuntime::kTargetSampler);
    }
    rig.dsp->setMidiEventOffset(-1);
    state.ResumeTiming();
    rig.dsp->drainEventQueueUpTo_(std::numeric_limits<int>::max());
  }
  // 510 must match the fill loop's count.
  state.SetItemsProcessed(state.iterations() * 510);
}
BENCHMARK(BM_Drain512Events);

} // namespace
