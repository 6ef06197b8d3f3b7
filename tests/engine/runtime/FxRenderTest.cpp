// The effect stage of the render: the fast path, routing with latency
// alignment, the master section and the end-of-render checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace vxnode {

// Feeds the source buses and runs the effect stage and the end checks the
// way the render does after its voices.
struct FxRenderProbe {
  static bool run(DspCoreRuntime& d, const std::vector<float>& osc1, const std::vector<float>& osc2, std::vector<float>& outL,
                  std::vector<float>& outR) {
    const int n = static_cast<int>(osc1.size());
    for (auto& bus : d.oscBus_) std::fill(bus.begin(), bus.end(), 0.0f);
    std::fill(d.miniBus_[0].begin(), d.miniBus_[0].end(), 0.0f);
    std::fill(d.miniBus_[1].begin(), d.miniBus_[1].end(), 0.0f);
    std::fill(d.samplerBus_[0].begin(), d.samplerBus_[0].end(), 0.0f);
    std::fill(d.samplerBus_[1].begin(), d.samplerBus_[1].end(), 0.0f);
    std::copy(osc1.begin(), osc1.end(), d.oscBus_[0].begin());
    std::copy(osc1.begin(), osc1.end(), d.oscBus_[1].begin());
    std::copy(osc2.begin(), osc2.end(), d.oscBus_[2].begin());
    std::copy(osc2.begin(), osc2.end(), d.oscBus_[3].begin());
    outL.assign(osc1.size(), 0.0f);
    outR.assign(osc1.size(), 0.0f);
    d.renderEffects_(outL.data(), outR.data(), n);
    return d.endOfRenderChecks_(outL.data(), outR.data(), n);
  }
  // What a voice-side source contributes after the stage (left channel).
  static std::vector<float> busLeft(DspCoreRuntime& d, int source) {
    const std::vector<float>& bus = source < 3 ? d.oscBus_[static_cast<std::size_t>(2 * source)] : d.miniBus_[0];
    return std::vector<float>(bus.begin(), bus.begin() + 64);
  }
  static const FxChain* chainOf(DspCoreRuntime& d, int source) { return d.fx_.sourceChainForTest(source); }
  static bool endChecks(DspCoreRuntime& d, std::vector<float>& l, std::vector<float>& r) {
    return d.endOfRenderChecks_(l.data(), r.data(), static_cast<int>(l.size()));
  }
};

} // namespace vxnode

namespace {

using vxnode::DspCoreRuntime;
using vxnode::FxChain;
using vxnode::FxRenderProbe;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

std::vector<float> sineBlock(double hz, int block, float amp) {
  std::vector<float> x(kBlock);
  for (int i = 0; i < kBlock; ++i)
    x[static_cast<std::size_t>(i)] =
        amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (block * kBlock + i) / kRate));
  return x;
}

std::unique_ptr<DspCoreRuntime> preparedEngine() {
  auto d = std::make_unique<DspCoreRuntime>();
  d->prepare(kRate, 8192);
  d->skipFadeIn();
  d->fxParams().distMix = 0.0f;
  d->fxParams().compAmount = 0.0f;
  return d;
}

// The compressor with 5 ms of look-ahead, far under its threshold and
// without make-up: it only delays what it processes, by 240 samples. The
// master stage is off so that the delayed sum can be compared sample by sample.
void delayOnlyCompressor(DspCoreRuntime& d) {
  d.fxChain(DspCoreRuntime::kChainMaster).settings.masterStageOn = false;
  d.fxParams().compAmount = 1.0f;
  d.fxParams().compLookaheadMs = 5.0f;
  d.fxParams().compThresholdDb = 0.0f;
  d.fxParams().compAutoMakeup = false;
}

TEST(FxRender, FastPathSumsTheSourcesAndLetsEveryChainSleep) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  std::vector<float> l, r, all;
  for (int b = 0; b < 200; ++b) {
    const std::vector<float> x = sineBlock(1000.0, b, 0.01f);
    EXPECT_FALSE(FxRenderProbe::run(*d, x, x, l, r));
    if (b >= 100) all.insert(all.end(), l.begin(), l.end());
  }
  EXPECT_EQ(d->fastPathCount(), 200u);
  EXPECT_TRUE(d->fxChainsAllAsleep());
  // Two sources of RMS 0.00707 through the master stage's gentle gain.
  EXPECT_NEAR(testsupport::rms(all), 2.0 * 0.01 / std::sqrt(2.0), 0.03 * 0.0141);
  EXPECT_EQ(d->fxChain(DspCoreRuntime::kChainMaster).settings.slotBypass[FxChain::kSlotLimiter].load(), 0);
}

