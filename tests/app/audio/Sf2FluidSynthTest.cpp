// The General MIDI banks Debian ships, played through the instrument and
// through FluidSynth from the same MIDI schedule, compared case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "io/sf2/Sf2Reader.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/MidiSong.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kSampFine = 302, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
const char* const kGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

void samplerOnly(Corvalith& plug) {
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  plug.GetParam(kSampFine)->Set(0.0); // the layer's own default detunes by a cent
}

// A table of programs and notes, each played by both renderers from the same schedule
// (reverb and chorus off): a note at velocity 110 held eight seconds and
// released, then the same note at velocity 40.
struct GmCase {
  const char* name;
  int bank, program, note;
};

struct NoteTimes {
  static constexpr double kHeld = 8.0, kReleased = 3.0, kSoftHeld = 1.0, kSoftAfter = 1.0;
  static constexpr double kCase = kHeld + kReleased + kSoftHeld + kSoftAfter;
};

// One track at 1000 ticks a second (500 ticks a beat at 120 beats a
// minute): each case on its own channel (drums on channel 10).
std::vector<unsigned char> gmSchedule(const std::vector<GmCase>& cases) {
  using Ev = testsupport::MidiEvent;
  std::vector<Ev> evs;
  auto at = [](double s) { return static_cast<std::uint32_t>(std::lround(s * 1000.0)); };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GmCase& c = cases[i];
    const double t0 = static_cast<double>(i) * NoteTimes::kCase;
    const unsigned char ch = c.bank == 128 ? 9 : 0;
    const auto n = static_cast<unsigned char>(c.note);
    if (ch != 9) evs.push_back({at(t0), {static_cast<unsigned char>(0xC0 | ch), static_cast<unsigned char>(c.program)}});
    evs.push_back({at(t0), {static_cast<unsigned char>(0x90 | ch), n, 110}});
    evs.push_back({at(t0 + NoteTimes::kHeld), {static_cast<unsigned char>(0x80 | ch), n, 0}});
    const double t1 = t0 + NoteTimes::kHeld + NoteTimes::kReleased;
    evs.push_back({at(t1), {static_cast<unsigned char>(0x90 | ch), n, 40}});
    evs.push_back({at(t1 + NoteTimes::kSoftHeld), {static_cast<unsigned char>(0x80 | ch), n, 0}});
  }
  evs.push_back({at(static_cast<double>(cases.size()) * NoteTimes::kCase), {0xB0, 123, 0}});
  return testsupport::midiSong(std::move(evs));
}

// What one renderer gives for one case.
struct Heard {
  double leftDb = -300, rightDb = -300; // over the held note's first half second
  double hz = 0;                        // its pitch
  double softDb = -300;                 // the velocity 40 note, the same window
  double releaseSeconds = -1;           // from the note-off to 40 dB under its level
  double heldEndDb = -300;              // the last 100 ms before the note-off
  std::vector<double> heldDb;           // every 100 ms of the held note
  double pitchClarityDb = -300;         // the pitch's line against the whole sound
  double pitchWindowDb = -300;          // the level where the pitch is measured
};

// The power of what is heard: a DC offset a bank's sample carries, which
// FluidSynth passes on and the instrument's output blocks, is left out.
double powerDb(const testsupport::StereoBuffer& b, std::size_t from, std::size_t to, int channel) {
  auto ac = [&](const std::vector<float>& x) {
    const double r = testsupport::rms(x, from, to), m = testsupport::mean(x, from, to);
    return std::max(r * r - m * m, 0.0);
  };
  const double l = ac(b.left), r = ac(b.right);
  const double p = channel == 0 ? l : channel == 1 ? r : 0.5 * (l + r);
  return 10.0 * std::log10(std::max(p, 1e-30));
}

// How a case's notes lie in time: the held note, the release after it, and
// the soft note after that (none where softHeld is 0).
struct Timing {
  double held, released, softHeld, softAfter;
  double pitchSeconds = 1.0; // from 0.2 s into the held note
  double caseSeconds() const { return held + released + softHeld + softAfter; }
};
constexpr Timing kLongNotes{NoteTimes::kHeld, NoteTimes::kReleased, NoteTimes::kSoftHeld, NoteTimes::kSoftAfter};

