#pragma once
// The output meters of the FX page: the MASTER card's meter (peak bars with
// RMS lines and holds, a dB scale, the peak readout or CLIP, the limiter's
// gain reduction and the stereo correlation) and the horizontal left/right
// peak meter with its over-0-dB cap. Both take the audio thread's meter
// cells through a feed on every draw, on the scale and with the ballistics
// of the other level meters.
#include <cstdint>
#include <functional>

#include "app/MeterFrame.h"
#include "framework/graphics/IControl.h"
#include "ui/widgets/VXMeters.h"

class VXMasterMeter : public iplug::igraphics::IControl {
public:
  using Feed = std::function<VXMeterFrame()>;
  VXMasterMeter(const iplug::igraphics::IRECT& r, Feed feed);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // The ballistics of one draw at time nowNs from one reading.
  void advance(const VXMeterFrame& f, std::int64_t nowNs);

  Feed feed;
  // Bars and holds; its clip flag is the CLIP latch.
  vxmeter::Ballistics meter;
  float rmsDb[2] = {vxmeter::kFloorDb, vxmeter::kFloorDb};
  float peakReadoutDb = vxmeter::kFloorDb;
  float grShownDb = 0.0f;
  float corrShown = 0.0f;
  std::function<std::int64_t()> nowNs;

private:
  void drawBar_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float bar, float rms, float hold);
};

class VXHPeakMeter : public iplug::igraphics::IControl {
public:
  using Feed = std::function<void(float& left, float& right)>;
  VXHPeakMeter(const iplug::igraphics::IRECT& r, Feed feed);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  Feed feed;
  // Bars and holds; its clip flag lights the cap.
  vxmeter::Ballistics meter;
  std::function<std::int64_t()> nowNs;

private:
  void drawBar_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float bar, float hold);
};
