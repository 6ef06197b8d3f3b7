#pragma once
// The editor of one of the six envelopes. In its ADSR view it draws the
// envelope over a logarithmic time axis with its loop cycle, live playhead
// and the shape of whatever modulates it, and edits it by dragging three
// nodes and bending three segments; in multi-point mode it edits a free
// breakpoint curve of up to 48 points with a sustain point and a loop
// region, and loads such curves from SVG drawings. Either way it keeps a
// 128-point picture of the envelope in the engine's shape table.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ModShapeTable.h"
#include "engine/mod/MpEnvStore.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/widgets/VXChangeGate.h"

namespace iplug {
class IParam;
}

namespace vxenvdisp {

// The display input: times in ms, sustain 0..1, curves -1..1.
struct In {
  float delay = 0, attack = 0, hold = 0, decay = 0, release = 0;
  float sustain = 0;
  float attackCurve = 0, decayCurve = 0, releaseCurve = 0;
  bool loopOn = false;
  float loopAmount = 1.0f;
};

// Positions along the unzoomed graph width (0..1 for a fully stretched envelope).
struct Layout {
  float wDelay = 0, wAttack = 0, wHold = 0, wDecay = 0, wRelease = 0;
  float attackStart = 0, attackEnd = 0, holdEnd = 0, decayEnd = 0, releaseStart = 0, releaseEnd = 0;
  bool loopOn = false;
  float loopTop = 1.0f, loopAttackFrom = 0, loopAttackTo = 1.0f, loopDecayFrom = 0;
  float loopDelayEnd = 0, loopAttackEnd = 0, loopHoldEnd = 0, loopEnd = 0;
};

// Share of the unzoomed width a time takes: five 30 s stages and the
// sustain plateau fill the graph.
float widthOf(float ms);
// Curve shapes of a fraction p of a segment.
float rise(float p, float c);
float fall(float p, float c);
Layout layout(const In& in);
float levelAt(const In& in, const Layout& l, float u);

} // namespace vxenvdisp

class VXEnvEditor : public iplug::igraphics::IControl, public vxmodedit::ShapeKeeper {
public:
  using IRECT = iplug::igraphics::IRECT;
  using IMouseMod = iplug::igraphics::IMouseMod;
  using IGraphics = iplug::igraphics::IGraphics;

  enum ESegment : int { kAttackSeg = 0, kDecaySeg = 1, kReleaseSeg = 2 };
  static constexpr int kMaxMpPoints = vxnode::MpEnvStore::kMaxPoints;
  static constexpr int kTrail = 32;

  // Parameter indices of the stages, the three curves and the mode (-1 = absent).
  struct Params {
    int delay = -1, attack = -1, hold = -1, decay = -1, sustain = -1, release = -1;
    int atkPow = -1, decPow = -1, relPow = -1, mode = -1;
  };
  // The live cells, modulation offsets and multi-point store of the envelope
  // are found from the attack parameter once the control is attached.
  VXEnvEditor(const IRECT& r, const Params& params);
  ~VXEnvEditor() override;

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
  bool IsDirty() override;

  // Envelope 0..5 from the attack parameter, -1 for none.
  static int envelopeOf(int attackParam);
  // The shape-table slot of the envelope or LFO modulating this envelope's stages, or -1.
  int incomingShape_(std::uint8_t& source) const;
  void drawIncoming_(iplug::igraphics::IGraphics& g, float startX, float endX, float B, float H);
  // ---- values ----
  const iplug::IParam* dspParam(int stage) const;
  float dspNorm(int stage) const;
  float paramShape(int curveParam) const;
  float envSyncMul_() const;
  float timeScale_() const;
  float timeMul_() const { return envSyncMul_() * timeScale_(); }
  float loopAmtEff_() const;
  float modAbsFromMod(int stage, const float* cell) const;
  // attack, decay, release (ms or -1), sustain offset, delay, hold (ms or -1)
  std::array<float, 6> envModSet() const;
  vxenvdisp::In dispIn_(float delay, float attack, float hold, float decay, float release, float sustain) const;
  vxenvdisp::In dispInMod_() const;
  // ---- geometry ----
  IRECT graph() const { return IRECT(mRECT.L + 10.0f, mRECT.T + 16.0f, mRECT.R - 10.0f, mRECT.B - 10.0f); }
  // The seven corners: start, end of delay, attack node, end of hold, decay
  // node, release start, release node.
  struct Corners {
    float x[7], y[7];
    float sustain;
    vxenvdisp::In in;
    vxenvdisp::Layout lay;
  };
  Corners CalcPoints(const IRECT& r, const std::array<float, 6>& mods) const;
  int HitTest(float x, float y) const;
  int SegmentHitTest(float x) const;
  float stageTimeMs_(int stage) const;

  // ---- senders ----
  void sendAndSync_(int param, double normalized);
  void sendSegPow(int segment, double normalized);
  void sendStage_(int stage, double normalized);
  double timeToNorm_(float ms, int stage) const;
  void sendDefault_(int param);
  int curveParam_(int segment) const;

