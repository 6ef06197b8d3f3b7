// The VOICE page's tab rules: what of the page each selection shows, hides,
// dims and places, from the roles the page's build gave its children.
#include "ui/voice/VoiceRules.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/voice/PageRules.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSelectors.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/EditorWindow.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
// The LFO tab the VOICE page shows in one window.
struct VoiceLfoTab {
  int tab = 0;
};
} // namespace

VXVoiceTabs& vxVoiceTabsFor(const IGraphics* g) { return vxui::EditorWindow::of(g).get<VXVoiceTabs>(); }
int& voiceLfoTabFor(const IGraphics* g) { return vxui::EditorWindow::of(g).get<VoiceLfoTab>().tab; }
VxSlotRects& slotRectsFor(const IGraphics* g) { return vxui::EditorWindow::of(g).get<VxSlotRects>(); }

namespace {

constexpr int kSourceParam0 = 1015;
// The spectral-morph mode selector and its companion drop-down serve all
// three oscillators: each shows and edits the selected oscillator's mode.
constexpr int kTagSpecMorphControls[2] = {31, 36};
constexpr int kSpecMorphParam[3] = {214, 20, 21};
constexpr int kGroupGranular = 22;
constexpr int kAlwaysHiddenChildren[] = {276, 277, 278, 125, 126, 127, 337, 339, 341};
constexpr int kAlwaysHiddenTags[] = {175, 176, 177, 29};
constexpr int kLfoRetrigSlot = 11;
constexpr int kLfoModeSlot = 12;
constexpr int kTagXMorphSel = 174;
constexpr int kXMorphOn1 = 1372;
constexpr int kXMorphOn2 = 1442;
constexpr int kSolfeggio = 458;
constexpr int kSolfeggioSlot = 38;
constexpr int kLadderModel = 1;
constexpr int kCombModel = 2;
constexpr int kFormantModel = 3;
constexpr int kSvf2xModel = 5;
constexpr int kSmoothModel = 6;
constexpr int kScreamModel = 8;
constexpr int kMorphModel = 23;
constexpr int kPhaserModel = 24;
constexpr std::array<const char*, 6> kTypeNames{"LP", "HP", "BP", "Notch", "Peak", "AP"};
constexpr int kNoiseType = 288;
constexpr int kNoiseSampleType = 11;
constexpr int kNoiseSampleMode = 1272;
constexpr int kNoiseTune = 204;
constexpr float kFilterBody = 42.0f;
constexpr int kQuantizeRoot = 495;

// Main controls (cutoff, resonance, drive, cross-FM, mix, model) and extras
// (type, slope, comb feedback, comb damp, comb cross, comb polarity, SVF
// morph, vowel, vowel morph, phaser polarity, formant Y) of each filter.
constexpr int kMain[3][6] = {{22, 23, 238, 920, 1009, 177}, {304, 305, 306, 487, 1010, 322}, {333, 334, 335, 491, 1011, 337}};
constexpr int kExtra[3][11] = {{24, 311, 312, 313, 470, 1012, 471, 314, 424, 376, 1296},
                               {307, 323, 910, 911, 912, 1013, 913, 914, 1269, 377, 1297},
                               {336, 338, 915, 916, 917, 1014, 918, 919, 1270, 379, 1298}};
constexpr int kExtraSlot[11] = {29, 30, 31, 32, 33, 34, 35, 36, 37, 34, 32};
constexpr const char* kLiveLabels[22] = {"Cut", "Res", "Drv", "XFM", "Mix", "KT",  "Amt", "Dly", "Atk", "Hld", "Dec",
                                         "Sus", "Rel", "APw", "DPw", "RPw", "CFb", "CDp", "CXs", "SvM", "VwM", "VwY"};
constexpr int kLive[3][22] = {
    {22, 23, 238, 920, 1009, 178, 25, 1321, 790, 1322, 26, 1104, 1107, 1323, 1324, 1325, 312, 313, 470, 471, 424, 1296},
    {304, 305, 306, 487, 1010, 324, 325, 1326, 791, 1327, 326, 1105, 1108, 1328, 1329, 1330, 910, 911, 912, 913, 1269, 1297},
    {333, 334, 335, 491, 1011, 339, 340, 1331, 792, 1332, 341, 1106, 1109, 1333, 1334, 1335, 915, 916, 917, 918, 1270, 1298}};

// The audio-input controls placed first in every mode, then each mode's own.
constexpr int kInputFirst[6] = {257, 398, 399, 400, 736, 737};
const std::vector<int> kInputGroups[9] = {{}, {}, {}, {}, {407, 408, 409, 410, 483}, {738, 739, 740}, {741, 742, 743}, {744, 746, 745}, {747, 748}};
constexpr int kInputAll[] = {398, 399, 400, 736, 737, 407, 408, 409, 410, 483, 738, 739, 740, 741, 742, 743, 744, 745, 746, 747, 748};

// The live controls of filter t as the pop-up's shadow candidates, made once.
const std::array<vxlive::Cand, 22>& liveCands(int t) {
  static const auto lists = [] {
    std::array<std::array<vxlive::Cand, 22>, 3> out{};
    for (int f = 0; f < 3; ++f)
      for (int k = 0; k < 22; ++k) out[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)] = {kLive[f][k], kLiveLabels[k]};
    return out;
  }();
  return lists[static_cast<std::size_t>(std::clamp(t, 0, 2))];
}

