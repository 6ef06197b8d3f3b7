/*
 * Draws sampler zones as boxes over key and velocity, and turns mouse input into selection, zone
 * edits, panning and zooming. Zone data comes through a cached host as a list plus a generation
 * number, and a zone index means something only within its generation. A press fixes the mode and
 * the starting values, drag steps send edits computed from those values, and the release records
 * undo or cycles through overlapping zones. IsDirty compares the host's counters with the last
 * ones seen and so triggers Draw, which keeps grid and zones as a cached picture in vertical
 * strips and lays hover, selection and overlays on top. View changes are published to the sampler
 * and mark the keyboard control for redrawing.
 */
#include "ui/sampler/ZoneMatrix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/EditorFace.h"
#include "state/UndoRing.h"
#include "app/sampler/SamplerDesk.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/IPixelPainter.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/platform/UiClock.h"
#include "prefs/Theme.h"
#include "ui/widgets/EditorWindow.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
constexpr int kParamSampRoot = 294;
// The first interval paces redraws while zones load, the second the routine look at the host
// through LookGate.
constexpr int kBusyPollMs = 125, kPollMs = 120;
// Velocity bounds are floats from 0 to 1; multiplied by this they become the steps 0 to 127.
constexpr float kVelSteps = 127.0f;
// Limit on the summed horizontal and vertical travel of a press, not on its distance from the
// start, so moving out and back counts twice.
constexpr float kClickTravel = 2.5f;
constexpr float kZoomStep = 1.2f;
// Share of the visible key span that one wheel unit scrolls.
constexpr float kShiftScroll = 0.15f;
constexpr float kMaxZoomX = 12.0f, kMaxZoomY = 4.0f;
constexpr float kFirstKey = 12.0f, kLastKey = 108.0f;
// Both limits count bytes, not characters, which is why cutUtf8 has to look for character borders.
constexpr std::size_t kLabelBytes = 47, kDropBytes = 63;
constexpr float kLabelSize = 9.0f;
const IColor kLabelColour(255, 26, 28, 38);
// Fitted label sizes are rounded down to steps of an eighth of a unit.
constexpr float kLabelSizeSteps = 8.0f;
// The smallest share of its size a label shrinks to, as every text of the editor.
constexpr float kLabelMinShare = 0.62f;
// Half the width of a box no label fills.
constexpr float kUnboundedW = 1.0e4f;

using Zone = vxsview::Zone;

// A theme colour of the matrix: the tint or the neutral grey first, then the skin group.
IColor themed(int r, int g, int b, int grey, const char* group) {
  // A tint wins over the neutral grey, and the skin group is applied last to whichever colour came
  // out.
  IColor c(255, r, g, b);
  if (vxtint::st.color >= 0)
    c = vxtint::map(c);
  else if (VXD::blackNeutral)
    c = IColor(255, grey, grey, grey);
  return vxskin::through(group, c);
}

float roundHalfAway(float v) { return std::round(v); }

// The thread's reusable hit list, kept between calls.
std::vector<int>& hitList() {
  // Hover and double click share this buffer, so its contents last only until the next hit test
  // that uses it. A press uses hits_ instead, because the release still needs that list.
  thread_local std::vector<int> hits;
  return hits;
}

} // namespace

namespace vxzones {

// Returns at most maxBytes bytes without splitting a UTF-8 character. With a limit of 47 and a
// two-byte character at bytes 46 and 47, byte 47 is a continuation byte, so the cut moves back to
// 46 and the whole character goes.
std::string cutUtf8(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The text is longer than maxBytes here, so reading text[end] stays within it.
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Names a zone after its file without folders and extension, or by its index when it has no file.
// "kits/Kick.01.wav" gives "Kick.01", since only the last dot counts.
std::string zoneLabel(const std::string& sourcePath, int index) {
  if (sourcePath.empty()) return std::to_string(index);
  // Both separators are accepted, whatever platform the path was written on.
  const std::size_t slash = sourcePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot in first place is kept, or a name such as ".wav" would become an empty label.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return cutUtf8(name, kLabelBytes);
}

// Turns the highest velocity step a zone includes into the exclusive upper bound that is stored:
// step 63 gives 64/127. Negative steps count as 0.
float velHighBound(int topStep) {
  if (topStep >= 127) return 1.0f;
  const float u = static_cast<float>(std::max(topStep, 0) + 1) / kVelSteps;
  // Step 126 works out to 127/127, which is the bound of step 127. The next float below 1 keeps
  // the two apart, and velTopStep reads it back as 126.
  return u >= 1.0f ? std::nextafter(1.0f, 0.0f) : u;
}

// Inverse of velHighBound: 64/127 rounds to 64 and gives step 63, while 1 and above give 127. A
// bound of 0 gives step 0 rather than -1.
int velTopStep(float high) {
  if (high >= 1.0f) return 127;
  const long n = std::lround(high * kVelSteps);
  return n <= 0 ? 0 : static_cast<int>(std::min<long>(n - 1, 127));
}

// Derives a repeatable colour from the group number, so zones of one group match without a stored
// palette. Group 0 gives 216, 97, 97 and group 1 gives 97, 216, 173.
void groupColour(std::int32_t group, int& r, int& g, int& b) {
  // The multiplication is done unsigned, so it wraps for large or negative groups instead of
  // overflowing, and neighbouring numbers land far apart.
  const std::uint32_t hash = static_cast<std::uint32_t>(group) * 0x9E3779B1u;
  // The top byte, 0 to 255, is taken as a hue in degrees and split into sectors of 60. The result
  // stays at or below 4.25, so the last branch below covers only the start of its sector.
  const float h = static_cast<float>(hash >> 24) / 60.0f;
  // kM lifts all three channels and kC is added on top, so a channel runs from 0.3825 to 0.85 and
  // no group comes out near black or white.
  constexpr float kC = 0.4675f, kM = 0.3825f;
  const float x = kC * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
  float c[3];
  if (h < 1.0f) {
    c[0] = kC, c[1] = x, c[2] = 0.0f;
  } else if (h < 2.0f) {
    c[0] = x, c[1] = kC, c[2] = 0.0f;
  } else if (h < 3.0f) {
    c[0] = 0.0f, c[1] = kC, c[2] = x;
  } else if (h < 4.0f) {
    c[0] = 0.0f, c[1] = x, c[2] = kC;
  } else {
    c[0] = x, c[1] = 0.0f, c[2] = kC;
  }
  const auto chan = [&](float v) { return static_cast<int>(std::clamp((v + kM) * 255.0f, 0.0f, 255.0f)); };
  r = chan(c[0]);
  g = chan(c[1]);
  b = chan(c[2]);
}

// Returns the host for the control's instrument, or null when there is none. The cache owns the
// host, so callers should not hold the pointer across calls: a different instrument replaces it.
vxsview::Host* HostCache::of(IControl& control) {
  auto* plug = vxface::instrument(control.GetDelegate());
  if (!plug) return nullptr;
  // The instrument is compared as well as the host, because a host made for one instrument must
  // not serve another.
  if (!host_ || for_ != plug) {
    host_ = vxsview::makeHost(*plug);
    for_ = plug;
  }
  return host_.get();
}

// Tells whether the host is worth a closer look now: while edits are unsettled, once after the
// applied count or generation changed, and otherwise at the poll interval.
bool LookGate::due(IControl& control, const vxsview::Host& host) {
  auto* plug = vxface::instrument(control.GetDelegate());
  const std::uint32_t applied = host.zoneEditsApplied();
  const int generation = host.zoneGeneration();
  const bool moving =
      (plug && !vxface::sampler(*plug).zoneEditsSettled()) || applied != applied_ || generation != generation_;
  // Both values are stored on each call, so a single change makes the gate report it once and not
  // again.
  applied_ = applied;
  generation_ = generation;
  // The poll runs on regardless, so that a look due anyway does not delay it.
  const bool poll = vxPollBucketFor(&control, kPollMs);
  return moving || poll;
}

// Writes the note name into out, which the caller must size for it. Keys outside 0 to 127 are
// clamped first.
void noteName(int key, char* out) {
  // At most four characters and the terminator for keys 0..127 ("C#-1").
  const std::string name = vxNoteName(std::clamp(key, 0, 127));
  // The extra byte copies the terminator.
  std::memcpy(out, name.c_str(), name.size() + 1);
}

} // namespace vxzones

// ---- sync of the root knob --------------------------------------------------------------------------

void vxSyncSamplerRootKnob(IControl* from, int zoneCount, int root, vxgesture::Set* gestures) {
  // With several zones there is no single root for the knob to show, so only a lone zone is passed
  // on.
  if (!from || zoneCount != 1) return;
  iplug::IEditorDelegate* dlg = from->GetDelegate();
  // The parameter count is checked because a delegate with fewer parameters has no such index.
  if (!dlg || dlg->NParams() <= kParamSampRoot) return;
  vxSendPlain(*from, kParamSampRoot, static_cast<double>(root), gestures);
}

// ---- the drop preview ----------------------------------------------------------------------------------

VXSamplerZoneMatrix::DragPreview& VXSamplerZoneMatrix::dragPreviewFor(const IGraphics* g) {
  // The preview is kept per editor window, so two open editors do not show each other's drops.
  return vxui::EditorWindow::of(g).get<DragPreview>();
}

void VXSamplerZoneMatrix::eraseDragPreviewFor(const IGraphics* g) {
  // Uses find rather than of and tolerates a null result, so there is nothing to prepare before
  // erasing.
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(g)) window->drop<DragPreview>();
}

