// The SELECTED ZONE strip: twenty value cells edited by vertical drags,
// clicks, double-clicks back to Global and the choke menu. Values come from
// try-lock copies of the zones; edits are queued for the engine through the
// sampler desk and one undo step follows each changed gesture.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/ZoneMatrix.h"

using namespace iplug::igraphics;

namespace {

// Family names handed to IText in Draw; a different font means changing the name here, since the
// drawing code below refers to it through these two constants.
constexpr const char* kFont = "Roboto-Regular";
constexpr const char* kBold = "Roboto-Bold";
// The parameter index under which a root-key drag opens its gesture; it has to match the root
// knob's own index, because the knob is synced inside that same gesture.
constexpr int kParamSampRoot = 294;
// Velocity bounds are stored as fractions of 127, so step 64 is 64 / 127. Reading, dragging and
// text all have to use this same scale.
constexpr float kVelSteps = 127.0f;
constexpr float kFilterDeadPx = 6.0f;
// Cell numbers double as indices into kLbl and as the case numbers in valueText and OnMouseDrag,
// so moving a cell means changing all of them together.
constexpr int kCellDelete = 19, kCellChoke = 18, kCellFilter = 15;
// The highest group that a drag or the menu can set. A zone may still arrive with a higher number,
// which is shown as it is until it is edited.
constexpr int kMaxChoke = 16;

using Zone = vxsview::Zone;
using vxnode::ZoneEdit;
using vxnode::ZonePadFields;

const char* const kTip =
    "Selected Zone: drag a field up or down to edit it (Shift = fine). Attack to Choke set this zone's own sound; "
    "Global = it follows the sampler envelope / filter. Double-click a field to set it back to Global. Click Reverse "
    "or One-Shot to switch it, click Filter to step Global / LP / HP / BP / Off. Click Choke to pick a group: pads "
    "with the same Choke group cut each other. Delete removes the zone.";
const char* const kKeyBTip = "KEY/B: the selected zone plays on every key with standard Volume, Pan and Key Range (the "
                             "other zones are removed; Ctrl+Z brings them back)";

float rnd(float v) { return std::round(v); }

// printf rounds an exact half to even; the strip rounds it away from zero,
// so the value is rounded to the shown decimals before it is printed. A
// value that rounds to zero is zero: printed with "%+" it reads "+0", as a
// negative zero would read "-0".
double shown(float v, int decimals) {
  // Handles 0, 1 or 2 decimals; any other count is treated as 2. With one decimal, 0.25 becomes
  // 2.5, rounds to 3 and is returned as 0.3, where printf on its own would print 0.2.
  const double scale = decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : 100.0;
  const double r = std::round(static_cast<double>(v) * scale) / scale;
  // Negative zero compares equal to 0.0, so this test catches it: -0.04 at one decimal rounds to
  // -0.0 and leaves as plain 0.0.
  return r == 0.0 ? 0.0 : r;
}

// A mode outside 0 to 3 reads as "Global"; the strip itself writes -1 for that state.
const char* filterName(int mode) {
  switch (mode) {
  case 0: return "Off";
  case 1: return "LP";
  case 2: return "HP";
  case 3: return "BP";
  default: return "Global";
  }
}

// Meant for a zone that has its own envelope: a time of zero or below is then a stage that was not
// set, shown as "SFZ". From 1000 ms on the text changes to seconds, so 1500 gives "1.50 s".
void envTimeText(float v, char* out, std::size_t n) {
  if (v <= 0.0f)
    std::snprintf(out, n, "SFZ");
  else if (v < 10.0f)
    std::snprintf(out, n, "%.1f ms", shown(v, 1));
  else if (v < 1000.0f)
    std::snprintf(out, n, "%.0f ms", shown(v, 0));
  else
    std::snprintf(out, n, "%.2f s", shown(v / 1000.0f, 2));
}

// Turns a filter mode into its place in kFilterOrder, so that clicks and drags step through the
// displayed order and not through the mode numbers. A mode missing from the table counts as
// position 0.
int filterPos(int mode) {
  for (int i = 0; i < 5; ++i)
    if (VXZoneInspector::kFilterOrder[i] == mode) return i;
  return 0;
}

} // namespace

// Indexed by cell number. There are 19 labels and no entry for Delete, so Draw has to handle that
// cell before it reads this table.
const char* const VXZoneInspector::kLbl[19] = {"Root",    "Low Key", "High Key", "Low Vel",    "High Vel",
                                               "Volume",  "Pan",     "Tune",     "Round Robin", "Attack",
                                               "Decay",   "Sustain", "Release",  "Reverse",    "One-Shot",
                                               "Filter",  "Cutoff",  "Reso",     "Choke"};

VXZoneInspector::VXZoneInspector(const IRECT& r) : IControl(r) { SetTooltip(kTip); }

vxsview::Host* VXZoneInspector::host_() { return host_cache_.of(*this); }

// A missing host counts as busy, so callers that test this first do not write without one.
bool VXZoneInspector::writerBusy_() {
  vxsview::Host* h = host_();
  return !h || h->loading();
}

bool VXZoneInspector::keybCtx_() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  return plug && plug->canMapToWholeKeyboard();
}

// The button lies in the title area at fixed offsets from the left edge. The mouse handlers test
// it before the cells.
IRECT VXZoneInspector::KeyBButton() const {
  const IRECT& r = GetRECT();
  return IRECT(r.L + 102.0f, r.T + 5.0f, r.L + 146.0f, r.B - 5.0f);
}

