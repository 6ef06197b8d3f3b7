// The sample view's data, coordinates and input: marker drags, zoom and
// scroll, slice edges, pieces dragged onto keys, the context menus and the
// named actions behind them and the toolbar, file drops, hints and the
// redraw test that follows the played zone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "framework/plugin/IParam.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;
using vxsview::Zone;

namespace {

// Indices of the parameters holding the start and end range. tbRangeValid and the edit actions
// read them here by number, while marker drags go through the indices given to the constructor.
constexpr int kParamStart = 295, kParamEnd = 296;
constexpr float kWheelScrollShare = 0.15f;
constexpr int kParamSliceMode = 1122;
constexpr int kParamDrumMode = 202;
constexpr int kParamReverse = 514;
constexpr int kParamGranularOsc = 1119;
constexpr int kTagKeys = 6;
// Far enough left that the pixel distance to a pointer inside the view exceeds any pick radius, so
// pickTarget cannot grab a marker that is scrolled out of sight.
constexpr float kOffScreen = -1e9f;
// The smallest normalised distance between start and end that tbRangeValid accepts as a range.
constexpr float kMinRange = 0.0001f;
constexpr float kZoomStep = 1.5f;
// How many frames around the pointer a marker drag searches for a zero crossing.
constexpr int kSnapReach = 64;
// Horizontal plus vertical travel in pixels that must be exceeded before a pressed slice turns
// into a drag onto a key.
constexpr float kSliceDragStart = 5.0f;

std::int64_t NowMs() {
  return vxplatform::uiNowMsInt();
}

// Compares the tail of the path with the extension, ignoring case, so "Kick.WAV" matches ".wav".
// The length test comes first because n - e is unsigned and would wrap for a path shorter than the
// extension.
bool EndsWithFolded(const char* path, const char* ext) {
  const std::size_t n = std::strlen(path), e = std::strlen(ext);
  if (n < e) return false;
  for (std::size_t i = 0; i < e; ++i)
    if (vxascii::lower(path[n - e + i]) != vxascii::lower(ext[i])) return false;
  return true;
}

} // namespace

// Stores the parameter indices of the markers. A negative index means that no parameter is bound:
// paramX then answers off screen, normParam_ reads 0 and sendParam_ does nothing. The host stays
// null until SetPlug runs.
VXSamplerDisplay::VXSamplerDisplay(const IRECT& r, int start, int end, int loopStart, int loopEnd, int loopMode, int xfade)
    : IControl(r), startParam(start), endParam(end), loopStartParam(loopStart), loopEndParam(loopEnd), xfadeParam(xfade),
      loopModeParam(loopMode) {}


// Replaces the host together with the plug, and a null plug clears both. Methods that draw on
// zones test host, and those that draw on slices or edits test plug.
void VXSamplerDisplay::SetPlug(Corvalith* p) {
  plug = p;
  host = p ? vxsview::makeHost(*p) : nullptr;
}

// Reads a parameter as 0 to 1. A negative or too large index, or a missing delegate, reads as 0,
// so callers need no test of their own. The value is constrained before it is normalised, and the
// result is clamped once more.
double VXSamplerDisplay::normParam_(int idx) const {
  const iplug::IEditorDelegate* d = GetDelegate();
  if (idx < 0 || !d || idx >= d->NParams()) return 0.0;
  const iplug::IParam* p = d->GetParam(idx);
  return std::clamp(p->ToNormalized(p->Constrain(p->Value())), 0.0, 1.0);
}

double VXSamplerDisplay::plainParam_(int idx) const {
  const iplug::IEditorDelegate* d = GetDelegate();
  if (idx < 0 || !d || idx >= d->NParams()) return 0.0;
  return d->GetParam(idx)->Value();
}

// Opens a gesture for the parameter before sending its value. The gesture stays open across the
// moves of a drag, so whoever calls this must see that endGestures_ follows: OnMouseUp does it for
// drags, the trim action does it for itself.
void VXSamplerDisplay::sendParam_(int idx, double v) {
  iplug::IEditorDelegate* d = GetDelegate();
  if (idx < 0 || !d || idx >= d->NParams()) return;
  gestures.begin(this, idx);
  d->SendParameterValueFromUI(idx, v);
  vxFollowParam(*this, idx, v);
}

// Closes the gestures that sendParam_ opened. The count is read before endAll, because the
// delegate's tally of open gestures is lowered by that number afterwards.
void VXSamplerDisplay::endGestures_() {
  const int n = gestures.size();
  gestures.endAll();
  if (n > 0 && GetDelegate()) vxgesture::openAdd_(GetDelegate(), -n);
}

void VXSamplerDisplay::ShowHint(const char* text) {
  // At most kHintChars characters: a longer text is cut between whole ones.
  const std::size_t n = text ? iplug::Utf8CharsLength(text, static_cast<std::size_t>(kHintChars)) : 0;
  // n is a length in bytes that ends on a whole character, so the copy cannot split a UTF-8
  // sequence. A null text gives n = 0 and leaves an empty hint.
  if (n > 0) std::memcpy(hint, text, n);
  hint[n] = '\0';
  hintUntilMs = NowMs() + static_cast<std::int64_t>(kHintMs);
  ++hintCount;
  SetDirty(false);
}

// ---- coordinates --------------------------------------------------------------------------------------

void VXSamplerDisplay::normalise_() {
  // Written as a negated comparison so that a NaN zoom is also reset to 1. The scroll limit
  // depends on the zoom and so comes last: at zoom 4 a quarter of the sample shows, and scroll may
  // run from 0 to 0.75.
  if (!(zoom >= 1.0f)) zoom = 1.0f;
  zoom = std::min(zoom, kZoomMax);
  scroll = std::clamp(scroll, 0.0f, std::max(0.0f, 1.0f - 1.0f / zoom));
}

// Tells whether the shown zone is streamed. Such a zone is laid out over the full width, so paramX
// and pxToSampleFr both skip zoom and scroll for it. The index is capped at the last zone because
// the list may have become shorter since shownZone was set.
bool VXSamplerDisplay::streamedShown_() const {
  if (!host) return false;
  const int n = host->zoneCount();
  if (n <= 0) return false;
  std::int64_t total = 0;
  return host->zoneStreamed(std::min(shownZone, n - 1), total);
}

// Slices count only while their source block still holds frames, since turning pixels into slice
// positions needs its length.
bool VXSamplerDisplay::hasSlices_() const {
  if (!plug) return false;
  const vxsview::BlockPtr src = plug->sampler().sliceSource();
  return src && src->frames() > 0 && plug->sliceCount() > 0;
}

bool VXSamplerDisplay::sliceEditing_() const {
  return plug && normParam_(kParamSliceMode) > 0.5 && hasSlices_();
}

