// The Simple view overlay, its preset strip and its knob captions.
#include "ui/editor/SimpleView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/voice/PageRules.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

// ---- knob captions ------------------------------------------------------------------------------------

namespace vxsimpleui {

namespace {

// Covers the parameter ids from first to last, both included.
struct Caption {
  int first, last;
  const char* text;
};
// Overrides the caption that would come from the parameter's name. Searched from the top, and the
// first range holding the id wins.
constexpr Caption kCaptions[] = {
    {13, 13, "Mix"},       {14, 14, "Mix"},       {17, 17, "Mix"},       {103, 103, "Mix"},     {107, 107, "Mix"},
    {111, 111, "Mix"},     {234, 234, "Mix"},     {245, 245, "Mix"},     {249, 249, "Mix"},     {251, 251, "Mix"},
    {1009, 1011, "Mix"},   {1135, 1135, "Mix"},   {1398, 1398, "Mix"},   {15, 15, "Drive"},     {28, 28, "LFO 1"},
    {50, 50, "LFO 2"},     {164, 164, "LFO 3"},   {167, 167, "LFO 4"},   {1213, 1213, "LFO 5"}, {1227, 1227, "LFO 6"},
    {1241, 1241, "LFO 7"}, {1255, 1255, "LFO 8"}, {37, 37, "Unison"},    {64, 64, "Unison"},    {71, 71, "Unison"},
    {62, 62, "Pitch"},     {69, 69, "Pitch"},     {275, 275, "Pitch"},   {114, 114, "FM 1>2"},  {115, 115, "RM 1x2"},
    {117, 117, "Shape"},   {119, 119, "Shape"},   {121, 121, "Shape"},   {170, 170, "FM 1>3"},  {171, 171, "FM 2>1"},
    {172, 172, "FM 2>3"},  {173, 173, "FM 3>1"},  {174, 174, "FM 3>2"},  {175, 175, "RM 1x3"},  {176, 176, "RM 2x3"},
    {211, 213, "WT Pos"},  {282, 284, "Keytrack"}, {285, 287, "Rnd Phase"}, {383, 385, "Detune"}, {386, 388, "Uni Mix"},
    {389, 391, "Spread"},  {760, 762, "Morph"},   {763, 763, "Warp 1"},  {766, 766, "Warp 1"},  {769, 769, "Warp 1"},
    {764, 764, "Warp 2"},  {767, 767, "Warp 2"},  {770, 770, "Warp 2"},  {765, 765, "Warp 3"},  {768, 768, "Warp 3"},
    {771, 771, "Warp 3"},  {859, 861, "Vel Sens"}, {1063, 1065, "Feedback"}, {1066, 1068, "Sub"}, {1423, 1425, "Sub Pitch"},
    {1426, 1428, "Sub Fine"}, {1449, 1451, "\u00b112"},
};

// The trailing space is part of each prefix, so a prefix is cut only where it stands as a whole
// word.
constexpr const char* kPre[] = {"OSC1 ",  "OSC2 ",  "OSC3 ",  "O1 ",     "O2 ",    "O3 ",    "Osc1 ",  "Osc2 ",  "Osc3 ",
                                "Filter ", "F1 ",   "F2 ",    "F3 ",     "Env1 ",  "Env2 ",  "Env3 ",  "Env4 ",  "Env5 ",
                                "Env6 ",  "RAND1 ", "RAND2 ", "RAND3 ",  "RAND4 ", "Samp ",  "Arp ",   "Rev ",   "Delay ",
                                "Chorus ", "Flanger ", "Phaser ", "Dist ", "Crush ", "Ring ",  "Comp ",  "Gran ",  "LFO ",
                                "LFO1 ",  "LFO2 ",  "LFO3 ",  "LFO4 ",   "LFO5 ",  "LFO6 ",  "LFO7 ",  "LFO8 "};
static_assert(std::size(kPre) == 44);

} // namespace

// Tries the caption table first and then cuts one known prefix: "Rev Size" becomes "Size". A name
// without a known prefix is returned whole, and a null name counts as empty.
std::string shortLabel(int param, const char* name) {
  for (const Caption& c : kCaptions)
    if (param >= c.first && param <= c.last) return c.text;
  const std::string n = name ? name : "";
  for (const char* prefix : kPre) {
    const std::size_t len = std::strlen(prefix);
    // The name must be longer than the prefix, so cutting cannot leave an empty caption.
    if (n.size() > len && n.compare(0, len, prefix) == 0) return n.substr(len);
  }
  return n;
}

} // namespace vxsimpleui

