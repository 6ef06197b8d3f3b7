// The FX page: the build's order of sections and its wiring, and the
// relayout that stacks the routed cards in the engine's effect order.
#include "ui/fx/FxPage.h"

#include <algorithm>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "app/FxView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/fx/EqDisplay.h"
#include "ui/fx/FxArpCard.h"
#include "ui/fx/FxBuild.h"
#include "ui/fx/FxDisplays.h"
#include "ui/fx/FxHeader.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/FxTables.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace vxfx {

namespace {

// An 80 by 40 rectangle far outside the window, handed to the layout functions for cards that are
// not shown. Their children get homes near -4000, which VXFXRack::ApplyScroll treats as out of
// view and hides, so no separate hiding path is needed.
const IRECT kOffCard(-4000.0f, -4000.0f, -3920.0f, -3960.0f);
const IRECT kFar(-2000.0f, -2000.0f, -1999.0f, -1999.0f);
constexpr float kKnobMaxW = 72.0f;
constexpr float kKnobMaxH = 76.0f;
constexpr float kCellCap = 110.0f;
constexpr float kDropCap = 170.0f;
constexpr float kDropH = 22.0f;
constexpr float kRowGap = 4.0f;
constexpr float kOnsetH = 14.0f;

// The range check lets callers pass -1 for a route that does not exist; it reads as off.
bool ParamOn(const iplug::IEditorDelegate& dlg, int p) {
  return p >= 0 && p < dlg.NParams() && dlg.GetParam(p)->Value() > 0.5;
}

// Places a control at once without registering a home for it, so scrolling does not move it. Used
// for the rail, the frames and the header. A hover is ended first, as the control may no longer be
// under the pointer.
void Direct(IControl* c, const IRECT& r) {
  if (!c) return;
  c->SetTargetAndDrawRECTs(r);
  if (c->GetMouseIsOver()) c->OnMouseOut();
  c->OnResize();
}

// Placement helpers of one relayout run.
struct Placer {
  // The layout functions only record homes here through Register. Nothing moves on screen until
  // the rack's ApplyScroll runs at the end of the relayout.
  VXFXRack& rack;
  IGraphics* g;

  // A null control is skipped, and a control that is not a child of the rack gets index -1, which
  // Register ignores. Callers can therefore pass lookup results on unchecked.
  void At(IControl* c, const IRECT& r) const {
    if (c) rack.Register(rack.IndexOf(c), r);
  }
  void Child(int index, const IRECT& r) const {
    if (index >= 0) rack.Register(index, r);
  }
  void Param(int param, const IRECT& r) const { At(byParam(&rack, param), r); }
  // The tag is looked up in the whole window, so the parent check keeps a control outside the rack
  // from being registered here.
  void Tag(int tag, const IRECT& r) const {
    IControl* c = g ? g->GetControlWithTag(tag) : nullptr;
    if (c && c->GetParent() == &rack) At(c, r);
  }
  // The child of type T after `skip` earlier matches, in build order. Only matches count towards
  // skip: First<VXGRMeter3Band>(1) is the second such meter, whatever lies between the two.
  template <class T>
  T* First(int skip = 0) const {
    for (int i = 0; i < rack.NChildren(); ++i)
      if (auto* c = dynamic_cast<T*>(rack.GetChild(i)); c && skip-- == 0) return c;
    return nullptr;
  }
  // A row of n cells over [x0, x1] (cap k): cell i's left and right.
  static float Cell(int n, float x0, float x1, float cap) { return std::min((x1 - x0) / static_cast<float>(std::max(1, n)), cap); }
  // Centres a knob in its cell, at most 72 by 76 px and 2 px narrower than the cell. A cell 110 px
  // wide gives a 72 px knob; one 50 px wide gives 48 px.
  void KnobCell(int param, float l, float r, float t, float b) const {
    const float w = std::min(r - l - 2.0f, kKnobMaxW), h = std::min(b - t, kKnobMaxH);
    const float cx = (l + r) / 2, cy = (t + b) / 2;
    Param(param, IRECT(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2));
  }
  // The height is fixed at 22 px; t and b serve only to find the middle of the row.
  void DropCell(int param, float l, float r, float t, float b) const {
    const float cy = (t + b) / 2;
    Param(param, IRECT(l + 3, cy - kDropH / 2, r - 3, cy + kDropH / 2));
  }
  // A control of a row: drop-downs get the drop-down shape, the rest the knob shape.
  void RowCell(int param, float l, float r, float t, float b) const {
    if (dynamic_cast<VXDropdownPilot*>(byParam(&rack, param)))
      DropCell(param, l, r, t, b);
    else
      KnobCell(param, l, r, t, b);
  }
  // Cells are packed from the left, so a capped row ends short of x1: nine controls over 1200 px
  // get 110 px each instead of 133 and end at 990. An entry of -1 keeps its cell but leaves it
  // empty.
  void Row(const std::vector<int>& params, float x0, float x1, float t, float b, float cap = kCellCap) const {
    const float c = Cell(static_cast<int>(params.size()), x0, x1, cap);
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i] >= 0) RowCell(params[i], x0 + c * static_cast<float>(i), x0 + c * static_cast<float>(i + 1), t, b);
  }
  // Unlike DropCell, the drop-downs take the full height from t to b. The 2 px inset on both sides
  // leaves 4 px between neighbours.
  void DropRow(const std::vector<int>& params, float x0, float x1, float t, float b) const {
    const float c = Cell(static_cast<int>(params.size()), x0, x1, kDropCap);
    for (std::size_t i = 0; i < params.size(); ++i)
      Param(params[i], IRECT(x0 + c * static_cast<float>(i) + 2, t, x0 + c * static_cast<float>(i + 1) - 2, b));
  }
  // The panel, icon and title are reached by the child indices kept in rack.refs.cards, so `card`
  // must be a valid index there. A part with a negative index is passed over by Child.
  void Frame(int card, const IRECT& r, float titleLeft) const {
    const CardRefs& refs = rack.refs.cards[static_cast<std::size_t>(card)];
    Child(refs.panel, r);
    Child(refs.icon, IRECT(r.L + 5, r.T + 1, r.L + 19, r.T + 15));
    Child(refs.title, IRECT(r.L + titleLeft, r.T + 1, r.R, r.T + 16));
  }
  // Puts the slot's routing control, 76 by 16 px, in the card's top right corner. A slot without
  // an entry in kVXFxBindSlots gets nothing.
  void Routing(int slot, const IRECT& r) const {
    for (const VXFxBindSlotDef& d : kVXFxBindSlots)
      if (d.slot == slot) Tag(d.tag, IRECT(r.R - 86, r.T + 3, r.R - 10, r.T + 19));
  }
  // The three onset sliders have consecutive parameters and tops 15 px apart, so the stack is 44
  // px high. Callers check that onsetFirst is not negative before coming here.
  void Onsets(int slot, float l, float r, float top) const {
    const int first = onsetFirst(slot);
    for (int k = 0; k < 3; ++k) {
      const float t = top + static_cast<float>(k) * (kOnsetH + 1);
      Param(first + k, IRECT(l, t, r, t + kOnsetH));
    }
  }
};

