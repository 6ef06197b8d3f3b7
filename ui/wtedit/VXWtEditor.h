#pragma once
// The wavetable editor overlay: a view on the instrument's editor model. It
// draws the header, the perspective, top, front and left views, the frame
// ribbon, the tool column with its five pages, the layer panel and the
// footer, and turns presses, drags and the wheel into the model's
// operations. Every finished edit is committed by the model, so it is heard
// at once on the oscillator.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IBitmap.h"
#include "framework/graphics/IControl.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"
#include "wavetable/editor/EditorModel.h"

class Corvalith;

class VXWtEditor : public iplug::igraphics::IControl {
public:
  using IRECT = iplug::igraphics::IRECT;
  using IGraphics = iplug::igraphics::IGraphics;
  using IMouseMod = iplug::igraphics::IMouseMod;
  static constexpr int kTag = 126;
  static constexpr int kRibbonCells = 13;
  static constexpr int kPersLines = 36;
  static constexpr int kPersPoints = 33;

  VXWtEditor(const IRECT& bounds, Corvalith& plug);
  ~VXWtEditor() override;

  vxwted::EditorModel& model();
  const vxwted::EditorModel& model() const;
  void Show(int osc);
  void HideEditor();
  bool isOpen() const;
  // The oscillator wave display's pencil sends its oscillator here.
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnGUIIdle() override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  void OnDrop(const char* path) override;
  void OnDropMultiple(const std::vector<const char*>& paths) override;

  // Renaming a layer in place on the LAYERS page: while it runs the editor
  // takes the typed keys (Backspace, Escape, Return, at most 28 bytes).
  void startRename(int layer);
  void endRename(bool commit);
  const std::string& renameText() const { return renameText_; }
  // The layer actions at the pointer (a right press on a layer row).
  void openLayerMenu(float x, float y);
  static bool isImagePath(const std::string& path);
  static bool isWavetablePath(const std::string& path);
  bool IsDirty() override;
  bool IsOpaque() const override;

  // ---- layout (from the control's rectangle; drawing and hit tests share them)
  IRECT vpRect(int view) const; // 0 PERS, 1 TOP, 2 front, 3 LEFT
  IRECT frontPlot() const;
  IRECT specArea() const;
  IRECT oscChipRect(int k) const;
  IRECT seamChipRect() const;
  IRECT alignChipRect() const;
  IRECT loadOscRect() const;
  IRECT loadWtRect() const;
  IRECT saveWtRect() const;
  IRECT undoRect() const;
  IRECT redoRect() const;
  IRECT closeRect() const;
  IRECT resetRect() const; // "Reset Layer Table" under the footer chips
  IRECT toolPanel() const;
  IRECT pageTabRect(int i) const;
  IRECT colCell(int columns, int cell, float top, float bottom) const;
  IRECT utilBtnRect(int i) const;
  IRECT copyBtnRect() const;
  IRECT pasteBtnRect() const;
  IRECT smoothFrmBtnRect() const;
  IRECT tblOpRect(int i) const;
  IRECT rangeDdRect() const;
  IRECT rangeSliderRect() const;
  IRECT modeChipRect(int i) const;
  IRECT brushSliderRect(int i) const; // 0 Brush Radius, 1 Brush Strength
  IRECT waveDdRect() const;
  IRECT multDdRect() const;
  IRECT waveAddRect() const;
  IRECT waveCombineRect() const;
  IRECT harmChipRect(int i) const;
  IRECT harmBarsRect() const;
  IRECT harmApplyRect() const;
  IRECT imgLoadRect() const;
  IRECT colorChipRect(int i) const;
  IRECT scanChipRect() const;
  IRECT imgSpecChipRect() const;
  IRECT imgPhaseChipRect(int i) const;
  IRECT imgApplyRect() const;
  IRECT genChipRect(int i) const;
  IRECT genElemChipRect(int i) const;
  IRECT meshSrcChipRect(int i) const;
  IRECT meshMorphChipRect() const;
  IRECT meshBDdRect() const;
  IRECT genParamRect(int i) const;
  IRECT genMapChipRect(int i) const;
  IRECT genApplyChipRect(int i) const;
  IRECT genButtonRect(int i) const; // 0 Generate, 1 Random, 2 Clear, 3 + Harmonics
  IRECT layRowRect(int row) const;
  IRECT layVisRect(int row) const;
  IRECT layLockRect(int row) const;
  IRECT layToolRect(int i) const;
  IRECT laySliderRect(int i) const;
  IRECT layBlendRect() const;
  IRECT layMaskBtnRect(int i) const;
  IRECT layBtnRect(int i) const;
  IRECT peakChipRect(int i) const;
  IRECT peakLayerChipRect() const;
  IRECT ribbonCellRect(int i) const;
  IRECT ribbonRect() const;
  IRECT ribbonArrowRect(int i) const; // 0 "<" (13 frames back), 1 ">" (13 forward)
  int ribbonStart() const;
  int layerOfRow(int row) const;
  // Whether a layer tool (0 Duplicate, 1 up, 2 down, 3 Merge Down, 4 Delete) can act now.
  bool layerToolEnabled(int tool) const;
  int rowOfLayerId(std::uint32_t id) const;

