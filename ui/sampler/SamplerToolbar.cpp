/*
 * Draws a row of pill buttons above the sample view and turns clicks on them into requests to that
 * view. A constant table gives each tool its label, request text, group and availability rule;
 * enabled evaluates the rule against the plug-in and the view, and layout, drawing, clicks and
 * hints read the same table. A press marks a tool, the release runs it through fire_, and tools
 * with variants go through a popup menu whose choice arrives later in OnPopupMenuSelection. Since
 * the rules depend on sampler state that sends no notice, IsDirty polls a hash of the visible
 * state to decide on redraws.
 */
#include "ui/sampler/SamplerToolbar.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

IVStyle vxSmpBtnStyle() { return vxvoice::PresetButtonStyle(10.0f, IColor(255, 130, 255, 200)); }

namespace {

constexpr int kSampStart = 295, kSampEnd = 296;
// Smallest usable range, as a fraction of the sample: 100 frames in a sample of 1,000,000. The
// same margin decides whether a range touches the ends of the sample.
constexpr float kMinRange = 0.0001f;
// Zoom counts as zoomed out up to this value, so a rounding residue such as 1.0004 does not keep
// the zoom-out and fit tools usable.
constexpr float kZoomedOut = 1.001f;
// Sits just under kZoomMax (1024), so zooming in is refused once the clamp in fire_ has been
// reached, even if the stored zoom comes back slightly lower.
constexpr float kZoomInLimit = 1023.0f;
constexpr float kGroupGap = 13.0f, kToolGap = 3.0f;
constexpr float kMinScale = 0.5f;

// Row order is part of the logic: VariantsOf, hintFor, openMenu_, kLiveTool and the slice tool
// range refer to rows by number, so inserting or moving a row means updating them too. Tools of
// one group must stay adjacent, because gapBefore puts a wide gap wherever the group changes. The
// second text is sent unchanged as the request, so rewording it changes what is asked of the view.
const VXSmpToolbar::Tool kToolTable[VXSmpToolbar::kTools] = {
    {"Cut", "Cut Start/End Range", 0, 0, 6, "Cut the Start / End range (copy, then remove it)"},
    {"Copy", "Copy Start/End Range", 0, 0, 7, "Copy the Start / End range"},
    {"Paste", "Paste at Start", 0, 0, 8, "Insert the copied audio at the Start marker"},
    {"Delete", "Delete Start/End Range", 0, 0, 6, "Remove the Start / End range"},
    {"Normalize", "Normalize", 0, 1, 0, "Normalize: scale the sample so its loudest peak sits at -0.3 dBFS"},
    {"Fade In", "Fade In (30 ms)", 0, 1, 0, "Fade in the first 30 ms"},
    {"Fade Out", "Fade Out (30 ms)", 0, 1, 0, "Fade out the last 30 ms"},
    {"Reverse", "Reverse (Permanent)", 0, 1, 0, "Reverse the sample (Undo brings it back)"},
    {"Trim", "Trim To Start/End Range", 0, 1, 0, "Cut the sample to the Start / End range"},
    {"Trim Silence", "Trim Silence", 0, 1, 0, "Cut silence (below -60 dBFS) at the start and end"},
    {"DC Offset", "Remove DC Offset", 0, 1, 0, "Remove DC offset"},
    {"Gain", "Gain", 1, 1, 0, "Change the sample level: +6 / +3 / -3 / -6 dB"},
    {"Slice", "Slice", 1, 2, 1, "Slice at the hits (normal / fewer / more hits) and map the pieces to keys"},
    {"Equal", "Chop into equal pieces", 1, 2, 1, "Chop into 4 to 128 equal pieces"},
    {"Grid", "Chop to tempo grid", 1, 2, 1, "Chop to bars or note values at the sample's tempo (or the host tempo)"},
    {"Random", "Random chop", 1, 2, 1, "Chop into 8, 16 or 32 random pieces"},
    {"Live", "Live chop (play, click to cut)", 0, 2, 1,
     "Live chop: the sample plays; click the waveform or press a key / MIDI note on the beat to cut (the first one you "
     "press is learned until the chop ends); right-click to finish"},
    {"To Pads", "Map slices to pads", 0, 2, 2, "Map the slices to the drum pads"},
    {"KEY/B", "Map to whole keyboard", 0, 2, 9,
     "KEY/B: the highlighted slice (none highlighted = the whole sample) plays on every key with standard Volume, Pan "
     "and Key Range. Right-click the waveform to pick slice or whole sample"},
    {"Undo", "Undo Sample Edit", 0, 3, 3, "Undo the last sample edit"},
    {"Redo", "Redo Sample Edit", 0, 3, 4, "Redo the sample edit"},
    {"-", nullptr, 2, 4, 5, "Zoom out"},
    {"+", nullptr, 3, 4, 5, "Zoom in"},
    {"Fit", nullptr, 4, 4, 5, "Show the whole sample"},
};

// The action texts a variant tool offers, in menu order (the Grid menu adds
// its tempo header and the host-tempo switch around these).
std::vector<std::string> VariantsOf(int tool) {
  // Builds one text per count, so the format must hold exactly one %d. snprintf cuts anything
  // beyond 63 characters.
  const auto counted = [](const char* format, std::initializer_list<int> counts) {
    std::vector<std::string> out;
    char text[64];
    for (int n : counts) {
      std::snprintf(text, sizeof(text), format, n);
      out.emplace_back(text);
    }
    return out;
  };
  // These texts are menu labels and requests at once: the chosen item's text goes unchanged to
  // vxsmplink::doAction. A tool without variants yields an empty list, which makes openMenu_ give
  // up.
  switch (tool) {
  case 11: return {"+6 dB", "+3 dB", "-3 dB", "-6 dB"};
  case 12: return {"Slice", "Slice: fewer hits", "Slice: more hits"};
  case 13: return counted("Chop into %d equal pieces", {4, 8, 16, 32, 64, 128});
  case 14: return {"Chop to bars", "Chop to 1/2 notes", "Chop to 1/4 notes", "Chop to 1/8 notes", "Chop to 1/16 notes"};
  case 15: return counted("Random chop: %d pieces", {8, 16, 32});
  default: return {};
  }
}

constexpr int kSliceModeParam = 1122;
// Rows 12 to 18, the tools of the slicing group. Gain (row 11) also has a menu but lies outside,
// so choosing a gain does not switch the slice view on.
constexpr int kFirstSliceTool = 12, kLastSliceTool = 18;
constexpr const char* kUseHostTempo = "Use host tempo";

bool NoLoadRunning(Corvalith& plug) {
  return plug.sampler().writersPending() <= 0 && !plug.sampler().loading();
}

bool SourcePresent(Corvalith& plug) {
  return plug.sampler().status().hasSource;
}

bool Sliced(Corvalith& plug) {
  return plug.sampler().status().sliced;
}

// The single-sample editing rule: checked in order, stopping at the first part that fails.
bool Editable(Corvalith& plug) {
  // At most one zone, so zero zones pass as well as long as a source is present.
  return SourcePresent(plug) && NoLoadRunning(plug) && plug.sampler().zoneCount() <= 1;
}

} // namespace

