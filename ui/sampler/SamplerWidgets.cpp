#include "ui/sampler/SamplerWidgets.h"

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
const IColor kCaption(255, 200, 210, 230);
const IColor kSeatIdle(255, 34, 38, 48);
const IColor kSeatOff(255, 24, 26, 32);
const IColor kSeatLine(255, 84, 90, 116);

IText Label(float size, const IColor& c, EAlign align = EAlign::Center) { return IText(size, c, kFont, align, EVAlign::Middle); }

// Rows of the seating, front (nearest the conductor) to back: how many seats each holds.
constexpr int kRowSeats[] = {6, 8, 9, 10};

int ParamInt(const IControl& c) {
  const iplug::IParam* p = c.GetParam();
  return p ? static_cast<int>(std::lround(p->Value())) : 0;
}

} // namespace

// ---- orchestra seating --------------------------------------------------------------------------------

const char* const VXOrchestraSeating::kNames[kSections] = {
    "violin1", "violin2",      "viola",     "cello",      "bass",        "harp",    "flute",   "oboe",       "clarinet",
    "bassoon", "horn",         "trumpet",   "trombone",   "tuba",        "timpani", "bassdrum", "snare",     "cymbals",
    "glockenspiel", "vibraphone", "xylophone", "tubularbells", "celesta", "choirmale", "choirfemale", "piano", "organ",
    "marimba", "anvil",        "gong",      "triangle",   "woodblock",   "tambourine"};

VXOrchestraSeating::VXOrchestraSeating(const IRECT& r, int paramIdx) : IControl(r, paramIdx) {}

IRECT VXOrchestraSeating::Seat(int section) const {
  const IRECT& r = GetRECT();
  if (section < 0 || section >= kSections || r.W() <= 0.0f || r.H() <= 0.0f) return IRECT();
  int row = 0, first = 0;
  while (row < 3 && section >= first + kRowSeats[row]) first += kRowSeats[row++];
  const int n = kRowSeats[row], i = section - first;
  // Rows are arcs around the conductor at the bottom middle; the back row is the widest.
  const float cx = r.MW(), cy = r.B - 8.0f;
  const float radius = (0.30f + 0.22f * static_cast<float>(row)) * std::min(r.W() * 0.55f, r.H() * 1.05f);
  const float spread = 2.5f;
  const float a = -spread / 2 + spread * (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 1.5707963f;
  const float x = cx + radius * std::cos(a) * (r.W() / std::max(1.0f, r.H())) * 0.55f;
  const float y = cy + radius * std::sin(a);
  const float w = std::clamp(r.W() / 11.0f, 30.0f, 84.0f), h = std::clamp(r.H() / 9.0f, 14.0f, 24.0f);
  return IRECT(x - w / 2, y - h / 2, x + w / 2, y + h / 2);
}

int VXOrchestraSeating::SectionAt(float x, float y) const {
  for (int s = kSections - 1; s >= 0; --s)
    if (Seat(s).Contains(x, y)) return s;
  return -1;
}

void VXOrchestraSeating::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  g.FillRoundRect(VXD::bgPanel, r, 8.0f);
  g.DrawRoundRect(kSeatLine, r, 8.0f, nullptr, 1.0f);
  g.FillCircle(kSeatLine, r.MW(), r.B - 8.0f, 5.0f);
  const int chosen = ParamInt(*this);
  for (int s = 0; s < kSections; ++s) {
    const IRECT seat = Seat(s);
    const bool on = Available(s);
    const IColor face = s == chosen ? VXStyle::cMagenta.WithAlpha(200) : on ? kSeatIdle : kSeatOff;
    g.FillRoundRect(face, seat, 4.0f);
    g.DrawRoundRect(s == hovered ? VXStyle::cWhite : kSeatLine, seat, 4.0f, nullptr, 1.0f);
    g.DrawText(Label(std::min(9.0f, seat.H() * 0.6f), on ? kCaption : kCaption.WithAlpha(90)), kNames[s], seat);
  }
}

void VXOrchestraSeating::OnMouseDown(float x, float y, const IMouseMod&) {
  const int s = SectionAt(x, y);
  if (s < 0 || !Available(s)) return;
  vxSendPlain(*this, GetParamIdx(), s);
  SetDirty(false);
}

void VXOrchestraSeating::OnMouseOver(float x, float y, const IMouseMod&) {
  const int s = SectionAt(x, y);
  if (s == hovered) return;
  hovered = s;
  SetDirty(false);
}

void VXOrchestraSeating::OnMouseOut() {
  if (hovered < 0) return;
  hovered = -1;
  SetDirty(false);
}

// ---- articulation cards -------------------------------------------------------------------------------

