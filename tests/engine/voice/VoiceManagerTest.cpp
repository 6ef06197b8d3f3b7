// Voice allocation, stealing, mono and legato play, layers, pedals and panic,
// driven through a voice that records what the manager asks of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/voice/VoiceManager.h"

namespace {

using vxnode::Voice;

struct ScriptVoice : Voice {
  std::uint8_t droneVoice = 0;
  std::uint32_t layerId = 0;
  std::uint8_t phase = Idle;
  std::uint8_t fastReleased = 0;
  std::uint64_t startStamp = 0;
  std::int32_t mpeChannel = -1;
  int note_ = -1;
  float level = 1.0f;
  float lastFadeMs = -1.0f;
  float lastReleaseVelocity = -2.0f;
  int freshStarts = 0;
  int legatoMoves = 0;
  inline static std::uint64_t clock = 0;

  int note() const { return note_; }
  void prepare(double, int) override { phase = Idle; }
  void reset() override { phase = Idle; }
  void noteOn(int n, float) override {
    note_ = n;
    phase = Attack;
    fastReleased = 0;
    startStamp = ++clock;
    ++freshStarts;
  }
  void noteOnLegato(int n, float v) override {
    if (phase == Idle || phase == Finished) return noteOn(n, v);
    note_ = n;
    startStamp = ++clock;
    ++legatoMoves;
  }
  void noteOff(float rv) override {
    if (phase != Attack && phase != Held) return;
    lastReleaseVelocity = rv;
    phase = Release;
  }
  void kill() override {
    phase = Idle;
    note_ = -1;
  }
  void fastRelease(float ms) override {
    lastFadeMs = ms;
    phase = Release;
    fastReleased = 1;
  }
  float stealLevel() const override { return phase == Idle || phase == Finished ? 0.0f : level; }
  void settleAfterPanic() {}
};

using Manager = vxnode::VoiceManager<ScriptVoice>;
constexpr int kNone = -1;
constexpr int kC4 = 60, kD4 = 62, kE4 = 64;

struct Rig {
  Manager m;
  explicit Rig(int polyphony = 32) {
    m.reservePool(32);
    m.setPolyphony(32);
    m.prepare(48000.0, 64);
    if (polyphony != 32) m.setPolyphony(polyphony);
  }
  // Pool positions of the ordinary voices playing a note.
  std::vector<int> voicesOf(int note, bool heldOnly = true) {
    std::vector<int> out;
    for (int i = 0; i < m.voiceCount(); ++i) {
      const ScriptVoice& v = m.voice(i);
      if (v.layerId != 0 || v.note() != note) continue;
      const bool held = v.phase == Voice::Attack || v.phase == Voice::Held;
      if (held || (!heldOnly && v.phase == Voice::Release)) out.push_back(i);
    }
    return out;
  }
  int heldCount() {
    int n = 0;
    for (int i = 0; i < m.voiceCount(); ++i)
      n += (m.voice(i).phase == Voice::Attack || m.voice(i).phase == Voice::Held) ? 1 : 0;
    return n;
  }
  // The note of the one ordinary voice that is held (mono play), or -1.
  int monoSounding() {
    int note = kNone, count = 0;
    for (int i = 0; i < m.voiceCount(); ++i) {
      const ScriptVoice& v = m.voice(i);
      if (v.layerId == 0 && (v.phase == Voice::Attack || v.phase == Voice::Held)) {
        note = v.note();
        ++count;
      }
    }
    return count == 1 ? note : (count == 0 ? kNone : -100 - count);
  }
};

TEST(VoicePool, GrowsOnceWithTwoLayerVoicesAtTheEnd) {
  Rig rig;
  ASSERT_EQ(rig.m.voiceCount(), 51);
  EXPECT_EQ(rig.m.voice(49).layerId, 1u);
  EXPECT_EQ(rig.m.voice(50).layerId, 2u);
  EXPECT_EQ(rig.m.voice(48).layerId, 0u);
  rig.m.setPolyphony(8);
  rig.m.setPolyphony(32);
  EXPECT_EQ(rig.m.voiceCount(), 51) << "the pool never shrinks or regrows";
}

TEST(VoicePool, APolyphonyBeyondThePoolNeverGrowsIt) {
  // The audio thread sets the polyphony: only reservePool, off that thread,
  // may allocate voices.
  Manager m;
  m.reservePool(8);
  m.setPolyphony(8);
  m.prepare(48000.0, 64);
  ASSERT_EQ(m.voiceCount(), 8 + Manager::kExtraVoices);
  m.setPolyphony(64);
  EXPECT_EQ(m.voiceCount(), 8 + Manager::kExtraVoices);
  EXPECT_EQ(m.polyphony(), 8) << "held to the pool";
}

TEST(VoiceStealing, ThirtyThirdNoteStealsTheOldestWithItsFade) {
  struct Case {
    int voiceOverride;
    float fadeMs;
  };
  for (Case c : {Case{1, 6.0f}, Case{0, 12.0f}}) {
    SCOPED_TRACE(c.voiceOverride);
    Rig rig;
    rig.m.setVoiceOverride(c.voiceOverride);
    for (int k = 0; k < 32; ++k) rig.m.noteOn(40 + k, 0.8f, 1);
    rig.m.noteOn(90, 0.8f, 1);
    const ScriptVoice& stolen = rig.m.voice(0);
    EXPECT_EQ(stolen.note(), 40) << "the stolen voice fades on its own lane";
    EXPECT_EQ(stolen.phase, Voice::Release);
    EXPECT_TRUE(stolen.fastReleased);
    EXPECT_FLOAT_EQ(stolen.lastFadeMs, c.fadeMs);
    EXPECT_EQ(rig.voicesOf(90), std::vector<int>{32}) << "the new note starts on a spare voice";
    EXPECT_EQ(rig.heldCount(), 32);
  }
}

TEST(VoiceStealing, TargetFollowsNotePriorityAndPrefersReleasingVoices) {
  struct Case {
    const char* what;
    int priority;
    bool releaseOne; // release the note 55 before the steal
    int stolenNote;
  };
  const Case cases[] = {
      {"Newest steals the oldest note", 2, false, 50},
      {"Oldest steals the most recent note", 3, false, 55},
      {"Highest steals the lowest note", 0, false, 50},
      {"Lowest steals the highest note", 1, false, 60},
      {"a releasing voice goes first even under Highest", 0, true, 55},
      {"a releasing voice goes first even under Lowest", 1, true, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(3);
    rig.m.setNotePriority(c.priority);
    rig.m.noteOn(50, 0.8f, 1);
    rig.m.noteOn(60, 0.8f, 1);
    rig.m.noteOn(55, 0.8f, 1);
    if (c.releaseOne) {
      rig.m.noteOff(55, 1, 0.5f);
      rig.m.noteOn(52, 0.8f, 1); // the releasing voice still counts: steal
    } else {
      rig.m.noteOn(52, 0.8f, 1);
    }
    int stolen = kNone;
    for (int i = 0; i < rig.m.voiceCount(); ++i)
      if (rig.m.voice(i).fastReleased) stolen = rig.m.voice(i).note();
    EXPECT_EQ(stolen, c.stolenNote);
  }
}

TEST(VoiceStealing, SilentTargetHandsItsVoiceOverWithoutFade) {
  // A stolen voice at a level of at most 0.001 is reused at once; above it,
  // it fades and the new note takes a spare voice.
  struct Case {
    float level;
    bool reused;
  };
  for (const Case c : {Case{0.0005f, true}, Case{0.001f, true}, Case{0.0011f, false}}) {
    SCOPED_TRACE(c.level);
    Rig rig(2);
    rig.m.noteOn(50, 0.8f, 1);
    rig.m.noteOn(51, 0.8f, 1);
    rig.m.voice(0).level = c.level;
    rig.m.noteOn(52, 0.8f, 1);
    if (c.reused) {
      EXPECT_EQ(rig.m.voice(0).note(), 52) << "reused at once";
      EXPECT_FALSE(rig.m.voice(0).fastReleased);
      EXPECT_LT(rig.m.voice(0).lastFadeMs, 0.0f);
    } else {
      EXPECT_EQ(rig.voicesOf(52), std::vector<int>{2});
      EXPECT_FLOAT_EQ(rig.m.voice(0).lastFadeMs, 6.0f);
    }
  }
}

// Quick steals beyond the limit fade on spare voices while fewer than eight
// stolen voices still fade (a key's own release is no steal and does not
// count); from then on the new note takes the quietest fading voice below
// the stolen one's level, or, with none quieter, the stolen voice itself,
// cut without a fade.
TEST(VoiceStealing, EightFadingVoicesThenTheQuietestFadeIsReused) {
  struct Case {
    const char* what;
    int fading;          // stolen voices left fading before the last steal
    bool keyReleased;    // the newest held note is let go before it
    float quietFade;     // level of fading voice 3 (the others at 0.5)
    float targetLevel;
    int newVoice;        // pool position the last note takes
    bool targetFades;
  };
  const Case cases[] = {
      {"seven fading: a spare voice", 7, false, 0.2f, 1.0f, 9, true},
      {"seven fading and a key released: still a spare voice", 7, true, 0.2f, 1.0f, 9, true},
      {"eight fading: the quietest fading voice", 8, false, 0.2f, 1.0f, 3, true},
      {"eight fading, none quieter than the stolen voice: the stolen voice", 8, false, 0.5f, 0.5f, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(2);
    rig.m.noteOn(40, 0.8f, 1);
    rig.m.noteOn(41, 0.8f, 1);
    for (int k = 0; k < c.fading; ++k) rig.m.noteOn(42 + k, 0.8f, 1);
    // Voices 0 .. fading-1 fade; the two newest notes are held on the next two.
    for (int i = 0; i < c.fading; ++i) {
      ASSERT_TRUE(rig.m.voice(i).fastReleased) << i;
      rig.m.voice(i).level = i == 3 ? c.quietFade : 0.5f;
    }
    // The steal takes the older held note, or the released one.
    const int targetAt = c.fading + (c.keyReleased ? 1 : 0);
    if (c.keyReleased) rig.m.noteOff(rig.m.voice(targetAt).note(), 1, 0.5f);
    ScriptVoice& target = rig.m.voice(targetAt);
    ASSERT_FALSE(target.fastReleased);
    target.level = c.targetLevel;
    target.lastFadeMs = -1.0f;
    const int stolenNote = target.note();
    rig.m.noteOn(90, 0.8f, 1);
    EXPECT_EQ(rig.voicesOf(90), std::vector<int>{c.newVoice});
    if (c.targetFades) {
      EXPECT_EQ(target.note(), stolenNote);
      EXPECT_FLOAT_EQ(target.lastFadeMs, 6.0f) << "the stolen voice fades";
    } else {
      EXPECT_LT(target.lastFadeMs, 0.0f) << "cut and restarted, no fade";
    }
  }
}

TEST(VoiceStealing, RoundRobinRotatesFromTheLastSteal) {
  Rig rig(4);
  rig.m.setNotePriority(4);
  for (int k = 0; k < 4; ++k) rig.m.noteOn(50 + k, 0.8f, 1);
  std::vector<int> order;
  for (int k = 0; k < 3; ++k) {
    rig.m.noteOn(70 + k, 0.8f, 1);
    for (int i = 0; i < 4; ++i)
      if (rig.m.voice(i).fastReleased && rig.m.voice(i).lastFadeMs > 0.0f) {
        order.push_back(i);
        rig.m.voice(i).lastFadeMs = -1.0f;
      }
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // The rotation still prefers a releasing voice: with one key let go the
  // walk passes the held voices after the cursor and takes it.
  Rig held(4);
  held.m.setNotePriority(4);
  for (int k = 0; k < 4; ++k) held.m.noteOn(50 + k, 0.8f, 1);
  held.m.noteOff(53, 1, 0.5f); // voice 3
  held.m.noteOn(70, 0.8f, 1);
  EXPECT_TRUE(held.m.voice(3).fastReleased) << "the releasing voice is stolen";
  EXPECT_FALSE(held.m.voice(1).fastReleased) << "not the next held voice";
}

TEST(VoiceStealing, LoweringMaxVoicesFadesTheSurplusReleasingFirst) {
  Rig rig;
  for (int k = 0; k < 10; ++k) rig.m.noteOn(40 + k, 0.8f, 1);
  rig.m.noteOff(48, 1, 0.2f);
  rig.m.noteOff(47, 1, 0.2f);
  rig.m.setPolyphony(4);
  std::vector<int> faded;
  for (int i = 0; i < rig.m.voiceCount(); ++i)
    if (rig.m.voice(i).fastReleased) {
      EXPECT_FLOAT_EQ(rig.m.voice(i).lastFadeMs, 12.0f);
      faded.push_back(rig.m.voice(i).note());
    }
  // Releasing voices oldest first, then held voices by "Newest" (oldest note).
  EXPECT_EQ(faded, (std::vector<int>{40, 41, 42, 43, 47, 48}));
}

TEST(VoiceNotes, SameKeyAndChannelRules) {
  Rig rig;
  rig.m.noteOn(60, 0.8f, 1);
  rig.m.noteOn(60, 0.8f, 1);
  EXPECT_EQ(rig.voicesOf(60), std::vector<int>{1});
  EXPECT_FLOAT_EQ(rig.m.voice(0).lastFadeMs, 12.0f) << "the old voice of the key fades";

  // MPE: another member channel playing the same note leaves the first alone.
  rig.m.noteOn(64, 0.8f, 2);
  rig.m.noteOn(64, 0.8f, 3);
  EXPECT_EQ(rig.voicesOf(64).size(), 2u);

  // A note-off on member channel 3 releases channel 3 only; on channel 1 it
  // releases every channel.
  rig.m.noteOn(67, 0.8f, 2);
  rig.m.noteOn(67, 0.8f, 3);
  rig.m.noteOff(67, 3, 0.4f);
  EXPECT_EQ(rig.voicesOf(67).size(), 1u);
  rig.m.noteOff(64, 1, 0.4f);
  EXPECT_TRUE(rig.voicesOf(64).empty());
  EXPECT_FLOAT_EQ(rig.m.voice(2).lastReleaseVelocity, 0.4f);
}

TEST(VoiceNotes, DronesNeverTakeHeldVoicesAndStopAtTheirLimit) {
  Rig rig(2);
  rig.m.noteOn(50, 0.8f, 1);
  rig.m.noteOn(51, 0.8f, 1);
  rig.m.noteOn(3, 0.5f, Manager::kDroneChannel);
  EXPECT_EQ(rig.voicesOf(3), std::vector<int>{2}) << "a free voice, not a held one";
  EXPECT_TRUE(rig.m.voice(2).droneVoice);
  EXPECT_EQ(rig.heldCount(), 3) << "drone voices do not count against the limit";
  // Once 13 drone voices are held, a drone note only takes a releasing drone voice.
  for (int n = 0; n < 12; ++n) rig.m.noteOn(20 + n, 0.5f, Manager::kDroneChannel);
  rig.m.noteOn(40, 0.5f, Manager::kDroneChannel);
  EXPECT_TRUE(rig.voicesOf(40).empty()) << "dropped";
  rig.m.noteOff(25, Manager::kDroneChannel, 0.0f);
  const std::vector<int> released = rig.voicesOf(25, false);
  ASSERT_EQ(released.size(), 1u);
  rig.m.noteOn(41, 0.5f, Manager::kDroneChannel); // 13 held again
  rig.m.noteOn(40, 0.5f, Manager::kDroneChannel);
  EXPECT_EQ(rig.voicesOf(40), released);
}

// Mono play over C4, E4, D4 (pressed in that order), then releasing the
// sounding key.
TEST(MonoPlay, PriorityChoosesAmongHeldKeys) {
  struct Case {
    const char* what;
    int priority;
    int first;      // sounding with all three held
    int afterRelease; // after the sounding key is released
  };
  const Case cases[] = {
      {"Highest", 0, kE4, kD4},
      {"Lowest", 1, kC4, kD4},
      {"Newest", 2, kD4, kE4},
      {"Oldest", 3, kC4, kE4},
  };
  for (int mode : {Manager::kModeMono, Manager::kModeLegato}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mode == Manager::kModeMono ? " mono" : " legato"));
      Rig rig;
      rig.m.changeVoiceMode(mode);
      rig.m.setNotePriority(c.priority);
      for (int n : {kC4, kE4, kD4}) rig.m.noteOn(n, 0.8f, 1);
      EXPECT_EQ(rig.monoSounding(), c.first);
      rig.m.noteOff(c.first, 1, 0.3f);
      EXPECT_EQ(rig.monoSounding(), c.afterRelease);
      const ScriptVoice& v = rig.m.voice(0);
      EXPECT_EQ(v.note(), c.afterRelease) << "one voice, on pool position 0";
      if (mode == Manager::kModeLegato) {
        EXPECT_EQ(v.freshStarts, 1) << "legato keeps the envelope: only the first note starts afresh";
      } else {
        EXPECT_GE(v.freshStarts, 2);
        EXPECT_EQ(v.legatoMoves, 0);
      }
      for (int n : {kC4, kE4, kD4}) rig.m.noteOff(n, 1, 0.6f);
      EXPECT_EQ(rig.monoSounding(), kNone);
      EXPECT_FLOAT_EQ(v.lastReleaseVelocity, 0.6f);
      EXPECT_EQ(rig.m.monoNote(), kNone);
    }
  }
}

TEST(MonoPlay, ChosenNoteAlreadySoundingIsAbsorbed) {
  Rig rig;
  rig.m.changeVoiceMode(Manager::kModeMono);
  rig.m.setNotePriority(0);
  rig.m.noteOn(kE4, 0.8f, 1);
  EXPECT_FALSE(rig.m.noteAbsorbed());
  rig.m.noteOn(kD4, 0.8f, 1);
  EXPECT_TRUE(rig.m.noteAbsorbed());
  EXPECT_EQ(rig.m.voice(0).freshStarts, 1);
}

// A key struck again while held (a second controller, a repeated press)
// moves to the newest place in the held list, first key or any other; one
// release then lets it go.
TEST(MonoPlay, AKeyPressedAgainWhileHeldBecomesTheNewest) {
  for (int again : {kC4, kE4}) {
    SCOPED_TRACE(again == kC4 ? "the first held key" : "a later held key");
    Rig rig;
    rig.m.changeVoiceMode(Manager::kModeMono);
    rig.m.setNotePriority(3); // Oldest
    for (int n : {kC4, kE4, kD4}) rig.m.noteOn(n, 0.8f, 1);
    EXPECT_EQ(rig.monoSounding(), kC4);
    rig.m.noteOn(again, 0.8f, 1);
    EXPECT_EQ(rig.monoSounding(), again == kC4 ? kE4 : kC4);
    rig.m.noteOff(again, 1, 0.5f);
    rig.m.noteOff(kD4, 1, 0.5f);
    EXPECT_EQ(rig.monoSounding(), again == kC4 ? kE4 : kC4) << "one release lets the key go";
  }
}

TEST(MonoPlay, LegatoRestartsAKeyPressedAgainUnderThePedal) {
  Rig rig;
  rig.m.changeVoiceMode(Manager::kModeLegato);
  rig.m.noteOn(kC4, 0.8f, 1);
  rig.m.noteOn(kE4, 0.8f, 1);
  EXPECT_EQ(rig.m.voice(0).legatoMoves, 1);
  rig.m.setSustainPedal(true);
  rig.m.noteOff(kE4, 1, 0.5f);
  EXPECT_EQ(rig.monoSounding(), kE4) << "the pedal keeps the key in the held list";
  rig.m.noteOn(kE4, 0.8f, 1);
  EXPECT_EQ(rig.m.voice(0).freshStarts, 2) << "pressed again under the pedal: afresh";
}

TEST(VoiceMode, ChangeReleasesEveryVoiceAndForgetsHeldNotes) {
  Rig rig;
  rig.m.noteOn(3, 0.5f, Manager::kDroneChannel);
  rig.m.noteOn(60, 0.8f, 1);
  rig.m.setSustainPedal(true);
  rig.m.noteOff(60, 1, 0.5f);
  rig.m.changeVoiceMode(Manager::kModeMono);
  EXPECT_TRUE(rig.voicesOf(60).empty());
  EXPECT_EQ(rig.voicesOf(3).size(), 1u) << "the drone voice plays on";
  EXPECT_TRUE(rig.m.sustainedNotes().empty());
  EXPECT_TRUE(rig.m.sustainDown()) << "the pedal state stays";
}

TEST(VoiceLayers, LegatoLayerPlaysTheNewestKeyBesideTheOrdinaryVoices) {
  Rig rig;
  rig.m.setLayerMask(4 | 1); // bit 0 is not a layer
  EXPECT_EQ(rig.m.layerMask(), 4);
  const ScriptVoice& layer = rig.m.voice(50);
  for (int n : {kC4, kE4}) {
    rig.m.noteOn(n, 0.8f, 1);
    rig.m.layerNoteOn_(2, n, 0.8f, 1);
  }
  EXPECT_EQ(layer.note(), kE4);
  EXPECT_EQ(layer.freshStarts, 1);
  EXPECT_EQ(layer.legatoMoves, 1);
  EXPECT_EQ(rig.heldCount(), 3) << "both ordinary voices play as well";
  // Sustain holds the layer's note; lifting the pedal releases it.
  rig.m.setSustainPedal(true);
  rig.m.noteOff(kE4, 1, 0.5f);
  rig.m.noteOff(kC4, 1, 0.5f);
  EXPECT_EQ(layer.phase, Voice::Attack);
  rig.m.setSustainPedal(false);
  EXPECT_EQ(layer.phase, Voice::Release);
  // Back to Poly: a new note no longer reaches the layer, and a sounding
  // layer voice is released.
  rig.m.layerNoteOn_(2, kD4, 0.8f, 1);
  EXPECT_EQ(layer.phase, Voice::Attack);
  rig.m.setLayerMask(0);
  EXPECT_EQ(layer.phase, Voice::Release);
  EXPECT_EQ(rig.m.layer(2).currentNote, kNone);
}

// As in Legato voice mode, the legato layer plays on when a held key is
// pressed again, and starts the note afresh when the pedal was holding it.
TEST(VoiceLayers, TheLegatoLayerRestartsOnlyAKeyPressedAgainUnderThePedal) {
  Rig rig;
  rig.m.setLayerMask(4);
  const ScriptVoice& layer = rig.m.voice(50);
  rig.m.layerNoteOn_(2, kC4, 0.8f, 1);
  rig.m.layerNoteOn_(2, kE4, 0.8f, 1);
  rig.m.layerNoteOn_(2, kE4, 0.8f, 1);
  EXPECT_EQ(layer.freshStarts, 1) << "pressed again while held: plays on";
  EXPECT_EQ(layer.legatoMoves, 1);
  rig.m.setSustainPedal(true);
  rig.m.noteOff(kE4, 1, 0.5f);
  EXPECT_EQ(layer.phase, Voice::Attack) << "the pedal keeps the key in the layer's held list";
  rig.m.layerNoteOn_(2, kE4, 0.8f, 1);
  EXPECT_EQ(layer.freshStarts, 2) << "pressed again under the pedal: afresh";
  EXPECT_EQ(layer.note(), kE4);
}

TEST(Pedals, SustainAndSostenutoInBothOrders) {
  // C4 is held when the sostenuto pedal goes down; E4 is not.
  for (bool sostenutoUpFirst : {true, false}) {
    SCOPED_TRACE(sostenutoUpFirst ? "sostenuto up first" : "sustain up first");
    Rig rig;
    rig.m.noteOn(kC4, 0.8f, 1);
    rig.m.setSostenutoPedal(true);
    rig.m.setSustainPedal(true);
    rig.m.noteOff(kC4, 1, 0.7f);
    rig.m.noteOn(kE4, 0.8f, 1);
    rig.m.noteOff(kE4, 1, 0.7f);
    EXPECT_EQ(rig.m.sostenutoNotes().size(), 1u);
    EXPECT_EQ(rig.m.sustainedNotes().size(), 1u);
    if (sostenutoUpFirst) {
      rig.m.setSostenutoPedal(false);
      EXPECT_EQ(rig.voicesOf(kC4).size(), 1u) << "moved to the sustain list";
      EXPECT_EQ(rig.m.sustainedNotes().size(), 2u);
      rig.m.setSustainPedal(false);
    } else {
      rig.m.setSustainPedal(false);
      EXPECT_TRUE(rig.voicesOf(kE4).empty()) << "sustain alone held E4";
      EXPECT_EQ(rig.voicesOf(kC4).size(), 1u) << "sostenuto still holds C4";
      rig.m.setSostenutoPedal(false);
    }
    EXPECT_TRUE(rig.voicesOf(kC4).empty());
    EXPECT_FLOAT_EQ(rig.m.voice(0).lastReleaseVelocity, 0.7f);
  }
}

TEST(Pedals, SostenutoCapturesOnlyKeysHeldAtItsPress) {
  Rig rig;
  rig.m.noteOn(kC4, 0.8f, 1);
  rig.m.setSostenutoPedal(true);
  rig.m.noteOff(kC4, 1, 0.5f);
  rig.m.noteOn(kE4, 0.8f, 1);
  rig.m.noteOff(kE4, 1, 0.5f);
  EXPECT_TRUE(rig.voicesOf(kE4).empty()) << "E4 was not held at the press";
  EXPECT_EQ(rig.voicesOf(kC4).size(), 1u);
  rig.m.setSostenutoPedal(true); // a repeated state does nothing
  rig.m.setSostenutoPedal(false);
  EXPECT_TRUE(rig.voicesOf(kC4).empty());
}

TEST(Pedals, MpeChannelCapturesItsOwnNote) {
  Rig rig;
  rig.m.noteOn(kC4, 0.8f, 2);
  rig.m.noteOn(kC4, 0.8f, 3);
  rig.m.setSostenutoPedal(true);
  EXPECT_EQ(rig.m.sostenutoCapture(kC4), (1u << 2) | (1u << 3));
  rig.m.noteOff(kC4, 2, 0.5f);
  EXPECT_EQ(rig.voicesOf(kC4).size(), 2u) << "channel 2 captured";
  rig.m.noteOff(kC4, 4, 0.5f); // channel 4 held nothing at the press
  EXPECT_EQ(rig.m.sostenutoNotes().size(), 1u);
  // A note already waiting in the sustain list is not captured.
  Rig late;
  late.m.noteOn(kE4, 0.8f, 1);
  late.m.setSustainPedal(true);
  late.m.noteOff(kE4, 1, 0.5f);
  late.m.setSostenutoPedal(true);
  EXPECT_EQ(late.m.sostenutoCapture(kE4), 0u);
  // Only the channel whose note waits there: channel 3's C4 is pedal-held,
  // channel 5's is held by its key and is captured.
  Rig members;
  members.m.noteOn(kC4, 0.8f, 3);
  members.m.noteOn(kC4, 0.8f, 5);
  members.m.setSustainPedal(true);
  members.m.noteOff(kC4, 3, 0.5f);
  members.m.setSostenutoPedal(true);
  EXPECT_EQ(members.m.sostenutoCapture(kC4), 1u << 5);
}

// MPE under the sustain pedal: lifting it releases a member channel's
// parked key on that channel, never the same note another member channel
// still holds by its key.
TEST(Pedals, SustainReleasesAMemberChannelsKeyOnItsOwnChannel) {
  Rig rig;
  rig.m.noteOn(kC4, 0.8f, 2);
  rig.m.noteOn(kC4, 0.8f, 3);
  rig.m.noteOn(kE4, 0.8f, 1);
  rig.m.setSustainPedal(true);
  rig.m.noteOff(kC4, 2, 0.5f);
  rig.m.noteOff(kE4, 1, 0.5f);
  rig.m.setSustainPedal(false);
  const std::vector<int> c4 = rig.voicesOf(kC4);
  ASSERT_EQ(c4.size(), 1u) << "channel 2's C4 released, channel 3's held by its key";
  EXPECT_EQ(rig.m.voiceChannel(c4[0]), 3);
  EXPECT_TRUE(rig.voicesOf(kE4).empty());
  rig.m.noteOff(kC4, 3, 0.5f);
  EXPECT_TRUE(rig.voicesOf(kC4).empty());
}

TEST(Pedals, NoteOffThatFindsThePedalListFullReleasesAtOnce) {
  for (int mode : {Manager::kModePoly, Manager::kModeMono}) {
    SCOPED_TRACE(mode);
    Rig rig;
    rig.m.changeVoiceMode(mode);
    rig.m.setSustainPedal(true);
    for (std::size_t k = 0; k < Manager::kPedalCapacity; ++k) rig.m.noteOff(61, 1, 0.5f);
    rig.m.noteOn(kC4, 0.8f, 1);
    rig.m.noteOff(kC4, 1, 0.5f);
    EXPECT_TRUE(rig.voicesOf(kC4).empty()) << "not recorded, so released now";
    EXPECT_EQ(rig.m.sustainedNotes().size() + rig.m.monoSustainedNotes().size(), Manager::kPedalCapacity);
  }
}

TEST(Pedals, MonoKeysWaitForThePedal) {
  Rig rig;
  rig.m.changeVoiceMode(Manager::kModeMono);
  rig.m.setNotePriority(0);
  rig.m.noteOn(kC4, 0.8f, 1);
  rig.m.noteOn(kE4, 0.8f, 1);
  rig.m.setSustainPedal(true);
  rig.m.noteOff(kC4, 1, 0.5f);
  rig.m.noteOff(kE4, 1, 0.5f);
  EXPECT_EQ(rig.monoSounding(), kE4);
  rig.m.setSustainPedal(false);
  EXPECT_EQ(rig.monoSounding(), kNone);
  EXPECT_TRUE(rig.m.heldNotes().empty());
}

// In Mono play and in the legato layer a key the sostenuto pedal caught
// sounds until the pedal goes up, or, with the sustain pedal down by then,
// until that one goes up too.
TEST(Pedals, SostenutoHoldsMonoAndLayerKeysUntilBothPedalsAreUp) {
  for (const bool sustainToo : {false, true}) {
    SCOPED_TRACE(sustainToo ? "sustain down as sostenuto lifts" : "sostenuto alone");
    Rig rig;
    rig.m.changeVoiceMode(Manager::kModeMono);
    rig.m.setLayerMask(4);
    const ScriptVoice& layer = rig.m.voice(50);
    rig.m.noteOn(kC4, 0.8f, 1);
    rig.m.layerNoteOn_(2, kC4, 0.8f, 1);
    rig.m.setSostenutoPedal(true);
    rig.m.noteOff(kC4, 1, 0.5f);
    EXPECT_EQ(rig.monoSounding(), kC4) << "caught by the pedal";
    EXPECT_EQ(layer.phase, Voice::Attack);
    if (sustainToo) rig.m.setSustainPedal(true);
    rig.m.setSostenutoPedal(false);
    if (sustainToo) {
      EXPECT_EQ(rig.monoSounding(), kC4) << "handed to the sustain pedal";
      EXPECT_EQ(layer.phase, Voice::Attack);
      rig.m.setSustainPedal(false);
    }
    EXPECT_EQ(rig.monoSounding(), kNone);
    EXPECT_TRUE(rig.m.heldNotes().empty());
    EXPECT_EQ(layer.phase, Voice::Release);
    EXPECT_EQ(rig.m.layer(2).currentNote, kNone);
  }
}

TEST(Panic, SilencesEverythingAndForgetsHeldNotesAndPedals) {
  Rig rig;
  rig.m.changeVoiceMode(Manager::kModeMono);
  rig.m.noteOn(kC4, 0.8f, 1);
  rig.m.noteOn(3, 0.5f, Manager::kDroneChannel);
  rig.m.setSustainPedal(true);
  rig.m.setSostenutoPedal(true);
  rig.m.panic();
  for (int i = 0; i < rig.m.voiceCount(); ++i) EXPECT_EQ(rig.m.voice(i).phase, Voice::Idle);
  EXPECT_FALSE(rig.m.sustainDown());
  EXPECT_FALSE(rig.m.sostenutoDown());
  rig.m.noteOn(kE4, 0.8f, 1);
  rig.m.noteOff(kE4, 1, 0.5f);
  EXPECT_EQ(rig.monoSounding(), kNone) << "the next note starts from an empty held list";
}

} // namespace