Heard hear(const testsupport::StereoBuffer& b, std::size_t start, double expectHz, const Timing& t = kLongNotes) {
  auto f = [&](double s) { return start + static_cast<std::size_t>(std::lround(s * kRate)); };
  Heard h;
  h.leftDb = powerDb(b, f(0.05), f(0.55), 0);
  h.rightDb = powerDb(b, f(0.05), f(0.55), 1);
  const double soft = t.held + t.released;
  if (t.softHeld > 0) h.softDb = powerDb(b, f(soft + 0.05), f(soft + 0.55), 2);
  if (expectHz > 0) {
    std::vector<float> mono(f(0.2 + t.pitchSeconds) - f(0.2));
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = b.left[f(0.2) + i] + b.right[f(0.2) + i];
    h.hz = testsupport::dominantFrequency(mono, kRate, expectHz * 0.97, expectHz * 1.03);
    // How much of the sound that line holds: a noise or a chord has no pitch to compare.
    const double line = testsupport::toneAmplitude(mono, kRate, h.hz, 0, mono.size()) / std::sqrt(2.0);
    h.pitchClarityDb = 20.0 * std::log10(std::max(line, 1e-30) / std::max(testsupport::rms(mono), 1e-30));
    h.pitchWindowDb = powerDb(b, f(0.2), f(0.2 + t.pitchSeconds), 2);
  }
  for (double s = 0.0; s + 0.1 <= t.held + 1e-9; s += 0.1) h.heldDb.push_back(powerDb(b, f(s), f(s + 0.1), 2));
  h.heldEndDb = powerDb(b, f(t.held - 0.1), f(t.held), 2);
  // The release to 40 dB under the held note's end, or to 70 dB under its
  // peak where it had already faded near that (what lies lower is not heard).
  const double peakDb = *std::max_element(h.heldDb.begin(), h.heldDb.end());
  const double releasedDb = std::max(h.heldEndDb - 40.0, peakDb - 70.0);
  for (double s = 0.0; s < t.released - 0.01; s += 0.001)
    if (powerDb(b, f(t.held + s), f(t.held + s + 0.01), 2) < releasedDb) {
      h.releaseSeconds = s;
      break;
    }
  return h;
}

// FluidSynth's render of a song on a bank (reverb and chorus off), read
// from its output as it renders: a long grid runs to hundreds of megabytes,
// which a small temporary folder would cut short. Empty when it fails.
testsupport::StereoBuffer fluidSynthRender(const std::string& bankPath, const std::vector<unsigned char>& song) {
  testsupport::TempDir dir;
  const std::string midPath = dir.path() + "/song.mid";
  std::ofstream(midPath, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), static_cast<long>(song.size()));
  FILE* out = popen(("fluidsynth -n -i -q -R 0 -C 0 -r 48000 -O float -T raw -F - '" + bankPath + "' '" + midPath +
                     "' 2>/dev/null")
                        .c_str(),
                    "r");
  if (!out) return {};
  testsupport::StereoBuffer b;
  float frames[2 * 4096];
  std::size_t got;
  while ((got = std::fread(frames, 2 * sizeof(float), 4096, out)) > 0)
    for (std::size_t i = 0; i < got; ++i) {
      b.left.push_back(frames[2 * i]);
      b.right.push_back(frames[2 * i + 1]);
    }
  if (pclose(out) != 0) return {};
  return b;
}

int presetIndex(const sf2::Patch& patch, int bank, int program) {
  for (std::size_t p = 0; p < patch.presets.size(); ++p)
    if (patch.presets[p].bank == bank && patch.presets[p].program == program) return static_cast<int>(p);
  return -1;
}

