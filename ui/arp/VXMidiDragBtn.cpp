#include "ui/arp/VXMidiDragBtn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXSaveFailure.h"

using namespace iplug::igraphics;

namespace {
const IColor kArrow(255, 235, 190, 110);
constexpr const char* kNothingYet =
    "Nothing to export yet: play the arpeggiator (or a few notes), then drag or click MIDI. The last phrase you played "
    "becomes the MIDI file.";

// The local date and time, so that exports sort by when they were made.
std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return buf;
}
} // namespace

std::string VXMidiDragBtn::savedName(std::string path) {
  const std::size_t n = path.size();
  if (n < 4 || (path.compare(n - 4, 4, ".mid") != 0 && path.compare(n - 4, 4, ".MID") != 0)) path += ".mid";
  return path;
}

VXMidiDragBtn::VXMidiDragBtn(const IRECT& r) : IControl(r, -1) {
  SetTooltip("Save the last played phrase as a MIDI file (.mid).");
}

void VXMidiDragBtn::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1);
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)), r, 4);
  g.DrawRoundRect(hover ? kArrow : vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)), r, 4, nullptr, 1.1f);
  // The label keeps clear of the down arrow at the right.
  const float a = std::min(r.H() * 0.6f, 14.0f);
  g.DrawText(IText(10, vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235)), "Roboto-Regular"), "MIDI",
             IRECT(r.L, r.T, r.R - a - 2, r.B));
  const float x = r.R - a / 2 - 4, y = r.MH();
  g.DrawLine(kArrow, x, y - 5, x, y + 3, nullptr, 1.4f);
  g.FillTriangle(kArrow, x - 4, y + 1, x + 4, y + 1, x, y + 6);
}

void VXMidiDragBtn::OnMouseDown(float x, float y, const IMouseMod&) {
  // Any button: it has no parameter, so a right-click (a Command-click on the
  // Mac) opens no modulation menu and exports like a left one.
  pressed_ = true;
  dragStarted_ = false;
  pressX_ = x;
  pressY_ = y;
}

void VXMidiDragBtn::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  // Past a small wobble the press is a drag out, and no click any more.
  if (pressed_ && !dragStarted_ && std::abs(x - pressX_) + std::abs(y - pressY_) >= 6.0f) {
    dragStarted_ = true;
    startDrag_();
  }
}

void VXMidiDragBtn::OnMouseUp(float, float, const IMouseMod&) {
  const bool click = pressed_ && !dragStarted_;
  pressed_ = false;
  if (click) saveDialog_();
}

bool VXMidiDragBtn::export_(Corvalith& plug, const std::string& path) {
  std::string why;
  if (vxface::exportPlayedMidi(plug, path, nullptr, nullptr, &why)) return true;
  // Nothing played is no save failure: it says what to do; a failed write says why.
  vxface::showMessage(plug, why == vxface::kNothingPlayed ? kNothingYet : vxui::saveFailedText("Unable to save the MIDI file.", why),
                      "Corvalith");
  return false;
}

void VXMidiDragBtn::saveDialog_() {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  std::string file = fileName(), dir = vxface::midiExportDir(*plug);
  g->PromptForFile(file, dir, EFileAction::Save, "mid", "Save MIDI Phrase");
  if (file.empty()) return;
  export_(*plug, savedName(file));
}

void VXMidiDragBtn::startDrag_() {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  const std::string dir = vxface::midiExportDir(*plug);
  if (dir.empty()) return;
  // The file stays in the export folder, whatever the drop does with it.
  const std::string name = fileName(), path = dir + "/" + name;
  if (!export_(*plug, path) || g->InitiateExternalFileDragDrop(path.c_str(), mRECT)) return;
  // The window layer cannot start the drag: the banner says where the phrase went.
  vxface::postStatus(*plug, "Saved " + name + " in Exports/MIDI (files cannot be dragged out here)");
}

std::string VXMidiDragBtn::fileName() { return "Corvalith_" + stamp() + ".mid"; }

void VXMidiDragBtn::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXMidiDragBtn::OnMouseOut() {
  hover = false;
  SetDirty(false);
}
