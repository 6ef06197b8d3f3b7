// Tuning files end to end: real .scl and .tun files written here, imported
// by the instrument, and the pitch a rendered note then has.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using testsupport::OfflineRender;

std::string writeFile(const testsupport::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

double equalHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// The fundamental of a held note, measured from a rendered second.
double renderedHz(OfflineRender& r, int note, double expected) {
  r.noteOn(r.position(), note, 100);
  const auto sound = r.render(4800 + 32768);
  r.noteOff(r.position(), note);
  r.skip(static_cast<std::int64_t>(r.sampleRate() * 0.25));
  return testsupport::dominantFrequency(sound.left, r.sampleRate(), expected * 0.97, expected * 1.03, 4800, 32768);
}

// The default patch's own tuning offset (its detune) in cents, measured on
// an untuned middle C: every tuned note is compared net of it.
double patchOffsetCents() {
  static const double offset = [] {
    OfflineRender r;
    return 1200.0 * std::log2(renderedHz(r, 60, equalHz(60)) / equalHz(60));
  }();
  return offset;
}

const char* kJust = "! just.scl\n!\n5-limit just intonation\n 12\n!\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n"
                    "15/8\n2/1\n";
constexpr double kJustRatios[12] = {1.0, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3, 45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3,
                                    9.0 / 5, 15.0 / 8};

TEST(TuningImport, AJustScalePlaysEveryNoteAtItsRatio) {
  testsupport::TempDir dir;
  OfflineRender r;
  ASSERT_TRUE(r.plug().loadSCLFile(writeFile(dir, "just.scl", kJust).c_str()));
  EXPECT_EQ(r.plug().tuning().status(), "Scala loaded: 5-limit just intonation (12 degrees)");
  EXPECT_EQ(r.plug().statusBannerText(vxapp::steadyNowMs()), r.plug().tuning().status());
  EXPECT_EQ(r.plug().GetParam(vxnode::pid::kKeySet)->Value(), 5.0);
  const double c4 = equalHz(60);
  for (int d = 0; d < 12; d += 1) {
    for (int octave = 0; octave <= (d % 4 == 0 ? 1 : 0); ++octave) {
      const int note = 60 + d + 12 * octave;
      const double want = c4 * kJustRatios[d] * (octave ? 2.0 : 1.0);
      const double got = renderedHz(r, note, want);
      EXPECT_NEAR(1200.0 * std::log2(got / want), patchOffsetCents(), 0.01) << "note " << note;
    }
  }
}

TEST(TuningImport, AnAnaMarkTableSetsEachNoteAndItsBase) {
  testsupport::TempDir dir;
  OfflineRender r;
  // Base A = 440 (x 32 of the file's base): note 69 sits at 0 cents from it;
  // an unlisted note keeps 100 cents a step from note 60, so 72 is 1200 up;
  // a note number written with leading zeros is that note.
  const std::string tun = "[Tuning]\nnote 60=6000\n[Exact Tuning]\nbasefreq = 13.75\nnote 69 = 6000\nnote 70 = 6150.5\n"
                          "note 0000000071 = 6300\n";
  ASSERT_TRUE(r.plug().loadTUNFile(writeFile(dir, "a.tun", tun).c_str()));
  EXPECT_EQ(r.plug().tuning().status(), "TUN Import (Exact)");
  // A table that loads posts no banner.
  EXPECT_EQ(r.plug().statusBannerSerial(), 0);
  struct Case {
    int note;
    double hz;
  } cases[] = {{69, 440.0}, {70, 440.0 * std::exp2(150.5 / 1200.0)}, {71, 440.0 * std::exp2(300.0 / 1200.0)}, {72, 880.0}};
  for (const Case& c : cases) {
    const double got = renderedHz(r, c.note, c.hz);
    EXPECT_NEAR(1200.0 * std::log2(got / c.hz), patchOffsetCents(), 0.01) << "note " << c.note;
  }
}

// Key tracking counts from the table's own middle C: an oscillator that does
// not track the key holds that C on every key, and a filter that tracks fully
// leaves the tuned C's tone where an untracked filter has it.
TEST(TuningImport, KeyTrackingCentresOnTheTablesMiddleC) {
  constexpr int kCutoff = 22, kRes = 23, kFilterKeytrack = 178;
  testsupport::TempDir dir;
  const std::string tun = "[Tuning]\nnote 60=5900\n";
  const double tunedC = equalHz(59);
  {
    OfflineRender r;
    ASSERT_TRUE(r.plug().loadTUNFile(writeFile(dir, "c.tun", tun).c_str()));
    r.plug().GetParam(vxnode::pid::kOscKeyTrk[0])->Set(0.0);
    for (int note : {60, 67, 48}) {
      const double got = renderedHz(r, note, tunedC);
      EXPECT_NEAR(1200.0 * std::log2(got / tunedC), patchOffsetCents(), 0.5) << "note " << note;
    }
  }
  // A resonant low-pass on the fifth harmonic of the tuned C (the default
  // table's last frame has one): with the centre at the table's C, tracking
  // either way leaves its level as it is (6.2 dB apart with the centre at
  // equal-tempered C).
  constexpr int kWtPos = 211;
  const auto fifthDb = [&](double keytrack) {
    OfflineRender r;
    EXPECT_TRUE(r.plug().loadTUNFile(writeFile(dir, "c.tun", tun).c_str()));
    r.plug().GetParam(kWtPos)->Set(1.0);
    r.plug().GetParam(kCutoff)->Set(5.0 * tunedC);
    r.plug().GetParam(kRes)->Set(0.8);
    r.plug().GetParam(kFilterKeytrack)->Set(keytrack);
    r.noteOn(r.position(), 60, 100);
    const auto sound = r.render(4800 + 32768);
    return 20.0 * std::log10(std::max(testsupport::toneAmplitude(sound.left, r.sampleRate(), 5.0 * tunedC, 4800, 32768), 1e-9));
  };
  const double fixed = fifthDb(0.0);
  EXPECT_GT(fixed, -40.0) << "the harmonic sounds";
  EXPECT_NEAR(fifthDb(1.0), fixed, 0.5);
  EXPECT_NEAR(fifthDb(-1.0), fixed, 0.5);
}

// A global envelope that a legato note takes over tracks that note's key as
// the table tunes it, counted from the table's middle C: with every key an
// octave down, ENV 2 (decaying on "Master Tune", tracked fully, in its
// Legato mode) runs on after the move from key 60 to key 72 as fast as
// untuned. Counted from equal-tempered C, key 72 would track as key 60 and
// the rest of the decay would take twice as long.
TEST(TuningImport, ALegatoNoteTracksTheGlobalEnvelopeByItsTunedKey) {
  testsupport::TempDir dir;
  // Cents above the settled pitch 0.15 s and 0.3 s after the legato move.
  auto sweep = [&](bool tuned) {
    constexpr int kVoiceMode = 236, kUniDrift = 310, kEnv2Attack = 77, kEnv2Decay = 79, kEnv2Sustain = 80,
                  kEnv2KeyTrack = 404, kEnv2Retrig = 429;
    OfflineRender r;
    Corvalith& plug = r.plug();
    if (tuned) {
      // Half the usual base: every key an octave down.
      EXPECT_TRUE(plug.loadTUNFile(
          writeFile(dir, "low.tun", "[Exact Tuning]\nbasefreq = 4.0878994578\nnote 60 = 6000\n").c_str()));
    }
    for (const auto& [index, value] : {std::pair{kVoiceMode, 2.0}, {kUniDrift, 0.0}, {kEnv2Attack, 0.5}, {kEnv2Decay, 800.0},
                                       {kEnv2Sustain, 0.0}, {kEnv2KeyTrack, 1.0}, {kEnv2Retrig, 1.0}}) {
      plug.GetParam(index)->Set(value);
      plug.OnParamChange(index);
    }
    EXPECT_GE(plug.addExtraModSlot(vxnode::modsrc::kEnv2, vxnode::moddst::kMasterTune, 1.0f), 0);
    const auto at = [&](double s) { return static_cast<std::size_t>(s * r.sampleRate()); };
    r.noteOn(0, 60, 100);
    r.noteOn(static_cast<std::int64_t>(at(0.1)), 72, 100);
    const auto out = r.render(static_cast<std::int64_t>(at(2.6)));
    const double settled = testsupport::fundamentalByPhase(out.left, r.sampleRate(), 150.0, 800.0, at(2.3), at(0.25));
    const auto centsAt = [&](double s) {
      const auto [low, high] = testsupport::pitchRangeCents(out.left, r.sampleRate(), at(s - 0.01), at(s + 0.01), settled);
      return 0.5 * (low + high);
    };
    return std::pair{centsAt(0.25), centsAt(0.4)};
  };
  const auto [untunedEarly, untunedLate] = sweep(false);
  const auto [tunedEarly, tunedLate] = sweep(true);
  ASSERT_GT(untunedEarly, untunedLate + 5.0) << "the envelope is still decaying";
  EXPECT_NEAR(tunedEarly, untunedEarly, 0.1 * untunedEarly);
  EXPECT_NEAR(tunedLate, untunedLate, 0.1 * untunedEarly);
}

TEST(TuningImport, ARefusedFileKeepsTheTuningInForce) {
  testsupport::TempDir dir;
  OfflineRender r;
  ASSERT_TRUE(r.plug().loadSCLFile(writeFile(dir, "just.scl", kJust).c_str()));
  const vxstate::Tuning before = r.plug().tuning().current();
  const struct {
    const char* name;
    const char* text;
    bool scala;
  } bad[] = {{"zero.scl", "bad\n2\n3/2\n0/1\n", true},
             {"many.scl", "bad\n1201\n2/1\n", true},
             {"flat.scl", "bad\n1\n-1200.0\n", true},
             {"empty.tun", "[Tuning]\n; nothing\n", false},
             {"inf.tun", "[Tuning]\nnote 60 = 1e999\n", false}};
  for (const auto& b : bad) {
    const std::string path = writeFile(dir, b.name, b.text);
    EXPECT_FALSE(b.scala ? r.plug().loadSCLFile(path.c_str()) : r.plug().loadTUNFile(path.c_str())) << b.name;
    EXPECT_NE(r.plug().tuning().status().find("the current tuning was kept"), std::string::npos) << b.name;
    // The editor shows why, at once, in place of any banner before.
    EXPECT_EQ(r.plug().statusBannerText(vxapp::steadyNowMs()), r.plug().tuning().status()) << b.name;
    EXPECT_TRUE(r.plug().tuning().current() == before) << b.name;
    EXPECT_EQ(r.plug().GetParam(vxnode::pid::kKeySet)->Value(), 5.0) << b.name;
  }
  EXPECT_FALSE(r.plug().loadSCLFile((dir.path() + "/missing.scl").c_str()));
  // The pitch still follows the scale: E at 5/4.
  EXPECT_NEAR(1200.0 * std::log2(renderedHz(r, 64, equalHz(60) * 1.25) / (equalHz(60) * 1.25)), patchOffsetCents(), 0.01);
}

TEST(TuningImport, KeySetStandardPlaysEqualTemperamentAndCustomBringsTheTableBack) {
  testsupport::TempDir dir;
  OfflineRender r;
  ASSERT_TRUE(r.plug().loadSCLFile(writeFile(dir, "just.scl", kJust).c_str()));
  r.plug().GetParam(vxnode::pid::kKeySet)->Set(0.0);
  r.plug().OnParamChange(vxnode::pid::kKeySet);
  r.plug().OnIdle();
  EXPECT_NEAR(1200.0 * std::log2(renderedHz(r, 64, equalHz(64)) / equalHz(64)), patchOffsetCents(), 0.01);
  r.plug().GetParam(vxnode::pid::kKeySet)->Set(5.0);
  r.plug().OnParamChange(vxnode::pid::kKeySet);
  r.plug().OnIdle();
  EXPECT_NEAR(1200.0 * std::log2(renderedHz(r, 64, equalHz(60) * 1.25) / (equalHz(60) * 1.25)), patchOffsetCents(), 0.01);
  EXPECT_LT(std::fabs(patchOffsetCents()), 2.0);
}

// An instrument of one 1 kHz tone rooted at middle C over every key, with
// the sampler heard alone.
struct SamplerTone {
  static constexpr double kToneHz = 1000.0;
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  SamplerTone() {
    constexpr int kSamplerOn = 292, kDiskStream = 1118, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
    plug.GetParam(kDiskStream)->Set(0.0);
    testsupport::writeWav(dir.path() + "/tone.wav", testsupport::sine(kToneHz, r.sampleRate(), 96000, 0.3));
  }
  int load(const std::string& opcodes) {
    const std::string sfz =
        writeFile(dir, "i.sfz", "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60 " + opcodes + "\n");
    return plug.loadSfz(sfz, true, true, false, -1, 255);
  }
  void set(int index, double value) {
    plug.GetParam(index)->Set(value);
    plug.OnParamChange(index);
  }
  void standard() {
    set(vxnode::pid::kKeySet, 0.0);
    plug.OnIdle();
  }
};

// The sampler plays the tuning too: every key follows the scale, and a zone
// that tracks the key by half blends its key's offset with its root's.
TEST(TuningImport, TheSamplerPlaysTheScale) {
  constexpr double kToneHz = SamplerTone::kToneHz;
  SamplerTone s;
  auto cents = [&](int note, double want) { return 1200.0 * std::log2(renderedHz(s.r, note, want) / want); };
  ASSERT_EQ(s.load(""), 1);
  // The default patch's own offset on the untuned middle C; every note is measured net of it.
  const double offset = cents(60, kToneHz);
  ASSERT_LT(std::fabs(offset), 2.0);
  ASSERT_TRUE(s.plug.loadSCLFile(writeFile(s.dir, "just.scl", kJust).c_str()));
  const double thirdDev = 1200.0 * std::log2(1.25) - 400.0; // the just third against equal temperament
  const struct {
    const char* keytrack;
    int note;
    double hz;
  } cases[] = {
      {"", 60, kToneHz},
      {"", 64, kToneHz * 1.25},
      {"", 67, kToneHz * 1.5},
      {"", 72, kToneHz * 2.0},
      // Half tracking: key 64 sounds as key 62, with half the third's offset.
      {"pitch_keytrack=50", 64, kToneHz * std::exp2((200.0 + 0.5 * thirdDev) / 1200.0)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(s.load(c.keytrack), 1) << c.keytrack;
    EXPECT_NEAR(cents(c.note, c.hz), offset, 0.05) << "note " << c.note << " " << c.keytrack;
  }
  // Back in equal temperament the sampler is too.
  ASSERT_EQ(s.load(""), 1);
  s.standard();
  EXPECT_NEAR(cents(64, kToneHz * std::exp2(4.0 / 12.0)), offset, 0.05);
}

// With its amplifier on ENV 1 and full key tracking, the sampler's attack
// follows the key as tuned: a table that puts key 72 at key 84's pitch
// halves that key's attack once more (two octaves above middle C, not one).
TEST(TuningImport, TheSamplersEnvelopeFollowsTheTunedKey) {
  constexpr int kSamplerEnvSource = 260, kEnv1Attack = 3, kEnv1Decay = 4, kEnv1Sustain = 5, kEnv1KeyTrack = 402;
  SamplerTone s;
  // Looped (the tone holds whole periods), so the raised key sounds to the end.
  ASSERT_EQ(s.load("loop_mode=loop_continuous loop_start=0 loop_end=95999"), 1);
  s.set(kSamplerEnvSource, 1.0);
  s.set(kEnv1Attack, 2000.0);
  s.set(kEnv1Decay, 1.0);
  s.set(kEnv1Sustain, 100.0);
  s.set(kEnv1KeyTrack, 1.0);
  // Frames until the held key's level first reaches half of where it settles.
  auto halfRise = [&](int note) {
    s.r.noteOn(s.r.position(), note, 100);
    const auto out = s.r.render(48000);
    s.r.noteOff(s.r.position(), note);
    s.r.skip(48000);
    constexpr std::size_t kFrame = 120;
    const double settled = testsupport::rms(out.left, 40000, 48000);
    for (std::size_t f = 0; f + kFrame <= out.left.size(); f += kFrame)
      if (testsupport::rms(out.left, f, f + kFrame) >= 0.5 * settled) return static_cast<double>(f);
    return -1.0;
  };
  const double equal = halfRise(72);
  ASSERT_GT(equal, 2400.0) << "the attack is heard";
  ASSERT_TRUE(s.plug.loadTUNFile(writeFile(s.dir, "up.tun", "[Tuning]\nnote 72=8400\n").c_str()));
  EXPECT_NEAR(halfRise(72) / equal, 0.5, 0.05);
  s.standard();
  EXPECT_NEAR(halfRise(72) / equal, 1.0, 0.05);
}

} // namespace