// The width right of the title is shared equally by all cells, and CellAt repeats the same
// arithmetic. Change both together, or clicks land on a neighbour of the cell that is drawn.
IRECT VXZoneInspector::Cell(int i) const {
  const IRECT& r = GetRECT();
  const float x0 = r.L + kTitleW, w = (r.R - x0) / kCells;
  return IRECT(x0 + static_cast<float>(i) * w, r.T, x0 + static_cast<float>(i + 1) * w, r.B);
}

int VXZoneInspector::CellAt(float x, float y) const {
  const IRECT& r = GetRECT();
  const float x0 = r.L + kTitleW, w = (r.R - x0) / kCells;
  // The x < x0 test has to come before the cast below: truncation goes toward zero, so half a cell
  // left of the first one would turn into cell 0. Writing !(w > 0) also rejects a width that is
  // not a number, as well as zero and negative widths.
  if (y < r.T || y >= r.B || x < x0 || !(w > 0.0f)) return -1;
  const int i = static_cast<int>((x - x0) / w);
  // The right edge belongs to no cell: x equal to r.R gives kCells, which is turned into -1.
  return i >= 0 && i < kCells ? i : -1;
}

// The steps the engine plays (lo <= v / 127 < hi, or up to 127 once hi
// reaches 1); for bounds on velocity steps this is the stored-step reading.
void VXZoneInspector::VelocityRange(float velLo, float velHi, int& lo, int& hi) {
  // Multiplying a stored fraction by 127 can land a hair above the whole step, and ceil would then
  // jump to the next one. Taking this off first keeps 64 / 127 at step 64.
  constexpr float kRounding = 1e-4f;
  lo = static_cast<int>(std::ceil(velLo * kVelSteps - kRounding));
  // The upper bound is exclusive, hence the minus one: bounds of 64 / 127 and 100 / 127 give 64 to
  // 99. The max keeps an empty range from coming out reversed.
  hi = velHi >= 1.0f ? 127 : std::max(lo, static_cast<int>(std::ceil(velHi * kVelSteps - kRounding)) - 1);
}

// One set field is enough to give the zone its own envelope. Times count above zero, but sustain
// counts from zero, since a level of 0 is a real setting and a negative one means unset.
bool VXZoneInspector::ownEnvelope(const Zone& z) {
  return z.attackMs > 0.0f || z.decayMs > 0.0f || z.sustain >= 0.0f || z.releaseMs > 0.0f;
}

// Draw calls this for each cell except Delete. highlighted may be null; otherwise it is set on
// each call, to true for a switch that is on, a filter mode of the zone's own or a choke setting.
std::string VXZoneInspector::valueText(int cell, const Zone& z, bool* highlighted) {
  char t[24];
  bool hl = false;
  const bool own = ownEnvelope(z);
  switch (cell) {
  case 0: vxzones::noteName(z.rootKey, t); break;
  case 1: vxzones::noteName(z.keyLo, t); break;
  case 2: vxzones::noteName(z.keyHi, t); break;
  case 3:
  case 4: {
    int lo = 0, hi = 0;
    VelocityRange(z.velLo, z.velHi, lo, hi);
    std::snprintf(t, sizeof(t), "%d", cell == 3 ? lo : hi);
    break;
  }
  case 5:
    // The floor keeps log10 away from zero: a gain of 0 prints as "-80.0 dB".
    std::snprintf(t, sizeof(t), "%+.1f dB", shown(20.0f * std::log10(std::max(z.gain, 0.0001f)), 1));
    break;
  case 6: std::snprintf(t, sizeof(t), "%+.0f %%", shown(z.pan * 100.0f, 0)); break;
  case 7: std::snprintf(t, sizeof(t), "%+d ct", static_cast<int>(std::lround(z.tuneCents))); break;
  case 8:
    if (z.groupId < 1)
      std::snprintf(t, sizeof(t), "Off");
    else
      std::snprintf(t, sizeof(t), "%d", z.groupId);
    break;
  case 9:
  case 10:
  case 12:
    // The envelope cells change between "Global" and own values together. With just an attack set,
    // Decay and Release read "SFZ" and no longer "Global".
    if (!own)
      std::snprintf(t, sizeof(t), "Global");
    else
      envTimeText(cell == 9 ? z.attackMs : cell == 10 ? z.decayMs : z.releaseMs, t, sizeof(t));
    break;
  case 11:
    if (!own)
      std::snprintf(t, sizeof(t), "Global");
    else if (z.sustain < 0.0f)
      std::snprintf(t, sizeof(t), "SFZ");
    else
      std::snprintf(t, sizeof(t), "%.0f %%", shown(z.sustain * 100.0f, 0));
    break;
  case 13:
  case 14: {
    const bool on = (cell == 13 ? z.reverse : z.oneShot) != 0;
    std::snprintf(t, sizeof(t), "%s", on ? "On" : "Off");
    hl = on;
    break;
  }
  case 15:
    std::snprintf(t, sizeof(t), "%s", filterName(z.filterType));
    hl = z.filterType >= 0 && z.filterType <= 3;
    break;
  case 16:
    if (z.cutoffHz <= 0.0f)
      std::snprintf(t, sizeof(t), "Global");
    else if (z.cutoffHz < 1000.0f)
      std::snprintf(t, sizeof(t), "%.0f Hz", shown(z.cutoffHz, 0));
    else
      std::snprintf(t, sizeof(t), "%.2f kHz", shown(z.cutoffHz / 1000.0f, 2));
    break;
  case 17:
    if (z.resonance < 0.0f)
      std::snprintf(t, sizeof(t), "Global");
    else
      std::snprintf(t, sizeof(t), "%.0f %%", shown(z.resonance * 100.0f, 0));
    break;
  case 18:
    // The strip shows a group number when both fields agree. Differing values cannot be put as one
    // group, so they read "SFZ"; for example, group 2 with off_by 3.
    if (z.chokeGroup == 0 && z.offBy == 0) {
      std::snprintf(t, sizeof(t), "Off");
    } else {
      if (z.chokeGroup != z.offBy)
        std::snprintf(t, sizeof(t), "SFZ");
      else
        std::snprintf(t, sizeof(t), "%d", z.chokeGroup);
      hl = true;
    }
    break;
  default: t[0] = '\0'; break;
  }
  if (highlighted) *highlighted = hl;
  return t;
}

