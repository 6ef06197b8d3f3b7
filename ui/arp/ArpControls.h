#pragma once
// What the arpeggiator controls share: a parameter set from the editor as
// one host change, the colours of the transport and X-Morph, and the
// MIDI-learn items for a learn target (a parameter index, or an arpeggiator
// action code from 65536 on) with their picks.
#include <string>

#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/IGraphicsStructs.h"
#include "framework/plugin/IEditorDelegate.h"

class Corvalith;
namespace iplug::igraphics {
class IGraphics;
}

namespace vxarpui {

// Sets a parameter to a plain value (snapped, clamped, normalised) as one
// host change and tells every control bound to it.
void sendPlain(iplug::IEditorDelegate& d, iplug::igraphics::IGraphics* g, int param, double plain);

// Base, frame, text and lit colours of the transport and the X-Morph strip.
iplug::igraphics::IColor baseColor();
iplug::igraphics::IColor frameColor();
iplug::igraphics::IColor textColor();
inline constexpr iplug::igraphics::IColor kLitColor{255, 235, 190, 110};

// The display name of a learn target (the menu's title).
std::string learnTargetName(const Corvalith& plug, int target);
// Appends the title, "MIDI Learn" (with its controller), "Switch on each
// press" and "Clear MIDI Learn" when learned, and "Cancel MIDI Learn" while
// a learn is pending.
void addLearnItems(iplug::igraphics::IPopupMenu& menu, const Corvalith& plug, int target);
// Applies a picked learn item; false when the text is none of them.
bool learnPick(Corvalith& plug, const std::string& text, int target);

} // namespace vxarpui