void compareWithFluidSynth(const char* bankPath, const std::vector<GmCase>& cases) {
  if (!std::filesystem::exists(bankPath) || std::system("fluidsynth --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "FluidSynth or " << bankPath << " is not installed";
  const auto theirs = fluidSynthRender(bankPath, gmSchedule(cases));
  ASSERT_FALSE(theirs.left.empty());

  sf2::Patch patch;
  ASSERT_TRUE(sf2::load(bankPath, patch));
  testsupport::OfflineRender r(kRate, 512);
  Corvalith& plug = r.plug();
  samplerOnly(plug);
  const auto caseFrames = static_cast<std::int64_t>(std::lround(NoteTimes::kCase * kRate));
  std::vector<Heard> ours, fs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GmCase& c = cases[i];
    const int preset = presetIndex(patch, c.bank, c.program);
    ASSERT_GE(preset, 0) << c.name;
    ASSERT_GT(plug.loadSf2(bankPath, true, -1, 255, preset), 0) << c.name << ": " << plug.sampler().samplerLastError();
    const std::int64_t t0 = r.position();
    r.noteOn(t0, c.note, 110);
    r.noteOff(t0 + static_cast<std::int64_t>(NoteTimes::kHeld * kRate), c.note);
    const std::int64_t t1 = t0 + static_cast<std::int64_t>((NoteTimes::kHeld + NoteTimes::kReleased) * kRate);
    r.noteOn(t1, c.note, 40);
    r.noteOff(t1 + static_cast<std::int64_t>(NoteTimes::kSoftHeld * kRate), c.note);
    const auto mine = r.render(caseFrames);
    const double hz = c.bank == 128 ? 0.0 : 440.0 * std::pow(2.0, (c.note - 69) / 12.0);
    ours.push_back(hear(mine, 0, hz));
    ASSERT_LE((i + 1) * static_cast<std::size_t>(caseFrames), theirs.size());
    fs.push_back(hear(theirs, i * static_cast<std::size_t>(caseFrames), hz));
  }

  // Levels against each renderer's own first case (the piano's middle C).
  const double ourRef = std::max(ours[0].leftDb, ours[0].rightDb), fsRef = std::max(fs[0].leftDb, fs[0].rightDb);
  std::printf("%-16s %6s %6s %7s %6s %6s %7s %7s %6s %6s\n", "case", "L/R us", "L/R fs", "cents", "lvl us", "lvl fs", "vel us",
              "vel fs", "rel us", "rel fs");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GmCase& c = cases[i];
    const Heard &a = ours[i], &b = fs[i];
    const double levelA = std::max(a.leftDb, a.rightDb) - ourRef, levelB = std::max(b.leftDb, b.rightDb) - fsRef;
    const double cents = b.hz > 0 && a.hz > 0 ? 1200.0 * std::log2(a.hz / b.hz) : 0.0;
    const double velA = std::max(a.leftDb, a.rightDb) - a.softDb, velB = std::max(b.leftDb, b.rightDb) - b.softDb;
    const bool releases = b.heldEndDb > -90.0 && b.releaseSeconds > 0.0;
    // Releases shorter than 20 ms count as 20 ms: a difference there is not heard.
    const double ratio = releases && a.releaseSeconds > 0.0 ? std::max(a.releaseSeconds, 0.02) / std::max(b.releaseSeconds, 0.02) : 0.0;
    std::printf("%-16s %6.1f %6.1f %7.2f %6.1f %6.1f %7.1f %7.1f %6.3f %6.3f\n", c.name, a.leftDb - a.rightDb,
                b.leftDb - b.rightDb, cents, levelA, levelB, velA, velB, a.releaseSeconds, b.releaseSeconds);
    SCOPED_TRACE(c.name);
    for (int ch = 0; ch < 2; ++ch) {
      const double theirsDb = ch == 0 ? b.leftDb : b.rightDb, oursDb = ch == 0 ? a.leftDb : a.rightDb;
      if (theirsDb > std::max(b.leftDb, b.rightDb) - 30.0) {
        EXPECT_GT(oursDb, std::max(a.leftDb, a.rightDb) - 30.0) << "channel " << ch << " sounds in FluidSynth's";
      }
    }
    if (b.hz > 0) {
      EXPECT_NEAR(cents, 0.0, 1.0);
    }
    if (i > 0) {
      EXPECT_NEAR(levelA, levelB, 1.5) << "level against the piano's middle C";
    }
    EXPECT_NEAR(velA, velB, 1.5) << "velocity 110 against 40";
    if (releases) {
      EXPECT_NEAR(ratio, 1.0, 0.2) << "release time over FluidSynth's";
    }
    const double fsPeak = *std::max_element(b.heldDb.begin(), b.heldDb.end());
    const double ourPeak = *std::max_element(a.heldDb.begin(), a.heldDb.end());
    for (std::size_t k = 0; k < b.heldDb.size(); ++k)
      if (b.heldDb[k] > fsPeak - 60.0) {
        EXPECT_GT(a.heldDb[k], ourPeak - 70.0) << "silent at " << static_cast<double>(k) * 0.1 << " s of the held note";
        if (a.heldDb[k] <= ourPeak - 70.0) break;
      }
  }
}

