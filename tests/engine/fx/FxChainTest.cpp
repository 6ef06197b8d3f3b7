// The effect chain frame: the order store, switching fades, the reorder mute,
// delayed-dry alignment of latency-bearing slots, and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/fx/FxChain.h"
#include "engine/fx/FxChainInternal.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace {

using vxnode::FxChain;
using vxnode::FxParams;

constexpr double kRate = 48000.0;

std::unique_ptr<FxChain> preparedChain() {
  auto chain = std::make_unique<FxChain>();
  chain->prepare(kRate);
  // The master stage belongs to the master chain only.
  chain->settings.masterStageOn = false;
  return chain;
}

// Every slot off except the given ones.
void switchOnly(FxChain& chain, std::initializer_list<int> on) {
  for (auto& b : chain.settings.slotBypass) b.store(1);
  for (int s : on) chain.settings.slotBypass[static_cast<std::size_t>(s)].store(0);
}

bool validStoredOrder(const FxChain::Order& o) {
  std::array<bool, FxChain::kNumSlots> seen{};
  for (int id : o) {
    if (id < 0 || id >= FxChain::kNumSlots || seen[static_cast<std::size_t>(id)]) return false;
    seen[static_cast<std::size_t>(id)] = true;
  }
  return o[17] == FxChain::kSlotStereo && o[18] == FxChain::kSlotLimiter;
}

std::vector<float> sine(double hz, int n, float amp = 0.5f, int offset = 0) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (i + offset) / kRate));
  return x;
}

TEST(FxChainOrder, StartsCanonicalAndMovesStereoAndLimiterToTheEnd) {
  FxChain chain;
  EXPECT_EQ(chain.publishedOrder(), FxChain::kCanonicalOrder);
  const int ids[19] = {13, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18};
  chain.setOrder(ids, 19);
  const FxChain::Order want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 14, 13};
  EXPECT_EQ(chain.publishedOrder(), want);
  // Publishing the same order again leaves the sequence alone.
  const std::uint32_t seq = chain.orderSequence();
  chain.setOrder(ids, 19);
  EXPECT_EQ(chain.orderSequence(), seq);
  EXPECT_EQ(seq % 2, 0u);
}

TEST(FxChainOrder, InvalidOrdersPublishTheCanonicalOrder) {
  const int repeated[19] = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const int outOfRange[19] = {19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const int negative[19] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const int good[19] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  struct Case {
    const int* ids;
    int count;
  } cases[] = {{repeated, 19}, {outOfRange, 19}, {negative, 19}, {good, 18}, {nullptr, 19}};
  for (const Case& c : cases) {
    FxChain chain;
    chain.setOrder(good, 19);
    ASSERT_NE(chain.publishedOrder(), FxChain::kCanonicalOrder);
    chain.setOrder(c.ids, c.count);
    EXPECT_EQ(chain.publishedOrder(), FxChain::kCanonicalOrder);
  }
}

// Several writers (chain strip, loaders, undo) publish while the audio thread
// reads every block: each block runs a whole, valid order.
TEST(FxChainOrder, ConcurrentWritersNeverHandTheReaderATornOrder) {
  auto chain = preparedChain();
  FxParams fx;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      int ids[19];
      for (int i = 0; i < 19; ++i) ids[i] = i;
      int round = 0;
      while (!stop.load()) {
        if (w == 2 && round % 3 == 0) {
          chain->resetOrderToCanonical();
        } else {
          std::rotate(ids, ids + 1 + w, ids + 19);
          chain->setOrder(ids, 19);
        }
        ++round;
      }
    });
  }
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  for (int block = 0; block < 20000; ++block) {
    chain->process(fx, l.data(), r.data(), 64);
    ASSERT_TRUE(validStoredOrder(chain->lastGoodOrder()));
  }
  stop.store(true);
  for (auto& t : writers) t.join();
  EXPECT_TRUE(validStoredOrder(chain->publishedOrder()));
}

TEST(FxChainFrame, ReorderOfAudibleSlotsMutesAndFadesInOver60ms) {
  auto chain = preparedChain();
  FxParams fx;
  // Two audible slots that leave a DC level as it is: the transient shaper
  // with no attack or sustain change and the EQ with one bell band at 0 dB.
  fx.tsMix = 1.0f;
  fx.eqBandOn[2] = 1;
  switchOnly(*chain, {FxChain::kSlotEq, FxChain::kSlotTransient, FxChain::kSlotGate, FxChain::kSlotFilter});
  const int n = 4096;
  std::vector<float> l(n, 1.0f), r(n, 1.0f);
  // The first block never mutes.
  chain->process(fx, l.data(), r.data(), 64);
  EXPECT_NEAR(l[0], 1.0f, 1e-5f);

  // Moving only silent slots (Gate, Filter) changes nothing audible.
  int quiet[19] = {0, 18, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 14, 13};
  chain->setOrder(quiet, 19);
  std::fill(l.begin(), l.end(), 1.0f);
  std::fill(r.begin(), r.end(), 1.0f);
  chain->process(fx, l.data(), r.data(), 64);
  EXPECT_NEAR(l[0], 1.0f, 1e-5f);

  // Transient shaper before EQ: the output drops to 0 and rises linearly in
  // 2,880 samples.
  int swapped[19] = {15, 18, 17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 16, 14, 13};
  chain->setOrder(swapped, 19);
  std::fill(l.begin(), l.end(), 1.0f);
  std::fill(r.begin(), r.end(), 1.0f);
  chain->process(fx, l.data(), r.data(), n);
  const float step = 1.0f / 2880.0f;
  EXPECT_NEAR(l[0], step, 1e-5f);
  EXPECT_NEAR(l[1439], 0.5f, 1e-3f);
  EXPECT_LT(l[2870], 0.999f);
  EXPECT_NEAR(l[2880], 1.0f, 1e-5f);
  EXPECT_NEAR(r[4000], 1.0f, 1e-5f);
}

TEST(FxChainFrame, SwitchingASlotCrossfadesIn20ms) {
  auto chain = preparedChain();
  FxParams fx;
  fx.stMix = 1.0f;
  fx.stWidth = 0.0f; // the stereo tool makes both channels the mid signal
  switchOnly(*chain, {FxChain::kSlotStereo, FxChain::kSlotLimiter});
  const int n = 2048;
  std::vector<float> l(n, 1.0f), r(n, 0.0f);
  chain->process(fx, l.data(), r.data(), 256);
  EXPECT_NEAR(l[255], 0.5f, 1e-3f);

  chain->settings.slotBypass[FxChain::kSlotStereo].store(1);
  std::fill(l.begin(), l.end(), 1.0f);
  std::fill(r.begin(), r.end(), 0.0f);
  chain->process(fx, l.data(), r.data(), n);
  // 960 samples of linear crossfade from the processed to the dry signal.
  EXPECT_NEAR(l[479], 0.75f, 2e-3f);
  EXPECT_NEAR(r[479], 0.25f, 2e-3f);
  EXPECT_LT(l[900], 1.0f);
  EXPECT_EQ(l[960], 1.0f);
  EXPECT_EQ(r[1500], 0.0f);
  EXPECT_EQ(chain->slotGain(FxChain::kSlotStereo), 0.0f);

  // A slot switched while the chain was reset starts at its state at once.
  chain->reset(true);
  chain->settings.slotBypass[FxChain::kSlotStereo].store(0);
  std::fill(l.begin(), l.end(), 1.0f);
  std::fill(r.begin(), r.end(), 0.0f);
  chain->process(fx, l.data(), r.data(), 64);
  EXPECT_NEAR(l[0], 0.5f, 1e-3f);
}

TEST(FxChainFrame, ABlockOfZeroLengthMovesNoGain) {
  auto chain = preparedChain();
  FxParams fx;
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  chain->process(fx, l.data(), r.data(), 64);
  chain->settings.slotBypass[FxChain::kSlotGate].store(1);
  chain->process(fx, l.data(), r.data(), 0);
  EXPECT_EQ(chain->slotGain(FxChain::kSlotGate), 1.0f);
}

// A compressor with 5 ms of look-ahead switched off: 20 ms of crossfade to
// the input delayed by the look-ahead, then a 5 ms slide to the undelayed
// input. The output never jumps.
TEST(FxChainLatency, ALatencyBearingSlotSwitchesOffWithoutAJump) {
  auto chain = preparedChain();
  FxParams fx;
  fx.compAmount = 1.0f;
  // Far below its threshold, without make-up: the compressor only delays.
  fx.compThresholdDb = 0.0f;
  fx.compAutoMakeup = false;
  fx.compLookaheadMs = 5.0f;
  switchOnly(*chain, {FxChain::kSlotComp, FxChain::kSlotLimiter, FxChain::kSlotStereo});
  const int total = 9600;
  const std::vector<float> in = sine(440.0, total);
  std::vector<float> l = in, r = in;
  chain->refreshLatencyParams(fx);
  EXPECT_EQ(chain->getLatencySamples(), 240);
  int p = 0;
  for (; p < 2400; p += 64) {
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data() + p, r.data() + p, 64);
  }
  EXPECT_NEAR(l[2000], in[2000 - 240], 1e-6f);
  chain->settings.slotBypass[FxChain::kSlotComp].store(1);
  for (; p < total; p += 64) {
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data() + p, r.data() + p, 64);
  }
  // The largest step of a 440 Hz sine of amplitude 0.5 at 48 kHz is 0.029.
  float worst = 0.0f;
  for (int i = 1000; i < total; ++i) worst = std::max(worst, std::fabs(l[static_cast<std::size_t>(i)] - l[static_cast<std::size_t>(i - 1)]));
  EXPECT_LT(worst, 0.05f);
  // After 25 ms the slot is out and the input passes undelayed.
  for (int i = 2400 + 1200 + 64; i < total; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(chain->getLatencySamples(), 0);
}

