/*
 * Implements the smaller controls of the sampler page: the orchestra seating, the articulation
 * cards, the instrument list, the name label with its program menu, the page tabs, the player
 * buttons and a floating panel of knobs. They share one pattern: a click is tested against the
 * control's own geometry and sent as a parameter value or through a callback, and hover changes
 * ask for a redraw. State that changes elsewhere is picked up by polling in IsDirty, which for
 * some controls also refreshes lists, drives playback or rebinds knobs. Drawing and hit testing
 * use matching geometry, so the two have to change together.
 */
#include "ui/sampler/SamplerWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";

// Rounds instead of truncating, so a stored 2.9999 reads as 3. A control without a parameter reads
// as 0, which is also a valid choice.
int ParamInt(const IControl& c) {
  const iplug::IParam* p = c.GetParam();
  return p ? static_cast<int>(std::lround(p->Value())) : 0;
}

} // namespace

// ---- orchestra seating --------------------------------------------------------------------------------

VXOrchestraSeating::VXOrchestraSeating(const IRECT& r, int paramIdx)
    : IControl(r, paramIdx), host_(std::make_unique<vxzones::HostCache>()) {
  SetTooltip("Click an orchestra section to load its samples.");
}

// Defined here, where vxzones::HostCache is a complete type, because destroying the owning pointer
// needs its full definition.
VXOrchestraSeating::~VXOrchestraSeating() = default;

// Places the centre of the half circle at the bottom middle and works out how many pixels a radius
// of 1 takes. For a control of 400 by 200 that is min(186, 192) / 1.18, about 157.6. The outer
// ring then ends 6 pixels below the top edge.
void VXOrchestraSeating::Geometry(float& cx, float& cy, float& unit) const {
  const IRECT& r = GetRECT();
  cx = r.MW();
  cy = r.B - 8.0f;
  // The outer ring (radii 1.00 to 1.18) just fits.
  unit = std::min(r.H() - 14.0f, r.W() * 0.48f) / 1.18f;
}

// Turns the point into a distance and an angle around the centre, with 0 degrees to the right and
// 90 straight up, and returns the id of the first section containing both, or -1. Section edges
// are inclusive, so on a shared edge the earlier section wins.
int VXOrchestraSeating::hitTest_(float x, float y) const {
  float cx = 0.0f, cy = 0.0f, unit = 0.0f;
  Geometry(cx, cy, unit);
  const float dx = x - cx, dy = cy - y, distance = std::sqrt(dx * dx + dy * dy);
  // Within one pixel of the centre the angle means nothing.
  if (distance < 1.0f) return -1;
  float angle = std::atan2(dy, dx) * 180.0f / 3.14159265f;
  // atan2 gives -180 to 180; the sections are compared on a scale from 0 to 360.
  if (angle < 0.0f) angle += 360.0f;
  for (const vxnode::OrchestraSection& s : vxnode::defaultSeating()) {
    if (!(s.startAngle < s.endAngle) || !(s.innerRadius < s.outerRadius)) continue;
    // The outer radius gets the same cap as in drawSlice_, so the clickable area ends where the
    // drawn slice ends.
    if (s.innerRadius * unit <= distance && distance <= std::min(s.outerRadius, kMaxRadius) * unit && s.startAngle <= angle &&
        angle <= s.endAngle)
      return s.id;
  }
  return -1;
}

void VXOrchestraSeating::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const int s = hitTest_(x, y);
  if (s < 0) return;
  vxsview::Host* h = host_->of(*this);
  // The masks have 32 bits, so higher section ids cannot be toggled. With Shift or Alt held this
  // path leaves the parameter alone; if both are held, Shift decides. When no host is found, the
  // click falls through and selects the section as a plain click would.
  if (s < 32 && (mod.S || mod.A) && h) {
    // Solo and mute live in the sampler's masks; a busy sampler takes the click on a later try.
    if (!h->toggleSlotMask(s, mod.S)) vxsmplink::showHint(vxsmplink::view(GetUI()), "The sampler is busy - try again");
    SetDirty(false);
    return;
  }
  vxSendPlain(*this, GetParamIdx(), s);
  SetDirty(false);
}

void VXOrchestraSeating::OnMouseOver(float x, float y, const IMouseMod&) {
  const int s = hitTest_(x, y);
  if (s == hovered) return;
  hovered = s;
  SetDirty(false);
}

void VXOrchestraSeating::OnMouseOut() {
  if (hovered < 0) return;
  hovered = -1;
  SetDirty(false);
}

// Mixes the section's base colour with its state. The include mask outranks everything and gives a
// fixed yellow; otherwise selected comes before unavailable, and unavailable before hover. The
// section number is used as an index into the seating, so it must be a valid position there.
IColor VXOrchestraSeating::SliceColour(int section, bool selected, bool hover) {
  const vxnode::OrchestraSection& s = vxnode::defaultSeating()[static_cast<std::size_t>(section)];
  int c[3] = {s.r, s.g, s.b};
  int alpha = 255;
  if (selected) {
    // Capping before adding keeps the channel within 255: 200 becomes 165 + 90 = 255, and 100
    // becomes 190. The hover case below works the same way with 205 and 50.
    for (int& v : c) v = std::min(v, 165) + 90;
  } else if (!Available(section)) {
    for (int& v : c) v = v / 4;
  } else if (hover) {
    for (int& v : c) v = std::min(v, 205) + 50;
  }
  std::uint32_t include = 0, exclude = 0;
  if (vxsview::Host* h = section < 32 ? host_->of(*this) : nullptr) h->slotMasks(include, exclude);
  // Shifting a 32-bit value by 32 or more is undefined, so such sections get an empty bit and
  // count as neither included nor excluded.
  const std::uint32_t bit = section < 32 ? 1u << section : 0u;
  if (include & bit) return IColor(255, 255, 220, 80);
  if (exclude & bit) {
    // Applied on top of the colour chosen above: an unavailable section with a channel of 200 goes
    // to 50 and then to 10.
    for (int& v : c) v = v / 5;
    alpha = 180;
  }
  return IColor(alpha, c[0], c[1], c[2]);
}

