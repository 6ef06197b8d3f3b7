// The preset browser inside the real editor: driven by GUI scripts (open,
// search, pick and load, save with metadata, find by tag), its view kept when
// the editor is built again, its keys, menus and dialogs, and its reference
// pictures with the factory bank.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "app/DevChecks.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetMetaJob.h"
#include "presets/ProgramPreset.h"
#include "presets/UserStyles.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/editor/EditorState.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using testsupport::RunScript;
using testsupport::Joined;
namespace fs = std::filesystem;

namespace {

constexpr int kVolume = 2;  // "Volume", in its own units

VXPresetBrowser* Browser(IGraphics& g) { return dynamic_cast<VXPresetBrowser*>(g.GetControlWithTag(VXPresetBrowser::kTag)); }

void SetVolume(Corvalith& plug, double v) {
  plug.GetParam(kVolume)->Set(v);
  plug.OnParamChange(kVolume);
}

// Saves the current sound into the presets folder with metadata.
std::string SavePreset(Corvalith& plug, const std::string& bank, const std::string& name, const std::string& tags,
                       const std::string& category) {
  const fs::path target = fs::path(vxprefs::presetsDir()) / bank / (name + ".vxwp");
  fs::create_directories(target.parent_path());
  vxmeta::PresetMeta meta;
  meta.author = "Tess";
  meta.category = category;
  meta.tags = tags;
  EXPECT_TRUE(plug.saveVxwpFileWithMeta(target.string().c_str(), meta));
  return target.string();
}

bool HasLine(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Opens the browser as a click does: the idle hub then builds it anew on top.
VXPresetBrowser* OpenBrowser(OpenEditor& ed) {
  Browser(*ed.g)->Toggle();
  ed.plug->OnIdle();
  return Browser(*ed.g);
}

void WaitForMetadata(VXPresetBrowser& b) {
  for (int i = 0; i < 5000 && b.metaJob; ++i) {
    b.pumpJob_(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

TEST(PresetBrowserScript, OpensSearchesLoadsSavesWithMetadataAndFindsItByTag) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  vxuserstyles::loadStoreFrom(vxprefs::presetsDir());
  SetVolume(plug, 3.25);
  SavePreset(plug, "Mine", "Loud Lead", "bright, loud", "Lead");
  SetVolume(plug, 7.5);
  SavePreset(plug, "Mine", "Quiet Pad", "soft", "Pad");
  SetVolume(plug, 1.0);

  const std::vector<std::string> first = RunScript(plug, ed.dir.path(),
                                                   "OPENBROWSER\n"
                                                   "PBWAITMETA\n"
                                                   "PBBUTTON search\n"
                                                   "TYPE loud\n"
                                                   "PBREP 2\n"
                                                   "PBCLICK Loud Lead\n"
                                                   "PBREP 0\n");
  // Opening says nothing; the report below shows the browser open.
  EXPECT_FALSE(std::any_of(first.begin(), first.end(), [](const std::string& l) { return l.rfind("OPENBROWSER", 0) == 0; }))
      << Joined(first);
  EXPECT_TRUE(HasLine(first, "PBREP open=1 search='loud' bank=-1 rows=1 selected='' status='' dialog=0 message='' "
                             "preset='Init'"))
      << Joined(first);
  EXPECT_TRUE(HasLine(first, "  0 'Loud Lead' bank='Mine' style='Lead' tags='bright, loud'")) << Joined(first);
  EXPECT_TRUE(HasLine(first, "PBREP open=1 search='loud' bank=-1 rows=1 selected='Loud Lead' status='' dialog=0 "
                             "message='' preset='Loud Lead'"))
      << Joined(first);
  // Picking the row loaded it: the instrument plays that preset's sound, with its metadata.
  EXPECT_DOUBLE_EQ(plug.GetParam(kVolume)->Value(), 3.25);
  EXPECT_EQ(plug.presetMeta().tags, "bright, loud");
  EXPECT_EQ(plug.presetMeta().category, "Lead");

  // Save the sound under a name with separators: the file's name is made safe.
  const std::string clear = [] {
    std::string k;
    for (int i = 0; i < 16; ++i) k += "KEY back\n";
    return k;
  }();
  std::string script = "SET 2 5.5\nPBBUTTON savepreset\nPBFIELD 0\n" + clear;
  script +=
      "TYPE My/../Voice\n"
      "PBFIELD 2\n" +
      clear +
      "TYPE glassy, dusty\n"
      "PBFIELD 3\n"
      "TYPE a voice found by one word\n"
      "PBBUTTON save\n"
      "PBREP 0\n"
      "KEY esc\n"
      "PBBUTTON search\n"
      "TYPE glassy\n"
      "PBREP 2\n"
      "KEY esc\n"
      "TYPE found\n"
      "PBREP 1\n";
  const std::vector<std::string> second = RunScript(plug, ed.dir.path(), script);
  const fs::path saved = fs::path(vxprefs::presetsDir()) / "Mine" / "My_.._Voice.vxwp";
  ASSERT_TRUE(fs::exists(saved)) << Joined(second);
  EXPECT_TRUE(HasLine(second, "PBREP open=1 search='loud' bank=0 rows=1 selected='' status='saved \"My_.._Voice\"' "
                              "dialog=0 message='' preset='My_.._Voice'"))
      << Joined(second);
  EXPECT_TRUE(HasLine(second, "PBREP open=1 search='glassy' bank=0 rows=1 selected='My_.._Voice' status='saved "
                              "\"My_.._Voice\"' dialog=0 message='' preset='My_.._Voice'"))
      << Joined(second);
  EXPECT_TRUE(HasLine(second, "  0 'My_.._Voice' bank='Mine' style='Lead' tags='glassy, dusty'")) << Joined(second);
  // A word of the description finds it too.
  EXPECT_TRUE(HasLine(second, "PBREP open=1 search='found' bank=0 rows=1 selected='My_.._Voice' status='saved "
                              "\"My_.._Voice\"' dialog=0 message='' preset='My_.._Voice'"))
      << Joined(second);
  vxmeta::PresetMeta meta;
  ASSERT_TRUE(vxpreset::readClearMeta(saved.string(), meta));
  EXPECT_EQ(meta.tags, "glassy, dusty");
  EXPECT_EQ(meta.desc, "a voice found by one word");
  EXPECT_EQ(meta.author, "Tess");
  EXPECT_EQ(meta.category, "Lead");
  EXPECT_EQ(plug.presetPath(), saved.string());

  // The saved file brings the sound back.
  SetVolume(plug, 1.0);
  ASSERT_TRUE(plug.requestPresetLoad(Corvalith::kPresetKindFile, saved.string().c_str(), "My_.._Voice"));
  EXPECT_DOUBLE_EQ(plug.GetParam(kVolume)->Value(), 5.5);
}

// A preset whose metadata block is damaged lists with none of it: its tags,
// author and style text are neither shown nor searched, even those read
// before the damage.
TEST(PresetBrowserScript, APresetWithADamagedMetadataBlockListsWithoutMetadata) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Mine", "Whole", "bright", "Lead");
  const std::string damaged = SavePreset(plug, "Mine", "Damaged", "bright", "Lead");
  // The block's entry count (after "VXWE2", the kind byte, the block length
  // and the block's magic and version) promises one entry more than it holds.
  std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good());
  f.seekg(16);
  unsigned char count[2] = {};
  f.read(reinterpret_cast<char*>(count), 2);
  ++count[0];
  f.seekp(16);
  f.write(reinterpret_cast<const char*>(count), 2);
  f.close();
  vxmeta::PresetMeta meta;
  EXPECT_FALSE(vxpreset::readClearMeta(damaged, meta));

  const std::vector<std::string> log = RunScript(plug, ed.dir.path(),
                                                 "OPENBROWSER\n"
                                                 "PBWAITMETA\n"
                                                 "PBBUTTON search\n"
                                                 "TYPE bright\n"
                                                 "PBREP 3\n");
  EXPECT_TRUE(HasLine(log, "  0 'Whole' bank='Mine' style='Lead' tags='bright'")) << Joined(log);
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("'Damaged'") != std::string::npos; }))
      << Joined(log);
  const VXPresetBrowser* b = Browser(*ed.g);
  ASSERT_NE(b, nullptr);
  const auto row = std::find_if(b->allRows.begin(), b->allRows.end(), [](const auto& r) { return r.name == "Damaged"; });
  ASSERT_NE(row, b->allRows.end());
  EXPECT_FALSE(row->hasMeta);
  EXPECT_EQ(row->author + row->category + row->tags + row->created + row->modified, "");
}

