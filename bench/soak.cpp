// A soak of the instrument as a user plays it: random MIDI on an audio
// thread paced as a device plays 64-frame blocks at 48 kHz (round-robin
// real-time priority where the system grants it), and on a second thread,
// as the editor's, idle ticks every 20 ms, 20 random parameter moves a
// second and a load every 10 s (the factory presets in random order, every
// third load the General MIDI bank's piano where it is installed). Each
// block's cost is the audio thread's own CPU time; the budget is the block's
// period, 1,333 us.
//
// Every block over budget is logged with the settings in force when it
// began: the last preset load and every parameter moved since (the piano's
// SoundFont fills the sampler and keeps the synth patch, so its blocks carry
// the preset before it and that preset's moves), with the sounding voices
// and sampler lanes. Blocks under the same settings share one log
// line. The summary gives the share over budget, the longest block, and the
// loads and moved parameters that stood in the most blocks over budget
// against their share of all blocks. Since moves pile up, the summary then
// takes the settings of the longest late blocks apart: on a fresh instrument
// with those settings and held notes as many as sounded then, blocks back to
// back, it puts each moved parameter back to the load's value in turn and
// names the ones whose return saves the most CPU per block.
//
//   bench_soak [--soak_seconds=150] [--soak_seed=1] [--soak_log=PATH] [--soak_explain=1]
//
// --soak_seconds=1800 runs the half-hour soak. The log goes to PATH, by
// default a file in the temporary folder whose name the summary gives.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/FactoryBankFolder.h"
#include "bench/PacedBlocks.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"

namespace {

using benchsupport::kBlock;
using benchsupport::kBudgetUs;
using benchsupport::kRate;
using benchsupport::threadCpuUs;

constexpr int kMovesPerSecond = 20;
constexpr int kSecondsPerLoad = 10;
constexpr int kIdleMs = 20;
const char* const kGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Options {
  int seconds = 150;
  unsigned seed = 1;
  std::string log;
  int explain = 1;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (benchsupport::takeFlag(argv[i], "--soak_seconds", v)) o.seconds = std::max(1, std::atoi(v.c_str()));
    else if (benchsupport::takeFlag(argv[i], "--soak_seed", v)) o.seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
    else if (benchsupport::takeFlag(argv[i], "--soak_log", v)) o.log = v;
    else if (benchsupport::takeFlag(argv[i], "--soak_explain", v)) o.explain = std::max(0, std::atoi(v.c_str()));
  }
  if (o.log.empty())
    o.log = (std::filesystem::temp_directory_path() / ("corvalith-soak-" + std::to_string(getpid()) + ".log")).string();
  return o;
}


// One change of the settings made by the editor's thread: a load (param -1,
// with its name) or a parameter move to a normalised value.
struct Change {
  int param = -1;
  double normalized = 0.0;
  std::string load;
};

// One audio block: its CPU, the changes made before it began, and what sounded.
struct Block {
  float cpuUs = 0.0f;
  std::uint32_t changes = 0;
  std::uint16_t voices = 0;
  std::uint16_t lanes = 0;
};

// Random MIDI as a player gives it: notes over six octaves with varied
// velocities, at most a dozen held, with the sustain pedal, the mod wheel
// and pitch bend now and then.
class Player {
public:
  explicit Player(unsigned seed) : rng_(seed) {}
  void play(Corvalith& plug) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int offset = static_cast<int>(u(rng_) * kBlock) % kBlock;
    const double r = u(rng_);
    if (r < 0.06 && held_.size() < 12) {
      const int note = 24 + static_cast<int>(u(rng_) * 72);
      plug.ProcessMidiMsg(iplug::IMidiMsg(offset, 0x90, static_cast<std::uint8_t>(note),
                                          static_cast<std::uint8_t>(1 + static_cast<int>(u(rng_) * 126))));
      held_.push_back(note);
    } else if (r < 0.11 && !held_.empty()) {
      const std::size_t k = static_cast<std::size_t>(u(rng_) * static_cast<double>(held_.size())) % held_.size();
      plug.ProcessMidiMsg(iplug::IMidiMsg(offset, 0x80, static_cast<std::uint8_t>(held_[k]), 0));
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (r < 0.115) {
      plug.ProcessMidiMsg(iplug::IMidiMsg(offset, 0xB0, 64, u(rng_) < 0.5 ? 0 : 127));
    } else if (r < 0.125) {
      plug.ProcessMidiMsg(iplug::IMidiMsg(offset, 0xB0, 1, static_cast<std::uint8_t>(u(rng_) * 127)));
    } else if (r < 0.135) {
      const int bend = static_cast<int>(u(rng_) * 16383);
      plug.ProcessMidiMsg(iplug::IMidiMsg(offset, 0xE0, static_cast<std::uint8_t>(bend & 0x7F),
                                          static_cast<std::uint8_t>(bend >> 7)));
    }
  }

private:
  std::mt19937 rng_;
  std::vector<int> held_;
};

