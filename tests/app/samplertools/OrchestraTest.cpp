// Orchestral libraries: a folder tree made in the test scans into
// instruments and the section table by the files' names; the library loads
// in instrument mode (one section tag per instrument, lazily one at a time
// without streaming) and in seating mode (each file's own section); the
// section, articulation and streaming parameters reload on loader threads;
// a library named by a saved state comes back, giving way to a newer restore.
#include "SamplerToolsFixture.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IParam.h"
#include "io/WavWriter.h"
#include "support/TempDir.h"
#include "ui/sampler/SampleViewHost.h"

namespace {

using namespace toolstest;
namespace fs = std::filesystem;
constexpr int kSampSection = 808, kSampArticul = 809, kSampDiskStream = 1118;
constexpr int kLong = 0, kStacc = 1;

void touch(const fs::path& p, const std::string& text = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

void setParam(Corvalith& plug, int idx, double value) {
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx);
}

std::vector<Corvalith::SamplerInstrument> instruments(Corvalith& plug) {
  auto& o = vxtest::orchestra(plug);
  std::lock_guard<std::mutex> lock(o.inventoryMutex);
  return o.instruments;
}

const Corvalith::SamplerInstrument* named(const std::vector<Corvalith::SamplerInstrument>& list, const std::string& n,
                                          const std::string& folder) {
  for (const auto& i : list)
    for (const auto& p : i.paths)
      if (!p.empty() && i.name == n && fs::path(p).parent_path().filename() == folder) return &i;
  return nullptr;
}

TEST(OrchestraScan, FilesGroupIntoInstrumentsAndSeatsByTheirNames) {
  testsupport::TempDir dir;
  const fs::path root = dir.path();
  const std::string stacc = (root / "Strings/Violins_Staccato.sfz").string();
  const std::string sus = (root / "Strings/Violins_Sustain.sfz").string();
  for (const char* f : {"Strings/Violins_Staccato.sfz", "Strings/Violins_Sustain.sfz", "Brass/Violins_Sustain.sfz",
                        "Perc/pizzicato.SFZ", "Strings/Violins 1 - Staccato.sfz", "Strings/cello-ks-legato.sfz",
                        "Strings/cello-ks.sfz", "Ens/all-strings-sustain.sfz", "Ens/1st-violins-sustain.sfz",
                        "Ens/notes.txt", "Ens/take.wav", "Ens/.hidden-oboe.sfz", ".git/oboe.sfz",
                        "a/b/c/oboe-stac.sfz", "a/b/c/d/flute.sfz", "Horns/horn-stac.sf2", "Horns/horn-sec-stac.sfz",
                        "Horns/horn-normal-mod-wheel-sustain.sfz", "Horns/horn-pizz.sfz"})
    touch(root / f);
  // A link back to the library's top must not make the walk run away.
  fs::create_directory_symlink(root, root / "a/b/loop");
  fs::create_directory_symlink(root / "Horns", root / "LinkedHorns");

  Rig rig;
  Corvalith& plug = rig.plug;
  const std::uint32_t before = plug.sampler().orchestraGeneration();
  const int seats = plug.scanOrchestraLibrary(root.string().c_str());
  EXPECT_EQ(plug.sampler().orchestraGeneration(), before + 1);
  EXPECT_EQ(plug.sampler().orchestraPath(), root.string());
  const auto list = instruments(plug);

  const auto* violins = named(list, "violins", "Strings");
  ASSERT_NE(violins, nullptr);
  EXPECT_EQ(violins->paths[kLong], sus);
  EXPECT_EQ(violins->paths[kStacc], stacc);
  EXPECT_EQ(violins->artMask, 3u);
  EXPECT_NE(named(list, "violins", "Brass"), nullptr) << "the same stem in another folder is another instrument";
  const auto* pizz = named(list, "pizzicato", "Perc");
  ASSERT_NE(pizz, nullptr) << "a stem of articulation words only is filed under itself, its extension in capitals";
  EXPECT_FALSE(pizz->paths[2].empty());
  EXPECT_NE(named(list, "violins-1", "Strings"), nullptr);
  EXPECT_NE(named(list, "all-strings", "Ens"), nullptr) << "an ensemble patch is an instrument";
  EXPECT_NE(named(list, "oboe", "c"), nullptr) << "three levels down is still found";
  for (const auto& i : list) {
    EXPECT_EQ(i.name.find("cello"), std::string::npos) << "key-switch patches are left out";
    EXPECT_NE(i.name, "flute") << "four levels down is never listed";
    EXPECT_EQ(i.name.find("hidden"), std::string::npos);
    for (const auto& p : i.paths) EXPECT_TRUE(p.empty() || p.ends_with(".sfz") || p.ends_with(".SFZ") || p.ends_with(".sf2")) << p;
  }
  const auto* horn = named(list, "horn", "Horns");
  ASSERT_NE(horn, nullptr);
  EXPECT_EQ(horn->paths[kLong], (root / "Horns/horn-normal-mod-wheel-sustain.sfz").string())
      << "a later file naming sustain takes the instrument's long slot";

  // Seats: the ensemble patch takes none, the section marker wins the
  // staccato seat, and a mod-wheel sustain is not a plain sustain.
  // Strings is visited first (the last listed), so its plain sustain keeps
  // the seat that "1st-violins-sustain" would take on its own.
  EXPECT_EQ(plug.getOrchestraPath(0, kLong), sus);
  const std::string hornStacc = plug.getOrchestraPath(10, kStacc);
  EXPECT_TRUE(hornStacc.ends_with("horn-sec-stac.sfz")) << hornStacc;
  EXPECT_TRUE(plug.getOrchestraPath(10, kLong).ends_with("horn-normal-mod-wheel-sustain.sfz"));
  EXPECT_TRUE(plug.getOrchestraPath(33, 0).empty());
  EXPECT_TRUE(plug.getOrchestraPath(0, 5).empty());
  EXPECT_TRUE(plug.getOrchestraPath(-1, 0).empty());
  int filled = 0;
  for (int s = 0; s < 33; ++s)
    for (int a = 0; a < 5; ++a) {
      filled += plug.getOrchestraPath(s, a).empty() ? 0 : 1;
      EXPECT_FALSE(plug.getOrchestraPath(s, a).ends_with("all-strings-sustain.sfz"));
    }
  EXPECT_EQ(seats, filled);
  EXPECT_EQ(plug.tryGetScannedInstrumentCount(), static_cast<int>(list.size()));
  std::vector<std::string> names{"stale"};
  plug.getScannedInstrumentNames(names);
  ASSERT_EQ(names.size(), list.size());
  EXPECT_EQ(plug.tryGetInstrumentArtMask(static_cast<int>(violins - list.data())), 3u);
  EXPECT_EQ(plug.tryGetInstrumentArtMask(-1), 0u);
  EXPECT_EQ(plug.tryGetInstrumentArtMask(static_cast<int>(list.size())), 0u);

  // Bad folders change nothing.
  for (const std::string& bad : {std::string(), (root / "missing").string(), (root / "Ens/notes.txt").string()})
    EXPECT_EQ(plug.scanOrchestraLibrary(bad.c_str()), 0) << bad;
  EXPECT_EQ(plug.scanOrchestraLibrary(nullptr), 0);
  EXPECT_EQ(instruments(plug), list);
  EXPECT_EQ(plug.sampler().orchestraPath(), root.string());
}

TEST(OrchestraScan, AFoldersFilesComeBeforeItsSubfoldersWhichGoLastListedFirst) {
  testsupport::TempDir dir;
  const fs::path root = dir.path();
  for (const char* f : {"oboe.sfz", "A/flute.sfz", "B/harp.sfz", "B/C/tuba.sfz"}) touch(root / f);
  Rig rig;
  rig.plug.scanOrchestraLibrary(root.string().c_str());
  std::vector<std::string> names;
  rig.plug.getScannedInstrumentNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"oboe", "harp", "tuba", "flute"}));
}

