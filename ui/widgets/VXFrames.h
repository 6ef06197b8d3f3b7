#pragma once
// Passive frames the pages draw around their cards and groups; they ignore
// the mouse and have no parameter.
#include <string>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"

class VXPanel;

// Draws the frames of the card panels before it on its page, above their contents.
class VXPanelFrames : public iplug::igraphics::IControl {
public:
  explicit VXPanelFrames(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void OnInit() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  const std::vector<VXPanel*>& Panels() const { return mPanels; }

private:
  // The panels before this control among its parent's children.
  std::vector<VXPanel*> PanelsBefore_() const;
  std::vector<VXPanel*> mPanels;
  int mSeenChildren = -1;
};

class VXInsetFrame : public iplug::igraphics::IControl {
public:
  explicit VXInsetFrame(const iplug::igraphics::IRECT& r, float radius = 4.0f) : IControl(r), radius(radius) {
    mIgnoreMouse = true;
  }
  void Draw(iplug::igraphics::IGraphics& g) override;
  float radius;
};

class VXPairFrame : public iplug::igraphics::IControl {
public:
  explicit VXPairFrame(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
};

class VXGroupFrame : public iplug::igraphics::IControl {
public:
  explicit VXGroupFrame(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
};

// An oscillator's EQ section, lit while any of its three band gains is not 0.
class VXOscEqFrame : public iplug::igraphics::IControl {
public:
  static constexpr int kLowGain = 1488;
  static constexpr int kMidGain = 1491;
  static constexpr int kHighGain = 1494;
  VXOscEqFrame(const iplug::igraphics::IRECT& r, int osc) : IControl(r), osc(osc) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  bool Active() const;
  int osc;
  bool lit = false;
};

class VXGroupBox : public iplug::igraphics::IControl {
public:
  explicit VXGroupBox(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  iplug::igraphics::IColor accent;
  // An inner fill and a caption over the top band (none by default).
  iplug::igraphics::IColor fill{0, 0, 0, 0};
  std::string caption;
  iplug::igraphics::IColor captionColor{0, 0, 0, 0};

private:
  // The box is drawn once and copied while its place, colours and caption stay.
  iplug::igraphics::ICachedImage mPicture;
};
