/*
 * Lets the user edit a copy of the host's audio and MIDI state and hands it back on request. Open
 * copies the host's state twice: into mPicks, which the rows show and change, and into mTempState,
 * which Cancel goes back to. A press on a row builds a menu from Choices and notes the row in
 * mMenuRow; the answer comes back later through OnPopupMenuSelection, which passes it to Choose.
 * Picks reach the host only through ApplySettings, and Apply then reads back what the host really
 * took. Drawing and hit testing share the same rectangle methods, so the two cannot drift apart.
 */
#include "framework/host/SettingsDialog.h"

#include <algorithm>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/host/IPlugAPPHost.h"

namespace iplug {

using namespace igraphics;

namespace {

// With the 300-unit panel, the sixth field ends 44 + 5 * 30 + 22 = 216 units down and the buttons
// begin at 300 - 20 - 24 = 256. A seventh row would end at 246, an eighth would run into the
// buttons.
constexpr float kMargin = 20.0f;
constexpr float kTitleH = 44.0f;
constexpr float kRowH = 30.0f;
constexpr float kLabelW = 130.0f;
constexpr float kFieldH = 22.0f;
constexpr float kButtonW = 80.0f;
constexpr float kButtonH = 24.0f;
constexpr float kButtonGap = 10.0f;
constexpr float kCorner = 6.0f;
// The rates offered when the device names none, and the buffer sizes; the
// file may hold others, which are listed too while they are in use.
constexpr unsigned kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// Kept in rising order, because NumberChoices sorts only when it has to add a value.
constexpr unsigned kBuffers[] = {64, 128, 256, 512, 1024, 2048, 4096};
// Indexed by ERow, so the order here must follow the enum.
constexpr const char* kRowLabels[HostSettingsDialog::kNumRows] = {"Input device", "Output device", "Sample rate",
                                                                 "Buffer size",  "MIDI input",    "MIDI output"};
// Indexed by EButton, in the same way.
constexpr const char* kButtonLabels[HostSettingsDialog::kNumButtons] = {"Apply", "OK", "Cancel"};
const IColor kVeil(150, 0, 0, 0);

// Numbers offered in a list, with the one in use added in order when missing.
std::vector<std::string> NumberChoices(const unsigned* values, std::size_t count, unsigned current,
                                       const char* unit) {
  std::vector<unsigned> all(values, values + count);
  // With 300 frames in use, 300 lands between 256 and 512; a value already in the list leaves the
  // given order alone.
  if (std::find(all.begin(), all.end(), current) == all.end()) {
    all.push_back(current);
    std::sort(all.begin(), all.end());
  }
  std::vector<std::string> out;
  // The unit has to start with something other than a digit, since Choose gets the number back by
  // reading the leading digits of this text.
  for (unsigned v : all) out.push_back(std::to_string(v) + unit);
  return out;
}

// Turns "48000 Hz" back into 48000 by stopping at the space. Text that does not begin with a digit
// gives 0.
unsigned LeadingNumber(const std::string& text) {
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<unsigned long>(c - '0');
    // The limit is tested after each digit, so v is at most 1000000 * 10 + 9 and the cast below
    // cannot cut it short.
    if (v > 1000000) break;
  }
  return static_cast<unsigned>(v);
}

// A port list with "off" first; the port in use stays listed while it is unplugged.
std::vector<std::string> PortChoices(const std::vector<std::string>& ports, const std::string& current,
                                     ERoute direction) {
  std::vector<std::string> out{kMidiPortOff};
  out.insert(out.end(), ports.begin(), ports.end());
  // A stored name that counts as "off" is not added, since the first entry already stands for it.
  if (!IsMidiOff(current, direction == kInput) && std::find(out.begin(), out.end(), current) == out.end())
    out.push_back(current);
  return out;
}

} // namespace

// Keeps a reference to the host, which must therefore outlive the dialog. It starts hidden and
// stays so until Open.
HostSettingsDialog::HostSettingsDialog(IPlugAPPHost& host, const IRECT& bounds) : IControl(bounds), mHost(host) {
  Hide(true);
}

const char* HostSettingsDialog::RowLabel(int row) { return row >= 0 && row < kNumRows ? kRowLabels[row] : ""; }

const char* HostSettingsDialog::ButtonLabel(int button) {
  return button >= 0 && button < kNumButtons ? kButtonLabels[button] : "";
}

