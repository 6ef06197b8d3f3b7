// Cost of the voices: one 64-frame engine sub-block with 8, 16 or 32 held
// notes of the default patch at 0, 1, 3 and 7 render workers (median and
// 99th percentile against the 1,333 us of a 64-frame block at 48 kHz), and
// the cost per voice and sample of one fully occupied voice core; and the
// default patch at 1, 8, 32 and 64 held notes on the audio thread alone, in
// nanoseconds per sounding voice and sample and in thread CPU time per block,
// beside two established synthesizers' default patches at the same counts
// (amsynth through DSSI, ZynAddSubFX through LV2, loaded at run time when
// installed), with the ratios printed at the end: every row runs in five
// rounds in random order, and the table gives medians over the rounds.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/PolyVoiceCore.h"
#ifdef CORVALITH_BENCH_PEERS
#include "bench/peers/PeerSynths.h"
#endif

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBudgetUs = 1e6 * kBlock / kRate;

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_SubBlock(benchmark::State& state) {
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
BENCHMARK(BM_SubBlock)
    ->ArgsProduct({{8, 16, 32}, {0, 1, 3, 7}})
    ->ArgNames({"voices", "workers"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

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

// One measured block of the held-note rows, kept out of line so that an
// instruction counter can collect exactly these blocks:
//   valgrind --tool=callgrind --toggle-collect='*heldBlock*' bench_voice_render --benchmark_filter='BM_HeldNotes/notes:32$'
//     --benchmark_repetitions=1
// gives the instructions of the settled blocks and their count.
[[gnu::noinline]] void heldBlock(vxnode::DspCoreRuntime& dsp, std::vector<float>& l, std::vector<float>& r) {
  dsp.renderReplace(l.data(), r.data(), kBlock);
  benchmark::DoNotOptimize(l.data());
}

// Held notes of the default patch at engine quality High, no render workers.
// The engine's voice pool holds 32 voices, so 64 held notes sound 32; the
// sounding count is checked and the per-voice figure divides by it.
void BM_HeldNotes(benchmark::State& state) {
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
  timeHeldBlocks(state, sounding, [&] { heldBlock(*dsp, l, r); });
  dsp.reset();
  vxpool::setWorkers(before);
}
BENCHMARK(BM_HeldNotes)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ArgName("notes")->Unit(benchmark::kMicrosecond);

#ifdef CORVALITH_BENCH_PEERS
enum Peer { kAmsynth = 0, kZyn = 1 };
constexpr const char* kPeerNames[] = {"amsynth", "ZynAddSubFX"};
// ZynAddSubFX's default part sounds at most 15 keys at once (its key limit);
// amsynth is given a voice limit of 64 so that every held note sounds.
constexpr int kZynKeyLimit = 15;
constexpr int kAmsynthVoices = 64;
constexpr int kMidiVelocity = 102; // 0.8 of full velocity, as our notes

void BM_PeerHeldNotes(benchmark::State& state) {
  const auto which = static_cast<Peer>(state.range(0));
  const int notes = static_cast<int>(state.range(1));
  std::string why;
  std::unique_ptr<peer::Synth> synth =
      which == kAmsynth ? peer::openAmsynth(kRate, kAmsynthVoices, why) : peer::openZyn(kRate, why);
  if (!synth) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (int k = 0; k < notes; ++k) synth->noteOn(kLowestNote + k, kMidiVelocity);
  for (int i = 0; i < kSettleBlocks; ++i) synth->render(kBlock);
  const int sounding = which == kZyn ? std::min(notes, kZynKeyLimit) : notes;
  timeHeldBlocks(state, sounding, [&] {
    synth->render(kBlock);
    benchmark::DoNotOptimize(synth->left());
  });
  state.SetLabel(kPeerNames[which]);
}
BENCHMARK(BM_PeerHeldNotes)
    ->ArgsProduct({{kAmsynth, kZyn}, {1, 8, 32, 64}})
    ->ArgNames({"peer", "notes"})
    ->Unit(benchmark::kMicrosecond);
#endif

// One voice core, all eight lanes holding notes of the default patch, as the
// engine applied it: the core's render alone, without patch application or
// mixdown. The lanes are checked to sound, so the figure is a sounding voice's.
void BM_VoiceSample(benchmark::State& state) {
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
BENCHMARK(BM_VoiceSample);

// Keeps the per-voice figures of the held-note rows for the closing table:
// each row runs in several rounds, interleaved at random with the other rows,
// and the table gives each figure's median over its rounds, so that a burst of
// load on a shared machine moves one round rather than one synthesizer.
class YardstickReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("per_voice_sample");
      if (it == run.counters.end()) continue;
      Row& row = rows_[run.run_name.str()];
      row.nsPerVoiceSample.push_back(1e9 * it->second.value);
      const auto p99 = run.counters.find("p99_of_budget_pct");
      if (p99 != run.counters.end()) row.p99Pct.push_back(p99->second.value);
      const auto median = run.counters.find("median_of_budget_pct");
      if (median != run.counters.end()) row.medianPct.push_back(median->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printTable() const {
    const Row* ours64 = find("BM_HeldNotes/notes:64");
    const Row* ours1 = find("BM_HeldNotes/notes:1");
    const Row* ours32 = find("BM_HeldNotes/notes:32");
    if (!ours32) return;
    std::printf("\nDefault patches, ns per sounding voice-sample (thread CPU, 64-frame blocks at 48 kHz, median of %zu rounds):\n",
                ours32->nsPerVoiceSample.size());
    std::printf("%6s %10s %10s %12s %14s %10s\n", "notes", "ours", "amsynth", "ZynAddSubFX", "ours/amsynth", "ours/Zyn");
    for (int notes : kHeldCounts) {
      const double ours = ns(find("BM_HeldNotes/notes:" + std::to_string(notes)));
      const double ams = ns(find("BM_PeerHeldNotes/peer:0/notes:" + std::to_string(notes)));
      const double zyn = ns(find("BM_PeerHeldNotes/peer:1/notes:" + std::to_string(notes)));
      auto ratio = [&](double peer) { return ours > 0.0 && peer > 0.0 ? ours / peer : 0.0; };
      std::printf("%6d %10.1f %10.1f %12.1f %14.2f %10.2f\n", notes, ours, ams, zyn, ratio(ams), ratio(zyn));
    }
    if (ours64)
      std::printf("64 held notes: 99th percentile of a block's thread CPU time %.1f %% of the budget\n", median(ours64->p99Pct));
    if (ours1) std::printf("one held note: median %.2f %% of the budget\n", median(ours1->medianPct));
  }

private:
  struct Row {
    std::vector<double> nsPerVoiceSample, p99Pct, medianPct;
  };
  static double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  static double ns(const Row* r) { return r ? median(r->nsPerVoiceSample) : 0.0; }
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
