/*
 * Draws a two-row strip of transport buttons plus a tempo slider, and turns presses on it into
 * parameter changes or arpeggiator actions. An element index is the common key: rectOf places it,
 * elementAt finds it under the mouse, and the slot and action tables say what it drives. The
 * control is bound to no parameter, so IsDirty polls the plugin state, compares a hash of it and
 * asks for a repaint when it changes. A tempo drag runs from OnMouseDown through OnMouseDrag to
 * OnMouseUp, which closes the host gesture. arp_ selects the parameter set and pattern bank that
 * all of this works on.
 */
#include "ui/arp/VXArpTransport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/arp/ArpControls.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

// Indexed by the element enum of the header, so both must keep the same order.
const char* const VXArpTransport::kNames[kElements] = {"Stop", "Play",  "Pause", "Rewind", "Record", "Loop",   "Reverse",
                                                       "Random", "Sync", "Tempo", "Live",  "Rest",   "Fwd/Rev"};

namespace {

// Parameter slots: Play, Loop, Reverse, Random, Sync, Tempo, Fwd/Rev.
constexpr int kA[7] = {1507, 1509, 1511, 1513, 1515, 1517, 1522};
// The same seven slots for the second arpeggiator; each id is the kA id plus one.
constexpr int kB[7] = {1508, 1510, 1512, 1514, 1516, 1518, 1523};
enum : int { kSlotPlay = 0, kSlotLoop, kSlotReverse, kSlotRandom, kSlotSync, kSlotTempo, kSlotFwdRev };
// Column of each element in the top row (-1: not there).
constexpr int kRow1[13] = {0, 1, 2, 3, -1, 4, 5, 7, -1, -1, -1, -1, 6};
// The slot of a parameter element, -1 for actions.
constexpr int kSlotOf[13] = {-1, kSlotPlay, -1, -1, -1, kSlotLoop, kSlotReverse, kSlotRandom, kSlotSync, kSlotTempo, -1, -1, kSlotFwdRev};
// Complements kSlotOf: each element has either a slot or an action here, and learnTarget relies on
// that when it falls through to the action.
constexpr int kActionOf[13] = {0, -1, 1, 2, 3, -1, -1, -1, -1, -1, 4, 5, -1};
// BPM covered by one full track width: 240 - 40. The clamp in OnMouseDrag and the knob position in
// Draw use the same range and must change with it.
constexpr double kTempoPerTrack = 200.0;
constexpr double kFine = 0.25;
// The kRecMode value in which Rest works; in other modes it is dimmed and a left press does
// nothing.
constexpr int kRecStep = 2;

const IColor kLit = vxarpui::kLitColor;
const IColor kRed(255, 222, 74, 74);

} // namespace

VXArpTransport::VXArpTransport(const IRECT& r) : IControl(r, -1) {
  SetWantsRightClick(true);
  // IsDirty has work to do even when the strip is out of sight, namely switching Play off after
  // the arpeggiator has ended.
  SetPollsWhileHidden(true);
  SetTooltip(
      "Arp transport for the selected arpeggiator. Play runs it without keys (your last chord, or C4 until you play "
      "one); keys still take over while you hold them. Stop ends it and goes back to the start, Pause holds it where it "
      "is (Play goes on), Rewind jumps back to the start. Record writes the keys you play into the pattern: Live puts "
      "each key on the step that is playing, Step writes one step per key (Rest skips a step). Loop off plays the "
      "pattern, chain or song once. Reverse plays the steps backwards, Fwd/Rev plays each pattern forwards then "
      "backwards, Random in random order. Sync on follows the DAW tempo; off uses the Tempo slider (drag, Shift = fine, "
      "double-click = 120 BPM).");
}

Corvalith* VXArpTransport::plug_() { return vxface::instrument(GetDelegate()); }

// Anything but 0 selects the second arpeggiator, which keeps arp_ usable as a bank index and in
// the learn code.
void VXArpTransport::setArp(int arp) {
  arp_ = arp != 0 ? 1 : 0;
  hash_ = 0;
  SetDirty(false);
}

