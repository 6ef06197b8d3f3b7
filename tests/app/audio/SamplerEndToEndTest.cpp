// The sampler layer heard through the instrument: MIDI in, blocks out, with
// the oscillators switched off so only the sampler sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <numbers>

#include "app/Corvalith.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

std::vector<float> tone(double hz, int frames) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return v;
}

// The instrument with its oscillators off and its sampler on.
Corvalith& samplerOnly(testsupport::OfflineRender& r) {
  Corvalith& plug = r.plug();
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  return plug;
}

// One second of `v` (whole periods of its tone) looped, at its pitch on key
// 60 and transposed on the others; `releaseMs` below 0 keeps the layer's.
void addLoopedSecond(Corvalith& plug, const std::vector<float>& v, float releaseMs = -1.0f) {
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 48000;
  a.releaseMs = releaseMs;
  plug.dsp().samplerLayer().addZone(v, {}, a);
  plug.dsp().samplerLayer().keyExt = 1;
}

// The sampler's 300 Hz tone on key 60 sent through filter 1 ("Samp→F1") at
// a cutoff and "Filter Keytrack".
Corvalith& filteredSampler(testsupport::OfflineRender& r, double cutoffHz, double keytrack) {
  constexpr int kSampToF1 = 823, kCutoff = 22, kKeytrack = 178;
  Corvalith& plug = samplerOnly(r);
  addLoopedSecond(plug, tone(300.0, 48000));
  plug.GetParam(kSampToF1)->Set(1.0);
  plug.GetParam(kCutoff)->Set(cutoffHz);
  plug.GetParam(kKeytrack)->Set(keytrack);
  return plug;
}

// dB of the tone of `hz` a key held after a short lead-in plays.
double heldToneDb(testsupport::OfflineRender& r, int key, double hz) {
  r.render(256);
  r.noteOn(r.position(), key, 100);
  const auto held = r.render(24000);
  return 20.0 * std::log10(std::max(testsupport::toneAmplitude(held.left, kRate, hz, 9600, 9600), 1e-9));
}

// A 0.4 tone of 500 Hz riding on `offset`.
std::vector<float> toneOnOffset(float offset) {
  std::vector<float> v = tone(500.0, 48000);
  for (float& x : v) x = x * (4.0f / 3.0f) + offset;
  return v;
}

TEST(SamplerEndToEnd, ANotePlaysTheZoneAtItsPitchAndEndsWithItsKey) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  auto& layer = plug.dsp().samplerLayer();
  addLoopedSecond(plug, tone(500.0, 48000));

  r.render(256);
  r.noteOn(r.position(), 72, 100);
  const auto held = r.render(24000);
  EXPECT_GT(testsupport::peak(held.left, 4800), 0.05f);
  EXPECT_NEAR(1200.0 * std::log2(testsupport::dominantFrequency(held.left, kRate, 500.0, 2000.0, 4800, 19200) / 1000.0), 0.0, 1.0) << "an octave up";
  r.noteOff(r.position(), 72);
  r.skip(48000);
  const auto after = r.render(4800);
  EXPECT_LT(testsupport::peak(after.left), 1e-3f) << "silent after its release";
  EXPECT_FALSE(layer.anyLaneAlive());
}

// With the sampler sent through filter 1 ("Samp→F1"), "Filter Keytrack" at 1
// moves the cutoff with the note played: two octaves above middle C an
// 800 Hz low-pass opens to 3,200 Hz, so the note's 1,200 Hz tone comes
// through louder than with key tracking at 0; at -1 it closes instead.
TEST(SamplerEndToEnd, FilterKeyTrackingFollowsThePlayedNote) {
  auto levelDb = [](double keytrack) {
    testsupport::OfflineRender r(kRate, 64);
    filteredSampler(r, 800.0, keytrack);
    return heldToneDb(r, 84, 1200.0);
  };
  const double fixed = levelDb(0.0), open = levelDb(1.0), closed = levelDb(-1.0);
  EXPECT_GT(open - fixed, 4.0) << "fixed " << fixed << " dB, tracking " << open << " dB";
  EXPECT_LT(closed - fixed, -6.0) << "fixed " << fixed << " dB, inverse " << closed << " dB";
}

