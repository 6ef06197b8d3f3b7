#pragma once
// The small controls of the header bar: logo, undo/redo/menu icon buttons,
// PANIC and DRONE, the binaural lamp, the multi-core switch, SIMPLE and
// FULL, the keyboard octave buttons, and the least forms of the quality
// meter and the scope.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

class VXLogoControl : public iplug::igraphics::IControl {
public:
  explicit VXLogoControl(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
};

class VXHeaderIconBtn : public iplug::igraphics::IControl {
public:
  enum EKind { kUndo = 0, kRedo = 1, kMenu = 2 };
  static constexpr double kHistoryHoldMs = 400.0;

  VXHeaderIconBtn(const iplug::igraphics::IRECT& r, EKind kind, iplug::igraphics::IActionFunction click,
                  std::function<void(int code)> menuAction);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  // While undo or redo is held: opens the history once the hold is long enough.
  void OnGUIIdle() override;
  iplug::igraphics::IPopupMenu& Menu() { return mMenu; }
  static constexpr int kHistoryItems = 16;
  static constexpr std::size_t kHistoryTextMax = 96;
  // Fills the menu with the undo or redo history; its targets are undo positions.
  void BuildHistoryMenu_();
  const std::vector<int>& HistoryTargets() const { return mHistory; }

private:
  void BuildMainMenu_();
  bool Enabled_() const;
  void OpenHistory_();

  EKind mKind;
  iplug::igraphics::IActionFunction mClick;
  std::function<void(int)> mMenuAction;
  iplug::igraphics::IPopupMenu mMenu;
  iplug::igraphics::IPopupMenu* mEsoteric = nullptr;
  iplug::igraphics::IPopupMenu* mTheme = nullptr;
  iplug::igraphics::IPopupMenu* mSkins = nullptr;
  // The user skin files the "Skins" menu lists after the built-in ones.
  std::vector<std::string> mUserSkins;
  std::vector<int> mHistory;
  bool mHovered = false;
  bool mEnabled = true;
  double mPressMs = 0.0;
};

class VXMiniGlowBtn : public iplug::igraphics::IControl {
public:
  VXMiniGlowBtn(const iplug::igraphics::IRECT& r, const char* label, bool alert, std::function<void()> action);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  bool IsDirty() override;

  std::string label;
  bool alert;
  std::function<void()> action;
  bool hovered = false;
  // A latching button (DRONE) shows its on-state from here; polled while shown.
  std::function<bool()> isOn;
  bool shownOn = false;
};

class VXBinauralLamp : public iplug::igraphics::IControl {
public:
  static constexpr int kBinauralParam = 9;
  static constexpr float kOnThreshold = 0.049f;
  explicit VXBinauralLamp(const iplug::igraphics::IRECT& r) : IControl(r) {
    // It shows a parameter; a quiet frame asks it only after a change.
    SetPollsOnChange(true);
  }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  bool on = false;
};

class VXCoresBtn : public iplug::igraphics::IControl {
public:
  explicit VXCoresBtn(const iplug::igraphics::IRECT& r) : IControl(r) {
    // The setting it shows changes through the preferences; a quiet frame asks it only after a change.
    SetPollsOnChange(true);
  }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

private:
  void UpdateTooltip_();
  int mShown = -1;
  bool mHovered = false;
};

class VXModeBtn : public iplug::igraphics::IControl {
public:
  VXModeBtn(const iplug::igraphics::IRECT& r, bool simple) : IControl(r), simple(simple) {
    // The view it names changes through the editor's input; a quiet frame asks it only after a change.
    SetPollsOnChange(true);
  }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool simple;
  bool active = false;
  bool hovered = false;
};

class VXOctBtn : public iplug::igraphics::IControl {
public:
  VXOctBtn(const iplug::igraphics::IRECT& r, int step) : IControl(r), step(step) {}
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  int step;
  bool hovered = false;
  bool pressed = false;
};

// The update notice: nothing in the program sets it, so it stays hidden and makes no network use.
// Lies over the header strip and takes its clicks and wheel turns while the
// wavetable editor is open, so nothing behind the editor changes under it
// (a preset step, an undo or the view switch would edit what it shows).
class VXHeaderGuard : public iplug::igraphics::IControl {
public:
  explicit VXHeaderGuard(const iplug::igraphics::IRECT& r) : IControl(r) {}
  void Draw(iplug::igraphics::IGraphics&) override {}
  bool IsDirty() override { return false; }
  bool IsHit(float x, float y) const override;
  void OnMouseDown(float, float, const iplug::igraphics::IMouseMod&) override {}
  void OnMouseWheel(float, float, const iplug::igraphics::IMouseMod&, float) override {}
};

class VXUpdatePill : public iplug::igraphics::IControl {
public:
  explicit VXUpdatePill(const iplug::igraphics::IRECT& r) : IControl(r) { Hide(true); }
  bool IsDirty() override { return false; }
};

