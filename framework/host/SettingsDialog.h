#pragma once
// The host's audio and MIDI settings dialog, drawn inside the editor over a
// veil in the colours of the editor's own pop-up menus: the input and output
// devices, the sample rate, the buffer size and the MIDI input and output
// ports, each picked from a pop-up list. Apply hands the picks to the host
// (the stream restarts through TryToChangeAudio, the ports reopen, the
// settings file is written); OK applies and closes; Cancel, Escape or a click
// outside the panel puts back the settings the dialog found when it opened.
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/host/AppSettings.h"

namespace iplug {

class IPlugAPPHost;

class HostSettingsDialog : public igraphics::IControl {
public:
  static constexpr int kTag = 0x5e77;
  enum ERow { kRowInput, kRowOutput, kRowRate, kRowBuffer, kRowMidiIn, kRowMidiOut, kNumRows };
  enum EButton { kApply, kOK, kCancel, kNumButtons };
  static constexpr float kPanelW = 440.0f;
  static constexpr float kPanelH = 300.0f;

  HostSettingsDialog(IPlugAPPHost& host, const igraphics::IRECT& bounds);

  // Probes the devices again, remembers the settings in use and shows the dialog.
  void Open();
  bool IsOpen() const { return !IsHidden(); }

  static const char* RowLabel(int row);
  // What a row offers and what it shows now (the picks not yet applied).
  std::vector<std::string> Choices(int row) const;
  std::string Shown(int row) const;
  // Takes choice `index` of a row into the picks; nothing is applied yet.
  void Choose(int row, int index);
  // The buttons' work.
  bool Apply();
  void Accept();
  void Cancel();
  const AppState& Picks() const { return mPicks; }

  igraphics::IRECT PanelRect() const;
  igraphics::IRECT RowRect(int row) const;   // the pop-up field of a row
  igraphics::IRECT ButtonRect(int button) const;
  static const char* ButtonLabel(int button);

  void Draw(igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(igraphics::IPopupMenu* menu, int valIdx) override;
  bool OnKeyDown(float x, float y, const igraphics::IKeyPress& key) override;

private:
  void Close_();

  IPlugAPPHost& mHost;
  AppState mPicks;
  int mMenuRow = -1;
  igraphics::IPopupMenu mMenu;
  std::string mStatus;
};

// Opens the host's settings dialog over the editor (attaching it the first
// time); false when no host runs the instrument or there is no editor.
bool OpenHostSettingsDialog(igraphics::IGraphics* g);

} // namespace iplug
