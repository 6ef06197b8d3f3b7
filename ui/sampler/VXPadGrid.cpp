/*
 * Draws a grid of note pads beside a bank strip and turns presses on it into MIDI note messages
 * sent through the editor delegate. The layout in spec comes from the preferences, and edits made
 * here go back through setSpec, which stores them and marks the grid for redraw. A press records
 * its touch and key in held, and the later release is sent from that record, so a bank or layout
 * change in between cannot alter which key is released. Pads light from the engine's key state,
 * polled in IsDirty and read again in Draw, not from held. Menu picks arrive in
 * OnPopupMenuSelection, which relies on the pointers and item indices left by the last menu
 * opened.
 */
#include "ui/sampler/VXPadGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/Corvalith.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/MidiStatus.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/sampler/SampleViewHost.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxpads {

std::string noteName(int key) { return vxNoteName(key); }

} // namespace vxpads

namespace {
// Control tags by which vxSetStripPads_ finds the grid, the keyboard and the toggle button; they
// must match the tags those controls are attached with.
constexpr int kTagPadGrid = 168;
constexpr int kTagKeyboard = 6;
constexpr int kTagKeysPadsButton = 169;
constexpr float kRadius = 4.0f;
// Share of the bank strip's height, at its top and at its bottom, that pages by one bank; the part
// between opens the bank menu.
constexpr float kBankPageShare = 0.3f;
constexpr const char* kFont = "Roboto-Regular";
const IColor kIdleFill(255, 26, 28, 34);
const IColor kInk(255, 14, 17, 22);
} // namespace

VXPadGrid::VXPadGrid(const IRECT& r, std::function<void()> showKeyboard)
    : IControl(r), spec(vxpads::parse(vxprefs::padsSpec())), onShowKeyboard(std::move(showKeyboard)) {}

VXPadGrid::~VXPadGrid() = default;

// Makes the host on first use and tries again on later calls while the delegate is not a
// Corvalith. The result can be null, so callers must check it.
vxsview::Host* VXPadGrid::Host_() {
  if (!mHost)
    if (Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate())) mHost = vxsview::makeHost(*plug);
  return mHost.get();
}

void VXPadGrid::setSpec(const vxpads::Spec& layout) {
  spec = layout;
  // Another pad count can change the number of banks, so the current bank is pulled back into
  // range before anything indexes keys with it.
  bank = std::clamp(bank, 0, Banks() - 1);
  vxprefs::setPadsSpec(vxpads::format(spec));
  SetDirty(false);
}

// Both data bytes are cut to 7 bits. A key of -1 would become 127, which is why the releasing
// callers test for a negative key first.
void VXPadGrid::Send_(std::uint8_t status, int key, int velocity) {
  if (IGEditorDelegate* dlg = GetDelegate())
    dlg->SendMidiMsgFromUI(iplug::IMidiMsg(0, status, static_cast<std::uint8_t>(key & 0x7f),
                                           static_cast<std::uint8_t>(velocity & 0x7f)));
}

// Empties held one entry at a time, removing each before its note-off is sent, so no entry is
// released twice. It also clears the lit pad, which ends any pending drag-out.
void VXPadGrid::ReleaseAll() {
  while (!held.empty()) {
    const int key = held.front().key;
    held.erase(held.begin());
    if (key >= 0 && GetDelegate()) Send_(vxmidi::kNoteOffStatus, key, 0);
  }
  litNote = -1;
  litPad = -1;
}

// Steps past either end are clamped and then dropped as no change, so callers may pass bank - 1 or
// bank + 1 unchecked. Held notes are released before the switch, but only when the bank really
// changes.
void VXPadGrid::setBank(int b) {
  b = std::clamp(b, 0, Banks() - 1);
  if (b == bank) return;
  ReleaseAll();
  bank = b;
  SetDirty(false);
}

IRECT VXPadGrid::BankStrip() const {
  const IRECT& r = GetRECT();
  return IRECT(r.L + kGap, r.T + kGap, r.L + kBankStripW, r.B - kGap);
}