void HostSettingsDialog::Open() {
  // The probe runs before the copies are taken, so both of them hold the state as it stands
  // afterwards.
  mHost.ProbeDevices();
  // Apply leaves this copy alone, so Cancel can still undo applied picks: open at 44100, apply
  // 48000, cancel, and the host is given 44100 again.
  mHost.mTempState = mHost.mState;
  mPicks = mHost.mState;
  mStatus.clear();
  Hide(false);
  if (GetUI()) GetUI()->SetAllControlsDirty();
}

void HostSettingsDialog::Close_() {
  // A menu still open for this dialog is told to forget it before mMenuRow is reset, because that
  // field is what tells that a menu is open.
  if (GetUI())
    if (IPopupMenuControl* pop = GetUI()->GetPopupMenuControl(); pop && mMenuRow >= 0) pop->ForgetCaller_(this);
  mMenuRow = -1;
  Hide(true);
  if (GetUI()) GetUI()->SetAllControlsDirty();
}

// Builds the list afresh on each call. An index from a menu is looked up in a second list made by
// Choose, so it holds only while the picks and the host's device lists stay as they were when the
// menu was filled.
std::vector<std::string> HostSettingsDialog::Choices(int row) const {
  std::vector<std::string> out;
  switch (row) {
    case kRowInput:
    case kRowOutput: {
      const ERoute dir = row == kRowInput ? kInput : kOutput;
      out = mHost.AudioDeviceNames(dir);
      const std::string& shown = row == kRowInput ? mPicks.mAudioInDev : mPicks.mAudioOutDev;
      // A device in use that the host does not list goes first, so the menu can still show it as
      // checked.
      if (std::find(out.begin(), out.end(), shown) == out.end()) out.insert(out.begin(), shown);
      break;
    }
    case kRowRate: {
      // Asks about the picked devices, not those running, so the rates follow a device change
      // before it is applied.
      std::vector<unsigned> rates = mHost.AudioDeviceRates(mPicks.mAudioOutDev, mPicks.mAudioInDev);
      if (rates.empty()) rates.assign(std::begin(kRates), std::end(kRates));
      out = NumberChoices(rates.data(), rates.size(), mPicks.mAudioSR, " Hz");
      break;
    }
    case kRowBuffer: out = NumberChoices(kBuffers, std::size(kBuffers), mPicks.mBufferSize, " frames"); break;
    case kRowMidiIn: out = PortChoices(mHost.mMidiInputDevNames, mPicks.mMidiInDev, kInput); break;
    case kRowMidiOut: out = PortChoices(mHost.mMidiOutputDevNames, mPicks.mMidiOutDev, kOutput); break;
    default: break;
  }
  return out;
}

// These texts must match those from Choices letter for letter, suffix included: OnMouseDown
// compares the two to find the item to check.
std::string HostSettingsDialog::Shown(int row) const {
  switch (row) {
    case kRowInput: return mPicks.mAudioInDev;
    case kRowOutput: return mPicks.mAudioOutDev;
    case kRowRate: return std::to_string(mPicks.mAudioSR) + " Hz";
    case kRowBuffer: return std::to_string(mPicks.mBufferSize) + " frames";
    case kRowMidiIn: return IsMidiOff(mPicks.mMidiInDev, true) ? kMidiPortOff : mPicks.mMidiInDev;
    case kRowMidiOut: return IsMidiOff(mPicks.mMidiOutDev, false) ? kMidiPortOff : mPicks.mMidiOutDev;
    default: return {};
  }
}

void HostSettingsDialog::Choose(int row, int index) {
  const std::vector<std::string> choices = Choices(row);
  // An index outside the list leaves the picks alone, as does an unknown row, whose list is empty.
  if (index < 0 || index >= static_cast<int>(choices.size())) return;
  const std::string& c = choices[static_cast<std::size_t>(index)];
  // A device picked by the user is both the one in use and the chosen one.
  switch (row) {
    case kRowInput: mPicks.mAudioInDev = mPicks.mChosenAudioInDev = c; break;
    case kRowOutput: mPicks.mAudioOutDev = mPicks.mChosenAudioOutDev = c; break;
    // The choice is text such as "96000 Hz", so the number is read out of it and then passed
    // through the host's own check.
    case kRowRate: mPicks.mAudioSR = CheckSampleRate(LeadingNumber(c)); break;
    case kRowBuffer: mPicks.mBufferSize = RoundBufferSize(LeadingNumber(c)); break;
    case kRowMidiIn: mPicks.mMidiInDev = mPicks.mChosenMidiInDev = c; break;
    case kRowMidiOut: mPicks.mMidiOutDev = mPicks.mChosenMidiOutDev = c; break;
    default: return;
  }
  // The message spoke of the last apply and no longer fits the changed picks.
  mStatus.clear();
  SetDirty(false);
}

