/*
 * Turns mouse gestures on the wheels and the on-screen keyboard into MIDI messages, and draws
 * their state. Wheel moves and key presses end in the free Send helper, which hands the message to
 * the editor delegate. The keyboard keeps its own range apart from the shown range, which
 * FollowWindow_ chooses during the dirty poll and after a range change; drawing and hit-testing
 * work on the shown one. A key lights up from clicked keys in touches, from SetLit, or from the
 * key bits that the poll copies into mDown.
 */
#include "ui/widgets/VXKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/sampler/SamplerDesk.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/MidiStatus.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXFound.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr int kBendMax = 16383;
constexpr float kBlackHeight = 0.62f;
constexpr float kBlackWidth = 0.62f;
constexpr float kWheelGearing = 1.0f;

// Does nothing when the control has no delegate. The data bytes are masked to 7 bits, so a value
// too large would wrap, not clamp; callers pass values already in range.
void Send(IControl& c, std::uint8_t status, int d1, int d2) {
  if (iplug::igraphics::IGEditorDelegate* dlg = c.GetDelegate())
    dlg->SendMidiMsgFromUI(
        iplug::IMidiMsg(0, status, static_cast<std::uint8_t>(d1 & 0x7f), static_cast<std::uint8_t>(d2 & 0x7f)));
}

} // namespace

// ---- wheels ---------------------------------------------------------------------------

VXWheel::VXWheel(const IRECT& r, int wheelMode, const IColor& c, const char* text)
    : IControl(r), mode(wheelMode), value(wheelMode == kPitchMode ? 0.5f : 0.0f), color(c), caption(text) {}

void VXWheel::Send() {
  if (mode == kPitchMode) {
    // At the centre, 0.5 * 16383 = 8191.5 rounds to 8192, which splits into low byte 0 and high
    // byte 64, the same pair ReleaseDrag sends.
    const int v = std::clamp(static_cast<int>(std::lround(value * kBendMax)), 0, kBendMax);
    ::Send(*this, vxmidi::kPitchBendStatus, v & 0x7f, v >> 7);
  } else {
    ::Send(*this, vxmidi::kControlStatus, kModWheelCC, static_cast<int>(std::lround(value * 127.0f)));
  }
}

void VXWheel::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  dragging = true;
}

void VXWheel::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
  const float h = std::max(1.0f, mRECT.H());
  // Screen y grows downwards, so an upward move (negative dY) raises the value. On a wheel 100 px
  // high, 10 px up adds 0.1, or 0.01 with Shift or Control.
  value = std::clamp(value - dY / h / kWheelGearing * ((mod.S || mod.C) ? 0.1f : 1.0f), 0.0f, 1.0f);
  Send();
  SetDirty(false);
}

void VXWheel::OnMouseUp(float, float, const IMouseMod&) { ReleaseDrag(); }

void VXWheel::ReleaseDrag() {
  // The flag is cleared below, so a second call for the same press sends no second bend. The
  // modulation wheel keeps the value it was left at.
  if (dragging && mode == kPitchMode) {
    value = 0.5f;
    ::Send(*this, vxmidi::kPitchBendStatus, 0x00, 0x40);
    SetDirty(false);
  }
  dragging = false;
}

void VXWheel::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetReducedFromBottom(12.0f);
  g.FillRoundRect(vxskin::through(vxskin::kGroupDisplay, VXD::bgWell), r, 4.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, VXD::borderSoft), r, 4.0f);
  const float y = r.B - value * r.H();
  // The edges are clamped separately, with limits 8 px apart, so the thumb keeps its height at
  // both ends of the travel.
  const IRECT thumb(r.L + 2.0f, std::clamp(y - 4.0f, r.T + 1.0f, r.B - 9.0f), r.R - 2.0f,
                    std::clamp(y + 4.0f, r.T + 9.0f, r.B - 1.0f));
  g.FillRoundRect(color, thumb, 2.0f);
  // The caption may use the gap beside the wheel: "PITCH" is as wide as the wheel itself.
  const IRECT cap = mRECT.GetFromBottom(11.0f);
  g.DrawText(IText(8.5f, vxskin::litText(VXD::textLow)), caption, IRECT(cap.L - 2.0f, cap.T, cap.R + 2.0f, cap.B));
}

// ---- keyboard -------------------------------------------------------------------------

