// The sampler through a state save and restore: the loaded sample and its
// slice pads come back at once and play the same notes; kit files and
// instrument files named by the state load on loader threads, give way to a
// newer restore, and keep their references when a file is missing.
#include "SamplerToolsFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framework/plugin/IByteChunk.h"
#include "io/WavWriter.h"
#include "state/StateChunk.h"
#include "support/TempDir.h"

namespace {

using namespace toolstest;

// Both instruments past the restore's fade, on the same clock.
void settle(Rig& a, Rig& b) {
  a.render.render(9600);
  b.render.render(9600);
}

// Clicks of different sizes: each pad plays audio of its own.
std::vector<float> clicks(float scale) {
  std::vector<float> x(48000, 0.0f);
  for (int i = 0; i < 4; ++i) addClick(x, 1000 + i * 12000, scale * (0.2f + 0.2f * static_cast<float>(i)));
  return x;
}

// Every key the pads use and one beside them, struck in turn.
testsupport::StereoBuffer playKeys(Rig& rig, std::initializer_list<int> keys, int velocity = 110) {
  std::int64_t at = rig.render.position();
  for (int k : keys) {
    rig.render.noteOn(at, k, velocity);
    rig.render.noteOff(at + 3000, k);
    at += 4800;
  }
  return rig.render.render(at - rig.render.position() + 4800);
}

std::string writeWav(const std::string& dir, const std::string& name, const std::vector<float>& x) {
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(vxwav::writeRange(path, x, {}, 0, static_cast<long long>(x.size()), kRate, 32, false));
  return path;
}

// Two kit files loaded into the rig as a two-zone kit; their paths.
std::pair<std::string, std::string> loadTwoFileKit(Rig& rig, const std::string& dir) {
  const std::string kick = writeWav(dir, "kick.wav", clicks(1.0f));
  const std::string snare = writeWav(dir, "snare.wav", clicks(0.5f));
  EXPECT_EQ(rig.plug.loadSamplerMultiWav({kick, snare}), 2);
  return {kick, snare};
}

// An SFZ instrument of two regions split at middle C; its path.
std::string writeTwoRegionSfz(const std::string& dir) {
  writeWav(dir, "low.wav", clicks(1.0f));
  writeWav(dir, "high.wav", clicks(0.5f));
  const std::string sfz = dir + "/kit.sfz";
  std::ofstream(sfz) << "<region> sample=low.wav lokey=0 hikey=59 pitch_keycenter=48\n"
                        "<region> sample=high.wav lokey=60 hikey=127 pitch_keycenter=72\n";
  return sfz;
}

// The zones once the restore's loads have finished.
std::vector<Layer::Zone> restoredZones(Rig& rig, const Bytes& chunk) {
  restore(rig, chunk);
  rig.waitForJobs();
  return rig.zones();
}

// A state of the oldest version, from before the sampler kept anything: the
// tag, seven custom-wave frames, every parameter value and an empty trailer.
Bytes oldestChunk(Corvalith& plug) {
  Bytes old;
  auto put = [&old](const auto& x) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
    old.insert(old.end(), p, p + sizeof x);
  };
  put(vxstate::versionTag(0));
  old.insert(old.end(), 7 * 2048, 0);
  old.insert(old.end(), {'P', 'R', 'T', '3'});
  put(static_cast<std::uint32_t>(plug.NParams()));
  for (int i = 0; i < plug.NParams(); ++i) put(plug.GetParam(i)->Value());
  old.insert(old.end(), {'V', 'X', 'T', 'R', 0, 0, 0, 0});
  return old;
}