// ---------------------------------------------------------------------------
// Loading

std::vector<float> level(float value, int frames = 24000) { return std::vector<float>(static_cast<std::size_t>(frames), value); }

void wav(const fs::path& p, float value) {
  fs::create_directories(p.parent_path());
  const auto x = level(value);
  ASSERT_TRUE(vxwav::writeRange(p.string(), x, {}, 0, static_cast<long long>(x.size()), kRate, 32, false));
}

// Four instruments: violins (long and staccato), trumpet (long only), oboe
// (long) and timpani (roll), each file one constant level over the keyboard.
struct Library {
  testsupport::TempDir dir;
  fs::path root{dir.path()};
  Library() {
    auto file = [&](const char* sfz, const char* sample, float value) {
      wav(root / fs::path(sfz).parent_path() / sample, value);
      touch(root / sfz, std::string("<region> sample=") + sample + " lokey=0 hikey=127 pitch_keycenter=60\n");
    };
    file("Strings/1st-violins-sustain.sfz", "vs.wav", 0.1f);
    file("Strings/1st-violins-staccato.sfz", "vst.wav", 0.2f);
    file("Brass/trumpet-sustain.sfz", "tr.wav", 0.3f);
    file("Wind/oboe-staccato.sfz", "ob.wav", 0.4f);
    file("Perc/timpani-roll.sfz", "ti.wav", 0.5f);
  }
  std::string path() const { return root.string(); }
  int indexOf(Corvalith& plug, const std::string& name) const {
    std::vector<std::string> names;
    plug.getScannedInstrumentNames(names);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
};

std::set<int> sectionsOf(const std::vector<Layer::Zone>& zones) {
  std::set<int> s;
  for (const auto& z : zones) s.insert(z.switchSlot);
  return s;
}

// The left channel's peak over a note 60 at full velocity held 0.1 s, then
// a second of release.
float notePeak(Rig& rig) {
  const std::int64_t at = rig.render.position();
  rig.render.noteOn(at, 60, 127);
  rig.render.noteOff(at + 4800, 60);
  const auto out = rig.render.render(9600);
  float peak = 0.0f;
  for (float v : out.left) peak = std::max(peak, std::abs(v));
  rig.render.render(48000);
  return peak;
}

// Idle ticks until the instrument's loaders are done.
void idleUntilDone(Rig& rig) {
  rig.render.render(128);
  rig.plug.OnIdle();
  rig.waitForJobs();
  rig.plug.OnIdle();
}

TEST(OrchestraLoad, InstrumentModeTagsEachInstrumentAndTheSectionParameterChoosesWhichSounds) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 1.0);
  ASSERT_GT(plug.scanOrchestraLibrary(lib.path().c_str()), 0);
  const int n = plug.tryGetScannedInstrumentCount();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(plug.loadAllInstruments(~0u, -2), n) << "streaming on: every instrument";
  const auto zones = rig.zones();
  ASSERT_EQ(zones.size(), 5u);
  EXPECT_EQ(sectionsOf(zones), (std::set<int>{0, 1, 2, 3}));
  const int violins = lib.indexOf(plug, "1st-violins"), trumpet = lib.indexOf(plug, "trumpet");
  for (const auto& z : zones) {
    if (z.switchSlot == violins) {
      EXPECT_TRUE(z.artMask == 1u || z.artMask == 2u) << "one bit per file of two";
    }
    if (z.switchSlot == trumpet) {
      EXPECT_EQ(z.artMask, 255u) << "a single file sounds under every articulation";
    }
  }
  EXPECT_TRUE(vxtest::orchestra(plug).instrumentMode.load());
  EXPECT_FALSE(vxtest::orchestra(plug).lazyMode.load());
  EXPECT_EQ(rig.layer.progressTotal.load(), 0);
  EXPECT_EQ(rig.layer.progressDone.load(), 0);

  // The section parameter picks the instrument that sounds, end to end.
  auto peakOf = [&](int section, int articulation) {
    setParam(plug, kSampSection, section);
    setParam(plug, kSampArticul, articulation);
    rig.render.render(4800);
    return notePeak(rig);
  };
  const float trumpetPeak = peakOf(trumpet, kLong);
  const float violinLong = peakOf(violins, kLong), violinStacc = peakOf(violins, kStacc);
  EXPECT_GT(trumpetPeak, 0.0f);
  EXPECT_NEAR(violinLong / trumpetPeak, 1.0f / 3.0f, 0.05f);
  EXPECT_GT(violinStacc, violinLong * 1.5f) << "the staccato file sounds under its own articulation";
}