// Builds the ring segment as one closed polygon: along the outer arc from start to end, then back
// along the inner arc from end to start. Walking both arcs in the same direction would make the
// outline cross itself.
void VXOrchestraSeating::drawSlice_(IGraphics& g, int section, float cx, float cy, float unit, bool selected, bool hover) {
  const vxnode::OrchestraSection& s = vxnode::defaultSeating()[static_cast<std::size_t>(section)];
  constexpr float kRad = 3.14159265f / 180.0f;
  const float outer = std::min(s.outerRadius, kMaxRadius) * unit, inner = s.innerRadius * unit;
  const auto at = [&](float radius, float degrees, float& x, float& y) {
    x = cx + radius * std::cos(degrees * kRad);
    // Minus, because screen y grows downwards while the angles count upwards from the right.
    y = cy - radius * std::sin(degrees * kRad);
  };
  float x = 0.0f, y = 0.0f;
  g.PathClear();
  for (int i = 0; i <= kArcSteps; ++i) {
    at(outer, s.startAngle + (s.endAngle - s.startAngle) * static_cast<float>(i) / kArcSteps, x, y);
    if (i == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  for (int i = 0; i <= kArcSteps; ++i) {
    at(inner, s.endAngle + (s.startAngle - s.endAngle) * static_cast<float>(i) / kArcSteps, x, y);
    g.PathLineTo(x, y);
  }
  g.PathClose();
  g.PathFill(SliceColour(section, selected, hover));
  const IColor edge = selected ? IColor(255, 255, 255, 230) : IColor(255, 20, 25, 35);
  // Strokes just the two straight sides. They are drawn after the fill, so a neighbour drawn later
  // can cover part of them.
  for (float a : {s.startAngle, s.endAngle}) {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    at(inner, a, x0, y0);
    at(outer, a, x1, y1);
    g.DrawLine(edge, x0, y0, x1, y1, nullptr, selected ? 2.0f : 1.0f);
  }
}

void VXOrchestraSeating::drawHoverCard_(IGraphics& g, const IRECT& r, int section) {
  const vxnode::OrchestraSection& s = vxnode::defaultSeating()[static_cast<std::size_t>(section)];
  const float x0 = r.L + (r.W() - 140.0f) / 2.0f;
  const IRECT card(x0, r.T + 4.0f, x0 + 140.0f, r.T + 28.0f);
  g.FillRoundRect(IColor(110, 30, 34, 44), card, 4.0f);
  g.DrawRoundRect(IColor(140, 100, 110, 140), card, 4.0f, nullptr, 1.0f);
  g.DrawText(IText(10.0f, IColor(220, 250, 250, 255), "Roboto-Bold", EAlign::Center, EVAlign::Middle), s.label,
             IRECT(x0, r.T + 5.0f, x0 + 140.0f, r.T + 16.0f));
  // Guards the index into the family names; a section with a higher family number shows its label
  // alone.
  if (s.family < 6)
    g.DrawText(IText(8.0f, IColor(180, 200, 210, 230), kFont, EAlign::Center, EVAlign::Middle),
               vxnode::kSeatingFamilies[s.family], IRECT(x0, r.T + 16.0f, x0 + 140.0f, r.T + 27.0f));
}

// Paints from back to front: background, slices, the hub with its title, then the hover card,
// which has to come last to lie on top of the slices.
void VXOrchestraSeating::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  g.FillRect(IColor(255, 12, 14, 20), r);
  g.DrawRect(IColor(255, 55, 60, 80), r, nullptr, 1.0f);
  float cx = 0.0f, cy = 0.0f, unit = 0.0f;
  Geometry(cx, cy, unit);
  const iplug::IParam* p = GetParam();
  const int top = p ? static_cast<int>(p->GetMax()) : 0;
  // Turns the normalized value back into a section number, which assumes a range that starts at 0:
  // with a maximum of 20, a normalized 0.5 selects 10. The clamp keeps rounding inside the range.
  const int selected = p ? std::clamp(static_cast<int>(std::lround(p->GetNormalized() * top)), 0, top) : 0;
  for (const vxnode::OrchestraSection& s : vxnode::defaultSeating())
    if (s.startAngle < s.endAngle && s.innerRadius < s.outerRadius)
      drawSlice_(g, s.id, cx, cy, unit, s.id == selected, s.id == hovered);
  g.FillCircle(IColor(255, 20, 22, 30), cx, cy, 0.2f * unit);
  g.DrawCircle(IColor(255, 80, 90, 110), cx, cy, 0.2f * unit, nullptr, 1.0f);
  g.DrawText(IText(11.0f, IColor(255, 200, 200, 230), "Roboto-Bold", EAlign::Center, EVAlign::Middle), "ORCHESTRA",
             IRECT(cx - 60.0f, cy - 8.0f, cx + 60.0f, cy + 4.0f));
  if (hovered >= 0 && hovered < kSections) drawHoverCard_(g, r, hovered);
}

// ---- articulation cards -------------------------------------------------------------------------------

VXArticulationCard::VXArticulationCard(const IRECT& r, int paramIdx, int art, GlyphKind kind, const char* text)
    : IControl(r, paramIdx), articulation(art), glyph(kind), caption(text ? text : "") {}

bool VXArticulationCard::Chosen() const { return ParamInt(*this) == articulation; }

// Packs what the card shows into one number: bit 0 chosen, bit 1 available, and the low byte of
// the section above them. A chosen, available card for section 5 gives 1 + 2 + 20 = 23. Without a
// section callback the section counts as 0.
int VXArticulationCard::State_() const {
  const int section = currentSection ? currentSection() : 0;
  return (Chosen() ? 1 : 0) | (Available() ? 2 : 0) | ((section & 0xff) << 2);
}

// Compares against the state of the last draw. The stored state is updated in Draw and not here,
// so the card keeps asking until it has really been painted.
bool VXArticulationCard::IsDirty() {
  // The section or its articulations change without touching this card's parameter.
  if (State_() != cachedState) SetDirty(false);
  return IControl::IsDirty();
}

// Fits the caption to the card's width within 7 to 11: a card 60 wide gets 56 / 5.94, about 9.4,
// and the upper limit is reached at a width of roughly 69.
float VXArticulationCard::CaptionSize(float width) { return std::clamp((width - 4.0f) / 5.94f, 7.0f, 11.0f); }

namespace {
// A card's colour dimmed while its articulation is missing: the channels scaled, alpha kept.
IColor Dimmed(const IColor& c, bool dim, float f) {
  if (!dim) return c;
  const auto ch = [f](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * f)); };
  return IColor(c.A, ch(c.R), ch(c.G), ch(c.B));
}
} // namespace

void VXArticulationCard::Draw(IGraphics& g) {
  // Taken before the size check, so a card without area still counts as up to date and does not
  // ask for redraws without end.
  cachedState = State_();
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  const bool dim = !Available(), chosen = Chosen();
  // The colours of a chosen card. They bypass the skin, whereas the idle colours below go through
  // it.
  IColor fill(255, 30, 50, 38), border(255, 90, 230, 130), ink(255, 220, 250, 230), text(255, 255, 255, 255);
  if (!chosen) {
    IColor idle(255, 22, 24, 30);
    if (vxtint::st.color >= 0)
      idle = vxtint::map(idle);
    else if (VXD::blackNeutral)
      idle = IColor(255, 24, 24, 24);
    fill = vxskin::through("button", idle);
    border = vxskin::through("frame", hovered ? IColor(255, 120, 130, 150) : IColor(255, 55, 60, 78));
    ink = vxskin::through("text", IColor(255, 130, 140, 160));
    text = vxskin::through("text", IColor(255, 170, 175, 190));
  }
  // Dimming comes after the choice of colours, so a chosen card whose articulation is unavailable
  // is darkened too. The fill keeps more of its brightness than the border, glyph and text.
  fill = Dimmed(fill, dim, 0.6f);
  border = Dimmed(border, dim, 0.45f);
  ink = Dimmed(ink, dim, 0.45f);
  text = Dimmed(text, dim, 0.45f);
  g.FillRoundRect(fill, r, 6.0f);
  g.DrawRoundRect(border, r, 6.0f, nullptr, chosen ? 1.8f : 1.0f);
  const float split = r.T + 0.65f * r.H();
  drawGlyph_(g, IRECT(r.L, r.T, r.R, split), ink);
  g.DrawText(IText(CaptionSize(r.W()), text, "Roboto-Bold", EAlign::Center, EVAlign::Middle), caption.c_str(),
             IRECT(r.L, split, r.R, r.B));
  if (dim)
    g.DrawText(IText(9.0f, IColor(255, 180, 120, 120), "Roboto-Bold", EAlign::Center, EVAlign::Middle), "N/A",
               IRECT(r.R - 28.0f, r.T + 2.0f, r.R - 2.0f, r.T + 14.0f));
}

// Draws the symbol around the centre of the given area. The staff lines scale with the width,
// while the note shapes have fixed sizes in pixels and do not shrink with the card.
void VXArticulationCard::drawGlyph_(IGraphics& g, const IRECT& r, const IColor& ink) const {
  const float cx = r.MW(), cy = r.MH(), w = r.W();
  for (float y : {cy - 5.0f, cy, cy + 5.0f}) g.DrawLine(ink.WithAlpha(160), cx - 0.35f * w, y, cx + 0.35f * w, y, nullptr, 0.5f);
  // Filled head and stem, shared by the short notes.
  const auto note = [&] {
    g.FillEllipse(ink, IRECT(cx - 4.5f, cy - 3.0f, cx + 4.5f, cy + 3.0f));
    g.DrawLine(ink, cx + 4.5f, cy, cx + 4.5f, cy - 14.0f, nullptr, 1.4f);
  };
  switch (glyph) {
  case kLong:
    g.DrawEllipse(ink, IRECT(cx - 5.5f, cy - 3.5f, cx + 5.5f, cy + 3.5f), nullptr, 1.6f);
    break;
  case kStaccato:
    note();
    g.DrawLine(ink, cx + 4.5f, cy - 14.0f, cx + 9.5f, cy - 10.0f, nullptr, 1.4f);
    g.FillCircle(ink, cx, cy + 7.5f, 1.5f);
    break;
  case kPizzicato:
    g.DrawText(IText(11.0f, ink, kFont, EAlign::Center, EVAlign::Middle), "pizz", IRECT(r.L, cy - 9.0f, r.R, cy + 9.0f));
    break;
  case kTremolo:
    note();
    for (float y : {cy - 3.0f, cy - 6.5f, cy - 10.0f}) g.DrawLine(ink, cx + 1.0f, y + 2.0f, cx + 8.0f, y - 1.5f, nullptr, 1.4f);
    break;
  case kAccent:
    note();
    g.DrawLine(ink, cx - 7.0f, cy - 14.0f, cx + 4.0f, cy - 11.0f, nullptr, 1.6f);
    g.DrawLine(ink, cx + 4.0f, cy - 11.0f, cx - 7.0f, cy - 8.0f, nullptr, 1.6f);
    break;
  }
}

void VXArticulationCard::OnMouseOver(float, float, const IMouseMod&) {
  // Mouse moves inside the card arrive repeatedly; returning early keeps them from causing a
  // redraw each time.
  if (hovered) return;
  hovered = true;
  SetDirty(false);
}

void VXArticulationCard::OnMouseOut() {
  if (!hovered) return;
  hovered = false;
  SetDirty(false);
}

void VXArticulationCard::OnMouseDown(float, float, const IMouseMod&) {
  // A card without its articulation swallows the click and leaves the parameter unchanged.
  if (!Available()) return;
  vxSendPlain(*this, GetParamIdx(), articulation);
  SetDirty(false);
}

