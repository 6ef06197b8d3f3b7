// A heavy session as a musician plays it: the audio thread renders held
// notes through every effect with both arpeggiators running and a streamed
// SFZ sounding, while the editor moves parameters and loads, in turn, a
// state, a program preset, a wavetable, an SFZ (once in the middle of a
// restore) and a SoundFont. Run under ThreadSanitizer (scripts/test --tsan)
// this finds what the audio thread and the loaders share unguarded; in every
// build it counts the heap calls, locks and waits the audio thread makes
// inside ProcessMidiMsg and ProcessBlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IMidiMsg.h"
#include "support/AllocCounter.h"
#include "support/BlockingCalls.h"
#include "support/OfflineRender.h"
#include "support/PlayerSession.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "wavetable/WtFiles.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kSamplerOn = 292, kDiskStream = 1118, kArpMode = 43, kArp2Mode = 1183, kOsc1ToArp = 883;
constexpr int kMasterFirst = 1356, kMasterLast = 1370; // "Master→EQ" .. "Master→Filter FX"
constexpr int kHeldNotes = 64;
constexpr int kFirstLearnedCc = 20, kLearned = 8;
const char* const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using Bytes = std::vector<std::uint8_t>;

void waitForLoaders(Corvalith& plug) {
  for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Session {
  testsupport::TempDir dir;
  testsupport::OfflineRender r{kRate, kBlock};
  Corvalith& plug = r.plug();
  std::string sfz, preset, table;
  Bytes state;

  std::string file(const std::string& name) const { return dir.path() + "/" + name; }

  Session() {
    for (int p = kMasterFirst; p <= kMasterLast; ++p) plug.GetParam(p)->Set(1.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
    plug.GetParam(kDiskStream)->Set(1.0);
    plug.GetParam(kOsc1ToArp)->Set(1.0);
    // Learned controllers: cutoff, resonance, effect amounts, the morph.
    const int targets[kLearned] = {214, 772, 316, 434, 219, 9, 13, 17};
    for (int i = 0; i < kLearned; ++i) plug.learnTarget[static_cast<std::size_t>(kFirstLearnedCc + i)].store(targets[i]);
    r.render(kBlock); // the parameters reach the engine

    // A streamed SFZ of two long samples.
    std::filesystem::create_directories(file("samples"));
    testsupport::writeWav(file("samples/low.wav"), testsupport::sine(220.0, kRate, 96000, 0.3));
    testsupport::writeWav(file("samples/high.wav"), testsupport::sine(660.0, kRate, 96000, 0.3));
    sfz = file("kit.sfz");
    std::ofstream(sfz) << "<region> sample=samples/low.wav hikey=63 pitch_keycenter=57\n"
                          "<region> sample=samples/high.wav lokey=64 pitch_keycenter=76\n";
    EXPECT_EQ(plug.loadSfz(sfz, true, true, false, -1, 255), 2) << plug.sampler().samplerLastError();

    // Bank patterns and a chain for the arpeggiators to read, then the state.
    vxnode::TestParams& tp = plug.dsp().params();
    for (int a = 0; a < 2; ++a) {
      vxnode::TestParams::ArpLaneRefs lanes = tp.arpLanesAt(a, 3);
      *lanes.length = 5;
      tp.arpBank[a].chain[0] = 3;
      tp.arpBank[a].chain[1] = 0;
      tp.arpBank[a].chainLen = 2;
    }
    state = testsupport::SaveState(plug);

    preset = file("heavy.vxwp");
    std::string why;
    EXPECT_TRUE(plug.savePresetFile(preset.c_str(), "Heavy", &why)) << why;

    table = file("table.wav");
    std::vector<float> frames(8 * 2048);
    for (std::size_t i = 0; i < frames.size(); ++i)
      frames[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i % 2048) / 2048.0 * (1 + i / 2048)));
    EXPECT_TRUE(vxwav::writeWtClm(table, frames.data(), 8, 2048, &why)) << why;
  }
};