TEST(OrchestraLoad, WithoutStreamingOnlyTheChosenInstrumentLoadsAndTheWatcherLoadsTheNext) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 0.0);
  plug.scanOrchestraLibrary(lib.path().c_str());
  const int trumpet = lib.indexOf(plug, "trumpet"), oboe = lib.indexOf(plug, "oboe");
  plug.GetParam(kSampSection)->Set(trumpet);
  EXPECT_EQ(plug.loadAllInstruments(~0u, -2), 4) << "a single choice answers the list's size";
  EXPECT_EQ(sectionsOf(rig.zones()), (std::set<int>{trumpet}));
  EXPECT_TRUE(vxtest::orchestra(plug).lazyMode.load());
  EXPECT_EQ(vxtest::orchestra(plug).lazyIndex.load(), trumpet);

  // Moved away and back within one tick: nothing to load.
  setParam(plug, kSampSection, oboe);
  setParam(plug, kSampSection, trumpet);
  plug.OnIdle();
  EXPECT_EQ(plug.loadersInFlight().load(), 0);
  // Another instrument: the watcher replaces the sampler with it.
  setParam(plug, kSampSection, oboe);
  idleUntilDone(rig);
  EXPECT_EQ(sectionsOf(rig.zones()), (std::set<int>{oboe}));
  EXPECT_EQ(vxtest::orchestra(plug).lazyIndex.load(), oboe);
  EXPECT_FALSE(vxtest::orchestra(plug).busy.load());
}

TEST(OrchestraLoad, AStaleTicketOrAFirstFileThatFailsLeavesTheRightContent) {
  Library lib;
  // The first file of the run (the last-listed folder's) cannot be read.
  fs::remove(lib.root / "Wind/ob.wav");
  Rig rig;
  Corvalith& plug = rig.plug;
  rig.loadSample(ramp(500));
  plug.scanOrchestraLibrary(lib.path().c_str());
  const std::uint32_t stale = plug.loaders().generation() + 1;
  EXPECT_EQ(plug.loadAllInstruments(stale, -1), 0) << "a newer restore stops the run before its first file";
  ASSERT_EQ(rig.zones().size(), 1u);
  EXPECT_EQ(rig.zones()[0].block->frames(), 500);
  plug.loadAllInstruments(~0u, -1);
  const auto zones = rig.zones();
  EXPECT_EQ(zones.size(), 4u) << "the next file that loads replaces the old content";
  for (const auto& z : zones) EXPECT_GE(z.switchSlot, 0);
}

// The library scanned into seats only: the page's clear empties the
// instrument list, so sections play one by one.
void scanSeatsOnly(Corvalith& plug, const Library& lib) {
  plug.scanOrchestraLibrary(lib.path().c_str());
  std::lock_guard<std::mutex> lock(vxtest::orchestra(plug).inventoryMutex);
  vxtest::orchestra(plug).instruments.clear();
}