// ---- construction and geometry --------------------------------------------------------------------------

VXSamplerZoneMatrix::VXSamplerZoneMatrix(const IRECT& r) : IControl(r) {
  SetTooltip("Zone Matrix \xE2\x80\x94 click to select; drag an edge to resize the key/velocity range, drag the body to "
             "relocate (root follows). Color groups share an SFZ rrGroup (round-robin variations).");
}

VXSamplerZoneMatrix::~VXSamplerZoneMatrix() {
  if (IGraphics* g = GetUI()) eraseDragPreviewFor(g);
}

vxsview::Host* VXSamplerZoneMatrix::host_() { return host_cache_.of(*this); }

bool VXSamplerZoneMatrix::busy_() {
  vxsview::Host* h = host_();
  return h && h->loading();
}

vxsview::ZoneList VXSamplerZoneMatrix::snapshot_() {
  vxsview::Host* h = host_();
  return h ? h->zones() : nullptr;
}

IRECT VXSamplerZoneMatrix::Plot() const {
  // The full width is plotted. The 10 units left below hold the octave labels that drawGrid_
  // writes, so the two must change together.
  const IRECT& r = GetRECT();
  return IRECT(r.L, r.T + 2.0f, r.R, r.B - 10.0f);
}

// Maps a key number to the left edge of that key. The right edge of a zone's last key is therefore
// keyX(keyHi + 1), the form used for drawing, hit testing and edge grabbing alike.
float VXSamplerZoneMatrix::keyX(float k) const {
  const IRECT p = Plot();
  return p.L + p.W() * (k - keyOff_) / (kSpanKeys / zoomX_);
}

// Velocity grows upwards. At zoomY_ 2 and velOff_ 0.5, velocity 0.5 lies on the bottom of the plot
// and 1 on its top.
float VXSamplerZoneMatrix::velY(float v) const {
  const IRECT p = Plot();
  return p.B - p.H() * (v - velOff_) * zoomY_;
}

// Inverse of velY, not clamped: a pointer outside the plot can give values below 0 or above 1,
// which the callers limit themselves.
float VXSamplerZoneMatrix::velAt(float y) const {
  const IRECT p = Plot();
  if (p.H() < 1.0f) return 0.0f;
  return (p.B - y) / p.H() / zoomY_ + velOff_;
}

// Inverse of keyX, rounded down to the key under the pointer and clamped to 0 to 127. A plot
// narrower than one unit gives key 60 instead of dividing by almost nothing.
int VXSamplerZoneMatrix::xToKey(float x) const {
  const IRECT p = Plot();
  if (p.W() < 1.0f) return 60;
  const float k = std::floor((x - p.L) / p.W() * (kSpanKeys / zoomX_) + keyOff_);
  return std::clamp(static_cast<int>(k), 0, 127);
}

// Yields -1 once the host's generation has moved on, since the stored index could then point at a
// different zone.
int VXSamplerZoneMatrix::activeZone() {
  vxsview::Host* h = host_();
  if (!h || activeZone_ < 0 || activeGen_ != h->zoneGeneration()) return -1;
  return activeZone_;
}

void VXSamplerZoneMatrix::SetActiveZone(int zone) {
  vxsview::Host* h = host_();
  // Passes no notification, so a selection set from outside does not call onSelect_ back. Any
  // negative index is stored as -1.
  select_(zone >= 0 ? zone : -1, h ? h->zoneGeneration() : 0, false);
  SetDirty(false);
}

void VXSamplerZoneMatrix::select_(int zone, int generation, bool notify) {
  // Index and generation are written before the callback, so a callback that asks for the active
  // zone gets the new one.
  activeZone_ = zone;
  activeGen_ = generation;
  if (notify && onSelect_) onSelect_(zone);
  // The inspector shows the selected zone at once, not at its next look.
  if (IGraphics* g = GetUI())
    if (IControl* inspector = g->GetControlWithTag(VXZoneInspector::kTag)) inspector->SetDirty(false);
}

// Hands the leftmost key and the number of visible keys to the sampler, and has the keyboard
// redrawn. It does not check the limits; changes made by dragging or the wheel go through
// clampView_ first.
void VXSamplerZoneMatrix::publishView_() {
  auto* plug = vxface::instrument(GetDelegate());
  if (plug) vxface::sampler(*plug).setZoneView(keyOff_, kSpanKeys / zoomX_);
  if (IGraphics* g = GetUI())
    if (IControl* keys = g->GetControlWithTag(kTagKeys)) keys->SetDirty(false);
}

// Brings the view back within its limits and publishes it. The zooms are clamped first because the
// limits of both offsets are computed from them.
void VXSamplerZoneMatrix::clampView_() {
  zoomX_ = std::clamp(zoomX_, 1.0f, kMaxZoomX);
  zoomY_ = std::clamp(zoomY_, 1.0f, kMaxZoomY);
  keyOff_ = std::min(std::max(keyOff_, kFirstKey), kLastKey - kSpanKeys / zoomX_);
  // At zoomY_ 4 a quarter of the range is visible, so the offset may go up to 0.75; at zoom 1 it
  // can only be 0.
  velOff_ = std::clamp(velOff_, 0.0f, 1.0f - 1.0f / zoomY_);
  publishView_();
}

void VXSamplerZoneMatrix::OnResize() { publishView_(); }
void VXSamplerZoneMatrix::OnAttached() { publishView_(); }

// ---- hit test --------------------------------------------------------------------------------------------