TEST(FxRender, VolumeAppliesAtOnceAfterSilenceAndGlidesWhileSounding) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  // 750 Hz fills a 64-sample block with one whole period: every block is alike.
  std::vector<float> l, r, ref, loud;
  const std::vector<float> zero(kBlock, 0.0f);
  for (int b = 0; b < 100; ++b) FxRenderProbe::run(*d, sineBlock(750.0, b, 0.01f), zero, l, r);
  ref = l;
  const float gain = (10.0f / 7.0f) * (10.0f / 7.0f);
  // While sound plays the change glides: not yet there after one block.
  d->setOutputVolume(gain);
  FxRenderProbe::run(*d, sineBlock(750.0, 100, 0.01f), zero, l, r);
  EXPECT_LT(std::fabs(l[0]), std::fabs(ref[0]) * 1.2f + 1e-4f);
  for (int b = 101; b < 200; ++b) FxRenderProbe::run(*d, sineBlock(750.0, b, 0.01f), zero, l, r);
  loud = l;
  for (int i = 0; i < kBlock; ++i) EXPECT_NEAR(loud[static_cast<std::size_t>(i)], gain * ref[static_cast<std::size_t>(i)], 2e-5f);
}

// After silence a change applies from the first sample: against a twin
// engine with the same history that kept unity gain, every sample is scaled.
TEST(FxRender, VolumeChangedDuringSilenceAppliesAtOnce) {
  vxnode::AudioThreadScope audio;
  auto d = preparedEngine();
  auto twin = preparedEngine();
  std::vector<float> l, r, tl, tr;
  const std::vector<float> zero(kBlock, 0.0f);
  for (DspCoreRuntime* e : {d.get(), twin.get()}) {
    for (int b = 0; b < 10; ++b) FxRenderProbe::run(*e, sineBlock(750.0, b, 0.01f), zero, l, r);
    for (int b = 0; b < 300; ++b) FxRenderProbe::run(*e, zero, zero, l, r);
  }
  const float gain = (10.0f / 7.0f) * (10.0f / 7.0f);
  d->setOutputVolume(gain);
  FxRenderProbe::run(*d, sineBlock(750.0, 0, 0.01f), zero, l, r);
  FxRenderProbe::run(*twin, sineBlock(750.0, 0, 0.01f), zero, tl, tr);
  for (int i = 0; i < kBlock; ++i) EXPECT_NEAR(l[static_cast<std::size_t>(i)], gain * tl[static_cast<std::size_t>(i)], 1e-7f);
}

// A look-ahead compressor delays what it processes by its 240 samples. Routed
// from OSC1 it runs in that source's chain and the other path is delayed to
// match; sent from the master it runs in the master chain on the whole mix
// (where the fast path's fixed tail would delay nothing). Either way the
// output is the aligned sum of both sources.
TEST(FxRender, ALatencyBearingRouteKeepsThePathsAligned) {
  struct Case {
    const char* what;
    bool fromMaster;
    int chain;
  };
  const Case cases[] = {{"routed from OSC1", false, DspCoreRuntime::kChainOsc1},
                        {"sent from the master", true, DspCoreRuntime::kChainMaster}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = preparedEngine();
    vxnode::AudioThreadScope audio;
    delayOnlyCompressor(*d);
    if (c.fromMaster)
      d->params().fxMasterEnable[FxChain::kSlotComp] = 1;
    else
      d->params().fxSrcEnable[0][FxChain::kSlotComp] = 1;
    std::vector<float> l, r, out, in;
    for (int b = 0; b < 100; ++b) {
      const std::vector<float> x = sineBlock(1000.0, b, 0.1f);
      FxRenderProbe::run(*d, x, x, l, r);
      out.insert(out.end(), l.begin(), l.end());
      in.insert(in.end(), x.begin(), x.end());
    }
    EXPECT_EQ(d->fastPathCount(), 0u);
    EXPECT_EQ(d->fxChain(c.chain).getLatencySamples(), 240);
    EXPECT_FALSE(d->fxChainsAllAsleep());
    for (std::size_t i = 4000; i < out.size(); ++i) ASSERT_NEAR(out[i], 2.0f * in[i - 240], 0.01f) << i;
  }
}