TEST(OrchestraLoad, SeatingModeTagsZonesByTheirFilesAndTheParametersReloadOnLoaderThreads) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  scanSeatsOnly(plug, lib);
  plug.loadAllSectionsForArticulation(kStacc, ~0u);
  EXPECT_EQ(rig.layer.progressTotal.load(), 0) << "a completed run leaves no count";
  EXPECT_EQ(rig.layer.progressDone.load(), 0);
  auto zones = rig.zones();
  ASSERT_EQ(zones.size(), 2u);
  for (const auto& z : zones) {
    EXPECT_EQ(z.artMask, 1u << kStacc);
    EXPECT_TRUE(z.switchSlot == 0 || z.switchSlot == 7) << z.switchSlot;
  }
  plug.loadAllSectionsForArticulation(5, ~0u);
  EXPECT_EQ(rig.zones().size(), 2u) << "an articulation outside the table touches nothing";

  // "Samp Articul" to Long: every section of it, then the loaded flags.
  setParam(plug, kSampArticul, kLong);
  idleUntilDone(rig);
  EXPECT_EQ(vxtest::orchestra(plug).sectionArticulation.load(), kLong);
  EXPECT_TRUE(vxtest::orchestra(plug).sectionLoaded[0].load());
  EXPECT_TRUE(vxtest::orchestra(plug).sectionLoaded[11].load());
  EXPECT_FALSE(vxtest::orchestra(plug).sectionLoaded[7].load());
  EXPECT_EQ(sectionsOf(rig.zones()), (std::set<int>{0, 11}));
  EXPECT_GT(vxtest::orchestra(plug).sectionCount.load(), 0) << "the seating keeps the library in use";

  // A seat already loaded for this articulation starts nothing; another
  // articulation's seat starts over with that file.
  setParam(plug, kSampSection, 0);
  EXPECT_EQ(vxtest::orchestra(plug).sectionRequest.load(), -1);
  setParam(plug, kSampArticul, 3);
  vxtest::orchestra(plug).articulationRequest.store(-1);
  setParam(plug, kSampSection, 14);
  idleUntilDone(rig);
  EXPECT_EQ(vxtest::orchestra(plug).sectionArticulation.load(), 3);
  EXPECT_TRUE(vxtest::orchestra(plug).sectionLoaded[14].load());
  EXPECT_FALSE(vxtest::orchestra(plug).sectionLoaded[0].load());
  EXPECT_EQ(rig.zones().size(), 1u);
  EXPECT_GT(vxtest::orchestra(plug).sectionCount.load(), 0);

  // A plain instrument load leaves the library.
  ASSERT_GT(plug.loadSfz((lib.root / "Brass/trumpet-sustain.sfz").string(), true, false, false, -1, 255), 0);
  EXPECT_EQ(vxtest::orchestra(plug).sectionCount.load(), 0);
  EXPECT_TRUE(plug.sampler().orchestraPath().empty());
  EXPECT_EQ(plug.tryGetScannedInstrumentCount(), 1);
  EXPECT_EQ(plug.tryGetInstrumentArtMask(0), 1u) << "the articulation cards offer its one articulation";
}

// The first seat is a seat like the others: clicked under an articulation
// other than the loaded one, its file of that articulation replaces the rest.
TEST(OrchestraLoad, AClickOnTheFirstSeatLoadsItsFileOfTheChosenArticulation) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  scanSeatsOnly(plug, lib);
  setParam(plug, kSampArticul, kLong);
  idleUntilDone(rig);
  ASSERT_EQ(vxtest::orchestra(plug).sectionArticulation.load(), kLong);
  setParam(plug, kSampArticul, kStacc);
  vxtest::orchestra(plug).articulationRequest.store(-1);
  setParam(plug, kSampSection, 0);
  idleUntilDone(rig);
  EXPECT_EQ(vxtest::orchestra(plug).sectionArticulation.load(), kStacc);
  EXPECT_TRUE(vxtest::orchestra(plug).sectionLoaded[0].load());
  const auto zones = rig.zones();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(fs::path(zones[0].sourcePath).filename(), "vst.wav") << "the staccato file of the first seat";
  EXPECT_EQ(zones[0].artMask, 255u) << "a seat's file sounds whatever the articulation";
}

// A seating brought back beside its scanned instruments: a section whose
// instrument lacks the articulation moves the cards to one it has, and that
// move is no request of its own: the seats that play stay loaded.
TEST(OrchestraLoad, AnArticulationTakenForAnInstrumentReloadsNoSeats) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  plug.scanOrchestraLibrary(lib.path().c_str());
  plug.loadAllSectionsForArticulation(kStacc, ~0u);
  vxtest::orchestra(plug).sectionArticulation.store(kStacc);
  setParam(plug, kSampArticul, kStacc);
  ASSERT_EQ(sectionsOf(rig.zones()), (std::set<int>{0, 7}));
  setParam(plug, kSampSection, lib.indexOf(plug, "trumpet"));
  idleUntilDone(rig);
  idleUntilDone(rig);
  EXPECT_EQ(static_cast<int>(plug.GetParam(kSampArticul)->Value()), kLong);
  EXPECT_EQ(sectionsOf(rig.zones()), (std::set<int>{0, 7})) << "the staccato seats still play";
  EXPECT_EQ(vxtest::orchestra(plug).sectionArticulation.load(), kStacc);
}

