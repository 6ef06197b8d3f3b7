#pragma once
// The modulation views the VOICE page places. The envelope editor and LFO
// display are in their least form until the modulation editors replace them:
// the envelope editor draws the envelope its parameters give, the LFO display
// the selected shape.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mod/StepSeq.h"
#include "framework/graphics/IControl.h"

namespace vxnode {
struct StepSeq;
}

class VXEnvEditor : public iplug::igraphics::IControl {
public:
  // Parameter indices of delay, attack, hold, decay, sustain, release, the
  // three curve powers and the mode (-1 where there is none).
  struct Params {
    int delay = -1, attack = -1, hold = -1, decay = -1, sustain = -1, release = -1;
    int atkPow = -1, decPow = -1, relPow = -1, mode = -1;
  };
  VXEnvEditor(const iplug::igraphics::IRECT& r, const Params& params);
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Opens the envelope shape browser (not built yet: it only counts the request).
  void openShapeBrowser() { ++shapeBrowserRequests; }

  Params params;
  int syncParam = -1, loopParam = -1, loopAmtParam = -1;
  int shapeBrowserRequests = 0;
};

class VXLFODisplay : public iplug::igraphics::IControl {
public:
  VXLFODisplay(const iplug::igraphics::IRECT& r, int shapeParam, const iplug::igraphics::IColor& line,
               const iplug::igraphics::IColor& fill, const char* name, int slot, int rateParam, int depthParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float x, float y) const override;
  void scanFolder(const std::string& folder);
  // The shape's value at phase t in 0..1 (-1..1) for a shape index.
  static float ShapeAt(int shape, float t);

  static inline std::string sLfoShapeFolder;
  int shapeParam, slot, rateParam, depthParam;
  std::string name;
  iplug::igraphics::IColor line, fill;
  int* selectedTab = nullptr;
  int tabIndex = 0;
  std::function<void(int slot, const float* samples, int count)> onCustomWave;
  std::function<void(int slot, const vxlfo::Node* nodes, int count)> onNodes;
  std::function<void(int lfo, const vxnode::StepSeq& seq)> onStepSeq;
  float buttonRowH = 0.0f;
  float keepOut[4] = {0, 0, 0, 0};
  bool browserOpen = false;
  int browserHighlight = -1;
  float browserScroll = 0.0f;
  std::vector<std::string> browserFiles;
};

// The routing rail, random panels, live-value strips and source handles the
// VOICE page also places.
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/RandPanel.h"
#include "ui/mod/RoutingRail.h"
