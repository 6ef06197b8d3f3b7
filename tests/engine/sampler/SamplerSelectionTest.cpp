// Note-on zone choice, lanes and stealing, note-off with pedals and release
// triggers, and the replay of note-ons a writer made wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "SamplerFixture.h"

namespace {

using namespace samplertest;
using Zone = Layer::Zone;

constexpr int kRelease = 6;

void edit(Layer& s, int index, const std::function<void(Zone&)>& f) {
  Zone z = *s.zoneAt(index);
  f(z);
  ASSERT_TRUE(s.setZone(index, z));
}

// Plays one note and returns the zones it started, then silences everything.
std::vector<int> play(Layer& s, int key, float velocity = 0.8f) {
  noteOn(s, key, velocity);
  auto z = soundingZones(s);
  renderFrames(s, 64); // a lane released before it sounded plays its shortest life first
  s.noteOff(key, 1, -1.0f);
  return z;
}

TEST(SamplerChoice, KeyAndVelocityEdges) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 59);
  addKeyZone(s, 60, 127);
  addKeyZone(s, 60, 127);
  s.setZoneVelRange(1, 0.0f, 126.0f / 127.0f);
  s.setZoneVelRange(2, 1.0f, 1.0f);
  struct Case {
    int key;
    int vel;
    std::vector<int> zones;
  };
  const Case cases[] = {{59, 100, {0}}, {60, 1, {1}}, {60, 126, {1}}, {60, 127, {2}}, {127, 127, {2}}, {0, 0, {0}}};
  for (const Case& c : cases) {
    s.reset();
    EXPECT_EQ(play(s, c.key, static_cast<float>(c.vel) / 127.0f), c.zones) << c.key << "/" << c.vel;
  }
}

TEST(SamplerChoice, KeySwitchSelectsAndIsNotANote) {
  Layer s;
  prepare(s);
  addKeyZone(s, 48, 72);
  addKeyZone(s, 48, 72);
  for (int i = 0; i < 2; ++i)
    edit(s, i, [&](Zone& z) {
      z.swLoKey = 24;
      z.swHiKey = 25;
      z.swLast = 24 + i;
    });
  s.slotDefaultSwitch[0] = 24;
  EXPECT_EQ(play(s, 60), std::vector<int>{0}) << "the slot's default switch";
  noteOn(s, 55);
  const int prev = s.prevKey();
  noteOn(s, 25);
  EXPECT_EQ(s.switchKey(), 25);
  EXPECT_EQ(s.prevKey(), prev) << "a switch-only key is not remembered as a note";
  EXPECT_EQ(s.keyNoteCount[25].load(), 0) << "nor held";
  s.noteOff(55, 1, -1.0f);
  s.reset();
  EXPECT_EQ(play(s, 60), std::vector<int>{1});
}

TEST(SamplerChoice, RoundRobinModes) {
  auto sequence = [](int mode, int members, int notes, int lockVar = 0) {
    Layer s;
    prepare(s);
    s.rrMode = mode;
    s.lockVariation = lockVar;
    for (int i = 0; i < members; ++i) addKeyZone(s, 0, 127, 0.0f, 1.0f, 7);
    std::vector<int> got;
    for (int n = 0; n < notes; ++n) {
      auto z = play(s, 60);
      got.push_back(z.empty() ? -1 : z.front());
      renderFrames(s, 64);
    }
    return got;
  };
  EXPECT_EQ(sequence(0, 3, 7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0})) << "Strict";
  EXPECT_EQ(sequence(4, 3, 3, 5), (std::vector<int>{2, 2, 2})) << "Lock with variation 5 of three";
  const auto two = sequence(2, 2, 12);
  for (std::size_t i = 1; i < two.size(); ++i) EXPECT_NE(two[i], two[i - 1]) << "two members alternate";
  const auto four = sequence(2, 4, 200);
  for (std::size_t i = 2; i < four.size(); ++i) {
    EXPECT_NE(four[i], four[i - 1]);
    EXPECT_NE(four[i], four[i - 2]) << "no member repeats within two picks";
  }
  const auto rnd = sequence(1, 4, 200);
  EXPECT_EQ(std::set<int>(rnd.begin(), rnd.end()).size(), 4u) << "Random reaches every member";
}