// However many seats an articulation fills, the seating run hands the
// loading card back to the file loaders: the next instrument load counts its
// own pieces and sets the card's counts back to 0 when it is done.
TEST(OrchestraLoad, ASeatingRunOfAnyFillLeavesTheNextLoadCountingItsOwnProgress) {
  constexpr int kRoll = 3, kUnplayed = 4;
  for (const auto& [articulation, seats] : {std::pair{kStacc, 2}, std::pair{kRoll, 1}, std::pair{kUnplayed, 0}}) {
    Library lib;
    Rig rig;
    Corvalith& plug = rig.plug;
    scanSeatsOnly(plug, lib);
    plug.loadAllSectionsForArticulation(articulation, ~0u);
    EXPECT_EQ(rig.zones().size() > 0, seats > 0) << seats << " seats";
    EXPECT_FALSE(vxtest::orchestra(plug).batchProgress.load()) << seats << " seats";
    // Counts a load before it left behind: a counting load overwrites them.
    rig.layer.progressTotal.store(5);
    rig.layer.progressDone.store(3);
    ASSERT_GT(plug.loadSfz((lib.root / "Brass/trumpet-sustain.sfz").string(), true, false, false, -1, 255), 0);
    EXPECT_EQ(rig.layer.progressTotal.load(), 0) << seats << " seats";
    EXPECT_EQ(rig.layer.progressDone.load(), 0) << seats << " seats";
  }
}

// A library scanned for a seating run (seats only) or an instrument run, and
// that run: every staccato seat, or every instrument.
void scanFor(Corvalith& plug, const Library& lib, bool seating) {
  if (seating)
    scanSeatsOnly(plug, lib);
  else
    plug.scanOrchestraLibrary(lib.path().c_str());
}
void runLibrary(Corvalith& plug, bool seating, std::uint32_t ticket) {
  if (seating)
    plug.loadAllSectionsForArticulation(kStacc, ticket);
  else
    plug.loadAllInstruments(ticket, -1);
}

// A library run that a newer restore stops leaves its file count behind only
// until the next load counts: once that load is done, a later loading card
// (any writer holding the sampler) shows the plain sweep, not the old count.
TEST(OrchestraLoad, ACountAStoppedRunLeftGoesWithTheNextLoad) {
  struct Case {
    const char* run;
    bool seating;
    int files;
  };
  for (const Case& c : {Case{"instruments", false, 5}, Case{"seating", true, 2}}) {
    Library lib;
    Rig rig;
    Corvalith& plug = rig.plug;
    scanFor(plug, lib, c.seating);
    const std::uint32_t stale = plug.loaders().generation() + 1;
    runLibrary(plug, c.seating, stale);
    ASSERT_TRUE(rig.zones().empty()) << c.run;
    const auto card = vxsview::makeHost(plug);
    int done = -1, total = -1;
    card->loadProgress(done, total);
    EXPECT_EQ(total, c.files) << c.run << ": the stopped run's files stay until a load counts";
    EXPECT_EQ(done, 0) << c.run;
    ASSERT_GT(plug.loadSfz((lib.root / "Brass/trumpet-sustain.sfz").string(), true, false, false, -1, 255), 0);
    Layer::WriteLock write(rig.layer);
    ASSERT_TRUE(card->loading());
    card->loadProgress(done, total);
    EXPECT_EQ(total, 0) << c.run;
    EXPECT_EQ(done, 0) << c.run;
  }
}

// The loading card during a library run: instrument mode counts every file,
// read or not; seating mode counts the seats that loaded.
const vxsview::Host* gCard = nullptr;
std::vector<std::pair<int, int>> gCounts;

TEST(OrchestraLoad, TheCardCountsALibraryRunFileByFile) {
  struct Case {
    const char* run;
    bool seating;
    std::vector<std::pair<int, int>> counts; // (done, total) after each file
  };
  const Case cases[] = {{"instruments", false, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
                        {"seating", true, {{1, 2}, {1, 2}}}};
  struct Unhook {
    ~Unhook() {
      vxapp::SamplerDesk::orchestraFileProbe_ = nullptr;
      gCard = nullptr;
    }
  } unhook;
  for (const Case& c : cases) {
    Library lib;
    fs::remove(lib.root / "Wind/ob.wav"); // the oboe's file, of either articulation run, cannot be read
    Rig rig;
    Corvalith& plug = rig.plug;
    scanFor(plug, lib, c.seating);
    const auto card = vxsview::makeHost(plug);
    gCard = card.get();
    gCounts.clear();
    vxapp::SamplerDesk::orchestraFileProbe_ = [] {
      int done = 0, total = 0;
      gCard->loadProgress(done, total);
      gCounts.emplace_back(done, total);
    };
    runLibrary(plug, c.seating, ~0u);
    EXPECT_EQ(gCounts, c.counts) << c.run;
    vxapp::SamplerDesk::orchestraFileProbe_ = nullptr;
  }
}

// An instrument chosen without the chosen articulation: "Samp Articul" moves
// to the lowest articulation it has, an instrument of one file included, and
// also while a load holds the list, so the cards never name an articulation
// the instrument lacks.
TEST(OrchestraLoad, AnInstrumentWithoutTheChosenArticulationTakesItsLowest) {
  constexpr int kRoll = 3;
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 1.0);
  plug.scanOrchestraLibrary(lib.path().c_str());
  ASSERT_EQ(plug.loadAllInstruments(~0u, -2), 4);
  struct Case {
    const char* instrument;
    int chosen, expected;
    bool whileLoading;
  };
  for (const Case& c : {Case{"trumpet", kStacc, kLong, false}, Case{"oboe", kLong, kStacc, false},
                        Case{"timpani-roll", kLong, kRoll, false}, Case{"1st-violins", kStacc, kStacc, false},
                        Case{"1st-violins", kRoll, kLong, true}}) {
    setParam(plug, kSampArticul, c.chosen);
    vxtest::orchestra(plug).busy.store(c.whileLoading);
    setParam(plug, kSampSection, lib.indexOf(plug, c.instrument));
    vxtest::orchestra(plug).busy.store(false);
    plug.OnIdle();
    EXPECT_EQ(static_cast<int>(plug.GetParam(kSampArticul)->Value()), c.expected) << c.instrument;
  }
}