VXArticulationCard::VXArticulationCard(const IRECT& r, int paramIdx, int art, GlyphKind kind, const char* text)
    : IControl(r, paramIdx), articulation(art), glyph(kind), caption(text ? text : "") {}

bool VXArticulationCard::Chosen() const { return ParamInt(*this) == articulation; }

int VXArticulationCard::State_() const {
  const int section = currentSection ? currentSection() : 0;
  return (Chosen() ? 1 : 0) | (Available() ? 2 : 0) | ((section & 0xff) << 2);
}

bool VXArticulationCard::IsDirty() {
  // The section or its articulations change without touching this card's parameter.
  if (State_() != cachedState) mDirty = true;
  return IControl::IsDirty();
}

void VXArticulationCard::Draw(IGraphics& g) {
  cachedState = State_();
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  const bool on = Available(), chosen = Chosen();
  const IColor ink = chosen ? VXStyle::cMagenta : on ? kCaption : kCaption.WithAlpha(80);
  g.FillRoundRect(chosen ? VXStyle::cMagenta.WithAlpha(40) : IColor(255, 26, 28, 36), r, 6.0f);
  g.DrawRoundRect(chosen ? VXStyle::cMagenta : kSeatLine, r, 6.0f, nullptr, chosen ? 1.6f : 1.0f);
  const IRECT art = r.GetFromTop(r.H() * 0.62f).GetPadded(-std::min(r.W(), r.H()) * 0.14f);
  const float cx = art.MW(), cy = art.MH(), u = std::min(art.W(), art.H()) / 2;
  switch (glyph) {
  case kLong:
    g.DrawLine(ink, cx - u * 1.2f, cy, cx + u * 1.2f, cy, nullptr, 3.0f);
    break;
  case kStaccato:
    g.FillCircle(ink, cx, cy, u * 0.22f);
    break;
  case kPizzicato:
    g.DrawText(Label(u * 1.2f, ink), "pizz.", art);
    break;
  case kTremolo:
    for (int i = -1; i <= 1; ++i)
      g.DrawLine(ink, cx - u * 0.6f, cy + i * u * 0.4f + u * 0.2f, cx + u * 0.6f, cy + i * u * 0.4f - u * 0.2f, nullptr, 2.5f);
    break;
  case kAccent:
    g.DrawLine(ink, cx - u, cy - u * 0.5f, cx + u, cy, nullptr, 2.5f);
    g.DrawLine(ink, cx + u, cy, cx - u, cy + u * 0.5f, nullptr, 2.5f);
    break;
  }
  g.DrawText(Label(10.0f, ink), caption.c_str(), r.GetFromBottom(r.H() * 0.36f));
}

void VXArticulationCard::OnMouseDown(float, float, const IMouseMod&) {
  if (!Available()) return;
  vxSendPlain(*this, GetParamIdx(), articulation);
  SetDirty(false);
}

// ---- orchestral instrument pads -----------------------------------------------------------------------

VXOrchestraPadGrid::VXOrchestraPadGrid(const IRECT& r, int paramIdx) : IControl(r, paramIdx) {}

void VXOrchestraPadGrid::SetSource(std::function<unsigned()> generation, std::function<void(std::vector<std::string>&)> names) {
  mGeneration = std::move(generation);
  mFill = std::move(names);
  mFilled = false;
  SetDirty(false);
}

void VXOrchestraPadGrid::Refresh_() {
  const unsigned gen = mGeneration ? mGeneration() : 0u;
  if (mFilled && gen == mSeen) return;
  mSeen = gen;
  mFilled = true;
  mNames.clear();
  if (mFill) mFill(mNames);
  mDirty = true;
}

bool VXOrchestraPadGrid::IsDirty() {
  Refresh_();
  return IControl::IsDirty();
}

IRECT VXOrchestraPadGrid::PadRect(int i) const {
  const IRECT& r = GetRECT();
  const float w = (r.W() - 4.0f) / kColumns;
  const int row = i / kColumns, col = i % kColumns;
  const float l = r.L + 2.0f + w * static_cast<float>(col), t = r.T + 2.0f + kRowH * static_cast<float>(row);
  return IRECT(l + 1.0f, t + 1.0f, l + w - 1.0f, t + kRowH - 1.0f);
}

int VXOrchestraPadGrid::PadAt(float x, float y) const {
  for (int i = 0; i < static_cast<int>(mNames.size()); ++i) {
    const IRECT p = PadRect(i);
    if (p.B > GetRECT().B) break;
    if (p.Contains(x, y)) return i;
  }
  return -1;
}