TEST(SamplerState, SlicePadsComeBackAsZonesThatPlayTheSameNotes) {
  Rig a;
  a.loadSample(clicks(1.0f), clicks(0.5f));
  a.sliceIntoFourPads();
  ASSERT_EQ(a.zones().size(), 4u);
  const Bytes chunk = save(a.plug);

  Rig b;
  restore(b, chunk);
  const auto za = a.zones(), zb = b.zones();
  ASSERT_EQ(zb.size(), za.size());
  for (std::size_t i = 0; i < za.size(); ++i) {
    EXPECT_EQ(zb[i].keyLo, za[i].keyLo);
    EXPECT_EQ(zb[i].keyHi, za[i].keyHi);
    EXPECT_EQ(zb[i].startFrame, za[i].startFrame);
    EXPECT_EQ(zb[i].endFrame, za[i].endFrame);
    EXPECT_EQ(zb[i].noExtend, 1);
    EXPECT_EQ(zb[i].block, b.plug.sampler().sliceSource()) << "every pad shares the restored source";
  }
  EXPECT_EQ(b.plug.sliceSnapshot(), a.plug.sliceSnapshot());

  settle(a, b);
  const auto outA = playKeys(a, {36, 37, 38, 39, 50});
  const auto outB = playKeys(b, {36, 37, 38, 39, 50});
  ASSERT_GT(testsupport::peak(outA.left), 0.05f);
  EXPECT_EQ(outB.left, outA.left);
  EXPECT_EQ(outB.right, outA.right);
  EXPECT_EQ(save(b.plug), chunk) << "saved again, the state is the same";
}

TEST(SamplerState, TheLoadedSampleComesBackOverTheWholeKeyboard) {
  Rig a;
  a.loadSample(clicks(1.0f));
  const Bytes chunk = save(a.plug);

  Rig b;
  b.loadSample(ramp(500)); // replaced by the restore
  restore(b, chunk);
  ASSERT_EQ(b.zones().size(), 1u);
  EXPECT_EQ(b.zones()[0].keyLo, 0);
  EXPECT_EQ(b.zones()[0].keyHi, 127);
  EXPECT_EQ(b.plug.sampler().samplerSourcePath(), "/tmp/sample.wav");
  {
    auto& book = vxtest::samplerBook(b.plug);
    std::lock_guard<std::mutex> lock(book.nameMutex);
    EXPECT_EQ(book.sourceLeft, clicks(1.0f));
    EXPECT_TRUE(book.sourceRight.empty()) << "a mono sample stays mono";
  }
  settle(a, b);
  const auto outA = playKeys(a, {60, 48});
  const auto outB = playKeys(b, {60, 48});
  ASSERT_GT(testsupport::peak(outA.left), 0.05f);
  EXPECT_EQ(outB.left, outA.left);
  EXPECT_EQ(save(b.plug), chunk);

  // A state without a sample clears the sampler.
  Rig empty;
  restore(b, save(empty.plug));
  EXPECT_TRUE(b.zones().empty());
  EXPECT_TRUE(b.plug.sampler().samplerSourcePath().empty());
}

// The page names a restored sample by its file name without the extension,
// also for a path saved with backslashes or one without a folder or a dot,
// and its zone plays from the state's "Samp Root".
TEST(SamplerState, ARestoredSampleIsNamedByItsFileAndPlaysFromTheSavedRoot) {
  struct Case {
    const char* path;
    const char* name;
    int root;
  };
  const Case cases[] = {
      {"/tmp/sample.wav", "sample", 60},
      {"C:\\Kits\\Snare.top.wav", "Snare.top", 48},
      {"D:\\Kits/v1.2\\hat", "hat", 0},
      {"/lib/v1.2/kick", "kick", 127},
      {"tom", "tom", 72},
  };
  for (const Case& c : cases) {
    Rig a;
    a.loadSample(clicks(1.0f));
    {
      auto& book = vxtest::samplerBook(a.plug);
      std::lock_guard<std::mutex> lock(book.nameMutex);
      book.sourcePath = c.path;
    }
    a.plug.GetParam(294)->Set(c.root);
    Rig b;
    restore(b, save(a.plug));
    EXPECT_EQ(b.plug.sampler().samplerSourcePath(), c.path);
    EXPECT_EQ(b.plug.sampler().samplerDisplayName(), c.name) << c.path;
    ASSERT_EQ(b.zones().size(), 1u) << c.path;
    EXPECT_EQ(b.zones()[0].rootKey, c.root) << c.path;
  }
}