// Reads the plain value, not the normalized one; without a plugin it is 0, which draws as off.
double VXArpTransport::value_(int slot) {
  Corvalith* p = plug_();
  return p ? vxface::param(*p, (arp_ ? kB : kA)[slot])->Value() : 0.0;
}

// Eight columns share the width left after seven gaps of 4 and an extra 10 before column 4, 38 in
// all. A strip 438 wide gives w = 50 and p = 54, so column 4 starts at 226 and column 7 runs from
// 388 to 438, flush with the right edge.
IRECT VXArpTransport::rectOf(int e) const {
  if (e < 0 || e >= kElements) return IRECT();
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const float h = std::clamp((B - T - 6) / 2, 10.0f, 26.0f), w = (R - L - 38) / 8, p = w + 4;
  const auto colL = [&](int c) { return L + p * static_cast<float>(c) + (c >= 4 ? 10.0f : 0.0f); };
  if (kRow1[e] >= 0) return IRECT(colL(kRow1[e]), T, colL(kRow1[e]) + w, T + h);
  // Record takes 0.6 of a column so that the tempo slider gets the rest up to column 7. With w =
  // 50, Record spans 108 to 138 and Tempo 142 to 384.
  const float recL = L + 2 * p, recR = recL + std::round(w * 0.6f);
  switch (e) {
  case kLive: return IRECT(colL(0), B - h, colL(0) + w, B);
  case kRest: return IRECT(colL(1), B - h, colL(1) + w, B);
  case kRecord: return IRECT(recL, B - h, recR, B);
  case kTempo: return IRECT(recR + 4, B - h, colL(7) - 4, B);
  case kSync: return IRECT(colL(7), B - h, colL(7) + w, B);
  default: return IRECT();
  }
}

// The 52 on the left leave room for the word Tempo, the 78 on the right for the BPM figure, both
// drawn in Draw.
IRECT VXArpTransport::tempoTrack() const {
  const IRECT t = rectOf(kTempo);
  return IRECT(t.L + 52, t.MH() - 2, t.R - 78, t.MH() + 2);
}

// Gaps between buttons give -1, which callers must check before they use it as an index.
int VXArpTransport::elementAt(float x, float y) const {
  for (int e = 0; e < kElements; ++e)
    if (rectOf(e).Contains(x, y)) return e;
  return -1;
}

// Action codes lie 64 apart per arpeggiator: Rest on the second one is kArpActionFirst + 64 + 5.
int VXArpTransport::learnTarget(int e) const {
  if (e < 0 || e >= kElements) return -1;
  if (kSlotOf[e] >= 0) return (arp_ ? kB : kA)[kSlotOf[e]];
  return vxface::kArpActionFirst + 64 * arp_ + kActionOf[e];
}

// Takes the plain value, such as 120.0 for the tempo, and picks the parameter id by arp_.
void VXArpTransport::put_(int slot, double plain) {
  Corvalith* p = plug_();
  if (!p) return;
  vxarpui::sendPlain(vxface::delegate(*p), GetUI(), (arp_ ? kB : kA)[slot], plain);
  SetDirty(false);
}

