// SFZ instruments heard as their format means them: regions that match one
// note sound together unless the file names a round robin, the bend ranges
// in their direction, the program the instrument plays on, velocity
// tracking below zero, the envelope a region gives or leaves unsaid, and a
// sustain loop let go at the release. Each instrument is a few regions over
// generated tones.
#include <gtest/gtest.h>

#include <cmath>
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
constexpr int kSamplerOn = 292, kDiskStream = 1118, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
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

} // namespace
