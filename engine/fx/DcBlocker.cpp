#include "engine/fx/DcBlocker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

void StereoDcBlocker::setRate(double rate) {
  const double r = std::max(1.0, rate);
  coef_ = std::clamp(static_cast<float>(1.0 - 2.0 * std::numbers::pi * kCornerHz / r), kMinCoef, kMaxCoef);
  settleCoef_ = std::clamp(static_cast<float>(std::exp(-1.0 / (kSettleSeconds * r))), 0.0f, coef_);
  settleAfter_ = std::max(1, static_cast<int>(std::lround(kQuietSeconds * r)));
}

bool StereoDcBlocker::process(float* left, float* right, int n, int settleFrom, const float* leadLeft,
                              const float* leadRight) {
  // Both sides in one loop, the states in locals which the stores to the
  // samples cannot touch: the two recursions overlap in the processor.
  float lx1 = state_[0], ly1 = state_[1];
  float rx1 = state_[2], ry1 = state_[3];
  const float coef = coef_, settle = settleCoef_;
  const int settleAfter = settleAfter_;
  int quiet = quietRun_;
  int from = n;
  bool leadBroken = leadBroken_ && settleFrom < n;
  for (int i = 0; i < n; ++i) {
    const float l = left[i], r = right[i];
    // Quiet: nothing left of the input beside the blocker's own answer to it.
    const float ql = std::max(kQuietInput, kQuietShare * std::fabs(lx1 - ly1));
    const float qr = std::max(kQuietInput, kQuietShare * std::fabs(rx1 - ry1));
    quiet = std::fabs(l) <= ql && std::fabs(r) <= qr ? std::min(quiet + 1, settleAfter) : 0;
    const bool own = quiet >= settleAfter;
    // One frame of something louder than the lead ends the following until
    // the lead settles anew.
    if (i >= settleFrom && leadLeft && !leadBroken)
      leadBroken = std::fabs(l) > kLeadShare * std::fabs(leadLeft[i]) + kQuietInput ||
                   std::fabs(r) > kLeadShare * std::fabs(leadRight[i]) + kQuietInput;
    const bool led = !own && i >= settleFrom && !leadBroken;
    if (!own && !led)
      from = n;
    else if (from == n)
      from = i;
    const float c = own || led ? settle : coef;
    const float ly = led ? l - c * (lx1 - ly1) : l - lx1 + c * ly1;
    const float ry = led ? r - c * (rx1 - ry1) : r - rx1 + c * ry1;
    lx1 = l;
    ly1 = ly;
    rx1 = r;
    ry1 = ry;
    left[i] = ly;
    right[i] = ry;
  }
  state_ = {lx1, ly1, rx1, ry1};
  quietRun_ = quiet;
  settledFrom_ = from;
  leadBroken_ = leadBroken;
  for (float v : state_)
    if (!std::isfinite(v)) {
      clear();
      return false;
    }
  return true;
}

} // namespace vxnode
