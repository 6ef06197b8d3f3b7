#pragma once
// The FX page's header controls: the chain strip (the effect order as chips:
// a click switches an effect, a drag moves it), ADD FX, ARP and the empty
// state shown when no effect is in use.
#include <array>
#include <string>
#include <cstdint>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class VXSignalChain : public iplug::igraphics::IControl {
public:
  static constexpr int kMaxChips = 19;
  static constexpr float kDeadZone = 4.0f;
  static constexpr float kShortNameWidth = 70.0f;

  VXSignalChain(const iplug::igraphics::IRECT& r, bool compact);

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  // The visible slots of the current order, with a chip drag applied; the count.
  int buildVisible(std::array<int, kMaxChips>& out) const;
  void toggleSlotOn(int slot);
  void toggleArp();
  bool slotRouted(int slot) const;
  void drawOrderStrip(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r);
  // The script runner's line: the strip, the arp chip and its memory, the
  // arpeggiators' switches and the chips as last laid out.
  std::string DevReport();

  iplug::igraphics::IRECT stripArea;
  std::array<iplug::igraphics::IRECT, kMaxChips> chipRects{};
  bool compact;
  std::array<int, kMaxChips> chipSlots{};
  int chipCount = 0;
  bool dragging = false;
  int dragFrom = -1, dragTo = -1;
  std::array<int, kMaxChips> pressVisible{};
  int pressCount = 0;
  float pressX = 0.0f, pressY = 0.0f;
  bool moved = false;
  iplug::igraphics::IRECT arpChip;
  bool arpPressed = false;
  int arpMemo = 0;
  std::uint64_t lastPollHash = 0;
  bool needsRedraw = true;

private:
  void drawChip_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float w, const char* name,
                 const char* shortName, bool routed, bool live, bool on, bool drop);
  void endPress_();
};

// A header button that lights while the pointer is over it.
class VXFxHoverButton : public iplug::igraphics::IControl {
public:
  using IControl::IControl;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool hover = false;
};

class VXFxAddButton : public VXFxHoverButton {
public:
  explicit VXFxAddButton(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  // Routes or jumps to the entry of that name (what a menu choice does).
  void choose(const char* name);

  iplug::igraphics::IPopupMenu menu;
};

class VXFxArpButton : public VXFxHoverButton {
public:
  explicit VXFxArpButton(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool Lit() const;

  bool lit = false;
};

class VXFxEmptyState : public iplug::igraphics::IControl {
public:
  VXFxEmptyState() : IControl(iplug::igraphics::IRECT()) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// A slot is visible and its master route is on.
bool vxFxSlotMasterBound_(const iplug::IEditorDelegate* dlg, int slot);
// An effect entry has a source (or, for an effect, its master route) on.
bool vxFxEntryFed(const iplug::IEditorDelegate* dlg, const struct VXFxBindSlotDef& def);
