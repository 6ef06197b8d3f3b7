// Block times through the instrument's block entry with the render worker
// pool at 0, 1, 2 and 4 workers, on a machine kept busy: 64 held voices of
// the default patch in 256-frame blocks at 48 kHz while one spinning thread
// per hardware thread competes at normal priority, as a desktop under load
// would. The counters are the median, the 99th percentile and the worst
// block in microseconds; the 256-frame budget is 5,333 us. The second
// argument 1 runs the workers at normal priority, as where real-time
// scheduling is refused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "engine/runtime/WorkerPool.h"
#include "framework/plugin/IMidiMsg.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 256;
constexpr int kVoices = 64;
constexpr int kFirstNote = 30;
constexpr int kWarmBlocks = 50;

// One busy loop per hardware thread for as long as it lives.
class MachineLoad {
public:
  MachineLoad() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile unsigned x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~MachineLoad() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_BlockTimesByWorkers(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  vxpool::setNormalPriorityForTest(state.range(1) != 0);
  auto plug = benchsupport::makeInstrument(kRate, kFrames, benchsupport::kStored, workers);
  for (int v = 0; v < kVoices; ++v)
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(kFirstNote + v), 100));
  std::vector<iplug::sample> l(kFrames), r(kFrames), il(kFrames), ir(kFrames);
  iplug::sample* ins[2] = {il.data(), ir.data()};
  iplug::sample* outs[2] = {l.data(), r.data()};
  for (int i = 0; i < kWarmBlocks; ++i) plug->ProcessBlock(ins, outs, kFrames);

  std::vector<double> us;
  us.reserve(1 << 16);
  {
    const MachineLoad load;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      plug->ProcessBlock(ins, outs, kFrames);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      benchmark::DoNotOptimize(l.data());
    }
  }
  std::sort(us.begin(), us.end());
  const auto at = [&us](double q) {
    return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.empty() ? 0.0 : us.back();
  state.counters["running_workers"] = vxpool::workers();
  plug.reset();
  vxpool::setWorkers(0);
  vxpool::setNormalPriorityForTest(false);
}

} // namespace

BENCHMARK(BM_BlockTimesByWorkers)
    ->ArgsProduct({{0, 1, 2, 4}, {0, 1}})
    ->ArgNames({"workers", "normal_priority"})
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);