TEST(SamplerState, KitFilesLoadInTheBackgroundAndMissingOnesKeepTheirPlace) {
  testsupport::TempDir dir;
  Rig a;
  const auto [kick, snare] = loadTwoFileKit(a, dir.path());
  {
    // The kick alone on the lowest key: the edges of the key range come back too.
    Layer::WriteLock write(a.layer);
    Layer::Zone z = *a.layer.zoneAt(0);
    z.keyLo = z.keyHi = 0;
    a.layer.setZone(0, z);
  }
  const auto za = a.zones();
  const Bytes chunk = save(a.plug);

  Rig b;
  const auto zb = restoredZones(b, chunk);
  ASSERT_EQ(zb.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(zb[i].sourcePath, za[i].sourcePath);
    EXPECT_EQ(zb[i].keyLo, za[i].keyLo);
    EXPECT_EQ(zb[i].keyHi, za[i].keyHi);
    EXPECT_EQ(zb[i].rootKey, za[i].rootKey);
    EXPECT_EQ(zb[i].block->left, za[i].block->left);
  }
  EXPECT_EQ(save(b.plug), chunk);

  // One file gone: the other plays, the user is told, and the reference stays.
  std::filesystem::remove(snare);
  Rig c;
  restore(c, chunk);
  c.waitForJobs();
  ASSERT_EQ(c.zones().size(), 1u);
  EXPECT_EQ(c.zones()[0].sourcePath, kick);
  EXPECT_FALSE(c.plug.sampler().samplerLastError().empty());
  EXPECT_EQ(save(c.plug), chunk) << "the missing file is written back";
}

// A set of files replaces a sliced sample whole: its slices go with it, so
// neither the slice view nor a saved state brings the old sample back.
TEST(SamplerState, ASetOfFilesLoadedOverSlicesComesBackWithoutTheSlicedSample) {
  testsupport::TempDir dir;
  Rig a;
  a.loadSample(clicks(1.0f), clicks(0.5f));
  a.sliceIntoFourPads();
  ASSERT_EQ(a.plug.sliceCount(), 4);
  loadTwoFileKit(a, dir.path());
  EXPECT_EQ(a.plug.sliceCount(), 0);
  EXPECT_FALSE(a.plug.sampler().sliceSource());
  const Bytes chunk = save(a.plug);

  Rig b;
  const auto zb = restoredZones(b, chunk);
  ASSERT_EQ(zb.size(), 2u) << "only the two files, no zone of the sliced sample";
  settle(a, b);
  const auto outA = playKeys(a, {36, 60, 84});
  const auto outB = playKeys(b, {36, 60, 84});
  ASSERT_GT(testsupport::peak(outA.left), 0.05f);
  std::vector<float> diff(outA.left.size());
  for (std::size_t i = 0; i < diff.size(); ++i) diff[i] = outB.left[i] - outA.left[i];
  EXPECT_LT(testsupport::peak(diff), 1e-4f) << "the restored sound plays what was saved";
}

// A state may mark a kit zone muted: after the restore its key stays silent
// while the other kit zone plays, and a save writes the mark back.
TEST(SamplerState, AMutedKitZoneStaysSilentAndKeepsItsMark) {
  testsupport::TempDir dir;
  Rig a;
  loadTwoFileKit(a, dir.path());
  // A key each zone holds alone, an octave from the root.
  int mutedKey = -1, openKey = -1;
  {
    Layer::WriteLock write(a.layer);
    Layer::Zone z = *a.layer.zoneAt(1);
    z.muted = 1;
    a.layer.setZone(1, z);
    mutedKey = std::min(z.rootKey + 12, z.keyHi);
    openKey = std::max(a.layer.zoneAt(0)->rootKey - 12, a.layer.zoneAt(0)->keyLo);
  }
  ASSERT_GT(mutedKey, a.layer.zoneAt(0)->keyHi);
  ASSERT_LT(openKey, a.layer.zoneAt(1)->keyLo);
  const Bytes chunk = save(a.plug);

  Rig b;
  const auto zb = restoredZones(b, chunk);
  ASSERT_EQ(zb.size(), 2u);
  EXPECT_EQ(zb[0].muted, 0);
  EXPECT_EQ(zb[1].muted, 1);
  EXPECT_EQ(save(b.plug), chunk) << "the mark is written back";
  // Without key extension no other zone stands in for the muted one.
  constexpr int kSampKeyExt = 801;
  b.plug.GetParam(kSampKeyExt)->Set(0.0);
  b.plug.OnParamChange(kSampKeyExt);
  b.render.render(9600);
  const auto silent = playKeys(b, {mutedKey});
  const auto heard = playKeys(b, {openKey});
  EXPECT_LT(testsupport::peak(silent.left), 1e-6f) << "the muted zone's key";
  EXPECT_GT(testsupport::peak(heard.left), 0.05f);
}

