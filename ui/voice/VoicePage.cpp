// The VOICE page: the page class and its show rule, the build's order of
// sections, and the page callbacks that are not parameter edits (presets,
// chord capture, quantize dimming, LFO shape commits, filter tabs).
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXSaveFailure.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "app/KeyState.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/fx/FxArpCard.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

// A plain process-wide value, shared by every open editor, unlike the tab choices that are looked
// up per graphics context. It starts at -1, which is no child position.
int vxvoice::sFilterEnvTabChildIdx = -1;
std::array<int, 4> vxvoice::sTrigDropIdx{-1, -1, -1, -1};
std::array<int, 4> vxvoice::sTrigDropIdx58{-1, -1, -1, -1};

namespace {

// Child positions on the page, not parameter numbers. They hold only while the build creates its
// controls in the same order; a control inserted earlier shifts each later position, and this
// list, the popup position and the list below must follow.
constexpr int kHiddenOnShow[] = {187, 189, 190, 191, 192, 193, 194};
constexpr int kFilterPopupAt = 188;
// The same kind of positions, hidden on show only while the popup is closed. The runs have gaps:
// 214, 215 and 218 to 235 are not touched here.
constexpr int kHiddenWithPopup[] = {195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
                                    208, 209, 210, 211, 212, 213, 216, 217, 236, 237, 238};
constexpr int kMyChordOn = 1419;
constexpr int kMyChordNote2 = 1420;
constexpr int kPitchQuantize = 494;
// Both ends count, so node edits are passed on for eight slots, 3 to 10.
constexpr int kLfoNodeSlotFirst = 3;
constexpr int kLfoNodeSlotLast = 10;

// The filter-envelope parameters by filter and slot: key tracking, amount,
// delay, attack, hold, decay, sustain, release and the three curve powers.
constexpr int kFilterEnvParam[3][11] = {{178, 25, 1321, 790, 1322, 26, 1104, 1107, 1323, 1324, 1325},
                                        {324, 325, 1326, 791, 1327, 326, 1105, 1108, 1328, 1329, 1330},
                                        {339, 340, 1331, 792, 1332, 341, 1106, 1109, 1333, 1334, 1335}};
// Column c of the table above goes to layout slot 12 + c, so the eleven knobs fill slots 12 to 22;
// attack, column 3, sits in slot 15. All three filters share these slots.
constexpr int kFilterEnvSlot0 = 12;
constexpr float kFilterEnvBody = 34.0f;

// The sources that feed each filter: three oscillators, the mini sampler with noise, the sampler.
constexpr int kFeeds[3][5] = {{327, 328, 329, 207, 823}, {330, 331, 332, 209, 824}, {342, 343, 344, 239, 825}};

} // namespace

// ---- the page ----------------------------------------------------------------------------------------

VoiceRole& VXVoiceTabPage::Role(int position) {
  // Asking for a role creates it: the list grows to reach the position, and a negative position
  // lands on entry 0. Growth can move the entries, so don't keep a returned reference across a
  // call with a higher position.
  if (position < 0) position = 0;
  if (static_cast<std::size_t>(position) >= mRoles.size()) mRoles.resize(static_cast<std::size_t>(position) + 1);
  return mRoles[static_cast<std::size_t>(position)];
}

// Hiding goes straight to the base class. Showing has a fixed order: a pending layout, the base
// show, then the tab rules and hide lists. These come after the base show so that what they hide
// stays hidden.
void VXVoiceTabPage::Hide(bool hide) {
  if (hide) {
    IVTabPage::Hide(true);
    return;
  }
  IGraphics* g = GetUI();
  if (NChildren() > 0 && g) {
    VxSlotRects& slots = slotRectsFor(g);
    if (slots.relayoutPending) {
      // Cleared before the layout runs, so a show reached from within the layout would not start a
      // second one.
      slots.relayoutPending = false;
      SetTargetAndDrawRECTs(GetRECT());
    }
  }
  IVTabPage::Hide(false);
  if (NChildren() == 0) return;
  if (g) {
    applyVoiceLfoTab(this, voiceLfoTabFor(g));
    applyVoiceEnvTab(this, vxVoiceTabsFor(g).env);
    applyVoiceOscTab(this, vxVoiceTabsFor(g).osc);
  }
  applyVoiceRandTab(this);
  for (int p : kHiddenOnShow)
    if (IControl* c = GetChild(p)) c->Hide(true);
  // An open popup keeps its controls as the steps above left them. If the child at this position
  // is of another type, the cast gives null and nothing is hidden.
  if (auto* popup = dynamic_cast<VXFilterPopup*>(GetChild(kFilterPopupAt)); popup && !popup->open) {
    popup->Hide(true);
    for (int p : kHiddenWithPopup)
      if (IControl* c = GetChild(p)) c->Hide(true);
  }
  if (g) vxlayout::applyFilterModelVisibility(*g);
}

