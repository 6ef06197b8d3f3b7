// The played phrase exported as a MIDI file, read back by an independent
// reader (Python's mido) and compared with what was played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/OfflineRender.h"
#include "support/TempDir.h"

namespace {

using testsupport::OfflineRender;

constexpr const char* kPython = "/usr/bin/python3";

// Runs the import in a child interpreter and goes by its exit status, so a missing interpreter
// counts the same as a missing module.
bool midoAvailable() {
  const std::string cmd = std::string(kPython) + " -c 'import mido' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// One note message as the script prints it; on is false for a note_off and also for a note_on at
// velocity 0.
struct ReadNote {
  long tick;
  int note, velocity;
  bool on;
};

// Absolute ticks, notes and velocities of every note message in the file.
std::vector<ReadNote> readWithMido(const std::string& path, int& ppq) {
  // The script prints the ticks per beat first, then one line per note message. Times in a MIDI
  // file are deltas from the previous message, so t adds up every message of the track, tempo and
  // other meta events included, before notes are picked out; summing notes alone would shift them.
  const std::string script = std::string(kPython) +
                             " -c \"import mido,sys\nf=mido.MidiFile(sys.argv[1])\nprint(f.ticks_per_beat)\nt=0\n"
                             "for m in f.tracks[0]:\n t+=m.time\n if m.type in ('note_on','note_off'):\n"
                             "  print(t,m.note,m.velocity,1 if m.type=='note_on' and m.velocity>0 else 0)\" '" +
                             path + "'";
  std::vector<ReadNote> notes;
  // Stays 0 when the reader cannot start or prints no number, which the caller's check for 480
  // then catches.
  ppq = 0;
  FILE* p = popen(script.c_str(), "r");
  if (!p) return notes;
  if (std::fscanf(p, "%d", &ppq) != 1) ppq = 0;
  ReadNote n{};
  int on = 0;
  while (std::fscanf(p, "%ld %d %d %d", &n.tick, &n.note, &n.velocity, &on) == 4) {
    n.on = on != 0;
    notes.push_back(n);
  }
  pclose(p);
  return notes;
}

TEST(MidiExport, APlayedPhraseReadsBackWithItsNotesTimesAndVelocities) {
  if (!midoAvailable()) GTEST_SKIP() << "python3-mido is not installed";
  testsupport::TempDir dir;
  OfflineRender r(48000.0, 64);
  // Keys 60 and 64 each end as the next begins, and 67 and 72 start together, so touching notes
  // and chords are both covered. Each key occurs once, which lets the check below match by note
  // number alone.
  struct Played {
    double start, length;
    int note, velocity;
  } played[] = {{0.10, 0.25, 60, 100}, {0.35, 0.25, 64, 80}, {0.60, 0.5, 67, 127}, {0.60, 0.5, 72, 30}, {1.2, 0.1, 71, 64}};
  for (const Played& p : played) {
    r.noteOn(static_cast<std::int64_t>(p.start * 48000), p.note, p.velocity);
    r.noteOff(static_cast<std::int64_t>((p.start + p.length) * 48000), p.note);
  }
  // Two seconds run past the last release at 1.3 s, so every note has ended before the export.
  r.skip(48000 * 2);
  const std::string path = dir.path() + "/take.mid";
  int count = 0;
  double bpm = 0.0;
  ASSERT_TRUE(r.plug().exportPlayedMidi(path, &count, &bpm));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(bpm, 120.0);
  int ppq = 0;
  const std::vector<ReadNote> back = readWithMido(path, ppq);
  ASSERT_EQ(ppq, 480);
  ASSERT_EQ(back.size(), 10u);
  // 120 BPM: 960 ticks a second, time zero at the first note.
  for (const Played& p : played) {
    // Key 64, struck at 0.35 s for 0.25 s, belongs at ticks 240 and 480. One tick is 50 frames at
    // 48 kHz, and the tolerance of one tick leaves room for rounding.
    const double onTick = (p.start - 0.10) * 960.0, offTick = (p.start + p.length - 0.10) * 960.0;
    int found = 0;
    for (const ReadNote& n : back) {
      if (n.note != p.note) continue;
      if (n.on) {
        EXPECT_LE(std::fabs(n.tick - onTick), 1.0) << p.note;
        EXPECT_EQ(n.velocity, p.velocity) << p.note;
      } else {
        EXPECT_LE(std::fabs(n.tick - offTick), 1.0) << p.note;
      }
      ++found;
    }
    EXPECT_EQ(found, 2) << p.note;
  }
}

TEST(MidiExport, NothingToExportOrNowhereToWriteLeavesNoFile) {
  testsupport::TempDir dir;
  OfflineRender r(48000.0, 64);
  const std::string path = dir.path() + "/empty.mid";
  EXPECT_FALSE(r.plug().exportPlayedMidi(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  r.noteOn(0, 60);
  r.noteOff(4800, 60);
  r.skip(9600);
  // A phrase has been played by now, so only the absent folder can make this export fail.
  const std::string missing = dir.path() + "/no/such/folder/take.mid";
  std::string why;
  EXPECT_FALSE(r.plug().exportPlayedMidi(missing, nullptr, nullptr, &why));
  EXPECT_FALSE(why.empty());
  // Neither the absent folders nor a partial file may be left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The export folder lies under the documents root and is made on demand.
  const std::string exports = r.plug().midiExportDir();
  ASSERT_FALSE(exports.empty());
  EXPECT_TRUE(std::filesystem::is_directory(exports));
  // The same phrase still exports after the failed attempt.
  EXPECT_TRUE(r.plug().exportPlayedMidi(exports + "/take.mid"));
}

} // namespace