// A latency-bearing slot switched back on comes back in whole, also when its
// latency outlasts the 5 ms slide of its dry signal: the EQ in linear phase,
// a compressor at its longest look-ahead (247 samples, just past the slide)
// and a limiter looking 10 ms ahead. Each only delays a tone it
// leaves alone, so once the fade is over the output is the input delayed by
// the slot's latency, and the switching never steps by more than a tone's
// own step plus the fade's.
TEST(FxChainLatency, ASlotWithALongLatencyComesBackOn) {
  struct Case {
    const char* name;
    int slot;
    std::function<void(FxParams&)> set;
  };
  const Case cases[] = {
      {"EQ in linear phase", FxChain::kSlotEq,
       [](FxParams& fx) {
         fx.eqPhase = 1;
         fx.eqBandOn[2] = 1;
         fx.eqBandGainDb[2] = 0.0f;
       }},
      {"compressor", FxChain::kSlotComp,
       [](FxParams& fx) {
         fx.compAmount = 1.0f;
         fx.compThresholdDb = 0.0f;
         fx.compAutoMakeup = false;
         fx.compLookaheadMs = 10.0f;
       }},
      {"limiter", FxChain::kSlotLimiter,
       [](FxParams& fx) {
         fx.limMix = 1.0f;
         fx.limCeilingDb = 0.0f;
         fx.limLookaheadMs = 10.0f;
       }},
  };
  for (const Case& c : cases) {
    auto chain = preparedChain();
    switchOnly(*chain, {c.slot});
    FxParams fx;
    fx.distMix = 0.0f;
    fx.compAmount = 0.0f;
    c.set(fx);
    const int second = static_cast<int>(kRate);
    const int total = 2 * second;
    const std::vector<float> in = sine(220.0, total, 0.3f);
    std::vector<float> l = in, r = in;
    for (int at = 0; at < total; at += 64) {
      if (at == second / 2) chain->settings.slotBypass[static_cast<std::size_t>(c.slot)].store(1);
      if (at == second) {
        chain->settings.slotBypass[static_cast<std::size_t>(c.slot)].store(0);
        chain->resetSlotState(c.slot);
      }
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data() + at, r.data() + at, 64);
    }
    const int lat = chain->getLatencySamples();
    EXPECT_GT(lat, 240) << c.name;
    EXPECT_EQ(chain->slotGain(c.slot), 1.0f) << c.name;
    double err = 0.0;
    for (int i = second + second / 5; i < total; ++i)
      err = std::max(err, static_cast<double>(std::fabs(l[static_cast<std::size_t>(i)] - in[static_cast<std::size_t>(i - lat)])));
    EXPECT_LT(err, 1e-3) << c.name;
    // A 220 Hz sine of amplitude 0.3 steps by at most 0.0087 a sample.
    float worst = 0.0f;
    for (int i = second / 4; i < total; ++i)
      worst = std::max(worst, std::fabs(l[static_cast<std::size_t>(i)] - l[static_cast<std::size_t>(i - 1)]));
    EXPECT_LT(worst, 0.02f) << c.name;
  }
}

// Latency-bearing slots fading in on the first blocks after preparation,
// and a block longer than the prepared scratch: nothing is allocated, and the
// compressor's 240 samples start a ring of the 2,048-sample minimum.
// The latency a chain reports is the delay it gives the signal: a compressor
// that looks ahead counts while its wet share is heard, in one band and in
// three, and not once it has been turned all the way down and passes its
// input through undelayed (the engine would otherwise hold every other
// layer back by the look-ahead).
TEST(FxChainLatency, ACompressorTurnedDownCountsNoLatencyInEitherMode) {
  for (int bands : {0, 1}) {
    SCOPED_TRACE(bands);
    auto chain = preparedChain();
    FxParams fx;
    fx.compMultiband = bands;
    fx.compLookaheadMs = 5.0f;
    switchOnly(*chain, {FxChain::kSlotComp});
    // The compressor's wet share falls with a 52 ms time constant: it is out after about 0.4 s.
    const int total = 48000;
    const std::vector<float> in = sine(440.0, total, 0.05f);
    std::vector<float> l = in, r = in;
    int p = 0;
    for (; p < 4800; p += 64) {
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data() + p, r.data() + p, 64);
    }
    EXPECT_EQ(chain->getLatencySamples(), 240);
    fx.compAmount = 0.0f;
    for (; p < total; p += 64) {
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data() + p, r.data() + p, 64);
    }
    chain->refreshLatencyParams(fx);
    EXPECT_EQ(chain->getLatencySamples(), 0);
    for (int i = total - 4800; i < total; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(FxChainLatency, SwitchingLatencyBearingSlotsOnNeverAllocates) {
  auto chain = preparedChain();
  FxParams fx;
  fx.compAmount = 1.0f;
  fx.compLookaheadMs = 5.0f;
  fx.limMix = 1.0f;
  fx.limLookaheadMs = 10.0f;
  fx.eqPhase = 1;
  switchOnly(*chain, {FxChain::kSlotStereo});
  const int longBlock = FxChain::kScratchFrames + 1000;
  std::vector<float> l = sine(440.0, longBlock), r = l;
  testsupport::AllocationScope allocs;
  chain->refreshLatencyParams(fx);
  chain->process(fx, l.data(), r.data(), 64);
  for (int s : {FxChain::kSlotComp, FxChain::kSlotLimiter, FxChain::kSlotEq})
    chain->settings.slotBypass[static_cast<std::size_t>(s)].store(0);
  for (int b = 0; b < 40; ++b) {
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data() + 64 * b, r.data() + 64 * b, 64);
  }
  chain->process(fx, l.data(), r.data(), longBlock);
  EXPECT_EQ(allocs.count(), 0u);
  EXPECT_EQ(chain->slotRingCapacity(FxChain::kSlotComp), 2048);
  EXPECT_EQ(chain->getLatencySamples(), 240 + 480 + 1024);
  EXPECT_EQ(chain->slotGain(FxChain::kSlotComp), 1.0f);
}

TEST(FxChainLatency, DelayedRingFeedReadsExactlyTheDelayBack) {
  const int cap = 2048;
  std::vector<float> ringL(cap), ringR(cap);
  for (int i = 0; i < cap; ++i) ringL[static_cast<std::size_t>(i)] = ringR[static_cast<std::size_t>(i)] = -1.0f - i;
  int pos = 1000;
  std::vector<float> in(512), outL(512), outR(512);
  for (int i = 0; i < 512; ++i) in[static_cast<std::size_t>(i)] = static_cast<float>(i);
  in[5] = std::nanf("");
  vxnode::bindRingFeedDelayed(ringL.data(), ringR.data(), cap, pos, 100, in.data(), in.data(), outL.data(), outR.data(), 512);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(outL[static_cast<std::size_t>(i)], -1.0f - (900 + i));
  for (int i = 100; i < 512; ++i) EXPECT_EQ(outL[static_cast<std::size_t>(i)], i == 105 ? 0.0f : static_cast<float>(i - 100));
  EXPECT_EQ(pos, 1512);
}

// The delayed feed against a delay line taken a sample at a time (read the
// sample `delay` back, then store the input, a non-finite one as 0), over
// blocks in a row: reads and writes across the ring's end, blocks shorter
// than the delay, longer than the ring, and a delay one short of the ring.
TEST(FxChainLatency, DelayedRingFeedMatchesASampleAtATimeLine) {
  struct Case {
    int cap, pos, delay, n;
  };
  const Case cases[] = {{2048, 0, 4, 64},     {2048, 2046, 4, 64},   {2048, 30, 4, 64},     {2048, 1990, 4, 64},
                        {2048, 5, 100, 37},   {2048, 2040, 3, 2},    {2048, 1000, 2047, 64}, {2048, 700, 240, 8192},
                        {4098, 4000, 2048, 512}, {2048, 3, 1, 1}};
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << " pos " << c.pos << " delay " << c.delay << " n " << c.n);
    const auto cap = static_cast<std::size_t>(c.cap);
    std::vector<float> ringL(cap), ringR(cap);
    for (std::size_t i = 0; i < cap; ++i) {
      ringL[i] = -1.0f - static_cast<float>(i);
      ringR[i] = 0.5f + static_cast<float>(i);
    }
    std::vector<float> lineL = ringL, lineR = ringR;
    int pos = c.pos, linePos = c.pos;
    for (int block = 0; block < 4; ++block) {
      const auto n = static_cast<std::size_t>(c.n);
      std::vector<float> inL(n), inR(n), outL(n, 9.0f), outR(n, 9.0f);
      for (std::size_t i = 0; i < n; ++i) {
        inL[i] = static_cast<float>(block * 100000 + static_cast<int>(i));
        inR[i] = -inL[i] - 0.25f;
      }
      if (n > 3) {
        inL[1] = std::nanf("");
        inR[2] = -inf;
        inL[n - 1] = inf;
      }
      vxnode::bindRingFeedDelayed(ringL.data(), ringR.data(), c.cap, pos, c.delay, inL.data(), inR.data(), outL.data(),
                                  outR.data(), c.n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = static_cast<std::size_t>((linePos - c.delay + c.cap) % c.cap);
        ASSERT_EQ(outL[i], lineL[from]) << "block " << block << " sample " << i;
        ASSERT_EQ(outR[i], lineR[from]) << "block " << block << " sample " << i;
        lineL[static_cast<std::size_t>(linePos)] = std::isfinite(inL[i]) ? inL[i] : 0.0f;
        lineR[static_cast<std::size_t>(linePos)] = std::isfinite(inR[i]) ? inR[i] : 0.0f;
        linePos = (linePos + 1) % c.cap;
      }
      ASSERT_EQ(pos, linePos);
      ASSERT_EQ(ringL, lineL);
      ASSERT_EQ(ringR, lineR);
    }
  }
}

