/*
 * Implements two overlays that lie over the editor's pages: a modal preferences panel and a layer
 * for tooltips and banners that ignores the mouse. The panel keeps no copy of the settings;
 * painting reads them from vxprefs and a click writes them back there, with some also pushed to
 * the running instrument. Painting and hit testing call the same rectangle functions, so what is
 * drawn and what reacts cannot drift apart. The tooltip layer advances its state while it is asked
 * whether it is dirty, and its drawing then shows what that step decided.
 */
#include "ui/editor/EditorOverlays.h"

#include <algorithm>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/StatusBanner.h"
#include "framework/host/AppSettings.h"
#include "framework/host/SettingsDialog.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/arp/ArpControls.h"
#include "ui/browsers/SfzBrowserPaint.h"
#include "ui/editor/EditorState.h"

using namespace iplug::igraphics;

namespace {

// All distances are offsets inside the 560 x 520 panel. The folder rows start at 48 + 4 * 24 + 76
// = 220 and twelve of them end at 220 + 12 * 17 = 424, while the settings note begins at 450. One
// more row would still fit, two would run into the note.
constexpr float kRowH = 24.0f;
constexpr float kMargin = 20.0f;
constexpr float kFolderRowH = 17.0f;
constexpr int kShownFolders = 12;

// A label and a path on one line of a box: a long path keeps its end (the
// folder's or the file's own name), the label stays whole.
void drawLabelledPath(IGraphics& g, const IText& style, const std::string& label, std::string path, const IRECT& box) {
  // The path is taken by value because fitText shortens that copy in place. It gets what the label
  // leaves: in a box 400 wide with a label of 90, the path has 310.
  IRECT measured;
  vxsfzpaint::fitText(g, style, path, box.W() - g.MeasureText(style, label.c_str(), measured), false);
  g.DrawText(style, (label + path).c_str(), box);
}
// The position in this table is the switch's index everywhere: SwitchValue, FlipSwitch and
// kInvertWheelsSwitch (6) count in the same order. A switch inserted in the middle must be moved
// in all of them.
constexpr const char* kSwitchNames[VXPreferences::kNumSwitches] = {
    "Tooltips",           "Larger labels",      "Show values under knobs", "Show routing panel",
    "Show chakra panel",  "Show audio-in panel", "Invert mod wheel / pitch bend", "Preset preview"};
constexpr const char* kQualityNames[] = {"Eco", "Normal", "High"};

} // namespace

// Starts hidden to match mOpen, which starts false; Toggle then changes the two together.
VXPreferences::VXPreferences(const IRECT& window) : IControl(window) { Hide(true); }

// The veil covers the whole window, so opening or closing changes the look of every control under
// it and all of them are marked for redraw.
void VXPreferences::Toggle() {
  mOpen = !mOpen;
  Hide(!mOpen);
  if (GetUI()) GetUI()->SetAllControlsDirty();
}

IRECT VXPreferences::PanelRect() const { return mRECT.GetCentredInside(kPanelW, kPanelH); }

// Two columns, filled row by row. Switch 5 is in row 5 / 2 = 2 and column 5 % 2 = 1, so it starts
// 48 + 2 * 24 = 96 below the panel's top and 20 + 260 = 280 from its left edge. The gaps of 8 and
// 4 keep neighbours from sharing an edge, so a click meets one switch at most.
IRECT VXPreferences::SwitchRect(int i) const {
  const IRECT p = PanelRect();
  const float top = p.T + 48.0f + kRowH * static_cast<float>(i / 2);
  const float half = 0.5f * (p.W() - 2.0f * kMargin);
  const float left = p.L + kMargin + half * static_cast<float>(i % 2);
  return IRECT(left, top, left + half - 8.0f, top + kRowH - 4.0f);
}

// The factor 4 is the number of switch rows, eight switches in two columns. It is written out here
// and in FolderOpenRect, so a ninth switch needs both changed.
IRECT VXPreferences::QualityRect(int q) const {
  const IRECT p = PanelRect();
  const float top = p.T + 48.0f + kRowH * 4.0f + 12.0f;
  const float left = p.L + kMargin + 120.0f + 70.0f * static_cast<float>(q);
  return IRECT(left, top, left + 64.0f, top + 20.0f);
}

// Only the sign of dir matters: a negative one gives the minus button, any other the plus button.
// The 66 units between the two hold the count that Draw prints.
IRECT VXPreferences::WorkerRect(int dir) const {
  const IRECT q = QualityRect(0).GetTranslated(0.0f, 28.0f);
  const float left = dir < 0 ? q.L : q.L + 90.0f;
  return IRECT(left, q.T, left + 24.0f, q.B);
}

