// SFZ opcodes into bags, inheritance across header levels, curves, and the
// zone values a region becomes.
#include "io/sfz/SfzInstrument.h"
#include "io/sfz/SfzOpcodes.h"
#include "io/sfz/SfzZones.h"

#include <gtest/gtest.h>

#include "engine/sampler/PolySamplerLayer.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxsfz::OpcodeBag;

// Opcodes are applied in the order given, to one bag, so a later one can overwrite or scale what
// an earlier one set. The list cc only serves the calls and is dropped on return; tests that need
// more than the bag call applyOpcode themselves.
OpcodeBag bagOf(const std::vector<std::pair<std::string, std::string>>& opcodes) {
  OpcodeBag b;
  std::vector<std::pair<int, float>> cc;
  for (const auto& [k, v] : opcodes) vxsfz::applyOpcode(b, k, v, cc);
  return b;
}

// Splits the text as a file would be read, line by line without the line ends. A newline at the
// very end adds no empty last line.
vxsfz::SfzInstrument parse(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return vxsfz::parseSfzInstrument(lines);
}

TEST(SfzOpcodes, ValueReaders) {
  const struct {
    const char* text;
    int note;
  } notes[] = {{"a4", 69}, {"69", 69}, {"h4", -1}, {"c", -1}, {"c#4", 61}, {"bb3", 58}, {"C4", 60}, {"c-1", 0}, {"", -1}};
  // C4 is 60, so octave n starts at 12 x (n + 1): a4 is 60 + 9 = 69, bb3 is 48 + 11 - 1 = 58 and
  // c-1 is 0. A letter outside a to g, a letter without an octave and an empty text all give -1,
  // which no real note uses.
  for (const auto& n : notes) EXPECT_EQ(vxsfz::parseNote(n.text), n.note) << n.text;
  // The number readers skip leading blanks, take a sign and digits, and stop at the first
  // character that does not fit. A number too large for the type gives 0 and is not clamped:
  // 99999999999 passes the int range, 1e60 the float range.
  EXPECT_EQ(vxsfz::parseInt(" -12abc"), -12);
  EXPECT_EQ(vxsfz::parseInt("99999999999"), 0);
  EXPECT_EQ(vxsfz::parseInt("x"), 0);
  EXPECT_FLOAT_EQ(vxsfz::parseFloat(" +1.5e1x"), 15.0f);
  EXPECT_EQ(vxsfz::parseFloat("inf"), 0.0f);
  EXPECT_EQ(vxsfz::parseFloat("1e60"), 0.0f);
  // Decibels, unlike the plain numbers above, are clamped: to 48 at the top and -144 at the
  // bottom.
  EXPECT_EQ(vxsfz::parseDb("60"), 48.0f);
  EXPECT_EQ(vxsfz::parseDb("-200"), -144.0f);
}

