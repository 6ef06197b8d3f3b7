// The SAMPLER page's relayout: an upper-left block (the sample view with its
// tool columns, the RANGE / LOOP and MASTER sections, the rows of group
// boxes), a right column (envelopes; in PERFORM the orchestra pads and the
// articulation cards; the instrument browser) and a zone strip across the
// bottom. Controls the sub-tab does not show are parked off the page, never
// hidden, so a page shown again needs no second pass.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/SamplerEnvPanel.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

void VXSamplerTabPage::Hide(bool hide) {
  IVTabPage::Hide(hide);
  // Showing the page shows every child; the relayout closes the tweak panel again if it was closed.
  if (!hide && NChildren() > 0) OnResize();
}

namespace vxsmp {

namespace {

const IRECT kParked(-2000.0f, -2000.0f, -1999.0f, -1999.0f);
const IRECT kHiddenTitle(-3000.0f, -3000.0f, -2999.0f, -2999.0f);
const IRECT kEmpty(0.0f, 0.0f, 0.0f, 0.0f);

constexpr float kKnobW = 72.0f;
constexpr float kKnobH = 88.0f;
constexpr float kRowGap = 6.0f;
constexpr float kBoxGap = 5.0f;
constexpr int kUtility = 7;

// Parameters the relayout finds controls by.
constexpr int kParamSamplerOn = 292;
constexpr int kParamKeyExt = 801;
constexpr int kParamEnvSource = 260;
constexpr int kParamFollowSfzVel = 942;
constexpr int kParamPlayMode = 1121;
constexpr int kParamSliceMode = 1122;
constexpr int kParamDiskStream = 1118;
constexpr int kRangeLoop[5] = {295, 296, 298, 299, 515};    // Start, End, LpSt, LpEn, XFade
constexpr int kMaster[6] = {294, 301, 293, 302, 300, 943};  // Root, Pitch, Level, Fine, Pan, Makeup
constexpr int kRetired[2] = {297, 514};                     // controls of retired parameters
constexpr int kFirstRoute = 810, kLastRoute = 828;          // the effect-send pills

// A group's controls. Handles are the controls the build names; parameters
// are found as the first child bound to them; both only differ in which
// rule of the knob area they feed. A small given by handle as a negative
// number is a button found by its label.
struct GroupSpec {
  std::vector<int> knobs, knobParams, smalls, smallParams;
  std::vector<float> slots;
};
constexpr int kLoadIrButton = -1;

const GroupSpec kGroupSpecs[kGroups] = {
    {{803, 866, 977, 963}, {371, 978, 989, 990, 966, 969}, {867, 964, 994}, {}, {0.0f, 3.0f, 6.5f}}, // MIDI & MPE
    {{806, 869, 965, 995, 996}, {972}, {951, 868, 950, 948, 949}, {}, {}},                           // LEGATO & ARTIC
    {{975, 955, 987, 988}, {}, {}, {}, {}},                                                           // VIBRATO
    {{983, 984, 985, 986, 992, 973}, {967}, {}, {}, {}},                                              // HUMANIZE
    {{956, 957, 959, 962, 958, 954, 960, 953}, {}, {952}, {}, {}},                                    // TONE
    {{944, 945, 946, 947, 979, 980, 981, 982, 991}, {412}, {}, {}, {}},                               // MICS & LAYERS
    {{795, 796, 971}, {805, 797, 968}, {794, 970, kLoadIrButton}, {}, {}},                            // FILTER & FX
    {{993}, {974}, {976, 202}, {865, 849}, {}},                                                       // UTILITY
};

// The groups of each row of a sub-tab.
const std::vector<std::vector<int>> kEditRows = {{0, 6, 7}};
const std::vector<std::vector<int>> kPerformRows = {{0, 1, 7}, {2, 3, 6}, {4, 5}};

struct Placer {
  IContainerBase* page;
  IGraphics* g;