// OSC1 loses its route and regains it halfway through the 90 ms unbind
// fade: during both fades the dry is delayed by the chain's 240 samples, so
// the output stays the aligned sum of both sources.
TEST(FxRender, UnbindAndBindFadesKeepALatencyBearingChainAligned) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  delayOnlyCompressor(*d);
  auto& send = d->params().fxSrcEnable[0][FxChain::kSlotComp];
  std::vector<float> l, r, out, outR, in;
  const int fullFade = static_cast<int>(0.09 * kRate);
  int lowest = fullFade;
  for (int b = 0; b < 200; ++b) {
    send = (b >= 100 && b < 130) ? 0 : 1;
    // Not periodic in 240 samples, so a dry read from the wrong place shows.
    const std::vector<float> x = sineBlock(1234.0, b, 0.1f);
    FxRenderProbe::run(*d, x, x, l, r);
    lowest = std::min(lowest, d->bindProgress(DspCoreRuntime::kChainOsc1));
    out.insert(out.end(), l.begin(), l.end());
    outR.insert(outR.end(), r.begin(), r.end());
    in.insert(in.end(), x.begin(), x.end());
  }
  // The unbind fade ran and the bind fade took over from where it stood.
  EXPECT_EQ(lowest, fullFade - 30 * kBlock);
  EXPECT_EQ(d->bindProgress(DspCoreRuntime::kChainOsc1), fullFade);
  for (std::size_t i = 4000; i < out.size(); ++i) {
    ASSERT_NEAR(out[i], 2.0f * in[i - 240], 0.01f) << i;
    ASSERT_NEAR(outR[i], 2.0f * in[i - 240], 0.01f) << i;
  }
}

// After the unbind fade the output bridges from the input delayed by the
// chain's latency to the direct input over 5 ms. A sample that is not a
// number reaching the bridge is taken as silence there: the bridge goes on
// and the sound around it stays, where passing it on would have the render
// mute the block and reset every effect.
TEST(FxRender, TheUnbindBridgeTakesANonFiniteSampleAsSilence) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  delayOnlyCompressor(*d);
  auto& send = d->params().fxSrcEnable[0][FxChain::kSlotComp];
  constexpr int kLatency = 240, kBridge = 240, kAt = 5;
  const std::vector<float> zero(kBlock, 0.0f);
  std::vector<float> l, r, out, in;
  int bridgeFrom = -1, nanAt = -1;
  for (int b = 0; b < 200; ++b) {
    send = b < 100 ? 1 : 0;
    std::vector<float> x = sineBlock(1234.0, b, 0.1f);
    in.insert(in.end(), x.begin(), x.end());
    // The bridge runs from the first block after the fade has ended.
    if (bridgeFrom < 0 && b > 100 && d->bindProgress(DspCoreRuntime::kChainOsc1) == 0) bridgeFrom = b * kBlock;
    if (bridgeFrom == b * kBlock) {
      nanAt = bridgeFrom + kAt;
      x[kAt] = std::numeric_limits<float>::quiet_NaN();
    }
    FxRenderProbe::run(*d, x, zero, l, r);
    out.insert(out.end(), l.begin(), l.end());
  }
  ASSERT_GT(nanAt, 0) << "the unbind fade never ended";
  EXPECT_TRUE(testsupport::allFinite(out));
  for (int i = bridgeFrom; i < bridgeFrom + 2 * kBridge; ++i) {
    const float g = std::max(0.0f, 1.0f - static_cast<float>(i - bridgeFrom + 1) / kBridge);
    const float direct = i == nanAt ? 0.0f : in[static_cast<std::size_t>(i)];
    ASSERT_NEAR(out[static_cast<std::size_t>(i)], g * in[static_cast<std::size_t>(i - kLatency)] + (1.0f - g) * direct, 1e-3f) << i;
  }
}

