// A load while keys are held, as a player meets it: notes of one factory
// preset held on an audio thread paced as a device plays 64-frame blocks at
// 48 kHz, the editor's thread ticking idle every 20 ms and loading another
// factory preset the way the preset browser does. Printed per pair: the
// audio thread's own CPU per block over the 500 ms after the load began
// (worst, p99, median) against the budget of one block's period, and the
// same figures with the new preset loaded before the notes. The voices that
// sound at the load play on with the new preset's settings, which glide there
// from the old ones; the load's row also gives those voices' cost once the
// glides are over (from 150 ms after the load, while as many voices sound as
// at the load), and each row says how many voices sounded, since a mono or
// legato preset loaded first sounds one voice for the same keys.
//
//   bench_preset_change [--from=NAME] [--to=NAME] [--notes=16] [--rounds=3] [--trace=1]
//
// With --count=N the load runs on one thread with its loaders finished before
// the next block, and each of the N blocks after it is one callgrind dump:
//   valgrind --tool=callgrind --instr-atstart=no bench_preset_change --count=10
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/FactoryBankFolder.h"
#include "bench/PacedBlocks.h"
#include "framework/plugin/IMidiMsg.h"

namespace {

using benchsupport::kBlock;
using benchsupport::kBudgetUs;
using benchsupport::kRate;
using benchsupport::threadCpuUs;

constexpr int kIdleMs = 20;
constexpr int kAfterMs = 500;
constexpr int kSettleMs = 300;
constexpr int kSettledMs = 150;



struct Figures {
  double worst = 0, p99 = 0, median = 0;
  int over = 0;
};

Figures figuresOf(std::vector<double> us) {
  Figures f;
  if (us.empty()) return f;
  for (double u : us) f.over += u > kBudgetUs ? 1 : 0;
  std::sort(us.begin(), us.end());
  f.worst = us.back();
  f.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  f.median = us[us.size() / 2];
  return f;
}

struct Run {
  std::vector<double> us;       // each block's CPU from the load on
  std::vector<double> settledUs; // from kSettledMs on, while the load's voices all sound
  int voices = 0;               // sounding in the load's block
};

// An instance at the bench's rate and block size with the preset at `path`.
std::unique_ptr<Corvalith> playing(const std::string& path) {
  auto plug = benchsupport::makeInstrument(kRate, kBlock);
  plug->loadVxwpFile(path.c_str());
  plug->OnIdle();
  return plug;
}

// Holds notes of `from`, then loads `to` on the editor's thread (or, with
// `to` empty, plays on).
Run run(const std::string& from, const std::string& to, int notes, bool trace) {
  const std::unique_ptr<Corvalith> plug = playing(from);
  const long settle = static_cast<long>(kSettleMs * 1e-3 * kRate / kBlock);
  const long after = static_cast<long>(kAfterMs * 1e-3 * kRate / kBlock);
  std::vector<double> us(static_cast<std::size_t>(after));
  std::vector<int> voices(static_cast<std::size_t>(after));
  std::atomic<bool> loadNow{false}, done{false};

  std::thread audio([&] {
    benchsupport::takeAudioPriority();
    pthread_setname_np(pthread_self(), to.empty() ? "alone-audio" : "load-audio");
    iplug::sample l[kBlock]{}, r[kBlock]{}, il[kBlock]{}, ir[kBlock]{};
    iplug::sample* ins[2] = {il, ir};
    iplug::sample* outs[2] = {l, r};
    for (int n = 0; n < notes; ++n)
      plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(36 + (n * 7) % 60), 100));
    benchsupport::BlockPacer pace;
    for (long b = 0; b < settle + after; ++b) {
      pace.waitNext();
      if (b == settle) loadNow.store(true, std::memory_order_release);
      const double c0 = threadCpuUs();
      plug->ProcessBlock(ins, outs, kBlock);
      const double c = threadCpuUs() - c0;
      if (b >= settle) {
        us[static_cast<std::size_t>(b - settle)] = c;
        voices[static_cast<std::size_t>(b - settle)] = plug->dsp().soundingVoiceCount();
      }
    }
    done.store(true, std::memory_order_release);
  });
  const auto start = std::chrono::steady_clock::now();
  long ticks = 0;
  bool loaded = to.empty();
  while (!done.load(std::memory_order_acquire)) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kIdleMs) * (++ticks));
    plug->OnIdle();
    if (!loaded && loadNow.load(std::memory_order_acquire)) {
      loaded = true;
      plug->loadVxwpFile(to.c_str());
    }
  }
  audio.join();
  if (trace)
    for (std::size_t i = 0; i < us.size(); ++i)
      if (us[i] > kBudgetUs * 0.25)
        std::printf("  block %zu (%.1f ms): %.0f us, %d voices\n", i, 1e3 * static_cast<double>(i) * kBlock / kRate, us[i],
                    voices[i]);
  Run out;
  out.voices = voices.empty() ? 0 : voices.front();
  const auto settled = static_cast<std::size_t>(kSettledMs * 1e-3 * kRate / kBlock);
  for (std::size_t i = settled; i < us.size() && voices[i] >= out.voices; ++i) out.settledUs.push_back(us[i]);
  out.us = std::move(us);
  return out;
}

