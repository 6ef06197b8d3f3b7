/*
 * Draws a parameter knob and turns drags, wheel turns and double-clicks into parameter changes.
 * Those edits go through WriteNormalized_, which clamps the value, passes it to the parameter and
 * mirrors it to a companion knob. What is shown can differ from the parameter's own value:
 * ShownPosition and updateValText_ first ask for a provided value, then apply a display order or a
 * replacement text. IsDirty polls the sources that change without the knob moving, and Draw
 * replays a cached picture unless its key, built from the inputs of the drawing, has changed.
 */
#include "ui/widgets/VXKnob.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "framework/dsp/MathConstants.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXKnobShader.h"
#include "ui/widgets/VXValueEntry.h"

using namespace iplug::igraphics;
using iplug::IParam;

namespace {
using vxmath::single::kDegToRad;
constexpr float kBandsGap = 1.0f;
// The modulation ranges: on the ring's outer half, inside the picture's margin.
constexpr float kModArcInset = 0.6f;
constexpr float kModArcWidth = 1.6f;
constexpr float kModDotRadius = 1.6f;
constexpr int kModArcAlpha = 230;

// The knob's colours through the skin's knob groups: the ring and its
// track, the body and the value arc each follow their own recolour.
struct KnobInk {
  IColor bgHi, bgMid, bgLo, bodyHi, bodyMid, bodyLo, arc;
};
// The group indices are looked up once, on the first call, while the colours are read anew each
// time so that a recolour shows. The values must stand in the field order of KnobInk.
KnobInk CurrentInk() {
  static const int ring = vxskin::groupIndex("knobRing"), body = vxskin::groupIndex("knobBody"),
                   value = vxskin::groupIndex("knobValue");
  return {vxskin::through(ring, VXStyle::glKnobBgHi),   vxskin::through(ring, VXStyle::glKnobBgMid),
          vxskin::through(ring, VXStyle::glKnobBgLo),   vxskin::through(body, VXStyle::glKnobBodyHi),
          vxskin::through(body, VXStyle::glKnobBodyMid), vxskin::through(body, VXStyle::glKnobBodyLo),
          vxskin::through(value, VXStyle::glKnobArc)};
}
} // namespace

VXGLKnob3DShader::VXGLKnob3DShader(const IRECT& r, int paramIdx, const char* caption)
    : IControl(r, paramIdx), caption(caption ? caption : "") {}

IRECT VXGLKnob3DShader::CaptionRect() const { return mRECT.GetFromTop(kCaptionBand); }
IRECT VXGLKnob3DShader::ValueRect() const { return mRECT.GetFromBottom(kValueBand); }

// The disc is centred between the two text bands and shrinks to leave room for the ring. In a 40 x
// 60 px knob the bands leave 33 px, so the radius is min(14, 16.5 - 4.5) = 12; it never falls
// below 2.
void VXGLKnob3DShader::BodyCircle(float& cx, float& cy, float& radius) const {
  const float top = mRECT.T + kCaptionBand + kBandsGap;
  const float bottom = mRECT.B - kValueBand - kBandsGap;
  cx = mRECT.MW();
  cy = 0.5f * (top + bottom);
  const float want = 0.5f * (bodyDiameter > 0.0f ? bodyDiameter : kDefaultBody);
  const float room = 0.5f * std::min(mRECT.W(), bottom - top) - kRingWidth - 1.0f;
  radius = std::max(2.0f, std::min(want, room));
}

bool VXGLKnob3DShader::InModDragZone(float x, float y) const {
  return dragSource != 0 && CaptionRect().Contains(x, y);
}

// The order counts only while it fits the parameter: four entries need the range 0..3. Requiring
// two entries also keeps ShownPosition from dividing by zero.
bool VXGLKnob3DShader::OrderInUse_() const {
  const IParam* p = GetParam();
  const int n = static_cast<int>(mOrder.size());
  return p && n >= 2 && std::lround(p->GetMin()) == 0 && std::lround(p->GetMax()) == n - 1;
}