// A minimal little-endian EXS24 instrument: one zone over every key playing one sample file.
void writeExs(const fs::path& p, const std::string& sampleName) {
  std::string out;
  auto chunk = [&out](char kind, const std::string& data) {
    std::string h(84, '\0');
    h[0] = h[1] = 1;
    h[3] = kind;
    for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(4 + i)] = static_cast<char>(data.size() >> (8 * i));
    out += h + data;
  };
  std::string zone(96, '\0'), sample(592, '\0');
  zone[1] = 60;
  zone[7] = 127;
  sample.replace(336, sampleName.size(), sampleName);
  chunk(1, zone);
  chunk(3, sample);
  std::ofstream(p, std::ios::binary) << out;
}

// An EXS24 or .dspreset instrument loaded over a library ends its use too:
// switching DISK/RAM afterwards reads that instrument again, not the library.
TEST(OrchestraLoad, EveryKindOfInstrumentFileLeavesTheLibrary) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  wav(lib.root / "Keys/k.wav", 0.6f);
  writeExs(lib.root / "Keys/Keys.exs", "k.wav");
  touch(lib.root / "Keys/Keys.dspreset", "<DecentSampler><groups><group><sample path='k.wav'/></group></groups></DecentSampler>");
  setParam(plug, kSampDiskStream, 1.0);
  for (const char* name : {"Keys/Keys.exs", "Keys/Keys.dspreset"}) {
    const std::string file = (lib.root / name).string();
    ASSERT_GT(plug.scanOrchestraLibrary(lib.path().c_str()), 0) << name;
    plug.loadAllInstruments(~0u, -1);
    ASSERT_GT(rig.zones().size(), 1u) << name;
    ASSERT_EQ(file.ends_with(".exs") ? plug.loadExs(file) : plug.loadDspreset(file, true), 1) << name;
    EXPECT_EQ(vxtest::orchestra(plug).sectionCount.load(), 0) << name;
    EXPECT_TRUE(plug.sampler().orchestraPath().empty()) << name;
    EXPECT_EQ(plug.tryGetScannedInstrumentCount(), 1) << name;
    const double stream = plug.GetParam(kSampDiskStream)->Value();
    setParam(plug, kSampDiskStream, 1.0 - stream);
    idleUntilDone(rig);
    setParam(plug, kSampDiskStream, stream);
    idleUntilDone(rig);
    EXPECT_EQ(plug.sampler().samplerInstrumentPath(), file) << name;
    const auto zones = rig.zones();
    ASSERT_EQ(zones.size(), 1u) << name;
    ASSERT_TRUE(zones[0].block && !zones[0].block->left.empty()) << name;
    EXPECT_FLOAT_EQ(zones[0].block->left[100], 0.6f) << name << ": the instrument's own sample plays";
  }
}

TEST(OrchestraLoad, StreamingSwitchedBackBeforeTheIdleTickReloadsNothing) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 1.0);
  plug.scanOrchestraLibrary(lib.path().c_str());
  plug.loadAllInstruments(~0u, -1);
  const int sets = rig.layer.zoneSetGeneration.load();
  setParam(plug, kSampDiskStream, 0.0);
  setParam(plug, kSampDiskStream, 1.0);
  idleUntilDone(rig);
  EXPECT_EQ(rig.layer.zoneSetGeneration.load(), sets);
  // Switched off for real: the library is read again under the new rule.
  setParam(plug, kSampSection, 0);
  setParam(plug, kSampDiskStream, 0.0);
  idleUntilDone(rig);
  EXPECT_GT(rig.layer.zoneSetGeneration.load(), sets);
  EXPECT_EQ(sectionsOf(rig.zones()), (std::set<int>{0})) << "without streaming only the chosen instrument";
}

TEST(OrchestraLoad, WithoutALibraryTheStreamingAndGranularSwitchesReadTheInstrumentAgain) {
  constexpr int kSampGranularOsc = 1119;
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  const std::string file = (lib.root / "Brass/trumpet-sustain.sfz").string();
  setParam(plug, kSampDiskStream, 1.0);
  ASSERT_EQ(plug.loadSfz(file, true, false, false, -1, 255), 1);
  int sets = rig.layer.zoneSetGeneration.load();
  // Granular playback needs the samples in memory: the file is read again.
  setParam(plug, kSampGranularOsc, 1.0);
  idleUntilDone(rig);
  EXPECT_GT(rig.layer.zoneSetGeneration.load(), sets);
  EXPECT_EQ(plug.sampler().samplerInstrumentPath(), file);
  ASSERT_EQ(rig.zones().size(), 1u);
  sets = rig.layer.zoneSetGeneration.load();
  setParam(plug, kSampDiskStream, 0.0);
  idleUntilDone(rig);
  EXPECT_GT(rig.layer.zoneSetGeneration.load(), sets) << "streaming switched: the instrument again";
  // Without streaming the granular switch only records its state.
  sets = rig.layer.zoneSetGeneration.load();
  setParam(plug, kSampGranularOsc, 0.0);
  idleUntilDone(rig);
  EXPECT_EQ(rig.layer.zoneSetGeneration.load(), sets);
}