// Export Bank writes the listed presets into one file; Import Bank unpacks
// it into a new bank beside the old one and shows it.
TEST(PresetBrowserBanks, ExportThenImportMakesANewBankWithTheSamePresets) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SetVolume(plug, 3.25);
  const std::string lead = SavePreset(plug, "Mine", "Loud Lead", "bright", "Lead");
  SetVolume(plug, 7.5);
  const std::string pad = SavePreset(plug, "Mine", "Quiet Pad", "soft", "Pad");
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  const std::string bankFile = ed.dir.path() + "/Mine";
  prompts->PushPath(bankFile);
  prompts->PushPath(bankFile + ".vxbank");
  prompts->PushCancel();
  const std::vector<std::string> log = RunScript(plug, ed.dir.path(),
                                                 "OPENBROWSER\nPBWAITMETA\nPBBUTTON export\nPBREP 0\n"
                                                 "PBBUTTON import\nPBWAITMETA\nPBREP 3\nPBBUTTON import\nPBREP 0\n");
  ASSERT_TRUE(fs::exists(bankFile + ".vxbank")) << Joined(log);
  EXPECT_TRUE(HasLine(log, "PBREP open=1 search='' bank=-1 rows=3 selected='' status='exported 2 presets to "
                           "\"Mine.vxbank\"' dialog=0 message='' preset='Init'"))
      << Joined(log);
  VXPresetBrowser* b = Browser(*ed.g);
  ASSERT_NE(b, nullptr);
  ASSERT_GE(b->bankSel, 0);
  EXPECT_EQ(b->bankNames[static_cast<std::size_t>(b->bankSel)], "Mine 2");
  EXPECT_TRUE(HasLine(log, "  0 'Loud Lead' bank='Mine 2' style='Lead' tags='bright'")) << Joined(log);
  EXPECT_TRUE(HasLine(log, "  1 'Quiet Pad' bank='Mine 2' style='Pad' tags='soft'")) << Joined(log);
  const fs::path copied = fs::path(vxprefs::presetsDir()) / "Mine 2" / "Quiet Pad.vxwp";
  std::vector<std::uint8_t> a, c;
  std::string why;
  ASSERT_TRUE(vxpreset::readFileBytes(pad, 1 << 24, a, why));
  ASSERT_TRUE(vxpreset::readFileBytes(copied.string(), 1 << 24, c, why));
  EXPECT_EQ(a, c);
  // A cancelled prompt changes nothing.
  EXPECT_EQ(prompts->Pending(), 0u);
  EXPECT_EQ(b->bankNames.size(), 2u);
  (void)lead;
}

TEST(PresetBrowserView, SurvivesTheEditorBuiltAgainAndItsRefresh) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Bank A", "One", "", "");
  SavePreset(plug, "Bank B", "Two", "", "");
  VXPresetBrowser* b = Browser(*ed.g);
  ASSERT_NE(b, nullptr);
  // The list icon of the header's preset selector toggles it.
  const auto clickIcon = [&] {
    ed.g->OnMouseDown({IMouseInfo{725.0f, 32.0f, 0.0f, 0.0f, IMouseMod(true)}});
    ed.g->OnMouseUp({IMouseInfo{725.0f, 32.0f, 0.0f, 0.0f, IMouseMod(true)}});
  };
  clickIcon();
  ASSERT_TRUE(b->IsOpen());
  EXPECT_TRUE(b->preview);  // auditions unless the preference says otherwise
  clickIcon();
  EXPECT_FALSE(b->IsOpen());
  b->Toggle();
  ASSERT_TRUE(b->IsOpen());
  b->searchText = "o";
  b->searchTyping = true;
  b->bankSel = 1;  // "Bank B"
  b->sortColumn = VXPresetBrowser::kSortAuthor;
  b->sortAscending = false;
  b->selectedStyles = {"Pad"};
  b->OpenSaveDialog();
  b->saveDlg.name = "Kept Name";
  b->saveDlg.tags = "kept";
  b->saveDlg.focus = VXPresetBrowser::kFieldTags;
  EXPECT_TRUE(plug.textFocus());

  // The idle tick after opening makes the browser anew on top; the view stays.
  plug.OnIdle();
  VXPresetBrowser* fresh = Browser(*ed.g);
  ASSERT_NE(fresh, nullptr);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(fresh->IsOpen());
    EXPECT_EQ(fresh->searchText, "o");
    EXPECT_EQ(fresh->bankSel, 1);
    EXPECT_EQ(fresh->sortColumn, VXPresetBrowser::kSortAuthor);
    EXPECT_FALSE(fresh->sortAscending);
    EXPECT_EQ(fresh->selectedStyles, (std::set<std::string>{"Pad"}));
    EXPECT_TRUE(fresh->saveDlg.open);
    EXPECT_EQ(fresh->saveDlg.name, "Kept Name");
    EXPECT_EQ(fresh->saveDlg.tags, "kept");
    EXPECT_EQ(fresh->saveDlg.focus, VXPresetBrowser::kFieldTags);
    // A theme change builds the whole editor again.
    vxui::rebuildEditor(plug, *ed.g);
    fresh = Browser(*ed.g);
    ASSERT_NE(fresh, nullptr);
  }
  // Closing throws the dialog away; the bank that went away falls back to all presets.
  fresh->Toggle();
  EXPECT_FALSE(fresh->saveDlg.open);
  fs::remove_all(fs::path(vxprefs::presetsDir()) / "Bank B");
  VXPresetBrowser::ViewState view = fresh->SaveViewState();
  view.open = true;
  fresh->RestoreViewState(view);
  EXPECT_EQ(fresh->bankSel, VXPresetBrowser::kBankAll);
  EXPECT_FALSE(fresh->saveDlg.open);
}