// ---- orchestral instrument pads -----------------------------------------------------------------------

VXOrchestraPadGrid::VXOrchestraPadGrid(const IRECT& r, int paramIdx) : IControl(r, paramIdx) {}

// Installs the callbacks for the instrument names. The names are not read here: resetting the seen
// generation makes the next IsDirty call find a difference and fill the list.
void VXOrchestraPadGrid::SetSource(std::function<unsigned()> generation, std::function<void(std::vector<std::string>&)> names) {
  mGeneration = std::move(generation);
  mFill = std::move(names);
  mSeen = ~0u;
  SetDirty(false);
}

// Installs the callbacks for the program list. Labels and current program are read by
// refreshPrograms_ on the next IsDirty of the visible control.
void VXOrchestraPadGrid::SetPrograms(std::function<std::string(int)> label, std::function<int()> current,
                                     std::function<bool(int)> choose) {
  mProgramLabel = std::move(label);
  mProgramCurrent = std::move(current);
  mProgramChoose = std::move(choose);
  SetDirty(false);
}

int VXOrchestraPadGrid::shownCount_() const {
  return static_cast<int>(showsPrograms() ? mPrograms.size() : mNames.size());
}
// Maps a row on screen to an entry. Programs keep their own order, so row and entry agree; names
// are shown alphabetically, so mOrder translates. With names C, A, B the order is 1, 2, 0 and the
// top row stands for entry 1. The row must be in range, as nothing is checked here.
int VXOrchestraPadGrid::shownIndex_(int row) const { return showsPrograms() ? row : mOrder[static_cast<std::size_t>(row)]; }
const std::string& VXOrchestraPadGrid::shownName_(int index) const {
  return (showsPrograms() ? mPrograms : mNames)[static_cast<std::size_t>(index)];
}
int VXOrchestraPadGrid::shownSelected_() const { return showsPrograms() ? selectedProgram : selected; }

// The program list as the instrument holds it now; true when it or the
// playing program changed (a new list starts at the top).
bool VXOrchestraPadGrid::refreshPrograms_() {
  // Reads labels from number 0 until an empty one marks the end, overwriting just the entries that
  // differ. This runs on every poll of the visible control, so the label callback should be cheap.
  if (!mProgramLabel) return false;
  // Ends the loop even if the callback never returns an empty label.
  constexpr int kMaxPrograms = 65536;
  bool changed = false;
  int n = 0;
  for (; n < kMaxPrograms; ++n) {
    std::string label = mProgramLabel(n);
    if (label.empty()) break;
    if (n >= static_cast<int>(mPrograms.size())) {
      mPrograms.push_back(std::move(label));
      changed = true;
    } else if (mPrograms[static_cast<std::size_t>(n)] != label) {
      mPrograms[static_cast<std::size_t>(n)] = std::move(label);
      changed = true;
    }
  }
  // The new list is shorter: going from five labels to three leaves two old entries behind, which
  // are dropped here.
  if (n < static_cast<int>(mPrograms.size())) {
    mPrograms.resize(static_cast<std::size_t>(n));
    changed = true;
  }
  // Has to come before the comparison of the current program below, which sets the same flag. In
  // the other order, a mere change of program would send the list back to the top.
  if (changed) {
    scroll = 0.0f;
    hovered = -1;
  }
  const int current = mProgramCurrent ? mProgramCurrent() : -1;
  if (current != selectedProgram) {
    selectedProgram = current;
    changed = true;
  }
  return changed;
}

// Ignores numbers outside the list and the program already selected, so clicking the current row
// does not load it again.
void VXOrchestraPadGrid::chooseProgram_(int index) {
  if (index < 0 || index >= static_cast<int>(mPrograms.size()) || index == selectedProgram) return;
  if (mProgramChoose) mProgramChoose(index);
  // Shown at once; the poll takes the instrument's answer once the program has loaded.
  selectedProgram = index;
  const IRECT list = ListRect();
  // Scrolls by the least amount that brings the row fully into view: up to its top edge if it lies
  // above, down to its bottom edge if it lies below, and not at all if it is visible.
  const float top = kRowH * static_cast<float>(index), bottom = top + kRowH;
  if (top < scroll) scroll = top;
  else if (bottom > scroll + list.H()) scroll = std::min(bottom - list.H(), Excess());
  SetDirty(false);
}

bool VXOrchestraPadGrid::OnKeyDown(float, float, const IKeyPress& key) {
  if (!showsPrograms() || (key.VK != kVK_UP && key.VK != kVK_DOWN)) return false;
  // With nothing selected, Down starts before the first row and Up after the last one, so the
  // first key press lands on the first or last program.
  const int from = selectedProgram < 0 ? (key.VK == kVK_DOWN ? -1 : static_cast<int>(mPrograms.size())) : selectedProgram;
  // At either end the clamp yields the current program, which chooseProgram_ ignores; the key
  // still counts as handled, so it is not passed on.
  chooseProgram_(std::clamp(from + (key.VK == kVK_DOWN ? 1 : -1), 0, static_cast<int>(mPrograms.size()) - 1));
  return true;
}