TEST(FxChainReset, UntouchedResetOnlyRestartsClocksAndResetAfterSignalSilences) {
  auto chain = preparedChain();
  FxParams fx;
  chain->reset(false);
  EXPECT_EQ(chain->resyncMask(), (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 11));
  EXPECT_TRUE(chain->clean());

  fx.compAmount = 1.0f;
  fx.compLookaheadMs = 5.0f;
  std::vector<float> l = sine(440.0, 512), r = l;
  chain->refreshLatencyParams(fx);
  chain->process(fx, l.data(), r.data(), 512);
  EXPECT_TRUE(chain->dirty());
  chain->reset(false);
  EXPECT_FALSE(chain->dirty());
  EXPECT_EQ(chain->resyncMask(), 0u);
  std::vector<float> zl(512, 0.0f), zr(512, 0.0f);
  chain->refreshLatencyParams(fx);
  chain->process(fx, zl.data(), zr.data(), 512);
  for (float v : zl) ASSERT_EQ(v, 0.0f);
}

// A chain that slept through a rest takes each effect at its setting on the
// first block it processes again: a burst after the sleep comes out as the
// same burst through a chain that stayed awake through the rest. Each effect
// is set so that it changes the level, so a glide from the dry shows.
TEST(FxChainReset, AChainWakingFromItsSleepPlaysEachEffectAtItsSetting) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&)> set;
  };
  const Case cases[] = {
      {"limiter", FxChain::kSlotLimiter, [](FxParams& f) { f.limMix = 1.0f, f.limCeilingDb = -12.0f; }},
      {"compressor", FxChain::kSlotComp,
       [](FxParams& f) { f.compAmount = 1.0f, f.compThresholdDb = -30.0f, f.compAttackMs = 0.1f, f.compReleaseMs = 5.0f; }},
      {"compressor at its defaults", FxChain::kSlotComp, [](FxParams& f) { f.compAmount = 1.0f; }},
      {"compressor at its defaults, true-peak detection", FxChain::kSlotComp,
       [](FxParams& f) { f.compAmount = 1.0f, f.compDetect = 2; }},
      {"bitcrusher", FxChain::kSlotCrush, [](FxParams& f) { f.crushMix = 1.0f, f.crushBits = 0.6f, f.crushFilterHz = 100.0f; }},
      {"wah", FxChain::kSlotWah, [](FxParams& f) { f.wahMix = 1.0f, f.wahReleaseMs = 5.0f; }},
      {"filter effect", FxChain::kSlotFilter, [](FxParams& f) { f.fltFxMix = 1.0f, f.fltFxCutoffHz = 60.0f; }},
      {"EQ", FxChain::kSlotEq, [](FxParams& f) { f.eqBandOn[0] = 1, f.eqBandType[0] = 4, f.eqBandFreqHz[0] = 2000.0f; }},
      {"EQ in linear phase", FxChain::kSlotEq,
       [](FxParams& f) { f.eqBandOn[0] = 1, f.eqBandType[0] = 4, f.eqBandFreqHz[0] = 2000.0f, f.eqPhase = 1; }},
  };
  constexpr int kBlock = 64, kBurst = 75 * kBlock, kRest = 750 * kBlock; // 0.1 s and 1 s
  // A sine that starts at 0, and a saw whose first sample is its loudest, as
  // a sample can start: a chain that woke at its first sample heard it.
  std::vector<float> saw(kBurst);
  for (int i = 0; i < kBurst; ++i) saw[static_cast<std::size_t>(i)] = static_cast<float>(0.8 * std::fmod(130.8 * i / 48000.0, 1.0) - 0.4);
  for (const bool sharp : {false, true})
  for (const Case& c : cases) {
    // The sharp onset for the effects whose wake read it (the limiter then
    // reads 0.1 dB over its awake twin at this -12 dB ceiling, the others
    // match).
    if (sharp && c.slot != FxChain::kSlotComp && c.slot != FxChain::kSlotFilter) continue;
    SCOPED_TRACE(testing::Message() << c.what << (sharp ? ", a saw" : ", a sine"));
    FxParams fx;
    c.set(fx);
    auto awake = preparedChain(), asleep = preparedChain();
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k) {
      FxChain& chain = k == 0 ? *awake : *asleep;
      switchOnly(chain, {c.slot});
      const std::vector<float> burst = sharp ? saw : sine(130.8, kBurst, 0.4f);
      auto play = [&](bool record) {
        for (int at = 0; at < kBurst; at += kBlock) {
          std::vector<float> l(burst.begin() + at, burst.begin() + at + kBlock), r = l;
          chain.markInputActive(); // as the engine marks a chain whose input sounds
          chain.refreshLatencyParams(fx);
          chain.process(fx, l.data(), r.data(), kBlock);
          if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
        }
      };
      play(false);
      for (int at = 0; at < kRest; at += kBlock) {
        if (k == 1) {
          chain.markChainIdle(kBlock, &fx);
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain.refreshLatencyParams(fx);
        chain.process(fx, l.data(), r.data(), kBlock);
      }
      play(true);
    }
    const double level = 20.0 * std::log10(testsupport::rms(heard[1]) / testsupport::rms(heard[0]));
    EXPECT_NEAR(level, 0.0, 0.1) << "the burst after the sleep against the one on the awake chain";
  }
}

// An EQ turned while its chain sleeps starts at its new setting when the
// chain wakes, after the slot's short fade in from the dry: it does not
// sweep from the old setting through the first note. The awake twin heard
// the turn over the silence and had settled long before the burst.
TEST(FxChainReset, AnEqTurnedWhileItsChainSleepsWakesAtItsNewSetting) {
  struct Case {
    const char* what;
    double hz;     // the tone, and the bell's frequency after the turn
    int phase;
    float bellHz;  // the bell before the turn
    float bellDb;
    std::function<void(FxParams&)> turn;
  };
  const Case cases[] = {
      {"a bell raised by 12 dB", 500.0, 0, 500.0f, 0.0f, [](FxParams& f) { f.eqBandGainDb[2] = 12.0f; }},
      {"a bell raised by 12 dB, linear phase", 500.0, 1, 500.0f, 0.0f, [](FxParams& f) { f.eqBandGainDb[2] = 12.0f; }},
      {"the tilt raised by 12 dB", 4000.0, 0, 4000.0f, 0.0f, [](FxParams& f) { f.eqTiltDb = 12.0f, f.eqPivotHz = 200.0f; }},
      {"a raised bell moved onto the tone", 500.0, 0, 2000.0f, 12.0f, [](FxParams& f) { f.eqBandFreqHz[2] = 500.0f; }},
  };
  constexpr int kBlock = 64, kBurst = 375 * kBlock, kRest = 750 * kBlock; // 0.5 s and 1 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams before;
    before.eqBandOn[2] = 1;
    before.eqBandGainDb[2] = c.bellDb;
    before.eqBandFreqHz[2] = c.bellHz;
    before.eqBandQ[2] = 0.7f;
    before.eqPhase = c.phase;
    FxParams after = before;
    c.turn(after);
    auto awake = preparedChain(), asleep = preparedChain();
    std::vector<float> heard[2];
    int latency = 0;
    for (int k = 0; k < 2; ++k) {
      FxChain& chain = k == 0 ? *awake : *asleep;
      switchOnly(chain, {FxChain::kSlotEq});
      const std::vector<float> burst = sine(c.hz, kBurst, 0.1f);
      auto play = [&](const FxParams& fx, bool record) {
        for (int at = 0; at < kBurst; at += kBlock) {
          std::vector<float> l(burst.begin() + at, burst.begin() + at + kBlock), r = l;
          chain.markInputActive();
          chain.refreshLatencyParams(fx);
          chain.process(fx, l.data(), r.data(), kBlock);
          if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
        }
      };
      play(before, false);
      for (int at = 0; at < kRest; at += kBlock) {
        if (k == 1) {
          chain.commitEqPhase();
          chain.markChainIdle(kBlock, &after);
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain.refreshLatencyParams(after);
        chain.process(after, l.data(), r.data(), kBlock);
      }
      play(after, true);
      latency = chain.eqSlot.latency();
    }
    // From 20 ms past the slot's latency (its hold and 10 ms fade are over) for 30 ms.
    const std::size_t from = static_cast<std::size_t>(latency + 960), to = from + 1440;
    ASSERT_LT(to, heard[0].size());
    const double level = 20.0 * std::log10(testsupport::rms(heard[1], from, to) / testsupport::rms(heard[0], from, to));
    EXPECT_NEAR(level, 0.0, 0.1) << "the tone after the sleep against the one on the awake chain";
  }
}

// A bitcrusher whose offset does not survive its rounding puts out a
// constant in silence, which its DC blocker takes away while the chain runs.
// Through the chain's sleep it runs on over silence, so the first hit after
// a rest comes out as on a chain that never slept: no step of that constant
// (a fresh DC blocker would let it through and decay over some 8 ms).
TEST(FxChainReset, ABitcrusherWakesFromTheChainsSleepWhereARunningChainLeftIt) {
  struct Case {
    const char* what;
    std::function<void(FxParams&)> set;
  };
  const Case cases[] = {
      {"two bits, offset 0.1 rounded to 0", [](FxParams& f) { f.crushBits = 1.0f, f.crushDc = 0.1f; }},
      {"two bits, offset 0.3 rounded to 0.5, low-passed at 1 kHz",
       [](FxParams& f) { f.crushBits = 1.0f, f.crushDc = 0.3f, f.crushFilterHz = 1000.0f; }},
      {"held over 8.75 samples with its clocks offset, dithered at 9 bits",
       [](FxParams& f) { f.crushRate = 0.5f, f.crushStereo = 1.0f, f.crushBits = 0.5f, f.crushDither = 1.0f, f.crushDc = 0.05f; }},
  };
  constexpr int kBlock = 64, kBurst = 75 * kBlock, kRest = 750 * kBlock; // 0.1 s and 1 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    fx.crushMix = 1.0f;
    c.set(fx);
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k) {
      auto chain = preparedChain();
      switchOnly(*chain, {FxChain::kSlotCrush});
      const std::vector<float> burst = sine(130.8, kBurst, 0.4f);
      auto play = [&](bool record) {
        for (int at = 0; at < kBurst; at += kBlock) {
          std::vector<float> l(burst.begin() + at, burst.begin() + at + kBlock), r = l;
          chain->markInputActive();
          chain->refreshLatencyParams(fx);
          chain->process(fx, l.data(), r.data(), kBlock);
          if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
        }
      };
      play(false);
      for (int at = 0; at < kRest; at += kBlock) {
        if (k == 1) {
          chain->markChainIdle(kBlock, &fx);
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
      }
      play(true);
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
    const double worstDb = 20.0 * std::log10(std::max(worst, 1e-12));
    std::printf("%s: the woken hit departs from the running chain's by %.1f dBFS at most\n", c.what, worstDb);
    EXPECT_LT(worstDb, -100.0) << "largest difference from the hit on the chain that never slept";
  }
}