// ---- preset strip -------------------------------------------------------------------------------------

namespace {

constexpr int kTagPages = 9;
constexpr int kTagPresetSelector = 11;

IColor ThroughButton(const IColor& c) { return vxskin::through(vxskin::kGroupButton, c); }

// Sets the target and the drawing area together, and ignores a null control.
void Place(IControl* c, const IRECT& r) {
  if (c) c->SetTargetAndDrawRECTs(r);
}

} // namespace

// Gives 1 for the left button, 2 for the right one and 3 for the name between them; a point
// exactly on a boundary belongs to the name. hoverZone uses the same numbers, with 0 for no hover.
int VXSimpleStrip::ZoneAt(float x) const {
  if (x < mRECT.L + kButtonZone) return 1;
  if (x > mRECT.R - kButtonZone) return 2;
  return 3;
}

void VXSimpleStrip::OnMouseDown(float x, float, const IMouseMod&) {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  const int zone = ZoneAt(x);
  if (zone == 1 || zone == 2) {
    // Stepping through presets is left to the preset selector, found by its tag; if it is not
    // there, the click changes no preset.
    if (auto* sel = dynamic_cast<VXPresetSelector*>(g->GetControlWithTag(kTagPresetSelector))) sel->Navigate(zone == 1 ? -1 : 1);
  } else if (auto* browser = dynamic_cast<VXPresetBrowser*>(g->GetControlWithTag(VXPresetBrowser::kTag)); browser && !browser->IsOpen()) {
    browser->Toggle();
  }
  // Asks for a repaint without sending a value on, as the strip's clicks do not edit a parameter.
  SetDirty(false);
}

void VXSimpleStrip::OnMouseOver(float x, float, const IMouseMod&) {
  const int zone = ZoneAt(x);
  // Repaints when the pointer crosses into another zone, not at each mouse move.
  if (zone == hoverZone) return;
  hoverZone = zone;
  SetDirty(false);
}

void VXSimpleStrip::OnMouseOut() {
  if (hoverZone == 0) return;
  hoverZone = 0;
  SetDirty(false);
}

// Polls the preset name, so a preset loaded elsewhere shows up here too. Draw prints shownName,
// which is refreshed at this point, and an empty name reads "Init".
bool VXSimpleStrip::IsDirty() {
  if (IsHidden()) return false;
  if (const auto* plug = vxface::instrument(GetDelegate())) {
    const std::string name = vxface::presetName(*plug);
    const std::string shown = name.empty() ? "Init" : name;
    if (shown != shownName) {
      shownName = shown;
      return true;
    }
  }
  return IControl::IsDirty();
}

