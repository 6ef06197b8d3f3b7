#pragma once
// The SAMPLER page's small controls: the orchestra seating, the articulation
// cards, the orchestral instrument pads, the instrument name label, the
// EDIT / PERFORM sub-tabs, the sample player buttons and the tweak portal.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sampler/OrchestraSeating.h"

#include "framework/graphics/IControl.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenu.h"

class VXGLKnob3DShader;

namespace vxzones {
class HostCache;
}

// The orchestra as a half-circle seating plan seen from the conductor:
// a click on a section picks it (the bound parameter), Shift-click solos
// and Alt-click mutes it in the sampler's key-switch masks.
class VXOrchestraSeating : public iplug::igraphics::IControl {
public:
  static constexpr int kSections = vxnode::kSeatingSections;
  static constexpr int kArcSteps = 24;
  static constexpr float kMaxRadius = 1.2f;

  VXOrchestraSeating(const iplug::igraphics::IRECT& r, int paramIdx);
  ~VXOrchestraSeating() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The conductor's place and one unit of the plan radius.
  void Geometry(float& cx, float& cy, float& unit) const;
  // The section under a point (-1 none).
  int hitTest_(float x, float y) const;
  bool Available(int section) const { return !sectionAvailable || sectionAvailable(section); }
  // The fill of a section as drawn.
  iplug::igraphics::IColor SliceColour(int section, bool selected, bool hover);

  std::function<bool(int)> sectionAvailable;
  int hovered = -1;

private:
  void drawSlice_(iplug::igraphics::IGraphics& g, int section, float cx, float cy, float unit, bool selected, bool hover);
  void drawHoverCard_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, int section);

  std::unique_ptr<vxzones::HostCache> host_;
};

// One articulation of the current section: a notation glyph over a caption,
// lit while the articulation is chosen, dimmed and marked "N/A" (and deaf
// to clicks) while the section has none of it.
class VXArticulationCard : public iplug::igraphics::IControl {
public:
  enum GlyphKind : int { kLong = 0, kStaccato = 1, kPizzicato = 2, kTremolo = 3, kAccent = 4 };

  VXArticulationCard(const iplug::igraphics::IRECT& r, int paramIdx, int articulation, GlyphKind glyph, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  bool Available() const { return !articulationAvailable || articulationAvailable(articulation); }
  bool Chosen() const;
  // The caption's text size for a card width: (width - 4) / 5.94 within 7..11.
  static float CaptionSize(float width);

  int articulation;
  GlyphKind glyph;
  std::string caption;
  bool hovered = false;
  // What was last drawn: chosen, available and section packed (-999 before the first draw).
  int cachedState = -999;
  std::function<bool(int)> articulationAvailable;
  std::function<int()> currentSection;

private:
  int State_() const;
  void drawGlyph_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& ink) const;
};

// The INSTRUMENTS list: the names of the last instrument scan sorted without
// regard to ASCII case, scrolled by the wheel or its bar; a click picks one
// (the bound "Samp Section"), and without names it points to the browser.
class VXOrchestraPadGrid : public iplug::igraphics::IControl {
public:
  static constexpr float kRowH = 24.0f;

  VXOrchestraPadGrid(const iplug::igraphics::IRECT& r, int paramIdx);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Up and Down step through a SoundFont's programs.
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;

  void SetSource(std::function<unsigned()> generation, std::function<void(std::vector<std::string>&)> names);
  // A loaded SoundFont's programs ("bank:program name"; empty past the last),
  // the one playing and the choice of another. While the instrument holds two
  // or more, the list shows them in place of the scanned instruments.
  void SetPrograms(std::function<std::string(int)> label, std::function<int()> current, std::function<bool(int)> choose);
  bool showsPrograms() const { return mPrograms.size() >= 2; }
  const std::vector<std::string>& Programs() const { return mPrograms; }
  int selectedProgram = -1;
  // Byte order after ASCII lower-casing, bytes compared as signed (UTF-8 letters first); a prefix first.
  static bool ciLess_(const std::string& a, const std::string& b);
  iplug::igraphics::IRECT ListRect() const;
  // The display row under y (-1 none) and the name shown there.
  int RowAt(float y) const;
  const std::vector<std::string>& Names() const { return mNames; }
  const std::vector<int>& Order() const { return mOrder; }
  float Excess() const;

  float scroll = 0.0f;
  int hovered = -1;
  int selected = -1;
  bool scrollDrag = false;

private:
  float Thumb_() const;
  void ScrollTo_(float y);
  // What the rows show: the programs, or the scanned names in sorted order.
  int shownCount_() const;
  int shownIndex_(int row) const;
  const std::string& shownName_(int index) const;
  int shownSelected_() const;
  bool refreshPrograms_();
  void chooseProgram_(int index);
  void drawRow_(iplug::igraphics::IGraphics& g, int row, const iplug::igraphics::IRECT& list);
  void drawScrollbar_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& list);
  std::function<unsigned()> mGeneration;
  std::function<void(std::vector<std::string>&)> mFill;
  std::vector<std::string> mNames;
  std::vector<int> mOrder;
  unsigned mSeen = ~0u;
  std::function<std::string(int)> mProgramLabel;
  std::function<int()> mProgramCurrent;
  std::function<bool(int)> mProgramChoose;
  std::vector<std::string> mPrograms;
};

