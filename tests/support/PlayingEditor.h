#pragma once
// An instrument that renders through the offline fixture, with its editor
// open off-screen, its preferences in a temporary documents folder and the
// editor layer's hooks installed.
#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "ui/editor/EditorInstall.h"

namespace testsupport {

struct PlayingEditor {
  TempDir dir;
  ScopedEnv docs{"XDG_DOCUMENTS_DIR", dir.path().c_str()};
  OfflineRender render;
  Corvalith* plug = nullptr;
  iplug::igraphics::IGraphics* g = nullptr;
  PlayingEditor() {
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    plug = &render.plug();
    g = plug->OpenWindow(nullptr);
  }
  ~PlayingEditor() {
    plug->CloseWindow();
    vxprefs::reopenStore();
  }
  PlayingEditor(const PlayingEditor&) = delete;
  PlayingEditor& operator=(const PlayingEditor&) = delete;
};

} // namespace testsupport
