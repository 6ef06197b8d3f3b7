#include "ui/widgets/EditorWindow.h"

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
  if (auto* state = dynamic_cast<EditorWindow*>(g->GetWindowState())) return *state;
  auto made = std::make_unique<EditorWindow>();
  EditorWindow& window = *made;
  g->SetWindowState(std::move(made));
  return window;
}

EditorWindow* EditorWindow::find(const iplug::igraphics::IGraphics* g) {
  return g ? dynamic_cast<EditorWindow*>(g->GetWindowState()) : nullptr;
}

int EditorWindow::live() { return gLive; }

} // namespace vxui
