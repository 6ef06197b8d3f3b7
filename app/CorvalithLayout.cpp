#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"

namespace {
// The editor's height without the on-screen keyboard strip.
constexpr int kCollapsedHeight = 840;
} // namespace

// The editor frame builds the header, pages, footer and overlays here; for
// now the editor is its background at the design size.
void Corvalith::buildLayout(iplug::igraphics::IGraphics* graphics) {
  collapsedHeight_ = kCollapsedHeight;
  if (!graphics) return;
  graphics->SetScaleConstraints(kMinDrawScale, kMaxDrawScale);
  graphics->SetAllControlsDirty();
}
