#pragma once
// The editor of the sixteen remap curves of the modulation routes: one curve
// at a time, chosen by tabs A to P, with four preset shapes, nodes added,
// dragged and deleted by mouse, and a dot where the live value of the first
// route using the curve sits on it. Every change goes to the instrument at
// once; a whole node drag is one undo step.
#include <vector>

#include "engine/mod/RemapCurves.h"
#include "framework/graphics/IControl.h"

class Corvalith;

class VXModRemapEditor : public iplug::igraphics::IControl {
public:
  using IRECT = iplug::igraphics::IRECT;
  using IMouseMod = iplug::igraphics::IMouseMod;
  using RemapNode = vxnode::RemapNode;
  static constexpr int kCurves = vxnode::RemapCurves::kCurves;
  static constexpr int kMaxNodes = vxnode::RemapCurves::kMaxNodes;
  static constexpr int kPresets = 4;
  static constexpr const char* kChip[kPresets] = {"Lin", "S", "Up", "Dn"};

  VXModRemapEditor(const IRECT& r, Corvalith* plug);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // Reloads the edited curve's nodes from the instrument ((0,0)-(1,1) without one).
  void syncFromPlug();
  void applyPreset(int index);
  // Sends the nodes to the instrument and takes back its normalised list.
  void commit();

  // Geometry.
  IRECT tabRect(int i) const;
  IRECT presetRect(int k) const;
  IRECT plotRect() const { return IRECT(mRECT.L + 6.0f, mRECT.T + 28.0f, mRECT.R - 6.0f, mRECT.B - 6.0f); }
  int hitNode(float x, float y) const;
  // The pointer's point on the curve square, each coordinate clamped to 0..1.
  RemapNode toCurve(float x, float y) const;
  // Live value 0..1 of a source, -1 without one; whether it now delivers -1..1.
  float liveSrcValue01_(int source) const;
  bool srcRuntimeBipolar_(int source) const;

  Corvalith* plug;
  int curve = 0;
  std::vector<RemapNode> nodes;
  int dragNode = -1;
  int hoverPreset = -1;
  bool dragging = false;

private:
  void reload_();
  void holdUndo_();
  void drawFibDecor_(iplug::igraphics::IGraphics& g, const IRECT& r);
  void drawLiveDot_(iplug::igraphics::IGraphics& g, const float* table);
  bool undoWasHeld_ = false;
};