TEST(SfzOpcodes, RulesOfTheVocabulary) {
  // One key opcode fills four fields and raises the three flags that tell a named value from a
  // default. Code that sets a note without its flag would make the region look as if the file had
  // not named it.
  OpcodeBag b = bagOf({{"key", "c4"}});
  EXPECT_EQ(b.key, 60);
  EXPECT_EQ(b.lokey, 60);
  EXPECT_EQ(b.hikey, 60);
  EXPECT_EQ(b.pitch_keycenter, 60);
  EXPECT_TRUE(b.lokey_set && b.hikey_set && b.keycenter_set);

  // Amplitudes are percentages that multiply, whichever opcode brings them: 50 x 50 / 100 = 25.
  EXPECT_FLOAT_EQ(bagOf({{"amplitude", "50"}, {"group_amplitude", "50"}}).amplitude, 25.0f);
  // The file's end is the last frame played, the bag's the frame after it, so 1000 becomes 1001.
  // Two values stand apart: 0 is stored as -1, the same as no end, and -1 disables the region. A
  // loop end has no such special zero: its 0 becomes 1.
  EXPECT_EQ(bagOf({{"end", "0"}}).end, -1);
  EXPECT_TRUE(bagOf({{"end", "-1"}}).disabled);
  EXPECT_EQ(bagOf({{"end", "1000"}}).end, 1001);
  EXPECT_EQ(bagOf({{"loop_end", "0"}}).loop_end, 1);
  EXPECT_EQ(bagOf({{"loop_start", "-5"}}).loop_start, 0);
  // The spellings without the underscore are the same opcodes.
  const OpcodeBag aria = bagOf({{"loopmode", "loop_continuous"}, {"loopstart", "100"}, {"loopend", "899"}});
  EXPECT_EQ(aria.loop_mode, 1);
  EXPECT_EQ(aria.loop_start, 100);
  EXPECT_EQ(aria.loop_end, 900);
  // Exclusive ends of the largest inclusive ones saturate instead of wrapping negative.
  EXPECT_EQ(bagOf({{"end", "2147483647"}}).end, INT_MAX);
  EXPECT_EQ(bagOf({{"loop_end", "2147483647"}}).loop_end, INT_MAX);

  const struct {
    const char* value;
    int type, fourPole;
  } filters[] = {{"lpf_2p", 1, 0}, {"moog", 1, 1}, {"LPF_4P", 1, 1}, {"hpf_1p", 2, 0}, {"bpf_2p", 3, 0}, {"peq", 0, 0}};
  // Names match in any case. The number of poles decides fourPole only, so lpf_2p and LPF_4P share
  // type 1, and moog counts as a four-pole low pass. A name outside the known ones, such as peq,
  // gives type 0.
  for (const auto& f : filters) {
    const OpcodeBag fb = bagOf({{"fil_type", f.value}});
    EXPECT_EQ(fb.fil_type, f.type) << f.value;
    EXPECT_EQ(fb.fil_four_pole, f.fourPole) << f.value;
  }
  // The slope may be written in decibels or in poles: 24 and 4 both choose the steep filter, 12
  // and 2 the other.
  for (const auto& [v, on] : std::vector<std::pair<const char*, bool>>{{"12", false}, {"24", true}, {"4", true}, {"2", false}})
    EXPECT_EQ(bagOf({{"fil_slope", v}}).fil_slope24, on) << v;

  OpcodeBag mods;
  std::vector<std::pair<int, float>> cc;
  // Controllers 0 to 12 make thirteen pairs for twelve slots, so the pair of controller 12 is
  // lost. The repeat for controller 3 comes when the table is already full: the search for an
  // existing slot has to run before the check for room, or the new depth of 50 would be dropped
  // too.
  for (int c = 0; c < 13; ++c) vxsfz::applyOpcode(mods, "pitch_oncc" + std::to_string(c), "100", cc);
  vxsfz::applyOpcode(mods, "pitch_oncc3", "50", cc);
  ASSERT_EQ(mods.cc_mods.size(), 12u) << "a thirteenth pair is dropped";
  EXPECT_EQ(mods.cc_mods[3].depth, 50.0f) << "a repeated pair overwrites its slot";
  // Two spellings that look alike go to different places: gain_cc7 fills the bag's own pair of
  // gain fields and leaves cc_mods empty, while gain_oncc7 becomes an ordinary controller route.
  const OpcodeBag gain = bagOf({{"gain_cc7", "6"}});
  EXPECT_EQ(gain.gain_cc_number, 7);
  EXPECT_EQ(gain.gain_cc_depth, 6.0f);
  EXPECT_TRUE(gain.cc_mods.empty());
  const OpcodeBag oncc = bagOf({{"gain_oncc7", "6"}});
  ASSERT_EQ(oncc.cc_mods.size(), 1u);
  EXPECT_EQ(oncc.cc_mods[0].controller, 7);

  // The first three slots belong to the named LFOs, pitch at 0, amplitude at 1 and filter at 2, so
  // numbered LFO n sits at n + 2: lfo2 is lfos[4]. With n - 1 as the index, the rate of lfo5 would
  // turn up in that same slot, which is why its frequency must still be 0. The file's wave 6 is
  // stored as code 2.
  const OpcodeBag lfo = bagOf({{"lfo5_freq", "3"}, {"lfo2wave", "6"}, {"lfo2_wave", "6"}});
  EXPECT_EQ(lfo.lfos[4].wave, 2);
  EXPECT_EQ(lfo.lfos[4].freq, 0.0f);
  // The named LFOs: each field in its own slot, the depth to the LFO's target.
  const OpcodeBag named = bagOf({{"amplfo_freq", "5"}, {"amplfo_delay", "0.2"}, {"amplfo_fade", "0.5"},
                                 {"amplfo_depth", "3"}, {"pitchlfo_depth", "50"}, {"fillfo_depth", "1200"}});
  EXPECT_EQ(named.lfos[1].freq, 5.0f);
  EXPECT_EQ(named.lfos[1].delay, 0.2f);
  EXPECT_EQ(named.lfos[1].fade, 0.5f);
  EXPECT_EQ(named.lfos[1].amplitude, 3.0f);
  EXPECT_EQ(named.lfos[0].pitch, 50.0f);
  EXPECT_EQ(named.lfos[2].cutoff, 1200.0f);
  // A range with only its upper bound named starts at 0, and the bound is held to the controller
  // range, so 200 becomes 127.
  const OpcodeBag hicc = bagOf({{"hicc64", "200"}});
  ASSERT_EQ(hicc.cc_ranges.size(), 1u);
  EXPECT_EQ(hicc.cc_ranges[0].lo, 0);
  EXPECT_EQ(hicc.cc_ranges[0].hi, 127);
  // "count" is the times a sample plays, no round robin; the resonance is in dB.
  const OpcodeBag counted = bagOf({{"count", "3"}, {"resonance", "24"}});
  EXPECT_EQ(counted.count, 3);
  EXPECT_EQ(counted.seq_length, 1);
  EXPECT_EQ(counted.resonance, 24.0f);
  // A count below 1 is raised to 1, and the resonance is held between 0 and 40 dB.
  EXPECT_EQ(bagOf({{"count", "0"}, {"resonance", "-3"}}).count, 1);
  EXPECT_EQ(bagOf({{"resonance", "-3"}}).resonance, 0.0f);
  EXPECT_EQ(bagOf({{"resonance", "55"}}).resonance, 40.0f);
  // A switch is on for "on" in any case; a word such as "yes" leaves it off.
  EXPECT_TRUE(bagOf({{"random", "On"}}).random);
  EXPECT_FALSE(bagOf({{"reverse", "yes"}}).reverse);
  // The bag keeps the bend downward as a range down: the file's -1200 is 1200.
  EXPECT_EQ(bagOf({{"bend_down", "-1200"}}).bend_down, 1200);
  EXPECT_EQ(bagOf({{"bend_down", "300"}}).bend_down, -300);
  // Negating the smallest int would overflow, as 2147483648 does not fit, so the result saturates
  // at INT_MAX. A bend written without its minus sign keeps its meaning and turns negative in the
  // bag, as 300 does above.
  EXPECT_EQ(bagOf({{"bend_down", "-2147483648"}}).bend_down, INT_MAX);
  // Either bend opcode marks the range as named, so a file that asks for a bend can be told from
  // one that leaves it at the default.
  EXPECT_TRUE(bagOf({{"bend_up", "300"}}).bend_set);
  EXPECT_TRUE(bagOf({{"bend_down", "-300"}}).bend_set);
  EXPECT_FALSE(bagOf({{"tune", "3"}}).bend_set);
  EXPECT_TRUE(bagOf({{"vx_noextend", "1"}}).vx_noextend);
  EXPECT_FALSE(bagOf({{"vx_noextend", "0"}}).vx_noextend);
  EXPECT_EQ(bagOf({{"amp_keytrack", "-3"}}).amp_keytrack, -3.0f);
  EXPECT_EQ(bagOf({{"amp_keytrack", "-100"}}).amp_keytrack, -96.0f);
  EXPECT_EQ(bagOf({{"amp_keytrack", "100"}}).amp_keytrack, 96.0f);
  // The curve of a controller route, by the route's target.
  const struct {
    const char* key;
    int target;
  } curves[] = {{"amplitude_curvecc7", 4}, {"gain_curvecc7", 0}, {"volume_curvecc7", 0}, {"pan_curvecc7", 3},
                {"cutoff_curvecc7", 2},    {"pitch_curvecc7", 1}, {"tune_curvecc7", 1}};
  // A curve opcode creates the route by itself, with no depth opcode before it. Target codes are 0
  // for gain and volume, 1 for pitch and tune, 2 for cutoff, 3 for pan and 4 for amplitude; the
  // table below adds 5 for width and 6 for offset. The zones use the same numbers, so a change
  // here has to be made there too.
  for (const auto& c : curves) {
    const OpcodeBag b = bagOf({{c.key, "5"}});
    ASSERT_EQ(b.cc_mods.size(), 1u) << c.key;
    EXPECT_EQ(b.cc_mods[0].controller, 7) << c.key;
    EXPECT_EQ(b.cc_mods[0].target, c.target) << c.key;
    EXPECT_EQ(b.cc_mods[0].curve, 5) << c.key;
  }
  const struct {
    const char* key;
    int target;
  } routes[] = {{"volume_cc7", 0},   {"pitch_cc7", 1},   {"tune_cc7", 1},    {"cutoff_cc7", 2},  {"pan_cc7", 3},
                {"volume_oncc7", 0}, {"pitch_oncc7", 1}, {"tune_oncc7", 1},  {"cutoff_oncc7", 2}, {"pan_oncc7", 3},
                {"width_oncc7", 5},  {"offset_oncc7", 6}, {"amplitude_oncc7", 4}};
  // For volume, pitch, tune, cutoff and pan the cc and oncc spellings reach the same target,
  // unlike the two gain spellings above.
  for (const auto& r : routes) {
    const OpcodeBag b = bagOf({{r.key, "9"}});
    ASSERT_EQ(b.cc_mods.size(), 1u) << r.key;
    EXPECT_EQ(b.cc_mods[0].target, r.target) << r.key;
    EXPECT_EQ(b.cc_mods[0].depth, 9.0f) << r.key;
  }
  // A controller number outside 0 to 127 drops the whole opcode. Clamping it, as is done for the
  // values, would tie the region to a controller the file never named.
  for (const char* range : {"locc128", "hicc-1", "on_locc200"})
    EXPECT_TRUE(bagOf({{range, "5"}}).cc_ranges.empty()) << range << " names no controller";
  const OpcodeBag prog = bagOf({{"loprog", "3"}, {"hiprog", "300"}});
  EXPECT_EQ(prog.loprog, 3);
  EXPECT_EQ(prog.hiprog, 127);
  EXPECT_EQ(bagOf({{"loop_mode", "loop_sustain"}}).loop_mode, vxsfz::kLoopSustain);
  EXPECT_EQ(bagOf({{"loop_mode", "loop_continuous"}}).loop_mode, 1);
  OpcodeBag points;
  // Ten points are offered and eight kept. The extra one for velocity 128, past the last velocity
  // of 127, leaves the count as it is.
  for (int i = 0; i < 10; ++i) vxsfz::applyOpcode(points, "amp_velcurve_" + std::to_string(i * 10), "0.5", cc);
  vxsfz::applyOpcode(points, "amp_velcurve_128", "1", cc);
  EXPECT_EQ(points.vel_points.size(), 8u);
}