void VXSimpleStrip::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 20, 24, 36)), r, 10.0f);
  g.DrawRoundRect(IColor(200, 90, 140, 200), r, 10.0f, nullptr, 1.5f);
  const auto button = [&](const IRECT& b, int zone, const char* text) {
    g.FillRoundRect(ThroughButton(hoverZone == zone ? IColor(255, 52, 60, 82) : IColor(255, 32, 38, 54)), b, 8.0f);
    g.DrawRoundRect(IColor(200, 110, 130, 160), b, 8.0f, nullptr, 1.0f);
    g.DrawText(IText(26.0f, IColor(255, 215, 228, 245), "Roboto-Regular", EAlign::Center, EVAlign::Middle), text, b);
  };
  button(IRECT(r.L + 10.0f, r.T + 8.0f, r.L + 58.0f, r.B - 8.0f), 1, "<");
  button(IRECT(r.R - 58.0f, r.T + 8.0f, r.R - 10.0f, r.B - 8.0f), 2, ">");
  const IRECT m(r.L + 70.0f, r.T + 4.0f, r.R - 70.0f, r.B - 4.0f);
  if (hoverZone == 3) g.FillRoundRect(IColor(40, 120, 170, 230), m, 8.0f);
  g.DrawText(IText(30.0f, IColor(255, 242, 246, 255), "Roboto-Regular", EAlign::Center, EVAlign::Middle), shownName.c_str(),
             IRECT(m.L, m.T, m.R, m.MH() + 8.0f));
  g.DrawText(IText(13.0f, IColor(255, 150, 190, 230), "Roboto-Regular", EAlign::Center, EVAlign::Middle),
             "Click for all presets", IRECT(m.L, m.MH() + 8.0f, m.R, m.B));
}

// ---- overlay ------------------------------------------------------------------------------------------

namespace {

// Knob cell width and height, knob body, X/Y pad side, graph height and width.
struct Sz {
  float cellW, cellH, body, pad, graphH, graphW;
};
// Ordered from roomy to tight. relayout_ tries entries 0 to 6 as they stand and shrinks entry 7
// further when none of them fits.
constexpr Sz kSz[8] = {{132, 150, 78, 230, 128, 270}, {120, 138, 70, 210, 118, 252}, {108, 126, 62, 190, 108, 236},
                       {98, 114, 54, 170, 98, 220},   {88, 104, 48, 156, 90, 206},   {80, 96, 42, 140, 82, 192},
                       {72, 90, 36, 124, 74, 178},    {72, 90, 36, 124, 74, 178}};
constexpr float kGap = 16.0f, kGraphGap = 8.0f;
// Just below 0.55, so the step at 0.55 is still tried even if repeated float subtraction lands a
// hair under it.
constexpr float kSmallestScale = 0.549f, kScaleStep = 0.05f;
// Must hold the same ids in the same order as the list in the model: graphsFor_ finds an LFO's
// graph by looking up its rate parameter here.
constexpr int kLfoRate[8] = {28, 50, 164, 167, 1213, 1227, 1241, 1255};
constexpr int kMacroParam0 = 46, kMacros = 4;
// Gives pooled knobs a parameter at creation; relayout_ binds them to the real one before it shows
// them.
constexpr int kDefaultKnobParam = 2;

Sz Scaled(const Sz& s, float k) { return {s.cellW * k, s.cellH * k, s.body * k, s.pad * k, s.graphH * k, s.graphW * k}; }

bool Begins(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Refers to its group by index and keeps the size found while packing, so placing the card needs
// no second measurement.
struct Card {
  std::size_t group;
  float w, h;
  int graphs;
};
struct Row {
  std::vector<Card> cards;
  float height = 0.0f;
};

} // namespace

VXSimpleOverlay::VXSimpleOverlay(const IRECT& pageArea) : IContainerBase(pageArea), homeRect(pageArea) {}

// Forgetting the signature makes the next IsDirty call analyse at once, without waiting for the
// poll interval, and lay out for the new size.
void VXSimpleOverlay::OnResize() { signature.clear(); }

// Builds the whole pool of child controls once. relayout_ later binds, moves and shows them but
// creates none, so kCards and kKnobs limit what can appear. Panels are added before the knobs and
// graphs so that they lie beneath them.
void VXSimpleOverlay::OnAttached() {
  IContainerBase::OnAttached();
  strip = new VXSimpleStrip(IRECT());
  AddChildControl(strip);
  cards.clear();
  knobs.clear();
  for (int i = 0; i < kCards; ++i) {
    auto* p = new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, "");
    p->captionColor = IColor(0, 0, 0, 0);
    // Panels are mere backgrounds; clicks must reach the controls on top.
    p->SetIgnoreMouse(true);
    cards.push_back(p);
    AddChildControl(p);
  }
  for (int i = 0; i < kKnobs; ++i) {
    auto* k = new VXGLKnob3DShader(IRECT(), kDefaultKnobParam, "");
    knobs.push_back(k);
    AddChildControl(k);
  }
  pads[0] = new VXXYPad(IRECT(), 346, 347, 1481, 1483);
  pads[1] = new VXXYPad(IRECT(), 1176, 1177, 1482, 1484);
  pads[0]->SetModSources(18, 19);
  pads[1]->SetModSources(50, 51);
  for (VXXYPad* p : pads) AddChildControl(p);
  for (int kind = 0; kind < kKinds; ++kind) {
    // The slots start as null and stay so when there is no factory or it returns nothing;
    // graphsFor_ and hideAll_ allow for such gaps.
    graphs[static_cast<std::size_t>(kind)].assign(static_cast<std::size_t>(kN[kind]), nullptr);
    if (!graphFactory) continue;
    for (int i = 0; i < kN[kind]; ++i)
      if (IControl* c = graphFactory(kind, i)) {
        graphs[static_cast<std::size_t>(kind)][static_cast<std::size_t>(i)] = c;
        AddChildControl(c);
      }
  }
  // Leaves everything parked until the first visible poll, which sees the empty signature and lays
  // out the cards.
  signature.clear();
  hideAll_();
}

