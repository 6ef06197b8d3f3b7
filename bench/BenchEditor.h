#pragma once
// An instrument with its editor open off-screen for the editor benchmarks,
// its preferences in a private folder, never the user's documents.
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/editor/EditorInstall.h"

namespace benchsupport {

struct Editor {
  std::unique_ptr<Corvalith> plug;
  iplug::igraphics::IGraphics* g = nullptr;
  Editor() {
    static std::string docs = [] {
      char tmpl[] = "/tmp/corvalith-bench-XXXXXX";
      return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    g = plug->OpenWindow(nullptr);
    g->Draw();
  }
  // Opened on that page: the tab is set once the private preferences are
  // open (setting it before would go to the store they replace).
  explicit Editor(int lastTab) : Editor() {
    plug->CloseWindow();
    vxprefs::setLastTab(lastTab);
    g = plug->OpenWindow(nullptr);
    g->Draw();
  }
  ~Editor() { plug->CloseWindow(); }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
};

} // namespace benchsupport
