// The editor's zone edits: queued for the engine (never waited for), their
// undo step once they are in the zones, and zone deletes retried on idle
// ticks instead of waited for.
#include <algorithm>

#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"
#include "app/sampler/SamplerDesk.h"

namespace vxapp {

namespace {

using Layer = vxnode::PolySamplerLayer;

// Idle ticks (20 ms each) a delete waits for the sampler before it gives up.
constexpr int kDeleteTicks = 20;

bool sameTarget(const vxnode::ZoneEdit& a, const vxnode::ZoneEdit& b) {
  return a.zone == b.zone && a.generation == b.generation && a.kind == b.kind;
}

void flushBacklog(Layer& layer, std::vector<vxnode::ZoneEdit>& backlog) {
  std::size_t sent = 0;
  while (sent < backlog.size() && layer.queueZoneEdit(backlog[sent])) ++sent;
  backlog.erase(backlog.begin(), backlog.begin() + static_cast<std::ptrdiff_t>(sent));
}

} // namespace

bool SamplerDesk::editZone(const vxnode::ZoneEdit& edit) {
  Layer& layer = dsp_.samplerLayer();
  if (edit.generation != layer.zoneGeneration.load(std::memory_order_acquire)) return false;
  if (edit.zone < 0 || edit.zone >= layer.zoneCount()) return false;
  std::vector<vxnode::ZoneEdit>& backlog = zoneEdits_.backlog;
  if (backlog.empty() && layer.queueZoneEdit(edit)) return true;
  // Edits carry whole values: the newest of a zone's kind replaces the older one.
  auto same = std::find_if(backlog.begin(), backlog.end(), [&](const vxnode::ZoneEdit& e) { return sameTarget(e, edit); });
  if (same != backlog.end())
    *same = edit;
  else
    backlog.push_back(edit);
  flushBacklog(layer, backlog);
  return true;
}

bool SamplerDesk::zoneEditsSettled() const {
  return zoneEdits_.backlog.empty() && !dsp_.samplerLayer().zoneEditsPending();
}

void SamplerDesk::recordZoneEditUndo(bool coalesce) {
  zoneEdits_.undoPending = true;
  zoneEdits_.undoCoalesce = coalesce;
  if (!zoneEditsSettled()) return;
  zoneEdits_.undoPending = false;
  host_.pushAuxUndo(coalesce);
}

int SamplerDesk::deleteZone(int zone, std::int32_t generation) {
  Layer& layer = dsp_.samplerLayer();
  if (generation != layer.zoneGeneration.load(std::memory_order_acquire) || zone < 0 || zone >= layer.zoneCount())
    return -1;
  zoneEdits_.deleteZone = zone;
  zoneEdits_.deleteGeneration = generation;
  zoneEdits_.deleteTicksLeft = kDeleteTicks;
  if (tryDeleteZone_()) return 1;
  return zoneEdits_.deleteZone >= 0 ? 0 : -1;
}

// One attempt: the write lock taken without waiting (a flag is ours only
// when this attempt set it), the queued edits applied first, the zone
// removed only while the list is the one the delete was asked for.
bool SamplerDesk::tryDeleteZone_() {
  ZoneEditBook& b = zoneEdits_;
  if (b.deleteZone < 0) return false;
  Layer& layer = dsp_.samplerLayer();
  const auto refuse = [&] {
    b.deleteZone = -1;
    book_.postMessage(kZoneDeleteRefused);
    return false;
  };
  if (layer.zoneGeneration.load(std::memory_order_acquire) != b.deleteGeneration) return refuse();
  if (layer.writerPending.load(std::memory_order_acquire) > 0 || layer.loadInProgress.load(std::memory_order_acquire))
    return refuse();
  bool removed = false;
  {
    Layer::TryWriteLock write(layer);
    if (!write.acquired) return false;
    layer.applyZoneEditsAsWriter();
    if (layer.zoneGeneration.load(std::memory_order_acquire) != b.deleteGeneration || b.deleteZone >= layer.zoneCount())
      return refuse();
    removed = layer.removeZone(b.deleteZone);
  }
  b.deleteZone = -1;
  if (!removed) return refuse();
  b.deleted = true;
  host_.pushAuxUndo(true);
  return true;
}

bool SamplerDesk::takeZoneDeleted() {
  const bool d = zoneEdits_.deleted;
  zoneEdits_.deleted = false;
  return d;
}

void SamplerDesk::idleZoneEdits_() {
  ZoneEditBook& b = zoneEdits_;
  Layer& layer = dsp_.samplerLayer();
  if (!b.backlog.empty()) flushBacklog(layer, b.backlog);
  layer.applyZoneEditsIdle();
  if (b.deleteZone >= 0 && !tryDeleteZone_() && b.deleteZone >= 0 && --b.deleteTicksLeft <= 0) {
    b.deleteZone = -1;
    book_.postMessage(kZoneDeleteRefused);
  }
  if (b.undoPending && zoneEditsSettled()) {
    b.undoPending = false;
    host_.pushAuxUndo(b.undoCoalesce);
  }
}

} // namespace vxapp