// Turns a parameter into an x position, or kOffScreen when it lies outside the visible part. Start
// and end are fractions of the play region, not of the sample. With 1000 frames, a region of 200
// to 600 and a value of 0.5, the marker is at frame 400, so p = 0.4; at zoom 2 and scroll 0.25 it
// lands at (0.4 - 0.25) * 2 = 0.3 of the width.
float VXSamplerDisplay::paramX(int idx) const {
  if (idx < 0) return kOffScreen;
  const IRECT& r = mRECT;
  const double v = normParam_(idx);
  if (streamedShown_()) return r.L + static_cast<float>(v) * r.W();
  const double N = lengthFrames;
  double p = v;
  if ((idx == startParam || idx == endParam) && N > 1.0) {
    p = (regionFrom + std::max(regionTo - regionFrom, 1.0) * v) / N;
  } else if ((idx == loopStartParam || idx == loopEndParam) && !regionStreamed && N > 1.0) {
    // Loop markers are fractions of the whole sample, but they are drawn no further out than the
    // frames that play. playFrom is applied last and wins if the two limits cross.
    double f = N * v;
    f = std::min(f, playTo);
    f = std::max(f, playFrom);
    p = f / N;
  }
  p = std::clamp(p, 0.0, 1.0);
  const float z = std::max(zoom, 1.0f);
  const double u = (p - std::clamp(static_cast<double>(scroll), 0.0, std::max(0.0, 1.0 - 1.0 / z))) * z;
  if (u < 0.0 || u > 1.0) return kOffScreen;
  return r.L + static_cast<float>(u) * r.W();
}

float VXSamplerDisplay::pxToSampleFr(float x) const {
  const IRECT& r = mRECT;
  const float t = std::clamp((x - r.L) / std::max(r.W(), 1.0f), 0.0f, 1.0f);
  if (streamedShown_()) return t;
  return std::clamp(t / std::max(zoom, 1.0f) + scroll, 0.0f, 1.0f);
}

// The play mode parameter, where bound, decides alone and the loop mode parameter is not read.
// Play modes 1 and 4 answer loop mode 1, play mode 5 answers 2, and the others answer 0. Adding
// 0.5 rounds the stored double to the nearest mode.
int VXSamplerDisplay::effectiveLoopMode_() const {
  if (playModeParam >= 0) {
    const int m = static_cast<int>(plainParam_(playModeParam) + 0.5);
    switch (m) {
    case 1: return 1;
    case 4: return 1;
    case 5: return 2;
    default: return 0;
    }
  }
  if (loopModeParam >= 0) return static_cast<int>(plainParam_(loopModeParam));
  return 0;
}

// Finds the marker nearest to x within kPickPx: 0 start, 1 end, 2 loop start, 3 loop end, -1 none.
// These numbers index the params array in updateParamFromX, so the two must stay in the same
// order.
int VXSamplerDisplay::pickTarget(float x) {
  const IRECT& r = mRECT;
  if (x < r.L || x >= r.R || r.H() <= 1.0f) return -1;
  const float sx = paramX(startParam), ex = paramX(endParam);
  bool loops = false;
  {
    const bool streamed = streamedShown_();
    thread_local std::vector<Zone> zones;
    // The global mode is the fallback. It stands when zones are loading, when the lock is busy or
    // when the shown index is outside the list.
    int mode = effectiveLoopMode_();
    bool own = false;
    if (host && !host->loading() && host->snapshotZones(zones) && shownZone >= 0 &&
        shownZone < static_cast<int>(zones.size())) {
      const Zone& z = zones[static_cast<std::size_t>(shownZone)];
      const int pm = playModeParam >= 0 ? static_cast<int>(plainParam_(playModeParam) + 0.5) : -1;
      const bool reverse = playModeParam >= 0 ? (pm == 3 || pm == 4) : normParam_(kParamReverse) > 0.5;
      mode = vxnode::samplerEffectiveLoopMode(z.loopMode, z.loopStart, z.loopEnd, z.oneShot != 0, z.reverse != 0,
                                              streamed, static_cast<std::int64_t>(lengthFrames), effectiveLoopMode_(),
                                              reverse, pm == 2, normParam_(kParamDrumMode) > 0.5);
      // A zone with both loop points set loops by its own points, so the loop parameters have no
      // markers to grab for it.
      own = z.loopStart >= 0 && z.loopEnd >= 0;
    }
    // Lets go of the copied zones and whatever they hold, while the thread-local vector keeps its
    // capacity for the next call.
    zones.clear();
    loops = mode >= 1 && !own && !streamed;
    const double N = lengthFrames;
    if (loops && N > 1.0 && !regionStreamed && loopStartParam >= 0 && loopEndParam >= 0) {
      const double ls = N * normParam_(loopStartParam), le = N * normParam_(loopEndParam);
      // Loop markers can be grabbed only if the loop overlaps the playing frames and keeps at
      // least 2 frames after clamping. With 1000 frames playing from 100 to 900, a loop from 50 to
      // 100 fails, because 100 is not above 101.
      loops = le > playFrom + 1.0 && ls < playTo - 1.0 &&
              std::fabs(std::clamp(le, playFrom, playTo) - std::clamp(ls, playFrom, playTo)) >= 2.0;
    }
  }
  int result = -1;
  float best = kPickPx;
  const float d0 = std::fabs(x - sx);
  if (d0 < kPickPx) result = 0;
  // Capping at kPickPx keeps the pick radius in force for the later tests when the start marker is
  // far away. Those tests are strict, so on a tie the marker tested earlier wins: start and end at
  // the same x pick the start.
  best = std::min(d0, kPickPx);
  const float d1 = std::fabs(x - ex);
  if (best > d1) {
    result = 1;
    best = d1;
  }
  if (loops) {
    const float d2 = std::fabs(x - paramX(loopStartParam));
    if (best > d2) {
      result = 2;
      best = d2;
    }
    const float d3 = std::fabs(x - paramX(loopEndParam));
    if (best > d3) result = 3;
  }
  return result;
}

// Sends the value for the dragged marker from a pointer position: pixel to sample fraction, then
// an optional snap to a zero crossing, then for start and end the step into the play region.
void VXSamplerDisplay::updateParamFromX(float x, const IMouseMod& mod) {
  if (dragTarget < 0 || dragTarget > 3) return;
  const int params[4] = {startParam, endParam, loopStartParam, loopEndParam};
  const int idx = params[dragTarget];
  if (idx < 0) return;
  double p = pxToSampleFr(x);
  if (zcSnap && !mod.C && host && !host->loading() && !streamedShown_()) {
    thread_local std::vector<Zone> zones;
    // With the lock busy this move is dropped, so no unsnapped position is sent in between. The
    // next mouse move tries again.
    if (!host->snapshotZones(zones)) return;
    if (shownZone >= 0 && shownZone < static_cast<int>(zones.size())) {
      const Zone& z = zones[static_cast<std::size_t>(shownZone)];
      const int n = z.block ? z.block->frames() : 0;
      // The search compares a frame with the one before it and keeps c between 1 and n - 2, which
      // needs at least three frames.
      if (n >= 3) {
        const float* s = z.block->left.data();
        int c = static_cast<int>(n * p);
        if (c <= 0) c = 1;
        c = std::min(c, n - 2);
        int best = c, bestD = -1;
        // Looks up to kSnapReach frames either way for a sign change in the left channel, with i
        // starting at 1 so that s[i - 1] exists. From frame 500 with crossings at 480 and 510, the
        // marker goes to 510. Without a crossing best stays at c, and on equal distance the
        // earlier frame is kept.
        for (int i = std::max(c - kSnapReach, 1); i < std::min(c + kSnapReach, n - 1); ++i)
          if ((s[i - 1] <= 0.0f && 0.0f < s[i]) || (s[i - 1] >= 0.0f && 0.0f > s[i])) {
            const int d = std::abs(i - c);
            if (bestD < 0 || d < bestD) {
              bestD = d;
              best = i;
            }
          }
        p = std::clamp(static_cast<double>(best) / n, 0.0, 1.0);
      }
    }
    zones.clear();
  }
  double value = p;
  const double N = lengthFrames;
  // Undoes the region step of paramX: frame 400 in a region of 200 to 600 gives (400 - 200) / 400
  // = 0.5. A pointer outside the region is clamped to its nearest end.
  if ((dragTarget == 0 || dragTarget == 1) && !regionStreamedCopy && N > 1.0)
    value = std::clamp((N * p - regionFrom) / std::max(regionTo - regionFrom, 1.0), 0.0, 1.0);
  if (GetUI() && GetDelegate()) sendParam_(idx, value);
  SetDirty(false);
}