void VXSamplerZoneMatrix::hitsAt_(float x, float y, std::vector<int>& out) {
  out.clear();
  const IRECT p = Plot();
  if (p.W() <= 0.0f && p.H() <= 0.0f) return;
  if (x < p.L || x >= p.R || y < p.T || y >= p.B) return;
  vxsview::Host* h = host_();
  if (!h || h->loading()) return;
  const vxsview::ZoneList list = h->zones();
  if (!list) return;
  const std::vector<Zone>& zones = *list;
  struct Hit {
    int zone, ccOff, release;
    float span;
  };
  // Scratch space reused between calls, since hovering runs this test on each move.
  thread_local std::vector<Hit> found;
  found.clear();
  const std::uint32_t art = h->artBits(zones);
  // Zones are drawn in index order, so going backwards meets the topmost first. The stable sort
  // below keeps that order among zones that tie.
  for (int i = static_cast<int>(zones.size()) - 1; i >= 0; --i) {
    const Zone& z = zones[static_cast<std::size_t>(i)];
    if (!h->passesGate(z, art)) continue;
    // Both edges count as inside, so a point exactly on the border of two adjoining zones hits
    // both.
    if (!(keyX(static_cast<float>(z.keyLo)) <= x && x <= keyX(static_cast<float>(z.keyHi + 1)))) continue;
    if (!(velY(z.velHi) <= y && y <= velY(z.velLo))) continue;
    // The two flags are 0 for the preferred case, so that the ascending sort puts those zones
    // first.
    found.push_back({i, h->conditionsHold(z) ? 0 : 1, z.trigger == 1 ? 1 : 0, z.velHi - z.velLo});
  }
  // Zones whose conditions hold come first, then those whose trigger is not 1, then those with the
  // smaller velocity range. A small zone inside a large one can thus be picked although both lie
  // under the pointer.
  std::stable_sort(found.begin(), found.end(), [](const Hit& a, const Hit& b) {
    if (a.ccOff != b.ccOff) return a.ccOff < b.ccOff;
    if (a.release != b.release) return a.release < b.release;
    if (std::fabs(a.span - b.span) > 0.0001f) return a.span < b.span;
    return false;
  });
  for (const Hit& hit : found) out.push_back(hit.zone);
}

// ---- mouse ---------------------------------------------------------------------------------------------------

void VXSamplerZoneMatrix::OnMouseDown(float x, float y, const IMouseMod&) {
  // Selects the zone under the pointer and prepares the drag, or starts panning on empty ground.
  // Pressing empty ground leaves the selection as it is.
  vxsview::Host* h = host_();
  hitsAt_(x, y, hits_);
  int z = hits_.empty() ? -1 : hits_.front();
  // Remembered so that the release cycles only through a list that still belongs to the host's
  // zones.
  pressGen_ = h ? h->zoneGeneration() : 0;
  cycleArmed_ = false;
  dragDist_ = 0.0f;
  if (z < 0) {
    dragZone_ = -1;
    mode_ = 0;
    // Without zoom there is nothing to pan. The margin above 1 ignores the rounding left after
    // zooming in and out again.
    panning_ = zoomX_ > 1.001f || zoomY_ > 1.001f;
    return;
  }
  // A zone already selected keeps the press even when others cover it, so it can be dragged from
  // beneath them. Whether this was a click meant for the next zone is decided on release.
  if (activeZone_ >= 0 && activeGen_ == pressGen_ && std::find(hits_.begin(), hits_.end(), activeZone_) != hits_.end()) {
    z = activeZone_;
    cycleArmed_ = true;
  }
  dragZone_ = -1;
  mode_ = 0;
  panning_ = false;
  select_(z, pressGen_, true);
  const vxsview::ZoneList list = busy_() ? nullptr : snapshot_();
  // The selection stands even when no usable list is at hand; only the drag is left out, as
  // dragZone_ is still -1.
  if (!list || z >= static_cast<int>(list->size())) {
    SetDirty(false);
    return;
  }
  const std::vector<Zone>& zones = *list;
  const Zone& zone = zones[static_cast<std::size_t>(z)];
  const IRECT r = GetRECT(), p = Plot();
  const float xl = keyX(static_cast<float>(zone.keyLo)), xh = keyX(static_cast<float>(zone.keyHi + 1));
  const float yh = velY(zone.velHi), yl = velY(zone.velLo);
  // An edge scrolled out of view beyond the grab margin cannot be grabbed, so such a zone is moved
  // by its body instead.
  const auto inX = [&](float v) { return v >= r.L - kEdgePx && v <= r.R + kEdgePx; };
  const auto inY = [&](float v) { return v >= p.T - kEdgePx && v <= p.B + kEdgePx; };
  // Modes 1 and 2 are the left and right key edges, 4 and 3 the upper and lower velocity edges, 5
  // the body. Key edges are tested first and so win at corners, and the left one wins on a zone so
  // narrow that both are within reach.
  if (inX(xl) && std::fabs(x - xl) <= kEdgePx)
    mode_ = 1;
  else if (inX(xh) && std::fabs(x - xh) <= kEdgePx)
    mode_ = 2;
  else if (inY(yh) && std::fabs(y - yh) <= kEdgePx)
    mode_ = 4;
  else if (inY(yl) && std::fabs(y - yl) <= kEdgePx)
    mode_ = 3;
  else
    mode_ = 5;
  dragZone_ = z;
  dragGen_ = pressGen_;
  anchorKey_ = xToKey(x);
  // The orig values are the zone as pressed, and each drag step is computed from them, so rounding
  // does not add up. The off values hold the last accepted edit and start out equal.
  origLow_ = zone.keyLo;
  origHigh_ = zone.keyHi;
  origRoot_ = zone.rootKey;
  origVelLo_ = zone.velLo;
  origVelHi_ = zone.velHi;
  offLow_ = origLow_;
  offHigh_ = origHigh_;
  offRoot_ = origRoot_;
  offVelLo_ = origVelLo_;
  offVelHi_ = origVelHi_;
  if (auto* plug = vxface::instrument(GetDelegate())) {
    // The state of the undo ring at the press. The release adds its own entry only if this is
    // unchanged, so a step recorded meanwhile is not doubled.
    undoPos_ = vxface::undoRing(*plug).cursor();
    undoCount_ = vxface::undoRing(*plug).count();
  }
  SetDirty(false);
}

// Sends one edit to the sampler and returns whether it was accepted; callers update their off
// values only then. Without an instrument it returns false.
bool VXSamplerZoneMatrix::edit_(const vxnode::ZoneEdit& e) {
  auto* plug = vxface::instrument(GetDelegate());
  return plug && vxface::sampler(*plug).editZone(e);
}

// Takes the lowest and highest included velocity as step/127 and sends the range with an exclusive
// upper bound. A hi of 63/127 gives m = 63 and is sent as 64/127.
void VXSamplerZoneMatrix::velocityEdit_(float lo, float hi) {
  const float newLo = roundHalfAway(lo * kVelSteps) / kVelSteps;
  const int m = static_cast<int>(roundHalfAway(hi * kVelSteps));
  float u = static_cast<float>(m + 1) / kVelSteps;
  // Step 126 would reach exactly 1 and be read as 127, so it goes just below. Step 127 gives
  // 128/127 and is cut to 1 by the next line.
  if (m < 127 && u >= 1.0f) u = std::nextafter(1.0f, 0.0f);
  u = std::min(u, 1.0f);
  vxnode::ZoneEdit e;
  e.generation = dragGen_;
  e.zone = dragZone_;
  e.kind = vxnode::ZoneEdit::kVel;
  e.x = newLo;
  e.y = u > newLo ? u : std::min(newLo + 1.0f / kVelSteps, 1.0f);
  if (edit_(e)) {
    offVelLo_ = e.x;
    offVelHi_ = e.y;
  }
}

