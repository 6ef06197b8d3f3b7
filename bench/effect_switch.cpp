// Switching an effect on while a note plays, as a musician does live: the
// audio thread's minor page faults and its longest block (thread CPU time)
// in the first second after the delay, then the reverb, are sent OSC1's
// signal. The idle hub ticks every 20 ms between blocks and the switches are
// made on another thread, as the program's UI thread makes them.
//   arg 0: the switch is the editor's edit (the value and the instrument's
//          reaction at once, on the UI thread);
//   arg 1: the value is stored without a reaction, as a learned controller
//          stores it on the audio thread; the next idle tick sees it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/BenchProcess.h"
#include "engine/fx/FxChain.h"
#include "engine/mirror/MirrorRows.h"
#include "framework/plugin/IParam.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 64;
constexpr int kBlocksPerSecond = static_cast<int>(kRate) / kFrames;
// 20 ms of blocks between idle ticks.
constexpr int kBlocksPerTick = kBlocksPerSecond / 50;

long threadMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

int sendParam(int slot) {
  for (const auto& row : vxnode::mirror::fxSlotSwitchRows())
    if (row.slot == slot) return row.src[0];
  return -1;
}

struct Rig {
  Rig() : l(kFrames), r(kFrames), il(kFrames), ir(kFrames) {
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 57, 100));
  }
  // One second of blocks with the idle hub's ticks; the faults inside the
  // blocks (the ticks run on this thread too, and their own are not the
  // audio thread's) and the longest block over it.
  void second(long& faults, double& longestUs, double* firstUs = nullptr) {
    faults = 0;
    longestUs = 0.0;
    for (int b = 0; b < kBlocksPerSecond; ++b) {
      if (b % kBlocksPerTick == kBlocksPerTick - 1) onUiThread([this] { plug->OnIdle(); });
      iplug::sample* ins[2] = {il.data(), ir.data()};
      iplug::sample* outs[2] = {l.data(), r.data()};
      const long f0 = threadMinorFaults();
      const double t0 = threadCpuUs();
      plug->ProcessBlock(ins, outs, kFrames);
      const double us = threadCpuUs() - t0;
      if (b == 0 && firstUs) *firstUs = us;
      longestUs = std::max(longestUs, us);
      faults += threadMinorFaults() - f0;
    }
  }
  void switchOn(int param, bool editor) {
    onUiThread([&] {
      if (editor) {
        plug->SendParameterValueFromUI(param, 1.0);
      } else {
        plug->GetParam(param)->Set(1.0);
      }
    });
  }
  template <class F> static void onUiThread(F&& f) {
    std::thread ui(std::forward<F>(f));
    ui.join();
  }

  std::unique_ptr<Corvalith> plug = benchsupport::makeInstrument(kRate, kFrames);
  std::vector<iplug::sample> l, r, il, ir;
};

void BM_EffectSwitchOnFirstSecond(benchmark::State& state) {
  const bool editor = state.range(0) == 0;
  double delayFaults = 0, reverbFaults = 0, delayLongest = 0, reverbLongest = 0, warmLongest = 0, grownMiB = 0;
  // The first block after each switch, the one that starts the effect: its
  // smallest CPU time over the iterations, the least disturbed by the load.
  double delayFirst = 1e9, reverbFirst = 1e9, first = 0.0;
  for (auto _ : state) {
    Rig rig;
    long faults = 0;
    double longest = 0.0;
    // Everything the note and its chain use is resident after two seconds.
    rig.second(faults, longest);
    rig.second(faults, longest);
    warmLongest = std::max(warmLongest, longest);
    const double rss0 = benchsupport::residentMiB();
    rig.switchOn(sendParam(vxnode::FxChain::kSlotDelay), editor);
    rig.second(faults, longest, &first);
    delayFirst = std::min(delayFirst, first);
    delayFaults += static_cast<double>(faults);
    delayLongest = std::max(delayLongest, longest);
    rig.switchOn(sendParam(vxnode::FxChain::kSlotReverb), editor);
    rig.second(faults, longest, &first);
    reverbFirst = std::min(reverbFirst, first);
    reverbFaults += static_cast<double>(faults);
    reverbLongest = std::max(reverbLongest, longest);
    grownMiB = std::max(grownMiB, benchsupport::residentMiB() - rss0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["delayFaults"] = delayFaults / n;
  state.counters["delayLongestUs"] = delayLongest;
  state.counters["reverbFaults"] = reverbFaults / n;
  state.counters["reverbLongestUs"] = reverbLongest;
  state.counters["delayFirstUs"] = delayFirst;
  state.counters["reverbFirstUs"] = reverbFirst;
  state.counters["warmLongestUs"] = warmLongest;
  // What the two seconds after the switches added to the resident memory.
  state.counters["residentGrowthMiB"] = grownMiB;
}
BENCHMARK(BM_EffectSwitchOnFirstSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
