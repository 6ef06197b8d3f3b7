// The phrase finder and the MIDI file writer on captured events.
#include <gtest/gtest.h>

#include <vector>

#include "tuning/MidiPhrase.h"

namespace {

using namespace vxmidicap;

Ev on(std::int64_t t, int note, int vel = 100) {
  return {t, 120.0f, 48000.0f, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(vel), 1};
}
Ev off(std::int64_t t, int note) { return {t, 120.0f, 48000.0f, static_cast<std::uint8_t>(note), 0, 0}; }

// The track's note events as (delta, status, note, velocity) after the three meta events.
struct Msg {
  std::uint32_t delta;
  int status, note, velocity;
};
std::vector<Msg> trackEvents(const std::vector<std::uint8_t>& f, std::size_t nameLen) {
  std::vector<Msg> out;
  std::size_t i = 22 + 4 + nameLen + 7 + 8;
  while (i + 4 <= f.size()) {
    std::uint32_t d = 0;
    while (f[i] & 0x80) d = (d << 7) | (f[i++] & 0x7F);
    d = (d << 7) | f[i++];
    if (f[i] == 0xFF) break;
    out.push_back({d, f[i], f[i + 1], f[i + 2]});
    i += 3;
  }
  return out;
}

TEST(MidiPhrase, FourBackToBackNotesMakeTheDesignedFile) {
  std::vector<Ev> ev;
  for (int k = 0; k < 4; ++k) {
    ev.push_back(on(1000 + k * 12000, 60 + k));
    ev.push_back(off(1000 + (k + 1) * 12000, 60 + k));
  }
  const Phrase p = lastPhrase(ev, kPhraseGapSeconds);
  ASSERT_EQ(p.notes.size(), 4u);
  EXPECT_EQ(p.origin, 1000u);
  const std::vector<std::uint8_t> f = toSmf(p, kTicksPerQuarter, "Corvalith");
  const std::vector<std::uint8_t> head = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
  ASSERT_GT(f.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), f.begin()));
  const std::vector<std::uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  EXPECT_NE(std::search(f.begin(), f.end(), tempo.begin(), tempo.end()), f.end());
  const std::vector<Msg> m = trackEvents(f, 9);
  ASSERT_EQ(m.size(), 8u);
  // On at 0, then each off shares the next on's tick (240 later) and comes first.
  EXPECT_EQ(m[0].status, 0x90);
  EXPECT_EQ(m[0].delta, 0u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m[1 + 2 * k].status, 0x80);
    EXPECT_EQ(m[1 + 2 * k].delta, 240u);
    EXPECT_EQ(m[1 + 2 * k].velocity, 64);
    EXPECT_EQ(m[2 + 2 * k].status, 0x90);
    EXPECT_EQ(m[2 + 2 * k].delta, 0u);
  }
  EXPECT_EQ(f[f.size() - 4], 0x00);
  EXPECT_EQ(f[f.size() - 3], 0xFF);
}

// Notes go into the file in the order they started, whatever their numbers;
// a chord's notes, starting together, go up by note number.
TEST(MidiPhrase, NotesKeepTheirStartOrderThenGoUpByNumber) {
  const Phrase p = lastPhrase({on(0, 72), off(4800, 72), on(4800, 60), off(9600, 60), on(9600, 67), on(9600, 64),
                               off(14400, 67), off(14400, 64)},
                              kPhraseGapSeconds);
  EXPECT_EQ(p.origin, 0u);
  const std::vector<Msg> m = trackEvents(toSmf(p, kTicksPerQuarter, ""), 0);
  std::vector<int> ons;
  for (const Msg& e : m)
    if (e.status == 0x90) ons.push_back(e.note);
  EXPECT_EQ(ons, (std::vector<int>{72, 60, 64, 67}));
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].delta, 0u);
}

TEST(MidiPhrase, TheLastSilenceOfTwoSecondsSplitsThePhrase) {
  for (double silence : {2.5, 1.5}) {
    const std::int64_t chord = 48000 + static_cast<std::int64_t>(silence * 48000);
    std::vector<Ev> ev = {on(0, 50), off(48000, 50), on(chord, 60), on(chord, 64), off(chord + 4800, 60),
                          off(chord + 4800, 64)};
    const Phrase p = lastPhrase(ev, kPhraseGapSeconds);
    EXPECT_EQ(p.notes.size(), silence > 2.0 ? 2u : 3u) << silence;
  }
}

TEST(MidiPhrase, HeldRetriggeredPanickedAndOddNotes) {
  // A held note ends at the last event, at least a sixteenth (6000 samples) after it started.
  Phrase p = lastPhrase({on(0, 60), on(100, 62), off(200, 62)}, 2.0);
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0].end, 6000u);
  // A second note-on of a sounding note ends the first there.
  p = lastPhrase({on(0, 60), on(4800, 60), off(9600, 60)}, 2.0);
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0].end, 4800u);
  // All notes off ends everything; velocity 0 on a note-on counts as 1.
  p = lastPhrase({on(0, 60, 0), on(10, 64), {500, 120.0f, 48000.0f, kAllNotesOff, 0, 0}}, 2.0);
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0].end, 500u);
  EXPECT_EQ(p.notes[1].end, 500u);
  EXPECT_EQ(p.notes[0].velocity, 1);
  // A note shorter than a tick lasts exactly one.
  const std::vector<Msg> m = trackEvents(toSmf(lastPhrase({on(0, 60), off(10, 60)}, 2.0), 480, ""), 0);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].delta, 1u);
  // Nothing captured: no phrase, no file.
  EXPECT_TRUE(toSmf(lastPhrase({}, 2.0), 480, "x").empty());
}

} // namespace
