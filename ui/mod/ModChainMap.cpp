// The signal-chain map and the modulation source meter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/FxTables.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModDiagram.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Passes a fixed colour through the active skin for the given colour group.
IColor Sk(int group, const IColor& c) { return vxskin::through(group, c); }
IText Txt(float size, const IColor& c, EAlign a = EAlign::Center) { return IText(size, c, kDefaultFontID, a, EVAlign::Middle); }


// Slot type -> its own switch ("FX EQ On" ...), behind "FX All On".
constexpr std::pair<int, int> kSlotSwitch[] = {{0, 1340},  {1, 1341},  {2, 1342},  {3, 1343},  {4, 1344},  {5, 1345},
                                               {7, 1346},  {8, 1347},  {9, 1410},  {10, 1348}, {11, 1349}, {12, 1350},
                                               {15, 1351}, {16, 1352}, {17, 1353}, {18, 1354}};
constexpr int kFxAllOn = 1355, kArpOn = 1417, kArpMode = 43, kArp2On = 1418, kArp2Mode = 1183;
// Indexed by filter 0..2, as are the rows of kFilterBinds and the entries of kFilterColour.
constexpr int kFilterModel[3] = {177, 322, 337};
// One row per filter, one column per source kind. The columns share their order with kKindColour,
// kLevelParam and the labels in srcLabel (OSC 1, OSC 2, OSC 3, SMP, MINI), so a reorder must touch
// them all.
constexpr int kFilterBinds[3][5] = {{327, 328, 329, 823, 207}, {330, 331, 332, 824, 209}, {342, 343, 344, 825, 239}};
constexpr IColor kFilterColour[3] = {IColor(255, 100, 200, 255), IColor(255, 255, 180, 100), IColor(255, 140, 230, 160)};
constexpr IColor kKindColour[5] = {IColor(255, 80, 180, 255), IColor(255, 120, 200, 255), IColor(255, 60, 150, 235),
                                   IColor(255, 255, 170, 90), IColor(255, 150, 220, 255)};
constexpr int kLevelParam[5] = {66, 61, 68, 293, 289};
constexpr std::uint32_t kFnvBasis = 0x811c9dc5u, kFnvPrime = 16777619u;

} // namespace

namespace vxchain {

// The table is built on the first call and lives in static storage, so the returned pointer stays
// valid; count is written on each call.
const ChainSlot* chainSlots(int& count) {
  // The FX page's bind table is the one list of slots and their send switches.
  static const auto rows = [] {
    std::array<ChainSlot, kNumBindSlots> r{};
    for (int i = 0; i < kNumBindSlots; ++i) {
      const VXFxBindSlotDef& d = kVXFxBindSlots[i];
      ChainSlot& c = r[static_cast<std::size_t>(i)];
      c.name = d.name;
      for (int k = 0; k < 5; ++k) c.sends[k] = d.src[k];
      c.slotType = d.slot;
    }
    return r;
  }();
  count = kNumBindSlots;
  return rows.data();
}

const char* srcLabel(int kind) {
  static constexpr const char* kLabels[5] = {"OSC 1", "OSC 2", "OSC 3", "SMP", "MINI"};
  return kind >= 0 && kind < 5 ? kLabels[kind] : "?";
}

// The position in the list is the model number, so names must keep their order. Numbers outside
// 0..24 give "?".
const char* filterModelName(int model) {
  static constexpr const char* kNames[25] = {"SVF",   "Ladder", "Comb", "Formant", "Diode", "SVF2x", "Smooth",
                                             "Acid",  "Scream", "Fib",  "Fib+",    "FibInv", "Phi",  "PhiPow",
                                             "369",   "369+",   "Pi",   "PiDig",   "Rt2",   "Rt3",   "Rt5",
                                             "Lucas", "Prime",  "Morph", "Phaser"};
  return model >= 0 && model < 25 ? kNames[model] : "?";
}

// filter counts from 1 but kind from 0: filterBind(2, 3) gives 824. Outside those ranges it
// returns 0, which on_ reads as off.
int filterBind(int filter, int kind) {
  return filter >= 1 && filter <= 3 && kind >= 0 && kind < 5 ? kFilterBinds[filter - 1][kind] : 0;
}

} // namespace vxchain

// ---- signal-chain map ----------------------------------------------------------------------------------