namespace vxsmp {

bool canKeyB(Corvalith* plug) { return plug && NoLoadRunning(*plug) && plug->canMapToWholeKeyboard(); }

} // namespace vxsmp

const VXSmpToolbar::Tool& VXSmpToolbar::btn(int tool) {
  return kToolTable[tool >= 0 && tool < kTools ? tool : 0];
}

VXSmpToolbar::VXSmpToolbar(const IRECT& r) : IControl(r) {
  // A quick second click is a click of its own.
  SetDblAsSingleClick(true);
}

// The delegate may fail the cast and give null, so each rule tests plug before using it. Without a
// sample view no tool is usable, whatever its rule.
bool VXSmpToolbar::enabled(int tool) {
  const Tool& t = btn(tool);
  IGraphics* g = GetUI();
  IControl* view = vxsmplink::view(g);
  if (!view) return false;
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  // Sorts the two markers, which may be crossed: start 0.8 and end 0.2 give lo 0.2 and hi 0.8. It
  // uses plug unchecked, so call it after the null test.
  const auto rangeOf = [&](float& lo, float& hi) {
    const float a = static_cast<float>(plug->GetParam(kSampStart)->Value());
    const float b = static_cast<float>(plug->GetParam(kSampEnd)->Value());
    lo = std::min(a, b);
    hi = std::max(a, b);
  };
  switch (t.rule) {
  case 0: return plug && Editable(*plug);
  case 6:
  case 7: {
    if (!plug || !Editable(*plug)) return false;
    float lo = 0, hi = 0;
    rangeOf(lo, hi);
    if (hi - lo < kMinRange) return false;
    // Rule 7 accepts the whole sample, rule 6 wants something left over. With lo 0 and hi 1
    // copying is allowed while cutting and deleting are not; lo 0 and hi 0.5 allows all three.
    return t.rule == 7 || lo > kMinRange || hi < 1.0f - kMinRange;
  }
  case 8: return plug && Editable(*plug) && plug->hasSmpClip();
  case 3: return plug && Editable(*plug) && plug->sampler().smpUndoDepth() > 0;
  case 4: return plug && Editable(*plug) && plug->sampler().smpRedoDepth() > 0;
  case 1:
  case 2:
    if (!plug || !vxsmplink::hasSliceRequest(view) || !NoLoadRunning(*plug)) return false;
    // Rule 1 also accepts several zones, unlike the editing rules above; rule 2 insists on
    // existing slices.
    return t.rule == 2 ? Sliced(*plug) : (plug->sampler().zoneCount() >= 1 || Sliced(*plug));
  case 5: {
    if (!plug || !(plug->sampler().zoneCount() >= 1 || Sliced(*plug))) return false;
    const float z = vxsmplink::zoom(view);
    return t.variant == 3 ? z < kZoomInLimit : z > kZoomedOut;
  }
  case 9: return vxsmp::canKeyB(plug);
  default: return false;
  }
}