// Hands over the whole set of picks at once and keeps the dialog open, whether or not the host
// could use them.
bool HostSettingsDialog::Apply() {
  const bool ok = mHost.ApplySettings(mPicks);
  // The host may have fallen back (a device gone, a buffer the device rounded).
  mPicks = mHost.mState;
  mStatus = ok ? (mHost.mNoIO ? "Saved; no audio device is used in this mode." : "Audio restarted.")
               : "The audio stream could not be started with these settings.";
  SetDirty(false);
  return ok;
}

void HostSettingsDialog::Accept() {
  // Unchanged picks skip Apply altogether, so OK does not restart a running stream for nothing.
  if (mPicks != mHost.mState && !Apply()) return; // stays open to say why
  Close_();
}

void HostSettingsDialog::Cancel() {
  // Picks that were never applied need no undoing; the host is called only when its state has
  // moved away from the copy made by Open.
  if (mHost.mState != mHost.mTempState) mHost.ApplySettings(mHost.mTempState);
  Close_();
}

IRECT HostSettingsDialog::PanelRect() const { return mRECT.GetCentredInside(kPanelW, kPanelH); }

IRECT HostSettingsDialog::RowRect(int row) const {
  const IRECT p = PanelRect();
  // Row 2 starts 44 + 2 * 30 = 104 units below the panel's top and its field ends at 126, leaving
  // 8 units before the next row.
  const float top = p.T + kTitleH + kRowH * static_cast<float>(row);
  return IRECT(p.L + kMargin + kLabelW, top, p.R - kMargin, top + kFieldH);
}

IRECT HostSettingsDialog::ButtonRect(int button) const {
  const IRECT p = PanelRect();
  // Counted from the right edge: Cancel ends 20 units inside the panel, OK 90 further left at 110,
  // Apply at 200.
  const float right = p.R - kMargin - (kButtonW + kButtonGap) * static_cast<float>(kNumButtons - 1 - button);
  return IRECT(right - kButtonW, p.B - kMargin - kButtonH, right, p.B - kMargin);
}

void HostSettingsDialog::Draw(IGraphics& g) {
  const IPopupMenuControl* pop = g.GetPopupMenuControl();
  // Colours are asked for on each draw, so a change in the menu's style shows here too; the
  // fallbacks serve an editor without a pop-up control.
  const auto colour = [pop](IPopupMenuControl::EPopupColor which, const IColor& fallback) {
    return pop ? pop->GetColor(which) : fallback;
  };
  const IColor panel = colour(IPopupMenuControl::kPanelColor, IColor(255, 40, 42, 48));
  const IColor cell = colour(IPopupMenuControl::kCellBackColor, IColor(255, 56, 58, 66));
  const IColor text = colour(IPopupMenuControl::kItemColor, IColor(255, 230, 230, 230));
  const IColor accent = colour(IPopupMenuControl::kSelectedItemColor, IColor(255, 90, 140, 220));
  const IColor low = colour(IPopupMenuControl::kDisabledItemColor, IColor(255, 140, 140, 140));
  const IColor line = colour(IPopupMenuControl::kSepColor, IColor(255, 80, 80, 90));

  // The veil covers the whole control and must come first, or it would darken the panel as well.
  g.FillRect(kVeil, mRECT);
  const IRECT p = PanelRect();
  g.FillRoundRect(panel, p, kCorner);
  g.DrawRoundRect(line, p, kCorner, nullptr, 1.5f);
  g.DrawText(IText(16.0f, text, nullptr, EAlign::Near), "Audio and MIDI Settings",
             IRECT(p.L + kMargin, p.T + 10.0f, p.R - kMargin, p.T + 34.0f));
  const IText label(12.0f, text, nullptr, EAlign::Near);
  const IText field(12.0f, text, nullptr, EAlign::Near);
  for (int row = 0; row < kNumRows; ++row) {
    const IRECT r = RowRect(row);
    g.DrawText(label, kRowLabels[row], IRECT(p.L + kMargin, r.T, r.L - 8.0f, r.B));
    // The field whose menu is open is tinted until the answer resets mMenuRow.
    g.FillRoundRect(mMenuRow == row ? accent.WithAlpha(90) : cell, r, 4.0f);
    g.DrawRoundRect(line, r, 4.0f);
    // Inside the field, clear of the pop-up mark.
    g.DrawText(field, Shown(row).c_str(), r.GetPadded(8.0f, 0.0f, -20.0f, 0.0f));
    // The pop-up mark.
    const float x = r.R - 12.0f, y = r.MH();
    // The mark spans 8 to 16 units from the field's right edge, and the text ends at 20, so they
    // never touch.
    g.DrawLine(text, x - 4.0f, y - 2.0f, x, y + 2.0f);
    g.DrawLine(text, x, y + 2.0f, x + 4.0f, y - 2.0f);
  }
  if (!mStatus.empty()) {
    // The status shares the buttons' band, from the left margin to 8 units before Apply.
    const IRECT b = ButtonRect(kApply);
    g.DrawText(IText(11.0f, low, nullptr, EAlign::Near), mStatus.c_str(), IRECT(p.L + kMargin, b.T, b.L - 8.0f, b.B));
  }
  // OK, the button Enter presses, is lit as the menus light the item under
  // the mouse: its label and outline in the highlight colour over the cell.
  // A fill in that colour would hide the label, drawn in the item colour.
  for (int b = 0; b < kNumButtons; ++b) {
    const IRECT r = ButtonRect(b);
    g.FillRoundRect(cell, r, 4.0f);
    // Drawn in by half the 1.5 stroke, so the outline stays within the cell.
    if (b == kOK) g.DrawRoundRect(accent, r.GetPadded(-0.75f), 4.0f, nullptr, 1.5f);
    g.DrawText(IText(12.0f, b == kOK ? accent : text), kButtonLabels[b], r);
  }
}