// ---- the cards -----------------------------------------------------------------------------------------

void LayoutCompressor(const Placer& p, const IRECT& r) {
  p.Frame(2, r, 25.0f);
  p.Routing(2, r);
  const float x0 = r.L + 6, x1 = r.R - 108, H = r.H();
  // The 64 px are the 20 above the rows, two gaps of 2 and the 40 from the last row to the card's
  // bottom. With H = 304 a row is 80 high, the rows end at 264 and the drop-downs start at 270.
  const float rh = (H - 64.0f) / 3.0f;
  const auto rowT = [&](int k) { return r.T + 20 + static_cast<float>(k) * (rh + 2); };
  p.Row({17, 179, 180, 181, 183, 361, 437, 438, 1284}, x0, x1, rowT(0), rowT(0) + rh);
  p.Row({481, 482, 567, 568, 569, 586, 587, 1275, 1276, 1277, 1278, 1279, 1280}, x0, x1, rowT(1), rowT(1) + rh);
  p.Row({573, 574, 575, 576, 570, 577, 578, 579, 580, 571, 581, 582, 583, 584, 572}, x0, x1, rowT(2), rowT(2) + rh);
  p.DropRow({480, 435, 436, 453, 349, 465, 182, 585, 588}, x0, x1, r.B - 34, r.B - 6);
  // The column runs from 28 px below the top to 6 px above the bottom. The band meter takes 58% of
  // it and the spectrum the rest, less a 4 px gap.
  const float meterB = r.T + 28 + 0.58f * (H - 34.0f);
  p.At(p.First<VXGRMeter3Band>(0), IRECT(r.R - 102, r.T + 28, r.R - 4, meterB));
  p.At(p.First<VXCompSpectrumDisplay>(), IRECT(r.R - 102, meterB + 4, r.R - 4, r.B - 6));
  // The overall meter is built but has no place on this card.
  p.At(p.First<VXGRMeter>(0), IRECT());
}

