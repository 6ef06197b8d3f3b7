#include "ui/sampler/PageViewLink.h"

#include "framework/graphics/IGraphics.h"

using namespace iplug::igraphics;

namespace vxsmplink {

// The sample view joins the page in its own change; until then the page's
// controls find none and treat the view's tools as unavailable.
IControl* view(IGraphics*) { return nullptr; }

void doAction(IControl*, const char*) {}
void showHint(IControl*, const char*) {}
float zoom(const IControl*) { return 1.0f; }
float scroll(const IControl*) { return 0.0f; }
void setZoomScroll(IControl*, float, float) {}
bool hasSliceRequest(const IControl*) { return false; }
int keyB(IControl*, int, int) { return -2; }
void showZone(IControl*, int, int) {}

} // namespace vxsmplink