// Unison copies of a round-robin note each take the next member, so the
// copies play different takes; a silent copy takes none.
TEST(SamplerChoice, UnisonCopiesWalkTheRoundRobinMembers) {
  const struct {
    std::vector<float> gains;
    std::vector<int> want;
  } cases[] = {{{1.0f, 1.0f}, {0, 1}}, {{1.0f, 1.0f, 1.0f}, {0, 1, 2}}, {{1.0f, 0.0f, 1.0f}, {0, 1}}};
  for (const auto& c : cases) {
    Layer s;
    prepare(s);
    for (int i = 0; i < 3; ++i) addKeyZone(s, 0, 127, 0.0f, 1.0f, 7);
    s.uniActive = 1;
    for (std::size_t k = 0; k < c.gains.size(); ++k) s.uniSubGain[k] = c.gains[k];
    noteOn(s, 60);
    auto got = soundingZones(s);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.gains.size() << " copies";
  }
}

// The borrowed oscillator unison's chord stack tunes the copies: copy 0
// takes the stack's first column, the others their own column with an odd
// count of copies and the next one with an even count, on top of each
// copy's own detune. Heard as the copies' playback speeds, as ratios to
// copy 0's.
TEST(SamplerChoice, AChordStackTunesTheUnisonCopies) {
  const struct {
    const char* what;
    int stack;
    int copies;
    std::vector<float> ratios;
    float spread = 0.0f; // copy 0 detuned down and the others up by this share of 1200 cents
  } cases[] = {{"no stack", 0, 2, {1.0f, 1.0f}},
               {"no stack, detuned 12 cents apart", 0, 2, {1.0f, 1.0069556f}, 0.005f},
               {"octaves, two copies", 1, 2, {1.0f, 2.0f}},
               {"octaves, three copies", 1, 3, {1.0f, 1.0f, 2.0f}},
               {"major, four copies", 3, 4, {1.0f, 1.2599f, 1.2599f, 1.4983f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    s.uniActive = 1;
    s.uniStackId = c.stack;
    for (int k = 0; k < c.copies; ++k) {
      s.uniSubGain[static_cast<std::size_t>(k)] = 1.0f;
      s.uniSubDetune[static_cast<std::size_t>(k)] = k == 0 ? -c.spread : c.spread;
    }
    noteOn(s, 60);
    std::vector<float> steps;
    for (int i = 0; i < Layer::kLanes; ++i)
      if (s.laneZone(i) >= 0) steps.push_back(s.laneStep(i));
    ASSERT_EQ(steps.size(), c.ratios.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i] / steps[0], c.ratios[i], 1e-3f) << "copy " << i;
  }
}

TEST(SamplerChoice, KeyupRestartsAQuietGroup) {
  Layer s;
  prepare(s);
  s.rrMode = 3;
  for (int i = 0; i < 3; ++i) addKeyZone(s, 0, 127, 0.0f, 1.0f, 2);
  noteOn(s, 60);
  noteOn(s, 62); // a re-strike while the first still sounds advances
  EXPECT_EQ(soundingZones(s), (std::vector<int>{0, 1}));
  s.noteOff(60, 1, -1.0f);
  s.noteOff(62, 1, -1.0f);
  renderFrames(s, 48000 / 4 + 4800);
  EXPECT_EQ(play(s, 64), std::vector<int>{0}) << "a quarter second of silence restarts the group";
}

TEST(SamplerChoice, SequencePositionsAndControllerConditions) {
  Layer s;
  prepare(s);
  for (int i = 0; i < 3; ++i) {
    addKeyZone(s, 0, 127, 0.0f, 1.0f, i); // separate groups, one shared sequence counter
    edit(s, i, [&](Zone& z) {
      z.groupId = 3;
      z.seqLength = 3;
      z.seqPosition = i + 1;
    });
  }
  std::vector<int> got;
  for (int n = 0; n < 4; ++n) {
    auto z = play(s, 60);
    got.push_back(z.empty() ? -1 : z.front());
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 0}));

  Layer c;
  prepare(c);
  addKeyZone(c, 0, 127);
  edit(c, 0, [](Zone& z) {
    z.ccCondCount = 1;
    z.ccCondNum[0] = 20;
    z.ccCondLo[0] = 64;
    z.ccCondHi[0] = 127;
  });
  EXPECT_TRUE(play(c, 60).empty());
  c.setController(20, 100);
  c.setController(300, 1); // ignored
  EXPECT_EQ(play(c, 61), std::vector<int>{0});

  // The top controller keeps its own value while the others move.
  Layer top;
  prepare(top);
  addKeyZone(top, 0, 127);
  edit(top, 0, [](Zone& z) {
    z.ccCondCount = 1;
    z.ccCondNum[0] = 127;
    z.ccCondLo[0] = 64;
    z.ccCondHi[0] = 127;
  });
  top.setController(127, 100);
  for (int cc = 0; cc < 127; ++cc) top.setController(cc, 0);
  top.setControllerLevel(0, 3.5f);
  EXPECT_EQ(play(top, 60), std::vector<int>{0});
}