VXMiniKeys::VXMiniKeys(const IRECT& r, bool drawOption) : IControl(r), mDrawOption(drawOption) {
  // The keys the engine holds change with its renders, the zone window with
  // the editor's input; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// The second modulo keeps negative notes in 0..11: -1 becomes 11, a white B.
bool VXMiniKeys::IsBlack_(int note) {
  const int k = ((note % 12) + 12) % 12;
  return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

// Counts the white keys from the shown low key up to, but not including, the note. For a black key
// this is the index of the white key just above it.
int VXMiniKeys::WhiteIndex_(int note) const {
  int n = 0;
  for (int k = mShownLow; k < note; ++k)
    if (!IsBlack_(k)) ++n;
  return n;
}

int VXMiniKeys::NumWhite_() const { return WhiteIndex_(mShownHigh + 1); }

bool VXMiniKeys::FollowWindow_() {
  int lo = mLow, hi = mHigh;
  IGraphics* g = GetUI();
  static VXFound<IControl*> found;
  IControl* matrix = g ? found.get(*g, [g] { return g->GetControlWithTag(kTagZoneMatrix); }) : nullptr;
  const Corvalith* plug = matrix ? vxapp::instrumentFor(this) : nullptr;
  if (matrix && !matrix->IsHidden() && plug) {
    const float first = vxface::sampler(*plug).zoneViewFirstKey(), span = vxface::sampler(*plug).zoneViewSpan();
    if (span > kWindowMinSpan && span < kWindowMaxSpan && std::isfinite(first)) {
      // The keys the matrix shows, whole or in part; a black key at an end
      // brings its white neighbour so that the ends are whole keys.
      lo = std::clamp(static_cast<int>(std::floor(first)), kLowestKey, kHighestKey);
      // A key that starts exactly at the window's end is left out: first 48 and span 12 give
      // 48..59, while first 47.5 gives 47..59.
      hi = std::clamp(static_cast<int>(std::ceil(first + span)) - 1, lo, kHighestKey);
      // Widening cannot leave the MIDI range, because keys 0 (C) and 127 (G) are both white.
      if (IsBlack_(lo)) --lo;
      if (IsBlack_(hi)) ++hi;
    }
  }
  if (lo == mShownLow && hi == mShownHigh) return false;
  mShownLow = lo;
  mShownHigh = hi;
  return true;
}

IRECT VXMiniKeys::KeyRect(int note) const {
  const float w = mRECT.W() / static_cast<float>(std::max(1, NumWhite_()));
  if (!IsBlack_(note)) {
    const float x = mRECT.L + w * static_cast<float>(WhiteIndex_(note));
    return IRECT(x, mRECT.T, x + w, mRECT.B);
  }
  // Centred on the edge between its white neighbours. With low key 60 and white keys 20 px wide,
  // key 61 spans 13.8 to 26.2 px from the left.
  const float x = mRECT.L + w * static_cast<float>(WhiteIndex_(note)) - 0.5f * kBlackWidth * w;
  return IRECT(x, mRECT.T, x + kBlackWidth * w, mRECT.T + kBlackHeight * mRECT.H());
}

int VXMiniKeys::KeyAtXY(float x, float y) const {
  if (!mRECT.Contains(x, y)) return -1;
  // Black keys overlap the tops of the white ones, so they must be tested first.
  for (int n = mShownLow; n <= mShownHigh; ++n)
    if (IsBlack_(n) && KeyRect(n).Contains(x, y)) return n;
  for (int n = mShownLow; n <= mShownHigh; ++n)
    if (!IsBlack_(n) && KeyRect(n).Contains(x, y)) return n;
  return -1;
}

void VXMiniKeys::SetKeyRange(int lo, int hi) {
  // Keep whole octaves inside MIDI's range.
  const int span = hi - lo;
  if (span < 11) return;
  // A range that runs over an end is shifted, not cut: -12..48 becomes 0..60.
  if (lo < kLowestKey) lo = kLowestKey, hi = lo + span;
  if (hi > kHighestKey) hi = kHighestKey, lo = hi - span;
  if (lo == mLow && hi == mHigh) return;
  // Held notes are ended before the keys move, since the pointer may then lie over another key.
  ReleaseAll();
  mLow = lo;
  mHigh = hi;
  FollowWindow_();
  SetDirty(false);
}

void VXMiniKeys::NoteOn_(int note) {
  touches.push_back({0, note});
  ::Send(*this, vxmidi::kNoteOnStatus, note, kVelocity);
  SetDirty(false);
}

void VXMiniKeys::NoteOff_(int note) {
  for (auto it = touches.begin(); it != touches.end(); ++it)
    if (it->note == note) {
      touches.erase(it);
      break;
    }
  ::Send(*this, vxmidi::kNoteOffStatus, note, 0);
  SetDirty(false);
}

void VXMiniKeys::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  if (!playable) return;
  const int key = KeyAtXY(x, y);
  if (key < 0) return;
  mouseKey = key;
  NoteOn_(key);
}

void VXMiniKeys::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!playable) return;
  const int key = KeyAtXY(x, y);
  if (key == mouseKey) return;
  // The old note ends before the new one starts, so a drag plays one key at a time; off the
  // keyboard the key is -1 and nothing sounds.
  if (mouseKey >= 0) NoteOff_(mouseKey);
  mouseKey = key;
  if (key >= 0) NoteOn_(key);
}

