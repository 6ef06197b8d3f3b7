// The instrument browser's view: the header's layout edges, the stepped
// search through the control's redraw poll, the search keys, the hover
// preview, the disk-stream meter and loading at the release.
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/sampler/StreamSample.h"
#include "framework/platform/AsciiText.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/TempDir.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/platform/UiClock.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/ZoneMatrix.h"

using namespace iplug::igraphics;

namespace {

namespace fs = std::filesystem;

bool Has(const IRECT& r) { return r.R > r.L; }

TEST(SfzBrowserView, HeaderLayoutEdges) {
  struct Case {
    float width;
    bool meter, star, search;
  };
  // With the meter the star needs 290 px and the search field 354; without, 100 and 164.
  const Case cases[] = {{280, true, false, false}, {289, true, false, false}, {290, true, true, false}, {353, true, true, false},
                        {354, true, true, true},   {99, false, false, false},  {100, false, true, false}, {163, false, true, false},
                        {164, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    VXSfzBrowser b(IRECT(10, 20, 10 + c.width, 400));
    const VXSfzBrowser::Header h = b.layout(c.meter);
    EXPECT_EQ(Has(h.star), c.star);
    EXPECT_EQ(Has(h.search), c.search);
    EXPECT_EQ(h.line.L != 0.0f, !c.search) << "the header line takes the place of the search field";
    EXPECT_EQ(Has(h.meter), c.meter);
  }
  VXSfzBrowser b(IRECT(0, 0, 400, 300));
  const VXSfzBrowser::Header h = b.layout(false);
  EXPECT_FLOAT_EQ(h.star.L, 400 - 34);
  EXPECT_FLOAT_EQ(h.star.R, 400 - 6);
  EXPECT_FLOAT_EQ(h.search.L, 66);
  EXPECT_FLOAT_EQ(h.search.R, 400 - 38);
  EXPECT_FALSE(Has(h.clear));
  b.query = "x";
  EXPECT_TRUE(Has(b.layout(false).clear));
}

struct SfzBrowserList : ::testing::Test {
  testsupport::TempDir dir;
  std::int64_t now = 1000000000;
  std::unique_ptr<VXSfzBrowser> b;
  void SetUp() override {
    b = std::make_unique<VXSfzBrowser>(IRECT(0, 0, 500, 600));
    b->clockNs = [this] { return now; };
  }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  void openHere() {
    b->Open(dir.path());
    ASSERT_TRUE(b->WaitForListing(10000));
  }
  IKeyPress typed(const char* text) { return IKeyPress(text, 0); }
};

TEST_F(SfzBrowserList, AFolderMadeOrRemovedWhileItIsShownComesIntoTheListing) {
  touch(fs::path(dir.path()) / "Keys.sfz");
  // A coarse file-system clock: every change below leaves the folder's time
  // as it was when listed (here ahead of the clock, as a skewed server gives).
  const fs::file_time_type stamp = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(dir.path(), stamp);
  openHere();
  const auto names = [this] {
    std::vector<std::string> out;
    for (const VXSfzBrowser::Entry& e : b->Entries()) out.push_back(e.name);
    return out;
  };
  ASSERT_EQ(names(), std::vector<std::string>{"Keys.sfz"});
  // Made in the file manager while the browser is open, then removed again.
  for (const bool made : {true, false}) {
    SCOPED_TRACE(made);
    if (made)
      fs::create_directories(fs::path(dir.path()) / "New Kits");
    else
      fs::remove(fs::path(dir.path()) / "New Kits");
    fs::last_write_time(dir.path(), stamp);
    for (int i = 0; i < VXSfzBrowser::kWatchPolls; ++i) b->IsDirty();
    ASSERT_TRUE(b->WaitForListing(10000));
    const std::vector<std::string> listed = names();
    EXPECT_EQ(listed.size(), made ? 2u : 1u);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "New Kits"), made ? 1 : 0);
  }
}

// A click lands on the row drawn under it: rows stand one under another
// from the list's top, scrolled by whole rows; below the last one is none.
TEST_F(SfzBrowserList, EachRowIsFoundUnderThePointer) {
  for (const char* n : {"A.sfz", "B.sfz", "C.sfz", "D.sfz"}) touch(fs::path(dir.path()) / n);
  openHere();
  ASSERT_EQ(b->Entries().size(), 4u);
  const IRECT r = b->GetRECT();
  const float top = r.T + VXSfzBrowser::kHeadH, x = r.MW();
  const auto middleOf = [&](int shown) { return top + (static_cast<float>(shown) + 0.5f) * VXSfzBrowser::kRowH; };
  for (int row = 0; row < 4; ++row) EXPECT_EQ(b->RowAt(x, middleOf(row)), row) << row;
  EXPECT_EQ(b->RowAt(x, middleOf(4)), -1) << "under the last row";
  EXPECT_EQ(b->RowAt(x, top - 1.0f), -1) << "above the list";
  b->scroll = 1;
  EXPECT_EQ(b->RowAt(x, middleOf(0)), 1) << "scrolled by a row";
  EXPECT_EQ(b->RowAt(x, middleOf(3)), -1) << "scrolled past the last";
}

