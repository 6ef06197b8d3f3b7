// Every processing slot of the chain switched on and off while a tone plays:
// the step never exceeds what the tone and the 20 ms fade make on their own,
// nothing is allocated, and the latency the chain reports is the delay an
// impulse takes through it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/fx/FxChain.h"
#include "support/AllocCounter.h"
#include "support/FxSignals.h"

namespace {

using vxnode::FxChain;
using vxnode::FxParams;

constexpr double kRate = 48000.0;

// Settings under which every slot of this family works on the signal.
FxParams busy() {
  FxParams fx;
  fx.eqBandOn[2] = 1;
  fx.eqBandGainDb[2] = 6.0f;
  fx.eqBandFreqHz[2] = 800.0f;
  fx.distMix = 1.0f;
  fx.distDrive = 0.3f;
  fx.compAmount = 1.0f;
  fx.compThresholdDb = -30.0f;
  fx.compLookaheadMs = 3.0f;
  fx.limMix = 1.0f;
  fx.limCeilingDb = -6.0f;
  fx.gateMix = 1.0f;
  fx.gateThresholdDb = -60.0f;
  fx.tsMix = 1.0f;
  fx.tsAttack = 0.5f;
  fx.wahMix = 1.0f;
  fx.fltFxMix = 1.0f;
  fx.fltFxCutoffHz = 3000.0f;
  fx.fltFxDrive = 6.0f;
  fx.crushMix = 1.0f;
  fx.crushBits = 0.3f;
  fx.stMix = 1.0f;
  fx.stWidth = 1.5f;
  return fx;
}

std::unique_ptr<FxChain> chainWithOnly(std::initializer_list<int> on) {
  auto chain = std::make_unique<FxChain>();
  chain->prepare(kRate);
  chain->settings.masterStageOn = false;
  for (auto& b : chain->settings.slotBypass) b.store(1);
  for (int s : on) chain->settings.slotBypass[static_cast<std::size_t>(s)].store(0);
  return chain;
}

TEST(FxSlotSwitching, EverySlotTogglesWithoutAClickOrAnAllocation) {
  const int slots[] = {FxChain::kSlotEq,       FxChain::kSlotDist, FxChain::kSlotComp,      FxChain::kSlotCrush,
                       FxChain::kSlotLimiter,  FxChain::kSlotStereo, FxChain::kSlotTransient, FxChain::kSlotWah,
                       FxChain::kSlotGate,     FxChain::kSlotFilter};
  const FxParams fx = busy();
  for (int s : slots) {
    auto chain = chainWithOnly({s});
    const int total = 48000;
    std::vector<float> l = fxtest::sineWave(220.0, kRate, total, 0.3f), r = l;
    testsupport::AllocationScope allocs;
    for (int p = 0; p < total; p += 64) {
      if (p == 12032) chain->settings.slotBypass[static_cast<std::size_t>(s)].store(1);
      if (p == 24064) chain->settings.slotBypass[static_cast<std::size_t>(s)].store(0);
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data() + p, r.data() + p, 64);
    }
    EXPECT_EQ(allocs.count(), 0u) << s;
    // The processed tone's own steps, measured where nothing switches.
    const double steady = std::max(fxtest::maxStep(l, 6000, 12000), fxtest::maxStep(l, 36000, 48000));
    const double around = std::max(fxtest::maxStep(l, 12000, 14000), fxtest::maxStep(l, 24000, 26000));
    // A fade between the processed tone and the (aligned) dry one steps by
    // at most the sum of their own steps; a click jumps by far more.
    EXPECT_LT(around, 2.0 * steady + 0.02) << s;
    for (float v : l) ASSERT_TRUE(std::isfinite(v)) << s;
  }
}

TEST(FxSlotSwitching, ReportedLatencyIsTheDelayOfAnImpulse) {
  FxParams fx;
  fx.compAmount = 1.0f;
  fx.compThresholdDb = 0.0f; // far above the impulse: only the look-ahead acts
  fx.compAutoMakeup = false;
  fx.compLookaheadMs = 2.5f;
  fx.limMix = 1.0f;
  fx.limLookaheadMs = 2.0f;
  fx.eqPhase = 1;
  auto chain = chainWithOnly({FxChain::kSlotEq, FxChain::kSlotComp, FxChain::kSlotLimiter});
  const int total = 16384;
  std::vector<float> l(total, 0.0f), r(total, 0.0f);
  constexpr int kAt = 9000;
  l[kAt] = r[kAt] = 0.25f;
  for (int p = 0; p < total; p += 64) {
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data() + p, r.data() + p, 64);
  }
  const int latency = chain->getLatencySamples();
  EXPECT_EQ(latency, 1024 + 120 + 96);
  std::size_t peakAt = 0;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (std::fabs(l[i]) > std::fabs(l[peakAt])) peakAt = i;
  EXPECT_EQ(static_cast<int>(peakAt), kAt + latency);
}

} // namespace
