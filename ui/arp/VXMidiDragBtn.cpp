#include "ui/arp/VXMidiDragBtn.h"

#include <string>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXSaveFailure.h"

using namespace iplug::igraphics;

VXMidiDragBtn::VXMidiDragBtn(const IRECT& r) : IControl(r, -1) {
  SetTooltip("Save the last played phrase as a MIDI file (.mid).");
}

void VXMidiDragBtn::Draw(IGraphics& g) {
  const IRECT r = mRECT;
  const float rad = std::min(6.0f, r.H() / 2 - 1);
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, hover ? IColor(255, 34, 38, 46) : IColor(255, 20, 22, 26)), r, rad);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(255, 90, 110, 145)), r, rad);
  g.DrawText(IText(10, vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235)), "Roboto-Bold"), "MIDI", r);
}

void VXMidiDragBtn::OnMouseDown(float, float, const IMouseMod& mod) {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g || !mod.L) return;
  std::string file = "Phrase.mid", dir = vxface::midiExportDir(*plug);
  g->PromptForFile(file, dir, EFileAction::Save, "mid", "Save MIDI Phrase");
  if (file.empty()) return;
  std::string why;
  if (!vxface::exportPlayedMidi(*plug, file, nullptr, nullptr, &why))
    g->ShowMessageBox(vxui::saveFailedText("Unable to save the MIDI file.", why).c_str(), "Corvalith", kMB_OK);
}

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