// With the order {2, 0, 1} the inverse is {1, 2, 0}, so value 2 sits at position 0 and value 0 at
// position 1, the middle of the travel.
int VXGLKnob3DShader::ordIdx_() const {
  if (!OrderInUse_()) return -1;
  const int n = static_cast<int>(mOrder.size());
  const int v = std::clamp(static_cast<int>(std::lround(GetParam()->FromNormalized(GetValue()))), 0, n - 1);
  return mInverse[static_cast<std::size_t>(v)];
}

// Folds all negative answers into -1, so IsDirty sees no change between them, and the result never
// equals kNotProvided, which makes the first poll redraw.
int VXGLKnob3DShader::Provided_() const {
  if (!shownValueOf || !GetParam()) return -1;
  return std::max(shownValueOf(), -1);
}

double VXGLKnob3DShader::ShownPosition() const {
  if (const int provided = Provided_(); provided >= 0) return vxNormalizedOf(*GetParam(), static_cast<double>(provided));
  const int pos = ordIdx_();
  if (pos >= 0) return static_cast<double>(pos) / static_cast<double>(mOrder.size() - 1);
  return std::clamp(GetValue(), 0.0, 1.0);
}

void VXGLKnob3DShader::SetDisplayOrder(std::vector<int> order) {
  const std::size_t n = order.size();
  if (n == 0) {
    std::vector<int>().swap(mOrder);
    std::vector<int>().swap(mInverse);
    SetDirty(false);
    return;
  }
  std::vector<int> inverse(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const int v = order[i];
    // Accepts n entries only if each lies in 0..n-1 and none repeats, which makes them a
    // permutation. {0, 0, 1} fails at its second 0, whose inverse slot is already taken.
    if (v < 0 || static_cast<std::size_t>(v) >= n || inverse[static_cast<std::size_t>(v)] >= 0) {
      std::vector<int>().swap(mOrder);
      std::vector<int>().swap(mInverse);
      return;
    }
    inverse[static_cast<std::size_t>(v)] = static_cast<int>(i);
  }
  // Both tables are replaced together, after the whole order has passed, so the inverse always
  // belongs to the order.
  mOrder = std::move(order);
  mInverse = std::move(inverse);
  SetDirty(false);
}

void VXGLKnob3DShader::updateValText_() {
  const IParam* p = GetParam();
  if (!p) {
    mValText.clear();
    return;
  }
  // Same precedence as ShownPosition, so the arc and the text agree on a provided value. The label
  // is left out when the parameter has display texts of its own.
  if (const int provided = Provided_(); provided >= 0) {
    p->GetDisplay(vxNormalizedOf(*p, static_cast<double>(provided)), true, mValText);
    if (*p->GetLabel() && !p->NDisplayTexts()) mValText += std::string(" ") + p->GetLabel();
    return;
  }
  const double plain = p->FromNormalized(GetValue());
  if (shownValue) {
    mValText = shownValue(plain);
    return;
  }
  // Kept for IsDirty, which compares it with the current factor. A factor of 1 leaves the usual
  // text; with a factor of 1.5, a time of 100 is shown as 150.
  mSyncShown = vxEnvSyncFactor(*this, tempoSyncParam);
  if (mSyncShown == 1.0f) {
    mValText = vxDisplayWithLabel(p);
    return;
  }
  p->GetDisplay(p->Value() * mSyncShown, false, mValText);
  if (*p->GetLabel()) mValText += std::string(" ") + p->GetLabel();
}

const std::string& VXGLKnob3DShader::ShownCaption() const {
  if (macroIndex < 0) return caption;
  if (!mMacroName.empty()) return mMacroName;
  return macroFallback.empty() ? caption : macroFallback;
}

