// Effects on a chain that has gone to sleep in a rest: the next hit comes
// through exactly as on a running chain, the host giving idle ticks between
// blocks as it does while playing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/FxSignals.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;

void set(OfflineRender& r, int index, double value) { r.plug().GetParam(index)->Set(value); }

struct Level {
  double rmsDb, peakDb;
};

Level levelOf(const StereoBuffer& b, double from, double len) {
  const auto a = static_cast<std::size_t>(from * kRate);
  const auto e = static_cast<std::size_t>((from + len) * kRate);
  return {fxtest::db(testsupport::rms(b.left, a, e)), fxtest::db(testsupport::peak(b.left, a, e))};
}

// A short loud note at `at` seconds: on for 0.15 s, then a 20 ms release.
// One saw: its level and peak do not depend on where its phase starts.
void hit(OfflineRender& r, double at) {
  r.noteOn(static_cast<std::int64_t>(at * kRate), 48, 127);
  r.noteOff(static_cast<std::int64_t>((at + 0.15) * kRate), 48);
}

// Each effect is set so that what it does changes the level: a glide from
// the dry signal shows as a louder hit.
// A first hit wakes the chain and a second, 0.2 s after it ended, finds it
// running; hits after 1.2 s and 30 s of rest, when the chain has slept,
// match that second hit: level within 0.1 dB, peak within 0.3 dB (a saw's
// peak moves that much with where its samples fall).
TEST(FxWake, AHitAfterARestSoundsAsOnARunningChain) {
  struct Case {
    const char* what;
    std::function<void(OfflineRender&)> setup;
  };
  const Case cases[] = {
      {"limiter at -12 dB", [](OfflineRender& r) { set(r, 459, 1.0); set(r, 460, -12.0); }},
      {"compressor",
       [](OfflineRender& r) {
         set(r, 1358, 1.0); // Master→Comp
         set(r, 17, 1.0);   // Comp Amount
         set(r, 179, -30.0);
         set(r, 180, 0.1); // fast attack: the first milliseconds tell
         set(r, 181, 5.0); // and a release that is over before the next hit
       }},
      {"bitcrusher",
       [](OfflineRender& r) {
         set(r, 1364, 1.0); // Master→Bitcrush
         set(r, 249, 1.0);   // Crush Mix
         set(r, 248, 0.6);   // Bit Crush
         set(r, 691, 100.0); // Crush Filter Hz: the wet far quieter than the dry
       }},
      {"wah",
       [](OfflineRender& r) {
         set(r, 1368, 1.0);  // Master→Wah
         set(r, 1135, 100.0); // Wah Mix
         set(r, 1140, 5.0);   // Wah Release: settled before the next hit
       }},
      {"filter effect",
       [](OfflineRender& r) {
         set(r, 1370, 1.0);   // Master→Filter FX
         set(r, 1204, 100.0); // Filter FX Mix
         set(r, 1206, 60.0); // Filter FX Cutoff: under the note, the wet far quieter
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OfflineRender r(kRate, 64);
    r.idleTickEachBlock();
    set(r, 310, 0.0); // Uni Drift: every hit alike
    set(r, 6, 20.0);  // Amp Release
    set(r, 66, 6.0);  // OSC1 Level: a peak near -8 dBFS, loud enough to work the dynamics
    c.setup(r);
    const double times[] = {0.0, 0.4, 1.6, 32.0};
    for (double t : times) hit(r, t);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(32.3 * kRate));
    const Level running = levelOf(out, times[1], 0.2);
    for (double t : {times[2], times[3]}) {
      SCOPED_TRACE(testing::Message() << "hit at " << t << " s");
      const Level later = levelOf(out, t, 0.2);
      std::printf("%s, hit at %.2f s: level %+.2f dB, peak %+.2f dB against the running chain's\n", c.what, t,
                  later.rmsDb - running.rmsDb, later.peakDb - running.peakDb);
      EXPECT_NEAR(later.rmsDb, running.rmsDb, 0.1);
      EXPECT_NEAR(later.peakDb, running.peakDb, 0.3);
    }
  }
}

} // namespace
