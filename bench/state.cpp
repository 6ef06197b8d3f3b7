// The state chunk and the undo history: saving and restoring a full state
// (1,000 routes, 16-frame custom waves in every slot, a 10 s stereo noise
// sample), a restore without audio data, a restore of a sliced sampler
// sample, the parameter block alone, and one undo step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "state/StateChunk.h"

namespace {

constexpr int kRoutes = 1000;
constexpr int kWaveFrames = 16;
constexpr int kNoiseFrames = 480000;  // 10 s at 48 kHz

// Each benchmark calls this once before its timed loop, so construction stays out of the figure
// and edits made by one benchmark never reach another's instance.
std::unique_ptr<Corvalith> makePlug() { return std::make_unique<Corvalith>(iplug::InstanceInfo{}); }

// Fills a record by hand and encodes it with writeState. The instance supplies only its current
// parameter values, read in index order over NParams(). Without audio, the noise fields keep the
// record's own defaults.
iplug::IByteChunk fullChunk(const Corvalith& plug, bool withAudio) {
  vxstate::StateRecord rec;
  for (auto& w : rec.customWaves) {
    // One flat vector holds the 16 frames of a wave end to end, so its length is the frame count
    // times the frame length.
    w.resize(static_cast<std::size_t>(kWaveFrames) * vxstate::kCustomWaveFrameLen);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::sin(0.001f * static_cast<float>(i));
  }
  rec.oscUnison.fill(vxstate::defaultOscUnison());
  rec.samplerUnison = vxstate::defaultSamplerUnison();
  for (auto& a : rec.arpLive) a = vxstate::defaultArpLive();
  for (int i = 0; i < kRoutes; ++i) {
    vxstate::Route r;
    // The source repeats every 60 routes and the destination every 700, so a pair would first
    // recur at route 4200. All 1,000 routes therefore differ, for example route 61 is source 1 to
    // destination 61.
    r.source = static_cast<std::uint8_t>(i % 60);
    r.dest = static_cast<std::uint16_t>(i % 700);
    r.depth = 0.001f * static_cast<float>(i);
    rec.routes.push_back(r);
  }
  if (withAudio) {
    rec.noise.action = vxstate::NoiseSample::Action::Install;
    rec.noise.path = "/noise/rain.wav";
    rec.noise.audio.rate = 48000.0;
    rec.noise.audio.left.resize(kNoiseFrames);
    rec.noise.audio.right.resize(kNoiseFrames);
    for (int i = 0; i < kNoiseFrames; ++i) {
      rec.noise.audio.left[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
      rec.noise.audio.right[static_cast<std::size_t>(i)] = std::cos(0.01f * static_cast<float>(i));
    }
  }
  for (int i = 0; i < plug.NParams(); ++i) rec.params.push_back(plug.GetParam(i)->Value());
  std::vector<std::uint8_t> bytes;
  vxstate::writeState(rec, bytes);
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

void SerializeFullState(benchmark::State& state) {
  auto plug = makePlug();
  plug->UnserializeState(fullChunk(*plug, true), 0);
  for (auto _ : state) {
    // A new chunk for each pass keeps the output from piling up behind the last one; its memory
    // growth is part of the measured time.
    iplug::IByteChunk chunk;
    plug->SerializeState(chunk);
    benchmark::DoNotOptimize(chunk.GetData());
  }
}
BENCHMARK(SerializeFullState)->Unit(benchmark::kMillisecond);

void RestoreFullState(benchmark::State& state) {
  auto plug = makePlug();
  // Encoded once, ahead of the loop, so only decoding and applying are timed. From the second pass
  // on, the same state is laid over itself.
  const iplug::IByteChunk chunk = fullChunk(*plug, state.range(0) != 0);
  for (auto _ : state) {
    plug->UnserializeState(chunk, 0);
    plug->OnRestoreState();
  }
  state.SetLabel(state.range(0) ? "with a 10 s noise sample" : "without audio data");
}
BENCHMARK(RestoreFullState)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A state whose sampler holds a 10 s stereo sample cut into 32 pads: the
// restore puts the sample and its pad zones back before it returns.
void RestoreSamplerState(benchmark::State& state) {
  auto plug = makePlug();
  vxstate::StateRecord rec;
  rec.samplerSourcePath = "/samples/loop.wav";
  vxstate::Audio a;
  a.rate = 48000.0;
  a.left.resize(kNoiseFrames);
  a.right.resize(kNoiseFrames);
  for (int i = 0; i < kNoiseFrames; ++i) {
    a.left[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
    a.right[static_cast<std::size_t>(i)] = std::cos(0.013f * static_cast<float>(i));
  }
  // Hands the sample over instead of copying it, so `a` must not be read after this.
  rec.samplerSource = std::move(a);
  constexpr int kPads = 32;
  for (int p = 0; p < kPads; ++p) {
    vxstate::SliceZone z;
    // Each pad answers a single key: pad 0 is note 36 and pad 31 is note 67.
    z.root = z.low = z.high = 36 + p;
    // 480000 / 32 is exactly 15000 frames, so pad 1 spans 15000 to 30000 and pad 31 ends at
    // 480000. A pad count that does not divide the length would leave the last frames outside
    // every pad.
    z.start = p * (kNoiseFrames / kPads);
    z.end = (p + 1) * (kNoiseFrames / kPads);
    rec.slices.push_back(z);
    rec.chopMarkers.push_back({z.start, z.end});
  }
  for (int i = 0; i < plug->NParams(); ++i) rec.params.push_back(plug->GetParam(i)->Value());
  std::vector<std::uint8_t> bytes;
  vxstate::writeState(rec, bytes);
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  for (auto _ : state) {
    plug->UnserializeState(chunk, 0);
    plug->OnRestoreState();
  }
  state.SetLabel("10 s stereo sample, 32 pads");
}
BENCHMARK(RestoreSamplerState)->Unit(benchmark::kMillisecond);

void SerializeParameters(benchmark::State& state) {
  auto plug = makePlug();
  for (auto _ : state) {
    iplug::IByteChunk chunk;
    plug->SerializeParams(chunk);
    benchmark::DoNotOptimize(chunk.GetData());
  }
}
BENCHMARK(SerializeParameters)->Unit(benchmark::kMicrosecond);

void UndoStep(benchmark::State& state) {
  auto plug = makePlug();
  plug->UnserializeState(fullChunk(*plug, false), 0);
  // Comes after the restore and before the two edits, so the history starts from the loaded state.
  plug->resetUndoHistory("Baseline");
  plug->GetParam(5)->SetNormalized(0.9);
  plug->addExtraModSlot(1, 2, 0.5f);
  for (auto _ : state) {
    // Undo and redo are paired so that each pass ends where it began and the next one repeats the
    // same work.
    plug->doUndo();
    plug->doRedo();
  }
  // Counts two steps per pass: the item rate is per single step, while the reported time covers
  // the pair.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(UndoStep)->Unit(benchmark::kMillisecond);

} // namespace