// A slice pad marked muted comes back muted too, and only that one.
TEST(SamplerState, AMutedSlicePadKeepsItsMark) {
  Rig a;
  a.loadSample(clicks(1.0f));
  a.sliceIntoFourPads();
  ASSERT_EQ(a.zones().size(), 4u);
  {
    Layer::WriteLock write(a.layer);
    Layer::Zone z = *a.layer.zoneAt(2);
    z.muted = 1;
    a.layer.setZone(2, z);
  }
  const Bytes chunk = save(a.plug);
  Rig b;
  restore(b, chunk);
  const auto zb = b.zones();
  ASSERT_EQ(zb.size(), 4u);
  for (std::size_t i = 0; i < zb.size(); ++i) EXPECT_EQ(zb[i].muted, i == 2 ? 1 : 0) << i;
  EXPECT_EQ(save(b.plug), chunk);
}

TEST(SamplerState, AnInstrumentReloadsWithItsZoneEditsAndGivesWayToANewerRestore) {
  testsupport::TempDir dir;
  const std::string sfz = writeTwoRegionSfz(dir.path());
  Rig a;
  ASSERT_EQ(a.plug.loadSfz(sfz, true, false, false, -1, 255), 2);
  {
    Layer::WriteLock w(a.layer);
    Layer::Zone z = *a.layer.zoneAt(1);
    z.tuneCents = 35.0f;
    z.keyLo = 64;
    z.velLo = 0.5f;
    a.layer.setZone(1, z);
    // The first zone's edits come back as well as the later ones'.
    Layer::Zone first = *a.layer.zoneAt(0);
    first.tuneCents = -20.0f;
    first.keyHi = 55;
    a.layer.setZone(0, first);
  }
  const Bytes chunk = save(a.plug);

  Rig b;
  {
    // Holding the layer keeps the reload from installing its zones until the
    // save is done (the lock nests on this thread), whatever the machine's load.
    Layer::WriteLock hold(b.layer);
    restore(b, chunk);
    EXPECT_EQ(b.plug.sampler().samplerInstrumentPath(), sfz) << "the reference is set before the file is read";
    EXPECT_EQ(save(b.plug), chunk) << "a save while the reload runs keeps the edits";
  }
  b.waitForJobs();
  const auto zb = b.zones();
  ASSERT_EQ(zb.size(), 2u);
  EXPECT_EQ(zb[1].tuneCents, 35.0f);
  EXPECT_EQ(zb[1].keyLo, 64);
  EXPECT_NEAR(zb[1].velLo, 64.0f / 127.0f, 1e-6f);
  EXPECT_EQ(zb[0].keyHi, 55);
  EXPECT_EQ(zb[0].tuneCents, -20.0f);
  settle(a, b);
  const auto outA = playKeys(a, {40, 70});
  const auto outB = playKeys(b, {40, 70});
  EXPECT_EQ(outB.left, outA.left);
  // The edited zone reaches the top velocity as before: a hit at 127 sounds.
  const auto topA = playKeys(a, {70}, 127);
  const auto topB = playKeys(b, {70}, 127);
  ASSERT_GT(testsupport::peak(topA.left), 0.05f);
  EXPECT_EQ(topB.left, topA.left);

  // Once the reload is done a later load is the user's own, whatever
  // restores came between: it is not dropped as an overtaken reload.
  Rig empty;
  restore(b, save(empty.plug));
  b.waitForJobs();
  EXPECT_EQ(b.plug.loadSfz(sfz, true, false, false, -1, 255), 2);
  EXPECT_EQ(b.zones().size(), 2u);

  // A restore that follows at once wins over the reload it overtakes.
  Rig c;
  restoreThenANewerOne(c, chunk);
  ASSERT_EQ(c.zones().size(), 1u);
  EXPECT_EQ(c.zones()[0].block->frames(), 700);
  EXPECT_TRUE(c.plug.sampler().samplerInstrumentPath().empty());
}