double VXSignalChainMap::value_(int param, double fallback) {
  // A missing delegate or an id outside the parameter range gives the fallback, so table entries
  // can be passed in unchecked.
  const iplug::IEditorDelegate* dlg = GetDelegate();
  return dlg && param >= 0 && param < dlg->NParams() ? dlg->GetParam(param)->Value() : fallback;
}

// Ids of 0 and below read as off, which lets the bind tables use them for a send that does not
// exist.
bool VXSignalChainMap::on_(int param) { return param > 0 && value_(param) >= 0.5; }

// Takes the larger of the level parameter and the gain after modulation: an oscillator with its
// level at 0 but a modulated gain of 0.4 counts as 0.4. Signs are dropped because only loudness
// matters here. kind indexes the table directly and must be 0..4.
float VXSignalChainMap::srcLevel_(int kind) {
  float level = static_cast<float>(std::fabs(value_(kLevelParam[kind])));
  // An oscillator also counts at the gain the voices play it with after modulation.
  if (kind < vxnode::EngineUiValues::kOscs)
    level = std::max(level, std::fabs(vxlive::engineValues(vxface::instrument(GetDelegate()))
                                          .oscGain[static_cast<std::size_t>(kind)]));
  return level;
}

// Filter stages are always live, and so is a slot type without an entry in kSlotSwitch, such as 6.
// A listed type needs both its own switch and the master switch.
bool VXSignalChainMap::stageLive_(int slotType) {
  if (slotType == kFilterStage || !GetDelegate()) return true;
  // Type -1 stands for both arpeggiators: one of them is enough, but it must be switched on and
  // have a mode above 0.
  if (slotType == -1)
    return (on_(kArpOn) && static_cast<int>(value_(kArpMode)) > 0) || (on_(kArp2On) && static_cast<int>(value_(kArp2Mode)) > 0);
  for (const auto& [type, param] : kSlotSwitch)
    if (type == slotType) return on_(kFxAllOn) && on_(param);
  return true;
}

// Rebuilds the rows of both columns from the current switches: filters first, then effect slots in
// table order, until kMaxStages is reached. Draw calls it before any layout, since the row
// positions depend on the counts set here.
void VXSignalChainMap::buildDsts_() {
  mStageCount = 0;
  mShownCount = 0;
  // Cleared before the delegate check, so an early return leaves no row from an earlier build.
  for (int& r : mSrcRow) r = -1;
  if (!GetDelegate()) return;
  bool used[kKinds] = {false, false, false, false, false};
  for (int f = 0; f < 3 && mStageCount < kMaxStages; ++f) {
    // Model 1 on the first filter gives "F1 Ladder"; a model that cannot be read arrives as -1 and
    // shows "?".
    std::snprintf(mFilterNames[f], sizeof(mFilterNames[f]), "F%d %s", f + 1,
                  vxchain::filterModelName(static_cast<int>(value_(kFilterModel[f], -1.0))));
    bool any = false;
    // Runs through all kinds without stopping at the first hit, because each sending source has to
    // be marked in used.
    for (int k = 0; k < kKinds; ++k)
      if (on_(kFilterBinds[f][k])) used[k] = any = true;
    if (!any) continue;
    Stage& s = mStages[static_cast<std::size_t>(mStageCount++)];
    s.name = mFilterNames[f];
    std::copy(std::begin(kFilterBinds[f]), std::end(kFilterBinds[f]), s.sends);
    s.colour = kFilterColour[f];
    s.live = true;
    s.slotType = kFilterStage;
  }
  for (int i = 0; i < slotCount && slots && mStageCount < kMaxStages; ++i) {
    const vxchain::ChainSlot& c = slots[i];
    bool any = false;
    for (int k = 0; k < kKinds; ++k)
      if (on_(c.sends[k])) used[k] = any = true;
    // Sources were marked above, before this test, so a source that feeds only a switched-off slot
    // still gets its chip, just without a wire.
    if (!any || !stageLive_(c.slotType)) continue;
    Stage& s = mStages[static_cast<std::size_t>(mStageCount++)];
    s.name = c.name;
    std::copy(std::begin(c.sends), std::end(c.sends), s.sends);
    s.colour = IColor(255, 190, 190, 210);
    s.live = true;
    s.slotType = c.slotType;
  }
  // Builds two opposite lookups, kind to row and row to kind. If only OSC 1 and SMP are used,
  // mShown starts 0, 3 and mSrcRow is 0, -1, -1, 1, -1.
  for (int k = 0; k < kKinds; ++k)
    if (used[k]) {
      mSrcRow[k] = mShownCount;
      mShown[mShownCount++] = k;
    }
}

