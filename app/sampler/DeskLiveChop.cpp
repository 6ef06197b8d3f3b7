// Live chop: the current sample plays once through the preview player and
// every tap (a click, a computer key or a MIDI note) cuts it where it is
// heard; committing hands the cuts to the slicing job. The audio thread only
// posts MIDI taps into a small ring the UI thread drains.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/FallbackRates.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugConstants.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/plugin/IMidiMsg.h"

namespace {

// Runs one live chop take: a block is played through the preview player and taps are stored as
// sorted source frames until they are handed over as a ChopPlan. The take lives in tools_, while
// the tap fields of player_ carry settings to the audio thread and taps back through a ring.
// liveChopStart opens a take, liveChopTap, liveChopKey and liveChopDrainMidi feed liveChopTapAt,
// and liveChopPrepareCommit leaves the plan in pendingChop. A take belongs to the sampler
// generation it started in and is cancelled when liveChopActive finds another.
constexpr double kMinRate = 1000.0;
constexpr float kChopGain = 0.6f;
constexpr int kMaxCuts = 128;
constexpr double kMinCutDistanceSeconds = 0.01;
constexpr std::int64_t kReplayRequest = vxnode::PreviewPlayer::kReplayRequest;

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
  t.chopSrcRate = vxrate::kFallbackSourceRate;
  t.chopPcm = 0;
  t.chopGen = 0;
  t.chopCuts.clear();
  t.chopTapKey = 0;
}

} // namespace

std::uint32_t vxapp::SamplerDesk::bumpSamplerGeneration() {
  const std::uint32_t loads = loaders_.advanceGeneration();
  player_.generation.fetch_add(1, std::memory_order_acq_rel);
  return loads;
}

bool vxapp::SamplerDesk::liveChopStart() {
  vxnode::PolySamplerLayer::BlockPtr block;
  double rate = vxrate::kFallbackSourceRate;
  // The source is fetched before the old take is reset, so a failure here leaves that take as it
  // was.
  if (!smpPlaySource_(block, rate)) return false;
  vxapp::SamplerTools& t = tools_;
  resetTake(t);
  const double host = host_.sampleRate() > kMinRate ? host_.sampleRate() : iplug::kDefaultSampleRate;
  t.chopSrc = std::move(block);
  t.chopSrcRate = rate > kMinRate ? rate : vxrate::kFallbackSourceRate;
  t.chopGen = samplerGeneration();
  player_.tapNote.store(-1, std::memory_order_release);
  // Reading starts at the present write position, so taps left in the ring from before this take
  // are passed over.
  t.chopRingRead = player_.tapRingWrite.load(std::memory_order_acquire);
  // Source frames per host frame: a 44100 Hz sample on a 48000 Hz host gives 0.91875. With blocks
  // of 512 the step back below is then 470 source frames.
  player_.tapRatio.store(t.chopSrcRate / host, std::memory_order_release);
  player_.tapBackFrames.store(std::llround(std::max(1, host_.blockSize()) * t.chopSrcRate / host), std::memory_order_release);
  player_.tapGeneration.store(t.chopGen, std::memory_order_release);
  // Armed last, with release order, so that a thread seeing the 1 through an acquire load also
  // sees the ratio, step back and generation stored above.
  player_.tapArmed.store(1, std::memory_order_release);
  return liveChopReplay();
}

bool vxapp::SamplerDesk::liveChopReplay() {
  vxapp::SamplerTools& t = tools_;
  if (!t.chopSrc) return false;
  const auto& b = *t.chopSrc;
  const bool stereo = b.stereo && b.right.size() == b.left.size();
  previewPlayRegion(b.left.data(), stereo ? b.right.data() : nullptr, b.frames(), t.chopSrcRate, kChopGain);
  // The id tells this playback from other previews: liveChopPlaying and liveChopCancel compare it
  // with the one now playing.
  t.chopPcm = previewPlayingId();
  return t.chopPcm != 0;
}

void vxapp::SamplerDesk::liveChopCancel() {
  vxapp::SamplerTools& t = tools_;
  // This must come before resetTake, which zeroes the id. A preview that is not this take's plays
  // on.
  if (t.chopPcm != 0 && t.chopPcm == previewPlayingId()) previewStop();
  resetTake(t);
  player_.tapArmed.store(0, std::memory_order_release);
  player_.tapNote.store(-1, std::memory_order_release);
}

bool vxapp::SamplerDesk::liveChopActive() {
  if (!tools_.chopSrc) return false;
  if (tools_.chopGen != samplerGeneration()) {
    liveChopCancel();
    return false;
  }
  return true;
}

