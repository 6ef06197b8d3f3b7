#pragma once
// The displays the VOICE page hosts, in their least form until the filter
// and unison displays replace them: the triple-filter pop-up (a frame with
// the selected filter's response, hosting the filter controls), the unison
// editor and the unison stereo-field view.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/IControl.h"
#include "ui/widgets/VXWidgetBase.h"

class VXFilterPopup : public iplug::igraphics::IControl {
public:
  static constexpr int kMaxHosted = 24;
  explicit VXFilterPopup(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  // Stays hidden while closed; shows and hides its hosted controls with itself.
  void Hide(bool hide) override;
  // The selected filter's live controls (parameter, short label); a new filter clears the per-row state.
  void SetLive(int filter, std::vector<std::pair<int, std::string>> live);

  bool open = false;
  bool embedded = false;
  // Draws only the filter's response curve over its whole rectangle.
  bool responseOnly = false;
  std::array<iplug::igraphics::IControl*, kMaxHosted> hosted{};
  int hostedCount = 0;
  float graphShare = 0.0f, graphHeight = 0.0f, graphL = 0.0f, graphR = 0.0f;
  int shownFilter = -1;
  std::vector<std::pair<int, std::string>> live;
};

class VXUnisonEditor : public iplug::igraphics::IControl, public VXDimmable {
public:
  VXUnisonEditor(const iplug::igraphics::IRECT& r, int osc, int detuneModeParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  int osc, detuneModeParam;
};

class VXUnisonSpreadVis : public iplug::igraphics::IControl, public VXDimmable {
public:
  explicit VXUnisonSpreadVis(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
  int osc = 0;
};
