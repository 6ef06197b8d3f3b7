// The keys the editor reads as held and the last chord: a note-on at
// velocity 0 is a key let go (as MIDI keyboards send it), never a key held.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IMidiMsg.h"
#include "support/OfflineRender.h"

namespace {

std::vector<int> Keys(const std::array<bool, 128>& keys) {
  std::vector<int> out;
  for (int n = 0; n < 128; ++n)
    if (keys[static_cast<std::size_t>(n)]) out.push_back(n);
  return out;
}

TEST(KeyState, ANoteOnAtVelocityZeroLetsTheKeyGoAndMakesNoChord) {
  testsupport::OfflineRender r;
  Corvalith& p = r.plug();
  const auto send = [&](int status, int data1, int data2) { p.ProcessMidiMsg(iplug::IMidiMsg(0, status, data1, data2)); };
  send(0x90, 60, 100);
  send(0x90, 100, 90); // the high word of keys
  EXPECT_EQ(Keys(p.keys().held()), (std::vector<int>{60, 100}));
  EXPECT_EQ(Keys(p.keys().lastChord()), (std::vector<int>{60, 100}));
  send(0x90, 100, 0);
  EXPECT_EQ(Keys(p.keys().held()), (std::vector<int>{60}));
  // A second key pressed at velocity 0 neither holds nor makes a chord.
  send(0x91, 64, 0);
  EXPECT_EQ(Keys(p.keys().held()), (std::vector<int>{60}));
  EXPECT_EQ(Keys(p.keys().lastChord()), (std::vector<int>{60, 100})) << "the last chord stays";
  send(0x90, 64, 1);
  EXPECT_EQ(Keys(p.keys().lastChord()), (std::vector<int>{60, 64}));
  send(0x80, 60, 64);
  EXPECT_EQ(Keys(p.keys().held()), (std::vector<int>{64}));
  // All Notes Off and All Sound Off let every key go; other controllers none.
  for (const int cc : {1, 123, 120}) {
    send(0x90, 70, 100);
    send(0xB0, cc, 0);
    EXPECT_EQ(Keys(p.keys().held()).empty(), cc != 1) << "controller " << cc;
  }
  EXPECT_EQ(Keys(p.keys().lastChord()), (std::vector<int>{64, 70}));
  // Keys of every word of the set, the lowest octaves too, once the panic
  // All Sound Off asked for has run (keys struck meanwhile wait for it).
  r.render(4096);
  send(0x90, 24, 100);
  send(0x90, 40, 100);
  EXPECT_EQ(Keys(p.keys().held()), (std::vector<int>{24, 40}));
  EXPECT_EQ(Keys(p.keys().lastChord()), (std::vector<int>{24, 40}));
}

} // namespace
