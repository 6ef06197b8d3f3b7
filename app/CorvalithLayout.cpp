#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "framework/graphics/IGraphics.h"

namespace {
// The editor's height without the on-screen keyboard strip.
constexpr int kCollapsedHeight = 840;
} // namespace

// The editor layer builds the header, pages, footer and overlays through its
// installed hook; without one the editor is its background at the design size.
void Corvalith::buildLayout(iplug::igraphics::IGraphics* graphics) {
  geometry_.setCollapsedHeight(kCollapsedHeight);
  if (!graphics) return;
  graphics->SetScaleConstraints(kMinDrawScale, kMaxDrawScale);
  if (const vxhooks::LayoutHook& hook = vxhooks::layoutHook()) hook(*this, *graphics);
  graphics->SetAllControlsDirty();
}

bool Corvalith::stepDevGuiScript_(const std::string& arg) {
  const vxhooks::ScriptHook& hook = vxhooks::scriptHook();
  return hook ? hook(*this, arg) : false;
}

bool Corvalith::stepDevLoadTest_(const std::string& listPath) {
  const vxhooks::DevStepHook& hook = vxhooks::loadTestHook();
  return hook ? hook(*this, listPath) : false;
}

bool Corvalith::stepDevPdcProbe_(const std::string& listPath) {
  const vxhooks::DevStepHook& hook = vxhooks::pdcProbeHook();
  return hook ? hook(*this, listPath) : false;
}

void Corvalith::stepEditorIdle_() {
  iplug::igraphics::IGraphics* graphics = GetUI();
  if (!graphics) return;
  graphics->OnGUIIdle();
  geometry_.idle(*graphics);
  if (const vxhooks::IdleHook& hook = vxhooks::idleHook()) hook(*this, *graphics);
}

void Corvalith::editorClosing_() {
  iplug::igraphics::IGraphics* graphics = GetUI();
  if (!graphics) return;
  if (const vxhooks::CloseHook& hook = vxhooks::closeHook()) hook(*this, *graphics);
}
