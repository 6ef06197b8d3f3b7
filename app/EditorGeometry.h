#pragma once
// The editor's size: the design height with or without the keyboard strip,
// the stored scale and keyboard choice at opening, the fit to the screen,
// following the screen's pixel density and storing the scale the user
// settled on. UI thread.
class Corvalith;

namespace iplug::igraphics {
class IGraphics;
}

namespace vxapp {

class EditorGeometry {
public:
  explicit EditorGeometry(Corvalith& plug);
  EditorGeometry(const EditorGeometry&) = delete;
  EditorGeometry& operator=(const EditorGeometry&) = delete;

  int designHeight() const { return designHeight_; }
  int collapsedHeight() const { return collapsedHeight_; }
  bool keyboardHidden() const { return keyboardHidden_; }
  // The stored choice, before any editor opens.
  void setKeyboardHidden(bool hidden) { keyboardHidden_ = hidden; }
  // The editor's height without the keyboard strip, once the layout is built.
  void setCollapsedHeight(int height) { collapsedHeight_ = height; }
  // "Hide Keyboard": the design height follows the keyboard strip, the scale stays.
  void toggleKeyboard();
  // At opening: the keyboard's height and the stored scale; neither is
  // stored again, and a fit follows ten ticks later.
  void restore();
  // Shrinks the editor to fit the screen its window is on (never below the least scale).
  void fit();
  // No fit is waiting (the editor closed).
  void cancelFit() { fitCountdown_ = -1; }
  // Each idle tick of an open editor.
  void idle(iplug::igraphics::IGraphics& graphics);

private:
  // The largest scale at which the editor fits the usable area of its screen.
  float largestFittingScale_(iplug::igraphics::IGraphics& graphics) const;

  Corvalith& plug_;
  int designHeight_;
  int collapsedHeight_;
  bool keyboardHidden_ = false;
  // The fit armed at opening and by a change of screen, and the user's
  // scale stored 25 ticks after it settled.
  int fitCountdown_ = -1;
  float lastScreenScale_ = 0.0f;
  float lastDrawScale_ = 0.0f;
  int scaleSaveCountdown_ = -1;
};

} // namespace vxapp