void LayoutDistortion(const Placer& p, const IRECT& r) {
  p.Frame(1, r, 25.0f);
  p.Routing(1, r);
  const float x0 = r.L + 6, x1 = r.R - 184, H = r.H();
  // Two knob rows share what is left after the 20 px on top, a 2 px gap and 60 px at the bottom
  // for two drop-down rows.
  const float rh = (H - 82.0f) / 2.0f;
  // The top row is placed by hand on eight cells: four knobs, one cell holding two stacked
  // controls, then three knobs.
  const float c0 = Placer::Cell(8, x0, x1, kCellCap);
  const auto cellL = [&](int i) { return x0 + c0 * static_cast<float>(i); };
  const float t0 = r.T + 20, b0 = t0 + rh;
  for (int i = 0; i < 4; ++i) p.KnobCell(std::array<int, 4>{245, 15, 113, 439}[static_cast<std::size_t>(i)], cellL(i), cellL(i + 1), t0, b0);
  // Parameters 665 and 1289 share the fifth cell. Each is 22 px high, centred at a quarter and
  // three quarters of the row: 20 and 60 px down in an 80 px row.
  const float w = std::min(c0 - 6.0f, 86.0f), cx = cellL(4) + c0 / 2;
  p.Param(665, IRECT(cx - w / 2, t0 + rh / 4 - 11, cx + w / 2, t0 + rh / 4 + 11));
  p.Param(1289, IRECT(cx - w / 2, t0 + 3 * rh / 4 - 11, cx + w / 2, t0 + 3 * rh / 4 + 11));
  for (int i = 0; i < 3; ++i) p.KnobCell(666 + i, cellL(5 + i), cellL(6 + i), t0, b0);
  // The closing -1 makes this a row of ten cells with the last one empty, so the nine knobs are
  // sized as if there were ten.
  p.Row({670, 671, 672, 673, 674, 675, 676, 677, 678, -1}, x0, x1, r.T + 22 + rh, r.T + 22 + 2 * rh);
  p.DropRow({112, 348, 360, 669, 679}, x0, x1, r.B - 54, r.B - 32);
  p.DropRow({680, 681, 682, 683}, x0, x1, r.B - 30, r.B - 8);
  // Three displays are stacked with 4 px between them. The gaps come out of the displays, so the
  // last still ends 6 px above the card's bottom.
  const float third = (H - 34.0f) / 3.0f;
  p.At(p.First<VXDistCurveDisplay>(), IRECT(r.R - 179, r.T + 28, r.R - 89, r.T + 26 + third));
  p.At(p.First<VXDistFilterDisplay>(), IRECT(r.R - 179, r.T + 30 + third, r.R - 89, r.T + 26 + 2 * third));
  p.At(p.First<VXDistSpectrumDisplay>(), IRECT(r.R - 179, r.T + 30 + 2 * third, r.R - 89, r.B - 6));
  // Index 1 because the compressor's three-band meter is built earlier and is number 0. Changing
  // the build order would swap the two.
  p.At(p.First<VXGRMeter3Band>(1), IRECT(r.R - 84, r.T + 28, r.R - 6, r.B - 6));
}

void LayoutEqualizer(const Placer& p, const IRECT& r) {
  p.Frame(0, r, 8.0f);
  p.Routing(0, r);
  const float L = r.L, T = r.T, R = r.R, B = r.B;
  // The display stops 32 px above the bottom to leave room for the row of band controls, and 158
  // px short of the right edge for the column of parameters 645 to 648.
  p.At(p.First<VXEqBandDisplay>(), IRECT(L + 4, T + 18, R - 158, B - 32));
  p.Tag(kTagEqAB, IRECT(L + 8, T + 21, L + 50, T + 35));
  p.Tag(kTagEqCaption, IRECT(L + 58, T + 20, L + 104, T + 38));
  p.Tag(kTagEqType, IRECT(L + 106, T + 20, L + 168, T + 38));
  p.Tag(kTagEqSlope, IRECT(L + 172, T + 20, L + 228, T + 38));
  p.Tag(kTagEqChannel, IRECT(L + 232, T + 20, L + 294, T + 38));
  p.Param(646, IRECT(R - 111, T + 42, R - 39, T + 118));
  p.Param(647, IRECT(R - 111, T + 122, R - 39, T + 198));
  p.Param(645, IRECT(R - 146, T + 206, R - 4, T + 228));
  p.Param(648, IRECT(R - 146, T + 234, R - 4, T + 256));
  const float c = (r.W() - 162.0f) / 8.0f;
  // One control per band at parameters 589, 596 and so on up to 638, seven apart. On a card 962 px
  // wide a cell is 100 px: the first control spans 7 to 101 and the next starts at 107.
  for (int i = 0; i < 8; ++i)
    p.Param(589 + 7 * i, IRECT(L + 7 + static_cast<float>(i) * c, B - 28, L + 1 + static_cast<float>(i + 1) * c, B - 6));
}

// A card of knob rows, a drop-down row and a display column on the right;
// `keep` leaves that much of the drop-down row's right end to the card; the
// controls' right end comes back.
float LayoutClassic(const Placer& p, int slot, const IRECT& r, IControl* display, float keep = 0.0f) {
  // Shared by the slots that have an entry in classicLayout. The display column takes 26% of the
  // card's width, and the knob rows and drop-downs stay left of it.
  const CardLayout& lay = classicLayout(slot);
  p.Frame(slot, r, 22.0f);
  p.Routing(slot, r);
  const float dw = 0.26f * r.W();
  const float right = r.R - dw - 6;
  const float x0 = r.L + 6, x1 = right - 6;
  // The 26 px for the drop-down row are held back only if the card has drop-downs; otherwise the
  // knob rows reach down to the bottom margin.
  const float top = r.T + 20, bottom = r.B - 6 - (lay.drops.empty() ? 0.0f : kDropH + kRowGap);
  // At least one row is counted so that the division below holds for an empty list. The loop's
  // second test then keeps it from reading a row that is not there.
  const int rows = std::max<int>(1, static_cast<int>(lay.knobRows.size()));
  const float rh = (bottom - top) / static_cast<float>(rows);
  for (int k = 0; k < rows && k < static_cast<int>(lay.knobRows.size()); ++k) {
    const float t = top + rh * static_cast<float>(k);
    p.Row(lay.knobRows[static_cast<std::size_t>(k)], x0, x1, t, t + rh);
  }
  if (!lay.drops.empty()) p.DropRow(lay.drops, x0, x1 - keep, r.B - 6 - kDropH, r.B - 6);
  const bool onsets = onsetFirst(slot) >= 0;
  // With onset sliders the display gives up 47 px at the bottom: three steps of 15 and a gap of 2.
  const float dispB = r.B - 6 - (onsets ? 3 * (kOnsetH + 1) + 2 : 0.0f);
  p.At(display, IRECT(r.R - dw - 4, r.T + 28, r.R - 4, dispB));
  if (onsets) p.Onsets(slot, r.R - dw - 4, r.R - 4, dispB + 2);
  // The end before `keep` is taken off, so the caller can fill the space it reserved, working
  // leftwards from here.
  return x1;
}

