#pragma once
// The sample strip of the noise section: the loaded noise sample's waveform,
// loading by drop, click, double-click or menu, clearing, and two bars that
// set the played region. The instrument loads and publishes the sample; the
// strip only asks for loads and reads what was published.
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/widgets/VXWidgetBase.h"

class VXNoiseMiniSampler : public iplug::igraphics::IControl {
public:
  static constexpr int kParamNoiseType = 288;
  static constexpr int kParamStart = 1273;
  static constexpr int kParamEnd = 1274;
  // "Sample": the noise type that plays the loaded sample.
  static constexpr int kSampleNoiseType = 11;
  static constexpr double kMinRegion = 0.01;
  static constexpr int kNarrowColumns = 8;
  static constexpr int kNarrowWidth = 11;
  static constexpr int kMenuLoad = 1;
  static constexpr int kMenuClear = 2;

  explicit VXNoiseMiniSampler(const iplug::igraphics::IRECT& bounds);
  ~VXNoiseMiniSampler() override = default;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnDrop(const char* path) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // A file the strip would load when dropped: .wav, .mp3 or .flac after the last dot, in any case.
  static bool decodable_(const char* path);
  void promptLoad_();
  void openMenu_();
  // Rebuilds peaks and name when the published sample or the column count changed.
  void refreshPeaks_();

  const std::vector<float>& Peaks() const { return mPeaks; }
  const std::string& Name() const { return mName; }
  int GrabbedBar() const { return mGrabbed; }
  iplug::igraphics::IPopupMenu& Menu() { return mMenu; }
  // The column count for the current width.
  int Columns() const;
  // The region bars' x for a value 0..1.
  float BarX(double v) const;

private:
  iplug::igraphics::IRECT Inner_() const;
  // The engine's noise-sample generation (0 without an engine).
  int Generation_() const;
  bool Holds_(int paramIdx) const;
  double Value_(int paramIdx, double fallback) const;
  void Load_(const std::string& path);

  std::vector<float> mPeaks;
  int mSeenGeneration = -1;
  int mSignature = 0;
  vxgesture::Set mGestures;
  int mGrabbed = -1;
  std::string mName;
  iplug::igraphics::IPopupMenu mMenu{"Noise Sample"};
};
