// The time-based effects heard through the instrument: MIDI and parameters
// in, the rendered output measured. The default patch plays into the OSC1
// chain, with the slot under test switched on for OSC1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/fx/FxChain.h"
#include "engine/mirror/MirrorRows.h"
#include "framework/plugin/IParam.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;
constexpr double kRate = 48000.0;

int paramIndex(Corvalith& plug, const char* name) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0) return i;
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}
void set(OfflineRender& r, const char* name, double value) { r.plug().GetParam(paramIndex(r.plug(), name))->Set(value); }

// Switches a slot on for OSC1 only; the pitch drift is held for exact pitch.
void route(OfflineRender& r, int slot) {
  for (const auto& row : vxnode::mirror::fxSlotSwitchRows()) {
    if (row.slot != slot) continue;
    r.plug().GetParam(row.on)->Set(1.0);
    r.plug().GetParam(row.toMaster)->Set(0.0);
    r.plug().GetParam(row.src[0])->Set(1.0);
  }
  set(r, "Uni Drift", 0.0);
}

std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// Level in 10 ms windows.
std::vector<double> envelope(const std::vector<float>& x, std::size_t from, std::size_t to, std::size_t win = 480) {
  std::vector<double> e;
  for (std::size_t i = from; i + win <= to; i += win) e.push_back(testsupport::rms(x, i, i + win));
  return e;
}

// Frequency (Hz) of the strongest periodic movement of an envelope sampled
// every `step` seconds, searched in lo..hi.
double modulationRate(const std::vector<double>& env, double step, double lo, double hi) {
  double mean = 0.0;
  for (double v : env) mean += v;
  mean /= static_cast<double>(env.size());
  double best = lo, bestPower = -1.0;
  for (double f = lo; f <= hi; f += 0.01) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < env.size(); ++i) {
      const double w = 2.0 * M_PI * f * static_cast<double>(i) * step;
      re += (env[i] - mean) * std::cos(w);
      im += (env[i] - mean) * std::sin(w);
    }
    if (re * re + im * im > bestPower) {
      bestPower = re * re + im * im;
      best = f;
    }
  }
  return best;
}

// The lag (in lo..hi) at which b best matches a.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long lo, long hi, std::size_t from, std::size_t len) {
  long best = lo;
  double bestDot = -1e300;
  for (long lag = lo; lag <= hi; ++lag) {
    double dot = 0.0;
    for (std::size_t i = from; i < from + len; ++i) dot += static_cast<double>(a[i]) * b[i + static_cast<std::size_t>(lag)];
    if (dot > bestDot) {
      bestDot = dot;
      best = lag;
    }
  }
  return best;
}

StereoBuffer shortNote(OfflineRender& r, double seconds) {
  r.noteOn(0, 69);
  r.noteOff(static_cast<std::int64_t>(frames(0.05)), 69);
  return r.render(static_cast<std::int64_t>(frames(seconds)));
}

// The echo of a short note arrives at the set time to the sample, free and
// synced to the beat (at the default 120 beats per minute).
TEST(TimeFxSound, DelayEchoArrivesOnTimeAndOnTheBeat) {
  struct Case {
    double ms;
    int sync;
    long expected;
  };
  for (const Case c : {Case{300.0, 0, 14400}, Case{1000.0, 0, 48000}, Case{300.0, 2, 24000}}) {
    OfflineRender dry;
    route(dry, vxnode::FxChain::kSlotDelay);
    const StereoBuffer reference = shortNote(dry, 0.2);
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotDelay);
    set(r, "Pi Delay", 1.0);
    set(r, "Delay Time", c.ms);
    set(r, "Delay Sync", c.sync);
    set(r, "Delay Feedback", 0.0);
    const StereoBuffer out = shortNote(r, static_cast<double>(c.expected) / kRate + 0.3);
    EXPECT_EQ(bestLag(reference.left, out.left, c.expected - 40, c.expected + 40, 0, frames(0.1)), c.expected)
        << c.ms << " ms, sync " << c.sync;
  }
}