VXVoiceTabPage* Voice(IContainerBase* page) { return dynamic_cast<VXVoiceTabPage*>(page); }

IControl* ByParam(IContainerBase* page, int p) { return vxvoice::byParam(page, p); }

double Value(IContainerBase* page, int p, double fallback) {
  auto* plug = page ? vxface::instrument(page->GetDelegate()) : nullptr;
  return plug && p >= 0 && p < vxface::paramCount(*plug) ? vxface::param(*plug, p)->Value() : fallback;
}

void Show(IControl* c, bool show) {
  if (c && c->IsHidden() == show) c->Hide(!show);
}

} // namespace

bool audioInPanelShown_(IGraphics* g, int inputMode) {
  if (vxprefs::showAudioIn()) return true;
  if (!g) return false;
  VxSlotRects& slots = slotRectsFor(g);
  if (inputMode >= 0) {
    if (slots.aiPanelState < 0) slots.aiPanelState = inputMode != 0 ? 1 : 0;
    if (inputMode == 0) {
      slots.aiPanelState = 0;
      slots.aiUserHid = false;
    }
  }
  return slots.aiPanelState == 1;
}

void applyVoiceOscTab(IContainerBase* page, int osc) {
  VXVoiceTabPage* v = Voice(page);
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!v || !g) return;
  osc = std::clamp(osc, 0, 2);
  for (int tag : kTagSpecMorphControls)
    if (IControl* c = g->GetControlWithTag(tag); c && c->GetParamIdx() != kSpecMorphParam[osc]) {
      c->SetParamIdx(kSpecMorphParam[osc]);
      c->SetDirty(false);
    }
  const int sub = std::clamp(vxVoiceTabsFor(g).oscSub, 0, 3);
  const auto& roles = v->Roles();
  for (int i = 0; i < v->NChildren() && i < static_cast<int>(roles.size()); ++i) {
    const VoiceRole& r = roles[static_cast<std::size_t>(i)];
    if (!r.osc) continue;
    Show(v->GetChild(i), (r.osc & (1u << osc)) && (r.sub & (1u << sub)));
  }
  // Controls the page keeps but never shows: the header icons, the inset
  // frames over the wave displays, the retired harmonic-bind pills, the
  // velocity faders (the grid's Vel Sens knobs stand in for them) and the
  // unison group box. A shown page un-hides every child, so each run hides them.
  for (int position : kAlwaysHiddenChildren) Show(v->GetChild(position), false);
  for (int tag : kAlwaysHiddenTags) Show(g->GetControlWithTag(tag), false);
  Show(g->GetControlWithTag(kGroupGranular), sub == kOscSubGranular);
  // The source decides the granular box's column and grid.
  vxPlaceGranBox_(page, osc);
  applyOscDims_(page, osc);
  page->SetDirty(false);
  g->SetAllControlsDirty();
}

void applyVoiceEnvTab(IContainerBase* page, int tab) {
  VXVoiceTabPage* v = Voice(page);
  if (!v) return;
  tab = std::clamp(tab, 0, 5);
  const auto& roles = v->Roles();
  for (int i = 0; i < v->NChildren() && i < static_cast<int>(roles.size()); ++i)
    if (roles[static_cast<std::size_t>(i)].env) Show(v->GetChild(i), roles[static_cast<std::size_t>(i)].env & (1u << tab));
  for (int k = 0; k < 3; ++k)
    if (auto* text = dynamic_cast<ITextControl*>(v->GetChild(11 + k))) {
      const std::string name = "ENV " + std::to_string(tab < 3 ? k + 1 : k + 4);
      if (name != text->GetStr()) text->SetStr(name.c_str());
    }
  applyEnvModeDim_(page);
  page->SetDirty(false);
}

