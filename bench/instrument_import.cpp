// Instrument loading and sampled playback beside FluidSynth as the yardstick
// (bench-only; never linked into the program): the General MIDI bank's piano
// preset loaded, a 500-region SFZ loaded, and a dense piano phrase rendered
// on that preset at 48 kHz, one channel, FluidSynth's reverb and chorus off.
// The phrase plays with "Max Voices" at its default in three set-ups: as the
// load leaves the instrument (its oscillators sounding beside the sampler),
// with the oscillators switched off, and the latter with "Max Voices" 1 as a
// yardstick for what the synthesizer's silent voices cost. The counter
// x_realtime is seconds of audio rendered per second of work; the last rows
// play the phrase on both in turn and give ours over FluidSynth's thread CPU
// time.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "bench/PacedBlocks.h"
#include "app/Corvalith.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"

#ifdef CORVALITH_BENCH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 64;
constexpr int kSamplerOn = 292, kMaxVoices = 217, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
const char* const kGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kPhraseSeconds = 4;
constexpr int kSfzRegions = 500;

// The dense phrase: a new note every 25 ms across four octaves, each held 400 ms, velocities varying.
struct PhraseEvent {
  int frame, note, velocity;
};
std::vector<PhraseEvent> phrase() {
  std::vector<PhraseEvent> ev;
  const int step = static_cast<int>(kRate * 0.025), hold = static_cast<int>(kRate * 0.4);
  for (int i = 0, f = 0; f + hold < kPhraseSeconds * kRate; ++i, f += step) {
    const int note = 36 + (i * 7) % 48;
    ev.push_back({f, note, 40 + (i * 13) % 80});
    ev.push_back({f + hold, note, 0});
  }
  std::sort(ev.begin(), ev.end(), [](const PhraseEvent& a, const PhraseEvent& b) { return a.frame < b.frame; });
  return ev;
}

// Heap bytes in use (small blocks and mapped ones), to give what a load keeps.
double heapMb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// How the phrase's instrument is set up after the SoundFont load.
enum class Setup {
  // As the load leaves it: the sampler on beside the default patch's oscillators.
  kAsLoaded,
  // The user switched the three oscillators off; "Max Voices" stays at its default.
  kOscillatorsOff,
  // The same with "Max Voices" 1, the least the synthesizer's voices take: a
  // yardstick for what its silent voices cost.
  kOscillatorsOffOneVoice,
};

void setParam(Corvalith& plug, int index, double value) {
  plug.GetParam(index)->Set(value);
  plug.OnParamChange(index);
}

// Engine quality as the preference leaves it unless given.
std::unique_ptr<Corvalith> makePlug(int quality = vxprefs::kQualityNormal) {
  return benchsupport::makeInstrument(kRate, kFrames, quality);
}

void applySetup(Corvalith& plug, Setup setup) {
  if (setup == Setup::kAsLoaded) return;
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) setParam(plug, p, 0.0);
  if (setup == Setup::kOscillatorsOffOneVoice) setParam(plug, kMaxVoices, 1.0);
}

// With peak given, the most sampler lanes alive at a block's end.
void renderPhrase(Corvalith& plug, const std::vector<PhraseEvent>& ev, int* peak = nullptr) {
  std::vector<iplug::sample> l(kFrames), r(kFrames), il(kFrames, 0.0), ir(kFrames, 0.0);
  iplug::sample* ins[2] = {il.data(), ir.data()};
  iplug::sample* outs[2] = {l.data(), r.data()};
  std::size_t next = 0;
  for (int at = 0; at < kPhraseSeconds * kRate; at += kFrames) {
    for (; next < ev.size() && ev[next].frame < at + kFrames; ++next) {
      const auto& e = ev[next];
      plug.ProcessMidiMsg(iplug::IMidiMsg(e.frame - at, e.velocity ? 0x90 : 0x80, static_cast<std::uint8_t>(e.note),
                                          static_cast<std::uint8_t>(e.velocity)));
    }
    plug.ProcessBlock(ins, outs, kFrames);
    benchmark::DoNotOptimize(l.data());
    if (peak) *peak = std::max(*peak, plug.dsp().samplerLayer().activeLaneCount());
  }
}

void BM_LoadGmPiano_Corvalith(benchmark::State& state) {
  if (!std::filesystem::exists(kGm)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return;
  }
  double kept = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto plug = makePlug(); // a fresh instrument: nothing of the bank is pooled
    const double before = heapMb();
    state.ResumeTiming();
    benchmark::DoNotOptimize(plug->loadSf2(kGm, true, -1, 255, 0));
    state.PauseTiming();
    kept = heapMb() - before;
    plug.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = kept;
}
BENCHMARK(BM_LoadGmPiano_Corvalith)->Unit(benchmark::kMillisecond)->Iterations(5);

