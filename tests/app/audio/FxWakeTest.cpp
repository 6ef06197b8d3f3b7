// Effects on a chain that has gone to sleep in a rest: the next hit comes
// through exactly as on a running chain, the host giving idle ticks between
// blocks as it does while playing, whether the synth or the sampler plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/FxSignals.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/Sf2Builder.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
constexpr int kKey = 48;
// A hit: on for 0.15 s, then a 20 ms release.
constexpr double kHitOn = 0.15, kHitLength = 0.17;

void set(OfflineRender& r, int index, double value) { r.plug().GetParam(index)->Set(value); }

struct Level {
  double rmsDb, peakDb;
};

Level levelOf(const StereoBuffer& b, double from, double len) {
  const auto a = static_cast<std::size_t>(from * kRate);
  const auto e = static_cast<std::size_t>((from + len) * kRate);
  return {fxtest::db(testsupport::rms(b.left, a, e)), fxtest::db(testsupport::peak(b.left, a, e))};
}

void hit(OfflineRender& r, double at) {
  r.noteOn(static_cast<std::int64_t>(at * kRate), kKey, 127);
  r.noteOff(static_cast<std::int64_t>((at + kHitOn) * kRate), kKey);
}

// The synth plays one saw: its level and peak do not depend on where its
// phase starts. Loud, a peak near -8 dBFS, to work the dynamics.
void synthSource(OfflineRender& r, const std::string&) {
  set(r, 310, 0.0); // Uni Drift: every hit alike
  set(r, 6, 20.0);  // Amp Release
  set(r, 66, 6.0);  // OSC1 Level
}

// The sampler plays a saw of the key's pitch at -6 dBFS, rooted at the key,
// that ends in a short fade as the note does; the oscillators are off.
void samplerSource(OfflineRender& r, const std::string& dir) {
  const double hz = 440.0 * std::pow(2.0, (kKey - 69) / 12.0);
  std::vector<float> saw(static_cast<std::size_t>(kHitLength * kRate));
  const std::size_t fade = static_cast<std::size_t>(0.02 * kRate);
  for (std::size_t i = 0; i < saw.size(); ++i) {
    const double ph = std::fmod(hz * static_cast<double>(i) / kRate, 1.0);
    const double g = i + fade >= saw.size() ? static_cast<double>(saw.size() - i) / static_cast<double>(fade) : 1.0;
    saw[i] = static_cast<float>(0.5 * (2.0 * ph - 1.0) * g);
  }
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) set(r, p, 0.0);
  ASSERT_TRUE(r.plug().loadSamplerFromWav(testsupport::writeWav(dir + "/saw.wav", saw, {}, kKey), false));
  set(r, kSamplerOn, 1.0);
}

