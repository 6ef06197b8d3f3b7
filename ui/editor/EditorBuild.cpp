// The editor frame: the build (header, footer, tabbed pages, overlays), the
// rebuild after a theme, background or skin change, the Simple/Full switch,
// the main menu's actions and the computer keyboard.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "app/Corvalith.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"
#include "app/EditorFace.h"
#include "app/ScopeView.h"
#include "ui/mod/KnobModRing.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/analysers/HeaderScopes.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "ui/analysers/LissajousPopup.h"
#include "ui/mod/ModMenu.h"
#include "ui/editor/StatusReadouts.h"
#include "ui/editor/VXAbout.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorOverlays.h"
#include "ui/editor/QualityMeter.h"
#include "ui/editor/SkinEditor.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/GraphFactory.h"
#include "ui/editor/MatrixPage.h"
#include "ui/voice/PageRules.h"
#include "ui/editor/SimpleView.h"
#include "ui/editor/HeaderControls.h"
#include "ui/voice/VoiceRules.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/voice/VoicePage.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXKeys.h"
#include "ui/fx/FxArpCard.h"
#include "ui/widgets/VXIcons.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXTips.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/wtedit/VXWavePopup.h"
#include "ui/wtedit/VXWtEditor.h"

using namespace iplug::igraphics;

namespace vxui {

namespace {

// Design layout.
constexpr float kW = 1590.0f;
constexpr float kH = 906.0f;
constexpr float kHeaderBottom = 64.0f;
const IRECT kTabStrip(345, 2, 673, 62);
const IRECT kPageArea(4, 64, 1588, 838);

// Tags other code looks up.
constexpr int kTagKeyboard = 6;
constexpr int kTagPadGrid = 168;
constexpr int kTagTabbedPages = 9;
constexpr int kTagPresetName = 11;
constexpr int kTagPitchWheel = 18;
constexpr int kTagModWheel = 19;
constexpr int kTagScope = 1;
constexpr int kTagLissajous = 16;
constexpr int kTagSkinEditor = 167;
// Quality meter: "Oversample", "Max Voices", "Osc Drift", "WT Interp".
constexpr int kParamOversample = 216;
constexpr int kParamMaxVoices = 217;
constexpr int kParamDrift = 218;
constexpr int kParamInterp = 219;
constexpr int kTagPreferences = 132;
constexpr int kParamAudioInMode = 258;
// What the VOICE page's rules read: the oscillator sources, the filter
// models, the XMorph switches and the quantize scale.
// "KeySet" and "Ref Freq" (A = 440 Hz at 0, A = 432 Hz at 0.5 normalised).
constexpr int kParamKeySet = 0;
constexpr int kTagSimpleOverlay = 231;
constexpr int kTagSimpleOn = 232;
constexpr int kTagSimpleOff = 233;
constexpr int kTagFooter = 234;
constexpr int kTagOctDown = 235;
constexpr int kTagOctUp = 236;

constexpr int kThemeWatchTicks = 30;
constexpr int kQwertyOctaveMin = 0;
constexpr int kQwertyOctaveMax = 8;
constexpr int kVelocity = 100;
// Windows key codes of the undo and redo shortcuts.
constexpr int kVKUndo = 0x5A;
constexpr int kVKRedo = 0x59;

// The computer keyboard: two rows laid out like a piano from C.
constexpr struct {
  int vk;
  int semitone;
} kQwertyKeys[] = {{'A', 0}, {'W', 1}, {'S', 2},  {'E', 3},  {'D', 4},  {'F', 5}, {'T', 6},
                   {'G', 7}, {'Y', 8}, {'H', 9}, {'U', 10}, {'J', 11}, {'K', 12}};

// The state as the instrument keeps it for the editor layer.
struct KeptState final : iplug::IEditorDelegate::EditorKept {
  EditorState state;
};

IVStyle HeaderButtonStyle() {
  IVStyle s = DEFAULT_STYLE;
  s.drawShadows = false;
  s.roundness = 0.28f;
  s.frameThickness = 1.1f;
  s.colorSpec.SetColor(kBG, COLOR_TRANSPARENT);
  s.colorSpec.SetColor(kFG, vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)));
  s.colorSpec.SetColor(kPR, IColor(255, 210, 90, 240));
  s.colorSpec.SetColor(kFR, vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)));
  s.colorSpec.SetColor(kHL, vxskin::through(vxskin::kGroupButton, IColor(255, 55, 50, 62)));
  s.colorSpec.SetColor(kX1, IColor(255, 210, 90, 240));
  const IText t(12.0f, vxskin::litText(IColor(255, 225, 225, 235)), kDefaultFontID, EAlign::Center, EVAlign::Middle);
  s.labelText = s.valueText = t;
  return s;
}

IVStyle TabStyle() {
  IVStyle s = DEFAULT_STYLE;
  s.drawShadows = false;
  s.roundness = 0.4f;
  s.frameThickness = 1.5f;
  s.colorSpec.SetColor(kBG, VXStyle::cTabPage);
  s.colorSpec.SetColor(kFG, VXStyle::cTabFill);
  s.colorSpec.SetColor(kPR, VXStyle::cTabSel);
  s.colorSpec.SetColor(kFR, VXStyle::cTabFrame);
  s.colorSpec.SetColor(kHL, VXStyle::cTabHover);
  s.colorSpec.SetColor(kX1, VXStyle::cTabGlow);
  s.labelText = IText(38.0f, VXStyle::cWhite, kDefaultFontID, EAlign::Center, EVAlign::Middle);
  s.valueText = IText(14.0f, vxskin::litText(IColor(255, 240, 240, 240)), kDefaultFontID, EAlign::Center,
                      EVAlign::Middle);
  return s;
}

// Draws the frame around the selected tab of the tabbed pages control.
class VXTabSelFrame : public IControl {
public:
  VXTabSelFrame(const IRECT& r, IVTabbedPagesControl* pages) : IControl(r), mPages(pages) { mIgnoreMouse = true; }
  void Draw(IGraphics& g) override {
    IVTabSwitchControl* strip = mPages ? mPages->GetTabSwitch() : nullptr;
    if (!strip || mPages->IsHidden()) return;
    const IRECT seg = strip->GetSegment(strip->GetSelectedIdx()).GetPadded(-1.0f);
    g.DrawRoundRect(VXStyle::glKnobArc, seg, 6.0f, nullptr, 1.5f);
  }
  bool IsDirty() override {
    IVTabSwitchControl* strip = mPages ? mPages->GetTabSwitch() : nullptr;
    const int sel = strip ? strip->GetSelectedIdx() : -1;
    if (sel != mShown) {
      mShown = sel;
      return true;
    }
    return IControl::IsDirty();
  }

private:
  IVTabbedPagesControl* mPages;
  int mShown = -2;
};