TEST(PresetBrowserInput, KeysMenusFavouritesAndTheRandomPick) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const std::string one = SavePreset(plug, "Bank", "One", "", "Kick");
  SavePreset(plug, "Bank", "Two", "", "Pad");
  SavePreset(plug, "Bank", "Three", "", "");
  VXPresetBrowser* b = OpenBrowser(ed);
  ed.g->Draw();
  const auto key = [&](int vk, const char* text = "") { return b->OnKeyDown(0, 0, IKeyPress(text, vk)); };

  // Typing is ignored until the search field is clicked; arrows move and load.
  EXPECT_FALSE(key(0, "x"));
  EXPECT_TRUE(key(kVK_DOWN));
  EXPECT_EQ(b->selectedKey, VXPresetBrowser::kInitKey);
  EXPECT_TRUE(key(kVK_END));
  EXPECT_EQ(b->displayed[static_cast<std::size_t>(b->FilteredIdxOfSelected())].name, "Two");
  EXPECT_EQ(plug.presetName(), "Two");
  EXPECT_TRUE(key(kVK_UP));
  EXPECT_EQ(plug.presetName(), "Three");
  // A note held on the computer keyboard is let go once the search field takes the keys.
  vxui::setQwertyOn(plug, true);
  EXPECT_TRUE(vxui::handleKey(plug, *ed.g, IKeyPress("a", 'A'), false));
  EXPECT_GE(vxui::stateFor(plug).heldByKey['A'], 0);
  b->OnMouseDown(b->searchField.MW(), b->searchField.MH(), IMouseMod(true));
  EXPECT_TRUE(b->searchTyping);
  EXPECT_TRUE(plug.textFocus());
  plug.OnIdle();
  b = Browser(*ed.g);
  EXPECT_EQ(vxui::stateFor(plug).heldByKey['A'], -1);
  vxui::setQwertyOn(plug, false);
  EXPECT_TRUE(key(0, "o"));
  EXPECT_TRUE(key(0, "n"));
  EXPECT_EQ(b->displayed.size(), 1u);
  // Escape clears the search, a second one closes.
  EXPECT_TRUE(key(kVK_ESCAPE));
  EXPECT_TRUE(b->searchText.empty());
  EXPECT_TRUE(b->IsOpen());
  EXPECT_TRUE(key(kVK_ESCAPE));
  EXPECT_FALSE(b->IsOpen());
  EXPECT_FALSE(plug.textFocus());

  // Favourites are stored; the star toggles them.
  b->Toggle();
  ed.g->Draw();
  const VXPresetBrowser::RowRect* oneRow = nullptr;
  for (const auto& r : b->rowRects)
    if (b->displayed[static_cast<std::size_t>(r.index)].name == "One") oneRow = &r;
  ASSERT_NE(oneRow, nullptr);
  b->OnMouseDown(oneRow->star.MW(), oneRow->star.MH(), IMouseMod(true));
  EXPECT_EQ(b->favorites, (std::set<std::string>{one}));
  EXPECT_EQ(vxpresets::readKeyList(vxprefs::presetsDir() + "/favorites.cfg"), (std::vector<std::string>{one}));

  // The random pick never picks the selected row; with nothing else it says so.
  b->bankSel = VXPresetBrowser::kBankFavorites;
  b->ApplyFilter();
  b->selectedKey = one;
  b->surprise_();
  EXPECT_EQ(b->statusText, "Nothing else to pick in this list");
  b->bankSel = VXPresetBrowser::kBankAll;
  b->ApplyFilter();
  for (int i = 0; i < 10; ++i) {
    const std::string before = b->selectedKey;
    b->surprise_();
    EXPECT_NE(b->selectedKey, before);
    EXPECT_NE(b->selectedKey, VXPresetBrowser::kInitKey);
  }

  // The row menu: "Show in Folder" reveals through the replaceable function;
  // its Style submenu gives a row no style, then its own style back.
  std::string revealed;
  VXPresetBrowser::revealFunction() = [&](const std::string& p) { revealed = p; };
  IPopupMenuControl* pop = ed.g->GetPopupMenuControl();
  ASSERT_NE(pop, nullptr);
  const auto oneIndex = [&] {
    ed.g->Draw();
    for (const auto& r : b->rowRects)
      if (b->displayed[static_cast<std::size_t>(r.index)].name == "One") return r;
    return VXPresetBrowser::RowRect{};
  };
  const auto pick = [&](const std::vector<std::string>& path) {
    const VXPresetBrowser::RowRect r = oneIndex();
    b->OnMouseDown(r.row.MW(), r.row.MH(), IMouseMod(false, true));
    for (std::size_t level = 0; level < path.size(); ++level) {
      ed.g->Draw();
      std::vector<IPopupMenuControl::DevCell> cells;
      pop->DevVisibleCells(cells);
      const auto cell = std::find_if(cells.begin(), cells.end(), [&](const IPopupMenuControl::DevCell& c) {
        return c.panel == static_cast<int>(level) && c.text == path[level];
      });
      ASSERT_NE(cell, cells.end()) << path[level];
      const IMouseInfo at{cell->rect.MW(), cell->rect.MH(), 0.0f, 0.0f, IMouseMod(true)};
      ed.g->OnMouseOver(at.x, at.y, IMouseMod());
      if (level + 1 == path.size()) {
        ed.g->OnMouseDown({at});
        ed.g->OnMouseUp({at});
      }
    }
  };
  const auto styleOfOne = [&] { return VXPresetBrowser::styleOf_(b->displayed[static_cast<std::size_t>(oneIndex().index)]); };
  pick({"Show in Folder"});
  EXPECT_EQ(revealed, one);
  VXPresetBrowser::revealFunction() = [](const std::string&) {};
  pick({"Style", "No Style"});
  EXPECT_EQ(styleOfOne(), "");
  pick({"Style", "Preset's Own Style"});
  EXPECT_EQ(styleOfOne(), "Kick");

  // Column headers: NAME flips its direction, DATE starts newest first.
  b->OnMouseDown(b->colCells[0].MW(), b->colCells[0].MH(), IMouseMod(true));
  EXPECT_FALSE(b->sortAscending);
  ed.g->Draw();
  b->OnMouseDown(b->colCells[3].MW(), b->colCells[3].MH(), IMouseMod(true));
  EXPECT_EQ(b->sortColumn, VXPresetBrowser::kSortDate);
  EXPECT_FALSE(b->sortAscending);

  // A double click on a row loads it and closes the browser.
  const VXPresetBrowser::RowRect r = oneIndex();
  ed.g->OnMouseDown({IMouseInfo{r.row.MW(), r.row.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  ed.g->OnMouseUp({IMouseInfo{r.row.MW(), r.row.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  ed.g->OnMouseDblClick(r.row.MW(), r.row.MH(), IMouseMod(true));
  EXPECT_FALSE(b->IsOpen());
  EXPECT_EQ(plug.presetName(), "One");
  EXPECT_EQ(plug.presetPath(), one);
}

// A click on a row loads it and plays a note only for a preset file, and only
// with the preview on or through the row's play triangle; the row scrolls
// onto the last visible line when it lay below the list.
TEST(PresetBrowserInput, AuditionPlaysTheStylesNoteOnlyForPresetFiles) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Bank", "One", "", "Kick");
  SavePreset(plug, "Bank", "Two", "", "Pad");
  SavePreset(plug, "Bank", "Three", "", "");
  VXPresetBrowser* b = OpenBrowser(ed);
  WaitForMetadata(*b);  // the styles come with the metadata
  ASSERT_EQ(b->displayed.size(), 4u);
  const auto indexOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < b->displayed.size(); ++i)
      if (b->displayed[i].name == name) return static_cast<int>(i);
    return -1;
  };
  const vxapp::DevChecks checks(plug);
  struct Case {
    const char* row;
    bool preview, force;
    int note;  // -1: no note asked for
  } const cases[] = {
      {"One", true, false, 36},  {"Two", true, false, 60}, {"Three", true, false, 60},
      {"One", false, false, -1}, {"One", false, true, 36},
  };
  for (const Case& c : cases) {
    b->preview = c.preview;
    const int before = checks.previewCounts().requests;
    b->audition_(indexOf(c.row), c.force);
    EXPECT_EQ(plug.presetName(), c.row);
    EXPECT_EQ(b->lastLoadedKey, b->selectedKey);
    const auto counts = checks.previewCounts();
    EXPECT_EQ(counts.requests - before, c.note < 0 ? 0 : 1) << c.row << " preview " << c.preview << " force " << c.force;
    if (c.note >= 0) {
      EXPECT_EQ(counts.note, c.note) << c.row;
    }
  }
  const int before = checks.previewCounts().requests;
  b->audition_(indexOf(vxpresets::kInitName), true);
  EXPECT_EQ(b->selectedKey, VXPresetBrowser::kInitKey);
  EXPECT_EQ(checks.previewCounts().requests, before) << "the init row is never previewed";

  b->visibleRows = 2;
  b->listScroll = 0;
  b->audition_(3, false);
  EXPECT_EQ(b->listScroll, 2) << "the row lands on the last visible line";
  b->audition_(0, false);
  EXPECT_EQ(b->listScroll, 0);
}

// Bank steps walk the sidebar (all presets, favourites, then each bank),
// keep the chosen bank in view and stop at both ends with the list as it was.
TEST(PresetBrowserInput, BankStepsStopAtBothEnds) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Alpha", "One", "", "");
  SavePreset(plug, "Beta", "Two", "", "");
  VXPresetBrowser* b = OpenBrowser(ed);
  ASSERT_EQ(b->bankNames, (std::vector<std::string>{"Alpha", "Beta"}));
  b->listScroll = 1;
  b->stepBank_(-1);
  EXPECT_EQ(b->bankSel, VXPresetBrowser::kBankAll);
  EXPECT_EQ(b->listScroll, 1) << "a step past the top changes nothing";
  b->stepBank_(1);
  EXPECT_EQ(b->bankSel, VXPresetBrowser::kBankFavorites);
  EXPECT_EQ(b->listScroll, 0);
  // One bank row fits the sidebar: the chosen bank scrolls into it.
  b->maxBankScroll = 1;
  b->stepBank_(1000000);
  EXPECT_EQ(b->bankSel, 1);
  EXPECT_EQ(b->bankScroll, 1);
  ASSERT_EQ(b->displayed.size(), 1u);
  EXPECT_EQ(b->displayed[0].name, "Two");
  b->listScroll = 1;
  b->stepBank_(1);
  EXPECT_EQ(b->bankSel, 1);
  EXPECT_EQ(b->listScroll, 1) << "a step past the last bank changes nothing";
  b->stepBank_(-1);
  EXPECT_EQ(b->bankSel, 0);
  EXPECT_EQ(b->bankScroll, 0);
  b->stepBank_(-1);
  EXPECT_EQ(b->bankSel, VXPresetBrowser::kBankFavorites);
}

// The row of the preset the instrument plays is marked, a search that finds
// nothing says so, and Ctrl+A selects a whole text field, which the next
// typed key replaces.
TEST(PresetBrowserView, MarksThePlayingPresetSaysWhenNothingMatchesAndCtrlASelectsAField) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Bank", "Two", "", "");
  const std::string one = SavePreset(plug, "Bank", "One", "", ""); // the preset saved last plays now
  VXPresetBrowser* b = OpenBrowser(ed);
  ed.g->Draw();
  const float scale = static_cast<float>(ed.g->GetFrame().width) / static_cast<float>(ed.g->Width());
  const auto markOf = [&](const std::string& name) {
    for (const auto& r : b->rowRects)
      if (b->displayed[static_cast<std::size_t>(r.index)].name == name)
        return testsupport::FramePixel(*ed.g, static_cast<int>((r.row.L - 4.5f) * scale), static_cast<int>(r.row.MH() * scale));
    return 0u;
  };
  ASSERT_EQ(plug.presetPath(), one);
  EXPECT_EQ(markOf("One"), testsupport::ColorWord(VXD::accentMain));
  EXPECT_NE(markOf("Two"), testsupport::ColorWord(VXD::accentMain));

  const auto key = [&](const char* text, int vk, bool ctrl = false) { return b->OnKeyDown(0, 0, IKeyPress(text, vk, false, ctrl)); };
  b->OnMouseDown(b->searchField.MW(), b->searchField.MH(), IMouseMod(true));
  for (const char* c : {"z", "z", "q"}) key(c, 0);
  std::vector<ITextRecord> texts;
  ed.g->SetTextRecorder(&texts);
  b->SetDirty(false);
  ed.g->Draw();
  ed.g->SetTextRecorder(nullptr);
  EXPECT_TRUE(b->displayed.empty());
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const ITextRecord& t) { return t.text == "No presets match \"zzq\""; }));

  // Ctrl+A, then a letter replaces the search; Ctrl+A, then Backspace clears it.
  EXPECT_TRUE(key("a", 'A', true));
  EXPECT_EQ(b->allSelected, &b->searchText);
  EXPECT_TRUE(key("o", 0));
  EXPECT_EQ(b->searchText, "o");
  EXPECT_EQ(b->allSelected, nullptr);
  EXPECT_TRUE(key("a", 'A', true));
  EXPECT_TRUE(key("", kVK_BACK));
  EXPECT_EQ(b->searchText, "");
  EXPECT_EQ(b->displayed.size(), 3u);
  // An arrow drops the selection and keeps the text.
  key("n", 0);
  key("a", 'A', true);
  key("", kVK_LEFT);
  key("e", 0);
  EXPECT_EQ(b->searchText, "ne");
  // The save dialog's name field takes Ctrl+A the same way.
  b->openSaveDialog_();
  ASSERT_TRUE(b->saveDlg.open);
  b->saveDlg.name = "Old Name";
  EXPECT_TRUE(key("a", 'A', true));
  key("N", 0);
  EXPECT_EQ(b->saveDlg.name, "N");
  // The same through the window's events, where Ctrl and Shift arrive as key
  // presses of their own: the Shift before a capital keeps the selection.
  b->saveDlg.name = "New Preset";
  const auto sdlKey = [&](SDL_EventType type, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ed.g->ProcessSDLEvent(e);
  };
  sdlKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
  sdlKey(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
  sdlKey(SDL_KEYUP, SDLK_a, KMOD_LCTRL);
  sdlKey(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE);
  sdlKey(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
  sdlKey(SDL_KEYDOWN, SDLK_h, KMOD_LSHIFT);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "H");
  ed.g->ProcessSDLEvent(text);
  sdlKey(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE);
  EXPECT_EQ(b->saveDlg.name, "H");
}