// "Delay Onset Delay" holds the delay's input back from the note on: the
// input closes within 1 ms of the note (the fall that avoids a click) and
// opens the set time after the note, rising over 5 ms. A fully wet delay of
// 1 s plays nothing in its first second, so the output is the withheld dry
// alone: out = (1 - gain) x, and the gain is read off against the dry note.
// The note starts inside a host block, as a played note does.
TEST(TimeFxSound, OnsetDelayHoldsTheEffectBackFromTheNote) {
  constexpr std::int64_t kNote = 64 * 20 + 20;
  const auto play = [](double mix) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotDelay);
    set(r, "Pi Delay", mix);
    set(r, "Delay Time", 1000.0);
    set(r, "Delay Sync", 0.0);
    set(r, "Delay Feedback", 0.0);
    set(r, "Delay Onset Delay", 100.0);
    r.noteOn(kNote, 69);
    return r.render(kNote + static_cast<std::int64_t>(frames(0.2))).left;
  };
  const std::vector<float> dry = play(0.0), out = play(1.0);
  float peak = 0.0f;
  for (float v : dry) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 0.01f);
  const auto gain = [&](std::size_t i) { return 1.0 - static_cast<double>(out[i]) / dry[i]; };
  const auto loud = [&](std::size_t i) { return std::fabs(dry[i]) > 0.02f * peak; };
  const std::size_t note = static_cast<std::size_t>(kNote);
  double heldOpen = 0.0; // the largest gain from 1 ms after the note to the set time
  for (std::size_t i = note + 48; i < note + frames(0.1); ++i)
    if (loud(i)) heldOpen = std::max(heldOpen, gain(i));
  EXPECT_LT(heldOpen, 0.05) << "the effect still hears the note after the 1 ms fall";
  std::size_t opened = 0; // the first frame past the half of the 5 ms rise
  for (std::size_t i = note + frames(0.05); i < out.size() && opened == 0; ++i)
    if (loud(i) && gain(i) > 0.5) opened = i;
  const double openedMs = 1000.0 * static_cast<double>(opened - note) / kRate;
  EXPECT_NEAR(openedMs, 102.5, 0.2) << "100 ms, then half the 5 ms rise";
}

// Decay time from the backward-integrated energy of a tail (the -5 to
// -35 dB fall, doubled), which is smooth where the level itself beats.
double schroederT60(const std::vector<float>& x, std::size_t from) {
  std::vector<double> edc(x.size() - from);
  double acc = 0.0;
  for (std::size_t i = x.size(); i-- > from;) {
    acc += static_cast<double>(x[i]) * x[i];
    edc[i - from] = acc;
  }
  const double top = edc.front();
  std::size_t i5 = 0, i35 = 0;
  for (std::size_t i = 0; i < edc.size(); ++i) {
    const double db = 10.0 * std::log10(edc[i] / top + 1e-300);
    if (i5 == 0 && db < -5.0) i5 = i;
    if (i35 == 0 && db < -35.0) i35 = i;
  }
  return 2.0 * static_cast<double>(i35 - i5) / kRate;
}

// The reverb's decay time follows "Rev Size" (2^(12 size - 6) s) within 20 %.
TEST(TimeFxSound, ReverbDecayFollowsItsSize) {
  for (const double size : {0.5, 0.6}) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotReverb);
    set(r, "Fib Reverb", 1.0);
    set(r, "Rev Size", size);
    set(r, "Rev Damp", 0.0);
    const double t60 = std::exp2(12.0 * size - 6.0);
    const StereoBuffer out = shortNote(r, 0.5 + 2.0 * t60);
    EXPECT_NEAR(schroederT60(out.left, frames(0.5)), t60, 0.2 * t60) << "size " << size;
  }
}

struct Modulated {
  int slot;
  const char* mix;
  const char* rate;
  const char* depth;
  double depthValue;
};

// Normalised autocorrelation of an envelope at a lag in seconds.
double periodicity(const std::vector<double>& env, double step, double seconds) {
  const auto lag = static_cast<std::size_t>(std::lround(seconds / step));
  double mean = 0.0;
  for (double v : env) mean += v;
  mean /= static_cast<double>(env.size());
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i + lag < env.size(); ++i) {
    num += (env[i] - mean) * (env[i + lag] - mean);
    den += (env[i] - mean) * (env[i] - mean);
  }
  return den > 0.0 ? num / den : 0.0;
}

