#pragma once
// What the editor keeps for one window: each page's own record (open tabs,
// laid-out rectangles, a drag in progress, overlays shown), made on first
// use and destroyed with the window. Two windows of the process keep theirs
// apart, and a closed window leaves nothing behind for the next one.
// UI thread only.
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "framework/graphics/IGraphics.h"

namespace vxui {

class EditorWindow final : public iplug::igraphics::IGraphics::IWindowState {
public:
  EditorWindow();
  ~EditorWindow() override;
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // The window's state, made when first asked for. Controls outside any
  // window (g null) share one record of the process.
  static EditorWindow& of(const iplug::igraphics::IGraphics* g);
  // The window's state if it has one (null for none or no window).
  static EditorWindow* find(const iplug::igraphics::IGraphics* g);
  // Window states alive in the process (the shared one included once made).
  static int live();

  // The window's record of type T, value-initialised on first use.
  template <class T>
  T& get() {
    std::unique_ptr<PartBase>& slot = parts_[&typeid(T)];
    if (!slot) slot = std::make_unique<Part<T>>();
    return static_cast<Part<T>*>(slot.get())->value;
  }
  // The record of type T if the window made one.
  template <class T>
  T* peek() {
    const auto it = parts_.find(&typeid(T));
    return it == parts_.end() ? nullptr : &static_cast<Part<T>*>(it->second.get())->value;
  }
  // Forgets the record of type T (the next get makes a fresh one).
  template <class T>
  void drop() {
    parts_.erase(&typeid(T));
  }

private:
  struct PartBase {
    virtual ~PartBase() = default;
  };
  template <class T>
  struct Part final : PartBase {
    T value{};
  };
  // Keyed by the type's one type_info object of this program (the editor
  // is linked into one image): many controls look their window's records up
  // on every tick, and a type_index would hash the type's name each time.
  std::unordered_map<const std::type_info*, std::unique_ptr<PartBase>> parts_;
};

} // namespace vxui
