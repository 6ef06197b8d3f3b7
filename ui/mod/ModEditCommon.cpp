/*
 * Connects the modulation editors to the instrument behind a control: it finds the instrument,
 * sends and reads parameter values, and fetches the picture of another modulator. Before shapeSlot
 * or incomingShape reads a foreign slot of the shape table, it asks the keepers registered for
 * that slot to refresh it. One static list holds the keepers of all open instruments, so an entry
 * carries its instrument as well as its slot. AuxGesture is separate from this and brackets a
 * composite edit with an undo hold.
 */
#include "ui/mod/ModEditCommon.h"

#include <algorithm>
#include <vector>

#include "app/EditorFace.h"
#include "engine/core/ModShapeTable.h"
#include "ui/mod/ModParamMap.h"
#include "framework/plugin/IParam.h"

namespace vxmodedit {

Corvalith* plugOf(const iplug::igraphics::IControl& control) {
  return vxface::instrument(const_cast<iplug::igraphics::IControl&>(control).GetDelegate());
}

Corvalith* plugOf(const iplug::igraphics::IControl& control, PlugCache& cache) {
  const void* delegate = control.GetDelegate();
  // A null result is cached too, so a delegate that is no instrument is not cast again until the
  // control gets another one.
  if (delegate != cache.delegate) {
    cache.delegate = delegate;
    cache.plug = plugOf(control);
  }
  return cache.plug;
}

bool sendNormalized(iplug::igraphics::IControl& control, vxgesture::Set& set, int paramIdx, double normalized) {
  iplug::IEditorDelegate* dlg = control.GetDelegate();
  // These checks come before begin, so a refused send leaves no gesture open in the set.
  if (!dlg || !control.GetUI() || paramIdx < 0 || !dlg->GetParam(paramIdx)) return false;
  set.begin(&control, paramIdx);
  dlg->SendParameterValueFromUI(paramIdx, normalized);
  vxFollowParam(control, paramIdx, normalized);
  return true;
}

double normalizedOf(const iplug::igraphics::IControl& control, int paramIdx, double fallback) {
  const iplug::IEditorDelegate* dlg = control.GetDelegate();
  const iplug::IParam* p = dlg && paramIdx >= 0 ? dlg->GetParam(paramIdx) : nullptr;
  return p ? std::clamp(p->GetNormalized(), 0.0, 1.0) : fallback;
}

AuxGesture::AuxGesture(Corvalith* plug, bool record) : plug_(plug), record_(record) {
  if (!plug_) return;
  // The earlier state is kept so that guards can nest: an inner guard finds undo already held,
  // leaves it held when it ends and records nothing, and the outermost one records the single
  // step.
  wasHeld_ = vxface::undoSuppressed(*plug_);
  vxface::setUndoSuppressed(*plug_, true);
}

AuxGesture::~AuxGesture() {
  if (!plug_) return;
  vxface::setUndoSuppressed(*plug_, wasHeld_);
  if (!wasHeld_ && record_) vxface::pushAuxUndo(*plug_, true);
}

namespace {

struct KeeperEntry {
  const Corvalith* plug;
  int slot;
  ShapeKeeper* keeper;
};

// A handful of entries per open editor, used on the UI thread only.
std::vector<KeeperEntry>& keepers() {
  static std::vector<KeeperEntry> list;
  return list;
}

// A negative slot is let through quietly because incomingShape passes on its result before it has
// tested it.
void keepSlot(const Corvalith* plug, int k) {
  if (!plug || k < 0) return;
  std::vector<KeeperEntry>& list = keepers();
  // A keeper may publish, never join or leave, while it is asked.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].plug == plug && list[i].slot == k) list[i].keeper->keepShapeCurrent();
}

} // namespace

void addShapeKeeper(const Corvalith* plug, int k, ShapeKeeper* keeper) {
  if (!plug || !keeper || k < 0 || k >= vxnode::ModShapeTable::kSlots) return;
  std::vector<KeeperEntry>& list = keepers();
  // Only the exact triple counts as a duplicate: one keeper may hold several slots, and several
  // keepers may share one.
  for (const KeeperEntry& e : list)
    if (e.plug == plug && e.slot == k && e.keeper == keeper) return;
  list.push_back({plug, k, keeper});
}

void dropShapeKeeper(const ShapeKeeper* keeper) {
  std::vector<KeeperEntry>& list = keepers();
  // Matching on the keeper alone removes it from every slot and instrument at once. The list holds
  // bare pointers, so this must run before the keeper is destroyed.
  list.erase(std::remove_if(list.begin(), list.end(), [keeper](const KeeperEntry& e) { return e.keeper == keeper; }),
             list.end());
}

int incomingShape(const iplug::igraphics::IControl& control, const int* params, int count, int ownSlot,
                  std::uint8_t& source) {
  source = 0;
  const Corvalith* plug = vxapp::instrumentFor(&control);
  if (!plug) return -1;
  const vxapp::ModView mod = vxface::modView(*plug);
  const std::vector<vxnode::ModSlot> routes = mod.routes();
  std::uint8_t from = 0;
  const int k = vxmoddrag::incomingModShapeIdx(routes, params, count, from);
  // The editor's own slot is refused two lines below, so its keeper need not be asked.
  if (k != ownSlot) keepSlot(plug, k);
  const vxnode::ModShapeTable::Slot* cell = mod.modShapes().at(k);
  if (!cell || !cell->valid || k == ownSlot) return -1;
  source = from;
  return k;
}

const vxnode::ModShapeTable::Slot* shapeSlot(const iplug::igraphics::IControl& control, int k) {
  const Corvalith* plug = vxapp::instrumentFor(&control);
  if (!plug) return nullptr;
  keepSlot(plug, k);
  return vxface::modView(*plug).modShapes().at(k);
}

double incomingSignature(const iplug::igraphics::IControl& control, int slot, std::uint8_t source) {
  constexpr std::uint32_t kVersionBits = 16383;
  // Slot 2, source 9 and version 5 give 3039 + 873 + 1.85 = 3913.85. The mask makes the version
  // wrap at 16384, which keeps its share below about 6062.
  double sig = 1013.0 * (slot + 1) + 97.0 * source;
  if (const vxnode::ModShapeTable::Slot* cell = shapeSlot(control, slot))
    sig += 0.37 * static_cast<double>(cell->version & kVersionBits);
  return sig;
}

} // namespace vxmodedit