// Maps x to a frame of the slice source, clamped to 0 to N - 1. With 44100 frames, zoom 4 and
// scroll 0.5, the view starts at 22050 and spans 11025 frames, so its middle is frame 27562.
// Without a source it answers 0, which is also a valid frame, so callers that must tell these
// apart check the source themselves.
int VXSamplerDisplay::frameAtX_(float x) const {
  if (!plug) return 0;
  const vxsview::BlockPtr src = plug->sampler().sliceSource();
  const int N = src ? src->frames() : 0;
  if (N <= 0) return 0;
  const IRECT& r = mRECT;
  const int first = static_cast<int>(N * static_cast<double>(scroll));
  int span = static_cast<int>(N / static_cast<double>(std::max(zoom, 1.0f)));
  if (span < 2) span = 1;
  const int last = std::min(first + span, N);
  const float t = std::clamp((x - r.L) / std::max(r.W(), 1.0f), 0.0f, 1.0f);
  return std::clamp(first + static_cast<int>(t * (last - first)), 0, N - 1);
}

// Finds the slice under x. Ranges are half open, so the frame where one ends belongs to the next.
// In a gap the slice that began before it is chosen: with 0 to 100 and 150 to 300, frame 120 gives
// slice 0. Ahead of the first slice the answer is -1.
int VXSamplerDisplay::sliceAtX_(float x) const {
  if (!plug) return -1;
  const vxsview::BlockPtr src = plug->sampler().sliceSource();
  const int N = src ? src->frames() : 0;
  if (N <= 0) return -1;
  const int w = frameAtX_(x);
  const std::vector<vxnode::SliceRange> slices = plug->sliceSnapshot();
  int before = -1;
  for (int i = 0; i < static_cast<int>(slices.size()); ++i) {
    const auto& s = slices[static_cast<std::size_t>(i)];
    if (s.first <= w && w < s.second) return i;
    if (s.first <= w) before = i;
  }
  return before;
}

// Finds a slice edge within kPickPx of x. The starts of all slices are tested, but only the last
// slice's end, so a boundary shared by two slices is reported as the start of the right one with
// side 0. Side 1 occurs for the very last edge alone.
int VXSamplerDisplay::sliceEdgeAtX_(float x, int& side) const {
  side = 0;
  if (!plug) return -1;
  const vxsview::BlockPtr src = plug->sampler().sliceSource();
  const int N = src ? src->frames() : 0;
  if (N <= 0) return -1;
  const std::vector<vxnode::SliceRange> slices = plug->sliceSnapshot();
  if (slices.empty()) return -1;
  const IRECT& r = mRECT;
  const int first = static_cast<int>(N * static_cast<double>(scroll));
  int span = static_cast<int>(N / static_cast<double>(std::max(zoom, 1.0f)));
  // Uses the same first and span arithmetic as frameAtX_, so the edge that is hit and the frame it
  // is dragged to agree at any zoom.
  if (span < 2) span = 1;
  const int last = std::min(first + span, N);
  const double vw = std::max(last - first, 1);
  auto X = [&](int f) { return r.L + static_cast<float>((f - first) / vw) * r.W(); };
  int best = -1;
  float bestD = kPickPx;
  for (int i = 0; i < static_cast<int>(slices.size()); ++i) {
    const float d = std::fabs(x - X(slices[static_cast<std::size_t>(i)].first));
    if (d < bestD) {
      bestD = d;
      best = i;
      side = 0;
    }
  }
  const int lastSlice = static_cast<int>(slices.size()) - 1;
  const float d = std::fabs(x - X(slices.back().second));
  if (d < bestD) {
    best = lastSlice;
    side = 1;
  }
  return best;
}

// Asks the keyboard first and then the zone matrix for the key at a point, skipping either while
// it is hidden. Answers -1 elsewhere, which OnMouseUp takes as a drop on nothing. The const_cast
// is there because the tag lookup is made on a non-const IGraphics.
int VXSamplerDisplay::keyUnderCursor_(float x, float y) const {
  const IGraphics* g = GetUI();
  if (!g) return -1;
  if (auto* keys = dynamic_cast<const VXMiniKeys*>(const_cast<IGraphics*>(g)->GetControlWithTag(kTagKeys)))
    if (!keys->IsHidden() && keys->GetRECT().Contains(x, y)) return keys->KeyAtXY(x, y);
  if (auto* m = dynamic_cast<const VXSamplerZoneMatrix*>(const_cast<IGraphics*>(g)->GetControlWithTag(VXSamplerZoneMatrix::kTag)))
    if (!m->IsHidden() && m->GetRECT().Contains(x, y)) return m->xToKey(x);
  return -1;
}

bool VXSamplerDisplay::isInstrumentExt_(const char* p) {
  if (!p) return false;
  for (const char* e : {".sfz", ".sf2", ".dspreset", ".exs"})
    if (EndsWithFolded(p, e)) return true;
  return false;
}

bool VXSamplerDisplay::isSampleExt_(const char* p) {
  if (!p) return false;
  for (const char* e : {".wav", ".mp3", ".flac", ".aif", ".aiff", ".aifc"})
    if (EndsWithFolded(p, e)) return true;
  return false;
}

// Chooses the zone to show when no note decides it: the gated zone closest to key 60 at velocity
// 0.75. If none can be scored, the first zone that passes the gate is taken, and failing that
// index 0, which is also the answer for an empty list. Callers must therefore still check the
// index.
int VXSamplerDisplay::representativeZone_(const std::vector<Zone>& zones) const {
  if (zones.empty() || !host) return 0;
  int first = -1, best = -1;
  double bestScore = 1e9;
  const std::uint32_t art = host->artBits(zones);
  for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
    const Zone& z = zones[static_cast<std::size_t>(i)];
    if (!host->passesGate(z, art)) continue;
    if (first < 0) first = i;
    // What a note-on does not start now is not scored: release zones, and
    // zones whose controller conditions do not hold.
    if (z.trigger == 1 || !host->conditionsHold(z)) continue;
    // Distance in keys from key 60, and 0 when the zone covers it: a zone of 61 to 72 gives 1, one
    // of 48 to 59 gives 1 as well.
    const double keyD = z.keyLo >= 61 ? z.keyLo - 60 : z.keyHi <= 59 ? 60 - z.keyHi : 0;
    const double velD = z.velLo > 0.75f ? z.velLo - 0.75 : z.velHi <= 0.75f ? 0.75 - z.velHi : 0.0;
    // A velocity miss of 0.25 weighs as much as 6 keys. A zone one key away that starts at
    // velocity 0.8 scores 1 + 24 * 0.05 = 2.2 and loses to one that is a key away but covers 0.75.
    // On equal scores the earlier zone stays.
    const double score = keyD + 24.0 * velD;
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best >= 0 ? best : first >= 0 ? first : 0;
}