void VXSimpleOverlay::Draw(IGraphics& g) { g.FillRect(vxskin::litDisplay(IColor(255, 12, 14, 20)), mRECT); }

// Hiding also hides the children and drops the signature. Showing changes just the overlay's own
// flag: the following poll runs relayout_, which reveals the children the patch needs and leaves
// unused ones hidden.
void VXSimpleOverlay::Hide(bool hide) {
  if (hide) {
    for (int i = 0; i < NChildren(); ++i) GetChild(i)->Hide(true);
    signature.clear();
  }
  IControl::Hide(hide);
}

std::vector<vxsimple::Group> VXSimpleOverlay::analyzeNow() const {
  const auto* plug = vxface::instrument(GetDelegate());
  if (!plug) return {};
  return vxsimple::analyze(&vxface::delegate(*plug), vxrules::routesOf(this), kBudget);
}

// Joins card names and parameter ids, such as "OSC 1:66,275,;". Values are left out, so turning a
// knob causes no new layout unless it changes which cards or parameters appear.
std::string VXSimpleOverlay::signatureOf(const std::vector<vxsimple::Group>& groups) {
  std::string s;
  for (const vxsimple::Group& g : groups) {
    s += g.name + ":";
    for (int p : g.params) s += std::to_string(p) + ",";
    s += ";";
  }
  return s;
}

bool VXSimpleOverlay::IsDirty() {
  if (IsHidden()) return false;
  guardTabs_();
  const Clock::time_point t = now();
  // Limits the analysis to one per kPollMs. An empty signature skips the wait, so showing or
  // resizing the view takes effect at once.
  if (!signature.empty() && std::chrono::duration<double, std::milli>(t - lastAnalysis).count() < kPollMs) return IControl::IsDirty();
  lastAnalysis = t;
  ++analyses;
  const std::vector<vxsimple::Group> groups = analyzeNow();
  const std::string next = signatureOf(groups);
  // The same cards in the same order need no layout, so just ordinary repaint requests count.
  if (next == signature) return IControl::IsDirty();
  signature = next;
  relayout_(groups);
  return true;
}

