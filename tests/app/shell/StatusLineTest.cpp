// The header's status line, piece by piece, from the examples the line is
// meant to give.
#include <gtest/gtest.h>

#include <string>

#include "app/StatusLine.h"

namespace {

using vxstatus::Inputs;

Inputs base() {
  Inputs in;
  // The "every section" case sets this to 1.0 and gains "LFO".
  in.lfoDepth = 0.0f; // no sections active unless a case says so
  return in;
}

TEST(StatusLine, PiecesFollowTheInstrumentsState) {
  struct Case {
    const char* what;
    Inputs in;
    std::string want;
  };
  Inputs played = base();
  played.noteHz = 440.0;
  played.voices = 3;
  played.voiceLimit = 16;
  played.reverb = 0.5f;
  played.delay = 0.2f;
  // Played with a 20000 Hz cutoff, the line lists no "Filter"; the 1000 Hz cutoff further down
  // does.
  played.filterCutoffHz = 20000.0f;
  Inputs drones = base();
  // With no note played, the drones' own pitches stand where "-- Hz" would be.
  drones.drones[0] = drones.drones[7] = true;
  Inputs sharp = base();
  // 1200 * log2(450 / 440) is about 38.9, which rounds to the expected +39ct.
  sharp.noteHz = 450.0;
  Inputs high = base();
  // About MIDI note 135, past the top key at 127, so only the frequency is expected.
  high.noteHz = 20000.0;
  Inputs beat = base();
  beat.noteHz = 220.0;
  // The right side is 220.0 + 0.5 = 220.5 Hz, and a beat under 1 Hz adds the warning.
  beat.binauralHz = 0.5f;
  Inputs wide = beat;
  wide.binauralHz = 2.0f;
  Inputs a432 = base();
  // 440 * 2^(-31.766 / 1200) is about 432 Hz, so "A=432" replaces the cents.
  a432.masterTuneCents = -31.766f;
  Inputs flat = base();
  flat.masterTuneCents = -10.0f;
  Inputs tiny = base();
  tiny.masterTuneCents = 0.8f;
  Inputs all = base();
  all.chordNotes = 3;
  all.unison = 4;
  all.comp = all.dist = 0.5f;
  all.filterCutoffHz = 1000.0f;
  all.lfoDepth = 1.0f;
  all.arp2 = true;
  all.glideMs = 50.0f;
  // This alone must also give "A=432", with no master tune set here.
  all.refFreqMode = 1;
  all.keySet = 5;
  Inputs snapped = base();
  snapped.noteHz = 261.63;
  snapped.keySet = 5;
  snapped.snapCount = 2;
  snapped.snapCents = -3.3f;
  snapped.snapMode = 1;
  const Case cases[] = {
      {"a played note", played, "A4 +0ct  440.0 Hz  |  3/16v  |  Reverb + Delay  |  Standard"},
      {"drones alone", drones, "147.0 Hz \xC2\xB7 528.0 Hz  |  Standard"},
      {"nothing", base(), "-- Hz  |  Standard"},
      {"a sharp note", sharp, "A4 +39ct  450.0 Hz  |  Standard"},
      {"beyond the keys", high, "20000.0 Hz  |  Standard"},
      {"a slow beat", beat, "A3 +0ct  220.0 Hz  |  L 220.0 + R 220.5 Hz [beat<1Hz!]  |  Binaural  |  Standard"},
      {"a wide beat", wide, "A3 +0ct  220.0 Hz  |  L 220.0 + R 222.0 Hz  |  Binaural  |  Standard"},
      {"A at 432", a432, "-- Hz  |  A=432  |  Standard"},
      {"tuned down", flat, "-- Hz  |  -10ct  |  Standard"},
      {"under a cent", tiny, "-- Hz  |  Standard"},
      {"every section", all, "-- Hz  |  Chord + Unison + Comp + Dist + Filter + LFO + Arp + Glide  |  A=432  |  Custom SCL"},
      {"a snapped note", snapped, "C4 +0ct  261.6 Hz  |  Custom SCL  |  snap 2 -3.3ct Avatar"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the label tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(vxstatus::line(c.in), c.want) << c.what;
}

} // namespace
