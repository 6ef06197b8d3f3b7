#pragma once
// The shape editor of one global LFO: it shows the LFO's shape with the
// played part and a playhead, and edits a drawn shape by nodes, curve
// handles and free painting, with zoom, pan, grid snap, whole-shape tools,
// a step sequencer for the Step shape, an SVG shape browser and the LFO's
// wavetable window. The drawn cycle goes to the instrument as a 512-sample
// custom wave, then as its node list.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mod/StepSeq.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/mod/LfoShapeModel.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/widgets/VXChangeGate.h"

class VXLFODisplay : public iplug::igraphics::IControl, public vxmodedit::ShapeKeeper {
public:
  using IRECT = iplug::igraphics::IRECT;
  using IColor = iplug::igraphics::IColor;
  using IMouseMod = iplug::igraphics::IMouseMod;
  using IGraphics = iplug::igraphics::IGraphics;
  using Node = vxlfo::Node;

  static constexpr int kWave = vxlfo::kWaveLength;
  static constexpr int kCurvePoints = 256;
  static constexpr int kMaxNodes = vxlfo::kMaxNodes;
  static constexpr int kFirstSlot = 3;
  static constexpr int kLastSlot = 10;
  enum MenuKind : int { kShapeMenu = 0, kToolsMenu = 1, kStepMenu = 2, kNodeMenu = 3 };

  // The label is kept by pointer and must outlive the control; the two
  // colours draw the step editor. Slot is the LFO index + 3.
  VXLFODisplay(const IRECT& bounds, int shapeParam, const IColor& accent, const IColor& second, const char* label,
               int slot, int rateParam, int depthParam);
  ~VXLFODisplay() override;

  void OnAttached() override;
  void keepShapeCurrent() override;

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(IGraphics& g) override;
  bool IsHit(float x, float y) const override;
  bool IsDirty() override;

  // ---- the node model ----
  // Pins the ends to phase 0 and 1 and bakes the nodes into the wave.
  void rebuildWaveFromNodes();
  // Replaces the nodes by those the wave yields.
  void syncNodesFromWave();
  // Hands the wave, then the nodes, to the instrument.
  void notifyWaveChanged();
  void notifyNodesChanged_();
  // The instrument's reload after a preset load or an undo: the stored wave
  // and node list (nodes derived from the wave when fewer than 2 are given).
  // Nothing is handed back.
  void SetCustomWaveWithNodes(const float* samples, int count, const Node* nodes, int nodeCount);
  float lfoValue(float phase, int shape) const;
  float plotY(float value) const;
  float plotZeroY() const;
  // The shape-table slot of the envelope or LFO modulating this LFO, or -1.
  int incomingShape_(std::uint8_t& source) const;
  void drawIncoming_(iplug::igraphics::IGraphics& g, float mid, float h, float d);
  double incomingSig_ = 0.0;
  float screenToNodeY(float y) const;
  bool plotUni() const;
  static int polarityParam(int shapeParam);
  void publishShapeIfChanged_();
  // Takes the instrument's stored wave, nodes and steps after a restore (and
  // when the editor first polls); false while the stored wave is still pending.
  bool reloadFromInstrument_();
  // Takes the instrument's shape after a restore (once per restore); true when it did.
  bool takeRestoredShape_();
  // A step record from the instrument; in Step shape it becomes the wave
  // and its nodes. Nothing is handed back.
  void takeStepRecord(const vxnode::StepSeq& seq);

  // ---- editing ----
  int hitNode(float x, float y) const;
  int hitCurveHandle(float x, float y) const;
  void paintAt(float x, float y);
  void sendShape(int shape);
  // The shape parameter's value (-1 when it cannot be read).
  int currentShape() const;
  // The script runner's line: the shape, the step count, the header's step
  // controls and the plot area.
  std::string DevReport() const;
  // The step-count controls show while the shape browser is closed.
  bool stepCountUiOn_() const { return !browserOpen; }

  // ---- tools ----
  void togglePolarity();
  void doSmooth();
  void doNormalize();
  void doInvert();
  void repeatAsPattern();
  void quantizeToSteps();
  void randomizeShape();
  void pasteShape();

  // ---- step mode ----
  void stepMouseDown(float x, float y, const IMouseMod& mod);
  void stepCountMouseDown_(float x, float y, const IMouseMod& mod);
  void pushStep();
  // Bakes the step record into the wave the way the engine's step wave is made.
  void bakeSteps_();
  int stepAt_(float x) const;
  bool inStepCountBox_(float x, float y) const;

  // ---- shape browser ----
  void scanFolder(const std::string& folder);
  void pickFolder();
  int browseCellAt(float x, float y) const;
  void openBrowser();
  // The display name of a shape file: "Corvalith_03_Soft_Saw.svg" shows as
  // "Soft Saw" (the envelope browser keeps the product prefix).
  static std::string shapeDisplayName(const std::string& path, bool dropProductPrefix = true);

  // ---- wavetable window ----
  int wtWinHit_(float x, float y) const;
  int wtWinFrames_() const;

  // The plot rectangle of the mouse mapping and the value band.
  float plotL() const { return mRECT.L + 4.0f; }
  float plotR() const { return mRECT.R - 4.0f; }
  float bandTop() const { return mRECT.T + headerH + 6.0f; }
  float bandBottom() const { return mRECT.B - 10.0f; }
  float viewEnd() const { return viewStart + 1.0f / zoom; }
  float phaseAtX(float x) const;
  float nodeScreenX(const Node& n) const;
  float nodeScreenY(const Node& n) const;
  // The display curve's y at a screen x of the mouse mapping.
  float curveYAtMouseX(float x) const;
  std::uint32_t editHash_() const { return vxlfo::editHash(customWave.data(), steps); }
  // The depth the curve is drawn with (0..1, live modulation included).
  float depthForDrawing_() const;