void applyVoiceLfoTab(IContainerBase* page, int tab) {
  VXVoiceTabPage* v = Voice(page);
  if (!v) return;
  tab = std::clamp(tab, 0, 7);
  const auto& roles = v->Roles();
  const int n = std::min(v->NChildren(), static_cast<int>(roles.size()));
  if (tab >= 4) {
    // LFO 5-8 stand where LFO 1's controls are laid out.
    std::array<IControl*, 16> lfo1{};
    for (int i = 0; i < n; ++i) {
      const VoiceRole& r = roles[static_cast<std::size_t>(i)];
      if (r.lfo == 1 && r.lfoSlot >= 0) lfo1[static_cast<std::size_t>(r.lfoSlot)] = v->GetChild(i);
    }
    for (int i = 0; i < n; ++i) {
      const VoiceRole& r = roles[static_cast<std::size_t>(i)];
      if (r.lfo != (1u << tab) || r.lfoSlot < 0) continue;
      IControl* model = lfo1[static_cast<std::size_t>(r.lfoSlot)];
      if (!model) continue;
      const IRECT& m = model->GetRECT();
      if (r.lfoSlot == vxvoice::kLfoDisplaySlot && !(m.W() > 0.0f && m.H() > 0.0f)) continue;
      vxvoice::place(v->GetChild(i), m);
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(v->GetChild(i)); k && model)
        if (auto* mk = dynamic_cast<VXGLKnob3DShader*>(model)) {
          k->bodyDiameter = mk->bodyDiameter;
          k->rerender = true;
        }
    }
  }
  for (int i = 0; i < n; ++i) {
    const VoiceRole& r = roles[static_cast<std::size_t>(i)];
    if (!r.lfo) continue;
    const bool pill = r.lfoSlot == kLfoRetrigSlot || r.lfoSlot == kLfoModeSlot;
    Show(v->GetChild(i), !pill && (r.lfo & (1u << tab)));
  }
  applySyncRateDim(page);
  page->SetDirty(false);
}

void applyVoiceRandTab(IContainerBase* page) {
  VXVoiceTabPage* v = Voice(page);
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!v || !g) return;
  const int tab = std::clamp(vxVoiceTabsFor(g).randXy, 0, 5);
  const auto& roles = v->Roles();
  for (int i = 0; i < v->NChildren() && i < static_cast<int>(roles.size()); ++i)
    if (roles[static_cast<std::size_t>(i)].rand) Show(v->GetChild(i), roles[static_cast<std::size_t>(i)].rand & (1u << tab));
  applySyncRateDim(page);
  g->SetAllControlsDirty();
}

void applyFilterModelVis(IContainerBase* page, int model, const std::array<int, 11>& p) {
  if (!page) return;
  const bool comb = model == kCombModel, formant = model == kFormantModel, phaser = model == kPhaserModel;
  // The response type is read by the SVF, ladder, SVF2x, smooth and scream
  // models; the slope by those without SVF2x (always steep) plus the morph and
  // the phaser (its notch count); the SVF morph position by the morph model alone.
  const bool typed = model == 0 || model == kLadderModel || model == kSvf2xModel || model == kSmoothModel ||
                     model == kScreamModel;
  const bool sloped = model == 0 || model == kLadderModel || model == kSmoothModel || model == kScreamModel ||
                      model == kMorphModel || phaser;
  const bool uses[11] = {typed, sloped, comb, comb, comb, model == kMorphModel, formant, formant, comb, phaser, formant};
  for (int j = 0; j < 11; ++j) {
    IControl* c = ByParam(page, p[static_cast<std::size_t>(j)]);
    if (!c || c->GetRECT().L <= vxvoice::kParkL) continue;
    Show(c, uses[j]);
  }
  // The ladder offers three responses, smooth and scream four, the SVFs six.
  if (auto* type = dynamic_cast<VXDropdownPilot*>(ByParam(page, p[0]))) {
    const std::size_t n = model == kLadderModel ? 3 : (model == kSmoothModel || model == kScreamModel) ? 4 : kTypeNames.size();
    if (type->items.size() != n) {
      type->items.assign(kTypeNames.begin(), kTypeNames.begin() + static_cast<std::ptrdiff_t>(n));
      type->values.resize(n);
      std::iota(type->values.begin(), type->values.end(), 0);
      type->SetDirty(false);
    }
  }
  if (auto* slope = dynamic_cast<VXDropdownPilot*>(ByParam(page, p[1]))) {
    const bool notchList = !slope->items.empty() && slope->items.front() && slope->items.front()[0] == '2';
    if (notchList != phaser) {
      slope->items = phaser ? std::vector<const char*>{"2 Notch", "4 Notch"} : std::vector<const char*>{"12dB", "24dB"};
      slope->values = {0, 1};
      slope->SetDirty(false);
    }
  }
}

