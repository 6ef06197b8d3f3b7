// Loose audio files into the sampler, heard through the instrument: one file
// at its detected root, a set spread by their roots, and loads that fail
// leaving the sampler as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kSampRoot = 294, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

std::vector<float> tone(double hz, int frames = 48000) { return testsupport::sine(hz, kRate, static_cast<std::size_t>(frames), 0.3); }

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct SamplerOnly {
  testsupport::OfflineRender r{kRate, 64};
  SamplerOnly() {
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) r.plug().GetParam(p)->Set(0.0);
    r.plug().GetParam(kSamplerOn)->Set(1.0);
  }
  // The pitch a held key sounds at, in cents from the expected frequency.
  double centsOff(int key, double expectHz) {
    r.render(64);
    r.noteOn(r.position(), key, 100);
    const auto held = r.render(9600);
    r.noteOff(r.position(), key);
    r.skip(48000);
    const double f = testsupport::dominantFrequency(held.left, kRate, expectHz / 1.5, expectHz * 1.5, 2400, 7200);
    return 1200.0 * std::log2(f / expectHz);
  }
};

TEST(SamplerImport, OneFilePlaysAcrossTheKeyboardFromItsDetectedRoot) {
  testsupport::TempDir dir;
  SamplerOnly s;
  Corvalith& plug = s.r.plug();
  const std::string path = testsupport::writeWav(dir.path() + "/Soft Bell.final.wav", tone(440.0), {}, -1, 48000);
  ASSERT_TRUE(plug.loadSamplerFromWav(path, true));
  auto& layer = plug.dsp().samplerLayer();
  ASSERT_EQ(layer.zoneCount(), 1);
  EXPECT_EQ(layer.zoneAt(0)->rootKey, 69);
  EXPECT_EQ(layer.zoneAt(0)->keyLo, 0);
  EXPECT_EQ(layer.zoneAt(0)->keyHi, 127);
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Soft Bell.final");
  EXPECT_EQ(plug.sampler().samplerSourcePath(), path);
  plug.OnIdle();
  EXPECT_EQ(plug.GetParam(kSampRoot)->Value(), 69.0) << "the found root reaches the parameter";
  EXPECT_NEAR(s.centsOff(81, 880.0), 0.0, 2.0);
  EXPECT_NEAR(s.centsOff(57, 220.0), 0.0, 2.0);

  // A file that does not decode, or no file at all, changes nothing.
  const std::string bad = dir.path() + "/broken.wav";
  std::ofstream(bad) << "not audio";
  for (const std::string& refused : {bad, std::string()}) {
    EXPECT_FALSE(plug.loadSamplerFromWav(refused, true)) << refused;
    EXPECT_EQ(layer.zoneCount(), 1);
    EXPECT_EQ(plug.sampler().samplerDisplayName(), "Soft Bell.final");
    EXPECT_EQ(plug.sampler().samplerSourcePath(), path);
  }
}

TEST(SamplerImport, MovingTheRootParameterRetunesASingleZoneFromTheAudioThread) {
  testsupport::TempDir dir;
  SamplerOnly s;
  Corvalith& plug = s.r.plug();
  ASSERT_TRUE(plug.loadSamplerFromWav(testsupport::writeWav(dir.path() + "/a.wav", tone(440.0), {}, -1, 48000), true));
  plug.OnIdle();
  s.r.render(640);
  auto& layer = plug.dsp().samplerLayer();
  ASSERT_EQ(layer.zoneAt(0)->rootKey, 69);
  // The parameter moves as automation does, with no idle tick between blocks.
  plug.GetParam(kSampRoot)->Set(57.0);
  plug.OnParamChange(kSampRoot);
  s.r.render(128);
  EXPECT_EQ(layer.zoneAt(0)->rootKey, 57);
  EXPECT_FALSE(layer.zoneEditsPending());
  EXPECT_NEAR(s.centsOff(69, 880.0), 0.0, 2.0) << "a 440 Hz sample rooted at A3 plays A4 an octave up";
}

TEST(SamplerImport, ASetOfFilesSplitsTheKeyboardBetweenTheirRoots) {
  testsupport::TempDir dir;
  SamplerOnly s;
  Corvalith& plug = s.r.plug();
  std::vector<std::string> paths;
  // Given out of order; each names its root in its sampler chunk.
  for (int root : {72, 48, 60})
    paths.push_back(testsupport::writeWav(dir.path() + "/n" + std::to_string(root) + ".wav", tone(midiHz(root)), {}, root));
  auto& layer = plug.dsp().samplerLayer();
  // Every load that installs zones counts a new zone set, whose roots the
  // "Samp Root" mirror then keeps, and reports that the sampler has zones.
  int generation = layer.zoneSetGeneration.load();
  const auto replacedList = [&] {
    const int now = layer.zoneSetGeneration.load();
    return std::exchange(generation, now) != now && plug.sampler().status().hasZones;
  };
  ASSERT_EQ(plug.loadSamplerMultiWav(paths), 3);
  ASSERT_EQ(layer.zoneCount(), 3);
  EXPECT_TRUE(replacedList());
  const int spans[3][3] = {{48, 0, 54}, {60, 54, 66}, {72, 66, 127}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layer.zoneAt(i)->rootKey, spans[i][0]);
    EXPECT_EQ(layer.zoneAt(i)->keyLo, spans[i][1]);
    EXPECT_EQ(layer.zoneAt(i)->keyHi, spans[i][2]);
    EXPECT_EQ(layer.zoneAt(i)->switchSlot, -1);
    EXPECT_EQ(layer.zoneAt(i)->artMask, 255);
  }
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Multisample (3)");
  for (int key : {40, 62, 80}) EXPECT_NEAR(s.centsOff(key, midiHz(key)), 0.0, 2.0) << key;

  // Of several files only one decodes: it takes the whole keyboard, the name stays.
  const std::string bad = dir.path() + "/bad.wav";
  std::ofstream(bad) << "RIFF";
  EXPECT_EQ(plug.loadSamplerMultiWav({bad, paths[0], dir.path() + "/missing.wav"}), 1);
  ASSERT_EQ(layer.zoneCount(), 1);
  EXPECT_EQ(layer.zoneAt(0)->keyLo, 0);
  EXPECT_EQ(layer.zoneAt(0)->keyHi, 127);
  EXPECT_EQ(layer.zoneAt(0)->rootKey, 72);
  EXPECT_TRUE(replacedList());
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Multisample (3)");
  // None decodes: nothing changes.
  EXPECT_EQ(plug.loadSamplerMultiWav({bad}), 0);
  EXPECT_EQ(layer.zoneCount(), 1);
}

} // namespace