// ---- the selected zone and writes ----------------------------------------------------------------------

int VXZoneInspector::selected_(vxsview::ZoneList& zones) {
  vxsview::Host* h = host_();
  // A zone index means something just for the generation it was picked in. After the zone list
  // changes, the same number could name another zone, so a stale selection counts as none.
  if (!h || !matrix || matrix->activeZone_ < 0 || matrix->activeGen_ != h->zoneGeneration()) return -1;
  bool lockFree = false;
  if (!h->passesGateSafe(matrix->activeZone_, lockFree) || !lockFree) return -1;
  if (h->loading() || !(zones = h->zones())) return -1;
  return matrix->activeZone_ < static_cast<int>(zones->size()) ? matrix->activeZone_ : -1;
}

ZonePadFields VXZoneInspector::padOf_(const Zone& z) const {
  ZonePadFields p;
  p.attackMs = z.attackMs;
  p.decayMs = z.decayMs;
  p.sustain = z.sustain;
  p.releaseMs = z.releaseMs;
  p.reverse = z.reverse;
  p.oneShot = z.oneShot;
  p.filterType = z.filterType;
  p.cutoffHz = z.cutoffHz;
  p.resonance = z.resonance;
  p.chokeGroup = z.chokeGroup;
  p.offBy = z.offBy;
  return p;
}

// The common exit for edits of the pressed zone. gZone_ and gGen_ must be set beforehand, as they
// overwrite whatever the edit carried. A refusal also clears editCell, so the drag events that
// follow return at once and do not try again.
bool VXZoneInspector::writeField_(ZoneEdit e) {
  vxsview::Host* h = host_();
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!h || !plug || writerBusy_() || h->zoneGeneration() != gGen_ || gZone_ >= h->zoneCount()) {
    editCell = -1;
    return false;
  }
  e.generation = gGen_;
  e.zone = gZone_;
  if (!plug->sampler().editZone(e)) {
    editCell = -1;
    return false;
  }
  return true;
}

// Writes the whole group of pad fields at once. Callers therefore start from a full copy of the
// zone's fields and change what they need, or the other fields would be lost.
bool VXZoneInspector::writePadSound_(const ZonePadFields& pad) {
  ZoneEdit e;
  e.kind = ZoneEdit::kPad;
  e.pad = pad;
  return writeField_(e);
}

// The starting values for an envelope drag. The three times are scaled by a factor, so a start at
// zero or -1 would not move properly; unset stages get a positive value here. A zone still on
// Global starts from the global envelope as read at the press, so its sound is the point of
// departure.
ZonePadFields VXZoneInspector::envOrig_() const {
  ZonePadFields p = origPad_;
  if (ownEnvelope(orig_)) {
    if (!(p.attackMs > 0.0f)) p.attackMs = 14.0f;
    if (!(p.decayMs > 0.0f)) p.decayMs = 8.0f;
    if (p.sustain < 0.0f) p.sustain = 1.0f;
    if (!(p.releaseMs > 0.0f)) p.releaseMs = 12.0f;
  } else {
    p.attackMs = std::max(globalAtk_, 0.5f);
    p.decayMs = std::max(globalDec_, 1.0f);
    p.sustain = std::clamp(globalSus_, 0.0f, 1.0f);
    p.releaseMs = std::max(globalRel_, 1.0f);
  }
  return p;
}

// The matrix draws the same zones, so it is repainted along with the strip. Passing false marks
// the controls dirty without triggering their actions.
void VXZoneInspector::dirtyBoth_() {
  SetDirty(false);
  if (matrix) matrix->SetDirty(false);
}

// ---- mouse ------------------------------------------------------------------------------------------------------

