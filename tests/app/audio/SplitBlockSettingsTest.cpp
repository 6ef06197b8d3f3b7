// Notes that start and end inside blocks split the block into chunks of
// other lengths, each with its own smoothing step. Played through the
// instrument with unison lanes whose settings glide (pan, width, spreads,
// velocity sensitivity), with settings that stand and with a pitch glide
// from key to key, the samples are pinned
// by their bits: what a lane's settings keep between chunks cannot change
// what is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/OfflineRender.h"
#include "support/PinnedHash.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kGlide = 32, kGlideForce = 280, kUnison = 37, kOsc2Level = 61, kOsc2Unison = 64, kOsc1Pan = 242,
              kOsc2Pan = 243, kUniDrift = 310, kStereoUnison = 382, kOsc1WtSpread = 508, kOsc1VelSens = 859,
              kOsc1WarpSpread = 1087, kOsc1Width = 1090, kOsc2Width = 1091;

struct Move {
  int block; // the host block before which it is set
  int param;
  double value;
};

struct Case {
  const char* what;
  int hostBlock;
  // Frames from one key's start to the next: the denser, the more chunks
  // end inside blocks.
  int keyStep;
  std::vector<Move> moves;
  testsupport::PinnedHash hash;
};

std::uint64_t fnv(std::uint64_t h, const std::vector<float>& v, float& peak) {
  for (float x : v) {
    peak = std::max(peak, std::fabs(x));
    h ^= std::bit_cast<std::uint32_t>(x);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Keys over two voice cores, each starting and ending at a frame that lies
// inside a block, overlapping, with the moves set between blocks.
std::uint64_t renderCase(const Case& c, float& peak) {
  OfflineRender r(kRate, c.hostBlock);
  const auto set = [&](int param, double value) {
    r.plug().GetParam(param)->Set(value);
    r.plug().OnParamChange(param);
  };
  set(kUniDrift, 0.0);
  set(kUnison, 4);
  set(kOsc2Level, 5.0);
  set(kOsc2Unison, 3);
  constexpr int kBlocks = 400;
  for (int k = 0; 211 + c.keyStep * k < kBlocks * c.hostBlock; ++k) {
    const std::int64_t on = 211 + c.keyStep * k + 13 * (k % 5);
    const int note = 43 + (4 * k) % 48;
    r.noteOn(on, note, 50 + (6 * k) % 70);
    r.noteOff(on + 3 * c.keyStep + 777 * (k % 4), note);
  }
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (int b = 0; b < kBlocks; ++b) {
    for (const Move& m : c.moves)
      if (m.block == b) set(m.param, m.value);
    const StereoBuffer out = r.render(c.hostBlock);
    h = fnv(fnv(h, out.left, peak), out.right, peak);
  }
  return h;
}

TEST(SplitBlockSettings, NotesInsideBlocksKeepTheSamplesOfGlidingAndStandingSettings) {
  const std::vector<Move> gliding = {
      {20, kOsc1Pan, -0.6},       {24, kOsc1Width, 0.3},      {40, kOsc1WtSpread, 35.0}, {55, kOsc1VelSens, 0.4},
      {60, kOsc2Pan, 0.7},        {75, kOsc1WarpSpread, 0.5}, {90, kOsc2Width, 1.7},     {110, kOsc1Pan, 0.4},
      {130, kStereoUnison, 0.5},  {150, kOsc1Width, 1.4},     {170, kOsc1VelSens, 0.9},  {200, kOsc1WtSpread, 5.0},
      {230, kOsc1WarpSpread, 0.1}, {260, kOsc2Pan, -0.2},     {300, kOsc1Pan, 0.0},
  };
  std::vector<Move> glide = gliding;
  glide.insert(glide.begin(), {{0, kGlide, 120.0}, {0, kGlideForce, 1.0}});
  const std::vector<Case> cases = {
      {"settings standing, 64-frame blocks", 64, 1237, {}, {0x2e817e2b6340082dull, 0x3ea3dce74520871bull}},
      {"settings gliding, 64-frame blocks", 64, 1237, gliding, {0xf1a20d2c94e9b3acull, 0x4a53ef4440daf685ull}},
      {"settings gliding, 100-frame blocks", 100, 1237, gliding, {0xdcd2c8389163c8c5ull, 0xb532b481a3925ef0ull}},
      {"settings gliding, 37-frame blocks", 37, 1237, gliding, {0xc277e3d5c6d3cd5cull, 0xbdf46a1302b3f3dbull}},
      {"settings gliding, a key every 1.5 blocks", 64, 97, gliding, {0x3cf93203f61c859dull, 0x50059908c8803747ull}},
      {"settings gliding, a key every 1.5 blocks of 100", 100, 151, gliding, {0xb8e573a377d715e1ull, 0x0ed89fd24df14861ull}},
      {"pitch gliding from key to key, a key every 1.5 blocks", 64, 97, glide, {0x9f500b6ee746618dull, 0x5a2072df26cd7835ull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float peak = 0.0f;
    const std::uint64_t h = renderCase(c, peak);
    EXPECT_EQ(h, c.hash.here()) << std::hex << "0x" << h;
    EXPECT_GT(peak, 0.05f) << "the keys must sound for their bits to tell";
  }
}

} // namespace
