// A formant filter whose cutoff, resonance, vowel and opening move while
// chords play renders the very samples it always has: the coefficient work
// it saves while a cutoff glides must not move a bit of the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/Corvalith.h"
#include "support/OfflineRender.h"
#include "support/PinnedHash.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kCutoff = 22, kRes = 23, kModel = 177, kVowel = 314, kVowelMorph = 424, kFormantY = 1296;
constexpr int kFormantModel = 3;
constexpr int kOsc2Level = 61, kOsc3Level = 68, kNoiseLevel = 289;

void setParam(OfflineRender& r, int index, double value) {
  r.plug().GetParam(index)->Set(value);
  r.plug().OnParamChange(index);
}

std::uint64_t fnv1a(const std::vector<float>& v, std::uint64_t h) {
  for (float f : v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

struct Move {
  int frame;
  int param;
  double value;
};

// Ten keys (two voice cores) under a formant filter; the moves come at block
// boundaries, some of them together, as a player's hand and a preset do.
// With `gapped`, the third oscillator and the noise sound beside the first
// while the second stays silent, so the source groups that filter are not
// neighbours.
std::uint64_t renderHash(int hostBlock, bool gapped = false) {
  OfflineRender r(kRate, hostBlock);
  if (gapped) {
    setParam(r, kOsc2Level, 0.0);
    setParam(r, kOsc3Level, 5.0);
    setParam(r, kNoiseLevel, 0.3);
  }
  setParam(r, kModel, kFormantModel);
  setParam(r, kCutoff, 400.0);
  setParam(r, kRes, 0.2);
  const int keys[] = {48, 52, 55, 59, 62, 64, 67, 71, 74, 77};
  for (int i = 0; i < 10; ++i) r.noteOn(i * 37, keys[i], 90 + i);
  const Move moves[] = {
      {4800, kCutoff, 6000.0},  {9600, kRes, 0.9},         {9600, kCutoff, 900.0}, {14400, kVowel, 2},
      {14400, kCutoff, 15000.0}, {19200, kFormantY, 0.9}, {19200, kRes, 0.0},     {24000, kVowelMorph, 0.6},
      {24000, kCutoff, 120.0},  {28800, kCutoff, 2500.0},  {28800, kRes, 0.55},
  };
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::int64_t at = 0;
  for (const Move& m : moves) {
    const testsupport::StereoBuffer b = r.render(m.frame - at);
    h = fnv1a(b.right, fnv1a(b.left, h));
    at = m.frame;
    setParam(r, m.param, m.value);
  }
  r.noteOff(at + 100, keys[3]);
  r.noteOn(at + 900, 60, 100);
  const testsupport::StereoBuffer tail = r.render(9600);
  return fnv1a(tail.right, fnv1a(tail.left, h));
}

TEST(FormantGlideSound, MovingControlsRenderTheSameSamplesAsEver) {
  // Taken from the renders before the formant lanes were recomputed once per
  // sample (the second block size cuts the glides at other points).
  EXPECT_EQ(renderHash(64), (testsupport::PinnedHash{0xd4afade085c66979ull, 0x40781a6685d2d9a5ull}.here()));
  EXPECT_EQ(renderHash(200), (testsupport::PinnedHash{0x456ef95501e08c99ull, 0xc186cd86131493f5ull}.here()));
  // Taken before a group could take its lanes from any earlier group.
  EXPECT_EQ(renderHash(64, true), (testsupport::PinnedHash{0x4d2dbee8af6e8c35ull, 0x09979e968cbfcc99ull}.here()));
  EXPECT_EQ(renderHash(200, true), (testsupport::PinnedHash{0x4f92a91009dbe769ull, 0x8b011f4b476f7e55ull}.here()));
}

} // namespace