void VXZoneInspector::OnMouseDown(float x, float y, const IMouseMod&) {
  // Clearing this first means that a press which hits no editable cell cannot be continued by a
  // drag left over from an earlier one.
  editCell = -1;
  if (KeyBButton().Contains(x, y)) {
    keyBPressed = true;
    SetDirty(false);
    return;
  }
  vxsview::ZoneList list;
  const int zone = selected_(list);
  const int cell = CellAt(x, y);
  if (zone < 0 || cell < 0) return;
  // Delete acts on the press and leaves editCell at -1, so the drag and the release that follow do
  // nothing more.
  if (cell == kCellDelete) {
    deleteZone_(zone);
    return;
  }
  // No null test is needed here: selected_ returns a valid index just when the host exists.
  vxsview::Host* h = host_();
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  editCell = cell;
  gZone_ = zone;
  gGen_ = h->zoneGeneration();
  pressY_ = y;
  changed_ = dragged_ = false;
  // The undo ring's position before any write. OnMouseUp compares against it and adds its step
  // just when nothing else has moved the ring during the gesture.
  undoPos_ = plug ? plug->undoRing().cursor() : -1;
  undoCount_ = plug ? plug->undoRing().count() : 0;
  // Drags compute from this copy plus the total distance from the press, not from the zone's
  // current value. That keeps rounding from adding up and does not depend on how soon a queued
  // edit shows in the zone list.
  orig_ = (*list)[static_cast<std::size_t>(zone)];
  origPad_ = padOf_(orig_);
  origDb_ = 20.0f * std::log10(std::max(orig_.gain, 0.0001f));
  h->globalEnvelope(globalAtk_, globalDec_, globalSus_, globalRel_);
  h->globalFilter(globalFMode_, globalCut_, globalRes_);
  // The two switches flip on the press. editCell stays set so that the release records the undo
  // step, while OnMouseDrag falls to its default case and leaves them alone.
  if (cell == 13 || cell == 14) {
    ZonePadFields p = origPad_;
    if (cell == 13)
      p.reverse = p.reverse ? 0 : 1;
    else
      p.oneShot = p.oneShot ? 0 : 1;
    if (writePadSound_(p)) {
      changed_ = true;
      dirtyBoth_();
    }
  }
}

