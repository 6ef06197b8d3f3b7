/*
 * Edits a sample's channels in two steps. check decides whether an operation can run and, for
 * silence trimming, deleting and pasting, fills a Plan with frame bounds or the converted clip;
 * apply then changes the channels in place and reports new markers where an edit dictates them.
 * For those three operations apply trusts the plan without testing it, so it must come from a
 * check that returned true on the same, unchanged channels. Positions arrive as fractions of the
 * length and are turned into frames here.
 */
#include "engine/sampler/SampleEdit.h"

#include <algorithm>
#include <cmath>

namespace vxnode::smpedit {

namespace {

constexpr float kNormalPeak = 0.9661f; // -0.3 dBFS
constexpr float kMinPeak = 1e-6f;
constexpr double kFadeSeconds = 0.03;
constexpr float kSilence = 0.001f;     // -60 dBFS
constexpr double kSilencePreSeconds = 0.002, kSilencePostSeconds = 0.02;
constexpr std::int64_t kMinFrames = 16;
constexpr double kMaxGainDb = 24.0;

// A right channel of another length counts as mono, so per-frame loops can index both channels by
// the left one's size.
bool isStereo(const Channels& c) { return !c.right.empty() && c.right.size() == c.left.size(); }

// Maps a fraction to a frame boundary from 0 to n inclusive; n itself is valid only as an end or
// an insertion point.
std::int64_t position(double v, std::int64_t n) { return std::llround(std::clamp(v, 0.0, 1.0) * static_cast<double>(n)); }

// Keeps frames [lo, hi). The tail goes first because erasing the front would shift hi.
void keep(std::vector<float>& ch, std::int64_t lo, std::int64_t hi) {
  ch.erase(ch.begin() + hi, ch.end());
  ch.erase(ch.begin(), ch.begin() + lo);
}

float peakOf(const Channels& c, bool stereo, std::size_t i) {
  float p = std::fabs(c.left[i]);
  if (stereo) p = std::max(p, std::fabs(c.right[i]));
  return p;
}

} // namespace

// Converts from rate r1 to r2 by linear interpolation, with no low pass before a reduction. Rates
// less than 0.5 apart, unusable rates and inputs under two frames return a plain copy. Five frames
// from 48000 to 24000 give q = 2 and N = 3, reading frames 0, 2 and 4.
std::vector<float> resample(const std::vector<float>& in, double r1, double r2) {
  const auto frames = static_cast<std::int64_t>(in.size());
  if (std::fabs(r1 - r2) < 0.5 || frames < 2 || !(r1 > 0.0) || !(r2 > 0.0)) return in;
  const double q = r1 / r2;
  const std::int64_t N = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor((frames - 1) / q)) + 1);
  std::vector<float> out(static_cast<std::size_t>(N));
  for (std::int64_t i = 0; i < N; ++i) {
    const double x = q * static_cast<double>(i);
    // Capping k at frames - 2 keeps k + 1 in range; the last input frame is then reached with f =
    // 1.
    const std::int64_t k = std::min<std::int64_t>(static_cast<std::int64_t>(x), frames - 2);
    const double f = std::min(1.0, x - static_cast<double>(k));
    out[static_cast<std::size_t>(i)] = static_cast<float>(in[static_cast<std::size_t>(k)] +
                                                          f * (in[static_cast<std::size_t>(k + 1)] - in[static_cast<std::size_t>(k)]));
  }
  return out;
}

bool check(int op, const Channels& c, double R, double a, double b, const Clip* clip, Plan& plan) {
  const auto n = static_cast<std::int64_t>(c.left.size());
  const bool S = isStereo(c);
  switch (op) {
  case kTrimSilence: {
    std::int64_t s = -1, e = -1;
    for (std::int64_t i = 0; i < n; ++i)
      if (peakOf(c, S, static_cast<std::size_t>(i)) > kSilence) {
        if (s < 0) s = i;
        e = i;
      }
    // Nothing rises above the threshold, so a trim would leave no sound.
    if (s < 0) return false;
    const std::int64_t pre = std::llround(kSilencePreSeconds * R);
    const std::int64_t post = std::llround(kSilencePostSeconds * R);
    // Keeps a short lead-in and a longer tail. At 48000 these are 96 and 960 frames, so sound from
    // 1000 to 5000 in a long enough sample keeps [904, 5961).
    plan.lo = s - std::min<std::int64_t>(pre, s);
    plan.hi = std::min<std::int64_t>(e + post + 1, n);
    // Both margins already reach the ends, so there is nothing to cut.
    if (s <= pre && e + post + 1 >= n) return false;
    return plan.hi - plan.lo >= kMinFrames;
  }
  case kDeleteRange:
    plan.lo = position(std::min(a, b), n);
    plan.hi = position(std::max(a, b), n);
    // Both the cut and what remains need 16 frames, which also keeps apply from dividing by an
    // empty length.
    return plan.hi - plan.lo >= kMinFrames && n - (plan.hi - plan.lo) >= kMinFrames;
  case kPaste: {
    if (!clip || clip->left.size() < 2) return false;
    plan.insert.left = resample(clip->left, clip->rate, R);
    const bool clipStereo = !clip->right.empty();
    if (S) {
      // A mono clip goes into both channels, so they grow by the same number of frames and stay
      // stereo.
      plan.insert.right = clipStereo ? resample(clip->right, clip->rate, R) : plan.insert.left;
    } else if (clipStereo) {
      const std::vector<float> r = resample(clip->right, clip->rate, R);
      auto& l = plan.insert.left;
      l.resize(std::min(l.size(), r.size()));
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = (l[i] + r[i]) * 0.5f;
    }
    plan.at = position(a, n);
    return true;
  }
  default:
    return true;
  }
}

