/*
 * Implements the controls of the editor's header: the logo, menu, undo and redo icons, lamps, mode
 * and octave buttons, and a guard that blocks the strip. Most of them show state that other code
 * can change, so their IsDirty compares the live value with the one last drawn, stores the new one
 * and asks for a redraw. Presses act on the instrument, the preferences or other controls found by
 * tag. The icon buttons go further: they build popup menus when needed and translate the chosen
 * row back into an action or an undo position.
 */
#include "ui/editor/HeaderControls.h"

#include <chrono>
#include <cstdio>

#include "app/EditorFace.h"
#include "state/UndoRing.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/SkinEditor.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/wtedit/VXWtEditor.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;

namespace {

// Both tags are looked up when needed. If no matching control carries them, the octave buttons
// change nothing but their own look, and the mode buttons take the Simple view as not shown.
constexpr int kTagKeyboard = 6;
constexpr int kTagSimpleOverlay = 231;
constexpr int kAudioInModeParam = 258;
constexpr float kRadius = 3.0f;
constexpr float kLabelSize = 9.5f;

const IColor kIdleFace{255, 30, 28, 34};
const IColor kIdleFaceHover{255, 55, 50, 62};
const IColor kIdleBorder{255, 110, 105, 120};
const IColor kLitHalo{70, 60, 200, 235};
const IColor kLitFace{235, 24, 90, 110};
const IColor kLitFaceHover{245, 34, 110, 132};
const IColor kLitBorder{255, 110, 230, 255};
const IColor kLitText{255, 170, 245, 255};

// Used for the length of a press on undo and redo, where a start time of 0.0 stands for "not
// pressed".
double NowMs() {
  return vxplatform::uiNowMs();
}

void DrawIdle(IGraphics& g, const IRECT& r, bool hovered) {
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, hovered ? kIdleFaceHover : kIdleFace), r, kRadius);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, kIdleBorder), r, kRadius);
}

// The halo reaches 2 units beyond r and is painted first, so only its rim stays visible. Unlike
// DrawIdle, these colours do not go through the skin.
void DrawLit(IGraphics& g, const IRECT& r, bool hovered) {
  g.FillRoundRect(kLitHalo, r.GetPadded(2.0f), kRadius + 1.0f);
  g.FillRoundRect(hovered ? kLitFaceHover : kLitFace, r, kRadius);
  g.DrawRoundRect(kLitBorder, r, kRadius);
}

void Label(IGraphics& g, const IRECT& r, const char* text, const IColor& c, float size = kLabelSize) {
  g.DrawText(IText(size, c), text, r);
}

Corvalith* PlugOf(IControl& c) { return vxface::instrument(c.GetDelegate()); }

} // namespace

// ---- logo -------------------------------------------------------------------------------------

void VXLogoControl::Draw(IGraphics& g) {
  g.DrawText(IText(28.0f, COLOR_WHITE, kDefaultFontID, EAlign::Near, EVAlign::Middle), "Corvalith",
             IRECT(mRECT.L, mRECT.T, mRECT.L + 300.0f, mRECT.B));
}

// ---- icon buttons -----------------------------------------------------------------------------