// Expects a tool that enabled has just accepted; it tests nothing but the view. Opening a menu
// returns early, since nothing has changed until an item is chosen.
void VXSmpToolbar::fire_(int tool) {
  IControl* view = vxsmplink::view(GetUI());
  if (!view) return;
  const Tool& t = btn(tool);
  if (t.variant == 1) {
    openMenu_(tool);
    return;
  }
  if (t.group == 4) {
    const float z = vxsmplink::zoom(view), s = vxsmplink::scroll(view);
    // Zooming keeps the middle of what shows in the middle.
    const float centre = s + 0.5f / std::max(1.0f, z);
    // Scroll is the left edge of the visible part and 1 / zoom its width. At zoom 2 and scroll
    // 0.25 the centre is 0.5; zooming in gives zoom 4 and scroll 0.5 - 0.125 = 0.375.
    float nz = t.variant == 2 ? z * 0.5f : t.variant == 3 ? z * 2.0f : 1.0f;
    nz = std::clamp(nz, 1.0f, kZoomMax);
    // nz is at least 1 here, so the upper bound 1 - 1 / nz is not negative and the clamp bounds
    // stay in order. At the sample's ends the clamp wins over keeping the centre.
    const float ns = t.variant == 4 ? 0.0f : std::clamp(centre - 0.5f / nz, 0.0f, 1.0f - 1.0f / nz);
    vxsmplink::setZoomScroll(view, nz, ns);
  } else {
    // Live and To Pads work on slices: the page shows them first.
    if (t.group == 2 && t.rule != 9) ensureSliceOn_();
    vxsmplink::doAction(view, t.action);
  }
  // Forgets the last hash so that the next poll sees a change and redraws with the rules evaluated
  // after the action.
  mStateHash = 0;
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

std::string VXSmpToolbar::hintFor(int tool) {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug || !vxsmplink::view(GetUI())) return {};
  // Nothing to work on says so whatever the tool.
  if (plug->sampler().zoneCount() <= 0 && !Sliced(*plug)) return "Load a sample first";
  switch (btn(tool).rule) {
  case 0: return "Sample edits work on a single sample (not a multi-zone instrument)";
  case 2: return "Chop the sample first";
  case 3: return "Nothing to undo";
  case 4: return "Nothing to redo";
  case 6:
  case 7: return tool == 1 ? "Set a Start / End range first" : "Set a Start / End range (not the whole sample)";
  case 8: return "Copy or cut a range first";
  case 9: return "KEY/B works on a single sample or its slices (not a multi-zone instrument)";
  default: return {}; // slicing and zoom refuse without a word
  }
}