IVTabbedPagesControl* Pages(IGraphics& g) {
  return dynamic_cast<IVTabbedPagesControl*>(g.GetControlWithTag(kTagTabbedPages));
}

// Attached near the end, so the framework resizes it after the pages: it
// shows the selected page alone again, whatever the resize pass showed.
class VXResizeFinalizer : public IControl {
public:
  VXResizeFinalizer() : IControl(IRECT()) { mIgnoreMouse = true; }
  void OnResize() override {
    IGraphics* g = GetUI();
    IControl* pages = g ? g->GetControlWithTag(kTagTabbedPages) : nullptr;
    if (pages && !pages->IsHidden()) pages->Hide(false);
  }
};

int SelectedPage(IGraphics& g) {
  IVTabbedPagesControl* p = Pages(g);
  IVTabSwitchControl* strip = p ? p->GetTabSwitch() : nullptr;
  if (!strip) return -1;
  return static_cast<int>(strip->GetValue() * (strip->NStates() - 1) + 0.5);
}

void SelectPage(IGraphics& g, int page) {
  IVTabbedPagesControl* p = Pages(g);
  if (!p || p->NPages() < 1 || !p->GetTabSwitch()) return;
  page = std::clamp(page, 0, p->NPages() - 1);
  p->GetTabSwitch()->SetValue(p->NPages() > 1 ? static_cast<double>(page) / (p->NPages() - 1) : 0.0);
  p->ShowSelectedPage();
  g.SetAllControlsDirty();
}

VXPresetBrowser* PresetBrowser(IGraphics& g) {
  // The preset selector asks on every frame.
  static VXFound<VXPresetBrowser*> found;
  return found.get(g, [&g] { return dynamic_cast<VXPresetBrowser*>(g.GetControlWithTag(VXPresetBrowser::kTag)); });
}


// The VOICE page lays its panels out again now, or when it is shown next.
void RelayoutVoicePage(IGraphics& g) {
  IContainerBase* page = vxlayout::voicePage(g);
  if (!page) return;
  if (page->IsHidden()) {
    slotRectsFor(&g).relayoutPending = true;
    return;
  }
  page->SetTargetAndDrawRECTs(page->GetRECT());
}

} // namespace

void applyViewSwitches(IGraphics& g) {
  VXGLKnob3DShader::ValuesHidden = vxprefs::hideKnobValues();
  gVxLargeUiText = vxprefs::largeLabels();
  if (auto* plug = dynamic_cast<Corvalith*>(g.GetDelegate())) stateFor(*plug).tooltipsShown = vxprefs::tooltipsOn();
  // The VOICE page places the routing, chakra and audio-input panels, the FX
  // page its routing rail: both lay themselves out for the switches again.
  RelayoutVoicePage(g);
  vxlayout::applyFxRackRelayout(g);
  g.SetAllControlsDirty();
}

namespace {

// The menu's actions by command code.
void MenuAction(Corvalith& plug, int code) {
  IGraphics* g = plug.GetUI();
  if (!g) return;
  EditorState& st = stateFor(plug);
  switch (code) {
    case 0: plug.requestPresetLoad(Corvalith::kPresetKindInit, "", "Init"); break;
    case 1:
      if (VXPresetBrowser* b = PresetBrowser(*g)) b->OpenSaveDialog();
      break;
    case 2: {
      std::string file, dir = vxprefs::presetsDir();
      g->PromptForFile(file, dir, EFileAction::Open, "vxwp", "Load Preset");
      if (!file.empty())
        plug.requestPresetLoad(Corvalith::kPresetKindFile, file.c_str(), std::filesystem::path(file).stem().string().c_str());
      break;
    }
    case 3:
      if (VXPresetBrowser* b = PresetBrowser(*g)) b->Toggle();
      break;
    // The standard tuning is KeySet 0; a loaded scale stays in the state
    // and comes back with its KeySet.
    case 7: plug.SendParamFromUIGestured(kParamKeySet, 0.0); break;
    case 8: plug.chooseRefFreq(0); break;
    case 9: plug.chooseRefFreq(1); break;
    case 11: setQwertyOn(plug, !plug.qwertyOn()); break;
    case 12:
      st.keysPlayable = !st.keysPlayable;
      if (auto* keys = dynamic_cast<VXMiniKeys*>(g->GetControlWithTag(kTagKeyboard))) keys->playable = st.keysPlayable;
      if (auto* pads = dynamic_cast<VXPadGrid*>(g->GetControlWithTag(kTagPadGrid))) pads->playable = st.keysPlayable;
      break;
    case 13: plug.ToggleKeyboardHidden(); break;
    case 14: plug.setWheelsInverted(plug.wheelsInverted() == 0); break;
    case 16:
      st.tooltipsShown = !st.tooltipsShown;
      vxprefs::setTooltipsOn(st.tooltipsShown);
      break;
    case 17:
      vxlayout::aiMenuToggle_(*g, static_cast<int>(plug.GetParam(kParamAudioInMode)->Value()));
      applyViewSwitches(*g);
      break;
    case 22:
      if (auto* prefs = dynamic_cast<VXPreferences*>(g->GetControlWithTag(kTagPreferences))) prefs->Toggle();
      break;
    case 23: plug.sendBugReport(); break;
    case 24:
      if (auto* about = dynamic_cast<VXAbout*>(g->GetControlWithTag(VXAbout::kTag))) about->Toggle();
      break;
    case 25: plug.sendFeedback(); break;
    case 1000:
      vxprefs::setShowChakra(!vxprefs::showChakra());
      applyViewSwitches(*g);
      break;
    case 1001: {
      std::string file, dir = vxprefs::dirGet_("tuning");
      g->PromptForFile(file, dir, EFileAction::Open, "scl tun", "Import SCL / TUN");
      if (!file.empty()) plug.importTuningFile(file.c_str());
      break;
    }
    case 1002:
      // Shown for the wave OSC 1 plays now: choosing another hides it again.
      if (auto* wave = dynamic_cast<VXWavePopup*>(g->GetControlWithTag(VXWavePopup::kTag))) wave->showForCurrentWave();
      break;
    case 2008:
      vxprefs::setLargeLabels(!vxprefs::largeLabels());
      applyViewSwitches(*g);
      break;
    case 2010: {
      const int bg = vxprefs::customBg();
      IColor c = bg >= 0 ? IColor::FromRGB(static_cast<std::uint32_t>(bg)) : VXD::bgPanel;
      if (g->PromptForColor(c, "Background color")) vxprefs::setCustomBg(c.R * 65536 + c.G * 256 + c.B);
      break;
    }
    case 2011: vxprefs::setCustomBg(vxprefs::kNoCustomBg); break;
    case 2013:
      st.skinEditorWanted = !st.skinEditorWanted;
      st.skinEditorSync = true;
      break;
    case 2014: VXSkinEditor::LoadDialog(*g); break;
    case 2015: VXSkinEditor::SaveDialog(*g); break;
    case 2016: vxprefs::setSkin("", ""); break;
    case 2019:
      vxprefs::setHideKnobValues(!vxprefs::hideKnobValues());
      applyViewSwitches(*g);
      break;
    case 2020:
      vxprefs::setHideRoutingRail(!vxprefs::hideRoutingRail());
      applyViewSwitches(*g);
      break;
    default:
      if (code >= 2000 && code < 2000 + vxtheme::kNumThemes) {
        vxprefs::setTheme(code - 2000);
        // A built-in skin belongs to the old look; it goes with it.
        const std::string name = vxprefs::skinName();
        for (const auto& f : vxskin::factorySkins())
          if (!vxprefs::skin().empty() && name == f.name) vxprefs::setSkin("", "");
      }
      break;
  }
  g->SetAllControlsDirty();
}

void NoteMsg(Corvalith& plug, bool on, int note) {
  plug.SendMidiMsgFromUI(iplug::IMidiMsg(0, static_cast<std::uint8_t>(on ? 0x90 : 0x80),
                                         static_cast<std::uint8_t>(note & 0x7f),
                                         static_cast<std::uint8_t>(on ? kVelocity : 0)));
}

void LightKey(IGraphics& g, int note, bool on) {
  if (auto* keys = dynamic_cast<VXMiniKeys*>(g.GetControlWithTag(kTagKeyboard))) keys->SetLit(note, on);
}

} // namespace

