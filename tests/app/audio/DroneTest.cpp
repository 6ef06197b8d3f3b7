// The twelve drone tones heard end to end: switched from the chakra figure's
// slots, gated by the keys, at their fixed frequencies.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/runtime/ChakraDrone.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
// A held key far above every drone keeps the gate open without masking them.
constexpr int kGateKey = 127;
constexpr int kUniDrift = 310;

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(Drones, EachSlotSoundsAtItsFrequencyWhileAKeyIsHeld) {
  for (int slot = 0; slot < vxnode::ChakraDrone::kSlots; ++slot) {
    SCOPED_TRACE(slot);
    const double hz = vxnode::ChakraDrone::kFreq[slot];
    OfflineRender r(kRate, 64);
    r.plug().GetParam(kUniDrift)->Set(0.0);
    r.plug().toggleChakra(slot, true);
    r.noteOn(0, kGateKey);
    const auto out = r.render(static_cast<std::int64_t>(1.2 * kRate));
    const double f = testsupport::dominantFrequency(out.left, kRate, hz * 0.97, hz * 1.03, 12000, 48000);
    EXPECT_NEAR(cents(f, hz), 0.0, 0.1);
  }
}

// Nothing sounds while no key is held; a key at offset 20 of a sub-block
// opens the gate at that sample, and releasing the last key closes it.
TEST(Drones, KeysOpenAndCloseTheGateAtTheirSample) {
  OfflineRender r(kRate, 64);
  r.plug().GetParam(kUniDrift)->Set(0.0);
  r.plug().toggleChakra(0, true);
  r.plug().toggleChakra(7, true);
  const auto idle = r.render(static_cast<std::int64_t>(0.3 * kRate));
  EXPECT_EQ(testsupport::peak(idle.left), 0.0);
  const std::int64_t at = r.position() + 20;
  r.noteOn(at, kGateKey);
  const auto held = r.render(static_cast<std::int64_t>(1.0 * kRate));
  const std::size_t start = static_cast<std::size_t>(at - static_cast<std::int64_t>(idle.size()));
  EXPECT_EQ(testsupport::peak(held.left, 0, start), 0.0);
  EXPECT_GT(testsupport::peak(held.left, start, start + 16), 0.0);
  EXPECT_GT(testsupport::toneAmplitude(held.left, kRate, 147.0, 24000, 24000), 0.01);
  EXPECT_GT(testsupport::toneAmplitude(held.left, kRate, 528.0, 24000, 24000), 0.01);
  r.noteOff(r.position() + 40, kGateKey);
  const auto released = r.render(static_cast<std::int64_t>(2.0 * kRate));
  EXPECT_LT(testsupport::toneAmplitude(released.left, kRate, 147.0, 48000, 24000), 1e-4);
}

// The last key let go at offset 40 of a sub-block: up to that sample the
// output is that of the key still held, bit for bit; from it on the drones
// and the key's own note fall away.
TEST(Drones, TheLastKeyUpStopsTheDronesAtItsSample) {
  constexpr int kAt = 40;
  OfflineRender held(kRate, 64), let(kRate, 64);
  for (OfflineRender* r : {&held, &let}) {
    r->plug().toggleChakra(3, true);
    r->noteOn(0, kGateKey);
    r->render(static_cast<std::int64_t>(0.5 * kRate));
  }
  ASSERT_EQ(let.position() % 64, 0);
  let.noteOff(let.position() + kAt, kGateKey);
  const auto a = held.render(4800);
  const auto b = let.render(4800);
  for (int i = 0; i < kAt; ++i) ASSERT_EQ(a.left[static_cast<std::size_t>(i)], b.left[static_cast<std::size_t>(i)]) << i;
  EXPECT_GT(testsupport::toneAmplitude(a.left, kRate, 285.0, 2400, 2400), 0.01);
  EXPECT_LT(testsupport::toneAmplitude(b.left, kRate, 285.0, 2400, 2400),
            0.5 * testsupport::toneAmplitude(a.left, kRate, 285.0, 2400, 2400));
}

// Switching the slots off silences them while the key stays down.
TEST(Drones, SwitchingASlotOffStopsItsTone) {
  OfflineRender r(kRate, 64);
  r.plug().toggleChakra(3, true);
  r.noteOn(0, kGateKey);
  const auto on = r.render(static_cast<std::int64_t>(0.5 * kRate));
  EXPECT_GT(testsupport::toneAmplitude(on.left, kRate, 285.0, 12000, 12000), 0.01);
  EXPECT_TRUE(r.plug().keys().chakraOn(3));
  r.plug().toggleChakra(3, false);
  const auto off = r.render(static_cast<std::int64_t>(2.0 * kRate));
  EXPECT_LT(testsupport::toneAmplitude(off.left, kRate, 285.0, 48000, 24000), 1e-4);
}

