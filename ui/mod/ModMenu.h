#pragma once
// The right-click menu of a parameter control: the routes reaching the
// parameter with their removal, a route from any source, MIDI learn and a
// macro's bipolar switch; the per-window route callbacks it calls; the
// drag-to-modulate state and its overlay.
#include <cstdint>
#include <functional>
#include <map>

#include "framework/graphics/IControl.h"
#include "ui/widgets/ModMenuSlot.h"

class Corvalith;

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
inline constexpr int kTagSwitchEachPress = 904;
inline constexpr int kTagRemoveRoute = 10000;
inline constexpr int kRouteSourceSpan = 128;
inline constexpr float kMenuDepth = 0.5f;

struct ModRouteCallbacks {
  // Creates a route, or switches a bypassed one back on.
  std::function<void(std::uint8_t source, std::uint16_t dest, float depth)> add;
  // Removes every route to the destination.
  std::function<void(std::uint16_t dest)> remove;
};
// The window's callbacks, kept by the window itself (null: controls outside any window).
ModRouteCallbacks& routesForUI(const iplug::igraphics::IGraphics* g);
void eraseRoutesForUI(const iplug::igraphics::IGraphics* g);
// Registers the window's callbacks bound to the instrument: add re-enables a
// bypassed route of the same pair or appends one, remove drops every route
// to a destination; each records one undo step.
void installRouteCallbacks(Corvalith& plug, const iplug::igraphics::IGraphics* g);
// A parameter a learned controller may switch on each press: a bool, or an
// int or choice spanning exactly two values.
bool learnTwoState(const Corvalith& plug, int paramIdx);

// Builds the control's menu into the pointer it keeps (replacing an earlier
// one) and shows it; nothing for a control without window or parameter.
void openModulateMenu(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu*& menu);
void onModulateMenuSelection(iplug::igraphics::IControl* control, iplug::igraphics::IPopupMenu* menu);
// The X/Y pad's menu: "Modulate with X" and "Modulate with Y", each a
// destination picker; a pick adds a route from that axis's source at the
// menu depth through the window's route callbacks ("Off" adds nothing).
void openPadMenu(iplug::igraphics::IControl* pad, iplug::igraphics::IPopupMenu*& menu);
void onPadMenuSelection(iplug::igraphics::IControl* pad, iplug::igraphics::IPopupMenu* menu,
                        iplug::igraphics::IPopupMenu* chosen, std::uint8_t xSource, std::uint8_t ySource);

// The drag-to-modulate state of one editor window, kept by the window.
struct ModDragManager {
  bool active = false;
  std::uint8_t sourceId = 0;
  float startX = 0.0f, startY = 0.0f, curX = 0.0f, curY = 0.0f;

  static ModDragManager& forUI(const iplug::igraphics::IGraphics* g);
  // The window's drag state if one was made (null otherwise).
  static const ModDragManager* find(const iplug::igraphics::IGraphics* g);
  static void releaseUI(const iplug::igraphics::IGraphics* g);
};

using AddRouteFn = std::function<void(std::uint8_t source, std::uint16_t dest, float depth)>;
inline constexpr float kDropDepth = 0.5f;

// Where a dragged source lands: the topmost shown, enabled control under the
// point that has a parameter (controls without one are passed over); null
// when there is none. The dragging control itself never counts.
iplug::igraphics::IControl* dropTargetAt(iplug::igraphics::IGraphics* g, float x, float y,
                                         const iplug::igraphics::IControl* self);
// Starts, follows and ends a drag in the window's manager. The drop adds a
// route from the source into the target's destination (nothing for a target
// that cannot be modulated) and clears the manager.
void beginSourceDrag(iplug::igraphics::IGraphics* g, std::uint8_t source, float x, float y);
void followSourceDrag(iplug::igraphics::IGraphics* g, float x, float y);
void dropSourceDrag(iplug::igraphics::IControl* self, const AddRouteFn& add, std::uint8_t source, float x, float y);

// One drag of a source from a control that starts it on a press: the
// control under the pointer (never the dragging control, a hidden one or the
// first attached) is the target, redrawn as it comes and goes; the release
// drops like any source drag.
struct SourceDrag {
  bool dragging = false;
  iplug::igraphics::IControl* target = nullptr;
  std::uint8_t sourceId = 0;

  void begin(iplug::igraphics::IControl* self, std::uint8_t source, float x, float y);
  void follow(iplug::igraphics::IControl* self, float x, float y);
  void drop(iplug::igraphics::IControl* self, const AddRouteFn& add, float x, float y);
};

// The source of an arpeggiator's modulation lane, arpeggiator 1-2 and lane
// 1-4; lanes past the fourth count as the fourth.
inline constexpr std::uint8_t kArpLaneSourceFirst = 62;
inline constexpr int kArpLanes = 4;
std::uint8_t arpLaneSource(int arp, int lane);

// The drag feedback over the whole editor: the control under the pointer
// glows in the source's colour and a chip with its name follows the pointer.
// It never takes the mouse.
class VXModDragOverlay : public iplug::igraphics::IControl {
public:
  explicit VXModDragOverlay(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  float phase() const { return mPhase; }

private:
  float mPhase = 0.0f;
};

// A drag handle for one source (the X/Y pads' axes, the X-Morph outputs):
// pressed and dragged onto a control it adds a route from its source;
// right-clicked it removes every route from its source.
class VXModSource : public iplug::igraphics::IControl {
public:
  explicit VXModSource(const iplug::igraphics::IRECT& r) : IControl(r) {}
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Redrawn when it marks itself (hover, press) and with its area; the overlay
  // repaints everything while a drag lasts.
  void Draw(iplug::igraphics::IGraphics& g) override;

  std::uint8_t sourceId = 0;
  const char* label = "";
  iplug::igraphics::IColor color;
  bool hovered = false;
  SourceDrag drag;
  bool shown = false;
  AddRouteFn onDrop;
  std::function<void(std::uint8_t source)> onRightClick;
};

} // namespace vxmoddrag