// Zooms about the middle of the view. From zoom 2 and scroll 0.25 the middle is 0.5; doubling the
// zoom gives scroll 0.25 + 0.25 - 0.125 = 0.375, and the middle is still 0.5. Normalising first
// ensures that old is at least 1 before it divides.
void VXSamplerDisplay::zoomBy(float factor) {
  normalise_();
  const float old = zoom;
  zoom = std::clamp(zoom * factor, 1.0f, kZoomMax);
  scroll = scroll + 0.5f / old - 0.5f / zoom;
  normalise_();
  SetDirty(false);
}

void VXSamplerDisplay::fit() {
  zoom = 1.0f;
  scroll = 0.0f;
  SetDirty(false);
}

// Pins a zone chosen from outside. While it is pinned, the redraw test does not follow played
// notes; a change of key switch or section lifts the pin.
void VXSamplerDisplay::showZone(int zone, int generation) {
  shownZone = std::max(zone, 0);
  zoneListGenSeen = generation;
  zonePinned = true;
  SetDirty(false);
}

// ---- mouse --------------------------------------------------------------------------------------------

void VXSamplerDisplay::scrollTo_(float x) {
  // Centres the view on the pointer's place along the scroll strip, whose 2 pixel insets match the
  // hit test in OnMouseDown. At zoom 4 a click in the middle gives scroll 0.5 - 0.125 = 0.375.
  const IRECT& r = mRECT;
  const float l = r.L + 2.0f, rr = r.R - 2.0f;
  if (rr - l < 1.0f) return;
  const float t = std::clamp((x - l) / (rr - l), 0.0f, 1.0f);
  scroll = t - 0.5f / zoom;
  normalise_();
  SetDirty(false);
}

// The order of the tests is the priority of the areas: a live chop takes the whole view, then come
// the scroll strip, the spectrum toggle, the right button, Shift panning, slice editing and last
// the markers. The flags set here decide what OnMouseDrag does until OnMouseUp clears them.
void VXSamplerDisplay::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const IRECT& r = mRECT;
  if (plug && plug->sampler().liveChopActive()) {
    if (mod.R) {
      menuX = x;
      menuY = y;
      showLiveChopMenu_();
    } else if (plug->sampler().liveChopPlaying()) {
      plug->sampler().liveChopTap();
    } else {
      plug->sampler().liveChopReplay();
    }
    panning = false;
    dragTarget = -1;
    SetDirty(false);
    return;
  }
  if (zoom > 1.001f && !streamedShown_() && x >= r.L + 2.0f && x < r.R - 2.0f && y >= r.B - 6.0f && y < r.B - 1.0f) {
    scrollDrag = true;
    scrollTo_(x);
    return;
  }
  const bool slicing = sliceEditing_();
  // The spectrum toggle in the lower left corner is off while slices are edited, so that clicks
  // there reach the slice beneath.
  if (!slicing && x >= r.L + 4.0f && x <= r.L + 34.0f && y >= r.B - 16.0f && y <= r.B - 2.0f) {
    fftOn = !fftOn;
    SetDirty(false);
    return;
  }
  if (mod.R) {
    const bool loading = host && host->loading();
    bool open = false;
    if (plug && !loading) {
      // Sample edits are offered for a source with fewer than two zones. showSliceMenu_ builds its
      // entries from matching conditions, so the two should change together.
      const bool editable = plug->sampler().status().hasSource && host && host->zoneCount() < 2;
      if (normParam_(kParamSliceMode) > 0.5 && onSliceRequest)
        open = (host && host->zoneCount() >= 1) || hasSlices_() || editable;
      else
        open = editable;
    }
    if (open) {
      menuX = x;
      menuY = y;
      showSliceMenu_();
      return;
    }
    // When there is no menu to open, a right button drag pans the view instead.
    panLastX = x;
    panning = true;
    dragTarget = -1;
    return;
  }
  if (mod.S) {
    panLastX = x;
    panning = true;
    dragTarget = -1;
    return;
  }
  if (slicing) {
    int side = 0;
    // Edges are tested before slice bodies. An edge lies on or beside a body, so the other order
    // would leave it hard to grab.
    const int edge = sliceEdgeAtX_(x, side);
    if (edge >= 0) {
      dragEdgeSlice = edge;
      dragEdgeSide = side;
      edgeDragActive = true;
      selectedSlice = edge;
    } else {
      const int s = sliceAtX_(x);
      if (s >= 0) {
        selectedSlice = draggedSlice = s;
        // The press plays the slice at once, but it only arms the drag. Nothing is placed on a key
        // until the pointer has travelled past kSliceDragStart. The plug needs no test here, since
        // sliceEditing_ is false without one.
        sliceDragArmed = true;
        sliceDragMoved = false;
        pressX = x;
        pressY = y;
        plug->auditionSlice(s);
      }
    }
    panning = false;
    dragTarget = -1;
    SetDirty(false);
    return;
  }
  panning = false;
  dragTarget = pickTarget(x);
  // The marker jumps to the pointer on the press itself, before any movement.
  if (dragTarget >= 0) updateParamFromX(x, mod);
}

void VXSamplerDisplay::OnMouseDrag(float x, float y, float dX, float, const IMouseMod& mod) {
  if (scrollDrag) {
    scrollTo_(x);
    return;
  }
  if (edgeDragActive) {
    if (plug) plug->setSliceEdge(dragEdgeSlice, dragEdgeSide == 1, frameAtX_(x), !mod.A);
    SetDirty(false);
    return;
  }
  if (panning) {
    const float W = mRECT.W();
    if (W >= 1.0f) {
      // Converts pixels to a share of the sample: 100 pixels in a 500 pixel view at zoom 4 are
      // 0.05. The sign makes the waveform follow the pointer.
      scroll -= dX / (W * zoom);
      normalise_();
    }
    panLastX = x;
    SetDirty(false);
    return;
  }
  if (sliceDragArmed) {
    // Horizontal and vertical travel are added, so 3 plus 2 pixels is still a click and 3 plus 3
    // begins a drag. Once begun, it stays a drag even if the pointer comes back.
    if (!sliceDragMoved && std::fabs(x - pressX) + std::fabs(y - pressY) > kSliceDragStart) {
      sliceDragMoved = true;
      if (host) host->setDropPreview(draggedSlice, -1);
    }
    if (sliceDragMoved && host) host->setDropPreview(draggedSlice, keyUnderCursor_(x, y));
    SetDirty(false);
    return;
  }
  if (dragTarget >= 0) updateParamFromX(x, mod);
}

void VXSamplerDisplay::OnMouseUp(float x, float y, const IMouseMod&) {
  // Runs for any release, so gestures opened by a marker drag are closed whichever branch follows.
  endGestures_();
  if (sliceDragArmed && sliceDragMoved) {
    const int key = keyUnderCursor_(x, y);
    if (plug && key >= 0) {
      // An undo step is pushed only after the slice was really placed. On failure the map status
      // picks the hint, with 1 meaning that a sample is still loading.
      if (plug->assignSliceToKey(draggedSlice, key)) {
        plug->pushAuxUndo(true);
      } else {
        ShowHint(plug->mapStatus() == 1 ? "Still loading a sample - drop the piece again in a moment"
                                        : "Could not place that piece - slice the sample again");
      }
    }
    // The preview is taken back whether or not a key was hit, and all controls are redrawn because
    // the preview also shows outside this view.
    if (host) host->setDropPreview(-1, -1);
    if (GetUI()) GetUI()->SetAllControlsDirty();
  }
  if (sliceDragArmed) sliceDragArmed = sliceDragMoved = false;
  dragTarget = -1;
  panning = scrollDrag = edgeDragActive = false;
}