bool VXGLKnob3DShader::RefreshMacroName_() {
  if (macroIndex < 0) return false;
  const int revision = vxMacroNameRevision(*this);
  // A negative revision never counts as up to date: it falls through and clears the name, so the
  // caption goes back to the fallback.
  if (revision == macroSeen && macroIndex == mMacroNameOf && revision >= 0) return false;
  // Must be a copy: ShownCaption may return a reference to mMacroName, which is overwritten below.
  // Comparing the captions avoids a redraw when the name shown stays the same.
  const std::string before = ShownCaption();
  macroSeen = revision;
  mMacroNameOf = macroIndex;
  mMacroName = revision >= 0 ? vxMacroName(*this, macroIndex) : std::string();
  return ShownCaption() != before;
}

// A new division or tempo changes the text without moving the knob; so does
// a new name of the bound macro.
bool VXGLKnob3DShader::IsDirty() {
  if (RefreshMacroName_()) SetDirty(false);
  if (tempoSyncParam >= 0 && vxEnvSyncFactor(*this, tempoSyncParam) != mSyncShown) SetDirty(false);
  if (shownValueOf) {
    const int provided = Provided_();
    if (provided != mProvided) {
      mProvided = provided;
      SetDirty(false);
    }
  }
  // A replaced text may read other parameters, which move without this knob.
  if (shownValue && ValueShown() && Provided_() < 0) {
    if (const IParam* p = GetParam()) {
      std::string text = shownValue(p->FromNormalized(GetValue()));
      if (text != mShownValueSeen) {
        mShownValueSeen = std::move(text);
        SetDirty(false);
      }
    }
  }
  return IControl::IsDirty();
}

std::string VXGLKnob3DShader::DevValueText() {
  if (!GetDelegate() || GetParamIdx() < 0) return {};
  updateValText_();
  return mValText;
}

void VXGLKnob3DShader::WriteNormalized_(double v) {
  v = std::clamp(v, 0.0, 1.0);
  SetValue(v);
  SetDirty(true);
  // The companion is set directly and not through its own WriteNormalized_, so two knobs that name
  // each other do not loop.
  if (syncCompanion && syncCompanion != this) syncCompanion->SetValueFromDelegate(v);
}

void VXGLKnob3DShader::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXGLKnob3DShader::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (dimmed) return;
  if (mod.R) {
    mModMenu.open(this);
    return;
  }
  // Tested before the value drag: a press in the caption band of a knob with a source never starts
  // a parameter gesture.
  if (InModDragZone(x, y)) {
    if (onDragStart) onDragStart();
    mSourcePressed = true;
    mSourceDragging = false;
    mSourcePressX = x;
    mSourcePressY = y;
    return;
  }
  mDragging = true;
  // The drag works on its own unrounded copies of the value and position. Without an order in use
  // the position starts at 0, not -1.
  mDragValue = GetValue();
  mDragPos = static_cast<double>(std::max(ordIdx_(), 0));
  mGestures.begin(this, GetParamIdx());
  if (IGraphics* g = GetUI()) g->HideMouseCursor(true);
}

void VXGLKnob3DShader::OnMouseDrag(float x, float y, float, float dY, const IMouseMod& mod) {
  if (mSourcePressed) {
    // The caption band drags the knob's modulation source once the pointer has moved 6 px.
    IGraphics* g = GetUI();
    const float dx = x - mSourcePressX, dy = y - mSourcePressY;
    // Compares squared distances: a move of (4, 4) gives 32 and waits, (5, 4) gives 41 and starts.
    // Once started, moving back does not cancel the drag.
    if (!mSourceDragging && dx * dx + dy * dy < kSourceDragStartSq) return;
    if (!mSourceDragging) vxmoddrag::sourceDragBegin(g, dragSource, mSourcePressX, mSourcePressY);
    mSourceDragging = true;
    vxmoddrag::sourceDragFollow(g, x, y);
    if (g) g->SetAllControlsDirty();
    return;
  }
  if (!mDragging || dimmed) return;
  // With the default gearing, 20 px up adds 0.1, and 0.025 with Shift or Control.
  const double travel = gearingPx * ((mod.S || mod.C) ? kFineFactor : 1.0);
  const double delta = -static_cast<double>(dY) / travel;
  if (OrderInUse_()) {
    const int n = static_cast<int>(mOrder.size());
    // One full travel covers n - 1 positions, so with five entries and the default gearing 50 px
    // moves one position. The fraction stays in mDragPos, so slow moves add up.
    mDragPos = std::clamp(mDragPos + delta * (n - 1), 0.0, static_cast<double>(n - 1));
    const int pos = static_cast<int>(std::lround(mDragPos));
    WriteNormalized_(GetParam()->ToNormalized(mOrder[static_cast<std::size_t>(pos)]));
    return;
  }
  mDragValue = std::clamp(mDragValue + delta, 0.0, 1.0);
  double v = mDragValue;
  // Only the written value is snapped to a step. Snapping mDragValue itself would lose moves
  // smaller than half a step, and a slow drag would never leave its value.
  if (const IParam* p = GetParam(); p && p->GetStepped()) v = vxNormalizedOf(*p, p->FromNormalized(v));
  WriteNormalized_(v);
}