void VXMiniKeys::OnMouseUp(float, float, const IMouseMod&) {
  // Does not ask playable, so a note started before the keys were locked still gets its note-off.
  if (mouseKey >= 0) NoteOff_(mouseKey);
  mouseKey = -1;
}

void VXMiniKeys::ReleaseAll() {
  while (!touches.empty()) {
    const int note = touches.front().note;
    touches.erase(touches.begin());
    if (note >= 0) ::Send(*this, vxmidi::kNoteOffStatus, note, 0);
  }
  // Without this the later mouse-up would send a second note-off for the same key.
  mouseKey = -1;
  SetDirty(false);
}

bool VXMiniKeys::IsDirty() {
  // Also on a hidden page: the first poll after it shows, which comes before
  // its redraw, brings the keys up to date.
  if (IsHiddenWithParents() || vxOverlayCovers(this)) return false;
  bool changed = FollowWindow_();
  if (keysDown) {
    const std::array<std::uint32_t, 4> down = keysDown();
    if (down != mDown) {
      // Only a key in view needs a redraw.
      for (std::size_t w = 0; w < down.size() && !changed; ++w) {
        const int first = static_cast<int>(w) * 32;
        const int lo = std::max(mShownLow - first, 0), hi = std::min(mShownHigh - first, 31);
        if (lo > hi) continue;
        // Bits lo..hi of this word. With 36..96 shown, word 1 uses bits 4 to 31 and word 3 just
        // bit 0; word 0 was skipped above, which also keeps a negative hi out of the shift.
        const std::uint32_t inView = (hi == 31 ? ~0u : (2u << hi) - 1u) & ~((1u << lo) - 1u);
        changed = ((down[w] ^ mDown[w]) & inView) != 0;
      }
      // Stored even when no visible key changed, because Draw reads mDown and the next poll
      // compares with it.
      mDown = down;
    }
  }
  return IControl::IsDirty() || changed;
}

void VXMiniKeys::SetLit(int note, bool on) {
  if (note < 0 || note > kHighestKey || mLit[static_cast<std::size_t>(note)] == on) return;
  mLit[static_cast<std::size_t>(note)] = on;
  SetDirty(false);
}

void VXMiniKeys::Draw(IGraphics& g) {
  auto held = [this](int n) {
    if (mLit[static_cast<std::size_t>(n)] || Down_(n)) return true;
    return std::any_of(touches.begin(), touches.end(), [n](const Touch& t) { return t.note == n; });
  };
  const IColor white = vxskin::litText(IColor(255, 222, 224, 230));
  const IColor black = IColor(255, 24, 26, 32);
  const IColor lit = vxskin::through(vxskin::kGroupAccent, VXStyle::glKnobArc);
  for (int n = mShownLow; n <= mShownHigh; ++n) {
    if (IsBlack_(n)) continue;
    const IRECT r = KeyRect(n).GetPadded(-0.5f);
    g.FillRoundRect(held(n) ? lit : white, r, 0.0f, 0.0f, 3.0f, 3.0f);
    if (n % 12 == 0 && mDrawOption) {
      char name[16];
      std::snprintf(name, sizeof name, "C%d", n / 12 - 1);
      g.DrawText(IText(8.0f, IColor(255, 90, 95, 105), kDefaultFontID, EAlign::Center, EVAlign::Bottom), name,
                 r.GetReducedFromBottom(2.0f));
    }
  }
  // Second pass, so that the black keys are painted over the white ones.
  for (int n = mShownLow; n <= mShownHigh; ++n)
    if (IsBlack_(n)) g.FillRoundRect(held(n) ? lit : black, KeyRect(n), 0.0f, 0.0f, 2.0f, 2.0f);
}