// Every latency-bearing slot switched on in a source chain and the master
// chain, then the source unbound and bound again: the rings and scratch were
// all sized at preparation, so the first render already allocates nothing.
TEST(FxRender, LatencyBearingChainsRenderFromTheFirstBlockWithoutAllocating) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  vxnode::FxParams& fx = d->fxParams();
  fx.compAmount = 1.0f;
  fx.compLookaheadMs = 5.0f;
  fx.limMix = 1.0f;
  fx.limLookaheadMs = 10.0f;
  fx.distMix = 1.0f;
  fx.distOversample = 2;
  fx.eqPhase = 1;
  fx.eqBandOn[2] = 1;
  auto& sends = d->params().fxSrcEnable[0];
  constexpr int kLatencySlots[] = {FxChain::kSlotEq, FxChain::kSlotDist, FxChain::kSlotComp, FxChain::kSlotLimiter,
                                   FxChain::kSlotFilter};
  std::vector<std::vector<float>> blocks;
  for (int b = 0; b < 240; ++b) blocks.push_back(sineBlock(220.0, b, 0.2f));
  std::vector<float> l(kBlock), r(kBlock);
  const std::vector<float> zero(kBlock, 0.0f);
  int largestLatency = 0;
  testsupport::AllocationScope allocs;
  for (int b = 0; b < 240; ++b) {
    // Compressor alone, then every latency-bearing slot, then unrouted
    // (unbind fade and bridge), then routed again.
    for (int s : kLatencySlots)
      sends[static_cast<std::size_t>(s)] = (b < 40 && s == FxChain::kSlotComp) || (b >= 40 && b < 120) || b >= 200 ? 1 : 0;
    FxRenderProbe::run(*d, blocks[static_cast<std::size_t>(b)], zero, l, r);
    largestLatency = std::max(largestLatency, d->fxChain(DspCoreRuntime::kChainOsc1).getLatencySamples());
  }
  EXPECT_EQ(allocs.count(), 0u);
  // EQ frame, distortion, compressor and limiter look-ahead together.
  EXPECT_EQ(largestLatency, 1024 + 4 + 240 + 480);
  EXPECT_GT(d->fxChain(DspCoreRuntime::kChainOsc1).slotRingCapacity(FxChain::kSlotEq), 2 * 1024);
  EXPECT_TRUE(testsupport::allFinite(l));
}

// OSC1 is routed to a compressor with 5 ms of look-ahead; OSC2 joins its set
// of slots and later leaves it. Each time the share of OSC2 in OSC1's chain
// moves linearly over 20 ms (960 samples), the rest stays on OSC2's own path,
// and the two always add up to the whole, aligned source.
TEST(FxRender, JoiningAndLeavingAnotherSourcesChainCrossfadeIn20ms) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  delayOnlyCompressor(*d);
  d->params().fxSrcEnable[0][FxChain::kSlotComp] = 1;
  auto& osc2Send = d->params().fxSrcEnable[1][FxChain::kSlotComp];
  constexpr int kLatency = 240;
  constexpr int kJoin = 100;
  constexpr int kLeave = 200;
  const std::vector<float> silent(kBlock, 0.0f);
  std::vector<float> l, r, in, chainPart, ownPart;
  for (int b = 0; b < 300; ++b) {
    osc2Send = (b >= kJoin && b < kLeave) ? 1 : 0;
    const std::vector<float> y = sineBlock(1234.0, b, 0.25f);
    FxRenderProbe::run(*d, silent, y, l, r);
    const std::vector<float> c = FxRenderProbe::busLeft(*d, 0);
    const std::vector<float> o = FxRenderProbe::busLeft(*d, 1);
    in.insert(in.end(), y.begin(), y.end());
    chainPart.insert(chainPart.end(), c.begin(), c.end());
    ownPart.insert(ownPart.end(), o.begin(), o.end());
  }
  // Share of OSC2 carried by OSC1's chain, read where the input is large.
  auto share = [&](int at) {
    for (int i = at; i < at + 64; ++i) {
      const float x = in[static_cast<std::size_t>(i - kLatency)];
      if (std::fabs(x) > 0.1f) return chainPart[static_cast<std::size_t>(i)] / x;
    }
    return -1.0f;
  };
  const int join = kJoin * kBlock + kLatency;
  const int leave = kLeave * kBlock + kLatency;
  EXPECT_NEAR(share(join - 200), 0.0f, 1e-6f);
  EXPECT_NEAR(share(join + 240), 0.25f, 0.08f);
  EXPECT_NEAR(share(join + 480), 0.5f, 0.08f);
  EXPECT_NEAR(share(join + 1000), 1.0f, 1e-6f);
  EXPECT_NEAR(share(leave + 480), 0.5f, 0.08f);
  EXPECT_NEAR(share(leave + 1000), 0.0f, 1e-6f);
  for (std::size_t i = 4000; i < in.size(); ++i)
    ASSERT_NEAR(chainPart[i] + ownPart[i], in[i - kLatency], 1e-5f) << i;
  // Leaving for another chain is no unbind: no 90 ms fade follows.
  EXPECT_EQ(d->bindProgress(DspCoreRuntime::kChainOsc2), 0);
}

