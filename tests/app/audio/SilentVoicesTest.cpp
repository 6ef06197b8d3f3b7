// Voices whose every oscillator is off: the core steps only what moves while
// they are silent, and must sound and end exactly as a core that runs its
// full tick on every sample, through the instrument's MIDI and block entries.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "app/Corvalith.h"
#include "engine/osc/CoreOscState.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using vxnode::CoreOscState;

constexpr int kOscOn[3] = {1337, 1338, 1339};
constexpr int kBlock = 16;

void dropShortcuts(OfflineRender& r) {
  vxnode::DspCoreRuntime& dsp = r.plug().dsp();
  for (int c = 0; c < dsp.coreCount(); ++c)
    if (vxnode::PolyVoiceCore* core = dsp.core(c)) core->osc.shortcutMask = 0;
}

// Keys started, held and released with the oscillators off, OSC1 turned on
// under held and releasing keys, off again, and every key let go: each
// block's samples and the number of sounding voices after it must be those
// of the instrument whose cores take no shortcut.
TEST(SilentVoices, OscillatorsOffSoundAndEndAsCoresRunningTheFullTick) {
  constexpr int kBlocks = 9000; // 3 s
  constexpr int kOscOnAt = 2000, kOscOffAt = 2600;
  OfflineRender kept(48000.0, kBlock), full(48000.0, kBlock);
  for (OfflineRender* r : {&kept, &full}) {
    for (int id : kOscOn) r->plug().GetParam(id)->Set(0.0);
    for (int k = 0; k < 12; ++k) {
      r->noteOn(kBlock * (8 + 37 * k) + 5 * k, 40 + 5 * k, 30 + 8 * k);
      // Half the keys let go before OSC1 comes on, some while it sounds, the rest after it.
      r->noteOff(kBlock * (700 + 300 * k) + 3 * k, 40 + 5 * k);
    }
  }
  int silentBlocks = 0, soundingBlocks = 0, voicesEnded = -1;
  for (int b = 0; b < kBlocks; ++b) {
    if (b == kOscOnAt || b == kOscOffAt)
      for (OfflineRender* r : {&kept, &full}) r->plug().GetParam(kOscOn[0])->Set(b == kOscOnAt ? 1.0 : 0.0);
    dropShortcuts(full);
    const testsupport::StereoBuffer a = kept.render(kBlock), e = full.render(kBlock);
    bool silent = true;
    for (std::size_t i = 0; i < e.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(e.left[i])) << "block " << b;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[i]), std::bit_cast<std::uint32_t>(e.right[i])) << "block " << b;
      silent = silent && std::bit_cast<std::uint32_t>(a.left[i]) == 0u && std::bit_cast<std::uint32_t>(a.right[i]) == 0u;
    }
    const int voices = kept.plug().dsp().soundingVoiceCount();
    ASSERT_EQ(voices, full.plug().dsp().soundingVoiceCount()) << "block " << b;
    if (b < kOscOnAt && voices > 0) silentBlocks += silent ? 1 : 0;
    if (b >= kOscOnAt && b < kOscOffAt) soundingBlocks += silent ? 0 : 1;
    if (voicesEnded < 0 && b > kOscOffAt && voices == 0) voicesEnded = b;
  }
  // The keys were silent while the oscillators were off, heard once OSC1 came
  // on, and every voice ended before the render did.
  EXPECT_GT(silentBlocks, 1500);
  EXPECT_GT(soundingBlocks, 500);
  EXPECT_GT(voicesEnded, 0);
}

} // namespace
