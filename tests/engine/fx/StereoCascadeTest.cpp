// Sections in series over a block give what each pair run in turn gives, to
// the bit, also where a section's output goes NaN and it clears itself, or
// its state goes infinite and is cleared at the block's end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/fx/StereoCascade.h"

namespace {

using vxnode::Biquad;

// The seed fixes every draw, so equal arguments give equal sections; the test passes 1 for the
// left and 2 for the right, so the two channels filter differently.
std::vector<Biquad> sections(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> f(30.0f, 18000.0f), g(-18.0f, 18.0f), q(0.3f, 8.0f);
  std::vector<Biquad> v(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < v.size(); ++k) {
    Biquad& b = v[k];
    b.sampleRate = 48000.0;
    // Types cycle through 0 to 7: a single section covers type 0 alone, while the ninth of nine (k
    // = 8) is type 0 again.
    b.type = static_cast<std::int32_t>(k % 8);
    b.freq = f(rng);
    b.gainDb = g(rng);
    b.q = q(rng);
    b.recalc();
  }
  return v;
}

TEST(StereoCascade, GivesWhatThePairsGiveInTurn) {
  struct Case {
    const char* what;
    int count, n;
    int nanAt; // a NaN sample in the left input, or -1
    bool hugeGain;
  };
  const float nanValue = std::numeric_limits<float>::quiet_NaN();
  for (const Case c : {Case{"one section", 1, 64, -1, false}, Case{"fifteen", 15, 128, -1, false},
                       Case{"more than a group", 70, 37, -1, false}, Case{"longer than the fast block", 5, 300, -1, false},
                       Case{"a NaN input", 12, 128, 40, false}, Case{"overflowing sections", 9, 128, -1, true}}) {
    std::vector<Biquad> fastL = sections(c.count, 1), fastR = sections(c.count, 2);
    if (c.hugeGain)
      for (Biquad& b : fastL) b.b0 *= 1e30f;
    // Copied after the gain change and before any audio, so both paths start from identical
    // coefficients and state.
    std::vector<Biquad> exactL = fastL, exactR = fastR;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Filter state carries over from block to block; a NaN in block 1 leaves blocks 2 and 3 to
    // compare what follows it.
    for (int block = 0; block < 4; ++block) {
      std::vector<float> l(static_cast<std::size_t>(c.n)), r(l.size());
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = u(rng), r[i] = u(rng);
      if (c.nanAt >= 0 && block == 1) l[static_cast<std::size_t>(c.nanAt)] = nanValue;
      std::vector<float> el = l, er = r;
      std::vector<Biquad*> pl, pr;
      for (int k = 0; k < c.count; ++k) {
        pl.push_back(&fastL[static_cast<std::size_t>(k)]);
        pr.push_back(&fastR[static_cast<std::size_t>(k)]);
        // The reference runs in place: pair k filters the whole block before pair k + 1 reads its
        // output.
        Biquad::processPair(exactL[static_cast<std::size_t>(k)], el.data(), exactR[static_cast<std::size_t>(k)], er.data(), c.n);
      }
      vxnode::runStereoCascade(pl.data(), pr.data(), c.count, l.data(), r.data(), c.n);
      for (std::size_t i = 0; i < l.size(); ++i) {
        // Compared as bits, since a NaN never equals itself as a float and 0.0 equals -0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(el[i])) << c.what << " left " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(er[i])) << c.what << " right " << i;
      }
      // Matching audio could still hide differing state until the next block. Plain equality here
      // also fails if a state is left NaN, even in both paths.
      for (std::size_t k = 0; k < fastL.size(); ++k) {
        ASSERT_EQ(fastL[k].s1, exactL[k].s1) << c.what;
        ASSERT_EQ(fastL[k].s2, exactL[k].s2) << c.what;
        ASSERT_EQ(fastR[k].s1, exactR[k].s1) << c.what;
        ASSERT_EQ(fastR[k].s2, exactR[k].s2) << c.what;
      }
    }
  }
}

} // namespace