VXHeaderIconBtn::VXHeaderIconBtn(const IRECT& r, EKind kind, IActionFunction click, std::function<void(int)> menuAction)
    : IControl(r), mKind(kind), mClick(std::move(click)), mMenuAction(std::move(menuAction)) {
  // The undo history changes with edits; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// The cursor is the current position in the ring. With 5 entries and the cursor at 4, undo is
// possible and redo is not; after one undo the cursor is 3 and both are. Without an instrument the
// buttons count as enabled.
bool VXHeaderIconBtn::Enabled_() const {
  if (mKind == kMenu) return true;
  const auto* plug = vxface::instrument(GetDelegate());
  if (!plug) return true;
  const vxstate::UndoRing& ring = vxface::undoRing(*plug);
  if (mKind == kUndo) return ring.cursor() > 0;
  return ring.count() > 0 && ring.cursor() < ring.count() - 1;
}

// Row k - 1 of the menu and mHistory[k - 1] describe the same step, so a row must never be added
// to one without the other.
void VXHeaderIconBtn::BuildHistoryMenu_() {
  mMenu.Clear();
  mHistory.clear();
  const auto* plug = vxface::instrument(GetDelegate());
  if (!plug) return;
  const vxstate::UndoRing& ring = vxface::undoRing(*plug);
  const int pos = ring.cursor();
  for (int k = 1; k <= kHistoryItems; ++k) {
    const int target = mKind == kUndo ? pos - k : pos + k;
    // With the cursor at 3 and 6 entries, undo offers the targets 2, 1 and 0 and stops at k = 4,
    // while redo offers 4 and 5 and stops at 6.
    if (mKind == kUndo ? k > pos : target >= ring.count()) break;
    // A row names the edit it takes back (undo) or does again (redo).
    const vxstate::UndoState* e = ring.at(mKind == kUndo ? target + 1 : target);
    // An entry captured without a label still needs a word after the dash.
    const char* label = e && !e->label.empty() ? e->label.c_str() : "edit";
    std::string text = std::string(mKind == kUndo ? "Undo " : "Redo ") + std::to_string(k) + "  \u2014  " + label;
    // A long preset or file name in a label would stretch the menu across the window.
    text.resize(iplug::Utf8ClipLength(text, kHistoryTextMax));
    mMenu.AddItem(text.c_str());
    mHistory.push_back(target);
  }
}

bool VXHeaderIconBtn::IsDirty() {
  // Leaves before mEnabled is updated, so a change that happens under an overlay is still noticed
  // on the first query after it is gone.
  if (vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) return true;
  if (mKind == kMenu) return false;
  const bool e = Enabled_();
  if (e == mEnabled) return false;
  mEnabled = e;
  return true;
}

// The menu opens on the press itself. Undo and redo only note the time, because a short press is
// one step and a long one opens the history; OnGUIIdle or OnMouseUp decides which.
void VXHeaderIconBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  if (mKind == kMenu) {
    BuildMainMenu_();
    if (GetUI()) GetUI()->CreatePopupMenu(*this, mMenu, IRECT(mRECT.L, mRECT.B + 2, mRECT.L, mRECT.B + 2));
    return;
  }
  if (Enabled_()) {
    mPressMs = NowMs();
    // The idle tick watches the hold, so the history opens while the button is still held.
    SetWantsIdle(true);
  }
}

void VXHeaderIconBtn::OpenHistory_() {
  BuildHistoryMenu_();
  // Between the press and this point the history can have become empty, and then no menu is
  // opened.
  if (GetUI() && mMenu.NItems() > 0) GetUI()->CreatePopupMenu(*this, mMenu, IRECT(mRECT.L, mRECT.B + 2, mRECT.L, mRECT.B + 2));
  SetDirty(false);
}

// Ends the idle calls itself once no press is pending, so a button at rest costs nothing per tick.
void VXHeaderIconBtn::OnGUIIdle() {
  if (mPressMs == 0.0) {
    SetWantsIdle(false);
    return;
  }
  if (NowMs() - mPressMs < kHistoryHoldMs) return;
  // Cleared before the menu opens. The release that follows then finds no press and does not also
  // trigger a single undo.
  mPressMs = 0.0;
  SetWantsIdle(false);
  if (Enabled_()) OpenHistory_();
}

void VXHeaderIconBtn::OnMouseUp(float x, float y, const IMouseMod&) {
  if (mKind == kMenu || !Enabled_() || mPressMs == 0.0) return;
  const double held = NowMs() - mPressMs;
  // Cleared before the position is tested, so letting go outside the button cancels the press and
  // no later idle tick opens the history.
  mPressMs = 0.0;
  SetWantsIdle(false);
  if (!mRECT.Contains(x, y)) return;
  if (held < kHistoryHoldMs) {
    if (mClick) mClick(this);
    SetDirty(false);
  } else {
    // Reached when the hold time ran out but no idle tick came between that moment and the
    // release.
    OpenHistory_();
  }
}