TEST(SfzInstrumentParse, RegionsInheritFromTheirLevels) {
  // Three of the six regions survive: gone.wav is disabled by its own end=-1, the region after the
  // effect header has no sample to inherit, and the opcode before the first header belongs to no
  // level. The control level moves notes by -2 + 12 = 10 semitones, and goes on doing so after the
  // second control header, which changes only the path.
  const auto inst = parse(
      "sample=ignored.wav\n"
      "<control> default_path=one/ note_offset=-2 octave_offset=1\n"
      "<global> amplitude=50 volume=-1\n"
      "<master> amplitude=50 group_volume=-6\n"
      "<group> lokey=40 transpose=12 sample=g.wav group_volume=-3 locc1=10 locc2=20 end=-1 polyphony=2\n"
      "<region> lokey=0 transpose=0 hikey=120 sw_last=-1 locc2=30\n"
      "<region> sample=own.wav key=60\n"
      "<region> sample=gone.wav end=-1\n"
      "<control> default_path=two/\n"
      "<master>\n"
      "<region> sample=after.wav\n"
      "<effect> sample=no.wav\n"
      "<region>\n");
  ASSERT_EQ(inst.regions.size(), 3u);
  const OpcodeBag& a = inst.regions[0];
  EXPECT_EQ(a.sample, "g.wav");
  EXPECT_EQ(a.default_path, "one/");
  EXPECT_EQ(a.lokey, 10) << "its own 0, moved by the control level's 10 semitones";
  // 120 + 10 = 130 is held to the top note, 127.
  EXPECT_EQ(a.hikey, 127);
  // The -1 means no switch and must not be moved with the notes, or it would turn into key 9.
  EXPECT_EQ(a.sw_last, -1);
  EXPECT_EQ(a.transpose, 12) << "a region cannot cancel a group's transpose with 0";
  // Group volumes add up across levels, -6 + -3 = -9, while amplitudes multiply, 50 % of 50 % = 25
  // %. Plain opcodes such as volume are taken from the nearest level that names them.
  EXPECT_FLOAT_EQ(a.group_volume, -9.0f);
  EXPECT_FLOAT_EQ(a.amplitude, 25.0f);
  EXPECT_FLOAT_EQ(a.volume, -1.0f);
  EXPECT_FALSE(a.disabled) << "a group's end=-1 disables only itself";
  // The region's own range for controller 2 comes first and hides the group's range for the same
  // controller. The group's range for controller 1 is then added behind it, which makes two
  // entries and not three.
  ASSERT_EQ(a.cc_ranges.size(), 2u);
  EXPECT_EQ(a.cc_ranges[0].controller, 2);
  EXPECT_EQ(a.cc_ranges[0].lo, 30);
  EXPECT_EQ(a.cc_ranges[1].controller, 1);
  EXPECT_EQ(a.polyphony, 2);
  // Notes given by key are moved like any others: 60 + 10 = 70, for the pitch centre as well as
  // the range, so the sample still sounds at its own pitch on its key.
  EXPECT_EQ(inst.regions[1].pitch_keycenter, 70);
  EXPECT_EQ(inst.regions[1].lokey, 70);
  EXPECT_EQ(inst.regions[1].group_ordinal, a.group_ordinal);
  const OpcodeBag& c = inst.regions[2];
  EXPECT_EQ(c.sample, "after.wav");
  EXPECT_EQ(c.lokey, 10) << "a master header resets the group";
  EXPECT_EQ(c.default_path, "two/");
  // Regions under one group header share an ordinal, and a new master header starts a later one.
  // The zones rely on it to tell equal settings under two headers apart.
  EXPECT_GT(c.group_ordinal, a.group_ordinal);
}

TEST(SfzInstrumentParse, TheRegionsOfTheProgramPlayedAreKept) {
  // Program 0 is played when any region answers it. The first group starts at 1 and drops out;
  // zero.wav and all.wav inherit hiprog=0 and stay; the range 5 to 4 is empty and answers no
  // program.
  const auto zero = parse("<group> loprog=1\n<region> sample=one.wav\n<group> hiprog=0\n<region> sample=zero.wav\n"
                          "<region> sample=all.wav\n<region> sample=none.wav loprog=5 hiprog=4\n");
  ASSERT_EQ(zero.regions.size(), 2u);
  EXPECT_EQ(zero.regions[0].sample, "zero.wav");
  EXPECT_EQ(zero.regions[1].sample, "all.wav");
  // The ranges are 9 to 127, 3 to 4 and 3 to 127. The lowest program that any of them answers is
  // 3, so the two regions that include it are kept and nine.wav goes.
  const auto lowest = parse("<global> loprog=9\n<region> sample=nine.wav\n<region> sample=four.wav loprog=3 hiprog=4\n"
                            "<region> sample=wide.wav loprog=3\n");
  ASSERT_EQ(lowest.regions.size(), 2u) << "no region answers program 0: the lowest program, 3, plays";
  EXPECT_EQ(lowest.regions[0].sample, "four.wav");
  EXPECT_EQ(lowest.regions[1].sample, "wide.wav");
  // With no regions there is no lowest program to find, and the answer is 0.
  EXPECT_EQ(vxsfz::instrumentProgram({}), 0);
}

TEST(SfzInstrumentParse, CurvesAreInterpolatedAndKeptByIndex) {
  const auto inst = parse(
      "<curve> curve_index=3 v000=0 v127=1\n"
      "<curve> curve_index=4 v064=1\n"
      "<curve> v010=1\n"
      "<curve> curve_index=300\n"
      "<curve> curve_index=5 v128=1 v000=0.5 v100=0.5\n"
      "<region> sample=a.wav\n");
  // Four of the five curves are kept: the one without a curve_index has no place to go and is
  // dropped.
  ASSERT_EQ(inst.curves.size(), 4u);
  EXPECT_EQ(inst.curves[0].index, 3);
  // Values between two points lie on a straight line, so a curve from 0 at 0 to 1 at 127 holds 64
  // / 127, about 0.504, at 64.
  EXPECT_NEAR(inst.curves[0].values[64], 64.0f / 127.0f, 1e-6);
  // Before the first point and after the last the curve holds that point's value: a single point
  // at 64 makes it 1 throughout.
  EXPECT_EQ(inst.curves[1].values[0], 1.0f);
  EXPECT_EQ(inst.curves[1].values[127], 1.0f);
  // An index past the top is held to 255, so 300 lands there.
  EXPECT_EQ(inst.curves[2].index, 255);
  EXPECT_NEAR(inst.curves[2].values[10], 10.0f / 127.0f, 1e-6) << "no points: the ramp";
  // The point at 128 is outside the table and ignored, so the last valid one, 0.5 at 100, holds to
  // the end.
  EXPECT_EQ(inst.curves[3].values[127], 0.5f);

  // A curve past the layer's defaults grows the table to reach it.
  vxnode::PolySamplerLayer layer;
  vxsfz::installCurves(layer, parse("<curve> curve_index=7 v000=1 v127=0\n<region> sample=a.wav\n").curves);
  // A curve is installed at its own index, since routes refer to it by number: index 7 needs a
  // table of 8 entries.
  ASSERT_EQ(layer.curves.size(), 8u);
  EXPECT_EQ(layer.curves[7].values[0], 1.0f);
  EXPECT_EQ(layer.curves[7].values[127], 0.0f);
  EXPECT_TRUE(layer.curves[7].valid);
}

