// SoundFont 2 presets in the sampler: the preset list and switching on a
// file built here, and the General MIDI bank shipped with the system beside
// FluidSynth as the yardstick: the same preset list, each note of a table
// at the same pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "io/sf2/Sf2Reader.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/Sf2Builder.h"
#include "support/TempDir.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kSampFine = 302, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
const char* const kGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

bool haveFluidSynth() {
  return std::filesystem::exists(kGm) && std::system("fluidsynth --version >/dev/null 2>&1") == 0;
}

std::string runText(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

void waitLoaders(Corvalith& plug) {
  for (int i = 0; i < 10000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void samplerOnly(Corvalith& plug) {
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  plug.GetParam(kSampFine)->Set(0.0); // the layer's own default detunes by a cent
}

TEST(Sf2Load, PresetsAreListedAndAnotherCanBeChosen) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Small Kit.sf2";
  const auto bytes = testsupport::typicalSf2().bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  ASSERT_EQ(plug.loadSf2(path, true, -1, 255, 99), 5) << plug.sampler().samplerLastError();
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Small Kit - Bank");
  EXPECT_EQ(plug.sampler().selectedSf2Preset(), 2);
  EXPECT_EQ(plug.sf2PresetLabel(0), "0:001  One");
  EXPECT_EQ(plug.sf2PresetLabel(1), "0:005  Five");
  EXPECT_EQ(plug.sf2PresetLabel(3), "");
  auto& layer = plug.dsp().samplerLayer();
  const auto* lead = layer.zoneAt(4);
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->sampleRate, 1000.0);
  EXPECT_LT(lead->velHi, 1.0f);
  EXPECT_EQ(lead->loopMode, 1);
  EXPECT_EQ(lead->loopStart, 2);
  EXPECT_EQ(lead->loopEnd, 8);
  EXPECT_NEAR(lead->sustain, 0.501f, 0.001f);
  const auto sharedBlock = layer.zoneAt(0)->block;

  EXPECT_FALSE(plug.selectSf2Preset(2)) << "the preset already loaded starts no load";
  ASSERT_TRUE(plug.selectSf2Preset(1));
  waitLoaders(plug);
  EXPECT_EQ(layer.zoneCount(), 8) << "both preset zones naming the instrument sound";
  EXPECT_EQ(plug.sampler().selectedSf2Preset(), 1);
  EXPECT_EQ(layer.zoneAt(0)->block, sharedBlock) << "the same file's samples are pooled, not read again";

  const std::string bad = dir.path() + "/v3.sf2";
  auto b3 = testsupport::typicalSf2();
  b3.version = 3;
  const auto v3 = b3.bytes();
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(v3.data()), static_cast<long>(v3.size()));
  EXPECT_EQ(plug.loadSf2(bad, true, -1, 255, 0), 0);
  EXPECT_EQ(plug.sampler().samplerLastError(), "compressed SoundFont files (version 3) are not supported");
  EXPECT_EQ(layer.zoneCount(), 8) << "a refused file changes nothing";
  const std::string sf3 = dir.path() + "/v3.SF3";
  std::filesystem::rename(bad, sf3);
  EXPECT_EQ(plug.sampler().loadInstrumentFile(sf3), 0);
  EXPECT_EQ(plug.sampler().samplerLastError(), "compressed SoundFont files (version 3) are not supported")
      << "a compressed SoundFont loaded by its extension says why";
}

// The loading card's counts: the samples the preset plays plus its zones in
// all, set before the loader waits for the sampler; both back to 0 once it ends.
TEST(Sf2Load, TheLoadCountsItsSamplesAndZonesForTheLoadingCard) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Small Kit.sf2";
  const auto bytes = testsupport::typicalSf2().bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  sf2::Patch patch;
  ASSERT_TRUE(sf2::load(path, patch));
  const std::vector<sf2::Zone> zones = sf2::presetZones(patch, 2);
  std::vector<int> samples;
  for (const sf2::Zone& z : zones) samples.push_back(z.sample);
  std::sort(samples.begin(), samples.end());
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  int added = -1;
  std::thread loader;
  {
    // The sampler held by another writer: the loader reads the file, counts and waits.
    vxnode::PolySamplerLayer::WriteLock hold(layer);
    loader = std::thread([&] { added = plug.loadSf2(path, true, -1, 255, 2); });
    for (int i = 0; i < 5000 && layer.progressTotal.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layer.progressTotal.load(), static_cast<int>(samples.size() + zones.size()));
    EXPECT_EQ(layer.progressDone.load(), 0);
  }
  loader.join();
  EXPECT_EQ(added, 5);
  EXPECT_EQ(layer.progressTotal.load(), 0);
  EXPECT_EQ(layer.progressDone.load(), 0);
}