void VXSmpToolbar::hintDisabled_(int tool) {
  const std::string hint = hintFor(tool);
  if (!hint.empty()) vxsmplink::showHint(vxsmplink::view(GetUI()), hint.c_str());
}

// Sends nothing when the mode is already on, so repeated slicing does not write the parameter
// again.
void VXSmpToolbar::ensureSliceOn_() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const iplug::IParam* mode = plug ? plug->GetParam(kSliceModeParam) : nullptr;
  if (!mode || mode->Value() > 0.5) return;
  vxSendPlain(*this, kSliceModeParam, 1.0);
}

// The menu and its tool number are members because the choice comes back in a separate call, after
// this method has returned.
void VXSmpToolbar::openMenu_(int tool) {
  IGraphics* g = GetUI();
  IControl* view = vxsmplink::view(g);
  if (!g || !view) return;
  menu.Clear();
  if (tool == 14) {
    menu.AddItem(vxsmplink::gridTempoHeader(view).c_str())->SetEnabled(false);
    for (const std::string& v : VariantsOf(tool)) menu.AddItem(v.c_str());
    menu.AddSeparator();
    menu.AddItem(kUseHostTempo)->SetChecked(vxsmplink::usesHostTempo(view));
  } else {
    for (const std::string& v : VariantsOf(tool)) menu.AddItem(v.c_str());
  }
  if (menu.NItems() == 0) return;
  menuTool = tool;
  g->CreatePopupMenu(*this, menu, ToolRect(tool));
}

// Six units per character plus 14 of padding, and 10 more for a menu chevron: "Cut" gives 32,
// "Gain" 48. The minus and plus pills have a fixed width.
float VXSmpToolbar::naturalWidth(int tool) {
  const Tool& t = kToolTable[std::clamp(tool, 0, kTools - 1)];
  if (t.variant == 2 || t.variant == 3) return 26.0f;
  return 6.0f * static_cast<float>(std::strlen(t.label)) + 14.0f + (t.variant == 1 ? 10.0f : 0.0f);
}

float VXSmpToolbar::gapBefore(int tool) {
  if (tool <= 0 || tool >= kTools) return 0.0f;
  return kToolTable[tool].group == kToolTable[tool - 1].group ? kToolGap : kGroupGap;
}

void VXSmpToolbar::layout_() {
  mNeedsLayout = false;
  mSeparatorCount = 0;
  const IRECT& r = GetRECT();
  const float avail = r.W();
  float natural = 0.0f, gaps = 0.0f;
  for (int i = 0; i < kTools; ++i) {
    natural += naturalWidth(i);
    gaps += gapBefore(i);
  }
  mScale = 1.0f;
  if (natural > 1.0f && gaps + natural > avail) mScale = std::max((avail - gaps) / natural, kMinScale);
  // Labels shrink a little later than the pills and stop at 8: scale 0.75 gives 8.3, scale 0.5
  // gives 8.
  mLabelSize = std::max(8.0f, 10.0f * std::min(mScale + 0.08f, 1.0f));
  float x = r.L;
  for (int i = 0; i < kTools; ++i) {
    if (i > 0) {
      // The group changes four times along the table, which fills mSeparators exactly; the count
      // test keeps a fifth group change from writing past the array.
      if (gapBefore(i) == kGroupGap && mSeparatorCount < 4) mSeparators[mSeparatorCount++] = x + kGroupGap / 2.0f;
      x += gapBefore(i);
    }
    mRects[i] = IRECT(x, r.T + 1.0f, x + mScale * naturalWidth(i), r.B - 1.0f);
    x = mRects[i].R;
  }
}

IRECT VXSmpToolbar::ToolRect(int tool) const {
  if (tool < 0 || tool >= kTools) return IRECT();
  // Lays out on first use, so a rectangle can be asked for before anything was drawn. The cast is
  // needed because layout_ writes the cached rectangles from a const method.
  if (mNeedsLayout) const_cast<VXSmpToolbar*>(this)->layout_();
  return mRects[tool];
}

