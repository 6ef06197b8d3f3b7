/*
 * Forwards the editor model's requests to the plug and brings state restores and table reloads to
 * the model. On the editor thread a restore or reload acts at once; from another thread it is
 * parked under heldMutex_ until poll() takes it. The store has a mutex of its own, and the two are
 * taken one after the other, not nested.
 */
#include "app/WtEditorPart.h"

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "wavetable/AudioToWavetable.h"

namespace vxapp {

namespace {
constexpr int kFrames = vxwtl::kFrames;
constexpr int kFrameLen = vxwtl::kFrameLen;
} // namespace

// The constructing thread becomes the editor thread that later calls are compared with, so the
// part has to be made there. The store is declared before the model and therefore outlives it.
WtEditorPart::WtEditorPart(Corvalith& plug)
    : plug_(plug), model_(std::make_unique<vxwted::EditorModel>(*this)), editorThread_(std::this_thread::get_id()) {}

WtEditorPart::~WtEditorPart() = default;

bool WtEditorPart::fillPlayingFrame(int osc, int frame, float* dst) {
  // Clamped first, because the number also indexes the parameter table.
  const int o = vxwtl::EditStore::clampOsc(osc);
  return plug_.fillFrameFullRes(o, vxnode::pid::kOscWave[o], frame, kFrames, dst, kFrameLen);
}

bool WtEditorPart::sourceReady(int osc) { return plug_.oscContent().sourceResident(osc); }

void WtEditorPart::commit(int osc, bool pointAtEditor) { plug_.commitWtEditorTable(osc, pointAtEditor); }

void WtEditorPart::pointAtEditorLive(int osc) { plug_.pointOscAtEditorLive(osc); }

bool WtEditorPart::convertSample(int osc, const std::string& path, int mode) {
  return plug_.convertSampleToWt(osc, path.c_str(), mode);
}

// Converts on the calling thread and leaves only the install to the returned function, which is
// null when the conversion fails. The frames are shared, so copying the function does not copy
// them. It captures this, so the part must outlive it.
std::function<bool()> WtEditorPart::prepareSample(int osc, const std::string& path, int mode) {
  auto frames = std::make_shared<std::vector<vxnode::Wavetable::Frame>>();
  float srcHz = 0.0f;
  if (!vxs2wt::convertAudioFile(path.c_str(), mode, *frames, srcHz)) return nullptr;
  return [this, osc, frames, srcHz] { return plug_.installSampleWt(osc, *frames, srcHz); };
}

bool WtEditorPart::loadTable(int osc, const std::string& path) { return plug_.loadWtOntoOsc(osc, path.c_str()); }

std::array<vxstate::EditorTable, 3> WtEditorPart::stateTables() const {
  {
    // A held restore is newer than the store, so a save made before the next poll() must answer
    // with it.
    std::lock_guard<std::mutex> lock(heldMutex_);
    if (heldRestore_) return *heldRestore_;
  }
  std::array<vxstate::EditorTable, 3> out;
  std::lock_guard<std::mutex> lock(store_.mutex);
  for (std::size_t o = 0; o < out.size(); ++o)
    if (store_.committed[o] && store_.table[o].size() == vxwtl::kTableSize) out[o] = {2, store_.table[o]};
  return out;
}

void WtEditorPart::applyRestore_(const std::array<vxstate::EditorTable, 3>& tables) {
  {
    std::lock_guard<std::mutex> lock(store_.mutex);
    for (std::size_t o = 0; o < tables.size(); ++o) {
      // A table of any other kind or size counts as none: the oscillator ends up empty and
      // uncommitted.
      const bool full = tables[o].kind == 2 && tables[o].samples.size() == vxwtl::kTableSize;
      store_.table[o] = full ? tables[o].samples : std::vector<float>{};
      store_.committed[o] = full;
      restoredKind_[o] = full ? 2 : 0;
    }
  }
  model_->onExternalTableReload(-1, true);
}

void WtEditorPart::restoreTables(const std::array<vxstate::EditorTable, 3>& tables) {
  if (onEditorThread_()) {
    {
      std::lock_guard<std::mutex> lock(heldMutex_);
      heldRestore_.reset();
    }
    applyRestore_(tables);
    return;
  }
  // The editor reads the store on its own thread: the restore waits for it there.
  std::lock_guard<std::mutex> lock(heldMutex_);
  heldRestore_ = tables;
  // Reloads held before this restore concern tables it replaces; those arriving later stay queued
  // and run after it.
  heldReloads_.clear();
  held_.store(true, std::memory_order_release);
}

void WtEditorPart::reload(int osc, bool keepCommitted) {
  if (onEditorThread_()) {
    model_->onExternalTableReload(osc, keepCommitted);
    return;
  }
  std::lock_guard<std::mutex> lock(heldMutex_);
  heldReloads_.emplace_back(osc, keepCommitted);
  held_.store(true, std::memory_order_release);
}

void WtEditorPart::poll() {
  std::optional<std::array<vxstate::EditorTable, 3>> restore;
  std::vector<std::pair<int, bool>> reloads;
  if (held_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(heldMutex_);
    // Cleared under the mutex, so a holder that comes later sets it again and waits for the next
    // tick.
    held_.store(false, std::memory_order_relaxed);
    restore.swap(heldRestore_);
    reloads.swap(heldReloads_);
  }
  if (restore) applyRestore_(*restore);
  for (const auto& [osc, keep] : reloads) model_->onExternalTableReload(osc, keep);
  model_->pollJobs();
}

} // namespace vxapp