// Runs on each poll while the overlay is shown and hides the tab pages again if something has
// revealed them. A single visible child counts too, even when the container itself is marked
// hidden.
void VXSimpleOverlay::guardTabs_() {
  IGraphics* g = GetUI();
  auto* pages = g ? dynamic_cast<IContainerBase*>(g->GetControlWithTag(kTagPages)) : nullptr;
  if (!pages) return;
  bool visible = !pages->IsHidden();
  for (int i = 0; i < pages->NChildren() && !visible; ++i) visible = !pages->GetChild(i)->IsHidden();
  if (visible) pages->Hide(true);
}

// Gives the pooled controls an empty area as well as hiding them, so none keeps a place from the
// previous layout. The strip is not part of this.
void VXSimpleOverlay::hideAll_() {
  const auto park = [](IControl* c) {
    if (!c) return;
    Place(c, IRECT());
    c->Hide(true);
  };
  for (VXPanel* c : cards) park(c);
  for (VXGLKnob3DShader* k : knobs) park(k);
  for (VXXYPad* p : pads) park(p);
  for (auto& list : graphs)
    for (IControl* c : list) park(c);
}

// Returns pairs of kind and index into graphs: kind 0 for oscillators, 1 for filters, 2 for
// envelopes, 3 for LFOs. "FILTER 2" gives (1, 1), and AMP takes envelope 0, which is why "ENV 2"
// gives (2, 1). For MOTION the graphs follow the order of the card's parameters, which relayout_
// uses to put knobs under them.
std::vector<std::pair<int, int>> VXSimpleOverlay::graphsFor_(const vxsimple::Group& g) const {
  std::vector<std::pair<int, int>> out;
  const auto keep = [&](int kind, int index) {
    const auto& list = graphs[static_cast<std::size_t>(kind)];
    // Rejects an index out of range, including the -1 that comes from a name without a number, and
    // slots with no graph.
    if (index >= 0 && index < static_cast<int>(list.size()) && list[static_cast<std::size_t>(index)]) out.emplace_back(kind, index);
  };
  const auto number = [&g](std::size_t at) { return std::atoi(g.name.c_str() + at); };
  if (Begins(g.name, "OSC "))
    keep(0, number(4) - 1);
  else if (Begins(g.name, "FILTER "))
    keep(1, number(7) - 1);
  else if (g.name == "AMP")
    keep(2, 0);
  else if (Begins(g.name, "ENV "))
    keep(2, number(4) - 1);
  else if (g.name == "MOTION")
    for (int p : g.params)
      for (int i = 0; i < 8; ++i)
        if (p == kLfoRate[i]) keep(3, i);
  return out;
}

IColor VXSimpleOverlay::sectionColor_(const std::string& t) {
  if (t == "MACROS") return IColor(255, 120, 200, 255);
  if (Begins(t, "OSC") || t == "SAMPLER") return IColor(255, 120, 220, 255);
  if (t == "ARP") return IColor(255, 120, 230, 170);
  if (Begins(t, "FILTER")) return IColor(255, 150, 220, 255);
  if (t == "AMP" || Begins(t, "ENV")) return IColor(255, 255, 200, 120);
  if (t == "MOTION" || t == "MORE" || Begins(t, "RANDOM") || Begins(t, "XY")) return IColor(255, 220, 130, 240);
  // Names not matched above end here, which in practice means the effect cards.
  return IColor(255, 200, 150, 255);
}

