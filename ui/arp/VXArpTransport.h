#pragma once
// The transport of the arpeggiator section: Stop, Play, Pause, Rewind,
// Record, Loop, Reverse, Random, Sync, the Tempo slider, Live/Step, Rest and
// Fwd/Rev for the arpeggiator the engine tab chose, each MIDI-learnable.
#include <cstdint>
#include <string>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

class VXArpTransport : public iplug::igraphics::IControl {
public:
  static constexpr int kElements = 13;
  enum : int { kStop = 0, kPlay, kPause, kRewind, kRecord, kLoop, kReverse, kRandom, kSync, kTempo, kLive, kRest, kFwdRev };
  static const char* const kNames[kElements];

  explicit VXArpTransport(const iplug::igraphics::IRECT& r);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  void setArp(int arp);
  int arp() const { return arp_; }
  iplug::igraphics::IRECT rectOf(int element) const;
  iplug::igraphics::IRECT tempoTrack() const;
  int elementAt(float x, float y) const;
  // The learn target of an element: its parameter, or its action code.
  int learnTarget(int element) const;
  // Sets parameter slot 0..6 (Play, Loop, Reverse, Random, Sync, Tempo,
  // Fwd/Rev) of the arpeggiator as one gesture.
  void put_(int slot, double plain);
  iplug::igraphics::IPopupMenu& menu() { return menu_; }
  // The script runner's one-line report of the elements and the run state.
  std::string DevReport();

private:
  Corvalith* plug_();
  double value_(int slot);

  int arp_ = 0;
  int hover_ = -1;
  int learn_ = -1;
  iplug::igraphics::IPopupMenu menu_;
  bool tempoDrag_ = false;
  double tempoValue_ = 120.0;
  std::uint32_t hash_ = 0;
};
