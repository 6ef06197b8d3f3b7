// The oscillators of one voice core, eight lanes sounding, per 8-lane tick:
// one oscillator without unison, three oscillators of 16 sub-voices on the
// fast lane loop and on the general loop, a 64-grain cloud and the shaper at
// 8x. The core benchmarks run the whole tick (filters, envelopes, amplifier);
// "core, oscillators silent" is that rest alone, to subtract.
#include "engine/osc/GrainVoice.h"
#include "engine/osc/OscShaper.h"
#include "engine/osc/Wavetable.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::PolyVoiceCore;

constexpr int kBlock = 64;
constexpr int kLanes = 8;

using CorePtr = vxnode::PolyVoiceCorePtr;

CorePtr makeCore() {
  CorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(48000.0);
  return core;
}

// Built on first use and then kept until the process ends, so the raw level pointers voicedCore()
// takes from it stay valid for every core.
const vxnode::Wavetable& table() {
  static const std::unique_ptr<vxnode::Wavetable> t = [] {
    auto w = std::make_unique<vxnode::Wavetable>();
    std::vector<vxnode::Wavetable::Frame> frames(8);
    for (int f = 0; f < 8; ++f)
      for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i) {
        const float x = static_cast<float>(i) / vxnode::Wavetable::kFrameLength;
        // Frame f holds f + 1 sine cycles fading linearly to zero, so the frames differ in
        // harmonics. In frame 0, x = 0.25 gives 1.0 * 0.75 = 0.75.
        frames[static_cast<size_t>(f)][static_cast<size_t>(i)] = std::sin(6.2831853f * x * static_cast<float>(f + 1)) * (1.0f - x);
      }
    w->buildFromSeeds(frames, 1023, false);
    w->finalizeMips();
    return w;
  }();
  return *t;
}

// Builds a core with a note on each of the eight lanes. All three oscillators get the table and
// the sub-voice count; those from index oscs upward are only muted by a zero gain, so oscs = 1
// gives gains of 0.5, 0 and 0. The mask picks which shortcuts the oscillator code may take.
CorePtr voicedCore(int oscs, int voices, std::uint8_t mask) {
  CorePtr core = makeCore();
  const auto& t = table();
  const float* ptrs[vxnode::Wavetable::kLevels];
  int lens[vxnode::Wavetable::kLevels];
  for (int L = 0; L < vxnode::Wavetable::kLevels; ++L) {
    // Each level is passed as a pointer to its first frame plus its own length; the frame count
    // goes along separately.
    ptrs[L] = t.levelFrame(L, 0);
    lens[L] = vxnode::Wavetable::levelLength(L);
  }
  for (int o = 0; o < 3; ++o) {
    core->setOscMipTable(o, ptrs, lens, vxnode::Wavetable::kLevels, vxnode::Wavetable::kFrameLength, t.frameCount, 1023);
    core->setOscGain(o, o < oscs ? 0.5f : 0.0f);
    for (int l = 0; l < kLanes; ++l) {
      core->osc.uniVoices[l][o] = voices;
      core->osc.uniDetuneCents[l][o] = 20.0f;
      core->osc.wtPos[l][o] = 0.3f;
    }
  }
  core->osc.shortcutMask = mask;
  // Notes 40, 45 and so on up to 75, so no two lanes run at the same pitch.
  for (int l = 0; l < kLanes; ++l) core->noteOnLane(l, 40 + 5 * l, 0.9f);
  return core;
}

// Times blocks of 64 ticks on a core that is already playing. Each of the eight output buffers
// holds 64 samples for all eight lanes, 512 floats.
void runCore(benchmark::State& state, PolyVoiceCore& core) {
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(static_cast<size_t>(kBlock) * kLanes, 0.0f);
    ptrs[b] = bufs[b].data();
  }
  // Eight blocks are 512 ticks, about 10.7 ms at 48 kHz, and are left out of the timing.
  for (int i = 0; i < 8; ++i) core.renderPerLaneStereoPerOsc(ptrs, kBlock); // past the note starts
  for (auto _ : state) {
    core.renderPerLaneStereoPerOsc(ptrs, kBlock);
    benchmark::DoNotOptimize(bufs[0].data());
  }
  // The rate flag divides the tick count by the elapsed time and the invert flag turns that over
  // into time per tick. A thousand iterations count as 64,000 ticks, each covering all eight
  // lanes.
  state.counters["ns_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlock), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CoreOscillatorsSilent(benchmark::State& state) {
  CorePtr core = voicedCore(0, 1, CoreOscState::kShortcutAll);
  runCore(state, *core);
}

