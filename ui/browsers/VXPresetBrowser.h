#pragma once
// The full-window preset browser: every program preset of the library as a
// row, filtered by bank, favourites, styles and search words, ranked and
// sorted; an info pane; loading with an audition note; favourites; the save
// dialog and the user-style dialog. It covers the editor below its header
// and is hidden until opened.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

namespace vxpresets {
class MetaJob;
}

class VXPresetBrowser : public iplug::igraphics::IControl {
public:
  using IRECT = iplug::igraphics::IRECT;
  using IGraphics = iplug::igraphics::IGraphics;
  using IText = iplug::igraphics::IText;
  using IMouseMod = iplug::igraphics::IMouseMod;
  using IKeyPress = iplug::igraphics::IKeyPress;

  static constexpr int kTag = 12;
  static constexpr int kBankAll = -1;
  static constexpr int kBankFavorites = -2;
  enum SortColumn { kSortName = 0, kSortStyle = 1, kSortAuthor = 2, kSortDate = 3 };
  static constexpr const char* kInitKey = "::init";
  static constexpr std::size_t kSearchLimit = 96;

  struct PresetEntry {
    std::uint8_t kind = 0; // 0 a preset file, 1 the init row
    std::string name, path, bank, author, category, tags, desc, created, modified;
    bool hasMeta = false;
  };

  struct SaveDlg {
    bool open = false;
    std::string name, author, tags, desc, newBank;
    int focus = 0; // 0 name, 1 author, 2 tags, 3 desc, 4 newBank
    std::string style, bank;
    bool newBankMode = false;
    bool confirmOverwrite = false;
    std::string message;
    int openList = 0; // 0 none, 1 styles, 2 banks
    IRECT card;
    IRECT fieldRects[5];
    IRECT styleDrop, bankDrop, saveBtn, cancelBtn;
    std::vector<std::pair<IRECT, std::string>> listItems;
  };
  enum DlgField { kFieldName = 0, kFieldAuthor = 1, kFieldTags = 2, kFieldDesc = 3, kFieldNewBank = 4 };

  struct StyleDlg {
    bool open = false;
    int mode = 0; // 1 new style, 2 rename
    std::string oldName, text, message;
    IRECT card, field, commitBtn, cancelBtn;
  };

  struct ViewState {
    std::string searchText;
    std::string selectedKey;
    int listScroll = 0;
    bool open = false;
    bool searchTyping = false;
    bool favoritesSelected = false;
    std::string bankName;
    int sortColumn = kSortName;
    bool sortAscending = true;
    std::set<std::string> selectedStyles;
    bool saveDialogOpen = false;
    struct {
      std::string name, author, tags, desc, newBank;
      int focus = 0;
      std::string style, bank;
      bool newBankMode = false;
    } saveDialog;
  };

  struct CatRect {
    IRECT rect;
    int bank = 0;
  };
  struct StyleRect {
    IRECT rect;
    std::string name;
  };
  struct RowRect {
    IRECT row, star;
    int index = -1;
    IRECT play;
  };

  explicit VXPresetBrowser(const IRECT& bounds);
  ~VXPresetBrowser() override;

  // ---- opening, closing, view ------------------------------------------------------------
  void Toggle();
  void Show();
  void Dismiss();
  bool IsOpen() const { return mOpen; }
  ViewState SaveViewState() const;
  void RestoreViewState(const ViewState& view);
  void OpenSaveDialog();

  // ---- the library -----------------------------------------------------------------------
  void RebuildList();
  void ApplyFilter();
  void LoadFavorites();
  void SaveFavorites();
  bool LoadPreset(const PresetEntry& row, bool close);
  // Moves finished metadata into the rows; see the pacing in the source.
  bool pumpJob_(bool final);
  bool storeJobResults_();
  // The presets folder the library is read from; empty means the preferences' folder.
  void setRoot(std::string root) { mRootOverride = std::move(root); }
  std::string root_() const;

  // ---- rows, ranking, styles -------------------------------------------------------------
  static std::string entryKey(const PresetEntry& row);
  static bool ciLess_(const std::string& a, const std::string& b);
  static bool wordStartFind_(const std::string& text, const std::string& word);
  static bool searchRank_(const PresetEntry& row, const std::vector<std::string>& words, int& rank);
  int FilteredIdxOfSelected() const;
  int infoIdx_() const;

  static const std::vector<std::string>& builtinStyles_();
  static bool isBuiltinStyle_(const std::string& name);
  static std::string canonStyle_(const std::string& name);
  static std::string styleOf_(const PresetEntry& row);
  static void extraStyles_(const PresetEntry& row, std::vector<std::string>& out, bool skipTags);
  bool styleSelMatch_(const PresetEntry& row) const;
  static std::string bankGenre_(const PresetEntry& row);
  static bool worldBank_(const std::string& genre);
  static std::vector<std::string> userStylesSorted_();
  std::vector<std::string> styleChoices_() const;
  static bool isFactoryBank_(const std::string& bank);
  // Bank files: the buttons ask for a file, the To/From forms take one.
  void exportBank_();
  void importBank_();
  bool exportBankTo_(const std::string& path);
  bool importBankFrom_(const std::string& path);
  // The presets root that assignment keys are made relative to.
  static std::string& usRoot_();

  // Developer reports: what the browser shows and where its last draw put
  // it; a bank chosen by its exact name as a sidebar click would; the name,
  // bank and style of the selected row (empty when no shown row holds it).
  std::string DevReport() const;
  bool DevSelectBank(const std::string& name);
  std::string DevSelected() const;
  // Metadata reads moved into rows since the program started.
  static std::atomic<int> peeks_;