namespace vxvoice {

// The build callback keeps a reference to the instrument, so the instrument must outlive the page.
// The page is a bare new object that the caller takes over.
VXVoiceTabPage* makeVoicePage(Corvalith& plug) {
  return new VXVoiceTabPage([&plug](IVTabPage* page, const IRECT&) { buildVoicePage(plug, page); },
                            [](IContainerBase* page, const IRECT& r) { relayoutVoicePage(page, r); }, DEFAULT_STYLE, 0.0f);
}

// The order of these calls decides each control's child position, which the hide lists in this
// file depend on. Add new controls at the end, or renumber those lists. A page of another type, or
// one not yet attached to graphics, is left unbuilt.
void buildVoicePage(Corvalith& plug, IVTabPage* tabPage) {
  auto* page = dynamic_cast<VXVoiceTabPage*>(tabPage);
  if (!page || !page->GetUI()) return;
  Builder b{plug, *page};
  buildFrameAndOscillators(b);
  buildEnvelopesAndLfos(b);
  buildGlobalStrip(b);
  buildVoiceAndFilters(b);
  buildUnisonAndExtras(b);
  buildSourcesAndExtraEnvs(b);
  buildSampleAndRandom(b);
  buildMasterLfo58Noise(b);
  buildOscillatorDetails(b);
  // Called for its side effect: it sizes the role list up to the last child, so later lookups of
  // existing children don't make it grow. On an empty page the -1 becomes 0.
  page->Role(page->NChildren() - 1);
}

// ---- placing helpers -------------------------------------------------------------------------------

void place(IControl* c, const IRECT& r) {
  if (!c) return;
  c->SetTargetAndDrawRECTs(r);
}

IControl* child(IContainerBase* page, int position) { return page ? page->GetChild(position) : nullptr; }

// Gives the first direct child whose main parameter matches, or null. Both paths must agree on
// that, so a caller gets the same control before and after the page is attached.
IControl* byParam(IContainerBase* page, int param) {
  if (!page || param < 0) return nullptr;
  // An attached page asks the editor's index of the controls bound to the
  // parameter (attach order is child order) instead of walking its children:
  // the idle rules look up dozens of parameters every tick.
  if (IGraphics* g = page->GetUI()) {
    IControl* found = nullptr;
    // The walk can't be stopped early, so the first match is kept and later ones are ignored. The
    // parent test drops controls on other pages or in nested containers, and the index test drops
    // those tied to the parameter only through a secondary value.
    g->ForControlWithParam(param, [&](IControl& c) {
      if (!found && c.GetParent() == page && c.GetParamIdx() == param) found = &c;
    });
    return found;
  }
  for (int i = 0; i < page->NChildren(); ++i)
    if (IControl* c = page->GetChild(i); c && c->GetParamIdx() == param) return c;
  return nullptr;
}

// Any other kind of control, or null, is left alone, so callers can pass whatever a lookup
// returned. The flag is set along with the size so that the knob is drawn anew at its new
// diameter.
void knobBody(IControl* c, float diameter) {
  if (auto* k = dynamic_cast<VXGLKnob3DShader*>(c)) {
    k->bodyDiameter = diameter;
    k->rerender = true;
  }
}

// ---- callbacks ---------------------------------------------------------------------------------------

int& sLfoTabFor(const IGraphics* g) { return voiceLfoTabFor(g); }

// The display keeps the tab pointer and its callbacks keep the instrument's address, so both must
// live as long as the display does.
void configureLfoDisplay(Corvalith& plug, VXLFODisplay& d, int* selectedTab, int tabIndex) {
  d.tabSelection = selectedTab;
  d.tabIndex = tabIndex;
  Corvalith* p = &plug;
  d.onWaveChanged = [p](int slot, const float* samples, int count) {
    vxface::setCustomWave(*p, slot, samples, count);
    if (IGraphics* g = vxface::ui(*p))
      for (int i = 0; i < g->NControls(); ++i)
        if (auto* popup = dynamic_cast<VXFilterPopup*>(g->GetControl(i))) {
          // False means redraw without sending a parameter change. The first popup found ends the
          // search.
          popup->SetDirty(false);
          break;
        }
  };
  d.onNodesChanged = [p](int slot, const vxlfo::Node* nodes, int count) {
    if (slot < kLfoNodeSlotFirst || slot > kLfoNodeSlotLast) return;
    // Fewer than two nodes make no curve, so a count of 0 or 1, or a null pointer, is passed on as
    // null with count 0.
    vxface::setLfoNodes(*p, slot, nodes && count >= 2 ? nodes : nullptr, nodes && count >= 2 ? count : 0);
  };
  d.onStepsChanged = [p](int lfo, const vxnode::StepSeq& seq) { vxface::setStepSeq(*p, lfo, seq); };
}

// The row is read before the file prompt and used for both the suggested name and the transfer;
// row 0 is offered as "ENV 1". A cancelled prompt leaves the file name empty and changes nothing.
// Only a successful load adds an undo step, since saving leaves the sound as it was.
void envPresetAction(Corvalith& plug, IGraphics* g, IControl* button, bool save) {
  if (g && vxface::ui(plug) == g) {
    const int row = vxVoiceTabsFor(g).env;
    std::string dir = vxprefs::dirGet_("envShapes");
    std::string file = save ? vxui::proposedFileName(vxface::presetName(plug), "ENV " + std::to_string(row + 1), "vxenv") : "";
    g->PromptForFile(file, dir, save ? EFileAction::Save : EFileAction::Open, "vxenv",
                     save ? "Save Envelope Shape" : "Load Envelope Shape");
    if (!file.empty()) {
      std::string why;
      if (save) {
        if (!vxface::saveEnvPreset(plug, row, file.c_str(), &why))
          g->ShowMessageBox(vxui::saveFailedText("Unable to save the envelope preset.", why).c_str(), "Corvalith", kMB_OK);
      } else if (vxface::loadEnvPreset(plug, row, file.c_str(), &why)) {
        vxface::pushAuxUndo(plug, true);
      } else {
        g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted file.").c_str(), "Corvalith", kMB_OK);
      }
    }
  }
  // Runs on every path, including cancel and failure, so the button springs back and can be
  // clicked again.
  if (button) {
    button->SetValue(0.0);
    button->SetDirty(false);
  }
}

void lfoPresetAction(Corvalith& plug, IGraphics* g, IControl* button, LfoAction action) {
  // Indexed by LFO tab. The numbers are not one run: tabs 0 to 3 are consecutive, tabs 4 to 7 are
  // 14 apart, so tab 5 gives 1229.
  constexpr int kShapeParam[8] = {198, 199, 200, 201, 1215, 1229, 1243, 1257};
  if (g && vxface::ui(plug) == g) {
    int tab = voiceLfoTabFor(g);
    if (action == LfoAction::kShapes) {
      if (tab < 0 || tab > 7) tab = 0;
      for (int i = 0; i < g->NControls(); ++i) {
        auto* d = dynamic_cast<VXLFODisplay*>(g->GetControl(i));
        // The display is recognised by its shape parameter rather than by its position, so this
        // lookup doesn't depend on build order.
        if (!d || d->shapeParam != kShapeParam[tab]) continue;
        d->openBrowser();
        break;
      }
    } else {
      const bool save = action == LfoAction::kSave;
      std::string dir = vxprefs::dirGet_("lfoShapes");
      std::string file = save ? vxui::proposedFileName(vxface::presetName(plug), "LFO " + std::to_string(tab + 1), "vxlfo") : "";
      g->PromptForFile(file, dir, save ? EFileAction::Save : EFileAction::Open, "vxlfo",
                       save ? "Save LFO Shape" : "Load LFO Shape");
      if (!file.empty()) {
        std::string why;
        if (save) {
          if (!vxface::saveLfoPreset(plug, tab, file.c_str(), &why))
            g->ShowMessageBox(vxui::saveFailedText("Unable to save.", why).c_str(), "Corvalith", kMB_OK);
        } else if (vxface::loadLfoPreset(plug, tab, file.c_str(), &why)) {
          vxface::pushAuxUndo(plug, true);
        } else {
          g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted file.").c_str(), "Corvalith", kMB_OK);
        }
      }
    }
  }
  if (button) {
    button->SetValue(0.0);
    button->SetDirty(false);
  }
}

void updateQuantizeRootDimming(VXDropdownPilot* root) {
  if (!root) return;
  auto* plug = vxface::instrument(root->GetDelegate());
  if (!plug) return;
  // The one dimming operation stores the state, greys the control and
  // stops its mouse input; storing the flag first would make it a no-op.
  vxSetDisabledX(root, static_cast<int>(vxface::param(*plug, kPitchQuantize)->Value()) == 0);
}

// The function is stored in the knob it points to, so the pointer stays good as long as the
// function does. With sub pitch 0 and sub octave 1 the knob shows 1; with sub pitch 5 it shows 5
// whatever the octave says. It gives -1 when there is no instrument.
void installSubPitchShownValue(VXGLKnob3DShader& knob, int subPitchParam, int subOctParam) {
  VXGLKnob3DShader* k = &knob;
  knob.shownValueOf = [k, subPitchParam, subOctParam]() -> int {
    auto* plug = vxface::instrument(k->GetDelegate());
    if (!plug) return -1;
    // At its first value the knob shows the older sub-octave choice, whose two values lead the list.
    const int pitch = static_cast<int>(vxface::param(*plug, subPitchParam)->Value());
    return pitch > 0 ? pitch : static_cast<int>(vxface::param(*plug, subOctParam)->Value());
  };
  knob.SetDirty(false);
}

void captureMyChord(Corvalith& plug, IControl* button) {
  // Reset first, because the message path below returns early.
  if (button) {
    button->SetValue(0.0);
    button->SetDirty(false);
  }
  int iv[3] = {0, 0, 0};
  // The arpeggiator card's capture reads a chord the same way.
  if (!vxfx::chordIntervals(vxface::keys(plug).held(), iv) && !vxfx::chordIntervals(vxface::keys(plug).lastChord(), iv)) {
    if (IGraphics* g = button ? button->GetUI() : nullptr)
      g->ShowMessageBox("Play or hold a chord (2 to 4 keys), then click Capture.\n\nThe lowest key is the root: afterwards one key plays the whole chord.",
                        "My Chord", kMB_OK);
    return;
  }
  // The switch comes last, so the chord is never turned on while old notes are still in place. The
  // three notes go to parameters 1420 to 1422.
  const std::pair<int, double> writes[4] = {{kMyChordNote2, iv[0]}, {kMyChordNote2 + 1, iv[1]}, {kMyChordNote2 + 2, iv[2]}, {kMyChordOn, 1.0}};
  for (const auto& [p, v] : writes)
    if (button) vxSendPlain(*button, p, v);
  if (IGraphics* g = button ? button->GetUI() : nullptr) g->SetAllControlsDirty();
}

void selectFilterTab(IContainerBase* page, int tab) {
  applyFilterEnvTab(page, tab);
  applyFilterMainTab(page, tab);
}

// Bit f is set when none of filter f's five sources is on, a switch counting as on from 0.5. If
// only the first filter is fed, the result is binary 110, or 6. Without an attached page or an
// instrument the answer is 0, so no filter is reported as unfed.
unsigned unfedFilterMask(IContainerBase* page) {
  auto* plug = page ? vxface::instrument(page->GetDelegate()) : nullptr;
  if (!page || !page->GetUI() || !plug) return 0;
  // With no parameters nothing can feed a filter, so all three bits are set.
  if (vxface::paramCount(*plug) == 0) return 7;
  unsigned mask = 0;
  for (int f = 0; f < 3; ++f) {
    bool fed = false;
    for (int p : kFeeds[f])
      if (p < vxface::paramCount(*plug) && vxface::param(*plug, p)->Value() >= 0.5) {
        fed = true;
        break;
      }
    if (!fed) mask |= 1u << f;
  }
  return mask;
}

// The three filters' knobs share one set of slots, so each call places the chosen row and parks
// the other two. A tab out of range is clamped: 5 acts as 2.
void applyFilterEnvTab(IContainerBase* page, int tab) {
  IGraphics* g = page ? page->GetUI() : nullptr;
  if (!g) return;
  VxSlotRects& slots = slotRectsFor(g);
  const int t = std::clamp(tab, 0, 2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 11; ++c) {
      IControl* ctl = byParam(page, kFilterEnvParam[r][c]);
      // A parameter without a control on this page is skipped, and the rest of its row is still
      // placed.
      if (!ctl) continue;
      if (r != t) {
        place(ctl, kParked);
        ctl->Hide(true);
        continue;
      }
      place(ctl, slots.slot[static_cast<std::size_t>(kFilterEnvSlot0 + c)]);
      ctl->Hide(false);
      knobBody(ctl, kFilterEnvBody);
      ctl->SetDirty(false);
    }
  page->SetDirty(false);
  g->SetAllControlsDirty();
}

} // namespace vxvoice