void VXArpTransport::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const int e = elementAt(x, y);
  tempoDrag_ = false;
  Corvalith* p = plug_();
  if (mod.R) {
    // Remembered until OnPopupMenuSelection, which gets only the menu and not the element it was
    // opened for.
    learn_ = e >= 0 ? learnTarget(e) : -1;
    if (learn_ >= 0 && p && GetUI()) {
      menu_.Clear();
      vxarpui::addLearnItems(menu_, *p, learn_);
      GetUI()->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1, y + 1));
    }
    return;
  }
  if (!p || e < 0) return;
  auto& bank = vxface::arpPatterns(*p).bank(arp_);
  std::atomic_ref<std::int32_t> paused(bank.xport[vxnode::TestParams::kXportPaused]);
  switch (e) {
  case kPlay:
    // Clearing the pause comes first and happens even when Play is already on, so that a press
    // then resumes. Play does not toggle here; Stop is a separate action.
    paused.store(0);
    if (value_(kSlotPlay) < 0.5) put_(kSlotPlay, 1.0);
    break;
  case kTempo:
    tempoDrag_ = true;
    // The press alone does not move the slider: dragging is relative and starts from the current
    // tempo. The host gesture opened here is closed in OnMouseUp.
    tempoValue_ = value_(kSlotTempo);
    vxface::delegate(*p).BeginInformHostOfParamChangeFromUI((arp_ ? kB : kA)[kSlotTempo]);
    break;
  case kRest:
    if (vxface::arpPatterns(*p).word(arp_, vxnode::TestParams::kRecMode) == kRecStep) vxface::runArpAction(*p, arp_, kActionOf[e]);
    break;
  default:
    // Stop, Pause, Rewind, Record and Live run actions; Loop, Reverse, Random, Sync and Fwd/Rev
    // flip their parameter.
    if (kActionOf[e] >= 0) vxface::runArpAction(*p, arp_, kActionOf[e]);
    else if (kSlotOf[e] >= 0) put_(kSlotOf[e], value_(kSlotOf[e]) > 0.5 ? 0.0 : 1.0);
    break;
  }
  SetDirty(false);
}

void VXArpTransport::OnMouseDrag(float, float, float dX, float, const IMouseMod& mod) {
  Corvalith* p = plug_();
  if (!tempoDrag_ || !p) return;
  // On a track 100 wide, 10 pixels are 20 BPM, or 5 with Shift. The floor of 20 keeps the division
  // sound when the strip is too narrow for a track.
  const double d = dX * kTempoPerTrack / std::max(static_cast<double>(tempoTrack().W()), 20.0) * (mod.S ? kFine : 1.0);
  // Kept unrounded between events so that steps smaller than 0.1 BPM add up; only the value sent
  // is rounded.
  tempoValue_ = std::clamp(tempoValue_ + d, 40.0, 240.0);
  const int param = (arp_ ? kB : kA)[kSlotTempo];
  const double v = std::clamp(vxNormalizedOf(*vxface::param(*p, param), std::round(tempoValue_ * 10.0) / 10.0), 0.0, 1.0);
  vxface::delegate(*p).SendParameterValueFromUI(param, v);
  // Other controls bound to the tempo parameter are updated by hand; this one has no binding and
  // repaints through SetDirty.
  if (IGraphics* g = GetUI()) g->ForControlWithParam(param, [v](IControl& c) { c.SetValueFromDelegate(v); });
  SetDirty(false);
}

void VXArpTransport::OnMouseUp(float, float, const IMouseMod&) {
  // Ends only a gesture that a tempo press began, so Begin and End stay paired.
  if (!tempoDrag_) return;
  tempoDrag_ = false;
  if (Corvalith* p = plug_()) vxface::delegate(*p).EndInformHostOfParamChangeFromUI((arp_ ? kB : kA)[kSlotTempo]);
}

void VXArpTransport::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (!mod.R && elementAt(x, y) == kTempo) {
    // put_ sends the reset by itself, so the mouse-up that follows must not end a drag gesture.
    tempoDrag_ = false;
    put_(kSlotTempo, 120.0);
    return;
  }
  // Elsewhere the second click of a quick pair counts as a normal press, so fast clicking on a
  // toggle loses none.
  OnMouseDown(x, y, mod);
}

void VXArpTransport::OnMouseOver(float x, float y, const IMouseMod&) {
  const int e = elementAt(x, y);
  if (e != hover_) {
    hover_ = e;
    SetDirty(false);
  }
}

void VXArpTransport::OnMouseOut() {
  hover_ = -1;
  SetDirty(false);
}

void VXArpTransport::OnPopupMenuSelection(IPopupMenu* menu, int) {
  Corvalith* p = plug_();
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  // A menu closed without a choice has no chosen item and changes nothing.
  if (!p || !item || learn_ < 0) return;
  if (vxarpui::learnPick(*p, item->GetText(), learn_) && GetUI()) GetUI()->SetAllControlsDirty();
}