TEST(Drones, GatePlanKeepsTheLastEightEdgesAndEndsInTheHeldState) {
  using vxnode::ChakraGateEdge;
  ChakraGateEdge edges[10];
  for (int i = 0; i < 10; ++i) edges[i] = {static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0), i * 5};
  // Ten edges ending closed while a key is held again at the end.
  const vxnode::ChakraGatePlan plan = vxnode::chakraGatePlan(false, true, edges, 10, 64);
  ASSERT_EQ(plan.count, 8);
  EXPECT_EQ(plan.steps[0].offset, 10);
  EXPECT_EQ(plan.steps[7].gate, 1);
  // No edges: the held state at once; a held drone note opens at the first opening edge.
  EXPECT_EQ(vxnode::chakraGatePlan(false, false, edges, 0, 64).steps[0].offset, -1);
  const ChakraGateEdge late[] = {{0, 3}, {1, 90}};
  const vxnode::ChakraGatePlan hold = vxnode::chakraGatePlan(true, false, late, 2, 64);
  ASSERT_EQ(hold.count, 1);
  EXPECT_EQ(hold.steps[0].gate, 1);
  EXPECT_EQ(hold.steps[0].offset, 63);
}

// All Notes Off closes the drones' gate where it arrives, so a key pressed
// later in the same sub-block strikes them anew: the new tone swells over the
// released one's tail, then stands alone at the level it held before.
TEST(Drones, AKeyRightAfterAllNotesOffStrikesTheDronesAnew) {
  constexpr double kHz = 285.0;
  OfflineRender r(kRate, 64);
  r.plug().GetParam(kUniDrift)->Set(0.0);
  r.plug().toggleChakra(3, true);
  r.noteOn(0, kGateKey);
  const auto before = r.render(static_cast<std::int64_t>(0.5 * kRate));
  const double held = testsupport::toneAmplitude(before.left, kRate, kHz, 12000, 12000);
  ASSERT_GT(held, 0.01);
  ASSERT_EQ(r.position() % 64, 0);
  r.controlChange(r.position() + 8, 123, 0);
  r.noteOn(r.position() + 40, kGateKey);
  const auto after = r.render(static_cast<std::int64_t>(0.6 * kRate));
  const auto dbOver = [&](std::size_t from, std::size_t count) {
    return 20.0 * std::log10(testsupport::toneAmplitude(after.left, kRate, kHz, from, count) / held);
  };
  EXPECT_GT(dbOver(1200, 2400), 1.5) << "25 to 75 ms after the key";
  EXPECT_NEAR(dbOver(19200, 9600), 0.0, 0.5) << "0.4 to 0.6 s after the key: one drone, not two";
}

// All Sound Off from a controller silences the drones but leaves the player's
// switches on, so the next key brings them back; the editor's panic forgets
// them.
TEST(Drones, AllSoundOffKeepsTheSwitchesAndTheEditorsPanicForgetsThem) {
  constexpr double kHz = 285.0;
  for (const bool fromMidi : {true, false}) {
    SCOPED_TRACE(fromMidi ? "controller 120" : "editor panic");
    OfflineRender r(kRate, 64);
    r.plug().toggleChakra(3, true);
    r.noteOn(0, kGateKey);
    const auto before = r.render(static_cast<std::int64_t>(0.5 * kRate));
    ASSERT_GT(testsupport::toneAmplitude(before.left, kRate, kHz, 12000, 12000), 0.01);
    if (fromMidi)
      r.controlChange(r.position(), 120, 0);
    else
      r.plug().requestDeferredPanic();
    const auto silenced = r.render(static_cast<std::int64_t>(1.5 * kRate));
    EXPECT_LT(testsupport::toneAmplitude(silenced.left, kRate, kHz, 48000, 24000), 1e-4);
    EXPECT_EQ(r.plug().keys().chakraOn(3), fromMidi);
    r.noteOn(r.position(), kGateKey);
    const auto again = r.render(static_cast<std::int64_t>(0.5 * kRate));
    const double level = testsupport::toneAmplitude(again.left, kRate, kHz, 12000, 12000);
    if (fromMidi)
      EXPECT_GT(level, 0.01);
    else
      EXPECT_LT(level, 1e-4);
  }
}

} // namespace