// OSC1 and OSC2 share OSC1's chain, then change their sets of slots. When
// OSC2 keeps the set the chain was processing, or OSC1 changed its own, OSC2
// takes the chain instance over and its path continues with the chain's
// history instead of starting from an empty chain.
TEST(FxRender, ChainHandOverFollowsTheSetOfSlotsTheChainProcessed) {
  struct Case {
    bool osc1Changes;
    bool osc2Changes;
    bool handedOver;
  } cases[] = {{true, false, true}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    auto d = preparedEngine();
    vxnode::AudioThreadScope audio;
    d->fxChain(DspCoreRuntime::kChainMaster).settings.masterStageOn = false;
    d->fxParams().compAmount = 1.0f;
    d->fxParams().compLookaheadMs = 5.0f;
  // Far under its threshold and without make-up the compressor only delays.
  d->fxParams().compThresholdDb = 0.0f;
  d->fxParams().compAutoMakeup = false;
    d->fxParams().distMix = 0.0f; // the distortion send only changes the set of slots
    auto& sends = d->params().fxSrcEnable;
    sends[0][FxChain::kSlotComp] = 1;
    sends[1][FxChain::kSlotComp] = 1;
    const std::vector<float> silent(kBlock, 0.0f);
    std::vector<float> l, r, in, osc2Path;
    for (int b = 0; b < 120; ++b) {
      if (b == 100) {
        if (c.osc1Changes) sends[0][FxChain::kSlotDist] = 1;
        if (c.osc2Changes) sends[1][FxChain::kSlotGate] = 1;
      }
      const std::vector<float> y = sineBlock(1234.0, b, 0.25f);
      FxRenderProbe::run(*d, silent, y, l, r);
      const std::vector<float> o = FxRenderProbe::busLeft(*d, 1);
      in.insert(in.end(), y.begin(), y.end());
      osc2Path.insert(osc2Path.end(), o.begin(), o.end());
    }
    const FxChain* first = &d->fxChain(DspCoreRuntime::kChainOsc1);
    EXPECT_EQ(FxRenderProbe::chainOf(*d, 1) == first, c.handedOver) << c.osc1Changes << c.osc2Changes;
    EXPECT_EQ(FxRenderProbe::chainOf(*d, 0) == first, !c.handedOver) << c.osc1Changes << c.osc2Changes;
    float worst = 0.0f;
    for (std::size_t i = 100 * kBlock; i < in.size(); ++i) worst = std::max(worst, std::fabs(osc2Path[i] - in[i - 240]));
    if (c.handedOver)
      EXPECT_LT(worst, 1e-6f);
    else
      EXPECT_GT(worst, 0.1f); // a fresh chain starts with its look-ahead empty
  }
}