TEST_F(SfzBrowserList, ASearchOf600MatchesStopsAt500SortedThroughTheRedrawPoll) {
  // Among 3,000 other files, so the walk needs more than one step's 2,500 entries.
  for (int i = 0; i < 3600; ++i)
    touch(fs::path(dir.path()) / ("F" + std::to_string(i % 7)) /
          (i % 6 == 0 ? "Piano " + std::to_string(i) + ".sfz" : "Other " + std::to_string(i) + ".wav"));
  touch(fs::path(dir.path()) / "piano.txt");
  openHere();
  b->SetSearchQuery("  PIANO ");
  EXPECT_EQ(b->mode, VXSfzBrowser::kSearch);
  EXPECT_EQ(b->needle, "piano");
  EXPECT_TRUE(b->searching());
  // Steps come from the redraw poll, at least 12 ms apart.
  const std::size_t first = b->Entries().size();
  EXPECT_TRUE(b->IsDirty());
  EXPECT_EQ(b->Entries().size(), first) << "no step before 12 ms have passed";
  int polls = 0;
  for (; polls < 10000 && b->searching(); ++polls) {
    now += 12000000;
    EXPECT_TRUE(b->IsDirty()) << "a running search redraws every poll";
  }
  EXPECT_FALSE(b->searching());
  EXPECT_TRUE(b->capped());
  ASSERT_EQ(b->Entries().size(), 500u);
  for (std::size_t i = 1; i < b->Entries().size(); ++i) {
    const auto& p = b->Entries()[i - 1];
    const auto& q = b->Entries()[i];
    EXPECT_TRUE(p.dir > q.dir || (p.dir == q.dir && vxascii::lowered(p.name) <= vxascii::lowered(q.name))) << p.name << " " << q.name;
    EXPECT_FALSE(q.sub.empty());
  }
  // An all-space text lists the folder again.
  b->SetSearchQuery("   ");
  EXPECT_EQ(b->mode, VXSfzBrowser::kFolder);
  ASSERT_TRUE(b->WaitForListing(10000));
  EXPECT_EQ(b->Entries().size(), 7u) << "the seven folders";
}

TEST_F(SfzBrowserList, SearchKeysKeepTheQueryWithin96BytesAndEditWholeCharacters) {
  openHere();
  EXPECT_FALSE(b->OnKeyDown(0, 0, typed("a"))) << "nothing is taken without the focus";
  b->edit = true;
  b->SetSearchQuery(std::string(95, 'q'));
  EXPECT_TRUE(b->OnKeyDown(0, 0, typed("\xC3\xA9")));
  EXPECT_EQ(b->query.size(), 95u) << "a two-byte character is swallowed";
  EXPECT_TRUE(b->OnKeyDown(0, 0, typed("z")));
  EXPECT_EQ(b->query.size(), 96u);
  b->SetSearchQuery("ab\xC3\xA9");
  EXPECT_TRUE(b->OnKeyDown(0, 0, IKeyPress("", kVK_BACK)));
  EXPECT_EQ(b->query, "ab");
  EXPECT_FALSE(b->OnKeyDown(0, 0, IKeyPress("\x01", 1))) << "control bytes go on to the editor";
  EXPECT_FALSE(b->OnKeyDown(0, 0, IKeyPress("s", 's', false, true))) << "Command without Alt";
  std::vector<bool> focus;
  b->onEditFocus = [&focus](bool on) { focus.push_back(on); };
  EXPECT_TRUE(b->OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE)));
  EXPECT_TRUE(b->query.empty());
  EXPECT_FALSE(b->edit);
  EXPECT_EQ(b->mode, VXSfzBrowser::kFolder);
  EXPECT_EQ(focus, std::vector<bool>{false});
}