// Lists a wire for each active send between a source kind and a stage row, and returns how many
// were written; wires past maxCount are dropped. Needs the rows from buildDsts_.
int VXSignalChainMap::collectWires_(Wire* out, int maxCount) {
  if (!GetDelegate()) return 0;
  // Stage switches are read again here, so the dim flags are current even if the rows were built
  // earlier.
  for (int i = 0; i < mStageCount; ++i) mStages[static_cast<std::size_t>(i)].live = stageLive_(mStages[static_cast<std::size_t>(i)].slotType);
  int n = 0;
  for (int k = 0; k < kKinds; ++k) {
    const bool silent = srcLevel_(k) <= 0.001f;
    for (int i = 0; i < mStageCount && n < maxCount; ++i) {
      const Stage& s = mStages[static_cast<std::size_t>(i)];
      if (s.sends[k] <= 0 || !on_(s.sends[k])) continue;
      // A wire is dim when its source is silent or its stage is switched off.
      out[n++] = {k, i, silent || !s.live};
    }
  }
  return n;
}

// Condenses the inputs that decide rows, wires and dimming into one number for IsDirty. A new
// input that changes the picture has to be mixed in here too, or the map will not redraw when it
// moves.
std::uint32_t VXSignalChainMap::stateHash_() {
  if (!GetDelegate()) return 0;
  std::uint32_t h = kFnvBasis;
  auto in = [&h](std::uint32_t v) { h = (h ^ v) * kFnvPrime; };
  for (int f = 0; f < 3; ++f) {
    in(static_cast<std::uint32_t>(static_cast<int>(value_(kFilterModel[f]))));
    for (int k = 0; k < kKinds; ++k) in(on_(kFilterBinds[f][k]) ? 1u : 0u);
  }
  for (int i = 0; i < slotCount && slots; ++i)
    for (int k = 0; k < kKinds; ++k)
      if (slots[i].sends[k] > 0) in(on_(slots[i].sends[k]) ? 1u : 0u);
  // Only the crossing of the 0.001 threshold is hashed, the same one Draw and collectWires_ use. A
  // level going from 0.4 to 0.8 looks the same and causes no redraw.
  for (int k = 0; k < kKinds; ++k) in(srcLevel_(k) > 0.001f ? 1u : 0u);
  for (const auto& [type, param] : kSlotSwitch) in(on_(param) ? 1u : 0u);
  in(on_(kFxAllOn) ? 1u : 0u);
  in(on_(1410) ? 1u : 0u);
  in(on_(kArpOn) ? 1u : 0u);
  in(on_(kArp2On) ? 1u : 0u);
  in(static_cast<std::uint32_t>(static_cast<int>(value_(kArpMode))));
  in(static_cast<std::uint32_t>(static_cast<int>(value_(kArp2Mode))));
  return h;
}