void VXOrchestraPadGrid::Draw(IGraphics& g) {
  Refresh_();
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  g.FillRoundRect(IColor(255, 20, 22, 28), r, 6.0f);
  if (mNames.empty()) {
    g.DrawText(Label(10.0f, kCaption.WithAlpha(140)), "No orchestral library loaded", r);
    return;
  }
  const int chosen = ParamInt(*this);
  for (int i = 0; i < static_cast<int>(mNames.size()); ++i) {
    const IRECT p = PadRect(i);
    if (p.B > r.B) break;
    const bool lit = i == chosen || i == pressed;
    g.FillRoundRect(lit ? VXStyle::cMagenta.WithAlpha(120) : IColor(255, 34, 38, 48), p, 4.0f);
    g.DrawRoundRect(i == hovered ? VXStyle::cWhite : kSeatLine, p, 4.0f, nullptr, 1.0f);
    g.DrawText(Label(9.0f, kCaption), mNames[static_cast<std::size_t>(i)].c_str(), p.GetPadded(-3.0f));
  }
}

void VXOrchestraPadGrid::OnMouseDown(float x, float y, const IMouseMod&) {
  pressed = PadAt(x, y);
  if (pressed < 0) return;
  vxSendPlain(*this, GetParamIdx(), pressed);
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseUp(float, float, const IMouseMod&) {
  if (pressed < 0) return;
  pressed = -1;
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = PadAt(x, y);
  if (h == hovered) return;
  hovered = h;
  SetDirty(false);
}

void VXOrchestraPadGrid::OnMouseOut() {
  if (hovered < 0) return;
  hovered = -1;
  SetDirty(false);
}

// ---- instrument name --------------------------------------------------------------------------------

VXSamplerNameLabel::VXSamplerNameLabel(const IRECT& r, const char* text, const IText& style)
    : ITextControl(r, text, style, DEFAULT_BGCOLOR) {
  mIgnoreMouse = false;
}

void VXSamplerNameLabel::OnMouseDown(float x, float y, const IMouseMod&) {
  if (!presetLabel) return;
  menu.Clear();
  for (int i = 0;; ++i) {
    const std::string label = presetLabel(i);
    if (label.empty()) break;
    menu.AddItem(label.c_str());
  }
  if (menu.NItems() < 2) return;
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, x, y);
}

void VXSamplerNameLabel::OnPopupMenuSelection(IPopupMenu* picked, int valIdx) {
  if (picked && valIdx >= 0 && selectPreset) selectPreset(valIdx);
}

// ---- sub-tabs -------------------------------------------------------------------------------------

VXSmpPageTabs::VXSmpPageTabs(const IRECT& r, std::function<int()> get, std::function<void(int)> set)
    : IControl(r), getter(std::move(get)), setter(std::move(set)) {
  SetDblAsSingleClick(true);
}

IRECT VXSmpPageTabs::TabRect(int tab) const {
  const IRECT& r = GetRECT();
  return tab == 0 ? IRECT(r.L, r.T, r.L + 52.0f, r.B) : IRECT(r.L + 56.0f, r.T, r.L + 132.0f, r.B);
}

void VXSmpPageTabs::Draw(IGraphics& g) {
  if (GetRECT().W() < 20.0f) return;
  static const char* const kLabels[2] = {"EDIT", "PERFORM"};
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

VXSmpPlayCtl::VXSmpPlayCtl(const IRECT& r, int k) : IControl(r), kind(std::clamp(k, 0, 2)) {}

void VXSmpPlayCtl::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  if (r.W() >= 20.0f) ++draws;
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  mShownKind = plug ? plug->smpPbKind() : 0;
  mShownCan = plug && (kind == 0 ? mShownKind != 0 : plug->smpPbCan(kind));
  const bool lit = kind != 0 && mShownKind == kind;
  const IColor ink = lit ? VXStyle::cMagenta : mShownCan ? kCaption : kCaption.WithAlpha(70);
  g.FillRoundRect(hover && mShownCan ? IColor(255, 44, 42, 54) : IColor(255, 30, 28, 34), r.GetPadded(-1.0f), 4.0f);
  g.DrawRoundRect(IColor(255, 110, 105, 120), r.GetPadded(-1.0f), 4.0f, nullptr, 1.0f);
  const float cx = r.MW(), cy = r.MH(), u = std::min(r.W(), r.H()) * 0.24f;
  if (kind == 0) {
    g.FillRect(ink, IRECT(cx - u, cy - u, cx + u, cy + u));
    return;
  }
  const float off = kind == 2 ? -u * 0.5f : 0.0f;
  g.FillTriangle(ink, cx - u + off, cy - u, cx - u + off, cy + u, cx + u + off, cy);
  if (kind == 2)
    for (int i = 0; i < 2; ++i) g.DrawLine(ink, cx + u * (0.9f + 0.5f * i), cy - u, cx + u * (0.9f + 0.5f * i), cy + u, nullptr, 1.2f);
}

