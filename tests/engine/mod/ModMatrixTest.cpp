// The global matrix: the per-route shaping law, bipolar re-centring, the
// depth modulation, the bookkeeping sums and the route snapshot.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/mod/ModMath.h"
#include "engine/mod/ModMatrix.h"

using vxnode::ModMatrix;
using vxnode::ModSlot;
using vxnode::shapeModValue;

namespace {
// Checks the shaping law on single values first, then whole routes through evaluateWithAbs. A
// matrix test fills an Eval with routes and source values by index, and each run() returns sums
// that start from zero, so a second run after one changed input shows that input's effect.
// Expected sums follow from the source value, re-centred or remapped where the route asks for it,
// times the route's depth. The last test calls evaluateWithAbs directly, because it also passes a
// share that receives the sum of the routes the voices leave over.
constexpr int kD = vxnode::kNumModDests;
constexpr int kS = vxnode::kNumModSources;

// Sets the three fields every route needs and leaves the rest at ModSlot's defaults; tests that
// want polarity, remap, bypass or depth modulation change the returned slot before pushing it.
ModSlot route(int src, int dst, float depth) {
  ModSlot s;
  s.source = static_cast<std::uint8_t>(src);
  s.dest = static_cast<std::uint16_t>(dst);
  s.depth = depth;
  return s;
}

struct Outputs {
  std::array<float, kD> offset{}, abs{}, low{}, high{};
};

// Holds one matrix with the inputs of one evaluation. scale is filled with 1 because
// value-initialisation would leave it 0, and a source's value is read relative to its scale: the
// LFO case below expects 0.25 at scale 0.5 to count as 0.5.
struct Eval {
  ModMatrix m;
  std::array<float, kS> value{};
  std::array<std::uint8_t, kS> bipolar{};
  std::array<float, kS> scale{};
  Eval() { scale.fill(1.0f); }
  Outputs run() {
    Outputs o;
    m.evaluateWithAbs(value.data(), o.offset.data(), o.abs.data(), bipolar.data(), o.low.data(), o.high.data(),
                      scale.data());
    return o;
  }
};

// An identity curve bank with curve 1 set to 0.25 + 0.5 t.
std::vector<float> bank() {
  std::vector<float> b(ModMatrix::kRemapCurves * ModMatrix::kRemapPoints);
  for (int c = 0; c < ModMatrix::kRemapCurves; ++c)
    for (int j = 0; j < ModMatrix::kRemapPoints; ++j) {
      // Dividing by the point count less one puts the last point on t = 1 exactly, so curve 1 runs
      // from 0.25 to 0.75 and the others from 0 to 1.
      const float t = static_cast<float>(j) / (ModMatrix::kRemapPoints - 1);
      // The bank is one flat array, curve after curve: point j of curve c sits at c * kRemapPoints
      // + j.
      b[static_cast<std::size_t>(c * ModMatrix::kRemapPoints + j)] = c == 1 ? 0.25f + 0.5f * t : t;
    }
  return b;
}
} // namespace

TEST(FastMath, ExponentialAndSineKnownValues) {
  // Whole exponents leave a fraction of 0, where the cubic has to give exactly 1, so these
  // comparisons allow no tolerance.
  EXPECT_EQ(vxmod::fastExp2(0.0f), 1.0f);
  EXPECT_EQ(vxmod::fastExp2(3.0f), 8.0f);
  EXPECT_EQ(vxmod::fastExp2(-10.0f), vxmod::fastExp2(-12.0f)) << "clamped to -10";
  // The cubic on the fraction stays within 0.1 % of 2^t.
  double worstExp = 0.0;
  // The sweep stays inside the clamp at -10, and its uneven step lands on many different fractions
  // instead of repeating a few.
  for (float t = -9.5f; t < 9.5f; t += 0.0173f)
    worstExp = std::max(worstExp, std::fabs(vxmod::fastExp2(t) / std::exp2(static_cast<double>(t)) - 1.0));
  EXPECT_LT(worstExp, 1e-3);
  EXPECT_EQ(vxmod::fastSineCycle(0.25), 1.0f);
  EXPECT_EQ(vxmod::fastSineCycle(0.0), 0.0f);
  // Bhaskara's approximation is within 0.0017 of the sine everywhere.
  double worst = 0.0;
  // Both ends are included, so phase 1.0 is checked as well as 0.0; dividing by 4096 is exact in
  // binary.
  for (int i = 0; i <= 4096; ++i) {
    const double p = i / 4096.0;
    worst = std::max(worst, std::fabs(vxmod::fastSineCycle(p) - std::sin(2.0 * 3.14159265358979 * p)));
  }
  EXPECT_LT(worst, 0.0017);
  EXPECT_GT(worst, 0.001) << "it is an approximation, not the library sine";
}