IContainerBase* editorPage(IGraphics& g, int tab) {
  IVTabbedPagesControl* p = Pages(g);
  return p && tab >= 0 && tab < p->NPages() ? p->GetPage(tab) : nullptr;
}

void refreshParamTooltip(Corvalith& plug, IControl& c) {
  const int p = c.GetParamIdx();
  if (p < 0 || p >= plug.NParams()) return;
  auto& made = stateFor(plug).paramTips;
  if (*c.GetTooltip()) {
    // A tip of the control's builder, or one made for the parameter it has.
    const auto it = made.find(&c);
    if (it == made.end() || it->second.param == p || it->second.text != c.GetTooltip()) return;
  }
  const iplug::IParam* param = plug.GetParam(p);
  std::string low, high;
  vxTipRangeOf(*param, low, high);
  // A card that titles the control names it so; the shared words would
  // describe another kind of control ("Gate Hold" is no envelope stage).
  const char* title = vxTipTitleFor(p);
  std::string text = title ? vxTooltipWithRange(title, low, high) : vxParamTooltip(param->GetName(), low, high);
  c.SetTooltip(text.c_str());
  made[&c] = EditorState::ParamTip{p, std::move(text)};
}

void attachParamTooltips(Corvalith& plug, IGraphics& g) {
  // A build starts the record again: the controls of the last one are gone.
  stateFor(plug).paramTips.clear();
  for (int i = 0; i < g.NControls(); ++i)
    if (IControl* c = g.GetControl(i)) refreshParamTooltip(plug, *c);
}

namespace {

void FeedScope(IGraphics& g, EditorState& st) {
  static VXFound<VXScope*> found;
  VXScope* scope = found.get(g, [&g] { return dynamic_cast<VXScope*>(g.GetControlWithTag(kTagScope)); });
  const Corvalith* plug = scope ? vxapp::instrumentFor(scope) : nullptr;
  if (!plug) return;
  const vxnode::ScopeTap& tap = vxapp::ScopeView(*plug).tap();
  const std::uint64_t pos = tap.position();
  if (pos == st.scopeSentPos || pos < static_cast<std::uint64_t>(VXScope::kFrame)) return;
  st.scopeSentPos = pos;
  std::array<unsigned char, VXScope::kMsgBytes> msg{};
  const std::int32_t head[3] = {kTagScope, 2, 0};
  std::memcpy(msg.data(), head, sizeof(head));
  for (int i = 0; i < VXScope::kFrame; ++i) {
    const std::uint64_t at = pos - VXScope::kFrame + static_cast<std::uint64_t>(i);
    const float l = tap.left(at), r = tap.right(at);
    std::memcpy(msg.data() + 12 + 4 * i, &l, 4);
    std::memcpy(msg.data() + 12 + 4 * (VXScope::kFrame + i), &r, 4);
  }
  scope->OnMsgFromDelegate(0, VXScope::kMsgBytes, msg.data());
}

// Note-offs for every note the computer keyboard holds.
void ReleaseQwerty(Corvalith& plug);

// The routes the modulation menus add and remove. The VOICE page registers
// them when it exists; until then the frame does, so every page's controls
// can modulate.
void RegisterRouteCallbacks(Corvalith& plug, IGraphics& g) { vxmoddrag::installRouteCallbacks(plug, &g); }

} // namespace

EditorState& stateFor(const Corvalith& plug) {
  // Owned by the instrument, so a new instrument never finds an old one's state.
  auto& kept = static_cast<const iplug::IEditorDelegate&>(plug).KeptByEditor();
  if (!kept) {
    auto fresh = std::make_unique<KeptState>();
    EditorState& st = fresh->state;
    st.initialised = true;
    st.heldByKey.fill(-1);
    st.tooltipsShown = vxprefs::tooltipsOn();
    kept = std::move(fresh);
  }
  return static_cast<KeptState&>(*kept).state;
}

void forgetState(const Corvalith& plug) { static_cast<const iplug::IEditorDelegate&>(plug).KeptByEditor().reset(); }

int currentThemeKey() { return (vxprefs::theme() & 7) + 8 * vxprefs::customBg() + 8; }