  // Model.
  std::array<float, kWave> customWave{};
  std::vector<Node> nodes;
  bool nodesValid = false;
  int slot;
  int shapeParam, rateParam, depthParam;
  vxnode::StepSeq steps;
  std::array<float, kWave> savedCustomWave{}, stepBakeAtEntry{};
  bool savedWaveValid = false;
  int lastShape = -2;
  int curveStamp = -2;
  double previewSig = 0.0;
  std::function<void(int slot, const float* samples, int count)> onWaveChanged;
  std::function<void(int slot, const Node* nodes, int count)> onNodesChanged;
  std::function<void(int lfo, const vxnode::StepSeq& steps)> onStepsChanged;

  // Look and page bindings.
  const char* label;
  IColor accent, second;
  int* tabSelection = nullptr;
  int tabIndex = 0;
  float headerH = 16.0f;
  float hitExclude[4] = {0, 0, 0, 0};

  // Interaction.
  float zoom = 1.0f, viewStart = 0.0f;
  int gridSteps = 0;
  bool paintMode = false;
  int dragNode = -1, curveSeg = -1;
  float curveDragY = 0.0f, curveDragStart = 0.0f;
  int contextNode = -1;
  int menuKind = kShapeMenu;
  bool armed = false;
  float mouseX = 0.0f, mouseY = 0.0f;
  bool mouseInside = false;
  std::uint32_t hashAtDown = 0;
  bool undoPending = false;
  bool panning = false;
  float panStartX = 0.0f, panStartView = 0.0f;
  bool gridSliderOpen = false, gridSliderDrag = false;
  vxgesture::Set gestures;
  iplug::igraphics::IPopupMenu menu;

  // Step mode.
  int dragStep = -1, menuStep = 0;
  bool countDrag = false;
  float countDragY = 0.0f;
  int countDragStart = 16;
  std::uint32_t stepRand = 0x9E3779B9u;

  // Shape browser.
  static inline std::string sLfoShapeFolder;
  bool browserOpen = false;
  std::vector<std::string> browserPaths, browserNames;
  std::vector<std::array<float, kWave>> browserThumbs;
  int browserHover = -1;
  float browserScroll = 0.0f;

  // Wavetable window.
  int wtDrag = 0;

  // Shape clipboard shared by every LFO editor of the process.
  static inline std::array<float, kWave> sClipboard{};
  static inline bool sClipboardHas = false;

  std::uint32_t seenRestore = 0xFFFFFFFFu;

  // Drawing caches.
  std::array<float, kCurvePoints + 1> dispCurve{};
  float bakedZoom = -1.0f, bakedView = -1.0f, bakedSmooth = -1.0f, bakedRate = -1.0f;
  int bakedUni = -1;
  double wtSig = -1.0, incomingSig = -1e9;
  float shownDepth = -1.0f;
  int shownUnipolar = -1;
  float shownDepthMod = 0.0f, shownPhaseOffset = 0.0f, shownRate = 0.0f, shownSmooth = 0.0f;

private:
  // Plot geometry of the drawing (the curve spans CL..CR).
  float curveL() const { return mRECT.L + 10.0f; }
  float curveR() const { return mRECT.R - 10.0f; }
  bool inPlot_(float x, float y) const;
  bool gridSliderArea_(float x, float y) const;
  void gridValueFrom_(float x);
  void endGestures_();
  void convertToCustom_(int shape);
  void insertNode_(float x, float y);
  void dragNodeTo_(float x, float y);
  void depthDrag_(float dY);
  void wtWinSet_(int handle, float value);
  void toolFinish_();
  void guardedTool_(void (VXLFODisplay::*tool)());
  void takeWaveAsCustom_();
  void openToolsMenu_(float x, float y, int shape);
  void openStepMenu_(float x, float y);
  void stepMenuChoice_(const std::string& text);
  void shapeSwitchBookkeeping_(int shape);
  void rebakeCurveIfStale_(int shape);
  bool browserMouseDown_(float x, float y, const IMouseMod& mod);
  void trackBrowserHover_(float x, float y);
  void drawStepEditor(IGraphics& g, float alpha);
  void drawStepCount_(IGraphics& g, float alpha);
  void drawBrowser(IGraphics& g);
  void drawWtWin_(IGraphics& g);
  void drawBackdrop_(IGraphics& g);
  void drawCurve_(IGraphics& g, bool playhead, float px, bool routed, float dim);
  void drawNodes_(IGraphics& g);
  void drawGridSlider_(IGraphics& g);
  void drawIncoming_(IGraphics& g, float d);
  // The incoming modulation shape (table slot, -1 none) and its source.
  int incomingShape_(int& source) const;
  void pushUndo_();
  class Corvalith* plug_() const;
  mutable vxmodedit::PlugCache plugCache_;
  VXChangeGate changeGate_;
  // Kept pictures: the backdrop, and the curve while no playhead splits it.
  iplug::igraphics::ICachedImage mBackdrop, mCurve;
  // The whole curve as played and as yet to play: a moving playhead shows
  // each on its own side, so neither is drawn again while the curve stands.
  iplug::igraphics::ICachedImage mPlayed, mToPlay;
};
