// The spectral oscillator: one frame render (analysis, morph, band limit,
// synthesis) and the same render when its key is unchanged (a copy); then the
// oscillator as eight lanes play it, per 8-lane tick averaged over whole hops
// (reads of every sub-voice, the upkeep, and each lane's render once a hop),
// with 1 and 16 sub-voices, the position still or moving; and a whole voice
// core's tick with one oscillator on the spectral path, against the same core
// playing the plain table.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/SpectralMorph.h"
#include "engine/osc/SpectralOsc.h"
#include "engine/osc/Wavetable.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/core/SpectralTables.h"
#include "wavetable/LibraryScan.h"
#include "wavetable/WtFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::SpectralOsc;
using vxnode::Wavetable;

constexpr double kRate = 48000.0;
constexpr int kLanes = 8;

const Wavetable& table() {
  static const std::unique_ptr<Wavetable> t = [] {
    auto w = std::make_unique<Wavetable>();
    std::vector<Wavetable::Frame> frames(8);
    for (int f = 0; f < 8; ++f)
      for (int i = 0; i < Wavetable::kFrameLength; ++i) {
        const float x = static_cast<float>(i) / Wavetable::kFrameLength;
        frames[static_cast<size_t>(f)][static_cast<size_t>(i)] = std::sin(6.2831853f * x * static_cast<float>(f + 1)) * (1.0f - x);
      }
    w->buildFromSeeds(frames, 1023, false);
    w->finalizeMips();
    return w;
  }();
  return *t;
}

// The level pointers and lengths of a table, as the binding takes them.
struct Levels {
  const float* ptrs[Wavetable::kLevels];
  int lens[Wavetable::kLevels];
  explicit Levels(const Wavetable& t) {
    for (int L = 0; L < Wavetable::kLevels; ++L) {
      ptrs[L] = t.levelFrame(L, 0);
      lens[L] = Wavetable::levelLength(L);
    }
  }
};

struct Rig {
  std::unique_ptr<CoreOscState> st = std::make_unique<CoreOscState>();
  std::unique_ptr<SpectralOsc> sp = std::make_unique<SpectralOsc>();
  std::vector<float> store = std::vector<float>(SpectralOsc::kStoreFloats, 0.0f);
  std::uint8_t active[kLanes] = {1, 1, 1, 1, 1, 1, 1, 1};

  Rig(int subs, int type, const Wavetable& t = table()) {
    vxspec::calibrateFullScaleAmp();
    st->prepare(kRate);
    sp->attachFrames(store.data());
    sp->prepare(kRate);
    const Levels lv(t);
    st->setOscMipTable(0, lv.ptrs, lv.lens, Wavetable::kLevels, Wavetable::kFrameLength, t.frameCount, 1023, nullptr);
    for (int l = 0; l < kLanes; ++l) {
      st->subCount[l][0] = subs;
      for (int s = 0; s < subs; ++s) {
        // Lanes a fourth apart, 20 cents of detune across a stack: one group per lane.
        const float cents = 500.0f * static_cast<float>(l) + 20.0f * static_cast<float>(s) / 16.0f;
        st->subInc[l][0][s] = 110.0f * std::exp2(cents / 1200.0f) / static_cast<float>(kRate);
        st->subPosOffset[l][0][s] = 0.3f;
      }
    }
    sp->setOscSpecMorph(*st, active, 0, type, 0.3f);
  }

  float tick(float phase) {
    float sum = 0.0f;
    for (int l = 0; l < kLanes; ++l) {
      const int n = st->subCount[l][0];
      for (int s = 0; s < n; ++s) sum += sp->specReadSub_(*st, l, 0, s, phase + 0.01f * static_cast<float>(s));
      sp->upkeep_(*st, l, 0, true);
    }
    return sum;
  }
};

void BM_SpectralFrameRender(benchmark::State& state) {
  Rig rig(1, vxspec::kSmear);
  float pos = 0.0f;
  for (auto _ : state) {
    // A new position every time: the full transform pair and morph.
    pos = pos < 0.9f ? pos + 0.001f : 0.0f;
    rig.st->subPosOffset[0][0][0] = pos;
    rig.sp->specRender_(*rig.st, 0, 0, 0);
    benchmark::DoNotOptimize(rig.store.data());
  }
}