// Chorus, flanger and phaser move the sound at their LFO rate: the level of
// a held note moves, and it repeats itself after one LFO period but not
// after a period of the other rate.
TEST(TimeFxSound, ModulationEffectsMoveAtTheirRate) {
  for (const Modulated m : {Modulated{vxnode::FxChain::kSlotChorus, "Chorus Mix", "Chorus Rate", "Chorus Depth", 0.6},
                            Modulated{vxnode::FxChain::kSlotFlanger, "Flanger Mix", "Flanger Rate", "Flanger Depth", 0.8},
                            Modulated{vxnode::FxChain::kSlotPhaser, "Phaser Mix", "Phaser Rate", "Phaser Depth", 0.8}}) {
    for (const double rate : {0.7, 1.1}) {
      OfflineRender r;
      route(r, m.slot);
      set(r, m.mix, 1.0);
      set(r, m.depth, m.depthValue);
      set(r, m.rate, rate);
      r.noteOn(0, 57);
      const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(7.0)));
      const auto env = envelope(out.left, frames(1.0), out.size());
      double lo = 1e9, hi = 0.0;
      for (double v : env) lo = std::min(lo, v), hi = std::max(hi, v);
      EXPECT_GT(hi / lo, 1.05) << m.mix << " does not move the sound";
      const double other = rate == 0.7 ? 1.1 : 0.7;
      EXPECT_GT(periodicity(env, 0.01, 1.0 / rate), 0.8) << m.mix << " at " << rate << " Hz";
      EXPECT_LT(periodicity(env, 0.01, 1.0 / other), 0.6) << m.mix << " at " << rate << " Hz";
    }
  }
}

// The rotary's rotors spin at their speeds: a high note sits in the horn
// band (5.8 Hz by default), a low one in the drum band (0.7 Hz).
TEST(TimeFxSound, RotaryRotorsTurnAtTheirSpeeds) {
  struct Case {
    int note;
    double hz;
  };
  for (const Case c : {Case{103, 5.8}, Case{36, 0.7}}) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotPhaser);
    set(r, "Rotary Mix", 100.0);
    r.noteOn(0, c.note);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(9.0)));
    const double f = modulationRate(envelope(out.left, frames(1.0), out.size()), 0.01, 0.3, 8.0);
    EXPECT_NEAR(f, c.hz, 0.1 * c.hz) << "note " << c.note;
  }
}

// Ring modulation of A 440 by a 100 Hz carrier: 340 and 540 Hz sound, 440 Hz
// is gone.
TEST(TimeFxSound, RingModulatorMakesSumAndDifference) {
  OfflineRender r;
  route(r, vxnode::FxChain::kSlotRing);
  set(r, "Ring Mix", 1.0);
  set(r, "Ring Freq", 100.0);
  r.noteOn(0, 69);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.0)));
  const double carrier = testsupport::toneAmplitude(out.left, kRate, 440.0, frames(0.5), frames(0.4));
  const double diff = testsupport::toneAmplitude(out.left, kRate, 340.0, frames(0.5), frames(0.4));
  const double sum = testsupport::toneAmplitude(out.left, kRate, 540.0, frames(0.5), frames(0.4));
  EXPECT_GT(diff, 20.0 * carrier);
  EXPECT_GT(sum, 20.0 * carrier);
}

// "Tremolo Depth" sets how deep the level dips.
TEST(TimeFxSound, TremoloDepthAsSet) {
  for (const double depth : {30.0, 80.0}) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotTremolo);
    set(r, "Tremolo Mix", 100.0);
    set(r, "Tremolo Depth", depth);
    set(r, "Tremolo Rate", 2.0);
    r.noteOn(0, 69);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(3.0)));
    const auto env = envelope(out.left, frames(1.0), out.size(), 240);
    const auto [lo, hi] = std::minmax_element(env.begin(), env.end());
    EXPECT_NEAR(*lo / *hi, 1.0 - depth / 100.0, 0.05) << depth;
  }
}

