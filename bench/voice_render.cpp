// Cost of the voices as a user hears them: a fresh instrument with its own
// defaults and factory wavetables, engine quality High (the default patch's
// rows also at Normal, the shipped default), played through
// ProcessMidiMsg and ProcessBlock at 48 kHz in 64-frame blocks, notes spread
// over C2-C6 at velocity 100, measured in thread CPU time per block:
//  - the default patch at 1, 8, 32 and 64 held notes, beside three established
//    synthesizers' default patches in the same process (amsynth through DSSI,
//    ZynAddSubFX and synthv1 through LV2, loaded at run time when installed);
//  - every factory preset at 32 held notes (the closing table names the three
//    costliest and the highest block p99 of all);
//  - the default patch with unison 16 at 32 notes;
//  - the default patch at 32 notes with no helper threads, one, two and four,
//    in wall time per block, back to back and paced as a device plays (the
//    paced audio thread at real-time priority, as the host's callback);
//  - the same with no helper and every block started with cold caches;
//  - beside them, four independent instruments one after another and side
//    by side on four threads, whose side threads spin between blocks or, as
//    the helpers do, sleep until shortly before the next.
// Sub-measures of the engine alone, with its built-in parameter set: one
// 64-frame sub-block at 0, 1, 3 and 7 render workers, held notes on the audio
// thread, and one fully occupied voice core's render. Every row runs in
// several rounds in random order, and the closing table gives medians over
// the rounds.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/ParamByName.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/runtime/WorkerPoolStats.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "bench/FactoryBankFolder.h"
#include "bench/PacedBlocks.h"
#ifdef CORVALITH_BENCH_PEERS
#include "bench/peers/PeerSynths.h"
#endif