  // ---- audition and moving ---------------------------------------------------------------
  void audition_(int index, bool forcePlay);
  void auditionSelected_() { audition_(FilteredIdxOfSelected(), false); }
  static int previewNote_(const PresetEntry& row);
  static int previewHoldMs_(const PresetEntry& row);
  void surprise_();
  void SelectByDelta_(int d);
  void stepBank_(int d);
  void setSearchActive_(bool on);
  void removeMissingFavorites_();

  // ---- dialogs ---------------------------------------------------------------------------
  void openSaveDialog_();
  void openStyleDlg_(int mode, const std::string& name);
  void closeDialog_();
  void closeStyleDlg_();
  void commitSave_();
  void commitStyleDlg_();
  void dialogMouseDown_(float x, float y);
  void styleDlgMouseDown_(float x, float y);
  bool dialogKey_(const IKeyPress& key);
  bool styleDlgKey_(const IKeyPress& key);
  static void popUtf8_(std::string& text);
  static void appendPrintable_(std::string& text, const std::string& source, std::size_t limit, bool multiline);
  static bool appendKey_(std::string& text, const IKeyPress& key, std::size_t limit);
  // Ctrl+A selects a whole field; the next key that edits it replaces or
  // clears it, any other key drops the selection. True when the key was
  // Ctrl+A or a Delete that cleared the selected field.
  bool selectAllKey_(std::string& field, const IKeyPress& key);
  static bool isPaste_(const IKeyPress& key);
  // The selection behind a field's text while Ctrl+A holds it.
  void drawAllSelected_(IGraphics& g, const IText& style, const std::string& field, const IRECT& textBox) const;
  // The row key of the preset the instrument plays now, empty when none is known.
  std::string currentKey_();
  // The default author offered when the current preset names none.
  static std::string& defaultAuthor();

  // ---- framework overrides ---------------------------------------------------------------
  void Draw(IGraphics& g) override;
  // An open browser fills its whole rectangle with an opaque colour.
  bool IsOpaque() const override { return mOpen && fillIsOpaque_(); }
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  void openRowMenu_(const PresetEntry& row, float x, float y);
  void openStyleMenu_(const std::string& style, float x, float y);
  void setScrollFromThumbTop_(float t);

  // Shows a file in the file manager; tests replace it so nothing is started.
  static std::function<void(const std::string& path)>& revealFunction();

  // ---- state (read by the drawing, the handlers and tests) --------------------------------
  std::vector<PresetEntry> allRows;
  std::vector<PresetEntry> displayed;
  std::vector<std::string> bankNames;
  std::vector<int> bankCounts; // preset files per bank, by bank index
  int bankSel = kBankAll;
  std::set<std::string> selectedStyles;
  std::string searchText;
  int sortColumn = kSortName;
  bool sortAscending = true;
  std::set<std::string> favorites, removedFavorites, missingFavorites;
  std::vector<std::string> styleList;
  std::string selectedKey, lastLoadedKey;
  // The field Ctrl+A selected whole, or none.
  const std::string* allSelected = nullptr;
  int hoverRow = -1;
  bool searchTyping = false;
  bool preview = true;
  int listScroll = 0, visibleRows = 1, maxListScroll = 0;
  int bankScroll = 0, styleScroll = 0, maxBankScroll = 0, maxStyleScroll = 0;
  int scrollBarDrag = 0;
  bool thumbDrag = false;
  float pointerX = -1.0f, pointerY = -1.0f;
  std::string statusText;
  std::shared_ptr<vxpresets::MetaJob> metaJob;
  SaveDlg saveDlg;
  StyleDlg styleDlg;

  // Hit regions of the last drawn frame.
  std::vector<CatRect> catRects;
  std::vector<StyleRect> styleRects;
  std::vector<RowRect> rowRects;
  IRECT closeBtn, saveBtn, exportBtn, importBtn, surpriseBtn, previewBtn;
  IRECT banksRegion, bankBar, styleArea, styleBar, newStyleChip;
  IRECT searchField, clearSearchBtn, loadBtn;
  IRECT colCells[4];
  float colStarts[4] = {0, 0, 0, 0};
  IRECT listTrack;
  float thumbTop = 0.0f, thumbLen = 0.0f;

private:
  Corvalith* plug_();
  void updateTextFocus_();
  void setOpen_(bool open);
  void registerOverlay_();
  void scrollIntoView_(int index);
  void closeSaveDialogSilently_();

  void drawSidebar_(IGraphics& g, const IRECT& b);
  void drawSideBar_(IGraphics& g, const IRECT& track, int first, int overflow, int visible, int total, bool dragging);
  void drawList_(IGraphics& g, const IRECT& b);
  void drawInfo_(IGraphics& g, const IRECT& b);
  void drawDialog_(IGraphics& g);
  void drawStyleDlg_(IGraphics& g);
  static std::string elide_(IGraphics& g, const IText& style, const std::string& text, float maxWidth);
  static float drawWrapped_(IGraphics& g, const IText& style, const std::string& text, const IRECT& box, float lineHeight);
  bool hover_(const IRECT& r) const;
  static bool fillIsOpaque_();

  bool mOpen = false;
  bool mOverlayRegistered = false;
  const IGraphics* mOverlayGraphics = nullptr;
  float mOverlayTop = 0.0f;
  std::int64_t mLastPumpMs = 0, mLastRefilterMs = 0;
  std::string mRootOverride;

  iplug::igraphics::IPopupMenu mMenu;
  iplug::igraphics::IPopupMenu* mStyleSubmenu = nullptr;
  int mMenuKind = 0; // 0 none, 1 style menu, 2 row menu
  std::string mMenuStyle, mMenuKey, mMenuPath;
};
