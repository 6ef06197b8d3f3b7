#pragma once
// The sampler's zones on a key by velocity map (VXSamplerZoneMatrix) and the
// selected zone's twenty value cells (VXZoneInspector). Both read the zones
// through try-lock copies and never wait for the sampler; their edits are
// queued for the engine through the sampler desk.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sampler/ZoneEdits.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/sampler/SampleViewHost.h"
#include "ui/widgets/VXWidgetBase.h"

class Corvalith;
namespace iplug::igraphics {
class IPixelPainter;
}

namespace vxzones {

// Text cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t maxBytes);
// A zone's label: its file name without folders and extension (a leading
// dot is kept), cut to 47 bytes; the zone index when it has no path.
std::string zoneLabel(const std::string& sourcePath, int index);
// The stored high velocity bound of an included top step (step 126 keeps
// below 1.0, step 127 is 1.0) and the top step of a stored bound.
float velHighBound(int topStep);
int velTopStep(float high);
// The round-robin colour of a group (hue from the group's hashed top byte).
void groupColour(std::int32_t group, int& r, int& g, int& b);
// "C4" for key 60, clamped to 0..127, into an 8-byte buffer.
void noteName(int key, char* out);

// When a zone editor's redraw test looks at the zones: once per 120-ms
// poll, and on the first frame after the zone list was replaced (a load, a
// clear) and on every frame while edits from the editor are on their way
// to the zones or have just reached them, so that a drag shows as it goes.
class LookGate {
public:
  bool due(iplug::igraphics::IControl& control, const vxsview::Host& host);

private:
  std::uint32_t applied_ = 0;
  int generation_ = 0;
};

// The sampler host of a control's instrument, made again when the control
// moves to another instrument; null without one.
class HostCache {
public:
  vxsview::Host* of(iplug::igraphics::IControl& control);

private:
  std::unique_ptr<vxsview::Host> host_;
  const void* for_ = nullptr;
};

} // namespace vxzones

class VXSamplerZoneMatrix : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 20;
  static constexpr int kTagKeys = 6;
  static constexpr float kSpanKeys = 96.0f;
  static constexpr float kEdgePx = 5.0f;

  // What the instrument browser shows while it drags an audio file over the matrix.
  struct DragPreview {
    bool active = false;
    std::string name;
    float x = 0.0f, y = 0.0f;
  };
  // The window's preview, kept by the window itself.
  static DragPreview& dragPreviewFor(const iplug::igraphics::IGraphics* g);
  static void eraseDragPreviewFor(const iplug::igraphics::IGraphics* g);

  explicit VXSamplerZoneMatrix(const iplug::igraphics::IRECT& r);
  ~VXSamplerZoneMatrix() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnDrop(const char* path) override;

  // Makes a zone the active one (below 0: none) under the current zone generation.
  void SetActiveZone(int zone);
  // The instrument browser's drop: the file onto the key under x; false
  // outside the control or without a path or callback.
  bool dropFileAtX(float x, float y, const char* path);
  int xToKey(float x) const;
  float keyX(float key) const;
  float velY(float vel) const;
  float velAt(float y) const;
  // Zones under a point in the order a click takes them.
  void hitsAt_(float x, float y, std::vector<int>& out);
  void clampView_();
  // Plot rectangle: the control less 2 px above and 10 px below.
  iplug::igraphics::IRECT Plot() const;
  // The summary line of the active zone as drawn (empty when none).
  std::string summary_();
  // The zone the matrix shows as selected, -1 when none or stale.
  int activeZone();

  std::function<void(int)> onSelect_;
  std::function<void(const char*, int)> onDropFile_;
  int activeZone_ = -1;
  int activeGen_ = 0;
  int hover_ = -1;
  int mode_ = 0; // 0 none, 1 low key, 2 high key, 3 low velocity, 4 high velocity, 5 move
  int dragZone_ = -1;
  float zoomX_ = 1.0f, zoomY_ = 1.0f;
  float keyOff_ = 12.0f, velOff_ = 0.0f;
  bool panning_ = false;
  long draws = 0;
  // Times the redraw test looked at the zones.
  long looks = 0;
  // The grid and the zones are kept as one picture, watched as this many
  // vertical strips: only the strips whose zones changed are drawn again.
  static constexpr int kStrips = 32;
  // Strips drawn again so far.
  long stripDraws = 0;