// Only the "Open" button is described; Draw takes the row's height from it and places the folder's
// name and path to its left.
IRECT VXPreferences::FolderOpenRect(int i) const {
  const IRECT p = PanelRect();
  const float top = p.T + 48.0f + kRowH * 4.0f + 76.0f + kFolderRowH * static_cast<float>(i);
  return IRECT(p.R - kMargin - 44.0f, top, p.R - kMargin, top + kFolderRowH - 2.0f);
}

IRECT VXPreferences::DoneRect() const {
  const IRECT p = PanelRect();
  return IRECT(p.R - kMargin - 90.0f, p.B - 40.0f, p.R - kMargin, p.B - 14.0f);
}

// The bottom row is laid out from the right, so this button and the note above follow wherever
// DoneRect goes.
IRECT VXPreferences::AudioSettingsRect() const {
  const IRECT d = DoneRect();
  return IRECT(d.L - 10.0f - 120.0f, d.T, d.L - 10.0f, d.B);
}

IRECT VXPreferences::SettingsNoteRect() const {
  const IRECT p = PanelRect(), d = DoneRect();
  return IRECT(p.L + kMargin, d.T - 30.0f, d.R, d.T - 6.0f);
}

// The file name is appended directly, so the folder has to come with its trailing separator. Draw
// splits the text after the first colon and space, which both forms must therefore contain.
std::string VXPreferences::SettingsNote() {
  const std::string folder = iplug::SettingsFolder(vxface::kProductName);
  if (folder.empty()) return "Audio and MIDI devices: settings.ini (no home folder known)";
  return "Audio and MIDI devices: " + folder + iplug::kSettingsFileName;
}

const char* VXPreferences::SwitchName(int i) { return i >= 0 && i < kNumSwitches ? kSwitchNames[i] : ""; }

// Switches 2 and 3 are stored as "hide" preferences but offered as "show", so they are negated
// here and again in FlipSwitch. An unknown index reads as off.
bool VXPreferences::SwitchValue(int i) {
  switch (i) {
    case 0: return vxprefs::tooltipsOn();
    case 1: return vxprefs::largeLabels();
    case 2: return !vxprefs::hideKnobValues();
    case 3: return !vxprefs::hideRoutingRail();
    case 4: return vxprefs::showChakra();
    case 5: return vxprefs::showAudioIn();
    case 6: return vxprefs::invertWheels();
    case 7: return vxprefs::presetPreview();
    default: return false;
  }
}

// v is the new state as the user sees it, hence the second negation for the two "hide"
// preferences. With knob values hidden, SwitchValue(2) is false, v becomes true and
// setHideKnobValues(false) is stored.
void VXPreferences::FlipSwitch(int i) {
  const bool v = !SwitchValue(i);
  switch (i) {
    case 0: vxprefs::setTooltipsOn(v); break;
    case 1:
      vxprefs::setLargeLabels(v);
      // Drawing code reads the global, not the preference, so both must change together.
      gVxLargeUiText = v;
      break;
    case 2: vxprefs::setHideKnobValues(!v); break;
    case 3: vxprefs::setHideRoutingRail(!v); break;
    case 4: vxprefs::setShowChakra(v); break;
    case 5: vxprefs::setShowAudioIn(v); break;
    case 6: vxprefs::setInvertWheels(v); break;
    case 7: vxprefs::setPresetPreview(v); break;
    default: break;
  }
}

