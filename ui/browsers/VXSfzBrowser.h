#pragma once
// The instrument browser of the SAMPLER page: a header of two bars (SCAN and
// SAVE; up one folder, the search field and the favourites toggle, with the
// "DISK STREAM" meter at the right of both while the sampler streams) over a
// list of 28-pixel rows: sub-folders, instruments, sampler presets and audio
// files. A click opens a folder or loads a file at the release; hovering an
// audio file for six polls auditions it; typing into the search field walks
// the folder tree below in bounded steps (at most 500 results); the star
// shows the favourites of "Sampler Favorites.txt".
//
// Folder listings are made on a worker and arrive at a later redraw poll.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/platform/FolderStamp.h"
#include "ui/browsers/SfzBrowserModel.h"

class VXSfzBrowser : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 127;
  static constexpr float kRowH = 28.0f;
  static constexpr float kBarH = 28.0f;
  static constexpr float kHeadH = 56.0f;
  static constexpr std::size_t kMaxQuery = 96;
  static constexpr const char* kFavFile = "Sampler Favorites.txt";
  // Codes of `hot` for the header's targets.
  static constexpr int kHotNone = -1, kHotScan = -2, kHotSave = -3, kHotStar = -4, kHotClear = -5;
  // Modes: the folder listing, search results, favourites.
  static constexpr int kFolder = 0, kSearch = 1, kFavorites = 2;

  using Entry = vxsfzbr::Entry;

  explicit VXSfzBrowser(const iplug::igraphics::IRECT& r);
  ~VXSfzBrowser() override;
  bool IsDirty() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void Hide(bool hide) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  // The idle hub's count of the last instrument scan (a 32-bit integer).
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // The row menu, opened by a right-click on a row: "Add to Favorites" or
  // "Remove from Favorites", and in search results and favourites "Show in
  // Folder", which lists the folder holding the row (the row itself when it
  // is a folder) in the browser.
  void openRowMenu_(int row, float x, float y);
  iplug::igraphics::IPopupMenu rowMenu;
  std::string menuPath;
  // The places a right-click on the up arrow offers (home, documents, the
  // sampler library, the last folder used, the file system's root) and their folders.
  iplug::igraphics::IPopupMenu placesMenu;
  std::vector<std::string> placePaths;
  void openPlacesMenu_(float x, float y);
  // The last component of the dragged file, the zone matrix's drop label.
  std::string dragFileName_() const;

  void SetPreviewCallbacks(std::function<void(const char*)> start, std::function<void()> stop);
  // Lists a folder on the lister's worker (the folder listing mode); the rows
  // arrive at a later redraw poll (or WaitForListing).
  void Open(const std::string& folder);
  bool WaitForListing(int timeoutMs);
  const std::string& Folder() const { return path; }
  const std::vector<Entry>& Entries() const { return rows; }
  int RowAt(float x, float y) const;
  std::string fullPathOf_(const Entry& e) const;
  // The developer report of the live state and geometry: a header line, then
  // one line per row (at most 40), each ended by a line feed.
  std::string DevReport() const;

  // The search: a new text restarts the walk below the current folder; an
  // empty (or all-space) text leaves search mode.
  void SetSearchQuery(const std::string& text);
  void stepSearch_();
  bool searching() const { return mode == kSearch && !mWalk.done(); }
  bool capped() const { return mWalk.capped(); }
  void upOneFolder_();
  void toggleFavView_();
  bool isFav_(const std::string& full) const;
  void toggleFav_(const std::string& full);
  std::string favPath_() const;

  // The layout of the header for a width and whether the meter is shown;
  // an empty rectangle where an element does not fit.
  struct Header {
    iplug::igraphics::IRECT scan, save, up, meter, star, search, clear, line;
  };
  Header layout(bool meter) const;
  // The meter's value text for the current samples.
  std::string meterText() const;
  void sampleStream_(std::uint32_t nowMs);

  std::function<void(const std::string&, bool)> onLoadFile;
  std::function<void(const std::string&)> onLoadFolder;
  std::function<void(const std::string&)> onLoadPreset;
  std::function<void(bool)> onOpenChanged;
  std::function<std::string()> onSavePreset;
  std::function<void(bool)> onEditFocus;
  // The page's zone matrix, which lies beyond the browsers: an audio row dragged
  // in slice mode shows its name there (`onMatrixDrag`: active, name, position;
  // inactive when the drag ends) and is dropped there at the release.
  std::function<void(bool, const std::string&, float, float)> onMatrixDrag;
  std::function<void(float, float, const std::string&)> onMatrixDrop;
  bool matrixPreview_ = false;
  std::uint8_t open = 0;

  int mode = kFolder;
  std::string query, needle, searchRoot;
  bool edit = false, meterShown = false;
  std::vector<std::string> favs;
  iplug::igraphics::IRECT search, star, clearBtn;
  std::string startFolder, path;
  std::vector<Entry> rows;
  bool pressed = false, dragging = false, pressInstrument = false, pressPreset = false, pressAudio = false;
  float pressX = 0.0f, pressY = 0.0f;
  std::string dragPath;
  int scroll = 0, hot = kHotNone;
  std::uint64_t streamBytesAt = 0;
  int streamStallsAt = 0;
  std::uint32_t streamSampleMs = 0;
  float streamKBps = 0.0f;
  int streamDrops = 0;
  int scanFlash = 0, saveFlash = 0, okFlash = 0, errFlash = 0;
  std::string status;
  int statusTicks = 0, scanCount = 0;
  int hoverRow = -1, hoverTicks = 0;
  bool previewOn = false;
  std::int64_t lastStepAt = 0;
  // The clock of the search steps and the meter, in nanoseconds; tests set it.
  std::function<std::int64_t()> clockNs;

private:
  std::int64_t nowNs_() const;
  iplug::igraphics::IRECT ListRect() const;
  void setEdit_(bool on);
  void buildFavEntries_();
  void drawSearchText_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IColor& c, const Header& h);
  std::string headerLine_() const;
  std::function<void(const char*)> mPreviewStart;
  std::function<void()> mPreviewStop;
  // Lists the folder again once its entries changed (a folder made, renamed
  // or removed while it is shown): looked at every kWatchPolls redraw polls.
  void watchFolder_();
  std::unique_ptr<vxsfzbr::FolderLister> mLister;
  vxsfzbr::SearchWalk mWalk;
  vxfs::FolderStamp mListedStamp{};
  int mWatchPolls = 0;
  // The folder's first listing since it was opened has arrived.
  bool mListed = false;

public:
  static constexpr int kWatchPolls = 20;
};