void VXSamplerDisplay::OnMouseWheel(float x, float, const IMouseMod& mod, float d) {
  if (mod.C) {
    // With Ctrl the wheel toggles zero-crossing snap, whichever way it turns, and leaves the zoom
    // alone.
    zcSnap = !zcSnap;
    SetDirty(false);
    return;
  }
  const float W = mRECT.W();
  if (W < 1.0f) return;
  normalise_();
  if (mod.S) {
    // Shift and the wheel scroll a zoomed view by 15 % of what shows, as the zone matrix does.
    scroll += d * kWheelScrollShare / zoom;
    normalise_();
    SetDirty(false);
    return;
  }
  const float t = std::clamp((x - mRECT.L) / W, 0.0f, 1.0f);
  const float old = zoom;
  const float factor = d > 0.0f ? kZoomStep : 1.0f / kZoomStep;
  zoom = std::clamp(zoom * factor, 1.0f, kZoomMax);
  // Keeps the sample position under the pointer in place. Going from zoom 1 to 1.5 at the middle
  // gives scroll 0.5 - 0.333 = 0.167, and 0.167 + 0.333 is again 0.5. Near either end normalise_
  // may shift it to stay within the sample.
  scroll = t / old + scroll - t / zoom;
  normalise_();
  SetDirty(false);
}

void VXSamplerDisplay::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  if ((plug && plug->sampler().liveChopActive()) || !sliceEditing_()) return;
  const IRECT& r = mRECT;
  int side = 0, edge = -1;
  // The scroll strip is left out because a press there scrolls and does not grab an edge, so the
  // resize cursor would mislead.
  if (!(zoom > 1.001f && x >= r.L + 2.0f && x < r.R - 2.0f && y >= r.B - 6.0f && y < r.B - 1.0f)) edge = sliceEdgeAtX_(x, side);
  if (edge < 0) side = 0;
  // The cursor and the redraw are touched only when the hovered edge changes, not on each mouse
  // move.
  if (edge != hoverEdgeSlice || side != hoverEdgeSide) {
    hoverEdgeSlice = edge;
    hoverEdgeSide = side;
    if (GetUI()) GetUI()->SetMouseCursor(edge >= 0 ? ECursor::SIZEWE : ECursor::ARROW);
    SetDirty(false);
  }
}

void VXSamplerDisplay::OnMouseOut() {
  IControl::OnMouseOut();
  if (hoverEdgeSlice >= 0) {
    hoverEdgeSlice = -1;
    hoverEdgeSide = 0;
    if (GetUI()) GetUI()->SetMouseCursor(ECursor::ARROW);
    SetDirty(false);
  }
}

// ---- drops --------------------------------------------------------------------------------------------

void VXSamplerDisplay::OnDrop(const char* path) {
  // The folder test comes before the extension tests, so a folder whose name ends in ".wav" is not
  // taken for a sample. The flag given to onDropFile is true for an instrument and false for a
  // single sample. Other extensions are ignored.
  if (!path || !*path) return;
  if (isFolder_(path)) {
    // A folder loads as the instrument browser's folder command loads it.
    if (onDropFolder) onDropFolder(path);
    return;
  }
  if (EndsWithFolded(path, ".vxwp") || EndsWithFolded(path, ".scl") || EndsWithFolded(path, ".tun")) {
    if (plug) plug->handleDroppedPresetOrTuning(path);
    return;
  }
  if (!onDropFile) return;
  if (isInstrumentExt_(path)) onDropFile(path, true);
  else if (isSampleExt_(path)) onDropFile(path, false);
}

bool VXSamplerDisplay::isFolder_(const char* path) {
  std::error_code ec;
  // The path is read as UTF-8. With the error code overload, a path that does not exist or cannot
  // be queried simply counts as no folder.
  return path && *path && std::filesystem::is_directory(std::filesystem::u8path(path), ec);
}

void VXSamplerDisplay::OnDropMultiple(const std::vector<const char*>& paths) {
  const char* first = nullptr;
  const char* folder = nullptr;
  std::vector<std::string> audio;
  for (const char* p : paths) {
    if (!p || !*p) continue;
    const bool sample = isSampleExt_(p);
    // first remembers the earliest loadable file of either kind, while audio collects the samples
    // alone.
    if (!first && (sample || isInstrumentExt_(p))) first = p;
    if (sample) audio.emplace_back(p);
  }
  // Files go first; among paths that hold no file to load, the first folder.
  if (!first)
    for (const char* p : paths)
      if (!folder && isFolder_(p)) folder = p;
  // Two or more samples go to the handler as one batch. A single sample wins over an instrument
  // dropped with it, so "a.sfz" and "b.wav" together load "b.wav". Without a batch handler,
  // several files fall back to the first loadable one.
  if (audio.size() >= 2 && onDropFiles) onDropFiles(std::move(audio));
  else if (audio.size() == 1) OnDrop(audio.front().c_str());
  else if (first) OnDrop(first);
  else if (folder) OnDrop(folder);
}

// ---- actions ------------------------------------------------------------------------------------------

bool VXSamplerDisplay::tbRangeValid(bool forCopy) const {
  // Start and end may be in either order. Copying may take the whole sample, but cutting and
  // deleting may not: 0 to 1 is valid for a copy and refused for a cut.
  const double a = normParam_(kParamStart), b = normParam_(kParamEnd);
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (hi - lo < kMinRange) return false;
  return forCopy || hi < 0.9999 || lo > 0.0001;
}

bool VXSamplerDisplay::tbCanKeyB() { return plug && host && !host->loading() && plug->canMapToWholeKeyboard(); }

void VXSamplerDisplay::sliceRequest_(float a, float b) {
  if (onSliceRequest) onSliceRequest(a, b);
}

// Maps a zone, a slice or the whole sample over all keys and reports the outcome as a hint. A zone
// of 0 or more overrides the slice; a slice of -2 stands for the selected one and -1 for the whole
// sample. The result is a zone index, or negative: -1 while loading, -2 when the instrument does
// not qualify or there is no plug.
int VXSamplerDisplay::tbKeyB(int zone, int slice) {
  if (!plug) return -2;
  if (zone >= 0) {
    slice = -1;
  } else if (slice == -2) {
    // The selection may be left over from an earlier slicing, so it is used only in slice mode and
    // within the present slice count. Otherwise the whole sample is mapped.
    slice = normParam_(kParamSliceMode) > 0.5 && hasSlices_() && selectedSlice >= 0 &&
                    selectedSlice < plug->sliceCount()
                ? selectedSlice
                : -1;
  }
  const int r = plug->mapToWholeKeyboard(slice, zone);
  char msg[128];
  if (r >= 0) {
    if (IGraphics* g = GetUI()) {
      // The zone that now holds the mapping becomes the active one in the matrix, if that control
      // exists.
      if (auto* m = dynamic_cast<VXSamplerZoneMatrix*>(g->GetControlWithTag(VXSamplerZoneMatrix::kTag)))
        m->SetActiveZone(r);
      g->SetAllControlsDirty();
    }
    if (zone >= 0) std::snprintf(msg, sizeof(msg), "KEY/B: the selected zone now plays on every key (Ctrl+Z to undo)");
    else if (slice < 0) std::snprintf(msg, sizeof(msg), "KEY/B: the whole sample now plays on every key (Ctrl+Z to undo)");
    else std::snprintf(msg, sizeof(msg), "KEY/B: slice #%d now plays on every key (Ctrl+Z to undo)", slice + 1);
  } else if (r == -1) {
    std::snprintf(msg, sizeof(msg), "Still loading - try KEY/B again in a moment");
  } else if (r == -2) {
    std::snprintf(msg, sizeof(msg), "KEY/B works on a single sample or its slices (not a multi-zone instrument)");
  } else {
    std::snprintf(msg, sizeof(msg), "KEY/B: nothing to map here");
  }
  ShowHint(msg);
  return r;
}