  // Placing a control also clears its mouse-over state and runs its OnResize.
  static void At(IControl* c, const IRECT& r) {
    if (c) c->SetTargetAndDrawRECTs(r);
  }
  static void Park(IControl* c) { At(c, kParked); }
  IControl* Tag(int tag) const {
    IControl* c = g ? g->GetControlWithTag(tag) : nullptr;
    return c && c->GetParent() == page ? c : nullptr;
  }
  IControl* Param(int param) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (page->GetChild(i)->GetParamIdx() == param) return page->GetChild(i);
    return nullptr;
  }
  IControl* Button(const char* label) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* b = dynamic_cast<VXActionBtn*>(page->GetChild(i)); b && b->GetLabelStr() == std::string(label)) return b;
    return nullptr;
  }
  IControl* Ref(int ref) const { return ref == kLoadIrButton ? Button("Load IR") : Param(ref); }
  // The child right after another (a frame's title text).
  IControl* After(const IControl* c) const {
    for (int i = 0; c && i + 1 < page->NChildren(); ++i)
      if (page->GetChild(i) == c) return page->GetChild(i + 1);
    return nullptr;
  }
  template <class T>
  T* Last() const {
    for (int i = page->NChildren() - 1; i >= 0; --i)
      if (auto* c = dynamic_cast<T*>(page->GetChild(i))) return c;
    return nullptr;
  }
  IControl* FirstText() const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* c = page->GetChild(i); dynamic_cast<ITextControl*>(c) && !dynamic_cast<VXSamplerNameLabel*>(c)) return c;
    return nullptr;
  }
  // A section frame of the build (0 "PITCH" .. 5, the zone strip's frame): the panels after the left panel and the browser's.
  VXPanel* Section(int n) const { return nth<VXPanel>(page, 2 + n); }
};

void DialsOf(IControl* c) {
  if (auto* k = dynamic_cast<VXGLKnob3DShader*>(c)) {
    k->bodyDiameter = kKnobBody;
    k->rerender = true;
  }
}

struct Row {
  float top, h, left, width;
};

// One row of group boxes: widths by weight, knobs in equal slots, smalls in a band below (or a grid for UTILITY).
void GroupRow(Placer& p, const std::vector<int>& ids, const Row& row) {
  struct Box {
    int id;
    std::vector<IControl*> knobs, smalls;
    int listedSmalls;
    float weight;
  };
  std::vector<Box> boxes;
  float total = 0.0f;
  for (int id : ids) {
    const GroupSpec& s = kGroupSpecs[id];
    Box b{id, {}, {}, static_cast<int>(s.smalls.size()), 0.0f};
    for (const auto* list : {&s.knobs, &s.knobParams})
      for (int ref : *list) b.knobs.push_back(p.Ref(ref));
    for (const auto* list : {&s.smalls, &s.smallParams})
      for (int ref : *list) b.smalls.push_back(p.Ref(ref));
    const int nK = static_cast<int>(b.knobs.size()), nS = static_cast<int>(b.smalls.size());
    const int w = id == kUtility && nS >= 1 ? nK + (nS + 3) / 4 : std::max(nK, nS);
    b.weight = static_cast<float>(std::max(1, w));
    total += b.weight;
    boxes.push_back(std::move(b));
  }
  const float share = row.width - kBoxGap * static_cast<float>(boxes.size() - 1);
  const float a = row.top, h = row.h;
  float x = row.left;
  for (const Box& b : boxes) {
    const float w = share * b.weight / total;
    p.At(p.Tag(kTagFirstGroupFrame + b.id), IRECT(x, a - 4.0f, x + w, a + h));
    p.At(p.Tag(kTagFirstGroupText + b.id), IRECT(x + 9.0f, a - 3.0f, x + w - 5.0f, a + 10.0f));
    const int nK = static_cast<int>(b.knobs.size()), nS = static_cast<int>(b.smalls.size());
    const int gridCols = (nS + 3) / 4;
    const bool utilityGrid = b.id == kUtility && nS > 0;
    const float spanL = x + 4.0f;
    const float spanR = x + w - 4.0f - (utilityGrid ? 60.0f * static_cast<float>(gridCols) : 0.0f);
    const float slot = (spanR - spanL) / static_cast<float>(std::max(1, nK));
    const float areaT = a + 10.0f;
    const float areaB = b.listedSmalls == 0 || utilityGrid ? a + h - 3.0f : a + h - 25.0f;
    const float kw = std::min(kKnobW, slot), kh = std::min(kKnobH, areaB - areaT);
    for (int k = 0; k < nK; ++k) {
      const float cx = spanL + slot * (static_cast<float>(k) + 0.5f), cy = (areaT + areaB) / 2.0f;
      DialsOf(b.knobs[static_cast<std::size_t>(k)]);
      p.At(b.knobs[static_cast<std::size_t>(k)], IRECT(cx - kw / 2, cy - kh / 2, cx + kw / 2, cy + kh / 2));
    }
    if (utilityGrid) {
      const float gx = x + w - 60.0f * static_cast<float>(gridCols);
      for (int i = 0; i < nS; ++i) {
        const float l = gx + 60.0f * static_cast<float>(i / 4), t = a + 10.0f + 24.0f * static_cast<float>(i % 4);
        p.At(b.smalls[static_cast<std::size_t>(i)], IRECT(l, t, l + 56.0f, t + 20.0f));
      }
    } else if (nS > 0) {
      const std::vector<float>& slots = kGroupSpecs[b.id].slots;
      const bool bySlot = nK > 0 && static_cast<int>(slots.size()) == nS;
      const float cell = (spanR - spanL) / static_cast<float>(nS);
      for (int i = 0; i < nS; ++i) {
        const float cx = bySlot ? spanL + (slots[static_cast<std::size_t>(i)] + 0.5f) * slot
                                : spanL + cell * (static_cast<float>(i) + 0.5f);
        const float half = std::min(50.0f, 0.45f * (bySlot ? slot : cell));
        p.At(b.smalls[static_cast<std::size_t>(i)], IRECT(cx - half, a + h - 23.0f, cx + half, a + h - 3.0f));
      }
    }
    x += w + kBoxGap;
  }
}