void HostSettingsDialog::OnMouseDown(float x, float y, const IMouseMod&) {
  // The dialog is given the editor's full bounds, so presses beside the panel arrive here too.
  if (!PanelRect().Contains(x, y)) {
    Cancel();
    return;
  }
  for (int b = 0; b < kNumButtons; ++b) {
    if (!ButtonRect(b).Contains(x, y)) continue;
    if (b == kApply)
      Apply();
    else if (b == kOK)
      Accept();
    else
      Cancel();
    return;
  }
  for (int row = 0; row < kNumRows; ++row) {
    if (!RowRect(row).Contains(x, y) || !GetUI()) continue;
    // The menu is a member because it is handed over by reference and must still exist when the
    // answer comes, after this method has returned.
    mMenu.Clear();
    const std::vector<std::string> choices = Choices(row);
    const std::string shown = Shown(row);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      mMenu.AddItem(choices[i].c_str());
      if (choices[i] == shown) mMenu.CheckItem(static_cast<int>(i), true);
    }
    // Set before the menu is created, so an answer that arrives during that call already finds its
    // row.
    mMenuRow = row;
    GetUI()->CreatePopupMenu(*this, mMenu, RowRect(row));
    SetDirty(false);
    return;
  }
}

void HostSettingsDialog::OnPopupMenuSelection(IPopupMenu* menu, int) {
  const int row = mMenuRow;
  // Cleared before the choice is taken, so one menu gives at most one answer. A null menu changes
  // no pick.
  mMenuRow = -1;
  if (menu && row >= 0) Choose(row, menu->GetChosenItemIdx());
  SetDirty(false);
}

bool HostSettingsDialog::OnKeyDown(float, float, const IKeyPress& key) {
  // A hidden dialog stays attached, so it must let keys pass to others.
  if (IsHidden()) return false;
  if (key.VK == kVK_ESCAPE) {
    Cancel();
    return true;
  }
  if (key.VK == kVK_RETURN) {
    Accept();
    return true;
  }
  return false;
}

bool OpenHostSettingsDialog(IGraphics* g) {
  IPlugAPPHost* host = IPlugAPPHost::sInstance.get();
  if (!g || !host) return false;
  // Gives null both when no control has the tag and when the one that has it is of another type; a
  // dialog is then created.
  auto* dialog = dynamic_cast<HostSettingsDialog*>(g->GetControlWithTag(HostSettingsDialog::kTag));
  if (!dialog) {
    dialog = new HostSettingsDialog(*host, g->GetBounds());
    g->AttachControl(dialog, HostSettingsDialog::kTag);
  }
  // The panel is centred in these bounds, so they are renewed on each opening in case the editor's
  // size has changed.
  dialog->SetTargetAndDrawRECTs(g->GetBounds());
  dialog->Open();
  return true;
}

} // namespace iplug