TEST(SamplerChoice, ChokeAndVoiceCapsReleaseTheOldest) {
  Layer s;
  prepare(s);
  addKeyZone(s, 42, 42); // closed hat
  addKeyZone(s, 46, 46); // open hat, silenced by group 1
  edit(s, 0, [](Zone& z) { z.chokeGroup = 1; });
  edit(s, 1, [](Zone& z) { z.offBy = 1; });
  noteOn(s, 46);
  renderFrames(s, 64);
  noteOn(s, 42);
  EXPECT_EQ(soundingZones(s), std::vector<int>{0}) << "the open hat is choked";

  Layer p;
  prepare(p);
  addKeyZone(p, 0, 127);
  edit(p, 0, [](Zone& z) { z.polyphony = 2; });
  for (int key : {60, 62, 64}) {
    noteOn(p, key);
    renderFrames(p, 64);
  }
  std::vector<int> keys;
  for (int i = 0; i < Layer::kLanes; ++i)
    if (p.laneZone(i) >= 0 && p.laneStage(i) != kRelease) keys.push_back(p.laneKey(i));
  EXPECT_EQ(keys, (std::vector<int>{62, 64})) << "the oldest of the two made room";

  Layer n;
  prepare(n);
  addKeyZone(n, 0, 127);
  edit(n, 0, [](Zone& z) { z.notePolyphony = 1; });
  noteOn(n, 60);
  noteOn(n, 60, 0.5f, 2); // another channel, so no same-key retrigger
  EXPECT_EQ(soundingZones(n).size(), 1u);
}

TEST(SamplerChoice, LegatoHandsOverToTheNewKey) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  s.keyExt = 1;
  s.legatoMode = 2;
  s.legatoMs = 40.0f;
  noteOn(s, 60);
  renderFrames(s, 256);
  noteOn(s, 67);
  std::vector<int> stages;
  for (int i = 0; i < 2; ++i) stages.push_back(s.laneStage(i));
  EXPECT_EQ(stages[0], kRelease);
  EXPECT_NE(stages[1], kRelease);
  // The glide starts at the old pitch: the first chunk runs near 60's step.
  const float target = std::exp2(7.0f / 12.0f);
  renderFrames(s, 64);
  EXPECT_LT(s.laneStep(1), target * 0.8f);
  renderFrames(s, 48000 / 10);
  EXPECT_NEAR(s.laneStep(1), target, 1e-4f);
}

