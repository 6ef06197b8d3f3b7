// The .dspreset tag scanner: groups and their settings, comments, attribute
// and note reading.
#include "io/dspreset/DsPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One document carries every case, so the expected values below follow from the attributes of the
// enclosing group as well as the sample's own.
TEST(DsPreset, GroupsHandTheirSettingsToTheirSamples) {
  dsp_reset::Patch p;
  ASSERT_TRUE(dsp_reset::parse(
      "<DecentSampler><groups volume='-3dB'>\n"
      "<group volume=\"-6dB\" tuning=\"1\" attack='0.5'>\n"
      "  <Sample path=\"Samples\\a.wav\" volume=\"0.5\" tuneCents=\"-50\" rootNote=\"F#3\" loNote='Bb-1' hiNote='H3' "
      "hiVel='126' loopEnabled='ON' loopStart='100' loopEnd='99' trigger='Release' Path='ignored'/>\n"
      "  <!-- <sample path=\"hidden.wav\"/> -->\n"
      "  <sample path=\"C:\\Samples\\b.wav\" volume=\"0\" pan=\"-50\" end='12abc'/>\n"
      "</group>\n"
      "<GROUP enabled='FALSE'><sample path='off.wav'/></GROUP>\n"
      "<group><sample path='/abs/c.wav' lovel='' /></group>\n"
      "<sample path='loose.wav'/>\n"
      "<!-- <sample path='never.wav'/>\n"
      "<sample path='after.wav'/>",
      "/x/y/", p));
  // Four of the tags count: the closed comment and the disabled group each hide one, and the
  // comment left open at the end swallows after.wav.
  ASSERT_EQ(p.samples.size(), 4u);
  const auto& a = p.samples[0];
  // The backslash turns into a slash, and the later Path attribute does not replace the first.
  EXPECT_EQ(a.path, "/x/y/Samples/a.wav");
  // A plain number is a linear gain: 20*log10(0.5) = -6.02 dB, plus the group's -6 dB. The outer
  // -3 dB is not added.
  EXPECT_NEAR(a.volumeDb, -12.02f, 0.01f);
  // Group tuning counts semitones, so 1 * 100 - 50 = 50 cents.
  EXPECT_FLOAT_EQ(a.tuneCents, 50.0f);
  // C4 is 60, which puts F#3 at 54 and Bb-1 at 10.
  EXPECT_EQ(a.rootKey, 54);
  EXPECT_EQ(a.loKey, 10);
  EXPECT_EQ(a.hiKey, 127) << "H3 keeps the inherited key";
  EXPECT_EQ(a.hiVel, 126);
  EXPECT_TRUE(a.loopOn);
  EXPECT_EQ(a.trigger, 1);
  EXPECT_FLOAT_EQ(a.attack, 0.5f);
  const auto& b = p.samples[1];
  EXPECT_EQ(b.path, "C:/Samples/b.wav");
  // Zero gain counts as -120 dB before the group's -6 dB is added.
  EXPECT_FLOAT_EQ(b.volumeDb, -126.0f);
  EXPECT_FLOAT_EQ(b.pan, -0.5f);
  EXPECT_EQ(b.end, 12);
  EXPECT_FLOAT_EQ(b.tuneCents, 100.0f) << "the group's tuning reaches a sample without its own";
  EXPECT_FLOAT_EQ(p.samples[2].tuneCents, 0.0f) << "and no sample of the next group";
  EXPECT_EQ(p.samples[2].attack, -1.0f) << "an envelope time not given stays the sampler's own";
  EXPECT_EQ(p.samples[2].release, -1.0f);
  EXPECT_EQ(p.samples[2].path, "/x/y//abs/c.wav") << "every path that is not a drive path joins the base folder";
  EXPECT_FLOAT_EQ(p.samples[2].volumeDb, 0.0f) << "the closing group tag restores the defaults";
  EXPECT_EQ(p.samples[3].path, "/x/y/loose.wav");
  // A sample without a path is dropped, and a parse that yields no sample fails.
  EXPECT_FALSE(dsp_reset::parse("<group><sample/></group>", "", p));
}

} // namespace