void writeFile(const std::string& path, const testsupport::Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Whole periods of a sine of 100 points (440 Hz at key 69 as root) at
// `amplitude` of full scale.
void addSine(testsupport::Sf2Builder& s, int periods, double amplitude) {
  for (int i = 0; i < periods * 100; ++i)
    s.points.push_back(static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * i / 100.0))));
}

// The halves of a stereo instrument as banks store them, each linked to no
// partner: each sounds on its own side.
TEST(Sf2Load, UnlinkedStereoHalvesSoundOnTheirOwnSides) {
  testsupport::TempDir dir;
  testsupport::Sf2Builder s;
  addSine(s, 100, 0.5);
  addSine(s, 100, 0.25);
  s.samples = {{"L", 0, 10000, 100, 9900, 44100, 69, 0, 0, 4}, {"R", 10000, 20000, 10100, 19900, 44100, 69, 0, 0, 2}};
  s.instruments = {{"Stereo", {{{17, -500}, {54, 1}, {53, 0}}, {{17, 500}, {54, 1}, {53, 1}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  const std::string path = dir.path() + "/stereo.sf2";
  writeFile(path, s.bytes());
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  samplerOnly(plug);
  ASSERT_EQ(plug.loadSf2(path, true, -1, 255, 0), 2) << plug.sampler().samplerLastError();
  r.render(64);
  r.noteOn(r.position(), 69, 127);
  const auto out = r.render(24000);
  const double left = testsupport::rms(out.left, 12000), right = testsupport::rms(out.right, 12000);
  EXPECT_GT(right, 0.01);
  EXPECT_NEAR(20.0 * std::log10(left / right), 6.0, 0.5) << "each half at its own level on its own side";
}

// One note of a small bank through the whole instrument: held, then
// released, with the sampler's own defaults.
testsupport::StereoBuffer playNote(const testsupport::Sf2Builder& s, int note, int velocity, int held, int after) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/bank.sf2";
  writeFile(path, s.bytes());
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  samplerOnly(plug);
  EXPECT_GT(plug.loadSf2(path, true, -1, 255, 0), 0) << plug.sampler().samplerLastError();
  r.render(64);
  r.noteOn(r.position(), note, velocity);
  auto out = r.render(held);
  r.noteOff(r.position(), note);
  const auto tail = r.render(after);
  out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
  out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
  return out;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// A bank with no exclusive class plays chords: a second key held over the
// first leaves the first sounding, on one zone and on two.
TEST(Sf2Load, ABankWithoutExclusiveClassesPlaysChords) {
  using testsupport::Sf2Builder;
  Sf2Builder one;
  addSine(one, 100, 0.5);
  one.samples = {{"Sine", 0, 10000, 100, 10000, 44100, 69, 0, 0, 1}};
  one.instruments = {{"Sine", {{{54, 1}, {53, 0}}}}};
  one.presets = {{"P", 0, 0, {{{41, 0}}}}};
  Sf2Builder split = one;
  split.instruments = {{"Split", {{{43, 0 | 72 << 8}, {54, 1}, {53, 0}}, {{43, 73 | 127 << 8}, {57, 0}, {54, 1}, {53, 0}}}}};
  const struct {
    const char* bank;
    Sf2Builder s;
    int second;
  } cases[] = {{"one zone", one, 72}, {"two zones", split, 76}};
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/chords.sf2";
    writeFile(path, c.s.bytes());
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    samplerOnly(plug);
    ASSERT_GT(plug.loadSf2(path, true, -1, 255, 0), 0) << plug.sampler().samplerLastError();
    r.render(64);
    r.noteOn(r.position(), 69, 127);
    const auto alone = r.render(24000);
    r.noteOn(r.position(), c.second, 127);
    const auto both = r.render(24000);
    const double secondHz = 441.0 * std::pow(2.0, (c.second - 69) / 12.0);
    const double first = db(testsupport::toneAmplitude(alone.left, kRate, 441.0, 12000, 4800));
    EXPECT_NEAR(db(testsupport::toneAmplitude(both.left, kRate, 441.0, 12000, 4800)), first, 3.0)
        << c.bank << ": the first key keeps sounding under the second (a limiter may take a dB or two off both)";
    EXPECT_NEAR(db(testsupport::toneAmplitude(both.left, kRate, secondHz, 12000, 4800)), first, 3.0)
        << c.bank << ": and the second sounds beside it";
  }
}

// The rules of the format a bank relies on, each on a bank of its own.
TEST(Sf2Load, SmallBanksPlayByTheFormatsRules) {
  using testsupport::Sf2Builder;
  constexpr int kHeld = 48000, kAfter = 48000;
  Sf2Builder one;
  addSine(one, 100, 0.5);
  one.samples = {{"Sine", 0, 10000, 100, 10000, 44100, 69, 0, 0, 1}}; // the loop ends on the last frame
  one.instruments = {{"Sine", {{{54, 1}, {53, 0}}}}};
  one.presets = {{"P", 0, 0, {{{41, 0}}}}};
  {
    const auto out = playNote(one, 69, 127, kHeld, kAfter);
    EXPECT_NEAR(db(testsupport::rms(out.left, 40000, kHeld)), db(testsupport::rms(out.left, 4000, 8000)), 0.5)
        << "a loop ending on the sample's last frame keeps sounding";
    EXPECT_LT(db(testsupport::rms(out.left, kHeld + 24000)), -90.0) << "and nothing sounds after the release";
    EXPECT_LT(testsupport::maxStep(out.left, 24000, kHeld), 1.2 * testsupport::maxStep(out.left, 2000, 4000))
        << "its last frame is played, so the loop's seam has no step";
  }
  {
    // A preset zone's pan adds to the instrument's, to the right for a positive value.
    Sf2Builder s = one;
    s.presets = {{"P", 0, 0, {{{17, 250}, {41, 0}}}}};
    const auto out = playNote(s, 69, 127, 24000, 0);
    EXPECT_NEAR(db(testsupport::rms(out.right, 12000)) - db(testsupport::rms(out.left, 12000)),
                20.0 * std::log10(std::tan(0.375 * M_PI)), 1.0)
        << "the preset's pan";
  }
  {
    const double loud = testsupport::rms(playNote(one, 69, 110, 24000, 0).left, 12000);
    const double soft = testsupport::rms(playNote(one, 69, 40, 24000, 0).left, 12000);
    EXPECT_NEAR(db(loud) - db(soft), 40.0 * std::log10(110.0 / 40.0), 0.5) << "the format's velocity curve";
  }
  {
    Sf2Builder s = one;
    s.instruments[0].second[0].insert(s.instruments[0].second[0].begin(), {38, 0}); // a release of a second
    const auto out = playNote(s, 69, 127, 24000, kAfter);
    const double ref = db(testsupport::rms(out.left, 23000, 24000));
    std::size_t at = 24000;
    while (at + 480 < out.size() && db(testsupport::rms(out.left, at, at + 480)) > ref - 40.0) at += 480;
    EXPECT_NEAR(static_cast<double>(at - 24000) / kRate, 0.42, 0.05) << "-40 dB after 40/96 of the release time";
  }
  {
    // A cutoff of 4400 cents (103 Hz), two octaves under the tone, at the
    // format's 12 dB an octave.
    Sf2Builder s = one;
    s.instruments[0].second[0].insert(s.instruments[0].second[0].begin(), {8, 4400});
    const double open = db(testsupport::rms(playNote(one, 69, 127, 24000, 0).left, 12000));
    const double shut = db(testsupport::rms(playNote(s, 69, 127, 24000, 0).left, 12000));
    EXPECT_NEAR(open - shut, 24.0, 3.0) << "the initial filter cutoff";
  }
  // Envelope shapes, each a table row: the bank's generators and what the
  // held note's level or pitch does.
  auto withGens = [&](std::initializer_list<testsupport::Gen> gens) {
    Sf2Builder s = one;
    auto& zone = s.instruments[0].second[0];
    zone.insert(zone.begin(), gens.begin(), gens.end());
    return s;
  };
  auto levelDb = [](const testsupport::StereoBuffer& b, double from, double to) {
    return db(testsupport::rms(b.left, static_cast<std::size_t>(from * kRate), static_cast<std::size_t>(to * kRate)));
  };
  {
    // An attack of a second rises in a straight line: a quarter of the way
    // in, a quarter of full level.
    const auto out = playNote(withGens({{34, 0}}), 69, 127, 72000, 0);
    EXPECT_NEAR(levelDb(out, 0.24, 0.26) - levelDb(out, 1.2, 1.4), -12.0, 1.0) << "a straight attack";
  }
  {
    // Held a second at full level, then falling 96 dB a second to 20 dB down.
    const auto out = playNote(withGens({{35, 0}, {36, 0}, {37, 200}}), 69, 127, 96000, 0);
    const double full = levelDb(out, 0.1, 0.2);
    EXPECT_NEAR(levelDb(out, 0.9, 1.0), full, 0.5) << "the hold keeps full level";
    EXPECT_NEAR(levelDb(out, 1.095, 1.105), full - 9.6, 1.0) << "the decay falls at a steady rate in dB";
    EXPECT_NEAR(levelDb(out, 1.6, 1.9), full - 20.0, 0.5) << "to the sustain level";
  }
  {
    // The modulation envelope opens a cutoff of 103 Hz by two octaves and
    // closes it over a second: a 440 Hz tone starts bright and ends 24 dB down.
    const auto out = playNote(withGens({{8, 4400}, {11, 2400}, {28, 0}, {29, 1000}}), 69, 127, 96000, 0);
    const double shut = db(testsupport::rms(playNote(withGens({{8, 4400}}), 69, 127, 96000, 0).left, 60000, 90000));
    EXPECT_GT(levelDb(out, 0.03, 0.06) - shut, 15.0) << "the envelope opens the filter";
    EXPECT_NEAR(levelDb(out, 1.25, 1.9), shut, 1.0) << "and its decay closes it";
  }
  {
    // Held an octave up by the modulation envelope for a second, then at pitch.
    const auto out = playNote(withGens({{7, 1200}, {27, 0}, {29, 1000}}), 69, 127, 96000, 0);
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 300.0, 1200.0, 4800, 38400), 882.0, 5.0)
        << "the modulation envelope's pitch";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 300.0, 1200.0, 57600, 38400), 441.0, 3.0)
        << "and the pitch once it has fallen";
  }
  {
    // Two instruments under preset zones ranged by velocity, the upper an
    // octave up by its preset zone and 10 dB of preset attenuation.
    Sf2Builder s = one;
    s.instruments.push_back(s.instruments[0]);
    std::get<3>(s.presets[0]) = {{{44, 0x3F00}, {41, 0}}, {{44, 0x7F40}, {51, 12}, {48, 100}, {41, 1}}};
    const auto soft = playNote(s, 69, 40, 24000, 0), loud = playNote(s, 69, 110, 24000, 0);
    const double a = db(testsupport::toneAmplitude(loud.left, kRate, 880.0, 12000, 4800));
    const double b = db(testsupport::toneAmplitude(soft.left, kRate, 440.0, 12000, 4800));
    EXPECT_LT(db(testsupport::toneAmplitude(soft.left, kRate, 880.0, 12000, 4800)), b - 40.0) << "one instrument a note";
    EXPECT_LT(db(testsupport::toneAmplitude(loud.left, kRate, 440.0, 12000, 4800)), a - 40.0) << "one instrument a note";
    EXPECT_NEAR(a - b, 40.0 * std::log10(110.0 / 40.0) - 4.0, 1.0)
        << "the preset's attenuation at the strength banks are voiced for";
    // Each range includes its top velocity.
    const auto top = playNote(s, 69, 63, 24000, 0), bottom = playNote(s, 69, 64, 24000, 0);
    EXPECT_GT(db(testsupport::toneAmplitude(top.left, kRate, 440.0, 12000, 4800)),
              db(testsupport::toneAmplitude(top.left, kRate, 880.0, 12000, 4800)) + 40.0)
        << "velocity 63 plays the lower range's instrument";
    EXPECT_GT(db(testsupport::toneAmplitude(bottom.left, kRate, 880.0, 12000, 4800)),
              db(testsupport::toneAmplitude(bottom.left, kRate, 440.0, 12000, 4800)) + 40.0)
        << "velocity 64 plays the upper range's instrument";
  }
}