TEST(SfzZoneValues, RegionsBecomeZonesWithFileValuesKeptInsideTheSample) {
  vxsfz::PreparedRegion p;
  auto block = std::make_shared<vxnode::PolySamplerLayer::SampleBlock>();
  // The 1,000 frames are the limit that offsets, ends, loops and crossfades are held to further
  // down.
  block->left.assign(1000, 0.1f);
  p.block = block;
  p.rate = 48000.0;
  vxsfz::ZoneTags tags;
  // Loop fields are copied by hand because zoneForRegion gets them with the prepared region, where
  // prepareSamples puts them after weighing the file's own loop. The tags are captured by
  // reference, so a change to them between two calls takes effect in the next one.
  auto zone = [&](const std::vector<std::pair<std::string, std::string>>& ops) {
    const OpcodeBag b = bagOf(ops);
    vxsfz::PreparedRegion q = p;
    q.loopStart = b.loop_start;
    q.loopEnd = b.loop_end;
    q.loopMode = b.loop_mode;
    return vxsfz::zoneForRegion(b, q, tags, 1);
  };
  // Transposing up is done by lowering the root: 60 - 12 = 48 makes each key play an octave
  // higher.
  EXPECT_EQ(zone({{"pitch_keycenter", "60"}, {"transpose", "12"}}).rootKey, 48);
  // The upper velocity bound is the start of the next step, so hivel 63 and lovel 64 both give 64
  // / 127 and neighbouring regions meet without a gap. For hivel 126 that sum would be 127 / 127 =
  // 1.0, the value of full velocity, so the bound has to stay just below it.
  EXPECT_FLOAT_EQ(zone({{"hivel", "63"}}).velHi, 64.0f / 127.0f);
  EXPECT_LT(zone({{"hivel", "126"}}).velHi, 1.0f);
  EXPECT_FLOAT_EQ(zone({{"lovel", "64"}}).velLo, 64.0f / 127.0f);
  EXPECT_EQ(zone({}).velLo, 0.0f);
  EXPECT_FLOAT_EQ(zone({{"pan", "150"}}).pan, 1.0f);
  EXPECT_FLOAT_EQ(zone({{"pan", "-150"}}).pan, -1.0f);
  // A cutoff alone turns the filter on, as a low pass; -1 means that the zone has none.
  EXPECT_EQ(zone({{"cutoff", "1000"}}).filterType, 1);
  EXPECT_EQ(zone({}).filterType, -1);
  EXPECT_FLOAT_EQ(zone({{"ampeg_release", "0.5"}}).releaseMs, 500.0f);
  EXPECT_EQ(zone({}).endFrame, -1) << "no end: the sample's own";
  const auto random = zone({{"ampeg_attack_random", "0.1"}, {"ampeg_decay_random", "0.2"},
                            {"ampeg_release_random", "0.3"}, {"delay_random", "0.4"}});
  EXPECT_FLOAT_EQ(random.attackRandomMs, 100.0f);
  EXPECT_FLOAT_EQ(random.decayRandomMs, 200.0f);
  EXPECT_FLOAT_EQ(random.releaseRandomMs, 300.0f);
  EXPECT_FLOAT_EQ(random.delayRandomMs, 400.0f);
  // A count turns the zone into a one-shot and switches its loop off, even where the file asks for
  // a continuous one: a loop would never reach the end of the sample that is being counted.
  const auto once = zone({{"count", "1"}, {"loop_mode", "loop_continuous"}});
  EXPECT_EQ(once.playCount, 1);
  EXPECT_EQ(once.oneShot, 1);
  EXPECT_EQ(once.loopMode, 0);
  // The bag and the zone number their slots alike, so lfo01 is slot 3 here too. Its wave codes are
  // not the file's: the file's 1 becomes 0, and its 0 becomes 1 further down.
  const auto lfo = zone({{"lfo01_wave", "1"}, {"lfo01_delay", "0.5"}, {"lfo01_fade", "0.25"}});
  EXPECT_EQ(lfo.lfos[3].wave, 0) << "the sine keeps its code";
  EXPECT_FLOAT_EQ(lfo.lfos[3].delayMs, 500.0f);
  EXPECT_FLOAT_EQ(lfo.lfos[3].fadeMs, 250.0f);
  // Seconds become frames at the sample's rate: 0.01 x 48000 = 480.
  EXPECT_EQ(zone({{"loop_crossfade", "0.01"}}).loopCrossfadeFrames, 480);
  // An off_time without an off_mode implies the timed mode, 2. A mode the file names wins over
  // that, and its time is then cleared to 0. With neither, the mode is 1.
  const auto off = zone({{"off_time", "0.2"}});
  EXPECT_EQ(off.offMode, 2);
  EXPECT_FLOAT_EQ(off.offTimeMs, 200.0f);
  EXPECT_EQ(zone({}).offMode, 1);
  const auto normal = zone({{"off_mode", "normal"}, {"off_time", "0.2"}});
  EXPECT_EQ(normal.offMode, 0);
  EXPECT_EQ(normal.offTimeMs, 0.0f);
  // The points are given as 100, 20, 64 and have to arrive in rising order, each value moving with
  // its key.
  const auto curve = zone({{"amp_velcurve_100", "0.8"}, {"amp_velcurve_20", "0.1"}, {"amp_velcurve_64", "0.5"}});
  ASSERT_EQ(curve.velCurveCount, 3);
  EXPECT_EQ(curve.velCurveKeys[0], 20);
  EXPECT_EQ(curve.velCurveKeys[2], 100);

  // Values from the file beyond the sample, or beyond what an integer holds.
  const auto wild = zone({{"offset", "5000"}, {"end", "2147483647"}, {"loop_start", "900"}, {"loop_end", "99999"},
                          {"delay", "1e30"}, {"loop_crossfade", "1e30"}, {"offset_random", "-7"}});
  // An offset past the end is held to the last frame, 1000 - 1 = 999, so that at least one frame
  // is left to play.
  EXPECT_EQ(wild.startFrame, 999);
  EXPECT_EQ(wild.endFrame, 1000) << "cut to the sample";
  EXPECT_EQ(wild.loopStart, 900);
  // The loop end 99999 becomes 100000 in the bag and is cut to 1000. The file names no loop_mode
  // here, yet the loop is on: usable loop points are enough.
  EXPECT_EQ(wild.loopEnd, 1000);
  EXPECT_EQ(wild.loopMode, 1);
  // 1e30 seconds fit a float but not an integer count of milliseconds, so the value must be
  // limited before the conversion; the ceiling is one hour, 3,600,000 ms. The crossfade, also 1e30
  // seconds, is limited to the length of the sample.
  EXPECT_GE(wild.delayMs, 0);
  EXPECT_LE(wild.delayMs, 3'600'000);
  EXPECT_EQ(wild.loopCrossfadeFrames, 1000);
  EXPECT_EQ(wild.offsetRandom, 0);
  const auto held = zone({{"loop_mode", "loop_sustain"}});
  // A sustain loop is an ordinary loop with a flag beside it, so code that looks at loopMode alone
  // cannot tell the two apart.
  EXPECT_EQ(held.loopMode, 1);
  EXPECT_EQ(held.sustainLoop, 1);
  EXPECT_EQ(zone({{"loop_mode", "loop_continuous"}}).sustainLoop, 0);
  // An instrument file's region plays its format's envelope, the text made
  // for a folder the sampler's.
  EXPECT_EQ(zone({}).sustain, 1.0f);
  EXPECT_FLOAT_EQ(zone({{"ampeg_sustain", "40"}}).sustain, 0.4f);
  EXPECT_EQ(zone({}).fileEnvelope, vxnode::PolySamplerLayer::kSfzShapes);
  // From here on the tags describe the sampler's own text, until the flag is set back below. An
  // unnamed sustain is then -1, meaning not set, where an instrument file's region gets the full
  // level of 1.
  tags.instrumentFile = false;
  EXPECT_EQ(zone({}).sustain, -1.0f);
  // The sampler's own text follows velocity by its rules only where it names them.
  EXPECT_EQ(zone({}).fileVelocity, 0);
  EXPECT_EQ(zone({{"amp_veltrack", "50"}}).fileVelocity, 1);
  EXPECT_EQ(zone({{"amp_velcurve_64", "0.5"}}).fileVelocity, 1);
  EXPECT_EQ(zone({}).fileEnvelope, vxnode::PolySamplerLayer::kSamplerShapes);
  tags.instrumentFile = true;
  // The loop would run from 800 back to 101. Both points are dropped together, as one alone would
  // still look like half a loop, while the end stays in use: 500 becomes 501.
  const auto backwards = zone({{"loop_start", "800"}, {"loop_end", "100"}, {"end", "500"}});
  EXPECT_EQ(backwards.loopStart, -1);
  EXPECT_EQ(backwards.loopEnd, -1);
  EXPECT_EQ(backwards.endFrame, 501);

  // Velocity rules in milliseconds, the curve's values sorted with their
  // keys, a controller route to its own destination, an LFO's wave code.
  const auto velocity = zone({{"ampeg_vel2attack", "0.25"}, {"ampeg_vel2decay", "0.5"}, {"ampeg_vel2release", "1"}});
  EXPECT_FLOAT_EQ(velocity.velToAttackMs, 250.0f);
  EXPECT_FLOAT_EQ(velocity.velToDecayMs, 500.0f);
  EXPECT_FLOAT_EQ(velocity.velToReleaseMs, 1000.0f);
  EXPECT_FLOAT_EQ(curve.velCurveValues[0], 0.1f);
  EXPECT_FLOAT_EQ(curve.velCurveValues[1], 0.5f);
  EXPECT_FLOAT_EQ(curve.velCurveValues[2], 0.8f);
  const auto routed = zone({{"cutoff_oncc74", "1200"}});
  ASSERT_EQ(routed.ccRouteCount, 1);
  EXPECT_EQ(routed.ccRouteCc[0], 74);
  EXPECT_EQ(routed.ccRouteDest[0], 2);
  EXPECT_EQ(zone({{"lfo01_wave", "0"}}).lfos[3].wave, 1) << "the triangle's code";
  const auto fade = zone({{"xfin_locc127", "0"}, {"xfin_hicc127", "64"}});
  // Controller 127 is the last valid number, so a search that stopped before it would miss this
  // fade. The lower and upper bound are two opcodes that join in one entry.
  ASSERT_EQ(fade.ccXfadeCount, 1) << "the last controller crossfades too";
  EXPECT_EQ(fade.ccXfadeCc[0], 127);
  EXPECT_EQ(fade.ccXfinHi[0], 64);
  // The microphone a tagged load names, 0 to 3.
  for (const auto& [named, index] : {std::pair{0, 0}, {2, 2}, {7, 3}}) {
    tags.microphone = named;
    // A microphone past the last slot is held to 3, as 7 shows.
    EXPECT_EQ(zone({}).micIndex, index) << named;
  }
}