int VXSmpToolbar::ToolAt(float x, float y) const {
  for (int i = 0; i < kTools; ++i) {
    const IRECT t = ToolRect(i);
    // Left and top edges belong to the pill, right and bottom do not. A point in a gap hits
    // nothing.
    if (t.W() >= 4.0f && x >= t.L && x < t.R && y >= t.T && y < t.B) return i;
  }
  return -1;
}

bool VXSmpToolbar::liveLit_() {
  IControl* view = vxsmplink::view(GetUI());
  Corvalith* plug = view ? dynamic_cast<Corvalith*>(view->GetDelegate()) : nullptr;
  return plug && plug->sampler().liveChopActive();
}

// An FNV-1a style hash over 24 usable flags and the live state. The multiplication after each step
// makes position count, so one tool going off while another comes on still changes the result.
std::uint32_t VXSmpToolbar::StateHash_() {
  constexpr std::uint32_t kBasis = 2166136261u, kPrime = 16777619u;
  constexpr std::uint32_t kLiveByte = 7;
  std::uint32_t h = kBasis;
  for (int i = 0; i < kTools; ++i) h = (h ^ (enabled(i) ? 1u : 0u)) * kPrime;
  return (h ^ (liveLit_() ? kLiveByte : 0u)) * kPrime;
}

bool VXSmpToolbar::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // The rules read sampler state that changes without any parameter moving.
  if (!vxPollBucketFor(this, kPollMs)) return false;
  const std::uint32_t h = StateHash_();
  if (h == mStateHash) return false;
  mStateHash = h;
  return true;
}

namespace {

constexpr float kMinDrawWidth = 40.0f, kMinToolWidth = 4.0f;
constexpr float kSeparatorInset = 4.0f;
constexpr float kChevronLine = 1.2f, kChevronRoom = 9.0f;

IColor Skinned(int group, const IColor& c) { return vxskin::through(group, c); }

} // namespace

void VXSmpToolbar::Draw(IGraphics& g) {
  ++draws;
  const IRECT& r = GetRECT();
  if (r.W() < kMinDrawWidth || r.H() <= 0.0f) return;
  if (mNeedsLayout) layout_();
  const IColor separator = Skinned(vxskin::kGroupFrame, IColor(150, 110, 118, 135));
  for (int i = 0; i < mSeparatorCount; ++i)
    g.DrawLine(separator, mSeparators[i], r.T + kSeparatorInset, mSeparators[i], r.B - kSeparatorInset, nullptr, 1.0f);
  const bool live = liveLit_();
  for (int i = 0; i < kTools; ++i) {
    const IRECT b = mRects[i];
    if (b.W() < kMinToolWidth) continue;
    const bool en = enabled(i);
    const bool hot = en && i == hovered;
    // A pressed pill loses its highlight as soon as its rule fails, matching OnMouseUp, which
    // would then refuse to run it.
    const bool lit = en && (i == pressed || (i == kLiveTool && live));
    const float radius = std::min(6.0f, b.H() / 2.0f - 1.0f);
    const IColor fill = lit ? VXStyle::glPillOn
                            : Skinned(vxskin::kGroupButton, hot ? IColor(255, 34, 38, 46) : IColor(255, 20, 22, 26));
    const IColor border = lit ? VXStyle::glPillOnBord
                              : Skinned(vxskin::kGroupFrame, en ? IColor(255, 84, 90, 100) : IColor(255, 52, 56, 62));
    const IColor label = lit ? IColor(255, 10, 14, 18)
                             : Skinned(vxskin::kGroupText, en ? IColor(255, 205, 210, 218) : IColor(255, 96, 100, 110));
    g.FillRoundRect(fill, b, radius);
    g.DrawRoundRect(border, b, radius, nullptr, 1.0f);
    IRECT text = b;
    if (kToolTable[i].variant == 1) {
      const float cy = b.MH();
      g.DrawLine(label, b.R - 10.0f, cy - 1.3f, b.R - 7.0f, cy + 1.6f, nullptr, kChevronLine);
      g.DrawLine(label, b.R - 7.0f, cy + 1.6f, b.R - 4.0f, cy - 1.3f, nullptr, kChevronLine);
      text.R -= kChevronRoom;
    }
    g.DrawText(IText(mLabelSize, label, "Roboto-Bold", EAlign::Center, EVAlign::Middle), kToolTable[i].label, text);
  }
}

