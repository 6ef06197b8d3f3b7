/*
 * Turns a signal and a plan into half-open frame ranges in ascending order. planSlices at the end
 * picks the strategy and hands over to one helper in the unnamed namespace; the helpers share
 * constants but no state. Random pieces and snapped cuts find transients with the fixed helper
 * settings, while plain transient slicing uses the caller's sensitivity and gap. Ranges never
 * overlap, but they need not cover the whole signal.
 */
#include "engine/sampler/Slicing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "engine/sampler/Transients.h"

namespace vxnode {

namespace {

// Transients found for random pieces and for snapping cuts.
constexpr float kHelperSensitivity = 0.6f;
constexpr float kHelperGapMs = 35.0f;
constexpr double kSnapSeconds = 0.04;
constexpr double kTailSeconds = 0.02;
constexpr double kTailFloor = 0.01; // -40 dB of the piece's peak
constexpr int kMinPiece = 2;

std::vector<SliceRange> equalPieces(int n, int E) {
  std::vector<SliceRange> P;
  for (int i = 0; i < E; ++i) {
    // Each bound is computed from i afresh, so rounding never adds up: 10 frames in 3 pieces give
    // 0-3, 3-6 and 6-10. The product needs 64 bits on long signals.
    const auto a = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * n / E);
    const auto b = static_cast<std::int32_t>(static_cast<std::int64_t>(i + 1) * n / E);
    // With fewer frames than pieces some bounds coincide, and the empty ranges are dropped.
    if (b > a) P.emplace_back(a, b);
  }
  return P;
}

std::vector<SliceRange> fixedPieces(int n, double R, double lenSec) {
  std::vector<SliceRange> P;
  // The minimum of 2 keeps w advancing, so the loop ends.
  const std::int64_t V = std::max<std::int64_t>(2, std::llround(R * lenSec));
  const std::int64_t q = V / 4;
  std::int64_t w = 0;
  for (;;) {
    if (static_cast<int>(P.size()) >= kMaxPlannedSlices) break;
    std::int64_t e = std::min<std::int64_t>(w + V, n);
    // With V = 1000 and n = 2200, the 200 frames left after 2000 are under q = 250, so the second
    // piece is 1000-2200; 300 left over would stand alone.
    if (n - e < q) e = n; // a short remainder joins the last piece
    if (e - w >= kMinPiece) P.emplace_back(static_cast<std::int32_t>(w), static_cast<std::int32_t>(e));
    if (e >= n) break;
    w = e;
  }
  return P;
}

std::vector<SliceRange> randomPieces(const float* x, int n, double R, int count, std::uint32_t seed) {
  const int U = std::clamp(count, 2, kMaxPlannedSlices);
  std::vector<std::int32_t> found;
  detectTransients(x, n, R, kHelperSensitivity, found, kHelperGapMs);
  std::vector<std::int32_t> cand;
  for (std::int32_t c : found)
    if (c >= 2 && c < n - 2) cand.push_back(c);
  // U pieces need U - 1 inner cuts; when transients are too few, an even grid of 4U - 1 points
  // joins them.
  if (static_cast<int>(cand.size()) < U - 1) {
    for (int i = 1; i < 4 * U; ++i)
      cand.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(i) * n / (4 * U)));
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
  }
  std::mt19937 rng(seed);
  // Shuffling and then truncating draws distinct cuts at random; the sort after it restores time
  // order.
  std::shuffle(cand.begin(), cand.end(), rng);
  cand.resize(std::min<std::size_t>(cand.size(), static_cast<std::size_t>(U - 1)));
  std::sort(cand.begin(), cand.end());
  std::vector<SliceRange> P;
  std::int32_t p = 0;
  // A cut too close to the last one is skipped without moving p, so the next piece absorbs its
  // frames and the count may fall below U.
  for (std::int32_t c : cand)
    if (c - p >= kMinPiece) {
      P.emplace_back(p, c);
      p = c;
    }
  if (n - p >= kMinPiece) P.emplace_back(p, n);
  return P;
}