bool VXSmpPlayCtl::IsDirty() {
  if (auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
      plug && GetRECT().W() > 0.0f && !IsHidden() && vxPollBucketFor(this, 100)) {
    const int k = plug->smpPbKind();
    if (k != mShownKind || (kind != 0 && plug->smpPbCan(kind) != mShownCan)) mDirty = true;
  }
  return IControl::IsDirty();
}

void VXSmpPlayCtl::OnMouseDown(float, float, const IMouseMod&) {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug) return;
  if (kind == 0 || plug->smpPbKind() == kind)
    plug->smpPbStop();
  else
    plug->smpPbStart(kind);
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXSmpPlayCtl::OnMouseOver(float, float, const IMouseMod&) {
  if (hover) return;
  hover = true;
  SetDirty(false);
}

void VXSmpPlayCtl::OnMouseOut() {
  hover = false;
  SetDirty(false);
}

// ---- tweak portal ---------------------------------------------------------------------------------

VXSamplerTweakPortal::VXSamplerTweakPortal(const IRECT& r) : IControl(r), area(r) {}

float VXSamplerTweakPortal::PanelW() const {
  return area.W() <= 1.0f ? 520.0f : std::clamp(area.W() - 40.0f, 280.0f, 540.0f);
}

void VXSamplerTweakPortal::Centre_() {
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
  SetTargetAndDrawRECTs(IRECT(x, y, x + w, y + kPanelH));
}

void VXSamplerTweakPortal::Toggle() {
  open = !open;
  if (open) {
    Centre_();
    applyRects_();
  }
  dragging = false;
  Hide(!open);
  if (IGraphics* g = GetUI()) {
    // While open it hears Escape wherever the pointer is.
    if (open)
      g->SetKeyFocus(this);
    else if (g->GetKeyFocus() == this)
      g->SetKeyFocus(nullptr);
    g->SetAllControlsDirty();
  }
}

bool VXSamplerTweakPortal::OnKeyDown(float, float, const IKeyPress& key) {
  if (!open || key.VK != kVK_ESCAPE) return false;
  Toggle();
  return true;
}

void VXSamplerTweakPortal::Draw(IGraphics& g) {
  if (!open || GetRECT().W() <= 0.0f) return;
  const IRECT p = Panel();
  g.FillRoundRect(VXStyle::cPanel, p, 8.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, p, 8.0f, nullptr, 1.5f);
  const IRECT bar = p.GetFromTop(kTitleH);
  g.FillRoundRect(VXStyle::glPanelHi, bar, 8.0f);
  g.DrawText(IText(10.0f, IColor(255, 190, 240, 225), "Roboto-Regular", EAlign::Near, EVAlign::Middle),
             "  SAMPLER TWEAK  \xC2\xB7  drag", IRECT(p.L + 4.0f, p.T, p.R - kTitleH, p.T + kTitleH));
  g.DrawText(IText(12.0f, IColor(255, 240, 220, 240), "Roboto-Regular", EAlign::Center, EVAlign::Middle), "x",
             IRECT(p.R - kTitleH, p.T, p.R, p.T + kTitleH));
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const int params[2] = {kGranularOsc, kUnisonOsc};
  for (int i = 0; i < 2; ++i) {
    const float t = p.T + 26.0f + 92.0f * static_cast<float>(i);
    g.DrawText(IText(11.0f, IColor(255, 200, 230, 220), "Roboto-Regular", EAlign::Near, EVAlign::Middle), titles[i].c_str(),
               IRECT(p.L + 12.0f, t, p.R - 12.0f, t + 12.0f));
    const iplug::IParam* prm = dlg ? dlg->GetParam(params[i]) : nullptr;
    g.DrawText(Label(11.0f, kCaption), prm ? vxDisplayWithLabel(prm).c_str() : "", IRECT(p.L, t + 14.0f, p.R, t + 88.0f));
  }
}

void VXSamplerTweakPortal::OnMouseDown(float px, float py, const IMouseMod&) {
  if (!open) return;
  const IRECT p = Panel();
  if (py >= p.T && py < p.T + kTitleH && px >= p.L && px < p.R) {
    if (px >= p.R - kTitleH) {
      Toggle();
      return;
    }
    dragging = true;
    grabX = px - x;
    grabY = py - y;
  }
}

void VXSamplerTweakPortal::OnMouseDrag(float px, float py, float, float, const IMouseMod&) {
  if (!dragging) return;
  x = px - grabX;
  y = py - grabY;
  applyRects_();
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXSamplerTweakPortal::OnMouseUp(float, float, const IMouseMod&) { dragging = false; }

namespace vxsmp {

void drawPill(IGraphics& g, const IRECT& r, const char* label, float size, const PillLook& look) {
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
