#pragma once
// The Simple view: an overlay over the page area that shows the patch as a
// few cards (knobs, X/Y pads and graphs) chosen by the patch analysis, below
// a preset strip. Its controls are made once and only moved, rebound, shown
// and hidden afterwards.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/IControls.h"
#include "ui/editor/SimpleModel.h"

class VXPanel;
class VXGLKnob3DShader;
class VXXYPad;

namespace vxsimpleui {
// The short caption of a Simple-view knob.
std::string shortLabel(int param, const char* name);
} // namespace vxsimpleui

class VXSimpleStrip : public iplug::igraphics::IControl {
public:
  static constexpr float kButtonZone = 62.0f;
  explicit VXSimpleStrip(const iplug::igraphics::IRECT& r) : IControl(r) {}
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // 1 previous button, 2 next button, 3 the name.
  int ZoneAt(float x) const;

  std::string shownName = "Init";
  int hoverZone = 0;
};

class VXSimpleOverlay : public iplug::igraphics::IContainerBase {
public:
  static constexpr int kTag = 231;
  static constexpr int kCards = 24;
  static constexpr int kKnobs = 48;
  static constexpr int kBudget = 48;
  static constexpr double kPollMs = 300.0;
  static constexpr int kKinds = 4;
  static constexpr int kN[kKinds] = {3, 3, 6, 8};
  using GraphFactory = std::function<iplug::igraphics::IControl*(int kind, int index)>;
  using Clock = std::chrono::steady_clock;

  explicit VXSimpleOverlay(const iplug::igraphics::IRECT& pageArea);
  void OnResize() override;
  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void Hide(bool hide) override;
  bool IsDirty() override;

  // Lays the cards out for the groups (also used by tests and benches).
  void relayout_(const std::vector<vxsimple::Group>& groups);
  static std::string signatureOf(const std::vector<vxsimple::Group>& groups);
  // The patch analysed as the poll does it.
  std::vector<vxsimple::Group> analyzeNow() const;

  VXSimpleStrip* strip = nullptr;
  std::vector<VXPanel*> cards;
  std::vector<VXGLKnob3DShader*> knobs;
  std::array<VXXYPad*, 2> pads{};
  GraphFactory graphFactory;
  std::array<std::vector<iplug::igraphics::IControl*>, kKinds> graphs;
  std::string signature;
  Clock::time_point lastAnalysis{};
  // Time source of the poll; tests may set their own.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  int analyses = 0;
  iplug::igraphics::IRECT homeRect;
  iplug::igraphics::IRECT savedPitchRect, savedModRect, savedKeysRect, savedFooterRect;
  int keyLow = 48;
  // The full view's keyboard span, given back when the Simple view closes.
  std::pair<int, int> savedKeySpan{36, 96};
  bool layoutSaved = false;

private:
  void guardTabs_();
  void hideAll_();
  std::vector<std::pair<int, int>> graphsFor_(const vxsimple::Group& g) const;
  static iplug::igraphics::IColor sectionColor_(const std::string& title);
};