// The impulse response's Load IR and Clear end the drop-down row.
void LayoutReverb(const Placer& p, const IRECT& r) {
  // Two buttons and two gaps reserve 136 px. Measured back from `right`, one button covers 64 to 0
  // and the other 132 to 68, which leaves 4 px beside the drop-down area.
  constexpr float kButtonW = 64.0f, kGap = 4.0f;
  const float right = LayoutClassic(p, 5, r, p.First<VXReverbMini>(), 2.0f * (kButtonW + kGap));
  const float t = r.B - 6 - kDropH, b = r.B - 6;
  p.At(p.First<VXActionBtn>(1), IRECT(right - kButtonW, t, right, b));
  p.At(p.First<VXActionBtn>(0), IRECT(right - 2.0f * kButtonW - kGap, t, right - kButtonW - kGap, b));
}

void LayoutPhaser(const Placer& p, const IRECT& r) {
  // The top 150 px are laid out as a classic card of their own, and that call also sets the panel
  // to this height.
  LayoutClassic(p, 8, IRECT(r.L, r.T, r.R, r.T + 150), p.First<VXPhaserMini>());
  // Registers the panel a second time, now over the whole card. The later home replaces the
  // earlier one, so this has to follow LayoutClassic.
  p.Child(p.rack.refs.cards[8].panel, r);
  const float dw = 0.26f * r.W();
  const float x0 = r.L + 6, x1 = r.R - dw - 12;
  const float t = r.T + 154;
  p.Tag(kTagRotaryLabel, IRECT(x0 + 2, t, x0 + 160, t + 16));
  p.Row({1452, 1453, 1454, 1455, 1456}, x0, x1, t + 18, t + 18 + kKnobMaxH);
  p.Tag(kTagRotaryMini, IRECT(r.R - dw - 4, t + 2, r.R - 4, r.B - 6));
  // Builds 15 parameters grouped by band: 1460, 1463, 1466, 1469, 1457, then the same five plus 1,
  // then plus 2.
  std::vector<int> bands;
  for (int band = 0; band < 3; ++band)
    for (int k : {1460, 1463, 1466, 1469, 1457}) bands.push_back(k + band);
  p.Row(bands, x0, x1, t + 22 + kKnobMaxH, std::min(r.B - 6, t + 22 + 2 * kKnobMaxH));
}

// Knobs in a row of cells capped at 110 px, drop-downs in a row below.
void LayoutSimple(const Placer& p, int card, const IRECT& r) {
  p.Frame(card, r, 22.0f);
  // Only effect slots have a routing control; cards numbered from kNumSlots up skip it.
  if (card < kNumSlots) p.Routing(card, r);
  const std::vector<int>& knobs = simpleKnobs(card);
  const std::vector<int>& drops = simpleDrops(card);
  const float top = r.T + 20, aw = r.W() - 12, x0 = r.L + 6;
  const float kh = r.B - top - 6 - (drops.empty() ? 0.0f : kDropH + 4);
  // Counting at least one knob avoids a division by zero for a card with an empty list.
  const float cell = std::min(aw / static_cast<float>(std::max<std::size_t>(1, knobs.size())), kCellCap);
  // The knobs are centred vertically in the space above the drop-downs once they reach their 76 px
  // limit.
  const float h = std::min(kh, kKnobMaxH), ky = top + (kh - h) / 2;
  for (std::size_t i = 0; i < knobs.size(); ++i) {
    const float l = x0 + cell * static_cast<float>(i) + 1, rr = x0 + cell * static_cast<float>(i + 1) - 1;
    const float w = std::min(rr - l, kKnobMaxW), cx = (l + rr) / 2;
    p.Param(knobs[i], IRECT(cx - w / 2, ky, cx + w / 2, ky + h));
  }
  if (!drops.empty()) {
    const float dc = std::min(aw / static_cast<float>(drops.size()), kDropCap);
    const float t = top + kh + 4;
    for (std::size_t j = 0; j < drops.size(); ++j)
      p.Param(drops[j], IRECT(x0 + dc * static_cast<float>(j) + 2, t, x0 + dc * static_cast<float>(j + 1) - 2, t + kDropH));
  }
  // The right end of the last knob cell. The meters start 8 px after it, so adding a knob to the
  // list moves them along.
  const float knobsR = x0 + cell * static_cast<float>(knobs.size());
  if (card == 17) p.Tag(kTagGateMeter, IRECT(knobsR + 8, top + 2, knobsR + 48, r.B - 8));
  if (card == kMasterCard) p.Tag(kTagMasterMeter, IRECT(knobsR + 8, top + 2, std::min(r.R - 8, knobsR + 180), r.B - 8));
  if (card < kNumSlots && onsetFirst(card) >= 0) p.Onsets(card, r.R - 176, r.R - 10, top + 4);
}

