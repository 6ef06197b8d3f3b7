#include "ui/widgets/EditorWindow.h"

#include <typeinfo>

namespace vxui {

namespace {
int gLive = 0;
} // namespace

EditorWindow::EditorWindow() { ++gLive; }

EditorWindow::~EditorWindow() { --gLive; }

EditorWindow& EditorWindow::of(const iplug::igraphics::IGraphics* g) {
  if (!g) {
    static EditorWindow detached;
    return detached;
  }
  if (EditorWindow* state = find(g)) return *state;
  auto made = std::make_unique<EditorWindow>();
  EditorWindow& window = *made;
  g->SetWindowState(std::move(made));
  return window;
}

EditorWindow* EditorWindow::find(const iplug::igraphics::IGraphics* g) {
  // The class is final: comparing the exact type is the whole cast, and it
  // is asked by many controls on every tick.
  iplug::igraphics::IGraphics::IWindowState* state = g ? g->GetWindowState() : nullptr;
  return state && typeid(*state) == typeid(EditorWindow) ? static_cast<EditorWindow*>(state) : nullptr;
}

int EditorWindow::live() { return gLive; }

} // namespace vxui