// The pad index counts within the shown bank, from the bottom left, with the second row above the
// first. Two rows share the height left by three gaps, one row that left by two. The layout has
// room for two rows at most, so padCount must not exceed twice kPadsPerRow.
IRECT VXPadGrid::padRect(int pad) const {
  const IRECT& r = GetRECT();
  const float left0 = r.L + kBankStripW;
  const float w = (r.R - left0 - kGap * (kPadsPerRow + 1)) / kPadsPerRow;
  const bool twoRows = spec.padCount > kPadsPerRow;
  const float h = twoRows ? (r.H() - 3.0f * kGap) / 2.0f : r.H() - 2.0f * kGap;
  const int col = pad % kPadsPerRow, row = pad / kPadsPerRow;
  const float x = left0 + kGap + static_cast<float>(col) * (w + kGap);
  const float bottom = r.B - kGap - static_cast<float>(row) * (h + kGap);
  return IRECT(x, bottom - h, x + w, bottom);
}

int VXPadGrid::PadAt_(float x, float y) const {
  for (int p = 0; p < spec.padCount; ++p)
    if (padRect(p).Contains(x, y)) return p;
  return -1;
}

// Maps the press height to velocity in two straight pieces: 40 at the bottom edge, 100 in the
// middle and 127 at the top. A press a quarter of the way up gives 70; three quarters up gives
// 113.5, rounded to 114. With the option off, or on a pad under 2 high, the default velocity is
// used.
int VXPadGrid::VelocityAt_(const IRECT& pad, float y) const {
  if (!spec.velByHeight || pad.H() < 2.0f) return kDefaultVelocity;
  const float f = std::clamp((pad.B - y) / pad.H(), 0.0f, 1.0f);
  const float v = f >= 0.5f ? 100.0f + 27.0f * (2.0f * (f - 0.5f)) : 40.0f + 60.0f * (2.0f * f);
  return std::clamp(static_cast<int>(std::lround(v)), 1, 127);
}

void VXPadGrid::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const IRECT strip = BankStrip();
  if (strip.Contains(x, y)) {
    // On a strip 100 high t is 30, so the top 30 go to the previous bank, the bottom 30 to the
    // next and the middle 40 open the menu.
    const float t = kBankPageShare * strip.H();
    if (mod.R)
      openBankMenu_(x, y);
    else if (y < strip.T + t)
      setBank(bank - 1);
    else if (y > strip.B - t)
      setBank(bank + 1);
    else
      openBankMenu_(x, y);
    return;
  }
  const int p = PadAt_(x, y);
  // Handled before the playable test, so the menu opens even when the pads cannot be played, and
  // also between pads, where p is -1 and the menu leaves out its note entry.
  if (mod.R) {
    openMenu_(p, x, y);
    return;
  }
  if (p < 0 || !playable) return;
  // A touch holds at most one note: any note it still has is released before a new one is
  // recorded.
  ReleaseTouch_(mod.touchID);
  if (GetDelegate() && static_cast<int>(held.size()) < kMaxHeld) {
    // Index across all banks, which is how spec.keys, litPad and menuPad count; p and hoverPad
    // count within the shown bank. With 16 pads, pad 2 of bank 1 is 18.
    const int abs = p + spec.padCount * bank;
    const int key = spec.keys[static_cast<std::size_t>(abs)];
    const int vel = VelocityAt_(padRect(p), y);
    held.push_back({mod.touchID, key});
    Send_(vxmidi::kNoteOnStatus, key, vel);
    litNote = key;
    litVelocity = vel;
    litPad = abs;
    pressY = y;
    lastTouch = mod.touchID;
    dragOutStarted = false;
    selectZoneForNote_(key, vel);
  }
  SetDirty(false);
}

