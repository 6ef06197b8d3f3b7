#pragma once
// What the envelope, LFO and remap editors share: sending a normalised value
// from a control that is not bound to the parameter, the instrument behind
// a control, and one undo step for a composite edit.
#include <cstdint>

#include "engine/core/ModShapeTable.h"
#include "framework/graphics/IControl.h"
#include "ui/widgets/VXWidgetBase.h"

class Corvalith;

namespace vxmodedit {

// The instrument behind the control, or null.
Corvalith* plugOf(const iplug::igraphics::IControl& control);
// The same for a control that asks every frame: the cast is made again only
// when the control's delegate is another than at the last ask.
struct PlugCache {
  const void* delegate = nullptr;
  Corvalith* plug = nullptr;
};
Corvalith* plugOf(const iplug::igraphics::IControl& control, PlugCache& cache);

// Opens the parameter's host gesture in the set (once), sends the
// normalised value and shows it on every control bound to the parameter.
// False without a delegate or parameter.
bool sendNormalized(iplug::igraphics::IControl& control, vxgesture::Set& set, int paramIdx, double normalized);

// The parameter's normalised value clamped to 0..1, or the fallback.
double normalizedOf(const iplug::igraphics::IControl& control, int paramIdx, double fallback);

// The envelope or LFO that modulates one of the parameters (its shape-table
// slot 0..13) when that slot holds a picture and is not ownSlot, else -1;
// source gets the route's source id (0 when none).
int incomingShape(const iplug::igraphics::IControl& control, const int* params, int count, int ownSlot,
                  std::uint8_t& source);
// The engine's modulation-shape slot k behind the control, or null. The
// slot's keepers bring it up to date first.
const vxnode::ModShapeTable::Slot* shapeSlot(const iplug::igraphics::IControl& control, int k);

// An editor that keeps a slot of the instrument's shape table. The readers
// above ask a slot's keepers before they read it, so a keeper on a page not
// shown is not asked by every frame for a picture that nobody looks at.
class ShapeKeeper {
public:
  // Writes the slot anew when what it shows changed since the last write.
  virtual void keepShapeCurrent() = 0;

protected:
  ~ShapeKeeper() = default;
};
// The keeper joins the keepers of slot k of the instrument's table (once);
// it leaves every slot before it goes away.
void addShapeKeeper(const Corvalith* plug, int k, ShapeKeeper* keeper);
void dropShapeKeeper(const ShapeKeeper* keeper);
// What a redraw of the incoming picture depends on: the slot, the source and
// the slot's picture version.
double incomingSignature(const iplug::igraphics::IControl& control, int slot, std::uint8_t source);

// Holds the instrument's undo off while a composite edit runs, then records
// one step for it when the guard ends (unless record is false: the step is
// left to the end of the press). Without an instrument it does nothing.
class AuxGesture {
public:
  explicit AuxGesture(Corvalith* plug, bool record = true);
  ~AuxGesture();
  AuxGesture(const AuxGesture&) = delete;
  AuxGesture& operator=(const AuxGesture&) = delete;

private:
  Corvalith* plug_;
  bool record_;
  bool wasHeld_ = false;
};

} // namespace vxmodedit
