// Switching filter models while notes hold, through the instrument as a host
// drives it: every model of filter 1 and filter 2 in turn, number-set models
// after one another and back, on a chord that spans two voice cores. The
// samples are pinned by their bits (one pin per compiler), so a change to where a model keeps its
// state between switches cannot change what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/filters/FilterModelBank.h"
#include "support/OfflineRender.h"
#include "support/PinnedHash.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kCutoff = 22, kRes = 23, kModel = 177, kToF2 = 209, kRouting = 308, kF2Cutoff = 304, kF2Res = 305,
              kF2Model = 322, kUniDrift = 310;
constexpr std::int64_t kStep = 1500;

void setParam(OfflineRender& r, int index, double value) {
  r.plug().GetParam(index)->Set(value);
  r.plug().OnParamChange(index);
}

float gPeak = 0.0f;

std::uint64_t fnv(std::uint64_t h, const std::vector<float>& v) {
  for (float x : v) {
    gPeak = std::max(gPeak, std::fabs(x));
    h ^= std::bit_cast<std::uint32_t>(x);
    h *= 0x100000001b3ull;
  }
  return h;
}

struct Switch {
  int param;
  int model;
};

// A chord of `notes` keys, then the switches one per step while it holds;
// the hash of every rendered sample, both sides.
std::uint64_t renderSwitches(int notes, const std::vector<Switch>& switches, bool secondFilter) {
  OfflineRender r(kRate, 64);
  setParam(r, kUniDrift, 0.0);
  setParam(r, kCutoff, 1800.0);
  setParam(r, kRes, 0.6);
  if (secondFilter) {
    setParam(r, kToF2, 1.0);
    setParam(r, kRouting, 1.0);
    setParam(r, kF2Cutoff, 900.0);
    setParam(r, kF2Res, 0.5);
  }
  for (int k = 0; k < notes; ++k) r.noteOn(0, 48 + 3 * k, 90 + k);
  std::uint64_t h = 0xcbf29ce484222325ull;
  StereoBuffer first = r.render(kStep);
  h = fnv(fnv(h, first.left), first.right);
  for (const Switch& s : switches) {
    setParam(r, s.param, s.model);
    const StereoBuffer b = r.render(kStep);
    h = fnv(fnv(h, b.left), b.right);
  }
  return h;
}

using namespace vxnode;

TEST(FilterModelSwitch, HeldChordThroughEverySwitchKeepsItsSamples) {
  struct Case {
    const char* what;
    int notes;
    bool secondFilter;
    std::vector<Switch> switches;
    testsupport::PinnedHash hash;
  };
  const std::vector<Case> cases = {
      {"number sets after one another and back", 3, false,
       {{kModel, kFltFib}, {kModel, kFltPi}, {kModel, kFltPrime}, {kModel, kFltFib}, {kModel, kFltLucas},
        {kModel, kFltSvf}, {kModel, kFltSqrt3}, {kModel, kFlt369Plus}, {kModel, kFltLadder}, {kModel, kFltSqrt3}},
       {0xbe03e77e14d13e25ull, 0x7ecb71d5b5d7f339ull}},
      {"every model once on two cores", 10, false,
       [] {
         std::vector<Switch> all;
         for (int m = 1; m < kFilterModelCount; ++m) all.push_back({kModel, m});
         all.push_back({kModel, kFltFibPlus});
         return all;
       }(),
       {0x6341cb4d4c4a3b75ull, 0xe06087a65cece165ull}},
      {"both filters in parallel, number sets on each", 3, true,
       {{kF2Model, kFltPhi}, {kModel, kFltSqrt5}, {kF2Model, kFltPiDig}, {kModel, kFltPiDig}, {kF2Model, kFlt369},
        {kModel, kFltFormant}, {kF2Model, kFltSqrt5}, {kModel, kFltSqrt2}},
       {0x671d055c02c94c69ull, 0x187d053ec0515815ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPeak = 0.0f;
    const std::uint64_t h = renderSwitches(c.notes, c.switches, c.secondFilter);
    EXPECT_EQ(h, c.hash.here()) << std::hex << "0x" << h;
    EXPECT_GT(gPeak, 0.05f) << "the chord must sound for its bits to tell";
  }
}

} // namespace