// Orders names without regard to case, for ASCII letters alone. Bytes of 0x80 and above, as in
// UTF-8 accents, become negative as signed char and sort before plain letters. If one name is the
// beginning of the other, the shorter comes first; equal names give false both ways, as std::sort
// requires.
bool VXOrchestraPadGrid::ciLess_(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto lower = [](char c) { return static_cast<signed char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    const signed char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// The area for the rows: 22 pixels are kept free at the top for the title and 12 at the right for
// the scrollbar.
IRECT VXOrchestraPadGrid::ListRect() const {
  const IRECT& r = GetRECT();
  return IRECT(r.L + 4.0f, r.T + 22.0f, r.R - 12.0f, r.B - 4.0f);
}

// How far the list can scroll, in pixels. Zero means that all rows fit, and the scrolling code and
// the scrollbar both take it as a sign to do nothing.
float VXOrchestraPadGrid::Excess() const {
  const float view = ListRect().H(), total = kRowH * static_cast<float>(shownCount_());
  return std::max(total - view, 0.0f);
}

float VXOrchestraPadGrid::Thumb_() const {
  const float view = ListRect().H(), total = kRowH * static_cast<float>(shownCount_());
  // The thumb takes the share of the track that the view takes of the list, but at least 20 pixels
  // so it can be grabbed. A view of 200 over 1000 pixels of rows gives 40; over 4000 it would be
  // 10 and becomes 20.
  return std::max(view * view / std::max(total, 1.0f), 20.0f);
}

int VXOrchestraPadGrid::RowAt(float y) const {
  const int row = static_cast<int>((y - (GetRECT().T + 22.0f) + scroll) / kRowH);
  // The test on y is needed besides the one on the row: the conversion to int drops the fraction
  // towards zero, so a point just above the list would otherwise count as row 0. The x position is
  // not looked at; callers that care test ListRect first.
  return y >= GetRECT().T + 22.0f && row >= 0 && row < shownCount_() ? row : -1;
}

// Does the list's updating as well as answering whether to redraw. Programs are refreshed first
// and the answer is remembered, because the later branches may return before it is used.
bool VXOrchestraPadGrid::IsDirty() {
  if (IsHidden()) return false;
  const bool programsChanged = refreshPrograms_();
  if (mGeneration) {
    const unsigned gen = mGeneration();
    if (gen != mSeen) {
      mSeen = gen;
      // The list is cleared first, so a fill callback that appends starts from nothing, and a
      // source without that callback leaves it empty.
      mNames.clear();
      if (mFill) mFill(mNames);
      mOrder.resize(mNames.size());
      for (std::size_t i = 0; i < mOrder.size(); ++i) mOrder[i] = static_cast<int>(i);
      // Sorts positions and not the names themselves, since the position is the value sent to the
      // parameter. Names that differ just in case compare as equal and may land in either order.
      std::sort(mOrder.begin(), mOrder.end(), [this](int x, int y) {
        return ciLess_(mNames[static_cast<std::size_t>(x)], mNames[static_cast<std::size_t>(y)]);
      });
      scroll = 0.0f;
      hovered = -1;
      return true;
    }
  }
  // Follows changes made elsewhere, such as automation. After a refill above, this comparison
  // waits for the next call.
  if (GetParam() && ParamInt(*this) != selected) {
    selected = ParamInt(*this);
    return true;
  }
  return programsChanged || IControl::IsDirty();
}

void VXOrchestraPadGrid::ScrollTo_(float y) {
  const float excess = Excess();
  if (excess <= 0.0f) {
    scroll = 0.0f;
    return;
  }
  const float view = ListRect().H(), thumb = Thumb_();
  // Puts the middle of the thumb under the pointer. With a view of 200, a thumb of 40 and an
  // excess of 800, a point 100 pixels below the list's top gives 800 * (100 - 20) / 160 = 400. The
  // lower limit on the divisor avoids dividing by zero when the thumb fills the track.
  scroll = std::clamp(excess * ((y - thumb / 2.0f - (GetRECT().T + 22.0f)) / std::max(view - thumb, 1.0f)), 0.0f, excess);
}

void VXOrchestraPadGrid::OnMouseDown(float x, float y, const IMouseMod&) {
  const IRECT& r = GetRECT();
  // The rightmost 8 pixels belong to the scrollbar, and a press there does not reach the rows even
  // if there is nothing to scroll. The 4 pixels between this strip and the list do nothing.
  if (x >= r.R - 8.0f && x <= r.R) {
    if (Excess() > 0.0f) {
      scrollDrag = true;
      ScrollTo_(y);
      SetDirty(false);
    }
    return;
  }
  const IRECT list = ListRect();
  const int row = RowAt(y);
  if (!list.Contains(x, y) || row < 0) return;
  if (showsPrograms()) {
    chooseProgram_(row);
    return;
  }
  const int t = mOrder[static_cast<std::size_t>(row)];
  if (const iplug::IParam* p = GetParam()) {
    const double range = std::max(p->GetMax() - p->GetMin(), 1.0);
    // An entry beyond the parameter's range is refused instead of being clamped to another
    // instrument: with a range of 0 to 127, entry 200 does nothing.
    if (t > range) return;
    vxSendPlain(*this, GetParamIdx(), t);
  }
  // Set at once so that the row lights up without waiting for the poll, and also when no parameter
  // is bound.
  selected = t;
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseDrag(float, float y, float, float, const IMouseMod&) {
  // Drags count only after a press on the scrollbar; a drag that began on a row leaves the list
  // still.
  if (!scrollDrag) return;
  ScrollTo_(y);
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseUp(float, float, const IMouseMod&) { scrollDrag = false; }

void VXOrchestraPadGrid::OnMouseWheel(float, float y, const IMouseMod&, float d) {
  const float excess = Excess();
  if (excess <= 0.0f) return;
  scroll = std::clamp(scroll - 48.0f * d, 0.0f, excess);
  // The rows moved under a resting pointer, so the hovered row is worked out again.
  hovered = RowAt(y);
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = ListRect().Contains(x, y) ? RowAt(y) : -1;
  if (h == hovered) return;
  hovered = h;
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseOut() {
  if (hovered < 0) return;
  hovered = -1;
  SetDirty(false);
}

namespace {
IColor Lighter(const IColor& c, int r, int g, int b) {
  return IColor(c.A, std::min(c.R + r, 255), std::min(c.G + g, 255), std::min(c.B + b, 255));
}
} // namespace

// Paints one row if it touches the list area. Selection is compared by entry, hover and striping
// by row, because sorting can put an entry on any row. Rows cut by the edge are drawn in full and
// rely on the clip set in Draw.
void VXOrchestraPadGrid::drawRow_(IGraphics& g, int row, const IRECT& list) {
  const float t = list.T + kRowH * static_cast<float>(row) - scroll;
  const IRECT rr(list.L, t + 1.0f, list.R, t + 23.0f);
  if (rr.B < list.T || rr.T > list.B) return;
  const int index = shownIndex_(row);
  IColor ink = vxskin::through("text", IColor(255, 202, 208, 222));
  if (index == shownSelected_()) {
    g.FillRoundRect(IColor(255, 36, 86, 76), rr, 3.0f);
    g.FillRect(IColor(255, 120, 238, 205), IRECT(rr.L, rr.T, rr.L + 3.0f, rr.B));
    g.DrawRoundRect(IColor(255, 130, 240, 210), rr, 3.0f, nullptr, 1.2f);
    ink = IColor(255, 185, 255, 232);
  } else if (row == hovered) {
    g.FillRoundRect(VXD::surf(Lighter(VXStyle::cBrowseTitle, 4, 4, 10)), rr, 3.0f);
    g.DrawRoundRect(IColor(255, 150, 205, 255), rr, 3.0f, nullptr, 1.0f);
    ink = vxskin::through("text", IColor(255, 244, 248, 255));
  } else if (row % 2 == 1) {
    g.FillRoundRect(VXD::surf(Lighter(VXStyle::cBrowseCell, 4, 4, 6)), rr, 3.0f);
  } else {
    g.FillRoundRect(VXD::surf(Lighter(VXStyle::cBrowseSide, 1, 1, 1)), rr, 3.0f);
  }
  g.DrawText(IText(13.0f, ink, kFont, EAlign::Near, EVAlign::Middle), shownName_(index).c_str(),
             IRECT(rr.L + 12.0f, rr.T, rr.R - 6.0f, rr.B));
}

void VXOrchestraPadGrid::drawScrollbar_(IGraphics& g, const IRECT& list) {
  const float excess = Excess();
  if (excess <= 0.0f) return;
  const IRECT& r = GetRECT();
  const float view = list.H(), thumb = Thumb_();
  g.FillRoundRect(vxskin::through("frame", IColor(120, 40, 44, 56)), IRECT(r.R - 6.0f, list.T, r.R - 2.0f, list.B), 2.0f);
  // The reverse of the mapping in ScrollTo_: a scroll of 400 out of 800 puts a thumb of 40 in a
  // view of 200 at 80 pixels below the top, so its middle is at 100.
  const float y = list.T + (view - thumb) * (scroll / excess);
  g.FillRoundRect(vxskin::through("button", IColor(225, 120, 140, 180)), IRECT(r.R - 6.0f, y, r.R - 2.0f, y + thumb), 2.0f);
}

// The frame is painted first, then the title plate in the panel colour over its top edge, so the
// title appears to interrupt the border. With entries the method ends after the list; without any
// it goes on to the placeholder.
void VXOrchestraPadGrid::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  const IColor gold(235, 235, 200, 120);
  g.FillRoundRect(VXD::surf(VXStyle::cBrowseTitle), IRECT(r.L, r.T + 7.0f, r.R, r.B), 6.0f);
  g.DrawRoundRect(IColor(150, 235, 200, 120), IRECT(r.L, r.T + 7.0f, r.R, r.B).GetPadded(-2.0f), 5.0f, nullptr, 1.5f);
  const IText head(9.5f, gold, kFont, EAlign::Near, EVAlign::Middle);
  IRECT measured;
  const float headW = g.MeasureText(head, "INSTRUMENTS", measured);
  const IRECT plate(r.L + 12.0f, r.T + 2.0f, r.L + 30.0f + headW, r.T + 16.0f);
  g.FillRect(VXStyle::cPanel, plate);
  g.FillRoundRect(gold, IRECT(plate.L + 2.0f, r.T + 5.0f, plate.L + 5.0f, r.T + 13.0f), 1.5f);
  g.DrawText(head, "INSTRUMENTS", IRECT(plate.L + 10.0f, plate.T, plate.R, plate.B));
  const int n = shownCount_();
  if (const int chosen = shownSelected_(); chosen >= 0 && chosen < n) {
    const IText sel(11.0f, IColor(255, 120, 220, 255), "Roboto-Bold", EAlign::Near, EVAlign::Middle);
    const char* name = shownName_(chosen).c_str();
    const float w = g.MeasureTextWidth(sel, name);
    // Right aligned and as wide as the name needs, but kept 6 pixels clear of the title plate, so
    // a long name cannot cover the title.
    const IRECT box(std::max(r.R - 12.0f - (w + 14.0f), plate.R + 6.0f), r.T + 2.0f, r.R - 12.0f, r.T + 16.0f);
    g.FillRect(VXStyle::cPanel, box);
    g.DrawText(sel, name, IRECT(box.L + 7.0f, box.T, box.R, box.B));
  }
  const IRECT list = ListRect();
  if (n > 0) {
    g.PushClip(list);
    const int first = static_cast<int>(std::floor(scroll / kRowH));
    // Visits just the rows near the view, with one spare above and some below for partly visible
    // ones. If the first visible row is 5 and eight fit, rows 4 to 14 are offered, and drawRow_
    // drops those outside.
    const int from = std::max(first, 1) - 1;
    const int to = std::min(n - 1, std::max(first, 1) + static_cast<int>(std::floor(list.H() / kRowH)) + 1);
    for (int i = from; i <= to; ++i) drawRow_(g, i, list);
    g.PopClip();
    drawScrollbar_(g, list);
    return;
  }
  const float cx = r.MW(), y0 = (r.T + 20.0f) + ((r.B - 8.0f) - (r.T + 20.0f)) * 0.36f;
  const IRECT box(cx - 23.0f, y0 - 16.0f, cx + 23.0f, y0 + 16.0f), tab(box.L, box.T - 7.0f, box.L + 19.32f, box.T + 2.0f);
  for (const auto& [shape, radius] : {std::pair{tab, 3.0f}, std::pair{box, 4.0f}}) {
    g.FillRoundRect(IColor(22, 235, 200, 120), shape, radius);
    g.DrawRoundRect(IColor(70, 235, 200, 120), shape, radius, nullptr, 1.2f);
  }
  g.DrawText(IText(15.0f, IColor(70, 235, 200, 120), kFont, EAlign::Center, EVAlign::Middle), "\xE2\x99\xAA", box);
  g.DrawText(IText(12.0f, vxskin::through("text", IColor(225, 208, 214, 228)), kFont, EAlign::Center, EVAlign::Middle),
             "No instruments loaded", IRECT(r.L + 8.0f, y0 + 24.0f, r.R - 8.0f, y0 + 42.0f));
  g.DrawText(IText(10.0f, vxskin::through("text", IColor(165, 150, 158, 178)), kFont, EAlign::Center, EVAlign::Middle),
             "Scan a folder in the SFZ BROWSER below.", IRECT(r.L + 8.0f, y0 + 42.0f, r.R - 8.0f, y0 + 58.0f));
}

// ---- instrument name --------------------------------------------------------------------------------

VXSamplerNameLabel::VXSamplerNameLabel(const IRECT& r, const char* text, const IText& style)
    : ITextControl(r, text, style, DEFAULT_BGCOLOR) {
  // A plain text control ignores the mouse; this one needs clicks for its menu.
  mIgnoreMouse = false;
}

// Rebuilds the menu on each click, so it shows the programs as they are now. Item positions equal
// program numbers, which OnPopupMenuSelection relies on. The label callback must return an empty
// string after the last program, since that is what ends the loop.
void VXSamplerNameLabel::OnMouseDown(float x, float y, const IMouseMod&) {
  IGraphics* g = GetUI();
  if (!presetLabel || !g) return;
  menu.Clear();
  for (int i = 0;; ++i) {
    const std::string label = presetLabel(i);
    if (label.empty()) break;
    menu.AddItem(label.c_str());
  }
  // With one program or none there is nothing to choose, so no menu opens.
  if (menu.NItems() < 2) return;
  const int current = selectedPreset ? selectedPreset() : -1;
  menu.CheckItemAlone(current < menu.NItems() ? current : -1);
  g->CreatePopupMenu(*this, menu, x, y);
}

// Without a menu to offer, the label lets the mouse through to whatever lies beneath it.
bool VXSamplerNameLabel::IsHit(float x, float y) const { return dropDown() && IControl::IsHit(x, y); }

// The name ends clear of the menu chevron drawn from 16 to 8 px left of the edge.
constexpr float kChevronRoom = 19.0f;

// Gives the area that is really inked and not the control's full rectangle: the measured text,
// joined with a small box around the chevron when there is one. An empty name gives a box without
// size at the right edge, so it adds nothing to the left of the chevron.
IRECT VXSamplerNameLabel::drawnBounds(const IGraphics& g) const {
  if (IsHidden()) return IRECT();
  const IRECT& r = GetRECT();
  const bool chevron = dropDown();
  IRECT box = chevron ? IRECT(r.L, r.T, r.R - kChevronRoom, r.B) : r;
  if (mStr.empty()) box = IRECT(box.R, box.T, box.R, box.T);
  else g.MeasureText(mText, mStr.c_str(), box);
  if (chevron) box = box.Union(IRECT(r.R - 17.0f, r.MH() - 3.0f, r.R - 7.0f, r.MH() + 3.0f));
  return box;
}

void VXSamplerNameLabel::Draw(IGraphics& g) {
  // Without a menu the base class draws the text over the full width; with one, the text has to
  // stop short of the chevron.
  if (!dropDown()) {
    ITextControl::Draw(g);
    return;
  }
  const IRECT& r = GetRECT();
  if (!mStr.empty()) g.DrawText(mText, mStr.c_str(), IRECT(r.L, r.T, r.R - kChevronRoom, r.B));
  const float m = (r.T + r.B) / 2.0f;
  g.DrawLine(VXD::dropChev, r.R - 16.0f, m - 2.0f, r.R - 12.0f, m + 2.0f, nullptr, 1.4f);
  g.DrawLine(VXD::dropChev, r.R - 12.0f, m + 2.0f, r.R - 8.0f, m - 2.0f, nullptr, 1.4f);
}

// The menu's chosen item is the program: the second argument is the value
// index the menu was opened with (always 0 here).
void VXSamplerNameLabel::OnPopupMenuSelection(IPopupMenu* picked, int) {
  const int chosen = picked ? picked->GetChosenItemIdx() : -1;
  // The bounds test also covers a menu closed without a choice, where the index is negative.
  if (chosen >= 0 && chosen < picked->NItems() && selectPreset) selectPreset(chosen);
}

// ---- sub-tabs -------------------------------------------------------------------------------------

VXSmpPageTabs::VXSmpPageTabs(const IRECT& r, std::function<int()> get, std::function<void(int)> set)
    : IControl(r), getter(std::move(get)), setter(std::move(set)) {
  SetDblAsSingleClick(true);
}

IRECT VXSmpPageTabs::TabRect(int tab) const {
  const IRECT& r = GetRECT();
  // The tabs have fixed widths, 52 and 76, with 4 pixels between them, and do not stretch with the
  // control. Any number other than 0 gives the second tab.
  return tab == 0 ? IRECT(r.L, r.T, r.L + 52.0f, r.B) : IRECT(r.L + 56.0f, r.T, r.L + 132.0f, r.B);
}

void VXSmpPageTabs::Draw(IGraphics& g) {
  if (GetRECT().W() < 20.0f) return;
  static const char* const kLabels[2] = {"EDIT", "PERFORM"};
  // Any answer other than 1, or no getter, shows the first tab.
  const int cur = getter && getter() == 1 ? 1 : 0;
  for (int t = 0; t < 2; ++t) {
    const IRECT r = TabRect(t);
    vxsmp::PillLook look;
    look.lit = t == cur;
    look.radiusCap = 7.0f;
    look.idleBorder = IColor(255, 70, 75, 82);
    look.idleText = IColor(255, 200, 205, 212);
    look.hoverFill = false;
    vxsmp::drawPill(g, r, kLabels[t], 10.5f, look);
  }
}

void VXSmpPageTabs::select(int tab) {
  if (setter) setter(tab == 1 ? 1 : 0);
  // Runs after the setter so that the layout is made for the newly chosen tab.
  if (IGraphics* g = GetUI()) vxsmp::relayoutNow(*g);
}

void VXSmpPageTabs::OnMouseDown(float x, float y, const IMouseMod&) {
  for (int t = 0; t < 2; ++t)
    if (const IRECT r = TabRect(t); x >= r.L && x < r.R && y >= r.T && y < r.B) {
      select(t);
      return;
    }
}

void VXSmpPageTabs::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = TabRect(0).Contains(x, y) ? 0 : TabRect(1).Contains(x, y) ? 1 : -1;
  if (h == hovered) return;
  hovered = h;
  SetDirty(false);
}

void VXSmpPageTabs::OnMouseOut() {
  if (hovered < 0) return;
  hovered = -1;
  SetDirty(false);
}

// ---- sample player buttons ----------------------------------------------------------------------------

namespace {
constexpr int kParamPlayMode = 1121;
} // namespace

const char* VXSmpPlayCtl::modeLabel(int mode) {
  static const char* const kLabels[kModeCount] = {"Off", "Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"};
  // Out-of-range modes are clamped, so -1 reads "Off" and 9 reads "Loop F-R".
  return kLabels[std::clamp(mode, 0, kModeCount - 1)];
}

VXSmpPlayCtl::VXSmpPlayCtl(const IRECT& r, int role) : IControl(r), kind(std::clamp(role, 0, 2)) {
  SetDblAsSingleClick(true);
  SetTooltip(kind == kWhole   ? "P/B M: play the whole sample (no DAW or MIDI needed); follows the play mode. Click again to stop."
             : kind == kChops ? "P/B Chops: play the slices one after another; the playing slice lights up. Click again to stop."
                              : "Play mode: Off / Loop / One-Shot / Reverse / Loop Rev / Loop F-R");
}

// Returns the part under the pointer, or -1. A player button has the single part 0, and its label
// strip does not count; the mode row returns the mode number.
int VXSmpPlayCtl::hit_(float x, float y) const {
  const IRECT& r = GetRECT();
  if (!(x >= r.L && x < r.R && y >= r.T && y < r.B)) return -1;
  if (kind != kModes) return labelHeight > 0.0f && y < r.T + labelHeight ? -1 : 0;
  const float w = r.W() / kModeCount;
  for (int k = 0; k < kModeCount; ++k) {
    // Neighbouring modes are 3 pixels apart, while the outer edges stay flush. At a width of 300
    // each share is 50, so mode 0 covers 0 to 48.5 and mode 1 covers 51.5 to 98.5. drawModes_
    // repeats this arithmetic, so change both together.
    const float l = k == 0 ? r.L : r.L + static_cast<float>(k) * w + 1.5f;
    const float rr = k == kModeCount - 1 ? r.L + kModeCount * w : r.L + static_cast<float>(k + 1) * w - 1.5f;
    if (x >= l && x < rr) return k;
  }
  return -1;
}

bool VXSmpPlayCtl::canAct_() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  // The mode can be set whenever the plug-in is there, even with no sample loaded; the player
  // buttons ask the player first.
  return plug && (kind == kModes || plug->smpPbCan(playerKind_()));
}

// Names the first reason that applies, in order of precedence: a live chop blocks playback
// whatever is loaded, then the missing slices, then the multi-zone case, and last the empty
// sampler.
std::string VXSmpPlayCtl::refusal() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug) return {};
  if (plug->sampler().liveChopActive()) return "Finish the live chop first (right-click the waveform)";
  const vxapp::SamplerDesk& desk = plug->sampler();
  const auto source = desk.sliceSource();
  // Something counts as loaded if there are zones, or if a slice source has both frames and
  // slices. The source pointer can be null and is tested before use.
  const bool material = desk.zoneCount() > 0 || (source && source->frames() > 0 && desk.sliceCount() > 0);
  if (kind == kChops && material) return "Chop the sample first";
  if (material) return "P/B plays a single sample (not a multi-zone instrument)";
  return "Load a sample first";
}

