#pragma once
// The SAMPLER page's small controls: the orchestra seating, the articulation
// cards, the orchestral instrument pads, the instrument name label, the
// EDIT / PERFORM sub-tabs, the sample player buttons and the tweak portal.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenu.h"

// The 33 orchestral sections drawn as seats in rows around the conductor;
// a click picks the section (the bound parameter).
class VXOrchestraSeating : public iplug::igraphics::IControl {
public:
  static constexpr int kSections = 33;
  static const char* const kNames[kSections];

  VXOrchestraSeating(const iplug::igraphics::IRECT& r, int paramIdx);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The seat of a section, and the section under a point (-1 none).
  iplug::igraphics::IRECT Seat(int section) const;
  int SectionAt(float x, float y) const;
  bool Available(int section) const { return !sectionAvailable || sectionAvailable(section); }

  std::function<bool(int)> sectionAvailable;
  int hovered = -1;
};

// One articulation of the current section: a glyph, a caption, lit while the
// articulation is chosen and dimmed while the section has none of it.
class VXArticulationCard : public iplug::igraphics::IControl {
public:
  enum GlyphKind : int { kLong = 0, kStaccato = 1, kPizzicato = 2, kTremolo = 3, kAccent = 4 };

  VXArticulationCard(const iplug::igraphics::IRECT& r, int paramIdx, int articulation, GlyphKind glyph, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  bool Available() const { return !articulationAvailable || articulationAvailable(articulation); }
  bool Chosen() const;

  int articulation;
  GlyphKind glyph;
  std::string caption;
  // What was last drawn: chosen, available and section packed (-999 before the first draw).
  int cachedState = -999;
  std::function<bool(int)> articulationAvailable;
  std::function<int()> currentSection;

private:
  int State_() const;
};

// The scanned orchestral instruments as pads; a click picks one (the bound parameter).
class VXOrchestraPadGrid : public iplug::igraphics::IControl {
public:
  static constexpr int kColumns = 4;
  static constexpr float kRowH = 26.0f;

  VXOrchestraPadGrid(const iplug::igraphics::IRECT& r, int paramIdx);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  void SetSource(std::function<unsigned()> generation, std::function<void(std::vector<std::string>&)> names);
  iplug::igraphics::IRECT PadRect(int i) const;
  int PadAt(float x, float y) const;
  const std::vector<std::string>& Names() const { return mNames; }

  int hovered = -1;
  int pressed = -1;

private:
  void Refresh_();
  std::function<unsigned()> mGeneration;
  std::function<void(std::vector<std::string>&)> mFill;
  std::vector<std::string> mNames;
  unsigned mSeen = 0;
  bool mFilled = false;
};

// The instrument's name; a click lists the presets of a loaded SoundFont to choose another.
class VXSamplerNameLabel : public iplug::igraphics::ITextControl {
public:
  VXSamplerNameLabel(const iplug::igraphics::IRECT& r, const char* text, const iplug::igraphics::IText& style);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // The labels a click lists and the pick (set by the page).
  std::function<std::string(int)> presetLabel;
  std::function<bool(int)> selectPreset;
  iplug::igraphics::IPopupMenu menu;
};

namespace vxsmp {
// The one look of the page's pill buttons (tools, play buttons, mode segments, sub-tabs):
// lit in the pill colours, else the skin's button fill with a frame border and text ink.
struct PillLook {
  bool lit = false;
  bool hovered = false;
  bool hoverFill = true;
  float radiusCap = 6.0f;
  iplug::igraphics::IColor idleBorder{255, 84, 90, 100};
  iplug::igraphics::IColor idleText{255, 205, 210, 218};
};
void drawPill(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const char* label, float size,
              const PillLook& look);
} // namespace vxsmp

// The page's two sub-tabs, "EDIT" (0) and "PERFORM" (1): a press in a tab
// stores it and lays the page out again; the gap between them does nothing.
class VXSmpPageTabs : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 217;
  VXSmpPageTabs(const iplug::igraphics::IRECT& r, std::function<int()> get, std::function<void(int)> set);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // Stores the tab, lays the page out for it and redraws the editor.
  void select(int tab);
  iplug::igraphics::IRECT TabRect(int tab) const;
  int Current() const { return getter ? getter() : 0; }

  std::function<int()> getter;
  std::function<void(int)> setter;
  int hovered = -1;
};

// A sample player button: 0 stop, 1 play the sample, 2 play the slices in turn.
class VXSmpPlayCtl : public iplug::igraphics::IControl {
public:
  VXSmpPlayCtl(const iplug::igraphics::IRECT& r, int kind);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The developer's view of the control and of its optional caption strip.
  std::string DevReport();
  std::string DevLabelReport() const;

  int kind;
  bool hover = false;
  std::string labelText;
  float labelHeight = 0.0f;
  long draws = 0;

private:
  // Playing kind and whether this button can act, as last drawn.
  int mShownKind = -1;
  bool mShownCan = false;
};

// A floating panel over the page that can be dragged by its title bar
// inside the page's area and closed by its "x" box.
class VXSamplerTweakPortal : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 136;
  static constexpr int kGranularOsc = 1119;
  static constexpr int kUnisonOsc = 1120;
  static constexpr float kPanelH = 418.0f;
  static constexpr float kTitleH = 20.0f;

  explicit VXSamplerTweakPortal(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool IsHit(float x, float y) const override { return open && IControl::IsHit(x, y); }
  // Escape closes it.
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  void Toggle();
  // The panel's width for the area: 40 narrower than the area, 280 to 540.
  float PanelW() const;
  iplug::igraphics::IRECT Panel() const { return GetRECT(); }
  // Keeps the position inside the area and makes the panel rectangle from it.
  void applyRects_();

  bool open = false;
  // The page's rectangle, the panel's top-left corner and whether it was centred once.
  iplug::igraphics::IRECT area;
  float x = 0.0f, y = 0.0f;
  bool positioned = false;
  bool dragging = false;
  float grabX = 0.0f, grabY = 0.0f;
  std::string titles[2] = {"GRANULAR", "UNISON"};

private:
  void Centre_();
};