void VXGLKnob3DShader::OnMouseUp(float x, float y, const IMouseMod&) {
  if (mSourcePressed) {
    if (mSourceDragging) vxmoddrag::sourceDragDrop(this, dragSource, x, y);
    mSourcePressed = mSourceDragging = false;
    return;
  }
  // Does not ask dimmed, so a knob dimmed in mid-drag still ends its gesture and gets the cursor
  // back.
  if (!mDragging) return;
  mDragging = false;
  mGestures.endAll();
  if (IGraphics* g = GetUI()) g->HideMouseCursor(false);
}

void VXGLKnob3DShader::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (dimmed || mod.R) return;
  const IParam* p = GetParam();
  if (!p) {
    SetDirty(false);
    return;
  }
  // A double-click on the value read-out types a value; on the knob it resets.
  if (ValueRect().Contains(x, y)) {
    VXValueEntry::open(*this, ValueRect().GetPadded(0.0f, -2.0f, 0.0f, 2.0f));
    return;
  }
  // The reset is a gesture of its own, opened and closed around the single write.
  mGestures.begin(this, GetParamIdx());
  WriteNormalized_(vxNormalizedOf(*p, p->GetDefault()));
  mGestures.endAll();
}

void VXGLKnob3DShader::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
  if (dimmed || d == 0.0f) return;
  if (onWheel) {
    onWheel(d);
    return;
  }
  const IParam* p = GetParam();
  if (!p) return;
  double v = GetValue();
  // Only the sign of d counts. A stepped parameter moves one step in its own units whatever the
  // modifiers; others move 0.01 of the range, or 0.001 with Shift or Control. WriteNormalized_
  // stops both at the ends.
  if (p->GetStepped() && p->GetStep() > 0.0)
    v = vxNormalizedOf(*p, p->FromNormalized(v) + (d > 0.0f ? p->GetStep() : -p->GetStep()));
  else
    v += (d > 0.0f ? 1.0 : -1.0) * kWheelStep * ((mod.S || mod.C) ? 0.1 : 1.0);
  mGestures.begin(this, GetParamIdx());
  WriteNormalized_(v);
  mGestures.endAll();
}