// Done and the audio button return early because they may close the panel. The loops after them
// need no break, since their rectangles do not overlap. A click on the veil matches nothing and
// leaves the panel open.
void VXPreferences::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  if (DoneRect().Contains(x, y)) {
    Toggle();
    return;
  }
  if (AudioSettingsRect().Contains(x, y)) {
    // One panel at a time: this one closes when the dialog opens.
    if (iplug::OpenHostSettingsDialog(GetUI())) Toggle();
    return;
  }
  for (int i = 0; i < kNumSwitches; ++i)
    if (SwitchRect(i).Contains(x, y)) {
      // The flip comes first, so the value passed to the instrument and the preferences that
      // applyViewSwitches reads are already the new ones.
      FlipSwitch(i);
      // The instrument takes the wheel switch now, not at its preference poll.
      if (Corvalith* plug = i == kInvertWheelsSwitch ? vxface::instrument(GetDelegate()) : nullptr)
        vxface::setWheelsInverted(*plug, SwitchValue(i));
      if (GetUI()) vxui::applyViewSwitches(*GetUI());
    }
  for (int q = 0; q < 3; ++q)
    if (QualityRect(q).Contains(x, y)) vxprefs::setEngineQuality(q);
  for (int dir : {-1, 1})
    if (WorkerRect(dir).Contains(x, y)) {
      // At the ends the clamp makes the click a no-op: minus at 0 stays 0 and plus at 16 stays 16.
      // The running engine and the saved preference get the same number.
      const int n = std::clamp(vxprefs::multicoreWorkers() + dir, 0, kMaxWorkers);
      vxface::setRenderWorkers(n);
      vxprefs::setMulticoreWorkers(n);
    }
  for (int i = 0; i < kShownFolders; ++i)
    if (FolderOpenRect(i).Contains(x, y) && GetUI())
      GetUI()->OpenURL(vxprefs::dirGet_(vxprefs::folderKey(i)).c_str());
  SetDirty(false);
}

void VXPreferences::Draw(IGraphics& g) {
  g.FillRect(VXD::modalVeil, mRECT);
  const IRECT p = PanelRect();
  g.FillRoundRect(vxskin::litPanel(VXStyle::cPanel), p, 9.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, VXStyle::cPanelBord), p, 9.0f, nullptr, 1.5f);
  const IColor text = vxskin::litText(VXD::textHi), low = vxskin::litText(VXD::textLow);
  const IColor accent = vxskin::through(vxskin::kGroupAccent, VXD::accentMain);
  g.DrawText(IText(16.0f, text, kDefaultFontID, EAlign::Near), "Preferences",
             IRECT(p.L + kMargin, p.T + 12.0f, p.R, p.T + 36.0f));
  const IText row(11.5f, text, kDefaultFontID, EAlign::Near);
  for (int i = 0; i < kNumSwitches; ++i) {
    const IRECT r = SwitchRect(i);
    const IRECT box(r.L, r.MH() - 7.0f, r.L + 14.0f, r.MH() + 7.0f);
    g.FillRoundRect(VXD::bgWell, box, 3.0f);
    g.DrawRoundRect(VXD::borderSoft, box, 3.0f);
    // The mark is the 14-unit box shrunk by 3 on each side, which leaves a filled square of 8.
    if (SwitchValue(i)) g.FillRoundRect(accent, box.GetPadded(-3.0f), 2.0f);
    g.DrawText(row, kSwitchNames[i], r.GetReducedFromLeft(22.0f));
  }
  const IRECT q0 = QualityRect(0);
  g.DrawText(row, "Engine quality", IRECT(p.L + kMargin, q0.T, q0.L, q0.B));
  for (int q = 0; q < 3; ++q) {
    const bool on = vxprefs::engineQuality() == q;
    g.FillRoundRect(on ? VXStyle::cBtnSel : VXD::bgRaised, QualityRect(q), 4.0f);
    g.DrawText(IText(11.0f, on ? text : low), kQualityNames[q], QualityRect(q));
  }
  const IRECT wm = WorkerRect(-1), wp = WorkerRect(1);
  g.DrawText(row, "Helper threads", IRECT(p.L + kMargin, wm.T, wm.L, wm.B));
  for (auto [r, s] : {std::pair{wm, "-"}, std::pair{wp, "+"}}) {
    g.FillRoundRect(VXD::bgRaised, r, 4.0f);
    g.DrawText(IText(13.0f, text), s, r);
  }
  g.DrawText(IText(11.5f, text), std::to_string(vxprefs::multicoreWorkers()).c_str(), IRECT(wm.R, wm.T, wp.L, wp.B));
  const IText folder(10.0f, low, kDefaultFontID, EAlign::Near);
  for (int i = 0; i < kShownFolders; ++i) {
    const IRECT o = FolderOpenRect(i);
    drawLabelledPath(g, folder, std::string(vxprefs::folderName(i)) + ":  ", vxprefs::folderPath(vxprefs::folderKey(i)),
                     IRECT(p.L + kMargin, o.T, o.L - 6.0f, o.B));
    g.FillRoundRect(VXD::bgRaised, o, 3.0f);
    g.DrawText(IText(10.0f, text), "Open", o);
  }
  const std::string note = SettingsNote();
  // The first match is the label's own colon, so a colon further on in the path does not move the
  // split. Without a match the whole note counts as label and the path is empty.
  const std::size_t label = note.find(": ") == std::string::npos ? note.size() : note.find(": ") + 2;
  drawLabelledPath(g, IText(10.0f, low, kDefaultFontID, EAlign::Near), note.substr(0, label), note.substr(label),
                   SettingsNoteRect());
  g.FillRoundRect(VXD::bgRaised, AudioSettingsRect(), 4.0f);
  g.DrawText(IText(11.0f, text), "Audio and MIDI...", AudioSettingsRect());
  g.FillRoundRect(VXStyle::cBtnSel, DoneRect(), 4.0f);
  g.DrawText(IText(12.0f, text), "Done", DoneRect());
}