// A transient shaper left in a sleeping chain follows the silence with its
// envelopes, as it does in a chain that runs on: the first hit after a rest
// is a note front to it. Starting afresh on waking would seed both envelopes
// from the hit's first sample, so a hit that starts loud would lose its
// emphasis (or its softening) altogether.
TEST(FxChainReset, ATransientShaperMeetsTheFirstHitAfterTheChainsSleepAsARunningChainDoes) {
  struct Case {
    const char* what;
    float attack, sustain;
  };
  const Case cases[] = {
      {"attack +100 %", 1.0f, 0.0f},
      {"attack -100 %", -1.0f, 0.0f},
      {"sustain +100 %, speed 0", 0.0f, 1.0f},
  };
  constexpr int kBlock = 64, kBurst = 75 * kBlock, kRest = 750 * kBlock; // 0.1 s and 1 s
  constexpr int kFront = 480;                                             // the hit's first 10 ms
  // A saw whose first sample is its loudest, as a drum sample starts.
  std::vector<float> saw(kBurst);
  for (int i = 0; i < kBurst; ++i) saw[static_cast<std::size_t>(i)] = static_cast<float>(0.4 - 0.8 * std::fmod(130.8 * i / 48000.0, 1.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    fx.tsMix = 1.0f;
    fx.tsAttack = c.attack;
    fx.tsSustain = c.sustain;
    if (c.sustain != 0.0f) fx.tsSpeed = 0.0f;
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k) {
      auto chain = preparedChain();
      switchOnly(*chain, {FxChain::kSlotTransient});
      auto play = [&](bool record) {
        for (int at = 0; at < kBurst; at += kBlock) {
          std::vector<float> l(saw.begin() + at, saw.begin() + at + kBlock), r = l;
          chain->markInputActive();
          chain->refreshLatencyParams(fx);
          chain->process(fx, l.data(), r.data(), kBlock);
          if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
        }
      };
      play(false);
      for (int at = 0; at < kRest; at += kBlock) {
        // Both chains hear the first quarter second, as the engine plays a
        // chain's silence before it lets the chain sleep.
        if (k == 1 && at >= kRest / 4) {
          chain->markChainIdle(kBlock, &fx);
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
      }
      play(true);
    }
    const std::vector<float> front[2] = {{heard[0].begin(), heard[0].begin() + kFront}, {heard[1].begin(), heard[1].begin() + kFront}};
    const double level = 20.0 * std::log10(testsupport::rms(front[1]) / testsupport::rms(front[0]));
    double worst = 0.0;
    for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
    std::printf("%s: the woken hit's first 10 ms at %+.2f dB against the running chain's, largest difference %.1f dBFS\n", c.what, level,
                20.0 * std::log10(std::max(worst, 1e-12)));
    EXPECT_NEAR(level, 0.0, 0.1) << "the hit's front after the sleep against the one on the chain that never slept";
    EXPECT_LT(worst, 1e-4) << "largest difference from the hit on the chain that never slept";
  }
}

// A transient shaper that ran on silence and then had its chain reset
// before it carried sound (a panic before the first note) meets the first
// hit as a freshly started chain does: at its mix from the first sample and
// with its envelopes taken from the hit, not gliding in from dry.
TEST(FxChainReset, ATransientShaperAfterAnUntouchedResetPlaysAsAFreshChain) {
  constexpr int kBlock = 64, kLead = 20 * kBlock, kHit = 15 * kBlock;
  FxParams fx;
  fx.tsMix = 1.0f;
  fx.tsAttack = 1.0f;
  std::vector<float> saw(kHit);
  for (int i = 0; i < kHit; ++i) saw[static_cast<std::size_t>(i)] = static_cast<float>(0.4 - 0.8 * std::fmod(130.8 * i / 48000.0, 1.0));
  std::vector<float> heard[2];
  for (int k = 0; k < 2; ++k) {
    auto chain = preparedChain();
    switchOnly(*chain, {FxChain::kSlotTransient});
    if (k == 1) {
      for (int at = 0; at < kLead; at += kBlock) {
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
      }
      chain->reset(false);
    }
    for (int at = 0; at < kHit; at += kBlock) {
      std::vector<float> l(saw.begin() + at, saw.begin() + at + kBlock), r = l;
      if (at > 0) chain->markInputActive();
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data(), r.data(), kBlock);
      heard[k].insert(heard[k].end(), l.begin(), l.end());
    }
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
  EXPECT_LT(worst, 1e-6) << "largest difference from the hit on a fresh chain";
}

// A sleep handed over in pieces longer than the chain's scratch runs the
// bitcrusher over exactly the silence it was told of, as in short pieces:
// its hold clocks come out at the same place.
TEST(FxChainReset, ALongSleepRunsTheBitcrusherOverItsLengthExactly) {
  constexpr int kBlock = 64, kBurst = 20 * kBlock;
  constexpr int kRest = 3 * FxChain::kScratchFrames + 101 * kBlock;
  FxParams fx;
  fx.crushMix = 1.0f, fx.crushRate = 0.5f, fx.crushStereo = 1.0f, fx.crushBits = 0.5f, fx.crushDc = 0.05f;
  const std::vector<float> burst = sine(130.8, kBurst, 0.4f);
  std::vector<float> heard[2];
  for (int k = 0; k < 2; ++k) {
    auto chain = preparedChain();
    switchOnly(*chain, {FxChain::kSlotCrush});
    auto play = [&](bool record) {
      for (int at = 0; at < kBurst; at += kBlock) {
        std::vector<float> l(burst.begin() + at, burst.begin() + at + kBlock), r = l;
        chain->markInputActive();
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
        if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
      }
    };
    play(false);
    if (k == 0)
      for (int at = 0; at < kRest; at += kBlock) chain->markChainIdle(kBlock, &fx);
    else
      chain->markChainIdle(kRest, &fx);
    play(true);
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
  EXPECT_LT(worst, 1e-6) << "largest difference from the hit after a sleep in short pieces";
}

// A fully wet two-bit crusher rounds a tone of 0.2 to silence, so any of
// the tone that comes through is dry let in by a mix gliding up from 0. A
// crusher that last ran on silence and then had its chain reset (a panic
// before the first note), or that was turned up while its chain slept, takes
// the tone at its set mix from the first sample.
TEST(FxChainReset, ABitcrusherStartsAtItsMixAfterAResetOrASleep) {
  constexpr int kBlock = 64, kLead = 20 * kBlock;
  struct Case {
    const char* what;
    float leadMix;   // the mix while the lead runs
    bool sleepLead;  // the lead is slept (markChainIdle) rather than processed
    bool resetAfter; // the chain is reset (untouched) after the lead
  };
  const Case cases[] = {
      {"ran on silence, then the untouched reset", 1.0f, false, true},
      {"turned up in the last block of its chain's sleep", 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    fx.crushBits = 1.0f;
    fx.crushMix = c.leadMix;
    auto chain = preparedChain();
    switchOnly(*chain, {FxChain::kSlotCrush});
    for (int at = 0; at < kLead; at += kBlock) {
      if (c.sleepLead) {
        if (at + kBlock == kLead) fx.crushMix = 1.0f;
        chain->markChainIdle(kBlock, &fx);
        continue;
      }
      std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data(), r.data(), kBlock);
    }
    if (c.resetAfter) chain->reset(false);
    fx.crushMix = 1.0f;
    const std::vector<float> tone = sine(1000.0, 8 * kBlock, 0.2f);
    std::vector<float> heard;
    for (int at = 0; at < static_cast<int>(tone.size()); at += kBlock) {
      std::vector<float> l(tone.begin() + at, tone.begin() + at + kBlock), r = l;
      if (at > 0) chain->markInputActive(); // as the engine marks a chain whose last block sounded
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data(), r.data(), kBlock);
      heard.insert(heard.end(), l.begin(), l.end());
    }
    const double dry = testsupport::toneAmplitude(heard, kRate, 1000.0, 0, heard.size());
    EXPECT_LT(20.0 * std::log10(std::max(dry, 1e-9) / 0.2), -40.0) << "the tone came through the fully wet crusher dry";
  }
}

// A time-based effect turned up while its chain plays, after the chain was
// reset before it carried sound (a preset loaded twice in silence), keeps
// its clock through the chain's next sleep: the first hit after the rest
// meets the sweep (or the carrier) where a chain that never slept has it,
// not restarted from its origin.
TEST(FxChainReset, AnEffectTurnedUpAfterAResetKeepsItsClockThroughTheChainsSleep) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&, float)> mix;
  };
  const Case cases[] = {
      {"flanger", FxChain::kSlotFlanger, [](FxParams& f, float m) { f.flgRateHz = 0.7f, f.flgDepth = 1.0f, f.flgMix = m; }},
      {"phaser", FxChain::kSlotPhaser, [](FxParams& f, float m) { f.phsRateHz = 0.7f, f.phsMix = m; }},
      {"ring modulator", FxChain::kSlotRing, [](FxParams& f, float m) { f.ringFreqHz = 97.0f, f.ringMix = m; }},
      {"delay with flutter", FxChain::kSlotDelay, [](FxParams& f, float m) { f.delTimeMs = f.delTimeRightMs = 100.0f, f.delFeedback = 0.0f, f.delFlutter = 1.0f, f.delPhiMod = 1.0f, f.delMix = m; }},
      {"reverb with modulation", FxChain::kSlotReverb, [](FxParams& f, float m) { f.revSize = 0.1f, f.revMod = 1.0f, f.revModRate = 3.0f, f.revMix = m; }},
  };
  constexpr int kBlock = 64, kLead = 20 * kBlock, kBurst = 75 * kBlock, kRest = 1500 * kBlock; // 0.1 s and 2 s
  const std::vector<float> tone = sine(523.3, kLead + kBurst, 0.4f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k) {
      auto chain = preparedChain();
      switchOnly(*chain, {c.slot});
      chain->reset(false);
      c.mix(fx, 0.0f);
      auto play = [&](int from, int to, bool record) {
        for (int at = from; at < to; at += kBlock) {
          if (at == kLead) c.mix(fx, 0.5f);
          std::vector<float> l(tone.begin() + at, tone.begin() + at + kBlock), r = l;
          chain->markInputActive();
          chain->refreshLatencyParams(fx);
          chain->process(fx, l.data(), r.data(), kBlock);
          if (record) heard[k].insert(heard[k].end(), l.begin(), l.end());
        }
      };
      play(0, kLead + kBurst, false);
      // The sleeping chain goes to sleep as the engine lets it: once its
      // output has been silent for the effect's tail and a margin.
      const int threshold = static_cast<int>(std::max(0.25, chain->silenceHorizonSec(fx) + 0.05) * kRate);
      int silentRun = 0, slept = 0;
      for (int at = 0; at < kRest; at += kBlock) {
        if (k == 1 && silentRun >= threshold) {
          chain->markChainIdle(kBlock, &fx);
          slept += kBlock;
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
        silentRun = testsupport::peak(l) <= 1e-6 && testsupport::peak(r) <= 1e-6 ? silentRun + kBlock : 0;
      }
      if (k == 1) {
        ASSERT_GE(slept, kRest / 4) << "the chain did not sleep";
      }
      play(kLead, kLead + kBurst, true);
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
    const double worstDb = 20.0 * std::log10(std::max(worst, 1e-12));
    std::printf("%s: the woken hit departs from the running chain's by %.1f dBFS at most\n", c.what, worstDb);
    EXPECT_LT(worstDb, -60.0) << "largest difference from the hit on the chain that never slept";
  }
}