TEST(Sf2Load, TheGeneralMidiBankListsItsPresetsAsFluidSynthDoes) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth or its General MIDI bank is not installed";
  sf2::Patch patch;
  ASSERT_TRUE(sf2::load(kGm, patch));
  std::istringstream theirs(runText(std::string("printf 'inst 1\\nquit\\n' | fluidsynth -n -q -a file -o audio.file.name=/dev/null ") +
                                    kGm + " 2>/dev/null"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(theirs, line);) {
    if (line.size() > 8 && line[3] == '-' && std::isdigit(static_cast<unsigned char>(line[0]))) expected.push_back(line);
  }
  std::vector<std::string> ours;
  for (const auto& p : patch.presets) {
    char head[16];
    std::snprintf(head, sizeof head, "%03d-%03d ", p.bank, p.program);
    ours.push_back(head + p.name);
  }
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(ours, expected);
}

// A one-track standard MIDI file at 120 beats a minute choosing a program:
// each note held two seconds, three seconds apart.
std::vector<unsigned char> midiFile(int program, const std::vector<int>& notes, int velocity) {
  std::vector<unsigned char> track = {0x00, 0xC0, static_cast<unsigned char>(program)};
  auto delta = [&](std::uint32_t v) {
    unsigned char buf[4];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7) buf[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
    while (n) track.push_back(buf[--n]);
  };
  for (int note : notes) {
    delta(0);
    track.insert(track.end(), {0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)});
    delta(4 * 480);
    track.insert(track.end(), {0x80, static_cast<unsigned char>(note), 0});
    delta(2 * 480);
    track.insert(track.end(), {0xB0, 123, 0});
  }
  delta(0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}; // 480 ticks a beat, 120 bpm
  f.insert(f.end(), {'M', 'T', 'r', 'k'});
  const auto len = static_cast<std::uint32_t>(track.size());
  f.insert(f.end(), {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                     static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)});
  f.insert(f.end(), track.begin(), track.end());
  return f;
}