// Runs an action by its text. The menu builders below supply the same strings, so renaming an
// entry there without changing it here makes it do nothing. Entries that contain a number are
// matched by their beginning. Unknown text is ignored.
void VXSamplerDisplay::doAction(const char* text) {
  if (!text || !*text) return;
  const std::string t = text;
  auto starts = [&](const char* prefix) { return t.rfind(prefix, 0) == 0; };
  auto redraw = [&] { SetDirty(false); };
  const double start = plainParam_(kParamStart), end = plainParam_(kParamEnd);
  auto edit = [&](int op, double a, double b) {
    if (plug) plug->applySamplerEdit(op, a, b);
  };
  // Fills in the pending chop that the following slice request of -1 carries out. It uses plug
  // without a test, so callers check it first.
  auto plan = [&](int kind, double step, int count) {
    vxnode::ChopPlan& p = plug->pendingChop();
    p.kind = kind;
    p.lenSec = step;
    p.count = count;
    p.cuts.clear();
    p.srcFrames = 0;
    p.snap = true;
  };
  if (t == "Live chop (play, click to cut)") {
    if (plug && plug->sampler().liveChopStart()) {
      selectedSlice = -1;
      hint[0] = 0;
      hintUntilMs = NowMs() + static_cast<std::int64_t>(kHintMs);
    } else {
      ShowHint("Nothing to play - load a sample first");
    }
    redraw();
  } else if (starts("Chop at ")) {
    if (!plug || !onSliceRequest || !plug->sampler().liveChopPrepareCommit()) return;
    const int serial = plug->sliceJobSerial();
    sliceRequest_(-1.0f, 0.0f);
    // The live chop ends only if the request really started a job, which shows in a changed
    // serial. If it was refused, the taps remain and the user can try again.
    if (plug->sliceJobSerial() != serial) plug->sampler().liveChopCancel();
    redraw();
  } else if (t == "Play again") {
    if (plug) plug->sampler().liveChopReplay();
    redraw();
  } else if (t == "Clear taps") {
    if (plug) plug->sampler().liveChopClearTaps();
    redraw();
  } else if (t == "Cancel live chop") {
    if (plug) plug->sampler().liveChopCancel();
    redraw();
  } else if (t == "Slice") {
    sliceRequest_(0.6f, 35.0f);
  } else if (t == "Slice: fewer hits") {
    sliceRequest_(0.25f, 60.0f);
  } else if (t == "Slice: more hits") {
    sliceRequest_(1.0f, 25.0f);
  } else if (starts("Chop into ")) {
    // Skips the 10 characters of "Chop into ", so "Chop into 16 equal pieces" reads 16 and
    // requests -16. The negative sign marks a piece count. Text without a number reads as 0 and is
    // dropped.
    const int n = std::atoi(t.c_str() + 10);
    if (onSliceRequest && n >= 2) sliceRequest_(static_cast<float>(-n), 0.0f);
  } else if (starts("Chop to ")) {
    static const std::pair<const char*, double> kBeats[] = {{"Chop to bars", 4.0}, {"Chop to 1/2 notes", 2.0},
                                                            {"Chop to 1/4 notes", 1.0}, {"Chop to 1/8 notes", 0.5},
                                                            {"Chop to 1/16 notes", 0.25}};
    // chopTempoBpm is set by gridTempoHeader, which therefore has to run before a grid chop.
    if (!plug || !onSliceRequest || !(chopTempoBpm > 1.0)) return;
    for (const auto& [name, beats] : kBeats)
      if (t == name) {
        // Length of a piece in seconds: at 120 BPM a 1/4 note is 1 * 60 / 120 = 0.5 s, and a bar
        // of four beats is 2 s.
        plan(vxnode::ChopPlan::kFixedLength, beats * 60.0 / chopTempoBpm, 0);
        sliceRequest_(-1.0f, 0.0f);
      }
  } else if (t == "Use host tempo") {
    // Takes effect when gridTempoHeader runs next and works out the tempo again.
    useHostTempo = !useHostTempo;
  } else if (starts("Random chop: ")) {
    const int n = std::atoi(t.c_str() + 13);
    if (!plug || !onSliceRequest || n < 2) return;
    plan(vxnode::ChopPlan::kRandomPieces, 0.0, n);
    sliceRequest_(-1.0f, 0.0f);
  } else if (t == "Map slices to pads") {
    if (plug && hasSlices_()) plug->mapSlicesToPads();
    redraw();
  } else if (t == "Map to whole keyboard") {
    tbKeyB(-1, -2);
  } else if (t == "Map whole sample to whole keyboard") {
    tbKeyB(-1, -1);
  } else if (t == "Map this slice to whole keyboard") {
    // Uses the place where the menu was opened, since the pointer has moved on to the menu entry
    // by now.
    const int s = plug ? sliceAtX_(menuX) : -1;
    if (s >= 0) tbKeyB(-1, s);
  } else if (t == "Add slice here") {
    // Adding or deleting a slice can shift the indices, so the selection is cleared once the
    // change succeeded.
    if (plug && hasSlices_() && plug->addSliceAt(frameAtX_(menuX))) selectedSlice = -1;
    redraw();
  } else if (t == "Delete slice") {
    const int s = plug && hasSlices_() ? sliceAtX_(menuX) : -1;
    if (s >= 0 && plug->deleteSlice(s)) selectedSlice = -1;
    redraw();
  } else if (t == "Copy Start/End Range" || t == "Cut Start/End Range") {
    if (!plug) return;
    // The second letter tells "Cut" from "Copy".
    const bool cut = t[0] == 'C' && t[1] == 'u';
    if (!tbRangeValid(!cut)) {
      ShowHint(cut ? "Set a Start / End range (not the whole sample)" : "Set a Start / End range first");
      return;
    }
    if (plug->samplerCopyRange(start, end) < 1) {
      ShowHint("Copy works on ranges up to 2 minutes");
      return;
    }
    char msg[96];
    std::snprintf(msg, sizeof(msg), "Copied %.2f s \xE2\x80\x94 Paste inserts it at the Start marker", Corvalith::smpClipSec());
    ShowHint(msg);
    // The range is removed only after the copy succeeded. A failed copy has returned above, so a
    // cut cannot lose audio that is not on the clipboard.
    if (cut) edit(10, start, end);
  } else if (t == "Delete Start/End Range") {
    if (!plug) return;
    if (!tbRangeValid(false)) {
      ShowHint("Set a Start / End range (not the whole sample)");
      return;
    }
    edit(10, start, end);
  } else if (t == "Paste at Start") {
    if (!plug) return;
    if (!plug->hasSmpClip()) {
      ShowHint("Copy or cut a range first");
      return;
    }
    edit(11, start, 1.0);
  } else if (t == "Normalize") {
    edit(0, 0.0, 1.0);
  } else if (t == "Remove DC Offset") {
    edit(1, 0.0, 1.0);
  } else if (t == "Fade In (30 ms)") {
    edit(2, 0.0, 1.0);
  } else if (t == "Fade Out (30 ms)") {
    edit(3, 0.0, 1.0);
  } else if (t == "Trim To Start/End Range") {
    if (!plug) return;
    // The trim must read the old range first. After it the remaining audio is the whole sample, so
    // the markers go back to 0 and 1. That reset is made with undo suppressed, including the end
    // of its gestures, so that it is not recorded as a change of its own.
    edit(4, start, end);
    plug->setUndoSuppressed(true);
    sendParam_(kParamStart, 0.0);
    sendParam_(kParamEnd, 1.0);
    endGestures_();
    plug->setUndoSuppressed(false);
    vxFollowParam(*this, kParamStart, 0.0);
    vxFollowParam(*this, kParamEnd, 1.0);
  } else if (t == "Reverse (Permanent)") {
    edit(5, 0.0, 1.0);
  } else if (t == "Undo Sample Edit") {
    edit(6, 0.0, 1.0);
  } else if (t == "Trim Silence") {
    edit(7, 0.0, 1.0);
  } else if (t == "+6 dB" || t == "+3 dB" || t == "-3 dB" || t == "-6 dB") {
    // atof reads the leading signed number and stops at the space, so "+6 dB" gives 6 and "-3 dB"
    // gives -3.
    edit(8, std::atof(t.c_str()), 1.0);
  } else if (t == "Redo Sample Edit") {
    edit(9, 0.0, 1.0);
  }
}

