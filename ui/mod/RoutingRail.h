#pragma once
// The "MOD ROUTING" rail of the VOICE and FX pages: the active filter binds
// and every route as a row with a source chip, a wire and a destination chip;
// "+" adds a route, the chips open the pickers, a drag on a row sets its
// depth and a right click offers delete, bipolar, stereo and curve reset.
#include <cstdint>
#include <vector>

#include "framework/graphics/IControl.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/widgets/VXChangeGate.h"

class Corvalith;

namespace iplug::igraphics {
class IPopupMenu;
}

class VXRoutingRail : public iplug::igraphics::IControl {
public:
  using Pin = VXModMatrixList::FiltBind;
  struct Row {
    bool bind = false;
    int bindParam = -1;
    int osc = 0, filter = 0;
    int source = 0, dest = 0;
    float depth = 0.0f;
    bool bipolar = false, stereo = false, depthModulated = false, bypass = false;
    float curve = 0.0f;
    int route = -1;
  };
  static constexpr float kRowPitch = 46.0f;
  static constexpr float kRowH = 43.0f;
  static constexpr float kDepthPerPixel = 0.006f;

  // Without a plug-in the rail takes the instrument behind its delegate.
  explicit VXRoutingRail(const iplug::igraphics::IRECT& r, Corvalith* plug = nullptr);
  ~VXRoutingRail() override;

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  int pinnedCount();
  Row rowAt(int row);
  int rowHit(float x, float y);
  iplug::igraphics::IRECT rowRect(int row) const;
  iplug::igraphics::IRECT srcChip(const iplug::igraphics::IRECT& row) const;
  iplug::igraphics::IRECT dstChip(const iplug::igraphics::IRECT& row) const;
  iplug::igraphics::IRECT addButton() const;
  iplug::igraphics::IRECT listArea() const;
  const iplug::igraphics::IPopupMenu* menu() const { return mMenu; }
  float scroll() const { return mScroll; }

private:
  Corvalith* plug_();
  void openContext(int row, const Row& view, float x, float y);
  void openPicker(int row, int kind);
  float contentH_() { return kRowPitch * static_cast<float>(pinnedCount() + routeCount_()); }
  int routeCount_();

  Corvalith* mPlug = nullptr;
  VXChangeGate mChangeGate;
  std::vector<Pin> mPins;
  iplug::igraphics::IPopupMenu* mMenu = nullptr;
  int mMenuRow = -1, mMenuKind = 0;
  bool mAddHover = false;
  int mHoverRow = -1, mHoverPart = 0;
  int mDragRow = -1;
  float mDragY = 0.0f, mDragDepth = 0.0f;
  bool mChanged = false;
  float mScroll = 0.0f;
  std::uint64_t mSignature = 0;
};
