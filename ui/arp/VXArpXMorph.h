#pragma once
// The X-Morph strip of the arpeggiator section: the target, patterns A and
// B, the fader (modulatable), Motion, Length, Sync and the arpeggiator it
// acts on. It edits the eight X-Morph parameters and shows where the
// engine's morph stands.
#include <cstdint>
#include <string>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/mod/ModMenu.h"

class Corvalith;

class VXArpXMorph : public iplug::igraphics::IControl {
public:
  static constexpr int kParts = 9;
  enum : int { kLabel = 0, kTarget, kA, kB, kFader, kMotion, kLength, kSync, kArp };
  static constexpr int kParam[kParts] = {-1, 1524, 1526, 1527, 1525, 1528, 1529, 1530, 1531};

  explicit VXArpXMorph(const iplug::igraphics::IRECT& r);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  iplug::igraphics::IRECT partRect(int part) const;
  iplug::igraphics::IRECT track() const;
  int hit_(float x, float y) const;
  int ticks_();
  void put_(int param, double plain);
  iplug::igraphics::IPopupMenu& menu() { return menu_; }
  // The script runner's one-line report of the settings and the parts.
  std::string DevReport();

private:
  Corvalith* plug_();
  int value_(int part);

  int hover_ = -1;
  int menuKind_ = 0, menuPart_ = -1;
  bool modMenuOpen_ = false;
  bool drag_ = false;
  double dragValue_ = 0.0;
  std::uint32_t hash_ = 0;
  iplug::igraphics::IPopupMenu menu_;
  vxmoddrag::ModMenuSlot modMenu_;
};