// Both arpeggiators' controls share one set of places; the engine tab then
// parks the twins of the one not shown.
void LayoutArp(const Placer& p, const IRECT& r) {
  p.Frame(kArpCard, r, 22.0f);
  // A place names its control by parameter or, if that is negative, by tag. A second tag puts
  // another control on the same rectangle.
  for (const ArpPlace& a : arpSectionPlaces(r)) {
    if (a.param >= 0) p.Param(a.param, a.rect);
    else p.Tag(a.tag, a.rect);
    if (a.tag2 >= 0) p.Tag(a.tag2, a.rect);
  }
  if (auto* ed = dynamic_cast<VXArpPatternEditor*>(p.g ? p.g->GetControlWithTag(kTagArpEditor) : nullptr))
    ed->setStrip(kArpEditorStripH, kArpEditorReserve);
}

void LayoutCard(const Placer& p, int slot, const IRECT& r) {
  // Slots with a display or a special arrangement are named here. The others go to LayoutSimple,
  // which draws on simpleKnobs and simpleDrops.
  switch (slot) {
  case 0: LayoutEqualizer(p, r); break;
  case 1: LayoutDistortion(p, r); break;
  case 2: LayoutCompressor(p, r); break;
  case 3: LayoutClassic(p, 3, r, p.First<VXChorusMini>()); break;
  case 4: LayoutClassic(p, 4, r, p.First<VXDelayMini>()); break;
  case 5: LayoutReverb(p, r); break;
  case 7: LayoutClassic(p, 7, r, p.First<VXFlangerMini>()); break;
  case 8: LayoutPhaser(p, r); break;
  case 10: LayoutClassic(p, 10, r, p.First<VXBitcrushPreview>()); break;
  case 11: LayoutClassic(p, 11, r, p.First<VXRingModPreview>()); break;
  case 12: LayoutClassic(p, 12, r, p.First<VXGranularDisplay>()); break;
  default: LayoutSimple(p, slot, r); break;
  }
}

} // namespace

// ---- card lists ------------------------------------------------------------------------------------------

const CardLayout& classicLayout(int slot) {
  // Each entry holds the knob rows first and then the drop-down row, as parameter indices from
  // left to right. The tables are static, so the returned reference stays valid after the call.
  static const CardLayout kNone;
  static const CardLayout kReverb{{{13, 184, 1291, 185, 186, 187, 246, 464, 450, 1292, 656, 657},
                                   {658, 659, 660, 661, 662, 663, 457, 1124, 466, 1125, 467, 479}},
                                  {352, 447, 655, 664, 1126}};
  static const CardLayout kDelay{{{14, 188, 189, 190, 351, 449}, {684, 685, 686, 687, 265, 477, 478}},
                                 {191, 192, 241, 350, 688, 448, 266}};
  static const CardLayout kChorus{{{103, 101, 102, 1127, 1123, 195, 196, 442}, {443, 706, 708, 709, 710, 711, 1283}},
                                  {353, 451, 707, 263}};
  static const CardLayout kFlanger{{{107, 104, 105, 106, 1128, 445, 1282}}, {356, 444, 264, 1290}};
  static const CardLayout kPhaser{{{111, 108, 109, 110, 1281, 446, 456, 703, 704, 705, 728, 729}}, {197, 357, 701, 702}};
  static const CardLayout kCrush{{{249, 247, 248, 689, 690, 691}, {693, 694, 695, 725, 727}}, {358, 692, 724, 726}};
  static const CardLayout kRing{{{251, 250, 698, 699, 700, 730, 731}}, {355, 696, 697}};
  static const CardLayout kGranular{{{234, 228, 229, 230, 231, 232, 233, 714}, {715, 716, 717, 719, 732, 733, 1117, 713}},
                                    {235, 712, 718, 237}};
  switch (slot) {
  case 3: return kChorus;
  case 4: return kDelay;
  case 5: return kReverb;
  case 7: return kFlanger;
  case 8: return kPhaser;
  case 10: return kCrush;
  case 11: return kRing;
  case 12: return kGranular;
  default: return kNone;
  }
}

// The list order is the order on the card, and its length sets the cell width. A card without an
// entry gets an empty list, which LayoutSimple accepts.
const std::vector<int>& simpleKnobs(int card) {
  static const std::vector<int> kNone;
  static const std::vector<int> kTransient{1129, 1130, 1131, 1132, 1133};
  static const std::vector<int> kWah{1135, 1136, 1137, 1138, 1139, 1140};
  static const std::vector<int> kGate{1144, 1145, 1146, 1147, 1148, 1149, 1150};
  static const std::vector<int> kFilter{1204, 1206, 1207, 1208};
  static const std::vector<int> kTremolo{1398, 1399, 1401, 1403, 1434};
  static const std::vector<int> kMaster{459, 460, 461, 462, 472, 473, 474, 476, 475, 2};
  switch (card) {
  case 9: return kTremolo;
  case 15: return kTransient;
  case 16: return kWah;
  case 17: return kGate;
  case 18: return kFilter;
  case kMasterCard: return kMaster;
  default: return kNone;
  }
}

