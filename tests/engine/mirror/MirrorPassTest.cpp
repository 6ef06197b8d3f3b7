// The mirror's change check: a pass runs whole only when something it reads
// changed, a shortened pass leaves exactly what a whole pass would, every
// kind of change arrives, and changes racing the audio thread are not lost.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "MirrorFixture.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "engine/mirror/SpecialParams.h"

namespace {

using namespace mirrortest;
namespace sp = vxnode::mirror::sp;

// The sampler fields the pass writes that a byte picture cannot cover (the
// layer also holds pointers of its own).
std::vector<float> samplerPicture(Pass& p) {
  const vxnode::PolySamplerLayer& s = p.sampler;
  std::vector<float> v = {static_cast<float>(s.rootKey), static_cast<float>(s.pitchSemitones), s.modWheel,
                          s.expression,  s.transposeCents, s.followAttackMs, static_cast<float>(s.uniActive),
                          p.samplerCascade.slotCutoffHz[0], p.samplerCascade.keyTrackRefHz};
  v.insert(v.end(), s.micGain.begin(), s.micGain.end());
  v.insert(v.end(), s.uniSubGain.begin(), s.uniSubGain.end());
  v.insert(v.end(), s.uniSubDetune.begin(), s.uniSubDetune.end());
  v.insert(v.end(), s.uniSubPan.begin(), s.uniSubPan.end());
  return v;
}

// Byte pictures of what a pass writes.
struct Picture {
  std::vector<unsigned char> params, fx;
  std::vector<float> sampler;
  bool operator==(const Picture&) const = default;
};
Picture picture(Pass& p) {
  Picture pic;
  const auto* a = reinterpret_cast<const unsigned char*>(p.params.get());
  pic.params.assign(a, a + sizeof(TestParams));
  const auto* f = reinterpret_cast<const unsigned char*>(p.fx.get());
  pic.fx.assign(f, f + sizeof(vxnode::FxParams));
  pic.sampler = samplerPicture(p);
  return pic;
}

// Records built on zeroed storage, so that their padding compares equal too.
template <class T> void zeroedFresh(std::unique_ptr<T>& p) {
  p.reset();
  void* mem = ::operator new(sizeof(T));
  std::memset(mem, 0, sizeof(T));
  p.reset(new (mem) T());
}

// A whole pass of every stage, as the engine ran them before the change check.
void wholePass(Pass& p) {
  p.run();
  p.runFx();
}

std::array<float, 11> sharedWaves{};

TEST(MirrorPass, EveryKindOfChangeArrivesAndShortenedPassesLeaveWhatAWholePassWould) {
  struct Change {
    const char* what;
    std::function<void(Pass&)> apply;
  };
  const vxnode::mirror::LfoParamRow& lfo1 = vxnode::mirror::lfoParamRows()[0];
  const vxnode::mirror::LfoParamRow& lfo2 = vxnode::mirror::lfoParamRows()[1];
  const vxnode::mirror::EnvParamRow& env2 = vxnode::mirror::envParamRows()[1];
  const Change changes[] = {
      {"a continuous parameter (Volume)", [](Pass& p) { p.host.set(sp::kVolume, 3.0); }},
      {"a stepped integer (Octave)", [](Pass& p) { p.host.set(11, 1.0); }},
      {"an enum of the effect block (Comp Ratio)", [](Pass& p) { p.host.set(vxnode::mirror::fxp::kCompRatio, 3.0); }},
      {"a switch (OSC1 Bend)", [](Pass& p) { p.host.set(sp::kOscBend[0], p.host.list[sp::kOscBend[0]].Value() >= 0.5 ? 0.0 : 1.0); }},
      {"a shaped LFO rate", [&lfo2](Pass& p) { p.host.set(lfo2.rate, 7.5); }},
      {"an envelope time", [&env2](Pass& p) { p.host.set(env2.attack, 250.0); }},
      {"a sampler setting (Samp Pitch)", [](Pass& p) { p.host.set(sp::kSampPitch, 5.0); }},
      {"a modulation offset", [](Pass& p) { p.offsets[vxnode::moddst::kOsc1Level] = -0.2f; }},
      {"the host tempo under a synced LFO", [](Pass& p) { p.host.transport.tempo = 90.0; }},
      {"a published LFO table", [](Pass& p) { p.host.waves[3] = &sharedWaves[3]; }},
      {"an oscillator sample's version", [](Pass& p) { p.host.versions[1] = 6; }},
      {"the source pitch of the table OSC3 plays on Editor Live", [](Pass& p) { p.host.sourcePitches[2] = 100.0f; }},
      {"the mod wheel", [](Pass& p) { p.modWheel = 0.5f; }},
      {"the engine quality", [](Pass& p) { p.host.quality = 0; }},
      {"a custom unison bar the sampler borrows, taken from the editor", [](Pass& p) {
         p.params->osc[1].customPosA[2] = 0.7f;
         ++p.params->osc[1].customLayout;
       }},
  };
  for (const Change& c : changes) {
    // the engine's passes against whole passes, from the same settings
    Pass engine, whole;
    for (Pass* p : {&engine, &whole}) {
      zeroedFresh(p->params);
      zeroedFresh(p->fx);
      p->host.countChanges();
      p->host.set(lfo1.sync, 4.0);
      p->host.transport.tempo = 120.0;
      // the sampler borrows OSC2's four custom unison copies
      const std::pair<int, double> borrow[] = {{sp::kSampUnisonOsc, 2.0}, {64, 4.0}, {384, 30.0}, {396, 7.0}};
      for (const auto& [param, value] : borrow) p->host.set(param, value);
      p->host.set(vxnode::pid::kOscWave[2], 22.0); // "Editor Live"
    }
    wholePass(whole);
    EXPECT_TRUE(engine.pass()) << c.what << ": the first pass runs whole";
    EXPECT_FALSE(engine.pass()) << c.what << ": nothing changed";
    wholePass(whole);
    ASSERT_TRUE(picture(engine) == picture(whole)) << c.what;
    const Picture before = picture(whole);

    c.apply(engine);
    c.apply(whole);
    wholePass(whole);
    EXPECT_FALSE(picture(whole) == before) << c.what << ": the change should reach the block";
    EXPECT_TRUE(engine.pass()) << c.what << ": a change runs the pass whole";
    EXPECT_TRUE(picture(engine) == picture(whole)) << c.what;
    for (int i = 0; i < 3; ++i) {
      wholePass(whole);
      EXPECT_FALSE(engine.pass()) << c.what << ": settled again";
      EXPECT_TRUE(picture(engine) == picture(whole)) << c.what << " after " << i + 1 << " shortened passes";
    }
  }
}

// An offset moved on any one destination, up to the last: the engine's pass
// leaves what a whole pass would, so a move on a destination the pass reads
// always runs it whole, wherever it falls among the compared words.
TEST(MirrorPass, AnOffsetMovedOnAnyDestinationReachesTheBlock) {
  constexpr int kDestinations = vxnode::ModReader::kNumDestinations;
  constexpr int kTail = kDestinations / 64 * 64;
  Pass engine, whole;
  for (Pass* p : {&engine, &whole}) {
    zeroedFresh(p->params);
    zeroedFresh(p->fx);
    p->host.countChanges();
  }
  wholePass(whole);
  ASSERT_TRUE(engine.pass());
  ASSERT_FALSE(engine.pass());
  int wholeRuns = 0, tailWholeRuns = 0;
  for (int d = 0; d < kDestinations; ++d) {
    const auto u = static_cast<std::size_t>(d);
    for (const float v : {0.25f, -0.5f, 0.0f}) {
      engine.offsets[u] = whole.offsets[u] = v;
      wholePass(whole);
      if (engine.pass()) {
        ++wholeRuns;
        if (d >= kTail) ++tailWholeRuns;
      }
      ASSERT_TRUE(picture(engine) == picture(whole)) << "destination " << d << " moved to " << v;
    }
  }
  EXPECT_GT(wholeRuns, 0);
  EXPECT_GT(tailWholeRuns, 0) << "no destination past the last whole word is read: the tail goes untested";
}

TEST(MirrorPass, AHostThatCountsNothingRunsEveryPassWhole) {
  Pass p;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.pass());
  p.host.countChanges();
  EXPECT_TRUE(p.pass());
  EXPECT_FALSE(p.pass());
  p.host.set(sp::kVolume, p.host.list[sp::kVolume].Value()); // the same value again is no change
  EXPECT_FALSE(p.pass());
}