// Key tracking follows the pitch a tuning table gives the key and counts
// from the table's own middle C: with key 72 moved up an octave and key 60,
// the tracking's centre, down a semitone, the sampler's 800 Hz low-pass on
// key 72 passes its 1,200 Hz tone as much as on key 84 without the table,
// and key 60's tone as much as key 59's without it, once the untuned
// cutoff starts a semitone of tracking higher (the centre the table moved
// down), however strongly the cutoff tracks.
TEST(SamplerEndToEnd, FilterKeyTrackingFollowsATunedKey) {
  auto levelDb = [](const char* table, int key, double hz, double keytrack, double cutoffHz) {
    testsupport::TempDir dir;
    testsupport::OfflineRender r(kRate, 64);
    if (table) {
      const std::string path = dir.path() + "/t.tun";
      std::ofstream(path) << table;
      EXPECT_TRUE(r.plug().loadTUNFile(path.c_str()));
    }
    filteredSampler(r, cutoffHz, keytrack);
    return heldToneDb(r, key, hz);
  };
  const char* moved = "[Tuning]\nnote 60=5900\nnote 72=8400\n";
  const double semitone = std::exp2(1.0 / 12.0);
  for (double keytrack : {1.0, 0.5, -1.0}) {
    const double untunedCutoff = 800.0 * std::pow(semitone, keytrack);
    EXPECT_NEAR(levelDb(moved, 72, 1200.0, keytrack, 800.0), levelDb(nullptr, 84, 1200.0, keytrack, untunedCutoff), 0.5)
        << "key 72 tuned to key 84's pitch, tracking " << keytrack;
    EXPECT_NEAR(levelDb(moved, 60, 300.0 / semitone, keytrack, 800.0),
                levelDb(nullptr, 59, 300.0 / semitone, keytrack, untunedCutoff), 0.5)
        << "key 60 tuned to key 59's pitch, tracking " << keytrack;
  }
}

// A table loaded while the patch stands, no knob moving after it, moves the
// tracking's centre with it: with middle C tuned an octave down, key 60 is
// still the centre, so its tone (150 Hz now) passes the 200 Hz low-pass as
// much with full tracking as without.
TEST(SamplerEndToEnd, FilterKeyTrackingTakesTheCentreOfATableLoadedLater) {
  auto levelDb = [](double keytrack) {
    testsupport::TempDir dir;
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = filteredSampler(r, 200.0, keytrack);
    r.render(256);
    const std::string path = dir.path() + "/low.tun";
    std::ofstream(path) << "[Tuning]\nnote 60=4800\n";
    EXPECT_TRUE(plug.loadTUNFile(path.c_str()));
    return heldToneDb(r, 60, 150.0);
  };
  const double fixed = levelDb(0.0);
  ASSERT_GT(fixed, -40.0) << "key 60 sounds an octave down";
  EXPECT_NEAR(levelDb(1.0), fixed, 0.5) << "dB with full tracking against none";
}

TEST(SamplerEndToEnd, TheSustainPedalHoldsASamplerNote) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 48000;
  plug.dsp().samplerLayer().addZone(tone(500.0, 48000), {}, a);
  r.render(64);
  r.controlChange(r.position(), 64, 127);
  r.noteOn(r.position(), 60, 100);
  r.render(4800);
  r.noteOff(r.position(), 60);
  r.skip(24000);
  const auto held = r.render(4800);
  EXPECT_GT(testsupport::peak(held.left), 0.05f) << "the pedal holds it";
  r.controlChange(r.position(), 64, 0);
  r.skip(48000);
  const auto after = r.render(4800);
  EXPECT_LT(testsupport::peak(after.left), 1e-3f);
}