int vxapp::SamplerDesk::liveChopTapAt(std::int64_t f) {
  if (!liveChopActive()) return -1;
  vxapp::SamplerTools& t = tools_;
  const int d = t.chopSrc->frames();
  if (d < 2) return -1;
  f = std::clamp<std::int64_t>(f, 0, d - 1);
  auto& cuts = t.chopCuts;
  if (static_cast<int>(cuts.size()) >= kMaxCuts) return kMaxCuts;
  const std::int64_t minDist = std::max<std::int64_t>(1, std::llround(kMinCutDistanceSeconds * t.chopSrcRate));
  // A tap closer than 10 ms to a cut adds nothing but still returns the count. At 44100 Hz the
  // distance is 441 frames, so with a cut at 10000 a tap at 10300 is dropped.
  for (std::int32_t c : cuts)
    if (std::llabs(c - f) < minDist) return static_cast<int>(cuts.size());
  cuts.insert(std::upper_bound(cuts.begin(), cuts.end(), static_cast<std::int32_t>(f)), static_cast<std::int32_t>(f));
  return static_cast<int>(cuts.size());
}

int vxapp::SamplerDesk::liveChopTap() {
  if (!liveChopActive() || !liveChopPlaying()) return -1;
  const std::int64_t p = previewPosition();
  if (p < 0) return -1;
  const double host = host_.sampleRate() > kMinRate ? host_.sampleRate() : iplug::kDefaultSampleRate;
  const std::int64_t back = std::llround(std::max(1, host_.blockSize()) * tools_.chopSrcRate / host);
  // The cut goes one host block behind the player's position: at 5000 with a step back of 470 it
  // lands on 4530. Near the start it stops at 0.
  return liveChopTapAt(std::max<std::int64_t>(0, p - back));
}

bool vxapp::SamplerDesk::liveChopKey(int k) {
  if (k <= 0 || host_.qwertyOn() || reservedKey(k) || !tools_.chopSrc) return false;
  if (!liveChopActive()) return false;
  if (!player_.tapArmed.load(std::memory_order_acquire)) return false;
  // The first accepted key becomes the take's tap key, and other keys return false until the take
  // is reset.
  if (tools_.chopTapKey == 0) tools_.chopTapKey = k;
  if (k != tools_.chopTapKey) return false;
  if (liveChopPlaying())
    liveChopTap();
  else
    liveChopReplay();
  return true;
}

void vxapp::SamplerDesk::liveChopRtArm(bool on) { player_.tapArmed.store(on && tools_.chopSrc ? 1 : 0, std::memory_order_release); }

int vxapp::SamplerDesk::liveChopDrainMidi() {
  vxapp::SamplerTools& t = tools_;
  const std::uint32_t w = player_.tapRingWrite.load(std::memory_order_acquire);
  // The unsigned difference stays right when the counter wraps. If more taps were posted than the
  // ring holds, the older ones have been overwritten, so reading resumes at the oldest slot still
  // valid.
  if (w - t.chopRingRead > static_cast<std::uint32_t>(vxnode::PreviewPlayer::kTapRing))
    t.chopRingRead = w - vxnode::PreviewPlayer::kTapRing;
  if (w == t.chopRingRead) return 0;
  int taps = 0;
  while (t.chopRingRead != w) {
    const std::int64_t v = player_.tapRing[t.chopRingRead % vxnode::PreviewPlayer::kTapRing].load(std::memory_order_relaxed);
    ++t.chopRingRead;
    // Without an open take the entries are still consumed, so they cannot reach a later one.
    if (!t.chopSrc) continue;
    if (!liveChopActive()) continue;
    if (v == kReplayRequest) {
      if (!liveChopPlaying()) liveChopReplay();
    } else if (liveChopTapAt(std::max<std::int64_t>(0, v)) != -1) {
      ++taps;
    }
  }
  return taps;
}

bool vxapp::SamplerDesk::liveChopPlaying() const {
  return tools_.chopSrc && tools_.chopPcm != 0 && previewPosition() >= 0 && previewPlayingId() == tools_.chopPcm;
}

std::int64_t vxapp::SamplerDesk::liveChopPosFrames() const { return liveChopPlaying() ? previewPosition() : -1; }

bool vxapp::SamplerDesk::liveChopPrepareCommit() {
  if (!liveChopActive() || tools_.chopCuts.empty()) return false;
  ChopPlan plan;
  plan.kind = ChopPlan::kGivenCuts;
  // The cuts are copied and the take stays open; committing does not close it here.
  plan.cuts = tools_.chopCuts;
  plan.srcFrames = tools_.chopSrc->frames();
  plan.snap = true;
  tools_.pendingChop = std::move(plan);
  return true;
}