TEST(ModMatrixShape, CurveKnownValues) {
  struct Case {
    float x, curve, expected, tol;
  };
  // The law is (e^(kx) - 1) / (e^k - 1) with k = 10 * curve. Curve 1 at 0.5 gives 147.4 / 22025 =
  // 0.0067; curve 0 is the straight line.
  const Case cases[] = {
      {0.5f, 0.1f, 0.3776f, 2e-4f},   // (e^0.5 - 1)/(e - 1)
      {-0.5f, 0.1f, -0.3776f, 2e-4f}, // point symmetric
      {0.5f, -1.0f, 0.9942f, 2e-4f},  // e^-10 is 2^-10 under the clamp
      {0.5f, 1.0f, 0.0067f, 2e-4f},
      {0.3f, 0.0f, 0.3f, 0.0f},
      {2.0f, 0.0f, 1.0f, 0.0f}, // clamped
  };
  for (const Case& c : cases)
    EXPECT_NEAR(shapeModValue(c.x, 0, c.curve, -1, nullptr), c.expected, c.tol) << c.x << " " << c.curve;
  EXPECT_NEAR(shapeModValue(0.5f, 0, -1.0f, -1, nullptr), 0.9942f, 1e-4f);
  // Without the clamp the result would be 0.99331, right beside 0.99326. The clamped denominator 1
  // - 2^-10 lifts it to about 0.9942, some 0.00097 away, so a bound of 5e-4 tells the two apart.
  EXPECT_GT(std::fabs(shapeModValue(0.5f, 0, -1.0f, -1, nullptr) - 0.99326f), 5e-4f);
}

