// The wavetable browser: its cells and categories, layout edges, hit tests,
// wheel, favourites file, the thumbnail worker, and, in the real editor,
// opening from a wave display, committing with the source rule and the
// library rescan kept on its worker.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <thread>
#include <typeinfo>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "app/WaveLibrary.h"
#include "app/WtEditorPart.h"
#include "engine/library/WavetableBank.h"
#include "engine/osc/Wavetable.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"
#include "support/TempDir.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "wavetable/WtFiles.h"

using namespace iplug::igraphics;
namespace fs = std::filesystem;

namespace {

using vxapp::WaveEntry;

// 80 entries named "W<i>", categories from the index, two with a text of their own,
// one without a name and one whose file vanished.
std::vector<WaveEntry> Entries(int n = 80) {
  std::vector<WaveEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({i, "W" + std::to_string(i), "", "k" + std::to_string(i), false});
  out[5].category = "MINE";
  out[40].category = "MINE";
  out[7].name.clear();
  out[9].missing = true;
  return out;
}

struct Browser : ::testing::Test {
  testsupport::TempDir docs;
  testsupport::ScopedEnv env{"XDG_DOCUMENTS_DIR", docs.path().c_str()};
  VXWaveBrowser b{IRECT(0, 0, 1590, 906)};
  void SetUp() override {
    vxprefs::reopenStore();
    b.RebuildCellsFrom(Entries());
  }
  void TearDown() override { vxprefs::reopenStore(); }
  void Layout(const IRECT& anchor, int category) {
    b.anchor = anchor;
    b.curCat = category;
    b.open = true;
    b.updatePanelH_();
    b.RelayoutVisible();
  }
  int Category(const std::string& name) const {
    for (std::size_t i = 0; i < b.categories.size(); ++i)
      if (b.categories[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::string FavFile() const { return docs.path() + "/Corvalith/" + VXWaveBrowser::kFavFile; }
};

TEST_F(Browser, CellsSkipTheEditorSlotMissingAndNamelessEntriesAndCategoriesKeepFirstOrder) {
  for (const auto& c : b.cells) {
    EXPECT_NE(c.shape, 22);
    EXPECT_NE(c.shape, 7);
    EXPECT_NE(c.shape, 9);
  }
  EXPECT_EQ(b.cells.size(), 80u - 3u);
  EXPECT_EQ(b.categories, (std::vector<std::string>{"All", "Favorites", "STANDARD", "MINE", "SIGNATURE", "CINEMATIC",
                                                    "ORCHESTRA", "USER", "GRANULAR"}));
  EXPECT_STREQ(VXWaveBrowser::defaultCategory(70), "USER");
  EXPECT_STREQ(VXWaveBrowser::defaultCategory(66), "SIGNATURE");
  EXPECT_STREQ(VXWaveBrowser::defaultCategory(69), "STANDARD");
  EXPECT_STREQ(VXWaveBrowser::defaultCategory(77), "USER");
  // Its own text decides the category; the number (the colour) stays the index's.
  EXPECT_EQ(b.countIn_(Category("MINE")), 2);
  EXPECT_EQ(b.cells[5].catNum, 1);
}

TEST_F(Browser, LayoutEdgesAndTheCellSize) {
  Layout(IRECT(20, 120, 320, 212), 0);
  const IRECT cat = b.catCardRect(), grid = b.gridCardRect();
  EXPECT_FLOAT_EQ(cat.T, 212.0f);
  EXPECT_FLOAT_EQ(cat.L, 20.0f);
  EXPECT_FLOAT_EQ(cat.R, 210.0f);
  EXPECT_FLOAT_EQ(grid.L, cat.R);
  EXPECT_FLOAT_EQ(grid.R, 660.0f);
  const IRECT& c0 = b.cells[static_cast<std::size_t>(b.visible[0])].rect;
  const IRECT& c3 = b.cells[static_cast<std::size_t>(b.visible[3])].rect;
  EXPECT_FLOAT_EQ(c0.W(), 196.0f);
  EXPECT_NEAR(c0.H(), 129.36f, 1e-3f);
  EXPECT_FLOAT_EQ(c0.L, 20.0f + 208.0f);
  EXPECT_FLOAT_EQ(c3.L, 20.0f + 208.0f + 196.0f + 8.0f);
  EXPECT_NEAR(c3.T, 212.0f + 18.0f + 129.36f + 8.0f, 1e-3f);
  // Near the bottom edge the panel opens above the anchor; near the right it ends at the edge.
  Layout(IRECT(1400, 800, 1500, 880), 0);
  EXPECT_FLOAT_EQ(b.catCardRect().T, 800.0f - b.panelH);
  EXPECT_FLOAT_EQ(b.gridCardRect().R, 1590.0f);
  EXPECT_FLOAT_EQ(b.catCardRect().L, 1590.0f - 640.0f);
  // An editor narrower than 640: the panel is the editor's width and cells (W - 248) / 2 wide.
  VXWaveBrowser narrow(IRECT(0, 0, 500, 906));
  narrow.RebuildCellsFrom(Entries());
  narrow.anchor = IRECT(100, 100, 200, 150);
  narrow.updatePanelH_();
  narrow.RelayoutVisible();
  EXPECT_FLOAT_EQ(narrow.catCardRect().L, 0.0f);
  EXPECT_FLOAT_EQ(narrow.cells[static_cast<std::size_t>(narrow.visible[0])].rect.W(), (500.0f - 248.0f) / 2.0f);
}

TEST_F(Browser, HitTestsIconsAndTheWheel) {
  Layout(IRECT(20, 20, 320, 60), 0);
  const IRECT& r = b.cells[static_cast<std::size_t>(b.visible[2])].rect;
  EXPECT_EQ(b.HitTestCell(r.L, r.T), b.visible[2]);
  EXPECT_EQ(b.HitTestCell(r.R, r.T), -1); // the right edge lies in the gap
  EXPECT_EQ(b.HitTestCell(r.R + 8.0f, r.T), b.visible[3]);
  EXPECT_EQ(b.iconAt_(b.visible[2], r.L + 3, r.B - 5), 1);
  EXPECT_EQ(b.iconAt_(b.visible[2], r.L + 20, r.B - 5), 2);
  EXPECT_EQ(b.iconAt_(b.visible[2], r.L + 40, r.B - 5), 0);
  EXPECT_EQ(b.iconAt_(-1, r.L + 3, r.B - 5), 0);
  // The wheel scrolls by 80 per notch within the content.
  ASSERT_GT(b.contentH, b.viewport.H());
  b.OnMouseWheel(r.MW(), r.MH(), IMouseMod(), -1.0f);
  EXPECT_FLOAT_EQ(b.scroll, 80.0f);
  b.OnMouseWheel(r.MW(), r.MH(), IMouseMod(), 5.0f);
  EXPECT_FLOAT_EQ(b.scroll, 0.0f);
  b.OnMouseWheel(r.MW(), r.MH(), IMouseMod(), -1000.0f);
  EXPECT_FLOAT_EQ(b.scroll, b.contentH - b.viewport.H());
  // A category whose cells fit: the wheel does nothing.
  Layout(IRECT(20, 20, 320, 60), Category("MINE"));
  b.scroll = 0.0f;
  b.OnMouseWheel(300, 300, IMouseMod(), -1.0f);
  EXPECT_FLOAT_EQ(b.scroll, 0.0f);
  // A gap inside a card neither closes nor scrolls; a press outside both cards closes.
  const IRECT grid = b.gridCardRect();
  b.OnMouseDown(grid.R - 5, grid.B - 5, IMouseMod(true));
  EXPECT_TRUE(b.open);
  b.OnMouseDown(1500, 880, IMouseMod(true));
  EXPECT_FALSE(b.open);
}

TEST_F(Browser, TheLastRowOfAnOddCountIsShownAndReached) {
  std::vector<WaveEntry> entries = Entries();
  entries[60].category = "MINE"; // three cells
  entries[61].category = "ONE";
  b.RebuildCellsFrom(entries);
  ASSERT_EQ(b.cells.size() % 2, 1u) << "All holds an odd count";
  // All scrolls; the card of a short category is sized to hold every row.
  for (auto [name, fits] : {std::pair{"All", false}, std::pair{"MINE", true}, std::pair{"ONE", true}}) {
    const int category = Category(name);
    ASSERT_GE(category, 0) << name;
    Layout(IRECT(20, 20, 320, 60), category);
    ASSERT_EQ(b.visible.size() % 2, 1u) << name;
    const IRECT first = b.cells[static_cast<std::size_t>(b.visible.front())].rect;
    const IRECT last = b.cells[static_cast<std::size_t>(b.visible.back())].rect;
    EXPECT_FLOAT_EQ(last.L, first.L) << name << ": the last cell starts a row of its own";
    EXPECT_NEAR(b.contentH, last.B - first.T, 1e-3f) << name << ": the content ends with the last row";
    EXPECT_EQ(b.contentH <= b.viewport.H() + 1e-3f, fits) << name;
    // Scrolled to the end (the wheel does nothing when all fits), the last
    // cell lies whole in the view and a press on it finds it.
    b.scroll = 0.0f;
    b.OnMouseWheel(last.MW(), last.MH(), IMouseMod(), -1000.0f);
    const IRECT shown = last.GetTranslated(0.0f, -b.scroll);
    EXPECT_LE(shown.B, b.viewport.B + 1e-3f) << name;
    EXPECT_GE(shown.T, b.viewport.T) << name;
    EXPECT_EQ(b.HitTestCell(shown.MW(), shown.MH()), b.visible.back()) << name;
  }
}

TEST_F(Browser, FavouritesFileIsReadWithinItsCapAndWrittenBack) {
  fs::create_directories(fs::path(FavFile()).parent_path());
  std::ofstream(FavFile()) << "k3  \r\n\nk3\n  k4\nk12\r\n";
  b.loadFavs_();
  EXPECT_EQ(b.favKeys, (std::vector<std::string>{"k3", "  k4", "k12"}));
  b.applyFavs_();
  const int fav = Category("Favorites");
  EXPECT_EQ(b.countIn_(fav), 2); // "  k4" is another key than k4
  Layout(IRECT(20, 20, 320, 60), fav);
  ASSERT_EQ(b.visible.size(), 2u);
  // A toggle in "Favorites" takes the cell out at once and the file follows.
  b.toggleFav_(b.visible[0]);
  EXPECT_EQ(b.visible.size(), 1u);
  std::ifstream in(FavFile());
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text, "  k4\nk12\n");
  b.toggleFav_(b.visible[0]);
  EXPECT_TRUE(b.visible.empty());
  EXPECT_FLOAT_EQ(b.contentH, 0.0f);
  EXPECT_FLOAT_EQ(b.gridCardH, 140.0f);
  // A file past 1,048,576 bytes: what lies after the cap is not read.
  std::string big = "k1\n" + std::string(VXWaveBrowser::kMaxFavBytes, 'x') + "\nk2\n";
  std::ofstream(FavFile(), std::ios::binary | std::ios::trunc) << big;
  b.loadFavs_();
  ASSERT_FALSE(b.favKeys.empty());
  EXPECT_EQ(b.favKeys.front(), "k1");
  EXPECT_EQ(std::count(b.favKeys.begin(), b.favKeys.end(), std::string("k2")), 0);
  std::size_t held = 0;
  for (const std::string& k : b.favKeys) held += k.size() + 1;
  EXPECT_LE(held, VXWaveBrowser::kMaxFavBytes + 1);
}

// A table of n frames whose frame f is a sine of harmonic f + 1 (or all the same).
std::unique_ptr<vxnode::Wavetable> Table(int frames, bool same) {
  std::vector<vxnode::Wavetable::Frame> f(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < 2048; ++i)
      f[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
          static_cast<float>(std::sin(2.0 * std::numbers::pi * (same ? 1 : k + 1) * i / 2048.0));
  auto t = std::make_unique<vxnode::Wavetable>();
  t->buildFromSeeds(f, vxnode::Wavetable::kDefaultMaxHarmonics, false);
  return t;
}

TEST(WaveThumbs, TheWorkerMakesEachThumbnailOnceAndFailedLoadsAreFlat) {
  std::atomic<int> loads{0};
  // The loads wait until every first look has been made, so a fast worker cannot
  // hand a thumbnail back between two looks that must both find it still missing.
  std::atomic<bool> open{false};
  vxapp::WaveThumbCache cache([&loads, &open](int shape) -> std::unique_ptr<vxnode::Wavetable> {
    ++loads;
    while (!open.load()) std::this_thread::yield();
    if (shape == 1) return nullptr;
    return Table(shape == 2 ? 256 : 8, shape == 2);
  });
  EXPECT_EQ(cache.find(0), nullptr);
  EXPECT_EQ(cache.find(0), nullptr);
  EXPECT_EQ(cache.find(1), nullptr);
  EXPECT_EQ(cache.find(2), nullptr);
  open = true;
  ASSERT_TRUE(cache.waitIdle(10000));
  EXPECT_EQ(loads.load(), 3);
  const auto t0 = cache.find(0), t1 = cache.find(1), t2 = cache.find(2);
  ASSERT_TRUE(t0 && t1 && t2);
  EXPECT_EQ(t0->frames, 8);
  // Row 255 is the last frame: harmonic 8 crosses zero 16 times.
  const float* last = t0->values.data() + 255 * 128;
  int crossings = 0;
  for (int c = 1; c < 128; ++c) crossings += (last[c - 1] < 0.0f) != (last[c] < 0.0f) ? 1 : 0;
  EXPECT_GE(crossings, 14);
  EXPECT_EQ(t1->frames, 1);
  for (float v : t1->values) ASSERT_EQ(v, 0.0f);
  // First, middle and last frames alike: drawn flat, not turned.
  EXPECT_EQ(t2->frames, 1);
  EXPECT_NEAR(t2->values[32], 1.0f, 1e-3f);
  EXPECT_TRUE(cache.takeArrivals());
  EXPECT_FALSE(cache.takeArrivals());
  cache.clear();
  EXPECT_EQ(cache.find(0), nullptr);
}

// Moves the library folders' stamps an hour back, as folders untouched for a
// while have them.
void ageLibraryFolders() {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& dir : {vxnode::WavetableBank::get().nextUserDir()}) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory()) fs::last_write_time(it->path(), old, ec);
    fs::last_write_time(dir, old, ec);
  }
}

bool listed(const std::string& name) {
  for (const WaveEntry& e : vxapp::waveLibraryEntries())
    if (e.name == name) return true;
  return false;
}

// The real editor: a wave display's library strip opens the browser, a cell
// puts its wave on the oscillator, and the library is rescanned on the
// scanner's worker only when a library folder changed.
TEST(WaveBrowserEditor, OpensFromTheDisplayCommitsWithTheSourceRuleAndRescansOffTheEditorThread) {
  testsupport::OpenEditor ed;
  auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
  ASSERT_NE(br, nullptr);
  EXPECT_FALSE(br->IsOpen());
  vxapp::WaveLibraryScanner& scanner = vxapp::WaveLibraryScanner::get();
  const IRECT anchor(400, 200, 700, 300);
  br->OnMsgFromDelegate(1, static_cast<int>(sizeof anchor), &anchor);
  EXPECT_TRUE(br->IsOpen());
  EXPECT_EQ(br->waveParam, 60);
  EXPECT_FLOAT_EQ(br->catCardRect().T, 300.0f);
  ASSERT_TRUE(scanner.waitIdle(20000));
  // The fresh home's folders are too recent to prove an equal stamp means no
  // change; once they have aged, nothing changed on disk: opening again
  // starts no scan.
  ageLibraryFolders();
  br->Dismiss();
  br->OnMsgFromDelegate(1, 0, nullptr);
  ASSERT_TRUE(scanner.waitIdle(20000));
  const int scans = scanner.scans();
  br->Dismiss();
  br->OnMsgFromDelegate(1, 0, nullptr);
  ASSERT_TRUE(scanner.waitIdle(20000));
  EXPECT_EQ(scanner.scans(), scans);
  ASSERT_FALSE(br->cells.empty());

  // "Gran Smp" becomes "Gran WT"; "Gran WT Follow" stays.
  Corvalith& plug = *ed.plug;
  const int shape = br->cells[3].shape;
  plug.GetParam(1016)->Set(3);
  br->CommitSelection(shape);
  EXPECT_EQ(static_cast<int>(plug.GetParam(60)->Value()), shape);
  EXPECT_EQ(static_cast<int>(plug.GetParam(1016)->Value()), 2);
  plug.GetParam(1016)->Set(4);
  br->CommitSelection(br->cells[4].shape);
  EXPECT_EQ(static_cast<int>(plug.GetParam(1016)->Value()), 4);
  // A table drawn in the wavetable editor for this oscillator (the second,
  // whose display opened the browser) gives way to the chosen wave: the
  // session no longer keeps it to bring back over that wave.
  vxapp::WtEditorPart& editor = plug.wtEditor();
  {
    std::lock_guard<std::mutex> lock(editor.store().mutex);
    editor.store().table[1].assign(vxwtl::kTableSize, 0.5f);
    editor.store().committed[1] = true;
  }
  ASSERT_EQ(editor.stateTables()[1].kind, 2);
  br->CommitSelection(br->cells[2].shape);
  EXPECT_EQ(editor.stateTables()[1].kind, 0);

  // A new table in a new user sub-folder: the next opening scans on the
  // worker, and the cells follow once it reports the change.
  const std::string dir = vxprefs::dirGet_("wavetables") + "/Fresh";
  fs::create_directories(dir);
  std::vector<vxnode::Wavetable::Frame> frames(2);
  for (int i = 0; i < 2048; ++i) frames[0][static_cast<std::size_t>(i)] = frames[1][static_cast<std::size_t>(i)] = std::sin(i * 0.01f);
  std::ofstream(dir + "/Brand New.wt", std::ios::binary) << vxwav::wtBytes(frames);
  br->Dismiss();
  br->OnMsgFromDelegate(0, 0, nullptr);
  ASSERT_TRUE(scanner.waitIdle(20000));
  EXPECT_EQ(scanner.scans(), scans + 1);
  br->IsDirty();
  bool found = false;
  for (const auto& c : br->cells) found = found || c.name == "Brand New";
  EXPECT_TRUE(found);
  // A click on a cell commits and closes.
  ed.g->Draw();
  const IRECT r = br->cells[static_cast<std::size_t>(br->visible[0])].rect.GetTranslated(0.0f, -br->scroll);
  br->OnMouseDown(r.MW(), r.T + 10.0f, IMouseMod(true));
  EXPECT_FALSE(br->IsOpen());
  EXPECT_EQ(static_cast<int>(plug.GetParam(1)->Value()), br->cells[static_cast<std::size_t>(br->visible[0])].shape);
}

// A file system's clock stamps a folder with a coarse tick: a table added
// within the tick of the last scan leaves the folder's stamp as it was, and
// the next request still scans and lists it. Once the stamps are settled
// and equal, a request scans nothing.
TEST(WaveBrowserEditor, ATableAddedWithinTheLastScansClockTickIsStillFound) {
  testsupport::OpenEditor ed;
  vxapp::WaveLibraryScanner& scanner = vxapp::WaveLibraryScanner::get();
  const std::string dir = vxnode::WavetableBank::get().nextUserDir();
  ASSERT_FALSE(dir.empty());
  // A stamp ahead of the clock is as unsettled as one just made, whatever
  // the machine's pace.
  const auto stamp = fs::file_time_type::clock::now() + std::chrono::hours(1);
  std::error_code ec;
  fs::last_write_time(dir, stamp, ec);
  ASSERT_FALSE(ec);
  scanner.request(true);
  ASSERT_TRUE(scanner.waitIdle(60000));
  std::vector<vxnode::Wavetable::Frame> frames(2);
  for (int i = 0; i < 2048; ++i) frames[0][static_cast<std::size_t>(i)] = frames[1][static_cast<std::size_t>(i)] = std::sin(i * 0.03f);
  std::ofstream(dir + "/Same Tick.wt", std::ios::binary) << vxwav::wtBytes(frames);
  fs::last_write_time(dir, stamp, ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(scanner.request());
  ASSERT_TRUE(scanner.waitIdle(60000));
  EXPECT_TRUE(listed("Same Tick"));

  ageLibraryFolders();
  EXPECT_TRUE(scanner.request()) << "the stamps changed";
  ASSERT_TRUE(scanner.waitIdle(60000));
  EXPECT_FALSE(scanner.request()) << "settled and equal";
}

// The user's wavetable folder moved (another documents folder) while the old
// one stayed as it was: the next opening scans and lists the new folder's tables.
TEST(WaveBrowserEditor, AMovedUserFolderIsScannedAtTheNextOpening) {
  testsupport::OpenEditor ed;
  auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
  ASSERT_NE(br, nullptr);
  vxapp::WaveLibraryScanner& scanner = vxapp::WaveLibraryScanner::get();
  br->OnMsgFromDelegate(0, 0, nullptr);
  ASSERT_TRUE(scanner.waitIdle(60000));
  const int scans = scanner.scans();
  br->Dismiss();
  testsupport::TempDir other;
  testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", other.path().c_str());
  const std::string dir = vxprefs::dirGet_("wavetables");
  std::vector<vxnode::Wavetable::Frame> frames(2);
  for (int i = 0; i < 2048; ++i) frames[0][static_cast<std::size_t>(i)] = frames[1][static_cast<std::size_t>(i)] = std::sin(i * 0.02f);
  std::ofstream(dir + "/Moved Along.wt", std::ios::binary) << vxwav::wtBytes(frames);
  br->OnMsgFromDelegate(0, 0, nullptr);
  ASSERT_TRUE(scanner.waitIdle(60000));
  EXPECT_EQ(scanner.scans(), scans + 1);
  br->IsDirty();
  bool found = false;
  for (const auto& c : br->cells) found = found || c.name == "Moved Along";
  EXPECT_TRUE(found);
  br->Dismiss();
}

TEST(WaveBrowserEditor, EachFramePaintsAtMostOneNew3dPictureAndAsksForFramesUntilAllArePainted) {
  testsupport::OpenEditor ed;
  auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
  ASSERT_NE(br, nullptr);
  const IRECT anchor(20, 120, 320, 212);
  br->Show(1, anchor);
  ASSERT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
  auto painted = [br] {
    int n = 0;
    for (const auto& c : br->cells) n += c.renderer ? c.renderer->renders() : 0;
    return n;
  };
  // From the opening until no cell in view waits: each frame adds at most
  // one picture, and a waiting picture always asks for the next frame.
  int before = painted(), frames = 0;
  ed.g->Draw();
  for (; frames < 2000 && br->placeholders > 0; ++frames) {
    if (br->paintsWaiting > 0) EXPECT_TRUE(br->grid()->IsDirty()) << "a waiting picture asks for the next frame";
    else br->thumbs().waitIdle(5);
    ed.g->Draw();
    const int now = painted();
    EXPECT_LE(now - before, VXWaveBrowser::kNewPicturesPerFrame);
    before = now;
  }
  EXPECT_EQ(br->placeholders, 0);
  EXPECT_EQ(br->paintsWaiting, 0);
  int threeD = 0;
  for (int i : br->visible) {
    const auto& c = br->cells[static_cast<std::size_t>(i)];
    threeD += c.rect.GetTranslated(0.0f, -br->scroll).Intersects(br->viewport) && c.frames >= 2 ? 1 : 0;
  }
  EXPECT_GE(threeD, 2) << "the factory library fills the first screen with 3-D cells";
  EXPECT_EQ(painted(), threeD);
}

// Frames that bring thumbnails redraw only the grid's viewport: the browser
// (the whole window) stays clean, and the grid is an opaque control on whole
// device pixels holding the viewport, so where nothing else asks for a frame
// the redrawn area is the grid's and the editor under it is skipped. At
// every editor scale.
TEST(WaveBrowserEditor, ThumbnailFramesRedrawOnlyTheOpaqueGrid) {
  for (const float scale : {1.0f, 0.7f, 1.6f}) {
    SCOPED_TRACE(scale);
    testsupport::OpenEditor ed;
    ed.g->Resize(ed.g->Width(), ed.g->Height(), scale);
    auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
    ASSERT_NE(br, nullptr);
    ASSERT_NE(br->grid(), nullptr);
    EXPECT_TRUE(br->grid()->IsHidden());
    br->Show(1, IRECT(20, 120, 320, 212));
    ASSERT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
    ed.g->Draw();
    const IControl* grid = br->grid();
    EXPECT_FALSE(grid->IsHidden());
    EXPECT_TRUE(grid->IsOpaque());
    EXPECT_TRUE(grid->GetRECT().Contains(br->viewport));
    EXPECT_LE(grid->GetRECT().R, br->viewport.R + 4.0f) << "the scrollbar stays outside";
    const float s = ed.g->GetDrawScale();
    for (const float edge : {grid->GetRECT().L, grid->GetRECT().T, grid->GetRECT().R, grid->GetRECT().B})
      EXPECT_NEAR(edge * s, std::round(edge * s), 1e-3) << "on a device pixel";
    std::vector<IControl*> dirty;
    ed.g->SetDirtyHook([&dirty](IControl* c) { dirty.push_back(c); });
    int frames = 0, gridOnlyFrames = 0;
    for (; frames < 2000 && br->placeholders > 0; ++frames) {
      if (br->paintsWaiting == 0) br->thumbs().waitIdle(5);
      dirty.clear();
      if (!ed.g->Draw()) continue;
      bool gridOnly = true;
      for (IControl* c : dirty) {
        EXPECT_NE(c, br) << "thumbnails never redraw the whole browser";
        gridOnly = gridOnly && (c == grid || grid->GetRECT().Contains(c->GetRECT()));
      }
      gridOnlyFrames += gridOnly ? 1 : 0;
    }
    EXPECT_EQ(br->placeholders, 0);
    EXPECT_GT(gridOnlyFrames, 0);
    ed.g->SetDirtyHook({});
    br->Dismiss();
    EXPECT_TRUE(grid->IsHidden());
  }
}

} // namespace

namespace {

// The browser takes the mouse over the whole window but paints only its two
// cards: opening it, hovering and changing the category repaint the cards'
// area, not the editor around them; closing it repaints everything.
TEST(WaveBrowserEditor, FramesRepaintOnlyTheCardsNotTheEditorAroundThem) {
  testsupport::OpenEditor ed;
  auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
  ASSERT_NE(br, nullptr);
  ed.g->Draw();
  const float s = ed.g->GetDrawScale();
  auto changed = [&] {
    const IFrame f = ed.g->GetFrame();
    return IRECT(f.changedX / s, f.changedY / s, (f.changedX + f.changedW) / s, (f.changedY + f.changedH) / s);
  };
  br->Show(1, IRECT(20, 120, 320, 212));
  ASSERT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
  ASSERT_TRUE(ed.g->Draw());
  const IRECT cards = br->catCardRect().Union(br->gridCardRect());
  IRECT area = changed();
  EXPECT_TRUE(area.GetPadded(0.01f).Contains(cards)) << "the cards and their shadows are painted";
  EXPECT_LT(area.W() * area.H(), 0.5f * br->GetRECT().W() * br->GetRECT().H());
  EXPECT_LE(area.R, cards.R + 6.0f);
  EXPECT_LE(area.B, cards.B + 7.0f);
  // A shorter grid card leaves its old area repainted too.
  const IRECT before = br->gridCardRect();
  br->gridCardH = 200.0f;
  br->SetDirty(false);
  ASSERT_TRUE(ed.g->Draw());
  EXPECT_TRUE(changed().GetPadded(0.01f).Contains(before));
  br->Dismiss();
  ASSERT_TRUE(ed.g->Draw());
  area = changed();
  EXPECT_TRUE(area.GetPadded(0.01f).Contains(br->GetRECT())) << "closing repaints the whole window";
}

// While the wavetable browser is open over a sounding instrument, nothing
// under it asks for a frame: the browser and its grid are the only controls
// dirtied, so a frame never widens to the editor beneath. Once it closes the
// live controls poll again.
TEST(WaveBrowserEditor, LiveControlsUnderTheOpenBrowserStopPolling) {
  testsupport::PlayingEditor ed;
  auto* br = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
  ASSERT_NE(br, nullptr);
  ed.g->Draw();
  for (int note : {48, 55, 60, 64}) ed.render.noteOn(0, note);
  ed.render.render(4096);
  br->Show(1, IRECT(20, 120, 320, 212));
  ASSERT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
  std::set<std::string> under;
  IControl* grid = br->grid();
  ed.g->SetDirtyHook([&](IControl* c) {
    if (c != br && c != grid) under.insert(typeid(*c).name());
  });
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ed.render.render(1024);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ed.g->Draw();
    }
  };
  frames(30);
  std::string names;
  for (const std::string& n : under) names += n + " ";
  EXPECT_TRUE(under.empty()) << "dirtied under the browser: " << names;
  br->Dismiss();
  ed.g->Draw();
  under.clear();
  frames(30);
  EXPECT_FALSE(under.empty()) << "the live controls poll again once it closes";
  ed.g->SetDirtyHook({});
}

} // namespace