// 500 regions over 50 files of 0.2 s each, in ten velocity layers across the keyboard.
std::string make500RegionSfz() {
  const std::string dir = (std::filesystem::temp_directory_path() / "corvalith_bench_sfz").string();
  std::filesystem::create_directories(dir);
  for (int f = 0; f < 50; ++f) {
    const std::string path = dir + "/s" + std::to_string(f) + ".wav";
    if (std::filesystem::exists(path)) continue;
    const int n = 9600;
    std::string b = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
    u32(36 + n * 2); b += "WAVEfmt "; u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16); b += "data"; u32(n * 2);
    for (int i = 0; i < n; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(0.01 * (f + 1) * i))));
    std::ofstream(path, std::ios::binary) << b;
  }
  std::string text = "<global> ampeg_release=0.3\n";
  for (int r = 0; r < kSfzRegions; ++r) {
    const int key = 21 + (r / 10) * 2 % 88, layer = r % 10;
    text += "<region> sample=s" + std::to_string(r % 50) + ".wav lokey=" + std::to_string(key) + " hikey=" +
            std::to_string(key + 1) + " pitch_keycenter=" + std::to_string(key) + " lovel=" + std::to_string(layer * 13) +
            " hivel=" + std::to_string(std::min(127, layer * 13 + 12)) + " tune=" + std::to_string(r % 7) + "\n";
  }
  const std::string sfz = dir + "/bench500.sfz";
  std::ofstream(sfz) << text;
  return sfz;
}

void BM_Load500RegionSfz_Corvalith(benchmark::State& state) {
  const std::string sfz = make500RegionSfz();
  for (auto _ : state) {
    state.PauseTiming();
    auto plug = makePlug();
    plug->GetParam(1118)->Set(0.0); // samples in memory
    state.ResumeTiming();
    benchmark::DoNotOptimize(plug->loadSfz(sfz, true, false, false, -1, 255));
    state.PauseTiming();
    plug.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Load500RegionSfz_Corvalith)->Unit(benchmark::kMillisecond)->Iterations(5);

// The instrument with the General MIDI bank's piano loaded; null (the row
// skipped) when the bank is not installed.
std::unique_ptr<Corvalith> pianoPlug(benchmark::State& state, Setup setup, int quality = vxprefs::kQualityNormal) {
  if (!std::filesystem::exists(kGm)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return nullptr;
  }
  auto plug = makePlug(quality);
  plug->loadSf2(kGm, true, -1, 255, 0);
  // loadSf2 leaves "Sampler On" as it was; a load from the SAMPLER page asks
  // the idle tick to switch it on, which is done here as that tick would.
  plug->OnIdle();
  if (plug->GetParam(kSamplerOn)->Value() < 0.5) setParam(*plug, kSamplerOn, 1.0);
  applySetup(*plug, setup);
  return plug;
}

void BM_DensePianoPhrase_Corvalith(benchmark::State& state) {
  auto plug = pianoPlug(state, static_cast<Setup>(state.range(0)));
  if (!plug) return;
  const auto ev = phrase();
  for (auto _ : state) renderPhrase(*plug, ev);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kPhraseSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["notes"] = static_cast<double>(ev.size() / 2);
}
BENCHMARK(BM_DensePianoPhrase_Corvalith)->DenseRange(0, 2)->ArgName("setup")->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef CORVALITH_BENCH_FLUIDSYNTH
struct Fluid {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  explicit Fluid(bool dynamicSamples = false) {
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamicSamples ? 1 : 0);
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.polyphony", 256);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    synth = new_fluid_synth(settings);
  }
  ~Fluid() {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
};

// The bank loaded and its piano chosen; with dynamic sample loading (the
// argument 1) FluidSynth reads only the samples of the presets chosen, as ours does.
void BM_LoadGmPiano_FluidSynth(benchmark::State& state) {
  if (!std::filesystem::exists(kGm)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return;
  }
  double kept = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fluid>(state.range(0) != 0);
    const double before = heapMb();
    state.ResumeTiming();
    const int id = fluid_synth_sfload(f->synth, kGm, 1);
    fluid_synth_program_select(f->synth, 0, id, 0, 0);
    state.PauseTiming();
    kept = heapMb() - before;
    f.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = kept;
}
BENCHMARK(BM_LoadGmPiano_FluidSynth)->Arg(0)->Arg(1)->ArgName("dynamic")->Unit(benchmark::kMillisecond)->Iterations(5);

// The bank's load on both, turn about: each iteration loads it once into a
// fresh instrument of ours and once into a fresh FluidSynth with dynamic
// sample loading (its piano chosen), the one that goes first alternating.
// Each load's wall time and its process CPU time (every thread of the
// process, so work a load hands to other threads counts), and the ratios of
// ours over FluidSynth's medians.
void BM_LoadGmPiano_OursOverFluidSynth(benchmark::State& state) {
  if (!std::filesystem::exists(kGm)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return;
  }
  auto processCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
  };
  auto wallMs = [] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  std::vector<double> oursCpu, oursWall, theirCpu, theirWall;
  const auto timeOurs = [&] {
    auto plug = makePlug();
    const double c0 = processCpuMs(), w0 = wallMs();
    benchmark::DoNotOptimize(plug->loadSf2(kGm, true, -1, 255, 0));
    oursWall.push_back(wallMs() - w0);
    oursCpu.push_back(processCpuMs() - c0);
  };
  const auto timeTheirs = [&] {
    auto f = std::make_unique<Fluid>(true);
    const double c0 = processCpuMs(), w0 = wallMs();
    const int id = fluid_synth_sfload(f->synth, kGm, 1);
    fluid_synth_program_select(f->synth, 0, id, 0, 0);
    theirWall.push_back(wallMs() - w0);
    theirCpu.push_back(processCpuMs() - c0);
  };
  bool oursFirst = true;
  for (auto _ : state) benchsupport::takeTurns(oursFirst, timeOurs, timeTheirs);
  using benchsupport::median;
  state.counters["ours_cpu_ms"] = median(oursCpu);
  state.counters["fluidsynth_cpu_ms"] = median(theirCpu);
  state.counters["cpu_ratio"] = median(theirCpu) > 0.0 ? median(oursCpu) / median(theirCpu) : 0.0;
  state.counters["ours_wall_ms"] = median(oursWall);
  state.counters["fluidsynth_wall_ms"] = median(theirWall);
  state.counters["wall_ratio"] = median(theirWall) > 0.0 ? median(oursWall) / median(theirWall) : 0.0;
}
BENCHMARK(BM_LoadGmPiano_OursOverFluidSynth)->Unit(benchmark::kMillisecond)->Iterations(16);

