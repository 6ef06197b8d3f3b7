#pragma once
// The unison displays of an oscillator: the bar editor of its custom
// layout (detune, pan or level per sub-voice slot, with its tools) and the
// stereo-field view of the copies the engine plays.
#include <cstdint>
#include <vector>

#include "framework/graphics/IBitmap.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/widgets/VXWidgetBase.h"

// The shaded picture of the 16 bars: background swirl, guide lines, slots
// and fills, evaluated per pixel at three times the control's size and kept
// until one of its inputs changes.
class VXGLUnisonShader {
public:
  // attr 0 cents, 1 pan (bipolar bars from the middle), 2 level (from the
  // bottom); bars at or past n are drawn dim at half brightness.
  void draw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const float values[16], int n, int attr,
            const iplug::igraphics::IColor& bar, const iplug::igraphics::IColor& dim);
  // How many times the picture was rendered (not just redrawn).
  int renders() const { return renders_; }

private:
  void render_(const float values[16], int n, int attr, const iplug::igraphics::IColor& bar,
               const iplug::igraphics::IColor& dim);
  // The picture without its bars, one word a pixel (0x00RRGGBB, the top bit
  // set where no bar draws), for the size it was made for.
  static constexpr std::uint32_t kGroundDone = 0x80000000u;
  std::vector<std::uint32_t> ground_;
  int groundW_ = 0, groundH_ = 0;
  iplug::igraphics::IBitmap image_;
  std::uint64_t lastHash_ = 0;
  int renders_ = 0;
};

class VXUnisonEditor : public iplug::igraphics::IControl, public VXDimmable {
public:
  enum Attr { kCents = 0, kPan = 1, kLevel = 2 };
  static constexpr int kBars = 16;
  static constexpr int kCustomMode = 7;

  VXUnisonEditor(const iplug::igraphics::IRECT& r, int osc, int detuneModeParam);

  // Bar i of the current attribute: the custom table in the custom mode,
  // else the engine's preview.
  float readAttr(int i) const;
  // Writes bar i of the current attribute into the custom table.
  void writeAttr(int i, float v);
  // The bar under x, -1 outside the bar area.
  int barAt(float x) const;
  bool editable() const;
  std::uint32_t displayHash() const;

  // The tools (menu entries 4-12 run them).
  void smoothAttr();
  void mirrorAttr();
  void reverseAttr();
  void resetAttr();
  void snapToWeights(const float weights[16]);
  void snapToPhi();
  void randomizeAttr();
  void enableCustomMode();

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  int osc;
  int detuneModeParam;
  int attr = kCents;
  int dragBar = -1;
  int hoverBar = -1;
  VXGLUnisonShader renderer;

private:
  void applyDrag_(float x, float y, const iplug::igraphics::IMouseMod& mod);
  void openToolsMenu_();
  void pushUndo_();
  // Writes t (0..1) to a level bar, 2t - 1 to a cents or pan bar.
  void writeUnit_(int i, float t);
  int voiceCount_() const;
  float detuneCents_() const;
  double paramValue_(int p, double fallback) const;
  const class Corvalith* plug_() const;

  iplug::igraphics::IPopupMenu menu_;
  std::uint32_t hash_ = 0;
};

class VXUnisonSpreadVis : public iplug::igraphics::IControl, public VXDimmable {
public:
  explicit VXUnisonSpreadVis(const iplug::igraphics::IRECT& r);
  void OnInit() override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  int osc = 0;

private:
  std::uint32_t hash_ = 0;
};
