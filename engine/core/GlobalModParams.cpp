/*
 * Applies modulation offsets to envelope times along their knob curves and maps flat row slots to
 * destinations and envelope cells.
 */
#include "engine/core/GlobalModParams.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

float knobCurveExponent(double mn, double mx, double mid) {
  constexpr double kMinExp = 0.05;
  constexpr double kMaxExp = 20.0;
  double k = 1.0;
  if (mx > mn) {
    mid = std::clamp(mid, mn, mx);
    // Range 0 to 100 with middle 25 gives ln 4 / ln 2 = 2, and 0.5^2 is 0.25.
    if (mid > mn) k = std::log((mx - mn) / (mid - mn)) / std::log(2.0);
  }
  // Written as a negated test so that NaN also falls back to 1.
  if (!(k > kMinExp && k < kMaxExp)) k = 1.0;
  return static_cast<float>(k);
}

float envTimeModValue(const EnvTimeModRow& r, float m) {
  float v = r.value;
  if (m != 0.0f && std::isfinite(m) && r.curve > 0.0f && r.range > 0.0f) {
    float n = std::clamp((r.value - r.min) / r.range, 0.0f, 1.0f);
    // The offset acts on knob position: value 25 of 0 to 100 with curve 2 sits at 0.5; adding 0.25
    // gives 0.75, hence 56.25.
    n = std::clamp(std::pow(n, 1.0f / r.curve) + m, 0.0f, 1.0f);
    v = r.min + r.range * std::pow(n, r.curve);
  }
  if (r.floor > EnvTimeModRow::kValid && v < r.floor) v = r.floor;
  return v * r.scale;
}

namespace {
constexpr int kEnvTimeDst[GlobalModParams::kEnvTimeRows] = {
    87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  455, 456, 457, 458, 467, 468, 469, 470, 479, 480,
    481, 482, 137, 138, 149, 150, 151, 308, 140, 141, 142, 152, 153, 154, 309, 144, 145, 146, 155, 156, 157, 310,
    148, 459, 460, 461, 462, 463, 464, 465, 471, 472, 473, 474, 475, 476, 477, 483, 484, 485, 486, 487, 488, 489};
constexpr int kAdsrRows = 24;
constexpr int kAdsrCells = 4;
constexpr int kOtherCells = 7;
} // namespace

int envTimeDest(int slot) { return kEnvTimeDst[static_cast<std::size_t>(slot)]; }

float& envTimeCell(GlobalModParams& g, int slot) {
  // Slots 0 to 23 go four per envelope, 24 to 65 seven: slot 31 is envelope index 1, cell 4.
  const int env = slot < kAdsrRows ? slot / kAdsrCells : (slot - kAdsrRows) / kOtherCells;
  const int cell = slot < kAdsrRows ? slot % kAdsrCells : kAdsrCells + (slot - kAdsrRows) % kOtherCells;
  return g.envCell[static_cast<std::size_t>(env)][static_cast<std::size_t>(cell)];
}

} // namespace vxnode
