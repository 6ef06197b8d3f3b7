#pragma once
// Work of the editor and developer layers that the instrument starts: the
// editor layer installs the layout builder, a developer test program the GUI
// script stepper. They are installed once at start, from above; the
// instrument only calls them.
#include <functional>
#include <string>

class Corvalith;

namespace iplug::igraphics {
class IGraphics;
}

namespace vxhooks {

// Builds the editor's controls into a fresh graphics context.
using LayoutHook = std::function<void(Corvalith& plug, iplug::igraphics::IGraphics& graphics)>;
// One step of the GUI script runner; true while it wants to be called again.
using ScriptHook = std::function<bool(Corvalith& plug, const std::string& arg)>;
// Once per idle tick while an editor is open (after the instrument's own idle work).
using IdleHook = std::function<void(Corvalith& plug, iplug::igraphics::IGraphics& graphics)>;

// The editor is about to close (its graphics context still exists).
using CloseHook = std::function<void(Corvalith& plug, iplug::igraphics::IGraphics& graphics)>;

// Shows a preset name in the editor's header preset selector.
using PresetNameHook = std::function<void(Corvalith& plug, iplug::igraphics::IGraphics& graphics, const std::string& name)>;

// The instrument is going away: the editor layer drops what it keeps for it,
// so a later instrument at the same address starts afresh.
using GoneHook = std::function<void(const Corvalith& plug)>;

// One step of a developer run over a list file (the load test, the latency
// probe); true while it wants to be called again.
using DevStepHook = std::function<bool(Corvalith& plug, const std::string& listPath)>;

void installLayoutHook(LayoutHook hook);
void installLoadTestHook(DevStepHook hook);
void installPdcProbeHook(DevStepHook hook);
const DevStepHook& loadTestHook();
const DevStepHook& pdcProbeHook();
void installGoneHook(GoneHook hook);
const GoneHook& goneHook();
void installPresetNameHook(PresetNameHook hook);
const PresetNameHook& presetNameHook();
void installCloseHook(CloseHook hook);
const CloseHook& closeHook();
void installScriptHook(ScriptHook hook);
void installIdleHook(IdleHook hook);
const LayoutHook& layoutHook();
const ScriptHook& scriptHook();
const IdleHook& idleHook();

} // namespace vxhooks