TEST(FxRender, ANonFiniteOutputSilencesTheBlockAndResetsEveryChain) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  std::vector<float> l, r;
  const std::vector<float> zero(kBlock, 0.0f);
  for (int b = 0; b < 10; ++b) FxRenderProbe::run(*d, sineBlock(440.0, b, 0.5f), zero, l, r);
  FxChain& master = d->fxChain(DspCoreRuntime::kChainMaster);
  ASSERT_TRUE(master.dirty());
  // A non-finite value entering a source never reaches the output.
  std::vector<float> bad = sineBlock(440.0, 10, 0.5f);
  bad[17] = std::nanf("");
  FxRenderProbe::run(*d, bad, zero, l, r);
  EXPECT_TRUE(testsupport::allFinite(l));
  EXPECT_TRUE(testsupport::allFinite(r));

  for (int b = 0; b < 3; ++b) FxRenderProbe::run(*d, sineBlock(440.0, b, 0.5f), zero, l, r);
  l[40] = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(FxRenderProbe::endChecks(*d, l, r));
  EXPECT_EQ(testsupport::peak(l), 0.0);
  EXPECT_EQ(testsupport::peak(r), 0.0);
  for (int c = 0; c < DspCoreRuntime::kNumChains; ++c) {
    EXPECT_TRUE(d->fxChain(c).clean()) << c;
    EXPECT_FALSE(d->fxChain(c).dirty()) << c;
  }
  EXPECT_EQ(master.dcState(), (std::array<float, 4>{}));
  // The next block renders normally.
  EXPECT_FALSE(FxRenderProbe::run(*d, sineBlock(440.0, 3, 0.5f), zero, l, r));
  EXPECT_GT(testsupport::peak(l), 0.1);
}

TEST(FxRender, SilenceResultCountsTheOutputAndTheDcBlockerTail) {
  auto d = preparedEngine();
  std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
  EXPECT_TRUE(FxRenderProbe::endChecks(*d, l, r));
  l[5] = 2e-5f;
  EXPECT_FALSE(FxRenderProbe::endChecks(*d, l, r));
  l[5] = 0.0f;
  d->fxChain(DspCoreRuntime::kChainMaster).dcStateForTest()[1] = 2e-5f;
  EXPECT_FALSE(FxRenderProbe::endChecks(*d, l, r));
}

TEST(FxRender, OutputRisesOver10msAfterPrepare) {
  auto d = std::make_unique<DspCoreRuntime>();
  d->prepare(kRate, 8192);
  std::vector<float> l(kBlock, 0.5f), r(kBlock, 0.5f);
  FxRenderProbe::endChecks(*d, l, r);
  EXPECT_EQ(l[0], 0.0f);
  EXPECT_NEAR(l[63], 0.5f * (0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * 63.0f / 480.0f)), 1e-6f);
  // Silence consumes the rest of the fade without effect.
  std::vector<float> zl(480, 0.0f), zr(480, 0.0f);
  FxRenderProbe::endChecks(*d, zl, zr);
  std::fill(l.begin(), l.end(), 0.5f);
  FxRenderProbe::endChecks(*d, l, r);
  EXPECT_EQ(l[0], 0.5f);
}

// Every chain tracks the last note for the ring modulator's tracking set:
// where the note sounds, its octave shift included; a note too low to track
// leaves the last frequency in place.
TEST(FxRender, TheChainsTrackTheLastNote) {
  auto d = preparedEngine();
  std::vector<float> l(kBlock), r(kBlock);
  auto trackedAfter = [&](int note) {
    d->noteOn(note, 0.8f, 1);
    for (int b = 0; b < 4; ++b) d->renderReplace(l.data(), r.data(), kBlock);
    return d->fxChain(DspCoreRuntime::kChainOsc1).settings.trackedFreqHz;
  };
  EXPECT_NEAR(trackedAfter(60), 261.63f, 0.05f);
  EXPECT_NEAR(trackedAfter(81), 880.0f, 0.1f) << "the most recent note";
  for (int c = 0; c < DspCoreRuntime::kNumChains; ++c)
    EXPECT_NEAR(d->fxChain(c).settings.trackedFreqHz, 880.0f, 0.1f) << "chain " << c;
  EXPECT_NEAR(trackedAfter(3), 880.0f, 0.1f) << "under 20 Hz the last frequency stays";
  d->params().octaveCents = -1200.0f;
  d->params().transposeCents.store(-1200.0f);
  EXPECT_NEAR(trackedAfter(69), 220.0f, 0.1f) << "an octave down";
}

} // namespace