bool VXArpTransport::IsDirty() {
  // Play goes off by itself when the arpeggiator ends, also while the
  // transport is out of sight: else the next Play press (a learned one on
  // another page) would only switch it off.
  Corvalith* p = plug_();
  if (p) {
    auto& bank = vxface::arpPatterns(*p).bank(arp_);
    // The exchange reads and clears the flag in one step, so each end is handled once. It stands
    // first in the condition, so the flag is used up even when Play is already off.
    if (std::atomic_ref<std::int32_t>(bank.xport[vxnode::TestParams::kXportEnded]).exchange(0) != 0 && value_(kSlotPlay) >= 0.5)
      put_(kSlotPlay, 0.0);
  }
  // Must come after the flag check above, which has to run while hidden.
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  if (!p) return false;
  // An FNV-1a style hash fed with whole words; anything Draw shows that can change from outside
  // has to be mixed in, or the strip goes stale.
  std::uint32_t h = 2166136261u;
  const auto mix = [&h](std::uint32_t v) { h = (h ^ v) * 16777619u; };
  for (int slot : {kSlotPlay, kSlotLoop, kSlotReverse, kSlotRandom, kSlotSync, kSlotFwdRev}) mix(value_(slot) >= 0.5 ? 1u : 0u);
  // In tenths, as displayed: 120.04 and 120.0 both give 1200 and cause no repaint.
  mix(static_cast<std::uint32_t>(std::lround(value_(kSlotTempo) * 10)));
  vxapp::ArpPatterns pats = vxface::arpPatterns(*p);
  mix(static_cast<std::uint32_t>(pats.word(arp_, vxnode::TestParams::kXportPaused)));
  mix(static_cast<std::uint32_t>(pats.word(arp_, vxnode::TestParams::kXportStatus)));
  mix(static_cast<std::uint32_t>(pats.word(arp_, vxnode::TestParams::kRecMode) * 31 + pats.word(arp_, vxnode::TestParams::kRecStepSel)));
  // Gives 3 or 7, so two arpeggiators with equal settings still hash differently.
  mix(static_cast<std::uint32_t>(4 * arp_ + 3));
  if (h == hash_) return false;
  hash_ = h;
  return true;
}

