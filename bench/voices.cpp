// Cost of the voices' work on the audio thread: the patch applied to one
// core and its eight lanes for a block, and a burst of 64 note-ons in one block.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kLanes = vxnode::PolyVoiceCore::kLanes;

// Patch application of one core per block: its patch owner applies the
// core-wide patch, then each of its eight sounding voices its lane patch.
void BM_PatchApplyPerCore(benchmark::State& state) {
  vxnode::DspCoreRuntime dsp;
  dsp.prepare(kRate, kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < kLanes; ++k) dsp.noteOn(48 + k, 0.8f, 1);
  std::vector<vxnode::PolyTestVoice*> lanes;
  for (int i = 0; i < kLanes; ++i) lanes.push_back(&dsp.voices().voice(i));
  for (auto _ : state) {
    lanes[0]->applyPatchCore_();
    for (vxnode::PolyTestVoice* v : lanes) {
      v->setBlockFrames(kBlock);
      v->applyPatchLane_(true);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PatchApplyPerCore);

// 64 note-ons arriving in one block (stealing beyond the 32-voice limit),
// the voices and their lanes set up; a panic between rounds is not timed.
void BM_NoteOnBurst64(benchmark::State& state) {
  vxnode::DspCoreRuntime dsp;
  dsp.prepare(kRate, kBlock);
  vxnode::AudioThreadScope audio;
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k) dsp.noteOn(36 + k, 0.8f, 1);
    state.PauseTiming();
    dsp.panic();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NoteOnBurst64);

} // namespace