void VXSignalChainMap::Draw(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  if (mRECT.W() < 20.0f || mRECT.H() < 20.0f) return;
  if (!GetDelegate()) {
    drawBarePanel_(g);
    return;
  }
  drawPanel_(g, "SIGNAL CHAIN", IColor(235, 180, 130, 210));
  buildDsts_();
  if (mStageCount == 0) {
    g.DrawText(Txt(11.0f, Sk(vxskin::kGroupText, IColor(170, 180, 180, 200))), "no routing", IRECT(L, T + 22.0f, R, B));
    return;
  }
  // The longer column sets the row count: three sources and seven stages give seven rows.
  mRowCount = std::max(mStageCount, mShownCount);
  clampScroll_();
  g.PushClip(IRECT(L + 1.0f, T + 21.0f, R - 1.0f, B - 1.0f));
  IRECT box = mRECT;
  float srcW = 0.0f, stageW = 0.0f;
  for (int i = 0; i < mShownCount; ++i) srcW = std::max(srcW, g.MeasureText(Txt(12.5f, COLOR_WHITE), vxchain::srcLabel(mShown[i]), box));
  for (int i = 0; i < mStageCount; ++i)
    stageW = std::max(stageW, g.MeasureText(Txt(12.0f, COLOR_WHITE), mStages[static_cast<std::size_t>(i)].name, box));
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // requires. At a width of 200 the 22 percent share is only 44, so both limits become 53; at 400
  // the chip may grow to 88.
  mSrcW = std::clamp(srcW + 18.0f, 53.0f, std::max(53.0f, 0.22f * (R - L)));
  mStageW = std::clamp(stageW + 18.0f, 69.0f, std::max(69.0f, 0.34f * (R - L)));
  const float sp = srcPort_(), tp = stagePort_();
  // With less than 40 between the ports there is no room for wires. The clip pushed above must be
  // popped on this path as well.
  if (tp - sp < 40.0f) {
    g.PopClip();
    return;
  }
  Wire wires[kMaxWires];
  const int n = collectWires_(wires, kMaxWires);
  const float xm = 0.5f * (sp + tp);
  for (int k = 0; k < n; ++k) {
    const Wire& w = wires[k];
    const float ys = spreadY_(mSrcRow[w.kind], mShownCount), yd = spreadY_(w.row, mStageCount);
    // Fans the wires out in steps of 3 around the middle one so that they do not lie on top of
    // each other: five wires get -6, -3, 0, 3 and 6.
    const float f = static_cast<float>(k - n / 2) * 3.0f;
    // A dim wire is one thin red pass. A live one is drawn twice, a broad faint pass below a
    // narrow bright one, which gives it a glow.
    if (w.dim) {
      wire_(g, sp + 10.0f, ys, tp - 10.0f, yd, xm, f, IColor(210, 225, 80, 80), 1.2f, true);
    } else {
      wire_(g, sp + 10.0f, ys, tp - 10.0f, yd, xm, f, kKindColour[w.kind].WithAlpha(55), 6.0f, false);
      wire_(g, sp + 10.0f, ys, tp - 10.0f, yd, xm, f, kKindColour[w.kind].WithAlpha(200), 2.0f, false);
    }
  }
  // Chips and ports come after the wires so that they lie on top of them.
  for (int i = 0; i < mShownCount; ++i) {
    const int k = mShown[i];
    const float y = spreadY_(i, mShownCount);
    const bool hovered = k == mHoverSrc, active = srcLevel_(k) > 0.001f;
    const IRECT chip(L + 6.0f, y - 12.0f, L + 6.0f + mSrcW, y + 12.0f);
    chip_(g, chip, kKindColour[k].WithAlpha(hovered ? 255 : active ? 175 : 70), vxchain::srcLabel(k), 12.5f,
          Sk(vxskin::kGroupText, IColor(active ? 235 : 130, 225, 232, 242)), IRECT(chip.L + 1.0f, chip.T, chip.R - 9.0f, chip.B));
    port_(g, sp, y, kKindColour[k], hovered, 60, active ? 255 : 110);
  }
  for (int i = 0; i < mStageCount; ++i) {
    const Stage& s = mStages[static_cast<std::size_t>(i)];
    const float y = spreadY_(i, mStageCount);
    const bool hovered = i == mHoverStage;
    const IRECT chip(tp + 3.0f, y - 12.0f, R - 6.0f - reserve_(), y + 12.0f);
    chip_(g, chip, s.colour.WithAlpha(hovered ? 255 : 175), s.name, 12.0f, Sk(vxskin::kGroupText, IColor(235, 225, 232, 242)),
          IRECT(chip.L + 9.0f, chip.T, chip.R - 1.0f, chip.B));
    port_(g, tp, y, s.colour, hovered, 60, 255);
  }
  drawScrollBar_(g);
  g.PopClip();
}

// Tests the pointer against the ports as the last Draw laid them out, within 11 units on each
// axis. If two rows are in reach, the later one wins.
void VXSignalChainMap::OnMouseOver(float x, float y, const IMouseMod&) {
  if (mStageCount == 0) return;
  int src = -1, stage = -1;
  if (std::fabs(x - srcPort_()) < 11.0f)
    for (int i = 0; i < mShownCount; ++i)
      if (std::fabs(spreadY_(i, mShownCount) - y) < 11.0f) src = mShown[i];
  if (std::fabs(x - stagePort_()) < 11.0f)
    for (int i = 0; i < mStageCount; ++i)
      if (std::fabs(spreadY_(i, mStageCount) - y) < 11.0f) stage = i;
  // Redraws only when the hovered port changes, not on each mouse move.
  if (src != mHoverSrc || stage != mHoverStage) {
    mHoverSrc = src;
    mHoverStage = stage;
    SetDirty(false);
  }
}