void ParkGroup(Placer& p, int id) {
  p.Park(p.Tag(kTagFirstGroupFrame + id));
  p.Park(p.Tag(kTagFirstGroupText + id));
  const GroupSpec& s = kGroupSpecs[id];
  for (const auto* list : {&s.knobs, &s.knobParams, &s.smalls, &s.smallParams})
    for (int ref : *list) p.Park(p.Ref(ref));
}

// Rows of a tool column over the display's height: each row at most 30 high, centred in its cell.
void ToolColumn(Placer& p, const std::vector<IControl*>& rows, float l, float r, float top, float height) {
  const float n = static_cast<float>(rows.size());
  const float cell = (height - 5.0f * (n - 1.0f)) / n, rh = std::min(30.0f, cell);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const float y = top + static_cast<float>(k) * (cell + 5.0f) + (cell - rh) / 2.0f;
    p.At(rows[k], IRECT(l, y, r, y + rh));
  }
}

// A play control with its caption band above a 24-px body.
void PlayControl(Placer& p, IControl* c, const IRECT& body, const char* caption) {
  auto* play = dynamic_cast<VXSmpPlayCtl*>(c);
  if (!play) return;
  constexpr float kBand = 14.0f;
  play->labelText = caption;
  play->labelHeight = kBand;
  p.At(play, IRECT(body.L, body.T - kBand, body.R, body.B));
  play->SetDirty(false);
}

// Knobs in equal slots of a section frame, at most 72 wide and centred in their slot.
void SectionKnobs(Placer& p, const IRECT& frame, int slots, const int* params, int n, float ys) {
  const float sw = (frame.W() - 8.0f) / static_cast<float>(slots), kw = std::min(kKnobW, sw);
  for (int i = 0; i < n; ++i) {
    const float cx = frame.L + 4.0f + sw * (static_cast<float>(i) + 0.5f);
    p.At(p.Param(params[i]), IRECT(cx - kw / 2, ys + 18.0f, cx + kw / 2, ys + 94.0f));
  }
}

