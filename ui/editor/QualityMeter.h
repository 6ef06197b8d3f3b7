#pragma once
// The header's quality meter: oversampling bars and label, sounding voices
// against the voice limit, the processing load and its share of the whole
// computer, and the drift line. A click opens the engine-quality menu.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class VXQualityMeter : public iplug::igraphics::IControl {
public:
  static constexpr int kAutoChoice = 4;
  static constexpr std::uint64_t kHashSeed = 0x14650fb0739d0383ull;
  static constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

  VXQualityMeter(const iplug::igraphics::IRECT& r, int osParam, int voicesParam, int driftParam, int interpParam,
                 const iplug::igraphics::IColor& accent);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // What the meter shows, read anew at every draw (set by the editor build).
  std::function<int()> soundingVoices;
  std::function<float()> loadPercent;
  std::function<int()> effectiveOversampling;
  int hardwareThreads = 1;

  // Derived figures, as drawn.
  int LitBars() const;
  std::string ModeLabel() const;
  int VoiceLimit() const;
  iplug::igraphics::IColor VoiceColor() const;
  static int RoundLoad(float load) { return static_cast<int>(load + 0.5f); }
  iplug::igraphics::IColor LoadColor() const;
  std::uint64_t Signature() const;
  iplug::igraphics::IPopupMenu& Menu() { return mMenu; }
  // What the last draw showed, as one line for developer reports; empty
  // until the first draw.
  const std::string& DevText() const { return mDevText; }

  iplug::igraphics::IColor accent;
  int osParam, voicesParam, driftParam, interpParam;
  std::uint64_t signature = 0;

private:
  double Plain_(int p, double fallback) const;
  iplug::igraphics::IPopupMenu mMenu;
  std::string mDevText;
};