TEST(SamplerState, ZonesDeletedFromAnInstrumentStayDeletedAfterARestore) {
  testsupport::TempDir dir;
  const std::string sfz = writeTwoRegionSfz(dir.path());
  struct Case {
    int deleted; // zones removed from the end, as the user deletes them
    std::size_t left;
  };
  for (const Case c : {Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.deleted);
    Rig a;
    ASSERT_EQ(a.plug.loadSfz(sfz, true, false, false, -1, 255), 2);
    {
      Layer::WriteLock w(a.layer);
      for (int i = 0; i < c.deleted; ++i) ASSERT_TRUE(a.layer.removeZone(a.layer.zoneCount() - 1));
    }
    Rig b;
    const auto zones = restoredZones(b, save(a.plug));
    EXPECT_EQ(zones.size(), c.left);
    EXPECT_EQ(b.plug.sampler().samplerInstrumentPath(), sfz);
    settle(a, b);
    const auto outA = playKeys(a, {40, 70});
    const auto outB = playKeys(b, {40, 70});
    EXPECT_EQ(outB.left, outA.left);
  }
}

// A .dspreset's zones name no file of their own: saved untouched, it reloads
// whole rather than as an empty edit list.
TEST(SamplerState, AnUntouchedDecentSamplerPresetReloadsWhole) {
  testsupport::TempDir dir;
  writeWav(dir.path(), "a.wav", clicks(1.0f));
  const std::string preset = dir.path() + "/Keys.dspreset";
  std::ofstream(preset) << "<DecentSampler><groups><group>"
                           "<sample path='a.wav' rootNote='60' loNote='0' hiNote='127'/>"
                           "</group></groups></DecentSampler>";
  Rig a;
  ASSERT_EQ(a.plug.loadDspreset(preset, true), 1);
  Rig b;
  EXPECT_EQ(restoredZones(b, save(a.plug)).size(), 1u);
}

TEST(SamplerState, AMissingInstrumentSaysWhyAndKeepsItsReference) {
  testsupport::TempDir dir;
  const std::string sfz = dir.path() + "/gone.sfz";
  std::ofstream(sfz) << "<region> sample=missing.wav\n";
  // The state of an instrument whose samples are gone, saved while it is named.
  Rig b;
  {
    auto& book = vxtest::samplerBook(b.plug);
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.instrumentPath = sfz;
  }
  const Bytes chunk = save(b.plug);

  Rig a;
  a.loadSample(ramp(600));
  restore(a, chunk);
  a.waitForJobs();
  EXPECT_TRUE(a.zones().empty());
  EXPECT_FALSE(a.plug.sampler().samplerLastError().empty());
  EXPECT_EQ(a.plug.sampler().samplerInstrumentPath(), sfz);
  EXPECT_EQ(save(a.plug), chunk);
}