// A load of the General MIDI piano fills the sampler and leaves the synth
// patch as it was: the settings it plays with are the last preset's.
bool isSoundFont(const Change& c) { return c.param < 0 && c.load == "FluidR3_GM piano"; }

// The settings in force after the first upTo changes: the last preset load
// (-1 for none), the SoundFont load after it (-1 for none), and the newest
// value of each parameter moved since the preset, in the order first moved;
// `beforeSoundFont` of those were moved before the SoundFont load and not
// after it.
struct Settings {
  std::ptrdiff_t load = -1;
  std::ptrdiff_t soundFont = -1;
  std::vector<std::pair<int, double>> moves;
  std::vector<std::uint8_t> beforeSoundFont;
};

Settings settingsAt(const std::vector<Change>& changes, std::size_t upTo) {
  Settings out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < upTo; ++i)
    if (changes[i].param < 0 && !isSoundFont(changes[i])) {
      out.load = static_cast<std::ptrdiff_t>(i);
      from = i + 1;
    }
  std::map<int, std::size_t> at;
  for (std::size_t i = from; i < upTo; ++i) {
    if (changes[i].param < 0) {
      out.soundFont = static_cast<std::ptrdiff_t>(i);
      continue;
    }
    const int p = changes[i].param;
    const std::uint8_t before = out.soundFont < 0 ? 1 : 0;
    const auto it = at.find(p);
    if (it == at.end()) {
      at[p] = out.moves.size();
      out.moves.emplace_back(p, changes[i].normalized);
      out.beforeSoundFont.push_back(before);
    } else {
      out.moves[it->second].second = changes[i].normalized;
      out.beforeSoundFont[it->second] = before;
    }
  }
  if (out.soundFont < 0) std::fill(out.beforeSoundFont.begin(), out.beforeSoundFont.end(), 0);
  return out;
}

// The load as the log names it: a SoundFont over the preset it kept.
std::string loadName(const std::vector<Change>& changes, const Settings& set) {
  std::string out = set.load >= 0 ? changes[static_cast<std::size_t>(set.load)].load : "defaults";
  if (set.soundFont >= 0) out = changes[static_cast<std::size_t>(set.soundFont)].load + " over " + out;
  return out;
}

std::string describe(const Corvalith& plug, const std::vector<Change>& changes, std::size_t upTo) {
  const Settings set = settingsAt(changes, upTo);
  std::string out = set.load >= 0 || set.soundFont >= 0 ? "load " + loadName(changes, set) : "defaults";
  for (const auto& [p, normalized] : set.moves) {
    const iplug::IParam* param = plug.GetParam(p);
    std::string shown;
    param->GetDisplay(param->FromNormalized(normalized), false, shown);
    out += "; \"" + std::string(param->GetName()) + "\"=" + shown;
  }
  return out;
}

// Blocks that let a change settle, and blocks measured, in each trial.
constexpr int kSettleBlocks = 40;
constexpr int kTrialBlocks = 120;
constexpr int kExplainRows = 8;

// Median audio-thread CPU of back-to-back blocks after a settling run.
double trialCpuUs(Corvalith& plug) {
  iplug::sample l[kBlock]{}, r[kBlock]{}, il[kBlock]{}, ir[kBlock]{};
  iplug::sample* ins[2] = {il, ir};
  iplug::sample* outs[2] = {l, r};
  for (int i = 0; i < kSettleBlocks; ++i) {
    plug.ProcessBlock(ins, outs, kBlock);
    if (i % 15 == 0) plug.OnIdle();
  }
  std::vector<double> cpu;
  for (int i = 0; i < kTrialBlocks; ++i) {
    const double c0 = threadCpuUs();
    plug.ProcessBlock(ins, outs, kBlock);
    cpu.push_back(threadCpuUs() - c0);
  }
  std::nth_element(cpu.begin(), cpu.begin() + kTrialBlocks / 2, cpu.end());
  return cpu[kTrialBlocks / 2];
}