TEST(LoadsWhilePlaying, TheAudioThreadNeitherAllocatesNorWaitsWhileEverythingLoads) {
  ASSERT_TRUE(std::filesystem::is_regular_file(kSoundFont)) << "the timgm6mb-soundfont package is missing";
  Session s;
  Corvalith& plug = s.plug;
  const std::vector<int> movable = testsupport::MovableParams(plug);
  ASSERT_GT(movable.size(), 200u);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> blocks{0};
  std::uint64_t heapCalls = 0, waits = 0, badSamples = 0;
  std::thread audio([&] {
    std::vector<double> l(kBlock), r(kBlock), il(kBlock), ir(kBlock);
    double* outs[2] = {l.data(), r.data()};
    double* ins[2] = {il.data(), ir.data()};
    std::mt19937 rng(3);
    bool held[128] = {};
    constexpr int kWarmUp = 16; // first-use statics of this thread
    for (std::uint64_t b = 0; !stop.load(std::memory_order_relaxed); ++b) {
      // Up to 64 keys held, one pressed or released every block, a learned
      // controller moved and the wheel and pressure with it.
      const int key = 28 + static_cast<int>(rng() % kHeldNotes);
      const iplug::IMidiMsg note(static_cast<int>(rng() % kBlock), held[key] ? 0x80 : 0x90,
                                 static_cast<std::uint8_t>(key), 100);
      held[key] = !held[key];
      const iplug::IMidiMsg cc(static_cast<int>(rng() % kBlock), 0xB0,
                               static_cast<std::uint8_t>(kFirstLearnedCc + static_cast<int>(rng() % kLearned)),
                               static_cast<std::uint8_t>(rng() % 128));
      const iplug::IMidiMsg wheel(0, 0xB0, 1, static_cast<std::uint8_t>(b % 128));
      const iplug::IMidiMsg pressure(0, 0xD0, static_cast<std::uint8_t>((b * 3) % 128), 0);
      const testsupport::AllocationScope heap;
      const std::uint64_t waitsBefore = testsupport::threadBlockingCalls();
      plug.ProcessMidiMsg(note);
      plug.ProcessMidiMsg(cc);
      plug.ProcessMidiMsg(wheel);
      plug.ProcessMidiMsg(pressure);
      plug.ProcessBlock(ins, outs, kBlock);
      if (b >= kWarmUp) {
        heapCalls += heap.count();
        waits += testsupport::threadBlockingCalls() - waitsBefore;
      }
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(l[static_cast<std::size_t>(i)]) || std::fabs(l[static_cast<std::size_t>(i)]) > 8.0) ++badSamples;
      blocks.store(b + 1, std::memory_order_relaxed);
    }
  });

  // The editor: parameter moves between the loads, the idle hub between them.
  std::mt19937 rng(11);
  const auto moveSome = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const int idx = movable[rng() % movable.size()];
      plug.GetParam(idx)->SetNormalized(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
      plug.OnParamChange(idx);
    }
    plug.OnIdle();
  };
  constexpr int kRounds = 10;
  constexpr std::uint64_t kBlocksPerRound = static_cast<std::uint64_t>(0.2 * kRate / kBlock);
  const auto setParam = [&plug](int idx, double value) {
    plug.GetParam(idx)->Set(value);
    plug.OnParamChange(idx);
  };
  for (int round = 0; round < kRounds; ++round) {
    moveSome(40);
    switch (round % 5) {
    case 0: testsupport::RestoreState(plug, s.state); break;
    case 1: {
      std::string name;
      EXPECT_TRUE(plug.loadPresetFile(s.preset.c_str(), &name));
      break;
    }
    case 2: EXPECT_TRUE(plug.loadWtOntoOsc(round % 3, s.table.c_str())); break;
    case 3:
      // An SFZ load on a loader thread while a restore runs.
      EXPECT_TRUE(plug.sampler().requestSamplerLoad({s.sfz}));
      testsupport::RestoreState(plug, s.state);
      break;
    case 4:
      EXPECT_TRUE(plug.startLoader([&plug, round] { plug.loadSf2(kSoundFont, true, -1, 255, round % 3); }));
      break;
    }
    // The arpeggiators run every other round (the state and preset load with
    // them off); in between the keys sound directly, up to 64 at once.
    setParam(kArpMode, round % 2 == 0 ? 1.0 : 0.0);
    setParam(kArp2Mode, round % 2 == 0 ? 2.0 : 0.0);
    moveSome(40);
    waitForLoaders(plug);
    // What was loaded plays for a fifth of a second of audio before the next
    // load, with a move every 5 ms of the editor's time meanwhile.
    for (const std::uint64_t until = blocks.load() + kBlocksPerRound; blocks.load() < until;) {
      moveSome(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  stop.store(true);
  audio.join();
  waitForLoaders(plug);
  plug.OnIdle();

  EXPECT_EQ(heapCalls, 0u);
  EXPECT_EQ(waits, 0u);
  EXPECT_EQ(badSamples, 0u);
  EXPECT_GE(blocks.load(), kRounds * kBlocksPerRound);
}

} // namespace