// A chain that fell asleep in a long silence counts its silence afresh once
// input arrives: when the input stops, its delay still echoes what it took,
// instead of the old count sending the chain back to sleep at once.
TEST(FxRender, AChainWokenAfterALongSilenceKeepsItsTail) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  d->fxChain(DspCoreRuntime::kChainMaster).settings.masterStageOn = false;
  d->fxParams().delOn = true;
  d->fxParams().delMix = 1.0f;
  d->fxParams().delTimeMs = 100.0f;
  d->fxParams().delTimeRightMs = 100.0f;
  d->fxParams().delFeedback = 0.0f;
  d->params().fxSrcEnable[0][FxChain::kSlotDelay] = 1;
  const std::vector<float> zero(kBlock, 0.0f);
  std::vector<float> l, r, tail;
  for (int b = 0; b < 1500; ++b) FxRenderProbe::run(*d, zero, zero, l, r); // 2 s
  for (int b = 0; b < 30; ++b) FxRenderProbe::run(*d, sineBlock(750.0, b, 0.1f), zero, l, r); // 40 ms
  for (int b = 0; b < 150; ++b) {
    FxRenderProbe::run(*d, zero, zero, l, r);
    tail.insert(tail.end(), l.begin(), l.end());
  }
  // The echo arrives about 60 ms after the input stopped.
  EXPECT_GT(testsupport::peak(tail, static_cast<std::size_t>(0.05 * kRate)), 0.05);
}

// The end checks look at every sample of the block, whole blocks and short
// ones alike: one non-finite sample anywhere, in either channel, silences
// the block, and one sample above the silence level anywhere keeps it from
// counting as silent.
TEST(FxRender, TheEndChecksSeeEverySampleOfTheBlock) {
  auto d = preparedEngine();
  for (const int n : {kBlock, 13}) {
    for (int at = 0; at < n; ++at) {
      for (const bool inRight : {false, true}) {
        std::vector<float> l(static_cast<std::size_t>(n), 1e-5f), r = l;
        std::vector<float>& hit = inRight ? r : l;
        EXPECT_TRUE(FxRenderProbe::endChecks(*d, l, r)) << n << " " << at;
        hit[static_cast<std::size_t>(at)] = -2e-5f;
        EXPECT_FALSE(FxRenderProbe::endChecks(*d, l, r)) << n << " " << at;
        hit[static_cast<std::size_t>(at)] = (at % 2) ? std::nanf("") : -std::numeric_limits<float>::infinity();
        EXPECT_TRUE(FxRenderProbe::endChecks(*d, l, r)) << n << " " << at;
        EXPECT_EQ(testsupport::peak(l), 0.0) << n << " " << at;
        EXPECT_EQ(testsupport::peak(r), 0.0) << n << " " << at;
      }
    }
  }
}

// The editor's gain-reduction reading: in three bands the band that reduces
// most (a tone in it, far over its threshold, the other thresholds out of
// reach), in one band the single compressor alone, whatever the bands last held.
TEST(FxRender, GainReductionReadsTheBusiestBandInThreeBandsAndTheCompressorInOne) {
  struct Case {
    int band;
    double hz;
  };
  for (const Case c : {Case{1, 1000.0}, Case{2, 6000.0}}) {
    SCOPED_TRACE(c.band);
    auto d = preparedEngine();
    vxnode::AudioThreadScope audio;
    vxnode::FxParams& fx = d->fxParams();
    d->params().fxSrcEnable[0][FxChain::kSlotComp] = 1;
    fx.compAmount = 1.0f;
    fx.compMultiband = 1;
    fx.compLoThreshDb = fx.compMidThreshDb = fx.compHiThreshDb = 0.0f;
    (c.band == 1 ? fx.compMidThreshDb : fx.compHiThreshDb) = -60.0f;
    fx.compThresholdDb = 0.0f;
    const std::vector<float> silent(kBlock, 0.0f);
    std::vector<float> l, r;
    int b = 0;
    const auto play = [&](int blocks) {
      for (const int end = b + blocks; b < end; ++b) FxRenderProbe::run(*d, sineBlock(c.hz, b, 0.3f), silent, l, r);
    };
    play(400);
    const float agg = d->getCompressorGrDbAgg();
    EXPECT_GT(agg, 20.0f) << "a -10 dB tone 50 dB over its band's threshold at 4:1";
    const vxnode::CompressorSlot& slot = d->fxChain(DspCoreRuntime::kChainOsc1).compSlot;
    EXPECT_LT(slot.grDb[0], 0.5f) << "the low band stays under its threshold";
    EXPECT_FLOAT_EQ(agg, slot.grDb[static_cast<std::size_t>(c.band)]);
    fx.compMultiband = 0;
    play(400);
    EXPECT_LT(d->getCompressorGrDbAgg(), 0.5f) << "the tone stays under the single threshold";
  }
}

