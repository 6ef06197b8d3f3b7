#pragma once
// The wavetable browser (tag 17): a pop-up over the whole editor in which an
// oscillator's wave is picked from the wavetable library. A card of category
// rows ("All", "Favorites", then the library's categories) beside a card
// with a two-column grid of thumbnails (a 2-D wave, or a 3-D surface that a
// right-button drag turns for tables of several frames); each cell has a
// favourite dot and an audition button. A click on a cell puts that wave on
// the oscillator and closes the browser; a click outside both cards closes it.
//
// Nothing slow runs on the editor thread: opening asks the library scanner
// for a rescan on its worker (only when a library folder changed), and the
// thumbnails come from a worker-filled cache; a cell shows a placeholder
// until its thumbnail arrives.
//
// The grid's viewport is a control of its own (VXWaveBrowserGrid), opaque and
// attached right after the browser: a frame that only brings thumbnails
// redraws that viewport alone, not the editor under the browser.
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

class VXGLWaveShape3DShader;
class VXWaveBrowserGrid;

namespace vxapp {
class WaveThumbCache;
struct WaveThumb;
struct WaveEntry;
} // namespace vxapp

class VXWaveBrowser : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 17;
  // It covers the whole window, the header too.
  static constexpr float kOverlayTop = 0.0f;
  static constexpr float kPanelH = 480.0f;
  static constexpr float kPanelW = 640.0f;
  static constexpr float kCatW = 190.0f;
  static constexpr float kRowPitch = 137.36f;
  static constexpr float kWheelStep = 80.0f;
  static constexpr const char* kFavFile = "Wavetable Favorites.txt";
  static constexpr std::size_t kMaxFavBytes = 1048576; // as every favourites file

  struct CellData {
    int shape = 0;
    int catNum = 1;
    std::string category, name;
    // The favourites key: the library's key of the shape, else "builtin/" and the name.
    std::string key;
    std::shared_ptr<const vxapp::WaveThumb> thumb;
    int frames = 1;
    bool favorite = false;
    float yaw = 0.0f, pitch = 0.0f;
    iplug::igraphics::IRECT rect;
    std::unique_ptr<VXGLWaveShape3DShader> renderer;
    CellData();
    ~CellData();
    CellData(CellData&&) noexcept;
    CellData& operator=(CellData&&) noexcept;
  };

  explicit VXWaveBrowser(const iplug::igraphics::IRECT& bounds);
  ~VXWaveBrowser() override;

  void Show(int waveParam, const iplug::igraphics::IRECT& anchor);
  void Dismiss();
  bool IsOpen() const { return open; }
  void CommitSelection(int shape);

  // The cells from a list of library entries (the library's, unless given).
  void RebuildCells();
  void RebuildCellsFrom(const std::vector<vxapp::WaveEntry>& entries);
  void updatePanelH_();
  void RelayoutVisible();
  iplug::igraphics::IRECT catCardRect() const;
  iplug::igraphics::IRECT gridCardRect() const;
  // It takes the mouse over the whole window (a click beside the cards closes
  // it) but paints only its two cards: a redraw of it repaints those, and
  // where they were at the last frame, not the editor around them.
  iplug::igraphics::IRECT GetDirtyRECT() const override;
  // Open, it takes the mouse over the whole window; closed, none of it (the
  // rest of the double-click that closed it reaches nothing: the editor
  // holds it back).
  bool IsHit(float x, float y) const override;
  iplug::igraphics::IRECT cardsArea_() const;
  iplug::igraphics::IRECT paintedArea_;
  int HitTestCell(float x, float y) const;
  int iconAt_(int cell, float x, float y) const;
  int countIn_(int category) const;
  bool inCategory_(const CellData& c, int category) const;

  // Favourites, one key per line in "Wavetable Favorites.txt" of the documents root.
  std::string favPath_() const;
  void loadFavs_();
  void applyFavs_();
  bool saveFavs_() const;
  std::string favKeyOf_(int shape) const;
  void toggleFav_(int cell);
  void togglePreview_(int cell);

  static int categoryNumber(int shape);
  static const char* defaultCategory(int shape);

  // The editor's wave displays open it: msgTag is the oscillator, data an
  // optional anchor rectangle.
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // The cells, drawn by the grid's own control; and whether the grid needs a
  // frame without the rest of the browser (thumbnails arriving or waiting to
  // be painted, the audition changing).
  void DrawGrid(iplug::igraphics::IGraphics& g);
  bool GridDirty();
  VXWaveBrowserGrid* grid() const { return grid_; }

  // The developer report: a state line, then, while open, WBCAT and WBCELL lines.
  std::vector<std::string> DevReport();

  // The thumbnail of a cell when the worker has made it (asking for it otherwise).
  bool pollThumb_(CellData& cell);
  vxapp::WaveThumbCache& thumbs() { return *thumbs_; }

  float panelH = kPanelH, catCardH = 240.0f, gridCardH = kPanelH;
  bool open = false;
  iplug::igraphics::IGraphics* overlayGraphics = nullptr;
  bool registered = false;
  int waveParam = -1;
  int hoverCell = -1;
  float lastX = -1.0f, lastY = -1.0f;
  int curCat = 0;
  float scroll = 0.0f, contentH = 0.0f;
  iplug::igraphics::IRECT anchor, viewport, track;
  float thumbTop = 0.0f, thumbH = 0.0f;
  bool thumbDrag = false;
  int rotating = -1;
  std::vector<std::string> favKeys;
  int hoverIcon = 0;
  int lastAudition = -1;
  std::vector<std::string> categories;
  std::vector<iplug::igraphics::IRECT> catRects;
  std::vector<CellData> cells;
  std::vector<int> visible;
  std::vector<std::unique_ptr<VXGLWaveShape3DShader>> retired;
  // The library scanner's change serial the cells were built at.
  std::uint64_t builtSerial = 0;
  // Cells drawn with a placeholder in the last frame.
  int placeholders = 0;
  // Of those, cells whose thumbnail has arrived but whose 3-D picture waits
  // for a later frame: a frame paints at most one new picture.
  int paintsWaiting = 0;
  static constexpr int kNewPicturesPerFrame = 1;

private:
  friend class VXWaveBrowserGrid;
  // The grid control over the viewport, on whole device pixels.
  void placeGrid_();
  VXWaveBrowserGrid* grid_ = nullptr;
  void jumpScroll_(float y);
  void rehover_();
  int auditionShape_() const;
  std::unique_ptr<vxapp::WaveThumbCache> thumbs_;
};

// The grid's viewport: opaque (the card's fill first), so the editor's
// controls under it are not drawn for frames that change only the grid. The
// mouse goes through to the browser.
class VXWaveBrowserGrid : public iplug::igraphics::IControl {
public:
  explicit VXWaveBrowserGrid(VXWaveBrowser& browser);
  ~VXWaveBrowserGrid() override;
  bool IsOpaque() const override { return true; }
  bool IsDirty() override;
  void Draw(iplug::igraphics::IGraphics& g) override;

private:
  friend class VXWaveBrowser;
  VXWaveBrowser* browser_;
};