TEST_F(SfzBrowserList, HoverPreviewsAudioOnTheSixthPollAndNeverAPresetOrFolder) {
  touch(fs::path(dir.path()) / "Kit.VXP");
  touch(fs::path(dir.path()) / "loop.wav");
  fs::create_directories(fs::path(dir.path()) / "Sub");
  openHere();
  ASSERT_EQ(b->Entries().size(), 3u);
  ASSERT_EQ(b->Entries()[1].name, "Kit.VXP");
  std::vector<std::string> started;
  int stops = 0;
  b->SetPreviewCallbacks([&started](const char* p) { started.emplace_back(p); }, [&stops] { ++stops; });
  const float rowY = VXSfzBrowser::kHeadH + VXSfzBrowser::kRowH * 2.5f;
  b->OnMouseOver(20, rowY, IMouseMod());
  EXPECT_EQ(b->hoverRow, 2);
  for (int i = 0; i < 5; ++i) b->IsDirty();
  EXPECT_TRUE(started.empty());
  b->IsDirty();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (fs::path(dir.path()) / "loop.wav").string());
  // The preset row above: the count starts again and no preview comes.
  b->OnMouseOver(20, rowY - VXSfzBrowser::kRowH, IMouseMod());
  EXPECT_EQ(stops, 1);
  for (int i = 0; i < 20; ++i) b->IsDirty();
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(b->previewOn);
  b->OnMouseOut();
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(b->hoverRow, -1) << "no row stays lit once the pointer has left";
  // A search forgets the row under the pointer: its first result is not auditioned.
  b->OnMouseOver(20, rowY, IMouseMod());
  b->SetSearchQuery("loop");
  EXPECT_EQ(b->hoverRow, -1);
  for (int i = 0; i < 20; ++i) b->IsDirty();
  ASSERT_EQ(b->Entries().size(), 1u);
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(SfzBrowserList, AReleaseLoadsTheFileAndAFolderOpensAtThePress) {
  touch(fs::path(dir.path()) / "Keys.sfz");
  touch(fs::path(dir.path()) / "Kit.vxp");
  fs::create_directories(fs::path(dir.path()) / "Sub");
  touch(fs::path(dir.path()) / "Sub" / "a.wav");
  openHere();
  std::vector<std::pair<std::string, bool>> loads;
  std::vector<std::string> presets;
  b->onLoadFile = [&loads](const std::string& p, bool inst) { loads.emplace_back(p, inst); };
  const float y1 = VXSfzBrowser::kHeadH + VXSfzBrowser::kRowH * 1.5f;
  b->OnMouseDown(20, y1, IMouseMod());
  EXPECT_TRUE(loads.empty()) << "nothing loads at the press";
  b->OnMouseUp(20, y1, IMouseMod());
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].first, (fs::path(dir.path()) / "Keys.sfz").string());
  EXPECT_TRUE(loads[0].second);
  // Without a preset callback a preset goes to the load with the instrument flag off.
  const float y2 = VXSfzBrowser::kHeadH + VXSfzBrowser::kRowH * 2.5f;
  b->OnMouseDown(20, y2, IMouseMod());
  b->OnMouseUp(20, y2, IMouseMod());
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_FALSE(loads[1].second);
  b->onLoadPreset = [&presets](const std::string& p) { presets.push_back(p); };
  b->OnMouseDown(20, y2, IMouseMod());
  b->OnMouseUp(20, y2, IMouseMod());
  EXPECT_EQ(presets.size(), 1u);
  b->OnMouseDown(20, VXSfzBrowser::kHeadH + 4.0f, IMouseMod());
  EXPECT_EQ(b->Folder(), (fs::path(dir.path()) / "Sub").string());
  ASSERT_TRUE(b->WaitForListing(10000));
  ASSERT_EQ(b->Entries().size(), 1u);
  // Up one folder, and the wheel: +1 from row 1 goes to 0, not below.
  b->OnMouseDown(20, VXSfzBrowser::kBarH + 10.0f, IMouseMod());
  EXPECT_EQ(b->Folder(), dir.path());
  b->scroll = 1;
  b->OnMouseWheel(0, 0, IMouseMod(), 1.0f);
  EXPECT_EQ(b->scroll, 0);
}

TEST_F(SfzBrowserList, TheMeterShowsMegabytesASecondAndItsDrops) {
  b->sampleStream_(1000);
  EXPECT_EQ(b->meterText(), "idle (RAM cache)");
  vxnode::gDiskStreamBytes.fetch_add(3 * 1024 * 1024);
  b->sampleStream_(1500);
  EXPECT_EQ(b->meterText(), "idle (RAM cache)") << "sampled at most every 700 ms";
  b->sampleStream_(2000);
  EXPECT_EQ(b->meterText(), "3.0 MB/s");
  vxnode::gDiskStreamBytes.fetch_add(1024 * 1024);
  vxnode::gDiskStreamStalls.fetch_add(2);
  b->sampleStream_(4000);
  EXPECT_EQ(b->meterText(), "0.5 MB/s  2 drops!");
}

TEST_F(SfzBrowserList, TheUpArrowLeadsFromTheRootToTheEmptyVolumeListAndNoFurther) {
  b->Open("/");
  ASSERT_TRUE(b->WaitForListing(10000));
  const float arrowX = 20.0f, arrowY = VXSfzBrowser::kBarH + 10.0f;
  for (int click = 0; click < 2; ++click) {
    b->OnMouseDown(arrowX, arrowY, IMouseMod());
    ASSERT_TRUE(b->WaitForListing(10000));
    EXPECT_EQ(b->Folder(), "") << "click " << click;
    EXPECT_TRUE(b->Entries().empty()) << "no drive roots on this system";
  }
}

TEST_F(SfzBrowserList, TheScanCountTakesFourBytesAndHidingReleasesTheSearchFieldOnce) {
  const auto send = [this](std::int32_t n, int size) { b->OnMsgFromDelegate(0, size, &n); };
  send(7, 4);
  EXPECT_EQ(b->scanCount, 7);
  send(9, 2);
  b->OnMsgFromDelegate(0, 4, nullptr);
  EXPECT_EQ(b->scanCount, 7) << "another size or no data changes nothing";
  send(-3, 4);
  EXPECT_EQ(b->scanCount, 0) << "a negative count shows as none";

  std::vector<bool> focus;
  b->onEditFocus = [&focus](bool on) { focus.push_back(on); };
  b->edit = true;
  b->Hide(true);
  b->Hide(true);
  EXPECT_FALSE(b->edit);
  EXPECT_EQ(focus, std::vector<bool>{false});
}