void VXGLKnob3DShader::Draw(IGraphics& g) {
  // The whole knob is kept as a picture and drawn again only when something
  // it shows changes: a full redraw of a page mostly copies pictures.
  const bool valueShown = ValueShown();
  // The text and the caption must be current before the key is built, because both are part of it.
  if (valueShown) updateValText_();
  RefreshMacroName_();
  const std::string& shownCaption = ShownCaption();
  const IText capText(kCaptionSize, VXStyle::cWhite, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  const IText valText(kValueSize, VXStyle::cDim, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  IRECT area = mRECT.GetPadded(1.0f);
  IRECT capBox = CaptionRect(), valBox = ValueRect();
  // Measured because a long caption or value may be wider than the knob; the picture's area has to
  // take in the whole text.
  g.MeasureText(capText, shownCaption.c_str(), capBox);
  area = area.Union(capBox.GetPadded(2.0f));
  if (valueShown) {
    g.MeasureText(valText, mValText.c_str(), valBox);
    area = area.Union(valBox.GetPadded(2.0f));
  }
  // Whatever DrawKnob_ draws from must enter this key. An input left out would let an old picture
  // be replayed after that input changed.
  std::uint64_t key = CacheKey(vxLookKey(), CurrentInk());
  for (const IColor* c : std::initializer_list<const IColor*>{&VXStyle::cPointer, &VXStyle::cWhite, &VXStyle::cDim, &kVxDimVeil})
    key = CacheKey(key, *c);
  key = CacheKey(key, ShownPosition());
  key = CacheKey(key, bodyDiameter);
  key = CacheKey(key, dimmed);
  key = CacheKey(key, valueShown);
  key = CacheKey(key, vxknobgl::drawsWithCairo());
  key = CacheKeyText(key, shownCaption);
  if (valueShown) key = CacheKeyText(key, mValText);
  ModArc arcs[kMaxModArcs];
  // The count is clamped to the array, so a wrong answer from the callback cannot make the loops
  // read past it.
  const int arcCount = ModArcsOf ? std::clamp(ModArcsOf(*this, arcs, kMaxModArcs), 0, kMaxModArcs) : 0;
  key = CacheKey(key, arcCount);
  for (int i = 0; i < arcCount; ++i) {
    key = CacheKey(key, static_cast<double>(arcs[i].from));
    key = CacheKey(key, static_cast<double>(arcs[i].to));
    key = CacheKey(key, arcs[i].color);
  }
  // The key holds the body's size and look, and the picture is kept only at
  // the same place and scale, so a request to render the body again needs
  // no new picture: a relayout that changed nothing replays the kept one.
  if (!g.BeginCached(mPicture, area, key)) return;
  // Reached only when no kept picture fits; EndCached must follow to close the recording.
  DrawKnob_(g, capText, valText, valueShown, arcs, arcCount);
  g.EndCached(mPicture);
}

void VXGLKnob3DShader::DrawKnob_(IGraphics& g, const IText& capText, const IText& valText, bool valueShown,
                                 const ModArc* arcs, int arcCount) {
  float cx, cy, r;
  BodyCircle(cx, cy, r);
  const float ringR = r + kRingWidth;
  // A re-render request is met by the keys: the body's image is the kept one
  // of its look and size, and the picture above follows the same inputs.
  rerender = false;

  // Ring, travel and body: the shader's image, else the same look with Cairo.
  const KnobInk ink = CurrentInk();
  vxknobgl::Look look;
  look.bgHi = ink.bgHi;
  look.bgMid = ink.bgMid;
  look.bgLo = ink.bgLo;
  look.bodyHi = ink.bodyHi;
  look.bodyMid = ink.bodyMid;
  look.bodyLo = ink.bodyLo;
  look.bodyR = r;
  look.ringR = ringR;
  // For a body radius of 14 the ring reaches 17.5; the track is centred at 15.75 and is 2.5 wide,
  // which leaves half a pixel free on either side.
  look.trackR = ringR - 0.5f * kRingWidth;
  look.trackHalfW = 0.5f * (kRingWidth - 1.0f);
  look.outerR = ringR + 1.0f;
  look.arcStart = kArcStart;
  look.arcEnd = kArcEnd;
  // Rounded up in device pixels so that the image is not smaller than its place: an outer radius
  // of 18.5 at scale 2 gives 74.
  const int px = static_cast<int>(std::ceil(2.0f * look.outerR * g.GetDrawScale()));
  const IBitmap* image = vxknobgl::bodyImage(look, px);
  const IRECT imageRect(cx - look.outerR, cy - look.outerR, cx + look.outerR, cy + look.outerR);
  if (image) {
    g.DrawFittedBitmap(*image, imageRect);
  } else {
    IPattern ring = IPattern::CreateRadialGradient(cx, cy - 0.3f * ringR, ringR * 1.3f);
    ring.AddStop(ink.bgHi, 0.0f).AddStop(ink.bgMid, 0.55f).AddStop(ink.bgLo, 1.0f);
    g.FillCircle(ring, cx, cy, ringR + 1.0f);
    g.DrawArc(ink.bgLo, cx, cy, look.trackR, kArcStart, kArcEnd, nullptr, kRingWidth - 1.0f);
  }

  // Value arc; bipolar parameters grow from the top.
  const double pos = ShownPosition();
  // Degrees clockwise from the top: position 0.5 gives 0 and 0.75 gives 67.5.
  const float angle = kArcStart + static_cast<float>(pos) * (kArcEnd - kArcStart);
  const IParam* p = GetParam();
  // Only a range symmetric about zero counts, such as -50..50, whose zero lies at the top. A range
  // of -60..12 grows from the left end.
  const bool bipolar = p && p->GetMin() < 0.0 && p->GetMax() > 0.0 && std::fabs(p->GetMin() + p->GetMax()) < 1e-9;
  const float from = bipolar ? 0.0f : kArcStart;
  if (std::fabs(angle - from) > 0.5f)
    g.DrawArc(ink.arc, cx, cy, ringR - 0.5f * kRingWidth, std::min(from, angle), std::max(from, angle),
              nullptr, kRingWidth - 1.0f);

  // Modulation ranges on the ring's outer edge, the depth's end as a dot.
  for (int i = 0; i < arcCount; ++i) {
    const ModArc& m = arcs[i];
    // A range may run downwards, so the ends are sorted for the arc while the dot stays at m.to:
    // from 0.5 to 0.2 draws -81 to 0 degrees with the dot at -81.
    const float a0 = kArcStart + std::clamp(std::min(m.from, m.to), 0.0f, 1.0f) * (kArcEnd - kArcStart);
    const float a1 = kArcStart + std::clamp(std::max(m.from, m.to), 0.0f, 1.0f) * (kArcEnd - kArcStart);
    const float rr = ringR + kModArcInset;
    if (a1 - a0 > 0.5f) g.DrawArc(m.color.WithAlpha(kModArcAlpha), cx, cy, rr, a0, a1, nullptr, kModArcWidth);
    const float e = (kArcStart + std::clamp(m.to, 0.0f, 1.0f) * (kArcEnd - kArcStart)) * kDegToRad;
    g.FillCircle(m.color, cx + std::sin(e) * rr, cy - std::cos(e) * rr, kModDotRadius);
  }

  // Shaded body, lit from the upper left (drawn by the shader when it runs).
  if (!image) {
    IPattern body = IPattern::CreateRadialGradient(cx - 0.35f * r, cy - 0.45f * r, 1.6f * r);
    body.AddStop(ink.bodyHi, 0.0f).AddStop(ink.bodyMid, 0.45f).AddStop(ink.bodyLo, 1.0f);
    g.FillCircle(body, cx, cy, r);
    g.DrawCircle(ink.bgLo, cx, cy, r, nullptr, 0.8f);
  }

  // Pointer.
  const float a = angle * kDegToRad;
  // Zero degrees points up and screen y grows downwards, hence sine for x and minus cosine for y.
  const float sx = std::sin(a), sy = -std::cos(a);
  g.DrawLine(VXStyle::cPointer, cx + sx * 0.25f * r, cy + sy * 0.25f * r, cx + sx * 0.85f * r, cy + sy * 0.85f * r,
             nullptr, 2.0f);

  // Caption and value.
  g.DrawText(capText, ShownCaption().c_str(), CaptionRect());
  if (valueShown) g.DrawText(valText, mValText.c_str(), ValueRect());
  // Comes last so that the veil also covers the texts and the arcs within the knob's rectangle.
  if (dimmed) g.FillRoundRect(kVxDimVeil, mRECT, kDimRadius);
}