// With "Tremolo Retrig" on, a phrase that starts later (inside a host block)
// starts the tremolo's LFO afresh: a square tremolo at 2 Hz turns down a
// quarter second after the note. Free running it turns where its LFO, set
// going by the first phrase, happens to be. The gain is read off against the
// same notes without the tremolo.
TEST(TimeFxSound, TremoloRetrigRestartsItsLfoAtTheNote) {
  constexpr std::int64_t kSecond = 48000 * 7 / 10 + 17;
  const auto play = [](double mix, bool retrig) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotTremolo);
    set(r, "Tremolo Mix", mix);
    set(r, "Tremolo Depth", 100.0);
    set(r, "Tremolo Rate", 2.0);
    set(r, "Tremolo Shape", 2.0); // Square
    set(r, "Tremolo Retrig", retrig ? 1.0 : 0.0);
    r.noteOn(0, 69);
    r.noteOff(static_cast<std::int64_t>(frames(0.2)), 69);
    r.noteOn(kSecond, 69);
    return r.render(kSecond + static_cast<std::int64_t>(frames(0.5))).left;
  };
  const std::vector<float> dry = play(0.0, false);
  for (const bool retrig : {true, false}) {
    SCOPED_TRACE(retrig ? "retrig" : "free running");
    const std::vector<float> out = play(100.0, retrig);
    const auto from = static_cast<std::size_t>(kSecond) + frames(0.01);
    // Gain per 5 ms window after the second note, then the first window that
    // has turned down.
    std::size_t turned = 0;
    for (std::size_t i = from; i + 240 <= out.size() && turned == 0; i += 240)
      if (testsupport::rms(out, i, i + 240) < 0.5 * testsupport::rms(dry, i, i + 240)) turned = i;
    ASSERT_GT(turned, 0u);
    const double ms = 1000.0 * static_cast<double>(turned - static_cast<std::size_t>(kSecond)) / kRate;
    if (retrig)
      EXPECT_NEAR(ms, 250.0, 6.0) << "a quarter second after the note";
    else
      EXPECT_LT(ms, 200.0) << "the free LFO is mid-cycle at the note";
  }
}

// "Tremolo Vibrato" at 100 cents bends the default patch's pitch through the
// effect chain by 100 cents each way, even with the tremolo's mix at 0.
TEST(TimeFxSound, TremoloVibratoBendsThePitchOfTheDefaultPatch) {
  OfflineRender r;
  route(r, vxnode::FxChain::kSlotTremolo);
  set(r, "Tremolo Vibrato", 100.0);
  r.noteOn(0, 69);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(2.0)));
  const auto [lo, hi] = testsupport::pitchRangeCents(out.left, kRate, frames(1.0), out.size(), 440.0);
  EXPECT_GT(hi - lo, 170.0) << lo << " .. " << hi << " cents";
  EXPECT_LT(hi - lo, 230.0) << lo << " .. " << hi << " cents";
}

// A frozen granular effect keeps sounding after the note and its release.
TEST(TimeFxSound, FrozenGranularKeepsSounding) {
  OfflineRender r;
  route(r, vxnode::FxChain::kSlotGran);
  set(r, "Gran Mix", 1.0);
  r.noteOn(0, 69);
  r.noteOff(static_cast<std::int64_t>(frames(1.0)), 69);
  r.render(static_cast<std::int64_t>(frames(0.9)));
  set(r, "Gran Freeze", 1.0);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(6.0)));
  EXPECT_GT(testsupport::rms(out.left, frames(5.0)), 1e-3);
}

// "FX Granular On" switched off and on again under a held note: the grains
// come back with the note at once, as from an effect left running, instead
// of leaving the note silent for the half second "Gran Pos" reaches back.
TEST(TimeFxSound, GranularSwitchedBackOnPlaysTheHeldNoteAtOnce) {
  auto render = [](bool toggle) {
    OfflineRender r;
    r.idleTickEvery(960); // a host ticks every 20 ms while it plays
    route(r, vxnode::FxChain::kSlotGran);
    // A second effect on the oscillator's chain keeps the chain in use while
    // the granular is off (with none, the chain is let go and starts afresh).
    route(r, vxnode::FxChain::kSlotChorus);
    set(r, "Chorus Mix", 0.0);
    set(r, "Gran Mix", 1.0); // the grains alone
    const int on = paramIndex(r.plug(), "FX Granular On");
    r.noteOn(0, 57);
    r.render(static_cast<std::int64_t>(frames(2.0)));
    if (toggle) r.plug().GetParam(on)->Set(0.0);
    r.render(static_cast<std::int64_t>(frames(1.0)));
    if (toggle) r.plug().GetParam(on)->Set(1.0);
    return r.render(static_cast<std::int64_t>(frames(0.6)));
  };
  const StereoBuffer running = render(false), back = render(true);
  // Past the 20 ms switching fade; the grains come and go on their own.
  const double ref = testsupport::rms(running.left, frames(0.05), frames(0.55));
  const double got = testsupport::rms(back.left, frames(0.05), frames(0.55));
  ASSERT_GT(ref, 1e-3);
  EXPECT_GT(20.0 * std::log10(got / ref + 1e-12), -6.0) << got << " against " << ref;
}