namespace {

using benchsupport::kBlock;
using benchsupport::kBudgetUs;
using benchsupport::kRate;
using benchsupport::threadCpuUs;

using benchsupport::percentile;

// Sub-measure: the bare engine with its built-in parameter set.
void BM_EngineSubBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  const int before = vxpool::wanted();
  vxpool::setWorkers(workers);
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(kRate, 8192);
  std::vector<float> l(kBlock), r(kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < voices; ++k) dsp->noteOn(36 + k, 0.8f, 1);
  for (int i = 0; i < 50; ++i) dsp->renderReplace(l.data(), r.data(), kBlock);
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dsp->renderReplace(l.data(), r.data(), kBlock);
    const auto t1 = std::chrono::steady_clock::now();
    const double t = std::chrono::duration<double, std::micro>(t1 - t0).count();
    state.SetIterationTime(t * 1e-6);
    us.push_back(t);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["budget_us"] = kBudgetUs;
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_EngineSubBlock)
    ->ArgsProduct({{8, 16, 32}, {0, 1, 3, 7}})
    ->ArgNames({"voices", "workers"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Held-note counts of the yardstick rows.
constexpr int kHeldCounts[] = {1, 8, 32, 64};
// Blocks rendered before measuring: past the attack and decay, so the figure is the held sound's.
constexpr int kSettleBlocks = 2000;
constexpr int kLowestNote = 36;

// Times one 64-frame block per iteration in thread CPU time: nanoseconds
// per sounding voice-sample, and the median and 99th percentile per block.
template <class Render> void timeHeldBlocks(benchmark::State& state, int sounding, Render render) {
  std::vector<double> cpu;
  cpu.reserve(1 << 16);
  for (auto _ : state) {
    const double c0 = threadCpuUs();
    render();
    cpu.push_back(threadCpuUs() - c0);
  }
  const double samples = static_cast<double>(state.iterations()) * sounding * kBlock;
  state.counters["sounding"] = sounding;
  state.counters["per_voice_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  state.counters["cpu_median_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
  state.counters["median_of_budget_pct"] = 100.0 * percentile(cpu, 0.5) / kBudgetUs;
  state.counters["p99_of_budget_pct"] = 100.0 * percentile(cpu, 0.99) / kBudgetUs;
}

// A note's velocity in the instrument rows and the peers'.
constexpr int kVelocity = 100;
// Held notes spread over C2 to C6; more notes than those 49 keys take one key
// each from C2 upwards.
constexpr int kC2 = 36, kC6 = 84;
int heldNote(int k, int notes) {
  if (notes == 1) return (kC2 + kC6) / 2;
  if (notes > kC6 - kC2 + 1) return kC2 + k;
  return kC2 + k * (kC6 - kC2) / (notes - 1);
}

// The instrument as a user starts it: its defaults, its factory wavetables
// found beside the binaries, engine quality High unless given, and the given
// number of helper threads.
class Instrument {
public:
  explicit Instrument(int helpers = 0, int quality = vxprefs::kQualityHigh)
      : plug_(benchsupport::makeInstrument(kRate, kBlock, quality, helpers)) {}
  bool loadPreset(const std::string& path) { return plug_->loadVxwpFile(path.c_str()); }
  bool set(const char* name, double value) { return benchsupport::setParamByName(*plug_, name, value); }
  void holdNotes(int notes) {
    for (int k = 0; k < notes; ++k)
      plug_->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(heldNote(k, notes)), kVelocity));
  }
  void block() {
    iplug::sample* ins[2] = {il_, ir_};
    iplug::sample* outs[2] = {l_, r_};
    plug_->ProcessBlock(ins, outs, kBlock);
    benchmark::DoNotOptimize(l_);
  }
  int sounding() const { return plug_->dsp().soundingVoiceCount(); }

private:
  std::unique_ptr<Corvalith> plug_;
  iplug::sample l_[kBlock]{}, r_[kBlock]{}, il_[kBlock]{}, ir_[kBlock]{};
};

// One measured block of the instrument rows, kept out of line so that an
// instruction counter can collect exactly these blocks:
//   valgrind --tool=callgrind --instr-atstart=no --toggle-collect='*heldBlock*' bench_voice_render
//     --benchmark_filter='BM_Instrument/notes:32$' --benchmark_repetitions=1 --benchmark_min_time=0.1
// gives the instructions of the settled blocks; divide by the calls of heldBlock.
[[gnu::noinline]] void heldBlock(Instrument& plug) { plug.block(); }

// Blocks played before measuring an instrument row.
constexpr int kInstrumentSettleBlocks = 2000;

void measureInstrument(benchmark::State& state, Instrument& plug, int notes) {
  plug.holdNotes(notes);
  for (int i = 0; i < kInstrumentSettleBlocks; ++i) plug.block();
  const int sounding = plug.sounding();
  if (sounding <= 0) {
    state.SkipWithError("no voice sounds");
    return;
  }
  // Under callgrind started with --instr-atstart=no only the measured blocks
  // are instrumented, so that the settling blocks run at the simulator's full speed.
  CALLGRIND_START_INSTRUMENTATION;
  timeHeldBlocks(state, sounding, [&] { heldBlock(plug); });
  CALLGRIND_STOP_INSTRUMENTATION;
}

// The default patch at 1, 8, 32 and 64 held notes, no helper threads; the
// instrument sounds at most "Max Voices" (32) keys, so the 64-note row
// divides by the 32 that sound.
void instrumentRow(benchmark::State& state, int quality) {
  const int before = vxpool::wanted();
  {
    Instrument plug(0, quality);
    measureInstrument(state, plug, static_cast<int>(state.range(0)));
  }
  Corvalith::setRenderWorkers(before);
}
void BM_Instrument(benchmark::State& state) { instrumentRow(state, vxprefs::kQualityHigh); }
BENCHMARK(BM_Instrument)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ArgName("notes")->Unit(benchmark::kMicrosecond);
// The same at quality Normal, the engine's shipped default.
void BM_InstrumentNormal(benchmark::State& state) { instrumentRow(state, vxprefs::kQualityNormal); }
BENCHMARK(BM_InstrumentNormal)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ArgName("notes")->Unit(benchmark::kMicrosecond);

constexpr int kUnisonMax = 16;

// The default patch with its oscillator's unison at 16 voices, 32 held notes.
void BM_InstrumentUnison16(benchmark::State& state) {
  const int before = vxpool::wanted();
  {
    Instrument plug;
    if (!plug.set("Unison", kUnisonMax)) state.SkipWithError("no parameter \"Unison\"");
    else measureInstrument(state, plug, 32);
  }
  Corvalith::setRenderWorkers(before);
}
BENCHMARK(BM_InstrumentUnison16)->Unit(benchmark::kMicrosecond);

double processCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// The default patch at 32 held notes with 0, 1, 2 or 4 helper threads, in
// wall time per block: the helpers' work counts only as far as the audio
// thread waits. Also per block: the audio thread's CPU, the CPU of every
// thread of the process (the helpers' included), how long the audio thread
// waited for helpers after its own share, and how the cores were shared out.
// The second argument 1 paces the blocks as an audio device does, one every
// 64 frames at 48 kHz, so the helpers sleep between blocks as they do in use;
// 0 renders them back to back.
using benchsupport::AudioThreadPriority;

using benchsupport::factoryPresetFiles;

int factoryPresetCount() { return static_cast<int>(vxfactorybank::recipes().size()); }

// The factory preset whose 32 held notes cost the most block CPU without
// helpers (its index, -1 when none loads). Each preset's cost is the least of
// its block medians over a few passes through the bank, so that other work
// on the machine during one short run does not pick another preset from one
// run of the benchmark to the next. CORVALITH_BENCH_PRESET names a preset to
// take instead, so that builds compared one after the other play the same.
int costliestPreset() {
  static const int which = [] {
    if (const char* name = std::getenv("CORVALITH_BENCH_PRESET")) {
      const auto& recipes = vxfactorybank::recipes();
      for (std::size_t i = 0; i < recipes.size() && i < factoryPresetFiles().size(); ++i)
        if (std::strcmp(recipes[i].name, name) == 0) return static_cast<int>(i);
      return -1;
    }
    constexpr int kSettle = 300, kMeasure = 100, kPasses = 3;
    const auto& files = factoryPresetFiles();
    std::vector<double> cost(files.size(), -1.0);
    const int before = vxpool::wanted();
    for (int pass = 0; pass < kPasses; ++pass)
      for (std::size_t i = 0; i < files.size(); ++i) {
        Instrument plug;
        if (!plug.loadPreset(files[i])) continue;
        plug.holdNotes(32);
        for (int b = 0; b < kSettle; ++b) plug.block();
        std::vector<double> cpu;
        for (int b = 0; b < kMeasure; ++b) {
          const double c0 = threadCpuUs();
          plug.block();
          cpu.push_back(threadCpuUs() - c0);
        }
        const double us = percentile(cpu, 0.5);
        if (cost[i] < 0.0 || us < cost[i]) cost[i] = us;
      }
    int best = -1;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (cost[i] >= 0.0 && (best < 0 || cost[i] > cost[static_cast<std::size_t>(best)])) best = static_cast<int>(i);
    Corvalith::setRenderWorkers(before);
    return best;
  }();
  return which;
}

// The patches of the helper rows: the default, the default with unison 16,
// and the costliest factory preset; false when it cannot be set.
enum HelperPatch { kDefaultPatch = 0, kUnison16Patch = 1, kCostliestPatch = 2 };
bool setHelperPatch(Instrument& plug, int patch, benchmark::State& state) {
  if (patch == kUnison16Patch && !plug.set("Unison", kUnisonMax)) {
    state.SkipWithError("no parameter \"Unison\"");
    return false;
  }
  if (patch == kCostliestPatch) {
    const int which = costliestPreset();
    if (which < 0 || !plug.loadPreset(factoryPresetFiles()[static_cast<std::size_t>(which)])) {
      state.SkipWithError("no factory preset loads");
      return false;
    }
    state.SetLabel(vxfactorybank::recipes()[static_cast<std::size_t>(which)].name);
  }
  return true;
}

void BM_InstrumentHelpers(benchmark::State& state) {
  const int before = vxpool::wanted();
  const bool paced = state.range(1) != 0;
  // Paced blocks stand for a device's callback, which runs at real-time priority.
  std::unique_ptr<AudioThreadPriority> priority;
  if (paced) {
    priority = std::make_unique<AudioThreadPriority>();
    state.counters["audio_realtime"] = priority->granted() ? 1.0 : 0.0;
    if (!priority->granted()) state.SetLabel("audio thread at normal priority: real-time scheduling refused");
  }
  {
    Instrument plug(static_cast<int>(state.range(0)));
    if (!setHelperPatch(plug, static_cast<int>(state.range(2)), state)) {
      Corvalith::setRenderWorkers(before);
      return;
    }
    plug.holdNotes(32);
    for (int i = 0; i < kInstrumentSettleBlocks; ++i) plug.block();
    std::vector<double> us, cpu;
    us.reserve(1 << 16);
    cpu.reserve(1 << 16);
    const vxpool::Stats s0 = vxpool::stats();
    benchsupport::BlockPacer pacer;
    // Every thread's CPU over the whole run, gaps between blocks included:
    // helpers that spin or wake ahead of a block spend most of their time
    // there, outside any one block's span.
    const double runCpu0 = processCpuUs();
    for (auto _ : state) {
      if (paced) pacer.waitNext();
      const double c0 = threadCpuUs();
      const auto t0 = std::chrono::steady_clock::now();
      heldBlock(plug);
      const auto t1 = std::chrono::steady_clock::now();
      const double c1 = threadCpuUs();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      cpu.push_back(c1 - c0);
    }
    const double runCpu = processCpuUs() - runCpu0;
    const vxpool::Stats s1 = vxpool::stats();
    const double blocks = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["wall_median_us"] = percentile(us, 0.5);
    state.counters["wall_p99_us"] = percentile(us, 0.99);
    state.counters["audio_cpu_median_us"] = percentile(cpu, 0.5);
    state.counters["all_cpu_mean_us"] = runCpu / blocks;
    state.counters["wait_us"] = 1e-3 * static_cast<double>(s1.waitNs - s0.waitNs) / blocks;
    state.counters["caller_cores"] = static_cast<double>(s1.tasksOnCaller - s0.tasksOnCaller) / blocks;
    state.counters["helper_cores"] = static_cast<double>(s1.tasksOnWorkers - s0.tasksOnWorkers) / blocks;
    // Blocks after which the pool left the helpers idle, as a share of all:
    // at a device's pace it engages them only while splitting pays.
    state.counters["idle_share"] = static_cast<double>(s1.idleBlocks - s0.idleBlocks) / blocks;
    state.counters["moves_per_1000_blocks"] = 1e3 * static_cast<double>(s1.movesOffCaller - s0.movesOffCaller) / blocks;
    // Where the block goes: the cores' job from its publication to the end
    // of the audio thread's wait, a core's render on each side, and how long
    // after the publication a helper starts a core.
    auto perTask = [](unsigned long long ns, unsigned long long tasks) {
      return tasks > 0 ? 1e-3 * static_cast<double>(ns) / static_cast<double>(tasks) : 0.0;
    };
    state.counters["job_us"] = 1e-3 * static_cast<double>(s1.jobNs - s0.jobNs) / blocks;
    state.counters["caller_core_us"] = perTask(s1.taskNsOnCaller - s0.taskNsOnCaller, s1.tasksOnCaller - s0.tasksOnCaller);
    state.counters["helper_core_us"] = perTask(s1.taskNsOnWorkers - s0.taskNsOnWorkers, s1.tasksOnWorkers - s0.tasksOnWorkers);
    state.counters["helper_lag_us"] =
        perTask(s1.startLagNsOnWorkers - s0.startLagNsOnWorkers, s1.tasksOnWorkers - s0.tasksOnWorkers);
    // Helpers that woke themselves ahead of a block, per block, and how late.
    state.counters["timed_wakes"] = static_cast<double>(s1.timedWakes - s0.timedWakes) / blocks;
    state.counters["timed_wake_late_us"] = perTask(s1.timedWakeLateNs - s0.timedWakeLateNs, s1.timedWakes - s0.timedWakes);
    // What waking ahead costs: the helpers' time looking for the job after
    // waking ahead of it, summed over helpers, and the wake-ups ahead that
    // came only after the block had entered, per block.
    state.counters["look_us"] = 1e-3 * static_cast<double>(s1.lookNs - s0.lookNs) / blocks;
    state.counters["wakes_after_entry"] = static_cast<double>(s1.wakesAfterEntry - s0.wakesAfterEntry) / blocks;
    // How far ahead of a block the helpers wake by the end of the row, and how
    // long after its time they wait for a late one (the largest of the helpers').
    state.counters["lead_us"] = 1e-3 * static_cast<double>(s1.leadNs);
    state.counters["look_window_us"] = 1e-3 * static_cast<double>(s1.lookWindowNs);
  }
  Corvalith::setRenderWorkers(before);
}
BENCHMARK(BM_InstrumentHelpers)
    ->ArgsProduct({{0, 1, 2, 4}, {0, 1}, {kDefaultPatch, kUnison16Patch, kCostliestPatch}})
    ->ArgNames({"helpers", "paced", "patch"})
    ->Unit(benchmark::kMicrosecond);

// The machine's own figure beside the helper rows: four independent
// instruments of 8 held notes each (one voice core each), no helpers,
// rendered one after another on this thread against side by side on four
// threads (this one and three more, each at the audio thread's real-time
// priority where granted), a block each in step. The counter speedup is the
// first wall time per block over the second: what four processors give work
// that shares nothing. The side threads spin between blocks, so their
// processors stay theirs; with the second argument 1 they sleep instead, as
// the helpers do, until shortly before the next block is due.
void BM_FourInstruments(benchmark::State& state) {
  constexpr int kInstruments = 4, kNotesEach = 8;
  // How long before a block a sleeping side thread wakes and looks for it:
  // about what the helpers learn on a quiet machine.
  constexpr long kSideLeadNs = 100'000;
  const bool paced = state.range(0) != 0;
  const bool sideSleeps = paced && state.range(1) != 0;
  const int before = vxpool::wanted();
  std::vector<std::unique_ptr<Instrument>> plugs;
  for (int i = 0; i < kInstruments; ++i) {
    plugs.push_back(std::make_unique<Instrument>());
    plugs.back()->holdNotes(kNotesEach);
  }
  for (int b = 0; b < kInstrumentSettleBlocks; ++b)
    for (auto& p : plugs) p->block();
  const std::unique_ptr<AudioThreadPriority> priority = paced ? std::make_unique<AudioThreadPriority>() : nullptr;
  // Blocks are handed out by a counter; each side thread renders its
  // instrument's block when the counter moves and marks it done.
  std::atomic<long> go{0};
  std::atomic<long> nextSideBlockNs{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> side;
  for (int t = 1; t < kInstruments; ++t)
    side.emplace_back([&, t] {
      const AudioThreadPriority rt;
      long seen = 0;
      bool slept = true;
      while (!stop.load(std::memory_order_acquire)) {
        const long now = go.load(std::memory_order_acquire);
        if (now == seen) {
          if (!slept) {
            slept = true;
            const long wakeNs = nextSideBlockNs.load(std::memory_order_acquire) - kSideLeadNs;
            const timespec at{wakeNs / 1'000'000'000L, wakeNs % 1'000'000'000L};
            if (wakeNs > 0) clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
          }
          _mm_pause();
          continue;
        }
        seen = now;
        plugs[static_cast<std::size_t>(t)]->block();
        finished.fetch_add(1, std::memory_order_acq_rel);
        slept = !sideSleeps;
      }
    });
  benchsupport::BlockPacer pacer;
  auto pace = [&] {
    if (paced) pacer.waitNext();
  };
  std::vector<double> serial, parallel;
  long blocks = 0;
  for (auto _ : state) {
    // Turn about: one block of all four in turn here, then one side by side.
    pace();
    auto t0 = std::chrono::steady_clock::now();
    for (auto& p : plugs) p->block();
    serial.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    pace();
    t0 = std::chrono::steady_clock::now();
    if (sideSleeps) {
      // The next side-by-side block comes two periods on.
      timespec due{};
      clock_gettime(CLOCK_MONOTONIC, &due);
      nextSideBlockNs.store(due.tv_sec * 1'000'000'000L + due.tv_nsec + 2 * benchsupport::kBlockNs,
                            std::memory_order_release);
    }
    finished.store(0, std::memory_order_relaxed);
    go.store(++blocks, std::memory_order_release);
    plugs[0]->block();
    while (finished.load(std::memory_order_acquire) < kInstruments - 1) _mm_pause();
    parallel.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  stop.store(true, std::memory_order_release);
  for (std::thread& t : side) t.join();
  const double s = percentile(serial, 0.5), p = percentile(parallel, 0.5);
  state.counters["serial_us"] = s;
  state.counters["side_by_side_us"] = p;
  state.counters["speedup"] = p > 0.0 ? s / p : 0.0;
  plugs.clear();
  Corvalith::setRenderWorkers(before);
}
BENCHMARK(BM_FourInstruments)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"paced", "side_sleeps"})
    ->Unit(benchmark::kMicrosecond);

// What a cold row reads between two blocks: every line of 4 MiB pushes the
// block's data out of a processor's own caches (as other work on its
// processor does while a paced audio thread sleeps), every line of 64 MiB out
// of the shared cache too, and one line of each page of 64 MiB empties the
// address translation caches while most of the block's data stays cached.
struct ColdSweep {
  std::size_t bytes, stride;
};
constexpr ColdSweep kColdSweeps[] = {{4u << 20, 64}, {64u << 20, 64}, {64u << 20, 4096}};

// The default patch at 32 held notes (and 8, one core's worth), no helper
// threads, each block started with none of its data in the caches, back to
// back: the block's thread CPU against BM_Instrument/notes:32 is what a block
// pays for fetching its data. Under callgrind's cache simulation the sweep
// runs instrumented but outside heldBlock, so only the cold blocks' own misses
// are counted; the 8-note row against the 32-note one tells the lines each
// core fetches for itself from those every block fetches once.
void BM_InstrumentColdBlocks(benchmark::State& state) {
  const int before = vxpool::wanted();
  {
    const ColdSweep& cold = kColdSweeps[state.range(0)];
    std::vector<std::uint64_t> sweep(cold.bytes / sizeof(std::uint64_t), 1);
    Instrument plug;
    plug.holdNotes(static_cast<int>(state.range(1)));
    for (int i = 0; i < kInstrumentSettleBlocks; ++i) plug.block();
    const int sounding = plug.sounding();
    std::vector<double> cpu;
    cpu.reserve(1 << 16);
    std::uint64_t sum = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
      // A read and a write, so that the lines are owned here and dirty.
      for (std::size_t i = 0; i < sweep.size(); i += cold.stride / sizeof(std::uint64_t)) sum += sweep[i]++;
      benchmark::ClobberMemory();
      const double c0 = threadCpuUs();
      heldBlock(plug);
      cpu.push_back(threadCpuUs() - c0);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    benchmark::DoNotOptimize(sum);
    state.counters["sounding"] = sounding;
    state.counters["cpu_median_us"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
    state.counters["sweep_kib"] = static_cast<double>(cold.bytes >> 10);
    state.counters["sweep_stride"] = static_cast<double>(cold.stride);
  }
  Corvalith::setRenderWorkers(before);
}
BENCHMARK(BM_InstrumentColdBlocks)
    ->Args({0, 32})
    ->Args({1, 32})
    ->Args({2, 32})
    ->Args({0, 8})
    ->ArgNames({"sweep", "notes"})
    ->Unit(benchmark::kMicrosecond);

// One factory preset at 32 held notes, no helper threads.
void BM_FactoryPreset(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const auto& files = factoryPresetFiles();
  if (which >= static_cast<int>(files.size())) {
    state.SkipWithError("the factory bank was not written");
    return;
  }
  const int before = vxpool::wanted();
  {
    Instrument plug;
    if (!plug.loadPreset(files[static_cast<std::size_t>(which)])) state.SkipWithError("the preset did not load");
    else measureInstrument(state, plug, 32);
  }
  Corvalith::setRenderWorkers(before);
  state.SetLabel(vxfactorybank::recipes()[static_cast<std::size_t>(which)].name);
}
// Every preset of the bank; fewer rounds than the other rows, as there are many.
constexpr int kPresetRounds = 3;
BENCHMARK(BM_FactoryPreset)
    ->DenseRange(0, factoryPresetCount() - 1)
    ->ArgName("preset")
    ->Repetitions(kPresetRounds)
    ->Unit(benchmark::kMicrosecond);

// One measured block of the engine's held-note rows, kept out of line so that an
// instruction counter can collect exactly these blocks:
//   valgrind --tool=callgrind --toggle-collect='*engineBlock*' bench_voice_render --benchmark_filter='BM_EngineHeldNotes/notes:32$'
//     --benchmark_repetitions=1
// gives the instructions of the settled blocks and their count.
[[gnu::noinline]] void engineBlock(vxnode::DspCoreRuntime& dsp, std::vector<float>& l, std::vector<float>& r) {
  dsp.renderReplace(l.data(), r.data(), kBlock);
  benchmark::DoNotOptimize(l.data());
}

// Sub-measure: held notes of the engine's built-in parameter set, which is
// not the instrument's default patch, at engine quality High, no render
// workers, on the bare engine. The engine's voice pool holds 32 voices, so 64 held notes sound 32; the
// sounding count is checked and the per-voice figure divides by it.
void BM_EngineHeldNotes(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const int before = vxpool::wanted();
  vxpool::setWorkers(0);
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(kRate, 8192);
  std::vector<float> l(kBlock), r(kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < notes; ++k) dsp->noteOn(kLowestNote + k, 0.8f, 1);
  for (int i = 0; i < kSettleBlocks; ++i) dsp->renderReplace(l.data(), r.data(), kBlock);
  const int sounding = dsp->soundingVoiceCount();
  if (sounding != std::min(notes, vxnode::DspCoreRuntime::kDefaultPolyphony)) {
    state.SkipWithError("unexpected sounding voice count");
    return;
  }
  timeHeldBlocks(state, sounding, [&] { engineBlock(*dsp, l, r); });
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_EngineHeldNotes)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ArgName("notes")->Unit(benchmark::kMicrosecond);

#ifdef CORVALITH_BENCH_PEERS
enum Peer { kAmsynth = 0, kZyn = 1, kSynthv1 = 2 };
constexpr const char* kPeerNames[] = {"amsynth", "ZynAddSubFX", "synthv1"};
// ZynAddSubFX's default part sounds at most 15 keys at once (its key limit);
// amsynth is given a voice limit of 64 so that every held note sounds;
// synthv1 is counted as sounding every held note.
constexpr int kZynKeyLimit = 15;
constexpr int kAmsynthVoices = 64;

// A peer's default patch holding `notes` notes, settled; null with the reason
// when the peer is not installed.
std::unique_ptr<peer::Synth> openHeldPeer(Peer which, int notes, std::string& why) {
  std::unique_ptr<peer::Synth> synth = which == kAmsynth ? peer::openAmsynth(kRate, kAmsynthVoices, why)
                                       : which == kZyn   ? peer::openZyn(kRate, why)
                                                         : peer::openSynthv1(kRate, why);
  if (!synth) return synth;
  for (int k = 0; k < notes; ++k) synth->noteOn(heldNote(k, notes), kVelocity);
  for (int i = 0; i < kSettleBlocks; ++i) synth->render(kBlock);
  return synth;
}

int peerSounding(Peer which, int notes) { return which == kZyn ? std::min(notes, kZynKeyLimit) : notes; }

void BM_PeerHeldNotes(benchmark::State& state) {
  const auto which = static_cast<Peer>(state.range(0));
  const int notes = static_cast<int>(state.range(1));
  std::string why;
  std::unique_ptr<peer::Synth> synth = openHeldPeer(which, notes, why);
  if (!synth) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int sounding = peerSounding(which, notes);
  timeHeldBlocks(state, sounding, [&] {
    synth->render(kBlock);
    benchmark::DoNotOptimize(synth->left());
  });
  state.SetLabel(kPeerNames[which]);
}
BENCHMARK(BM_PeerHeldNotes)
    ->ArgsProduct({{kAmsynth, kZyn, kSynthv1}, {1, 8, 32, 64}})
    ->ArgNames({"peer", "notes"})
    ->Unit(benchmark::kMicrosecond);

// Ours against one peer in the same thread, taking turns every few
// milliseconds: a shared machine's speed moves by tens of percent over
// seconds, which the rows above meet in different rounds; here both meet it
// in the same few milliseconds. One iteration is a pair of turns, each
// kTurnBlocks blocks of which the first kTurnWarm are not timed (each player
// finds its own state back in the caches, as when it plays alone); the
// figure is the median over the pairs of ours per voice-sample over the
// peer's, in thread CPU time.
constexpr int kTurnBlocks = 32;
constexpr int kTurnWarm = 4;

template <class Render> double timeTurn(Render render) {
  for (int i = 0; i < kTurnWarm; ++i) render();
  const double c0 = threadCpuUs();
  for (int i = kTurnWarm; i < kTurnBlocks; ++i) render();
  return threadCpuUs() - c0;
}

void pairedRow(benchmark::State& state, int quality) {
  const auto which = static_cast<Peer>(state.range(0));
  const int notes = static_cast<int>(state.range(1));
  const int before = vxpool::wanted();
  {
    std::string why;
    std::unique_ptr<peer::Synth> synth = openHeldPeer(which, notes, why);
    Instrument plug(0, quality);
    if (!synth) {
      state.SkipWithError(why.c_str());
    } else {
      plug.holdNotes(notes);
      for (int i = 0; i < kInstrumentSettleBlocks; ++i) plug.block();
      const int ours = plug.sounding();
      const int theirs = peerSounding(which, notes);
      if (ours <= 0) {
        state.SkipWithError("no voice sounds");
      } else {
        const double timed = static_cast<double>(kTurnBlocks - kTurnWarm) * kBlock;
        std::vector<double> ratios, oursNs, peerNs;
        ratios.reserve(1 << 14);
        oursNs.reserve(1 << 14);
        peerNs.reserve(1 << 14);
        bool oursFirst = true;
        auto playOurs = [&] { return timeTurn([&] { plug.block(); }); };
        auto playPeer = [&] {
          return timeTurn([&] {
            synth->render(kBlock);
            benchmark::DoNotOptimize(synth->left());
          });
        };
        for (auto _ : state) {
          // Each goes first in every other pair, so neither always follows the other.
          double a, b;
          if (oursFirst) {
            a = playOurs();
            b = playPeer();
          } else {
            b = playPeer();
            a = playOurs();
          }
          oursFirst = !oursFirst;
          state.SetIterationTime(1e-6 * (a + b));
          const double o = 1e3 * a / (timed * ours), q = 1e3 * b / (timed * theirs);
          oursNs.push_back(o);
          peerNs.push_back(q);
          if (q > 0.0) ratios.push_back(o / q);
        }
        state.counters["ratio_median"] = percentile(ratios, 0.5);
        state.counters["ratio_p25"] = percentile(ratios, 0.25);
        state.counters["ratio_p75"] = percentile(ratios, 0.75);
        state.counters["ours_ns"] = percentile(oursNs, 0.5);
        state.counters["peer_ns"] = percentile(peerNs, 0.5);
      }
    }
    state.SetLabel(kPeerNames[which]);
  }
  Corvalith::setRenderWorkers(before);
}
void BM_PairedHeldNotes(benchmark::State& state) { pairedRow(state, vxprefs::kQualityHigh); }
BENCHMARK(BM_PairedHeldNotes)
    ->ArgsProduct({{kAmsynth, kZyn, kSynthv1}, {1, 8, 32, 64}})
    ->ArgNames({"peer", "notes"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// At quality Normal, beside amsynth.
void BM_PairedHeldNotesNormal(benchmark::State& state) { pairedRow(state, vxprefs::kQualityNormal); }
BENCHMARK(BM_PairedHeldNotesNormal)
    ->ArgsProduct({{kAmsynth}, {1, 8, 32, 64}})
    ->ArgNames({"peer", "notes"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

// Sub-measure: one voice core, all eight lanes holding notes of the engine's
// built-in parameter set, as the engine applied it: the core's render alone, without patch application or
// mixdown. The lanes are checked to sound, so the figure is a sounding voice's.
void BM_EngineVoiceSample(benchmark::State& state) {
  const int before = vxpool::wanted();
  vxpool::setWorkers(0);
  auto dsp = std::make_unique<vxnode::DspCoreRuntime>();
  dsp->prepare(kRate, 8192);
  constexpr int kLanes = vxnode::PolyVoiceCore::kLanes;
  std::vector<float> l(kBlock), r(kBlock);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < kLanes; ++k) dsp->noteOn(48 + 3 * k, 0.8f, 1);
  for (int i = 0; i < kSettleBlocks; ++i) dsp->renderReplace(l.data(), r.data(), kBlock);
  vxnode::PolyVoiceCore* core = dsp->core(0);
  if (!core || dsp->soundingVoiceCount() != kLanes) {
    state.SkipWithError("the first core does not hold eight sounding notes");
    return;
  }
  const std::size_t stride = vxnode::DspCoreRuntime::laneStride(kBlock);
  std::vector<float> buf(vxnode::DspCoreRuntime::laneScratchFloats(1, kBlock));
  // The lane buffers start on a 64-byte boundary, as the engine's do.
  float* base = buf.data();
  while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0) ++base;
  float* out[8];
  for (int b = 0; b < 8; ++b) out[b] = base + static_cast<std::size_t>(b) * stride;
  double energy = 0.0;
  for (auto _ : state) {
    core->renderPerLaneStereoPerOsc(out, kBlock);
    benchmark::DoNotOptimize(base);
    energy += std::fabs(out[0][0]) + std::fabs(out[1][kLanes * kBlock - 1]);
  }
  if (!(energy > 0.0)) state.SkipWithError("the voice core rendered silence");
  const double samples = static_cast<double>(state.iterations()) * kLanes * kBlock;
  // Seconds per voice-sample (printed with its SI prefix, n = nanoseconds).
  state.counters["per_voice_sample"] = benchmark::Counter(
      samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_EngineVoiceSample);

// Keeps the figures of the rows for the closing table: each row runs in
// several rounds, interleaved at random with the other rows, and the table
// gives each figure's median over its rounds, so that a burst of load on a
// shared machine moves one round rather than one synthesizer.
class YardstickReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto& name = run.run_name;
      Row& row = rows_[name.function_name + (name.args.empty() ? "" : "/" + name.args)];
      if (!run.report_label.empty()) row.label = run.report_label;
      for (const auto& [name, counter] : run.counters) row.values[name].push_back(counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
    // Rows still buffered when a peer's plug-in loads never reached a
    // redirected output (a log file, scripts/bench into a pipe): hand each
    // row over at once.
    std::fflush(stdout);
  }

  void printTable() const {
    printHelpers();
    const Row* ours32 = find("BM_Instrument/notes:32");
    if (!ours32) return;
    std::printf("\nThrough the instrument (ProcessBlock, its defaults, quality High, no helper threads) beside the peers'\n"
                "default patches: ns per sounding voice-sample, thread CPU, 64-frame blocks at 48 kHz, medians of rounds\n");
    std::printf("%6s %9s %9s %9s %9s %8s %8s %8s %9s %9s %9s %8s\n", "notes", "ours", "amsynth", "ZynAddSubFX", "synthv1", "/ams",
                "/Zyn", "/synthv1", "med %bud", "p99 %bud", "Normal", "N/ams");
    for (int notes : kHeldCounts) {
      const std::string n = std::to_string(notes);
      const Row* o = find("BM_Instrument/notes:" + n);
      const double ours = value(o, "per_voice_sample") * 1e9;
      double peer[3];
      for (int p = 0; p < 3; ++p)
        peer[p] = value(find("BM_PeerHeldNotes/peer:" + std::to_string(p) + "/notes:" + n), "per_voice_sample") * 1e9;
      auto ratio = [&](double x) { return ours > 0.0 && x > 0.0 ? ours / x : 0.0; };
      const double normal = value(find("BM_InstrumentNormal/notes:" + n), "per_voice_sample") * 1e9;
      std::printf("%6d %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %9.1f %9.1f %9.1f %8.2f\n", notes, ours, peer[0], peer[1],
                  peer[2], ratio(peer[0]), ratio(peer[1]), ratio(peer[2]), value(o, "median_of_budget_pct"),
                  value(o, "p99_of_budget_pct"), normal, normal > 0.0 && peer[0] > 0.0 ? normal / peer[0] : 0.0);
    }
    printPaired();
    if (const Row* u = find("BM_InstrumentUnison16"))
      std::printf("unison 16, 32 notes: %.1f ns per voice-sample, block median %.1f %%, p99 %.1f %% of the budget\n",
                  1e9 * value(u, "per_voice_sample"), value(u, "median_of_budget_pct"), value(u, "p99_of_budget_pct"));
    struct Preset {
      std::string name;
      double ns, median, p99;
    };
    std::vector<Preset> presets;
    for (int i = 0; i < factoryPresetCount(); ++i)
      if (const Row* r = find("BM_FactoryPreset/preset:" + std::to_string(i)))
        presets.push_back({r->label, 1e9 * value(r, "per_voice_sample"), value(r, "median_of_budget_pct"),
                           value(r, "p99_of_budget_pct")});
    if (presets.empty()) return;
    std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.median > b.median; });
    std::printf("factory presets at 32 held notes, the costliest three (block thread CPU against the budget):\n");
    for (std::size_t i = 0; i < presets.size() && i < 3; ++i)
      std::printf("  %-16s %8.1f ns per voice-sample, median %5.1f %%, p99 %5.1f %%\n", presets[i].name.c_str(),
                  presets[i].ns, presets[i].median, presets[i].p99);
    const auto worst = std::max_element(presets.begin(), presets.end(),
                                        [](const Preset& a, const Preset& b) { return a.p99 < b.p99; });
    std::printf("  highest block p99 of all %zu presets: %s, %.1f %% of the budget\n", presets.size(), worst->name.c_str(),
                worst->p99);
  }

private:
  void printPaired() const {
#ifdef CORVALITH_BENCH_PEERS
    if (!find("BM_PairedHeldNotes/peer:0/notes:32")) return;
    std::printf("the same taking turns with each peer every %d blocks in one thread: ours over the peer per voice-sample,\n"
                "median over the pairs of turns (its middle half in brackets), medians of rounds\n",
                kTurnBlocks);
    std::printf("%6s %24s %24s %24s %24s\n", "notes", "/ams", "/Zyn", "/synthv1", "Normal /ams");
    for (int notes : kHeldCounts) {
      std::printf("%6d", notes);
      const std::string args = "/notes:" + std::to_string(notes);
      for (int p = 0; p < 4; ++p) {
        const Row* r = p < 3 ? find("BM_PairedHeldNotes/peer:" + std::to_string(p) + args)
                             : find("BM_PairedHeldNotesNormal/peer:0" + args);
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.2f (%.2f-%.2f)", value(r, "ratio_median"), value(r, "ratio_p25"),
                      value(r, "ratio_p75"));
        std::printf(" %24s", r ? cell : "-");
      }
      std::printf("\n");
    }
#endif
  }
  void printHelpers() const {
    for (int sweep = 0; sweep < 3; ++sweep)
      if (const Row* c = find("BM_InstrumentColdBlocks/sweep:" + std::to_string(sweep) + "/notes:32"))
        std::printf("32 notes, no helper, each block after touching every %.0f bytes of %.0f KiB elsewhere: block thread "
                    "CPU median %.1f us, p99 %.1f us\n",
                    value(c, "sweep_stride"), value(c, "sweep_kib"), value(c, "cpu_median_us"), value(c, "cpu_p99_us"));
    const char* const patchNames[] = {"the default patch", "unison 16", "the costliest factory preset"};
    for (const char* pacing : {"0", "1"}) {
      const Row* machine = find(std::string("BM_FourInstruments/paced:") + pacing + "/side_sleeps:0");
      const Row* sleeping = pacing[0] == '1' ? find("BM_FourInstruments/paced:1/side_sleeps:1") : nullptr;
      for (int patch = 0; patch < 3; ++patch) {
        const std::string tail = std::string("/paced:") + pacing + "/patch:" + std::to_string(patch);
        const Row* h0 = find("BM_InstrumentHelpers/helpers:0" + tail);
        if (!h0 || value(h0, "wall_median_us") <= 0.0) continue;
        std::printf("helper threads, 32 notes of %s%s%s, %s, per block: wall median, audio-thread CPU, all threads' CPU,\n"
                    "the audio thread's wait for helpers, cores rendered by the audio thread and by helpers; the machine\n"
                    "gives %.2fx to four independent instruments side by side\n",
                    patchNames[patch], h0->label.empty() ? "" : " ", h0->label.c_str(),
                    pacing[0] == '1' ? "blocks paced as a device plays them" : "blocks back to back",
                    value(machine, "speedup"));
        if (sleeping)
          std::printf("(%.2fx when their threads sleep between blocks, as the helpers do, instead of spinning)\n",
                      value(sleeping, "speedup"));
        printHelperRows(tail, h0);
      }
    }
  }

  struct Row {
    std::string label;
    std::map<std::string, std::vector<double>> values;
  };
  void printHelperRows(const std::string& tail, const Row* h0) const {
    for (int helpers : {0, 1, 2, 4}) {
      const Row* h = find("BM_InstrumentHelpers/helpers:" + std::to_string(helpers) + tail);
      if (!h || value(h, "wall_median_us") <= 0.0) continue;
      std::printf("  %d helpers: wall %7.1f us (%.2fx faster than none), audio CPU %7.1f us, all CPU (mean) %7.1f us, "
                  "wait %5.1f us, cores %.2f + %.2f, left idle after %.0f %% of the blocks\n",
                  helpers, value(h, "wall_median_us"), value(h0, "wall_median_us") / value(h, "wall_median_us"),
                  value(h, "audio_cpu_median_us"), value(h, "all_cpu_mean_us"), value(h, "wait_us"),
                  value(h, "caller_cores"), value(h, "helper_cores"), 100.0 * value(h, "idle_share"));
      if (helpers > 0)
        std::printf("             cores' job %5.1f us (mean); a core %5.1f us on the audio thread, %5.1f us on a helper, "
                    "which starts it %5.1f us after the job's start\n",
                    value(h, "job_us"), value(h, "caller_core_us"), value(h, "helper_core_us"), value(h, "helper_lag_us"));
      if (helpers > 0 && value(h, "timed_wakes") > 0.0)
        std::printf("             helpers woke themselves ahead of the block %.2f times a block, %.1f us after the "
                    "time they asked, %.2f a block only after it entered; they looked for it %.1f us a block in all\n"
                    "             (up to %.0f us before it was due, and up to %.0f us after)\n",
                    value(h, "timed_wakes"), value(h, "timed_wake_late_us"), value(h, "wakes_after_entry"),
                    value(h, "look_us"), value(h, "lead_us"), value(h, "look_window_us"));
    }
  }

  static double median(std::vector<double> v) { return benchsupport::median(std::move(v)); }
  static double value(const Row* r, const char* counter) {
    if (!r) return 0.0;
    const auto it = r->values.find(counter);
    return it == r->values.end() ? 0.0 : median(it->second);
  }
  const Row* find(const std::string& name) const {
    const auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
  }
  std::map<std::string, Row> rows_;
};

} // namespace

// Rounds of every row, in random order across rows; flags given on the
// command line come later and win.
constexpr const char* kRoundFlags[] = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"};

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, const_cast<char*>(kRoundFlags[0]));
  args.insert(args.begin() + 2, const_cast<char*>(kRoundFlags[1]));
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  YardstickReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
