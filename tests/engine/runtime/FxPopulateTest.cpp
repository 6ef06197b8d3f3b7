#include <gtest/gtest.h>

#include <map>

#include "engine/fx/FxChain.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/SpecialParams.h"
#include "engine/runtime/FxPopulate.h"
#include "engine/runtime/FxStage.h"

namespace {

using vxnode::FxChain;
using vxnode::FxStage;

const vxnode::mirror::FxSlotSwitchRow& switchRow(int slot) {
  for (const auto& row : vxnode::mirror::fxSlotSwitchRows())
    if (row.slot == slot) return row;
  ADD_FAILURE() << slot;
  return vxnode::mirror::fxSlotSwitchRows()[0];
}

int sampSend(int onParam) {
  for (const auto& row : vxnode::mirror::sampRouteRows())
    if (row.effectOn == onParam) return row.send;
  ADD_FAILURE() << onParam;
  return 0;
}

// Parameter values as the defaults have them: every slot's own switch on,
// "FX All On" on, nothing sent anywhere.
struct Values {
  std::map<int, double> set;
  Values() {
    set[vxnode::mirror::fxp::kFxAllOn] = 1.0;
    for (const auto& row : vxnode::mirror::fxSlotSwitchRows()) set[row.on] = 1.0;
  }
  vxnode::FxChainMasks masks() const {
    return vxnode::fxSwitchedOnMasks([this](int i) {
      const auto it = set.find(i);
      return it == set.end() ? 0.0 : it->second;
    });
  }
};

} // namespace

// Which chains get which slots: a source's send reaches every voice-side
// chain (sources swap chains when their sharing changes), "Master→" the
// master chain alone, a sampler send the sampler chain; a slot or the whole
// rack switched off, or nothing sent, gives nothing.
TEST(FxPopulate, MasksFollowTheSwitchesAndSends) {
  constexpr std::uint32_t kDelay = 1u << FxChain::kSlotDelay, kReverb = 1u << FxChain::kSlotReverb,
                          kGran = 1u << FxChain::kSlotGran;
  const auto& delay = switchRow(FxChain::kSlotDelay);
  const auto& reverb = switchRow(FxChain::kSlotReverb);
  const auto& gran = switchRow(FxChain::kSlotGran);
  struct Case {
    const char* name;
    std::map<int, double> values;
    std::uint32_t voice, sampler, master;
  };
  const Case cases[] = {
      {"defaults", {}, 0, 0, 0},
      {"OSC2 to the delay", {{delay.src[1], 1.0}}, kDelay, 0, 0},
      {"the mini sampler to the reverb", {{reverb.src[3], 1.0}}, kReverb, 0, 0},
      {"a send to a slot switched off", {{delay.src[0], 1.0}, {delay.on, 0.0}}, 0, 0, 0},
      {"the rack switched off", {{delay.src[0], 1.0}, {vxnode::mirror::fxp::kFxAllOn, 0.0}}, 0, 0, 0},
      {"the delay sent to the master", {{delay.src[0], 1.0}, {delay.toMaster, 1.0}}, 0, 0, kDelay},
      {"the sampler to the granular", {{sampSend(gran.on), 1.0}}, 0, kGran, 0},
      {"the sampler to a slot sent to the master", {{sampSend(gran.on), 1.0}, {gran.toMaster, 1.0}}, 0, 0, kGran},
      {"three at once", {{delay.src[0], 1.0}, {reverb.src[2], 1.0}, {sampSend(reverb.on), 1.0}, {gran.toMaster, 1.0}},
       kDelay | kReverb, kReverb, kGran},
  };
  for (const Case& c : cases) {
    Values v;
    for (const auto& [index, value] : c.values) v.set[index] = value;
    const vxnode::FxChainMasks m = v.masks();
    for (int ch : {FxStage::kChainOsc1, FxStage::kChainOsc2, FxStage::kChainOsc3, FxStage::kChainMini})
      EXPECT_EQ(m[static_cast<std::size_t>(ch)], c.voice) << c.name << ", chain " << ch;
    EXPECT_EQ(m[FxStage::kChainSampler], c.sampler) << c.name;
    EXPECT_EQ(m[FxStage::kChainMaster], c.master) << c.name;
  }
  // Each parameter read is one the instrument reacts to, and no other.
  for (const auto& row : vxnode::mirror::fxSlotSwitchRows()) {
    EXPECT_TRUE(vxnode::isFxSwitchParam(row.on) && vxnode::isFxSwitchParam(row.toMaster)) << row.effect;
    for (int p : row.src) EXPECT_TRUE(vxnode::isFxSwitchParam(p)) << row.effect;
  }
  EXPECT_TRUE(vxnode::isFxSwitchParam(sampSend(delay.on)));
  EXPECT_TRUE(vxnode::isFxSwitchParam(vxnode::mirror::fxp::kFxAllOn));
  EXPECT_FALSE(vxnode::isFxSwitchParam(0));
  EXPECT_FALSE(vxnode::isFxSwitchParam(-1));
}