// The note a legato hand-over starts fades in with an equal-power curve over
// the legato time (100 ms, 4,800 frames here); with a performance legato's
// dip of 6 dB it passes through half its level half-way. The old key's zone
// plays silence, so the output is the new note alone; its level is read as
// the RMS of 10 ms windows against the settled note's.
TEST(SamplerChoice, ALegatoNoteFadesInAlongAnEqualPowerCurveAndDipsHalfWay) {
  const struct Case {
    const char* name;
    int mode;
    float dipDb;
    double want[4]; // the level around frames 480, 1,200, 2,400 and 3,600
  } cases[] = {
      {"legato", 1, 0.0f, {0.854, 0.983, 1.0, 1.0}},
      {"performance legato with a 6 dB dip", 3, 6.0206f, {0.718, 0.637, 0.502, 0.649}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.rate = 48000.0;
    a.keyLo = 0;
    a.keyHi = 63;
    a.root = 60;
    s.addZone(constant(48000, 0.0f), {}, a);
    a.keyLo = 64;
    a.keyHi = 127;
    a.root = 64;
    s.addZone(sine(48000, 3000.0, 48000.0, 0.25f), {}, a);
    s.legatoMode = c.mode;
    s.legatoMs = 100.0f;
    s.legatoDip = c.dipDb;
    noteOn(s, 60);
    renderFrames(s, 256);
    noteOn(s, 64);
    std::vector<float> out;
    renderFrames(s, 9600, &out);
    const double settled = rms(out, 7200, 7680);
    ASSERT_GT(settled, 0.1);
    const int centres[4] = {480, 1200, 2400, 3600};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(rms(out, centres[k] - 240, centres[k] + 240) / settled, c.want[k], 0.02) << "around frame " << centres[k];
  }
}

TEST(SamplerChoice, FallbackAndSingleZoneRoot) {
  Layer s;
  prepare(s);
  addKeyZone(s, 60, 60);
  noteOn(s, 72);
  EXPECT_TRUE(soundingZones(s).empty()) << "outside its keys with KeyExt off";
  s.keyExt = 1;
  noteOn(s, 72);
  ASSERT_EQ(soundingZones(s), std::vector<int>{0});
  EXPECT_NEAR(s.laneStep(0), 2.0f, 1e-5f) << "an octave above the root doubles the step";

  Layer one;
  prepare(one);
  addKeyZone(one, 0, 127); // a single zone plays untransposed
  noteOn(one, 90);
  EXPECT_NEAR(one.laneStep(0), 1.0f, 1e-6f);
}

// Prepares the layer with `count` zones over the whole keyboard, zone a
// playing articulation a alone.
void articulationZones(Layer& s, int count) {
  prepare(s);
  for (int a = 0; a < count; ++a) {
    addKeyZone(s, 0, 127);
    edit(s, a, [&](Zone& z) { z.artMask = static_cast<std::uint8_t>(1u << a); });
  }
}

TEST(SamplerChoice, ArticulationFromVelocity) {
  Layer s;
  articulationZones(s, 5);
  s.artAuto = 1;
  s.articulation = 2;
  struct Case {
    float v;
    int zone;
  };
  for (const Case& c : {Case{0.30f, 0}, Case{0.60f, 0}, Case{0.41f, 0}, Case{0.80f, 4}, Case{0.95f, 1}}) {
    s.reset();
    EXPECT_EQ(play(s, 60, c.v), std::vector<int>{c.zone}) << c.v;
  }
  Layer fresh;
  articulationZones(fresh, 5);
  fresh.artAuto = 1;
  fresh.articulation = 2;
  EXPECT_EQ(play(fresh, 60, 0.60f), std::vector<int>{2}) << "no earlier choice: the selected articulation";
}

// The mod wheel blends the chosen articulation into its partner: at 0 the
// chosen one sounds alone, at 1 the partner alone, halfway both.
TEST(SamplerChoice, TheModWheelBlendsTheArticulationIntoItsPartner) {
  Layer s;
  articulationZones(s, 2);
  s.articulation = 0;
  s.cc1ArtBlend = 2; // partner: articulation 1
  const std::pair<float, std::vector<int>> cases[] = {{0.0f, {0}}, {1.0f, {1}}, {0.5f, {0, 1}}};
  for (const auto& [wheel, zones] : cases) {
    s.reset();
    s.modWheel = wheel;
    std::vector<int> played = play(s, 60);
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, zones) << wheel;
  }
}

TEST(SamplerNotes, RepeatDeadTimeAndHeldChannels) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  s.noteRepeatDeadMs = 30.0f;
  renderFrames(s, 64); // a note at clock 0 would count as no earlier strike
  noteOn(s, 60);
  renderFrames(s, 1000);
  noteOn(s, 60, 0.8f, 2);
  EXPECT_EQ(s.activeLaneCount(), 1) << "1,000 samples is inside 30 ms";
  renderFrames(s, 1000);
  noteOn(s, 60, 0.8f, 3);
  EXPECT_EQ(s.activeLaneCount(), 2);
  EXPECT_EQ(s.keyNoteCount[60].load(), 3) << "held on three channels";
  s.noteOff(60, 2, -1.0f);
  EXPECT_EQ(s.keyNoteCount[60].load(), 2);
}

