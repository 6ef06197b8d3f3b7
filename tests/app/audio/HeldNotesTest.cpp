// Whether a key still sounds after its MIDI: keys, the sustain pedal, all
// notes off and a flood of messages that fills the engine's event ring,
// through the instrument's MIDI and block entries only.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/voice/PolyVoiceCore.h"
#include "presets/PresetLibrary.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kKey = 67;

struct Msg {
  std::int64_t frame;
  std::uint8_t status, d1, d2;
  int repeat = 1; // the same message this many times at the same frame
};

Msg on(std::int64_t frame) { return {frame, 0x90, kKey, 100}; }
Msg off(std::int64_t frame) { return {frame, 0x80, kKey, 0}; }
Msg cc(std::int64_t frame, int controller, int value, int repeat = 1) {
  return {frame, 0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value), repeat};
}

TEST(HeldNotes, AKeySoundsOnlyWhileAKeyOrAPedalHoldsIt) {
  constexpr int kPedal = 64, kAllNotesOff = 123, kModWheel = 1, kSoftPedal = 67;
  // Frames past the first block, so the engine has run once.
  constexpr std::int64_t t = kBlock;
  struct Case {
    const char* name;
    std::vector<Msg> midi;
    bool sounds; // a second after the last message
  };
  const Case cases[] = {
      {"a released key stops", {on(t), off(t + 4800)}, false},
      {"the pedal holds a released key", {cc(t, kPedal, 127), on(t + 100), off(t + 4800)}, true},
      {"lifting the pedal releases it", {cc(t, kPedal, 127), on(t + 100), off(t + 4800), cc(t + 9600, kPedal, 0)}, false},
      {"all notes off stops a held key", {on(t), cc(t + 4800, kAllNotesOff, 0)}, false},
      {"the pedal held through all notes off holds a new key",
       {cc(t, kPedal, 127), cc(t + 100, kAllNotesOff, 0), on(t + 200), off(t + 200 + kBlock)}, true},
      {"and lifting it afterwards releases the key",
       {cc(t, kPedal, 127), cc(t + 100, kAllNotesOff, 0), on(t + 200), off(t + 200 + kBlock), cc(t + 9600, kPedal, 0)},
       false},
      // Within one host block: the key, enough messages to fill the ring, then
      // the key's release, which the ring no longer takes.
      {"a release past a full event ring still follows its key",
       {on(t + 5), cc(t + 6, kModWheel, 10, 500), cc(t + 7, kSoftPedal, 0, 20), off(t + 8)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineRender r(kRate, kBlock);
    std::int64_t last = 0;
    for (const Msg& m : c.midi) {
      for (int i = 0; i < m.repeat; ++i) r.midi(m.frame, m.status, m.d1, m.d2);
      last = std::max(last, m.frame);
    }
    r.skip(last + static_cast<std::int64_t>(kRate)); // past the default release
    const testsupport::StereoBuffer tail = r.render(static_cast<std::int64_t>(0.2 * kRate));
    const double level = testsupport::peak(tail.left);
    if (c.sounds)
      EXPECT_GT(level, 1e-2);
    else
      EXPECT_LT(level, 1e-5);
  }
}

// Held voices that glide to new settings, a preset loaded under them, an
// oscillator's level moved or its table swapped, play on their fast renders
// the very samples the general render, with every shortcut dropped, gives them.
TEST(HeldNotes, HeldVoicesGlidingToNewLevelsPlayTheGeneralRendersBits) {
  constexpr int kOsc1Wave = 1, kOsc1Level = 66, kOsc2Level = 61, kOsc1Phase = 59, kFm2To1 = 171;
  constexpr int kNotes = 16, kHostBlock = 64;
  struct Setting {
    int param;
    double value;
  };
  struct Case {
    const char* what;
    const char* from; // factory presets, or nullptr for the default patch
    const char* to;
    std::vector<Setting> then;  // with the change
    std::vector<Setting> first = {}; // before the notes
  };
  const Case cases[] = {
      {"Comb Harp, then Vowel Lead", "Pluck/Comb Harp.vxwp", "Lead/Vowel Lead.vxwp", {}},
      {"Vowel Lead, then Comb Harp", "Lead/Vowel Lead.vxwp", "Pluck/Comb Harp.vxwp", {}},
      {"OSC1 Level down", nullptr, nullptr, {{kOsc1Level, 3.0}}},
      {"OSC1 Level to 0", nullptr, nullptr, {{kOsc1Level, 0.0}}},
      {"OSC2 Level up", nullptr, nullptr, {{kOsc2Level, 8.0}}},
      {"OSC1 table swapped", nullptr, nullptr, {{kOsc1Wave, 3.0}}},
      {"OSC1 table swapped under FM from OSC2", nullptr, nullptr, {{kOsc1Wave, 3.0}}, {{kOsc2Level, 4.0}, {kFm2To1, 0.5}}},
      {"OSC1 table swapped with a phase offset", nullptr, nullptr, {{kOsc1Wave, 3.0}}, {{kOsc1Phase, 90.0}}},
  };
  const auto load = [](Corvalith& plug, const char* preset) {
    const std::string path = vxpresets::factoryBankDir() + "/" + preset;
    ASSERT_TRUE(plug.loadVxwpFile(path.c_str())) << path << ": " << plug.lastLoadError();
    plug.OnIdle();
  };
  // A table not yet resident comes from a loader thread: both renders wait
  // for it, so that each swaps at the same block.
  const auto settle = [](Corvalith& plug) {
    plug.OnIdle();
    for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plug.OnIdle();
  };
  const auto dropShortcuts = [](OfflineRender& r) {
    vxnode::DspCoreRuntime& dsp = r.plug().dsp();
    for (int c = 0; c < dsp.coreCount(); ++c)
      if (vxnode::PolyVoiceCore* core = dsp.core(c)) core->osc.shortcutMask = 0;
  };
  const std::int64_t before = static_cast<std::int64_t>(0.3 * kRate) / kHostBlock;
  const std::int64_t after = static_cast<std::int64_t>(0.3 * kRate) / kHostBlock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OfflineRender fast(kRate, kHostBlock), full(kRate, kHostBlock);
    double sum = 0.0;
    for (OfflineRender* r : {&fast, &full}) {
      r->plug().setQuietLoad(true);
      if (c.from) load(r->plug(), c.from);
      for (const Setting& set : c.first) r->plug().GetParam(set.param)->Set(set.value);
      for (int n = 0; n < kNotes; ++n) r->noteOn(0, 36 + (n * 7) % 60);
    }
    for (std::int64_t b = 0; b < before + after; ++b) {
      if (b == before) {
        // A table the audio thread asks for is read by the library's own
        // loader, whenever it gets to it: made resident first, it swaps in
        // both renders at this block.
        for (const Setting& set : c.then)
          if (set.param == kOsc1Wave) {
            ASSERT_NE(vxnode::WavetableBank::get().getForDisplay(static_cast<int>(set.value)), nullptr);
          }
        for (OfflineRender* r : {&fast, &full}) {
          if (c.to) load(r->plug(), c.to);
          for (const Setting& set : c.then) r->plug().GetParam(set.param)->Set(set.value);
          settle(r->plug());
        }
      }
      dropShortcuts(full);
      const testsupport::StereoBuffer a = fast.render(kHostBlock), e = full.render(kHostBlock);
      for (std::size_t i = 0; i < e.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(e.left[i])) << "block " << b;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[i]), std::bit_cast<std::uint32_t>(e.right[i])) << "block " << b;
        sum += b >= before ? std::fabs(a.left[i]) : 0.0;
      }
    }
    EXPECT_GT(sum, 0.0); // the held voices sound on after the change
  }
}

} // namespace