TEST(OrchestraLoad, GranularSwitchedBackBeforeTheIdleTickReloadsNothing) {
  constexpr int kSampGranularOsc = 1119;
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 1.0);
  ASSERT_EQ(plug.loadSfz((lib.root / "Brass/trumpet-sustain.sfz").string(), true, false, false, -1, 255), 1);
  // The switch moved several times between two idle ticks, from where the
  // last reload left it: only a different end state reads the file again
  // (a reload throws away the user's edits of the zones).
  struct Case {
    std::vector<double> moves;
    bool reloads;
  };
  const Case cases[] = {
      {{1.0, 0.0}, false},
      {{1.0, 0.0, 1.0}, true},
      {{0.0, 1.0}, false},
      {{0.0, 1.0, 0.0}, true},
  };
  for (const Case& c : cases) {
    const int sets = rig.layer.zoneSetGeneration.load();
    for (double v : c.moves) setParam(plug, kSampGranularOsc, v);
    idleUntilDone(rig);
    EXPECT_EQ(rig.layer.zoneSetGeneration.load() != sets, c.reloads) << testing::PrintToString(c.moves);
    EXPECT_EQ(rig.zones().size(), 1u);
  }
}

TEST(OrchestraLoad, ALibraryNamedByAStateComesBackAndGivesWayToANewerRestore) {
  Library lib;
  Rig a;
  setParam(a.plug, kSampDiskStream, 1.0);
  a.plug.sampler().requestOrchestraLoad(lib.path());
  a.waitForJobs();
  ASSERT_EQ(a.zones().size(), 5u);
  const Bytes chunk = save(a.plug);

  Rig b;
  Bytes whileLoading;
  {
    // Holding the layer keeps the reload from installing its zones until the
    // save is done (the lock nests on this thread).
    Layer::WriteLock hold(b.layer);
    restore(b, chunk);
    EXPECT_EQ(b.plug.sampler().orchestraPath(), lib.path()) << "the folder is kept for a save while it loads";
    whileLoading = save(b.plug);
  }
  b.waitForJobs();
  EXPECT_EQ(b.zones().size(), 5u);
  EXPECT_EQ(sectionsOf(b.zones()), sectionsOf(a.zones()));
  EXPECT_TRUE(vxtest::orchestra(b.plug).instrumentMode.load());
  EXPECT_EQ(save(b.plug), chunk);
  // How far the reload had got decides the bytes of a save taken meanwhile,
  // not what it brings back: the same library, whole, and the same chunk.
  Rig again;
  restore(again, whileLoading);
  again.waitForJobs();
  EXPECT_EQ(sectionsOf(again.zones()), sectionsOf(a.zones())) << "a save while it loads keeps the library";
  EXPECT_EQ(save(again.plug), chunk);

  // Seating mode comes back in its articulation.
  Rig s;
  s.plug.scanOrchestraLibrary(lib.path().c_str());
  {
    std::lock_guard<std::mutex> lock(vxtest::orchestra(s.plug).inventoryMutex);
    vxtest::orchestra(s.plug).instruments.clear();
  }
  setParam(s.plug, kSampArticul, 3);
  idleUntilDone(s);
  ASSERT_EQ(s.zones().size(), 1u);
  Rig t;
  restore(t, save(s.plug));
  t.waitForJobs();
  ASSERT_EQ(t.zones().size(), 1u);
  EXPECT_EQ(t.zones()[0].switchSlot, 14);
  EXPECT_EQ(vxtest::orchestra(t.plug).sectionArticulation.load(), 3);

  // A restore that follows at once wins.
  Rig c;
  restoreThenANewerOne(c, chunk);
  ASSERT_EQ(c.zones().size(), 1u);
  EXPECT_EQ(c.zones()[0].block->frames(), 700);
  EXPECT_TRUE(c.plug.sampler().orchestraPath().empty());
}

// Slicing a library's sample leaves the library: the slices are what the
// state keeps and what a restore plays, not the library loaded again.
TEST(OrchestraLoad, SlicingALibrarysSampleLeavesTheLibrary) {
  Library lib;
  Rig a;
  a.plug.sampler().requestOrchestraLoad(lib.path());
  a.waitForJobs();
  ASSERT_EQ(a.zones().size(), 5u);
  a.plug.sampler().takeNameChanged();
  ASSERT_EQ(a.plug.startSliceJob(-4.0f, 50.0f), 1);
  a.waitForJobs();
  EXPECT_TRUE(a.plug.sampler().takeNameChanged()) << "the page's name line is told to refresh";
  a.plug.OnIdle();
  ASSERT_EQ(a.plug.sliceCount(), 4);
  const auto sliced = a.zones();
  ASSERT_EQ(sliced.size(), 4u);
  EXPECT_TRUE(a.plug.sampler().orchestraPath().empty());

  Rig b;
  restore(b, save(a.plug));
  b.waitForJobs();
  b.plug.OnIdle();
  EXPECT_TRUE(b.plug.sampler().orchestraPath().empty());
  const auto back = b.zones();
  ASSERT_EQ(back.size(), sliced.size()) << "the slices come back, not the library's five zones";
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].keyLo, sliced[i].keyLo);
    EXPECT_EQ(back[i].startFrame, sliced[i].startFrame);
    EXPECT_EQ(back[i].endFrame, sliced[i].endFrame);
  }
}

} // namespace