std::vector<SliceRange> givenCuts(const float* x, int n, double R, const ChopPlan& plan) {
  std::vector<std::int32_t> cuts = plan.cuts;
  if (plan.snap) {
    std::vector<std::int32_t> T;
    detectTransients(x, n, R, kHelperSensitivity, T, kHelperGapMs);
    const std::int64_t W = std::max<std::int64_t>(1, std::llround(kSnapSeconds * R));
    for (std::int32_t& c : cuts) {
      // Starting at W + 1 leaves a cut in place when no transient is in reach.
      std::int64_t bestDist = W + 1;
      std::int32_t best = c;
      for (std::int32_t t : T) {
        const std::int64_t d = std::llabs(static_cast<std::int64_t>(t) - c);
        if (d <= W && d < bestDist) { // strict: the earlier transient wins a tie
          bestDist = d;
          best = t;
        }
      }
      c = best;
    }
  }
  const std::int32_t hi = std::max(0, n - 2);
  // Clamping comes before removing duplicates because snapping and clamping can both land several
  // cuts on one frame.
  for (std::int32_t& c : cuts) c = std::clamp(c, 0, hi);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  if (static_cast<int>(cuts.size()) > kMaxPlannedSlices) cuts.resize(kMaxPlannedSlices);
  std::vector<SliceRange> P;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Frames before the first cut belong to no slice, and the last slice runs to n.
    const std::int32_t a = cuts[i], b = i + 1 < cuts.size() ? cuts[i + 1] : n;
    if (b - a >= kMinPiece) P.emplace_back(a, b);
  }
  return P;
}

std::vector<SliceRange> transientPieces(const float* x, int n, double R, float s, float gapMs) {
  std::vector<std::int32_t> C;
  detectTransients(x, n, R, s, C, gapMs);
  const std::int64_t Tt = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(kTailSeconds * R)));
  std::vector<SliceRange> P;
  for (std::size_t i = 0; i < C.size(); ++i) {
    const std::int32_t a = C[i];
    const std::int32_t b = i + 1 < C.size() ? C[i + 1] : n;
    const std::int32_t stop = std::min(b, n);
    // The tiny floor keeps the threshold above zero, so pure silence is trimmed too.
    float peak = 1e-9f;
    for (std::int32_t j = a; j < stop; ++j) peak = std::max(peak, std::fabs(x[j]));
    // Each quiet frame at the end takes one off e, leaving the tail after the last loud frame: at
    // 48,000 Hz, a last loud frame of 9,999 gives 10,960, capped at b.
    std::int64_t e = stop + Tt;
    for (std::int32_t j = stop - 1; j > a && std::fabs(x[j]) < kTailFloor * peak; --j) --e;
    const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(e, b));
    if (end > a) P.emplace_back(a, end);
  }
  return P;
}

} // namespace

std::vector<SliceRange> planSlices(const float* x, int n, double R, float s, float gapMs, const ChopPlan& plan,
                                   std::uint32_t clockSeed) {
  if (!x || n <= 0) return {};
  if (plan.kind == ChopPlan::kFixedLength && plan.lenSec > 0.0) return fixedPieces(n, R, plan.lenSec);
  if (plan.kind == ChopPlan::kRandomPieces && plan.count >= 2)
    return randomPieces(x, n, R, plan.count, plan.seed != 0 ? plan.seed : clockSeed);
  if (plan.kind == ChopPlan::kGivenCuts) return givenCuts(x, n, R, plan);
  // Plans that fell through above also land here, so a sensitivity of -8 gives them 8 equal
  // pieces.
  if (s < -0.5f) {
    const int E = std::clamp(static_cast<int>(std::lround(-static_cast<double>(s))), 2, kMaxPlannedSlices);
    return equalPieces(n, E);
  }
  return transientPieces(x, n, R, s, gapMs);
}

} // namespace vxnode
