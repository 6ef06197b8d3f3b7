#pragma once
// The sampler's zones on a key by velocity map (VXSamplerZoneMatrix) and the
// selected zone's settings with the zone list (VXZoneInspector). Both read the
// zones through try-lock copies and keep the last good copy while a writer
// holds the layer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

class Corvalith;

namespace vxzones {

// What the map and the inspector show of one zone.
struct ZoneView {
  int keyLo = 0, keyHi = 127, root = 60;
  float velLo = 0.0f, velHi = 1.0f;
  float tuneCents = 0.0f, gain = 1.0f, pan = 0.0f;
  bool isSlice = false;
  std::string name;
};

// The zones of the instrument's layer when the copy could be taken; false
// (the list untouched) while a writer holds the layer.
bool readZones(Corvalith& plug, std::vector<ZoneView>& out, int& generation);

} // namespace vxzones

class VXSamplerZoneMatrix : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 20;
  static constexpr float kVisibleKeys = 96.0f;

  explicit VXSamplerZoneMatrix(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnDrop(const char* path) override;

  // Selects a zone as of a zone-list generation and redraws.
  void SetActiveZone(int zone, int generation);
  // Loads a file onto the key under x.
  void dropFileAtX(const char* path, float x);
  int xToKey(float x) const;
  float keyToX(float key) const;
  int ZoneAt(float x, float y) const;
  const std::vector<vxzones::ZoneView>& Zones() const { return mZones; }

  int selected = -1;
  int generation = -1;
  float zoom = 1.0f;
  float firstKey = 16.0f;
  bool hidden = false;
  std::function<void(int)> onZoneSelected;
  std::function<void(const std::string&, int)> onDropFileAtKey;

private:
  iplug::igraphics::IRECT Map_() const;
  void Refresh_();
  std::vector<vxzones::ZoneView> mZones;
  int mSeenGeneration = -2;
  int mSeenCount = -1;
  float mLastX = 0.0f;
};

class VXZoneInspector : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 71;
  static constexpr float kRowH = 15.0f;

  explicit VXZoneInspector(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  // Whether KEY/B applies: the sampler holds a loose sample it can spread over the keyboard.
  bool keybCtx_();
  iplug::igraphics::IRECT KeyBButton() const;
  iplug::igraphics::IRECT ListArea() const;
  // The MIDI velocities a zone plays, lowest and highest (its top is open
  // below 1, so a zone reaching 1 plays 127).
  static void VelocityRange(float velLo, float velHi, int& lo, int& hi);

  // The developer's view: the zone shown, the cell strip, its pad-sound settings and KEY/B.
  std::string DevReport();

  VXSamplerZoneMatrix* matrix = nullptr;

private:
  int mShownSelected = -2;
  int mShownGeneration = -2;
  bool mShownKeyB = false;
};