void vxApplySimpleMode_(IGraphics& g, bool simple, bool store) {
  if (store) vxprefs::setSimpleView(simple);
  if (auto* plug = dynamic_cast<Corvalith*>(g.GetDelegate())) plug->requestStepSeqRefresh();
  if (IVTabbedPagesControl* pages = Pages(g)) pages->Hide(simple);
  auto* padGrid = dynamic_cast<VXPadGrid*>(g.GetControlWithTag(kTagPadGrid));
  const bool padsOn = padGrid && padGrid->spec.showPads;
  auto* keys = dynamic_cast<VXMiniKeys*>(g.GetControlWithTag(kTagKeyboard));
  if (keys) keys->Hide(!simple && padsOn);
  if (padGrid) padGrid->Hide(simple || !padsOn);
  IControl* pitch = g.GetControlWithTag(kTagPitchWheel);
  IControl* mod = g.GetControlWithTag(kTagModWheel);
  IControl* footer = g.GetControlWithTag(kTagFooter);
  IControl* octDown = g.GetControlWithTag(kTagOctDown);
  IControl* octUp = g.GetControlWithTag(kTagOctUp);
  if (auto* overlay = dynamic_cast<VXSimpleOverlay*>(g.GetControlWithTag(kTagSimpleOverlay))) {
    const float w = static_cast<float>(g.Width()), h = static_cast<float>(g.Height());
    const auto place = [](IControl* c, const IRECT& r) {
      if (c) c->SetTargetAndDrawRECTs(r);
    };
    if (simple && pitch && mod && keys && footer) {
      if (!overlay->layoutSaved) {
        overlay->savedPitchRect = pitch->GetRECT();
        overlay->savedModRect = mod->GetRECT();
        overlay->savedKeysRect = keys->GetRECT();
        overlay->savedFooterRect = footer->GetRECT();
        overlay->savedKeySpan = {keys->LowKey(), keys->HighKey()};
        overlay->layoutSaved = true;
      }
      // A taller footer: octave buttons, the two wheels and a larger keyboard.
      const float bottom = h - 4.0f, top = bottom - 160.0f;
      place(footer, IRECT(2.0f, top - 4.0f, w - 2.0f, bottom + 2.0f));
      footer->Hide(false);
      place(octUp, IRECT(8.0f, top, 64.0f, top + 76.0f));
      place(octDown, IRECT(8.0f, top + 84.0f, 64.0f, bottom));
      place(pitch, IRECT(74.0f, top, 108.0f, bottom));
      place(mod, IRECT(114.0f, top, 148.0f, bottom));
      place(keys, IRECT(158.0f, top, w - 6.0f, bottom));
      keys->SetKeyRange(overlay->keyLow, overlay->keyLow + 37);
      overlay->signature.clear();
      overlay->SetDirty(false);
      place(overlay, IRECT(overlay->homeRect.L, overlay->homeRect.T, overlay->homeRect.R, top - 8.0f));
    } else if (!simple && overlay->layoutSaved) {
      place(pitch, overlay->savedPitchRect);
      place(mod, overlay->savedModRect);
      if (keys) {
        overlay->keyLow = keys->LowKey();
        place(keys, overlay->savedKeysRect);
        keys->SetKeyRange(overlay->savedKeySpan.first, overlay->savedKeySpan.second);
      }
      place(footer, overlay->savedFooterRect);
      place(overlay, overlay->homeRect);
      overlay->signature.clear();
      overlay->SetDirty(false);
      overlay->layoutSaved = false;
    }
    if (footer) footer->Hide(false);
    if (octDown) octDown->Hide(!simple);
    if (octUp) octUp->Hide(!simple);
    overlay->Hide(!simple);
  }
  g.SetAllControlsDirty();
}

void releaseFooter(IGraphics& g) {
  g.ForAllControls([](IControl& c) {
    if (auto* keys = dynamic_cast<VXMiniKeys*>(&c)) keys->ReleaseAll();
    if (auto* pads = dynamic_cast<VXPadGrid*>(&c)) pads->ReleaseAll();
    if (auto* wheel = dynamic_cast<VXWheel*>(&c)) wheel->ReleaseDrag();
  });
}

namespace {
void ReleaseQwerty(Corvalith& plug) {
  EditorState& st = stateFor(plug);
  for (int& note : st.heldByKey) {
    if (note < 0) continue;
    NoteMsg(plug, false, note);
    if (IGraphics* g = plug.GetUI()) LightKey(*g, note, false);
    note = -1;
  }
}
} // namespace

void setQwertyOn(Corvalith& plug, bool on) {
  if (!on) ReleaseQwerty(plug);
  plug.setQwertyOn(on);
}

namespace {
// Notes from the computer keyboard while that input is on (never with Ctrl or Alt).
bool QwertyKey(Corvalith& plug, IGraphics& g, int vk, bool isUp) {
  EditorState& st = stateFor(plug);
  if (!plug.qwertyOn() || vk <= 0 || vk >= 128) return false;
  if (vk == 'Z' || vk == 'X') {
    if (isUp) return false;
    st.qwertyOctave = std::clamp(st.qwertyOctave + (vk == 'X' ? 1 : -1), kQwertyOctaveMin, kQwertyOctaveMax);
    return true;
  }
  for (const auto& k : kQwertyKeys) {
    if (k.vk != vk) continue;
    int& held = st.heldByKey[static_cast<std::size_t>(vk)];
    if (isUp) {
      if (held >= 0) {
        NoteMsg(plug, false, held);
        LightKey(g, held, false);
      }
      held = -1;
      return true;
    }
    if (held >= 0) return true; // key repeat
    held = std::clamp(12 * (st.qwertyOctave + 1) + k.semitone, 0, 127);
    NoteMsg(plug, true, held);
    LightKey(g, held, true);
    return true;
  }
  return false;
}
} // namespace

bool handleKey(Corvalith& plug, IGraphics& g, const IKeyPress& key, bool isUp) {
  // During a live chop the first plain key pressed taps the cuts (the computer
  // keyboard off). The key, not its text: Shift+Q is Q, and the apostrophe's
  // character code is not mistaken for the right arrow's key code.
  if (!isUp && !key.C && !key.A && plug.sampler().liveChopKey(key.VK)) return true;
  // A release always reaches the computer keyboard, so no note outlives its key.
  if ((isUp || (!key.C && !key.A)) && QwertyKey(plug, g, key.VK, isUp)) return true;
  if (isUp || !key.C) return false;
  if (key.VK == kVKRedo || (key.VK == kVKUndo && key.S)) {
    if (!vxWtEditorUndoKey(g, 1)) undoStep(plug, 1);
    return true;
  }
  if (key.VK == kVKUndo) {
    if (!vxWtEditorUndoKey(g, -1)) undoStep(plug, -1);
    return true;
  }
  return false;
}