// A tuning table reaches the sampler after the pass of its block has run;
// the next pass runs whole though no knob moved, and the cascades' key
// tracking counts from the new table's middle C.
TEST(MirrorPass, ANewTuningTableRunsThePassWhole) {
  Pass p;
  p.host.countChanges();
  p.host.set(0, 5.0); // "KeySet" Custom SCL
  p.pass();
  EXPECT_FALSE(p.pass());
  std::array<float, 128> cents{};
  cents[60] = -100.0f;
  p.sampler.setKeyTuneCents(cents.data());
  EXPECT_TRUE(p.pass());
  EXPECT_NEAR(p.samplerCascade.keyTrackRefHz, 246.94165f, 1e-3f);
  EXPECT_FALSE(p.pass());
}

// A writer thread steps a parameter through values while the audio thread
// runs passes; every value must arrive before the writer moves on.
TEST(MirrorPass, ChangesRacingThePassesAreNeverLost) {
  Pass p;
  p.host.countChanges();
  constexpr int kSteps = 400;
  constexpr double kVolumeStep = 0.01;
  p.host.set(sp::kVolume, 1.0);
  p.pass();
  std::atomic<int> seen{-1};
  std::atomic<bool> done{false};
  std::atomic<bool> lost{false};
  std::thread writer([&] {
    for (int k = 0; k < kSteps && !lost.load(); ++k) {
      p.host.set(sp::kVolume, 1.0 + kVolumeStep * k);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (seen.load(std::memory_order_acquire) < k)
        if (std::chrono::steady_clock::now() > until) {
          lost.store(true);
          break;
        }
    }
    done.store(true);
  });
  auto look = [&] {
    p.pass();
    const double volume = std::sqrt(static_cast<double>(p.params->volumeGain)) * 7.0;
    const int k = static_cast<int>(std::lround((volume - 1.0) / kVolumeStep));
    if (k > seen.load(std::memory_order_relaxed)) seen.store(k, std::memory_order_release);
  };
  look();
  while (!done.load()) look();
  writer.join();
  EXPECT_FALSE(lost.load()) << "a value stored while a pass ran never reached the block; last seen " << seen.load();
  EXPECT_EQ(seen.load(), kSteps - 1);
}

} // namespace