void VXPadGrid::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
  // Only the latest touch can start a drag-out, once per press, and only while its pad is in the
  // shown bank. After a release litPad is -1, which fails the range test even in bank 0.
  if (mod.touchID != lastTouch || dragOutStarted || litPad < spec.padCount * bank || litPad >= spec.padCount * (bank + 1))
    return;
  const int p = litPad - spec.padCount * bank;
  // The pointer must leave the pad by more than 8 on some side, so small movements during a press
  // do not start a drag.
  if (padRect(p).GetPadded(8.0f).Contains(x, y)) return;
  dragOutStarted = true;
  startDragOut_(p);
}

void VXPadGrid::ReleaseTouch_(ITouchID touch) {
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it->touch == touch) {
      if (it->key >= 0) Send_(vxmidi::kNoteOffStatus, it->key, 0);
      held.erase(it);
      // Lifting an older finger leaves the highlight of the newest press alone.
      if (touch == lastTouch) litNote = litPad = -1;
      // The erase has invalidated the iterator, so the loop must not go on.
      return;
    }
}

void VXPadGrid::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& mod) {
  ReleaseTouch_(mod.touchID);
  SetDirty(false);
}

void VXPadGrid::OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float d) {
  if (d > 0.0f)
    setBank(bank - 1);
  else if (d < 0.0f)
    setBank(bank + 1);
}

void VXPadGrid::OnMouseOver(float x, float y, const IMouseMod& mod) {
  const int p = PadAt_(x, y);
  if (p != hoverPad) {
    hoverPad = p;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXPadGrid::OnMouseOut() {
  if (hoverPad != -1) {
    hoverPad = -1;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void VXPadGrid::openBankMenu_(float x, float y) {
  bankMenu.Clear();
  for (int i = 0; i < Banks(); ++i) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "Bank %c  (pads %d-%d)", 'A' + i, i * spec.padCount + 1, (i + 1) * spec.padCount);
    bankMenu.AddItem(buf)->SetChecked(i == bank);
  }
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, bankMenu, IRECT(x, y, x, y));
}

void VXPadGrid::openMenu_(int pad, float x, float y) {
  padMenu.Clear();
  // These are bare pointers to the submenus of the previous menu, so they are dropped together
  // with its items.
  octaveMenus.clear();
  menuPad = pad >= 0 ? pad + spec.padCount * bank : -1;
  padMenu.AddItem("16 Pads")->SetChecked(spec.padCount == 16);
  padMenu.AddItem("32 Pads")->SetChecked(spec.padCount == 32);
  padMenu.AddSeparator();
  if (menuPad >= 0) {
    auto* noteMenu = new IPopupMenu;
    const int current = spec.keys[static_cast<std::size_t>(menuPad)];
    // Octave o covers keys 12 * (o + 1) up to 11 more, so octave 4 is 60 to 71; the last octave is
    // cut at the highest key. The submenus are stored in this order because the selection handler
    // works the key out from their position.
    for (int o = -1; o <= 9; ++o) {
      auto* oct = new IPopupMenu;
      for (int k = 12 * (o + 1); k <= std::min(12 * (o + 1) + 11, vxpads::kKeys - 1); ++k)
        oct->AddItem(vxpads::noteName(k).c_str())->SetChecked(k == current);
      octaveMenus.push_back(oct);
      noteMenu->AddItem(("Octave " + std::to_string(o)).c_str(), oct);
    }
    padMenu.AddItem(("Pad " + std::to_string(menuPad + 1) + " Note").c_str(), noteMenu);
  }
  // NItems() read just before an AddItem is the index that item will get, so each idx member must
  // be taken directly ahead of its entry.
  idxReset = padMenu.NItems();
  padMenu.AddItem("Reset Notes");
  idxVelocity = padMenu.NItems();
  padMenu.AddItem("Velocity by Click Height")->SetChecked(spec.velByHeight);
  // Entries that may be left out start at -1, so an index from an earlier menu cannot match a pick
  // in this one.
  idxMapSlices = idxExportPad = idxExportAll = idxSaveWt = -1;
  copyMenu = nullptr;
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const bool slices = plug && plug->sampler().sliceSource() && plug->sliceCount() > 0;
  if (slices) {
    idxMapSlices = padMenu.NItems();
    padMenu.AddItem("Map Slices to Pads");
  }
  // The export, copy and save entries appear only when the pad's key finds a zone at the default
  // velocity.
  if (plug && menuPad >= 0 && plug->padZoneForNote(spec.keys[static_cast<std::size_t>(menuPad)], kDefaultVelocity) >= 0) {
    padMenu.AddSeparator();
    idxExportPad = padMenu.NItems();
    padMenu.AddItem("Export Pad as WAV...");
    if (slices) {
      idxExportAll = padMenu.NItems();
      padMenu.AddItem("Export All Pads...");
    }
    copyMenu = new IPopupMenu;
    // copyPad_ receives the bare item index: 0 to 2 for the sample entries, 3 to 5 for the
    // wavetable entries and 6 for the mini sampler. Reordering these lines changes what it is
    // given.
    for (int o = 1; o <= 3; ++o) copyMenu->AddItem(("OSC " + std::to_string(o) + " (Sample)").c_str());
    for (int o = 1; o <= 3; ++o) copyMenu->AddItem(("OSC " + std::to_string(o) + " (Wavetable)").c_str());
    copyMenu->AddItem("Mini Sampler");
    padMenu.AddItem("Copy Pad to", copyMenu);
    idxSaveWt = padMenu.NItems();
    padMenu.AddItem("Save Pad to Wavetable Library");
    padMenu.AddSeparator();
  }
  idxShowKeyboard = padMenu.NItems();
  padMenu.AddItem("Show Keyboard");
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, padMenu, IRECT(x, y, x, y));
}