void VXSignalChainMap::OnMouseOut() {
  clearHover_();
  SetDirty(false);
}

bool VXSignalChainMap::IsDirty() {
  if (IsHidden()) return false;
  // A hidden map returns before this point and keeps its old hash, so a change made while it was
  // hidden is noticed at the first poll after it is shown.
  const std::uint32_t h = stateHash_();
  if (h != mHash) {
    // Stored at once, so each change is reported a single time.
    mHash = h;
    return true;
  }
  return IControl::IsDirty();
}

// ---- source meter -----------------------------------------------------------------------------------

namespace {

struct MeterDef {
  const char* label;
  int source;
  IColor colour;
};
constexpr IColor kLfoC(255, 120, 220, 255), kEnvC(255, 100, 230, 140), kPerfC(255, 240, 200, 80), kMacroC(255, 220, 120, 220),
    kRndC(255, 100, 180, 255), kAudioC(255, 220, 160, 100);
// The meters are drawn in this order, filling each row from left to right. The six envelopes must
// stay together, because Draw recognises them by position and not by source id.
constexpr MeterDef kMeterDefs[VXModSourceMeter::kMeters] = {
    {"LFO1", 1, kLfoC},     {"LFO2", 2, kLfoC},     {"LFO3", 9, kLfoC},     {"LFO4", 10, kLfoC},
    {"LFO5", 52, kLfoC},    {"LFO6", 53, kLfoC},    {"LFO7", 54, kLfoC},    {"LFO8", 55, kLfoC},
    {"ENV1", 11, kEnvC},    {"ENV2", 3, kEnvC},     {"ENV3", 4, kEnvC},     {"ENV4", 37, kEnvC},
    {"ENV5", 38, kEnvC},    {"ENV6", 39, kEnvC},    {"Vel", 5, kPerfC},     {"Key", 6, kPerfC},
    {"ModWh", 8, kPerfC},   {"AT", 7, kPerfC},      {"Bend", 16, kPerfC},   {"Expr", 17, kPerfC},
    {"Macro1", 12, kMacroC}, {"Macro2", 13, kMacroC}, {"Macro3", 14, kMacroC}, {"Macro4", 15, kMacroC},
    {"Rnd1", 33, kRndC},    {"Rnd2", 34, kRndC},    {"Rnd3", 35, kRndC},    {"Rnd4", 36, kRndC},
    {"AuPch", 20, kAudioC}, {"AuCnf", 21, kAudioC}, {"AuEnv", 22, kAudioC}, {"XY1 X", 18, kMacroC},
    {"XY1 Y", 19, kMacroC}, {"XY2 X", 50, kMacroC}, {"XY2 Y", 51, kMacroC}, {"AM1", 62, IColor(255, 214, 220, 228)},
    {"AM2", 63, IColor(255, 190, 198, 210)}, {"AM3", 64, IColor(255, 166, 176, 192)}, {"AM4", 65, IColor(255, 142, 154, 174)},
    {"A2M1", 66, IColor(255, 200, 220, 240)}, {"A2M2", 67, IColor(255, 176, 200, 228)}, {"A2M3", 68, IColor(255, 152, 180, 216)},
    {"A2M4", 69, IColor(255, 128, 160, 204)}};
// Milliseconds between polled redraws, about 30 a second.
constexpr int kMeterRedrawMs = 33;
// Position of ENV1 in kMeterDefs; it has to move with the table. The six meters from here are
// rescaled in Draw: a bipolar level of 0.75 becomes 0.5, and an amount of 0.5 then makes it 0.25.
constexpr int kFirstEnvMeter = 8;

} // namespace

// Finds the fewest columns that leave rows at least 12 high after 4 for each gap. With 43 meters
// and a height of 300, two columns need 22 rows of about 9.5, too low, while three need 15 rows of
// about 15.7, so the result is 3. Six is the last resort, whatever the height.
int VXModSourceMeter::columnsFor(float height) {
  for (int c = 2; c <= 5; ++c) {
    const int rows = (kMeters + c - 1) / c;
    if ((height - static_cast<float>(rows * 4 + 4)) / static_cast<float>(rows) >= 12.0f) return c;
  }
  return 6;
}