// An empty result makes LayoutSimple give the drop-down row's height back to the knobs. The master
// card takes this path.
const std::vector<int>& simpleDrops(int card) {
  static const std::vector<int> kNone;
  static const std::vector<int> kTransient{1134};
  static const std::vector<int> kWah{1141, 1142, 1143};
  static const std::vector<int> kGate{1151};
  static const std::vector<int> kFilter{1205};
  static const std::vector<int> kTremolo{1402, 1400, 1404};
  switch (card) {
  case 9: return kTremolo;
  case 15: return kTransient;
  case 16: return kWah;
  case 17: return kGate;
  case 18: return kFilter;
  default: return kNone;
  }
}

// ---- page ------------------------------------------------------------------------------------------------

bool cardShown(const iplug::IEditorDelegate& dlg, int slot) {
  // The master route is enough by itself. Otherwise one active source shows the card; source
  // entries of 0 or below are unused places and are skipped.
  if (ParamOn(dlg, masterRouteOf(slot))) return true;
  const VXFxBindSlotDef* def = bindDefOf(slot);
  if (!def) return false;
  for (int p : def->src)
    if (p > 0 && ParamOn(dlg, p)) return true;
  return false;
}

bool slotOnNow(const iplug::IEditorDelegate& dlg, int slot) {
  // A slot without its own switch returns before kParamFxAllOn is read, so that switch does not
  // affect it.
  const int own = onParamOf(slot);
  if (own < 0) return true;
  return dlg.GetParam(kParamFxAllOn)->Value() >= 0.5 && dlg.GetParam(own)->Value() >= 0.5;
}

// Searches in child order, so the earliest built control wins if several share a parameter.
// Negative indices are turned away first, because controls without a parameter carry one too and
// would match.
IControl* byParam(IContainerBase* page, int param) {
  if (!page || param < 0) return nullptr;
  for (int i = 0; i < page->NChildren(); ++i)
    if (IControl* c = page->GetChild(i); c && c->GetParamIdx() == param) return c;
  return nullptr;
}

// Both callbacks live as long as the rack, and the first holds `plug` by reference, so the plug-in
// object must outlive the rack.
VXFXRack* makeFxPage(Corvalith& plug) {
  return new VXFXRack([&plug](IVTabPage* page, const IRECT&) {
    if (auto* rack = dynamic_cast<VXFXRack*>(page)) buildFxPage(plug, *rack);
  }, [](IContainerBase* page, const IRECT& r) { relayoutFxPage(page, r); });
}

void buildFxPage(Corvalith& plug, VXFXRack& rack) {
  if (!rack.GetUI()) return;
  Builder b{plug, rack};
  Corvalith* instrument = &plug;
  // Stored as a function, so the rack gets the current state at each call and not the state at
  // build time.
  rack.irLoaded = [instrument] { return vxface::irInstalled(*instrument); };
  // The order of these calls fixes the child indices, and the relayout depends on it:
  // Placer::First counts controls of one type in this order, and the loop below compares indices
  // with card 1's panel.
  buildCompressor(b);
  buildDistortion(b);
  buildEqualizer(b);
  buildTimeCards(b);
  buildModulationCards(b);
  buildLofiAndGranular(b);
  buildSimpleCards(b);
  buildMaster(b);
  buildHiddenBlocks(b);
  buildOnsetSliders(b);
  // The wheel over a card or one of its knobs scrolls the page.
  VXFXRack* page = &rack;
  // A positive wheel delta moves the page up. ScrollTo clamps the result, so no limit is needed
  // here.
  const auto wheel = [page](float d) { page->ScrollTo(page->scroll - VXFXRack::kButtonStep * d); };
  // A VXGRMeter lets the mouse through only if its index is below that of card 1's panel, meaning
  // it was built before the distortion card. Later ones keep their mouse handling.
  for (int i = 0; i < rack.NChildren(); ++i) {
    IControl* c = rack.GetChild(i);
    if (auto* panel = dynamic_cast<VXPanel*>(c)) panel->onWheel = wheel;
    if (auto* knob = dynamic_cast<VXGLKnob3DShader*>(c)) knob->onWheel = wheel;
    // Displays let clicks and the wheel through to the card behind them.
    if (dynamic_cast<VXFxMini*>(c) || dynamic_cast<VXDistCurveDisplay*>(c) || dynamic_cast<VXDistFilterDisplay*>(c) ||
        dynamic_cast<VXDistSpectrumDisplay*>(c) || dynamic_cast<VXGRMeter3Band*>(c) || dynamic_cast<VXCompSpectrumDisplay*>(c) ||
        (dynamic_cast<VXGRMeter*>(c) && i < rack.refs.cards[1].panel))
      c->SetIgnoreMouse(true);
  }
  // Built after the loop so that the header's controls get neither the wheel callback nor the
  // mouse setting.
  buildHeader(b);
}