// The envelope stages, the filter and pitch envelopes, the crossfade bounds
// and the voice rules of a region reach the zone in the sampler's units:
// seconds become milliseconds, percentages fractions, and values the layer
// cannot play are held to its range. A slip in any of them plays a note at
// the wrong time, pitch or level.
TEST(SfzZoneValues, StagesCrossfadesAndVoiceRulesArriveInTheSamplersUnits) {
  using Zone = vxnode::PolySamplerLayer::Zone;
  vxsfz::PreparedRegion p;
  auto block = std::make_shared<vxnode::PolySamplerLayer::SampleBlock>();
  block->left.assign(1000, 0.1f);
  p.block = block;
  p.rate = 44100.0;
  // Each row gives the opcodes, a label, a reader for one zone field and the value expected. The
  // readers capture nothing, so they convert to plain function pointers, and they return float so
  // that integer fields fit the same column. Rows without opcodes expect -1 where the zone must
  // tell "not named" from a real 0. Some rows show a limit: tuning stops at 4800 cents either way,
  // a delay of 12.6 ms rounds to 13, position 9 of 4 becomes 4, and an equaliser gain of 0.04 dB
  // counts as none while -0.06 switches it on.
  const struct {
    std::vector<std::pair<std::string, std::string>> ops;
    const char* field;
    float (*get)(const Zone&);
    float expected;
  } cases[] = {
      {{{"key", "64"}}, "root from key", [](const Zone& z) { return float(z.rootKey); }, 64},
      {{}, "root without a key", [](const Zone& z) { return float(z.rootKey); }, 60},
      {{{"tune", "9000"}}, "tuning", [](const Zone& z) { return z.tuneCents; }, 4800},
      {{{"tune", "-9000"}}, "tuning", [](const Zone& z) { return z.tuneCents; }, -4800},
      {{{"ampeg_attack", "0.25"}}, "attack", [](const Zone& z) { return z.attackMs; }, 250},
      {{}, "attack", [](const Zone& z) { return z.attackMs; }, -1},
      {{{"ampeg_decay", "1.5"}}, "decay", [](const Zone& z) { return z.decayMs; }, 1500},
      {{{"ampeg_hold", "0.1"}}, "hold", [](const Zone& z) { return z.holdMs; }, 100},
      {{}, "hold", [](const Zone& z) { return z.holdMs; }, -1},
      {{{"ampeg_delay", "0.05"}}, "envelope delay", [](const Zone& z) { return z.delayEgMs; }, 50},
      {{}, "envelope delay", [](const Zone& z) { return z.delayEgMs; }, -1},
      {{{"delay", "0.0126"}}, "region delay", [](const Zone& z) { return float(z.delayMs); }, 13},
      {{{"fileg_delay", "0.01"}}, "filter env delay", [](const Zone& z) { return z.filEg.delayMs; }, 10},
      {{{"fileg_attack", "0.2"}}, "filter env attack", [](const Zone& z) { return z.filEg.attackMs; }, 200},
      {{{"fileg_hold", "0.03"}}, "filter env hold", [](const Zone& z) { return z.filEg.holdMs; }, 30},
      {{{"fileg_decay", "0.4"}}, "filter env decay", [](const Zone& z) { return z.filEg.decayMs; }, 400},
      {{{"fileg_sustain", "50"}}, "filter env sustain", [](const Zone& z) { return z.filEg.sustain; }, 0.5f},
      {{{"fileg_release", "1"}}, "filter env release", [](const Zone& z) { return z.filEg.releaseMs; }, 1000},
      {{{"fileg_depth", "1200"}}, "filter env depth", [](const Zone& z) { return z.filEg.depthCents; }, 1200},
      {{}, "filter env attack", [](const Zone& z) { return z.filEg.attackMs; }, -1},
      {{}, "filter env sustain", [](const Zone& z) { return z.filEg.sustain; }, -1},
      {{{"pitcheg_attack", "0.02"}}, "pitch env attack", [](const Zone& z) { return z.pitchEg.attackMs; }, 20},
      {{{"pitcheg_decay", "0.3"}}, "pitch env decay", [](const Zone& z) { return z.pitchEg.decayMs; }, 300},
      {{{"pitcheg_sustain", "25"}}, "pitch env sustain", [](const Zone& z) { return z.pitchEg.sustain; }, 0.25f},
      {{{"pitcheg_release", "0.5"}}, "pitch env release", [](const Zone& z) { return z.pitchEg.releaseMs; }, 500},
      {{{"pitcheg_depth", "-100"}}, "pitch env depth", [](const Zone& z) { return z.pitchEg.depthCents; }, -100},
      {{{"xfin_lovel", "10"}}, "velocity fade-in low", [](const Zone& z) { return float(z.xfinVelLo); }, 10},
      {{{"xfin_hivel", "40"}}, "velocity fade-in high", [](const Zone& z) { return float(z.xfinVelHi); }, 40},
      {{{"xfout_lovel", "90"}}, "velocity fade-out low", [](const Zone& z) { return float(z.xfoutVelLo); }, 90},
      {{{"xfout_hivel", "120"}}, "velocity fade-out high", [](const Zone& z) { return float(z.xfoutVelHi); }, 120},
      {{{"xfin_lokey", "36"}}, "key fade-in low", [](const Zone& z) { return float(z.xfinKeyLo); }, 36},
      {{{"xfin_hikey", "48"}}, "key fade-in high", [](const Zone& z) { return float(z.xfinKeyHi); }, 48},
      {{{"xfout_lokey", "72"}}, "key fade-out low", [](const Zone& z) { return float(z.xfoutKeyLo); }, 72},
      {{{"xfout_hikey", "84"}}, "key fade-out high", [](const Zone& z) { return float(z.xfoutKeyHi); }, 84},
      {{}, "velocity fade-in low", [](const Zone& z) { return float(z.xfinVelLo); }, -1},
      {{{"trigger", "release"}}, "trigger", [](const Zone& z) { return float(z.trigger); }, 1},
      {{{"trigger", "first"}}, "trigger", [](const Zone& z) { return float(z.trigger); }, 2},
      {{{"trigger", "legato"}}, "trigger", [](const Zone& z) { return float(z.trigger); }, 3},
      {{{"group", "2"}}, "exclusive group", [](const Zone& z) { return float(z.chokeGroup); }, 2},
      {{{"off_by", "3"}}, "off-by group", [](const Zone& z) { return float(z.offBy); }, 3},
      {{{"note_polyphony", "2"}}, "note polyphony", [](const Zone& z) { return float(z.notePolyphony); }, 2},
      {{}, "note polyphony", [](const Zone& z) { return float(z.notePolyphony); }, -1},
      {{{"group_polyphony", "3"}}, "group polyphony", [](const Zone& z) { return float(z.groupPolyphony); }, 3},
      {{{"rt_decay", "3"}}, "release-trigger decay", [](const Zone& z) { return z.rtDecay; }, 3},
      {{{"amp_keytrack", "-3"}}, "amplitude key tracking", [](const Zone& z) { return z.ampKeytrack; }, -3},
      {{{"amp_keycenter", "48"}}, "amplitude key centre", [](const Zone& z) { return float(z.ampKeycenter); }, 48},
      {{{"pitch_keytrack", "50"}}, "pitch key tracking", [](const Zone& z) { return z.pitchKeytrack; }, 50},
      {{{"fil_keytrack", "100"}}, "filter key tracking", [](const Zone& z) { return z.filKeytrack; }, 100},
      {{{"fil_veltrack", "1200"}}, "filter velocity tracking", [](const Zone& z) { return z.filVeltrack; }, 1200},
      {{{"pan_random", "150"}}, "pan randomisation", [](const Zone& z) { return z.panRandom; }, 100},
      {{{"width", "300"}}, "stereo width", [](const Zone& z) { return z.width; }, 200},
      {{{"width", "-300"}}, "stereo width", [](const Zone& z) { return z.width; }, -200},
      {{{"width", "40"}}, "stereo width", [](const Zone& z) { return z.width; }, 40},
      {{{"seq_length", "4"}, {"seq_position", "9"}}, "sequence position", [](const Zone& z) { return float(z.seqPosition); }, 4},
      {{{"seq_length", "4"}, {"seq_position", "3"}}, "sequence position", [](const Zone& z) { return float(z.seqPosition); }, 3},
      {{{"seq_length", "4"}}, "sequence length", [](const Zone& z) { return float(z.seqLength); }, 4},
      {{{"lorand", "0.25"}}, "random range low", [](const Zone& z) { return z.randLo; }, 0.25f},
      {{{"hirand", "0.75"}}, "random range high", [](const Zone& z) { return z.randHi; }, 0.75f},
      {{{"eq1_gain", "0.04"}}, "equaliser on", [](const Zone& z) { return float(z.eqOn); }, 0},
      {{{"eq2_gain", "-0.06"}}, "equaliser on", [](const Zone& z) { return float(z.eqOn); }, 1},
      {{{"eq3_gain", "3"}}, "equaliser on", [](const Zone& z) { return float(z.eqOn); }, 1},
      // A controller route without a curve moves its target in a straight line.
      {{{"cutoff_oncc74", "1200"}}, "route curve", [](const Zone& z) { return float(z.ccRouteCurve[0]); }, -1},
      {{{"cutoff_oncc74", "1200"}, {"cutoff_curvecc74", "3"}}, "route curve",
       [](const Zone& z) { return float(z.ccRouteCurve[0]); }, 3},
  };
  const vxsfz::ZoneTags tags;
  for (const auto& c : cases) {
    const OpcodeBag b = bagOf(c.ops);
    std::string text;
    // The opcodes are joined into one text so that a failing row names its input; several rows
    // share a label.
    for (const auto& [k, v] : c.ops) text += k + "=" + v + " ";
    EXPECT_FLOAT_EQ(c.get(vxsfz::zoneForRegion(b, p, tags, 1)), c.expected) << c.field << " from " << text;
  }
}

