#pragma once
// Overlays of the editor frame: the preferences panel and the tooltip layer.
#include <chrono>
#include <functional>
#include <string>

#include "framework/graphics/IControl.h"
#include "ui/mod/ModEditCommon.h"

namespace vxui {
// Brings the open editor in line with the view switches of the preferences
// (knob values, large labels, routing, chakra and audio-input panels) at once:
// the main menu and the preferences panel both flip them.
void applyViewSwitches(iplug::igraphics::IGraphics& g);
} // namespace vxui

// A centred panel over a veil: switches, engine quality, worker count, the
// default folders with "Open", where the audio and MIDI settings live, and Done.
class VXPreferences : public iplug::igraphics::IControl {
public:
  static constexpr float kPanelW = 560.0f;
  static constexpr float kPanelH = 520.0f;
  static constexpr int kNumSwitches = 8;
  static constexpr int kInvertWheelsSwitch = 6;
  static constexpr int kMaxWorkers = 16;

  explicit VXPreferences(const iplug::igraphics::IRECT& window);
  void Toggle();
  bool IsOpen() const { return mOpen; }
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  iplug::igraphics::IRECT PanelRect() const;
  iplug::igraphics::IRECT SwitchRect(int i) const;
  iplug::igraphics::IRECT QualityRect(int q) const;
  iplug::igraphics::IRECT WorkerRect(int dir) const;
  iplug::igraphics::IRECT FolderOpenRect(int i) const;
  iplug::igraphics::IRECT DoneRect() const;
  // Opens the standalone host's audio and MIDI settings dialog.
  iplug::igraphics::IRECT AudioSettingsRect() const;
  iplug::igraphics::IRECT SettingsNoteRect() const;
  // The standalone host keeps its devices in its own file, not in these preferences.
  static std::string SettingsNote();
  static const char* SwitchName(int i);
  static bool SwitchValue(int i);
  static void FlipSwitch(int i);

private:
  bool mOpen = false;
};

// Draws the tooltip of the control under the pointer after it rested there.
class VXTooltipOverlay : public iplug::igraphics::IControl {
public:
  static constexpr int kDelayMs = 600;
  explicit VXTooltipOverlay(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The tip drawn in the last frame (null when none) and its box.
  const iplug::igraphics::IControl* DrawnFor() const { return mDrawnFor; }
  const iplug::igraphics::IRECT& DrawnBox() const { return mDrawnBox; }
  // How long the pointer rests before the tip shows (the script runner shortens it).
  int delayMs = kDelayMs;
  // The banner shown while MIDI learn waits for a controller for target.
  static std::string LearnBannerText(const Corvalith& plug, int target);
  // Gives the control the pointer came to its parameter's tip when it has
  // none yet or was bound to another parameter since (controls of a page
  // built when first shown, a panel showing another envelope).
  std::function<void(iplug::igraphics::IControl&)> prepareTip;

private:
  void DrawBanner(iplug::igraphics::IGraphics& g);
  // The control whose tip may show now, or null.
  static const iplug::igraphics::IControl* TipControl_(iplug::igraphics::IGraphics& g);

  // The instrument's status banner as last drawn, and its post count then.
  vxmodedit::PlugCache mPlug;
  std::string mBanner;
  int mBannerSerial = 0;
  const iplug::igraphics::IControl* mOver = nullptr;
  std::chrono::steady_clock::time_point mSince;
  // Where the shown tip's control was when the tip was drawn.
  iplug::igraphics::IRECT mAnchor;
  const iplug::igraphics::IControl* mDrawnFor = nullptr;
  iplug::igraphics::IRECT mDrawnBox;
  bool mShown = false;
  // A click puts away the tip of the control under the pointer (shown or
  // still waiting): it stays away until the pointer goes to another control
  // or the control's tip changes (another part of it under the pointer).
  std::uint64_t mPressSerial = 0;
  const iplug::igraphics::IControl* mDismissed = nullptr;
  std::string mDismissedTip;
};