// Samples dropped on the sample view over a library that loads its
// instruments one at a time stay what plays: the library's watcher does not
// load the chosen instrument over them at the next idle tick.
// The page's CLEAR over a library that loads its instruments one at a time
// leaves the sampler silent: the watcher does not load the chosen instrument
// back at the next idle tick, nor another one chosen afterwards; the seats
// stay as the library named them.
TEST(OrchestraLoad, ClearingTheSamplerOverALazyLibraryLeavesItSilent) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  setParam(plug, kSampDiskStream, 0.0);
  ASSERT_GT(plug.scanOrchestraLibrary(lib.path().c_str()), 0);
  const int trumpet = lib.indexOf(plug, "trumpet"), oboe = lib.indexOf(plug, "oboe");
  setParam(plug, kSampSection, trumpet);
  plug.loadAllInstruments(~0u, -2);
  ASSERT_TRUE(vxtest::orchestra(plug).lazyMode.load());
  const int seats = vxtest::orchestra(plug).sectionCount.load();
  const std::uint32_t generation = plug.sampler().orchestraGeneration();
  ASSERT_GT(notePeak(rig), 0.0f);

  ASSERT_TRUE(plug.sampler().clearSampler());
  idleUntilDone(rig);
  idleUntilDone(rig);
  EXPECT_TRUE(rig.zones().empty());
  EXPECT_EQ(notePeak(rig), 0.0f) << "a cleared sampler plays nothing";
  EXPECT_FALSE(vxtest::orchestra(plug).lazyMode.load());
  EXPECT_EQ(plug.tryGetScannedInstrumentCount(), 0);
  EXPECT_GT(plug.sampler().orchestraGeneration(), generation);
  EXPECT_EQ(vxtest::orchestra(plug).sectionCount.load(), seats);
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "(no sample)");
  setParam(plug, kSampSection, oboe);
  idleUntilDone(rig);
  EXPECT_TRUE(rig.zones().empty()) << "nor does choosing another instrument load one";
}

TEST(OrchestraLoad, LooseSamplesDroppedOverALazyLibraryStayWhatPlays) {
  Library lib;
  Rig rig;
  Corvalith& plug = rig.plug;
  wav(lib.root / "Keys/k.wav", 0.6f);
  wav(lib.root / "Keys/k2.wav", 0.6f);
  setParam(plug, kSampDiskStream, 0.0);
  for (const int files : {1, 2}) {
    ASSERT_GT(plug.scanOrchestraLibrary(lib.path().c_str()), 0);
    plug.GetParam(kSampSection)->Set(lib.indexOf(plug, "trumpet"));
    plug.loadAllInstruments(~0u, -2);
    ASSERT_TRUE(vxtest::orchestra(plug).lazyMode.load()) << files;
    const std::string one = (lib.root / "Keys/k.wav").string(), two = (lib.root / "Keys/k2.wav").string();
    ASSERT_TRUE(files == 1 ? plug.sampler().dropFile(one, false, false) : plug.sampler().dropFiles({one, two})) << files;
    idleUntilDone(rig);
    idleUntilDone(rig);
    const auto zones = rig.zones();
    ASSERT_EQ(static_cast<int>(zones.size()), files);
    for (const auto& z : zones) EXPECT_FLOAT_EQ(z.block->left[100], 0.6f) << files << ": the dropped sample plays";
    EXPECT_FALSE(vxtest::orchestra(plug).lazyMode.load()) << files;
    EXPECT_FALSE(vxtest::orchestra(plug).instrumentMode.load()) << files << ": no library is in use";
    EXPECT_EQ(vxtest::orchestra(plug).sectionCount.load(), 0) << files;
    EXPECT_EQ(plug.tryGetScannedInstrumentCount(), 0) << files;
  }
}


// A sampler cleared after a library loaded is saved empty: the session
// reopens with nothing in the sampler, not the library loaded again, in
// either of the modes the library loaded in.
TEST(OrchestraLoad, ALibraryClearedBeforeASaveStaysClearedOnRestore) {
  Library lib;
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "every instrument" : "one articulation of each seat");
    Rig a;
    if (whole) {
      a.plug.sampler().requestOrchestraLoad(lib.path());
      a.waitForJobs();
    } else {
      a.plug.scanOrchestraLibrary(lib.path().c_str());
      {
        std::lock_guard<std::mutex> lock(vxtest::orchestra(a.plug).inventoryMutex);
        vxtest::orchestra(a.plug).instruments.clear();
      }
      setParam(a.plug, kSampArticul, 3);
      idleUntilDone(a);
    }
    ASSERT_FALSE(a.zones().empty());
    ASSERT_TRUE(a.plug.sampler().clearSampler());
    idleUntilDone(a);
    ASSERT_TRUE(a.zones().empty());
    EXPECT_EQ(a.plug.sampler().instrumentLabel(), "(no sample)") << "the name line names no seat's file";

    Rig b;
    restore(b, save(a.plug));
    b.waitForJobs();
    idleUntilDone(b);
    EXPECT_TRUE(b.zones().empty()) << "the restore brought back " << b.zones().size() << " zones";
    EXPECT_EQ(notePeak(b), 0.0f);
  }
}