void renderPhraseFluid(Fluid& f, const std::vector<PhraseEvent>& ev) {
  std::vector<float> l(kFrames), r(kFrames);
  std::size_t next = 0;
  for (int at = 0; at < kPhraseSeconds * kRate; at += kFrames) {
    // Events land on block starts: FluidSynth has no offsets inside a block.
    for (; next < ev.size() && ev[next].frame < at + kFrames; ++next) {
      if (ev[next].velocity) fluid_synth_noteon(f.synth, 0, ev[next].note, ev[next].velocity);
      else fluid_synth_noteoff(f.synth, 0, ev[next].note);
    }
    fluid_synth_write_float(f.synth, kFrames, l.data(), 0, 1, r.data(), 0, 1);
    benchmark::DoNotOptimize(l.data());
  }
}

void BM_DensePianoPhrase_FluidSynth(benchmark::State& state) {
  if (!std::filesystem::exists(kGm)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return;
  }
  Fluid f;
  const int id = fluid_synth_sfload(f.synth, kGm, 1);
  fluid_synth_program_select(f.synth, 0, id, 0, 0);
  const auto ev = phrase();
  for (auto _ : state) renderPhraseFluid(f, ev);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kPhraseSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DensePianoPhrase_FluidSynth)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double threadCpuMs() { return 1e-3 * benchsupport::threadCpuUs(); }

// The phrase on both, turn about in the same minutes, in thread CPU time: each
// iteration renders it once on ours and once on FluidSynth, the one that goes
// first alternating. ratio is ours over FluidSynth's (medians over the
// iterations). The second argument is the engine quality: its default
// (Normal) and High.
void BM_DensePianoPhrase_OursOverFluidSynth(benchmark::State& state) {
  const int quality = static_cast<int>(state.range(1));
  auto plug = pianoPlug(state, static_cast<Setup>(state.range(0)), quality);
  if (!plug) return;
  Fluid f;
  const int id = fluid_synth_sfload(f.synth, kGm, 1);
  fluid_synth_program_select(f.synth, 0, id, 0, 0);
  const auto ev = phrase();
  int peak = 0;
  renderPhrase(*plug, ev, &peak);
  renderPhraseFluid(f, ev);
  std::vector<double> ours, theirs;
  bool oursFirst = true;
  const auto timeOurs = [&] {
    const double t0 = threadCpuMs();
    renderPhrase(*plug, ev);
    ours.push_back(threadCpuMs() - t0);
  };
  const auto timeTheirs = [&] {
    const double t0 = threadCpuMs();
    renderPhraseFluid(f, ev);
    theirs.push_back(threadCpuMs() - t0);
  };
  for (auto _ : state) benchsupport::takeTurns(oursFirst, timeOurs, timeTheirs);
  using benchsupport::median;
  state.counters["ours_cpu_ms"] = median(ours);
  state.counters["fluidsynth_cpu_ms"] = median(theirs);
  state.counters["ratio"] = median(theirs) > 0.0 ? median(ours) / median(theirs) : 0.0;
  state.counters["peak_sampler_lanes"] = peak;
  std::string label = state.range(0) == 0   ? "as loaded: oscillators on"
                      : state.range(0) == 1 ? "oscillators off"
                                            : "oscillators off, Max Voices 1";
  state.SetLabel(label + (quality == vxprefs::kQualityHigh ? ", quality High" : ", quality Normal"));
}
BENCHMARK(BM_DensePianoPhrase_OursOverFluidSynth)
    ->ArgsProduct({{0, 1, 2}, {vxprefs::kQualityNormal, vxprefs::kQualityHigh}})
    ->ArgNames({"setup", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);
#endif

} // namespace