void VXSmpPlayCtl::OnMouseDown(float x, float y, const IMouseMod&) {
  const int part = hit_(x, y);
  if (part < 0) return;
  if (canAct_()) {
    pressed = part;
    SetDirty(false);
    return;
  }
  if (IControl* view = vxsmplink::view(GetUI())) {
    const std::string text = refusal();
    if (!text.empty()) vxsmplink::showHint(view, text.c_str());
  }
}

void VXSmpPlayCtl::OnMouseUp(float x, float y, const IMouseMod&) {
  // The press is cleared before anything runs, so it is gone even when the release lands
  // elsewhere. The button acts just when press and release hit the same part and it is still
  // allowed.
  const int part = pressed;
  pressed = -1;
  SetDirty(false);
  if (part >= 0 && hit_(x, y) == part && canAct_()) fire_(part);
}

// Carries out a click. The mode row stores the mode; a player button stops its own playback if
// that is what runs, and otherwise starts it.
void VXSmpPlayCtl::fire_(int part) {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug) return;
  if (kind == kModes) {
    setPlayMode_(part);
    // A whole sample playing restarts so that the new mode is heard at once.
    if (plug->smpPbKind() == 1) plug->smpPbStart(1);
  } else if (plug->smpPbKind() == playerKind_()) {
    plug->smpPbStop();
  } else {
    plug->smpPbStart(playerKind_());
  }
  // Forgets the shown state so that the next poll repaints the button with its new look.
  hash_ = 0;
  SetDirty(false);
}

