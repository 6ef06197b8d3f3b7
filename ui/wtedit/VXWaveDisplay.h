#pragma once
// The wave view of one oscillator: its current cycle at the (live) table
// position, its name, the shape arrows and library strip, the on switch, the
// usage badge, the live-modulation shadow, the sample region of sampled and
// granular sources, and the conversion chooser of a dropped audio file.
// Loads, conversions and editor hand-offs go through the page's callbacks.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/mod/LiveShadow.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/wtedit/OscUsage.h"
#include "ui/widgets/VXChangeGate.h"

namespace vxwavedisp {
struct LiveOsc;
}

class VXWaveDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kPoints = 256;     // points of the drawn trace
  static constexpr int kFeedPoints = 512; // points asked of the feed per cycle
  // The 3-D camera at rest; the mouse turns and tilts it from there.
  static constexpr float kYawRest = 0.6f;
  static constexpr float kPitchRest = 2.2415929f;
  struct Entry {
    int shape;
    const char* label;
  };

  VXWaveDisplay(const iplug::igraphics::IRECT& r, int waveParam, const iplug::igraphics::IColor& wave,
                const iplug::igraphics::IColor& fill, const iplug::igraphics::IColor& bg);
  ~VXWaveDisplay() override;

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnDrop(const char* path) override;
  void OnDropMultiple(const std::vector<const char*>& paths) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // Installs the wave feed and binds the table position as the second value.
  void SetWTSource(int positionParam, std::function<void(float pos, float* out, int n)> feed);
  // The twelve rows of the shape menu.
  static const std::vector<Entry>& GetEntries();
  // The built-in shapes 0..21 at a phase 0..1; 0 for any other shape.
  static float SampleWave(int shape, float phase);

  // The played region of the oscillator's sample (0..1 each).
  void readRegion_(float& start, float& end) const;
  bool probeMorphable_() const;
  bool isConvertibleAudioDrop_(const char* path) const;
  void stepShape_(int direction);
  // The table position shown: the live modulated one while the display belongs to the instrument.
  float shownPosition_() const;

  std::string labelCache;
  vxgesture::Set dragGestures;
  int markerDrag = 0;
  int cachedSource = 0;
  int cachedGrains = 0;
  bool grainsChanged = false;
  int cachedLiveHash = 0;
  vxlive::Shadow shadow;
  int cachedParamHash = 0;
  float zoom = 1.0f;
  float viewOffset = 0.0f;
  bool panning = false;
  iplug::igraphics::IColor waveColor, fillColor, bgColor;
  iplug::igraphics::IPopupMenu menu;
  int oscIndex = 0;
  std::function<void(int osc, const std::string& path)> onLoadFile;
  std::function<void(int osc, const std::vector<std::string>& paths)> onLoadFiles;
  std::function<void(int osc, const std::string& path, int mode)> onConvertFile;
  bool convertPending = false;
  std::string pendingPath;
  int hoverRow = 1;
  int wtPosParam = -1;
  std::function<void(float pos, float* out, int n)> wtSource;
  std::function<int()> frameCount;
  std::function<void(bool notMorphable)> onMorphState;
  bool morphable = false;
  bool view3D = false;
  std::function<void(int osc)> onOpenEditor;
  std::function<void(int osc)> onSelectOsc;
  std::function<void(int param, const iplug::igraphics::IRECT& anchor)> onOpenBrowser;
  bool rotating = false;
  float yaw = 0.0f, pitch = 0.0f;
  int view3DParam = -1;
  int onParam = -1;
  int cachedOn = -1;
  int cachedUsage = -1;
  float scale3D = 1.0f;
  // Why the last file given to the display did not load (empty when it did).
  std::string status;
  // The oscillator's refused loads counted when last looked (-1 not yet).
  int cachedRefused = -1;
  // The landscape of the 3-D view.
  VXGLWaveShape3DShader shape3D;
  // One live grain of the oscillator: where it reads (0..1 of the played
  // region), its envelope phase (0..1) and its spread (-1..1).
  struct Grain {
    float read = 0.0f, env = 0.0f, spread = 0.0f;
  };
  static constexpr int kMaxGrains = 128;
  // The oscillator's live grains as the engine publishes them: with out set,
  // up to max of them written to out and their number; with out null, a
  // count that changes whenever the grains do.
  std::function<int(int osc, Grain* out, int max)> grainFeed;

private:
  // The kept pictures under, of and over the live trace of the 2-D view.
  iplug::igraphics::ICachedImage underPicture_, overPicture_, tracePicture_;
  // The 3-D view's frames as the feed gave them, and as drawn (morphed and
  // shaped) with the settings that made them.
  std::vector<float> landscapeRaw_, landscape_;
  int landscapeMorph_ = -1, landscapeShape_ = -1;
  float landscapeMorphAmt_ = -1.0f, landscapeShapeAmt_ = -1.0f;

private:
  // Draws the body; true when it drew the badges, usage and switch as well.
  bool drawBody_(iplug::igraphics::IGraphics& g);
  void drawBadges2D_(iplug::igraphics::IGraphics& g);
  void drawGrains_(iplug::igraphics::IGraphics& g);
  bool grainsShown_() const;
  void draw3D_(iplug::igraphics::IGraphics& g, int shape, float position, bool morphed, const vxwavedisp::LiveOsc& live);
  void drawUsage_(iplug::igraphics::IGraphics& g);
  void drawOnOff_(iplug::igraphics::IGraphics& g);
  void drawNavArrows_(iplug::igraphics::IGraphics& g);
  void drawFrameBadge(iplug::igraphics::IGraphics& g, float position);
  void drawEditBadge(iplug::igraphics::IGraphics& g);
  void drawRangeBadge_(iplug::igraphics::IGraphics& g);
  void drawConvertOverlay_(iplug::igraphics::IGraphics& g);

  int clampedOsc_() const;
  bool read_(int paramIdx, double& out) const;
  double value_(int paramIdx, double fallback) const;
  void send_(int paramIdx, double plain);
  bool sampleSource_() const;
  bool regionMode_() const;
  int paramHash_() const;
  int liveHash_() const;
  // What the poll reads of parameter values alone, read again only after a
  // value changed or the display was pointed at other parameters.
  struct ParamReads {
    int osc = -1, wtPosParam = -1, onParam = -1;
    bool hasGrainFeed = false;
    int on = 0, sourceKey = 0, paramHash = 0;
    bool grainsShown = false;
    vxoscuse::ParamReads usage;
  };
  const ParamReads& paramReads_();
  ParamReads paramReads{};
  iplug::igraphics::IParamWatch paramWatch;
  vxmodedit::PlugCache plugCache;
  VXChangeGate changeGate_;
  void setPending_(bool pending);
};
