// The SAMPLER page's relayout: the top strip (sub-tabs, tweak, toolbar,
// player), the sub-tab's upper area and the eight groups of settings that
// both sub-tabs share below it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/SamplerEnvPanel.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

void VXSamplerTabPage::Hide(bool hide) {
  IVTabPage::Hide(hide);
  // Showing the page shows every child; the relayout hides the other sub-tab's again.
  if (!hide && NChildren() > 0) OnResize();
}

namespace vxsmp {

namespace {

constexpr float kGap = 6.0f;
constexpr float kStripH = 26.0f;
constexpr float kUpperShare = 0.52f;
constexpr float kLeftW = 350.0f;
constexpr float kRightW = 400.0f;
constexpr float kRows = 4.0f;
constexpr float kPillH = 20.0f;
constexpr float kDropH = 24.0f;
constexpr float kButtonH = 22.0f;
constexpr float kCellCap = 78.0f;
constexpr float kInspectorH = 30.0f;

// A control of a group: bound to a parameter (the first child of any class
// bound to it), or found by tag when the value is a tag marker.
constexpr int TagRef(int tag) { return -1000 - tag; }

// The controls of each group frame, in reading order (rows of four).
const std::vector<int> kGroupControls[kGroups] = {
    {994, 964, 868, 990, 989, 978, 975, 977, 966, 963, 371, 969},                // MIDI & MPE
    {951, 948, 949, 995, 996, 972, 991, 954, 979, 980, 981, 982, 412, 992},      // LEGATO & ARTIC
    {955, 987, 988},                                                             // VIBRATO
    {950, 983, 984, 985, 967, 965, 960, 962},                                    // HUMANIZE
    {867, 866, 956, 957, 959, 958, 986, 973, 943, 942, 869, 953, 976, 993},      // TONE
    {944, 945, 946, 947, 970, 971, TagRef(-2), 974},                             // MICS & LAYERS
    {794, 795, 796, 805, 797, 968, TagRef(kTagFxList), TagRef(kTagFilterList), 1119, 1120, 849}, // FILTER & FX
    {952, 1121, 1118, 1122, 202, 865, TagRef(-3), TagRef(kTagSaveSfz), TagRef(kTagClearKbd), TagRef(kTagKeysPads)}, // UTILITY
};

// The PERFORM section cards and the sample-section controls each holds.
const std::vector<int> kCardControls[5] = {
    {294, 301, 302},                // PITCH
    {295, 296, 298, 299},           // RANGE / LOOP
    {292, 293, 300, 801},           // MASTER
    {297, 514, 515},                // LOOP
    {803, 806, 260},                // EXPRESSION
};
// The same controls on the EDIT sub-tab's SAMPLER card.
const std::vector<int> kSampleCardControls = {292, 297, 514, 801, 293, 294, 295, 296, 298, 299,
                                              300, 301, 302, 515, 803, 806, 260};

struct Placer {
  IContainerBase* page;
  IGraphics* g;
  std::vector<bool> placed;

  void At(IControl* c, const IRECT& r) {
    if (!c) return;
    vxvoice::place(c, r);
    c->Hide(false);
    for (int i = 0; i < page->NChildren(); ++i)
      if (page->GetChild(i) == c) placed[static_cast<std::size_t>(i)] = true;
  }
  // The child right after another (a card's caption line).
  IControl* After(const IControl* c) const {
    for (int i = 0; i + 1 < page->NChildren(); ++i)
      if (page->GetChild(i) == c) return page->GetChild(i + 1);
    return nullptr;
  }
  IControl* Tag(int tag) const {
    IControl* c = g ? g->GetControlWithTag(tag) : nullptr;
    return c && c->GetParent() == page ? c : nullptr;
  }
  IControl* Param(int param) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (page->GetChild(i)->GetParamIdx() == param) return page->GetChild(i);
    return nullptr;
  }
  IControl* Ref(int ref) const {
    if (ref >= 0) return Param(ref);
    if (ref == TagRef(-2)) return Button("Load IR");
    if (ref == TagRef(-3)) return Button("CLEAR");
    return Tag(-1000 - ref);
  }
  IControl* Button(const char* label) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* b = dynamic_cast<VXActionBtn*>(page->GetChild(i)); b && b->GetLabelStr() == std::string(label)) return b;
    return nullptr;
  }
  // A control in a cell: knobs fill it, the others take their own height in its middle.
  void Cell(IControl* c, const IRECT& cell) {
    if (!c) return;
    const float cx = cell.MW(), cy = cell.MH();
    if (dynamic_cast<VXGLKnob3DShader*>(c)) {
      const float w = std::min(cell.W() - 2.0f, kCellCap), h = std::min(cell.H() - 2.0f, kCellCap);
      At(c, IRECT(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2));
      return;
    }
    const float h = dynamic_cast<VXPowerPill*>(c) ? kPillH : dynamic_cast<VXDropdownPilot*>(c) ? kDropH : kButtonH;
    At(c, IRECT(cell.L + 3, cy - h / 2, cell.R - 3, cy + h / 2));
  }
  // Controls in rows of `cols` cells over an area.
  void Grid(const std::vector<int>& refs, const IRECT& area, int cols) {
    const int n = static_cast<int>(refs.size());
    const int rows = std::max(1, (n + cols - 1) / cols);
    const float cw = area.W() / static_cast<float>(cols), ch = area.H() / static_cast<float>(rows);
    for (int i = 0; i < n; ++i) {
      const float l = area.L + cw * static_cast<float>(i % cols), t = area.T + ch * static_cast<float>(i / cols);
      Cell(Ref(refs[static_cast<std::size_t>(i)]), IRECT(l, t, l + cw, t + ch));
    }
  }
};

