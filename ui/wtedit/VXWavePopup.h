#pragma once
// The draw-a-wave pop-up (tag 7): a small movable panel titled "WAVE EDITOR"
// in which one single cycle of 512 samples is drawn with the mouse (PEN, or
// LINE between a press and a release), smoothed, mirrored or enriched with
// harmonics, filled with a standard wave, and saved or loaded as a ".vxw"
// file. Every change of the cycle goes to the owner's callback.
#include <cstdint>
#include <functional>

#include "framework/graphics/IControl.h"
#include "io/VxwFile.h"

class VXWavePopup : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 7;
  static constexpr int kSamples = vxvxw::kCycleSamples;
  static constexpr float kTitleH = 28.0f, kToolRowB = 60.0f, kButtonRowB = 86.0f, kInset = 6.0f;
  static constexpr int kTools = 5, kButtons = 7;
  enum Tool { kPen = 0, kLine = 1 };
  using WaveFunc = std::function<void(const float* samples, int count)>;

  VXWavePopup(const iplug::igraphics::IRECT& bounds, WaveFunc onWave);
  ~VXWavePopup() override = default;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // The tools and buttons, as the presses run them.
  void notifyChange();
  void applySmooth();
  void applyHarmonics();
  void applyMirror();
  // 0 CLEAR, 1 SINE, 2 SAW, 3 square, 4 TRI.
  void applyStandard(int button);
  void splat(float x, float y, bool erase);
  void doSave();
  void doLoad();
  // The file halves of SAVE and LOAD, for a chosen path; false when nothing
  // was written or read, and then failure says why.
  bool saveTo(const std::string& chosen);
  bool loadFrom(const std::string& path);
  std::string failure;

  // Layout, relative to the rectangle.
  iplug::igraphics::IRECT closeBox() const;
  iplug::igraphics::IRECT drawArea() const;
  iplug::igraphics::IRECT toolCell(int c) const;
  iplug::igraphics::IRECT buttonCell(int c) const;
  int indexAt(float x) const;
  float valueAt(float y) const;

  vxvxw::Cycle samples{};
  WaveFunc onWave;
  int tool = kPen;
  bool movingPopup = false;
  float grabOffset[2] = {0.0f, 0.0f};
  bool drawing = false;
  float lastPt[2] = {-1.0f, 0.0f};
  bool closeHover = false;
  int hoverBtn = -1;
  int lineIdx = 0;
  float lineVal = 0.0f;
  // The "Waveform" value and notice count it was shown with: a change of
  // the value, or any new notice of it (a preset load, undo or restack tells
  // the editor again), hides the pop-up.
  int shownWave = -1;
  std::uint64_t shownNotices = 0;
  // Shows it for the wave OSC 1 plays now.
  void showForCurrentWave();
};

class Corvalith;
// Attaches the pop-up over the page (tag 7): its cycle becomes custom wave 0;
// shown at the build only when "Waveform" is 13.
void vxAttachWavePopup(iplug::igraphics::IGraphics& g, Corvalith& plug);
