// The X-Morph position: by hand (and modulation) or running by itself over a
// length in bars or seconds, looping, once, backwards or back and forth.
#include <algorithm>
#include <cmath>

#include "engine/arp/ArpEngine.h"
#include "engine/core/TestParams.h"
#include "framework/plugin/IPlugConstants.h"

namespace vxnode {

namespace {
// One table serves both units: with sync on an entry counts bars, with sync off the same number
// counts seconds.
constexpr double kLengthBars[8] = {0.25, 0.5, 1, 2, 4, 8, 16, 32};
constexpr double kBeatsPerBar = 4.0;
constexpr int kSongSelect = 4, kStepStrum = 5;
} // namespace

void xmUpdate(ArpXMorph& xm, int n, const ArpContext& ctx, int playCount1, int playCount2) {
  const ArpHost& host = ctx.host;
  TestParams& tp = ctx.params;
  const int target = static_cast<int>(host.param(arpid::kXmTarget));
  xm.target = target;
  if (target <= 0) {
    xm.active = 0;
    xm.lastTarget = 0;
    tp.xmShownPos.store(-1.0f, std::memory_order_relaxed);
    tp.xmShownStep.store(-1, std::memory_order_relaxed);
    return;
  }
  const double v = host.modulated(arpid::kXmPosition, arpid::kXmDest);
  const int motion = static_cast<int>(host.param(arpid::kXmMotion));
  const bool playing = playCount1 > 0 || playCount2 > 0;
  // A new motion, a new target or the start of playback restarts the run. Switching the target off
  // clears lastTarget, so switching it on again also starts from zero.
  if (motion != xm.lastMotion || target != xm.lastTarget || (playing && !xm.wasPlaying)) xm.phase = 0.0;
  xm.wasPlaying = playing ? 1 : 0;
  xm.lastMotion = motion;
  xm.lastTarget = target;
  double p;
  if (motion <= 0) {
    p = v;
  } else {
    double len = kLengthBars[std::clamp(static_cast<int>(host.param(arpid::kXmLength)), 0, 7)];
    if (host.param(arpid::kXmSync) >= 0.5) {
      double bpm = host.param(kArpIds[0].syncId) >= 0.5 ? ctx.hostTempo : host.param(kArpIds[0].tempoId);
      // Written as a negated test so that a NaN tempo falls back to the default too.
      if (!(bpm > 1.0)) bpm = iplug::kDefaultTempo;
      // Bars become seconds here: one bar at 120 bpm is 1 * 4 * 60 / 120 = 2 s.
      len = len * kBeatsPerBar * 60.0 / bpm;
    }
    // The phase counts whole lengths and is not wrapped, because the one-shot motions need to see
    // that it has passed 1 in order to hold their end position.
    if (playing && ctx.sampleRate > 0.0) xm.phase += n / std::max(len * ctx.sampleRate, 1.0);
    const double D = xm.phase;
    const double f = D - std::floor(D);
    switch (motion) {
    case 1: p = f; break;
    case 2: p = std::min(D, 1.0); break;
    case 3: p = 1.0 - std::min(D, 1.0); break;
    case 4: p = 1.0 - f; break;
    default: {
      // Back and forth folds a period of two lengths: a phase of 3.25 gives t = 1.25 and so p =
      // 0.75, on the way back.
      const double t = D - 2.0 * std::floor(D / 2.0);
      p = t < 1.0 ? t : 2.0 - t;
    }
    }
  }
  // NaN is replaced first, since clamp would let it through.
  p = std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 1.0);
  xm.pos = p;
  xm.patternA = static_cast<int>(host.param(arpid::kXmA));
  xm.patternB = static_cast<int>(host.param(arpid::kXmB));
  xm.arp = static_cast<int>(host.param(arpid::kXmArp));
  xm.active = 1;
  tp.xmShownPos.store(static_cast<float>(p), std::memory_order_relaxed);
  // The shown step is left as it stands for this target; the other targets clear it to -1.
  if (target == kStepStrum) return;
  tp.xmShownStep.store(-1, std::memory_order_relaxed);
  if (target != kSongSelect) return;
  for (int a = 0; a < 2; ++a) {
    if (!xm.aimsAt(a)) continue;
    TestParams::ArpBankState& b = tp.arpBank[a];
    int songs[TestParams::kArpSongs];
    int c = 0;
    for (int s = 0; s < TestParams::kArpSongs; ++s)
      if (b.songs[s].len > 0) songs[c++] = s;
    if (c == 0) continue;
    // Only songs with content are spread over the position: with three of them, 0.6 gives 1.2,
    // which rounds to the second.
    const int j = std::clamp(static_cast<int>(std::lround(p * (c - 1))), 0, c - 1);
    if (b.selSong != songs[j]) b.selSong = songs[j];
  }
}

} // namespace vxnode