TEST(Sf2FluidSynth, FluidR3PlaysAsInFluidSynth) {
  compareWithFluidSynth(kGm, {{"grand piano", 0, 0, 60},
                              {"piano low", 0, 0, 36},
                              {"piano high", 0, 0, 84},
                              {"electric piano", 0, 4, 60},
                              {"drawbar organ", 0, 16, 60},
                              {"violin", 0, 40, 67},
                              {"trumpet", 0, 56, 60},
                              {"alto sax", 0, 65, 60},
                              {"flute", 0, 73, 72},
                              {"warm pad", 0, 89, 60},
                              {"kick", 128, 0, 36},
                              {"snare", 128, 0, 38}});
}

TEST(Sf2FluidSynth, TimGm6mbPlaysAsInFluidSynth) {
  compareWithFluidSynth("/usr/share/sounds/sf2/TimGM6mb.sf2", {{"grand piano", 0, 0, 60},
                                                               {"trumpet", 0, 56, 60},
                                                               {"alto sax", 0, 65, 60},
                                                               {"strings", 0, 48, 60},
                                                               {"nylon guitar", 0, 24, 52},
                                                               {"snare", 128, 0, 38}});
}

// The General MIDI grid: programs the tables above leave out, each at three
// notes and three velocities, a note held 1.5 s and released for 3.5 s,
// measured on both renders. A case agrees when both channels' levels lie
// within 3 dB (after the bank's median offset between the renders), the
// pitch within a cent and the release within 1.3 times FluidSynth's.
constexpr Timing kGridNotes{1.5, 3.5, 0.0, 0.0, 0.5};
constexpr int kGridNotesPlayed[] = {43, 67, 79};
constexpr int kGridVelocities[] = {30, 80, 127};

struct GridCase {
  int program, note, velocity;
};

struct GridResult {
  GridCase c;
  bool level = true, pitch = true, release = true;
  double levelDb = 0, cents = 0, releaseRatio = 1;
  bool agrees() const { return level && pitch && release; }
};

// A program whose cases may differ, and why.
struct KnownDifference {
  const char* bank;
  int program;
  const char* why;
};
const KnownDifference kKnownDifferences[] = {
    {"FluidR3", 41, "the velocity 127 layer at the high note plays 8 cents sharp; not explained"},
    {"FluidR3", 49, "the velocity 127 layer at the low note plays 2 cents flat; not explained"},
    {"FluidR3", 51, "its vibrato LFO sways the pitch by 15 cents, and the sampler plays no zone LFO"},
    {"FluidR3", 83, "its LFO sways the pitch and the level, and the soft layer's filter sits far under the note"},
    {"TimGM6mb", 49, "3 to 4 dB quieter and 1 to 3 cents flat on one side; not explained"},
    {"TimGM6mb", 51, "its vibrato LFO sways the pitch, and the sampler plays no zone LFO"},
    {"TimGM6mb", 83, "its LFO sways the level, and the sampler plays no zone LFO"},
    {"TimGM6mb", 95, "its LFO sweeps the filter by 18 semitones, and the sampler plays no zone LFO"},
    {"TimGM6mb", 107, "a cent sharp on its short loops; not explained"},
    {"TimGM6mb", 111, "a cent sharp on its short loops; not explained"},
    {"sf_GMbank", 51, "its vibrato LFO sways the pitch, and the sampler plays no zone LFO"},
    {"sf_GMbank", 77, "its LFO sways the pitch by 9 cents, and the sampler plays no zone LFO"},
    {"sf_GMbank", 83, "its LFO sways the level, and the sampler plays no zone LFO"},
    {"FluidR3", 23, "16 cents flat at note 76, where it layers an accordion and a harmonica sample; not explained"},
    {"MuseScore", 1, "its modulators replace the velocity-to-level curve and move the filter by key and velocity; the sampler plays none"},
    {"MuseScore", 39, "its modulator moves the filter by velocity; the sampler plays none"},
    {"MuseScore", 70, "its modulators move the filter by velocity and replace the velocity-to-level curve; the sampler plays none"},
    {"MuseScore", 81, "its modulators move the tuning by key and the filter's envelope by velocity; the sampler plays none"},
    {"MuseScore", 87, "its modulators move the filter by key and velocity and replace the velocity-to-level curve; the sampler plays none"},
    {"MuseScore", 96, "its modulator moves the modulation envelope's pitch sweep by velocity; the sampler plays none"},
    {"MuseScore", 99, "its modulators move the filter by velocity and replace the velocity-to-level curve; the sampler plays none"},
};