// A route switches exactly its own slot on in the source's chain, and taking
// the route away switches it off again, for every slot a source can feed; a
// second route keeps the chain bound meanwhile.
TEST(FxRender, ARouteSwitchesItsOwnSlotOnAndOff) {
  auto d = preparedEngine();
  vxnode::AudioThreadScope audio;
  const FxChain& chain = d->fxChain(DspCoreRuntime::kChainOsc1);
  const std::vector<float> silent(kBlock, 0.0f);
  std::vector<float> l, r;
  int b = 0;
  const auto play = [&](int blocks) {
    for (const int end = b + blocks; b < end; ++b) FxRenderProbe::run(*d, sineBlock(440.0, b, 0.1f), silent, l, r);
  };
  const auto fixed = [](int s) { return s == FxChain::kSlotEmpty || s == FxChain::kSlotLimiter || s == FxChain::kSlotStereo; };
  const auto bypass = [&](int s) { return chain.settings.slotBypass[static_cast<std::size_t>(s)].load(); };
  auto& routes = d->params().fxSrcEnable[0];
  for (int s = 0; s < FxChain::kNumSlots; ++s) {
    if (fixed(s)) continue;
    SCOPED_TRACE(s);
    const int keep = s == FxChain::kSlotDist ? FxChain::kSlotEq : FxChain::kSlotDist;
    routes[static_cast<std::size_t>(keep)] = 1;
    routes[static_cast<std::size_t>(s)] = 1;
    play(4);
    for (int t = 0; t < FxChain::kNumSlots; ++t)
      if (!fixed(t)) {
        EXPECT_EQ(bypass(t), t == s || t == keep ? 0 : 1) << t;
      }
    routes[static_cast<std::size_t>(s)] = 0;
    play(4);
    EXPECT_EQ(bypass(s), 1);
    EXPECT_EQ(bypass(keep), 0);
    routes[static_cast<std::size_t>(keep)] = 0;
  }
}

// A looped sampler note held by the sustain pedal. The sampler leaving an
// engaged arpeggiator ends it once; a sampler that stays with it, or was
// never routed to one, keeps it ringing.
TEST(FxRender, TheSamplerLeavingItsArpeggiatorEndsItsNotes) {
  const struct Case {
    const char* what;
    bool routedBefore, routedAfter, rings;
  } cases[] = {
      {"unrouted", true, false, false},
      {"still routed", true, true, true},
      {"never routed", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = preparedEngine();
    vxnode::AudioThreadScope audio;
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = kRate;
    a.root = 69;
    a.loopStart = 0;
    a.loopEnd = 4800;
    a.loopMode = 1;
    a.releaseMs = 5.0f;
    std::vector<float> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    d->samplerLayer().addZone(tone, {}, a);
    d->params().samplerOn.store(1);
    d->samplerLayer().enabled = 1;
    d->params().arpAnyActive = 1;
    d->params().arpRouteSampler = c.routedBefore ? 1 : 0;
    d->setSustainPedal(true, DspCoreRuntime::kTargetSampler);
    d->noteOn(69, 0.8f, 1);
    d->noteOff(69, 1, 0.0f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 40; ++b) d->renderReplace(l.data(), r.data(), kBlock);
    ASSERT_GT(d->samplerLayer().activeLaneCount(), 0) << "the pedal holds the note";
    d->params().arpRouteSampler = c.routedAfter ? 1 : 0;
    for (int b = 0; b < 40; ++b) d->renderReplace(l.data(), r.data(), kBlock);
    EXPECT_EQ(d->samplerLayer().activeLaneCount() > 0, c.rings);
  }
}