TEST(ModMatrixShape, RemapExtendsByPointSymmetryAndZeroesNonFinite) {
  const std::vector<float> b = bank();
  EXPECT_NEAR(shapeModValue(0.5f, 0, 0.0f, 1, b.data()), 0.5f, 1e-6f);
  // 2 T[0] - T(0.5) = 0.5 - 0.5 = 0
  EXPECT_NEAR(shapeModValue(-0.5f, 0, 0.0f, 1, b.data()), 0.0f, 1e-6f);
  // Point symmetry about the curve's start: 2 T[0] - T(1) = 0.5 - 0.75 = -0.25.
  EXPECT_NEAR(shapeModValue(-1.0f, 0, 0.0f, 1, b.data()), -0.25f, 1e-6f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(shapeModValue(nan, 0, 0.0f, 1, b.data()), 0.0f);
  EXPECT_EQ(shapeModValue(0.4f, 0, 0.0f, 16, b.data()), 0.4f) << "index 16 is no curve";
}

TEST(ModMatrixShape, EightLaneFormMatchesTheScalarLawBitForBit) {
  std::vector<float> bank(ModMatrix::kRemapCurves * ModMatrix::kRemapPoints);
  // Three kinds of table: curve 1 falls from 0.8 to 0.2, curve 2 stays at -0.3 and jumps to 1 on
  // its last point, and the others follow a square root.
  for (int c = 0; c < ModMatrix::kRemapCurves; ++c)
    for (int j = 0; j < ModMatrix::kRemapPoints; ++j)
      bank[static_cast<std::size_t>(c * ModMatrix::kRemapPoints + j)] =
          c == 1 ? 0.8f - 0.6f * j / 127.0f : c == 2 ? (j < 127 ? -0.3f : 1.0f) : std::sqrt(j / 127.0f);
  const float inf = std::numeric_limits<float>::infinity();
  // The inputs cover both infinities, values past the ±1 limits, both zeros, tiny values on either
  // side of zero, the float just below 1 and a NaN.
  const float xs[] = {-inf, -3.0f, -1.0f, -0.7f, -1e-7f, -0.0f, 0.0f, 1e-7f, 0.3f, 0.5f, 0.99999994f, 1.0f, 2.0f, inf,
                      std::nanf(""), 0.123f};
  // The loop below loads xs as two halves of eight, so the count has to be exactly 16.
  static_assert(sizeof xs / sizeof xs[0] == 16);
  for (float curve : {0.0f, 0.1f, -1.0f, 1.0f, 0.4f, -0.25f, 1e-9f, -5.0f, std::nanf("")})
    for (std::uint8_t pol : {0, 1})
      for (int remap : {-1, 0, 1, 2, 16}) {
        // The eight-lane form takes the curve prepared by modCurveOf, while the scalar form takes
        // the raw number; odd curves such as 1e-9, -5 and NaN must come out alike by both ways.
        const vxnode::ModCurve k = vxnode::modCurveOf(curve);
        for (int half = 0; half < 2; ++half) {
          const float* x = xs + 8 * half;
          alignas(32) float got[8];
          shapeModValue(vxsimd::F8::loadu(x), pol, k, remap, bank.data()).store(got);
          for (int l = 0; l < 8; ++l) {
            const float want = shapeModValue(x[l], pol, curve, remap, bank.data());
            // NaNs can differ in their payload bits, so for them it is enough that both forms give
            // one.
            if (std::isnan(want)) {
              EXPECT_TRUE(std::isnan(got[l]));
              continue;
            }
            // Comparing the bits also tells -0 from +0, which a float comparison would call equal.
            std::uint32_t a, b;
            std::memcpy(&a, &want, 4);
            std::memcpy(&b, &got[l], 4);
            EXPECT_EQ(a, b) << "x " << x[l] << " curve " << curve << " pol " << int(pol) << " remap " << remap;
          }
        }
      }
  // A source at full scale lands on the curve's end point itself, not a
  // step short of it: here the last step climbs from -0.3 to full depth.
  alignas(32) float end[8];
  shapeModValue(vxsimd::F8::broadcast(1.0f), 0, vxnode::modCurveOf(0.0f), 2, bank.data()).store(end);
  EXPECT_EQ(end[0], 1.0f);
}

TEST(ModMatrix, BipolarReCentringOfUnipolarSources) {
  Eval e;
  // Re-centring subtracts one half from a 0..1 source, so the wheel at 1 gives 0.5, at 0 gives
  // -0.5, and the reachable range is -0.5..0.5.
  ModSlot r = route(8, 2, 1.0f); // mod wheel
  r.polarity = 1;
  e.m.liveSlots().push_back(r);
  e.value[8] = 1.0f;
  Outputs o = e.run();
  EXPECT_FLOAT_EQ(o.offset[2], 0.5f);
  EXPECT_FLOAT_EQ(o.abs[2], 0.5f);
  EXPECT_FLOAT_EQ(o.low[2], -0.5f);
  EXPECT_FLOAT_EQ(o.high[2], 0.5f);
  e.value[8] = 0.0f;
  EXPECT_FLOAT_EQ(e.run().offset[2], -0.5f);

  // An LFO at depth 0.5 reading 0.25 is normalised to 0.5 and re-centred to 0.
  Eval l;
  ModSlot lr = route(1, 2, 1.0f);
  lr.polarity = 1;
  l.m.liveSlots().push_back(lr);
  l.value[1] = 0.25f;
  // The value is divided by the scale, 0.25 / 0.5 = 0.5, and loses 0.5 to re-centring. The
  // magnitude keeps the scale: 0.5 * 0.5 = 0.25.
  l.scale[1] = 0.5f;
  EXPECT_FLOAT_EQ(l.run().offset[2], 0.0f);
  EXPECT_FLOAT_EQ(l.run().abs[2], 0.25f);

  // A source bipolar by nature ignores the switch.
  Eval k;
  // The bipolar array stays 0 for source 6, so the matrix has to know from the source index that
  // it is bipolar already; re-centring would have given -0.9.
  ModSlot kr = route(6, 2, 1.0f);
  kr.polarity = 1;
  k.m.liveSlots().push_back(kr);
  k.value[6] = -0.4f;
  EXPECT_FLOAT_EQ(k.run().offset[2], -0.4f);
}

TEST(ModMatrix, DepthModulationFilterEnvelopesAndBadValues) {
  Eval e;
  // The route's own depth is 0, so whatever arrives comes from the depth modulation: 0 + 1 * 3 =
  // 3, clamped to 1.
  ModSlot r = route(8, 2, 0.0f);
  r.depthModSource = 5;
  r.depthModAmount = 1.0f;
  e.m.liveSlots().push_back(r);
  e.value[8] = 1.0f;
  e.value[5] = 3.0f; // depth clamps to 1
  EXPECT_FLOAT_EQ(e.run().offset[2], 1.0f);

  Eval f;
  f.m.liveSlots().push_back(route(25, 2, 1.0f));  // F1Env to a per-voice destination
  f.m.liveSlots().push_back(route(25, 10, 1.0f)); // ... and to Pan, not per voice
  f.value[25] = 1.0f;
  Outputs fo = f.run();
  EXPECT_EQ(fo.offset[2], 0.0f) << "filter envelopes never add offsets";
  EXPECT_FLOAT_EQ(fo.abs[2], 1.0f) << "but they count in the magnitude";
  EXPECT_EQ(fo.abs[10], 0.0f) << "on a global-only destination they are skipped";

  Eval n;
  const std::vector<float> b = bank();
  n.m.setRemapBank(b.data());
  ModSlot withRemap = route(8, 3, 1.0f);
  withRemap.remap = 1;
  n.m.liveSlots().push_back(withRemap);
  n.m.liveSlots().push_back(route(7, 4, 1.0f));
  // One NaN goes through a remap curve and one through the plain path; both must end as 0 rather
  // than spread into a destination's sum.
  n.value[8] = std::numeric_limits<float>::quiet_NaN();
  n.value[7] = std::numeric_limits<float>::quiet_NaN();
  Outputs no = n.run();
  EXPECT_EQ(no.offset[3], 0.0f);
  EXPECT_EQ(no.offset[4], 0.0f);
  EXPECT_FLOAT_EQ(no.abs[3], 0.75f) << "the magnitude carries the curve's peak";

  Eval empty;
  Outputs eo = empty.run();
  for (int d = 0; d < kD; ++d) ASSERT_EQ(eo.offset[static_cast<std::size_t>(d)] + eo.abs[static_cast<std::size_t>(d)], 0.0f);
}

TEST(ModMatrix, LfoWavetableWindowMapsValueAndRange) {
  Eval e;
  e.m.setLfoWindow(0, 0.25f, 0.75f);
  e.m.setWindowActive(1);
  e.m.liveSlots().push_back(route(1, 5, 1.0f));
  // The window maps 0..1 onto 0.25..0.75, so full scale gives 0.25 + 1 * 0.5 = 0.75. With the
  // window switched off the same value passes as 1.
  e.value[1] = 1.0f;
  Outputs o = e.run();
  EXPECT_FLOAT_EQ(o.offset[5], 0.75f);
  EXPECT_FLOAT_EQ(o.low[5], 0.25f);
  EXPECT_FLOAT_EQ(o.high[5], 0.75f);
  e.m.setWindowActive(0);
  EXPECT_FLOAT_EQ(e.run().offset[5], 1.0f);
}

TEST(ModMatrix, SnapshotFollowsTheLiveListAndComparesWholeRoutes) {
  ModMatrix m;
  // Room reserved up front lets the live list grow to 1024 routes without reallocating.
  m.reserveSnapshot(1024);
  EXPECT_GE(m.liveSlots().capacity(), 1024u);
  m.liveSlots().push_back(route(1, 2, 0.5f));
  EXPECT_TRUE(ModMatrix::sameSlots_(m.liveSlots(), m.liveSlots()));
  EXPECT_TRUE(m.slotsCopy().empty());
  EXPECT_TRUE(m.publishSnapshot());
  ASSERT_EQ(m.slotsCopy().size(), 1u);
  EXPECT_TRUE(m.publishSnapshot()) << "nothing new to publish is a success";
  std::vector<ModSlot> other = m.slotsCopy();
  // Source, destination and depth stay equal here, so a comparison that looked at those alone
  // would miss the edit.
  other[0].curve = 0.1f;
  EXPECT_FALSE(ModMatrix::sameSlots_(m.liveSlots(), other));
  // LFO sources do not form one unbroken range: 1 and 55 are LFOs, while 11 between them is not.
  EXPECT_EQ(ModMatrix::lfoIdxOfSrc_(55), 7);
  EXPECT_EQ(ModMatrix::lfoIdxOfSrc_(11), -1);
}

// The sum beside the offsets leaves out exactly the routes the voices take
// into their slots, counted as the voices count them: in route order, only
// live routes whose both ends have a voice form, up to the voices' slot count.
TEST(ModMatrixVoiceShare, TheSharedSumLeavesOutTheRoutesTheVoicesTake) {
  namespace src = vxnode::modsrc;
  namespace dst = vxnode::moddst;
  Eval e;
  // With velocity at 1, each live route adds exactly its depth, so the sums below can be read off
  // the route list.
  e.value[src::kVelocity] = 1.0f;
  auto& live = e.m.liveSlots();
  live.push_back(route(src::kVelocity, dst::kOsc1Level, 0.3f));  // a voice slot
  live.push_back(route(src::kVelocity, dst::kPan, 0.2f));   // no voice form: shared
  ModSlot off = route(src::kVelocity, dst::kOsc2Level, 0.4f);
  off.bypass = 1;                                                 // takes no slot, adds nothing
  live.push_back(off);
  // Fill the rest of the slots, then one more route to OSC 1 Level.
  for (int i = 1; i < vxnode::kVoiceSlots; ++i) live.push_back(route(src::kVelocity, dst::kOsc3Level, i % 2 ? 0.01f : -0.01f));
  // It has to be pushed last: one slot went to the first route and kVoiceSlots - 1 to the loop, so
  // the slots are full here. The whole sum for OSC 1 Level is 0.3 - 0.1 = 0.2.
  live.push_back(route(src::kVelocity, dst::kOsc1Level, -0.1f)); // past the slots: shared
  std::array<float, kD> shared{};
  const vxnode::VoiceShare share{shared.data(), 0, 0, 0};
  Outputs o;
  e.m.evaluateWithAbs(e.value.data(), o.offset.data(), o.abs.data(), e.bipolar.data(), o.low.data(), o.high.data(),
                      e.scale.data(), &share);
  EXPECT_FLOAT_EQ(o.offset[dst::kOsc1Level], 0.2f) << "the whole sum keeps every route";
  EXPECT_FLOAT_EQ(shared[dst::kOsc1Level], -0.1f) << "only the route past the slots";
  EXPECT_FLOAT_EQ(shared[dst::kPan], 0.2f);
  EXPECT_FLOAT_EQ(o.offset[dst::kPan], 0.2f);
  EXPECT_FLOAT_EQ(shared[dst::kOsc2Level], 0.0f);
  // Had the bypassed or the Pan route been counted as taking a slot, the loop's last route would
  // spill over and leave 0.01 or -0.01 here.
  EXPECT_FLOAT_EQ(shared[dst::kOsc3Level], 0.0f);
}
