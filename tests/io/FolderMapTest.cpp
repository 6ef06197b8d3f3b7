// A folder of loose samples mapped by their names: the note, the dynamic
// mark and the velocity each file's name holds.
#include "io/FolderMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FolderMapNames, NotesMarksAndVelocitiesAreReadFromTheName) {
  const struct {
    const char* name;
    int note, dynamic, velocity;
  } kCases[] = {
      {"Piano_C4_ff.wav", 60, 5, -1},
      {"/samples/Keys/Grand-60-v100.wav", 60, -1, 100},
      {"Pad.wav", -1, -1, -1},  // nothing in the name: no note, no mark
      {"Strings A#3 mp.flac", 58, 2, -1},
      {"Violin Bb2 legato pp.wav", 46, 0, -1},
      {"Piano_F4.wav", 65, -1, -1},  // the note's letter is no mark
      {"Hit_v127_C0.wav", 12, -1, 127},
      {"Low_C-1.wav", -1, -1, -1},  // below the keyboard
      {"Bass_v128_E1.wav", 28, -1, -1},  // past the velocities: no velocity
  };
  for (const auto& c : kCases) {
    const vxio::AutoWavName n = vxio::parseAutoWavName(c.name);
    EXPECT_EQ(n.note, c.note) << c.name;
    EXPECT_EQ(n.dynamic, c.dynamic) << c.name;
    EXPECT_EQ(n.velocity, c.velocity) << c.name;
  }
}

} // namespace