void buildEditor(Corvalith& plug, IGraphics& g) {
  EditorState& st = stateFor(plug);
  // Palettes: theme, tint and skin as saved.
  const int theme = vxprefs::theme(), customBg = vxprefs::customBg();
  const std::string skin = vxprefs::skin();
  vxtheme::applyAll(theme, customBg, skin);
  gVxLargeUiText = vxprefs::largeLabels();
  VXGLKnob3DShader::ValuesHidden = vxprefs::hideKnobValues();
  st.editorThemeKey = (theme & 7) + 8 * customBg + 8;
  st.editorSkinText = skin;

  g.SetScaleConstraints(Corvalith::kMinDrawScale, Corvalith::kMaxDrawScale);
  // The instrument's own folders beside home and documents in the file panel.
  g.SetFilePlaces({{"Presets", vxprefs::dirGet_("presets")},
                   {"Wavetables", vxprefs::dirGet_("wavetables")},
                   {"Sampler Library", vxprefs::dirGet_("sampler")},
                   {"FX Presets", vxprefs::dirGet_("fxpresets")},
                   {"Impulse Responses", vxprefs::dirGet_("samplerIRs")}});
  // The folders the prompts last answered in outlive the run.
  IGraphics::SetPromptFolderMemory([](const std::string& kind) { return vxprefs::promptFolder(kind); },
                                   [](const std::string& kind, const std::string& folder) {
                                     vxprefs::setPromptFolder(kind, folder);
                                   });
  g.EnableMouseOver(true);
  g.LoadFont(kDefaultFontID, "Roboto-Regular.ttf");
  VXIconRegistry::LoadAll(&g);
  vxSetTipNames([&plug](int i) { return plug.GetParam(i) ? plug.GetParam(i)->GetName() : nullptr; }, plug.NParams());
  g.SetBackgroundColor(VXStyle::cBG);
  // What the controls that poll on change follow besides the control list
  // and the mouse: parameter values, the engine's renders (its idle path
  // counts none) and every frame drawn. Each only grows, so the sum moves
  // whenever one does.
  g.SetChangeStamp([&plug, &g] { return plug.ParamChangeCount() + plug.renderCount() + g.FrameSerial(); });

  // In-window pop-up menus over the whole window.
  g.AttachPopupMenuControl(IText(14.0f, IColor(255, 210, 215, 225)));
  IPopupMenuControl* pop = g.GetPopupMenuControl();
  pop->SetExpandedBounds(IRECT(0, 0, kW, kH));
  pop->SetColor(IPopupMenuControl::kPanelColor, VXStyle::cPanel);
  pop->SetColor(IPopupMenuControl::kCellBackColor, VXStyle::cBtnSel);
  pop->SetColor(IPopupMenuControl::kSelectedItemColor, VXStyle::cWhite);
  pop->SetColor(IPopupMenuControl::kItemColor, IColor(255, 200, 205, 215));
  pop->SetColor(IPopupMenuControl::kSepColor, IColor(80, 100, 105, 120));

  // Header and footer, in drawing order.
  const IVStyle headerStyle = HeaderButtonStyle();
  // The figure only looks the Lissajous pop-up up: it has no effect of its own.
  g.AttachControl(new VXCorvalith(IRECT(4, 4, 60, 60), [&g] { (void)g.GetControlWithTag(kTagLissajous); }));
  g.AttachControl(new VXLogoControl(IRECT(86, 0, 516, 64)));
  // The arrows step through the preset library, with the selector between
  // them, and answer the click with the framework's splash.
  const auto presetArrow = [&g, &headerStyle](const IRECT& r, int step) {
    g.AttachControl(new IVButtonControl(r, [&g, step](IControl* caller) {
                      if (auto* sel = dynamic_cast<VXPresetSelector*>(g.GetControlWithTag(kTagPresetName)))
                        sel->Navigate(step);
                      SplashClickActionFunc(caller);
                    }, step < 0 ? "<" : ">", headerStyle));
  };
  presetArrow(IRECT(681, 16, 705, 48), -1);
  auto* presetSelector = new VXPresetSelector(IRECT(709, 16, 894, 48), IText(13.0f, VXStyle::cWhite, "Roboto-Regular"));
  g.AttachControl(presetSelector, kTagPresetName);
  presetSelector->SetPresetName(plug.presetName().c_str());
  presetSelector->setBrowser({[&g] {
                                const VXPresetBrowser* b = PresetBrowser(g);
                                return b && b->IsOpen();
                              },
                              [&g](bool open) {
                                VXPresetBrowser* b = PresetBrowser(g);
                                if (b && b->IsOpen() != open) b->Toggle();
                              }});
  presetArrow(IRECT(898, 16, 922, 48), 1);
  vxreadout::attachStatusLine(g);
  auto* footer = new VXPanel(IRECT(2, 840, 1588, 904), vxskin::through(vxskin::kGroupPanel, IColor(255, 18, 19, 24)),
                             vxskin::through(vxskin::kGroupFrame, IColor(80, 50, 52, 58)), 9.0f, 2.0f);
  g.AttachControl(footer, kTagFooter);
  g.AttachControl(new VXWheel(IRECT(4, 842, 30, 902), 0, IColor(255, 90, 210, 255), "PITCH"), kTagPitchWheel);
  g.AttachControl(new VXWheel(IRECT(34, 842, 60, 902), 1, IColor(255, 255, 190, 90), "MOD"), kTagModWheel);
  auto* keys = new VXMiniKeys(IRECT(70, 842, 1588, 902), false);
  keys->playable = st.keysPlayable;
  keys->keysDown = [&plug] { return plug.keys().engineKeysDown(); };
  g.AttachControl(keys, kTagKeyboard);
  auto* pads = new VXPadGrid(IRECT(70, 842, 1588, 902), [&g] { vxSetStripPads_(g, false); });
  pads->playable = st.keysPlayable;
  g.AttachControl(pads, kTagPadGrid);
  if (pads->spec.showPads)
    keys->Hide(true);
  else
    pads->Hide(true);
  for (auto [tag, step, tip] : {std::tuple{kTagOctDown, -1, "Keyboard one octave down"},
                                std::tuple{kTagOctUp, 1, "Keyboard one octave up"}}) {
    IControl* b = g.AttachControl(new VXOctBtn(IRECT(), step), tag);
    b->SetTooltip(tip);
    b->Hide(true);
  }
  g.AttachControl(new VXVectoroscope(IRECT(275, 4, 331, 60), [&g] {
    if (auto* pop = dynamic_cast<VXLissajousPopup*>(g.GetControlWithTag(kTagLissajous))) pop->Toggle();
  }));
  g.AttachControl(new VXHeaderIconBtn(IRECT(930, 19, 956, 45), VXHeaderIconBtn::kUndo,
                                      [&plug](IControl*) { undoStep(plug, -1); }, nullptr))
      ->SetTooltip("Undo (Ctrl+Z)");
  g.AttachControl(new VXHeaderIconBtn(IRECT(962, 19, 988, 45), VXHeaderIconBtn::kRedo,
                                      [&plug](IControl*) { undoStep(plug, 1); }, nullptr))
      ->SetTooltip("Redo (Ctrl+Y)");
  g.AttachControl(new VXUpdatePill(IRECT(1030, 19, 1126, 45)))
      ->SetTooltip("A new Corvalith version is available \u2014 click to download.");
  g.AttachControl(new VXHeaderIconBtn(IRECT(994, 19, 1020, 45), VXHeaderIconBtn::kMenu, nullptr,
                                      [&plug](int code) { MenuAction(plug, code); }))
      ->SetTooltip("Main menu: presets, tuning, keyboard, theme, preferences, feedback and more");
  g.AttachControl(new VXMiniGlowBtn(IRECT(1518, 9, 1580, 29), "PANIC", true, [&plug] { plug.requestDeferredPanic(); }))
      ->SetTooltip("All notes off (panic)");
  auto* drone = new VXMiniGlowBtn(IRECT(1518, 35, 1580, 55), "DRONE", false, [&plug] { plug.requestDroneToggle(); });
  drone->isOn = [&plug] { return plug.keys().droneHeld(); };
  g.AttachControl(drone)->SetTooltip("Drone hold toggle");
  g.AttachControl(new VXBinauralLamp(IRECT(1450, 9, 1512, 29)))
      ->SetTooltip("Binaural beat is active (TUNING panel) \u2014 remember to turn it off when not needed.");
  g.AttachControl(new VXCoresBtn(IRECT(1450, 35, 1512, 55)));
  g.AttachControl(new VXModeBtn(IRECT(1382, 9, 1444, 29), true), kTagSimpleOn)
      ->SetTooltip("Simple view: only the controls this preset uses");
  g.AttachControl(new VXModeBtn(IRECT(1382, 35, 1444, 55), false), kTagSimpleOff)
      ->SetTooltip("Full view: every page (VOICE, SAMPLER, FX, MATRIX)");
  auto* meter = new VXQualityMeter(IRECT(1024, 4, 1118, 60), kParamOversample, kParamMaxVoices, kParamDrift,
                                   kParamInterp, IColor(255, 90, 200, 255));
  meter->soundingVoices = [meter] {
    const Corvalith* plug = vxapp::instrumentFor(meter);
    return plug ? vxapp::ScopeView(*plug).tap().soundingVoices() : 0;
  };
  meter->effectiveOversampling = [meter] {
    const Corvalith* plug = vxapp::instrumentFor(meter);
    return plug ? vxapp::ScopeView(*plug).oversampleFactor() : 1;
  };
  meter->loadPercent = [&plug] { return plug.dspLoadPercent(); };
  g.AttachControl(meter);
  IColor scopeBg(255, 22, 24, 30);
  if (customBg >= 0)
    scopeBg = vxtint::map(scopeBg);
  else if (VXD::blackNeutral)
    scopeBg = IColor(255, 24, 24, 24);
  g.AttachControl(new VXScope(IRECT(1122, 6, 1372, 58), IColor(255, 190, 195, 210), scopeBg), kTagScope);

  // The four pages.
  IVTabbedPagesControl::PageMap pages;
  pages.emplace_back("VOICE", vxvoice::makeVoicePage(plug));
  pages.emplace_back("SAMPLER", vxsmp::makeSamplerPage(plug));
  pages.emplace_back("FX", vxfx::makeFxPage(plug));
  pages.emplace_back("MATRIX", vxmatrix::makeMatrixPage(plug));
  auto* tabs = new IVTabbedPagesControl(IRECT(4, 0, 1588, 838), pages, "", TabStyle(), 22.0f, 1.0f, EAlign::Near);
  tabs->SetFixedRects(kTabStrip, kPageArea, true);
  tabs->SetIgnoreMouse(true);
  g.AttachControl(tabs, kTagTabbedPages);

  // Simple view: the overlay over the page area, hidden unless chosen.
  auto* simple = new VXSimpleOverlay(kPageArea);
  simple->graphFactory = vxgraph::factoryFor(plug);
  g.AttachControl(simple, kTagSimpleOverlay);
  simple->Hide(true);
  if (vxprefs::simpleView()) vxApplySimpleMode_(g, true, false);

  if (IVTabSwitchControl* strip = tabs->GetTabSwitch()) {
    IVStyle s = strip->GetStyle();
    s.colorSpec.SetColor(kPR, VXStyle::glKnobArc.WithAlpha(70));
    strip->SetStyle(s);
    strip->SetDirty(false);
  }
  g.AttachControl(new VXTabSelFrame(kTabStrip, tabs));
  const int lastTab = vxprefs::lastTab();
  if (lastTab >= 1 && lastTab <= 7) SelectPage(g, lastTab);

  vxAttachWavePopup(g, plug);
  g.AttachControl(new VXHeaderGuard(IRECT(0, 0, kW, kHeaderBottom)));
  // The wavetable browser, opened by the wave displays' library strip.
  g.AttachControl(new VXWaveBrowser(IRECT(0, 0, kW, kH)), VXWaveBrowser::kTag);
  if (st.skinEditorWanted) attachSkinEditor(plug, g);
  // The preset browser covers everything below the header while it is open.
  g.AttachControl(new VXPresetBrowser(IRECT(0, kHeaderBottom, kW, kH)), VXPresetBrowser::kTag);
  // The wavetable editor, opened by the oscillator displays' pencil.
  vxAttachWtEditor(g, plug);
  // Over the pages and the browsers, beneath the drag overlay and the panels
  // that cover the whole editor.
  g.AttachControl(new VXLissajousPopup(IRECT(100, 104, 300, 330)), kTagLissajous);
  g.AttachControl(new vxmoddrag::VXModDragOverlay(IRECT(0, 0, kW, kH)));
  g.AttachControl(new vxmoddrag::VXKnobModWatch());
  g.AttachControl(new VXAbout(IRECT(0, 0, kW, kH)), VXAbout::kTag);
  g.AttachControl(new VXPreferences(IRECT(0, 0, kW, kH)), kTagPreferences);
  g.AttachControl(new VXResizeFinalizer());
  g.AttachCornerResizer(EUIResizerMode::Scale, false, IColor(40, 100, 120, 180), IColor(80, 120, 160, 220),
                        IColor(120, 140, 180, 255), 16.0f);
  RegisterRouteCallbacks(plug, g);
  g.SetKeyHandlerFunc([&plug, &g](const IKeyPress& key, bool isUp) { return handleKey(plug, g, key, isUp); });
  if (plug.undoRing().count() == 0) plug.captureUndoState("Initial State");
  // Tips draw over every page, one built when first shown too.
  auto* tips = new VXTooltipOverlay(IRECT(0, 0, kW, kH));
  tips->prepareTip = [&plug](IControl& c) { refreshParamTooltip(plug, c); };
  g.AttachControl(tips);
  g.SetTopLayer(tips);
  g.EnableTooltips(true);
  attachParamTooltips(plug, g);
}