void relayoutFxPage(IContainerBase* container, const IRECT& r) {
  auto* rack = dynamic_cast<VXFXRack*>(container);
  if (!rack || !rack->GetDelegate()) return;
  const iplug::IEditorDelegate& dlg = *rack->GetDelegate();
  Placer p{*rack, rack->GetUI()};
  const float W = r.W();
  const bool railShown = !vxprefs::hideRoutingRail();
  // The rail takes 13.5% of the width but at least 180 px: a 1200 px page gives 180, a 2000 px
  // page 270.
  const float railW = std::max(180.0f, 0.135f * W);
  IControl* rail = p.First<VXRoutingRail>();
  if (rail) {
    Direct(rail, railShown ? IRECT(r.R - 6 - railW, r.T + 6, r.R - 6, r.B - 6) : kFar);
    // The rail also follows the rack's own hidden state, since a relayout of a hidden page would
    // otherwise make it appear.
    rail->Hide(!railShown || rack->IsHidden());
  }
  // The 28 px on the right hold the scroll bar. For a page from 0 to 1200 with the rail shown, v
  // ends at 986, the bar covers 990 to 1014 and the rail starts at 1014.
  const IRECT v(r.L + 6, r.T + 6, r.R - 28 - (railShown ? railW + 6 : 0.0f), r.B - 6);
  if (IControl* frames = p.First<VXPanelFrames>()) Direct(frames, r);
  rack->headerInset = kHeaderInset;
  float y = v.T + kHeaderInset;
  int count = 0;
  const bool arpShown = std::any_of(std::begin(kArpRoutes), std::end(kArpRoutes), [&](int q) { return ParamOn(dlg, q); });
  const IRECT arpSection = arpShown ? IRECT(v.L, y, v.R, y + kArpSectionHeight) : kOffCard;
  // Laid out even when no arpeggiator route is on. Without new homes off the page, the controls
  // would keep those of the last time the section was shown.
  LayoutArp(p, arpSection);
  if (arpShown) {
    y += kArpSectionHeight + kCardGap;
    count = 1;
  }
  // Marks the slots already handled, so one that appears twice in the order is laid out only the
  // first time and cannot take up space again.
  std::array<bool, kNumSlots> placed{};
  std::array<int, kNumSlots> order{};
  if (const Corvalith* plug = vxapp::instrumentFor(rack)) {
    // The engine's order must have no more than kNumSlots entries to fit. Without an instrument
    // the slots are stacked by number.
    const auto o = vxapp::FxView(*plug).order();
    std::copy(o.begin(), o.end(), order.begin());
  } else {
    for (int i = 0; i < kNumSlots; ++i) order[static_cast<std::size_t>(i)] = i;
  }
  for (int slot : order) {
    if (slot < 0 || slot >= kNumSlots || cardHeight(slot) <= 0.0f || placed[static_cast<std::size_t>(slot)]) continue;
    placed[static_cast<std::size_t>(slot)] = true;
    if (cardShown(dlg, slot)) {
      const float h = cardHeight(slot);
      LayoutCard(p, slot, IRECT(v.L, y, v.R, y + h));
      y += h + kCardGap;
      ++count;
    } else {
      // Takes up no height: y and count stay as they are, so the next shown card closes the gap.
      LayoutCard(p, slot, kOffCard);
    }
  }
  // The master card sits at the bottom of the view when the cards above are few, and follows the
  // last card otherwise. With v.B = 794 it starts at 690 for y = 500, but at 900 for y = 900.
  const float masterT = std::max(v.B - kMasterHeight, y);
  LayoutSimple(p, kMasterCard, IRECT(v.L, masterT, v.R, masterT + kMasterHeight));
  // The redraw is requested only where the diameter differs, so repeated relayouts do not render
  // every knob again.
  for (int i = 0; i < rack->NChildren(); ++i)
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(rack->GetChild(i)); k && k->bodyDiameter != kKnobBody) {
      k->bodyDiameter = kKnobBody;
      k->rerender = true;
    }
  // Comes after the card layouts because the last registered home counts. The empty rectangle
  // makes ApplyScroll hide these children wherever a card had put them.
  for (int i : rack->refs.parked) p.Child(i, IRECT());
  const float content = std::max(v.H(), masterT + kMasterHeight - v.T);
  applyRingModDim(rack);
  applyDistDim(rack);
  applyCompDim(rack);
  // The host's rate, as the idle pass has it: a relayout between two idle
  // ticks must not flash the downsampling controls dim at 96 kHz.
  const Corvalith* host = vxapp::instrumentFor(rack);
  // The rate falls back to 48000 when no instrument belongs to the rack.
  applyCrushDim(rack, host ? host->GetSampleRate() : 48000.0);
  applyChorusDim(rack);
  applyFreezeHoldDim(rack);
  applySyncRateDim(rack);
  // The header: chain strip and the action row, not scrolled.
  IGraphics* g = rack->GetUI();
  const auto tagged = [g, rack](int tag) {
    IControl* c = g ? g->GetControlWithTag(tag) : nullptr;
    return c && c->GetParent() == rack ? c : nullptr;
  };
  Direct(tagged(kTagChainStrip), IRECT(v.L, v.T, v.R, v.T + kHeaderHeight));
  const float rowT = v.T + 50, rowB = v.T + 72;
  // The three buttons start at 8, 110 and 212 px from the left edge, and the arpeggiator button
  // covers 314 to 374.
  float x = v.L + 8;
  for (int tag : {kTagSaveFx, kTagLoadFx, kTagAddFx}) {
    Direct(tagged(tag), IRECT(x, rowT, x + 94, rowB));
    x += 94 + 8;
  }
  Direct(tagged(kTagArpButton), IRECT(x, rowT, x + 60, rowB));
  const float arpR = x + 60;
  Direct(tagged(kTagAllFx), IRECT(v.R - 4 - 96, rowT, v.R - 4, rowB));
  // The fader starts 500 px from the right edge but keeps 24 px clear of the arpeggiator button.
  // Below 140 px of length both fader and peak meter leave the page; that happens when the view is
  // narrower than 808 px.
  const float faderL = std::max(arpR + 24, v.R - 500), faderR = v.R - 270;
  const bool roomy = faderR - faderL >= 140.0f;
  Direct(p.First<VXLevelFader>(), roomy ? IRECT(faderL, rowT, faderR, rowB) : kOffCard);
  Direct(p.First<VXHPeakMeter>(), roomy ? IRECT(v.R - 260, rowT, v.R - 110, rowB) : kOffCard);
  if (IControl* empty = tagged(kTagEmptyState)) {
    // The message shows only if neither the arpeggiator section nor a card was placed. The master
    // card does not count.
    Direct(empty, count == 0 ? IRECT(v.L, v.T + 90, v.R, v.T + 260) : kOffCard);
    empty->Hide(count != 0 || rack->IsHidden());
  }
  // ApplyScroll reads these fields, so they are set first. The old offset is clamped because the
  // content may have become shorter, which would leave the page scrolled past its end.
  rack->viewport = v;
  rack->contentHeight = content;
  rack->maxScroll = std::max(0.0f, content - v.H());
  rack->scroll = std::clamp(rack->scroll, 0.0f, rack->maxScroll);
  rack->ApplyScroll();
  // Has to follow ApplyScroll, which shows each registered child in view and would bring the
  // parked arpeggiator controls back.
  applyArpEngineTab(rack);
}

} // namespace vxfx

