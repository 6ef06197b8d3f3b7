// Live chop: the current sample plays once through the preview player and
// every tap (a click, a computer key or a MIDI note) cuts it where it is
// heard; committing hands the cuts to the slicing job. The audio thread only
// posts MIDI taps into a small ring the UI thread drains.
#include "app/Corvalith.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/plugin/IMidiMsg.h"

namespace {

// A take is a source block plus a sorted list of cuts, both kept in tools_ and owned by the UI
// thread. Starting it publishes the rate ratio, block distance and generation as atomics and
// starts playback. Clicks and keys cut directly, while MIDI notes pass through a ring that
// liveChopDrainMidi empties. A take lasts while the sampler generation stands still; once that
// moves on, liveChopActive cancels it. Committing copies the cuts into a pending plan.
constexpr double kFallbackRate = 44100.0;
constexpr double kMinRate = 1000.0;
constexpr float kChopGain = 0.6f;
constexpr int kMaxCuts = 128;
constexpr double kMinCutDistanceSeconds = 0.01;
// Marks a ring entry as "play again" rather than a position; a tap computed from a playback
// position cannot come near this value.
constexpr std::int64_t kReplayRequest = std::numeric_limits<std::int64_t>::min();

bool reservedKey(int k) {
  switch (k) {
  case 8:  // Backspace
  case 9:  // Tab
  case 13: // Enter
  case 16: // Shift
  case 17: // Control
  case 18: // Alt
  case 27: // Escape
    return true;
  default:
    return k >= 37 && k <= 40; // arrows
  }
}

// A closed take: no source, no cuts, no tap key.
void resetTake(vxapp::SamplerTools& t) {
  t.chopSrc.reset();
  t.chopSrcRate = kFallbackRate;
  t.chopPcm = 0;
  t.chopGen = 0;
  t.chopCuts.clear();
  t.chopTapKey = 0;
}

} // namespace

// Ends any running take: the generation it stored no longer matches, on the UI thread in
// liveChopActive and on the audio thread in liveChopMidi_.
void Corvalith::bumpSamplerGeneration() {
  loaders_.advanceGeneration();
  tools_.smpGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool Corvalith::liveChopStart() {
  vxnode::PolySamplerLayer::BlockPtr block;
  double rate = kFallbackRate;
  if (!smpPlaySource_(block, rate)) return false;
  vxapp::SamplerTools& t = tools_;
  resetTake(t);
  const double host = GetSampleRate() > kMinRate ? GetSampleRate() : kFallbackRate;
  t.chopSrc = std::move(block);
  t.chopSrcRate = rate > kMinRate ? rate : kFallbackRate;
  t.chopGen = samplerGeneration();
  t.chopTapNote.store(-1, std::memory_order_release);
  // Reading starts at the current write index, so notes left from an earlier take are not turned
  // into cuts.
  t.chopRingRead = t.chopRingWrite.load(std::memory_order_acquire);
  t.chopRatio.store(t.chopSrcRate / host, std::memory_order_release);
  // One host block measured in source frames: 512 samples at 48000 Hz over a 44100 Hz source give
  // 470.4, stored as 470.
  t.chopBackFrames.store(std::llround(std::max(1, GetBlockSize()) * t.chopSrcRate / host), std::memory_order_release);
  // Stored after the ratio and the block distance, so an audio thread that reads this value also
  // sees those two.
  t.chopGenRt.store(t.chopGen, std::memory_order_release);
  t.chopArmed.store(1, std::memory_order_release);
  return liveChopReplay();
}

bool Corvalith::liveChopReplay() {
  vxapp::SamplerTools& t = tools_;
  if (!t.chopSrc) return false;
  const auto& b = *t.chopSrc;
  const bool stereo = b.stereo && b.right.size() == b.left.size();
  previewPlayRegion(b.left.data(), stereo ? b.right.data() : nullptr, b.frames(), t.chopSrcRate, kChopGain);
  // The id ties playback to this take; liveChopPlaying compares it, so another preview is not
  // mistaken for the take. 0 means nothing started.
  t.chopPcm = previewPlayingId();
  return t.chopPcm != 0;
}

void Corvalith::liveChopCancel() {
  vxapp::SamplerTools& t = tools_;
  // Must come before resetTake, which clears the id. A preview started by something else keeps
  // playing.
  if (t.chopPcm != 0 && t.chopPcm == previewPlayingId()) previewStop();
  resetTake(t);
  t.chopArmed.store(0, std::memory_order_release);
  t.chopTapNote.store(-1, std::memory_order_release);
}

// More than a query: a take whose generation has passed is cancelled here.
bool Corvalith::liveChopActive() {
  if (!tools_.chopSrc) return false;
  if (tools_.chopGen != samplerGeneration()) {
    liveChopCancel();
    return false;
  }
  return true;
}

// Returns -1 without a usable take, otherwise the number of cuts, whether or not this tap added
// one.
int Corvalith::liveChopTapAt(std::int64_t f) {
  if (!liveChopActive()) return -1;
  vxapp::SamplerTools& t = tools_;
  const int d = t.chopSrc->frames();
  if (d < 2) return -1;
  f = std::clamp<std::int64_t>(f, 0, d - 1);
  auto& cuts = t.chopCuts;
  if (static_cast<int>(cuts.size()) >= kMaxCuts) return kMaxCuts;
  // At 44100 Hz this is 441 frames: a tap 440 frames from a cut is dropped, one 441 away is kept.
  const std::int64_t minDist = std::max<std::int64_t>(1, std::llround(kMinCutDistanceSeconds * t.chopSrcRate));
  for (std::int32_t c : cuts)
    if (std::llabs(c - f) < minDist) return static_cast<int>(cuts.size());
  // Inserting at the upper bound keeps the list in ascending order.
  cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), static_cast<std::int32_t>(f)), static_cast<std::int32_t>(f));
  return static_cast<int>(cuts.size());
}

