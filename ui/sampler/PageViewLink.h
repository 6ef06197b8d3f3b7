#pragma once
// What the SAMPLER page's own controls (toolbar, zone matrix and inspector,
// slice callback) ask of the sample view, tag 21. Every call takes the
// control found under that tag and does nothing (or answers no) when there
// is none or it is not a sample view.
#include <string>

#include "framework/graphics/IControl.h"

namespace iplug::igraphics {
class IGraphics;
}

namespace vxsmplink {

inline constexpr int kTagSampleView = 21;
inline constexpr double kHintMs = 2600.0;

// The sample view of a window, null when the page has none.
iplug::igraphics::IControl* view(iplug::igraphics::IGraphics* g);

void doAction(iplug::igraphics::IControl* v, const char* text);
void showHint(iplug::igraphics::IControl* v, const char* text);
// Zoom factor (1 = the whole sample) and scroll of the view (0 when none).
float zoom(const iplug::igraphics::IControl* v);
float scroll(const iplug::igraphics::IControl* v);
void setZoomScroll(iplug::igraphics::IControl* v, float zoom, float scroll);
bool hasSliceRequest(const iplug::igraphics::IControl* v);
// The Grid menu's tempo header (the view's chop tempo is set by it) and
// whether the grid follows the host tempo.
std::string gridTempoHeader(iplug::igraphics::IControl* v);
bool usesHostTempo(const iplug::igraphics::IControl* v);
// KEY/B on a zone or slice; a negative code without a view.
int keyB(iplug::igraphics::IControl* v, int zone, int slice);
// Shows a zone, pinned, as of a zone-list generation.
void showZone(iplug::igraphics::IControl* v, int zone, int generation);

} // namespace vxsmplink