  // ---- multi-point mode ----
  struct MpPoint {
    float time = 0, level = 0, curve = 0;
    std::uint8_t tag = 0;
  };
  bool mpMode() const;
  void mpSyncFromAtomics();
  void mpPublishToAtomics();
  void mpPublishRegion_();
  int mpHitPoint(float x, float y) const;
  int mpHitCurveHandle(float x, float y) const;
  void mpScreenToWorld(float x, float y, float& time, float& level) const;
  float mpX(float t) const;
  float mpY(float v) const;
  void mpMouseDown(float x, float y, const IMouseMod& mod);
  void mpMouseDrag(float x, float y);
  void mpDeletePoint_(int h);
  void mpSmoothLevels();
  void mpNormalizeLevels();
  void mpAddAdsrStage();
  void mpMenuChoice_(const std::string& text);
  void bakeShapeMp_(float* out);

  // ---- shape browser and publication ----
  void openShapeBrowser();
  void pickShapeFolder();
  void scanShapeFolder(const std::string& folder);
  void applyShapeToMp(const std::vector<float>& curve);
  bool shapeBrowserMouseDown(float x, float y);
  int browserCellAt_(float x, float y) const;
  void publishShapeIfChanged_();

  Params params;
  int syncParam = -1, loopParam = -1, loopAmtParam = -1;
  // The engine's live envelope records; null without an engine.
  const vxnode::EnvUiCells* liveCells = nullptr;
  // This envelope's record from the newest whole publication (the last good
  // one while the audio thread is mid-write).
  vxnode::EnvRecord liveRecord() const;
  mutable vxnode::EnvUiCells::Records liveSeen_{};
  // The publication liveSeen_ holds (liveKnown_ false: none yet).
  mutable std::uint32_t liveVersion_ = 0;
  mutable bool liveKnown_ = false;
  // Modulation offsets of delay, attack, hold, decay, sustain, release and loop amount.
  const float* modCell[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const float* loopAmtModCell = nullptr;

  // View and drag state.
  float viewZoom = 1.0f, viewPan = 0.0f;
  int dragNode = -1, hoverNode = -1, dragSegment = -1;
  float segDragY = 0.0f, segDragStart = 0.5f;
  float dragDownX = 0.0f, dragNodeX = 0.0f;
  bool dragStarted = false;
  bool panning = false;
  float panAnchorX = 0.0f, panAtPress = 0.0f;
  float frozenTimeScale = 1.0f;
  int menuSegment = -1;
  bool inLoopCycle = false;
  int lastStage = -1;
  std::array<float, kTrail> trailX{}, trailY{};
  int trailAt = 0, trailCount = 0;
  double lastParamSig = -1e9, lastModSig = -1e9;
  int lastScaleStep = 0;
  std::int64_t lastBucket = -1;
  int lastMpCount = -1, lastMpSustain = -1;
  double lastShapeSig = -1e30;
  // The ADSR fingerprint's inputs as last read: while none moves, the
  // fingerprint cannot either, and its shaped values are not worked out.
  using ShapeInputs = std::array<double, 25>;
  ShapeInputs shapeInputs_() const;
  ShapeInputs lastShapeInputs_{};
  bool shapeInputsKnown_ = false;
  // What the polls read of parameter values alone, read again only after some
  // value changed (most of the twelve editors are hidden, yet each polls).
  struct ParamReads {
    // delay, attack, hold, decay, sustain, release, the three curves, sync, loop, loop amount
    std::array<double, 12> values{};
    // the three curves step-rounded and normalised, and their modulation destinations
    std::array<double, 3> curveNorm{};
    std::array<int, 3> curveDest{};
    std::array<bool, 3> curveKnown{};
    // the weighted stage values and loop settings of the change test
    double stageSig = 0.0;
  };
  void readParams_() const;
  // A curve parameter's normalised value bent by its modulation offset, as -1..1.
  float curveShapeOf_(double normalized, int dest) const;
  mutable iplug::igraphics::IParamWatch paramWatch_;
  VXChangeGate changeGate_;
  mutable ParamReads paramReads_;
  vxgesture::Set gestures;
  iplug::igraphics::IPopupMenu menu;

  // Multi-point state.
  std::vector<MpPoint> mpPoints;
  int mpSustain = 2, mpLoopStart = 0, mpLoopEnd = 1;
  bool mpLoopOn = false;
  float mpViewSpan = 0.8f;
  int mpDragPoint = -1, mpDragCurve = -1;
  float mpCurveDragY = 0.0f, mpCurveDragStart = 0.0f;
  int mpLoopDrag = 0;
  bool mpEdited = false;
  int mpMenuPoint = -1;
  bool mpMenuOpen = false;

  // Shape browser.
  static inline std::string sEnvShapeFolder;
  bool browserOpen = false;
  int browserHover = -1;
  float browserScroll = 0.0f;
  std::vector<std::string> shapeNames;
  std::vector<std::vector<float>> shapeCurves;

private:
  void drawAdsr_(IGraphics& g);
  void drawMultiPoint(IGraphics& g);
  void drawShapeBrowser(IGraphics& g);
  // The last press went to the open browser: the double-click that follows
  // it belongs to the browser too, even when that press closed it.
  bool browserTookPress_ = false;
  void drawTrailAndDot_(IGraphics& g, float x, float y);
  class Corvalith* plug_() const;
  mutable vxmodedit::PlugCache plugCache_;
  const vxnode::MpEnvStore* store_() const;
  int env_ = -1;
  // The curve and loop region, kept as a picture while no playhead splits them.
  iplug::igraphics::ICachedImage mCurve;
};
