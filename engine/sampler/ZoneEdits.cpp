// Applying the editor's queued zone edits: at the head of a block on the
// audio thread, or on the editor's idle tick while the audio is stopped.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

namespace {

constexpr float kMinEnvMs = 0.5f, kMaxAttackMs = 20000.0f, kMaxDecayMs = 30000.0f;
constexpr float kMinCutoff = 20.0f, kMaxCutoff = 20000.0f;
constexpr int kMaxFilterType = 3;
constexpr float kMaxGain = 8.0f, kMaxTuneCents = 4800.0f;
constexpr std::int32_t kMaxGroup = 0x100000;

float envTime(float v, float maxMs) { return !std::isfinite(v) || v < 0.0f ? -1.0f : std::clamp(v, kMinEnvMs, maxMs); }
float unitOrUnset(float v) { return !std::isfinite(v) || v < 0.0f ? -1.0f : std::min(v, 1.0f); }
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
std::int32_t key(std::int32_t k) { return std::clamp(k, 0, PolySamplerLayer::kNumKeys - 1); }

} // namespace

void PolySamplerLayer::applyPadFields(Zone& z, const ZonePadFields& p) {
  z.attackMs = envTime(p.attackMs, kMaxAttackMs);
  z.decayMs = envTime(p.decayMs, kMaxDecayMs);
  z.releaseMs = envTime(p.releaseMs, kMaxDecayMs);
  z.sustain = unitOrUnset(p.sustain);
  z.resonance = unitOrUnset(p.resonance);
  z.cutoffHz = !std::isfinite(p.cutoffHz) || p.cutoffHz <= 0.0f ? -1.0f : std::clamp(p.cutoffHz, kMinCutoff, kMaxCutoff);
  z.filterType = p.filterType < 0 ? -1 : std::min(p.filterType, kMaxFilterType);
  z.reverse = p.reverse ? 1 : 0;
  z.oneShot = p.oneShot ? 1 : 0;
  z.chokeGroup = p.chokeGroup;
  z.offBy = p.offBy;
  z.hasPadSound = 1;
}

void PolySamplerLayer::applyZoneEdit_(const ZoneEdit& e) {
  if (e.generation != zoneGeneration.load(std::memory_order_acquire)) return;
  if (e.zone < 0 || e.zone >= static_cast<int>(zones_.size())) return;
  Zone& z = zones_[static_cast<std::size_t>(e.zone)];
  switch (e.kind) {
  case ZoneEdit::kPlace:
    z.rootKey = key(e.c);
    [[fallthrough]];
  case ZoneEdit::kKeys:
    z.keyLo = key(std::min(e.a, e.b));
    z.keyHi = key(std::max(e.a, e.b));
    break;
  case ZoneEdit::kRoot:
    z.rootKey = key(e.a);
    break;
  case ZoneEdit::kVel: {
    const float lo = std::clamp(finiteOr(e.x, 0.0f), 0.0f, 1.0f);
    const float hi = std::clamp(finiteOr(e.y, 1.0f), 0.0f, 1.0f);
    if (!(lo < hi)) return;
    z.velLo = lo;
    z.velHi = hi;
    break;
  }
  case ZoneEdit::kGain:
    z.gain = std::clamp(finiteOr(e.x, 1.0f), 0.0f, kMaxGain);
    break;
  case ZoneEdit::kPan:
    z.pan = std::clamp(finiteOr(e.x, 0.0f), -1.0f, 1.0f);
    break;
  case ZoneEdit::kTune:
    z.tuneCents = std::clamp(finiteOr(e.x, 0.0f), -kMaxTuneCents, kMaxTuneCents);
    break;
  case ZoneEdit::kGroup:
    z.groupId = std::clamp(e.a, 0, kMaxGroup);
    break;
  case ZoneEdit::kPad:
    applyPadFields(z, e.pad);
    break;
  }
}

void PolySamplerLayer::applyZoneEditsBusy_() {
  // A reader copying the list holds the mutex for a moment: the edits wait
  // for the next block rather than the block for the reader.
  std::unique_lock<std::mutex> lock(zoneMutex_, std::try_to_lock);
  if (lock.owns_lock()) applyZoneEditsAsWriter();
}

void PolySamplerLayer::requestSingleZoneRoot(std::int32_t zoneSet, int k) {
  rootRequest_.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(zoneSet)) << 32) | kRootRequested |
                         static_cast<std::uint64_t>(key(k)),
                     std::memory_order_release);
}

void PolySamplerLayer::applyZoneEditsAsWriter() {
  ZoneEdit e;
  bool any = false;
  // The mirror's root came before any edit queued in the same block.
  if (const std::uint64_t r = rootRequest_.exchange(0, std::memory_order_acq_rel); r != 0) {
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(r >> 32)) == zoneSetGeneration.load(std::memory_order_acquire) &&
        zones_.size() == 1)
      zones_[0].rootKey = key(static_cast<std::int32_t>(r & 0x7Fu));
    any = true;
  }
  while (edits_.pop(e)) {
    applyZoneEdit_(e);
    any = true;
  }
  if (any) editsApplied_.fetch_add(1, std::memory_order_acq_rel);
}

bool PolySamplerLayer::applyZoneEditsIdle() {
  if (!zoneEditsPending()) return true;
  // A render that entered a block since the last tick takes the edits itself.
  const std::uint32_t passes = renderPasses_.load(std::memory_order_relaxed);
  if (passes != idleSeenPasses_) {
    idleSeenPasses_ = passes;
    return false;
  }
  if (busy.exchange(1, std::memory_order_acquire) != 0) return false;
  applyZoneEditsBusy_();
  busy.store(0, std::memory_order_release);
  return !zoneEditsPending();
}

} // namespace vxnode