// Parks the pool, packs the cards at the largest size that fits, then walks the rows handing out
// panels, graphs, pads and knobs. Since everything is hidden first, a control not reached by the
// walk stays out of sight.
void VXSimpleOverlay::relayout_(const std::vector<vxsimple::Group>& groups) {
  hideAll_();
  const IRECT& o = mRECT;
  if (strip) {
    Place(strip, IRECT(o.L + kGap, o.T + 10.0f, o.R - kGap, o.T + 74.0f));
    strip->Hide(false);
  }
  const float x0 = o.L + kGap, x1 = o.R - kGap, y0 = o.T + 98.0f, y1 = o.B - 12.0f;
  std::vector<std::vector<std::pair<int, int>>> graphLists;
  for (const vxsimple::Group& g : groups) graphLists.push_back(graphsFor_(g));

  // Fills rows from left to right in card order and reports their full height through total. It
  // places nothing, so it can be run again for one size after another.
  const auto pack = [&](const Sz& s, float& total) {
    std::vector<Row> rows;
    float running = 0.0f;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const vxsimple::Group& gr = groups[i];
      const int ng = static_cast<int>(graphLists[i].size());
      const bool xy = Begins(gr.name, "XY");
      float content = xy ? s.pad : static_cast<float>(gr.params.size()) * s.cellW;
      if (ng > 0) content = std::max(content, static_cast<float>(ng) * s.graphW + static_cast<float>(ng - 1) * kGraphGap);
      // The width follows the content or the name, whichever needs more. At the first size, "OSC
      // 1" with three knobs and one graph needs 3 * 132 + 24 = 420 against 85.5 for the name.
      const float w = std::max(7.5f * static_cast<float>(gr.name.size()) + 48.0f, content + 24.0f);
      // The same card is 128 + 8 + 150 + 26 = 312 high; without the graph it would be 176.
      const float h = (ng > 0 ? s.graphH + 8.0f : 0.0f) + (xy ? s.pad : s.cellH) + 14.0f + 12.0f;
      // A card that would pass the right edge opens a new row. One wider than the whole area still
      // gets a row, as a row takes its first card untested.
      if (rows.empty() || (!rows.back().cards.empty() && running + w > x1 - x0)) {
        rows.emplace_back();
        running = 0.0f;
      }
      rows.back().cards.push_back({i, w, h, ng});
      rows.back().height = std::max(rows.back().height, h);
      running += w + kGap;
    }
    total = 0.0f;
    for (const Row& r : rows) total += r.height + kGap;
    // There is one gap fewer than there are rows: heights 312 and 176 give 504.
    if (!rows.empty()) total -= kGap;
    return rows;
  };

  Sz size = kSz[0];
  float total = 0.0f;
  std::vector<Row> rows;
  bool fits = false;
  // Stops at the first size whose rows fit the height, so a sparse patch gets large knobs and a
  // busy one smaller ones.
  for (int i = 0; i < 7 && !fits; ++i) {
    size = kSz[i];
    rows = pack(size, total);
    fits = y0 + total <= y1;
  }
  // Shrinks the tightest size from 0.95 down to 0.55 in steps of 0.05. If even that is too tall,
  // the last packing is kept.
  for (float k = 0.95f; !fits && k >= kSmallestScale; k -= kScaleStep) {
    size = Scaled(kSz[7], k);
    rows = pack(size, total);
    fits = y0 + total <= y1;
  }

  // Centres the rows vertically; the floor of 0 keeps them from sliding up under the strip when
  // they are taller than the space.
  float y = y0 + std::max(0.0f, (y1 - y0 - total) / 2.0f);
  // Running positions in the panel and knob pools; they carry on across cards and rows, so no
  // pooled control is handed out twice.
  std::size_t frame = 0, knob = 0;
  IGraphics* gfx = GetUI();
  const iplug::IEditorDelegate* dlg = GetDelegate();
  for (const Row& row : rows) {
    float width = 0.0f;
    for (const Card& c : row.cards) width += c.w;
    width += kGap * static_cast<float>(row.cards.size() - 1);
    float x = x0 + std::max(0.0f, (x1 - x0 - width) / 2.0f);
    for (const Card& c : row.cards) {
      const vxsimple::Group& gr = groups[c.group];
      const IRECT card(x, y, x + c.w, y + c.h);
      // If the panels run out, the card goes without a frame but its controls are still placed.
      if (frame < cards.size()) {
        VXPanel* p = cards[frame];
        Place(p, card);
        p->caption = gr.name;
        const IColor col = sectionColor_(gr.name);
        p->captionColor = col;
        p->frame = col.WithAlpha(170);
        p->radius = 9.0f;
        p->frameWidth = 1.5f;
        p->Hide(false);
      }
      ++frame;
      std::vector<float> centres;
      const auto& gl = graphLists[c.group];
      if (c.graphs > 0) {
        // Graphs share the card's inner width, so they widen with the card: one graph in a card
        // 420 wide becomes 396 wide.
        const float gw = (c.w - 24.0f - static_cast<float>(c.graphs - 1) * kGraphGap) / static_cast<float>(c.graphs);
        for (int i = 0; i < c.graphs; ++i) {
          IControl* gc = graphs[static_cast<std::size_t>(gl[static_cast<std::size_t>(i)].first)]
                               [static_cast<std::size_t>(gl[static_cast<std::size_t>(i)].second)];
          const float l = x + 12.0f + static_cast<float>(i) * (gw + kGraphGap);
          Place(gc, IRECT(l, y + 18.0f, l + gw, y + 18.0f + size.graphH));
          gc->Hide(false);
          gc->SetDirty(false);
          centres.push_back(l + gw / 2.0f);
        }
      }
      // Leaves 8 under a graph, which starts at 18; without graphs the controls begin 14 below the
      // card's top, beneath the caption.
      const float top = c.graphs > 0 ? y + 26.0f + size.graphH : y + 14.0f;
      // An XY card shows its pad in place of knobs, so it uses none from the pool.
      if (Begins(gr.name, "XY")) {
        VXXYPad* pad = pads[gr.name == "XY 2" ? 1 : 0];
        const float side = size.pad - 10.0f, cx = card.MW();
        Place(pad, IRECT(cx - side / 2.0f, top, cx + side / 2.0f, top + side));
        pad->Hide(false);
      } else {
        const int p = static_cast<int>(gr.params.size());
        // With one knob per graph and at least two of them, as for several LFOs in MOTION, each
        // knob is centred under its own graph. Otherwise the knobs form one centred row.
        const bool underGraphs = c.graphs == p && p >= 2;
        float left = x + std::max(12.0f, (c.w - static_cast<float>(p) * size.cellW) / 2.0f);
        for (int j = 0; j < p && knob < knobs.size(); ++j, ++knob) {
          VXGLKnob3DShader* k = knobs[knob];
          const int q = gr.params[static_cast<std::size_t>(j)];
          if (underGraphs) left = centres[static_cast<std::size_t>(j)] - size.cellW / 2.0f;
          // Binding comes before the value is loaded further down, as a reused knob still carries
          // the parameter and position of its last card.
          k->SetParamIdx(q);
          const char* name = dlg && q < dlg->NParams() ? dlg->GetParam(q)->GetName() : "";
          // MORE mixes parameters from different sections, so it keeps full names; on the other
          // cards the title already tells the section.
          k->caption = gr.name == "MORE" ? std::string(name) : vxsimpleui::shortLabel(q, name);
          if (q >= kMacroParam0 && q < kMacroParam0 + kMacros) {
            k->macroIndex = q - kMacroParam0;
            k->macroFallback = k->caption;
          } else {
            // Must be reset, or a knob that showed a macro in the previous layout would go on
            // being treated as one.
            k->macroIndex = -1;
          }
          k->bodyDiameter = std::max(0.0f, size.body);
          k->rerender = true;
          Place(k, IRECT(left, top, left + size.cellW, top + size.cellH));
          if (dlg && q < dlg->NParams()) k->SetValueFromDelegate(std::clamp(dlg->GetParam(q)->GetNormalized(), 0.0, 1.0));
          k->Hide(false);
          k->SetDirty(false);
          if (!underGraphs) left += size.cellW;
        }
      }
      x += c.w + kGap;
    }
    y += row.height + kGap;
  }
  // Repaints everything, because controls that moved or vanished leave their old areas to be drawn
  // over.
  if (gfx) gfx->SetAllControlsDirty();
}