// Called as the layer's clock: it moves the banner, the dismissal and the rest timer forward and
// returns true when one of them changed the picture. The order matters, as a press must be noted
// before a control is chosen and a change of control must restart the timer before the delay is
// tested.
bool VXTooltipOverlay::IsDirty() {
  // A new banner shows at once; a shown one goes when it expires.
  if (const Corvalith* plug = vxmodedit::plugOf(*this, mPlug)) {
    const int serial = vxface::statusBannerSerial(*plug);
    const int armed = vxface::learnArmedTarget(*plug);
    // The text is fetched only when a new banner was posted, one is on show and may expire, or a
    // learn is armed. In other frames the serial comparison is all the work.
    if (serial != mBannerSerial || !mBanner.empty() || armed >= 0) {
      mBannerSerial = serial;
      // While a control waits for a controller, the banner says so until it is learned or cancelled.
      std::string text = armed >= 0 ? LearnBannerText(*plug, armed) : vxface::statusBannerText(*plug, vxapp::steadyNowMs());
      if (text != mBanner) {
        mBanner = std::move(text);
        return true;
      }
    }
  }
  IGraphics* g = GetUI();
  if (!g) return IControl::IsDirty();
  const auto now = std::chrono::steady_clock::now();
  if (g->PressSerial() != mPressSerial) {
    mPressSerial = g->PressSerial();
    mDismissed = g->GetMouseOverControl();
    // The text is copied because the same control may later offer another tip, and the comparison
    // below needs the old wording. The pointer itself is afterwards only compared, not followed,
    // so it may outlive its control.
    mDismissedTip = mDismissed ? mDismissed->GetTooltip() : "";
    if (mShown) {
      mShown = false;
      return true;
    }
  }
  // The pointer moved on (then the tip it finds waits its delay from there).
  if (const IControl* under = g->GetMouseOverControl(); mDismissed && (under != mDismissed || mDismissedTip != under->GetTooltip()))
    mDismissed = nullptr;
  const IControl* over = TipControl_(*g);
  // Treating a dismissed control as nothing also resets mOver below, so once the dismissal ends
  // the tip waits its full delay again.
  if (over && over == mDismissed) over = nullptr;
  // Nothing under the pointer and nothing shown: no tip to time.
  if (!over && !mOver) return IControl::IsDirty();
  // Any change of control, including to none, restarts the wait. prepareTip runs now so that the
  // text is in place when the delay ends. A redraw is needed only if an old tip has to disappear,
  // hence the return of the earlier mShown.
  if (over != mOver) {
    if (IControl* under = g->GetMouseOverControl(); under && under == over && prepareTip) prepareTip(*under);
    mOver = over;
    mSince = now;
    const bool was = mShown;
    mShown = false;
    return was;
  }
  // A shown tip follows its control when the page lays it out again.
  if (mShown && over && over->GetRECT() != mAnchor) return true;
  // A control with an empty tip is never shown. With the default delay of 600, a pointer at rest
  // for 599 ms shows nothing and one at 600 ms does.
  if (!mShown && over && *over->GetTooltip() &&
      std::chrono::duration_cast<std::chrono::milliseconds>(now - mSince).count() >= delayMs) {
    const Corvalith* plug = vxmodedit::plugOf(*this, mPlug);
    // Without an instrument there is no switch to ask, and tips are shown.
    if (!plug || vxui::stateFor(*plug).tooltipsShown) {
      mShown = true;
      return true;
    }
  }
  return IControl::IsDirty();
}

