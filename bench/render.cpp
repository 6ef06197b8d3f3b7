// The whole render of one 64-frame sub-block at 48 kHz with 32 held voices of
// the default patch, through the instrument's block entry, with the effect
// chains asleep (nothing routed) and awake (every source and the master
// routed through a slot), and eight voices with a hard-driven oscillator
// shaper at each "Oversample" factor. The counter budget_share is the time as
// a share of the sub-block's 1,333 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "engine/fx/FxChain.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 64;
constexpr double kBudgetSeconds = kFrames / kRate;
constexpr int kVoices = 32;
constexpr int kFirstNote = 36;
constexpr int kChorusMixParam = 103;
constexpr int kOversampleParam = 216; // 0 1x, 1 2x, 2 4x, 3 8x
constexpr int kOsc1ShapeParam = 116;  // 1 "Clip", 4 "FM"
constexpr int kOsc1ShapeAmtParam = 117;
constexpr int kShaperVoices = 8;

struct RenderRig {
  explicit RenderRig(int voices = kVoices, int oversample = -1, int shape = 1) : held(voices) {
    if (oversample >= 0) {
      set(kOversampleParam, oversample);
      set(kOsc1ShapeParam, shape);
      set(kOsc1ShapeAmtParam, 1.0);
    }
    for (int v = 0; v < voices; ++v) plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(kFirstNote + v), 100));
  }
  void set(int index, double value) {
    plug->GetParam(index)->Set(value);
    plug->OnParamChange(index);
  }
  void block() {
    iplug::sample* ins[2] = {il.data(), ir.data()};
    iplug::sample* outs[2] = {l.data(), r.data()};
    plug->ProcessBlock(ins, outs, kFrames);
  }
  // Every voice-side source and the master sum run a chain with the chorus
  // slot audible (its processor passes the signal through).
  void wakeChains() {
    plug->GetParam(kChorusMixParam)->Set(1.0);
    auto& p = plug->dsp().params();
    for (auto& row : p.fxSrcEnable) row[vxnode::FxChain::kSlotChorus] = 1;
    p.fxMasterEnable[vxnode::FxChain::kSlotChorus] = 1;
  }
  int held;
  std::unique_ptr<Corvalith> plug = benchsupport::makeInstrument(kRate, kFrames);
  std::vector<iplug::sample> l = std::vector<iplug::sample>(kFrames), r = std::vector<iplug::sample>(kFrames);
  std::vector<iplug::sample> il = std::vector<iplug::sample>(kFrames), ir = std::vector<iplug::sample>(kFrames);
};

void runSubBlocks(benchmark::State& state, RenderRig& rig) {
  for (int i = 0; i < 100; ++i) rig.block(); // past the attacks
  double seconds = 0.0;
  std::int64_t count = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rig.block();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++count;
    benchmark::DoNotOptimize(rig.l.data());
  }
  state.counters["budget_share"] = count > 0 ? seconds / static_cast<double>(count) / kBudgetSeconds : 0.0;
  state.counters["voices"] = rig.plug->dsp().voices().anyActive() ? rig.held : 0;
}

// Eight voices of the default patch with "OSC1 Shape" on "Clip" or "FM" at
// full amount, at 1x, 2x, 4x and 8x: what each oversampling factor costs.
void BM_SubBlock8VoicesShaperOversample(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  RenderRig rig(kShaperVoices, static_cast<int>(state.range(0)), shape);
  runSubBlocks(state, rig);
  state.SetLabel(std::string(shape == 4 ? "FM " : "Clip ") + std::to_string(1 << state.range(0)) + "x");
}
BENCHMARK(BM_SubBlock8VoicesShaperOversample)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

void BM_SubBlock32VoicesChainsAsleep(benchmark::State& state) {
  RenderRig rig;
  runSubBlocks(state, rig);
}
BENCHMARK(BM_SubBlock32VoicesChainsAsleep)->Unit(benchmark::kMicrosecond);

void BM_SubBlock32VoicesChainsAwake(benchmark::State& state) {
  RenderRig rig;
  rig.wakeChains();
  runSubBlocks(state, rig);
}
BENCHMARK(BM_SubBlock32VoicesChainsAwake)->Unit(benchmark::kMicrosecond);

} // namespace