void VXSamplerZoneMatrix::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&) {
  // Summed before any return, so panning and rejected steps count towards the travel too.
  dragDist_ += std::fabs(dX) + std::fabs(dY);
  const IRECT p = Plot();
  const float span = kSpanKeys / zoomX_;
  if (panning_) {
    // The signs make the picture follow the pointer: moving right lowers the first visible key,
    // moving down raises the lowest visible velocity.
    if (p.W() > 1.0f) keyOff_ -= dX / p.W() * span;
    if (p.H() > 1.0f) velOff_ += dY / p.H() / zoomY_;
    clampView_();
    SetDirty(false);
    return;
  }
  if (dragZone_ < 0 || mode_ == 0) return;
  vxsview::Host* h = host_();
  // A new generation or a running load makes dragZone_ meaningless, so the drag is dropped rather
  // than applied to whatever zone now has that index.
  if (!h || h->loading() || h->zoneGeneration() != dragGen_) {
    dragZone_ = -1;
    mode_ = 0;
    return;
  }
  if (dragZone_ >= h->zoneCount()) return;
  vxnode::ZoneEdit e;
  e.generation = dragGen_;
  e.zone = dragZone_;
  const int k = xToKey(x);
  switch (mode_) {
  case 1:
  case 2: {
    // The edge not being dragged stays where it was at the press. Dragging past it swaps the two:
    // with keys 48 to 60, pulling the left edge to key 65 gives 60 to 65.
    const int other = std::clamp(mode_ == 1 ? origHigh_ : origLow_, 0, 127);
    e.kind = vxnode::ZoneEdit::kKeys;
    e.a = std::min(k, other);
    e.b = std::max(k, other);
    if (edit_(e)) {
      offLow_ = e.a;
      offHigh_ = e.b;
    }
    break;
  }
  case 4: {
    // Finds the highest included step for the pointer, since velocityEdit_ adds one step again. At
    // 0.6 the product 76.2 rounds to 76, step 75 is passed on and 76/127 is sent, the step line
    // nearest to the pointer.
    float t = velAt(y);
    if (t >= 1.0f) {
      t = 1.0f;
    } else if (t < 0.0f) {
      t = 0.0f;
    } else {
      const long n = std::lround(t * kVelSteps);
      t = static_cast<float>(n <= 0 ? 0 : std::min<long>(n - 1, 127)) / kVelSteps;
    }
    const float a = std::clamp(origVelLo_, 0.0f, 1.0f), b = std::min(1.0f, t);
    velocityEdit_(std::min(a, b), std::max(a, b));
    break;
  }
  case 3: {
    const float pv = p.H() < 1.0f ? 0.0f : std::clamp(velAt(y), 0.0f, 1.0f);
    float c = 1.0f;
    // The stored upper bound is exclusive, so it is turned back into its top step: 64/127 becomes
    // 63/127, and velocityEdit_ makes it 64/127 again. Passing it unchanged would raise the upper
    // edge by a step when only the lower one is dragged.
    if (origVelHi_ < 1.0f) {
      const long n = std::lround(origVelHi_ * kVelSteps);
      c = static_cast<float>(n <= 0 ? 0 : std::min<long>(n - 1, 127)) / kVelSteps;
    }
    const float a = std::max(0.0f, pv), b = std::min(1.0f, c);
    velocityEdit_(std::min(a, b), std::max(a, b));
    break;
  }
  case 5: {
    // Moves by whole keys counted from the key that was pressed, so the zone does not jump to the
    // pointer.
    const int d = k - anchorKey_;
    int low = origLow_ + d, high = origHigh_ + d;
    // At either end the zone stops with its width intact. Keys 48 to 60 moved by -50 would be -2
    // to 10 and become 0 to 12; moved by 70 they become 115 to 127.
    if (low < 0) {
      low = 0;
      high = origHigh_ - origLow_;
    }
    if (high >= 128) {
      high = 127;
      low = 127 - (origHigh_ - origLow_);
    }
    // The root follows the distance actually moved, after the stop at the ends. In the first case
    // above, a root of 60 goes to 12, not to 10.
    const int root = std::clamp(low - origLow_ + origRoot_, 0, 127);
    e.kind = vxnode::ZoneEdit::kPlace;
    e.a = std::clamp(std::min(low, high), 0, 127);
    e.b = std::clamp(std::max(low, high), 0, 127);
    e.c = root;
    if (edit_(e)) {
      offLow_ = e.a;
      offHigh_ = e.b;
      offRoot_ = e.c;
      // The knob's gesture opens only once a move is accepted; OnMouseUp ends it with endAll.
      gestures_.begin(this, kParamSampRoot);
      vxSyncSamplerRootKnob(this, h->zoneCount(), root, &gestures_);
    }
    break;
  }
  default:
    break;
  }
  if (IGraphics* g = GetUI())
    if (IControl* keys = g->GetControlWithTag(kTagKeys)) keys->SetDirty(false);
  SetDirty(false);
}

void VXSamplerZoneMatrix::OnMouseUp(float, float, const IMouseMod&) {
  // Comes before any test, so gestures are ended even when the drag was dropped on the way.
  gestures_.endAll();
  bool changed = false;
  auto* plug = vxface::instrument(GetDelegate());
  vxsview::Host* h = host_();
  if (mode_ != 0 && dragZone_ >= 0 && plug) {
    // The drag's last edits may still be queued: then what they asked for
    // counts, so that a drag back to where it started records nothing.
    const bool settled = vxface::sampler(*plug).zoneEditsSettled();
    const vxsview::ZoneList zones = settled ? snapshot_() : nullptr;
    if (!settled) {
      changed = offLow_ != origLow_ || offHigh_ != origHigh_ || offRoot_ != origRoot_ || offVelLo_ != origVelLo_ ||
                offVelHi_ != origVelHi_;
    } else if (!zones || dragZone_ >= static_cast<int>(zones->size())) {
      changed = true;
    } else {
      const Zone& z = (*zones)[static_cast<std::size_t>(dragZone_)];
      changed = z.keyLo != origLow_ || z.keyHi != origHigh_ || z.rootKey != origRoot_ || z.velLo != origVelLo_ ||
                z.velHi != origVelHi_;
    }
    if (changed && vxface::undoRing(*plug).cursor() == undoPos_ && vxface::undoRing(*plug).count() == undoCount_)
      vxface::sampler(*plug).recordZoneEditUndo(true);
  }
  // Cycling needs a press on the already selected zone, almost no travel, no edit, at least two
  // overlapping zones and an unchanged generation. The first click on a zone therefore only
  // selects it.
  if (cycleArmed_ && !changed && dragDist_ <= kClickTravel && hits_.size() >= 2 && h &&
      h->zoneGeneration() == pressGen_) {
    auto at = std::find(hits_.begin(), hits_.end(), activeZone_);
    // Takes the zone after the selected one and wraps round: with hits 5, 2, 7 a click on 2
    // selects 7, and the next one returns to 5.
    const int next = (at == hits_.end() || at + 1 == hits_.end()) ? hits_.front() : *(at + 1);
    if (next != activeZone_) select_(next, pressGen_, true);
  }
  cycleArmed_ = false;
  dragZone_ = -1;
  mode_ = 0;
  panning_ = false;
  SetDirty(false);
}

void VXSamplerZoneMatrix::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  std::vector<int>& hits = hitList();
  hitsAt_(x, y, hits);
  if (!hits.empty() && hits.front() >= 0) {
    // On a zone a double click acts as another press, so it can begin a drag, but it is kept from
    // cycling. On empty ground it resets the view.
    OnMouseDown(x, y, mod);
    cycleArmed_ = false;
    return;
  }
  zoomX_ = 1.0f;
  zoomY_ = 1.0f;
  keyOff_ = kFirstKey;
  velOff_ = 0.0f;
  publishView_();
  SetDirty(false);
}

