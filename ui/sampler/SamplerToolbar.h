#pragma once
// The SAMPLER page's toolbar: 24 tools for editing, slicing, history and
// zoom of the sample the view shows, each usable only while its rule holds;
// and the page's button style.
#include <string>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

// The style of the page's buttons (computed anew each call: it follows the skin).
iplug::igraphics::IVStyle vxSmpBtnStyle();

namespace vxsmp {

// KEY/B is usable: the instrument exists, no load runs and the sampler holds
// a loose sample (not an instrument file) with no loader in flight.
bool canKeyB(Corvalith* plug);

} // namespace vxsmp

class VXSmpToolbar : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 218;
  static constexpr int kTools = 24;
  static constexpr float kZoomMax = 1024.0f;
  static constexpr int kLiveTool = 16;
  static constexpr int kPollMs = 120;

  struct Tool {
    const char* label;
    const char* action; // the short description, also the action text; null for the view tools
    int variant;        // 1: a menu of variants; 2 zoom out, 3 zoom in, 4 fit
    int group;          // 0 clipboard, 1 processing, 2 slicing, 3 history, 4 view
    int rule;           // availability rule 0..9
    const char* tip;
  };
  static const Tool& btn(int tool);

  explicit VXSmpToolbar(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // A press marks the tool (or says why it cannot be used); the release on
  // the same, still usable tool runs it, so sliding off a pill does nothing.
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnResize() override { layout_(); }

  // Whether a tool can be used now (a number outside 0..23 reads as tool 0).
  bool enabled(int tool);
  // What a click on a tool that cannot be used says; empty when it says nothing.
  std::string hintFor(int tool);
  iplug::igraphics::IRECT ToolRect(int tool) const;
  // A tool's width at scale 1 and the gap before it (3 inside a group, 13 at a change).
  static float naturalWidth(int tool);
  static float gapBefore(int tool);
  // Scale of the pills (gaps keep their size) and the label size of the last layout.
  float scale() const { return mScale; }
  float labelSize() const { return mLabelSize; }
  int separators() const { return mSeparatorCount; }
  float separatorX(int i) const { return mSeparators[i & 3]; }
  int ToolAt(float x, float y) const;

  // The developer's view: the toolbar, each tool's button and whether it is usable.
  std::string DevReport();
  // Whether the live chop tool is lit (a live chop is open on the sample view's instrument).
  bool devLiveLit();

  int hovered = -1;
  int pressed = -1;
  long draws = 0;
  iplug::igraphics::IPopupMenu menu;
  int menuTool = -1;

private:
  // Lays the tools out to the control's width: pills shrink (never below
  // half) when the row does not fit, gaps stay, the labels follow the scale.
  void layout_();
  // Runs a tool: a variant tool opens its menu, the others act at once.
  void fire_(int tool);
  void hintDisabled_(int tool);
  // Opens a variant tool's menu on its pill (the Grid menu with its tempo header).
  void openMenu_(int tool);
  // A slicing tool turns the page's slice view on before it acts, as one gesture.
  void ensureSliceOn_();
  // What the pills show (each tool usable or not, a live chop open); 0 until first looked at.
  std::uint32_t mStateHash = 0;
  iplug::igraphics::IRECT mRects[kTools];
  float mScale = 1.0f, mLabelSize = 10.0f;
  float mSeparators[4] = {};
  int mSeparatorCount = 0;
  bool mNeedsLayout = true;
  std::uint32_t StateHash_();
  // A live chop is open on the sample view's instrument.
  bool liveLit_();
};
