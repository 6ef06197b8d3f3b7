#pragma once
// The editor frame's records of the VOICE page's selections, kept per editor
// window so that a rebuilt page comes back on the same tabs, and the rules
// that show, hide, dim and place the page's tabbed controls.
#include <array>
#include <cstdint>
#include <map>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
class IControl;
class IContainerBase;
} // namespace iplug::igraphics

// Tab selections of one editor window, and the granular geometry the relayout leaves for the granular boxes.
struct VXVoiceTabs {
  std::int32_t env = 0;
  std::int32_t filterMain = 0;
  std::int32_t osc = 0;
  std::int32_t oscSub = 0;
  std::int32_t randXy = 0;
  std::uint8_t granValid = 0;
  float granL = 0, granSplit = 0, granTop = 0, granBottom = 0, granGap = 0, granCol2L = 0, granR = 0;
  float granRow1T = 0, granRow1B = 0, granRow2T = 0, granRow2B = 0, granKnobW = 0, granKnobH = 0;
};

// Slot rectangles shared by the relayout and the tab rules: 0-11 the
// audio-input knob cells, 12-22 the filter-envelope cells, 23-38 the filter cells.
struct VxSlotRects {
  static constexpr int kSlots = 39;
  std::array<iplug::igraphics::IRECT, kSlots> slot{};
  // The audio-input panel opened by itself: -1 undecided, 0 no, 1 yes; and
  // whether the user hid it since (it then stays shut until the mode goes Off).
  std::int32_t aiPanelState = -1;
  bool aiUserHid = false;
  bool relayoutPending = false;
};

// The VOICE page's open tabs, LFO tab and laid-out cells of one editor
// window (null: controls outside any window), kept by the window itself.
VXVoiceTabs& vxVoiceTabsFor(const iplug::igraphics::IGraphics* g);
int& voiceLfoTabFor(const iplug::igraphics::IGraphics* g);
VxSlotRects& slotRectsFor(const iplug::igraphics::IGraphics* g);

// The sub-pages of an oscillator panel.
enum : int { kOscSubMain = 0, kOscSubShape = 1, kOscSubUnison = 2, kOscSubGranular = 3 };

// Whether the audio-input panel shows (mode -1 only reads the window's state).
bool audioInPanelShown_(iplug::igraphics::IGraphics* g, int inputMode);

void applyVoiceOscTab(iplug::igraphics::IContainerBase* page, int osc);
void applyVoiceEnvTab(iplug::igraphics::IContainerBase* page, int tab);
void applyVoiceLfoTab(iplug::igraphics::IContainerBase* page, int tab);
void applyVoiceRandTab(iplug::igraphics::IContainerBase* page);
void applyFilterMainTab(iplug::igraphics::IContainerBase* page, int tab);
// Shows and hides one filter's model-dependent controls (parameter indices of
// type, slope, comb feedback, comb damp, comb cross, SVF morph, vowel, vowel
// morph, comb polarity, phaser polarity and formant Y).
void applyFilterModelVis(iplug::igraphics::IContainerBase* page, int model, const std::array<int, 11>& params);
void applyAudioInMode(iplug::igraphics::IContainerBase* page, int mode);
void vxApplyXMorphSel_(iplug::igraphics::IGraphics* g, int sel);
void vxApplyNoiseMiniX_(iplug::igraphics::IContainerBase* page);
void vxPlaceGranBox_(iplug::igraphics::IContainerBase* page, int osc);

namespace vxlayout {
// The VOICE page among the editor's controls (null when there is none).
iplug::igraphics::IContainerBase* voicePage(iplug::igraphics::IGraphics& g);
void applyFilterModelVisibility(iplug::igraphics::IGraphics& g);
// A new audio-input mode; external when a preset, undo or the host brought it
// rather than the user's own pick (only those open the panel by themselves).
void audioInModeChanged(iplug::igraphics::IGraphics& g, int mode, bool external);
// The main menu's "Show Audio In Panel": hides a shown panel (and remembers
// that the user did), otherwise turns the saved switch on.
void aiMenuToggle_(iplug::igraphics::IGraphics& g, int mode);
void applyAudioInModeVisibility(iplug::igraphics::IGraphics& g, int mode);
void applyNoiseMiniDim(iplug::igraphics::IGraphics& g);
// The oscillator and filter rules again with the window's selections (values they read changed).
void reapplyVoiceRules(iplug::igraphics::IGraphics& g);
// Forgets an editor window's VOICE page records.
void onEditorClosed(const iplug::igraphics::IGraphics& g);
} // namespace vxlayout