TEST(PresetBrowserDialogs, SaveDialogRefusesAndConfirmsAndTheStyleDialogManagesUserStyles) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  SavePreset(plug, "Factory Bass", "Deep", "", "");
  SavePreset(plug, "Mine", "Taken", "", "");
  SavePreset(plug, "Mine", "Other", "", "");  // the current preset's own file may be saved over at once
  VXPresetBrowser* b = Browser(*ed.g);
  b->Show();
  plug.setPresetName("Init");
  b->bankSel = 0;  // "Factory Bass"
  b->openSaveDialog_();
  EXPECT_EQ(b->saveDlg.name, "New Preset");
  EXPECT_EQ(b->saveDlg.bank, "User");
  EXPECT_EQ(b->saveDlg.style, "Synth");

  struct Case {
    std::string name, bank;
    bool newBankMode;
    std::string newBank, message;
  } cases[] = {
      {"   ", "User", false, "", "Please enter a preset name."},
      {"..", "User", false, "", "Please enter a preset name."},
      {"X", "User", true, "  ", "Please enter a name for the new bank."},
      {"X", "Factory Bass", false, "", "Factory banks are read-only. Please choose another bank (for example User)."},
      {"X", "", true, "factory", "Factory banks are read-only. Please choose another bank (for example User)."},
      {"Taken", "Mine", false, "", "A preset with this name already exists in this bank. Click Overwrite to replace it."},
  };
  for (const Case& c : cases) {
    b->openSaveDialog_();
    b->saveDlg.name = c.name;
    b->saveDlg.bank = c.bank;
    b->saveDlg.newBankMode = c.newBankMode;
    b->saveDlg.newBank = c.newBank;
    b->commitSave_();
    EXPECT_TRUE(b->saveDlg.open) << c.name;
    EXPECT_EQ(b->saveDlg.message, c.message) << c.name;
  }
  // The second press overwrites; typing into the name first brings "Save" back.
  EXPECT_TRUE(b->saveDlg.confirmOverwrite);
  b->OnKeyDown(0, 0, IKeyPress("!", 0));
  EXPECT_FALSE(b->saveDlg.confirmOverwrite);
  b->OnKeyDown(0, 0, IKeyPress("", kVK_BACK));
  b->commitSave_();
  ASSERT_TRUE(b->saveDlg.confirmOverwrite);
  b->commitSave_();
  EXPECT_FALSE(b->saveDlg.open);
  EXPECT_EQ(b->statusText, "saved \"Taken\"");

  // Tab order skips the new-bank field unless it is shown; Shift+Tab from the name goes to the description.
  b->openSaveDialog_();
  b->OnKeyDown(0, 0, IKeyPress("", kVK_TAB));
  b->OnKeyDown(0, 0, IKeyPress("", kVK_TAB));
  EXPECT_EQ(b->saveDlg.focus, VXPresetBrowser::kFieldTags);
  b->saveDlg.focus = VXPresetBrowser::kFieldName;
  b->OnKeyDown(0, 0, IKeyPress("", kVK_TAB, true));
  EXPECT_EQ(b->saveDlg.focus, VXPresetBrowser::kFieldDesc);
  b->OnKeyDown(0, 0, IKeyPress("", kVK_RETURN));
  EXPECT_EQ(b->saveDlg.desc, "\n");
  b->OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE));
  EXPECT_FALSE(b->saveDlg.open);

  // User styles: created, refused, renamed (its own name in other case is fine), removed.
  vxuserstyles::Store& us = vxuserstyles::store();
  const auto commitStyle = [&](int mode, const std::string& old, const std::string& text) {
    b->openStyleDlg_(mode, old);
    b->styleDlg.text = text;
    b->commitStyleDlg_();
    return b->styleDlg.open ? b->styleDlg.message : std::string("closed");
  };
  EXPECT_EQ(commitStyle(1, "", " Dusty\t"), "closed");
  EXPECT_EQ(commitStyle(1, "", ""), "Please enter a name.");
  EXPECT_EQ(commitStyle(1, "", std::string(25, 'a')), "Please use at most 24 characters.");
  EXPECT_EQ(commitStyle(1, "", "a\x01"), "The name contains an invalid character.");
  EXPECT_EQ(commitStyle(1, "", "bass"), "This is already a built-in style.");
  EXPECT_EQ(commitStyle(1, "", "DUSTY"), "You already have a style with this name.");
  b->selectedStyles = {"Dusty"};
  EXPECT_EQ(commitStyle(2, "Dusty", "DUSTY"), "closed");
  EXPECT_EQ(us.styles, (std::vector<std::string>{"DUSTY"}));
  EXPECT_EQ(b->selectedStyles, (std::set<std::string>{"DUSTY"}));
  vxuserstyles::Store reread;
  reread.load(vxprefs::presetsDir() + "/user_styles.txt");
  EXPECT_EQ(reread.styles, (std::vector<std::string>{"DUSTY"}));
  EXPECT_EQ(b->styleList.front(), "DUSTY");
  b->closeStyleDlg_();
}