// A chain reset in silence (the transport restarting in a rest) restarts
// the phaser's clock there, wherever its idle clock had run it before, and
// while the chain sleeps on the idle clock runs it from there: the first hit
// after the rest meets the sweep where a chain that played the rest through
// from its own reset has it (its held random values and a jittered rate
// too), not a held value of 0 or a phase counted at the plain rate.
TEST(FxChainReset, APhaserResetInSilenceWakesWhereItsClockRanFromTheReset) {
  // 1 s asleep before the reset, 2.5 s of rest after it, a 0.2 s hit.
  constexpr int kBlock = 64, kBefore = 750 * kBlock, kRest = 1875 * kBlock, kHit = 150 * kBlock;
  const struct Case {
    const char* what;
    int shape;
    float jitter;
  } cases[] = {{"sine", 0, 0.0f},
               {"square", 2, 0.0f},
               {"sample and hold", 3, 0.0f},
               {"sine, jittered rate", 0, 1.0f},
               {"sample and hold, jittered rate", 3, 1.0f}};
  const std::vector<float> tone = sine(523.3, kHit, 0.4f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    fx.phsMix = 1.0f, fx.phsRateHz = 1.3f, fx.phsLfoShape = c.shape, fx.vintageJitter = c.jitter;
    std::vector<float> heard[2];
    for (int k = 0; k < 2; ++k) {
      auto chain = preparedChain();
      switchOnly(*chain, {FxChain::kSlotPhaser});
      if (k == 1)
        for (int at = 0; at < kBefore; at += kBlock) chain->markChainIdle(kBlock, &fx);
      chain->reset(false);
      for (int at = 0; at < kRest; at += kBlock) {
        if (k == 1) {
          chain->markChainIdle(kBlock, &fx);
          continue;
        }
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
      }
      for (int at = 0; at < kHit; at += kBlock) {
        std::vector<float> l(tone.begin() + at, tone.begin() + at + kBlock), r = l;
        chain->markInputActive();
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
        heard[k].insert(heard[k].end(), l.begin(), l.end());
      }
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < heard[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(heard[1][i] - heard[0][i])));
    const double db = 20.0 * std::log10(worst / testsupport::rms(heard[0], 0) + 1e-12);
    std::printf("%s: the woken hit departs from the running chain's by %.1f dB at most\n", c.what, db);
    EXPECT_LT(db, -60.0) << "largest difference from the hit on the chain that played the rest through";
  }
}

// A chain that slept while its source reached the output another way (its
// histories fed meanwhile) takes a sounding tone back with its compressor's
// detector set to the tone's level: the first 20 ms come out as through a
// chain that compressed the tone all along, not as a burst of the tone left
// uncompressed until the detector has climbed.
TEST(FxChainReset, ACompressorTakesBackAToneTheChainHeardAroundItAtItsLevel) {
  constexpr int kBlock = 64, kLead = 75 * kBlock, kAround = 150 * kBlock, kBack = 15 * kBlock;
  FxParams fx;
  fx.compAmount = 1.0f, fx.compThresholdDb = -30.0f, fx.compRatio = 20.0f, fx.compAttackMs = 10.0f;
  fx.compAutoMakeup = false;
  const std::vector<float> tone = sine(130.8, kLead + kAround + kBack, 0.5f);
  std::vector<float> heard[2];
  for (int k = 0; k < 2; ++k) {
    auto chain = preparedChain();
    switchOnly(*chain, {FxChain::kSlotComp});
    for (int at = 0; at < static_cast<int>(tone.size()); at += kBlock) {
      std::vector<float> l(tone.begin() + at, tone.begin() + at + kBlock), r = l;
      chain->refreshLatencyParams(fx);
      if (k == 1 && at >= kLead && at < kLead + kAround) {
        if (at == kLead) chain->markChainIdle(kBlock, &fx);
        chain->feedBypassHistory(l.data(), r.data(), kBlock);
        continue;
      }
      chain->markInputActive();
      chain->process(fx, l.data(), r.data(), kBlock);
      if (at >= kLead + kAround) heard[k].insert(heard[k].end(), l.begin(), l.end());
    }
  }
  const double over = 20.0 * std::log10(testsupport::peak(heard[1]) / testsupport::peak(heard[0]));
  EXPECT_LT(over, 1.0) << "the peak after taking the tone back against the awake chain's, in dB";
}

// What a chain reset with only the given slot on makes of 0.1 s of a tone:
// the engine runs one silent block after the reset, then the tone sounds.
std::vector<float> freshChainHears(const FxParams& fx, int slot, double toneHz) {
  constexpr int kBlock = 64;
  auto chain = preparedChain();
  switchOnly(*chain, {slot});
  chain->reset(false);
  std::vector<float> zl(kBlock, 0.0f), zr(kBlock, 0.0f);
  chain->refreshLatencyParams(fx);
  chain->process(fx, zl.data(), zr.data(), kBlock);
  const std::vector<float> tone = sine(toneHz, 75 * kBlock, 0.5f);
  std::vector<float> heard;
  for (int at = 0; at < static_cast<int>(tone.size()); at += kBlock) {
    std::vector<float> l(tone.begin() + at, tone.begin() + at + kBlock), r = l;
    chain->markInputActive();
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data(), r.data(), kBlock);
    heard.insert(heard.end(), l.begin(), l.end());
  }
  return heard;
}