void applyFilterMainTab(IContainerBase* page, int tab) {
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!g) return;
  const int t = std::clamp(tab, 0, 2);
  if (VXVoiceTabPage* v = Voice(page))
    for (int i = 0; i < v->NChildren(); ++i)
      if (auto* popup = dynamic_cast<VXFilterPopup*>(v->GetChild(i))) {
        popup->SetLive(t, liveCands(t).data(), static_cast<int>(liveCands(t).size()));
        break;
      }
  VxSlotRects& slots = slotRectsFor(g);
  const auto put = [&](IControl* c, int slot, bool selected) {
    if (!c) return;
    if (!selected) {
      vxvoice::place(c, vxvoice::kParked);
      c->Hide(true);
      return;
    }
    vxvoice::place(c, slots.slot[static_cast<std::size_t>(slot)]);
    c->Hide(false);
    vxvoice::knobBody(c, kFilterBody);
    c->SetDirty(false);
  };
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 6; ++i) put(ByParam(page, kMain[f][i]), 23 + i, f == t);
    for (int j = 0; j < 11; ++j) put(ByParam(page, kExtra[f][j]), kExtraSlot[j], f == t);
  }
  const int model = static_cast<int>(Value(page, kMain[t][5], 0.0));
  std::array<int, 11> params{};
  const int order[11] = {0, 1, 2, 3, 4, 6, 7, 8, 5, 9, 10};
  for (int j = 0; j < 11; ++j) params[static_cast<std::size_t>(j)] = kExtra[t][order[j]];
  applyFilterModelVis(page, model, params);
  if (IControl* res = ByParam(page, kMain[t][1])) vxSetDisabledX(res, model == kCombModel);
  if (auto* s1 = dynamic_cast<VXGLSlider*>(g->GetControlWithTag(151))) s1->SetDisabledX(Value(page, kXMorphOn1, 0.0) < 0.5);
  if (auto* s2 = dynamic_cast<VXGLSlider*>(g->GetControlWithTag(171))) s2->SetDisabledX(Value(page, kXMorphOn2, 0.0) < 0.5);
  if (auto* sel = dynamic_cast<VXXMorphSel*>(g->GetControlWithTag(kTagXMorphSel))) vxApplyXMorphSel_(g, sel->selected);
  if (IControl* solf = ByParam(page, kSolfeggio)) {
    const IRECT& r = slots.slot[kSolfeggioSlot];
    const bool show = tab <= 0 && !(r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f);
    vxvoice::place(solf, show ? r : vxvoice::kParked);
    solf->Hide(!show);
  }
  g->SetAllControlsDirty();
}

void applyAudioInMode(IContainerBase* page, int mode) {
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!g) return;
  VxSlotRects& slots = slotRectsFor(g);
  std::vector<int> order(std::begin(kInputFirst), std::end(kInputFirst));
  if (mode >= 0 && mode <= 8) order.insert(order.end(), kInputGroups[mode].begin(), kInputGroups[mode].end());
  const bool panel = !(slots.slot[0].L == vxvoice::kFar.L && slots.slot[0].T == vxvoice::kFar.T);
  for (int p : kInputAll)
    if (std::find(order.begin(), order.end(), p) == order.end())
      if (IControl* c = ByParam(page, p)) {
        vxvoice::place(c, vxvoice::kParked);
        c->Hide(true);
      }
  for (std::size_t i = 0; i < order.size() && i < 12; ++i) {
    IControl* c = ByParam(page, order[i]);
    if (!c) continue;
    vxvoice::place(c, slots.slot[i]);
    c->Hide(!panel);
    vxvoice::knobBody(c, kFilterBody);
    c->SetDirty(false);
  }
  applyAudioInDim_(page, mode);
}