// Called for every move over the button, so a redraw is requested only on entry. The other header
// buttons follow the same pattern.
void VXHeaderIconBtn::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!mHovered) {
    mHovered = true;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXHeaderIconBtn::OnMouseOut() {
  if (mHovered) {
    mHovered = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

// The menu is built afresh at each opening so that its check marks match the current state.
// OnPopupMenuSelection derives its codes from row positions, separators included, so adding,
// removing or moving a row changes the code of every row after it in that menu.
void VXHeaderIconBtn::BuildMainMenu_() {
  Corvalith* plug = PlugOf(*this);
  mMenu.Clear();
  const vxui::EditorState* st = plug ? &vxui::stateFor(*plug) : nullptr;
  const iplug::IParam* ref = plug ? vxface::param(*plug, 316) : nullptr;
  // A missing parameter reads as mode 0, which leaves 440 Hz checked.
  const int refMode = ref ? static_cast<int>(ref->Value()) : 0;
  mMenu.AddItem("Init Preset");
  mMenu.AddItem("Save Preset");
  mMenu.AddItem("Load Preset");
  mMenu.AddItem("Preset Browser");
  mMenu.AddSeparator();
  mMenu.AddItem("Reset to 12-TET (Standard)");
  mMenu.AddItem("Reference A = 440 Hz")->SetChecked(!ref || refMode == 0);
  mMenu.AddItem("Reference A = 432 Hz")->SetChecked(refMode == 1);
  mMenu.AddSeparator();
  mMenu.AddItem("Computer Keyboard")->SetChecked(plug && vxface::qwertyOn(*plug));
  mMenu.AddItem("Playable On-Screen Keyboard")->SetChecked(!st || st->keysPlayable);
  mMenu.AddItem("Hide Keyboard")->SetChecked(vxprefs::hideKeyboard());
  mMenu.AddItem("Invert Mod Wheel / Pitch Bend")->SetChecked(vxprefs::invertWheels());
  mMenu.AddSeparator();
  mMenu.AddItem("Tooltips")->SetChecked(st && st->tooltipsShown);
  const iplug::IParam* inputMode = plug ? vxface::param(*plug, kAudioInModeParam) : nullptr;
  mMenu.AddItem("Show Audio In Panel")
      ->SetChecked(audioInPanelShown_(GetUI(), inputMode ? static_cast<int>(inputMode->Value()) : 0));
  // The addresses of the three submenus are kept in members, because the selection handler tells
  // by them which menu a row was chosen from.
  mTheme = new IPopupMenu;
  for (int t = 0; t < vxtheme::kNumThemes; ++t)
    mTheme->AddItem(vxtheme::themeName(t))->SetChecked(t == vxprefs::theme());
  mTheme->AddSeparator();
  mTheme->AddItem("Larger labels")->SetChecked(vxprefs::largeLabels());
  mTheme->AddSeparator();
  mTheme->AddItem("Custom background color...")->SetChecked(vxprefs::customBg() >= 0);
  // A negative customBg means that no custom colour is set, so there is nothing to go back from
  // and the row is greyed.
  mTheme->AddItem("Default background", -1, vxprefs::customBg() < 0 ? IPopupMenu::Item::kDisabled : 0);
  mTheme->AddSeparator();
  mTheme->AddItem("Skin Editor...")->SetChecked(st && st->skinEditorWanted);
  mTheme->AddItem("Load Skin...");
  mTheme->AddItem("Save Skin...");
  const std::string skin = vxprefs::skin(), skinName = vxprefs::skinName();
  // Without a skin the row is disabled rather than left out, which keeps the positions of the rows
  // below it fixed.
  if (skin.empty())
    mTheme->AddItem("Remove Skin", -1, IPopupMenu::Item::kDisabled);
  else
    mTheme->AddItem(("Remove Skin (" + skinName + ")").c_str());
  mSkins = new IPopupMenu;
  for (const auto& f : vxskin::factorySkins())
    mSkins->AddItem(f.name)->SetChecked(!skin.empty() && skinName == f.name);
  // The list is kept as read now, since the handler later uses the row number as an index into it.
  // Reading the folder again at that point could give a different order.
  mUserSkins = VXSkinEditor::UserSkinFiles();
  if (!mUserSkins.empty()) mSkins->AddSeparator();
  for (const std::string& path : mUserSkins) {
    const std::string name = VXSkinEditor::stem_(path);
    mSkins->AddItem(name.c_str())->SetChecked(!skin.empty() && skinName == name);
  }
  mTheme->AddItem("Skins", mSkins);
  mTheme->AddSeparator();
  mTheme->AddItem("Show values under knobs")->SetChecked(!vxprefs::hideKnobValues());
  mTheme->AddItem("Show routing panel")->SetChecked(!vxprefs::hideRoutingRail());
  mMenu.AddItem("Theme", mTheme);
  mMenu.AddSeparator();
  mEsoteric = new IPopupMenu;
  mEsoteric->AddItem("Show Chakra Panel")->SetChecked(vxprefs::showChakra());
  mEsoteric->AddItem("Import SCL / TUN\u2026");
  mEsoteric->AddItem("Draw a Wave\u2026");
  mMenu.AddItem("Esoteric", mEsoteric);
  mMenu.AddSeparator();
  mMenu.AddItem("Preferences\u2026");
  mMenu.AddItem("Send Bug Report\u2026");
  mMenu.AddItem("About Corvalith\u2026");
  mMenu.AddItem("Send Feedback\u2026");
}

// Undo and redo rows jump straight to the stored position, however many steps away. For the main
// menu a null menu or a negative index means nothing was chosen.
void VXHeaderIconBtn::OnPopupMenuSelection(IPopupMenu* menu, int) {
  if (mKind != kMenu) {
    const int index = menu ? menu->GetChosenItemIdx() : -1;
    if (index >= 0 && index < static_cast<int>(mHistory.size()))
      if (auto* plug = vxface::instrument(GetDelegate())) vxface::undoTo(*plug, mHistory[static_cast<std::size_t>(index)]);
    SetDirty(false);
    return;
  }
  if (!menu) return;
  const int index = menu->GetChosenItemIdx();
  if (index < 0) return;
  int code = -1;
  // Skins are applied here and do not reach mMenuAction. With 6 factory skins, rows 0 to 5 are
  // theirs, row 6 is the separator and row 7 is the first user file: 7 - (6 + 1) = 0. The
  // separator itself would give -1 and is rejected.
  if (menu == mSkins) {
    const auto& skins = vxskin::factorySkins();
    const int builtIn = static_cast<int>(skins.size());
    if (index < builtIn)
      vxprefs::setSkin(skins[static_cast<std::size_t>(index)].name, skins[static_cast<std::size_t>(index)].spec);
    else if (const int user = index - (builtIn + 1); user >= 0 && user < static_cast<int>(mUserSkins.size()))
      VXSkinEditor::LoadFile(mUserSkins[static_cast<std::size_t>(user)]);
    return;
  }
  // Each menu has its own range of codes: the second Esoteric row gives 1001 and the first theme
  // 2000. In the main menu, rows from 5 on are shifted by two, so "Preset Browser" stays 3 and
  // "Reset to 12-TET (Standard)" in row 5 becomes 7. The receiver of mMenuAction has to use the
  // same numbers.
  if (menu == mEsoteric)
    code = 1000 + index;
  else if (menu == mTheme)
    code = 2000 + index;
  else
    code = index < 5 ? index : index + 2;
  if (mMenuAction) mMenuAction(code);
}

void VXHeaderIconBtn::Draw(IGraphics& g) {
  const bool enabled = Enabled_();
  const IColor c = vxskin::litText(!enabled ? IColor(70, 168, 172, 184)
                                            : (mHovered ? IColor(255, 235, 235, 245) : IColor(255, 168, 172, 184)));
  const IRECT in = mRECT.GetPadded(-4.0f);
  const float cx = in.MW(), cy = in.MH(), iw = in.W(), ih = in.H();
  if (mKind == kMenu) {
    for (float dy : {-0.26f * ih, 0.0f, 0.26f * ih})
      g.FillRoundRect(c, IRECT(cx - 0.43f * iw, cy + dy - 1.1f, cx + 0.43f * iw, cy + dy + 1.1f), 1.0f);
    return;
  }
  const float r = 0.38f * iw;
  const bool undo = mKind == kUndo;
  // The two arcs mirror each other about the vertical axis: 80 to 305 degrees for undo becomes 360
  // - 305 = 55 to 360 - 80 = 280 for redo.
  g.DrawArc(c, cx, cy + 2.0f, r, undo ? 80.0f : 55.0f, undo ? 305.0f : 280.0f, nullptr, 2.2f);
  // 0.7071 is the sine of 45 degrees. It puts the arrowhead on the circle just past the arc's open
  // end, at the upper left for undo and, through sign, at the upper right for redo.
  const float s = 0.7071f * r, sign = undo ? -1.0f : 1.0f;
  const float px = cx + sign * s, py = cy + 2.0f - s;
  g.FillTriangle(c, px - sign, py - 5.5f, px - sign, py + 2.5f, px + 5.5f * sign, py - 1.5f);
}

// ---- glow buttons ------------------------------------------------------------------------------

VXMiniGlowBtn::VXMiniGlowBtn(const IRECT& r, const char* text, bool isAlert, std::function<void()> f)
    : IControl(r), label(text), alert(isAlert), action(std::move(f)) {
  // What it lights for changes with the editor's input and the engine's
  // renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// Acts on the press, not the release. An empty action is allowed and leaves only the redraw.
void VXMiniGlowBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  if (action) action();
  SetDirty(false);
}

void VXMiniGlowBtn::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!hovered) {
    hovered = true;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXMiniGlowBtn::OnMouseOut() {
  if (hovered) {
    hovered = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

bool VXMiniGlowBtn::IsDirty() {
  if (IsHidden()) return false;
  // Without an isOn function the button never lights. The answer is stored in shownOn, which is
  // what Draw uses, so the function is not called again while painting.
  const bool on = isOn && isOn();
  if (on != shownOn) {
    shownOn = on;
    return true;
  }
  return IControl::IsDirty();
}

// An alert button has one fixed look apart from hovering: it shows no lit state and its colours do
// not go through the skin.
void VXMiniGlowBtn::Draw(IGraphics& g) {
  if (!alert) {
    DrawIdle(g, mRECT, hovered);
    if (shownOn) {
      const IColor accent = vxskin::through(vxskin::kGroupAccent, VXStyle::glKnobArc);
      g.FillRoundRect(accent.WithAlpha(70), mRECT, kRadius);
      g.DrawRoundRect(accent, mRECT, kRadius, nullptr, 1.5f);
    }
    Label(g, mRECT, label.c_str(), vxskin::litText(IColor(255, 225, 225, 235)));
    return;
  }
  g.FillRoundRect(hovered ? IColor(255, 96, 26, 30) : IColor(255, 70, 19, 23), mRECT, kRadius);
  g.DrawRoundRect(IColor(255, 195, 62, 68), mRECT, kRadius);
  for (auto [dx, dy] : {std::pair{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}})
    Label(g, mRECT.GetTranslated(dx, dy), label.c_str(), IColor(70, 255, 64, 60));
  Label(g, mRECT, label.c_str(), IColor(255, 255, 130, 126));
}

// ---- binaural lamp ------------------------------------------------------------------------------

bool VXBinauralLamp::IsDirty() {
  if (IsHidden()) return false;
  // The parameter count is checked before the access, so a delegate with fewer parameters leaves
  // the lamp off.
  const iplug::IParam* p = GetDelegate() && GetDelegate()->NParams() > kBinauralParam
                               ? GetDelegate()->GetParam(kBinauralParam)
                               : nullptr;
  const bool now = p && static_cast<float>(p->Value()) > kOnThreshold;
  if (now != on) {
    on = now;
    return true;
  }
  return IControl::IsDirty();
}

void VXBinauralLamp::Draw(IGraphics& g) {
  if (on) {
    DrawLit(g, mRECT, false);
    Label(g, mRECT, "BINAURAL", kLitText, 8.5f);
    return;
  }
  g.FillRoundRect(IColor(120, 26, 30, 40), mRECT, kRadius);
  g.DrawRoundRect(IColor(70, 90, 100, 120), mRECT, kRadius, nullptr, 0.8f);
  Label(g, mRECT, "BINAURAL", IColor(120, 130, 140, 155), 8.5f);
}

// ---- multi-core --------------------------------------------------------------------------------------

void VXCoresBtn::UpdateTooltip_() {
  char buf[256];
  const int n = vxface::renderWorkersWanted();
  if (n > 0)
    std::snprintf(buf, sizeof buf,
                  "Multi-core: ON (%d helper threads). Click to turn off. Saved for this computer; shared by every "
                  "Corvalith instance.",
                  n);
  else
    std::snprintf(buf, sizeof buf,
                  "Multi-core: OFF. Click to spread voices across CPU cores (helps when more than 8 voices sound at "
                  "once). Saved for this computer; shared by every Corvalith instance.");
  SetTooltip(buf);
}

// Switches between no helpers and the automatic number. A count picked by hand in the preferences
// is not remembered: from 5, one click gives 0 and the next gives whatever autoRenderWorkers
// returns.
void VXCoresBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  const int n = vxface::renderWorkersWanted() > 0 ? 0 : vxface::autoRenderWorkers();
  vxface::setRenderWorkers(n);
  vxprefs::setMulticoreWorkers(n);
  UpdateTooltip_();
  SetDirty(false);
}

bool VXCoresBtn::IsDirty() {
  if (IsHidden()) return false;
  const int n = vxface::renderWorkersWanted();
  // The count can also change elsewhere, for example through the plus and minus buttons of the
  // preferences panel. Comparing it here keeps the light and the number in the tooltip right in
  // that case too.
  if (n != mShown) {
    mShown = n;
    UpdateTooltip_();
    return true;
  }
  return IControl::IsDirty();
}

void VXCoresBtn::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!mHovered) {
    mHovered = true;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXCoresBtn::OnMouseOut() {
  if (mHovered) {
    mHovered = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void VXCoresBtn::Draw(IGraphics& g) {
  if (mShown > 0) {
    DrawLit(g, mRECT, mHovered);
    Label(g, mRECT, "MULTI-CORE", kLitText);
  } else {
    DrawIdle(g, mRECT, mHovered);
    Label(g, mRECT, "MULTI-CORE", vxskin::litText(IColor(255, 225, 225, 235)));
  }
}

// ---- SIMPLE and FULL ---------------------------------------------------------------------------------

void VXModeBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  // The press does not set active; IsDirty reads it back from the overlay, so both mode buttons
  // follow however the view was switched.
  if (GetUI()) vxui::vxApplySimpleMode_(*GetUI(), simple, true);
  SetDirty(false);
}

bool VXModeBtn::IsDirty() {
  if (IsHidden()) return false;
  static VXFound<const IControl*> found;
  const IGraphics* g = GetUI();
  const IControl* overlay = g ? found.get(*g, [g] { return g->GetControlWithTag(kTagSimpleOverlay); }) : nullptr;
  const bool simpleShown = overlay && !overlay->IsHidden();
  // Each button lights when the shown view is its own. With the overlay hidden or not attached,
  // simpleShown is false, so the button with simple == false, FULL, is the lit one.
  const bool now = simpleShown == simple;
  if (now != active) {
    active = now;
    return true;
  }
  return IControl::IsDirty();
}

void VXModeBtn::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!hovered) {
    hovered = true;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXModeBtn::OnMouseOut() {
  if (hovered) {
    hovered = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void VXModeBtn::Draw(IGraphics& g) {
  const char* text = simple ? "SIMPLE" : "FULL";
  if (active) {
    DrawLit(g, mRECT, hovered);
    Label(g, mRECT, text, IColor(255, 220, 250, 255));
  } else {
    DrawIdle(g, mRECT, hovered);
    Label(g, mRECT, text, vxskin::litText(IColor(255, 200, 200, 210)));
  }
}

// ---- octave buttons ----------------------------------------------------------------------------------

void VXOctBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  // Both ends move by the same 12 keys per step, so the width of the range is kept: 48 to 72 with
  // step 1 becomes 60 to 84.
  if (auto* keys = GetUI() ? dynamic_cast<VXMiniKeys*>(GetUI()->GetControlWithTag(kTagKeyboard)) : nullptr)
    keys->SetKeyRange(keys->LowKey() + 12 * step, keys->HighKey() + 12 * step);
  pressed = true;
  SetDirty(false);
}

// pressed affects only the colour of the face; the range was already moved on the press.
void VXOctBtn::OnMouseUp(float, float, const IMouseMod&) {
  pressed = false;
  SetDirty(false);
}

void VXOctBtn::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!hovered) {
    hovered = true;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXOctBtn::OnMouseOut() {
  if (hovered) {
    hovered = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void VXOctBtn::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  const IColor face = pressed ? IColor(255, 60, 70, 92) : hovered ? IColor(255, 44, 48, 62) : IColor(255, 30, 32, 42);
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, face), r, 8.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(220, 110, 116, 136)), r, 8.0f, nullptr, 1.2f);
  const IColor ink = vxskin::litText(IColor(255, 225, 230, 240));
  // The sign scales with the smaller side. A face of 20 x 30 gives s = 3.2 and so a stroke 6.4
  // long.
  const float s = 0.16f * std::min(r.W(), r.H());
  g.DrawLine(ink, r.MW() - s, r.MH(), r.MW() + s, r.MH(), nullptr, 2.0f);
  // The horizontal stroke alone is the minus; the vertical one turns it into a plus for a positive
  // step.
  if (step > 0) g.DrawLine(ink, r.MW(), r.MH() - s, r.MW(), r.MH() + s, nullptr, 2.0f);
}

// Claims the pointer only while the wave editor is open, and otherwise lets it pass to the
// controls it lies over. The right and bottom edges do not count as inside, so an adjoining
// rectangle can own them.
bool VXHeaderGuard::IsHit(float x, float y) const {
  const IGraphics* g = GetUI();
  const auto* editor = g ? dynamic_cast<const VXWtEditor*>(g->GetControlWithTag(VXWtEditor::kTag)) : nullptr;
  const IRECT& r = GetRECT();
  return editor && editor->isOpen() && x >= r.L && x < r.R && y >= r.T && y < r.B;
}