void VXZoneInspector::OnMouseDrag(float, float y, float, float, const IMouseMod& mod) {
  if (editCell < 0) return;
  vxsview::Host* h = host_();
  // Checked again on each move, since a load or a changed zone list during the drag could make
  // gZone_ point to a different zone.
  if (!h || writerBusy_() || h->zoneGeneration() != gGen_ || gZone_ >= h->zoneCount()) {
    editCell = -1;
    return;
  }
  // Screen y grows downward, so this is positive for an upward move, which raises the value. It is
  // the distance from the press, not from the last event.
  const float d = pressY_ - y;
  const float fine = mod.S ? 0.25f : 1.0f;
  ZoneEdit e;
  bool wrote = false;
  switch (editCell) {
  case 0: {
    // Three pixels make one key: from key 60, 30 pixels up give 70, and with Shift 2.5 rounds to 3
    // and gives 63.
    const int root = std::clamp(orig_.rootKey + static_cast<int>(rnd(d * fine / 3.0f)), 0, 127);
    e.kind = ZoneEdit::kRoot;
    e.a = root;
    wrote = writeField_(e);
    // The knob follows once the write is accepted, so it does not show a root that the zone
    // refused. OnMouseUp closes the gesture.
    if (wrote) {
      gestures_.begin(this, kParamSampRoot);
      vxSyncSamplerRootKnob(this, h->zoneCount(), root, &gestures_);
    }
    break;
  }
  case 1:
  case 2: {
    const int start = editCell == 1 ? orig_.keyLo : orig_.keyHi;
    const int other = editCell == 1 ? orig_.keyHi : orig_.keyLo;
    const int v = std::clamp(start + static_cast<int>(rnd(d * fine / 3.0f)), 0, 127);
    e.kind = ZoneEdit::kKeys;
    // Dragging one bound past the other swaps their roles and keeps the range in order: with 60 to
    // 64, moving the low key up by 10 gives 64 to 70.
    e.a = std::min(v, other);
    e.b = std::max(v, other);
    wrote = writeField_(e);
    break;
  }
  case 3:
  case 4: {
    // The stored top is exclusive, so the drag works with the last step that is included and
    // converts back below. One pixel is one step, or a quarter of one with Shift.
    float hi = orig_.velHi >= 1.0f ? 1.0f : static_cast<float>(vxzones::velTopStep(orig_.velHi)) / kVelSteps;
    float lo = orig_.velLo;
    if (editCell == 3)
      lo = std::clamp(lo + d * fine / kVelSteps, 0.0f, 1.0f);
    else
      hi += d * fine / kVelSteps;
    hi = std::clamp(hi, 0.0f, 1.0f);
    const float newLo = rnd(std::min(lo, hi) * kVelSteps) / kVelSteps;
    const int t = static_cast<int>(rnd(std::max(lo, hi) * kVelSteps));
    // Back to an exclusive bound: a top step of 100 is stored as 101 / 127, which VelocityRange
    // reads as 100 again.
    float u = static_cast<float>(t + 1) / kVelSteps;
    // Step 126 would give 127 / 127, which is 1.0 and would read as 127. The largest float below
    // 1.0 keeps the two apart.
    if (t < 127 && u >= 1.0f) u = std::nextafter(1.0f, 0.0f);
    u = std::min(u, 1.0f);
    // Both bounds on step 127 give 1.0 and 1.0, the one case that ends up here with nothing above
    // it; the cap then leaves both at 1.0.
    if (!(u > newLo)) u = std::min(newLo + 1.0f / kVelSteps, 1.0f);
    e.kind = ZoneEdit::kVel;
    e.x = newLo;
    e.y = u;
    wrote = writeField_(e);
    break;
  }
  case 5: {
    // Six pixels make one dB, so 30 pixels up from 0 dB give +5 dB, a gain of about 1.78. A zone
    // that starts below -36 dB jumps to -36 on its first move.
    const float db = std::clamp(origDb_ + d * fine / 6.0f, -36.0f, 18.0f);
    e.kind = ZoneEdit::kGain;
    e.x = std::min(std::pow(10.0f, db / 20.0f), 8.0f);
    wrote = writeField_(e);
    break;
  }
  case 6:
    e.kind = ZoneEdit::kPan;
    // A hundred pixels cover the way from centre to one side.
    e.x = std::clamp(orig_.pan + d * fine * 0.01f, -1.0f, 1.0f);
    wrote = writeField_(e);
    break;
  case 7:
    e.kind = ZoneEdit::kTune;
    e.x = std::clamp(orig_.tuneCents + d * fine, -4800.0f, 4800.0f);
    wrote = writeField_(e);
    break;
  case 8:
    e.kind = ZoneEdit::kGroup;
    // Eight pixels make one group, and Shift has no effect here. Zero is the lowest value and
    // reads "Off".
    e.a = std::clamp(orig_.groupId + static_cast<int>(rnd(d * 0.125f)), 0, 1048576);
    wrote = writeField_(e);
    break;
  case 9:
  case 10:
  case 11:
  case 12: {
    ZonePadFields p = envOrig_();
    // Times move by ratio, so that short and long ones are equally easy to set: 40 pixels up
    // double the value and 40 down halve it. Sustain is linear instead, with 200 pixels for the
    // whole range.
    const float f = std::pow(2.0f, d * fine / 40.0f);
    if (editCell == 9) p.attackMs = std::clamp(p.attackMs * f, 0.5f, 20000.0f);
    if (editCell == 10) p.decayMs = std::clamp(p.decayMs * f, 1.0f, 30000.0f);
    if (editCell == 11) p.sustain = std::clamp(p.sustain + d * fine / 200.0f, 0.0f, 1.0f);
    if (editCell == 12) p.releaseMs = std::clamp(p.releaseMs * f, 1.0f, 30000.0f);
    e.kind = ZoneEdit::kPad;
    // writePadSound_ builds an edit of its own. This one is filled in so that sameAsPress_ has the
    // written fields to compare with the press.
    e.pad = p;
    wrote = writePadSound_(p);
    break;
  }
  case kCellFilter: {
    // The dead zone ends where the first step begins, as 6 / 12 rounds to 1. A smaller move
    // remains a click, which OnMouseUp turns into a step. Once a drag has written something, small
    // distances count too, so the pointer can go back to the starting mode.
    if (std::fabs(d) < kFilterDeadPx && !dragged_) return;
    ZonePadFields p = origPad_;
    // A drag stops at either end of the order, while a click wraps around.
    p.filterType = kFilterOrder[std::clamp(filterPos(origPad_.filterType) + static_cast<int>(rnd(d / 12.0f)), 0, 4)];
    e.kind = ZoneEdit::kPad;
    e.pad = p;
    wrote = writePadSound_(p);
    break;
  }
  case 16:
  case 17: {
    ZonePadFields p = origPad_;
    // Cutoff and resonance are written as a pair. The one not being dragged takes its global value
    // if the zone has none: on a Global zone with 1000 Hz and 20 % in the sampler, 30 pixels up on
    // Cutoff write 2000 Hz together with 20 %.
    const float cut = origPad_.cutoffHz > 0.0f ? origPad_.cutoffHz : std::clamp(globalCut_, 20.0f, 20000.0f);
    const float res = origPad_.resonance >= 0.0f ? origPad_.resonance : std::clamp(globalRes_, 0.0f, 1.0f);
    p.cutoffHz = editCell == 16 ? std::clamp(cut * std::pow(2.0f, d * fine / 30.0f), 20.0f, 20000.0f) : cut;
    p.resonance = editCell == 17 ? std::clamp(res + d * fine / 200.0f, 0.0f, 1.0f) : res;
    // A zone that follows the global filter while that mode is 0 gets its own LP, so that the new
    // cutoff or resonance has a filter to belong to.
    if (p.filterType < 0 && globalFMode_ == 0) p.filterType = 1;
    e.kind = ZoneEdit::kPad;
    e.pad = p;
    wrote = writePadSound_(p);
    break;
  }
  case kCellChoke: {
    ZonePadFields p = origPad_;
    // A pair of differing choke fields has no single group to count from, so the drag starts at 0
    // and makes both fields equal. Eight pixels make one group, and the first step comes at 4.
    const int base = origPad_.chokeGroup == origPad_.offBy ? origPad_.chokeGroup : 0;
    const int step = static_cast<int>(rnd(d * 0.125f));
    // A wobble below one group step is still a click that opens the menu;
    // a move of a step or more is a drag, even where the group stops at its end.
    if (step == 0 && !dragged_) return;
    p.chokeGroup = p.offBy = std::clamp(base + step, 0, kMaxChoke);
    e.kind = ZoneEdit::kPad;
    e.pad = p;
    wrote = writePadSound_(p);
    break;
  }
  default: return;
  }
  if (wrote) {
    dragged_ = true;
    // A move back to the press values leaves nothing to undo.
    changed_ = changed_ || !sameAsPress_(e);
    dirtyBoth_();
  }
}