void LayoutGroups(Placer& p, const IRECT& area) {
  int columns[kGroups];
  int total = 0;
  for (int i = 0; i < kGroups; ++i) {
    columns[i] = std::max(1, static_cast<int>(std::ceil(static_cast<float>(kGroupControls[i].size()) / kRows)));
    total += columns[i];
  }
  const float unit = (area.W() - kGap * (kGroups - 1)) / static_cast<float>(total);
  float x = area.L;
  for (int i = 0; i < kGroups; ++i) {
    const IRECT frame(x, area.T, x + unit * static_cast<float>(columns[i]), area.B);
    p.At(p.Tag(kTagFirstGroupFrame + i), frame);
    p.At(p.Tag(kTagFirstGroupText + i), IRECT(frame.L + 8, frame.T + 2, frame.R - 4, frame.T + 16));
    p.Grid(kGroupControls[i], frame.GetPadded(-3.0f).GetReducedFromTop(15.0f), columns[i]);
    x = frame.R + kGap;
  }
}

void LayoutEdit(Placer& p, const IRECT& upper) {
  const IRECT left(upper.L, upper.T, upper.L + kLeftW, upper.B);
  const IRECT right(upper.R - kRightW, upper.T, upper.R, upper.B);
  const IRECT mid(left.R + kGap, upper.T, right.L - kGap, upper.B);
  p.At(nth<VXPanel>(p.page, 0), left);
  p.At(p.page->GetChild(1), IRECT(left.L + 80, left.T + 2, left.R - 8, left.T + 20));
  p.Grid(kSampleCardControls, left.GetPadded(-6.0f).GetReducedFromTop(18.0f), 4);
  // The view over the zones: the view takes the larger part.
  const float split = mid.T + mid.H() * 0.6f;
  p.At(vxsmplink::view(p.g), IRECT(mid.L, mid.T, mid.R, split));
  // The zone strip under the view and the envelopes: the selected zone's
  // cells in one row over the matrix.
  const IRECT zones(mid.L, split + kGap, right.R, upper.B);
  p.At(p.Tag(kTagZoneBox), zones);
  p.At(p.Tag(kTagZoneCaption), IRECT(zones.L + 8, zones.T + 3, zones.L + 110, zones.T + 17));
  p.At(p.Tag(kTagNameLabel), IRECT(zones.L + 120, zones.T + 3, zones.R - 8, zones.T + 17));
  const IRECT strip = zones.GetPadded(-4.0f).GetReducedFromTop(16.0f);
  p.At(p.Tag(VXZoneInspector::kTag), IRECT(strip.L, strip.T, strip.R, strip.T + kInspectorH));
  p.At(p.Tag(VXSamplerZoneMatrix::kTag), IRECT(strip.L, strip.T + kInspectorH + 2.0f, strip.R, strip.B));
  const IRECT envCard(right.L, right.T, right.R, split);
  p.At(p.Tag(kTagEnvCard), envCard);
  p.At(p.Tag(VXSamplerEnvPanel::kTag), envCard.GetPadded(-6.0f).GetReducedFromTop(14.0f));
}