  static const char* wtZoneTip(int zone);
  // The layout report: where a script finds the layer panel, footer, tab and header controls.
  std::string layoutReport() const;
  // The status line as drawn ("" when none).
  std::string statusText() const;
  // Whether that line names the layer a running stroke edits (drawn centred, without the note's dot).
  bool statusNamesLayer() const;
  bool liveMismatch() const;

  // The perspective view's picking, through the same projection as its drawing.
  const std::vector<int>& persFrames() const { return mPersFrames; }
  // The projected points of those lines, kPersPoints a line: screen x, y and depth.
  const std::vector<float>& persX() const { return persX_; }
  const std::vector<float>& persY() const { return persY_; }
  const std::vector<float>& persDepth() const { return persDepth_; }
  bool pickCell(float x, float y, int& frame, int& sample) const;
  // The brush cursor's view (-1 none, 0 PERS, 1 TOP) and its radii as drawn; false when none is drawn.
  bool brushCursor(float& rx, float& ry) const;
  int brushHoverView() const { return brushHoverView_; }
  // The frame a frame-select press or drag picks in PERS (-1 before PERS was drawn), TOP and LEFT.
  int selectFrameFromPers(float x, float y) const;
  int selectFrameFromTop(float y) const;
  int selectFrameFromLeft(float x) const;
  // The orbit and zoom rules of the camera.
  void orbit(float dX, float dY);
  void frontWheel(float x, float d);