// Compares just the fields that the edit's kind uses. A new pad field has to be added here as well
// as in padOf_, or a drag that changes it alone would look like no change.
bool VXZoneInspector::sameAsPress_(const ZoneEdit& e) const {
  const ZonePadFields& a = e.pad;
  const ZonePadFields& b = origPad_;
  switch (e.kind) {
  case ZoneEdit::kRoot: return e.a == orig_.rootKey;
  case ZoneEdit::kKeys: return e.a == orig_.keyLo && e.b == orig_.keyHi;
  case ZoneEdit::kVel: return e.x == orig_.velLo && e.y == orig_.velHi;
  case ZoneEdit::kGain: return e.x == orig_.gain;
  case ZoneEdit::kPan: return e.x == orig_.pan;
  case ZoneEdit::kTune: return e.x == orig_.tuneCents;
  case ZoneEdit::kGroup: return e.a == orig_.groupId;
  case ZoneEdit::kPad:
    return a.attackMs == b.attackMs && a.decayMs == b.decayMs && a.sustain == b.sustain && a.releaseMs == b.releaseMs &&
           a.reverse == b.reverse && a.oneShot == b.oneShot && a.filterType == b.filterType && a.cutoffHz == b.cutoffHz &&
           a.resonance == b.resonance && a.chokeGroup == b.chokeGroup && a.offBy == b.offBy;
  default: return false;
  }
}

void VXZoneInspector::OnMouseUp(float x, float y, const IMouseMod&) {
  // The button fires on release, and just when the pointer is still on it, so moving off cancels
  // the click.
  if (keyBPressed) {
    keyBPressed = false;
    SetDirty(false);
    if (KeyBButton().Contains(x, y)) keyB_();
    return;
  }
  gestures_.endAll();
  // A filter press that was not dragged steps one mode on and wraps after the fifth. It happens
  // before the undo test below, which then records it.
  if (editCell == kCellFilter && !dragged_) {
    ZonePadFields p = origPad_;
    p.filterType = kFilterOrder[(filterPos(origPad_.filterType) + 1) % 5];
    if (writePadSound_(p)) {
      changed_ = true;
      dirtyBoth_();
    }
  }
  if (editCell == kCellChoke && !dragged_) openChokeMenu_();
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  // Needs a gesture that is still live and has changed something, and an undo ring that stands
  // where it stood at the press. Otherwise the step would cover nothing, or repeat one that was
  // already recorded.
  if (editCell >= 0 && changed_ && plug && plug->undoRing().cursor() == undoPos_ && plug->undoRing().count() == undoCount_)
    plug->sampler().recordZoneEditUndo(true);
  editCell = -1;
  changed_ = dragged_ = false;
}

void VXZoneInspector::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (KeyBButton().Contains(x, y)) return;
  const int cell = CellAt(x, y);
  const bool resets = (cell >= 9 && cell <= 12) || (cell >= 15 && cell <= 18);
  // A cell without a Global state treats the second click as an ordinary press, so quick clicks on
  // Reverse or One-Shot switch it each time.
  if (!resets) {
    OnMouseDown(x, y, mod);
    return;
  }
  vxsview::ZoneList list;
  const int zone = selected_(list);
  editCell = -1;
  changed_ = dragged_ = false;
  if (zone < 0) return;
  ZonePadFields p = padOf_((*list)[static_cast<std::size_t>(zone)]);
  // The range test above has already excluded the lower cells, so this means 9 to 12. All four
  // stages are cleared together, because a single one left set would keep the zone on its own
  // envelope.
  if (cell <= 12) {
    p.attackMs = p.decayMs = p.sustain = p.releaseMs = -1.0f;
  } else if (cell == kCellFilter) {
    p.filterType = -1;
  } else if (cell == 16) {
    p.cutoffHz = -1.0f;
  } else if (cell == 17) {
    p.resonance = -1.0f;
  } else {
    p.chokeGroup = p.offBy = 0;
  }
  // writeField_ takes its target from these two, and this path skips the press that normally sets
  // them.
  gZone_ = zone;
  gGen_ = host_()->zoneGeneration();
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (writePadSound_(p) && plug) plug->sampler().recordZoneEditUndo(false);
  // The reset is complete and has its own undo step, so the release that follows must not find an
  // active cell.
  editCell = -1;
  dirtyBoth_();
}

void VXZoneInspector::OnMouseOver(float x, float y, const IMouseMod&) {
  const int cell = CellAt(x, y);
  if (cell != hoverCell) {
    hoverCell = cell;
    SetDirty(false);
  }
  const bool kb = KeyBButton().Contains(x, y);
  if (kb != keyBHover) {
    keyBHover = kb;
    SetTooltip(kb ? kKeyBTip : kTip);
    SetDirty(false);
  }
}

void VXZoneInspector::OnMouseOut() {
  hoverCell = -1;
  if (keyBHover) SetTooltip(kTip);
  keyBHover = false;
  // Leaving the strip drops a held KEY/B press, so a later release does not fire it.
  keyBPressed = false;
  SetDirty(false);
}

// ---- choke menu, delete, KEY/B ---------------------------------------------------------------------------------