// Holds notes of `from` for the settling time on this thread, loads `to` once
// the audio clock is stale (so the load waits for no fade) and lets its
// loaders finish, then counts each of `blocks` blocks and block 60, where the
// glides are over.
void count(const std::string& from, const std::string& to, int notes, int blocks) {
  const std::unique_ptr<Corvalith> plug = playing(from);
  iplug::sample l[kBlock]{}, r[kBlock]{}, il[kBlock]{}, ir[kBlock]{};
  iplug::sample* ins[2] = {il, ir};
  iplug::sample* outs[2] = {l, r};
  for (int n = 0; n < notes; ++n)
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(36 + (n * 7) % 60), 100));
  const long settle = static_cast<long>(kSettleMs * 1e-3 * kRate / kBlock);
  const long idleEvery = static_cast<long>(kIdleMs * 1e-3 * kRate / kBlock);
  for (long b = 0; b < settle; ++b) {
    plug->ProcessBlock(ins, outs, kBlock);
    if (b % idleEvery == 0) plug->OnIdle();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  plug->loadVxwpFile(to.c_str());
  do {
    plug->OnIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
  } while (plug->loadersInFlight().load(std::memory_order_acquire) > 0);
  plug->OnIdle();
  const int settledBlock = 60;
  for (int b = 0; b <= std::max(blocks, settledBlock); ++b) {
    const bool counted = b < blocks || b == settledBlock;
    if (counted) CALLGRIND_START_INSTRUMENTATION;
    plug->ProcessBlock(ins, outs, kBlock);
    if (counted) {
      CALLGRIND_STOP_INSTRUMENTATION;
      CALLGRIND_DUMP_STATS_AT((std::string("block ") + std::to_string(b)).c_str());
      std::printf("block %d: %d voices\n", b, plug->dsp().soundingVoiceCount());
    }
  }
}


} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string from = benchsupport::flag(argc, argv, "--from", "Vocal Pad");
  const std::string to = benchsupport::flag(argc, argv, "--to", "Inharmonic Drift");
  const int notes = std::max(1, std::atoi(benchsupport::flag(argc, argv, "--notes", "16").c_str()));
  const int rounds = std::max(1, std::atoi(benchsupport::flag(argc, argv, "--rounds", "3").c_str()));
  const bool trace = std::atoi(benchsupport::flag(argc, argv, "--trace", "0").c_str()) != 0;
  const std::string a = benchsupport::factoryPresetFile(from), b = benchsupport::factoryPresetFile(to);
  if (a.empty() || b.empty()) {
    std::fprintf(stderr, "no factory preset named \"%s\" or \"%s\"\n", from.c_str(), to.c_str());
    return 1;
  }
  if (const int blocks = std::atoi(benchsupport::flag(argc, argv, "--count", "0").c_str()); blocks > 0) {
    count(a, b, notes, blocks);
    return 0;
  }
  std::printf("%d notes, budget %.0f us a block; CPU per block over the %d ms after the load\n", notes, kBudgetUs, kAfterMs);
  for (int r = 0; r < rounds; ++r) {
    const Run loadRun = run(a, b, notes, trace && r == 0);
    const Run aloneRun = run(b, "", notes, false);
    const Figures load = figuresOf(loadRun.us);
    const Figures settled = figuresOf(loadRun.settledUs);
    const Figures alone = figuresOf(aloneRun.us);
    std::printf("%s -> %s (%d voices): worst %.0f us, p99 %.0f, median %.0f, %d over | settled (%zu blocks): worst %.0f,"
                " median %.0f | %s alone (%d voices): worst %.0f, p99 %.0f, median %.0f\n",
                from.c_str(), to.c_str(), loadRun.voices, load.worst, load.p99, load.median, load.over, loadRun.settledUs.size(),
                settled.worst, settled.median, to.c_str(), aloneRun.voices, alone.worst, alone.p99, alone.median);
  }
  return 0;
}
