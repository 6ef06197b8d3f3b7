#pragma once
// An instrument with its editor open off-screen, its preferences in a
// temporary documents folder, and the editor layer's hooks installed.
#include <memory>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/TempDir.h"
#include "ui/editor/EditorInstall.h"

namespace testsupport {

struct OpenEditor {
  TempDir dir;
  ScopedEnv docs{"XDG_DOCUMENTS_DIR", dir.path().c_str()};
  std::unique_ptr<Corvalith> plug;
  iplug::igraphics::IGraphics* g = nullptr;

  explicit OpenEditor(bool open = true) {
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    if (open) Open();
  }
  ~OpenEditor() {
    Close();
    vxprefs::reopenStore();
  }
  void Open() {
    plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    g = plug->OpenWindow(nullptr);
  }
  void Close() {
    if (plug) plug->CloseWindow();
    plug.reset();
    g = nullptr;
  }
};

} // namespace testsupport