void VXSmpPlayCtl::setPlayMode_(int mode) {
  vxgesture::Set gestures;
  vxSendPlain(*this, kParamPlayMode, std::clamp(mode, 0, kModeCount - 1), &gestures);
}

void VXSmpPlayCtl::OnMouseOver(float x, float y, const IMouseMod&) {
  const int part = hit_(x, y);
  if (part == hovered) return;
  hovered = part;
  SetDirty(false);
}

void VXSmpPlayCtl::OnMouseOut() {
  if (hovered < 0 && pressed < 0) return;
  hovered = pressed = -1;
  SetDirty(false);
}

// Also drives playback: while its player runs, each call on a visible button advances it with
// smpPbTick. Hidden buttons return first and so do not tick. The chops button passes the playing
// slice on to the sample view as well.
bool VXSmpPlayCtl::IsDirty() {
  if (IsHidden()) return false;
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (plug && kind != kModes) {
    // The UI tick of the player, and the playing slice shown on the sample view.
    const int playing = plug->smpPbKind();
    // The chops button keeps ticking while a slice is still marked, so the end of playback is
    // noticed and the mark in the view can go back to what the player then reports.
    if (playing == playerKind_() || (kind == kChops && lastSlice_ >= 0)) plug->smpPbTick();
    if (kind == kChops) {
      const int slice = plug->smpPbSlice();
      // Written on a change alone, so a slice the user selects in the view is not overwritten on
      // every tick.
      if (slice != lastSlice_) {
        if (auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(GetUI()))) {
          view->selectedSlice = slice;
          view->SetDirty(false);
        }
        lastSlice_ = slice;
      }
    }
  }
  if (IControl::IsDirty()) return true;
  const bool playing = plug && plug->smpPbKind() != 0;
  // While something plays, and for one call after it stops, the state is compared every time; at
  // rest a comparison each 120 ms is enough. The extra call after the stop lets the button return
  // to its idle look without delay.
  if (!playing && !wasPlaying_ && !vxPollBucketFor(this, 120)) return false;
  wasPlaying_ = playing;
  std::uint8_t bytes[2];
  if (kind == kModes) {
    // The mode row has no usable or playing state, so its first byte is constant and the mode
    // alone changes the hash.
    bytes[0] = 1;
    bytes[1] = static_cast<std::uint8_t>(plug ? std::clamp(static_cast<int>(plug->GetParam(kParamPlayMode)->Value()), 0, 5) : 0);
  } else {
    bytes[0] = plug && plug->smpPbCan(playerKind_()) ? 1 : 0;
    bytes[1] = plug && plug->smpPbKind() == playerKind_() ? 1 : 0;
  }
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  if (h == hash_) return false;
  hash_ = h;
  return true;
}

void VXSmpPlayCtl::drawModes_(IGraphics& g) {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const int mode = plug ? std::clamp(static_cast<int>(plug->GetParam(kParamPlayMode)->Value()), 0, 5) : 0;
  const IRECT& r = GetRECT();
  const float w = r.W() / kModeCount;
  for (int k = 0; k < kModeCount; ++k) {
    const float l = k == 0 ? r.L : r.L + static_cast<float>(k) * w + 1.5f;
    const float rr = k == kModeCount - 1 ? r.L + kModeCount * w : r.L + static_cast<float>(k + 1) * w - 1.5f;
    vxsmp::PillLook look;
    // A pressed mode lights up before the release has set it, so two pills can be lit for a
    // moment: the current mode and the one being pressed.
    look.lit = k == mode || k == pressed;
    look.hovered = k == hovered;
    vxsmp::drawPill(g, IRECT(l, r.T, rr, r.B), modeLabel(k), 9.5f, look);
  }
}

// Draws a player button, or hands over to drawModes_ for the mode row. Playing outranks pressed,
// and pressed outranks hover; the last two need the player to be available.
void VXSmpPlayCtl::Draw(IGraphics& g) {
  const IRECT& full = GetRECT();
  if (full.W() < 20.0f || full.H() <= 0.0f) return;
  ++draws;
  if (kind == kModes) {
    drawModes_(g);
    return;
  }
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const bool can = plug && plug->smpPbCan(playerKind_());
  const bool playing = plug && plug->smpPbKind() == playerKind_();
  const bool hover = can && hovered >= 0, press = can && pressed >= 0;
  IRECT r = full;
  if (labelHeight > 0.0f) {
    r = IRECT(full.L, full.T + labelHeight, full.R, full.B);
    if (!labelText.empty())
      g.DrawText(IText(10.0f, vxskin::through("text", IColor(235, 200, 205, 215)), "Roboto-Bold", EAlign::Center, EVAlign::Middle),
                 labelText.c_str(), IRECT(full.L, full.T, full.R, full.T + labelHeight));
  }
  const float radius = std::min(6.0f, r.H() / 2.0f - 1.0f);
  const IColor fill = playing ? IColor(255, 70, 205, 120)
                      : press ? VXStyle::glPillOn
                              : vxskin::through("button", hover ? IColor(255, 34, 38, 46) : IColor(255, 20, 22, 26));
  const IColor border = playing ? IColor(255, 120, 235, 160)
                                : vxskin::through("frame", can ? IColor(255, 84, 90, 100) : IColor(255, 52, 56, 62));
  const IColor ink = playing ? IColor(255, 8, 24, 14)
                     : press ? IColor(255, 10, 14, 18)
                             : vxskin::through("text", can ? IColor(255, 205, 210, 218) : IColor(255, 96, 100, 110));
  g.FillRoundRect(fill, r, radius);
  g.DrawRoundRect(border, r, radius, nullptr, 1.0f);
  // The symbol's size follows the button up to 10 pixels: a height of 18 gives 8. The text area
  // below starts to its right.
  const float s = std::min(r.H() - 10.0f, 10.0f), x0 = r.L + 9.0f, cy = r.MH();
  if (playing)
    g.FillRect(ink, IRECT(x0, cy - 0.42f * s, x0 + 0.84f * s, cy + 0.42f * s));
  else
    g.FillTriangle(can ? IColor(255, 90, 220, 140) : ink, x0, cy - s / 2.0f, x0, cy + s / 2.0f, x0 + 0.9f * s, cy);
  // The symbol's size also moves the left end of the text area, so the caption is centred in what
  // remains.
  g.DrawText(IText(10.0f, ink, "Roboto-Bold", EAlign::Center, EVAlign::Middle), kind == kWhole ? "P/B M" : "P/B Chops",
             IRECT(r.L + s + 9.0f, r.T, r.R, r.B));
}