  // Camera and front view (public: the script runner and the tests read them).
  float camYaw = 0.62f, camPitch = 0.52f, camZoom = 1.0f;
  float frontZoom = 1.0f, frontPan = 0.0f;
  float toolsTop = 368.0f;
  int hoverZone = 0, hoverIndex = -1;
  // The SPECTRUM view's cursor: the harmonic under the pointer (-1 none, else
  // 1..1023) and the level at the pointer's height in dB.
  int specCursorHarm = -1;
  float specCursorDb = 0.0f;
  // The cursor's read-out line as drawn ("" without a cursor).
  std::string specReadout() const;
  // Where file prompts start (the preferences' "Wavetables" folder).
  std::string wavetablesDir() const;
  // Loads a file into the current oscillator as the Load button does; false and the reason in message.
  bool loadFile(const std::string& path, int conversion = -1);
  bool saveFile(const std::string& path);
  // 1 a wavetable file, 2 plain audio for the conversion menu, 0 neither.
  int loadKind(const std::string& path) const;
  static std::string loadFromOscQuestion(int osc, int layers);

private:
  void drawHeader_(IGraphics& g);
  void drawPers_(IGraphics& g, const IRECT& v);
  void drawTop_(IGraphics& g, const IRECT& v) const;
  void drawFront_(IGraphics& g, const IRECT& v) const;
  void drawLeft_(IGraphics& g, const IRECT& v) const;
  void drawRibbon_(IGraphics& g) const;
  void drawTools_(IGraphics& g);
  void drawPage_(IGraphics& g);
  void drawLayers_(IGraphics& g) const;
  void drawFooter_(IGraphics& g) const;
  void drawBrushCursor_(IGraphics& g) const;
  void drawOrbitGizmo_(IGraphics& g, const IRECT& v) const;
  void drawChip_(IGraphics& g, const IRECT& r, const char* label, bool lit, bool hovered, const iplug::igraphics::IColor& accent) const;
  // The plain action button: a fixed label size unless fitted, a lighter grey under the pointer.
  void drawButton_(IGraphics& g, const IRECT& r, const char* label, bool hovered, float textSize = 10, int hoverGrey = 62,
                   bool fitted = false) const;
  // "Load from OSC" and "Reset Layer Table": a bluer outline than the plain button.
  void drawHeaderBtn_(IGraphics& g, const IRECT& r, const char* label, bool hovered) const;
  void drawFileBtn_(IGraphics& g, const IRECT& r, const char* label, bool hovered) const;
  // The undo (redo false) or redo arrow of the header.
  void drawArrowBtn(IGraphics& g, const IRECT& r, bool redo, bool enabled, bool hovered) const;
  void drawSlider_(IGraphics& g, const IRECT& r, const char* label, float value) const;
  void drawSection_(IGraphics& g, float top, float bottom, const char* title, const iplug::igraphics::IColor& accent) const;
  void drawDropdown_(IGraphics& g, const IRECT& r, const char* text, bool hovered) const;
  void drawSpectrum_(IGraphics& g, const IRECT& v) const;
  // The WAVE node nearest to the pointer on the front plot (-1 without nodes) and its squared distance.
  int nearestNode_(float x, float y, float& d2) const;
  // A sample of the selected frame as the model holds it now (0 for an empty table).
  float frameValue_(int sample) const;
  void frontPress_(float x, float y, const IMouseMod& mod);
  int zoneAt_(float x, float y, int& index) const;
  void press_(int zone, int index, float x, float y, const IMouseMod& mod);
  float sampleOf_(const std::vector<float>& t, int f, int s) const;
  bool viewCell_(int view, float x, float y, int& frame, int& sample) const;
  void loadPrompt_();
  // A wavetable file is loaded; plain audio first asks for its conversion.
  void offerFile_(const std::string& path);
  void releaseKeys_();
  void savePrompt_();
  void loadImagePrompt_();
  void loadObjPrompt_();
  // A list under the box; the pick goes to the function and the editor redraws.
  void openDd_(const IRECT& anchor, std::vector<const char*> items, int selected, std::function<void(int)> pick);
  void openBlendDd_(const IRECT& anchor);
  void setRangeFromX_(int handle, float x); // 2 the start handle, 3 the end handle
  // The harmonic bar (0..31) under x, the edge bars beyond the area; and setting it from the pointer.
  int harmBarOf_(float x) const;
  void setHarmBarFromMouse_(float x, float y);
  void openMeshBMenu_();
  void openMeshSrcMenu_();
  bool layerSliderDrag_() const { return sliderDrag_ >= 10 && sliderDrag_ <= 14; }

  Corvalith& plug_;
  std::uint32_t renameLayerId_ = 0;
  std::string renameText_;
  bool keysHeld_ = false; // the key focus and text entry taken for a rename
  // Where the brush cursor is drawn: the view under the pointer (-1 none, 0 PERS, 1 TOP) and the point.
  int brushHoverView_ = -1;
  float brushHoverX_ = 0, brushHoverY_ = 0;
  bool overlayEntered_ = false;
  std::weak_ptr<int> modelAlive_;
  const IGraphics* overlayGraphics_ = nullptr;
  float overlayTop_ = 0.0f;
  VXGLWaveShape3DShader shape3D_;
  mutable iplug::igraphics::IBitmap topCells_; // the TOP view's cells
  std::vector<float> shown_; // the table the last pass drew
  std::vector<float> persSamples_;
  std::vector<int> mPersFrames;
  std::vector<float> persX_, persY_, persDepth_;
  IRECT persRect_;
  // Running drags.
  int dragView_ = -1;     // 0 PERS brush, 1 TOP brush
  bool orbitDrag_ = false, frameSelectDrag_ = false, frontPanDrag_ = false;
  int frameSelectView_ = 0; // the view a frame-select drag picks in: 0 PERS, 1 TOP, 3 LEFT
  int sliderDrag_ = -1;   // 0/1 brush sliders, 2/3 range start/end, 10..14 layer sliders, 20..25 generator parameters, 30 bars
  std::uint32_t drawnRev_ = 0;
  std::uint64_t drawnKey_ = 0;
};

// The editor window's undo and redo keys while the wavetable editor is open:
// one step of its own history (step < 0 undo, else redo), none while a job
// runs. False when the editor is closed (the instrument's undo then applies).
bool vxWtEditorUndoKey(iplug::igraphics::IGraphics& g, int step);

// Installs the editor over the editor area (design rectangle (0, 64)-(1590, 906)), hidden.
void vxAttachWtEditor(iplug::igraphics::IGraphics& g, Corvalith& plug);