void VXZoneInspector::openChokeMenu_() {
  IGraphics* g = GetUI();
  if (!g || gZone_ < 0) return;
  chokeMenu_.Clear();
  const int choke = origPad_.chokeGroup, offBy = origPad_.offBy;
  const int current = choke == offBy ? choke : -1;
  chokeMenu_.AddItem("Choke: the same group cuts each other", -1, IPopupMenu::Item::kDisabled);
  // Either branch adds exactly one entry, which keeps "Off" at index 2 and group n at index n + 2.
  // OnPopupMenuSelection relies on that.
  if (choke == offBy) {
    chokeMenu_.AddSeparator();
  } else {
    char line[64];
    std::snprintf(line, sizeof(line), "SFZ: group %d, off_by %d", choke, offBy);
    chokeMenu_.AddItem(line, -1, IPopupMenu::Item::kDisabled);
  }
  chokeMenu_.AddItem("Off", -1, current == 0 ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  for (int i = 1; i <= kMaxChoke; ++i) {
    char line[16];
    std::snprintf(line, sizeof(line), "Group %d", i);
    chokeMenu_.AddItem(line, -1, current == i ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  }
  // The target is kept apart from gZone_ and gGen_, which another press could overwrite before the
  // choice arrives.
  chokeZone_ = gZone_;
  chokeGen_ = gGen_;
  const IRECT c = Cell(kCellChoke);
  g->CreatePopupMenu(*this, chokeMenu_, IRECT(c.L, c.T + 1.0f, c.R, c.B - 1.0f));
}

void VXZoneInspector::OnPopupMenuSelection(IPopupMenu* menu, int valIdx) {
  editCell = -1;
  if (menu != &chokeMenu_) return;
  const int item = menu->GetChosenItemIdx() >= 0 ? menu->GetChosenItemIdx() : valIdx;
  // Entries 0 and 1 are the heading and the separator or SFZ line. Index 2 is "Off", and index 7
  // is group 5, since 7 - 2 = 5.
  if (item < 2 || item > 2 + kMaxChoke) return;
  vxsview::Host* h = host_();
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!h || !plug || writerBusy_() || h->zoneGeneration() != chokeGen_) return;
  const vxsview::ZoneList list = h->zones();
  if (!list || chokeZone_ >= static_cast<int>(list->size())) return;
  // The fields are read afresh and not taken from the press copy, so changes made to the zone
  // while the menu was open are kept.
  ZonePadFields p = padOf_((*list)[static_cast<std::size_t>(chokeZone_)]);
  p.chokeGroup = p.offBy = item - 2;
  gZone_ = chokeZone_;
  gGen_ = chokeGen_;
  if (writePadSound_(p)) plug->sampler().recordZoneEditUndo(false);
  editCell = -1;
  dirtyBoth_();
}

void VXZoneInspector::deleteZone_(int zone) {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  vxsview::Host* h = host_();
  if (!plug || !h) return;
  const int done = plug->sampler().deleteZone(zone, h->zoneGeneration());
  IGraphics* g = GetUI();
  // A positive result means the zone is gone, and the selection is cleared because its index no
  // longer names that zone. A negative one is a refusal, and zero means the deletion is still
  // waiting.
  if (done > 0) {
    if (matrix) matrix->SetActiveZone(-1);
    if (g) g->SetAllControlsDirty();
  } else if (done < 0 && g) {
    g->ShowMessageBox(vxapp::SamplerDesk::kZoneDeleteRefused, "Corvalith", kMB_OK);
  }
  // Waiting: the idle tick finishes it, or posts the refusal.
}

void VXZoneInspector::keyB_() {
  IGraphics* g = GetUI();
  IControl* view = vxsmplink::view(g);
  vxsview::ZoneList list;
  const int zone = selected_(list);
  if (zone < 0) {
    vxsmplink::showHint(view, "KEY/B: click a zone in the matrix first");
    return;
  }
  // With a sample view present the request goes through it. Without one the plug-in is called
  // directly, and the zone index it returns becomes the selection.
  if (view) {
    vxsmplink::keyB(view, zone, -2);
    return;
  }
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug) return;
  const int made = plug->mapToWholeKeyboard(-1, zone);
  if (made >= 0) {
    if (matrix) matrix->SetActiveZone(made);
    if (g) g->SetAllControlsDirty();
  }
}

// ---- drawing and change detection ------------------------------------------------------------------------------

std::uint64_t VXZoneInspector::signature_() {
  vxsview::Host* h = host_();
  if (!h || h->loading()) return 0x5A17000000000001ull;
  vxsview::ZoneList list;
  const int zone = selected_(list);
  if (zone < 0) return 0x5A17000000000002ull;
  const Zone& z = (*list)[static_cast<std::size_t>(zone)];
  std::uint64_t hsh = 0xcbf29ce484222325ull ^ static_cast<std::uint32_t>(zone);
  // The multiplication after each value makes the order count, so two fields that swap their
  // values still change the result.
  const auto fold = [&](long v) { hsh = (hsh ^ static_cast<std::uint32_t>(v)) * 1099511628211ull; };
  fold(z.rootKey);
  fold(z.keyHi * 256 + z.keyLo);
  // The high velocity and the gain go in whole: thousandths miss the top
  // velocity step (1.0 against the float below it, 127 against 126) and
  // the 0.1-dB steps of the volume below about -21 dB.
  const auto bits = [](float v) { return static_cast<long>(std::bit_cast<std::uint32_t>(v)); };
  fold(std::lround(z.velLo * 1000.0f));
  fold(bits(z.velHi));
  fold(bits(z.gain));
  fold(std::lround((z.pan + 1.0f) * 1000.0f));
  fold(std::lround(z.tuneCents));
  fold(z.groupId);
  fold(std::lround(z.attackMs * 100.0f));
  fold(std::lround(z.decayMs * 100.0f));
  fold(std::lround(z.sustain * 1000.0f));
  fold(std::lround(z.releaseMs * 100.0f));
  // Filter mode -1 is why 4 is added: it brings the filter part to 0. With the switches at 0 or 1
  // each combination has its own number; reverse with LP gives 1 + 0 + 4 + 4 = 9.
  fold(z.reverse + 2 * z.oneShot + 4 * z.filterType + 4);
  fold(std::lround(z.cutoffHz));
  fold(std::lround(z.resonance * 1000.0f));
  fold(z.chokeGroup);
  fold(z.offBy);
  // Just whether the path is empty matters, as that decides if KEY/B is drawn enabled.
  fold(z.sourcePath.empty() ? 1 : 0);
  return hsh;
}