void VXSmpToolbar::OnMouseDown(float x, float y, const IMouseMod&) {
  const int tool = ToolAt(x, y);
  if (tool < 0) return;
  if (!enabled(tool)) {
    hintDisabled_(tool);
    return;
  }
  pressed = tool;
  SetDirty(false);
}

void VXSmpToolbar::OnMouseUp(float x, float y, const IMouseMod&) {
  const int p = pressed;
  pressed = -1;
  SetDirty(false);
  // The rule is tested again because the sampler may have started a load or lost its sample
  // between press and release.
  if (p >= 0 && ToolAt(x, y) == p && enabled(p)) fire_(p);
}

// The chosen item is the menu's own: the second argument is the control's
// value index, which every toolbar menu opens with 0.
void VXSmpToolbar::OnPopupMenuSelection(IPopupMenu* picked, int) {
  const int tool = menuTool;
  const IPopupMenu::Item* item = picked ? picked->GetChosenItem() : nullptr;
  // Menus can stay open for a while, so the tool's rule is checked once more before the choice is
  // acted on.
  if (tool < 0 || !item || !item->GetIsChoosable() || !enabled(tool)) return;
  const std::string text = item->GetText();
  // The host tempo item is a switch and not a chop, so it leaves the slice view as it is.
  if (tool >= kFirstSliceTool && tool <= kLastSliceTool && text != kUseHostTempo) ensureSliceOn_();
  vxsmplink::doAction(vxsmplink::view(GetUI()), text.c_str());
  mStateHash = 0;
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXSmpToolbar::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = ToolAt(x, y);
  if (h == hovered) return;
  hovered = h;
  SetTooltip(h >= 0 ? kToolTable[h].tip : "");
  SetDirty(false);
}

// Leaving also drops a pending press, so a release that follows runs nothing.
void VXSmpToolbar::OnMouseOut() {
  if (hovered < 0 && pressed < 0) return;
  hovered = -1;
  pressed = -1;
  SetDirty(false);
}

bool VXSmpToolbar::devLiveLit() { return enabled(kLiveTool) && liveLit_(); }

// Builds one line of text. Each piece goes through a fixed buffer of 200 bytes, while the hint is
// appended to the string directly and so is not cut. A value of -1 for zoom, undo or hints means
// that the view or the plug-in was not there to ask.
std::string VXSmpToolbar::DevReport() {
  const IRECT& r = GetRECT();
  const IControl* view = vxsmplink::view(GetUI());
  char piece[200];
  std::snprintf(piece, sizeof(piece), "SMPTB rect=%.1f,%.1f,%.1f,%.1f hidden=%d font=%.2f draws=%ld zoom=%.3f n=%d ",
                static_cast<double>(r.L), static_cast<double>(r.T), static_cast<double>(r.R), static_cast<double>(r.B),
                IsHidden() ? 1 : 0, static_cast<double>(mLabelSize), draws,
                view ? static_cast<double>(vxsmplink::zoom(view)) : -1.0, kTools);
  std::string out = piece;
  for (int i = 0; i < kTools; ++i) {
    const IRECT b = ToolRect(i);
    std::snprintf(piece, sizeof(piece), "%s%s@%.1f,%.1f,%.1f,%.1f@%d", i ? "|" : "", btn(i).label, static_cast<double>(b.L),
                  static_cast<double>(b.T), static_cast<double>(b.R), static_cast<double>(b.B), enabled(i) ? 1 : 0);
    out += piece;
  }
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const auto* display = dynamic_cast<const VXSamplerDisplay*>(view);
  std::snprintf(piece, sizeof(piece), " pressed=%d live=%d undo=%d hints=%d", pressed, devLiveLit() ? 1 : 0,
                plug ? static_cast<int>(plug->sampler().smpUndoDepth()) : -1, display ? display->hintCount : -1);
  out += piece;
  // The hint last, whole: it is the rest of the line.
  out += " hint='";
  out += display ? display->HintText() : "";
  out += "'";
  return out;
}