void attachSkinEditor(Corvalith& plug, IGraphics& g) {
  if (g.GetControlWithTag(kTagSkinEditor)) return;
  auto* ed = new VXSkinEditor(IRECT(0, 0, static_cast<float>(g.Width()), static_cast<float>(g.Height())));
  ed->onClose = [&plug] {
    EditorState& st = stateFor(plug);
    st.skinEditorWanted = false;
    st.skinEditorSync = true;
  };
  ed->onPage = [&g](int page) { SelectPage(g, page); };
  g.AttachControl(ed, kTagSkinEditor);
}

void undoStep(Corvalith& plug, int direction) {
  plug.undoTo(plug.undoRing().cursor() + (direction < 0 ? -1 : 1));
  if (IGraphics* g = plug.GetUI()) g->SetAllControlsDirty();
}

void rebuildEditor(Corvalith& plug, IGraphics& g) {
  const int page = SelectedPage(g);
  auto* prefs = dynamic_cast<VXPreferences*>(g.GetControlWithTag(kTagPreferences));
  const bool prefsOpen = prefs && prefs->IsOpen();
  // The Lissajous pop-up keeps its place and visibility, not its analysis.
  const IControl* oldPop = g.GetControlWithTag(kTagLissajous);
  const IRECT popRect = oldPop ? oldPop->GetRECT() : IRECT(0, 0, 200, 226);
  const bool popHidden = oldPop ? oldPop->IsHidden() : true;
  const VXPresetBrowser* oldBrowser = PresetBrowser(g);
  const VXPresetBrowser::ViewState browserView = oldBrowser ? oldBrowser->SaveViewState() : VXPresetBrowser::ViewState{};
  vxmoddrag::ModDragManager& drag = vxmoddrag::ModDragManager::forUI(&g);
  drag.active = false;
  drag.sourceId = 0;
  // An audition started from a browser would outlive the browser that stops it.
  plug.previewStop();
  // Nothing the old controls started waits on: a text entry, a held undo
  // or a control armed for MIDI learn, whose banner would stay up.
  vxface::setTextFocus(plug, false);
  vxface::setUndoSuppressed(plug, false);
  vxface::armLearn(plug, -1);
  releaseFooter(g);
  g.RemoveAllControls();
  buildEditor(plug, g);
  if (IControl* pop = g.GetControlWithTag(kTagLissajous)) {
    pop->SetTargetAndDrawRECTs(popRect);
    pop->Hide(popHidden);
  }
  plug.OnUIOpen();
  if (page >= 0) SelectPage(g, page);
  if (prefsOpen)
    if (auto* p = dynamic_cast<VXPreferences*>(g.GetControlWithTag(kTagPreferences))) p->Toggle();
  if (VXPresetBrowser* b = PresetBrowser(g)) b->RestoreViewState(browserView);
}