// A state from another machine names an instrument of the sampler library by
// its token: the instrument is found in this machine's library and plays.
TEST(SamplerState, AnInstrumentOfTheSamplerLibraryIsFoundInThisMachinesLibrary) {
  testsupport::TempDir docs;
  const testsupport::ScopedEnv env("XDG_DOCUMENTS_DIR", docs.path().c_str());
  const std::string folder = docs.path() + "/Corvalith/Sampler Library/keys/Grand";
  std::filesystem::create_directories(folder);
  writeWav(folder, "c4.wav", clicks(1.0f));
  std::ofstream(folder + "/Grand.sfz") << "<region> sample=c4.wav pitch_keycenter=60\n";
  Rig b;
  {
    auto& book = vxtest::samplerBook(b.plug);
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.instrumentPath = "<SamplerLibrary>\\keys\\Grand\\Grand.sfz";
  }
  const Bytes chunk = save(b.plug);

  Rig a;
  restore(a, chunk);
  a.waitForJobs();
  ASSERT_EQ(a.zones().size(), 1u) << a.plug.sampler().samplerLastError();
  EXPECT_EQ(a.plug.sampler().samplerInstrumentPath(), folder + "/Grand.sfz");
}

// An instrument of this machine's sampler library is saved by its token and
// found in another machine's library; one in a folder of the same name that is
// no library of this machine keeps its plain path, which a token would lose.
TEST(SamplerState, AnInstrumentOfTheSamplerLibraryIsSavedByItsToken) {
  auto writeGrand = [](const std::string& folder) {
    std::filesystem::create_directories(folder);
    writeWav(folder, "c4.wav", clicks(1.0f));
    std::ofstream(folder + "/Grand.sfz") << "<region> sample=c4.wav pitch_keycenter=60\n";
    return folder + "/Grand.sfz";
  };
  auto holds = [](const Bytes& chunk, const std::string& text) {
    return std::search(chunk.begin(), chunk.end(), text.begin(), text.end()) != chunk.end();
  };
  auto saved = [&](const std::string& path) {
    Rig b;
    auto& book = vxtest::samplerBook(b.plug);
    {
      std::lock_guard<std::mutex> lock(book.nameMutex);
      book.instrumentPath = path;
    }
    return save(b.plug);
  };
  testsupport::TempDir here, there, elsewhere;
  Bytes chunk;
  {
    const testsupport::ScopedEnv env("XDG_DOCUMENTS_DIR", here.path().c_str());
    chunk = saved(writeGrand(here.path() + "/Corvalith/Sampler Library/keys/Grand"));
    EXPECT_TRUE(holds(chunk, "<SamplerLibrary>\\keys\\Grand\\Grand.sfz"));
    const std::string loose = writeGrand(elsewhere.path() + "/Sampler Library/keys/Grand");
    const Bytes plain = saved(loose);
    EXPECT_FALSE(holds(plain, "<SamplerLibrary>"));
    Rig a;
    restore(a, plain);
    a.waitForJobs();
    EXPECT_EQ(a.zones().size(), 1u) << a.plug.sampler().samplerLastError();
    EXPECT_EQ(a.plug.sampler().samplerInstrumentPath(), loose);
  }
  const testsupport::ScopedEnv env("XDG_DOCUMENTS_DIR", there.path().c_str());
  const std::string theirs = writeGrand(there.path() + "/Corvalith/Sampler Library/keys/Grand");
  Rig a;
  restore(a, chunk);
  a.waitForJobs();
  ASSERT_EQ(a.zones().size(), 1u) << a.plug.sampler().samplerLastError();
  EXPECT_EQ(a.plug.sampler().samplerInstrumentPath(), theirs);
}