// The instrument's name; a click lists the presets of a loaded SoundFont to choose another.
class VXSamplerNameLabel : public iplug::igraphics::ITextControl {
public:
  VXSamplerNameLabel(const iplug::igraphics::IRECT& r, const char* text, const iplug::igraphics::IText& style);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Only a name with a preset menu takes clicks; else they reach the view beneath.
  bool IsHit(float x, float y) const override;
  // The box the name and its menu chevron take as drawn; empty when nothing shows.
  iplug::igraphics::IRECT drawnBounds(const iplug::igraphics::IGraphics& g) const;
  // Whether the loaded instrument is a SoundFont of two or more presets.
  bool dropDown() const { return presetLabel && !presetLabel(1).empty(); }

  // The loaded SoundFont's preset labels (empty past the last or when the
  // list is not the loaded file's), the loaded preset, and the pick (set by the page).
  std::function<std::string(int)> presetLabel;
  std::function<int()> selectedPreset;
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
  // Roles: the whole sample ("P/B M"), the slices in turn ("P/B Chops"), the six play modes.
  enum Role : int { kWhole = 0, kChops = 1, kModes = 2 };
  static constexpr int kModeCount = 6;
  static const char* modeLabel(int mode);

  VXSmpPlayCtl(const iplug::igraphics::IRECT& r, int role);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The part under a point: 0 the button, 0..5 a mode segment, -1 none (gaps and the caption band).
  int hit_(float x, float y) const;
  // The refusal said on the sample view when a press cannot act.
  std::string refusal();

  // The developer's view of the control and of its optional caption strip.
  std::string DevReport();
  std::string DevLabelReport() const;

  int kind; // the role
  int hovered = -1, pressed = -1;
  std::string labelText;
  float labelHeight = 0.0f;
  long draws = 0;

private:
  // The player kind this button starts (1 whole sample, 2 slices).
  int playerKind_() const { return kind == kChops ? 2 : 1; }
  bool canAct_();
  void fire_(int part);
  void setPlayMode_(int mode);
  void drawModes_(iplug::igraphics::IGraphics& g);
  int lastSlice_ = -1;
  bool wasPlaying_ = false;
  std::uint32_t hash_ = 0;
};

// A floating panel over the page with twins of the VOICE page's knobs that
// shape the sampler's sound: the granular and unison engines of the routed
// oscillators, the three filters and the master effects' mixes. It is
// dragged by its title bar inside the page's area and closed by its "x" box
// or Escape; a change of the routing rebinds its first two rows within a frame.
class VXSamplerTweakPortal : public iplug::igraphics::IContainerBase {
public:
  static constexpr int kTag = 136;
  static constexpr int kGranularOsc = 1119;
  static constexpr int kUnisonOsc = 1120;
  static constexpr float kPanelH = 418.0f;
  static constexpr float kTitleH = 20.0f;
  static constexpr int kRows = 4, kColumns = 7, kKnobs = kRows * kColumns;

  explicit VXSamplerTweakPortal(const iplug::igraphics::IRECT& r);
  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void Hide(bool hide) override;
  void OnResize() override { layout_(); }
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool IsHit(float x, float y) const override { return open && GetRECT().Contains(x, y); }
  // Escape closes it.
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  void Toggle();
  // The panel's width for the area: 40 narrower than the area, 280 to 540.
  float PanelW() const;
  iplug::igraphics::IRECT Panel() const { return GetRECT(); }
  // Keeps the position inside the area and makes the panel rectangle from it; then places the knobs.
  void applyRects_();
  // Binds the first two rows to the routed oscillators and gives every knob its parameter's value.
  void retarget_();
  void layout_();
  VXGLKnob3DShader* Knob(int i) const { return knobs_[static_cast<std::size_t>(i)]; }
  // The oscillators (0..2) the granular and unison rows edit.
  int GranularOsc() const { return granularOsc_; }
  int UnisonOsc() const { return unisonOsc_; }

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
  // A parameter's index by its name (-1 when there is none).
  int Named_(const char* name) const;
  // The parameters of the routed rows per oscillator, and of the two fixed rows.
  std::array<std::array<int, 2 * kColumns>, 3> routed_{};
  std::array<int, 2 * kColumns> fixed_{};
  std::array<VXGLKnob3DShader*, kKnobs> knobs_{};
  int cachedGranular_ = -1, cachedUnison_ = -1;
  int granularOsc_ = 0, unisonOsc_ = 0;
};