TEST_F(SfzBrowserList, FavouritesViewListsTheStarredItemsThatExist) {
  touch(fs::path(dir.path()) / "A" / "Strings.sfz");
  openHere();
  const std::string item = (fs::path(dir.path()) / "A" / "Strings.sfz").string();
  b->toggleFav_(item);
  b->toggleFav_((fs::path(dir.path()) / "gone.wav").string());
  EXPECT_TRUE(b->isFav_(item));
  b->toggleFavView_();
  EXPECT_EQ(b->mode, VXSfzBrowser::kFavorites);
  ASSERT_EQ(b->Entries().size(), 1u) << "a favourite that no longer exists is not shown";
  EXPECT_EQ(b->Entries()[0].sub, "A");
  // A second browser reads the same file.
  VXSfzBrowser other(IRECT(0, 0, 300, 300));
  EXPECT_TRUE(other.isFav_(item));
  b->toggleFavView_();
  EXPECT_EQ(b->mode, VXSfzBrowser::kFolder);
}

// The browser on the SAMPLER page of an open editor, listing `lib`.
struct SfzBrowserOnPage {
  testsupport::OpenEditor ed{false};
  VXSfzBrowser* b = nullptr;
  explicit SfzBrowserOnPage(const fs::path& lib) {
    vxprefs::setLastTab(1);
    ed.Open();
    vxprefs::setLastTab(0);
    b = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(VXSfzBrowser::kTag));
    if (!b) return;
    b->Open(lib.string());
    b->WaitForListing(10000);
    ed.g->Draw();
  }
  float rowY(int row) const { return b->GetRECT().T + VXSfzBrowser::kHeadH + VXSfzBrowser::kRowH * (row + 0.5f); }
  // The texts the browser draws in a whole frame.
  std::vector<ITextRecord> drawnRecords() {
    std::vector<ITextRecord> recs, out;
    ed.g->SetTextRecorder(&recs);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    for (const ITextRecord& t : recs)
      if (t.control == b) out.push_back(t);
    return out;
  }
  std::vector<std::string> drawnTexts() {
    std::vector<std::string> out;
    for (const ITextRecord& t : drawnRecords()) out.push_back(t.text);
    return out;
  }
  // The texts of the open pop-up menu, and a click on one of them.
  std::vector<std::string> menuTexts() const {
    std::vector<IPopupMenuControl::DevCell> cells;
    if (IPopupMenuControl* pop = ed.g->GetPopupMenuControl(); pop && pop->GetState() != IPopupMenuControl::kCollapsed)
      pop->DevVisibleCells(cells);
    std::vector<std::string> out;
    for (const auto& c : cells)
      if (c.kind == 0) out.push_back(c.text);
    return out;
  }
  void choose(const std::string& text) {
    IPopupMenuControl* pop = ed.g->GetPopupMenuControl();
    std::vector<IPopupMenuControl::DevCell> cells;
    pop->DevVisibleCells(cells);
    for (const auto& c : cells)
      if (c.kind == 0 && c.text == text) {
        pop->OnMouseDown(c.rect.MW(), c.rect.MH(), IMouseMod());
        return;
      }
    ADD_FAILURE() << "no menu item " << text;
  }
};

