#pragma once
// The footer's performance controls: the pitch and modulation wheels and the
// on-screen keyboard. Notes, bends and controllers go to the instrument
// through the editor delegate's UI-to-engine MIDI path.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/graphics/IControl.h"

namespace iplug::igraphics {
class IGraphics;
}

class VXWheel : public iplug::igraphics::IControl {
public:
  static constexpr int kModWheelCC = 1;
  static constexpr int kPitchMode = 0;

  // Mode 0: pitch bend, springing back to the centre; otherwise modulation.
  VXWheel(const iplug::igraphics::IRECT& r, int mode, const iplug::igraphics::IColor& color, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  // Sends the value (bend or controller 1).
  void Send();
  // A dragged pitch wheel goes back to the centre (with its bend); the drag ends.
  void ReleaseDrag();

  int mode;
  float value;
  bool dragging = false;
  iplug::igraphics::IColor color;
  const char* caption;
};

class VXMiniKeys : public iplug::igraphics::IControl {
public:
  static constexpr int kLowestKey = 0;
  static constexpr int kHighestKey = 127;
  static constexpr int kDefaultLow = 36;   // C2
  static constexpr int kDefaultHigh = 96;  // C7
  static constexpr int kVelocity = 100;
  // The zone matrix, whose key window the keyboard shows while the matrix is
  // shown and zoomed in (its published span strictly between these).
  static constexpr int kTagZoneMatrix = 20;
  static constexpr float kWindowMinSpan = 1.0f, kWindowMaxSpan = 95.5f;

  struct Touch {
    iplug::igraphics::ITouchID id;
    int note;
  };

  VXMiniKeys(const iplug::igraphics::IRECT& r, bool drawOption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void SetKeyRange(int lo, int hi);
  // The keyboard's own range (octave buttons, Simple view).
  int LowKey() const { return mLow; }
  int HighKey() const { return mHigh; }
  // The keys drawn and played now: the zone matrix's key window while it
  // applies (widened to white keys at both ends), else the own range.
  int ShownLow() const { return mShownLow; }
  int ShownHigh() const { return mShownHigh; }
  // The key under a point (-1 none): black keys above white ones.
  int KeyAtXY(float x, float y) const;
  iplug::igraphics::IRECT KeyRect(int note) const;
  // Note-offs for every held key; the mouse key becomes -1.
  void ReleaseAll();
  // Keys lit from outside (the computer keyboard).
  void SetLit(int note, bool on);
  bool IsDirty() override;

  std::vector<Touch> touches;
  int mouseKey = -1;
  // Off: the keys only show notes, a click plays nothing.
  bool playable = true;
  // The keys the instrument holds, bit k of word k / 32 (notes from MIDI
  // devices light the keys too): read once a frame.
  std::function<std::array<std::uint32_t, 4>()> keysDown;

private:
  static bool IsBlack_(int note);
  int WhiteIndex_(int note) const;
  int NumWhite_() const;
  void NoteOn_(int note);
  void NoteOff_(int note);
  // Takes the shown range from the zone matrix's key window or the own range; true when it changed.
  bool FollowWindow_();
  bool Down_(int note) const { return (mDown[static_cast<std::size_t>(note >> 5)] >> (note & 31)) & 1u; }

  int mLow = kDefaultLow;
  int mHigh = kDefaultHigh;
  int mShownLow = kDefaultLow;
  int mShownHigh = kDefaultHigh;
  bool mDrawOption;
  std::vector<bool> mLit = std::vector<bool>(128, false);
  std::array<std::uint32_t, 4> mDown{};
};
