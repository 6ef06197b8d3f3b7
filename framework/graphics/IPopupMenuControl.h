#pragma once
// The in-window pop-up menu: each open menu level is a panel of cells over
// the editor; a panel with more items than fit scrolls behind arrow cells.
// It is kept apart from the control list and takes all input while open.
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

namespace iplug::igraphics {

class IPopupMenuControl : public IControl {
public:
  enum EPopupState { kCollapsed = 0, kExpanding = 1, kExpanded = 2, kCollapsing = 3 };
  enum EPopupColor { kPanelColor, kCellBackColor, kItemColor, kSelectedItemColor, kDisabledItemColor, kSepColor,
                     kNumPopupColors };
  // Cell layout.
  static constexpr float kCellPadX = 10.0f;
  static constexpr float kPanelPad = 4.0f;
  static constexpr float kCheckColumn = 16.0f;
  static constexpr float kArrowColumn = 14.0f;
  static constexpr float kMinPanelWidth = 110.0f;
  static constexpr float kCornerRadius = 4.0f;

  // A panel that fits neither below nor above its anchor is pinned to the
  // window's top while this is on; off, it is pinned to the bottom edge.
  static inline bool sDevLegacyNorthClamp = false;

  // One visible cell as the developer listing gives it.
  struct DevCell {
    int panel = 0;
    IRECT rect;
    int item = -1;
    std::string text;
    int kind = 0; // 0 item, 1 scroll-up arrow, 2 scroll-down arrow, 3 separator
    bool scroller = false;
    int scrollOffset = 0;
    int itemCount = 0;
    bool checked = false;
    bool enabled = true;
    std::string tooltip;
  };

  IPopupMenuControl(int paramIdx = kNoParameter, const IText& text = IText(14.0f), const IRECT& collapsedBounds = IRECT(),
                    const IRECT& expandedBounds = IRECT());

  // Opens the menu at the anchor for the caller (which receives the choice).
  void CreatePopupMenu(IPopupMenu& menu, const IRECT& anchor, IControl* caller, int valIdx);
  // Closes without a choice; the caller hears OnPopupMenuSelection(null, -1).
  void Dismiss();
  EPopupState GetState() const { return mState; }
  void SetExpandedBounds(const IRECT& r) { mExpandedBounds = r; }
  const IRECT& GetExpandedBounds() const { return mExpandedBounds; }
  void SetColor(EPopupColor which, const IColor& c) { mColors[static_cast<std::size_t>(which)] = c; }
  const IColor& GetColor(EPopupColor which) const { return mColors[static_cast<std::size_t>(which)]; }
  void SetText(const IText& t) { mText = t; }
  float CellHeight() const;
  void DevVisibleCells(std::vector<DevCell>& out) const;
  int NPanels() const { return static_cast<int>(mPanels.size()); }

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float, float, const IMouseMod&) override {}
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override { OnMouseDown(x, y, mod); }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  // The caller went away: close at once, telling nobody.
  void ForgetCaller_(IControl* control);

private:
  struct Panel {
    IPopupMenu* menu = nullptr;
    IRECT rect;
    std::vector<IRECT> cells;
    int scrollOffset = 0;
    int hoverItem = -1;
    bool Scrolls() const { return menu && static_cast<int>(cells.size()) < menu->NItems(); }
  };
  // What lies at a point: panel index, cell index, item index (-1 for an
  // arrow), and the arrow kind (1 up, 2 down, 0 none).
  struct Hit {
    int panel = -1;
    int item = -1;
    int arrow = 0;
  };

  void OpenPanel_(IPopupMenu& menu, const IRECT& anchor, bool submenu);
  Hit HitTest_(float x, float y) const;
  void Scroll_(Panel& p, int by);
  void Close_(IPopupMenu* chosen, int valIdx);
  void UpdateRect_();
  void DrawTitle_(IGraphics& g, const DevCell& c);
  void MoveHover_(int dir);

  IText mText;
  IRECT mExpandedBounds;
  std::vector<Panel> mPanels;
  std::vector<IColor> mColors;
  IControl* mCaller = nullptr;
  int mValIdx = 0;
  EPopupState mState = kCollapsed;
};

} // namespace iplug::igraphics