// A right-click on a row opens its menu: "Add to Favorites" or "Remove from
// Favorites", and in search results and favourites also "Show in Folder",
// which lists the folder holding the row, leaving the search.
TEST(SfzBrowserRowMenu, TogglesTheFavouriteAndShowsTheRowInItsFolder) {
  testsupport::TempDir dir;
  const fs::path lib = fs::path(dir.path()) / "Library";
  fs::create_directories(lib / "Strings" / "Solo");
  std::ofstream(lib / "Strings" / "Solo" / "Cello.sfz") << "x";
  SfzBrowserOnPage page(lib);
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Entries().size(), 1u);
  const std::string strings = (lib / "Strings").string();
  const IMouseMod right(false, true);
  b->OnMouseDown(b->GetRECT().L + 30.0f, page.rowY(0), right);
  EXPECT_EQ(page.menuTexts(), std::vector<std::string>{"Add to Favorites"}) << "a folder listing has no Show in Folder";
  page.choose("Add to Favorites");
  EXPECT_TRUE(b->isFav_(strings));
  EXPECT_EQ(b->Folder(), lib.string()) << "a right-click opens no folder";
  b->OnMouseDown(b->GetRECT().L + 30.0f, page.rowY(0), right);
  EXPECT_EQ(page.menuTexts(), std::vector<std::string>{"Remove from Favorites"});
  page.choose("Remove from Favorites");
  EXPECT_FALSE(b->isFav_(strings));

  // A search result: Show in Folder lists the folder that holds the file.
  b->SetSearchQuery("cello");
  for (int i = 0; i < 200 && b->searching(); ++i) b->stepSearch_();
  ASSERT_EQ(b->Entries().size(), 1u);
  b->OnMouseDown(b->GetRECT().L + 30.0f, page.rowY(0), right);
  EXPECT_EQ(page.menuTexts(), (std::vector<std::string>{"Add to Favorites", "Show in Folder"}));
  page.choose("Show in Folder");
  EXPECT_EQ(b->mode, VXSfzBrowser::kFolder);
  EXPECT_TRUE(b->query.empty());
  EXPECT_EQ(b->Folder(), (lib / "Strings" / "Solo").string());
  ASSERT_TRUE(b->WaitForListing(10000));
  ASSERT_EQ(b->Entries().size(), 1u);
  EXPECT_EQ(b->Entries()[0].name, "Cello.sfz");

  // A favourite folder: Show in Folder opens the folder itself; removing it
  // from the favourites view takes its row away at once.
  b->toggleFav_(strings);
  b->toggleFavView_();
  ASSERT_EQ(b->Entries().size(), 1u);
  b->OnMouseDown(b->GetRECT().L + 30.0f, page.rowY(0), right);
  EXPECT_EQ(page.menuTexts(), (std::vector<std::string>{"Remove from Favorites", "Show in Folder"}));
  page.choose("Remove from Favorites");
  EXPECT_TRUE(b->Entries().empty());
  b->toggleFav_(strings);
  b->toggleFavView_();
  b->toggleFavView_();
  ASSERT_EQ(b->Entries().size(), 1u);
  b->OnMouseDown(b->GetRECT().L + 30.0f, page.rowY(0), right);
  page.choose("Show in Folder");
  EXPECT_EQ(b->Folder(), strings);
}

// An audio row dragged onto the zone matrix in slice mode shows the drop
// preview there and is dropped where it is released, as a file dropped on
// the matrix; without slice mode, or beside the matrix, it loads as a click.
TEST(SfzBrowserDrag, AnAudioRowDroppedOnTheZoneMatrixLoadsThereInSliceMode) {
  testsupport::TempDir dir;
  const fs::path lib = fs::path(dir.path()) / "Library";
  fs::create_directories(lib);
  std::ofstream(lib / "Loop.wav") << "x";
  std::ofstream(lib / "Kit.sfz") << "x";
  SfzBrowserOnPage page(lib);
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(page.ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  ASSERT_NE(matrix, nullptr);
  std::vector<std::pair<std::string, int>> drops;
  matrix->onDropFile_ = [&drops](const char* path, int key) { drops.emplace_back(path, key); };
  std::vector<std::string> loads;
  b->onLoadFile = [&loads](const std::string& p, bool) { loads.push_back(p); };
  const std::string loop = (lib / "Loop.wav").string();
  const float x0 = b->GetRECT().L + 30.0f, y0 = page.rowY(1);
  const IRECT m = matrix->GetRECT();
  ASSERT_GT(m.W(), 0.0f);
  auto dragTo = [&](float x, float y) {
    b->OnMouseDown(x0, y0, IMouseMod());
    b->OnMouseDrag(x0 + 3.0f, y0, 3.0f, 0.0f, IMouseMod());
    b->OnMouseDrag(x, y, x - x0, y - y0, IMouseMod());
  };
  auto& preview = VXSamplerZoneMatrix::dragPreviewFor(page.ed.g);
  page.ed.plug->GetParam(1122)->Set(1.0);
  dragTo(m.MW(), m.MH());
  EXPECT_TRUE(preview.active);
  EXPECT_EQ(preview.name, "Loop.wav");
  b->OnMouseUp(m.MW(), m.MH(), IMouseMod());
  EXPECT_FALSE(preview.active);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].first, loop);
  EXPECT_EQ(drops[0].second, matrix->xToKey(m.MW()));
  EXPECT_TRUE(loads.empty()) << "a drop loads nothing through the browser";
  // Released beside the matrix: nothing at all.
  dragTo(m.L - 40.0f, m.T - 40.0f);
  b->OnMouseUp(m.L - 40.0f, m.T - 40.0f, IMouseMod());
  EXPECT_EQ(drops.size(), 1u);
  EXPECT_TRUE(loads.empty());
  // A press that moves a few pixels is a click, not a drag.
  b->OnMouseDown(x0, y0, IMouseMod());
  b->OnMouseDrag(x0 + 2.0f, y0 + 1.0f, 2.0f, 1.0f, IMouseMod());
  EXPECT_FALSE(preview.active);
  b->OnMouseUp(x0 + 2.0f, y0 + 1.0f, IMouseMod());
  ASSERT_EQ(loads, std::vector<std::string>{loop});
  loads.clear();
  // An instrument is no sample for a key: dragged onto the matrix it shows
  // no preview and loads at the release as a click does.
  const float kitY = page.rowY(0);
  ASSERT_EQ(b->Entries()[0].name, "Kit.sfz");
  b->OnMouseDown(x0, kitY, IMouseMod());
  b->OnMouseDrag(x0 + 3.0f, kitY, 3.0f, 0.0f, IMouseMod());
  b->OnMouseDrag(m.MW(), m.MH(), m.MW() - x0, m.MH() - kitY, IMouseMod());
  EXPECT_FALSE(preview.active);
  b->OnMouseUp(m.MW(), m.MH(), IMouseMod());
  EXPECT_EQ(drops.size(), 1u);
  EXPECT_EQ(loads, std::vector<std::string>{(lib / "Kit.sfz").string()});
  loads.clear();
  // Not in slice mode: no preview, and the release loads the file.
  page.ed.plug->GetParam(1122)->Set(0.0);
  dragTo(m.MW(), m.MH());
  EXPECT_FALSE(preview.active);
  b->OnMouseUp(m.MW(), m.MH(), IMouseMod());
  EXPECT_EQ(drops.size(), 1u);
  EXPECT_EQ(loads, std::vector<std::string>{loop});
}