void VXSamplerDisplay::OnPopupMenuSelection(IPopupMenu* m, int) {
  if (!m) return;
  const IPopupMenu::Item* it = m->GetChosenItem();
  // A menu closed without a choice has no chosen item; the empty text makes doAction return at
  // once.
  doAction(it ? it->GetText().c_str() : "");
}

std::string VXSamplerDisplay::gridTempoHeader() {
  bool detectedUsed = false;
  if (plug) {
    double conf = 0.0;
    const double detected = plug->sliceSourceTempo(&conf);
    double hostTempo = plug->GetTempo();
    // A host that reports no usable tempo counts as 120 BPM. The negated test also catches NaN.
    if (!(hostTempo > 1.0)) hostTempo = 120.0;
    detectedUsed = detected > 1.0 && conf >= 1.3 && !useHostTempo;
    chopTempoBpm = detectedUsed ? detected : hostTempo;
  } else {
    chopTempoBpm = 120.0;
  }
  char text[64];
  std::snprintf(text, sizeof(text), "Tempo %.1f BPM (%s)", chopTempoBpm, detectedUsed ? "detected" : "host");
  return text;
}

void VXSamplerDisplay::showSliceMenu_() {
  IGraphics* g = GetUI();
  if (!g || !plug) return;
  // The menu is a member that is refilled on each opening, so it still exists when the choice
  // comes back through OnPopupMenuSelection.
  menu.Clear();
  const bool loading = host && host->loading();
  const int zones = host ? host->zoneCount() : 0;
  const bool slices = hasSlices_();
  const bool section = normParam_(kParamSliceMode) > 0.5 && onSliceRequest && !loading && (zones >= 1 || slices);
  const bool source = plug->sampler().status().hasSource;
  const bool editable = source && !loading && zones < 2;
  const bool whole = !loading && plug->canMapToWholeKeyboard();
  // Called for its side effect too: the tempo shown in the header is the one a grid chop from this
  // menu will use.
  const std::string tempoHeader = gridTempoHeader();
  char buf[96];
  if (section) {
    menu.AddItem("Slice");
    menu.AddItem("Slice: fewer hits");
    menu.AddItem("Slice: more hits");
    // Submenus are created with new and handed to AddItem, which makes the parent menu their
    // owner, so they are not deleted here.
    auto* equal = new IPopupMenu();
    for (int n : {4, 8, 16, 32, 64, 128}) {
      std::snprintf(buf, sizeof(buf), "Chop into %d equal pieces", n);
      equal->AddItem(buf);
    }
    menu.AddItem("Chop into equal pieces", equal);
    auto* grid = new IPopupMenu();
    grid->AddItem(tempoHeader.c_str())->SetEnabled(false);
    for (const char* s : {"Chop to bars", "Chop to 1/2 notes", "Chop to 1/4 notes", "Chop to 1/8 notes", "Chop to 1/16 notes"})
      grid->AddItem(s);
    grid->AddSeparator();
    grid->AddItem("Use host tempo")->SetChecked(useHostTempo);
    menu.AddItem("Chop to tempo grid", grid);
    auto* random = new IPopupMenu();
    for (int n : {8, 16, 32}) {
      std::snprintf(buf, sizeof(buf), "Random chop: %d pieces", n);
      random->AddItem(buf);
    }
    menu.AddItem("Random chop", random);
    menu.AddItem("Live chop (play, click to cut)");
    if (slices) {
      menu.AddItem("Map slices to pads");
      menu.AddItem("Add slice here");
      menu.AddItem("Delete slice");
    }
    if (whole) {
      menu.AddSeparator();
      // Offered only if the menu was opened over a slice, because the action looks the slice up
      // again from menuX.
      if (slices && sliceAtX_(menuX) >= 0) menu.AddItem("Map this slice to whole keyboard");
      menu.AddItem("Map whole sample to whole keyboard");
    }
  } else if (whole) {
    menu.AddItem("Map whole sample to whole keyboard");
  }
  if (editable) {
    if (menu.NItems() > 0) menu.AddSeparator();
    for (const char* s : {"Normalize", "Remove DC Offset", "Fade In (30 ms)", "Fade Out (30 ms)", "Trim To Start/End Range", "Trim Silence"})
      menu.AddItem(s);
    // Cut and delete need less than the whole sample, while copy accepts all of it, hence the
    // different flag.
    menu.AddItem("Cut Start/End Range")->SetEnabled(tbRangeValid(false));
    menu.AddItem("Copy Start/End Range")->SetEnabled(tbRangeValid(true));
    menu.AddItem("Paste at Start")->SetEnabled(plug->hasSmpClip());
    menu.AddItem("Delete Start/End Range")->SetEnabled(tbRangeValid(false));
    auto* gain = new IPopupMenu();
    for (const char* s : {"+6 dB", "+3 dB", "-3 dB", "-6 dB"}) gain->AddItem(s);
    menu.AddItem("Gain", gain);
    menu.AddItem("Reverse (Permanent)");
    if (plug->sampler().smpUndoDepth() > 0) menu.AddItem("Undo Sample Edit");
    if (plug->sampler().smpRedoDepth() > 0) menu.AddItem("Redo Sample Edit");
  }
  // With no entry that applies, no menu appears.
  if (menu.NItems() > 0) g->CreatePopupMenu(*this, menu, menuX, menuY);
}