// Regions of one note share a round-robin group (and so take turns) only
// where the file names a round robin, or in the sampler's own texts.
TEST(SfzZoneGroups, RegionsTakeTurnsOnlyWhereTheFileOrTheSamplersTextSaysSo) {
  auto block = std::make_shared<vxnode::PolySamplerLayer::SampleBlock>();
  block->left.assign(100, 0.1f);
  // Returns the group id of each zone, in the order of the regions. The samples are filled in by
  // hand, so the file names in the texts need not exist. A fresh layer for each call keeps the ids
  // comparable, since they count up from 1.
  auto groups = [&](const std::string& text, bool samplersText) {
    const vxsfz::SfzInstrument inst = parse(text);
    std::vector<vxsfz::PreparedRegion> prepared(inst.regions.size());
    for (vxsfz::PreparedRegion& p : prepared) {
      p.block = block;
      p.rate = 48000.0;
    }
    vxnode::PolySamplerLayer layer;
    vxsfz::ZoneTags tags;
    tags.rectangleTurns = samplersText;
    // Every region has a sample here, so each one must become a zone; if one were skipped, the ids
    // below would no longer line up with the regions.
    EXPECT_EQ(vxsfz::buildZones(layer, inst, prepared, tags), static_cast<int>(inst.regions.size())) << text;
    std::vector<int> ids;
    for (int i = 0; i < layer.zoneCount(); ++i) ids.push_back(layer.zoneAt(i)->groupId);
    return ids;
  };
  const std::string pair = "<region> sample=a.wav key=60\n<region> sample=b.wav key=60\n";
  // Equal ids mean that the zones take turns. A pair on one key stays apart, 1 and 2, unless the
  // text is the sampler's own. A sequence length, a random range or random=on joins the two. In
  // the seq_length row for three regions only the two that name it are joined. In the last row the
  // third region returns to group 1 past the crossfading one, so membership does not depend on
  // being neighbours.
  const struct {
    std::string text;
    bool samplersText;
    std::vector<int> ids;
  } cases[] = {
      {pair, false, {1, 2}},
      {pair, true, {1, 1}},
      {"<group> seq_length=2\n<region> sample=a.wav seq_position=1\n<region> sample=b.wav seq_position=2\n", false, {1, 1}},
      {"<region> sample=a.wav hirand=0.5\n<region> sample=b.wav lorand=0.5\n", false, {1, 1}},
      {"<region> sample=a.wav random=on\n<region> sample=b.wav random=on\n", false, {1, 1}},
      {"<group> key=60\n<region> sample=a.wav seq_length=2\n<region> sample=b.wav seq_length=2\n<region> sample=c.wav\n",
       false, {1, 1, 2}},
      // Under two headers the same notes are two sets.
      {"<group> seq_length=2\n<region> sample=a.wav\n<group> seq_length=2\n<region> sample=b.wav\n", false, {1, 2}},
      // A region that crossfades by a controller never takes turns with the others.
      {"<group> seq_length=2 key=60\n<region> sample=a.wav\n<region> sample=b.wav xfin_locc1=0 xfin_hicc1=64\n"
       "<region> sample=c.wav\n",
       false, {1, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(groups(c.text, c.samplersText), c.ids) << c.text;
}

TEST(SfzPaths, SampleNamesResolveAgainstTheInstrumentFolder) {
  OpcodeBag b;
  b.sample = "..\\drums\\kick.wav";
  // Backslashes become slashes first, or the ".." would not be seen as a folder step. Then
  // /lib/kit/ and ../drums join to /lib/drums.
  EXPECT_EQ(vxsfz::resolveSamplePath("/lib/kit/", b), "/lib/drums/kick.wav");
  b.default_path = "samples";
  // A default path counts as a folder even without its closing slash: samples/../drums cancels out
  // to drums, inside the instrument folder.
  EXPECT_EQ(vxsfz::resolveSamplePath("/lib/kit/", b), "/lib/kit/drums/kick.wav");
  b.sample = "C:\\x.wav";
  // A drive letter or a leading slash makes the name absolute. Both the instrument folder and the
  // default path, still set here, are then left out.
  EXPECT_EQ(vxsfz::resolveSamplePath("/lib/kit/", b), "C:/x.wav");
  b.sample = "/abs/x.wav";
  EXPECT_EQ(vxsfz::resolveSamplePath("/lib/kit/", b), "/abs/x.wav");
}

// The memory budget counts what the layer already holds: a load that fits
// beside an empty sampler asks for the old samples to be released first
// when they would take it past half of the free memory.
TEST(SfzMemoryBudget, WhatTheLayerHoldsCounts) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/s.wav", std::vector<float>(1000, 0.25f));
  const vxsfz::SfzInstrument inst = parse("<region> sample=s.wav\n");
  for (bool holding : {false, true}) {
    vxnode::PolySamplerLayer layer;
    if (holding) // 8 MiB of an earlier instrument
      layer.getOrCreateSampleBlock("old", std::vector<float>(1 << 20, 0.1f), std::vector<float>(1 << 20, 0.2f), false);
    int writes = 0;
    vxsfz::PrepareOptions o;
    // This callback is how the load asks for the old samples to go before it reads new ones.
    // Returning true lets it carry on, so the call is counted and the load is not abandoned.
    o.beginWrite = [&] {
      ++writes;
      return true;
    };
    // Half of these 8 MiB is 4 MiB. The old block holds 2 x 2^20 floats of 4 bytes, 8 MiB, which
    // is past that by itself, while the new file needs about 4,000 bytes.
    o.availableBytes = [] { return std::uint64_t{8} << 20; };
    bool abandoned = false;
    const auto prepared = vxsfz::prepareSamples(layer, inst, dir.path(), o, abandoned);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(prepared.size(), 1u);
    EXPECT_EQ(writes, holding ? 1 : 0) << (holding ? "held samples count" : "a small file fits beside nothing");
  }
}

// Regions streamed from one file share its stream, and an amplitude of 0
// makes a silent zone, not a loud one.
TEST(SfzZonesBuild, StreamedRegionsShareTheirFileAndAmplitudeZeroIsSilent) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/s.wav", std::vector<float>(1000, 0.25f));
  const vxsfz::SfzInstrument inst = parse("<region> sample=s.wav key=60\n<region> sample=s.wav key=62 amplitude=0\n");
  vxnode::PolySamplerLayer layer;
  vxsfz::PrepareOptions o;
  o.streaming = true;
  bool abandoned = false;
  const auto prepared = vxsfz::prepareSamples(layer, inst, dir.path() + "/", o, abandoned);
  ASSERT_EQ(prepared.size(), 2u);
  ASSERT_TRUE(prepared[0].stream);
  // The pointers are compared, not the contents: two streams of one file would each hold a cache
  // and a file of their own.
  EXPECT_EQ(prepared[0].stream, prepared[1].stream) << "one stream a file";
  ASSERT_EQ(vxsfz::buildZones(layer, inst, prepared, vxsfz::ZoneTags{}), 2);
  EXPECT_NEAR(layer.zoneAt(0)->gain, 1.0f, 1e-3f);
  // Amplitude 0 has no value in decibels, as its logarithm is minus infinity. The gain must end up
  // near nothing, below 1e-4 or -80 dB, and not fall back to the full level of an unnamed
  // amplitude.
  EXPECT_LT(layer.zoneAt(1)->gain, 1e-4f) << "at the layer's floor";

  // A loop over the whole sample needs all of it: that file is read into memory.
  testsupport::writeWav(dir.path() + "/l.wav", std::vector<float>(1000, 0.5f));
  const vxsfz::SfzInstrument looped = parse("<region> sample=l.wav key=60 loop_mode=loop_continuous\n");
  const auto whole = vxsfz::prepareSamples(layer, looped, dir.path() + "/", o, abandoned);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].stream);
  ASSERT_TRUE(whole[0].block);
  EXPECT_EQ(whole[0].block->frames(), 1000);
}