TEST(SamplerNotes, SustainAndSostenutoHoldTheRightKeys) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  noteOn(s, 60);
  s.setSostenutoPedal(true); // latches 60 only
  noteOn(s, 64);
  renderFrames(s, 64);
  s.noteOff(60, 1, -1.0f);
  s.noteOff(64, 1, -1.0f);
  EXPECT_EQ(s.laneStage(0) == kRelease, false) << "60 is held by the sostenuto pedal";
  EXPECT_EQ(s.laneStage(1), kRelease) << "64 was pressed after the pedal";
  s.setSustainPedal(true);
  s.setSostenutoPedal(false);
  EXPECT_NE(s.laneStage(0), kRelease) << "the sustain pedal takes it over";
  s.setSustainPedal(false);
  EXPECT_EQ(s.laneStage(0), kRelease);

  // The pedal latches a key wherever it sits in the key masks: a piano's
  // lowest A, middle C and keys in both halves of the upper word.
  for (const int key : {21, 60, 70, 100}) {
    Layer u;
    prepare(u);
    addKeyZone(u, 0, 127);
    noteOn(u, key);
    u.setSostenutoPedal(true);
    renderFrames(u, 64);
    u.noteOff(key, 1, -1.0f);
    EXPECT_NE(u.laneStage(0), kRelease) << "key " << key << " is held by the sostenuto pedal";
    u.setSostenutoPedal(false);
    EXPECT_EQ(u.laneStage(0), kRelease) << "key " << key;
  }

  Layer t;
  prepare(t);
  addKeyZone(t, 0, 127);
  t.setSustainPedal(true);
  noteOn(t, 60);
  renderFrames(t, 64);
  t.noteOff(60, 1, -1.0f);
  renderFrames(t, 4800);
  EXPECT_NE(t.laneStage(0), kRelease);
  t.setSustainPedal(false);
  EXPECT_EQ(t.laneStage(0), kRelease);
  renderFrames(t, 4800);
  EXPECT_FALSE(t.anyLaneAlive());
}

// A "first" zone plays only a note that finds nothing sounding, a "legato"
// zone only a note played while another still sounds.
TEST(SamplerNotes, FirstAndLegatoZonesPlayByWhatSounds) {
  Layer s;
  prepare(s);
  const int first = addKeyZone(s, 40, 79);
  const int legato = addKeyZone(s, 80, 127);
  edit(s, first, [](Zone& z) { z.trigger = 2; });
  edit(s, legato, [](Zone& z) { z.trigger = 3; });
  noteOn(s, 90);
  EXPECT_TRUE(soundingZones(s).empty()) << "a legato zone out of silence";
  noteOn(s, 60);
  EXPECT_EQ(soundingZones(s), std::vector<int>{first}) << "a first zone out of silence";
  renderFrames(s, 64);
  noteOn(s, 90);
  noteOn(s, 61);
  std::vector<int> zones = soundingZones(s);
  std::sort(zones.begin(), zones.end());
  EXPECT_EQ(zones, (std::vector<int>{first, legato})) << "over a sounding note: the legato zone, no second first";
}

TEST(SamplerNotes, ReleaseTriggerLevelFollowsTheHeldTime) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  addKeyZone(s, 0, 127);
  edit(s, 1, [](Zone& z) {
    z.trigger = 1;
    z.rtDecay = 6.0f; // dB per second held
  });
  noteOn(s, 60);
  EXPECT_EQ(soundingZones(s), std::vector<int>{0}) << "a release zone never starts at note-on";
  renderFrames(s, 48000);
  s.noteOff(60, 1, -1.0f);
  int lane = -1;
  for (int i = 0; i < Layer::kLanes; ++i)
    if (s.laneZone(i) == 1) lane = i;
  ASSERT_GE(lane, 0);
  std::vector<float> l;
  renderFrames(s, 4800, &l);
  // The release zone plays its tone 6 dB down, at the note-on velocity, centred.
  const float expected = 0.25f / std::sqrt(2.0f) * std::pow(10.0f, -6.0f / 20.0f) * 0.8f * std::cos(0.25f * 3.14159265f);
  EXPECT_NEAR(rms(l, 2400, 4800) / expected, 1.0f, 0.03f);
}