// ---- tweak portal ---------------------------------------------------------------------------------

namespace {

// The knobs' labels, row by row, and the names of their parameters: the
// first two rows for oscillator n ("%d"), the last two as they stand.
constexpr const char* kTweakLabels[VXSamplerTweakPortal::kKnobs] = {
    "Mix",    "Dens",   "Size",   "Spray",  "Jit",    "XFade",  "Root",   "Voices", "Detune", "Spread",
    "Blend",  "Random", "Drift",  "Width",  "F1 Cut", "F1 Res", "F1 Drv", "F2 Cut", "F2 Res", "F3 Cut",
    "F3 Res", "Reverb", "Delay",  "Chorus", "Flange", "Phaser", "Dist",   "Comp"};
// These must equal the parameters' names exactly, since Named_ compares them as text; a renamed
// parameter leaves its knob unbound. The number filled in runs from 1 to 3.
constexpr const char* kRoutedNames[2 * VXSamplerTweakPortal::kColumns] = {
    "OSC%d Granular Mix", "OSC%d GrDens", "OSC%d GrSize", "OSC%d GrSpray", "OSC%d S.Jit", "OSC%d LoopXF", "OSC%d Root",
    "OSC%d Unison",       "O%d Uni Det",  "O%d Uni Sprd", "O%d Uni Bln",   "O%d Uni Rnd", "O%d Uni Drft", "O%d Uni Width"};
constexpr const char* kFixedNames[2 * VXSamplerTweakPortal::kColumns] = {
    "Filter Cutoff", "Filter Res",  "Filter Drive", "F2 Cutoff",  "F2 Res",   "F3 Cutoff", "F3 Res",
    "Fib Reverb",    "Pi Delay",    "Chorus Mix",   "Flanger Mix", "Phaser Mix", "Dist Mix", "Sacred Comp"};
// What each knob does, in the same order (its parameter follows the routing, its work does not).
constexpr const char* kTweakTips[VXSamplerTweakPortal::kKnobs] = {
    "Dry / wet balance of the granular oscillator the sampler plays through.",
    "Grain density: how many grains start each second.",
    "Length of each grain.",
    "Random spread of where in the sample each grain starts.",
    "Jitter: random timing of each grain's start.",
    "Crossfade at the loop point of the oscillator's sample.",
    "Root key of the oscillator's sample.",
    "Number of stacked unison voices the sampler plays through.",
    "Tuning spread between the unison voices.",
    "Stereo spread of the unison voices.",
    "Centre-versus-outer level balance of the unison voices.",
    "Random start phase of each unison voice.",
    "Slow random pitch drift of the unison voices.",
    "Stereo width of the unison stack.",
    "Cutoff frequency of filter 1.",
    "Resonance of filter 1.",
    "Input drive (saturation) of filter 1.",
    "Cutoff frequency of filter 2.",
    "Resonance of filter 2.",
    "Cutoff frequency of filter 3.",
    "Resonance of filter 3.",
    "Dry / wet balance of the reverb.",
    "Dry / wet balance of the delay.",
    "Dry / wet balance of the chorus.",
    "Dry / wet balance of the flanger.",
    "Dry / wet balance of the phaser.",
    "Dry / wet balance of the distortion.",
    "Amount of the compressor.",
};
// Position of the voice count among the routed names: the first entry of the second row.
constexpr int kTweakUnisonVoices = VXSamplerTweakPortal::kColumns;
// Distance between rows. A knob takes 74 of it, and the remaining 18 leave room for the next row's
// caption.
constexpr float kTweakRowH = 92.0f;

// A parameter's value as a bound control takes it: through its own mapping, stepped values on their step.
void TakeValue(IControl& c) {
  // Copies the parameter's present value into a control that was just bound to it, without sending
  // anything back to the host. Stepped values are rounded first: 2.6 with a step of 1 becomes 3.
  const iplug::IParam* p = c.GetParam();
  if (!p) return;
  double v = p->Value();
  if (p->GetStepped() && p->GetStep() > 0.0) v = std::round(v / p->GetStep()) * p->GetStep();
  c.SetValueFromDelegate(std::clamp(p->ToNormalized(v), 0.0, 1.0));
  c.SetDirty(false);
}

int RoutingOf(const iplug::IEditorDelegate* d, int param) {
  const iplug::IParam* p = d ? d->GetParam(param) : nullptr;
  // A missing delegate or parameter reads as 0, the same as a routing that is off.
  return p ? static_cast<int>(p->Value()) : 0;
}

} // namespace

VXSamplerTweakPortal::VXSamplerTweakPortal(const IRECT& r) : IContainerBase(r), area(r) {
  mIgnoreMouse = false;
  // -1 means no parameter; the real numbers are looked up in OnAttached, when a delegate can be
  // asked.
  for (auto& row : routed_) row.fill(-1);
  fixed_.fill(-1);
}

// Searches all parameters by exact name. That is slow for a large set, which is why the results
// are kept and the search runs just while attaching.
int VXSamplerTweakPortal::Named_(const char* name) const {
  const iplug::IEditorDelegate* d = GetDelegate();
  if (!d) return -1;
  for (int i = 0; i < d->NParams(); ++i)
    if (std::strcmp(d->GetParam(i)->GetName(), name) == 0) return i;
  return -1;
}

// Finds the parameter numbers for all three oscillators up front, then creates the knobs. Position
// 1 for the second oscillator, for example, looks for "OSC2 GrDens". Later changes of routing just
// pick from these stored numbers.
void VXSamplerTweakPortal::OnAttached() {
  IContainerBase::OnAttached();
  for (int osc = 0; osc < 3; ++osc)
    for (int i = 0; i < 2 * kColumns; ++i) {
      char name[40];
      // Oscillator 1's voice count is the plain "Unison".
      if (i == kTweakUnisonVoices && osc == 0)
        std::snprintf(name, sizeof name, "Unison");
      else
        std::snprintf(name, sizeof name, kRoutedNames[i], osc + 1);
      routed_[static_cast<std::size_t>(osc)][static_cast<std::size_t>(i)] = Named_(name);
    }
  for (int i = 0; i < 2 * kColumns; ++i) fixed_[static_cast<std::size_t>(i)] = Named_(kFixedNames[i]);
  for (int i = 0; i < kKnobs; ++i) {
    // The first two rows start out on oscillator 1 until retarget_ binds them to the routed one;
    // the other rows keep their parameter for good.
    const int param = i < 2 * kColumns ? routed_[0][static_cast<std::size_t>(i)] : fixed_[static_cast<std::size_t>(i - 2 * kColumns)];
    auto* k = new VXGLKnob3DShader(IRECT(), param, kTweakLabels[i]);
    k->bodyDiameter = 34.0f;
    k->rerender = true;
    k->SetTooltip(kTweakTips[i]);
    // From here on the framework owns the knob; knobs_ keeps a plain pointer that must not be
    // deleted.
    AddChildControl(k);
    knobs_[static_cast<std::size_t>(i)] = k;
  }
  Hide(true);
}

// The panel follows the area's width with 20 pixels to spare on either side, within 280 to 540: an
// area of 400 gives 360. Before the area has a real size, 520 is used.
float VXSamplerTweakPortal::PanelW() const {
  return area.W() <= 1.0f ? 520.0f : std::clamp(area.W() - 40.0f, 280.0f, 540.0f);
}

void VXSamplerTweakPortal::Centre_() {
  // Centres the panel once. After that it reopens where the user left it, and an area without size
  // leaves the attempt for a later opening.
  if (positioned || area.W() <= 1.0f) return;
  x = area.MW() - PanelW() / 2.0f;
  y = area.MH() - 209.0f;
  positioned = true;
}

void VXSamplerTweakPortal::applyRects_() {
  const float w = PanelW();
  if (area.W() > 1.0f) {
    // The left and top edges win when the area is smaller than the panel.
    x = std::max(area.L, std::min(x, area.R - w));
    y = std::max(area.T, std::min(y, area.B - kPanelH));
  }
  // Child controls hold absolute positions, so moving the panel has to be followed by laying out
  // the knobs, or they would stay behind.
  SetTargetAndDrawRECTs(IRECT(x, y, x + w, y + kPanelH));
  layout_();
}

