// An effect switched on while the instrument plays: the pages of its large
// memories (delay, reverb, flanger and chorus lines, rings, the EQ's analyser
// and transforms, work buffers) must already be resident, so the audio thread
// does not wait for the kernel to zero them.
// The faults are the render thread's own minor faults around its blocks.
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/fx/FxChain.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/runtime/FxStage.h"
#include "framework/plugin/IParam.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using testsupport::OfflineRender;
using vxnode::FxChain;
constexpr double kRate = 48000.0;
constexpr std::int64_t kQuarterSecond = 12000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow of a memory faults in at its first access, whatever
// the program made resident.
constexpr bool kShadowFaults = true;
#else
constexpr bool kShadowFaults = false;
#endif

long threadMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

int paramIndex(Corvalith& plug, const char* name) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0) return i;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

const vxnode::mirror::FxSlotSwitchRow& switchRow(int slot) {
  for (const auto& row : vxnode::mirror::fxSlotSwitchRows())
    if (row.slot == slot) return row;
  ADD_FAILURE() << "no switch row for slot " << slot;
  return vxnode::mirror::fxSlotSwitchRows()[0];
}

// How a switch reaches the instrument.
enum class Switch {
  kEditor,        // the editor's edit: the value, then the instrument's reaction at once
  kStoredAndIdle, // a value stored without a reaction (a learned controller on the audio thread), then an idle tick
  kRestored,      // a value that came with a restored state or a preset
  kStoredOnly,    // a value stored and nothing else: what the audio thread met before
};

void flip(OfflineRender& r, int param, double value, Switch how) {
  Corvalith& plug = r.plug();
  if (how == Switch::kEditor) {
    plug.SendParameterValueFromUI(param, plug.GetParam(param)->ToNormalized(value));
    return;
  }
  plug.GetParam(param)->Set(value);
  if (how == Switch::kStoredAndIdle) plug.OnIdle();
  if (how == Switch::kRestored) plug.OnRestoreState();
}

// What switching one effect on after another costs the render thread.
struct Step {
  const char* name;
  int slot;
  bool toMaster; // sent to the master chain instead of OSC1's
  bool lines;    // long memories written from the first block on
};
constexpr Step kSteps[] = {
    {"EQ", FxChain::kSlotEq, false, true},
    {"distortion", FxChain::kSlotDist, false, false},
    {"compressor", FxChain::kSlotComp, false, true},
    {"delay", FxChain::kSlotDelay, false, true},
    {"reverb with a response", FxChain::kSlotReverb, false, true},
    {"granular", FxChain::kSlotGran, false, true},
    {"flanger", FxChain::kSlotFlanger, false, true},
    {"chorus", FxChain::kSlotChorus, false, true},
    {"delay in the master chain", FxChain::kSlotDelay, true, true},
};
constexpr std::size_t kNumSteps = sizeof kSteps / sizeof kSteps[0];

// The render thread's minor faults in the quarter second after each step.
std::vector<long> faultsPerStep(Switch how, const std::string& irFile) {
  OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  // The effects' own settings, so that each one runs and writes its memories.
  const std::pair<const char*, double> settings[] = {
      {"Tesla Dist", 0.5}, {"Dist Mix", 1.0},      {"Dist MB Mode", 1.0}, {"Sacred Comp", 0.5},
      {"Comp Multiband", 1.0}, {"Comp Lookahead", 2.0}, {"Fib Reverb", 0.5},  {"Rev IR Mix", 0.5},
      {"Flanger Mix", 0.5},    {"Chorus Mix", 0.5},     {"Pi Delay", 0.5},
  };
  for (const auto& [name, value] : settings) plug.GetParam(paramIndex(plug, name))->Set(value);
  EXPECT_TRUE(plug.loadReverbIrFile(irFile, plug.dsp().newReverbIrRequest()));
  // A held note, until everything the voice and its chain use is resident.
  r.noteOn(0, 57, 100);
  for (int k = 0; k < 8; ++k) {
    plug.OnIdle();
    r.skip(kQuarterSecond);
  }
  std::vector<long> faults;
  for (const Step& s : kSteps) {
    const auto& row = switchRow(s.slot);
    if (s.toMaster) {
      flip(r, row.toMaster, 1.0, how);
    } else {
      flip(r, row.src[0], 1.0, how);
    }
    const long before = threadMinorFaults();
    r.skip(kQuarterSecond);
    faults.push_back(threadMinorFaults() - before);
  }
  return faults;
}

} // namespace