// "OffVel" "Release": a note-off at full release velocity releases twice as
// fast as one of unknown velocity, and one at zero half as fast, whether the
// zone's own envelope or the layer's envelope ends the note. Heard as the
// fall in dB 100 ms into a 400 ms release (-60 dB over the release time).
TEST(SamplerNotes, ReleaseVelocityScalesTheReleaseOnce) {
  const struct Case {
    float releaseVelocity;
    float releaseMs; // the release the note is heard to take
  } cases[] = {{-1.0f, 400.0f}, {1.0f, 200.0f}, {0.0f, 800.0f}};
  for (bool layerEnvelope : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (layerEnvelope ? "layer envelope" : "zone envelope") << ", release velocity "
                                      << c.releaseVelocity);
      Layer s;
      prepare(s);
      s.offVelocity = 1;
      Layer::ZoneArgs a;
      if (layerEnvelope) {
        s.useSynthEnv = 1;
        s.followReleaseMs = 400.0f;
      } else {
        a.attackMs = 1.0f;
        a.sustain = 1.0f;
        a.releaseMs = 400.0f;
      }
      s.addZone(constant(96000, 0.5f), {}, a);
      noteOn(s, 60);
      renderFrames(s, 4800);
      const float held = s.laneLevel(0);
      ASSERT_GT(held, 0.9f);
      s.noteOff(60, 1, c.releaseVelocity);
      renderFrames(s, 4800);
      EXPECT_NEAR(20.0f * std::log10(s.laneLevel(0) / held), -60.0f * 100.0f / c.releaseMs, 1.0f);
    }
}

// A note faded out by a note-level rule (a re-struck key, a legato hand-over,
// an articulation change under a held key) lets its zone's pitch and filter
// envelopes go as a key-up does. Each envelope waits 200 ms, then holds an
// octave up (pitch: a 1 kHz sample heard at 2 kHz) or four octaves up (a
// 300 Hz low-pass opened over a 3 kHz sample), and lets go within 5 ms of
// its release. The old note fades over 150 ms and the new one waits out the
// delay, so 20 to 100 ms after the change the held note's sound (2 kHz, or
// the open 3 kHz) should be 30 dB or more below what it was.
TEST(SamplerNotes, ANoteFadedOutByANewOneReleasesItsEnvelopes) {
  enum Change { kRestrike, kLegato, kArticulation };
  for (const bool pitch : {true, false})
    for (const Change change : {kRestrike, kLegato, kArticulation}) {
      SCOPED_TRACE(testing::Message() << (pitch ? "pitch" : "filter") << " envelope, change " << change);
      Layer s;
      prepare(s);
      s.keyExt = 0;
      Layer::ZoneArgs a;
      a.rate = 48000.0;
      const double toneHz = pitch ? 1000.0 : 3000.0, heldHz = pitch ? 2000.0 : 3000.0;
      s.addZone(sine(3 * 48000, toneHz, 48000.0, 0.25f), {}, a);
      edit(s, 0, [&](Zone& z) {
        const Layer::EgSet eg{200.0f, 0.0f, 0.0f, 0.0f, 1.0f, 5.0f, pitch ? 1200.0f : 4800.0f};
        if (pitch) {
          z.pitchEg = eg;
        } else {
          z.filEg = eg;
          z.filterType = 1;
          z.cutoffHz = 300.0f;
        }
      });
      s.rrTail = 1.0f; // a re-struck key's old note fades over 150 ms
      if (change == kLegato) {
        s.legatoMode = 1;
        s.legatoMs = 150.0f;
      }
      s.articulationXfadeMs = 150.0f;
      noteOn(s, 60);
      std::vector<float> before;
      renderFrames(s, 14400, &before);
      if (change == kRestrike) noteOn(s, 60, 0.8f, 1);
      if (change == kLegato) noteOn(s, 64); // a single zone plays untransposed
      if (change == kArticulation) s.articulation = 1;
      std::vector<float> after;
      renderFrames(s, 4800, &after);
      const double held = testsupport::toneAmplitude(before, 48000.0, heldHz, 14400 - 3840, 3840);
      const double left = testsupport::toneAmplitude(after, 48000.0, heldHz, 960, 3840);
      ASSERT_GT(held, 0.05);
      EXPECT_LT(20.0 * std::log10(left / held), -30.0) << "the fading note still holds its envelope";
    }
}