// The blocks that start sampler notes (plain, key-extended, stereo) take
// nothing from the heap on the audio thread.
TEST(SamplerEndToEnd, StartingNotesAllocatesNothingOnTheAudioThread) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  auto& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  a.keyLo = a.keyHi = 60;
  layer.addZone(tone(500.0, 24000), tone(600.0, 24000), a);
  a.keyLo = 70;
  a.keyHi = 127;
  layer.addZone(tone(700.0, 24000), {}, a);
  layer.keyExt = 1;
  std::vector<iplug::sample> l(64), rr(64), il(64), ir(64);
  iplug::sample* ins[2] = {il.data(), ir.data()};
  iplug::sample* outs[2] = {l.data(), rr.data()};
  float heard = 0.0f;
  for (int key : {60, 64, 48, 90}) {
    testsupport::AllocationScope scope;
    iplug::IMidiMsg on;
    on.MakeNoteOnMsg(key, 100, 0);
    plug.ProcessMidiMsg(on);
    for (int b = 0; b < 8; ++b) {
      plug.ProcessBlock(ins, outs, 64);
      for (iplug::sample x : l) heard = std::max(heard, std::fabs(static_cast<float>(x)));
    }
    EXPECT_EQ(scope.count(), 0u) << "key " << key;
  }
  EXPECT_GT(heard, 0.05f);
}

constexpr int kInterp = 952;