// A chain taken fresh starts a wet echo and a wet room at their set mix: the
// first sound after a reset through a fully wet delay or reverb is silence
// until the echo or the pre-delay comes round, no dry let through while the
// mix would glide up from nothing.
TEST(FxChainReset, AFreshChainPlaysAWetDelayAndReverbAtTheirMix) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&)> set;
  };
  const Case cases[] = {
      {"delay", FxChain::kSlotDelay, [](FxParams& f) { f.delMix = 1.0f, f.delTimeMs = 500.0f, f.delFeedback = 0.0f; }},
      {"reverb", FxChain::kSlotReverb, [](FxParams& f) { f.revMix = 1.0f, f.revPreDelayMs = 200.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    c.set(fx);
    EXPECT_LT(testsupport::rms(freshChainHears(fx, c.slot, 440.0)), 1e-4) << "the dry tone came through a fully wet " << c.what;
  }
}

// A fresh chain modulates from its first block on: a fully wet ring
// modulator lets none of the tone through while its mix would glide up.
TEST(FxChainReset, AFreshChainPlaysAWetRingModulatorAtItsMix) {
  FxParams fx;
  fx.ringMix = 1.0f;
  fx.ringFreqHz = 300.0f;
  const std::vector<float> heard = freshChainHears(fx, FxChain::kSlotRing, 1000.0);
  const double dry = testsupport::toneAmplitude(heard, kRate, 1000.0, 0, heard.size());
  EXPECT_LT(20.0 * std::log10(dry / 0.5), -40.0) << "the dry tone came through a fully wet ring modulator";
  EXPECT_GT(testsupport::toneAmplitude(heard, kRate, 1300.0, 0, heard.size()), 0.1) << "and the sum product sounds";
}

// A fresh chain plays a fully wet flanger and tremolo at their mix from the
// first block: a 500 Hz tone against its copy 1 ms back (a flanger without
// sweep) cancels, and a deep sine tremolo at its slowest rate, at the bottom
// of its swing, holds the tone down. Gliding the mix up from 0 lets the tone
// through for the first tenth of a second.
TEST(FxChainReset, AFreshChainPlaysAWetFlangerAndTremoloAtTheirMix) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&)> set;
  };
  const Case cases[] = {
      {"flanger", FxChain::kSlotFlanger,
       [](FxParams& f) { f.flgMix = 1.0f, f.flgDepth = 0.0f, f.flgFeedback = 0.0f, f.flgCenter = 1.0f; }},
      {"tremolo", FxChain::kSlotTremolo,
       [](FxParams& f) { f.trmMix = 1.0f, f.trmDepth = 1.0f, f.trmRateHz = 0.01f, f.trmShape = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams fx;
    c.set(fx);
    // From 10 ms on: the flanger's line has filled by then.
    const std::vector<float> heard = freshChainHears(fx, c.slot, 500.0);
    const double level = 20.0 * std::log10(testsupport::rms(heard, 480) / (0.5 / std::sqrt(2.0)) + 1e-12);
    EXPECT_LT(level, -40.0) << "dB against the tone: the dry came through while the mix glided up";
  }
}

// Modulation-effect settings beyond their range sound as their limit: each
// case plays a tone through the chain with the setting out of range and
// with it at its limit (or, without a limit, against the dry tone) and finds
// the same output, one the effect has changed.
TEST(FxChainSlots, ModulationSettingsBeyondTheirRangeSoundAsTheirLimit) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&)> base, beyond, limit; // no limit: the dry tone
  };
  auto flanger = [](FxParams& f) { f.flgMix = 1.0f, f.flgDepth = 0.5f, f.flgRateHz = 2.0f; };
  auto tremolo = [](FxParams& f) { f.trmMix = 1.0f, f.trmDepth = 1.0f, f.trmShape = 1; };
  auto vibrato = [](FxParams& f) { f.trmMix = 1.0f, f.trmDepth = 0.0f; };
  auto rotary = [](FxParams& f) {
    f.rotMix = 1.0f;
    for (int b = 0; b < 3; ++b) f.rotBandRateHz[b] = 1.0f, f.rotBandDepth[b] = 0.5f;
  };
  const Case cases[] = {
      {"flanger centre 0.1 ms as 0.5 ms", FxChain::kSlotFlanger, flanger, [](FxParams& f) { f.flgCenter = 0.1f; },
       [](FxParams& f) { f.flgCenter = 0.5f; }},
      {"flanger centre 100 ms as 80 ms", FxChain::kSlotFlanger, flanger, [](FxParams& f) { f.flgCenter = 100.0f; },
       [](FxParams& f) { f.flgCenter = 80.0f; }},
      {"tremolo rate 100 Hz as 40 Hz", FxChain::kSlotTremolo, tremolo, [](FxParams& f) { f.trmRateHz = 100.0f; },
       [](FxParams& f) { f.trmRateHz = 40.0f; }},
      {"tremolo rate 0 as 0.01 Hz", FxChain::kSlotTremolo, tremolo, [](FxParams& f) { f.trmRateHz = 0.0f; },
       [](FxParams& f) { f.trmRateHz = 0.01f; }},
      {"tremolo vibrato 150 ct as 100 ct", FxChain::kSlotTremolo, vibrato, [](FxParams& f) { f.trmVibrato = 150.0f; },
       [](FxParams& f) { f.trmVibrato = 100.0f; }},
      {"tremolo without depth or vibrato passes the tone", FxChain::kSlotTremolo, tremolo,
       [](FxParams& f) { f.trmDepth = 0.0f, f.trmVibrato = 0.0f; }, nullptr},
      {"rotary band level +20 dB as +12 dB", FxChain::kSlotPhaser, rotary,
       [](FxParams& f) { f.rotBandLevelDb[1] = 20.0f; }, [](FxParams& f) { f.rotBandLevelDb[1] = 12.0f; }},
      {"rotary band level -20 dB as -12 dB", FxChain::kSlotPhaser, rotary,
       [](FxParams& f) { f.rotBandLevelDb[1] = -20.0f; }, [](FxParams& f) { f.rotBandLevelDb[1] = -12.0f; }},
  };
  constexpr int kBlock = 64, kBlocks = 150;
  const std::vector<float> tone = sine(700.0, kBlock * kBlocks, 0.4f);
  auto play = [&](int slot, const FxParams& fx) {
    auto chain = preparedChain();
    switchOnly(*chain, {slot});
    std::vector<float> heard;
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<float> l(tone.begin() + b * kBlock, tone.begin() + (b + 1) * kBlock), r = l;
      chain->markInputActive();
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data(), r.data(), kBlock);
      heard.insert(heard.end(), l.begin(), l.end());
    }
    return heard;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FxParams beyond, limit;
    c.base(beyond);
    c.beyond(beyond);
    c.base(limit);
    if (c.limit) c.limit(limit);
    const std::vector<float> a = play(c.slot, beyond);
    const std::vector<float> b = c.limit ? play(c.slot, limit) : tone;
    auto largestDifference = [](const std::vector<float>& x, const std::vector<float>& y) {
      double worst = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(x[i] - y[i])));
      return worst;
    };
    EXPECT_LT(largestDifference(a, b), 1e-6) << "largest sample difference";
    if (c.limit) {
      EXPECT_GT(largestDifference(a, tone), 0.01) << "and at its limit the effect is heard";
    }
  }
}

// A flanger or tremolo whose mix went to 0 inside a running chain rests, and
// when the mix comes back it starts afresh: its sweep then does not depend
// on how long it ran before. Two chains that ran the effect for different
// times (half a sweep apart) play the same after the mix returns.
TEST(FxChainSlots, AFlangerOrTremoloTurnedDownAndUpAgainStartsItsSweepAfresh) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&, float)> set;
    int leadBlocks[2];
  };
  const Case cases[] = {
      {"flanger", FxChain::kSlotFlanger,
       [](FxParams& f, float mix) { f.flgMix = mix, f.flgRateHz = 0.5f, f.flgDepth = 1.0f, f.flgCenter = 3.0f; },
       {750, 1500}},
      {"tremolo", FxChain::kSlotTremolo,
       [](FxParams& f, float mix) { f.trmMix = mix, f.trmRateHz = 1.0f, f.trmDepth = 1.0f, f.trmShape = 0; },
       {750, 1125}},
  };
  constexpr int kBlock = 64, kRestBlocks = 375, kAfterBlocks = 375; // 0.5 s each
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> after[2];
    for (int k = 0; k < 2; ++k) {
      auto chain = preparedChain();
      switchOnly(*chain, {c.slot});
      const int lead = c.leadBlocks[k];
      const int blocks = lead + kRestBlocks + kAfterBlocks;
      // The tone is at the same phase in both chains when the mix returns.
      const std::vector<float> tone = sine(440.0, blocks * kBlock, 0.5f, -(lead + kRestBlocks) * kBlock);
      for (int b = 0; b < blocks; ++b) {
        FxParams fx;
        c.set(fx, b >= lead && b < lead + kRestBlocks ? 0.0f : 1.0f);
        std::vector<float> l(tone.begin() + b * kBlock, tone.begin() + (b + 1) * kBlock), r = l;
        chain->markInputActive();
        chain->refreshLatencyParams(fx);
        chain->process(fx, l.data(), r.data(), kBlock);
        if (b >= lead + kRestBlocks) after[k].insert(after[k].end(), l.begin(), l.end());
      }
    }
    std::vector<float> diff(after[0].size());
    for (std::size_t i = 0; i < diff.size(); ++i) diff[i] = after[0][i] - after[1][i];
    const double level = 20.0 * std::log10(testsupport::rms(diff) / (0.5 / std::sqrt(2.0)) + 1e-12);
    EXPECT_LT(level, -90.0) << "dB: the difference between the two chains after the mix returned";
  }
}

// Plays a 440 Hz tone through a chain with only the given slot on, its mix
// at 0 for the first lead blocks and then at 1; the tone stops there when
// toneStops is set. Returns the left output from the block the mix returns.
std::vector<float> mixReturns(int slot, const std::function<void(FxParams&, float)>& set, bool toneStops) {
  constexpr int kBlock = 64, kLead = 375, kAfter = 375; // 0.5 s each
  auto chain = preparedChain();
  switchOnly(*chain, {slot});
  const std::vector<float> tone = sine(440.0, (kLead + kAfter) * kBlock);
  std::vector<float> after;
  for (int b = 0; b < kLead + kAfter; ++b) {
    FxParams fx;
    set(fx, b < kLead ? 0.0f : 1.0f);
    std::vector<float> l(tone.begin() + b * kBlock, tone.begin() + (b + 1) * kBlock);
    if (toneStops && b >= kLead) std::fill(l.begin(), l.end(), 0.0f);
    std::vector<float> r = l;
    chain->markInputActive();
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data(), r.data(), kBlock);
    if (b >= kLead) after.insert(after.end(), l.begin(), l.end());
  }
  return after;
}

