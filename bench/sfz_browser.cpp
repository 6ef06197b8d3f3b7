// The instrument browser's file side on a folder of 5,000 files: the listing
// the worker makes (its time is off the editor thread; the editor only asks
// and later takes the rows), the editor thread's share of it, and one step
// of the name search over a tree of 20,000 entries (its longest step is a
// counter: the budget is 4 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/browsers/SfzBrowserModel.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string dir;
  Tree(int folders, int filesPerFolder) {
    std::string tmpl = (fs::temp_directory_path() / "corvalith-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    static const char* const kExt[] = {".sfz", ".wav", ".flac", ".sf2", ".txt"};
    for (int f = 0; f < folders; ++f) {
      const fs::path sub = folders == 1 ? fs::path(dir) : fs::path(dir) / ("Folder " + std::to_string(f));
      fs::create_directories(sub);
      for (int i = 0; i < filesPerFolder; ++i)
        std::ofstream(sub / ("Sample " + std::to_string((i * 7919) % 100000) + kExt[i % 5]));
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The listing itself, as the worker runs it.
void BM_SfzListFolder5000(benchmark::State& state) {
  Tree t(1, 5000);
  std::size_t rows = 0;
  for (auto _ : state) rows = vxsfzbr::listFolder(t.dir).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SfzListFolder5000)->Unit(benchmark::kMillisecond);

// What the editor thread spends: the request, and taking the finished rows.
void BM_SfzListFolder5000EditorThread(benchmark::State& state) {
  Tree t(1, 5000);
  vxsfzbr::FolderLister lister;
  double editorNs = 0.0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    lister.request(t.dir);
    const auto b = std::chrono::steady_clock::now();
    state.PauseTiming();
    lister.waitIdle(60000);
    state.ResumeTiming();
    std::string path;
    std::vector<vxsfzbr::Entry> rows;
    const auto c = std::chrono::steady_clock::now();
    lister.take(path, rows);
    const auto d = std::chrono::steady_clock::now();
    editorNs += std::chrono::duration<double, std::nano>((b - a) + (d - c)).count();
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["editor_us"] = benchmark::Counter(editorNs / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SfzListFolder5000EditorThread)->Unit(benchmark::kMillisecond);

// The editor thread's own CPU time in microseconds: on a loaded machine a
// step's wall time also holds the time it waited for a core.
double ThreadUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// One search step of the walk (every step of a whole search, on average),
// with the longest step as a counter, in wall time (what the budget counts)
// and in the thread's CPU time.
void BM_SfzSearchStep(benchmark::State& state) {
  Tree t(40, 500);
  std::int64_t longest = 0;
  double longestCpu = 0.0;
  int steps = 0;
  vxsfzbr::SearchWalk walk;
  std::vector<vxsfzbr::Entry> rows;
  for (auto _ : state) {
    if (walk.done()) {
      state.PauseTiming();
      rows.clear();
      walk.start(t.dir, "sample 9");
      state.ResumeTiming();
    }
    const double c0 = ThreadUs();
    walk.step(rows);
    longestCpu = std::max(longestCpu, ThreadUs() - c0);
    longest = std::max(longest, walk.longestStepUs());
    ++steps;
  }
  state.counters["longest_step_us"] = static_cast<double>(longest);
  state.counters["longest_step_cpu_us"] = longestCpu;
}
BENCHMARK(BM_SfzSearchStep)->Unit(benchmark::kMicrosecond);

} // namespace