void VXModSourceMeter::Draw(IGraphics& g) {
  const Corvalith* plug = vxface::instrument(GetDelegate());
  std::array<float, kMeters> now{};
  std::array<bool, kMeters> bipolar{};
  for (int i = 0; i < kMeters && plug; ++i) {
    const int s = kMeterDefs[i].source;
    // The sources' current values as the engine published them, with each
    // source's polarity as the engine runs it.
    const vxapp::ModView mods = vxface::modView(*plug);
    float v = mods.sourceValue(s);
    // Key tracking and pitch bend are shown around the middle regardless of the polarity reported
    // for them.
    const bool bi = mods.sourceBipolar(s) || s == vxnode::modsrc::kKeytrack || s == vxnode::modsrc::kPitchBend;
    // Envelopes show their level re-centred when bipolar, scaled by their amount.
    if (i >= kFirstEnvMeter && i < kFirstEnvMeter + 6) v = (bi ? v * 2.0f - 1.0f : v) * mods.sourceScale(s);
    now[static_cast<std::size_t>(i)] = v;
    bipolar[static_cast<std::size_t>(i)] = bi;
  }
  // While the interface is inactive, a redraw forced by something else shows the last values
  // taken, so the bars stand still. The first draw fills the cache in either case.
  if (vxUiActive(this) || !mCacheValid) {
    mCache = now;
    mCacheValid = true;
  }
  g.FillRoundRect(VXStyle::cPanel, mRECT, 4.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, mRECT, 4.0f, nullptr, 1.0f);
  const int cols = columnsFor(mRECT.H());
  const int rows = (kMeters + cols - 1) / cols;
  const float rowH = std::max((mRECT.H() - static_cast<float>(rows * 4 + 4)) / static_cast<float>(rows), 10.0f);
  // Takes off 6 at each side and 18 between neighbouring columns.
  const float colW = (mRECT.W() - 12.0f - static_cast<float>(cols - 1) * 18.0f) / static_cast<float>(cols);
  const IText label = Txt(10.0f, Sk(vxskin::kGroupText, IColor(255, 210, 220, 230)), EAlign::Near);
  mDrawnRows = rows;
  mDrawnCols = cols;
  mDrawnRowH = rowH;
  // Bottom edge of the last row: 15 rows of about 15.7 in a height of 300 end near 296, which
  // leaves the same 4 as at the top.
  mDrawnLastB = mRECT.T + 4.0f + static_cast<float>(rows - 1) * (rowH + 4.0f) + rowH;
  for (int i = 0; i < kMeters; ++i) {
    // With three columns, meter 7 lands in column 1 of row 2, both counted from 0.
    const float x = mRECT.L + 6.0f + static_cast<float>(i % cols) * (colW + 18.0f);
    const float y = mRECT.T + 4.0f + static_cast<float>(i / cols) * (rowH + 4.0f);
    g.DrawText(label, kMeterDefs[i].label, IRECT(x, y, x + 39.0f, y + rowH));
    const IRECT bar(x + 42.0f, y + 2.0f, x + colW - 6.0f, y + rowH - 2.0f);
    g.FillRoundRect(Sk(vxskin::kGroupDisplay, IColor(255, 22, 26, 34)), bar, 2.0f);
    const float v = std::clamp(mCache[static_cast<std::size_t>(i)], -1.0f, 1.0f);
    if (bipolar[static_cast<std::size_t>(i)]) {
      // A bipolar bar grows from the middle to either side: -0.5 fills from the centre halfway to
      // the left edge. The centre line is drawn after the fill so that it stays visible.
      const float c = bar.MW(), end = c + v * (bar.R - c);
      if (end != c) g.FillRoundRect(kMeterDefs[i].colour, IRECT(std::min(c, end), bar.T, std::max(c, end), bar.B), 2.0f);
      g.DrawLine(Sk(vxskin::kGroupFrame, IColor(255, 90, 100, 120)), c, bar.T, c, bar.B, nullptr, 1.0f);
    } else if (v > 0.0f) {
      g.FillRoundRect(kMeterDefs[i].colour, IRECT(bar.L, bar.T, bar.L + v * bar.W(), bar.B), 2.0f);
    }
  }
}

bool VXModSourceMeter::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // Values move without any notice to the control, so it asks for redraws by time, and only while
  // the interface is active.
  return vxUiActive(this) && vxPollBucketFor(this, kMeterRedrawMs);
}