// A delay or reverb turned down to nothing inside a running chain rests, and
// comes back cleared: what was played while it was silent does not return
// as echoes or a tail once the mix is raised again.
TEST(FxChainSlots, ADelayOrReverbTurnedUpAgainHoldsNothingOfWhatPlayedWhileSilent) {
  struct Case {
    const char* what;
    int slot;
    std::function<void(FxParams&, float)> set;
  };
  const Case cases[] = {
      {"delay", FxChain::kSlotDelay,
       [](FxParams& f, float mix) { f.delMix = mix, f.delTimeMs = 100.0f, f.delFeedback = 0.5f; }},
      {"reverb", FxChain::kSlotReverb, [](FxParams& f, float mix) { f.revMix = mix; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> heard = mixReturns(c.slot, c.set, true);
    const double level = 20.0 * std::log10(testsupport::rms(heard) / (0.5 / std::sqrt(2.0)) + 1e-12);
    EXPECT_LT(level, -100.0) << "dB against the tone: the " << c.what << " played back what came in at mix 0";
  }
}

// "Delay Hold" keeps the delay running through a mix of 0: the loop it
// holds is still there, and plays, when the mix comes back.
TEST(FxChainSlots, AHeldDelayKeepsItsLoopThroughAMixOfZero) {
  constexpr int kBlock = 64, kPart = 375; // 0.5 s: filled, held at mix 0, then heard
  auto chain = preparedChain();
  switchOnly(*chain, {FxChain::kSlotDelay});
  const std::vector<float> tone = sine(440.0, kPart * kBlock);
  std::vector<float> heard;
  for (int b = 0; b < 3 * kPart; ++b) {
    FxParams fx;
    fx.delTimeMs = 100.0f;
    fx.delFeedback = 0.5f;
    fx.delMix = b / kPart == 1 ? 0.0f : 1.0f;
    fx.delHold = b >= kPart;
    std::vector<float> l(kBlock, 0.0f);
    if (b < kPart) std::copy(tone.begin() + b * kBlock, tone.begin() + (b + 1) * kBlock, l.begin());
    std::vector<float> r = l;
    chain->markInputActive();
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data(), r.data(), kBlock);
    if (b >= 2 * kPart) heard.insert(heard.end(), l.begin(), l.end());
  }
  const double level = 20.0 * std::log10(testsupport::rms(heard) / (0.5 / std::sqrt(2.0)) + 1e-12);
  EXPECT_GT(level, -20.0) << "dB against the tone: the held loop was lost at mix 0";
}

// Raising "Chorus Mix" from 0 inside a running chain restarts the chorus
// from cleared lines, its wet share shut while they refill: 10 ms delay,
// 2 ms depth and no stereo offset at 48 kHz make a hold of 1280 samples,
// counted down before each 64-sample chunk, so the wet opens (over 10 ms)
// in the chunk where it runs out. Held, the output is the tone under the dry
// gain alone; per 64 samples that gain is a straight line, so a fit of
// (a + b t) times the tone leaves only what the wet adds.
TEST(FxChainSlots, AChorusTurnedUpAgainHoldsItsWetShutWhileItsLinesRefill) {
  const std::vector<float> heard = mixReturns(
      FxChain::kSlotChorus,
      [](FxParams& f, float mix) { f.choMix = mix, f.choDelayMs = 10.0f, f.choDepthMs = 2.0f, f.choStereo = 0.0f; },
      false);
  const std::vector<float> tone = sine(440.0, 750 * 64, 0.5f);
  auto wetIn = [&](int from, int to) {
    double worst = 0.0;
    for (int c = from; c < to; c += 64) {
      // Least squares of heard against tone and t * tone over one chunk.
      double sxx = 0, sxt = 0, stt = 0, sxy = 0, sty = 0;
      for (int i = 0; i < 64; ++i) {
        const double x = tone[static_cast<std::size_t>(375 * 64 + c + i)], t = i / 64.0, y = heard[static_cast<std::size_t>(c + i)];
        sxx += x * x, sxt += x * x * t, stt += x * x * t * t, sxy += x * y, sty += x * t * y;
      }
      const double det = sxx * stt - sxt * sxt;
      const double a = (sxy * stt - sty * sxt) / det, b = (sty * sxx - sxy * sxt) / det;
      double e = 0.0;
      for (int i = 0; i < 64; ++i) {
        const double x = tone[static_cast<std::size_t>(375 * 64 + c + i)], t = i / 64.0;
        const double d = heard[static_cast<std::size_t>(c + i)] - (a + b * t) * x;
        e += d * d;
      }
      worst = std::max(worst, std::sqrt(e / 64.0));
    }
    return 20.0 * std::log10(worst / (0.5 / std::sqrt(2.0)) + 1e-12);
  };
  EXPECT_LT(wetIn(0, 1280 - 64), -60.0) << "dB: wet came through while the lines refilled";
  EXPECT_GT(wetIn(1280 - 64, 1280), -40.0) << "dB: the wet share did not open as the hold ran out";
}

// Resident memory of this process in KiB.
long residentKib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(f);
  return kib;
}

// Every chain holds every effect, but only what plays takes memory: six
// chains prepared at 96 kHz and reset after a tone went through the EQ hold
// none of their delay, reverb and grain memories, which alone are larger
// than the bound; the work buffers left come to about 4 MiB a chain. Then a
// delay that runs fills its line.
TEST(FxChainReset, EffectsThatNeverRanHoldNoResidentMemory) {
  const long before = residentKib();
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<FxChain>> chains;
  FxParams fx;
  std::vector<float> l = sine(440.0, 512), r = l;
  for (int c = 0; c < 6; ++c) {
    chains.push_back(std::make_unique<FxChain>(c));
    chains.back()->prepare(96000.0);
    switchOnly(*chains.back(), {FxChain::kSlotEq});
    chains.back()->process(fx, l.data(), r.data(), 512);
    chains.back()->reset(true);
  }
  const long grown = residentKib() - before;
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's shadow and red zones are resident too.
  constexpr long kBoundKib = 3 * 6 * 6 * 1024 / 2;
#else
  constexpr long kBoundKib = 6 * 6 * 1024;
#endif
  EXPECT_LT(grown, kBoundKib) << grown << " KiB";

  // Four seconds through the delay: its line (4 s at 96 kHz, two channels) fills.
  FxChain& chain = *chains.front();
  switchOnly(chain, {FxChain::kSlotDelay});
  fx.delMix = 0.5f;
  const long beforeDelay = residentKib();
  for (int b = 0; b < 96000 * 4 / 512; ++b) {
    l = sine(440.0, 512);
    r = l;
    chain.process(fx, l.data(), r.data(), 512);
  }
  EXPECT_GT(residentKib() - beforeDelay, 2 * 1024);
}

// A rate that is no rate (zero, negative, NaN, infinite) prepares the chain
// at a usable fallback: buffers stay sized, and a tone through the time-based
// and dynamics slots comes out finite.
TEST(FxChainReset, PreparationAtANonsenseRateFallsBackToAUsableOne) {
  const double rates[] = {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()};
  for (const double rate : rates) {
    SCOPED_TRACE(rate);
    auto chain = std::make_unique<FxChain>();
    chain->prepare(rate);
    chain->settings.masterStageOn = false;
    EXPECT_TRUE(std::isfinite(chain->sampleRate()) && chain->sampleRate() > 0.0);
    FxParams fx;
    fx.delMix = 0.5f;
    fx.revMix = 0.5f;
    fx.choMix = 0.5f;
    fx.compAmount = 1.0f;
    switchOnly(*chain, {FxChain::kSlotDelay, FxChain::kSlotReverb, FxChain::kSlotChorus, FxChain::kSlotComp});
    std::vector<float> l = sine(440.0, 4096), r = l;
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data(), r.data(), 4096);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.1f);
  }
}

TEST(FxChainSlots, MasterParameterOfEachSlot) {
  EXPECT_EQ(vxnode::vxFxMasterParamForSlot(0), 1356);
  EXPECT_EQ(vxnode::vxFxMasterParamForSlot(9), 1411);
  EXPECT_EQ(vxnode::vxFxMasterParamForSlot(18), 1370);
  for (int s : {6, 13, 14, 19, -1}) EXPECT_EQ(vxnode::vxFxMasterParamForSlot(s), -1) << s;
}

TEST(FxChainSlots, AllBypassedFollowsMixesAndLatency) {
  auto chain = preparedChain();
  FxParams fx;
  fx.distMix = 0.0f;
  fx.compAmount = 0.0f;
  EXPECT_TRUE(chain->allFxBypassed(fx));
  fx.revMix = 0.001f;
  EXPECT_FALSE(chain->allFxBypassed(fx));
  fx.revMix = 0.0f;
  fx.limMix = 1.0f;
  EXPECT_FALSE(chain->allFxBypassed(fx));
  fx.limMix = 0.0f;
  fx.eqBandOn[3] = 1;
  EXPECT_FALSE(chain->allFxBypassed(fx));
}

// A Granular slot keeps recording while it is switched off, so when it comes
// back on its grains play what was just played instead of a ring emptied by
// the switch: silence for as long as its position reaches back.
TEST(FxChainSlots, AGranularSwitchedBackOnPlaysTheRecentInputAtOnce) {
  auto chain = preparedChain();
  switchOnly(*chain, {FxChain::kSlotGran});
  // As the editor's idle tick does for a slot that is switched on.
  chain->populateSlots(1u << FxChain::kSlotGran);
  FxParams fx;
  fx.granMix = 1.0f;
  fx.granPos = 0.1f; // the parameter's default: about half a second back
  const int second = static_cast<int>(kRate);
  const int total = 4 * second;
  std::vector<float> l = sine(220.0, total, 0.3f), r = l;
  testsupport::AllocationScope allocs;
  for (int at = 0; at < total; at += 64) {
    if (at == 2 * second) chain->settings.slotBypass[FxChain::kSlotGran].store(1);
    if (at == 3 * second) {
      // As the engine switches a slot on: from a clean state, then on.
      chain->resetSlotState(FxChain::kSlotGran);
      chain->settings.slotBypass[FxChain::kSlotGran].store(0);
    }
    chain->refreshLatencyParams(fx);
    chain->process(fx, l.data() + at, r.data() + at, 64);
  }
  auto rms = [&](double from, double to) {
    double s = 0.0;
    const int a = static_cast<int>(from * kRate), b = static_cast<int>(to * kRate);
    for (int i = a; i < b; ++i) s += static_cast<double>(l[static_cast<std::size_t>(i)]) * l[static_cast<std::size_t>(i)];
    return std::sqrt(s / (b - a));
  };
  const double steady = rms(1.0, 2.0);
  ASSERT_GT(steady, 0.05);
  // The first half second after the 20 ms switching fade carries the
  // granular sound as a running effect does (its grains come and go).
  // A ring emptied by the switch gave silence there (-144 dB); the grains
  // that come and go give a few dB below the steady level.
  EXPECT_GT(20.0 * std::log10(rms(3.02, 3.52) / steady + 1e-12), -10.0);
  EXPECT_EQ(allocs.count(), 0u);
}

