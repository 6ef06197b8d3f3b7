// SFZ instruments heard as their format means them: regions that match one
// note sound together unless the file names a round robin, the bend ranges
// in their direction, the program the instrument plays on, velocity
// tracking below zero and velocity curves, the envelope a region gives or
// leaves unsaid, a sustain loop let go at the release, counted plays, the
// filter's resonance, a sample's end, fast stops and polyphony caps. Each
// instrument is a few regions over generated tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kSampRes = 796, kDiskStream = 1118, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
constexpr int kMs = 48; // frames

std::vector<float> tone(double hz, int frames = 96000) {
  return testsupport::sine(hz, kRate, static_cast<std::size_t>(frames), 0.3);
}
double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

struct Rig {
  testsupport::TempDir dir;
  testsupport::OfflineRender r{kRate, 64};
  Corvalith& plug = r.plug();
  Rig() {
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
    plug.GetParam(kDiskStream)->Set(0.0);
    r.render(64);
    testsupport::writeWav(file("a.wav"), tone(300.0));
    testsupport::writeWav(file("b.wav"), tone(700.0));
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  int load(const std::string& text) {
    std::ofstream(file("i.sfz")) << text;
    return plug.loadSfz(file("i.sfz"), true, true, false, -1, 255);
  }
  // Key 60 held for `held` frames, then released and heard for `after` more.
  testsupport::StereoBuffer note(int velocity = 100, int held = 9600, int after = 0) {
    r.noteOn(r.position(), 60, velocity);
    auto out = r.render(held);
    r.noteOff(r.position(), 60);
    const auto tail = r.render(after);
    out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
    out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
    r.skip(24000);
    return out;
  }
  // Which of the two tones a held note plays: bit 0 the 300 Hz, bit 1 the 700 Hz.
  int tones() {
    const auto o = note();
    auto heard = [&](double hz) { return testsupport::toneAmplitude(o.left, kRate, hz, 2400, 4800) > 0.01; };
    return (heard(300.0) ? 1 : 0) | (heard(700.0) ? 2 : 0);
  }
};

// A stereo pair written as two regions plays both sides on every note; two
// regions of one note sound together unless the file (or the sampler's own
// kit) has them take turns.
TEST(SfzFormatRules, RegionsOfOneNoteSoundTogetherUnlessTheyTakeTurns) {
  Rig rig;
  ASSERT_EQ(rig.load("<region> sample=a.wav key=60 pan=-100\n<region> sample=a.wav key=60 pan=100\n"), 2);
  for (int n = 0; n < 3; ++n) {
    const auto o = rig.note();
    const double left = db(testsupport::rms(o.left, 2400)), right = db(testsupport::rms(o.right, 2400));
    EXPECT_GT(left, -30.0) << "note " << n;
    EXPECT_NEAR(left, right, 0.5) << "note " << n;
  }
  const struct {
    const char* text;
    int regions;
    std::vector<int> heard; // tones() of notes one after another
  } cases[] = {
      {"<region> sample=a.wav key=60\n<region> sample=b.wav key=60\n", 2, {3, 3, 3}},
      {"<group> seq_length=2\n<region> sample=a.wav key=60 seq_position=1\n"
       "<region> sample=b.wav key=60 seq_position=2\n",
       2, {1, 2, 1}},
      // A region that names no turn sounds beside the ones that take turns.
      {"<group> key=60\n<region> sample=a.wav seq_length=2 seq_position=1\n"
       "<region> sample=a.wav seq_length=2 seq_position=2\n<region> sample=b.wav\n",
       3, {3, 3, 3}},
      {"// Corvalith exported kit\n<group>\n<region> sample=a.wav key=60\n<region> sample=b.wav key=60\n", 2, {1, 2, 1}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(rig.load(c.text), c.regions) << c.text;
    std::vector<int> heard;
    for (std::size_t n = 0; n < c.heard.size(); ++n) heard.push_back(rig.tones());
    EXPECT_EQ(heard, c.heard) << c.text;
  }
  // Random ranges that split the turn: one of the two on every note.
  ASSERT_EQ(rig.load("<region> sample=a.wav key=60 hirand=0.5\n<region> sample=b.wav key=60 lorand=0.5\n"), 2);
  for (int n = 0; n < 6; ++n) {
    const int t = rig.tones();
    EXPECT_TRUE(t == 1 || t == 2) << "note " << n << " plays " << t;
  }
}

// bend_down names the pitch at the wheel's bottom: -1200 an octave down,
// a positive value above the note.
TEST(SfzFormatRules, TheWheelBendsAsFarAndAsTheWayTheFileSays) {
  Rig rig;
  const struct {
    const char* opcodes;
    int wheelMsb; // 0 the bottom, 127 the top
    double cents;
  } cases[] = {{"bend_up=200 bend_down=-1200", 0, -1200.0}, {"bend_up=200 bend_down=-1200", 127, 200.0 * 8191 / 8192},
               {"bend_down=-700", 0, -700.0},              {"bend_down=600", 0, 600.0},
               {"bend_up=-300", 127, -300.0 * 8191 / 8192}};
  for (const auto& c : cases) {
    ASSERT_EQ(rig.load(std::string("<region> sample=a.wav key=60 ") + c.opcodes + "\n"), 1);
    rig.r.midi(rig.r.position(), 0xE0, c.wheelMsb == 127 ? 127 : 0, static_cast<std::uint8_t>(c.wheelMsb));
    const auto o = rig.note();
    rig.r.midi(rig.r.position(), 0xE0, 0, 64);
    rig.r.render(64);
    const double hz = testsupport::dominantFrequency(o.left, kRate, 100.0, 2000.0, 2400, 4800);
    EXPECT_NEAR(1200.0 * std::log2(hz / 300.0), c.cents, 3.0) << c.opcodes << ", wheel " << c.wheelMsb;
  }
}

// The instrument takes no program changes: it plays program 0, or a file's
// lowest program when none of its regions answers 0.
TEST(SfzFormatRules, OnlyTheProgramTheInstrumentPlaysSounds) {
  Rig rig;
  ASSERT_EQ(rig.load("<group> loprog=0 hiprog=0\n<region> sample=a.wav key=60\n"
                     "<group> loprog=1 hiprog=1\n<region> sample=b.wav key=60\n"),
            1);
  EXPECT_EQ(rig.tones(), 1);
  ASSERT_EQ(rig.load("<global> loprog=5\n<group> hiprog=9\n<region> sample=b.wav key=60\n"
                     "<group> loprog=7 hiprog=7\n<region> sample=a.wav key=60\n"),
            1);
  EXPECT_EQ(rig.tones(), 2);
}

// Velocity tracking below zero turns the curve over: the loudest note is
// the softest, and at -100 a full-strength note is silent.
TEST(SfzFormatRules, VelocityTrackingBelowZeroMakesSoftNotesLoud) {
  Rig rig;
  auto level = [&](const char* track, int velocity) {
    EXPECT_EQ(rig.load(std::string("<region> sample=a.wav key=60 amp_veltrack=") + track + "\n"), 1);
    return db(testsupport::rms(rig.note(velocity).left, 2400));
  };
  for (const int v : {20, 64, 100, 127}) {
    const double unity = level("0", v), x = v / 127.0;
    for (const double t : {-100.0, -50.0}) {
      const double expected = 1.0 + t / 100.0 * x * x;
      const double got = level(t == -100.0 ? "-100" : "-50", v) - unity;
      if (expected < 1e-3) EXPECT_LT(got, -60.0) << "amp_veltrack " << t << ", velocity " << v;
      else EXPECT_NEAR(got, db(expected), 0.5) << "amp_veltrack " << t << ", velocity " << v;
    }
  }
}

// The envelope a region gives: a straight attack, releases as short as
// written; a region that gives none holds its level (no attack, decay or
// release of the SAMPLER page's envelope).
TEST(SfzFormatRules, TheEnvelopeIsTheOneTheRegionGivesOrTheFormats) {
  Rig rig;
  testsupport::writeWav(rig.file("k.wav"), tone(1000.0));
  auto amplitude = [](const testsupport::StereoBuffer& o, int at) {
    return testsupport::toneAmplitude(o.left, kRate, 1000.0, static_cast<std::size_t>(at), 2 * kMs);
  };
  ASSERT_EQ(rig.load("<region> sample=k.wav key=60\n"), 1);
  {
    const auto o = rig.note(100, 300 * kMs, 10 * kMs);
    const double full = amplitude(o, 5 * kMs);
    EXPECT_GT(amplitude(o, 1 * kMs), 0.7 * full) << "no attack";
    for (int ms : {50, 100, 200, 290}) EXPECT_NEAR(db(amplitude(o, ms * kMs) / full), 0.0, 0.2) << ms << " ms held";
    EXPECT_LT(db(amplitude(o, 303 * kMs) / full), -60.0) << "no release";
  }
  ASSERT_EQ(rig.load("<region> sample=k.wav key=60 ampeg_attack=0.1\n"), 1);
  {
    const auto o = rig.note(100, 200 * kMs);
    const double full = amplitude(o, 150 * kMs);
    for (int ms : {10, 30, 50, 80}) EXPECT_NEAR(amplitude(o, ms * kMs - kMs) / full, ms / 100.0, 0.03) << ms << " ms in";
  }
  const struct {
    const char* release;
    int afterMs;
    double lo, hi; // dB under the held level
  } releases[] = {{"0.003", 5, -200.0, -45.0}, {"0.008", 4, -40.0, -25.0}, {"0.05", 24, -33.0, -25.0}};
  for (const auto& c : releases) {
    ASSERT_EQ(rig.load(std::string("<region> sample=k.wav key=60 ampeg_release=") + c.release + "\n"), 1);
    const auto o = rig.note(100, 100 * kMs, 60 * kMs);
    const double got = db(amplitude(o, (100 + c.afterMs) * kMs) / amplitude(o, 90 * kMs));
    EXPECT_GT(got, c.lo) << "ampeg_release " << c.release << ", " << c.afterMs << " ms after";
    EXPECT_LT(got, c.hi) << "ampeg_release " << c.release << ", " << c.afterMs << " ms after";
  }
}

// A sustain loop plays while the key is held; released, the note plays on
// through the rest of the sample. A continuous loop goes on looping.
TEST(SfzFormatRules, ASustainLoopLetsTheReleasePlayOnToTheEnd) {
  Rig rig;
  std::vector<float> looped = tone(300.0, 7200); // whole periods: a seamless loop from 2400 to 7200
  const auto rest = tone(700.0, 9600);
  looped.insert(looped.end(), rest.begin(), rest.end());
  testsupport::writeWav(rig.file("l.wav"), looped);
  for (const char* mode : {"loop_sustain", "loop_continuous"}) {
    ASSERT_EQ(rig.load(std::string("<region> sample=l.wav key=60 loop_start=2400 loop_end=7199 ampeg_release=2 loop_mode=") +
                       mode + "\n"),
              1);
    const auto o = rig.note(100, 24000, 14400);
    auto at = [&](double hz, int from) { return testsupport::toneAmplitude(o.left, kRate, hz, from, 2400); };
    EXPECT_GT(at(300.0, 19200), 0.1) << mode << ": held, it loops";
    const bool sustain = std::string(mode) == "loop_sustain";
    for (const int from : {26400, 28800}) {
      if (sustain) {
        EXPECT_GT(at(700.0, from), 0.08) << mode << ": released, the rest of the sample plays";
        EXPECT_LT(at(300.0, from), 0.01) << mode << ": released, the loop is left";
      } else {
        EXPECT_GT(at(300.0, from), 0.05) << mode << ": released, it goes on looping";
      }
    }
  }
}

// A counted region plays its sample through that many times on every note,
// let go or not, and is silent after: it is no round robin.
TEST(SfzFormatRules, ACountedRegionPlaysItsSampleThatManyTimes) {
  Rig rig;
  testsupport::writeWav(rig.file("s.wav"), tone(300.0, 4800)); // 100 ms
  for (const int count : {1, 2, 3}) {
    ASSERT_EQ(rig.load("<region> sample=s.wav key=60 ampeg_release=0.05 count=" + std::to_string(count) + "\n"), 1);
    for (int n = 0; n < 2; ++n) {
      const auto o = rig.note(100, 2400, 24000);
      for (int k = 0; k < count; ++k)
        EXPECT_GT(testsupport::toneAmplitude(o.left, kRate, 300.0, static_cast<std::size_t>(k * 4800 + 1200), 2400), 0.1)
            << "count " << count << ", note " << n << ", play " << k + 1;
      EXPECT_LT(testsupport::toneAmplitude(o.left, kRate, 300.0, static_cast<std::size_t>(count * 4800 + 10 * kMs), 4800), 1e-3)
          << "count " << count << ", note " << n << ": silent after the last play";
    }
  }
}

// A velocity curve's ends are (0, 0) and (127, 1) where the file gives no
// point there: one point shapes the curve on both sides of it.
TEST(SfzFormatRules, AVelocityCurveRunsThroughItsImpliedEnds) {
  Rig rig;
  ASSERT_EQ(rig.load("<region> sample=a.wav key=60 amp_veltrack=0\n"), 1);
  const double full = db(testsupport::rms(rig.note(127).left, 2400));
  const struct {
    const char* points;
    int velocity;
    double gain;
  } cases[] = {{"amp_velcurve_064=1", 32, 0.5},          {"amp_velcurve_064=1", 96, 1.0},
               {"amp_velcurve_064=1", 127, 1.0},         {"amp_velcurve_064=0.5", 32, 0.25},
               {"amp_velcurve_064=0.5", 96, 0.5 + 0.5 * 32.0 / 63.0},
               {"amp_velcurve_000=0.2 amp_velcurve_127=0.8", 64, 0.2 + 0.6 * 64.0 / 127.0},
               {"amp_velcurve_032=0.3 amp_velcurve_096=0.6", 16, 0.15}, {"amp_velcurve_032=0.3 amp_velcurve_096=0.6", 64, 0.45}};
  for (const auto& c : cases) {
    ASSERT_EQ(rig.load(std::string("<region> sample=a.wav key=60 ") + c.points + "\n"), 1);
    EXPECT_NEAR(db(testsupport::rms(rig.note(c.velocity).left, 2400)) - full, db(c.gain), 0.3)
        << c.points << ", velocity " << c.velocity;
  }
}

// A region's resonance is the low-pass peak's gain at the cutoff in dB; a
// region that gives none is flat there, whatever the SAMPLER page's "Samp Res".
TEST(SfzFormatRules, ResonanceIsThePeaksGainAtTheCutoffInDb) {
  Rig rig;
  rig.plug.GetParam(kSampRes)->Set(0.6);
  testsupport::writeWav(rig.file("c.wav"), tone(1000.0));
  auto level = [&](const std::string& opcodes) {
    EXPECT_EQ(rig.load("<region> sample=c.wav key=60 volume=-40 " + opcodes + "\n"), 1);
    return db(testsupport::toneAmplitude(rig.note(100, 400 * kMs).left, kRate, 1000.0, 300 * kMs, 100 * kMs));
  };
  const double open = level("");
  const struct {
    const char* resonance;
    double peakDb;
  } cases[] = {{"", 0.0}, {"resonance=0", 0.0}, {"resonance=6", 6.0}, {"resonance=12", 12.0},
               {"resonance=24", 24.0}, {"resonance=40", 40.0}, {"resonance=60", 40.0}};
  for (const auto& c : cases)
    EXPECT_NEAR(level(std::string("fil_type=lpf_2p cutoff=1000 ") + c.resonance) - open, c.peakDb, 1.0)
        << (*c.resonance ? c.resonance : "no resonance");
}

// An unlooped sample that ends on a value off zero ends its note: no last
// frame held under the release for the DC blockers to turn into a thump.
TEST(SfzFormatRules, ANoteEndsWithItsSample) {
  Rig rig;
  // 300 Hz at 48 kHz peaks at frame 40 of every 160: the last frame is the peak.
  testsupport::writeWav(rig.file("e.wav"), tone(300.0, 40 + 160 * 30 + 1));
  constexpr std::size_t kEnd = 40 + 160 * 30 + 1;
  for (const char* release : {"0.001", "1"}) {
    ASSERT_EQ(rig.load(std::string("<region> sample=e.wav key=60 ampeg_release=") + release + "\n"), 1);
    const auto o = rig.note(100, 9600, 24000);
    const double toneRms = db(testsupport::rms(o.left, 1200, 3600));
    const double after = db(testsupport::peak(o.left, kEnd + 5 * kMs, o.left.size()));
    std::printf("ampeg_release=%s: after the sample's end the peak is %.1f dB against the tone's rms\n", release,
                after - toneRms);
    EXPECT_LT(after - toneRms, -40.0) << "ampeg_release " << release;
  }
}

// A fast stop is fast: a 1 ms release of a sine falls 20 dB within 3 ms and
// 60 dB a few milliseconds later, the output's DC blocker leaving no
// sub-sonic tail of the stopped tone.
TEST(SfzFormatRules, AFastStopIsFast) {
  Rig rig;
  testsupport::writeWav(rig.file("h.wav"), testsupport::sine(440.0, kRate, 96000, 0.5));
  ASSERT_EQ(rig.load("<region> sample=h.wav key=60 ampeg_release=0.001\n"), 1);
  const auto o = rig.note(100, 100 * kMs, 200 * kMs);
  const double held = db(testsupport::rms(o.left, 50 * kMs, 100 * kMs));
  auto fallMs = [&](double dbDown) {
    // The last 1 ms window still above the level, from the note-off.
    std::size_t last = 100 * kMs;
    for (std::size_t i = 100 * kMs; i + kMs <= o.left.size(); i += kMs / 2)
      if (db(testsupport::rms(o.left, i, i + kMs)) > held - dbDown) last = i + kMs;
    return static_cast<double>(last - 100 * kMs) / kMs;
  };
  const double to20 = fallMs(20.0), to60 = fallMs(60.0);
  std::printf("a 1 ms release falls 20 dB in %.1f ms, 60 dB in %.1f ms\n", to20, to60);
  EXPECT_LT(to20, 3.0);
  EXPECT_LT(to60, to20 + 6.0);
}

// A polyphony cap counts the voices still in their release: the same key
// again with a long release plays one voice, not the new one over the old.
TEST(SfzFormatRules, APolyphonyCapCutsAVoiceInItsRelease) {
  Rig rig;
  ASSERT_EQ(rig.load("<region> sample=a.wav key=60 ampeg_release=2\n"), 1);
  const double one = db(testsupport::rms(rig.note(100, 9600).left, 4800, 9600));
  rig.r.skip(96000 * 2);
  for (const char* cap : {"note_polyphony=1", "polyphony=1"}) {
    ASSERT_EQ(rig.load(std::string("<region> sample=a.wav key=60 ampeg_release=2 ") + cap + "\n"), 1);
    rig.r.noteOn(rig.r.position(), 60, 100);
    rig.r.render(4800);
    rig.r.noteOff(rig.r.position(), 60);
    rig.r.render(2400); // let go and heard in its release
    const auto again = rig.note(100, 9600);
    EXPECT_NEAR(db(testsupport::rms(again.left, 4800, 9600)), one, 0.3) << cap;
    rig.r.skip(96000 * 2);
  }
}

// Velocity moves the envelope's sustain, hold and delay by the amounts the
// region gives at full velocity.
TEST(SfzFormatRules, VelocityMovesTheSustainHoldAndDelay) {
  Rig rig;
  auto level = [&](const std::string& opcodes, int velocity, int ms) {
    EXPECT_EQ(rig.load("<region> sample=a.wav key=60 amp_veltrack=0 " + opcodes + "\n"), 1);
    return db(testsupport::toneAmplitude(rig.note(velocity, 400 * kMs).left, kRate, 300.0, ms * kMs, 10 * kMs));
  };
  const double full = level("", 100, 300);
  const struct {
    const char* opcodes;
    int velocity, ms;
    double db; // against the plain region
  } cases[] = {
      {"ampeg_decay=0.02 ampeg_sustain=50 ampeg_vel2sustain=50", 127, 300, 0.0},
      {"ampeg_decay=0.02 ampeg_sustain=50 ampeg_vel2sustain=50", 64, 300, 20.0 * std::log10(0.5 + 0.5 * 64.0 / 127.0)},
      {"ampeg_decay=0.02 ampeg_sustain=50 ampeg_vel2sustain=50", 1, 300, 20.0 * std::log10(0.5 + 0.5 / 127.0)},
      {"ampeg_hold=0.05 ampeg_vel2hold=0.2 ampeg_decay=0.01 ampeg_sustain=0", 127, 200, 0.0},
      {"ampeg_hold=0.05 ampeg_vel2hold=0.2 ampeg_decay=0.01 ampeg_sustain=0", 1, 200, -200.0},
      {"ampeg_vel2delay=0.2", 127, 150, -200.0},
      {"ampeg_vel2delay=0.2", 127, 250, 0.0},
      {"ampeg_vel2delay=0.2", 1, 150, 0.0},
  };
  for (const auto& c : cases) {
    const double got = level(c.opcodes, c.velocity, c.ms) - full;
    if (c.db < -100.0) EXPECT_LT(got, -60.0) << c.opcodes << ", velocity " << c.velocity << ", " << c.ms << " ms";
    else EXPECT_NEAR(got, c.db, 0.5) << c.opcodes << ", velocity " << c.velocity << ", " << c.ms << " ms";
  }
}

} // namespace