void editorClosed(Corvalith& plug, IGraphics& g) {
  vxlayout::onEditorClosed(g);
  vxfx::forgetArpEngineTab(&g);
  vxmoddrag::ModDragManager::releaseUI(&g);
  vxmoddrag::eraseRoutesForUI(&g);
  const int page = SelectedPage(g);
  if (page >= 0) vxprefs::setLastTab(page);
  releaseFooter(g);
  ReleaseQwerty(plug);
}

namespace {

// Every control hears every parameter's value again, and the preset browser
// is made anew in its place, keeping its view.
void refreshEditor(Corvalith& plug, IGraphics& g) {
  for (int i = 0; i < plug.NParams(); ++i) plug.SendParameterValueFromDelegate(i, plug.GetParam(i)->GetNormalized(), true);
  const IPopupMenuControl* pop = g.GetPopupMenuControl();
  if (pop && pop->GetState() != IPopupMenuControl::kCollapsed) {
    plug.requestEditorRefresh();
    return;
  }
  const auto* prefs = dynamic_cast<const VXPreferences*>(g.GetControlWithTag(kTagPreferences));
  VXPresetBrowser* old = PresetBrowser(g);
  if (!old || (prefs && prefs->IsOpen())) return;
  const VXPresetBrowser::ViewState view = old->SaveViewState();
  const IRECT bounds = old->GetRECT();
  // The fresh browser takes the old one's place in the drawing order, beneath
  // the overlays attached after it.
  const IControl* after = g.GetControl(g.GetControlIdx(old) + 1);
  // Removing a control outside a dispatch deletes it at once: take what the
  // fresh browser keeps first.
  auto job = std::move(old->metaJob);
  g.RemoveControl(old);
  auto* fresh = new VXPresetBrowser(bounds);
  g.AttachControl(fresh, VXPresetBrowser::kTag);
  if (after) g.RaiseControl(fresh, after);
  fresh->metaJob = std::move(job);
  fresh->RestoreViewState(view);
}

// Step records changed wholesale: the LFOs in Step shape get their waves
// baked anew, and every LFO display takes its record.
void refreshStepSequences(Corvalith& plug, IGraphics& g) {
  plug.publishStepWaves();
  for (int i = 0; i < g.NControls(); ++i)
    if (auto* d = dynamic_cast<VXLFODisplay*>(g.GetControl(i)); d && d->slot >= VXLFODisplay::kFirstSlot && d->slot <= VXLFODisplay::kLastSlot)
      d->takeStepRecord(plug.modView().latestStepSeq(d->slot - VXLFODisplay::kFirstSlot));
}

} // namespace