// Unprepared, an effect's first blocks fault its pages in on the render
// thread: tens in the first quarter second, and more as its lines fill.
// Switched from the editor, by a restored state, or by a stored value that
// an idle tick sees before the blocks run, the pages are resident already.
TEST(EffectPageFaults, AnEffectSwitchedOnWhilePlayingFindsItsMemoryResident) {
  testsupport::TempDir dir;
  const std::string ir = dir.path() + "/room.wav";
  std::vector<float> response(24000);
  for (std::size_t i = 0; i < response.size(); ++i)
    response[i] = (i % 7 == 0 ? 0.5f : -0.25f) / static_cast<float>(1 + i / 400);
  testsupport::writeWav(ir, response, response);

  const std::vector<long> unprepared = faultsPerStep(Switch::kStoredOnly, ir);
  // A memory left unprepared faults on every run; a page the system took
  // back from the render under load faults once, so the better of two runs
  // counts.
  const auto leastOfTwo = [&](Switch how) {
    std::vector<long> a = faultsPerStep(how, ir);
    const std::vector<long> b = faultsPerStep(how, ir);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = std::min(a[i], b[i]);
    return a;
  };
  const std::vector<long> editor = leastOfTwo(Switch::kEditor);
  const std::vector<long> idle = leastOfTwo(Switch::kStoredAndIdle);
  const std::vector<long> restored = leastOfTwo(Switch::kRestored);
  ASSERT_EQ(unprepared.size(), kNumSteps);
  // A page of the render's own may still be touched for the first time.
  constexpr long kHandful = 2;
  for (std::size_t i = 0; i < kNumSteps; ++i) {
    const Step& s = kSteps[i];
    // The measure sees the faults it is meant to prevent.
    if (s.lines) {
      EXPECT_GT(unprepared[i], 4 * kHandful) << s.name << ", unprepared";
    }
    if (kShadowFaults) continue;
    EXPECT_LE(editor[i], kHandful) << s.name << " switched from the editor (" << unprepared[i] << " unprepared)";
    EXPECT_LE(idle[i], kHandful) << s.name << " switched by a stored value and an idle tick (" << unprepared[i]
                                 << " unprepared)";
    EXPECT_LE(restored[i], kHandful) << s.name << " switched by a restored state (" << unprepared[i] << " unprepared)";
  }
}

// An instrument with no effect sent anywhere makes no memory resident; a
// send makes resident the slot it switches on, in the chains it may run in.
TEST(EffectPageFaults, OnlyEffectsSwitchedOnArePopulated) {
  OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  for (int k = 0; k < 3; ++k) {
    plug.OnIdle();
    r.skip(4096);
  }
  for (int c = 0; c < vxnode::FxStage::kNumChains; ++c) EXPECT_EQ(plug.dsp().fxChain(c).populatedSlots(), 0u) << c;

  flip(r, switchRow(FxChain::kSlotDelay).src[1], 1.0, Switch::kEditor);
  constexpr std::uint32_t kDelay = 1u << FxChain::kSlotDelay;
  for (int c : {vxnode::FxStage::kChainOsc1, vxnode::FxStage::kChainOsc2, vxnode::FxStage::kChainOsc3,
                vxnode::FxStage::kChainMini})
    EXPECT_EQ(plug.dsp().fxChain(c).populatedSlots(), kDelay) << c;
  EXPECT_EQ(plug.dsp().fxChain(vxnode::FxStage::kChainSampler).populatedSlots(), 0u);
  EXPECT_EQ(plug.dsp().fxChain(vxnode::FxStage::kChainMaster).populatedSlots(), 0u);

  // A reset gives the chains fresh memories, and makes the switched-on ones resident again.
  plug.OnReset();
  EXPECT_EQ(plug.dsp().fxChain(vxnode::FxStage::kChainOsc2).populatedSlots(), kDelay);
  EXPECT_EQ(plug.dsp().fxChain(vxnode::FxStage::kChainMaster).populatedSlots(), 0u);
}
