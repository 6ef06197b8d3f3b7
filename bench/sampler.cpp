// Cost of the sampler layer in nanoseconds per lane-sample (one lane for one
// output sample): 64 lanes playing a looping stereo sample from memory with the
// Hermite and the sinc reader, the same with the zone filter on, 64 lanes
// streaming from disk with their disk reads per second, and one note start.
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/StreamSample.h"
#include "io/StreamSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <numbers>
#include <vector>

namespace {

using Layer = vxnode::PolySamplerLayer;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kLanes = Layer::kLanes;
constexpr int kLowKey = 30;

std::vector<float> tone(double hz, int frames, double phase) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] =
        0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate + phase));
  return v;
}

// A layer with one looping stereo zone over all keys and 64 sounding lanes.
void setUp(Layer& s, bool sinc, bool filter) {
  s.prepare(kRate);
  s.enabled = 1;
  s.keyExt = 1;
  s.sincInterp = sinc ? 1 : 0;
  Layer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  a.loopMode = 1;
  a.loopStart = 1000;
  a.loopEnd = 90000;
  if (filter) {
    a.filterType = 1;
    a.cutoffHz = 2000.0f;
    a.resonance = 0.3f;
  }
  s.addZone(tone(220.0, 96000, 0.0), tone(220.0, 96000, 0.5), a);
  s.loopXfade = 0.1f;
  for (int k = 0; k < kLanes; ++k) { // 64 different keys, one lane each
    s.busy.store(1);
    s.noteOnLocked_(kLowKey + k, 0.8f, 1, true);
    s.busy.store(0);
  }
}

void renderLanes(benchmark::State& state, bool sinc, bool filter) {
  Layer s;
  setUp(s, sinc, filter);
  std::vector<float> l(kBlock), r(kBlock);
  for (auto _ : state) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    s.render(l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["lanes"] = s.activeLaneCount();
  state.counters["ns_per_lane_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock * kLanes,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LanesHermite(benchmark::State& state) { renderLanes(state, false, false); }
void BM_LanesSinc(benchmark::State& state) { renderLanes(state, true, false); }
void BM_LanesHermiteFiltered(benchmark::State& state) { renderLanes(state, false, true); }

// One note start on a full layer: selection, stealing, the stolen lane's tail.
void BM_NoteOn(benchmark::State& state) {
  Layer s;
  setUp(s, false, false);
  int key = 0;
  for (auto _ : state) {
    s.busy.store(1);
    s.noteOnLocked_(kLowKey + key, 0.8f, 1, true);
    s.busy.store(0);
    s.noteOff(kLowKey + key, 1, -1.0f);
    key = (key + 1) % kLanes;
  }
}

// A mono 16-bit WAV of ten seconds of a tone, written once.
std::string streamFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::string p = std::string(dir && *dir ? dir : "/tmp") + "/bench_sampler_stream.wav";
    const int frames = static_cast<int>(kRate) * 10;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + static_cast<std::uint32_t>(frames) * 2);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(kRate));
    u32(static_cast<std::uint32_t>(kRate) * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(static_cast<std::uint32_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 220.0 * i / kRate));
      std::fwrite(&v, 2, 1, f);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

// 64 lanes playing a file from disk, the stream worker filling their rings
// beside the rendering thread: render cost per lane-sample and disk reads per
// second of audio.
void BM_StreamingLanes(benchmark::State& state) {
  Layer s;
  s.prepare(kRate);
  s.enabled = 1;
  s.keyExt = 1;
  auto stream = std::make_shared<vxnode::StreamSample>();
  if (!vxio::openStreamSample(*stream, streamFile(), 16384)) {
    state.SkipWithError("no stream file");
    return;
  }
  Layer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  const int z = s.addZone(stream->headL, {}, a);
  s.setZoneStream(z, stream);
  std::vector<float> l(kBlock), r(kBlock);
  auto restart = [&] {
    for (int k = 0; k < kLanes; ++k) {
      s.busy.store(1);
      s.noteOnLocked_(kLowKey + k, 0.8f, 1, true);
      s.busy.store(0);
    }
  };
  restart();
  const auto reads = vxnode::gDiskStreamReads.load();
  std::int64_t blocks = 0;
  for (auto _ : state) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    s.render(l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
    if (++blocks % 2000 == 0) restart();
  }
  const double seconds = static_cast<double>(blocks) * kBlock / kRate;
  state.counters["disk_reads_per_audio_second"] = static_cast<double>(vxnode::gDiskStreamReads.load() - reads) / seconds;
  state.counters["ns_per_lane_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock * kLanes,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LanesHermite);
BENCHMARK(BM_LanesSinc);
BENCHMARK(BM_LanesHermiteFiltered);
BENCHMARK(BM_NoteOn);
BENCHMARK(BM_StreamingLanes);

} // namespace