void editorIdle(Corvalith& plug, IGraphics& g) {
  EditorState& st = stateFor(plug);
  // A field that takes typed text releases the notes the computer keyboard holds.
  if (plug.textFocus() && !st.textFocusSeen) ReleaseQwerty(plug);
  st.textFocusSeen = plug.textFocus();
  if (plug.takeEditorRefresh()) refreshEditor(plug, g);
  if (plug.takeStepSeqRefresh()) refreshStepSequences(plug, g);
  FeedScope(g, st);
  vxreadout::followWheels(plug, g);
  if (++st.readoutTick % vxreadout::kEveryTicks == 0) {
    vxreadout::applyDimming(plug, g);
    vxreadout::updateStatusLine(plug, g);
  }
  // A changed audio-input mode lays the VOICE page out again (or marks it pending while hidden).
  const int inputMode = static_cast<int>(plug.GetParam(kParamAudioInMode)->Value());
  const Corvalith::AudioInModeEdit edit = plug.audioInModeEdit();
  const bool restored = edit.restores != st.audioInRestoresSeen;
  if (inputMode != st.voiceInputMode || restored) {
    const bool first = st.voiceInputMode == EditorState::kUnknownInputMode;
    st.voiceInputMode = inputMode;
    // The user's own pick since the last look does not open the panel; a
    // restored state's mode does, even when it is the mode already chosen.
    const bool external = restored || !(edit.count != st.audioInEditsSeen && edit.mode == inputMode);
    if (!first) {
      vxlayout::audioInModeChanged(g, inputMode, external);
      vxlayout::applyAudioInModeVisibility(g, inputMode);
    }
  }
  st.audioInEditsSeen = edit.count;
  st.audioInRestoresSeen = edit.restores;
  // The count is read before the passes read the values, so a change racing
  // with them is seen at the next tick.
  const std::uint64_t paramChanges = plug.ParamChangeCount(), controls = g.ControlsSerial(), bindings = g.BindingsSerial();
  const double tempo = plug.GetTempo(), rate = plug.GetSampleRate();
  // A Simple view knob rebound to a delay time must take its mark at once.
  const bool paramsMoved = !st.paramPassRead || paramChanges != st.paramPassChanges || controls != st.paramPassControls ||
                           bindings != st.paramPassBindings || tempo != st.paramPassTempo || rate != st.paramPassRate;
  if (paramsMoved) vxlayout::applyNoiseMiniDim(g);
  // Reads the modulation routes too, and works only while the VOICE page
  // shows: also after a route edit and when the page comes into view.
  const std::uint32_t routes = plug.extraModChanges();
  if (controls == 0 || st.voicePageControls != controls) {
    st.voicePageControls = controls;
    st.voicePage = vxlayout::voicePage(g);
  }
  const bool voiceShown = st.voicePage && !st.voicePage->IsHidden();
  if (!st.audioInDimRead || paramChanges != st.audioInDimChanges || controls != st.audioInDimControls ||
      routes != st.audioInDimRoutes || voiceShown != st.audioInDimShown) {
    vxlayout::applyAudioInDim(g);
    st.audioInDimRead = true;
    st.audioInDimChanges = paramChanges;
    st.audioInDimControls = controls;
    st.audioInDimRoutes = routes;
    st.audioInDimShown = voiceShown;
  }
  if (paramsMoved) {
    vxlayout::applyDelaySyncBudget(&g, static_cast<float>(tempo), rate);
    st.paramPassRead = true;
    st.paramPassChanges = paramChanges;
    st.paramPassControls = controls;
    st.paramPassBindings = bindings;
    st.paramPassTempo = tempo;
    st.paramPassRate = rate;
  }
  vxlayout::fxIdle(g, st.fxLayoutKey, plug.GetSampleRate());
  vxsmp::samplerIdle(plug, g);
  // Sources, filter models and switches changed elsewhere (a knob, a preset,
  // undo) re-apply the rules that read them.
  // The count is read before the values, so a change racing with the read
  // is seen at the next tick.
  if (const std::uint64_t changes = plug.ParamChangeCount(); !st.voiceRuleRead || changes != st.voiceRuleChanges) {
    st.voiceRuleRead = true;
    st.voiceRuleChanges = changes;
    std::uint64_t ruleKey = 0;
    for (int p : vxrules::voiceRuleParams())
      ruleKey = ruleKey * 31u + static_cast<std::uint64_t>(plug.GetParam(p)->Value() * 4096.0 + 1048576.0);
    if (ruleKey != st.voiceRuleKey) {
      st.voiceRuleKey = ruleKey;
      vxlayout::reapplyVoiceRules(g);
    }
  }
  if (st.skinEditorSync) {
    st.skinEditorSync = false;
    if (st.skinEditorWanted)
      attachSkinEditor(plug, g);
    else if (IControl* ed = g.GetControlWithTag(kTagSkinEditor))
      g.RemoveControl(ed);
    g.SetAllControlsDirty();
  }
  const bool check = st.themeWatchTick == kThemeWatchTicks - 1;
  st.themeWatchTick = (st.themeWatchTick + 1) % kThemeWatchTicks;
  if (!check) return;
  const int key = currentThemeKey();
  const std::string skin = vxprefs::skin();
  if (key == st.editorThemeKey && skin == st.editorSkinText) return;
  // Not while something modal or in progress is open; retried 30 ticks later.
  const IPopupMenuControl* pop = g.GetPopupMenuControl();
  const auto* prefs = dynamic_cast<const VXPreferences*>(g.GetControlWithTag(kTagPreferences));
  const bool overlayOpen = vxOverlayUp(&g) && !(prefs && prefs->IsOpen());
  const vxmoddrag::ModDragManager* drag = vxmoddrag::ModDragManager::find(&g);
  const bool dragging = drag && drag->active;
  if (st.editorThemeKey >= 0 && (g.ModalDepth() > 0 || g.GetCapturedControl() || g.TextEntryOpen() || dragging ||
                                 overlayOpen || (pop && pop->GetState() != IPopupMenuControl::kCollapsed)))
    return;
  rebuildEditor(plug, g);
}

} // namespace vxui