// "Tremolo Retrig" restarts the tremolo's LFO on the sample where a phrase
// starts inside a block; a phrase that started before the block leaves it
// running. A square tremolo at 2 Hz, fully deep and wet, on a steady input
// is up for the first half of its cycle and down for the second. The block
// comes 0.4 s in, the free LFO at 0.8 of its cycle: 2,000 samples later it
// is down (restarted: up), 14,000 samples later up (restarted: down).
TEST(FxChainSlots, TremoloRetrigRestartsTheLfoAtThePhrasesSample) {
  struct Case {
    const char* what;
    int anchorInBlock; // the phrase's sample relative to the block start
    bool restarted;
  };
  constexpr int kBlock = 64, kStartBlock = 300;
  const Case cases[] = {{"17 samples into the block", 17, true},
                        {"on the block's first sample", 0, true},
                        {"one sample before the block", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chain = preparedChain();
    switchOnly(*chain, {FxChain::kSlotTremolo});
    FxParams fx;
    fx.trmMix = 1.0f;
    fx.trmDepth = 1.0f;
    fx.trmRateHz = 2.0f;
    fx.trmShape = 2; // Square
    fx.trmRetrig = true;
    std::vector<float> heard;
    for (int b = 0; b < kStartBlock + 250; ++b) {
      chain->settings.sampleClock = static_cast<std::uint64_t>(b) * kBlock;
      if (b == kStartBlock) chain->settings.onsetAnchor = static_cast<std::int64_t>(b) * kBlock + c.anchorInBlock;
      std::vector<float> l(kBlock, 0.5f), r = l;
      chain->markInputActive();
      chain->refreshLatencyParams(fx);
      chain->process(fx, l.data(), r.data(), kBlock);
      if (b >= kStartBlock) heard.insert(heard.end(), l.begin(), l.end());
    }
    const auto up = [&](std::size_t at) { return heard[at] > 0.4f; };
    const auto down = [&](std::size_t at) { return heard[at] < 0.1f; };
    EXPECT_TRUE(c.restarted ? up(2000) : down(2000)) << heard[2000];
    EXPECT_TRUE(c.restarted ? down(14000) : up(14000)) << heard[14000];
  }
}

// The output's DC blocker through a signal split into pieces of `piece` frames.
std::pair<std::vector<float>, std::vector<float>> dcBlocked(std::vector<float> l, std::vector<float> r, int piece) {
  auto chain = preparedChain();
  for (std::size_t at = 0; at < l.size(); at += static_cast<std::size_t>(piece)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), l.size() - at));
    chain->applyDcBlocker(l.data() + at, r.data() + at, n);
  }
  return {l, r};
}

// The same with the right side the left one negated, which it stays.
std::vector<float> dcBlocked(const std::vector<float>& in, int piece) {
  std::vector<float> neg(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) neg[i] = -in[i];
  const auto [l, r] = dcBlocked(in, neg, piece);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(r[i], -l[i]) << "the sides differ at " << i;
  return l;
}

// A source's offset is taken out while it plays, tones down to 20 Hz pass,
// and when the sound stops the blocker's own answer to it (the stopped half
// cycle's DC, or the offset gone) ends within milliseconds instead of a
// sub-sonic tail that takes a tenth of a second to fall 60 dB.
TEST(FxChainDcBlocker, TakesOutAnOffsetAndEndsWithTheSound) {
  constexpr int kHeld = 48000, kFade = 48, kAfter = 9600, kMs = 48;
  const struct {
    double hz, offset;
    double maxMs; // to 60 dB under the held level, from the end of the fade
  } cases[] = {{440.0, 0.0, 5.0}, {55.0, 0.0, 8.0}, {3000.0, 0.0, 5.0}, {20.0, 0.0, 9.0}, {440.0, 0.2, 10.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, offset " << c.offset);
    std::vector<float> x = sine(c.hz, kHeld + kFade + kAfter, 0.3f, 17);
    for (int i = 0; i < kHeld + kFade + kAfter; ++i) {
      const float fade = i < kHeld ? 1.0f : i < kHeld + kFade ? 1.0f - static_cast<float>(i - kHeld) / kFade : 0.0f;
      x[static_cast<std::size_t>(i)] = fade * (x[static_cast<std::size_t>(i)] + static_cast<float>(c.offset));
    }
    const std::vector<float> y = dcBlocked(x, 64);
    EXPECT_EQ(y, dcBlocked(x, 7)) << "the pieces change the sound";
    const std::size_t lastHalf = kHeld / 2;
    EXPECT_LT(std::fabs(testsupport::mean(y, kHeld - 9600, kHeld)), 2e-4) << "the offset is left";
    const double held = testsupport::rms(y, lastHalf, kHeld);
    EXPECT_NEAR(20.0 * std::log10(held / (0.3 / std::sqrt(2.0))), 0.0, 0.5) << "the tone's level";
    std::size_t end = kHeld + kFade;
    for (std::size_t i = kHeld + kFade; i + kMs <= y.size(); i += kMs / 4)
      if (testsupport::rms(y, i, i + kMs) > held * 1e-3) end = i + kMs;
    const double ms = static_cast<double>(end - (kHeld + kFade)) / kMs;
    std::printf("%6.0f Hz, offset %.1f: 60 dB down %.1f ms after the fade\n", c.hz, c.offset, ms);
    EXPECT_LT(ms, c.maxMs);
  }
}

// A non-finite sample silences the output blocker's whole block and starts
// it again from rest, wherever in the block and on whichever side it comes.
TEST(FxChainDcBlocker, ANonFiniteSampleSilencesTheBlockAndRestartsIt) {
  for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()})
    for (int at : {0, 31, 63})
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(testing::Message() << bad << " at " << at << ", side " << side);
        auto chain = preparedChain();
        std::vector<float> l = sine(440.0, 64, 0.3f, 17), r = l;
        for (float& x : l) x += 0.2f;
        chain->applyDcBlocker(l.data(), r.data(), 64);
        (side ? r : l)[static_cast<std::size_t>(at)] = bad;
        chain->applyDcBlocker(l.data(), r.data(), 64);
        EXPECT_EQ(l, std::vector<float>(64, 0.0f));
        EXPECT_EQ(r, std::vector<float>(64, 0.0f));
        EXPECT_EQ(chain->dcState(), (std::array<float, 4>{}));
      }
}

// What follows a stop decides the settling: a faint ringing far under the
// blocker's own answer (a filter's last -90 dBFS) lets the tail settle as
// fast as silence does, while a quiet sound of its own (a bass at -80 dBFS)
// keeps its level, not high-passed with the settling.
TEST(FxChainDcBlocker, SettlesUnderAFaintRingingAndKeepsAQuietSound) {
  constexpr int kHeld = 48000, kAfter = 14400, kMs = 48;
  auto after = [&](double amp, double decayMs) {
    std::vector<float> x = sine(440.0, kHeld + kAfter, 0.3f, 17);
    for (int i = kHeld; i < kHeld + kAfter; ++i) {
      const double t = (i - kHeld) / kRate;
      x[static_cast<std::size_t>(i)] = static_cast<float>(amp * std::exp(-t * 1000.0 / decayMs) * std::sin(2.0 * std::numbers::pi * 56.0 * t));
    }
    return std::make_pair(x, dcBlocked(x, 64));
  };
  {
    const auto [x, y] = after(2.5e-5, 3.0);
    const double held = testsupport::rms(y, kHeld / 2, kHeld);
    std::size_t end = kHeld;
    for (std::size_t i = kHeld; i + kMs <= y.size(); i += kMs / 4)
      if (testsupport::rms(y, i, i + kMs) > held * 1e-3) end = i + kMs;
    EXPECT_LT(static_cast<double>(end - kHeld) / kMs, 6.0) << "ms to 60 dB down under a faint ringing";
  }
  // The quiet tone on one side only, the other one silent after the stop.
  const auto [x, y] = after(1e-4, 1e9);
  std::vector<float> silent = x;
  std::fill(silent.begin() + kHeld, silent.end(), 0.0f);
  for (int side = 0; side < 2; ++side) {
    const auto [l, r] = side == 0 ? dcBlocked(x, silent, 64) : dcBlocked(silent, x, 64);
    const std::vector<float>& out = side == 0 ? l : r;
    const double in = testsupport::rms(x, kHeld + 2400, kHeld + kAfter), got = testsupport::rms(out, kHeld + 2400, kHeld + kAfter);
    EXPECT_NEAR(20.0 * std::log10(got / in), 0.0, 0.5) << "a quiet 56 Hz tone after the stop, side " << side;
  }
}

} // namespace

// The silence test of the bypass histories counts only samples whose bits are
// all zero: a negative zero, the smallest denormal or a NaN anywhere, in
// either channel and at any length, is not silence.
TEST(FxChainSilence, OnlyBlocksOfPlusZeroCountAsSilent) {
  const float notZero[] = {-0.0f, std::numeric_limits<float>::denorm_min(), 1.0f, std::nanf("")};
  for (int n : {0, 1, 7, 8, 9, 16, 23, 64}) {
    std::vector<float> l(static_cast<std::size_t>(n), 0.0f), r = l;
    EXPECT_TRUE(vxnode::fxchainimpl::allPlusZero(l.data(), r.data(), n)) << n;
    for (int at = 0; at < n; ++at)
      for (float v : notZero)
        for (int side = 0; side < 2; ++side) {
          std::vector<float> a = l, b = r;
          (side ? b : a)[static_cast<std::size_t>(at)] = v;
          EXPECT_FALSE(vxnode::fxchainimpl::allPlusZero(a.data(), b.data(), n)) << n << " " << at << " " << v;
        }
  }
}