void VXArpTransport::Draw(IGraphics& g) {
  Corvalith* p = plug_();
  if (!p) return;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*p);
  const bool paused = pats.word(arp_, vxnode::TestParams::kXportPaused) != 0;
  const int rec = pats.word(arp_, vxnode::TestParams::kRecMode);
  const bool stepMode = pats.word(arp_, vxnode::TestParams::kRecStepSel) == 1;
  const IColor base = vxarpui::baseColor(), frame = vxarpui::frameColor(), text = vxarpui::textColor();
  const IText font(10, text, "Roboto-Regular");
  for (int e = 0; e < kElements; ++e) {
    const IRECT r = rectOf(e);
    if (e == kTempo) continue;
    bool lit = false;
    // Play goes dark while paused, so Play and Pause are not lit together.
    if (e == kPlay) lit = value_(kSlotPlay) >= 0.5 && !paused;
    else if (e == kPause) lit = paused;
    else if (kSlotOf[e] >= 0) lit = value_(kSlotOf[e]) >= 0.5;
    const bool red = e == kRecord && rec != 0;
    g.FillRoundRect(red ? kRed : (lit ? kLit : base), r.GetPadded(-0.5f), 4);
    // Mirrors the condition in OnMouseDown, and also keeps the hover outline off a button that
    // would not react.
    const bool dimRest = e == kRest && rec != kRecStep;
    g.DrawRoundRect(e == hover_ && !dimRest ? kLit : frame, r.GetPadded(-0.5f), 4, nullptr, 1.1f);
    if (e == kLive && rec != 0) g.DrawRoundRect(kRed, r.GetPadded(-0.5f), 4, nullptr, 1.6f);
    IColor ink = lit ? IColor(255, 30, 28, 34) : text;
    if (dimRest) ink = IColor(90, ink.R, ink.G, ink.B);
    // Relies on Stop, Play, Pause and Rewind being the first four elements; these get a drawn
    // symbol beside their name.
    if (e <= kRewind) {
      const float rr = std::min(0.36f * r.H(), 9.0f);
      // The text width is estimated at 6 per letter to centre symbol and label together. Pause in
      // a button 26 high has rr = 9, so gw = 18 + 5 + 30 = 53.
      const float gw = 2 * rr + 5 + 6 * static_cast<float>(std::strlen(kNames[e]));
      const float gl = r.MW() - gw / 2, cx = gl + rr, cy = r.MH();
      switch (e) {
      case kStop: g.FillRect(ink, IRECT(cx - 0.75f * rr, cy - 0.75f * rr, cx + 0.75f * rr, cy + 0.75f * rr)); break;
      case kPlay: g.FillTriangle(ink, cx - 0.7f * rr, cy - rr, cx - 0.7f * rr, cy + rr, cx + rr, cy); break;
      case kPause:
        g.FillRect(ink, IRECT(cx - 0.8f * rr, cy - rr, cx - 0.25f * rr, cy + rr));
        g.FillRect(ink, IRECT(cx + 0.25f * rr, cy - rr, cx + 0.8f * rr, cy + rr));
        break;
      default:
        g.FillRect(ink, IRECT(cx - rr, cy - rr, cx - 0.6f * rr, cy + rr));
        g.FillTriangle(ink, cx + rr, cy - rr, cx + rr, cy + rr, cx - 0.55f * rr, cy);
        break;
      }
      g.DrawText(font.WithFGColor(ink).WithAlign(EAlign::Near), kNames[e], IRECT(gl + 2 * rr + 5, r.T, r.R, r.B));
    } else if (e == kRecord) {
      // Reserves 19 for the text; at full height the group is 7 + 3 + 19 = 29 wide.
      const float rr = std::min(0.16f * r.H(), 3.5f), gw = 2 * rr + 3 + 19, gl = r.MW() - gw / 2;
      const IColor dot = red ? IColor(255, 252, 244, 244) : kRed;
      g.FillCircle(dot, gl + rr, r.MH(), rr);
      g.DrawText(font.WithFGColor(red ? IColor(255, 252, 244, 244) : ink).WithAlign(EAlign::Near), "REC",
                 IRECT(gl + 2 * rr + 3, r.T, r.R, r.B));
    } else {
      g.DrawText(font.WithFGColor(ink), e == kLive && stepMode ? "Step" : kNames[e], r);
    }
  }
  const IRECT t = rectOf(kTempo), track = tempoTrack();
  const bool sync = value_(kSlotSync) >= 0.5;
  const double tempo = value_(kSlotTempo);
  const IColor faint = sync ? IColor(110, text.R, text.G, text.B) : text;
  g.DrawText(font.WithFGColor(faint).WithAlign(EAlign::Near), "Tempo", IRECT(t.L + 2, t.T, t.L + 50, t.B));
  g.FillRoundRect(sync ? IColor(90, frame.R, frame.G, frame.B) : frame, track, 2);
  // 120 BPM gives (120 - 40) / 200 = 0.4 of the track; the clamp keeps the knob on it.
  const float f = static_cast<float>(std::clamp((tempo - 40.0) / 200.0, 0.0, 1.0));
  const float kx = track.L + f * track.W();
  // With Sync on the filled part is left out and the rest is drawn fainter, but the slider still
  // takes drags.
  if (!sync) g.FillRoundRect(kLit, IRECT(track.L, track.T, kx, track.B), 2);
  g.FillCircle(sync ? IColor(140, kLit.R, kLit.G, kLit.B) : kLit, kx, track.MH(), hover_ == kTempo ? 6.0f : 5.0f);
  char bpm[24];
  std::snprintf(bpm, sizeof bpm, "%.1f BPM", tempo);
  g.DrawText(font.WithFGColor(faint).WithAlign(EAlign::Far), bpm, IRECT(track.R + 6, t.T, rectOf(kSync).L - 6, t.B));
}