void VXPadGrid::OnPopupMenuSelection(IPopupMenu* menu, int /*valIdx*/) {
  const int j = menu ? menu->GetChosenItemIdx() : -1;
  if (!menu || j < 0) return;
  if (menu == &bankMenu) {
    setBank(j);
    return;
  }
  for (std::size_t k = 0; k < octaveMenus.size(); ++k)
    if (menu == octaveMenus[k]) {
      // The first submenu is octave -1, so its position times 12 is its lowest key: item 7 of
      // submenu 5 (octave 4) gives 67.
      const int key = 12 * static_cast<int>(k) + j;
      if (key < vxpads::kKeys && menuPad >= 0 && menuPad < vxpads::kKeys) {
        vxpads::Spec s = spec;
        s.keys[static_cast<std::size_t>(menuPad)] = key;
        setSpec(s);
      }
      return;
    }
  if (copyMenu && menu == copyMenu) {
    copyPad_(j);
    return;
  }
  if (menu != &padMenu) return;
  if (j == idxMapSlices && idxMapSlices >= 0) {
    if (Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate())) plug->mapSlicesToPads();
    sliceGenSeen = -1;
    SetDirty(false);
    return;
  }
  if (j == idxExportPad && j >= 0) return exportPadDialog_();
  if (j == idxExportAll && j >= 0) return exportAllDialog_();
  if (j == idxSaveWt && j >= 0) return saveWtLib_();
  vxpads::Spec s = spec;
  // Items 0 and 1 are the two pad counts, fixed by being added first in openMenu_.
  if (j == 0 || j == 1) {
    s.padCount = j == 0 ? 16 : 32;
    setSpec(s);
  } else if (j == idxReset) {
    s.keys = vxpads::Spec::defaultKeys();
    setSpec(s);
  } else if (j == idxVelocity) {
    s.velByHeight = !s.velByHeight;
    setSpec(s);
  } else if (j == idxShowKeyboard && onShowKeyboard) {
    onShowKeyboard();
  }
}

// Packs the engine's pressed keys into two 64-bit words, key k at bit k % 64 of word k / 64; key
// 69 is bit 5 of the second word. Without a plug-in both words stay zero.
void VXPadGrid::KeyMask_(std::uint64_t mask[2]) const {
  mask[0] = mask[1] = 0;
  const Corvalith* plug = dynamic_cast<const Corvalith*>(GetDelegate());
  if (!plug) return;
  for (int k = 0; k < vxpads::kKeys; ++k)
    if (plug->keys().engineKeyDown(k)) mask[k / 64] |= std::uint64_t{1} << (k % 64);
}

