#pragma once
// The triple-filter response pop-up: the three voice filters drawn as they
// sound (live modulation, key tracking, snapping) on one log-frequency, dB
// grid. Three forms: a floating window with a title bar, close button and
// legend; a compact inline panel (the VOICE page); and an embedded graph of
// one filter (the Simple view).
#include <array>
#include <cstdint>
#include <string>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "ui/mod/LiveShadow.h"
#include "ui/mod/LiveValues.h"
#include "ui/widgets/VXChangeGate.h"

class VXFilterPopup : public iplug::igraphics::IControl {
public:
  static constexpr int kMaxChildren = 36;
  static constexpr int kPoints = 257;
  // Message id of the sample rate (a double) sent by the instrument.
  static constexpr int kMsgSampleRate = 1;

  explicit VXFilterPopup(const iplug::igraphics::IRECT& r);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // A request to show is honoured only while open; children follow.
  void Hide(bool hide) override;
  bool IsDirty() override;

  // The whole graph in rect, and its parts.
  void drawFilterResponse(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect);
  void drawFilterCurve(iplug::igraphics::IGraphics& g, float x0, float top, float width, float height, float zeroY,
                       float cutoff, float resonance, int type, int model, int slope, float drive,
                       const iplug::igraphics::IColor& stroke, const iplug::igraphics::IColor& fill, int filterIndex);
  static void drawTypeIcon(iplug::igraphics::IGraphics& g, float x, float y, int type,
                           const iplug::igraphics::IColor& colour);

  // The live-shadow candidates of filter f; a new filter starts a fresh history.
  void SetLive(int filter, const vxlive::Cand* cands, int count);
  // The graph rectangle Draw last used (empty before the first draw).
  const iplug::igraphics::IRECT& graphRect() const { return graphRect_; }
  // The key frequency the graph shows (0: none), worked out per draw.
  float keyHz() const;
  // One filter as the graph draws it now: snapped, tracked and modulated.
  struct Effective {
    float cutoff = 1000.0f, resonance = 0.0f, drive = 0.0f;
    int type = 0, model = 0, slope = 0;
    bool shown = false;
  };
  Effective effective(int filter) const;
  // The key badge's text: note name, octave and frequency ("A4 440Hz").
  static std::string keyLabel(float hz);

  iplug::igraphics::IRECT closeRect, titleRect;
  bool open = false;
  bool closeHover = false;
  bool dragging = false;
  bool compact = false;
  bool embedded = false;
  // Embedded: 0-2 shows only that filter; -1 shows all three.
  int focus = -1;
  float widthFraction = 1.0f, spanLeft = 0.0f, spanRight = 0.0f;
  float graphHeight = 0.0f;
  const vxlive::Cand* candidates = nullptr;
  int candidateCount = 0;
  int liveFilter = -1;
  vxlive::Shadow shadow;
  // The last shown modulation of each candidate, so that the value row does not flicker.
  std::array<float, vxlive::kSmoothSlots> liveValues{};
  std::array<iplug::igraphics::IControl*, kMaxChildren> children{};
  int childCount = 0;
  float sampleRate = 44100.0f;
  std::uint64_t signature = 0;

private:
  void close_();
  void hideWithChildren_(bool hide);
  float rate_() const;
  double value_(int param, double fallback) const;
  float mod_(int dest) const;
  std::uint64_t signature_() const;
  // The parameter values' part of the signature, made again only after a value changed.
  mutable std::uint64_t paramSignature_ = 0;
  mutable const vxlive::Cand* signedCandidates_ = nullptr;
  mutable int signedCandidateCount_ = 0;
  mutable iplug::igraphics::IParamWatch paramWatch_;
  VXChangeGate changeGate_;
  iplug::igraphics::IRECT graphRect_;
  // The response's backdrop (grid and scale) and each filter's curve, kept
  // as pictures until what they show changes.
  iplug::igraphics::ICachedImage backdrop_;
  std::array<iplug::igraphics::ICachedImage, 3> curvePictures_;
};