// The previewed preset's tags show as pills, each tag whole and trimmed:
// spaces around a tag change nothing shown, a letter less does.
TEST(PresetBrowserView, TagPillsShowEachTagWholeWhateverSpacesSurroundIt) {
  OpenEditor ed;
  VXPresetBrowser* b = Browser(*ed.g);
  b->Show();
  ed.g->Draw();
  const auto panel = [&](const std::string& tags) {
    VXPresetBrowser::PresetEntry row;
    row.name = "Glass";
    row.path = "/p/Glass.vxwp";
    row.tags = tags;
    b->displayed = {row};
    b->hoverRow = 0;
    b->SetDirty(false);
    ed.g->Draw();
    const float s = static_cast<float>(ed.g->GetFrame().width) / static_cast<float>(ed.g->Width());
    const IRECT r = b->GetRECT();
    return testsupport::FrameArea(*ed.g, IRECT((r.R - 270) * s, r.T * s, r.R * s, r.B * s));
  };
  const auto tidy = panel("Wide, Warm");
  EXPECT_EQ(panel(" Wide ,  Warm "), tidy);
  EXPECT_NE(panel("Wid, Warm"), tidy);
  EXPECT_NE(panel("Wide, War"), tidy);
}

namespace {

// Whole UTF-8 sequences only: every lead byte has all its continuation bytes.
bool WholeUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

} // namespace

// The info pane as a reader meets it: a long description wraps inside the
// pane without losing or breaking words and stops above the facts, a long
// name is shortened by whole characters, and the author, date and bank lines
// say what the row holds.
TEST(PresetBrowserView, TheInfoPaneWrapsShortensAndNamesWhatTheRowHolds) {
  OpenEditor ed;
  VXPresetBrowser* b = Browser(*ed.g);
  b->Show();
  ed.g->Draw();
  const IRECT r = b->GetRECT();
  const IRECT inner(r.R - 256, r.T + 44, r.R - 14, r.B - 14);
  const IText body(11.0f, COLOR_WHITE, "Roboto-Regular");
  const IText title(16.0f, COLOR_WHITE, "Roboto-Regular");
  const auto width = [&](const IText& style, const std::string& text) {
    IRECT m;
    return ed.g->MeasureText(style, text.c_str(), m);
  };
  const auto pane = [&](const VXPresetBrowser::PresetEntry& row) {
    b->displayed = {row};
    b->hoverRow = 0;
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    b->SetDirty(false);
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    std::vector<ITextRecord> mine;
    for (const ITextRecord& t : texts)
      if (t.control == b && t.bounds.L >= inner.L && t.bounds.R <= inner.R + 0.01f) mine.push_back(t);
    return mine;
  };
  const auto texts = [](const std::vector<ITextRecord>& recs) {
    std::vector<std::string> out;
    for (const ITextRecord& t : recs) out.push_back(t.text);
    return out;
  };
  const auto at = [](const std::vector<ITextRecord>& recs, const std::string& text) {
    for (const ITextRecord& t : recs)
      if (t.text == text) return t.bounds.T;
    return -1.0f;
  };

  // A description of many words and a line feed: lines 15 apart that fit,
  // words in order, the long word whole, nothing below the facts' room.
  std::string desc = "Bright\nglass";
  std::vector<std::string> words = {"Bright", "glass"};
  for (int i = 0; i < 400; ++i) {
    const std::string w = i == 7 ? "Unbreakablesuperlongwordthatisfarwiderthanthewholeinfopanebox" : "bell" + std::to_string(i);
    desc += " " + w;
    words.push_back(w);
  }
  VXPresetBrowser::PresetEntry file;
  file.name = "Glass";
  file.path = "/p/Glass.vxwp";
  file.bank = "Keys";
  file.author = "Tess";
  file.desc = desc;
  file.hasMeta = true;
  const auto withDesc = pane(file);
  std::vector<ITextRecord> lines;
  for (const ITextRecord& t : withDesc)
    if (t.bounds.H() == 15.0f) lines.push_back(t);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "Bright") << "a line feed ends the line";
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text != words[9]) {
      EXPECT_LE(width(body, lines[i].text), inner.W()) << lines[i].text;
    }
    if (i > 0) {
      EXPECT_FLOAT_EQ(lines[i].bounds.T, lines[i - 1].bounds.T + 15.0f);
    }
    EXPECT_LE(lines[i].bounds.B, inner.B - 96);
    std::size_t from = 0;
    while (from <= lines[i].text.size()) {
      const std::size_t sp = lines[i].text.find(' ', from);
      shown.push_back(lines[i].text.substr(from, sp == std::string::npos ? std::string::npos : sp - from));
      if (sp == std::string::npos) break;
      from = sp + 1;
    }
  }
  ASSERT_LT(shown.size(), words.size()) << "the description overflows its box";
  EXPECT_EQ(shown, std::vector<std::string>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(shown.size())));
  EXPECT_GT(lines.back().bounds.B + 15.0f, inner.B - 96) << "drawing stops only when the next line would not fit";
  EXPECT_GE(at(withDesc, "by Tess"), 0.0f);

  struct Case {
    const char* what;
    std::uint8_t kind;
    const char* author;
    const char* created;
    const char* modified;
    bool hasMeta;
    std::vector<std::pair<std::string, float>> expected; // text, its top (-1 anywhere)
    std::vector<std::string> absent;
  };
  const float facts = inner.B - 92;
  const std::string noInfo = "No preset info (saved before preset metadata).";
  for (const Case& c : {
           Case{"init row", 1, "", "", "", false, {{"Author unknown", -1}, {"Bank     (built-in)", facts}}, {noInfo}},
           Case{"file without metadata", 0, "", "", "", false, {{noInfo, -1}, {"Bank     Keys", facts}}, {"Created  ", "Modified "}},
           Case{"dated file", 0, "Tess", "2026-05-01T10:00:00", "", true,
                {{"by Tess", -1}, {"Created  2026-05-01", facts}, {"Bank     Keys", facts + 15}}, {noInfo}},
           Case{"modified file", 0, "Tess", "", "2026-06-02T08:00:00", true,
                {{"Modified 2026-06-02", facts}, {"Bank     Keys", facts + 15}}, {}},
       }) {
    VXPresetBrowser::PresetEntry row;
    row.kind = c.kind;
    row.name = c.kind == 1 ? "Init" : "Glass";
    row.path = c.kind == 1 ? "" : "/p/Glass.vxwp";
    row.bank = "Keys";
    row.author = c.author;
    row.created = c.created;
    row.modified = c.modified;
    row.hasMeta = c.hasMeta;
    const auto recs = pane(row);
    for (const auto& [text, top] : c.expected) {
      const float y = at(recs, text);
      EXPECT_GE(y, 0.0f) << c.what << ": " << text << "\n" << Joined(texts(recs));
      if (top >= 0 && y >= 0) {
        EXPECT_FLOAT_EQ(y, top) << c.what << ": " << text;
      }
    }
    for (const std::string& text : c.absent) {
      for (const ITextRecord& t : recs) {
        EXPECT_NE(t.text.rfind(text, 0), 0u) << c.what << ": " << t.text;
      }
    }
  }

  // Pills as wide as their tags, whatever tag came before: a long tag after
  // a short one is shown whole.
  VXPresetBrowser::PresetEntry tagged = file;
  tagged.desc.clear();
  tagged.tags = "Pad, Atmospheric, Evolving, Ambient";
  const std::vector<std::string> tagTexts = texts(pane(tagged));
  for (const char* tag : {"Pad", "Atmospheric", "Evolving", "Ambient"})
    EXPECT_NE(std::find(tagTexts.begin(), tagTexts.end(), tag), tagTexts.end()) << tag << "\n" << Joined(tagTexts);

  // A name too long for the pane, ending in two-byte characters: shortened
  // to whole characters followed by "...", and it fits.
  VXPresetBrowser::PresetEntry longName = file;
  longName.desc.clear();
  longName.name = "Glass";
  for (int i = 0; i < 80; ++i) longName.name += "\xC3\xA9";
  std::string drawnName;
  for (const ITextRecord& t : pane(longName))
    if (t.bounds.T == inner.T && t.bounds.H() == 22.0f) drawnName = t.text;
  ASSERT_GE(drawnName.size(), 3u);
  EXPECT_EQ(drawnName.substr(drawnName.size() - 3), "...");
  EXPECT_TRUE(WholeUtf8(drawnName)) << drawnName;
  EXPECT_EQ(longName.name.rfind(drawnName.substr(0, drawnName.size() - 3), 0), 0u);
  EXPECT_LE(width(title, drawnName), inner.W());
  EXPECT_GT(width(title, drawnName.substr(0, drawnName.size() - 3) + "\xC3\xA9..."), inner.W())
      << "no more is cut than needed";
}