// A note on the layer envelope whose times follow the key: an octave set
// while it sounds takes its attack or decay along at once (an octave up
// halves the times at full key tracking, an octave down doubles them); with
// no key tracking the octave changes nothing. The key counts as tuned: key
// 48 tuned an octave down takes the times of key 36. Heard 0.4 s into a 1 s
// attack (the level's distance from full) or decay (the level), the octave
// set at 0.1 s: both move 60 dB over their time.
TEST(SamplerNotes, AnOctaveSetWhileANoteSoundsRetimesItsLayerEnvelope) {
  const struct Case {
    float keyTrack, octaveCents;
    float earlyScale, laterScale; // the time scale before and after the change
    bool decay;
    int key = 60;
  } cases[] = {{1.0f, 1200.0f, 1.0f, 0.5f, false}, {1.0f, -1200.0f, 1.0f, 2.0f, false},
               {0.0f, 1200.0f, 1.0f, 1.0f, false}, {1.0f, 0.0f, 1.0f, 1.0f, false},
               {1.0f, 1200.0f, 1.0f, 0.5f, true},  {1.0f, -1200.0f, 1.0f, 2.0f, true},
               {1.0f, 1200.0f, 4.0f, 2.0f, false, 48}};
  std::array<float, Layer::kNumKeys> tuning{};
  tuning[48] = -1200.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key tracking " << c.keyTrack << ", octave " << c.octaveCents
                                    << (c.decay ? ", decay" : ", attack") << ", key " << c.key);
    Layer s;
    prepare(s);
    s.setKeyTuneCents(tuning.data());
    s.keyExt = 1;
    s.useSynthEnv = 1;
    s.followAttackMs = c.decay ? 0.5f : 1000.0f;
    s.followDecayMs = 1000.0f;
    s.followSustain = c.decay ? 0.0f : 1.0f;
    s.followKeyTrack = c.keyTrack;
    s.addZone(constant(96000, 0.5f), {}, {});
    noteOn(s, c.key);
    renderFrames(s, 4800);
    s.octaveCents = c.octaveCents;
    renderFrames(s, 14400);
    const float heard = c.decay ? s.laneLevel(0) : 1.0f - s.laneLevel(0);
    EXPECT_NEAR(20.0f * std::log10(heard), -60.0f * (0.1f / c.earlyScale + 0.3f / c.laterScale), 1.0f);
  }
}

TEST(SamplerNotes, ParkedNoteOnsReplayOnlyWhileHeld) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  auto park = [&](int key, int velByte) {
    const std::uint32_t rec = 0x80000000u | static_cast<std::uint32_t>(key) << 24 | 2u << 19 |
                              static_cast<std::uint32_t>(velByte);
    const std::uint32_t slot = s.pendingWrite.fetch_add(1) % Layer::kPendingRingSize;
    s.pendingNoteOns[slot].store(rec);
    s.keyNoteCount[static_cast<std::size_t>(key)] = 1;
  };
  park(60, 0);
  park(62, 200);
  s.keyNoteCount[62] = 0; // released before the render
  renderFrames(s, 64);
  ASSERT_EQ(soundingZones(s), std::vector<int>{0});
  EXPECT_EQ(s.laneKey(0), 60);
}

// Also for a note a sostenuto pedal was pressed before and let go under:
// the pedal never held it, so the missed key-up ends it too.
TEST(SamplerNotes, ANoteOffWhileAWriterHoldsTheLayerStillEndsTheNote) {
  for (const bool sostenuto : {false, true}) {
    SCOPED_TRACE(testing::Message() << (sostenuto ? "a sostenuto let go under the note" : "no pedal"));
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    if (sostenuto) s.setSostenutoPedal(true); // no key held: nothing latched
    noteOn(s, 60);
    renderFrames(s, 64);
    if (sostenuto) s.setSostenutoPedal(false);
    s.busy.store(1); // a writer
    s.noteOff(60, 1, -1.0f);
    s.busy.store(0);
    renderFrames(s, 64);
    EXPECT_EQ(s.laneStage(0), kRelease);
  }
}