void LayoutPerform(Placer& p, const IRECT& upper) {
  const IRECT left(upper.L, upper.T, upper.L + kLeftW, upper.B);
  const IRECT right(upper.R - kRightW, upper.T, upper.R, upper.B);
  const IRECT mid(left.R + kGap, upper.T, right.L - kGap, upper.B);
  const float ch = (left.H() - kGap * 4) / 5.0f;
  for (int c = 0; c < 5; ++c) {
    const float t = left.T + (ch + kGap) * static_cast<float>(c);
    const IRECT card(left.L, t, left.R, t + ch);
    VXPanel* panel = nth<VXPanel>(p.page, 2 + c);
    p.At(panel, card);
    p.At(p.After(panel), IRECT(card.L + 8, card.T + 2, card.R - 8, card.T + 16));
    p.Grid(kCardControls[c], IRECT(card.L + 90, card.T + 2, card.R - 4, card.B - 2),
           static_cast<int>(kCardControls[c].size()));
  }
  p.At(nth<VXOrchestraSeating>(p.page, 0), mid);
  const float split = right.T + right.H() * 0.5f;
  p.At(nth<VXOrchestraPadGrid>(p.page, 0), IRECT(right.L, right.T, right.R, split));
  const IRECT artCard(right.L, split + kGap, right.R, right.B);
  VXPanel* artPanel = nth<VXPanel>(p.page, 7);
  p.At(artPanel, artCard);
  p.At(p.After(artPanel), IRECT(artCard.L + 8, artCard.T + 2, artCard.R - 8, artCard.T + 16));
  const float aw = (artCard.W() - 12.0f) / 5.0f;
  for (int a = 0; a < 5; ++a) {
    const float l = artCard.L + 6.0f + aw * static_cast<float>(a);
    p.At(nth<VXArticulationCard>(p.page, a), IRECT(l + 2, artCard.T + 8, l + aw - 2, artCard.B - 8));
  }
}

} // namespace

VXSamplerTabPage* makeSamplerPage(Corvalith& plug) {
  return new VXSamplerTabPage([&plug](IVTabPage* page, const IRECT&) { buildSamplerPage(plug, page); },
                              [](IContainerBase* page, const IRECT& r) { relayoutSamplerPage(page, r); }, DEFAULT_STYLE, 0.0f);
}

void relayoutSamplerPage(IContainerBase* page, const IRECT& r) {
  if (!page || page->NChildren() == 0) return;
  auto* plug = dynamic_cast<Corvalith*>(page->GetDelegate());
  Placer p{page, page->GetUI(), std::vector<bool>(static_cast<std::size_t>(page->NChildren()), false)};
  const int tab = plug ? pageTabGet(*plug) : kTabEdit;
  const IRECT strip(r.L + kGap, r.T + 4, r.R - kGap, r.T + 4 + kStripH - 4);
  p.At(p.Tag(VXSmpPageTabs::kTag), IRECT(strip.L, strip.T, strip.L + 180, strip.B));
  p.At(p.Tag(kTagTweak), IRECT(strip.L + 186, strip.T, strip.L + 246, strip.B));
  if (tab == kTabEdit) {
    p.At(p.Tag(VXSmpToolbar::kTag), IRECT(strip.L + 254, strip.T, strip.R - 120, strip.B));
    for (int k = 0; k < 3; ++k) {
      const float l = strip.R - 112 + 38.0f * static_cast<float>(k);
      p.At(p.Tag(kTagPlayFirst + k), IRECT(l, strip.T, l + 34, strip.B));
    }
  }
  const float top = r.T + kStripH + kGap;
  const float split = top + (r.B - top) * kUpperShare;
  const IRECT upper(r.L + kGap, top, r.R - kGap, split);
  if (tab == kTabEdit)
    LayoutEdit(p, upper);
  else
    LayoutPerform(p, upper);
  // The browser covers the left column while it is open.
  if (plug && plug->sampler().browserOpen()) {
    const IRECT left(upper.L, upper.T, upper.L + kLeftW, upper.B);
    p.At(p.Tag(kTagBrowserPanel), left);
    p.At(p.Tag(kTagBrowserTitle), IRECT(left.L + 100, left.T + 2, left.R - 8, left.T + 18));
    p.At(p.Tag(kTagSfzBrowser), left.GetPadded(-6.0f).GetReducedFromTop(16.0f));
  }
  LayoutGroups(p, IRECT(r.L + kGap, split + kGap, r.R - kGap, r.B - kGap));
  p.At(p.Tag(VXSamplerTweakPortal::kTag), r);
  if (auto* portal = dynamic_cast<VXSamplerTweakPortal*>(p.Tag(VXSamplerTweakPortal::kTag))) portal->Hide(!portal->open);
  p.At(nth<VXPanelFrames>(page, 0), r);
  // Everything not placed for this sub-tab is hidden; a hidden page keeps all hidden.
  const bool pageHidden = page->IsHidden();
  for (int i = 0; i < page->NChildren(); ++i) {
    IControl* c = page->GetChild(i);
    if (!p.placed[static_cast<std::size_t>(i)] || pageHidden) c->Hide(true);
  }
  if (IGraphics* g = page->GetUI()) g->SetAllControlsDirty();
}

void relayoutNow(IGraphics& g) {
  IControl* tabs = g.GetControlWithTag(VXSmpPageTabs::kTag);
  auto* page = tabs ? dynamic_cast<IContainerBase*>(tabs->GetParent()) : nullptr;
  if (page) {
    const bool hidden = page->IsHidden();
    page->OnResize();
    if (hidden) page->Hide(true);
  }
  g.SetAllControlsDirty();
}

} // namespace vxsmp