// Texts that share a line keep apart: a bank name too long for the sidebar
// ends 6 px before its count, and the sort mark sits right of its column's
// title, in both directions.
TEST(PresetBrowserView, LabelsLeaveRoomForCountsAndTheSortMark) {
  OpenEditor ed;
  VXPresetBrowser* b = Browser(*ed.g);
  b->Show();
  ed.g->Draw();
  const std::string bank = "A bank whose name is far too long for the sidebar row";
  b->bankNames = {bank};
  b->bankCounts = {1234};
  std::vector<ITextRecord> texts;
  ed.g->SetTextRecorder(&texts);
  b->SetDirty(false);
  ed.g->Draw();
  ed.g->SetTextRecorder(nullptr);
  const ITextRecord* label = nullptr;
  const ITextRecord* count = nullptr;
  for (const ITextRecord& t : texts) {
    if (t.control != b) continue;
    if (t.text.rfind("A bank", 0) == 0) label = &t;
    if (t.text == "1234") count = &t;
  }
  ASSERT_NE(label, nullptr);
  ASSERT_NE(count, nullptr);
  EXPECT_NE(label->text, bank) << "the name is shortened";
  EXPECT_LE(label->box.R, count->box.L - 6.0f + 0.5f) << label->text;
  EXPECT_GT(label->box.R, count->box.L - 20.0f) << "the name uses the room it has: " << label->text;

  const float scale = static_cast<float>(ed.g->GetFrame().width) / static_cast<float>(ed.g->Width());
  for (const bool ascending : {true, false}) {
    for (int c = 0; c < 4; ++c) {
      b->sortColumn = c;
      b->sortAscending = ascending;
      b->SetDirty(false);
      ed.g->Draw();
      const IRECT cell = b->colCells[c];
      const IText head(10.0f, COLOR_WHITE, "Roboto-Regular");
      IRECT m;
      static const char* const kTitles[] = {"NAME", "STYLE", "AUTHOR", "DATE"};
      const float x = cell.L + 6 + ed.g->MeasureText(head, kTitles[c], m) + 8;
      const float y = cell.MH() + (ascending ? 0.7f : -0.7f);
      EXPECT_EQ(testsupport::FramePixel(*ed.g, static_cast<int>(x * scale), static_cast<int>(y * scale)),
                testsupport::ColorWord(VXD::accentMain))
          << kTitles[c] << (ascending ? " ascending" : " descending");
    }
  }
}

// The save dialog's style and bank lists open just under their boxes, never over them.
TEST(PresetBrowserDialogs, TheSaveDialogsListsOpenUnderTheirBoxes) {
  OpenEditor ed;
  VXPresetBrowser* b = Browser(*ed.g);
  b->Show();
  b->openSaveDialog_();
  for (const int list : {1, 2}) {
    b->saveDlg.openList = list;
    b->SetDirty(false);
    ed.g->Draw();
    const IRECT& drop = list == 1 ? b->saveDlg.styleDrop : b->saveDlg.bankDrop;
    ASSERT_FALSE(b->saveDlg.listItems.empty()) << list;
    const IRECT first = b->saveDlg.listItems.front().first;
    EXPECT_GE(first.T, drop.B) << list;
    EXPECT_LE(first.T, drop.B + 4) << list;
    EXPECT_FLOAT_EQ(first.L, drop.L) << list;
  }
  b->saveDlg.openList = 0;
}

TEST(PresetBrowserPictures, TheFactoryBankInTwoThemesMatchesItsPictures) {
  for (const int theme : {0, 4}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxpresets::installFactoryBank(vxpresets::factoryBankDir(), vxprefs::presetsDir());
    ed.Open();
    VXPresetBrowser* b = Browser(*ed.g);
    ASSERT_NE(b, nullptr);
    b->Show();
    WaitForMetadata(*b);
    for (const VXPresetBrowser::PresetEntry& r : b->displayed)
      if (r.name == "Glass Choir") b->selectedKey = VXPresetBrowser::entryKey(r);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, IRECT(0, 64, 1590, 906), "browsers",
                                        "preset_browser_theme" + std::to_string(theme) + ".png");
  }
}

// Saving under a new name renames the preset in every step of the history:
// undoing an edit made before the save keeps the saved name in the header,
// in the instrument and in the next save's proposal.
TEST(PresetBrowserDialogs, AnUndoAfterASaveKeepsTheSavedName) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  VXPresetBrowser* b = Browser(*ed.g);
  plug.setPresetName("Before");
  plug.resetUndoHistory("Init");
  plug.SendParamFromUIGestured(kVolume, 0.3);
  ASSERT_EQ(plug.undoRing().count(), 2);
  b->Show();
  b->openSaveDialog_();
  ASSERT_EQ(b->saveDlg.name, "Before");
  b->saveDlg.name = "After";
  b->commitSave_();
  ASSERT_FALSE(b->saveDlg.open) << b->saveDlg.message;

  for (const bool back : {true, false}) {
    SCOPED_TRACE(back ? "undo" : "redo");
    ASSERT_TRUE(back ? plug.doUndo() : plug.doRedo());
    EXPECT_EQ(plug.presetName(), "After");
    const auto* sel = dynamic_cast<VXPresetSelector*>(ed.g->GetControlWithTag(VXPresetSelector::kTag));
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->shownName(), "After");
    b->openSaveDialog_();
    EXPECT_EQ(b->saveDlg.name, "After");
    b->closeDialog_();
  }
}

