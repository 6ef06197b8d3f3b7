// Library tables sound through MIDI: any table the wave parameter picks
// plays, and the wave position walks its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "wavetable/WtFiles.h"

namespace {

using testsupport::OfflineRender;
using Frame = vxnode::Wavetable::Frame;

constexpr int kWaveParam = 1;
constexpr int kWtPosParam = 211;
constexpr int kUniDriftParam = 310;
constexpr int kSpecMorphParam = 214;
constexpr int kSpecMorphAmtParam = 760;
constexpr int kNote = 45; // 110 Hz
constexpr double kHz = 110.0;

void set(Corvalith& plug, int idx, double value) {
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx);
}

// A user table of frames whose frame f holds harmonic f + 1 alone.
int installHarmonicTable(int frames) {
  std::vector<Frame> f(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < 2048; ++i)
      f[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
          static_cast<float>(std::sin(2.0 * M_PI * (k + 1) * i / 2048.0));
  const std::string dir = vxprefs::dirGet_("wavetables");
  std::ofstream(dir + "/HarmonicPerFrame.wt", std::ios::binary) << vxwav::wtBytes(f);
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  lib.rescan();
  return lib.indexOfKey("HarmonicPerFrame.wt");
}

double harmonicLevel(const std::vector<float>& x, int h, std::size_t from, std::size_t count) {
  return testsupport::toneAmplitude(x, 48000.0, kHz * h, from, count);
}

TEST(LibraryPlayback, EachWavePositionPlaysItsFramesHarmonic) {
  OfflineRender r(48000.0, 64);
  Corvalith& plug = r.plug();
  const int frames = 6;
  const int index = installHarmonicTable(frames);
  ASSERT_GE(index, vxnode::WavetableBank::kReservedSlots) << "an unslotted user file";
  set(plug, kUniDriftParam, 0.0);
  set(plug, kWaveParam, index);
  plug.preloadSelectedShapes_();
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    set(plug, kWtPosParam, static_cast<double>(f) / (frames - 1));
    const std::int64_t t0 = r.position();
    r.noteOn(t0, kNote);
    r.noteOff(t0 + 24000, kNote);
    const auto out = r.render(24000);
    r.skip(48000);
    const std::size_t from = 9600, count = 9600; // whole periods of 110 Hz at 48 kHz
    const double wanted = harmonicLevel(out.left, f + 1, from, count);
    EXPECT_GT(wanted, 1e-3) << "the table sounds";
    for (int h = 1; h <= frames; ++h) {
      if (h == f + 1) continue;
      EXPECT_LT(harmonicLevel(out.left, h, from, count), wanted * 0.05) << "harmonic " << h;
    }
  }
}

TEST(LibraryPlayback, FactoryTablesAreFoundAndTheSpectralOscillatorPlaysThem) {
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  OfflineRender r(48000.0, 64);
  Corvalith& plug = r.plug();
  ASSERT_FALSE(lib.factoryDir().empty()) << "the build's factory folder beside the binaries";
  EXPECT_EQ(lib.shapeName(0), "Sine");
  EXPECT_EQ(lib.shapeName(2), "Saw");
  EXPECT_EQ(lib.shapeName(70), "Genesis") << "the default patch's wave";
  int named = 0;
  for (int i = 0; i < lib.count(); ++i) named += !lib.shapePath(i).empty();
  EXPECT_GE(named, 32);

  set(plug, kUniDriftParam, 0.0);
  set(plug, kWaveParam, 2); // Saw: every harmonic at 1/h
  plug.preloadSelectedShapes_();
  ASSERT_TRUE(lib.resident(2));
  r.noteOn(r.position(), kNote);
  auto plain = r.render(24000);
  EXPECT_NEAR(harmonicLevel(plain.left, 3, 9600, 9600) / harmonicLevel(plain.left, 1, 9600, 9600), 1.0 / 3.0, 0.05);

  // A spectral transform on the same table: it sounds, and it changes the spectrum.
  set(plug, kSpecMorphParam, 7);   // "Low Pass"
  set(plug, kSpecMorphAmtParam, 0.2); // cutoff near harmonic 5
  r.skip(9600);
  auto spectral = r.render(24000);
  ASSERT_TRUE(testsupport::allFinite(spectral.left));
  const double fundamental = harmonicLevel(spectral.left, 1, 9600, 9600);
  EXPECT_GT(fundamental, 1e-3) << "the spectral oscillator is audible";
  EXPECT_LT(harmonicLevel(spectral.left, 9, 9600, 9600) / fundamental,
            0.5 * harmonicLevel(plain.left, 9, 9600, 9600) / harmonicLevel(plain.left, 1, 9600, 9600))
      << "the low pass takes the upper harmonics down";
}

} // namespace