// Shift scrolls along the keys, Control zooms the velocity axis, and the plain wheel zooms the key
// axis.
void VXSamplerZoneMatrix::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  const IRECT p = Plot();
  if (p.W() < 1.0f || p.H() < 1.0f) return;
  const float span = kSpanKeys / zoomX_;
  if (mod.S) {
    keyOff_ += span * d * kShiftScroll;
  } else if (mod.C) {
    // The zoom keeps the velocity under the pointer in place. Halfway up at zoom 1, f and v are
    // 0.5; one unit gives zoom 1.2 and offset 0.5 - 0.5 / 1.2 = 0.083, which puts 0.5 at the same
    // height.
    const float f = std::clamp((p.B - y) / p.H(), 0.0f, 1.0f);
    const float v = std::clamp(velAt(y), 0.0f, 1.0f);
    zoomY_ = std::clamp(std::pow(kZoomStep, d) * zoomY_, 1.0f, kMaxZoomY);
    velOff_ = v - f / zoomY_;
  } else {
    const float f = std::clamp((x - p.L) / p.W(), 0.0f, 1.0f);
    // The key under the pointer is worked out with the old zoom, before zoomX_ changes. The zoom
    // is clamped before the new offset is computed, or the view would drift when turning the wheel
    // at a limit.
    const float k = f * span + keyOff_;
    zoomX_ = std::clamp(std::pow(kZoomStep, d) * zoomX_, 1.0f, kMaxZoomX);
    keyOff_ = k - f * kSpanKeys / zoomX_;
  }
  // Near the ends this may shift the view, and the point under the pointer then moves after all.
  clampView_();
  SetDirty(false);
}

void VXSamplerZoneMatrix::OnMouseOver(float x, float y, const IMouseMod&) {
  // Kept for OnDrop, which is given a path but no position.
  lastX_ = x;
  lastY_ = y;
  std::vector<int>& hits = hitList();
  hitsAt_(x, y, hits);
  const int h = hits.empty() ? -1 : hits.front();
  if (h != hover_) {
    hover_ = h;
    SetDirty(false);
  }
}

void VXSamplerZoneMatrix::OnMouseOut() {
  hover_ = -1;
  SetDirty(false);
}

bool VXSamplerZoneMatrix::dropFileAtX(float x, float y, const char* path) {
  if (!path || !onDropFile_) return false;
  const IRECT& r = GetRECT();
  // Tests the whole control rather than the plot, so a file dropped on the octave labels counts
  // too.
  if (!(x >= r.L && x < r.R && y >= r.T && y < r.B)) return false;
  onDropFile_(path, xToKey(x));
  SetDirty(false);
  return true;
}

void VXSamplerZoneMatrix::OnDrop(const char* path) {
  // The drop lands at the last position OnMouseOver saw.
  if (path && *path) dropFileAtX(lastX_, lastY_, path);
}

// Besides the usual dirty flag, this notices changes on the host's side. During loading it only
// paces the redraws that move the progress bar.
bool VXSamplerZoneMatrix::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  vxsview::Host* h = host_();
  if (!h) return false;
  if (h->loading()) return vxPollBucketFor(this, kBusyPollMs);
  if (!lookGate_.due(*this, *h)) return false;
  ++looks;
  const std::uint64_t now[7] = {static_cast<std::uint64_t>(h->zoneCount()),
                                static_cast<std::uint64_t>(static_cast<std::uint32_t>(h->zoneGeneration())),
                                h->gateSignature(),
                                h->zoneEditsApplied(),
                                0, 0, 0};
  bool changed = false;
  // Runs through all four used slots without stopping at the first difference, so each is stored
  // and one change causes one redraw.
  for (int i = 0; i < 4; ++i)
    if (sig_[i] != now[i]) {
      sig_[i] = now[i];
      changed = true;
    }
  return changed;
}

// ---- drawing -------------------------------------------------------------------------------------------------

namespace {

std::string summaryOf(int index, const Zone& z) {
  char root[8], lo[8], hi[8], text[160];
  int velLo = 0, velHi = 0;
  VXZoneInspector::VelocityRange(z.velLo, z.velHi, velLo, velHi);
  vxzones::noteName(z.rootKey, root);
  vxzones::noteName(z.keyLo, lo);
  vxzones::noteName(z.keyHi, hi);
  std::snprintf(text, sizeof(text),
                "Z%d   root %s   keys %s\xE2\x80\x93%s   vel %d\xE2\x80\x93%d   tune %+dct   vol %+.1fdB   pan %+.0f%%",
                index, root, lo, hi, velLo, velHi,
                static_cast<int>(std::lround(z.tuneCents)),
                static_cast<double>(20.0f * std::log10(std::max(z.gain, 0.0001f))), static_cast<double>(z.pan * 100.0f));
  return text;
}

} // namespace

// Returns the line Draw shows for the selected zone, or an empty string when there is no such zone
// or the gate hides it.
std::string VXSamplerZoneMatrix::summary_() {
  vxsview::Host* h = host_();
  const vxsview::ZoneList zones = h ? h->zones() : nullptr;
  if (!zones || activeZone_ < 0 || activeZone_ >= static_cast<int>(zones->size())) return {};
  const Zone& z = (*zones)[static_cast<std::size_t>(activeZone_)];
  return h->passesGate(z, h->artBits(*zones)) ? summaryOf(activeZone_, z) : std::string();
}

// Returns the fitted text, size and width for zone j from a cache with two levels: a new text,
// scale or large-text setting starts over, while a new box width only fits again. The reference
// points into a vector that a call with a higher index may enlarge, so use it before asking for
// another label.
const VXSamplerZoneMatrix::LabelWidth& VXSamplerZoneMatrix::label_(IGraphics& g, int j, const Zone& z, const IRECT& zr) {
  if (labelWidths_.size() <= static_cast<std::size_t>(j)) labelWidths_.resize(static_cast<std::size_t>(j) + 1);
  LabelWidth& known = labelWidths_[static_cast<std::size_t>(j)];
  // The index matters only for a zone without a file, because then it is the label.
  const bool sameText = known.valid && known.scale == g.GetDrawScale() && known.large == gVxLargeUiText &&
                        known.path == z.sourcePath && (!z.sourcePath.empty() || known.index == j);
  if (sameText && known.boxW == zr.W()) return known;
  FontCache& fonts = FontCache::Instance();
  if (!sameText) {
    known.text = vxzones::zoneLabel(z.sourcePath, j);
    known.path = z.sourcePath;
    known.index = j;
    known.scale = g.GetDrawScale();
    known.large = gVxLargeUiText;
    known.valid = true;
    // The size before fitting: the large-label rule's growth, in a box nothing fills.
    const IText base(kLabelSize, kLabelColour, kFont, EAlign::Center, EVAlign::Middle);
    known.grown =
        g.EffectiveTextSize(base, known.text.c_str(), IRECT(zr.MW() - kUnboundedW, zr.T, zr.MW() + kUnboundedW, zr.B));
    known.grownW = fonts.Measure(kFont, known.grown, known.text.c_str());
    // The measured widths belong to the previous text or scale.
    known.stepWidths.clear();
  }
  known.boxW = zr.W();
  // A label wider than its zone shrinks to fit it, to a size in steps:
  // labels of like widths share a size, and so the glyphs drawn for one
  // serve the others. Its width at each step is measured once, so a zone
  // that changes width fits its label again by comparing widths.
  constexpr float kStep = 1.0f / kLabelSizeSteps;
  const float grown = known.grown, grownW = known.grownW;
  // Rounded up to a step, so the size does not fall below the smallest share. For a grown size of
  // 9 this is 5.58, raised to 5.625.
  const float smallest = std::ceil(grown * kLabelMinShare * kLabelSizeSteps) * kStep;
  const auto widthAt = [&](float q) {
    if (q == grown) return grownW;
    // Slot 0 is the smallest size, and each slot is an eighth larger: 6.0 over 5.625 gives slot 3.
    // A negative width marks a slot not yet measured.
    const auto step = static_cast<std::size_t>(std::max(0L, std::lround((q - smallest) * kLabelSizeSteps)));
    if (known.stepWidths.size() <= step) known.stepWidths.resize(step + 1, -1.0f);
    float& w = known.stepWidths[step];
    if (w < 0.0f) w = fonts.Measure(kFont, q, known.text.c_str());
    return w;
  };
  known.size = grown;
  if (grownW > zr.W() && grownW > 0.0f) {
    // The first guess scales by the width ratio: size 9, 60 wide, in a box of 40 gives 6.0. Text
    // does not shrink exactly in proportion, so measured widths then decide whether to go down
    // further.
    float q = std::floor(grown * zr.W() / grownW * kLabelSizeSteps) * kStep;
    while (q > smallest && widthAt(q) > zr.W()) q -= kStep;
    known.size = std::max(q, smallest);
  }
  known.width = widthAt(known.size);
  return known;
}