bool VXPadGrid::IsDirty() {
  // Comes before the hidden test so that pending pad saves are still collected while the grid is
  // not shown.
  if (!padSaves.empty()) takePadSaves_();
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  if (vxsview::Host* h = Host_(); h && h->zoneGeneration() != sliceGenSeen) return true;
  std::uint64_t mask[2];
  KeyMask_(mask);
  if (mask[0] == keysSeen[0] && mask[1] == keysSeen[1]) return false;
  // The seen keys are updated only when they are the reason for the redraw. If an earlier test
  // returns true, a key change is still found on a later poll.
  keysSeen[0] = mask[0];
  keysSeen[1] = mask[1];
  return true;
}

// Draws the strip with its arrows, dimming the one that has no further bank to go to.
void VXPadGrid::drawBank_(IGraphics& g, const std::uint64_t mask[2]) {
  const IRECT s = BankStrip();
  const IColor accent = VXStyle::kAccent;
  const IColor text = vxskin::litText(IColor(235, 220, 224, 234));
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, kIdleFill), s, kRadius);
  g.DrawRoundRect(accent.WithAlpha(150), s, kRadius);
  const float cx = s.MW();
  g.FillTriangle(text.WithAlpha(bank == 0 ? 60 : 220), cx - 5.0f, s.T + 12.0f, cx + 5.0f, s.T + 12.0f, cx, s.T + 6.0f);
  g.FillTriangle(text.WithAlpha(bank == Banks() - 1 ? 60 : 220), cx - 5.0f, s.B - 12.0f, cx + 5.0f, s.B - 12.0f, cx,
                 s.B - 6.0f);
  const char letter[2] = {static_cast<char>('A' + bank), 0};
  g.DrawText(IText(15.0f, text, kFont, EAlign::Center, EVAlign::Middle), letter, s);
  // A dot while a key of another bank sounds.
  bool other = false;
  for (int i = 0; i < vxpads::kKeys && !other; ++i) {
    if (i / spec.padCount == bank) continue;
    const int k = spec.keys[static_cast<std::size_t>(i)];
    other = (mask[k / 64] >> (k % 64)) & 1u;
  }
  if (other) g.FillCircle(accent, cx, s.MH() + 10.0f, 2.0f);
}