TEST(Sf2Load, NotesSoundAtFluidSynthsPitch) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth or its General MIDI bank is not installed";
  testsupport::TempDir dir;
  // The piano, measured over a long window from half a second in.
  constexpr int kProgram = 0;
  sf2::Patch patch;
  ASSERT_TRUE(sf2::load(kGm, patch));
  int preset = -1;
  for (std::size_t i = 0; i < patch.presets.size(); ++i)
    if (patch.presets[i].bank == 0 && patch.presets[i].program == kProgram) preset = static_cast<int>(i);
  ASSERT_GE(preset, 0);
  const std::vector<int> notes = {36, 48, 60, 67, 72, 84, 96};
  const auto mid = midiFile(kProgram, notes, 100);
  const std::string midPath = dir.path() + "/notes.mid", rawPath = dir.path() + "/fs.raw";
  std::ofstream(midPath, std::ios::binary).write(reinterpret_cast<const char*>(mid.data()), static_cast<long>(mid.size()));
  ASSERT_EQ(std::system(("fluidsynth -n -i -q -R 0 -C 0 -r 48000 -O float -T raw -F '" + rawPath + "' " + kGm + " '" +
                         midPath + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::ifstream in(rawPath, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> theirs(raw.size() / 8);
  for (std::size_t i = 0; i < theirs.size(); ++i) std::memcpy(&theirs[i], raw.data() + 8 * i, 4);

  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  samplerOnly(plug);
  ASSERT_GT(plug.loadSf2(kGm, true, -1, 255, preset), 0) << plug.sampler().samplerLastError();
  constexpr std::size_t kFrom = 24000, kCount = 72000; // half a second in, a second and a half long
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const int note = notes[k];
    r.render(64);
    r.noteOn(r.position(), note, 100);
    const auto held = r.render(96000);
    r.noteOff(r.position(), note);
    r.skip(48000);
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const std::size_t at = k * 144000 + kFrom;
    ASSERT_LT(at + kCount, theirs.size());
    const std::vector<float> slice(theirs.begin() + static_cast<long>(at), theirs.begin() + static_cast<long>(at + kCount));
    const double f0 = testsupport::dominantFrequency(slice, kRate, hz * 0.97, hz * 1.03);
    const double f1 = testsupport::dominantFrequency(held.left, kRate, hz * 0.97, hz * 1.03, kFrom, kCount);
    EXPECT_NEAR(1200.0 * std::log2(f1 / f0), 0.0, 1.0) << "note " << note << " " << f0 << " " << f1 << " " << hz;
    EXPECT_NEAR(1200.0 * std::log2(f1 / hz), 0.0, 30.0) << "note " << note;
  }
}

} // namespace
