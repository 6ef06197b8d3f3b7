#pragma once
// Dimming rules shared by the editor's pages: the sync and rate table that
// both the VOICE page and the FX rack obey, the delay's line budget, the
// audio-input panel's dims, the envelope multi-point dims, the oscillator
// dims by source, granular mix and voice count, and the one pass that runs
// every VOICE rule again after a parameter changed.
#include <vector>

#include "engine/mod/ModMatrix.h"

namespace iplug::igraphics {
class IGraphics;
class IControl;
class IContainerBase;
} // namespace iplug::igraphics

namespace vxrules {

// A parameter's current value, or the fallback when the page's delegate does not hold it.
double value(const iplug::igraphics::IContainerBase* page, int param, double fallback);
bool held(const iplug::igraphics::IContainerBase* page, int param);
// Dims the first child bound to a parameter when it is a knob or a drop-down
// (sliders and pills too when wider is set); other classes are left alone.
void dimByParam(iplug::igraphics::IContainerBase* page, int param, bool dimmed, bool wider = false);

// Every parameter whose value a VOICE page rule reads: a change of one of
// them calls for the pass again.
const std::vector<int>& voiceRuleParams();

// The instrument's modulation routes as the matrix holds them (empty
// without an instrument).
std::vector<vxnode::ModSlot> routesOf(const iplug::igraphics::IControl* c);

} // namespace vxrules

// Rate, phase, loop and Euclid controls dimmed by the setting that makes
// them idle; the controlling drop-downs re-run the rule after a pick.
void applySyncRateDim(iplug::igraphics::IContainerBase* page);
// The audio-input panel's common controls dimmed by the mode and by whether
// any route reads the pitch tracker.
void applyAudioInDim_(iplug::igraphics::IContainerBase* page, int mode);
// The envelope time knobs dimmed while their envelope is in multi-point mode.
void applyEnvModeDim_(iplug::igraphics::IContainerBase* page);
// The oscillator controls dimmed by source, granular mix and voice count.
void applyOscDims_(iplug::igraphics::IContainerBase* page, int osc);

namespace vxlayout {
void applySyncRateVisibility(iplug::igraphics::IGraphics& g);
void applyAudioInDim(iplug::igraphics::IGraphics& g);
void applyEnvModeVisibility(iplug::igraphics::IGraphics& g);
// Marks delay times longer than the delay line with "CLIP ".
void applyDelaySyncBudget(iplug::igraphics::IGraphics* g, float tempo, double sampleRate);
// Every VOICE page rule once, with the window's tab selections.
void applyVoiceRulesPass(iplug::igraphics::IGraphics& g);
} // namespace vxlayout