// The browser on the SAMPLER page, listing a folder of every kind of row,
// one of them a favourite and one hovered, in every theme.
TEST(SfzBrowserPictures, EveryThemeMatchesItsPictures) {
  testsupport::TempDir dir;
  const fs::path lib = fs::path(dir.path()) / "Library";
  for (const char* name : {"Drums/", "Strings/", "Grand Piano.sfz", "Kit.vxp", "Pad Loop.wav", "Choir.sf2"}) {
    const std::string n = name;
    if (n.back() == '/') fs::create_directories(lib / n.substr(0, n.size() - 1));
    else std::ofstream(lib / n) << "x";
  }
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    SCOPED_TRACE(theme);
    testsupport::OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setLastTab(1);
    ed.Open();
    auto* b = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(VXSfzBrowser::kTag));
    ASSERT_NE(b, nullptr);
    b->Open(lib.string());
    ASSERT_TRUE(b->WaitForListing(10000));
    ASSERT_EQ(b->Entries().size(), 6u);
    if (theme == 0) {
      // A click into the search field takes the keys, wherever the mouse is.
      ed.g->Draw();
      b->OnMouseDown(b->search.MW(), b->search.MH(), IMouseMod());
      EXPECT_TRUE(b->edit);
      EXPECT_TRUE(ed.g->OnKeyDown(0, 0, IKeyPress("p", 'p')));
      EXPECT_EQ(b->query, "p");
      EXPECT_TRUE(ed.g->OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE)));
      EXPECT_FALSE(b->edit);
      EXPECT_EQ(ed.g->GetKeyFocus(), nullptr);
      EXPECT_TRUE(b->query.empty());
      ASSERT_TRUE(b->WaitForListing(10000));
    }
    if (!b->isFav_((lib / "Grand Piano.sfz").string())) b->toggleFav_((lib / "Grand Piano.sfz").string());
    b->OnMouseOver(b->GetRECT().L + 30.0f, b->GetRECT().T + VXSfzBrowser::kHeadH + VXSfzBrowser::kRowH * 3.5f, IMouseMod());
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, b->GetRECT(), "browsers", "sfz_browser_theme" + std::to_string(theme) + ".png");
  }
}

} // namespace

// A right-click on the up arrow offers the places a musician starts from:
// home, documents, the sampler library and the last folder the browser
// showed (kept for the next session too); choosing one lists it.
TEST(SfzBrowserPlaces, TheUpArrowOffersHomeDocumentsTheLibraryAndTheLastFolder) {
  testsupport::TempDir home;
  testsupport::ScopedEnv homeVar("HOME", home.path().c_str());
  const fs::path lib = fs::path(home.path()) / "Kits";
  fs::create_directories(lib / "Drums");
  std::ofstream(lib / "Drums" / "kick.wav") << "x";
  SfzBrowserOnPage page(lib);
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  const std::string drums = (lib / "Drums").string();
  b->Open(drums);
  b->WaitForListing(10000);
  b->Open(b->startFolder);
  b->WaitForListing(10000);
  EXPECT_EQ(vxprefs::lastSamplerFolder(), drums) << "the start folder is no news";
  const IRECT r = b->GetRECT();
  const float upX = r.L + 30.0f, upY = r.T + VXSfzBrowser::kBarH + 10.0f;
  b->OnMouseDown(upX, upY, IMouseMod(false, true));
  const std::vector<std::string> places = page.menuTexts();
  const auto offers = [&](const std::string& text) { return std::find(places.begin(), places.end(), text) != places.end(); };
  EXPECT_TRUE(offers("Home  " + home.path())) << ::testing::PrintToString(places);
  EXPECT_TRUE(offers("Last folder used  " + drums)) << ::testing::PrintToString(places);
  EXPECT_TRUE(offers("Computer  /")) << ::testing::PrintToString(places);
  if (!b->startFolder.empty()) {
    EXPECT_TRUE(offers("Sampler Library  " + b->startFolder)) << ::testing::PrintToString(places);
  }
  page.choose("Last folder used  " + drums);
  EXPECT_EQ(b->Folder(), drums);
  b->WaitForListing(10000);
  ASSERT_EQ(b->Entries().size(), 1u);
  EXPECT_EQ(b->Entries()[0].name, "kick.wav");
  // A plain click still goes up one folder.
  b->OnMouseDown(upX, upY, IMouseMod(true));
  EXPECT_EQ(b->Folder(), lib.string());
}

