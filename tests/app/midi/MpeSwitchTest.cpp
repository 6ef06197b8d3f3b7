// The "MPE" switch against the zones a controller's configuration message
// sets up: switched off, no channel stays a member channel.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr int kMpeParam = 423;

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// A lower zone of 15 member channels, announced on channel 1 as an MPE
// controller does when it connects.
void announceLowerZone(testsupport::OfflineRender& r, std::int64_t at) {
  r.controlChange(at, 101, 0);
  r.controlChange(at, 100, 6);
  r.controlChange(at, 6, 15);
}

// Level of a key on channel 2 a second after it is let go with the sustain
// pedal held on that channel.
double pedalledLevelDb(bool switchOffFirst) {
  testsupport::OfflineRender r;
  r.idleTickEachBlock();
  announceLowerZone(r, 0);
  r.render(4800);
  EXPECT_EQ(r.plug().GetParam(kMpeParam)->Value(), 1.0) << "the message switches MPE on";
  if (switchOffFirst) r.setByName("MPE", 0.0);
  const std::int64_t t = r.position();
  r.noteOn(t + 10, 60, 110, 1);
  r.controlChange(t + 2400, 64, 127, 1);
  r.noteOff(t + 4800, 60, 1);
  const testsupport::StereoBuffer out = r.render(4800 + 48000 + 9600);
  return db(testsupport::rms(out.left, 4800 + 48000, 4800 + 48000 + 9600));
}

TEST(MpeSwitch, OffForgetsTheZonesAConfigurationMessageSetUp) {
  // On, channel 2 is a member: its pedal is not the sustain pedal and the key ends.
  const double member = pedalledLevelDb(false);
  // Switched off, channel 2 is an ordinary channel again: its pedal holds the key.
  const double plain = pedalledLevelDb(true);
  EXPECT_LT(member, -90.0);
  EXPECT_GT(plain, -40.0);
}

} // namespace