void vxApplyXMorphSel_(IGraphics* g, int sel) {
  if (!g) return;
  for (int tag : {150, 151, 152, 153}) Show(g->GetControlWithTag(tag), sel == 0);
  for (int tag : {170, 171, 172, 173}) Show(g->GetControlWithTag(tag), sel == 1);
  g->SetAllControlsDirty();
}

void vxApplyNoiseMiniX_(IContainerBase* page) {
  if (!page) return;
  // With a noise colour the sample controls are idle; with the sample chosen
  // but its mode off the noise source is silent, so all but the mode are.
  const bool held = page->GetUI() && page->GetDelegate();
  const bool sample = held && static_cast<int>(Value(page, kNoiseType, 0.0)) == kNoiseSampleType;
  const bool modeOff = !held || static_cast<int>(Value(page, kNoiseSampleMode, 0.0)) == 0;
  struct Row {
    int param;
    bool dimmed;
  };
  constexpr std::size_t kRows = 8;
  const Row rows[kRows] = {{kNoiseTune, !sample || modeOff}, {205, !sample || modeOff}, {kNoiseSampleMode, !sample},
                      {261, !sample || modeOff},        {262, sample && modeOff},  {289, sample && modeOff},
                      {291, sample && modeOff},         {290, sample && modeOff}};
  IGraphics* g = page->GetUI();
  if (!g) {
    for (const Row& r : rows) vxSetDisabledX(ByParam(page, r.param), r.dimmed);
    return;
  }
  struct Found {
    const IContainerBase* page = nullptr;
    std::array<IControl*, kRows> controls{};
    // The answer last applied to these controls (-1 none yet).
    int applied = -1;
  };
  static VXFound<Found> found;
  const auto lookUp = [&] {
    Found f{page, {}, -1};
    for (std::size_t i = 0; i < f.controls.size(); ++i) f.controls[i] = ByParam(page, rows[i].param);
    return f;
  };
  Found& f = found.get(*g, lookUp);
  if (f.page != page) f = lookUp();
  // Only this pass dims these controls: every idle tick asks, and the same
  // answer needs no second look at them.
  const int answer = (sample ? 1 : 0) | (modeOff ? 2 : 0);
  if (f.applied == answer) return;
  f.applied = answer;
  for (std::size_t i = 0; i < f.controls.size(); ++i) vxSetDisabledX(f.controls[i], rows[i].dimmed);
}

void vxPlaceGranBox_(IContainerBase* page, int osc) {
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!g || osc < 0 || osc > 2) return;
  const VXVoiceTabs& t = vxVoiceTabsFor(g);
  if (!t.granValid) return;
  // The box's own controls, in the order the page builds them (the main
  // page binds some of the same parameters): source, loop, grain shape,
  // then the knobs below.
  enum : int { kSrc, kLoop, kShape, kRoot, kLoopXf, kSampleJitter, kDens, kSize, kSpray, kPos, kScan, kPitch, kJitter,
               kShimmer, kReverse, kSpread, kMix };
  constexpr int kGranFirst = 549, kGranCount = 17;
  const auto own = [&](int offset) { return page->GetChild(kGranFirst + kGranCount * osc + offset); };
  // Grid cells in order; sample sources add the root, loop crossfade and start jitter.
  constexpr int kSampleGrid[14] = {kMix, kRoot, kLoopXf, kSampleJitter, kDens, kSize, kSpray,
                                   kPos, kScan, kPitch,  kJitter, kShimmer, kReverse, kSpread};
  constexpr int kTableGrid[11] = {kMix, kDens, kSize, kSpray, kPos, kScan, kPitch, kJitter, kShimmer, kReverse, kSpread};
  const IRECT parked(-2000.0f, -2000.0f, -1999.0f, -1999.0f);
  const int source = static_cast<int>(Value(page, kSourceParam0 + osc, 0.0));
  const bool wide = source == 1 || source == 3 || source == 5;

  // Left column: source, loop (sample sources only), grain shape, then the FOLLOW pill.
  const int n = wide ? 4 : 3;
  const float h = std::max(1.0f, (t.granBottom - t.granTop - static_cast<float>(n - 1) * t.granGap) / static_cast<float>(n));
  const auto cell = [&](int k) {
    const float top = t.granTop + static_cast<float>(k) * (h + t.granGap);
    return IRECT(t.granL, top, t.granSplit, top + h);
  };
  int k = 0;
  vxvoice::place(own(kSrc), cell(k++));
  vxvoice::place(own(kLoop), wide ? cell(k++) : parked);
  vxvoice::place(own(kShape), cell(k++));
  for (int i = page->NChildren() - 1; i >= 0; --i) {
    auto* pill = dynamic_cast<VXPowerPill*>(page->GetChild(i));
    if (!pill || !pill->BitMode() || pill->GetParamIdx() != kSourceParam0 + osc) continue;
    const IRECT c = cell(k);
    const float ph = std::min(h, 22.0f);
    vxvoice::place(pill, IRECT(c.L, c.MH() - ph / 2.0f, c.R, c.MH() + ph / 2.0f));
    break;
  }

  // Knob grid: up to two rows, each control at most the largest cell, centred in it.
  const int count = wide ? 14 : 11, per = wide ? 7 : 6;
  const float cw = (t.granR - t.granCol2L) / static_cast<float>(per);
  for (int i = 0; i < count; ++i) {
    const int col = i % per;
    const bool first = i < per;
    const float cl = t.granCol2L + static_cast<float>(col) * cw;
    const float top = first ? t.granRow1T : t.granRow2T, bottom = first ? t.granRow1B : t.granRow2B;
    const float w = std::min(cw, t.granKnobW), kh = std::min(bottom - top, t.granKnobH);
    const float l = cl + (cw - w) / 2.0f, tp = top + (bottom - top - kh) / 2.0f;
    vxvoice::place(own(wide ? kSampleGrid[i] : kTableGrid[i]), IRECT(l, tp, l + w, tp + kh));
  }
  if (!wide)
    for (int offset : {kRoot, kLoopXf, kSampleJitter}) vxvoice::place(own(offset), parked);
}

