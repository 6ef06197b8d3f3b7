#pragma once
// The right-click menu of a parameter control: the routes reaching the
// parameter with their removal, a route from any source, MIDI learn and a
// macro's bipolar switch; the per-window route callbacks it calls; the
// drag-to-modulate state and its overlay.
#include <cstdint>
#include <functional>
#include <map>

#include "framework/graphics/IControl.h"

namespace iplug::igraphics {
class IGraphics;
class IPopupMenu;
} // namespace iplug::igraphics

namespace vxmoddrag {

// Item tags of the menu.
inline constexpr int kTagRemoveAll = 0;
inline constexpr int kTagLearn = 900;
inline constexpr int kTagClearLearn = 901;
inline constexpr int kTagCancelLearn = 902;
inline constexpr int kTagBipolar = 903;
inline constexpr int kTagRemoveRoute = 10000;
inline constexpr int kRouteSourceSpan = 128;
inline constexpr float kMenuDepth = 0.5f;

struct ModRouteCallbacks {
  // Creates a route, or switches a bypassed one back on.
  std::function<void(std::uint8_t source, std::uint16_t dest, float depth)> add;
  // Removes every route to the destination.
  std::function<void(std::uint16_t dest)> remove;
};
std::map<const iplug::igraphics::IGraphics*, ModRouteCallbacks>& routesMapForUI();
ModRouteCallbacks& routesForUI(const iplug::igraphics::IGraphics* g);
void eraseRoutesForUI(const iplug::igraphics::IGraphics* g);

// Builds the control's menu into the pointer it keeps (replacing an earlier
// one) and shows it; nothing for a control without window or parameter.
void openModulateMenu(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu*& menu);
void onModulateMenuSelection(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu* menu);

// The modulation menu a control keeps between showing and choosing; freed with the control.
class ModMenuSlot {
public:
  ModMenuSlot() = default;
  ModMenuSlot(const ModMenuSlot&) = delete;
  ModMenuSlot& operator=(const ModMenuSlot&) = delete;
  ~ModMenuSlot();
  // Opens the menu for a control bound to a parameter; false (nothing shown) otherwise.
  bool open(iplug::igraphics::IControl* control);
  // Hands a choice from this menu or one of its submenus on; false when it came from elsewhere.
  bool take(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu* chosen);
  iplug::igraphics::IPopupMenu* menu() const { return mMenu; }

private:
  iplug::igraphics::IPopupMenu* mMenu = nullptr;
};

// The drag-to-modulate state of one editor.
struct ModDragManager {
  bool active = false;
  std::uint8_t sourceId = 0;
  float startX = 0.0f, startY = 0.0f, curX = 0.0f, curY = 0.0f;

  static std::map<const iplug::igraphics::IGraphics*, ModDragManager> registry_;
  static ModDragManager& forUI(const iplug::igraphics::IGraphics* g);
  static void releaseUI(const iplug::igraphics::IGraphics* g);
};

// The drag feedback over the whole editor; it never takes the mouse.
class VXModDragOverlay : public iplug::igraphics::IControl {
public:
  explicit VXModDragOverlay(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

private:
  bool mShown = false;
};

} // namespace vxmoddrag
