#pragma once
// The build's helpers: every control is made with an empty rectangle, given
// its options, attached to the editor through the page and appended to the
// page's child list, in the order the page's rules rely on.
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

class Corvalith;

namespace vxvoice {

struct Builder {
  Corvalith& plug;
  VXVoiceTabPage& page;

  int Next() const { return page.NChildren(); }
  template <class T>
  T* Add(T* c, int tag = -1) {
    page.AddChildControl(c, tag, "");
    return c;
  }
  template <class T>
  T* Hidden(T* c, int tag = -1) {
    c->Hide(true);
    return Add(c, tag);
  }
  // The role of the control just added.
  VoiceRole& Last() { return page.Role(Next() - 1); }
  void Env(int tab) { Last().env = static_cast<std::uint8_t>(1u << tab); }
  void Lfo(int lfo, int slot) {
    Last().lfo = static_cast<std::uint8_t>(1u << lfo);
    Last().lfoSlot = static_cast<std::int8_t>(slot);
  }
  void Rand(int tab) { Last().rand = static_cast<std::uint8_t>(1u << tab); }
  void Osc(int osc, std::uint8_t subs) {
    VoiceRole& r = Last();
    r.osc = static_cast<std::uint8_t>(1u << osc);
    r.sub = subs;
  }

  VXGLKnob3DShader* Knob(int param, const char* caption, bool hidden = false, int tag = -1);
  VXDropdownPilot* Drop(int param, std::vector<const char*> items, float labelSize, std::vector<int> icons = {},
                        bool hidden = false, int tag = -1);
  VXPowerPill* Pill(int param, const char* text, bool hidden = false, int tag = -1);
  iplug::igraphics::IPanelControl* Clear(bool hidden = false);
  VXPanel* Card(const char* caption = "", const iplug::igraphics::IColor& captionColor = iplug::igraphics::COLOR_TRANSPARENT);
  iplug::igraphics::ITextControl* Text(const char* text, float size, const iplug::igraphics::IColor& color,
                                       iplug::igraphics::EAlign align = iplug::igraphics::EAlign::Near);
};

// The window's selected LFO tab (created at 0).
int& sLfoTabFor(const iplug::igraphics::IGraphics* g);
// Tab pointer, tab index and the three commit callbacks of an LFO shape display.
void configureLfoDisplay(Corvalith& plug, class VXLFODisplay& display, int* selectedTab, int tabIndex);

// Child positions the build records for the relayout and the rules (-1 until built).
extern int sFilterEnvTabChildIdx;
extern std::array<int, 4> sTrigDropIdx;
extern std::array<int, 4> sTrigDropIdx58;
// The filter tab strip's selection, its dim mask, and the filter-envelope tab rule.
void selectFilterTab(iplug::igraphics::IContainerBase* page, int tab);
unsigned unfedFilterMask(iplug::igraphics::IContainerBase* page);
void applyFilterEnvTab(iplug::igraphics::IContainerBase* page, int tab);

// The envelope preset buttons: save or load the selected envelope through a file prompt.
void envPresetAction(Corvalith& plug, iplug::igraphics::IGraphics* g, iplug::igraphics::IControl* button, bool save);
// The LFO preset buttons: save, load, or open the shape browser of the selected LFO.
enum class LfoAction { kSave, kLoad, kShapes };
void lfoPresetAction(Corvalith& plug, iplug::igraphics::IGraphics* g, iplug::igraphics::IControl* button, LfoAction action);
// Dims the quantize root while the scale is "Scale Off".
void updateQuantizeRootDimming(VXDropdownPilot* root);
// The "Sub Pitch" knob shows the older sub-octave choice while its own value is the first.
void installSubPitchShownValue(VXGLKnob3DShader& knob, int subPitchParam, int subOctParam);
// Captures the held chord (or the last one) as My Chord.
void captureMyChord(Corvalith& plug, iplug::igraphics::IControl* button);

// The voice filters' model, type and slope items with their row icons, as
// the VOICE page and the FX page's parked filter block list them.
const std::vector<const char*>& filterModelItems();
const std::vector<const char*>& filterTypeItems();
const std::vector<int>& filterTypeIcons();
const std::vector<const char*>& filterSlopeItems();
const std::vector<int>& filterSlopeIcons();

// Row icons of a drop-down: one kind per item (0 none), or one kind on every row.
VXDropdownList::IconPainter IconsOf(std::vector<int> kinds);
VXDropdownList::IconPainter DefaultIcon(int kind);
// The style of the page's small preset and capture buttons at a text size.
iplug::igraphics::IVStyle PresetButtonStyle(float textSize, const iplug::igraphics::IColor& pressed);

// The build's sections, in child order.
void buildFrameAndOscillators(Builder& b);
void buildEnvelopesAndLfos(Builder& b);
void buildGlobalStrip(Builder& b);
void buildVoiceAndFilters(Builder& b);
void buildUnisonAndExtras(Builder& b);
void buildSourcesAndExtraEnvs(Builder& b);
void buildSampleAndRandom(Builder& b);
void buildMasterLfo58Noise(Builder& b);
void buildOscillatorDetails(Builder& b);

// An envelope's time knobs (not sustain, mix or curves) show the time its sync gives.
inline bool isEnvTime(int param, int delay, int attack, int hold, int decay, int release) {
  return param == delay || param == attack || param == hold || param == decay || param == release;
}

} // namespace vxvoice