// A SoundFont of one looped saw rooted at the key, loaded as a musician's
// bank is, the sampler then switched on.
void sf2Source(OfflineRender& r, const std::string& dir) {
  testsupport::Sf2Builder s;
  const int period = 367; // 130.8 Hz at 48 kHz
  for (int i = 0; i < period * 40; ++i)
    s.points.push_back(static_cast<std::int16_t>(std::lround(16000.0 * (2.0 * (i % period) / period - 1.0))));
  const auto end = static_cast<std::uint32_t>(s.points.size());
  s.samples = {{"Saw", 0, end, end - 11 * period, end - period, 48000, kKey, 0, 0, 1}};
  s.instruments = {{"Saw", {{{54, 1}, {38, -8000}, {53, 0}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  const auto bytes = s.bytes();
  std::ofstream(dir + "/saw.sf2", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) set(r, p, 0.0);
  ASSERT_GT(r.plug().loadSf2(dir + "/saw.sf2", true, -1, 255, 0), 0) << r.plug().sampler().samplerLastError();
  set(r, kSamplerOn, 1.0);
}

// Each effect is set so that what it does changes the level: a glide from
// the dry signal shows as a louder hit.
struct Effect {
  const char* what;
  std::function<void(OfflineRender&)> setup;
  // A compressor's 89 ms release is still at work 0.05 s after a hit: its
  // hits are compared from this rest on.
  double shortestRest = 0.0;
};

const std::vector<Effect>& effects() {
  static const std::vector<Effect> all = {
      {"limiter at -12 dB", [](OfflineRender& r) { set(r, 459, 1.0); set(r, 460, -12.0); }},
      {"compressor at its defaults", [](OfflineRender& r) { set(r, 1358, 1.0); set(r, 17, 1.0); }, 0.7},
      {"sampler's filter effect",
       [](OfflineRender& r) { set(r, 1212, 1.0); set(r, 1204, 100.0); set(r, 1206, 60.0); }},
      {"sampler's compressor at its defaults", [](OfflineRender& r) { set(r, 811, 1.0); set(r, 17, 1.0); }, 0.7},
      {"compressor at its defaults, true-peak detection",
       [](OfflineRender& r) { set(r, 1358, 1.0); set(r, 17, 1.0); set(r, 435, 2.0); }, 0.7},
      {"compressor, fast",
       [](OfflineRender& r) {
         set(r, 1358, 1.0); // Master→Comp
         set(r, 17, 1.0);   // Comp Amount
         set(r, 179, -30.0);
         set(r, 180, 0.1); // fast attack: the first milliseconds tell
         set(r, 181, 5.0); // and a release that is over before the next hit
       }},
      {"bitcrusher",
       [](OfflineRender& r) {
         set(r, 1364, 1.0);  // Master→Bitcrush
         set(r, 249, 1.0);   // Crush Mix
         set(r, 248, 0.6);   // Bit Crush
         set(r, 691, 100.0); // Crush Filter Hz: the wet far quieter than the dry
       }},
      {"wah",
       [](OfflineRender& r) {
         set(r, 1368, 1.0);   // Master→Wah
         set(r, 1135, 100.0); // Wah Mix
         set(r, 1140, 5.0);   // Wah Release: settled before the next hit
       }},
      {"gate",
       [](OfflineRender& r) {
         set(r, 1369, 1.0);   // Master→Gate
         set(r, 1144, 100.0); // Gate Mix
         set(r, 1145, -20.0); // Gate Threshold
       }},
      {"distortion",
       [](OfflineRender& r) {
         set(r, 1357, 1.0); // Master→Dist
         set(r, 15, 0.8);   // Tesla Dist
         set(r, 245, 1.0);  // Dist Mix
       }},
      {"filter effect",
       [](OfflineRender& r) {
         set(r, 1370, 1.0);   // Master→Filter FX
         set(r, 1204, 100.0); // Filter FX Mix
         set(r, 1206, 60.0);  // Filter FX Cutoff: under the note, the wet far quieter
       }},
  };
  return all;
}

// A first hit wakes the chain and a second, 0.23 s after it ended, finds it
// running; hits after rests of 0.05 s to 30 s, when the chain may have
// slept, match that second hit within 0.1 dB in level. Every hit starts on a
// block's first frame, where a sleeping chain meets the hit's first sample.
// A sample plays alike each time: its peak matches within 0.1 dB; the
// synth's saw starts where its phase lies, and through the resonant effects
// hits on a running chain already differ up to 0.8 dB in peak.
TEST(FxWake, AHitAfterARestSoundsAsOnARunningChain) {
  struct Source {
    const char* what;
    void (*setup)(OfflineRender&, const std::string&);
    double peakTolerance;
  };
  const Source sources[] = {{"synth", synthSource, 0.8}, {"sampler", samplerSource, 0.1}, {"soundfont", sf2Source, 0.1}};
  const double rests[] = {0.05, 0.75, 1.5, 3.0, 30.0};
  const auto onBlock = [](double t) { return std::round(t * kRate / 64.0) * 64.0 / kRate; };
  for (const Source& s : sources) {
    for (const Effect& e : effects()) {
      SCOPED_TRACE(testing::Message() << s.what << ", " << e.what);
      testsupport::TempDir dir;
      OfflineRender r(kRate, 64);
      r.idleTickEvery(960); // every 20 ms, as the host ticks
      s.setup(r, dir.path());
      e.setup(r);
      std::vector<double> times = {0.0, onBlock(kHitLength + 0.23)};
      for (double rest : rests) times.push_back(onBlock(times.back() + kHitLength + rest));
      for (double t : times) hit(r, t);
      const StereoBuffer out = r.render(static_cast<std::int64_t>((times.back() + 0.3) * kRate));
      const Level running = levelOf(out, times[1], 0.2);
      ASSERT_GT(running.rmsDb, -60.0);
      for (std::size_t i = 0; i < std::size(rests); ++i) {
        if (rests[i] < e.shortestRest) continue;
        SCOPED_TRACE(testing::Message() << "after " << rests[i] << " s of rest");
        const Level later = levelOf(out, times[i + 2], 0.2);
        std::printf("%s, %s, after %.2f s: level %+.2f dB, peak %+.2f dB against the running chain's\n", s.what,
                    e.what, rests[i], later.rmsDb - running.rmsDb, later.peakDb - running.peakDb);
        EXPECT_NEAR(later.rmsDb, running.rmsDb, 0.1);
        EXPECT_NEAR(later.peakDb, running.peakDb, s.peakTolerance);
      }
    }
  }
}

// The modulated effects keep a clock (an LFO, a carrier) or glide their mix.
// A first hit after a rest, when the chain and then the whole engine may have
// slept, is compared with the same hit on a chain that a bed far below
// hearing (a held note near -90 dBFS, another key) keeps running: the two
// renders differ only by whether the chain slept. Each effect is set so that
// a clock out of place or a mix gliding in shows in 10 ms level windows.
int paramIndex(Corvalith& plug, const char* name) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0) return i;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}
void set(OfflineRender& r, const char* name, double value) { set(r, paramIndex(r.plug(), name), value); }

TEST(FxWake, ModulatedEffectsWakeWithTheirClockAndMixWhereARunningChainHasThem) {
  struct Modulated {
    const char* what;
    std::function<void(OfflineRender&)> setup;
    // The chorus refills its lines before its wet path opens and fades the
    // mix in from 0: its woken hit matches the running chain's from here on.
    double comparedFrom = 0.0;
  };
  const Modulated effects[] = {
      {"stereo tool", [](OfflineRender& r) { set(r, "StTool Mix", 1.0); set(r, "StTool Mid", 0.3); }},
      {"flanger",
       [](OfflineRender& r) {
         set(r, "Master→Flanger", 1.0);
         set(r, "Flanger Mix", 1.0);
         set(r, "Flanger Depth", 0.8);
         set(r, "Flanger FB", 0.7);
       }},
      {"chorus",
       [](OfflineRender& r) {
         set(r, "Master→Chorus", 1.0);
         set(r, "Chorus Mix", 1.0);
         set(r, "Chorus Depth", 0.6);
       },
       0.3},
      {"phaser",
       [](OfflineRender& r) {
         set(r, "Master→Phaser", 1.0);
         set(r, "Phaser Mix", 1.0);
         set(r, "Phaser Depth", 1.0);
         set(r, "Phaser FB", 0.7);
       }},
      {"tremolo",
       [](OfflineRender& r) {
         set(r, "Master→Trem", 1.0);
         set(r, "Tremolo Mix", 100.0);
         set(r, "Tremolo Depth", 100.0);
       }},
      {"ring modulator at 23 Hz",
       [](OfflineRender& r) {
         set(r, "Master→RingMod", 1.0);
         set(r, "Ring Mix", 1.0);
         set(r, "Ring Freq", 23.0);
       }},
  };
  // The soundfont plays the hits and, at velocity 1 on another key, the
  // bed: the hits sound alike in both renders to the bit. (A synth bed
  // would take the hit's voice and its phases with it.)
  struct Source {
    const char* what;
    void (*setup)(OfflineRender&, const std::string&);
  };
  const Source sources[] = {{"soundfont", sf2Source}};
  constexpr int kBedKey = 84;
  constexpr double kHeld = 0.5, kWindow = 0.01;
  const double rests[] = {0.5, 3.0, 12.0};
  const auto onBlock = [](double t) { return std::round(t * kRate / 64.0) * 64.0 / kRate; };
  std::vector<double> times = {0.0};
  for (double rest : rests) times.push_back(onBlock(times.back() + kHeld + rest));
  const auto end = static_cast<std::int64_t>((times.back() + kHeld + 0.1) * kRate);
  for (const Source& s : sources) {
    for (const Modulated& e : effects) {
      SCOPED_TRACE(testing::Message() << s.what << ", " << e.what);
      auto play = [&](bool bed) {
        testsupport::TempDir dir;
        OfflineRender r(kRate, 64);
        r.idleTickEvery(960);
        s.setup(r, dir.path());
        e.setup(r);
        if (bed) r.noteOn(0, kBedKey, 1);
        for (double t : times) {
          r.noteOn(static_cast<std::int64_t>(t * kRate), kKey, 127);
          r.noteOff(static_cast<std::int64_t>((t + kHeld) * kRate), kKey);
        }
        return r.render(end);
      };
      const StereoBuffer slept = play(false), running = play(true);
      // The bed alone, between two hits: quiet enough to change no level,
      // loud enough to keep the chain awake.
      const double bedDb = fxtest::db(testsupport::rms(running.left, static_cast<std::size_t>((times[3] - 1.0) * kRate),
                                                        static_cast<std::size_t>((times[3] - 0.5) * kRate)));
      EXPECT_GT(bedDb, -110.0);
      EXPECT_LT(bedDb, -75.0);
      for (std::size_t h = 0; h < times.size(); ++h) {
        SCOPED_TRACE(testing::Message() << (h == 0 ? 0.0 : rests[h - 1]) << " s of rest before the hit");
        double worst = 0.0;
        for (double t = e.comparedFrom; t + kWindow <= kHeld; t += kWindow) {
          const Level a = levelOf(slept, times[h] + t, kWindow), b = levelOf(running, times[h] + t, kWindow);
          if (b.rmsDb < -60.0) continue;
          if (std::fabs(a.rmsDb - b.rmsDb) > std::fabs(worst)) worst = a.rmsDb - b.rmsDb;
        }
        const Level whole = levelOf(slept, times[h] + e.comparedFrom, kHeld - e.comparedFrom);
        const Level ref = levelOf(running, times[h] + e.comparedFrom, kHeld - e.comparedFrom);
        std::printf("%s, %s, hit %zu: level %+.2f dB, worst 10 ms window %+.2f dB against the running chain (bed %.1f dBFS)\n",
                    s.what, e.what, h, whole.rmsDb - ref.rmsDb, worst, bedDb);
        EXPECT_NEAR(whole.rmsDb, ref.rmsDb, 0.1);
        EXPECT_NEAR(worst, 0.0, 0.3);
      }
    }
  }
}

} // namespace