private:
  vxsview::Host* host_();
  bool busy_();
  vxsview::ZoneList snapshot_();
  bool edit_(const vxnode::ZoneEdit& e);
  void publishView_();
  // Makes a zone the active one (telling the page when notify is set).
  void select_(int zone, int generation, bool notify);
  void velocityEdit_(float lo, float hi);
  void drawGrid_(iplug::igraphics::IGraphics& g, iplug::igraphics::IPixelPainter& boxes, const iplug::igraphics::IRECT& p, float span,
                 const iplug::igraphics::IColor& border, const iplug::igraphics::IColor& octLine,
                 const iplug::igraphics::IColor& keyLine, const iplug::igraphics::IColor& label, float fromX,
                 float toX);

  vxzones::HostCache host_cache_;
  vxzones::LookGate lookGate_;
  iplug::igraphics::ICachedImage picture_;
  // What the strips were keyed from (the key less the zones, the zone list
  // and its version), each strip's key, the keys the picture shows, and the
  // first and last strip each zone reaches (none: first above last).
  std::uint64_t stripBase_ = 0, stripVersion_ = 0;
  vxsview::ZoneList stripList_;
  std::array<std::uint64_t, kStrips> stripKeys_{}, shownKeys_{};
  std::vector<std::pair<int, int>> zoneStrips_;
  // Each zone's label, its size and width, made for a file name, an index,
  // a zone width, a scale and the large-label setting.
  struct LabelWidth {
    std::string path, text;
    int index = -1;
    float scale = 0.0f, boxW = 0.0f, size = 0.0f, width = 0.0f;
    bool large = false, valid = false;
    // The size before fitting and its width, and the widths at the stepped
    // sizes from the smallest up (below 0: not measured yet).
    float grown = 0.0f, grownW = 0.0f;
    std::vector<float> stepWidths;
  };
  const LabelWidth& label_(iplug::igraphics::IGraphics& g, int j, const vxsview::Zone& z,
                           const iplug::igraphics::IRECT& zr);
  void drawLabel_(iplug::igraphics::IPixelPainter& painter, const LabelWidth& label, const iplug::igraphics::IRECT& zr);
  std::vector<LabelWidth> labelWidths_;
  std::vector<int> hits_;
  int pressGen_ = 0;
  bool cycleArmed_ = false;
  float dragDist_ = 0.0f;
  vxgesture::Set gestures_;
  std::uint64_t sig_[7] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
  int dragGen_ = 0;
  int undoPos_ = -1, undoCount_ = 0;
  int anchorKey_ = 60;
  int origLow_ = 0, origHigh_ = 0, origRoot_ = 60;
  float origVelLo_ = 0.0f, origVelHi_ = 1.0f;
  // The values the drag's newest edits asked for, which the zones may not have reached at the release.
  int offLow_ = 0, offHigh_ = 0, offRoot_ = 60;
  float offVelLo_ = 0.0f, offVelHi_ = 1.0f;
  float lastX_ = 0.0f, lastY_ = 0.0f;
};

// Root "Samp Root" follows a single zone's root (nothing with more zones).
void vxSyncSamplerRootKnob(iplug::igraphics::IControl* from, int zoneCount, int root,
                           vxgesture::Set* gestures = nullptr);

class VXZoneInspector : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 71;
  static constexpr int kCells = 20;
  static constexpr float kTitleW = 152.0f;
  static constexpr int kFilterOrder[5] = {-1, 1, 2, 3, 0};
  static const char* const kLbl[19];

  explicit VXZoneInspector(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // Whether KEY/B applies: the sampler holds a loose sample it can spread over the keyboard.
  bool keybCtx_();
  iplug::igraphics::IRECT KeyBButton() const;
  iplug::igraphics::IRECT Cell(int i) const;
  int CellAt(float x, float y) const;
  // The value text of a cell for a zone, as drawn; whether it is highlighted.
  static std::string valueText(int cell, const vxsview::Zone& z, bool* highlighted = nullptr);
  // The MIDI velocities a zone plays, lowest and highest.
  static void VelocityRange(float velLo, float velHi, int& lo, int& hi);
  // Whether a zone has an envelope of its own.
  static bool ownEnvelope(const vxsview::Zone& z);

  // The developer's view: the zone shown, the cell strip, its pad-sound settings and KEY/B.
  std::string DevReport();

  VXSamplerZoneMatrix* matrix = nullptr;
  int hoverCell = -1;
  bool keyBHover = false, keyBPressed = false;
  int editCell = -1;
  long draws = 0;
  // Times the redraw test looked at the selected zone.
  long looks = 0;

private:
  vxsview::Host* host_();
  bool writerBusy_();
  // The selected zone index when it can be edited now (its copy in `zones`), else -1.
  int selected_(vxsview::ZoneList& zones);
  vxnode::ZonePadFields padOf_(const vxsview::Zone& z) const;
  bool writePadSound_(const vxnode::ZonePadFields& pad);
  bool writeField_(vxnode::ZoneEdit e);
  bool sameAsPress_(const vxnode::ZoneEdit& e) const;
  vxnode::ZonePadFields envOrig_() const;
  void keyB_();
  void openChokeMenu_();
  void deleteZone_(int zone);
  void dirtyBoth_();
  std::uint64_t signature_();

  vxzones::HostCache host_cache_;
  vxzones::LookGate lookGate_;
  // The gesture: zone, generation, press y, changed, undo ring at the press, values at the press.
  // `dragged_`: a move wrote a value (the release is then no click);
  // `changed_`: a value differs from the press (the release records a step).
  int gZone_ = -1, gGen_ = 0;
  float pressY_ = 0.0f;
  bool changed_ = false, dragged_ = false;
  int undoPos_ = -1, undoCount_ = 0;
  vxsview::Zone orig_;
  vxnode::ZonePadFields origPad_;
  float origDb_ = 0.0f;
  float globalAtk_ = 10.0f, globalDec_ = 10.0f, globalSus_ = 1.0f, globalRel_ = 10.0f;
  int globalFMode_ = 0;
  float globalCut_ = 20000.0f, globalRes_ = 0.0f;
  iplug::igraphics::IPopupMenu chokeMenu_;
  int chokeZone_ = -1, chokeGen_ = 0;
  vxgesture::Set gestures_;
  std::uint64_t lastSig_ = 0;
  bool sigValid_ = false;
};