// Each place is offered once, in order, only where its folder exists, and
// leads to its own folder; going up past the root to the drives keeps the
// last folder used.
TEST(SfzBrowserPlaces, EachPlaceIsOfferedOnceWhereItExistsAndOpensItsOwnFolder) {
  testsupport::TempDir home;
  testsupport::ScopedEnv homeVar("HOME", home.path().c_str());
  const std::string docs = home.path() + "/Scores", drums = home.path() + "/Drums";
  fs::create_directories(docs);
  fs::create_directories(drums);
  SfzBrowserOnPage page(drums);
  testsupport::ScopedEnv docsVar("XDG_DOCUMENTS_DIR", docs.c_str());
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(fs::is_directory(b->startFolder));
  const IRECT r = b->GetRECT();
  const float upX = r.L + 30.0f, upY = r.T + VXSfzBrowser::kBarH + 10.0f;
  const auto places = [&] {
    b->OnMouseDown(upX, upY, IMouseMod(false, true));
    return page.menuTexts();
  };
  const std::vector<std::pair<std::string, std::string>> expected = {{"Home", home.path()},
                                                                     {"Documents", docs},
                                                                     {"Sampler Library", b->startFolder},
                                                                     {"Last folder used", drums},
                                                                     {"Computer", "/"}};
  std::vector<std::string> texts;
  for (const auto& [label, folder] : expected) texts.push_back(label + "  " + folder);
  ASSERT_EQ(places(), texts);
  for (const auto& [label, folder] : expected) {
    SCOPED_TRACE(label);
    vxprefs::setLastSamplerFolder(drums);
    b->Open(b->startFolder);
    ASSERT_EQ(places(), texts);
    page.choose(label + "  " + folder);
    EXPECT_EQ(b->Folder(), folder);
    b->WaitForListing(10000);
  }
  // Up from the root lists the drives; the last folder used stays.
  b->Open("/");
  b->OnMouseDown(upX, upY, IMouseMod(true));
  EXPECT_EQ(b->Folder(), "");
  EXPECT_EQ(vxprefs::lastSamplerFolder(), "/");
  // A documents folder that is not there is not offered, nor is a place twice.
  fs::remove(docs);
  b->Open(home.path());
  EXPECT_EQ(places(), (std::vector<std::string>{"Home  " + home.path(), "Sampler Library  " + b->startFolder, "Computer  /"}));
  page.choose("Computer  /");
  EXPECT_EQ(b->Folder(), "/");
}

// A folder with nothing to load says so, with where else to go; a folder
// with something to load, or a search that found nothing, shows no such hint.
TEST(SfzBrowserPlaces, OnlyAFolderWithNothingToLoadShowsTheHint) {
  testsupport::TempDir dir;
  const fs::path lib = fs::path(dir.path()) / "Library";
  fs::create_directories(lib / "Empty");
  std::ofstream(lib / "Empty" / "notes.txt") << "x";
  std::ofstream(lib / "Pad.wav") << "x";
  SfzBrowserOnPage page(lib);
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  const auto texts = [&] { return page.drawnTexts(); };
  const std::string hint = "Right-click the up arrow for Home, Documents and the last folder used";
  const auto shows = [](const std::vector<std::string>& all, const std::string& t) {
    return std::find(all.begin(), all.end(), t) != all.end();
  };
  const std::string empty = (lib / "Empty").string();
  b->Open(empty);
  ASSERT_TRUE(b->WaitForListing(10000));
  std::vector<std::string> now = texts();
  EXPECT_TRUE(shows(now, hint)) << ::testing::PrintToString(now);
  // The words and the folder's name are kept where the text is too long for
  // the list, however long the temporary folder above it is.
  EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const std::string& t) {
    const std::string words = "Nothing to load in ", end = "/Library/Empty";
    return t.size() >= words.size() + end.size() && t.rfind(words, 0) == 0 &&
           t.compare(t.size() - end.size(), end.size(), end) == 0;
  })) << ::testing::PrintToString(now);
  b->Open(lib.string());
  ASSERT_TRUE(b->WaitForListing(10000));
  ASSERT_EQ(b->Entries().size(), 2u);
  EXPECT_FALSE(shows(texts(), hint));
  b->SetSearchQuery("zzz");
  for (int i = 0; i < 200 && b->searching(); ++i) b->stepSearch_();
  ASSERT_TRUE(b->Entries().empty());
  EXPECT_FALSE(shows(texts(), hint));
}