const IControl* VXTooltipOverlay::TipControl_(IGraphics& g) {
  // No tip while a menu or prompt is open (it would sit under it), while a
  // control is being dragged (it would cover what the drag changes), or for
  // a control that is gone, hidden or switched off since the pointer came.
  const IPopupMenuControl* pop = g.GetPopupMenuControl();
  // These states are checked before looking at the control, and again at every Draw, so opening a
  // menu takes an already shown tip off the picture at the next paint.
  if ((pop && pop->GetState() != IPopupMenuControl::kCollapsed) || g.GetPromptControl() || g.ModalDepth() > 0 ||
      g.GetCapturedControl())
    return nullptr;
  // Nor for a pointer that has not moved since the window found it under
  // itself: a tip is asked for by a pointer brought to rest on a control.
  if (g.PointerRestsWhereFound()) return nullptr;
  const IControl* over = g.GetMouseOverControl();
  // IsRemoved has to come first, because the tests after it call through the pointer.
  if (!over || g.IsRemoved(over) || over->IsHiddenWithParents() || over->GetRECT().Empty()) return nullptr;
  // A panel opened over a resting pointer (Preferences from its key, a
  // dialog) covers the control: the pointer is over the panel now, though
  // no motion said so.
  float x = 0.0f, y = 0.0f;
  // The topmost control at the last known pointer position must still be the remembered one. If no
  // position is known, this test is skipped.
  if (g.GetMouseOverPoint(x, y) && g.GetMouseControl(x, y, true) != over) return nullptr;
  return over;
}

// The buffer holds 219 characters and the terminator; snprintf cuts a longer text there.
// DrawBanner applies the same limit to every banner.
std::string VXTooltipOverlay::LearnBannerText(const Corvalith& plug, int target) {
  std::string name = vxarpui::learnTargetName(plug, target);
  if (name.empty()) name = "this parameter";
  char buf[220];
  std::snprintf(buf, sizeof buf, "MIDI Learn: move a controller to assign it to  %s   \xE2\x80\x94 right-click the knob to cancel",
                name.c_str());
  return buf;
}

void VXTooltipOverlay::DrawBanner(IGraphics& g) {
  constexpr std::size_t kMaxChars = 219;
  constexpr float kTop = 58.0f, kHeight = 26.0f, kPad = 14.0f;
  const std::string text = mBanner.substr(0, kMaxChars);
  const IText t(12.0f, VXD::textHi);
  IRECT measured(0, 0, 10000, 20);
  // The box is the text plus 14 on each side, but at most the window less 8, which leaves 4 free
  // at both ends. In a window 1000 wide, a text of 300 gives a box of 328 starting at 336.
  const float w = std::min(g.MeasureText(t, text.c_str(), measured) + 2.0f * kPad, static_cast<float>(g.Width()) - 8.0f);
  const float x = 0.5f * (static_cast<float>(g.Width()) - w);
  const IRECT box(x, kTop, x + w, kTop + kHeight);
  g.FillRoundRect(VXD::bgRaised, box, 5.0f);
  g.DrawRoundRect(VXStyle::cBtnSel, box, 5.0f);
  g.DrawText(t, text.c_str(), box);
}

void VXTooltipOverlay::Draw(IGraphics& g) {
  // Cleared before the early returns, so DrawnFor reports null whenever this frame shows no tip.
  mDrawnFor = nullptr;
  mDrawnBox = IRECT();
  if (!mBanner.empty()) DrawBanner(g);
  // mOver may point to a control that has gone since the last poll. Only when TipControl_ finds
  // the same one again is it followed below.
  if (!mShown || !mOver || TipControl_(g) != mOver) return;
  const char* tip = mOver->GetTooltip();
  if (!*tip) return;
  const IText t(11.0f, VXD::textHi, kDefaultFontID, EAlign::Near);
  IRECT measured(0, 0, 10000, 20);
  const float w = g.MeasureText(t, tip, measured) + 16.0f;
  const IRECT anchor = mOver->GetRECT();
  // Remembered so that IsDirty can notice when the page moves the control and ask for the tip to
  // be drawn at its new place.
  mAnchor = anchor;
  float x = std::clamp(anchor.MW() + 16.0f, 0.0f, static_cast<float>(g.Width()) - w);
  // Keeps the 22-unit box inside the window with 2 to spare. In a window 600 high, a control
  // ending at 590 would put the tip at 606; it is held at 576 and ends at 598.
  float y = std::clamp(anchor.B + 16.0f, 0.0f, static_cast<float>(g.Height()) - 24.0f);
  const IRECT box(x, y, x + w, y + 22.0f);
  g.FillRoundRect(VXD::bgRaised, box, 4.0f);
  g.DrawRoundRect(VXD::borderSoft, box, 4.0f);
  g.DrawText(t, tip, box.GetPadded(8.0f, 0.0f, -8.0f, 0.0f));
  mDrawnFor = mOver;
  mDrawnBox = box;
}