namespace vxlayout {

VXFXRack* fxRack(IGraphics& g) {
  static VXFound<VXFXRack*> found;
  // The search returns the first rack in the window's control list, or null while there is none;
  // callers have to test for that.
  return found.get(g, [&g]() -> VXFXRack* {
    for (int i = 0; i < g.NControls(); ++i)
      if (auto* rack = dynamic_cast<VXFXRack*>(g.GetControl(i))) return rack;
    return nullptr;
  });
}

void applyFxRackRelayout(IGraphics& g) {
  // A rack without children has not been built and one without width has no place yet, so both are
  // left alone.
  VXFXRack* rack = fxRack(g);
  if (rack && rack->NChildren() > 0 && rack->GetRECT().W() > 0) vxfx::relayoutFxPage(rack, rack->GetRECT());
}

void applyFxDimAll(IGraphics& g, double sampleRate) {
  VXFXRack* rack = fxRack(g);
  if (!rack || rack->NChildren() == 0) return;
  vxfx::applyDistDim(rack);
  vxfx::applyCompDim(rack);
  vxfx::applyChorusDim(rack);
  vxfx::applyRingModDim(rack);
  vxfx::applyFreezeHoldDim(rack);
  ::applySyncRateDim(rack);
  vxfx::applyCrushDim(rack, sampleRate);
  applyEqBandDim(g);
}

void fxIdle(IGraphics& g, std::uint64_t& layoutKey, double sampleRate) {
  VXFXRack* rack = fxRack(g);
  if (!rack || rack->NChildren() == 0 || !rack->GetDelegate()) return;
  const iplug::IEditorDelegate& dlg = *rack->GetDelegate();
  // Folds the routes and the effect order into one number. Each step depends on the result so far,
  // so two effects trading places change the key even though the same values go in.
  std::uint64_t key = 1469598103934665603ull;
  const auto mix = [&key](std::uint64_t v) { key = (key ^ v) * 1099511628211ull; };
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    for (int p : d.src)
      if (p > 0) mix(dlg.GetParam(p)->Value() > 0.5 ? 1 : 2);
  for (int slot = 0; slot < vxfx::kNumSlots; ++slot)
    if (const int m = vxfx::masterRouteOf(slot); m >= 0) mix(dlg.GetParam(m)->Value() > 0.5 ? 3 : 4);
  // The offset of 16 keeps slot numbers apart from the values 1 to 4 used for the switches.
  if (const Corvalith* plug = vxapp::instrumentFor(rack))
    for (int id : vxapp::FxView(*plug).order()) mix(static_cast<std::uint64_t>(id) + 16);
  // The caller owns the key and passes it in again on the next tick, so the costly relayout runs
  // only after a change.
  if (key != layoutKey) {
    layoutKey = key;
    applyFxRackRelayout(g);
  }
  // A request to scroll is served once, after the relayout, so that it uses the card's new home.
  // It is cleared even if no control has the tag, or it would be tried on each tick.
  if (rack->scrollToTag >= 0) {
    if (const IControl* c = g.GetControlWithTag(rack->scrollToTag)) rack->ScrollToChild(c, -1.0f);
    rack->scrollToTag = -1;
  }
  applyFxDimAll(g, sampleRate);
}

} // namespace vxlayout
