#pragma once
// What a base widget asks of the modulation layer: the menu a parameter
// control keeps between showing it and the choice, and the drag of a
// modulation source from a control onto another. The modulation layer builds
// the menu (routes, learn, the bipolar switch) and keeps the drag state; it
// installs its entries here when it is linked, so the widgets stay below it.
#include <cstdint>

namespace iplug::igraphics {
class IControl;
class IGraphics;
class IPopupMenu;
} // namespace iplug::igraphics

namespace vxmoddrag {

// What the modulation layer builds and answers; null until it is installed.
struct ModMenuHooks {
  // Builds the control's menu into the pointer (replacing an earlier one) and shows it.
  void (*open)(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu*& menu) = nullptr;
  // Acts on a choice from the control's menu.
  void (*choose)(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu* chosen) = nullptr;
  // A source drag of the window: whether one runs, its start and its moves.
  bool (*dragActive)(const iplug::igraphics::IGraphics* g) = nullptr;
  void (*dragBegin)(iplug::igraphics::IGraphics* g, std::uint8_t source, float x, float y) = nullptr;
  void (*dragFollow)(iplug::igraphics::IGraphics* g, float x, float y) = nullptr;
  // The drop: a route from the source into the control under the point, through the window's route callbacks.
  void (*dragDrop)(iplug::igraphics::IControl* self, std::uint8_t source, float x, float y) = nullptr;
  // The X/Y pad's menu: a destination picker per axis, shown by the pad; a
  // pick adds a route from that axis's source into the destination.
  void (*padOpen)(iplug::igraphics::IControl* pad, iplug::igraphics::IPopupMenu*& menu) = nullptr;
  void (*padChoose)(iplug::igraphics::IControl* pad, iplug::igraphics::IPopupMenu* menu,
                    iplug::igraphics::IPopupMenu* chosen, std::uint8_t xSource, std::uint8_t ySource) = nullptr;
};
ModMenuHooks& modMenuHooks();
// Whether the choice was made in the menu or one of its submenus.
bool menuHolds(const iplug::igraphics::IPopupMenu* menu, const iplug::igraphics::IPopupMenu* chosen);

// The source drag through the installed entries (nothing without them).
bool sourceDragActive(const iplug::igraphics::IGraphics* g);
void sourceDragBegin(iplug::igraphics::IGraphics* g, std::uint8_t source, float x, float y);
void sourceDragFollow(iplug::igraphics::IGraphics* g, float x, float y);
void sourceDragDrop(iplug::igraphics::IControl* self, std::uint8_t source, float x, float y);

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
  // The same for an X/Y pad's menu, whose axes modulate from the two sources.
  bool openPad(iplug::igraphics::IControl* pad);
  bool takePad(iplug::igraphics::IControl* pad, iplug::igraphics::IPopupMenu* chosen, std::uint8_t xSource,
               std::uint8_t ySource);
  iplug::igraphics::IPopupMenu* menu() const { return mMenu; }

private:
  iplug::igraphics::IPopupMenu* mMenu = nullptr;
};

} // namespace vxmoddrag