// Rebuilds the settings on a fresh instrument with `notes` held keys and
// prints what each moved parameter costs: the CPU per block saved by putting
// it back to the value the load left.
void explain(const std::vector<Change>& changes, std::size_t upTo, int notes) {
  const Settings set = settingsAt(changes, upTo);
  auto plug = benchsupport::makeInstrument(kRate, kBlock);
  if (set.load >= 0) {
    const std::string& name = changes[static_cast<std::size_t>(set.load)].load;
    const std::string file = benchsupport::factoryPresetFile(name);
    if (!file.empty()) plug->loadVxwpFile(file.c_str());
  }
  for (int i = 0; i < 3; ++i) plug->OnIdle();
  // What stood when the SoundFont came is put back against the preset's values.
  std::vector<double> loaded(static_cast<std::size_t>(plug->NParams()));
  for (int p = 0; p < plug->NParams(); ++p) loaded[static_cast<std::size_t>(p)] = plug->GetParam(p)->GetNormalized();
  for (std::size_t m = 0; m < set.moves.size(); ++m)
    if (set.beforeSoundFont[m]) plug->SendParameterValueFromUI(set.moves[m].first, set.moves[m].second);
  if (set.soundFont >= 0) {
    plug->loadSf2(kGm, true, -1, 255, 0);
    for (int i = 0; i < 3; ++i) plug->OnIdle();
    for (std::size_t m = 0; m < set.moves.size(); ++m)
      if (!set.beforeSoundFont[m]) loaded[static_cast<std::size_t>(set.moves[m].first)] = plug->GetParam(set.moves[m].first)->GetNormalized();
  }
  for (std::size_t m = 0; m < set.moves.size(); ++m)
    if (!set.beforeSoundFont[m]) plug->SendParameterValueFromUI(set.moves[m].first, set.moves[m].second);
  constexpr int kLow = 36, kHigh = 84;
  notes = std::clamp(notes, 1, kHigh - kLow + 1);
  for (int k = 0; k < notes; ++k)
    plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, static_cast<std::uint8_t>(kLow + k * (kHigh - kLow) / std::max(1, notes - 1)), 100));
  // Past the attacks, so the held sound is measured.
  constexpr int kAttackBlocks = 1500;
  iplug::sample l[kBlock]{}, r[kBlock]{}, il[kBlock]{}, ir[kBlock]{};
  iplug::sample* ins[2] = {il, ir};
  iplug::sample* outs[2] = {l, r};
  for (int i = 0; i < kAttackBlocks; ++i) plug->ProcessBlock(ins, outs, kBlock);
  // Held notes move on (attacks end, drifts wander), so each trial sits
  // between two measures of the full settings and is set against their mean.
  double all = trialCpuUs(*plug);
  const double first = all;
  std::vector<std::pair<double, int>> saved;
  for (const auto& [p, normalized] : set.moves) {
    plug->SendParameterValueFromUI(p, loaded[static_cast<std::size_t>(p)]);
    const double without = trialCpuUs(*plug);
    plug->SendParameterValueFromUI(p, normalized);
    const double again = trialCpuUs(*plug);
    saved.emplace_back(0.5 * (all + again) - without, p);
    all = again;
  }
  const double back = all;
  std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("  %s with %d held notes: median %.0f us a block back to back (%.0f us at the end)\n",
              loadName(changes, set).c_str(), notes, first, back);
  for (std::size_t k = 0; k < saved.size() && k < static_cast<std::size_t>(kExplainRows); ++k) {
    const iplug::IParam* param = plug->GetParam(saved[k].second);
    std::string shown;
    for (const auto& [p, normalized] : set.moves)
      if (p == saved[k].second) param->GetDisplay(param->FromNormalized(normalized), false, shown);
    std::printf("    \"%s\"=%s: %+.0f us a block\n", param->GetName(), shown.c_str(), saved[k].first);
  }
  plug.reset();
}

} // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto& presets = benchsupport::factoryPresetFiles();
  const bool gm = std::filesystem::exists(kGm);

  auto plug = benchsupport::makeInstrument(kRate, kBlock);

  const long blocks = static_cast<long>(opt.seconds * kRate / kBlock);
  std::vector<Block> record(static_cast<std::size_t>(blocks));
  // Written only by the editor's thread; the audio thread reads how many are made.
  std::vector<Change> changes;
  changes.reserve(static_cast<std::size_t>(opt.seconds) * (kMovesPerSecond + 1) + 16);
  std::atomic<std::uint32_t> made{0};
  std::atomic<bool> done{false};
  bool realtime = false;

  std::thread audio([&] {
    realtime = benchsupport::takeAudioPriority();
    Player player(opt.seed);
    iplug::sample l[kBlock]{}, r[kBlock]{}, il[kBlock]{}, ir[kBlock]{};
    iplug::sample* ins[2] = {il, ir};
    iplug::sample* outs[2] = {l, r};
    benchsupport::BlockPacer pace;
    for (long b = 0; b < blocks; ++b) {
      pace.waitNext();
      Block& rec = record[static_cast<std::size_t>(b)];
      rec.changes = made.load(std::memory_order_acquire);
      const double c0 = threadCpuUs();
      player.play(*plug);
      plug->ProcessBlock(ins, outs, kBlock);
      rec.cpuUs = static_cast<float>(threadCpuUs() - c0);
      rec.voices = static_cast<std::uint16_t>(plug->dsp().soundingVoiceCount());
      rec.lanes = static_cast<std::uint16_t>(plug->dsp().samplerLayer().activeLaneCount());
    }
    done.store(true, std::memory_order_release);
  });

  // The editor's thread: idle ticks, moves and loads, on this thread.
  std::mt19937 rng(opt.seed * 7919u + 1u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto start = std::chrono::steady_clock::now();
  long ticks = 0;
  int loads = 0;
  while (!done.load(std::memory_order_acquire)) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kIdleMs) * (ticks + 1));
    ++ticks;
    plug->OnIdle();
    const long ms = ticks * kIdleMs;
    if (ms % (1000 * kSecondsPerLoad) == 0 && !presets.empty()) {
      Change c;
      if (gm && ++loads % 3 == 0) {
        c.load = "FluidR3_GM piano";
        changes.push_back(c);
        made.store(static_cast<std::uint32_t>(changes.size()), std::memory_order_release);
        plug->loadSf2(kGm, true, -1, 255, 0);
      } else {
        const std::string& file = presets[static_cast<std::size_t>(u(rng) * static_cast<double>(presets.size())) % presets.size()];
        c.load = std::filesystem::path(file).stem().string();
        changes.push_back(c);
        made.store(static_cast<std::uint32_t>(changes.size()), std::memory_order_release);
        plug->loadVxwpFile(file.c_str());
      }
    }
    // Moves spread over the ticks: 20 a second at 50 ticks a second.
    const long due = ms * kMovesPerSecond / 1000;
    const long before = (ms - kIdleMs) * kMovesPerSecond / 1000;
    for (long m = before; m < due; ++m) {
      Change c;
      c.param = static_cast<int>(u(rng) * plug->NParams()) % plug->NParams();
      c.normalized = u(rng);
      changes.push_back(c);
      made.store(static_cast<std::uint32_t>(changes.size()), std::memory_order_release);
      plug->SendParameterValueFromUI(c.param, c.normalized);
    }
  }
  audio.join();

  // The log: one line for each run of blocks under the same settings with a block over budget.
  std::FILE* log = std::fopen(opt.log.c_str(), "w");
  long over = 0;
  double longest = 0.0;
  std::size_t i = 0;
  while (i < record.size()) {
    std::size_t j = i;
    long runOver = 0;
    double runMax = 0.0;
    int maxVoices = 0, maxLanes = 0;
    for (; j < record.size() && record[j].changes == record[i].changes; ++j) {
      const Block& b = record[j];
      longest = std::max(longest, static_cast<double>(b.cpuUs));
      if (b.cpuUs <= kBudgetUs) continue;
      ++runOver;
      runMax = std::max(runMax, static_cast<double>(b.cpuUs));
      maxVoices = std::max<int>(maxVoices, b.voices);
      maxLanes = std::max<int>(maxLanes, b.lanes);
    }
    over += runOver;
    if (runOver > 0 && log)
      std::fprintf(log, "blocks %zu-%zu (%.1f s): %ld over budget, longest %.0f us, up to %d voices and %d sampler lanes | %s\n", i,
                   j - 1, static_cast<double>(i) * kBlock / kRate, runOver, runMax, maxVoices, maxLanes,
                   describe(*plug, changes, record[i].changes).c_str());
    i = j;
  }
  if (log) std::fclose(log);

  // Which loads and moved parameters stood in the blocks over budget.
  struct Tally {
    long blocks = 0, over = 0;
  };
  std::map<std::string, Tally> byLoad;
  std::map<int, Tally> byParam;
  std::vector<int> moved;
  std::vector<std::uint8_t> isMoved(static_cast<std::size_t>(plug->NParams()), 0);
  std::string load = "defaults", preset = "defaults";
  std::size_t applied = 0;
  for (const Block& b : record) {
    for (; applied < b.changes; ++applied) {
      const Change& c = changes[applied];
      if (isSoundFont(c)) {
        load = c.load + " over " + preset;
      } else if (c.param < 0) {
        load = preset = c.load;
        for (int p : moved) isMoved[static_cast<std::size_t>(p)] = 0;
        moved.clear();
      } else if (!isMoved[static_cast<std::size_t>(c.param)]) {
        isMoved[static_cast<std::size_t>(c.param)] = 1;
        moved.push_back(c.param);
      }
    }
    const bool late = b.cpuUs > kBudgetUs;
    Tally& t = byLoad[load];
    ++t.blocks;
    t.over += late ? 1 : 0;
    for (int p : moved) {
      Tally& m = byParam[p];
      ++m.blocks;
      m.over += late ? 1 : 0;
    }
  }

  const double share = record.empty() ? 0.0 : 100.0 * static_cast<double>(over) / static_cast<double>(record.size());
  std::printf("soak of %d s, seed %u, audio thread %s: %zu blocks, %ld over the %.0f us budget (%.2f %%), longest %.0f us\n",
              opt.seconds, opt.seed, realtime ? "at real-time priority" : "at normal priority (real-time refused)",
              record.size(), over, kBudgetUs, share, longest);
  std::printf("every block over budget with its settings: %s\n", opt.log.c_str());
  std::vector<std::pair<std::string, Tally>> loadRows(byLoad.begin(), byLoad.end());
  std::sort(loadRows.begin(), loadRows.end(), [](const auto& a, const auto& b) { return a.second.over > b.second.over; });
  std::printf("loads with the most blocks over budget (over / blocks under it):\n");
  for (std::size_t k = 0; k < loadRows.size() && k < 10 && loadRows[k].second.over > 0; ++k)
    std::printf("  %-28s %7ld / %-8ld %6.2f %%\n", loadRows[k].first.c_str(), loadRows[k].second.over,
                loadRows[k].second.blocks, 100.0 * static_cast<double>(loadRows[k].second.over) / static_cast<double>(loadRows[k].second.blocks));
  // A parameter counts where it stood moved in many blocks and they overran
  // far more often than all blocks did.
  std::vector<std::pair<int, Tally>> paramRows(byParam.begin(), byParam.end());
  const auto rate = [](const Tally& t) { return t.blocks > 0 ? static_cast<double>(t.over) / static_cast<double>(t.blocks) : 0.0; };
  std::sort(paramRows.begin(), paramRows.end(), [&](const auto& a, const auto& b) { return rate(a.second) > rate(b.second); });
  std::printf("moved parameters whose blocks overran most often (over / blocks while moved, at least %d blocks):\n",
              static_cast<int>(kRate / kBlock));
  int shown = 0;
  for (const auto& [p, t] : paramRows) {
    if (t.blocks < static_cast<long>(kRate / kBlock) || t.over == 0) continue;
    std::printf("  %-28s %7ld / %-8ld %6.2f %%\n", plug->GetParam(p)->GetName(), t.over, t.blocks, 100.0 * rate(t));
    if (++shown == 20) break;
  }
  // The settings of the longest late blocks, each taken apart once.
  std::vector<std::pair<float, std::size_t>> worst;
  for (std::size_t k = 0; k < record.size(); ++k)
    if (record[k].cpuUs > kBudgetUs) worst.emplace_back(record[k].cpuUs, k);
  std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::uint32_t> explained;
  if (opt.explain > 0 && !worst.empty())
    std::printf("what the settings of the longest late blocks cost, parameter by parameter:\n");
  plug.reset();
  for (const auto& [cpu, k] : worst) {
    if (static_cast<int>(explained.size()) >= opt.explain) break;
    const std::uint32_t at = record[k].changes;
    if (std::find(explained.begin(), explained.end(), at) != explained.end()) continue;
    explained.push_back(at);
    std::printf(" block %zu (%.1f s), %.0f us:\n", k, static_cast<double>(k) * kBlock / kRate, static_cast<double>(cpu));
    explain(changes, at, std::max<int>(1, record[k].voices));
  }
  return 0;
}