// Where the pointer meets the browser's scroll bars, wheel, rows and chips on
// a library too long for the window: the sidebar bars take a press a little
// beside them (5 px left, 1 px right), the list bar centres its thumb on a
// press beside the thumb and only grabs it on the thumb, the wheel scrolls
// what lies under it, Return on the row already loaded closes without loading
// it again, a star clicked in the favourites drops the row at once, and a
// right click opens a menu only on a user style or a preset file.
TEST(PresetBrowserInput, ScrollBarsWheelRowsAndChipsFollowThePointer) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const std::string one = SavePreset(plug, "Bank 00", "One", "", "Pad");
  const std::string two = SavePreset(plug, "Bank 00", "Two", "", "Pad");
  // Filler rows, never loaded: one per built-in style, over thirty banks.
  const std::vector<std::string>& styles = VXPresetBrowser::builtinStyles_();
  for (std::size_t i = 0; i < styles.size() + 20; ++i) {
    char bank[16], name[32];
    std::snprintf(bank, sizeof bank, "Bank %02zu", i % 30);
    std::snprintf(name, sizeof name, "Z Filler %02zu", i);
    vxmeta::PresetMeta meta;
    meta.category = styles[i % styles.size()];
    const std::uint8_t chunk[4] = {1, 2, 3, 4};
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(vxpreset::buildProgramFile(chunk, sizeof chunk, meta, file));
    const fs::path p = fs::path(vxprefs::presetsDir()) / bank / (std::string(name) + ".vxwp");
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  VXPresetBrowser* b = OpenBrowser(ed);
  WaitForMetadata(*b);
  b->ApplyFilter();
  ed.g->Draw();
  ASSERT_GT(b->maxBankScroll, 1);
  ASSERT_GT(b->maxStyleScroll, 1);
  ASSERT_GT(b->maxListScroll, 3);
  const IMouseMod left(true), right(false, true);

  // The sidebar bars.
  struct BarCase {
    const char* what;
    int drag;
    float dx; // from the bar's left edge (< 0) or right edge (> 0)
    bool grabs;
  } bars[] = {
      {"4 px left of the bank bar", 1, -4.0f, true},   {"2 px right of the bank bar", 1, 2.0f, false},
      {"0.5 px right of the bank bar", 1, 0.5f, true}, {"4 px left of the style bar", 2, -4.0f, true},
      {"2 px right of the style bar", 2, 2.0f, false},
  };
  for (const BarCase& c : bars) {
    SCOPED_TRACE(c.what);
    b->bankSel = VXPresetBrowser::kBankAll;
    b->ApplyFilter();
    b->bankScroll = b->styleScroll = 0;
    ed.g->Draw();
    const IRECT bar = c.drag == 1 ? b->bankBar : b->styleBar;
    const int max = c.drag == 1 ? b->maxBankScroll : b->maxStyleScroll;
    const float x = c.dx < 0 ? bar.L + c.dx : bar.R + c.dx;
    b->OnMouseDown(x, bar.T + 0.8f * bar.H(), left);
    EXPECT_EQ(b->scrollBarDrag, c.grabs ? c.drag : 0);
    if (!c.grabs) continue;
    EXPECT_EQ(c.drag == 1 ? b->bankScroll : b->styleScroll, static_cast<int>(std::lround(0.8 * max)));
    b->OnMouseDrag(x, bar.B + 40.0f, 0.0f, 40.0f, left);
    EXPECT_EQ(c.drag == 1 ? b->bankScroll : b->styleScroll, max) << "dragged past the end";
    b->OnMouseUp(x, bar.B + 40.0f, left);
    EXPECT_EQ(b->scrollBarDrag, 0);
  }

  // The list bar: on the thumb it only grabs; beside it the thumb jumps to centre on the pointer.
  b->bankSel = VXPresetBrowser::kBankAll;
  b->ApplyFilter();
  b->listScroll = 0;
  ed.g->Draw();
  b->OnMouseDown(b->listTrack.MW(), b->thumbTop + 2.0f, left);
  EXPECT_TRUE(b->thumbDrag);
  EXPECT_EQ(b->listScroll, 0);
  b->OnMouseUp(b->listTrack.MW(), b->thumbTop + 2.0f, left);
  EXPECT_FALSE(b->thumbDrag);
  const float at = b->listTrack.T + 0.7f * b->listTrack.H();
  b->OnMouseDown(b->listTrack.MW(), at, left);
  EXPECT_FALSE(b->thumbDrag);
  ed.g->Draw();
  const float rowStep = (b->listTrack.H() - b->thumbLen) / static_cast<float>(b->maxListScroll);
  EXPECT_NEAR(b->thumbTop + b->thumbLen / 2.0f, at, rowStep / 2.0f + 0.01f);

  // The wheel: whole banks, whole chip rows, three list rows a step; less than a step moves nothing.
  b->bankScroll = b->styleScroll = b->listScroll = 0;
  ed.g->Draw();
  const IRECT listRow = b->rowRects.front().row;
  b->OnMouseWheel(b->banksRegion.MW(), b->banksRegion.MH(), IMouseMod(), -2.0f);
  b->OnMouseWheel(b->styleArea.MW(), b->styleArea.MH(), IMouseMod(), -1.0f);
  b->OnMouseWheel(listRow.MW(), listRow.MH(), IMouseMod(), -1.0f);
  b->OnMouseWheel(listRow.MW(), listRow.MH(), IMouseMod(), -0.5f);
  EXPECT_EQ(b->bankScroll, 2);
  EXPECT_EQ(b->styleScroll, 1);
  EXPECT_EQ(b->listScroll, 3);
  b->OnMouseWheel(listRow.MW(), listRow.MH(), IMouseMod(), 2.0f);
  EXPECT_EQ(b->listScroll, 0);

  // Right clicks: no menu on the init row or a built-in chip; a menu on a user style's chip.
  IPopupMenuControl* pop = ed.g->GetPopupMenuControl();
  ASSERT_NE(pop, nullptr);
  const auto menuTexts = [&] {
    ed.g->Draw();
    std::vector<IPopupMenuControl::DevCell> cells;
    pop->DevVisibleCells(cells);
    std::vector<std::string> texts;
    for (const auto& c : cells) texts.push_back(c.text);
    return texts;
  };
  const auto chip = [&](const std::string& name) {
    for (const auto& s : b->styleRects)
      if (s.name == name) return s.rect;
    return IRECT();
  };
  b->styleScroll = 0;
  ed.g->Draw();
  ASSERT_EQ(b->displayed.front().kind, 1);
  const IRECT initRow = b->rowRects.front().row;
  b->OnMouseDown(initRow.MW(), initRow.MH(), right);
  EXPECT_TRUE(menuTexts().empty());
  const auto builtin = std::find_if(b->styleRects.begin(), b->styleRects.end(),
                                    [](const VXPresetBrowser::StyleRect& s) { return VXPresetBrowser::isBuiltinStyle_(s.name); });
  ASSERT_NE(builtin, b->styleRects.end());
  b->OnMouseDown(builtin->rect.MW(), builtin->rect.MH(), right);
  EXPECT_TRUE(menuTexts().empty());

  // Return on the row loaded last closes without loading it again, also after an arrow key loaded it.
  const auto rowOf = [&](const std::string& name) {
    for (const auto& r : b->rowRects)
      if (b->displayed[static_cast<std::size_t>(r.index)].name == name) return r;
    return VXPresetBrowser::RowRect{};
  };
  // Under either dialog a row takes no hover and no double click.
  for (const bool saveDialog : {true, false}) {
    SCOPED_TRACE(saveDialog ? "save dialog" : "style dialog");
    const IRECT row = rowOf("One").row;
    b->OnMouseOver(row.MW(), row.MH(), IMouseMod());
    EXPECT_EQ(b->hoverRow, rowOf("One").index);
    if (saveDialog)
      b->openSaveDialog_();
    else
      b->openStyleDlg_(1, "");
    b->OnMouseOver(row.MW(), row.MH(), IMouseMod());
    EXPECT_EQ(b->hoverRow, -1);
    b->OnMouseDblClick(row.MW(), row.MH(), left);
    EXPECT_TRUE(b->IsOpen());
    EXPECT_NE(plug.presetPath(), one);
    if (saveDialog)
      b->closeDialog_();
    else
      b->closeStyleDlg_();
    ed.g->Draw();
  }

  b->OnMouseDown(rowOf("One").row.MW(), rowOf("One").row.MH(), left);
  ASSERT_EQ(plug.presetPath(), one);
  for (const bool arrow : {false, true}) {
    SCOPED_TRACE(arrow ? "after an arrow key" : "after a click");
    if (arrow) {
      b->Toggle();
      ed.g->Draw();
      EXPECT_TRUE(b->OnKeyDown(0, 0, IKeyPress("", kVK_DOWN)));
      ASSERT_EQ(plug.presetPath(), two);
    }
    SetVolume(plug, plug.GetParam(kVolume)->GetMax());
    const double edited = plug.GetParam(kVolume)->Value();
    ASSERT_NE(edited, plug.GetParam(kVolume)->GetDefault());
    EXPECT_TRUE(b->OnKeyDown(0, 0, IKeyPress("", kVK_RETURN)));
    EXPECT_FALSE(b->IsOpen());
    EXPECT_DOUBLE_EQ(plug.GetParam(kVolume)->Value(), edited) << "loaded again";
  }
  // Return on a selected row that was not loaded loads it and closes.
  b->Toggle();
  ed.g->Draw();
  b->selectedKey = VXPresetBrowser::entryKey(b->displayed[static_cast<std::size_t>(rowOf("One").index)]);
  ASSERT_NE(b->lastLoadedKey, b->selectedKey);
  EXPECT_TRUE(b->OnKeyDown(0, 0, IKeyPress("", kVK_RETURN)));
  EXPECT_FALSE(b->IsOpen());
  EXPECT_EQ(plug.presetPath(), one);
  EXPECT_DOUBLE_EQ(plug.GetParam(kVolume)->Value(), plug.GetParam(kVolume)->GetDefault()) << "the preset's own Volume";

  // A star clicked while the favourites are shown takes the row off the list at once.
  b->Toggle();
  ed.g->Draw();
  b->OnMouseDown(rowOf("One").star.MW(), rowOf("One").star.MH(), left);
  ASSERT_EQ(b->favorites.count(one), 1u);
  const auto favourites = std::find_if(b->catRects.begin(), b->catRects.end(),
                                       [](const VXPresetBrowser::CatRect& c) { return c.bank == VXPresetBrowser::kBankFavorites; });
  ASSERT_NE(favourites, b->catRects.end());
  b->OnMouseDown(favourites->rect.MW(), favourites->rect.MH(), left);
  ed.g->Draw();
  ASSERT_GE(rowOf("One").index, 0);
  b->OnMouseDown(rowOf("One").star.MW(), rowOf("One").star.MH(), left);
  EXPECT_TRUE(std::none_of(b->displayed.begin(), b->displayed.end(), [](const auto& r) { return r.name == "One"; }));

  // A user style's chip opens its menu.
  vxuserstyles::store().add("Dusty");
  vxuserstyles::store().save();
  b->bankSel = VXPresetBrowser::kBankAll;
  b->RebuildList();
  WaitForMetadata(*b);
  b->styleScroll = 0;
  ed.g->Draw();
  const IRECT dusty = chip("Dusty");
  ASSERT_TRUE(dusty.W() > 0.0f);
  b->OnMouseDown(dusty.MW(), dusty.MH(), right);
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"Rename Style...", "Remove Style"}));
}