// A chain asleep for 10 s wakes with its tremolo where it would have been:
// the gain dips of the second note fall where they fall in a render whose
// chain is kept awake (by the delay's hold, the delay itself silent), and the
// wake has no click.
TEST(TimeFxSound, SleepingChainWakesWithItsLfoInPlace) {
  const auto wake = static_cast<std::int64_t>(frames(12.25));
  auto play = [wake](bool keepAwake) {
    OfflineRender r;
    route(r, vxnode::FxChain::kSlotTremolo);
    set(r, "Tremolo Mix", 100.0);
    set(r, "Tremolo Depth", 100.0);
    set(r, "Tremolo Rate", 1.0);
    if (keepAwake) {
      route(r, vxnode::FxChain::kSlotDelay);
      set(r, "Delay Hold", 1.0);
    }
    r.noteOn(0, 69);
    r.noteOff(static_cast<std::int64_t>(frames(2.0)), 69);
    r.noteOn(wake, 69);
    return r.render(wake + static_cast<std::int64_t>(frames(2.0)));
  };
  const StereoBuffer slept = play(false);
  const StereoBuffer awake = play(true);
  const std::size_t from = static_cast<std::size_t>(wake) + frames(0.3);
  auto dipAt = [from](const StereoBuffer& b) {
    const auto env = envelope(b.left, from, from + frames(1.0), 96);
    return static_cast<double>(std::min_element(env.begin(), env.end()) - env.begin()) * 96.0 / kRate;
  };
  EXPECT_NEAR(dipAt(slept), dipAt(awake), 0.004);
  // No step at the wake larger than the note's own steps.
  double steady = 0.0, wakeStep = 0.0;
  for (std::size_t i = frames(1.0); i < frames(1.5); ++i) steady = std::max(steady, static_cast<double>(std::abs(slept.left[i] - slept.left[i - 1])));
  for (std::size_t i = static_cast<std::size_t>(wake); i < static_cast<std::size_t>(wake) + 256; ++i)
    wakeStep = std::max(wakeStep, static_cast<double>(std::abs(slept.left[i] - slept.left[i - 1])));
  EXPECT_LT(wakeStep, 1.5 * steady);
}

// A click after a long rest sounds through the master reverb and delay as it
// does on a chain that is running: the chain wakes with its wet path whole.
// The running chain's answer is the difference of two renders that differ
// only by the click, so its own modulation moves as in the slept render.
TEST(TimeFxSound, ASleepingMasterChainWakesWithItsWetPathWhole) {
  for (const char* slot : {"Master→Reverb", "Master→Delay"}) {
    SCOPED_TRACE(slot);
    auto play = [slot](std::vector<double> at) {
      OfflineRender r;
      set(r, "Uni Drift", 0.0);
      set(r, slot, 1.0);
      set(r, "Fib Reverb", 0.5);
      set(r, "Pi Delay", 0.5);
      set(r, "Delay Feedback", 0.0);
      for (double t : at) {
        r.noteOn(static_cast<std::int64_t>(frames(t)), 69);
        r.noteOff(static_cast<std::int64_t>(frames(t + 0.001)), 69);
      }
      return r.render(static_cast<std::int64_t>(frames(13.0)));
    };
    const StereoBuffer both = play({11.5, 12.0}), before = play({11.5}), alone = play({12.0});
    std::vector<float> running(both.size());
    for (std::size_t i = 0; i < running.size(); ++i) running[i] = both.left[i] - before.left[i];
    const std::size_t at = frames(12.0);
    // the click itself, the reverb's tail, the echo at 314 ms
    for (const auto& [from, to] : {std::pair{0.0, 0.01}, std::pair{0.1, 0.3}, std::pair{0.3, 0.45}}) {
      const double woken = testsupport::rms(alone.left, at + frames(from), at + frames(to));
      const double awake = testsupport::rms(running, at + frames(from), at + frames(to));
      if (awake < 1e-5) continue;
      EXPECT_NEAR(20.0 * std::log10(woken / awake), 0.0, 0.3) << from << " to " << to << " s";
    }
  }
}