void VXSamplerZoneMatrix::drawLabel_(IPixelPainter& painter, const LabelWidth& label, const IRECT& zr) {
  // At its own size: a label that did not fit even at the smallest size
  // reaches out of its zone on both sides.
  painter.Text(IText(label.size, kLabelColour, kFont, EAlign::Center, EVAlign::Middle), label.text.c_str(), zr);
}

void VXSamplerZoneMatrix::drawGrid_(IGraphics& g, IPixelPainter& boxes, const IRECT& p, float span, const IColor& border, const IColor& octLine,
                                    const IColor& keyLine, const IColor& label, float fromX, float toX) {
  const IRECT& r = GetRECT();
  // The grid's lines are half a unit wide; a line is the box it covers.
  constexpr float kGridLine = 0.5f;
  const auto vLine = [&](float x) { return IRECT(x - 0.5f * kGridLine, p.T, x + 0.5f * kGridLine, p.B); };
  // Lines between single keys appear only when a key is at least 7 units wide; below that they
  // would run together.
  if (p.W() / span >= 7.0f) {
    const int k0 = std::max(0, static_cast<int>(std::floor(keyOff_)));
    const int k1 = std::min(127, static_cast<int>(std::ceil(keyOff_ + span)));
    for (int k = k0; k <= k1; ++k) {
      // Every twelfth key gets the octave line below.
      if (k % 12 == 0) continue;
      const float x = keyX(static_cast<float>(k));
      if (x >= p.L - 1.0f && x <= p.R + 1.0f && x >= fromX && x <= toX) boxes.Fill(keyLine, vLine(x));
    }
  }
  const IText grid(8.0f, label, kFont, EAlign::Center, EVAlign::Top);
  for (int i = 0; i <= 8; ++i) {
    const float x = keyX(static_cast<float>(12 * (i + 1)));
    // A label is 24 units wide and centred on its line, so a line up to 12 units outside the plot
    // still brings part of its label in.
    if (x < p.L - 12.0f || x > p.R + 12.0f || x < fromX || x > toX) continue;
    boxes.Fill(octLine, vLine(x));
    char text[8];
    std::snprintf(text, sizeof(text), "C%d", i);
    g.DrawText(grid, text, IRECT(x - 12.0f, p.B, x + 12.0f, r.B));
  }
  const IText velText(8.0f, label, kFont, EAlign::Near, EVAlign::Top);
  static const float kVels[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  static const int kVelLabels[5] = {0, 32, 64, 96, 127};
  for (int i = 0; i < 5; ++i) {
    const float y = velY(kVels[i]);
    if (y < p.T - 1.0f || y > p.B + 1.0f) continue;
    boxes.Fill(octLine, IRECT(p.L, y - 0.5f * kGridLine, p.R, y + 0.5f * kGridLine));
    // The velocity labels stand in the leftmost 30 units, so a redraw that starts further right
    // skips them, as does a low plot. The line at 0 goes unlabelled.
    if (i > 0 && p.H() > 60.0f && fromX <= p.L + 30.0f) {
      char text[8];
      std::snprintf(text, sizeof(text), "%d", kVelLabels[i]);
      g.DrawText(velText, text, IRECT(p.L + 3.0f, y + 1.0f, p.L + 30.0f, y + 10.0f));
    }
  }
  // Comes last, so the frame covers the ends of the grid lines.
  boxes.Outline(border, p);
}

void VXSamplerZoneMatrix::Draw(IGraphics& g) {
  ++draws;
  vxsview::Host* h = host_();
  const int gen = h ? h->zoneGeneration() : 0;
  // A new generation makes the stored index unreliable, so the selection is cleared before
  // anything is drawn from it.
  if (gen != activeGen_) {
    activeZone_ = -1;
    activeGen_ = gen;
  }
  const IRECT& r = GetRECT();
  const IRECT p = Plot();
  const IColor bg = themed(116, 120, 132, 120, "display"), border = themed(74, 78, 96, 79, "frame");
  const IColor octLine = themed(86, 90, 106, 91, "display"), keyLine = themed(104, 108, 122, 108, "display");
  const IColor label = themed(44, 46, 60, 47, "frame");
  if (h && h->loading()) {
    g.FillRect(bg, r);
    g.DrawRect(border, r, nullptr, 1.0f);
    int done = 0, total = 0;
    h->loadProgress(done, total);
    // With no total known the bar stays empty and the count is left out, but the sweeping band
    // still shows activity.
    const float f = total > 0 ? std::clamp(static_cast<float>(done) / static_cast<float>(total), 0.0f, 1.0f) : 0.0f;
    const float bw = std::min(0.55f * r.W(), 280.0f);
    const float x0 = r.L + (r.W() - bw) / 2.0f, y0 = (r.T + r.B) / 2.0f - 6.0f;
    const IRECT bar(x0, y0, x0 + bw, y0 + 12.0f);
    g.FillRoundRect(IColor(120, 0, 0, 0), bar.GetTranslated(0.0f, 2.0f), 6.0f);
    g.PathRoundRect(bar, 6.0f);
    g.PathFill(IPattern::CreateLinearGradient(bar.L, bar.T, bar.L, bar.B)
                   .AddStop(IColor(255, 14, 18, 28), 0.0f)
                   .AddStop(IColor(255, 28, 36, 50), 1.0f));
    g.DrawRoundRect(IColor(255, 70, 80, 110), bar, 6.0f, nullptr, 1.0f);
    if (f > 0.0f) {
      const IRECT fill(x0 + 1.0f, y0 + 1.0f, x0 + 1.0f + f * (bw - 2.0f), y0 + 11.0f);
      g.PathRoundRect(fill, 5.0f);
      g.PathFill(IPattern::CreateLinearGradient(fill.L, fill.T, fill.R, fill.T)
                     .AddStop(IColor(255, 90, 220, 255), 0.0f)
                     .AddStop(IColor(255, 130, 200, 255), 0.5f)
                     .AddStop(IColor(255, 200, 150, 255), 1.0f));
      const IRECT gloss(fill.L, fill.T, fill.R, fill.T + fill.H() * 0.48f);
      g.PathRoundRect(gloss, 5.0f);
      g.PathFill(IPattern::CreateLinearGradient(gloss.L, gloss.T, gloss.L, gloss.B)
                     .AddStop(IColor(120, 255, 255, 255), 0.0f)
                     .AddStop(IColor(0, 255, 255, 255), 1.0f));
    }
    // The position comes from the clock, not from counting frames, so the speed does not depend on
    // how often the control is drawn. The band starts just left of the bar and ends just right of
    // it, so it does not pop in or out.
    const double ms = std::fmod(vxplatform::uiNowMs(), 1500.0);
    const float sw = 0.18f * bw, left = x0 + static_cast<float>(ms / 1500.0) * (bw + sw) - sw;
    // The band sweeps inside the bar's rounded ends, never over the corners beyond them.
    g.PushClip(bar.GetPadded(-1.0f), 5.0f);
    g.PathRect(IRECT(left, y0, left + sw, y0 + 12.0f));
    g.PathFill(IPattern::CreateLinearGradient(left, y0, left + sw, y0)
                   .AddStop(IColor(0, 255, 255, 255), 0.0f)
                   .AddStop(IColor(90, 255, 255, 255), 0.5f)
                   .AddStop(IColor(0, 255, 255, 255), 1.0f));
    g.PopClip();
    if (total > 0) {
      char text[32];
      std::snprintf(text, sizeof(text), "%d / %d", done, total);
      g.DrawText(IText(11.0f, vxskin::through("text", IColor(255, 200, 210, 230)), kFont), text,
                 IRECT(r.L, y0 + 16.0f, r.R, y0 + 34.0f));
    }
    return;
  }
  // Too little room for grid and zones; this also keeps the divisions by the plot's size away from
  // zero.
  if (p.W() < 10.0f || p.H() < 6.0f) {
    g.FillRect(bg, r);
    g.DrawRect(border, r, nullptr, 1.0f);
    return;
  }
  const float span = kSpanKeys / zoomX_;
  const vxsview::ZoneList list = h && !h->loading() ? h->zones() : nullptr;
  // The grid and the zones are one kept picture, watched as vertical strips:
  // hover and selection draw over it, and only the strips whose zones
  // changed are drawn again into it (the view, the gate and the look change
  // them all; a zone edit only those where the zone was and is now).
  std::uint64_t base = vxLookKey();
  for (const IColor& c : {bg, border, octLine, keyLine, label}) base = CacheKey(base, c);
  for (float v : {r.L, r.T, r.R, r.B, zoomX_, zoomY_, keyOff_, velOff_}) base = CacheKey(base, v);
  base = CacheKey(base, list ? h->gateSignature() : 0ull);
  // Labels grow at small scales, so which strips a label reaches depends on the scale too.
  base = CacheKey(base, g.GetDrawScale());
  const std::uint64_t version = list ? h->zonesVersion() : ~0ull;
  const auto zoneRect = [&](const Zone& z) {
    // The clipping below can leave a zone outside the view with negative width or height, which
    // shows then rejects.
    const IRECT zr(keyX(static_cast<float>(z.keyLo)), velY(z.velHi), keyX(static_cast<float>(z.keyHi + 1)), velY(z.velLo));
    return IRECT(std::max(zr.L, p.L), std::max(zr.T, p.T), std::min(zr.R, p.R), std::min(zr.B, p.B));
  };
  const auto shows = [](const IRECT& zr) { return zr.W() >= 0.5f && zr.H() >= 0.5f; };
  const auto labels = [](const IRECT& zr) { return zr.W() > 26.0f && zr.H() > 12.0f; };
  const float stripW = r.W() / static_cast<float>(kStrips);
  // How far beyond its design rectangle a strip's pixels may take ink: the
  // outline's antialiasing and the whole pixels a part is rounded out to.
  const float reach = 2.0f + 2.0f / std::max(g.GetDrawScale(), 0.1f);
  if (base != stripBase_ || version != stripVersion_ || list != stripList_) {
    stripBase_ = base;
    stripVersion_ = version;
    stripList_ = list;
    for (int i = 0; i < kStrips; ++i) stripKeys_[static_cast<std::size_t>(i)] = CacheKey(base, i);
    // The range 0 to -1 is empty and marks a zone that is not drawn; the loops below skip a zone
    // when from exceeds to.
    zoneStrips_.assign(list ? list->size() : 0, {0, -1});
    const std::uint32_t art = list ? h->artBits(*list) : 0u;
    if (list)
      for (int j = 0; j < static_cast<int>(list->size()); ++j) {
        const Zone& z = (*list)[static_cast<std::size_t>(j)];
        if (!h->passesGate(z, art)) continue;
        const IRECT zr = zoneRect(z);
        if (!shows(zr)) continue;
        // Where the zone leaves ink: its outline's half width beyond it, its
        // label (which may be wider than the zone), and the whole pixels a
        // strip is rounded out to.
        IRECT ink = zr;
        if (labels(zr)) {
          const LabelWidth& known = label_(g, j, z, zr);
          ink = ink.Union(IRECT(zr.MW() - 0.5f * known.width, zr.T, zr.MW() + 0.5f * known.width, zr.B));
        }
        // With strips 50 wide starting at 0 and a reach of 4, ink from 120 to 190 gives strips 2
        // to 3.
        const int first = std::max(0, static_cast<int>(std::floor((ink.L - reach - r.L) / stripW)));
        const int last = std::min(kStrips - 1, static_cast<int>(std::floor((ink.R + reach - r.L) / stripW)));
        zoneStrips_[static_cast<std::size_t>(j)] = {first, last};
        // What the strip shows of the zone; a zone without a file is labelled by its index.
        std::uint64_t k = CacheKey(kCacheKeySeed, z.sourcePath.empty() ? j : -1);
        for (int v : {z.keyLo, z.keyHi, static_cast<int>(z.groupId)}) k = CacheKey(k, v);
        for (float v : {z.velLo, z.velHi}) k = CacheKey(k, v);
        k = CacheKeyText(k, z.sourcePath);
        for (int i = first; i <= last; ++i)
          stripKeys_[static_cast<std::size_t>(i)] = CacheKey(stripKeys_[static_cast<std::size_t>(i)], k);
      }
  }
  // The strips that changed since the picture was drawn, first to last.
  int firstStale = kStrips, lastStale = -1, stale = 0;
  std::uint64_t key = kCacheKeySeed;
  for (int i = 0; i < kStrips; ++i) {
    key = CacheKey(key, stripKeys_[static_cast<std::size_t>(i)]);
    if (stripKeys_[static_cast<std::size_t>(i)] == shownKeys_[static_cast<std::size_t>(i)]) continue;
    // The changed strips are redrawn as one stretch, so unchanged ones between the first and the
    // last are painted again as well.
    firstStale = std::min(firstStale, i);
    lastStale = i;
    ++stale;
  }
  // The end of the last strip is taken from the rectangle itself, so rounding in stripW leaves no
  // gap at the right.
  const auto stripLeft = [&](int i) { return i >= kStrips ? r.R : r.L + static_cast<float>(i) * stripW; };
  // Draws the background, grid and zones that reach strips first..last; the picture cuts them to its part.
  const auto paint = [&](int first, int last) {
    const IRECT part(stripLeft(first), r.T, stripLeft(last + 1), r.B);
    // A thousand small boxes and labels: written straight into the picture's pixels.
    IPixelPainter boxes(g);
    boxes.Fill(bg, r);
    boxes.Outline(border, r);
    drawGrid_(g, boxes, p, span, border, octLine, keyLine, label, part.L - 12.0f, part.R + 12.0f);
    if (!list) return;
    // A zone that reaches the part only by its label draws just the label.
    const IRECT reachable = part.GetPadded(-reach, 0.0f, reach, 0.0f);
    for (int j = 0; j < static_cast<int>(zoneStrips_.size()); ++j) {
      const auto [from, to] = zoneStrips_[static_cast<std::size_t>(j)];
      if (from > to || to < first || from > last) continue;
      const Zone& z = (*list)[static_cast<std::size_t>(j)];
      const IRECT zr = zoneRect(z);
      if (zr.L - 2.0f < reachable.R && reachable.L < zr.R + 2.0f) {
        int cr = 0, cg = 0, cb = 0;
        vxzones::groupColour(z.groupId, cr, cg, cb);
        boxes.FillAndOutline(IColor(110, cr, cg, cb), IColor(255, cr, cg, cb), zr);
      }
      if (labels(zr)) drawLabel_(boxes, label_(g, j, z, zr), zr);
    }
  };
  // Only part of the picture is painted when some strips, but not all, are stale and the cache
  // agrees. Otherwise the whole picture is offered, and it is painted only if BeginCached returns
  // true.
  if (stale > 0 && stale < kStrips &&
      g.BeginCachedPart(picture_, r, IRECT(stripLeft(firstStale), r.T, stripLeft(lastStale + 1), r.B), key)) {
    paint(firstStale, lastStale);
    g.EndCached(picture_);
    stripDraws += stale;
  } else if (g.BeginCached(picture_, r, key)) {
    paint(0, kStrips - 1);
    g.EndCached(picture_);
    stripDraws += kStrips;
  }
  // Stored before the return for a missing list, so that an empty matrix is remembered as drawn
  // too.
  shownKeys_ = stripKeys_;
  if (!list) return;
  const std::vector<Zone>& zones = *list;
  const std::uint32_t art = h->artBits(zones);
  // Hover and selection belong where their zones stand in index order: the
  // zones after them cover them as they cover each other. Where they are,
  // the picture is drawn again with them in their places.
  const auto marked = [&](int j) {
    if (j < 0 || j >= static_cast<int>(zones.size())) return false;
    const Zone& z = zones[static_cast<std::size_t>(j)];
    return h->passesGate(z, art) && shows(zoneRect(z));
  };
  // A zone that is both hovered and selected is marked as selected only.
  const int hoverMark = hover_ != activeZone_ && marked(hover_) ? hover_ : -1;
  const int activeMark = marked(activeZone_) ? activeZone_ : -1;
  if (hoverMark >= 0 || activeMark >= 0) {
    IRECT region;
    for (int j : {hoverMark, activeMark})
      if (j >= 0) {
        // The selection's 2 px outline reaches a pixel beyond its zone.
        const IRECT zr = zoneRect(zones[static_cast<std::size_t>(j)]).GetPadded(1.5f);
        // One rectangle covers both marks, so when they lie far apart the zones between them are
        // redrawn too.
        region = region.Empty() ? zr : region.Union(zr);
      }
    // On whole pixels, so that the painter writes them itself, text included.
    const float scale = std::max(g.GetDrawScale(), 0.1f);
    region = IRECT(std::floor(region.L * scale) / scale, std::floor(region.T * scale) / scale,
                   std::ceil(region.R * scale) / scale, std::ceil(region.B * scale) / scale);
    g.PushClip(region);
    {
      IPixelPainter boxes(g);
      boxes.Fill(bg, r);
      boxes.Outline(border, r);
      drawGrid_(g, boxes, p, span, border, octLine, keyLine, label, region.L - 12.0f, region.R + 12.0f);
    }
    const IRECT near = region.GetPadded(2.0f);
    // Goes through the zones in the same index order as the picture, so the overlaps inside the
    // region match those around it.
    for (int j = 0; j < static_cast<int>(zoneStrips_.size()) && j < static_cast<int>(zones.size()); ++j) {
      const auto [from, to] = zoneStrips_[static_cast<std::size_t>(j)];
      if (from > to) continue;
      const Zone& z = zones[static_cast<std::size_t>(j)];
      const IRECT zr = zoneRect(z);
      const bool labelled = labels(zr);
      const LabelWidth* known = labelled ? &label_(g, j, z, zr) : nullptr;
      IRECT ink = zr;
      if (known) ink = ink.Union(IRECT(zr.MW() - 0.5f * known->width, zr.T, zr.MW() + 0.5f * known->width, zr.B));
      if (!ink.Intersects(near)) continue;
      int cr = 0, cg = 0, cb = 0;
      vxzones::groupColour(z.groupId, cr, cg, cb);
      {
        IPixelPainter boxes(g);
        boxes.FillAndOutline(IColor(110, cr, cg, cb), IColor(255, cr, cg, cb), zr);
      }
      if (j == activeMark) {
        g.FillRect(IColor(190, 255, 235, 130), zr);
        g.DrawRect(IColor(255, 255, 230, 130), zr, nullptr, 2.0f);
      } else if (j == hoverMark) {
        g.FillRect(IColor(150, 255, 245, 150), zr);
      }
      // The label comes after the highlight, which would otherwise tint the text.
      if (known) {
        IPixelPainter painter(g);
        drawLabel_(painter, *known, zr);
      }
    }
    g.PopClip();
  }
  if (activeZone_ >= 0 && activeZone_ < static_cast<int>(zones.size()) &&
      h->passesGate(zones[static_cast<std::size_t>(activeZone_)], art)) {
    const std::string line = summaryOf(activeZone_, zones[static_cast<std::size_t>(activeZone_)]);
    const IRECT box(r.L + 1.0f, r.T + 3.0f, std::min(r.R - 1.0f, r.L + 420.0f), r.T + 15.0f);
    g.FillRect(IColor(205, 6, 8, 12), box);
    g.DrawText(IText(9.0f, IColor(255, 215, 238, 255), kFont, EAlign::Near, EVAlign::Middle), line.c_str(),
               box.GetPadded(4.0f, 0.0f, -4.0f, 0.0f));
  }
  DragPreview& drop = dragPreviewFor(&g);
  if (drop.active && r.Contains(drop.x, drop.y)) {
    const float px = std::clamp(drop.x, r.L, r.R);
    g.FillRect(IColor(60, 130, 255, 200), IRECT(px - 7.0f, p.T, px + 7.0f, p.B));
    g.DrawLine(IColor(255, 150, 255, 210), px, p.T, px, p.B, nullptr, 1.5f);
    // The box starts beside the marker but moves left near the right edge, so it keeps a width of
    // at least 176.
    const IRECT box(std::min(r.R - 180.0f, px + 8.0f), p.T, r.R - 4.0f, p.T + 14.0f);
    g.FillRect(IColor(215, 10, 14, 22), box);
    // The arrow and its space take 4 of the 63 bytes, which leaves 59 for the name.
    const std::string text = vxzones::cutUtf8("\xE2\x96\xB6 " + drop.name, kDropBytes);
    g.DrawText(IText(10.0f, IColor(255, 220, 240, 255), kFont, EAlign::Near, EVAlign::Middle), text.c_str(), box);
  }
  if (zoomX_ > 1.001f) {
    g.FillRect(IColor(70, 0, 0, 0), IRECT(r.L, r.B - 13.0f, r.R, r.B - 11.0f));
    // The thumb covers the visible share of the keys: at zoom 2 it is half the width of the
    // control.
    g.FillRect(IColor(200, 120, 230, 255), IRECT(r.L + (keyOff_ - kFirstKey) / kSpanKeys * r.W(), r.B - 13.0f,
                                                 r.L + (keyOff_ - kFirstKey + span) / kSpanKeys * r.W(), r.B - 11.0f));
  }
  if (zoomY_ > 1.001f) {
    g.FillRect(IColor(70, 0, 0, 0), IRECT(r.R - 3.0f, p.T, r.R - 1.0f, p.B));
    // Measured from the bottom, as velocity is: at zoom 2 and offset 0.5 the thumb fills the upper
    // half.
    g.FillRect(IColor(200, 120, 230, 255),
               IRECT(r.R - 3.0f, p.B - (1.0f / zoomY_ + velOff_) * p.H(), r.R - 1.0f, p.B - velOff_ * p.H()));
  }
}
