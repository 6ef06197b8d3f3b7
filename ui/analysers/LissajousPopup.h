#pragma once
// A small movable window over the editor: the output as a mid/side figure and
// a read-out strip of pitch, correlation, named ratio, binaural beat, A4
// reference and drone tones. Hidden at first; the header vectoroscope toggles it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "ui/analysers/LissaAnalysis.h"

struct VXLissaState {
  float gain = 0.05f;
  float corrSmooth = 0.0f;
  iplug::igraphics::IColor traceColour{255, 220, 220, 220};
  vxlis::Analyser analyser;
  vxlis::Stabilizer stabilizer;
  vxlis::Reading reading;
  std::vector<float> blockL, blockR;
  std::int64_t lastAnalysedPos = -1;
  double lastAnalyseTime = 0.0;
  double lastDrawTime = 0.0;
  std::int32_t chakraRun[vxchakra::kTones] = {};
  std::uint8_t chakraLit[vxchakra::kTones] = {};
  bool needsRedraw = false;
  std::vector<float> feed;
  double feedRate = 0.0;
  std::int64_t feedPos = 0;
  std::uint8_t feedChakra[vxchakra::kTones] = {};

  // read-out
  std::string pitchText = "\u2014 Hz";
  std::string corrText = "corr +0.00";
  std::string ratioText = "\u2014";
  std::string binauralText = "Binaural off";
  std::string tuningText = "A = 440 Hz";
  std::string chakraText;
  iplug::igraphics::IColor ratioColour{255, 130, 140, 155};
  iplug::igraphics::IColor chakraColour{255, 230, 220, 255};
  std::int32_t shownKind = -1, shownClass = -1, shownArmed = 0;
  bool toneShown = false, ratioShown = false, allLitShown = false, binauralOn = false, a432 = false;
  float shownBinaural = -1.0f;
  double shownA4 = 0.0;
  double lastTextTime = 0.0;
  float flashTone = 0.0f, flashRatio = 0.0f, flashChakra = 0.0f;
  std::int32_t lastNote = -1, lastCents = 0;
};

class VXLissajousPopup : public iplug::igraphics::IControl {
public:
  static constexpr float kHeader = 18.0f;
  static constexpr int kTrace = 1024;
  static constexpr int kPollMs = 33;
  static constexpr int kParamBinaural = 9;
  static constexpr int kParamMasterTune = 34;
  static constexpr std::size_t kMinFeedFloats = 40000;

  explicit VXLissajousPopup(const iplug::igraphics::IRECT& bounds);
  ~VXLissajousPopup() override;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // Opens or closes the pop-up; an open one keeps itself over every control,
  // the page controls a relayout attaches after it included.
  void Toggle();
  // A test feed: "path,rate[,tone,...]" of raw native floats, interleaved.
  void loadFeed_(const char* spec);
  void refreshText_(double now, bool force, bool idle);
  void drawInfoStrip(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& bounds, float dt);

  VXLissaState& State() { return *state; }
  // The monotonic clock in seconds; tests replace it.
  std::function<double()> now;
  // Whether the engine is live; tests replace it (null: vxUiActive).
  std::function<bool()> engineLive;

  std::unique_ptr<VXLissaState> state;
  bool dragging = false;
  float grabOffset[2] = {0.0f, 0.0f};

private:
  bool feedOn_() const;
  float sampL_(std::int64_t i) const;
  float sampR_(std::int64_t i) const;
  double binauralHz_() const;
  double a4Hz_() const;
  bool chakraArmed_(int j) const;
  bool Live_() const;
  void analyse_(std::int64_t writePos, double sampleRate, double nowS);
  void drawLabels(iplug::igraphics::IGraphics& g, float cx, float cy, float radius);
  std::string NoteText_(double hz, double a4);
};