// A deep empty folder: the hint keeps its words and the folder's name, and
// only the front of the path gives way.
TEST(SfzBrowserPlaces, TheEmptyFolderHintOfADeepFolderKeepsItsWords) {
  testsupport::TempDir dir;
  fs::path deep = fs::path(dir.path());
  for (int i = 0; i < 12; ++i) deep /= "a rather long folder name " + std::to_string(i);
  deep /= "Empty Kit";
  fs::create_directories(deep);
  SfzBrowserOnPage page(fs::path(dir.path()));
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  b->Open(deep.string());
  ASSERT_TRUE(b->WaitForListing(10000));
  const std::vector<ITextRecord> recs = page.drawnRecords();
  const std::string words = "Nothing to load in \xE2\x80\xA6", end = "/Empty Kit";
  const auto hint = std::find_if(recs.begin(), recs.end(), [&](const ITextRecord& t) { return t.text.rfind(words, 0) == 0; });
  ASSERT_NE(hint, recs.end()) << "the words are gone";
  EXPECT_EQ(hint->text.compare(hint->text.size() - end.size(), end.size(), end), 0) << hint->text;
  // Within the list, with a margin each side.
  EXPECT_LE(hint->box.W(), hint->bounds.W() - 16.0f + 0.5f) << hint->text;
}

// The search field's placeholder names the folder; a folder name too long
// for the field keeps "Search" and the front of the name, the query its end.
TEST(SfzBrowserPlaces, TheSearchPlaceholderKeepsItsFrontAndTheQueryItsEnd) {
  testsupport::TempDir dir;
  const std::string name = "Orchestral Strings Long Articulations Collection Volume Three Ensemble Sustains And Tremolos";
  const fs::path lib = fs::path(dir.path()) / name;
  fs::create_directories(lib);
  SfzBrowserOnPage page(lib);
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->layout(true).search.W() > 0.0f || b->layout(false).search.W() > 0.0f);
  const auto drawnStarting = [&](const std::string& front) {
    for (const std::string& t : page.drawnTexts())
      if (t.rfind(front, 0) == 0) return t;
    return std::string();
  };
  const std::string placeholder = drawnStarting("Search ");
  ASSERT_FALSE(placeholder.empty()) << ::testing::PrintToString(page.drawnTexts());
  EXPECT_LT(placeholder.size(), 7 + name.size()) << "shortened: " << placeholder;
  EXPECT_EQ(placeholder.compare(7, 10, name.substr(0, 10)), 0) << placeholder;
  const std::string query = std::string(80, 'q') + "end";
  b->SetSearchQuery(query);
  for (int i = 0; i < 200 && b->searching(); ++i) b->stepSearch_();
  bool endKept = false;
  for (const std::string& t : page.drawnTexts())
    endKept = endKept || (t.size() < query.size() && t.size() > 3 && t.compare(t.size() - 3, 3, "end") == 0);
  EXPECT_TRUE(endKept) << ::testing::PrintToString(page.drawnTexts());
}

// The SAVE message counts drawn frames, not time: it holds through the
// frames of an idle browser that nothing redraws, shows for its 60 drawn
// frames and then gives the header back; an empty answer shows nothing.
TEST(SfzBrowserPlaces, TheSaveMessageShowsForSixtyDrawnFrames) {
  vxplatform::ManualUiClock clock;
  testsupport::TempDir dir;
  std::ofstream(fs::path(dir.path()) / "Pad.wav") << "x";
  SfzBrowserOnPage page(fs::path(dir.path()));
  VXSfzBrowser* b = page.b;
  ASSERT_NE(b, nullptr);
  std::string answer = "Saved: Kick A.vxp";
  b->onSavePreset = [&] { return answer; };
  const auto drawnTexts = [&] { return page.drawnTexts(); };
  const auto shows = [](const std::vector<std::string>& all, const std::string& t) {
    return std::find(all.begin(), all.end(), t) != all.end();
  };
  const IRECT r = b->GetRECT();
  const float saveX = r.L + 90.0f, saveY = r.T + 10.0f;
  b->OnMouseDown(saveX, saveY, IMouseMod());
  ASSERT_TRUE(shows(drawnTexts(), answer));
  // An idle browser asks for no frame of its own; the message waits for one.
  for (int i = 0; i < 100; ++i) {
    clock.advanceMs(20.0);
    EXPECT_FALSE(b->IsDirty()) << i;
  }
  for (int frame = 2; frame <= 60; ++frame) ASSERT_TRUE(shows(drawnTexts(), answer)) << frame;
  EXPECT_FALSE(shows(drawnTexts(), answer)) << "the 61st frame";
  // A failure shows its words the same way; an empty answer shows none.
  answer = "No sample loaded";
  b->OnMouseDown(saveX, saveY, IMouseMod());
  EXPECT_TRUE(shows(drawnTexts(), answer));
  answer.clear();
  b->OnMouseDown(saveX, saveY, IMouseMod());
  const std::vector<std::string> after = drawnTexts();
  EXPECT_FALSE(shows(after, "No sample loaded")) << ::testing::PrintToString(after);
  EXPECT_FALSE(shows(after, ""));
}