IRECT LastSlot(const IRECT& frame, int slots, float top, float bottom) {
  const float sw = (frame.W() - 8.0f) / static_cast<float>(slots);
  const float l = frame.L + 4.0f + sw * static_cast<float>(slots - 1);
  return IRECT(l + 3.0f, top, l + sw - 3.0f, bottom);
}

} // namespace

VXSamplerTabPage* makeSamplerPage(Corvalith& plug) {
  return new VXSamplerTabPage([&plug](IVTabPage* page, const IRECT&) { buildSamplerPage(plug, page); },
                              [](IContainerBase* page, const IRECT& r) { relayoutSamplerPage(page, r); }, DEFAULT_STYLE, 0.0f);
}

void relayoutSamplerPage(IContainerBase* page, const IRECT& r) {
  if (!page || page->NChildren() == 0) return;
  Placer p{page, page->GetUI()};
  const float L = r.L, T = r.T, R = r.R, B = r.B, W = r.W();
  const float x0 = L + 6.0f, xR = R - 6.0f;
  const float xS = x0 + 0.72f * (xR - x0);
  const float yU = B - 176.0f;
  auto* tabs = dynamic_cast<VXSmpPageTabs*>(p.Tag(VXSmpPageTabs::kTag));
  const bool edit = tabs && (!tabs->getter || tabs->getter() != 1);

  // Frames, the sub-tabs, the hidden title and the dials.
  p.At(p.Last<VXPanelFrames>(), r);
  p.At(page->GetChild(0), IRECT(x0, T + 6.0f, xS, yU));
  p.At(tabs, IRECT(L + 84.0f, T, L + 216.0f, T + 18.0f));
  p.At(p.FirstText(), kHiddenTitle);
  for (int i = 0; i < page->NChildren(); ++i) DialsOf(page->GetChild(i));

  // The zone strip, anchored to the window's own width.
  VXPanel* stripFrame = p.Section(5);
  p.At(stripFrame, IRECT(1.0f, B - 170.0f, 1589.0f, B - 8.0f));
  p.At(p.Tag(kTagZoneBox), kEmpty);
  p.At(p.Tag(kTagZoneCaption), IRECT(9.0f, B - 169.0f, 220.0f, B - 157.0f));
  p.At(p.Tag(VXZoneInspector::kTag), IRECT(70.0f, B - 157.0f, 1587.0f, B - 127.0f));
  p.At(p.Tag(VXSamplerZoneMatrix::kTag), IRECT(70.0f, B - 125.0f, 1587.0f, B - 10.0f));
  {
    IControl* keysPads = p.Tag(kTagKeysPads);
    const std::vector<IControl*> buttons = {p.Param(kParamSliceMode), p.Tag(kTagSaveSfz), p.Tag(kTagClearKbd), keysPads};
    const int n = keysPads ? 4 : 3;
    const float bh = std::max(16.0f, std::min(26.0f, (115.0f - 5.0f * static_cast<float>(n - 1)) / static_cast<float>(n)));
    for (int k = 0; k < n; ++k) {
      const float y = (B - 125.0f) + static_cast<float>(k) * (bh + 5.0f);
      p.At(buttons[static_cast<std::size_t>(k)], IRECT(4.0f, y, 66.0f, y + bh));
    }
  }
  p.At(nth<VXOrchestraSeating>(page, 0), kEmpty);
  p.At(p.After(stripFrame), kEmpty);

  // Heights of the upper-left block.
  const float A = yU - T - 30.0f;
  const float c = edit && p.Tag(kTagPlayFirst) ? 28.0f : 0.0f;
  const float Hb = edit ? std::max(100.0f, A - 245.0f - c) : std::max(100.0f, A - 510.0f);
  const float tb = edit && p.Tag(VXSmpToolbar::kTag) ? 31.0f : 0.0f;
  const float Hd = Hb - 4.0f - tb;
  const float yT = T + 26.0f, yD = yT + Hd;

  // The display row and its tool columns.
  IControl* view = vxsmplink::view(p.g);
  const IRECT viewR(x0 + 114.0f, yT, xS - 114.0f, yD);
  p.At(view, viewR);
  p.At(p.Tag(kTagNameLabel), IRECT(viewR.L + 8.0f, yT + 4.0f, viewR.R - 10.0f, yT + 18.0f));
  if (edit)
    p.At(p.Tag(VXSmpToolbar::kTag), IRECT(x0 + 8.0f, yD + 5.0f, xS - 8.0f, yD + 31.0f));
  else
    p.Park(p.Tag(VXSmpToolbar::kTag));
  IControl* granular = p.Param(kParamGranularOsc);
  IControl* unison = p.Param(kParamUnisonOsc);
  ToolColumn(p, {p.Tag(kTagFxList), p.Tag(kTagFilterList), unison, granular, p.Tag(kTagTweak)},
                                  x0 + 8.0f, x0 + 108.0f, yT, Hd);
  ToolColumn(p, {p.Param(kParamSamplerOn), p.Param(kParamKeyExt), p.Param(kParamEnvSource), p.Button("CLEAR")},
                                   xS - 108.0f, xS - 8.0f, yT, Hd);

  // The RANGE / LOOP and MASTER sections.
  const float ys = yD + tb + 6.0f, sh = 98.0f + c;
  const float mid = (x0 + xS) / 2.0f;
  const IRECT range(x0 + 8.0f, ys, mid - 4.0f, ys + sh), master(mid + 4.0f, ys, xS - 8.0f, ys + sh);
  for (const auto& [n, frame] : {std::pair{1, range}, std::pair{2, master}}) {
    VXPanel* panel = p.Section(n);
    p.At(panel, frame);
    p.At(p.After(panel), IRECT(frame.L + 8.0f, ys + 2.0f, frame.R - 8.0f, ys + 14.0f));
  }
  SectionKnobs(p, range, 6, kRangeLoop, 5, ys);
  SectionKnobs(p, master, 7, kMaster, 6, ys);
  const IRECT rangeLast = LastSlot(range, 6, ys + 44.0f, ys + 68.0f), masterLast = LastSlot(master, 7, ys + 44.0f, ys + 68.0f);
  IControl* playMode = p.Param(kParamPlayMode);
  IControl* followSfz = p.Param(kParamFollowSfzVel);
  if (edit) {
    PlayControl(p, p.Tag(kTagPlayFirst + 1), rangeLast, "Sample/Chops");
    PlayControl(p, p.Tag(kTagPlayFirst), masterLast, "Sample/Main");
    p.At(p.Tag(kTagPlayFirst + 2), IRECT(range.L + 8.0f, range.B - 30.0f, range.R - 8.0f, range.B - 6.0f));
    p.At(followSfz, IRECT(masterLast.L, master.B - 30.0f, masterLast.R, master.B - 6.0f));
    p.Park(playMode);
  } else {
    for (int k = 0; k < 3; ++k) p.Park(p.Tag(kTagPlayFirst + k));
    p.At(playMode, rangeLast);
    p.At(followSfz, masterLast);
  }
  for (int n : {0, 3, 4}) {
    VXPanel* panel = p.Section(n);
    p.Park(panel);
    p.Park(p.After(panel));
  }

  // The rows of group boxes.
  {
    const float y0 = ys + sh + 22.0f;
    const float h = edit ? 113.0f : std::min(113.0f, (std::clamp(A - Hb - 120.0f, 306.0f, 367.0f) - 28.0f) / 3.0f);
    const auto& rows = edit ? kEditRows : kPerformRows;
    bool shown[kGroups] = {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      GroupRow(p, rows[i], Row{y0 + static_cast<float>(i) * (h + kRowGap), h, x0 + 8.0f, (xS - 8.0f) - (x0 + 8.0f)});
      for (int id : rows[i]) shown[id] = true;
    }
    for (int id = 0; id < kGroups; ++id)
      if (!shown[id]) ParkGroup(p, id);
  }

  // The right column.
  {
    IControl* envFrame = p.Tag(kTagEnvCard);
    IControl* envPanel = p.Tag(VXSamplerEnvPanel::kTag);
    auto* pads = nth<VXOrchestraPadGrid>(page, 0);
    std::vector<IControl*> cards;
    for (int i = 0; auto* card = nth<VXArticulationCard>(page, i); ++i) cards.push_back(card);
    const bool withEnv = envFrame && envPanel;
    const float yE = (T + 6.0f) + 0.46f * (yU - (T + 6.0f));
    float yB = withEnv ? yE + 6.0f : T + 6.0f;
    if (withEnv) {
      p.At(envFrame, IRECT(xS + 6.0f, T + 6.0f, xR, yE));
      p.At(envPanel, IRECT(xS + 12.0f, T + 16.0f, xR - 6.0f, yE - 4.0f));
    }
    if (edit) {
      p.Park(pads);
      for (IControl* card : cards) p.Park(card);
    } else if (withEnv) {
      const float yP = yB + 40.0f + 0.38f * (yU - yB);
      p.At(pads, IRECT(xS + 6.0f, yE + 1.0f, xR, yP - 40.0f));
      const float n = static_cast<float>(cards.size());
      const float cw = ((xR - xS - 6.0f) - 4.0f * (n - 1.0f)) / n;
      for (std::size_t i = 0; i < cards.size(); ++i) {
        const float l = xS + 6.0f + static_cast<float>(i) * (cw + 4.0f);
        p.At(cards[i], IRECT(l, yP - 36.0f, l + cw, yP));
      }
      yB = yP + 6.0f;
    } else {
      // Without the envelope block the pads take its place and the cards stack at its right.
      p.At(pads, IRECT(xS + 6.0f, T + 6.0f, xR - 64.0f, yE));
      const float n = static_cast<float>(cards.size());
      const float ch = ((yE - (T + 6.0f)) - 4.0f * (n - 1.0f)) / n;
      for (std::size_t i = 0; i < cards.size(); ++i) {
        const float t = T + 6.0f + static_cast<float>(i) * (ch + 4.0f);
        p.At(cards[i], IRECT(xR - 58.0f, t, xR, t + ch));
      }
      yB = yE + 6.0f;
    }
    const IRECT browser(xS + 6.0f, yB, xR, yU);
    p.At(p.Tag(kTagBrowserPanel), browser);
    p.At(p.Tag(kTagBrowserTitle), IRECT(browser.L + 8.0f, yB + 1.0f, browser.R - 6.0f, yB + 20.0f));
    // The browser's opening button may live in the page or on the window.
    p.At(p.g ? p.g->GetControlWithTag(kTagBrowserOpen) : nullptr, IRECT(browser.R - 76.0f, yB + 2.0f, browser.R - 6.0f, yB + 17.0f));
    p.At(p.Tag(kTagSfzBrowser), IRECT(browser.L + 4.0f, yB + 18.0f, browser.R - 4.0f, yU - 8.0f));
    p.At(p.Param(kParamDiskStream), IRECT(browser.L + 132.0f, yB + 18.0f, browser.L + 192.0f, yB + 44.0f));
  }

  // The tweak panel floats over the page: centred the first time, then where the user moved it.
  if (auto* portal = dynamic_cast<VXSamplerTweakPortal*>(p.Tag(VXSamplerTweakPortal::kTag))) {
    portal->area = r;
    if (!portal->positioned && W > 1.0f) {
      const float pw = std::clamp(W - 40.0f, 280.0f, 540.0f);
      portal->x = (L + R) / 2.0f - pw / 2.0f;
      portal->y = (T + B) / 2.0f - 209.0f;
      portal->positioned = true;
    }
    portal->applyRects_();
    portal->Hide(!portal->open || page->IsHidden());
  }

  // Controls of retired parameters and the effect-send pills (the FX list holds them).
  for (int param : kRetired) p.Park(p.Param(param));
  for (int i = 0; i < page->NChildren(); ++i)
    if (auto* pill = dynamic_cast<VXPowerPill*>(page->GetChild(i)))
      if (pill->GetParamIdx() >= kFirstRoute && pill->GetParamIdx() <= kLastRoute) p.Park(pill);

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