void VXPadGrid::Draw(IGraphics& g) {
  // Runs ahead of the pad loop, which reads padSlices.
  refreshSlices_();
  std::uint64_t mask[2];
  KeyMask_(mask);
  drawBank_(g, mask);
  const IColor accent = VXStyle::kAccent;
  for (int p = 0; p < spec.padCount; ++p) {
    const int abs = p + spec.padCount * bank;
    const int k = spec.keys[static_cast<std::size_t>(abs)];
    const IRECT r = padRect(p);
    // Reflects the engine's state for the key, so a note from another source lights the pad too,
    // and pads sharing a key light together.
    const bool sounding = (mask[k / 64] >> (k % 64)) & 1u;
    const bool hovered = p == hoverPad;
    IColor first, second;
    if (!sounding) {
      g.FillRoundRect(vxskin::through(vxskin::kGroupButton, kIdleFill), r, kRadius);
      g.FillRoundRect(accent.WithAlpha(hovered ? 70 : 38), r, kRadius);
      g.DrawRoundRect(accent.WithAlpha(hovered ? 230 : 150), r, kRadius);
      first = vxskin::litText(IColor(235, 220, 224, 234));
      second = vxskin::litText(IColor(150, 186, 190, 202));
    } else {
      g.FillRoundRect(accent.WithAlpha(255), r, kRadius);
      g.DrawRoundRect(IColor(255, 255, 255, 255), r, kRadius, nullptr, 1.2f);
      first = kInk;
      second = kInk.WithAlpha(200);
      // The press line marks the velocity height on the pressed pad alone, not on others with the
      // same key.
      if (abs == litPad && k == litNote && spec.velByHeight && pressY >= r.T && pressY <= r.B)
        g.DrawLine(kInk.WithAlpha(170), r.L + 3.0f, pressY, r.R - 3.0f, pressY);
    }
    // Slices are looked up by key, not by pad, so they follow a pad's note when it is reassigned.
    const PadSlice& ps = padSlices[static_cast<std::size_t>(k)];
    const IRECT inset(r.L + 4.0f, r.T + 2.0f, r.R - 4.0f, r.B - 2.0f);
    if (ps.hasSlice && ps.env.size() == static_cast<std::size_t>(kSliceBars)) {
      // Pads over 40 high keep 13 free at the top for the labels; lower ones keep only 3, so that
      // the bars still have room.
      const float top = r.T + (r.H() <= 40.0f ? 3.0f : 13.0f), bottom = r.B - 3.0f;
      if (bottom - top > 4.0f) {
        const float step = (r.W() - 8.0f) / kSliceBars, mid = (top + bottom) / 2.0f, half = (bottom - top) / 2.0f;
        const IColor bar = sounding ? IColor(210, 14, 17, 22) : accent.WithAlpha(200);
        for (int i = 0; i < kSliceBars; ++i) {
          const float x0 = r.L + 4.0f + static_cast<float>(i) * step;
          // The minimum half height keeps a silent stretch visible as a thin line.
          const float hh = std::max(0.6f, ps.env[static_cast<std::size_t>(i)] * half);
          g.FillRect(bar, IRECT(x0, mid - hh, x0 + step - 0.4f, mid + hh));
        }
      }
      g.DrawText(IText(8.5f, second, kFont, EAlign::Far, EVAlign::Top), vxpads::noteName(k).c_str(), inset);
      std::string label = "S";
      // Slices count from 0 but are shown from 1, so slice 4 reads "S5"; a negative slice leaves a
      // plain "S".
      if (ps.slice >= 0) label += std::to_string(ps.slice + 1);
      g.DrawText(IText(std::clamp(0.22f * r.H(), 8.5f, 11.0f), first, kFont, EAlign::Far, EVAlign::Bottom), label.c_str(), inset);
    } else {
      const float size = std::clamp(0.36f * r.H(), 9.0f, 13.0f);
      g.DrawText(IText(size, first, kFont, EAlign::Center, EVAlign::Middle), vxpads::noteName(k).c_str(), r);
    }
    char label[16];
    std::snprintf(label, sizeof(label), "%c%d", 'A' + bank, p + 1);
    g.DrawText(IText(8.5f, second, kFont, EAlign::Near, EVAlign::Top), label,
               IRECT(r.L + 4.0f, r.T + 2.0f, r.R - 4.0f, r.B - 2.0f));
  }
}

// Swaps the strip between pads and keyboard and stores the choice with the layout. The view being
// hidden first releases its notes, so none is left sounding from a control that is no longer
// shown. Without the grid nothing changes; the keyboard and the button are each optional.
void vxSetStripPads_(IGraphics& g, bool showPads) {
  auto* grid = dynamic_cast<VXPadGrid*>(g.GetControlWithTag(kTagPadGrid));
  if (!grid) return;
  vxpads::Spec s = grid->spec;
  s.showPads = showPads;
  grid->setSpec(s);
  if (!showPads) grid->ReleaseAll();
  grid->Hide(!showPads);
  if (auto* keys = dynamic_cast<VXMiniKeys*>(g.GetControlWithTag(kTagKeyboard))) {
    if (showPads) keys->ReleaseAll();
    keys->Hide(showPads);
  }
  if (auto* button = dynamic_cast<IVButtonControl*>(g.GetControlWithTag(kTagKeysPadsButton))) {
    button->SetLabelStr(showPads ? "Show Keys" : "Show Pads");
    button->SetDirty(false);
    button->OnResize();
  }
  g.SetAllControlsDirty();
}
