#pragma once
// An instrument with its editor open off-screen, its preferences in a
// temporary documents folder, and the editor layer's hooks installed.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/TempDir.h"
#include "ui/editor/EditorInstall.h"

namespace testsupport {

// One block the way the host's audio callback runs it: the editor's MIDI first.
inline void EditorAudioBlock(Corvalith& plug) {
  constexpr int kFrames = 64;
  std::vector<iplug::sample> a(kFrames), b(kFrames), c(kFrames), d(kFrames);
  iplug::sample* in[2] = {a.data(), b.data()};
  iplug::sample* out[2] = {c.data(), d.data()};
  plug.AppProcess(in, out, kFrames);
}

// The host's audio callback on its own thread, 64 frames a block at about
// the rate a device asks for them.
class AudioThread {
public:
  explicit AudioThread(Corvalith& plug)
      : thread_([this, &plug] {
          while (!stop_.load()) {
            EditorAudioBlock(plug);
            std::this_thread::sleep_for(std::chrono::microseconds(600));
          }
        }) {}
  ~AudioThread() {
    stop_.store(true);
    thread_.join();
  }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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