// Differs from the silent core only in the first oscillator's gain, so subtracting that result
// leaves the cost of one oscillator.
void BM_CoreOneOscNoUnison(benchmark::State& state) {
  CorePtr core = voicedCore(1, 1, CoreOscState::kShortcutAll);
  runCore(state, *core);
}

// This benchmark and the next two play the same 3 * 16 * 8 = 384 sub-voices and differ only in the
// shortcut mask, so their results compare the code paths directly.
void BM_CoreThreeOsc16SubsFastLoop(benchmark::State& state) {
  CorePtr core = voicedCore(3, 16, CoreOscState::kShortcutAll);
  runCore(state, *core);
}

void BM_CoreThreeOsc16SubsGeneralLoop(benchmark::State& state) {
  CorePtr core = voicedCore(3, 16, CoreOscState::kShortcutVector | CoreOscState::kShortcutLaneRender);
  runCore(state, *core);
}

// A mask of zero allows none of the shortcuts.
void BM_CoreThreeOsc16SubsPerLanePath(benchmark::State& state) {
  CorePtr core = voicedCore(3, 16, 0);
  runCore(state, *core);
}

// Eight grain voices (one per lane), each with a cloud of up to 64 grains.
void BM_GrainCloud64(benchmark::State& state) {
  std::vector<float> sample(48000);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = std::sin(0.013f * static_cast<float>(i));
  // The view points into the sample and every voice points at the view, so both are declared
  // before the voices and outlive them.
  vxnode::SampleView view;
  view.levelData[0] = sample.data();
  view.levelLength[0] = static_cast<int>(sample.size());
  view.levelCount = 1;
  view.sourceLength = static_cast<int>(sample.size());
  std::vector<std::unique_ptr<vxnode::GrainVoice>> voices;
  for (int l = 0; l < kLanes; ++l) {
    auto g = std::make_unique<vxnode::GrainVoice>();
    g->source = &view;
    // At 400 grains a second, each 160 ms long, about 400 * 0.16 = 64 overlap. The overlap factor
    // is computed from both values, so it is set after them.
    g->density = 400.0f;
    g->sizeMs = 160.0f;
    g->overlapNorm = vxnode::GrainVoice::overlapNormFor(g->density, g->sizeMs);
    g->prepare(48000.0);
    g->primeNote(60 + l, 0.0f);
    voices.push_back(std::move(g));
  }
  float l = 0.0f, r = 0.0f;
  // 9600 ticks are 200 ms at 48 kHz, longer than one 160 ms grain, so the clouds have had time to
  // fill before timing starts.
  for (int i = 0; i < 9600; ++i)
    for (auto& g : voices) g->tick(l, r);
  for (auto _ : state) {
    for (auto& g : voices) g->tick(l, r);
    benchmark::DoNotOptimize(l);
  }
  // Counts the set bits in the first voice's mask as it stands after the last tick, as a check on
  // how full the cloud was.
  state.counters["active_grains"] = static_cast<double>(__builtin_popcountll(voices[0]->activeMask));
  // One iteration is a single tick of all eight voices here, so no block factor is needed.
  state.counters["ns_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One oscillator's "Clip" shaper at 8x on all eight lanes.
void BM_ShaperClip8x(benchmark::State& state) {
  auto shaper = std::make_unique<vxnode::OscShaper>();
  shaper->prepare(48000.0);
  shaper->setDistOversample(8);
  shaper->setOscDistortion(0, vxnode::OscShaper::kClip, 0.6f, false);
  for (int l = 0; l < kLanes; ++l) shaper->laneDistAmount[l][0] = 0.6f;
  float phase = 0.0f;
  for (auto _ : state) {
    phase += 0.01f;
    if (phase > 1.0f) phase -= 1.0f;
    for (int l = 0; l < kLanes; ++l) {
      // Made afresh for each lane, so all lanes get the same input: a phase of 0.3 gives -0.2 and
      // 0.2. The slow ramp sweeps both signals across -0.5 to 0.5.
      float a = phase - 0.5f, b = 0.5f - phase;
      shaper->process(l, 0, a, b);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
  }
  state.counters["ns_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_CoreOscillatorsSilent);
BENCHMARK(BM_CoreOneOscNoUnison);
BENCHMARK(BM_CoreThreeOsc16SubsFastLoop);
BENCHMARK(BM_CoreThreeOsc16SubsGeneralLoop);
BENCHMARK(BM_CoreThreeOsc16SubsPerLanePath);
BENCHMARK(BM_GrainCloud64);
BENCHMARK(BM_ShaperClip8x);