bool VXZoneInspector::IsDirty() {
  if (IsHidden()) return false;
  // A redraw the control has asked for itself goes first and needs no look at the zones. The
  // signature test below finds changes made elsewhere, such as undo or another control.
  if (IControl::IsDirty()) return true;
  vxsview::Host* h = host_();
  if (!h || h->loading()) return false;
  // The gate decides whether a look is due now, so the zone list is not copied and hashed on each
  // call.
  if (!lookGate_.due(*this, *h)) return false;
  ++looks;
  const std::uint64_t sig = signature_();
  // Before the first look there is no earlier signature to trust, so that look asks for a redraw
  // whatever the value is.
  if (sigValid_ && sig == lastSig_) return false;
  lastSig_ = sig;
  sigValid_ = true;
  return true;
}

void VXZoneInspector::Draw(IGraphics& g) {
  ++draws;
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  g.FillRect(vxskin::through("panel", IColor(255, 22, 25, 34)), r);
  vxsview::ZoneList list;
  const int zone = selected_(list);
  const IColor title = vxskin::through("text", IColor(255, 200, 210, 230));
  const IColor mapLabel = vxskin::through("text", IColor(255, 150, 158, 178));
  const IColor padLabel = vxskin::through("text", IColor(255, 110, 196, 186));
  const IColor valueCol = vxskin::through("text", IColor(255, 226, 236, 250));
  const IColor hiCol = vxskin::through("accent", IColor(255, 90, 200, 185));
  g.DrawText(IText(11.0f, title, kFont, EAlign::Near, EVAlign::Middle), "SELECTED ZONE", IRECT(r.L + 5.0f, r.T, r.L + 100.0f, r.B));
  // KEY/B
  const bool en = zone >= 0 && (*list)[static_cast<std::size_t>(zone)].sourcePath.empty() && keybCtx_();
  const IRECT kb = KeyBButton();
  const IColor enBord = vxskin::through("frame", en ? IColor(255, 84, 90, 100) : IColor(255, 52, 56, 62));
  const IColor enText = vxskin::through("text", en ? IColor(255, 205, 210, 218) : IColor(255, 96, 100, 110));
  IColor fill = vxskin::through("button", IColor(255, 20, 22, 26)), bord = enBord, cap = enText;
  if (en && keyBPressed) {
    fill = VXStyle::glPillOn;
    bord = VXStyle::glPillOnBord;
    cap = IColor(255, 10, 14, 18);
  } else if (en && keyBHover) {
    fill = vxskin::through("button", IColor(255, 34, 38, 46));
  }
  g.FillRoundRect(fill, kb, 5.0f);
  g.DrawRoundRect(bord, kb, 5.0f, nullptr, 1.0f);
  g.DrawText(IText(10.0f, cap, kBold, EAlign::Center, EVAlign::Middle), "KEY/B", kb);
  if (zone < 0) {
    g.DrawText(IText(10.0f, mapLabel, kFont, EAlign::Near, EVAlign::Middle),
               "click a zone in the matrix below (or a pad) to edit it", IRECT(r.L + 160.0f, r.T, r.R, r.B));
    return;
  }
  const Zone& z = (*list)[static_cast<std::size_t>(zone)];
  const IColor cellBg = vxskin::through("button", IColor(255, 34, 38, 50));
  for (int i = 0; i < kCells; ++i) {
    const IRECT c = Cell(i);
    const IRECT in = c.GetPadded(-1.0f);
    g.FillRoundRect(cellBg, in, 3.0f);
    if (i == hoverCell)
      g.DrawRoundRect(i == kCellDelete ? IColor(255, 220, 110, 110) : IColor(255, 90, 200, 185), in, 3.0f, nullptr, 1.0f);
    // Has to come before the label is drawn, since kLbl has no entry for this cell.
    if (i == kCellDelete) {
      g.DrawText(IText(10.0f, IColor(255, 220, 110, 110), kFont, EAlign::Center, EVAlign::Middle), "Delete", c);
      continue;
    }
    g.DrawText(IText(8.0f, i < 9 ? mapLabel : padLabel, kFont, EAlign::Center, EVAlign::Top), kLbl[i],
               IRECT(c.L, c.T + 2.0f, c.R, c.T + 11.0f));
    bool hl = false;
    const std::string v = valueText(i, z, &hl);
    g.DrawText(IText(11.0f, hl ? hiCol : valueCol, kFont, EAlign::Center, EVAlign::Bottom), v.c_str(),
               IRECT(c.L, c.T, c.R, c.B - 2.0f));
  }
  // The divider stands before cell 9, where the mapping fields end and the zone's own sound
  // begins; the label colours change at the same cell.
  const float xd = Cell(9).L - 0.5f;
  g.DrawLine(padLabel.WithAlpha(150), xd, r.T + 4.0f, xd, r.B - 4.0f, nullptr, 1.2f);
}