void VXSamplerDisplay::showLiveChopMenu_() {
  IGraphics* g = GetUI();
  if (!g || !plug) return;
  menu.Clear();
  const int n = static_cast<int>(plug->sampler().liveChopCuts().size());
  char buf[48];
  // doAction recognises this entry by "Chop at ", so the count and the plural may vary behind it.
  std::snprintf(buf, sizeof(buf), "Chop at %d tap%s", n, n == 1 ? "" : "s");
  menu.AddItem(buf)->SetEnabled(n > 0);
  menu.AddItem("Play again");
  menu.AddItem("Clear taps")->SetEnabled(n > 0);
  menu.AddSeparator();
  menu.AddItem("Cancel live chop");
  g->CreatePopupMenu(*this, menu, menuX, menuY);
}

// ---- the redraw test ----------------------------------------------------------------------------------

bool VXSamplerDisplay::IsDirty() {
  const bool d = isDirtyImpl_();
  // Recorded here so that each reason for a redraw, whichever branch below found it, sets the
  // flag.
  if (d) dirtyPending = true;
  // Armed live chop is disarmed by the first poll after the page hides.
  SetPollsWhileHidden(liveChopMidiArmed);
  return d;
}

// Besides answering whether to redraw, this poll does work: it arms live chop for MIDI, follows
// the played zone and expires the hint. The tests run from most to least urgent, and an early
// return leaves the later ones for another poll.
bool VXSamplerDisplay::isDirtyImpl_() {
  if (IsHidden()) {
    if (liveChopMidiArmed && plug) plug->sampler().liveChopRtArm(false);
    liveChopMidiArmed = false;
    return false;
  }
  if (IControl::IsDirty()) return true;
  if (!plug || !host) return false;
  if (plug->sampler().liveChopActive()) {
    // Arming happens once per live chop, while draining the taps that came in by MIDI happens on
    // every poll of it.
    if (!liveChopMidiArmed) {
      plug->sampler().liveChopRtArm(true);
      liveChopMidiArmed = true;
    }
    plug->sampler().liveChopDrainMidi();
    if (plug->sampler().liveChopPlaying()) {
      // A stored signature has its top bit set and so cannot be 0. Resetting it here guarantees
      // one redraw on the first poll after playback stops.
      liveChopSig = 0;
      return true;
    }
    const vxapp::SamplerDesk& desk = plug->sampler();
    const std::uint32_t cuts = (static_cast<std::uint32_t>(desk.liveChopCuts().size()) * 65536u) & 0x7fff0000u;
    // Packs the number of cuts into the upper bits and the last tap's note and key into the lower
    // ones, so a single comparison notices a change. Three cuts contribute 3 * 65536 = 0x30000.
    const std::uint32_t tap = (static_cast<std::uint32_t>(desk.liveChopTapNote()) * 256u + 256u) ^
                              static_cast<std::uint32_t>(desk.liveChopTapKey());
    const int sig = static_cast<int>((cuts ^ tap) | 0x80000000u);
    if (sig == liveChopSig) return false;
    liveChopSig = sig;
    return true;
  }
  if (liveChopMidiArmed) {
    plug->sampler().liveChopRtArm(false);
    liveChopMidiArmed = false;
  }
  const int kind = plug->smpPbKind();
  if (kind != playerKindSeen) {
    playerKindSeen = kind;
    return true;
  }
  if (kind == 1 && vxPollBucketFor(this, 33)) return true;
  if (mJob) return vxPollBucketFor(this, 33);
  const int zc = host->zoneCount();
  if (zc != zoneCountSeen) {
    zoneCountSeen = zc;
    return true;
  }
  const int ks = host->keySwitch();
  const double section = plainParam_(808);
  // A new key switch or section can silence the shown zone, so a representative one is chosen
  // again and the pin is dropped. The seen values are stored only once the zone list was
  // available; with a busy lock the next poll repeats the attempt.
  if ((ks != keySwitchSeen || section != sectionSeen) && !host->loading()) {
    if (const vxsview::ZoneList zones = host->zones()) {
      shownZone = representativeZone_(*zones);
      zonePinned = false;
      keySwitchSeen = ks;
      sectionSeen = section;
    }
    return true;
  }
  if (host->loading()) return vxPollBucketFor(this, 200);
  // The view does not follow notes while a zone is pinned or a marker is dragged, as changing the
  // zone in mid-drag would put the marker on another sample.
  if (!zonePinned && dragTarget < 0) {
    const std::uint64_t w = host->lastPlayedZone();
    if (w != lastPlayedSeen) {
      lastPlayedSeen = w;
      // The upper 32 bits hold the generation of the zone list and the lower 32 the index:
      // 0x0000000500000002 is zone 2 of generation 5. An index from another generation could point
      // at a different zone and is ignored.
      const int gen = static_cast<int>(w >> 32), index = static_cast<int>(w & 0xffffffffu);
      if (gen == host->zoneGeneration() && index != shownZone && !host->writerActive()) {
        const vxsview::ZoneList zones = host->zones();
        if (zones && index >= 0 && index < static_cast<int>(zones->size())) {
          const Zone& z = (*zones)[static_cast<std::size_t>(index)];
          // Played zones with controller conditions, or ones that no longer pass the gate, do not
          // take over the view.
          if (z.ccCondCount == 0 && host->passesGate(z, host->artBits(*zones))) {
            shownZone = index;
            return true;
          }
        }
      }
    }
  }
  bool playing = false;
  for (int i = 0; i < vxsview::kLanes && !playing; ++i) {
    vxsview::LaneView l;
    if (host->lane(i, l) && l.active) playing = true;
  }
  if (playing) {
    playheadWasVisible = true;
    // Playheads animate at a paced rate, and only while the interface is active.
    return vxUiActive(this) ? vxPollBucketFor(this, 33) : false;
  }
  if (playheadWasVisible) {
    // One more redraw after the last voice stops, to remove the playhead that was drawn before.
    playheadWasVisible = false;
    ++playheadStops;
    return true;
  }
  const int g = static_cast<int>(plainParam_(kParamGranularOsc));
  if (g > 0) {
    // The null arrays ask for counts alone. The parameter is 1-based with 0 as off, so 1 reads
    // oscillator 0, and the index is capped at 2.
    const int count = host->grains(nullptr, nullptr, nullptr, 0) + host->oscGrains(std::min(g - 1, 2), nullptr, nullptr, nullptr, 0);
    if (count != grainCountSeen) {
      grainCountSeen = count;
      grainsChanged = true;
      return vxUiActive(this) ? vxPollBucketFor(this, 33) : false;
    }
    // After the count has settled, one final redraw shows the last state of the grains.
    if (grainsChanged) {
      grainsChanged = false;
      return true;
    }
  }
  if (awaitingOverview) {
    const std::int64_t now = NowMs();
    if (awaitingSinceMs < 0) awaitingSinceMs = now;
    // Polls for a requested overview during the first 10 seconds, and after that only while the
    // interface is active, so an overview that does not arrive cannot keep an idle view redrawing.
    if (now - awaitingSinceMs < 10000 || vxUiActive(this)) return vxPollBucketFor(this, 100);
    return false;
  }
  // An expired hint is drawn away at once, whether or not anything plays.
  if (hint[0]) {
    if (NowMs() >= hintUntilMs) {
      hint[0] = 0;
      return true;
    }
    return false;
  }
  return false;
}