void apply(int op, Channels& c, double R, double a, double b, const Plan& plan, double startMark, double endMark,
           Markers& markers) {
  const auto n = static_cast<std::int64_t>(c.left.size());
  const bool S = isStereo(c);
  std::vector<std::vector<float>*> chans{&c.left};
  if (S) chans.push_back(&c.right);
  switch (op) {
  case kNormalize: {
    float peak = 0.0f;
    for (const auto* ch : chans)
      for (float v : *ch) peak = std::max(peak, std::fabs(v));
    // Near-silent material is left alone, as the division would blow up noise or divide by zero.
    // One peak serves both channels, which preserves their balance.
    if (peak > kMinPeak)
      for (auto* ch : chans)
        for (float& v : *ch) v *= kNormalPeak / peak;
    break;
  }
  case kRemoveDc:
    for (auto* ch : chans) {
      if (ch->empty()) continue;
      // Summed in double so that long samples don't lose small values; each channel gets its own
      // mean.
      double sum = 0.0;
      for (float v : *ch) sum += v;
      const auto mean = static_cast<float>(sum / static_cast<double>(ch->size()));
      for (float& v : *ch) v -= mean;
    }
    break;
  case kFadeIn:
  case kFadeOut: {
    const std::int64_t F = std::min<std::int64_t>(n, std::llround(kFadeSeconds * R));
    // The ramp divides by F - 1, so it needs two frames to run from exactly 0 to 1.
    if (F < 2) break;
    // Fade-out walks the same ramp backwards from the last frame, which ends at gain 0.
    for (auto* ch : chans)
      for (std::int64_t i = 0; i < F; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(F - 1);
        (*ch)[static_cast<std::size_t>(op == kFadeIn ? i : n - 1 - i)] *= g;
      }
    break;
  }
  case kTrimRange: {
    std::int64_t lo = position(a, n), hi = position(b, n);
    if (lo > hi) std::swap(lo, hi);
    // check accepts this operation unseen, so ranges that are too short or cover everything are
    // turned away here.
    if (hi - lo < kMinFrames || (lo == 0 && hi >= n)) break;
    for (auto* ch : chans) keep(*ch, lo, hi);
    if (!S) c.right = c.left;
    break;
  }
  case kReverse:
    for (auto* ch : chans) std::reverse(ch->begin(), ch->end());
    break;
  case kTrimSilence: {
    for (auto* ch : chans) keep(*ch, plan.lo, plan.hi);
    if (!S) c.right = c.left;
    const double len = static_cast<double>(plan.hi - plan.lo);
    // Re-expresses a marker in the trimmed length. With n = 1000, lo = 100 and hi = 600, 0.35
    // becomes (350 - 100) / 500 = 0.5; markers in the removed parts clamp to an end.
    auto moved = [&](double m) { return std::clamp((static_cast<double>(n) * m - static_cast<double>(plan.lo)) / len, 0.0, 1.0); };
    markers = {true, moved(startMark), moved(endMark)};
    break;
  }
  case kGain: {
    const float g = static_cast<float>(std::pow(10.0, std::clamp(a, -kMaxGainDb, kMaxGainDb) / 20.0));
    for (auto* ch : chans)
      for (float& v : *ch) v *= g;
    break;
  }
  case kDeleteRange: {
    for (auto* ch : chans) ch->erase(ch->begin() + plan.lo, ch->begin() + plan.hi);
    if (!S) c.right.clear();
    // The start marker moves to the join: cutting 200 of 1000 frames at 300 gives 300 / 800 =
    // 0.375.
    markers = {true, static_cast<double>(plan.lo) / static_cast<double>(c.left.size()), 1.0};
    break;
  }
  case kPaste: {
    const auto& ins = plan.insert;
    c.left.insert(c.left.begin() + plan.at, ins.left.begin(), ins.left.end());
    if (S)
      c.right.insert(c.right.begin() + plan.at, ins.right.begin(), ins.right.end());
    else
      c.right.clear();
    const auto len = static_cast<double>(c.left.size());
    // The markers enclose the pasted frames, measured against the length after insertion.
    markers = {true, static_cast<double>(plan.at) / len, static_cast<double>(plan.at + static_cast<std::int64_t>(ins.left.size())) / len};
    break;
  }
  default:
    break;
  }
}

} // namespace vxnode::smpedit