// Places the knobs in a grid, row by row: the column is the remainder of the knob's number and the
// row its quotient. Cells share the width left after 10 pixels of margin on each side.
void VXSamplerTweakPortal::layout_() {
  const float w = PanelW(), cw = (w - 20.0f) / static_cast<float>(kColumns);
  for (int i = 0; i < kKnobs; ++i)
    if (VXGLKnob3DShader* k = knobs_[static_cast<std::size_t>(i)]) {
      const float kx = x + 10.0f + static_cast<float>(i % kColumns) * cw, ky = y + 40.0f + static_cast<float>(i / kColumns) * kTweakRowH;
      k->SetTargetAndDrawRECTs(IRECT(kx, ky, kx + cw, ky + 74.0f));
    }
}

// Points the granular and unison rows at the oscillators the sampler is routed through. An
// unrouted row falls back to oscillator 1 and says so in its title: granular 2 with unison 0 gives
// oscillator 2 above and oscillator 1 with "bind Off" below.
void VXSamplerTweakPortal::retarget_() {
  const iplug::IEditorDelegate* d = GetDelegate();
  if (!d) return;
  const int g = std::clamp(RoutingOf(d, kGranularOsc), 0, 3), u = RoutingOf(d, kUnisonOsc);
  granularOsc_ = g > 0 ? g - 1 : 0;
  unisonOsc_ = u >= 1 && u <= 3 ? u - 1 : 0;
  char text[64];
  std::snprintf(text, sizeof text, "GRANULAR  (OSC %d)%s", granularOsc_ + 1, g == 0 ? "  \xE2\x80\x94 bind Off" : "");
  titles[0] = text;
  std::snprintf(text, sizeof text, "UNISON  (OSC %d)%s", unisonOsc_ + 1, u >= 1 && u <= 3 ? "" : "  \xE2\x80\x94 bind Off");
  titles[1] = text;
  for (int i = 0; i < 2 * kColumns; ++i) {
    const int osc = i < kColumns ? granularOsc_ : unisonOsc_;
    if (VXGLKnob3DShader* k = knobs_[static_cast<std::size_t>(i)])
      k->SetParamIdx(routed_[static_cast<std::size_t>(osc)][static_cast<std::size_t>(i)]);
  }
  // A changed binding does not bring the value along, so the knobs read their parameters again;
  // otherwise they would show the previous oscillator's settings.
  for (VXGLKnob3DShader* k : knobs_)
    if (k) TakeValue(*k);
  SetDirty(false);
}

bool VXSamplerTweakPortal::IsDirty() {
  if (IsHidden()) return false;
  if (const iplug::IEditorDelegate* d = GetDelegate()) {
    // The routing can change while the panel is open, through the page or through automation. The
    // raw values are compared, so the knobs are bound again just when one of them differs from the
    // last look.
    const int g = RoutingOf(d, kGranularOsc), u = RoutingOf(d, kUnisonOsc);
    if (g != cachedGranular_ || u != cachedUnison_) {
      cachedGranular_ = g;
      cachedUnison_ = u;
      retarget_();
      return true;
    }
  }
  return IContainerBase::IsDirty();
}

void VXSamplerTweakPortal::Hide(bool hide) {
  // A closed panel stays hidden whatever its page does.
  IControl::Hide(hide || !open);
  for (VXGLKnob3DShader* k : knobs_)
    if (k) k->Hide(hide || !open);
}

// Opens or closes the panel. The flag is flipped first because Hide consults it, and the knobs are
// bound and placed before they are shown.
void VXSamplerTweakPortal::Toggle() {
  open = !open;
  if (open) {
    Centre_();
    retarget_();
    applyRects_();
  }
  // Ends a drag that was under way, so the reopened panel does not jump to the pointer.
  dragging = false;
  Hide(!open);
  if (IGraphics* g = GetUI()) {
    // While open it hears Escape wherever the pointer is.
    if (open)
      g->SetKeyFocus(this);
    else if (g->GetKeyFocus() == this)
      g->SetKeyFocus(nullptr);
    // Closing uncovers what lay beneath the panel, so the other controls have to be painted again
    // too.
    g->SetAllControlsDirty();
  }
}

bool VXSamplerTweakPortal::OnKeyDown(float, float, const IKeyPress& key) {
  // Escape is the one key taken, and just while open; others are reported as unhandled.
  if (!open || key.VK != kVK_ESCAPE) return false;
  Toggle();
  return true;
}

// Paints the panel's frame, title bar and captions. The knobs are controls of their own and are
// drawn apart from this method.
void VXSamplerTweakPortal::Draw(IGraphics& g) {
  if (!open || IsHidden() || GetRECT().W() <= 0.0f) return;
  const IRECT p = Panel();
  g.PathRoundRect(p, 8.0f);
  g.PathFill(IPattern::CreateLinearGradient(p.L, p.T, p.L, p.B)
                 .AddStop(VXStyle::cPanelGradTop, 0.0f)
                 .AddStop(VXStyle::cPanelGradBot, 1.0f));
  g.DrawRoundRect(VXStyle::cPanelBord, p, 8.0f, nullptr, 1.5f);
  g.FillRoundRect(VXStyle::glPanelHi, p.GetFromTop(kTitleH), 8.0f);
  g.DrawText(IText(10.0f, IColor(255, 190, 240, 225), "Roboto-Regular", EAlign::Near, EVAlign::Middle),
             "  SAMPLER TWEAK  \xC2\xB7  drag", IRECT(p.L + 4.0f, p.T, p.R - kTitleH, p.T + kTitleH));
  g.DrawText(IText(12.0f, IColor(255, 240, 220, 240), "Roboto-Regular", EAlign::Center, EVAlign::Middle), "x",
             IRECT(p.R - kTitleH, p.T, p.R, p.T + kTitleH));
  const std::string captions[kRows] = {titles[0], titles[1], "FILTER  (bound slots)", "FX MIX  (master chain)"};
  for (int k = 0; k < kRows; ++k) {
    const float t = p.T + 26.0f + kTweakRowH * static_cast<float>(k);
    g.DrawText(IText(11.0f, IColor(255, 200, 230, 220), "Roboto-Regular", EAlign::Near, EVAlign::Middle),
               captions[k].c_str(), IRECT(p.L + 12.0f, t, p.R - 12.0f, t + 12.0f));
  }
  g.DrawText(IText(9.0f, IColor(150, 160, 175, 195), "Roboto-Regular", EAlign::Center, EVAlign::Middle),
             "Twin controls \xE2\x80\x94 same parameters as the VOICE tab", IRECT(p.L, p.T + 402.0f, p.R, p.T + 414.0f));
}

void VXSamplerTweakPortal::OnMouseDown(float px, float py, const IMouseMod& mod) {
  if (!open) return;
  const IRECT p = Panel();
  if (py >= p.T && py < p.T + kTitleH && px >= p.L && px < p.R) {
    // The square at the right end of the title bar is the close button; the rest of the bar starts
    // a drag.
    if (px >= p.R - kTitleH) {
      Toggle();
      return;
    }
    dragging = true;
    // Remembers where in the panel it was grabbed. Pressing at 130 with the panel at 100 stores
    // 30, and moving to 200 puts the panel at 170, so the grabbed point stays under the pointer.
    grabX = px - x;
    grabY = py - y;
    return;
  }
  IContainerBase::OnMouseDown(px, py, mod);
}

void VXSamplerTweakPortal::OnMouseDrag(float px, float py, float, float, const IMouseMod&) {
  if (!dragging) return;
  x = px - grabX;
  y = py - grabY;
  // Also limits the position to the area, so a panel dragged against an edge stops there while the
  // pointer moves on.
  applyRects_();
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXSamplerTweakPortal::OnMouseUp(float, float, const IMouseMod&) { dragging = false; }

namespace vxsmp {

// The pill shared by the tabs and the play modes. Lit pills use fixed style colours and ignore
// hover; idle ones go through the skin, and the hover fill applies where the look allows it. A
// null or empty label draws the shape alone.
void drawPill(IGraphics& g, const IRECT& r, const char* label, float size, const PillLook& look) {
  // Half the height less one is the largest radius used, so a pill 12 high with a cap of 7 gets 5.
  // The lower bound keeps a pill less than 2 pixels high from getting a negative radius.
  const float radius = std::max(0.0f, std::min(look.radiusCap, r.H() / 2.0f - 1.0f));
  IColor fill, border, ink;
  if (look.lit) {
    fill = VXStyle::glPillOn;
    border = VXStyle::glPillOnBord;
    ink = IColor(255, 10, 14, 18);
  } else {
    fill = vxskin::through(vxskin::kGroupButton, look.hovered && look.hoverFill ? IColor(255, 34, 38, 46) : IColor(255, 20, 22, 26));
    border = vxskin::through(vxskin::kGroupFrame, look.idleBorder);
    ink = vxskin::through(vxskin::kGroupText, look.idleText);
  }
  g.FillRoundRect(fill, r, radius);
  g.DrawRoundRect(border, r, radius, nullptr, 1.0f);
  if (label && *label) g.DrawText(IText(size, ink, "Roboto-Bold", EAlign::Center, EVAlign::Middle), label, r);
}

} // namespace vxsmp