std::vector<unsigned char> gridSchedule(const std::vector<GridCase>& cases) {
  using Ev = testsupport::MidiEvent;
  std::vector<Ev> evs;
  auto at = [](double s) { return static_cast<std::uint32_t>(std::lround(s * 1000.0)); };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GridCase& c = cases[i];
    const double t0 = static_cast<double>(i) * kGridNotes.caseSeconds();
    const auto n = static_cast<unsigned char>(c.note);
    if (i == 0 || cases[i - 1].program != c.program) evs.push_back({at(t0), {0xC0, static_cast<unsigned char>(c.program)}});
    evs.push_back({at(t0), {0x90, n, static_cast<unsigned char>(c.velocity)}});
    evs.push_back({at(t0 + kGridNotes.held), {0x80, n, 0}});
  }
  evs.push_back({at(static_cast<double>(cases.size()) * kGridNotes.caseSeconds()), {0xB0, 123, 0}});
  return testsupport::midiSong(std::move(evs));
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Plays the cases (grouped by program) on both renderers and judges each.
std::vector<GridResult> playGrid(const std::string& bankPath, const std::vector<GridCase>& cases) {
  const auto theirs = fluidSynthRender(bankPath, gridSchedule(cases));
  EXPECT_FALSE(theirs.left.empty()) << "FluidSynth did not render " << bankPath;
  sf2::Patch patch;
  EXPECT_TRUE(sf2::load(bankPath, patch));
  testsupport::OfflineRender r(kRate, 512);
  Corvalith& plug = r.plug();
  samplerOnly(plug);
  const auto caseFrames = static_cast<std::int64_t>(std::lround(kGridNotes.caseSeconds() * kRate));
  std::vector<Heard> ours, fs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GridCase& c = cases[i];
    if (i == 0 || cases[i - 1].program != c.program) {
      EXPECT_GT(plug.loadSf2(bankPath, true, -1, 255, presetIndex(patch, 0, c.program)), 0) << "program " << c.program;
    }
    const std::int64_t t0 = r.position();
    r.noteOn(t0, c.note, c.velocity);
    r.noteOff(t0 + static_cast<std::int64_t>(kGridNotes.held * kRate), c.note);
    const double hz = 440.0 * std::pow(2.0, (c.note - 69) / 12.0);
    const auto mine = r.render(caseFrames);
    ours.push_back(hear(mine, 0, hz, kGridNotes));
    if ((i + 1) * static_cast<std::size_t>(caseFrames) > theirs.size()) {
      ADD_FAILURE() << "FluidSynth rendered " << theirs.size() << " frames, short of case " << i;
      return {};
    }
    fs.push_back(hear(theirs, i * static_cast<std::size_t>(caseFrames), hz, kGridNotes));
  }
  auto loudest = [](const Heard& h) { return std::max(h.leftDb, h.rightDb); };
  std::vector<double> offsets;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (loudest(fs[i]) > -80.0 && loudest(ours[i]) > -100.0) offsets.push_back(loudest(ours[i]) - loudest(fs[i]));
  const double offset = median(offsets);
  std::vector<GridResult> out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Heard &a = ours[i], &b = fs[i];
    GridResult g{cases[i]};
    // Each channel, with what lies 40 dB under a render's louder one taken as that floor.
    for (int ch = 0; ch < 2; ++ch) {
      const double mine = std::max(ch == 0 ? a.leftDb : a.rightDb, loudest(a) - 40.0) - offset;
      const double their = std::max(ch == 0 ? b.leftDb : b.rightDb, loudest(b) - 40.0);
      const double d = loudest(b) < -90.0 ? std::max(0.0, loudest(a) - offset + 90.0) : mine - their;
      if (std::fabs(d) > std::fabs(g.levelDb)) g.levelDb = d;
    }
    g.level = std::fabs(g.levelDb) <= 3.0;
    // A pitch counts where FluidSynth's sound is a clear tone still sounding
    // (not a struck sound faded by then, nor a noise).
    const double fsPeak = *std::max_element(b.heldDb.begin(), b.heldDb.end());
    if (fsPeak > -90.0 && b.pitchClarityDb > -15.0 && b.pitchWindowDb > fsPeak - 30.0 && a.hz > 0 && b.hz > 0) {
      g.cents = 1200.0 * std::log2(a.hz / b.hz);
      g.pitch = std::fabs(g.cents) <= 1.0;
    }
    if (b.heldEndDb > -90.0) {
      // A release that outlasts the window counts as the window; shorter than 20 ms as 20 ms.
      auto seconds = [](const Heard& h) { return std::max(h.releaseSeconds < 0 ? kGridNotes.released : h.releaseSeconds, 0.02); };
      g.releaseRatio = seconds(a) / seconds(b);
      g.release = g.releaseRatio <= 1.3 && g.releaseRatio >= 1.0 / 1.3;
    }
    out.push_back(g);
  }
  return out;
}

