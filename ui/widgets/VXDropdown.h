#pragma once
// Drop-downs: the pop-up item list (VXDropdownList) that removes itself
// after a pick or a click outside, the parameter drop-down that opens it
// (VXDropdownPilot) and the LFO trigger drop-down (VXTriggerDropdown).
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "ui/widgets/ModMenuSlot.h"

namespace vxuilang {
// The closed drop-down box: face, outline, a left-aligned label and the chevron.
void dropdown(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const char* label, bool hover);
// The chevron of a drop-down box ending at x1 around cy.
void chevron(iplug::igraphics::IGraphics& g, float x1, float cy, const iplug::igraphics::IColor& c);
// A rounded push button with a centred label.
void button(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const char* label, bool hover,
            float textSize);
// A small toggle chip; a selected chip is filled with the accent and underlined.
void chip(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const char* label, bool selected, bool hover,
          const iplug::igraphics::IColor& accent);
} // namespace vxuilang

class VXDropdownList : public iplug::igraphics::IControl {
public:
  static constexpr float kRowH = 26.0f;
  static constexpr float kTopInset = 6.0f;
  static constexpr float kPanelExtra = 12.0f;
  static constexpr float kIconColumn = 22.0f;
  static constexpr float kMinWidth = 140.0f;
  static constexpr float kEdge = 4.0f;
  static constexpr float kTextSize = 12.0f;

  using IconPainter = std::function<void(iplug::igraphics::IGraphics&, const iplug::igraphics::IRECT&, bool selected,
                                         int row)>;
  VXDropdownList(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IRECT& anchor,
                 std::vector<const char*> items, int selected, IconPainter icons, std::function<void(int)> pick);

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  bool IsHit(float, float) const override { return true; }

  // The centre of the first row holding exactly this text; false (x, y untouched) when none.
  bool rowCenterOf(const char* label, float& x, float& y) const;
  // The row under a point inside the panel, -1 outside or on the insets.
  int RowAt(float x, float y) const;
  iplug::igraphics::IRECT RowRect(int row) const;
  const iplug::igraphics::IRECT& Panel() const { return mPanel; }
  int Selected() const { return mSelected; }

  // Rows for which this answers true are inert.
  std::function<bool(int row)> rowDisabled;

private:
  void Close_();

  iplug::igraphics::IRECT mAnchor;
  iplug::igraphics::IRECT mPanel;
  std::vector<const char*> mItems;
  int mSelected;
  IconPainter mIcons;
  std::function<void(int)> mPick;
  int mHover = -1;
  float mScroll = 0.0f;
  bool mClosed = false;
};

class VXDropdownPilot : public iplug::igraphics::IControl {
public:
  static constexpr float kMaxLabelSize = 10.0f;
  static constexpr float kMinLabelSize = 7.0f;
  static constexpr float kBoxH = 22.0f;
  static constexpr float kDimRadius = 4.0f;

  struct Fit {
    float size = kMaxLabelSize;
    float textLeft = 0.0f;
    float textRight = 0.0f;
    float prefixWidth = 0.0f;
  };

  VXDropdownPilot(const iplug::igraphics::IRECT& r, int paramIdx, std::vector<const char*> items,
                  float labelSize = kMaxLabelSize);

  void Draw(iplug::igraphics::IGraphics& g) override;
  // With an index provider the shown item may follow parameters the control
  // is not bound to: it looks again whenever a value may have changed.
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // Font size and span of the closed label so that prefix and item text fit beside the chevron.
  Fit fitLabel(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& box, const char* text) const;
  // Applies a picked row: the custom callback, or the parameter write.
  void Select(int row);
  // The item the parameter (or the index provider) shows, -1 none.
  int CurrentIndex() const;
  iplug::igraphics::IRECT Box() const;

  float labelSize;
  // The tallest box the field draws in a taller control (0: kBoxH).
  float boxHeight = 0.0f;
  std::string prefixText;
  std::vector<const char*> items;
  // Longer texts the open list shows instead of the items (only when there is one per item).
  std::vector<const char*> popupItems;
  std::vector<int> values;
  std::function<void(int)> customSelect;
  std::function<void()> afterChange;
  std::function<int()> indexProvider;
  VXDropdownList::IconPainter icons;
  std::function<bool(int)> rowDisabled;
  bool dimmed = false;
  bool hover = false;
private:
  vxmoddrag::ModMenuSlot mModMenu;
  iplug::igraphics::ICachedImage mPicture;
  iplug::igraphics::IParamWatch mWatch;
  int mShown = -2; // the item last drawn; -2 before the first draw
};

// One of four LFO trigger modes kept in three parameters at once.
class VXTriggerDropdown : public iplug::igraphics::IControl {
public:
  static constexpr int kNumItems = 4;
  static const char* const lbl[kNumItems];

  VXTriggerDropdown(const iplug::igraphics::IRECT& r, int retrigParam, int modeParam, int transportParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Bound to none of its three parameters: it looks again whenever a value
  // may have changed, so a learned controller or an undo shows at once.
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  int CurrentIndex() const;
  void applyIdx(int i);

  int retrigParam, modeParam, transportParam;
  bool hover = false;

private:
  iplug::igraphics::IParamWatch mWatch;
  int mShown = -2; // the mode last drawn; -2 before the first draw
};