// Two looped seconds of a sine at hz and amplitude amp as the only zone
// (root 60), its note held at velocity 127 with "Interp" set; the sound 0.1 s
// to 0.3 s into the note. Each call is a fresh instrument at its defaults.
// "Samp Fine" stays at its default of -1 cent unless fineCents is given.
std::vector<float> heldTone(double rate, double hz, double amp, int key, bool sinc, double fineCents = -1.0) {
  constexpr int kSampFine = 302;
  testsupport::OfflineRender r(rate, 64);
  Corvalith& plug = samplerOnly(r);
  plug.GetParam(kInterp)->Set(sinc ? 1.0 : 0.0);
  plug.GetParam(kSampFine)->Set(fineCents);
  std::vector<float> t(96000);
  for (int i = 0; i < 96000; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = 48000.0;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 96000;
  plug.dsp().samplerLayer().addZone(std::move(t), {}, a);
  r.render(256);
  r.noteOn(r.position(), key, 127);
  r.skip(static_cast<std::int64_t>(0.1 * rate));
  return r.render(16384).left;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Transposed up, a tone that would land above the output's Nyquist frequency
// must vanish instead of folding back, while a tone that stays below it keeps
// its level; a 48 kHz sample played at 44.1 kHz keeps its images down too.
TEST(SamplerEndToEnd, TransposingUpFoldsNothingBackIntoTheBand) {
  const double ref = testsupport::rms(heldTone(kRate, 7000.0, 0.25, 60, true));
  ASSERT_GT(ref, 0.05);
  const struct {
    const char* what;
    double hz;
    int key;
    bool sinc;
    double limitDb;
  } folds[] = {
      {"sinc, two octaves up", 7000.0, 84, true, -90.0},
      {"Hermite, two octaves up", 7000.0, 84, false, -60.0},
      {"sinc, 19 semitones up", 10000.0, 79, true, -90.0},
  };
  for (const auto& f : folds) {
    const double level = db(testsupport::rms(heldTone(kRate, f.hz, 0.25, f.key, f.sinc)) / ref);
    EXPECT_LT(level, f.limitDb) << f.what;
    std::printf("%s: %.1f dB\n", f.what, level);
  }
  for (const bool sinc : {false, true}) {
    const double atRoot = testsupport::rms(heldTone(kRate, 5000.0, 0.25, 60, sinc));
    EXPECT_NEAR(db(testsupport::rms(heldTone(kRate, 5000.0, 0.25, 79, sinc)) / atRoot), 0.0, 0.5)
        << (sinc ? "sinc" : "Hermite") << ": 15 kHz stays in the band at its level";
  }
  // At its root, tuned true, the sample plays frame for frame through
  // either reader: 18 kHz keeps the level 1 kHz has. At the default
  // "Samp Fine" of -1 cent every read falls between frames, where the
  // four-point reader rolls the top octave off (about 1.9 dB at 18 kHz)
  // and the band-limited one does not.
  for (const bool sinc : {false, true}) {
    const double low = testsupport::rms(heldTone(kRate, 1000.0, 0.25, 60, sinc, 0.0));
    EXPECT_NEAR(db(testsupport::rms(heldTone(kRate, 18000.0, 0.25, 60, sinc, 0.0)) / low), 0.0, 0.05)
        << (sinc ? "sinc" : "Hermite") << " at the root keeps 18 kHz";
  }
  EXPECT_NEAR(db(testsupport::rms(heldTone(kRate, 18000.0, 0.25, 60, true)) /
                 testsupport::rms(heldTone(kRate, 1000.0, 0.25, 60, true))),
              0.0, 0.1)
      << "sinc a cent under the root keeps 18 kHz";
  const auto folded = heldTone(kRate, 10000.0, 0.25, 79, false);
  std::printf("Hermite, 19 semitones up: %.1f dB\n", db(testsupport::rms(folded) / ref));
  auto images = [](bool sinc) {
    const auto y = heldTone(44100.0, 15000.0, 0.25, 60, sinc);
    return testsupport::worstInharmonicDb(y, 44100.0, testsupport::dominantFrequency(y, 44100.0, 14000.0, 16000.0), 0, 16384);
  };
  const double sincImages = images(true);
  std::printf("at 44.1 kHz, a 15 kHz tone's worst image: sinc %.1f dB, Hermite %.1f dB\n", sincImages, images(false));
  EXPECT_LT(sincImages, -90.0);
}

// A sweep transposed up folds nothing audible back: a -30 dBFS exponential
// sweep from 100 Hz to 11 kHz played 19 semitones up leaves, while its
// transposed frequency lies above the output's Nyquist frequency, only what
// folded; that stays 60 dB under the tone with Hermite and 80 dB with sinc.
// Twelve semitones up, where nothing passes Nyquist, the sweep keeps its
// level to 16 kHz.
TEST(SamplerEndToEnd, ASweepTransposedUpFoldsNothingBack) {
  constexpr double kLo = 100.0, kHi = 11000.0, kSeconds = 4.0;
  const int frames = static_cast<int>(kSeconds * kRate);
  std::vector<float> sweep(static_cast<std::size_t>(frames));
  const double k = std::log(kHi / kLo) / kSeconds;
  for (int i = 0; i < frames; ++i) {
    const double t = i / kRate;
    sweep[static_cast<std::size_t>(i)] =
        static_cast<float>(0.0316 * std::sin(2.0 * std::numbers::pi * kLo * (std::exp(k * t) - 1.0) / k));
  }
  // Frame of the sweep's input frequency hz, at the transposition ratio.
  auto at = [&](double hz, double ratio) { return static_cast<std::size_t>(std::log(hz / kLo) / k * kRate / ratio); };
  auto play = [&](int key, bool sinc) {
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = samplerOnly(r);
    plug.GetParam(kInterp)->Set(sinc ? 1.0 : 0.0);
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = kRate;
    a.root = 60;
    plug.dsp().samplerLayer().addZone(sweep, {}, a);
    r.noteOn(0, key, 127);
    return r.render(frames).left;
  };
  for (const bool sinc : {false, true}) {
    SCOPED_TRACE(sinc ? "sinc" : "Hermite");
    const double ratio = std::exp2(19.0 / 12.0);
    const auto y = play(79, sinc);
    // The tone: input 1-5 kHz, heard at 3-15 kHz. Folded only: input from
    // 8.5 kHz on, whose transposition lies above 25 kHz.
    const double tone = testsupport::rms(y, at(1000.0, ratio), at(5000.0, ratio));
    const double folded = testsupport::rms(y, at(8500.0, ratio), at(10800.0, ratio));
    ASSERT_GT(tone, 0.005);
    std::printf("%s, 19 semitones up: folded %.1f dB under the tone\n", sinc ? "sinc" : "Hermite", db(folded / tone));
    EXPECT_LT(db(folded / tone), sinc ? -80.0 : -60.0);
    const auto octave = play(72, sinc);
    EXPECT_NEAR(db(testsupport::rms(octave, at(1000.0, 2.0), at(8000.0, 2.0)) /
                   testsupport::rms(octave, at(200.0, 2.0), at(1000.0, 2.0))),
                0.0, 0.5)
        << "an octave up the sweep keeps its level to 16 kHz";
    const auto sine = heldTone(kRate, 1000.0, 0.25, 72, sinc);
    EXPECT_LT(testsupport::worstInharmonicDb(sine, kRate, 2000.0, 0, 16384), sinc ? -90.0 : -75.0)
        << "a sine an octave up stays as clean as the reader leaves it";
  }
}

// A sample recorded with an offset: the layer takes the offset out ahead of
// its soft clip and again at its end, so the tone comes out as clean as the
// same tone without one, with no second harmonic of a one-sided clip, at the
// default "Samp Level" (the stages after the layer would clip it) and at its
// top (the layer's own soft clip would).
TEST(SamplerEndToEnd, AnOffsetInASampleDoesNotClipOneSide) {
  auto secondHarmonicDb = [](double level, float offset) {
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = samplerOnly(r);
    EXPECT_TRUE(r.setByName("Samp Level", level));
    addLoopedSecond(plug, toneOnOffset(offset));
    r.render(256);
    r.noteOn(r.position(), 60, 127);
    const auto held = r.render(36000);
    const double h1 = testsupport::toneAmplitude(held.left, kRate, 500.0, 24000, 12000);
    EXPECT_GT(h1, 0.1);
    return 20.0 * std::log10(testsupport::toneAmplitude(held.left, kRate, 1000.0, 24000, 12000) / h1);
  };
  for (double level : {2.0, 4.0}) {
    const double clean = secondHarmonicDb(level, 0.0f);
    for (float offset : {0.05f, 0.2f}) {
      const double h2 = secondHarmonicDb(level, offset);
      std::printf("level %.0f, offset %.2f: second harmonic %.1f dB (clean %.1f dB)\n", level, offset, h2, clean);
      EXPECT_NEAR(h2, clean, 1.0) << "level " << level << ", offset " << offset;
    }
  }
}

// A fast stop stays fast with the offset taken out: after a 5 ms release the
// blockers' answer to the offset gone settles with the sound instead of
// sounding on below 20 Hz for a quarter of a second.
TEST(SamplerEndToEnd, AFastStopOfASampleWithAnOffsetIsFast) {
  for (float offset : {0.0f, 0.1f, 0.2f}) {
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = samplerOnly(r);
    addLoopedSecond(plug, toneOnOffset(offset), 5.0f);
    r.render(256);
    r.noteOn(r.position(), 60, 127);
    r.render(24000);
    r.noteOff(r.position(), 60);
    const auto tail = r.render(24000);
    auto lastAboveMs = [&](float level) {
      std::size_t last = 0;
      for (std::size_t i = 0; i < tail.left.size(); ++i)
        if (std::max(std::fabs(tail.left[i]), std::fabs(tail.right[i])) > level) last = i + 1;
      return 1000.0 * static_cast<double>(last) / kRate;
    };
    const double to60 = lastAboveMs(1e-3f), to100 = lastAboveMs(1e-5f);
    std::printf("offset %.1f: above -60 dBFS for %.1f ms, above -100 dBFS for %.1f ms\n", offset, to60, to100);
    EXPECT_LT(to60, 22.0) << "offset " << offset;
    EXPECT_LT(to100, 30.0) << "offset " << offset;
  }
}

} // namespace

// An expression pedal (controller 11) rides the sampler's level: 0 dB at
// the top, -12 dB just above the bottom, silence at 0, and a controller
// reset brings it back to the top.
TEST(SamplerEndToEnd, TheExpressionPedalRidesTheSamplersLevel) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  addLoopedSecond(plug, tone(500.0, 48000));
  r.render(256);
  r.noteOn(r.position(), 60, 100);
  r.render(9600);
  const auto level = [&] {
    const auto held = r.render(4800);
    return db(testsupport::toneAmplitude(held.left, kRate, 500.0, 1200, 3600));
  };
  const double top = level();
  ASSERT_GT(top, -30.0);
  struct Step { int cc, value; double dropDb, tolDb; };
  const Step steps[] = {{11, 64, 5.95, 0.2}, {11, 1, 11.9, 0.2}, {11, 0, 200.0, 80.0}, {121, 0, 0.0, 0.1}};
  for (const Step& st : steps) {
    r.controlChange(r.position(), st.cc, st.value);
    r.render(2400);
    EXPECT_NEAR(top - level(), st.dropDb, st.tolDb) << "controller " << st.cc << " at " << st.value;
  }
}
