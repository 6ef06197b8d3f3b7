/*
 * Forwards widget requests to a process-wide table of function pointers, testing each pointer
 * before its call so that a widget also works with an empty table. ModMenuSlot owns the menu that
 * open or openPad has the hook put into mMenu; take and takePad then accept a choice only if it
 * belongs to that menu.
 */
#include "ui/widgets/ModMenuSlot.h"

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

using namespace iplug::igraphics;

namespace vxmoddrag {

// A function-local static exists from the first call on, so entries can be installed during static
// initialisation of another source file.
ModMenuHooks& modMenuHooks() {
  static ModMenuHooks hooks;
  return hooks;
}

bool sourceDragActive(const IGraphics* g) { return modMenuHooks().dragActive && modMenuHooks().dragActive(g); }

void sourceDragBegin(IGraphics* g, std::uint8_t source, float x, float y) {
  if (modMenuHooks().dragBegin) modMenuHooks().dragBegin(g, source, x, y);
}

void sourceDragFollow(IGraphics* g, float x, float y) {
  if (modMenuHooks().dragFollow) modMenuHooks().dragFollow(g, x, y);
}

void sourceDragDrop(IControl* self, std::uint8_t source, float x, float y) {
  if (modMenuHooks().dragDrop) modMenuHooks().dragDrop(self, source, x, y);
}

// Defined here because the header only forward-declares IPopupMenu, and delete needs the complete
// type.
ModMenuSlot::~ModMenuSlot() { delete mMenu; }

bool ModMenuSlot::open(IControl* control) {
  if (!control || control->GetParamIdx() < 0 || !modMenuHooks().open) return false;
  modMenuHooks().open(control, mMenu);
  return true;
}

bool menuHolds(const IPopupMenu* menu, const IPopupMenu* chosen) {
  // Ends the recursion at items without a submenu, and rejects a choice before any menu was
  // opened.
  if (!menu || !chosen) return false;
  if (menu == chosen) return true;
  for (int i = 0; i < menu->NItems(); ++i)
    if (menuHolds(menu->GetItem(i)->GetSubmenu(), chosen)) return true;
  return false;
}

bool ModMenuSlot::take(IControl* control, IPopupMenu* chosen) {
  if (!menuHolds(mMenu, chosen) || !modMenuHooks().choose) return false;
  modMenuHooks().choose(control, chosen);
  return true;
}

bool ModMenuSlot::openPad(IControl* pad) {
  if (!pad || !modMenuHooks().padOpen) return false;
  modMenuHooks().padOpen(pad, mMenu);
  return true;
}

bool ModMenuSlot::takePad(IControl* pad, IPopupMenu* chosen, std::uint8_t xSource, std::uint8_t ySource) {
  if (!menuHolds(mMenu, chosen) || !modMenuHooks().padChoose) return false;
  modMenuHooks().padChoose(pad, mMenu, chosen, xSource, ySource);
  return true;
}

} // namespace vxmoddrag