int Corvalith::liveChopTap() {
  if (!liveChopActive() || !liveChopPlaying()) return -1;
  const std::int64_t p = previewPosition();
  if (p < 0) return -1;
  const double host = GetSampleRate() > kMinRate ? GetSampleRate() : kFallbackRate;
  // The cut is moved back by one block from the reported position, the same correction the MIDI
  // path applies.
  const std::int64_t back = std::llround(std::max(1, GetBlockSize()) * tools_.chopSrcRate / host);
  return liveChopTapAt(std::max<std::int64_t>(0, p - back));
}

bool Corvalith::liveChopKey(int k) {
  if (k <= 0 || qwertyOn() || reservedKey(k) || !tools_.chopSrc) return false;
  if (!liveChopActive()) return false;
  if (!tools_.chopArmed.load(std::memory_order_acquire)) return false;
  // The first accepted key becomes the tap key until the take is reset; other keys are then left
  // to the caller.
  if (tools_.chopTapKey == 0) tools_.chopTapKey = k;
  if (k != tools_.chopTapKey) return false;
  if (liveChopPlaying())
    liveChopTap();
  else
    liveChopReplay();
  return true;
}

void Corvalith::liveChopRtArm(bool on) { tools_.chopArmed.store(on && tools_.chopSrc ? 1 : 0, std::memory_order_release); }

// Returns true when the note belongs to the take. The tap note's release is claimed too, but makes
// no cut.
bool Corvalith::liveChopMidi_(const iplug::IMidiMsg& msg) {
  vxapp::SamplerTools& t = tools_;
  const auto status = msg.StatusMsg();
  if (status != iplug::IMidiMsg::kNoteOn && status != iplug::IMidiMsg::kNoteOff) return false;
  if (t.chopGenRt.load(std::memory_order_acquire) != t.smpGeneration.load(std::memory_order_acquire)) return false;
  const int note = msg.NoteNumber();
  const bool on = status == iplug::IMidiMsg::kNoteOn && msg.Velocity() > 0;
  if (on) {
    int unclaimed = -1;
    // The first note-on claims the tap note; the exchange fails for later notes and leaves it as
    // it is.
    t.chopTapNote.compare_exchange_strong(unclaimed, note, std::memory_order_acq_rel);
  }
  if (note != t.chopTapNote.load(std::memory_order_acquire)) return false;
  if (!on) return true;
  const std::int64_t p = t.previewPos.load(std::memory_order_acquire);
  std::int64_t value = kReplayRequest;
  // With ratio 0.91875, offset 256, position 10000 and block distance 470, the cut is 235 + 10000
  // - 470 = 9765. A negative position keeps the replay request.
  if (p >= 0)
    value = std::llround(t.chopRatio.load(std::memory_order_acquire) * std::max(0, msg.mOffset)) + p -
            t.chopBackFrames.load(std::memory_order_acquire);
  const std::uint32_t w = t.chopRingWrite.load(std::memory_order_relaxed);
  t.chopRing[w % vxapp::SamplerTools::kChopRing].store(value, std::memory_order_relaxed);
  // The index is released after the value, so the reader that sees it also sees the entry.
  t.chopRingWrite.store(w + 1, std::memory_order_release);
  return true;
}

int Corvalith::liveChopDrainMidi() {
  vxapp::SamplerTools& t = tools_;
  const std::uint32_t w = t.chopRingWrite.load(std::memory_order_acquire);
  // When more entries were written than the ring holds, reading jumps to the oldest one still
  // there. The unsigned difference stays right when the counter wraps.
  if (w - t.chopRingRead > static_cast<std::uint32_t>(vxapp::SamplerTools::kChopRing))
    t.chopRingRead = w - vxapp::SamplerTools::kChopRing;
  if (w == t.chopRingRead) return 0;
  int taps = 0;
  while (t.chopRingRead != w) {
    const std::int64_t v = t.chopRing[t.chopRingRead % vxapp::SamplerTools::kChopRing].load(std::memory_order_relaxed);
    ++t.chopRingRead;
    if (!t.chopSrc) continue;
    if (!liveChopActive()) continue;
    if (v == kReplayRequest) {
      if (!liveChopPlaying()) liveChopReplay();
    } else if (liveChopTapAt(std::max<std::int64_t>(0, v)) != -1) {
      // Counts taps a live take accepted, including those too close to a cut to add one.
      ++taps;
    }
  }
  return taps;
}

bool Corvalith::liveChopPlaying() const {
  return tools_.chopSrc && tools_.chopPcm != 0 && previewPosition() >= 0 && previewPlayingId() == tools_.chopPcm;
}

std::int64_t Corvalith::liveChopPosFrames() const { return liveChopPlaying() ? previewPosition() : -1; }

bool Corvalith::liveChopPrepareCommit() {
  if (!liveChopActive() || tools_.chopCuts.empty()) return false;
  ChopPlan plan;
  plan.kind = ChopPlan::kGivenCuts;
  // A copy, so the take keeps its cuts after the commit.
  plan.cuts = tools_.chopCuts;
  plan.srcFrames = tools_.chopSrc->frames();
  plan.snap = true;
  tools_.pendingChop = std::move(plan);
  return true;
}