// The layer's smoothed settings take their values at once only for a note
// that finds every lane idle: the soft pedal (-6 dB over 30 ms) pressed
// before a first note plays that note 6 dB down from its start, while
// pressed under a sounding note it eases in, also when another key (one no
// zone maps) is struck meanwhile. Heard as the note's level over its first
// 10 ms against its level 50 to 100 ms on.
TEST(SamplerNotes, OnlyANoteFromSilenceTakesTheLayersSettingsAtOnce) {
  for (const bool fromSilence : {true, false}) {
    SCOPED_TRACE(fromSilence ? "pedal, then the first note" : "note, then pedal and another key");
    Layer s;
    prepare(s);
    s.keyExt = 0;
    addKeyZone(s, 60, 60);
    if (fromSilence) s.setSoftPedal(true);
    noteOn(s, 60);
    if (!fromSilence) {
      renderFrames(s, 4800);
      s.setSoftPedal(true);
      noteOn(s, 61);
    }
    std::vector<float> l;
    renderFrames(s, 4800, &l);
    const double early = rms(l, 48, 528), late = rms(l, 2400, 4800);
    if (fromSilence)
      EXPECT_NEAR(20.0 * std::log10(early / late), 0.0, 0.3);
    else
      EXPECT_GT(20.0 * std::log10(early / late), 3.0) << "the pedal jumped in under the sounding note";
  }
}

// A lane's start: "Art Env" stretches or shortens the attack by the note's
// articulation (x 1.5 Long, x 0.3 Stacc, x 1 Trem, x 0.5 Accent), heard as
// the level's distance from full 20 ms into a 100 ms attack (-60 dB over the
// attack's time); a zone's random delay (up to 100 ms) holds each note back
// by its own draw.
TEST(SamplerLanes, ArticulationStretchesTheAttackAndARandomDelayHoldsTheNoteBack) {
  const struct Case {
    int articulation;
    float scale;
  } cases[] = {{0, 1.5f}, {1, 0.3f}, {3, 1.0f}, {4, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "articulation " << c.articulation);
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.attackMs = 100.0f;
    a.sustain = 1.0f;
    s.addZone(constant(48000, 0.5f), {}, a);
    s.artEnv = 1.0f;
    s.articulation = c.articulation;
    noteOn(s, 60);
    renderFrames(s, 960);
    EXPECT_NEAR(20.0f * std::log10(1.0f - s.laneLevel(0)), -60.0f * 20.0f / (100.0f * c.scale), 1.0f);
  }

  Layer s;
  prepare(s);
  s.addZone(sine(48000, 1000.0, 48000.0, 0.25f), {}, {});
  edit(s, 0, [](Zone& z) { z.delayRandomMs = 100.0f; });
  std::set<int> onsets;
  for (int note = 0; note < 8; ++note) {
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 6400, &l);
    int onset = 0;
    while (onset < static_cast<int>(l.size()) && std::fabs(l[static_cast<std::size_t>(onset)]) < 1e-4f) ++onset;
    EXPECT_LE(onset, 4800 + 64) << "no later than the delay's 100 ms";
    onsets.insert(onset / 48);
    s.noteOff(60, 1, -1.0f);
    renderFrames(s, 960); // ended: the next note starts from silence
  }
  EXPECT_GE(onsets.size(), 4u) << "each note draws its own delay";
  EXPECT_GT(*onsets.rbegin(), 10) << "some note waits more than 10 ms";
}

TEST(SamplerLanes, StealingTakesTheOldestAndLeavesATail) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  edit(s, 0, [](Zone& z) { z.loopMode = 1; });
  for (int k = 0; k < Layer::kLanes; ++k) {
    noteOn(s, k % 128, 0.8f, 1 + (k / 128));
    renderFrames(s, 16);
  }
  renderFrames(s, 4800); // all past their attack
  const std::uint64_t oldest = s.laneStartStamp(0);
  for (int i = 1; i < Layer::kLanes; ++i) ASSERT_GT(s.laneStartStamp(i), oldest);
  noteOn(s, 100);
  EXPECT_EQ(s.laneKey(0), 100) << "the oldest lane was taken";
  EXPECT_TRUE(s.laneTailActive(0)) << "its sound fades as a tail";
  renderFrames(s, 48000 * 12 / 1000 + 64);
  EXPECT_FALSE(s.laneTailActive(0)) << "the tail lasts 12 ms";
}

} // namespace