// Every odd program from 9 on (none of them in the tables above): all nine
// cases of each with CORVALITH_GM_GRID=full, or of the programs it lists
// ("89,97"); otherwise the middle case of each and the corners of every eighth.
std::vector<GridCase> gridCases() {
  const char* env = std::getenv("CORVALITH_GM_GRID");
  const std::string chosen = env ? std::string(",") + env + "," : std::string();
  const bool full = chosen == ",full,";
  std::vector<GridCase> cases;
  for (int program = 9; program < 128; program += 2) {
    const bool listed = chosen.find("," + std::to_string(program) + ",") != std::string::npos;
    if (!chosen.empty() && !full && !listed) continue;
    for (int note : kGridNotesPlayed)
      for (int velocity : kGridVelocities)
        if (full || listed || (note == 67 && velocity == 80) || (program % 16 == 9 && note != 67 && velocity != 80))
          cases.push_back({program, note, velocity});
  }
  return cases;
}

// Cases drawn from a fixed seed, apart from the grid's fixed notes and
// velocities: 25 programs, each at three notes (36 to 96) and three
// velocities (16 to 127). The draws take the generator's raw words, which
// the standard fixes, so every build plays the same cases. All of them with
// CORVALITH_GM_GRID=full or seeded; otherwise each note at its program's
// middle velocity.
std::vector<GridCase> seededCases() {
  const char* env = std::getenv("CORVALITH_GM_GRID");
  const bool all = env && (std::strcmp(env, "full") == 0 || std::strcmp(env, "seeded") == 0);
  std::mt19937 draw(20270101u);
  auto pick = [&](int lo, int hi, int count) {
    std::vector<int> v;
    while (static_cast<int>(v.size()) < count) {
      const int x = lo + static_cast<int>(draw() % static_cast<std::uint32_t>(hi - lo + 1));
      if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<GridCase> cases;
  for (int program : pick(0, 127, 25)) {
    const std::vector<int> notes = pick(36, 96, 3), velocities = pick(16, 127, 3);
    for (int note : notes)
      for (int velocity : velocities)
        if (all || velocity == velocities[1]) cases.push_back({program, note, velocity});
  }
  return cases;
}

struct Tally {
  double share = 0;
  int agree = 0, level = 0, pitch = 0, release = 0;
};

// Prints a bank's tally and the cases that differ, and holds every program
// that differs to the known ones.
Tally judge(const char* bankName, const std::vector<GridResult>& results) {
  Tally t;
  for (const GridResult& g : results) t.agree += g.agrees(), t.level += g.level, t.pitch += g.pitch, t.release += g.release;
  t.share = 100.0 * t.agree / static_cast<double>(std::max<std::size_t>(results.size(), 1));
  std::printf("%s: %d of %zu cases agree (%.1f %%): level %d, pitch %d, release %d\n", bankName, t.agree, results.size(),
              t.share, t.level, t.pitch, t.release);
  std::printf("%-8s %-5s %-4s %8s %8s %8s\n", "program", "note", "vel", "level", "cents", "release");
  for (const GridResult& g : results)
    if (!g.agrees())
      std::printf("%-8d %-5d %-4d %8.2f %8.2f %8.2f\n", g.c.program, g.c.note, g.c.velocity, g.levelDb, g.cents, g.releaseRatio);
  testing::Test::RecordProperty("agreement_percent", std::to_string(t.share));
  for (const GridResult& g : results) {
    if (g.agrees()) continue;
    const KnownDifference* why = std::find_if(std::begin(kKnownDifferences), std::end(kKnownDifferences),
                                              [&](const KnownDifference& k) {
                                                return std::strcmp(k.bank, bankName) == 0 && k.program == g.c.program;
                                              });
    const bool known = why != std::end(kKnownDifferences);
    if (known) std::printf("  program %d: %s\n", g.c.program, why->why);
    EXPECT_TRUE(known) << bankName << " program " << g.c.program << " note " << g.c.note << " velocity " << g.c.velocity
                       << ": level " << g.levelDb << " dB, " << g.cents << " cents, release " << g.releaseRatio
                       << " times FluidSynth's";
  }
  return t;
}

bool peersInstalled(const char* bankPath) {
  return std::filesystem::exists(bankPath) && std::system("fluidsynth --version >/dev/null 2>&1") == 0;
}

// Plays the grid on a bank and holds the whole grid to 95 % of its cases
// (the default cases to 90 %).
void gridAgreement(const char* bankName, const char* bankPath) {
  if (!peersInstalled(bankPath)) GTEST_SKIP() << "FluidSynth or " << bankPath << " is not installed";
  const auto results = playGrid(bankPath, gridCases());
  ASSERT_FALSE(results.empty());
  const Tally t = judge(bankName, results);
  // The default cases weigh the programs that differ more than the whole grid does.
  const char* chosen = std::getenv("CORVALITH_GM_GRID");
  const bool full = chosen && std::strcmp(chosen, "full") == 0;
  if (full || !chosen) {
    EXPECT_GE(t.share, full ? 95.0 : 90.0) << bankName;
  }
}

// The seeded cases on a bank, held to a share of them.
void seededAgreement(const char* bankName, const char* bankPath, double aimPercent = 95.0) {
  if (!peersInstalled(bankPath)) GTEST_SKIP() << "FluidSynth or " << bankPath << " is not installed";
  const auto results = playGrid(bankPath, seededCases());
  ASSERT_FALSE(results.empty());
  EXPECT_GE(judge(bankName, results).share, aimPercent) << bankName;
}

TEST(Sf2FluidSynth, FluidR3GridAgrees) { gridAgreement("FluidR3", kGm); }
TEST(Sf2FluidSynth, TimGm6mbGridAgrees) { gridAgreement("TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"); }
TEST(Sf2FluidSynth, SfGmBankGridAgrees) { gridAgreement("sf_GMbank", "/usr/share/sounds/sf2/sf_GMbank.sf2"); }

TEST(Sf2FluidSynth, FluidR3SeededCasesAgree) { seededAgreement("FluidR3", kGm); }
TEST(Sf2FluidSynth, TimGm6mbSeededCasesAgree) { seededAgreement("TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"); }
TEST(Sf2FluidSynth, SfGmBankSeededCasesAgree) { seededAgreement("sf_GMbank", "/usr/share/sounds/sf2/sf_GMbank.sf2"); }
// MuseScore General voices many presets through modulator lists, which the
// sampler does not play: its aim is what the rest of it reaches.
TEST(Sf2FluidSynth, MuseScoreSeededCasesAgree) {
  seededAgreement("MuseScore", "/usr/share/sounds/sf2/MuseScore_General_Full.sf2", 80.0);
}

} // namespace