// A reverb tail of 5 s rings out before the chain sleeps: 3 s after the
// note it is still there at about its decayed level.
TEST(TimeFxSound, LongReverbTailIsNotCutBySleep) {
  OfflineRender r;
  route(r, vxnode::FxChain::kSlotReverb);
  set(r, "Fib Reverb", 1.0);
  set(r, "Rev Size", (std::log2(5.0) + 6.0) / 12.0);
  set(r, "Rev Damp", 0.0);
  const StereoBuffer out = shortNote(r, 5.0);
  const double early = testsupport::rms(out.left, frames(0.6), frames(0.8));
  const double late = testsupport::rms(out.left, frames(3.6), frames(3.8));
  const double dropDb = 20.0 * std::log10(early / late);
  EXPECT_NEAR(dropDb, 36.0, 8.0) << "60 dB in 5 s: 36 dB in 3 s";
}

// A WAV file of 16-bit samples.
void writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate) {
  std::vector<char> b;
  auto put = [&b](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  tag("RIFF");
  put(36 + bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate * channels * 2), 4);
  put(static_cast<std::uint32_t>(channels * 2), 2);
  put(16, 2);
  tag("data");
  put(bytes, 4);
  for (float s : samples) put(static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))) & 0xFFFF, 2);
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

std::vector<float> decayingNoise(std::size_t n, unsigned seed) {
  std::vector<float> v(n);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(n));
  }
  return v;
}

// Loading a response: the newer of two requests wins, a clear overtakes a
// load in flight, a file that cannot be read changes nothing and says why,
// and a long file is kept to its first 250,000 frames.
TEST(ReverbImpulseResponse, NewestRequestWinsAndBadFilesChangeNothing) {
  testsupport::TempDir dir;
  const std::string good = dir.path() + "/hall.wav";
  const std::string longFile = dir.path() + "/long.wav";
  const std::string bad = dir.path() + "/broken.wav";
  writeWav(good, decayingNoise(4800, 1), 1, 48000);
  writeWav(longFile, decayingNoise(300000, 2), 1, 48000);
  std::ofstream(bad, std::ios::binary) << "RIFF....WAVEjunk";
  OfflineRender r;
  Corvalith& plug = r.plug();

  const std::uint64_t first = plug.dsp().newReverbIrRequest();
  const std::uint64_t second = plug.dsp().newReverbIrRequest();
  EXPECT_TRUE(plug.loadReverbIrFile(good, second));
  EXPECT_FALSE(plug.loadReverbIrFile(longFile, first)) << "the older request finished last but must not install";
  EXPECT_TRUE(plug.dsp().hasReverbIR());

  const std::uint64_t overtaken = plug.dsp().newReverbIrRequest();
  plug.clearReverbIr();
  EXPECT_FALSE(plug.loadReverbIrFile(good, overtaken));
  EXPECT_FALSE(plug.dsp().hasReverbIR()) << "a load that lost the race to a clear installs nothing";

  EXPECT_TRUE(plug.loadReverbIrFile(longFile, plug.dsp().newReverbIrRequest()));
  EXPECT_TRUE(plug.loadReverbIrFile(good, plug.dsp().newReverbIrRequest()));
  EXPECT_FALSE(plug.loadReverbIrFile(bad, plug.dsp().newReverbIrRequest()));
  EXPECT_TRUE(plug.dsp().hasReverbIR()) << "an unreadable file leaves the response in place";
  EXPECT_NE(plug.reverbIrStatus().find("broken.wav"), std::string::npos) << plug.reverbIrStatus();
  // The reason reaches the banner at the next idle tick, once.
  const int serial = plug.statusBannerSerial();
  plug.OnIdle();
  EXPECT_EQ(plug.statusBannerSerial(), serial + 1);
  EXPECT_EQ(plug.statusBannerText(vxapp::steadyNowMs()), plug.reverbIrStatus());
  plug.OnIdle();
  EXPECT_EQ(plug.statusBannerSerial(), serial + 1);
}