// Page keys move a page less one row (two rows' worth on a list of fewer than
// three), Home, End and Backspace are no keys of their own while the search
// types or stays off respectively, the date column sorts newest first then
// oldest, and a removed user style leaves the style selection.
TEST(PresetBrowserInput, PageKeysTypingKeysDateSortAndARemovedStyle) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  for (int i = 0; i < 45; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P %02d", i);
    SavePreset(plug, "Bank", name, "", "Pad");
  }
  VXPresetBrowser* b = OpenBrowser(ed);
  WaitForMetadata(*b);
  b->ApplyFilter();
  ed.g->Draw();
  const int drawn = b->visibleRows;
  ASSERT_GE(drawn, 3);
  ASSERT_GT(static_cast<int>(b->displayed.size()), drawn + 2);
  const auto key = [&](int vk, const char* text = "") { return b->OnKeyDown(0, 0, IKeyPress(text, vk)); };

  struct PageCase {
    int visible, step;
  } pages[] = {{drawn, drawn - 1}, {3, 2}, {2, 1}, {1, 1}};
  for (const PageCase& c : pages) {
    SCOPED_TRACE(c.visible);
    const int last = static_cast<int>(b->displayed.size()) - 1;
    b->selectedKey = VXPresetBrowser::entryKey(b->displayed.front());
    b->visibleRows = c.visible;
    EXPECT_TRUE(key(kVK_NEXT));
    EXPECT_EQ(b->FilteredIdxOfSelected(), c.step);
    b->selectedKey = VXPresetBrowser::entryKey(b->displayed.back());
    b->visibleRows = c.visible;
    EXPECT_TRUE(key(kVK_PRIOR));
    EXPECT_EQ(b->FilteredIdxOfSelected(), last - c.step);
    ed.g->Draw();
  }

  // While typing, Home and End are ordinary keys that add nothing; with
  // typing off, Backspace is no key at all.
  b->OnMouseDown(b->searchField.MW(), b->searchField.MH(), IMouseMod(true));
  ASSERT_TRUE(b->searchTyping);
  const int before = b->FilteredIdxOfSelected();
  EXPECT_FALSE(key(kVK_HOME));
  EXPECT_FALSE(key(kVK_END));
  EXPECT_EQ(b->FilteredIdxOfSelected(), before);
  EXPECT_TRUE(key(0, "p"));
  // A click on a row ends the typing.
  ed.g->Draw();
  const IRECT row = b->rowRects.back().row;
  b->OnMouseDown(row.MW(), row.MH(), IMouseMod(true));
  EXPECT_FALSE(b->searchTyping);
  EXPECT_FALSE(key(kVK_BACK));
  EXPECT_EQ(b->searchText, "p");
  EXPECT_TRUE(key(kVK_HOME));
  EXPECT_EQ(b->FilteredIdxOfSelected(), 0);
  EXPECT_TRUE(key(kVK_ESCAPE));
  ed.g->Draw();

  // DATE: newest first, a second click oldest first; then AUTHOR ascending.
  struct SortCase {
    int column;
    bool ascending;
  } sorts[] = {{VXPresetBrowser::kSortDate, false}, {VXPresetBrowser::kSortDate, true}, {VXPresetBrowser::kSortAuthor, true}};
  for (const SortCase& c : sorts) {
    b->OnMouseDown(b->colCells[c.column].MW(), b->colCells[c.column].MH(), IMouseMod(true));
    EXPECT_EQ(b->sortColumn, c.column);
    EXPECT_EQ(b->sortAscending, c.ascending) << c.column;
    ed.g->Draw();
  }

  // "Remove Style" on a selected user style's chip takes it out of the selection.
  vxuserstyles::store().add("Dusty");
  vxuserstyles::store().save();
  b->RebuildList();
  WaitForMetadata(*b);
  b->styleScroll = 0;
  ed.g->Draw();
  const auto chip = [&] {
    for (const auto& s : b->styleRects)
      if (s.name == "Dusty") return s.rect;
    return IRECT();
  };
  ASSERT_GT(chip().W(), 0.0f);
  b->OnMouseDown(chip().MW(), chip().MH(), IMouseMod(true));
  ASSERT_EQ(b->selectedStyles.count("Dusty"), 1u);
  ed.g->Draw();
  b->OnMouseDown(chip().MW(), chip().MH(), IMouseMod(false, true));
  IPopupMenuControl* pop = ed.g->GetPopupMenuControl();
  ASSERT_NE(pop, nullptr);
  ed.g->Draw();
  std::vector<IPopupMenuControl::DevCell> cells;
  pop->DevVisibleCells(cells);
  const auto remove = std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.text == "Remove Style"; });
  ASSERT_NE(remove, cells.end());
  const IMouseInfo at{remove->rect.MW(), remove->rect.MH(), 0.0f, 0.0f, IMouseMod(true)};
  ed.g->OnMouseOver(at.x, at.y, IMouseMod());
  ed.g->OnMouseDown({at});
  ed.g->OnMouseUp({at});
  EXPECT_FALSE(vxuserstyles::store().hasStyle("Dusty"));
  EXPECT_EQ(b->selectedStyles.count("Dusty"), 0u);

  // A sidebar bar drawn one pixel high (or less) scrolls to the top.
  ed.g->Draw();
  b->maxBankScroll = 5;
  b->bankBar = IRECT(b->banksRegion.R - 6.0f, b->banksRegion.T + 10.0f, b->banksRegion.R - 2.0f, b->banksRegion.T + 11.0f);
  b->bankScroll = 1;
  b->OnMouseDown(b->bankBar.MW(), b->bankBar.T + 0.9f, IMouseMod(true));
  EXPECT_EQ(b->scrollBarDrag, 1);
  EXPECT_EQ(b->bankScroll, 0);
  b->OnMouseUp(b->bankBar.MW(), b->bankBar.T + 0.9f, IMouseMod(true));

  // A closed browser uses no key.
  b->Toggle();
  ASSERT_FALSE(b->IsOpen());
  EXPECT_FALSE(key(kVK_DOWN));
  EXPECT_FALSE(key(kVK_ESCAPE));
}