// What the regions give the layer: levels from amplitude, volume and a tagged
// short-note file's lift, polyphony limits shared by a header, the first
// default switch and the last pedal controller named.
TEST(SfzZonesBuild, LevelsPolyphonyAndSwitchesReachTheLayer) {
  auto block = std::make_shared<vxnode::PolySamplerLayer::SampleBlock>();
  block->left.assign(100, 0.1f);
  auto build = [&](const std::string& text, vxnode::PolySamplerLayer& layer, const vxsfz::ZoneTags& tags) {
    const vxsfz::SfzInstrument inst = parse(text);
    std::vector<vxsfz::PreparedRegion> prepared(inst.regions.size());
    for (vxsfz::PreparedRegion& p : prepared) {
      p.block = block;
      p.rate = 48000.0;
    }
    return vxsfz::buildZones(layer, inst, prepared, tags);
  };
  const std::string levels = "<region> sample=a.wav key=60 amplitude=50\n"
                             "<region> sample=a.wav key=61 amplitude=50 volume=3\n";
  // An amplitude of 50 % is 20 x log10(0.5) = -6.0206 dB. The volume and the tagged lift are added
  // to it in decibels: -6.0206 + 3 + 6 = 2.9794. The result may pass 0 dB, so the gain must not be
  // cut at 1.
  const struct {
    float boostDb;
    float dbA, dbB;
  } gains[] = {{0.0f, -6.0206f, -3.0206f}, {6.0f, -0.0206f, 2.9794f}};
  for (const auto& g : gains) {
    vxnode::PolySamplerLayer layer;
    vxsfz::ZoneTags tags;
    tags.boostDb = g.boostDb;
    ASSERT_EQ(build(levels, layer, tags), 2);
    EXPECT_NEAR(20.0f * std::log10(layer.zoneAt(0)->gain), g.dbA, 0.01f) << g.boostDb;
    EXPECT_NEAR(20.0f * std::log10(layer.zoneAt(1)->gain), g.dbB, 0.01f) << g.boostDb;
  }

  vxnode::PolySamplerLayer layer;
  vxsfz::ZoneTags tags;
  ASSERT_EQ(build("<group> polyphony=2\n<region> sample=a.wav key=60 sw_last=36 sw_default=36 sustain_cc=66\n"
                  "<region> sample=b.wav key=62 sw_last=37 sw_default=37\n"
                  "<group>\n<region> sample=c.wav key=64 sustain_cc=0 sostenuto_cc=0\n",
                  layer, tags),
            3);
  EXPECT_EQ(layer.zoneAt(0)->polyphony, 2);
  EXPECT_EQ(layer.zoneAt(1)->polyphony, 2);
  // The limit belongs to the group header, so zones on different keys draw on the same two voices.
  // Without a shared id each zone would count its own.
  EXPECT_EQ(layer.zoneAt(0)->polyGroup, layer.zoneAt(1)->polyGroup);
  EXPECT_GE(layer.zoneAt(0)->polyGroup, 0);
  EXPECT_EQ(layer.zoneAt(2)->polyphony, 0);
  // The second group header names no limit, and a zone without one has polyphony 0 and no group,
  // -1.
  EXPECT_EQ(layer.zoneAt(2)->polyGroup, -1);
  EXPECT_EQ(layer.slotDefaultSwitch[0], 36) << "the first default named decides";
  // Controller 0 is a real choice here, so "not named" cannot be stored as 0, or the 66 from the
  // first region would remain.
  EXPECT_EQ(layer.sustainController.load(), 0) << "the last named wins, controller 0 too";
  EXPECT_EQ(layer.sostenutoController.load(), 0);

  // A tagged load keeps its default switch in its section's slot.
  vxnode::PolySamplerLayer seated;
  tags.section = 5;
  ASSERT_EQ(build("<region> sample=a.wav key=60 sw_last=40 sw_default=40\n", seated, tags), 1);
  EXPECT_EQ(seated.slotDefaultSwitch[5], 40);
  // The slot of section 0 stays at -1: loading one section must not change the default switch of
  // another.
  EXPECT_EQ(seated.slotDefaultSwitch[0], -1);
}

// A sample's own loop, from its "smpl" chunk, plays where the file names none,
// a loop from the first frame too.
TEST(SfzZonesBuild, ASamplesOwnLoopPlaysFromAnyFrame) {
  testsupport::TempDir dir;
  for (const int start : {0, 100}) {
    const std::string name = "loop" + std::to_string(start) + ".wav";
    // The last two arguments are the loop's first and last frame, both inclusive, so 499 comes
    // back as 500. A start of 0 must not be taken for a missing loop.
    testsupport::writeWav(dir.path() + "/" + name, std::vector<float>(1000, 0.25f), {}, 60, 48000, start, 499);
    const vxsfz::SfzInstrument inst = parse("<region> sample=" + name + " key=60\n");
    vxnode::PolySamplerLayer layer;
    bool abandoned = false;
    const auto prepared = vxsfz::prepareSamples(layer, inst, dir.path() + "/", vxsfz::PrepareOptions{}, abandoned);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].loopStart, start);
    EXPECT_EQ(prepared[0].loopEnd, 500) << "exclusive";
    EXPECT_EQ(prepared[0].loopMode, 1) << start;
  }
}