// A response loaded and cleared over and over from another thread while the
// instrument renders with it: no allocation on the audio thread, and clean
// under ThreadSanitizer.
TEST(ReverbImpulseResponse, LoadAndClearWhileRendering) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/room.wav";
  writeWav(file, decayingNoise(24000, 3), 1, 44100);
  OfflineRender r;
  route(r, vxnode::FxChain::kSlotReverb);
  set(r, "Fib Reverb", 0.5);
  set(r, "Rev IR Mix", 1.0);
  set(r, "Rev Reverse", 1.0);
  r.noteOn(0, 69);
  r.render(4096);
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    while (!stop.load()) {
      r.plug().loadReverbIrFile(file, r.plug().dsp().newReverbIrRequest());
      r.plug().clearReverbIr();
    }
  });
  std::uint64_t allocations = 0;
  for (int k = 0; k < 40; ++k) {
    testsupport::AllocationScope scope;
    r.skip(4096);
    allocations += scope.count();
  }
  stop = true;
  loader.join();
  EXPECT_EQ(allocations, 0u);
  const StereoBuffer tail = r.render(4096);
  EXPECT_TRUE(testsupport::allFinite(tail.left));
}

} // namespace

namespace {

// A custom response on the reverb, heard against a direct convolution of
// the reverb's input: the response's part of the output (a render with "Rev
// IR Mix" 1 less the same render at 0) is the input convolved with the
// response, from the input's own sample on and without the instrument
// reporting more latency. A unit impulse gives back the input; a 1.6 s
// response plays to its end.
TEST(ReverbImpulseResponse, PlaysTheDirectConvolutionAtTheReportedLatency) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::size_t frames;
  };
  for (const Case c : {Case{"unit impulse", 1}, Case{"1.6 s hall", 76800}}) {
    std::vector<float> h = decayingNoise(c.frames, 5);
    if (c.frames == 1) h[0] = 0.9f;
    const std::string file = dir.path() + "/response.wav";
    writeWav(file, h, 1, 48000);
    // The response as the file holds it.
    for (float& v : h) v = static_cast<float>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));

    const double seconds = 2.9;
    auto play = [&](bool withIr, double irMix, int* latency) {
      OfflineRender r;
      route(r, vxnode::FxChain::kSlotReverb);
      set(r, "Fib Reverb", withIr ? 0.5 : 0.0);
      set(r, "Rev IR Mix", irMix);
      if (withIr) {
        EXPECT_TRUE(r.plug().loadReverbIrFile(file, r.plug().dsp().newReverbIrRequest()));
      }
      // Quiet, so the master stage is all but linear; the note comes once the reverb's mix has glided to its setting.
      r.noteOn(static_cast<std::int64_t>(frames(0.5)), 57, 15);
      r.noteOff(static_cast<std::int64_t>(frames(0.9)), 57);
      StereoBuffer out = r.render(static_cast<std::int64_t>(frames(seconds)));
      if (latency != nullptr) *latency = r.plug().GetLatency();
      return out;
    };
    int dryLatency = 0, irLatency = 0;
    const StereoBuffer dry = play(false, 0.0, &dryLatency);
    const StereoBuffer on = play(true, 1.0, &irLatency);
    const StereoBuffer off = play(true, 0.0, nullptr);
    EXPECT_EQ(irLatency, dryLatency) << c.name;

    std::vector<float> part(on.size());
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = on.left[i] - off.left[i];
    // The reverb's input is the render without the reverb.
    auto convolved = [&](std::size_t n, long lag) {
      double acc = 0.0;
      const long m = static_cast<long>(n) - lag;
      for (long k = 0; k < static_cast<long>(h.size()) && k <= m; ++k)
        acc += static_cast<double>(h[static_cast<std::size_t>(k)]) * dry.left[static_cast<std::size_t>(m - k)];
      return acc;
    };
    // Least-squares gain, then what is left over.
    auto residualDb = [&](long lag, std::size_t from) {
      double pc = 0.0, cc = 0.0, pp = 0.0;
      const std::size_t step = c.frames > 1 ? 53 : 1;
      for (std::size_t n = from; n < part.size(); n += step) {
        const double y = convolved(n, lag);
        pc += part[n] * y;
        cc += y * y;
        pp += static_cast<double>(part[n]) * part[n];
      }
      const double g = pc / cc;
      return 10.0 * std::log10(std::max(1e-30, (pp - 2.0 * g * pc + g * g * cc) / pp));
    };
    const double aligned = residualDb(0, frames(0.5));
    EXPECT_LT(aligned, -58.0) << c.name;
    if (c.frames == 1) {
      EXPECT_GT(residualDb(1, frames(0.5)), aligned + 15.0) << "one sample late matches worse";
    } else {
      // 1.4 s after the note the output is the response's last part alone.
      EXPECT_LT(residualDb(0, frames(2.3)), -58.0) << "the response plays to its end";
    }
  }
}

} // namespace
