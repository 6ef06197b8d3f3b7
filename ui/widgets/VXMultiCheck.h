#pragma once
// Check lists of boolean parameters: side by side or stacked, or a button
// that summarises how many rows are on and opens a pop-up check list.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

struct VXCheckRow {
  int parameter = -1;
  std::string label;
  std::function<void()> callback;
};

// Toggles a row on a control: the parameter in one gesture (every control
// bound to it follows), then the row's callback, then the control redraws.
void vxToggleCheckRow(iplug::igraphics::IControl& c, const VXCheckRow& row);
// A row is on when its parameter exists and is at least 0.5.
bool vxCheckRowOn(const iplug::igraphics::IControl& c, const VXCheckRow& row);

class VXMultiCheck : public iplug::igraphics::IControl {
public:
  VXMultiCheck(const iplug::igraphics::IRECT& r, std::vector<VXCheckRow> rows);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  void openPopup();
  void drawButton(iplug::igraphics::IGraphics& g);
  void collectParamIds(std::vector<int>& out) const;
  int RowAt(float x, float y) const;
  int OnCount() const;
  // The button's caption for the rows that are on.
  std::string Summary() const;

  std::vector<VXCheckRow> rows;
  float textSize = 10.0f;
  int hover = -1;
  bool horizontal = false;
  bool button = false;
  std::string label;
};

class VXMultiSelectPopup : public iplug::igraphics::IControl {
public:
  static constexpr float kRowH = 19.0f;
  static constexpr float kMargin = 4.0f;
  static constexpr float kTitleH = 18.0f;
  static constexpr float kMinW = 150.0f;
  static constexpr float kTipW = 268.0f;
  static constexpr float kWrapW = 250.0f;

  VXMultiSelectPopup(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IRECT& anchor,
                     std::vector<VXCheckRow> rows, std::string title);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool IsHit(float, float) const override { return true; }

  int RowAt(float x, float y) const;
  void drawRowTip_(iplug::igraphics::IGraphics& g);
  const iplug::igraphics::IRECT& Panel() const { return mPanel; }
  float TitleH() const { return mTitleH; }

  std::vector<VXCheckRow> rows;
  std::string title;
  int hoverRow = -1;

private:
  iplug::igraphics::IRECT mAnchor;
  iplug::igraphics::IRECT mPanel;
  float mTitleH;
  bool mClosed = false;
};