// With streaming on, which regions stream and what each keeps in memory: an
// offset reaching 8,193 frames or a ping-pong loop keeps the whole file, a
// streamed file keeps its first 16,400 frames and, when longer, its last
// 16,400, in one channel for a mono file only. A file's own loop is read unless
// the region says it has none.
TEST(SfzZonesBuild, StreamedRegionsKeepTheirHeadAndTailInMemory) {
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/";
  testsupport::writeWav(folder + "mono.wav", std::vector<float>(16400, 0.25f));
  testsupport::writeWav(folder + "stereo.wav", std::vector<float>(16401, 0.25f), std::vector<float>(16401, -0.25f));
  testsupport::writeWav(folder + "twin.wav", std::vector<float>(16401, 0.25f), std::vector<float>(16401, 0.25f));
  testsupport::writeWav(folder + "looped.wav", std::vector<float>(20000, 0.25f), {}, 60, 48000, 1000, 2000);
  // The head is 16,400 frames, and the tail starts where the last 16,400 begin: 16401 - 16400 = 1
  // and 20000 - 16400 = 3600. At exactly 16,400 frames the head is the whole file and there is no
  // tail. The offset counts together with its random part: 8000 still streams, 8000 + 193 = 8193
  // does not. A region that says no_loop loses the file's loop points as well, both becoming -1.
  const struct {
    const char* text;
    bool streamed;
    std::int64_t blockFrames, tailStart;
    bool rightKept;
    int loopStart, loopEnd, loopMode;
  } cases[] = {
      {"sample=stereo.wav offset=8000", true, 16400, 1, true, -1, -1, -1},
      {"sample=stereo.wav offset=8000 offset_random=193", false, 16401, 0, true, -1, -1, -1},
      {"sample=stereo.wav loop_mode=loop_pingpong loop_start=10 loop_end=100", false, 16401, 0, true, 10, 101, 2},
      {"sample=mono.wav", true, 16400, 0, false, -1, -1, -1},
      // Equal channels fold into one only in a whole sample; a stream reads both.
      {"sample=twin.wav", true, 16400, 1, true, -1, -1, -1},
      {"sample=twin.wav offset=9000", false, 16401, 0, false, -1, -1, -1},
      {"sample=looped.wav", true, 16400, 3600, false, 1000, 2001, 1},
      {"sample=looped.wav loop_mode=no_loop", true, 16400, 3600, false, -1, -1, 0},
  };
  vxsfz::PrepareOptions o;
  o.streaming = true;
  for (const auto& c : cases) {
    vxnode::PolySamplerLayer layer;
    const vxsfz::SfzInstrument inst = parse(std::string("<region> key=60 ") + c.text + "\n");
    bool abandoned = false;
    const auto prepared = vxsfz::prepareSamples(layer, inst, folder, o, abandoned);
    ASSERT_EQ(prepared.size(), 1u) << c.text;
    const vxsfz::PreparedRegion& p = prepared[0];
    ASSERT_TRUE(p.block) << c.text;
    EXPECT_EQ(static_cast<bool>(p.stream), c.streamed) << c.text;
    EXPECT_EQ(p.block->frames(), c.blockFrames) << c.text;
    EXPECT_EQ(p.block->right.empty(), !c.rightKept) << c.text;
    EXPECT_EQ(p.tailStart, c.tailStart) << c.text;
    // The tail block exists exactly when the tail start is above 0, so 0 can mean "no tail" to
    // whoever reads these fields.
    EXPECT_EQ(static_cast<bool>(p.tailBlock), c.tailStart > 0) << c.text;
    if (p.tailBlock) {
      EXPECT_EQ(p.tailBlock->frames(), 16400) << c.text;
      EXPECT_EQ(p.tailBlock->right.empty(), !c.rightKept) << c.text;
    }
    // The suffix keeps a streamed file's head apart from the same file held whole. Under one key,
    // a region that needs all frames could be handed a block that stops at 16,400.
    EXPECT_EQ(p.blockKey, p.poolKey + (c.streamed ? "#hd" : "")) << c.text;
    EXPECT_EQ(p.loopStart, c.loopStart) << c.text;
    EXPECT_EQ(p.loopEnd, c.loopEnd) << c.text;
    EXPECT_EQ(p.loopMode, c.loopMode) << c.text;
  }

  // A ping-pong region keeps its file whole; the other region of that file still streams.
  vxnode::PolySamplerLayer layer;
  const vxsfz::SfzInstrument both =
      parse("<region> key=60 sample=stereo.wav loop_mode=loop_pingpong loop_start=10 loop_end=100\n"
            "<region> key=62 sample=stereo.wav\n");
  bool abandoned = false;
  const auto prepared = vxsfz::prepareSamples(layer, both, folder, o, abandoned);
  ASSERT_EQ(prepared.size(), 2u);
  // The choice is made for each region, not for each file: one region needing the whole file does
  // not take the stream from the other.
  EXPECT_FALSE(prepared[0].stream);
  EXPECT_TRUE(prepared[1].stream);
}

// The files decoded are the load's first count, one report a file from
// 1 up, before the regions prepared carry it on to the end.
TEST(SfzZonesBuild, EachDecodedFileCountsOnceBeforeTheRegions) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", std::vector<float>(1000, 0.25f));
  testsupport::writeWav(dir.path() + "/b.wav", std::vector<float>(1000, 0.5f));
  const vxsfz::SfzInstrument inst =
      parse("<region> sample=a.wav key=60\n<region> sample=b.wav key=61\n<region> sample=a.wav key=62\n");
  vxnode::PolySamplerLayer layer;
  std::mutex m;
  std::vector<std::pair<int, int>> reports;
  vxsfz::PrepareOptions o;
  // The decoders may report from several threads at once, so the list is guarded by a lock.
  o.progress = [&](int done, int total) {
    const std::lock_guard<std::mutex> lock(m);
    reports.emplace_back(done, total);
  };
  bool abandoned = false;
  // a.wav is used by two regions but decoded once, which is why two files are counted for three
  // regions.
  ASSERT_EQ(vxsfz::prepareSamples(layer, inst, dir.path() + "/", o, abandoned).size(), 3u);
  // Two files decoded, then three regions prepared, of 2 + 2 x 3 in all (the zones count the rest).
  ASSERT_EQ(reports.size(), 6u);
  for (const auto& r : reports) EXPECT_EQ(r.second, 8);
  // The opening report of 0 comes before any file is decoded and tells the listener the total from
  // the start.
  EXPECT_EQ(reports[0].first, 0);
  std::vector<int> decoded{reports[1].first, reports[2].first};
  std::sort(decoded.begin(), decoded.end()); // the decoders report in any order
  EXPECT_EQ(decoded, (std::vector<int>{1, 2}));
  EXPECT_EQ(reports[3].first, 3);
  // Preparation ends at 5 of 8; the three zones built afterwards account for 6, 7 and 8.
  EXPECT_EQ(reports[5].first, 5);
}

// The zones are the load's last count: one a region, a skipped region (its
// sample missing) too, so the loading card runs on to its end.
TEST(SfzZonesBuild, EachRegionCountsOnceTowardsTheLoadsProgress) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/s.wav", std::vector<float>(1000, 0.25f));
  const vxsfz::SfzInstrument inst =
      parse("<region> sample=s.wav key=60\n<region> sample=gone.wav key=61\n<region> sample=s.wav key=62\n");
  vxnode::PolySamplerLayer layer;
  bool abandoned = false;
  const auto prepared = vxsfz::prepareSamples(layer, inst, dir.path() + "/", vxsfz::PrepareOptions{}, abandoned);
  std::vector<int> counted;
  // The return value counts the zones made, two, and the callback the regions handled, three.
  // Reporting only the zones made would leave the progress one short of its total for every
  // missing sample.
  EXPECT_EQ(vxsfz::buildZones(layer, inst, prepared, vxsfz::ZoneTags{}, [&](int n) { counted.push_back(n); }), 2);
  EXPECT_EQ(counted, (std::vector<int>{1, 2, 3}));
}

} // namespace