// The same on a real table: the factory set's 256-frame "Genesis", read from
// the factory folder as the library reads it.
void BM_SpectralFrameRenderFactoryTable(benchmark::State& state) {
  const std::string dir = vxwt::findFactoryDir();
  std::unique_ptr<Wavetable> t = dir.empty() ? nullptr : vxwav::loadTableFile(dir + "/Synth/70_Genesis.wav");
  if (!t) {
    state.SkipWithError("no factory table");
    return;
  }
  t->finalizeMips();
  Rig rig(1, vxspec::kSmear, *t);
  float pos = 0.0f;
  for (auto _ : state) {
    pos = pos < 0.9f ? pos + 0.001f : 0.0f;
    rig.st->subPosOffset[0][0][0] = pos;
    rig.sp->specRender_(*rig.st, 0, 0, 0);
    benchmark::DoNotOptimize(rig.store.data());
  }
}

void BM_SpectralFrameRenderUnchangedKey(benchmark::State& state) {
  Rig rig(1, vxspec::kSmear);
  rig.sp->specRender_(*rig.st, 0, 0, 0);
  for (auto _ : state) {
    rig.sp->specRender_(*rig.st, 0, 0, 0);
    benchmark::DoNotOptimize(rig.store.data());
  }
}

// ns per 8-lane tick over whole hops; arguments: sub-voices, position moving.
void BM_SpectralEightLaneTick(benchmark::State& state) {
  const int subs = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  Rig rig(subs, vxspec::kSmear);
  const int hop = rig.sp->fadeLength();
  float phase = 0.0f, pos = 0.3f;
  for (auto _ : state) {
    for (int i = 0; i < hop; ++i) {
      phase = phase < 0.99f ? phase + 0.0046f : 0.0f;
      benchmark::DoNotOptimize(rig.tick(phase));
    }
    if (moving) {
      pos = pos < 0.9f ? pos + 0.0123f : 0.0f;
      for (int l = 0; l < kLanes; ++l)
        for (int s = 0; s < subs; ++s) rig.st->subPosOffset[l][0][s] = pos;
    }
  }
  state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * hop,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ns per 8-lane tick of a whole core (filters, envelopes, amplifier included),
// one oscillator sounding; arguments: sub-voices, morph type (0: plain table).
void BM_SpectralCoreTick(benchmark::State& state) {
  constexpr int kBlock = 64;
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  const Wavetable& t = table();
  const Levels lv(t);
  core->setOscMipTable(0, lv.ptrs, lv.lens, Wavetable::kLevels, Wavetable::kFrameLength, t.frameCount, 1023);
  for (int l = 0; l < kLanes; ++l) {
    core->osc.uniVoices[l][0] = static_cast<int>(state.range(0));
    core->osc.uniDetuneCents[l][0] = 20.0f;
    core->osc.wtPos[l][0] = 0.3f;
  }
  core->setOscSpecMorph(0, static_cast<int>(state.range(1)), 0.3f);
  for (int l = 0; l < kLanes; ++l) core->noteOnLane(l, 40 + 5 * l, 0.9f);
  std::vector<float> bufs[8];
  float* out[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(static_cast<size_t>(kBlock) * kLanes, 0.0f);
    out[b] = bufs[b].data();
  }
  for (int i = 0; i < 16; ++i) core->renderPerLaneStereoPerOsc(out, kBlock); // past the fades
  float pos = 0.3f;
  for (auto _ : state) {
    // The position moves a little every block, so every hop renders anew.
    pos = pos < 0.9f ? pos + 0.002f : 0.0f;
    for (int l = 0; l < kLanes; ++l) core->setOscFramePos(l, 0, pos);
    core->renderPerLaneStereoPerOsc(out, kBlock);
    benchmark::DoNotOptimize(bufs[0].data());
  }
  state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SpectralFrameRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralFrameRenderFactoryTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralFrameRenderUnchangedKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralEightLaneTick)->Args({1, 0})->Args({1, 1})->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralCoreTick)
    ->Args({1, 0})
    ->Args({1, vxspec::kSmear})
    ->Args({16, 0})
    ->Args({16, vxspec::kSmear})
    ->Unit(benchmark::kMicrosecond);