namespace vxlayout {

IContainerBase* voicePage(IGraphics& g) {
  static VXFound<IContainerBase*> found;
  return found.get(g, [&g]() -> IContainerBase* {
    for (int i = 0; i < g.NControls(); ++i)
      if (auto* v = dynamic_cast<VXVoiceTabPage*>(g.GetControl(i))) return v;
    return nullptr;
  });
}

void applyFilterModelVisibility(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (page && !page->IsHidden()) applyFilterMainTab(page, vxVoiceTabsFor(&g).filterMain);
}

void audioInModeChanged(IGraphics& g, int mode, bool external) {
  VxSlotRects& slots = slotRectsFor(&g);
  const bool pref = vxprefs::showAudioIn();
  const bool wasOpen = slots.aiPanelState == 1;
  if (mode == 0) {
    slots.aiPanelState = 0;
    slots.aiUserHid = false;
  } else if (external && !pref && !slots.aiUserHid) {
    slots.aiPanelState = 1;
  } else if (slots.aiPanelState < 0) {
    slots.aiPanelState = 0;
  }
  if (pref || wasOpen == (slots.aiPanelState == 1)) return;
  IContainerBase* page = voicePage(g);
  if (!page) return;
  if (!page->IsHidden()) {
    page->SetTargetAndDrawRECTs(page->GetRECT());
    g.SetAllControlsDirty();
  } else {
    slots.relayoutPending = true;
  }
}

void aiMenuToggle_(IGraphics& g, int mode) {
  VxSlotRects& slots = slotRectsFor(&g);
  if (audioInPanelShown_(&g, mode)) {
    if (vxprefs::showAudioIn()) vxprefs::setShowAudioIn(false);
    slots.aiPanelState = 0;
    if (mode != 0) slots.aiUserHid = true;
  } else {
    vxprefs::setShowAudioIn(true);
  }
}

// Runs while the page is hidden too: showing the page again lays it out only
// when the panel opened or closed meanwhile, so a mode changed behind another
// page would otherwise come back with the old mode's controls in the slots.
void applyAudioInModeVisibility(IGraphics& g, int mode) {
  if (IContainerBase* page = voicePage(g)) applyAudioInMode(page, mode);
}

void applyNoiseMiniDim(IGraphics& g) {
  if (IContainerBase* page = voicePage(g)) vxApplyNoiseMiniX_(page);
}

void reapplyVoiceRules(IGraphics& g) {
  IContainerBase* page = voicePage(g);
  if (!page || page->IsHidden()) return;
  applyVoiceRulesPass(g);
  vxvoice::updateQuantizeRootDimming(dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, kQuantizeRoot)));
}

void onEditorClosed(const IGraphics& g) {
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(&g)) {
    window->drop<VoiceLfoTab>();
    window->drop<VXVoiceTabs>();
    window->drop<VxSlotRects>();
  }
}

} // namespace vxlayout
