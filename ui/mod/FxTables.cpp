/*
 * Answers lookups about the effect slots from one constant table whose row number is the chain
 * slot id, and builds the check rows of an effect's routing list. The table accessors test the
 * id's range first, so an id such as -1 gets a fallback (-1, "?" or 0) and the array is not read.
 * vxFxBindRows joins two sources: the switches come from the entry it is given, the master route
 * from the slot table through that entry's slot.
 */
#include "ui/mod/FxTables.h"

namespace {

struct SlotInfo {
  const char* name;
  const char* shortName;
  int onParam;
  int masterRoute;
  float cardHeight;
  // The wet/dry amount, -1 for an effect that has none.
  int mixParam;
};

// A row's position is its slot id, so a row put in or taken out here shifts the effects after it.
// The blank row holds place 6 for that reason.
constexpr SlotInfo kSlots[vxfx::kNumSlots] = {
    {"EQ", "EQ", 1340, 1356, 300.0f, -1},
    {"Distortion", "Dist", 1341, 1357, 250.0f, 245},
    {"Compressor", "Comp", 1342, 1358, 290.0f, 17},
    {"Chorus", "Cho", 1343, 1359, 206.0f, 103},
    {"Delay", "Delay", 1344, 1360, 206.0f, 14},
    {"Reverb", "Rev", 1345, 1361, 206.0f, 13},
    {"", "", -1, -1, 0.0f, -1},
    {"Flanger", "Flg", 1346, 1362, 130.0f, 107},
    {"Phaser", "Phs", 1347, 1363, 372.0f, 111},
    {"Tremolo", "Trem", 1410, 1411, 130.0f, 1398},
    {"Bitcrusher", "Crush", 1348, 1364, 206.0f, 249},
    {"Ring Mod", "Ring", 1349, 1365, 130.0f, 251},
    {"Granular", "Gran", 1350, 1366, 206.0f, 234},
    {"Limiter", "Lim", -1, -1, 0.0f, -1},
    {"Stereo", "St", -1, -1, 0.0f, -1},
    {"Transient", "Trans", 1351, 1367, 130.0f, 1129},
    {"Auto Wah", "Wah", 1352, 1368, 130.0f, 1135},
    {"Gate", "Gate", 1353, 1369, 130.0f, 1144},
    {"Filter", "Filt", 1354, 1370, 130.0f, 1204},
};

bool InRange(int slot) { return slot >= 0 && slot < vxfx::kNumSlots; }

} // namespace

namespace vxfx {

const VXFxBindSlotDef* bindDefOf(int slot) {
  // The arpeggiator's entry is stored under slot -1; without this test an id of -1 would find it
  // instead of null.
  if (slot < 0) return nullptr;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot == slot) return &d;
  return nullptr;
}

int masterRouteOf(int slot) { return InRange(slot) ? kSlots[slot].masterRoute : -1; }
int onParamOf(int slot) { return InRange(slot) ? kSlots[slot].onParam : -1; }
int mixParamOf(int slot) { return InRange(slot) ? kSlots[slot].mixParam : -1; }
bool visibleSlot(int slot) { return InRange(slot) && slot != 6 && slot != 13 && slot != 14; }
const char* slotName(int slot) { return InRange(slot) ? kSlots[slot].name : "?"; }
const char* slotNameShort(int slot) { return InRange(slot) ? kSlots[slot].shortName : "?"; }
float cardHeight(int slot) { return InRange(slot) ? kSlots[slot].cardHeight : 0.0f; }

} // namespace vxfx

std::vector<VXCheckRow> vxFxBindRows(const VXFxBindSlotDef& def) {
  static const char* const kLabels[5] = {"OSC 1", "OSC 2", "OSC 3", "Sampler", "Mini Sampler"};
  std::vector<VXCheckRow> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(VXCheckRow{def.src[i], kLabels[i], nullptr});
  if (def.src[4] != 0) rows.push_back(VXCheckRow{def.src[4], kLabels[4], nullptr});
  // The arpeggiator's slot -1 yields -1 here and its fifth source is 0, so its list has 4 rows,
  // while the equalizer's has 6.
  if (const int master = vxfx::masterRouteOf(def.slot); master >= 0)
    rows.push_back(VXCheckRow{master, "Master (whole mix)", nullptr});
  return rows;
}