// The sections a load lets sound (an include and an exclude mask over the
// zones' section slots) are saved from the sampler and put back in force.
TEST(SamplerState, ArticulationMasksComeBackAndDecideWhichSectionsSound) {
  constexpr int kKeyExt = 801, kSection = 808;
  Rig a;
  {
    Layer::WriteLock write(a.layer);
    a.layer.slotIncludeMask = 1u << 3;
    a.layer.slotExcludeMask = 1u << 5;
  }
  Rig b;
  restore(b, save(a.plug));
  EXPECT_EQ(b.layer.slotIncludeMask, 1u << 3);
  EXPECT_EQ(b.layer.slotExcludeMask, 1u << 5);
  b.plug.GetParam(kKeyExt)->Set(0.0); // no nearest-zone stand-in for a silenced section
  b.render.render(9600);
  auto playSection = [&](int slot) {
    b.plug.GetParam(kSection)->Set(slot);
    {
      Layer::WriteLock write(b.layer);
      b.layer.clearZones();
      const int i = b.layer.addZone(clicks(1.0f), {}, Layer::ZoneArgs{});
      Layer::Zone z = *b.layer.zoneAt(i);
      z.switchSlot = slot;
      b.layer.setZone(i, z);
    }
    return testsupport::peak(playKeys(b, {60}).left);
  };
  EXPECT_LT(playSection(2), 1e-6f) << "a section outside the include mask is silent";
  EXPECT_GT(playSection(3), 0.05f);
}

// Slices cut over a zone's own sample, with no sampler sample loaded, save
// that sample as the sampler's: both of its channels come back.
TEST(SamplerState, SlicesOverAZonesStereoSampleComeBackInStereo) {
  Rig a;
  const int i = a.layer.addZone(clicks(1.0f), clicks(0.4f), Layer::ZoneArgs{});
  ASSERT_GE(i, 0);
  a.plug.sampler().setSlices(a.layer.zoneAt(i)->block, kRate, {{0, 24000}, {24000, 48000}});
  ASSERT_TRUE(vxtest::samplerBook(a.plug).sourceLeft.empty());

  Rig b;
  restore(b, save(a.plug));
  auto& book = vxtest::samplerBook(b.plug);
  std::lock_guard<std::mutex> lock(book.nameMutex);
  EXPECT_EQ(book.sourceLeft, clicks(1.0f));
  EXPECT_EQ(book.sourceRight, clicks(0.4f));
}

// A state from before the sampler kept its sample leaves the zones alone,
// but the pads of the last sliced sample no longer stand over them: the
// slice list starts empty as at every restore.
TEST(SamplerState, AStateWithoutSamplerSectionsLeavesNoSlicesOfTheLastSound) {
  Rig a;
  a.loadSample(clicks(1.0f));
  a.sliceIntoFourPads();
  ASSERT_EQ(a.plug.sliceCount(), 4);

  restore(a, oldestChunk(a.plug));
  EXPECT_EQ(a.zones().size(), 4u) << "no sampler section: the zones stay";
  EXPECT_EQ(a.plug.sliceCount(), 0);
  EXPECT_FALSE(a.plug.sampler().sliceSource());
}

// Such a state leaves an instrument's zones playing, and with them the file
// they came from: a save still names the instrument, so the next restore
// reads it whole again rather than taking its samples for loose kit files.
TEST(SamplerState, AStateWithoutSamplerSectionsKeepsTheInstrumentThatStillPlays) {
  testsupport::TempDir dir;
  const std::string sfz = writeTwoRegionSfz(dir.path());
  Rig a;
  ASSERT_EQ(a.plug.loadSfz(sfz, true, false, false, -1, 255), 2);
  const auto before = a.zones();
  restore(a, oldestChunk(a.plug));
  a.waitForJobs();
  ASSERT_EQ(a.zones().size(), 2u) << "no sampler section: the zones stay";
  EXPECT_EQ(a.plug.sampler().samplerInstrumentPath(), sfz);

  Rig b;
  const auto zb = restoredZones(b, save(a.plug));
  EXPECT_EQ(b.plug.sampler().samplerInstrumentPath(), sfz) << "the save names the instrument";
  ASSERT_EQ(zb.size(), before.size());
  for (std::size_t i = 0; i < zb.size(); ++i) {
    EXPECT_EQ(zb[i].kitFile, 0) << i << ": a region of the instrument, no kit file";
    EXPECT_EQ(zb[i].keyLo, before[i].keyLo) << i;
    EXPECT_EQ(zb[i].keyHi, before[i].keyHi) << i;
    EXPECT_EQ(zb[i].rootKey, before[i].rootKey) << i;
  }
}

} // namespace
