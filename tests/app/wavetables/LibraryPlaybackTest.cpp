// Library tables sound through MIDI: any table the wave parameter picks
// plays, and the wave position walks its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "state/StateChunk.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "wavetable/WtFiles.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;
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
int installHarmonicTable(int frames, const std::string& file = "HarmonicPerFrame.wt") {
  const OfflineRender setsUpTheUserFolders;
  std::vector<Frame> f(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < 2048; ++i)
      f[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
          static_cast<float>(std::sin(2.0 * M_PI * (k + 1) * i / 2048.0));
  const std::string dir = vxprefs::dirGet_("wavetables");
  std::ofstream(dir + "/" + file, std::ios::binary) << vxwav::wtBytes(f);
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  lib.rescan();
  return lib.indexOfKey(file);
}

double harmonicLevel(const std::vector<float>& x, int h, std::size_t from, std::size_t count) {
  return testsupport::toneAmplitude(x, 48000.0, kHz * h, from, count);
}

// Level of harmonic h over the first 20 ms of a note starting at `from`.
double onsetHarmonic(const StereoBuffer& b, std::size_t from, int h) {
  return testsupport::toneAmplitude(b.left, 48000.0, kHz * h, from + 48, 960);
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

// A table chosen while the program starts (the parameters reset, a preset
// applied) is read on a worker while the editor is built; the first reset
// waits for it, and the first note plays it, complete, from its first block.
TEST(LibraryPlayback, AShapeChosenWhileStartingPlaysFromTheFirstNote) {
  const int index = installHarmonicTable(3, "ChosenWhileStarting.wt");
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  ASSERT_GE(index, vxnode::WavetableBank::kReservedSlots);
  ASSERT_FALSE(lib.resident(index));
  OfflineRender r(48000.0, 64, [&](Corvalith& plug) {
    set(plug, kUniDriftParam, 0.0);
    set(plug, kWaveParam, index);
    set(plug, kWtPosParam, 1.0);  // the last frame: harmonic 3 alone
  });
  EXPECT_TRUE(lib.resident(index));
  r.noteOn(r.position(), kNote);
  const auto out = r.render(24000);
  const double third = harmonicLevel(out.left, 3, 0, 9600);
  EXPECT_GT(third, 1e-3);
  EXPECT_LT(harmonicLevel(out.left, 1, 0, 9600), third * 0.05) << "not the fallback's sine";
}

// The chosen table's file was away when it was chosen (a folder not mounted
// yet); once it is back and the library rescanned, the next idle tick loads
// it, so the next note plays it from its first block, not the fallback sine.
TEST(LibraryPlayback, AChosenTableWhoseFileComesBackLoadsAtTheNextIdleTick) {
  const int index = installHarmonicTable(3, "ComesBack.wt");
  ASSERT_GE(index, vxnode::WavetableBank::kReservedSlots);
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  const std::string path = lib.shapePath(index);
  const std::string away = path + ".away";
  OfflineRender r(48000.0, 64);
  Corvalith& plug = r.plug();
  std::filesystem::rename(path, away);
  set(plug, kUniDriftParam, 0.0);
  set(plug, kWtPosParam, 1.0); // the last frame: harmonic 3 alone
  set(plug, kWaveParam, index);
  plug.OnIdle();
  lib.loaderPass(); // the loader's try while the file is away: the request is dropped
  ASSERT_FALSE(lib.resident(index)) << "no file, no table";
  ASSERT_FALSE(lib.wanted(index));
  std::filesystem::rename(away, path);
  lib.rescan();
  plug.OnIdle();
  EXPECT_TRUE(lib.resident(index));
  r.noteOn(r.position(), kNote);
  const auto out = r.render(4800);
  const double third = onsetHarmonic(out, 0, 3);
  EXPECT_GT(third, 1e-3);
  EXPECT_LT(onsetHarmonic(out, 0, 1), third * 0.25) << "not the fallback's sine";
}

// The idle tick's preload reads a chosen table that is not resident; a file
// that stays away counts as broken after its tries, and from then on no tick
// reads the disk for it: the file coming back loads only with a rescan.
TEST(LibraryPlayback, AChosenTableWhoseFileStaysAwayIsNotReadAtEveryTick) {
  const int index = installHarmonicTable(3, "StaysAway.wt");
  ASSERT_GE(index, vxnode::WavetableBank::kReservedSlots);
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  const std::string path = lib.shapePath(index);
  const std::string away = path + ".away";
  OfflineRender r(48000.0, 64);
  Corvalith& plug = r.plug();
  std::filesystem::rename(path, away);
  set(plug, kWaveParam, index);
  for (int tick = 0; tick < 5; ++tick) plug.OnIdle();
  EXPECT_TRUE(lib.broken(index));
  std::filesystem::rename(away, path);
  for (int tick = 0; tick < 5; ++tick) plug.OnIdle();
  EXPECT_FALSE(lib.resident(index)) << "read again without a rescan";
  lib.rescan();
  plug.OnIdle();
  EXPECT_TRUE(lib.resident(index));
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

// Files without a slot prefix are numbered in the folders' sorted order, so
// a table added later takes another's number at the next start. A saved sound
// names its tables by key and finds them wherever they sit now, also a table
// added to the folder since the library was last read.
TEST(LibraryPlayback, ASavedSoundFindsItsTableWhereverTheLibraryNumbersIt) {
  const int a = installHarmonicTable(1, "KeyedA.wt");  // harmonic 1
  const int b = installHarmonicTable(3, "KeyedB.wt");  // harmonic 3 at the last frame
  ASSERT_GE(a, vxnode::WavetableBank::kReservedSlots);
  ASSERT_GE(b, vxnode::WavetableBank::kReservedSlots);

  std::vector<std::uint8_t> saved;
  std::vector<vxstate::ParamLimits> limits;
  {
    OfflineRender first(48000.0, 64);
    set(first.plug(), kWaveParam, b);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(first.plug().SerializeState(chunk));
    saved.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
    for (int i = 0; i < first.plug().NParams(); ++i)
      limits.push_back({first.plug().GetParam(i)->GetMin(), first.plug().GetParam(i)->GetMax()});
  }
  vxstate::StateRecord rec;
  ASSERT_EQ(vxstate::readState(saved, 0, limits, false, rec).outcome, vxstate::ReadOutcome::Read);
  EXPECT_EQ(rec.shapeKeys[0], "KeyedB.wt") << "the save names the table";

  // A table written to the user folder after the library was read.
  {
    const OfflineRender setsUpTheUserFolders;
    std::vector<Frame> late(2);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 2048; ++i)
        late[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * 2 * i / 2048.0));
    std::ofstream(vxprefs::dirGet_("wavetables") + "/KeyedLate.wt", std::ios::binary) << vxwav::wtBytes(late);
  }
  struct Case {
    const char* key;
    int harmonic;  // the one the restored sound plays
  };
  const Case cases[] = {{"KeyedB.wt", 3}, {"KeyedLate.wt", 2}, {"KeyedGone.wt", 1}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The sound as a library that numbered the tables otherwise saved it:
    // table A's number under the key.
    vxstate::StateRecord other = rec;
    other.params[kWaveParam] = a;
    other.params[kWtPosParam] = 1.0;
    other.params[kUniDriftParam] = 0.0;
    other.shapeKeys[0] = c.key;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(vxstate::writeState(other, bytes));
    OfflineRender r(48000.0, 64);
    iplug::IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_GT(r.plug().UnserializeState(chunk, 0), 0);
    r.plug().OnRestoreState();
    const int wave = static_cast<int>(r.plug().GetParam(kWaveParam)->Value());
    if (*c.key) {
      const int want = vxnode::WavetableBank::get().indexOfKey(c.key);
      EXPECT_EQ(wave, want < 0 ? a : want);
    }
    r.noteOn(r.position(), kNote);
    const auto out = r.render(24000);
    const double played = harmonicLevel(out.left, c.harmonic, 9600, 9600);
    EXPECT_GT(played, 1e-3);
    for (int h = 1; h <= 3; ++h)
      if (h != c.harmonic) {
        EXPECT_LT(harmonicLevel(out.left, h, 9600, 9600), played * 0.05) << "harmonic " << h;
      }
  }
}

// One patch sounds the same at 44.1, 48 and 96 kHz: its level, and a saw's
// harmonics up to 16 kHz; a table whose partials lie high (32 "Inharmonic")
// still sounds at C7 at 44.1 kHz.
TEST(LibraryPlayback, ATableSoundsTheSameAtEveryRate) {
  struct Case {
    int table;
    int note;
  };
  auto harmonics = [](const Case& c, double rate) {
    OfflineRender r(rate, 64);
    set(r.plug(), kUniDriftParam, 0.0);
    set(r.plug(), kWaveParam, c.table);
    r.noteOn(0, c.note);
    const double f0 = 440.0 * std::exp2((c.note - 69) / 12.0);
    const auto count = static_cast<std::size_t>(std::lround(200.0 * rate / f0)); // whole periods
    const auto out = r.render(static_cast<std::int64_t>(0.3 * rate) + static_cast<std::int64_t>(count));
    const auto from = static_cast<std::size_t>(0.3 * rate);
    std::vector<double> h{testsupport::rms(out.left, from)};
    for (int k = 1; k * f0 <= 16000.0; ++k) h.push_back(testsupport::toneAmplitude(out.left, rate, k * f0, from, count));
    return h;
  };
  for (const Case c : {Case{2, 60}, Case{2, 96}, Case{32, 96}}) {
    SCOPED_TRACE(testing::Message() << "table " << c.table << ", note " << c.note);
    const std::vector<double> reference = harmonics(c, 48000.0);
    ASSERT_GT(reference[0], 1e-3) << "it sounds at 48 kHz";
    for (const double rate : {44100.0, 96000.0}) {
      const std::vector<double> h = harmonics(c, rate);
      EXPECT_NEAR(20.0 * std::log10(h[0] / reference[0]), 0.0, 1.0) << rate << " Hz, level";
      for (std::size_t k = 1; k < h.size(); ++k) {
        if (reference[k] < 4e-3 * reference[0]) continue; // above -50 dB
        EXPECT_NEAR(20.0 * std::log10(h[k] / reference[k]), 0.0, 1.0) << rate << " Hz, harmonic " << k;
      }
    }
  }
}

// A table or table-position change reaches the very next note from its first
// sample, and one script of notes and parameter changes renders the same
// output every time, however fast the render runs against the clock.

// Notes with table and position changes between them, the changes made just
// before the next note, never followed by a preload or an idle tick.
StereoBuffer script(int tableA, int tableB) {
  OfflineRender r(48000.0, 64);
  Corvalith& plug = r.plug();
  StereoBuffer out;
  auto play = [&](int table, double pos) {
    set(plug, kWaveParam, table);
    set(plug, kWtPosParam, pos);
    const std::int64_t t0 = r.position();
    r.noteOn(t0, kNote);
    r.noteOff(t0 + 4800, kNote);
    const StereoBuffer b = r.render(9600);
    out.left.insert(out.left.end(), b.left.begin(), b.left.end());
    out.right.insert(out.right.end(), b.right.begin(), b.right.end());
  };
  play(tableA, 0.0);
  play(tableA, 1.0);
  play(tableB, 0.0);
  play(tableB, 0.5);
  play(tableA, 0.2);
  // A wide chord spreads over several voice cores, rendered on the workers.
  set(plug, kWaveParam, tableB);
  const std::int64_t t0 = r.position();
  for (int i = 0; i < 24; ++i) r.noteOn(t0 + 7 * i, 36 + 2 * i);
  const StereoBuffer chord = r.render(9600);
  out.left.insert(out.left.end(), chord.left.begin(), chord.left.end());
  out.right.insert(out.right.end(), chord.right.begin(), chord.right.end());
  return out;
}

// The first 20 ms of the same note in an instrument that was set to the table
// and position before it played anything.
std::vector<double> freshOnset(int table, double pos) {
  OfflineRender r(48000.0, 64);
  set(r.plug(), kWaveParam, table);
  set(r.plug(), kWtPosParam, pos);
  r.plug().preloadSelectedShapes_();
  r.noteOn(0, kNote);
  const StereoBuffer b = r.render(4800);
  std::vector<double> h;
  for (int k = 1; k <= 6; ++k) h.push_back(onsetHarmonic(b, 0, k));
  return h;
}

TEST(TableChange, TheNextNotePlaysTheNewTableAndPositionFromItsFirstSample) {
  const int a = installHarmonicTable(6, "ChangeA.wt");
  const int b = installHarmonicTable(3, "ChangeB.wt");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const StereoBuffer out = script(a, b);
  struct Case {
    int table;
    double pos;
  };
  const Case cases[] = {{a, 0.0}, {a, 1.0}, {b, 0.0}, {b, 0.5}, {a, 0.2}};
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(testing::Message() << "note " << n);
    const std::vector<double> want = freshOnset(cases[n].table, cases[n].pos);
    const double loudest = *std::max_element(want.begin(), want.end());
    ASSERT_GT(loudest, 0.05);
    for (int h = 1; h <= 6; ++h)
      EXPECT_NEAR(onsetHarmonic(out, n * 9600, h), want[static_cast<std::size_t>(h - 1)], 0.1 * loudest)
          << "harmonic " << h;
  }
}

TEST(TableChange, OneScriptRendersBitIdenticalEveryTime) {
  const int a = installHarmonicTable(6, "RepeatA.wt");
  const int b = installHarmonicTable(3, "RepeatB.wt");
  const StereoBuffer first = script(a, b);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const StereoBuffer again = script(a, b);
    ASSERT_EQ(again.size(), first.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
      differing += first.left[i] != again.left[i] || first.right[i] != again.right[i];
    EXPECT_EQ(differing, 0u);
  }
}

} // namespace
