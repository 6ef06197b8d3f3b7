/*
 * Turns an oscillator id into a read of the plug-in's own slots, counters and names, keeping no
 * copy between calls. Most reads check the id first and answer null, 0 or an empty value outside
 * 0..2. Counters come from atomics, the shown names are copied out through their holders, and the
 * editor's table is copied under its store's mutex. The published and the taken records are
 * separate reads, so the two can differ until the audio thread takes the newer one.
 */
#include "app/OscContentView.h"

#include <mutex>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"
#include "wavetable/editor/WtLayer.h"

namespace vxapp {

namespace {

bool validOsc(int o) { return o >= 0 && o < 3; }

} // namespace

const vxnode::SampleView* OscContentView::sample(int osc) const {
  return validOsc(osc) ? plug_.oscSlots_[static_cast<std::size_t>(osc)].published.shared().get() : nullptr;
}

int OscContentView::sampleVersion(int osc) const {
  return validOsc(osc) ? plug_.oscSampleVersion_[static_cast<std::size_t>(osc)].load(std::memory_order_acquire) : 0;
}

const vxnode::SampleView* OscContentView::takenSample(int osc) const {
  return validOsc(osc) ? plug_.oscSlots_[static_cast<std::size_t>(osc)].published.taken() : nullptr;
}

const vxnode::SampleStack* OscContentView::takenStack(int osc) const {
  return validOsc(osc) ? plug_.oscSlots_[static_cast<std::size_t>(osc)].publishedStack.taken() : nullptr;
}

int OscContentView::stackCount(int osc) const {
  return validOsc(osc) ? plug_.oscSlots_[static_cast<std::size_t>(osc)].stackCount.load(std::memory_order_acquire) : 0;
}

std::string OscContentView::sampleName(int osc) const {
  if (!validOsc(osc)) return {};
  // The lambda returns by value, so the string is copied while with() still runs and no reference
  // into the names gets out.
  return plug_.sampleNames_.with([&](const auto& names) { return names[static_cast<std::size_t>(osc)].display; });
}

int OscContentView::sampleGeneration(int osc) const {
  // Wraps the id instead of reading as empty: 3 reads slot 0 and -1 reads slot 2, since (-1 % 3 +
  // 3) % 3 is 2.
  return plug_.oscSlots_[static_cast<std::size_t>(((osc % 3) + 3) % 3)].generation.load();
}

std::size_t OscContentView::retiredSampleRecords(int osc) const {
  if (!validOsc(osc)) return 0;
  const OscSampleSlot& s = plug_.oscSlots_[static_cast<std::size_t>(osc)];
  return s.published.retiredCount() + s.publishedStack.retiredCount();
}

int OscContentView::supersededLoads() const { return plug_.supersededLoads_.load(std::memory_order_acquire); }

const std::string& OscContentView::lastLoadError() const { return plug_.lastWtLoadError_; }

int OscContentView::refusedLoads(int osc) const {
  return validOsc(osc) ? plug_.refusedLoads_[static_cast<std::size_t>(osc)] : 0;
}

std::string OscContentView::refusedLoadWhy(int osc) const {
  return validOsc(osc) ? plug_.refusedWhy_[static_cast<std::size_t>(osc)] : std::string();
}

std::string OscContentView::importedWtName(int osc) const {
  if (!validOsc(osc)) return {};
  return plug_.importedWtName_.with([&](const auto& names) { return names[static_cast<std::size_t>(osc)]; });
}

float OscContentView::sourcePitch(int osc) const {
  return validOsc(osc) ? plug_.oscSourcePitch_[static_cast<std::size_t>(osc)].load(std::memory_order_acquire) : 0.0f;
}

bool OscContentView::sourceResident(int osc) const {
  if (!validOsc(osc)) return true;
  const int slot = static_cast<int>(plug_.GetParam(vxnode::pid::kOscWave[osc])->Value());
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  // A broken or missing table counts as resident too, because it is not going to arrive and a
  // caller waiting for it would wait on. The editor's live slot is not looked up in the library at
  // all.
  return slot == vxnode::WavetableBank::kEditorLive || lib.resident(slot) || lib.broken(slot) || lib.missing(slot);
}

bool OscContentView::playsOwnTable(int osc) const {
  return validOsc(osc) &&
         const_cast<Corvalith&>(plug_).dsp().oscTableBank().customActive[osc].load(std::memory_order_acquire);
}

std::vector<float> OscContentView::editorTable(int osc) const {
  if (!validOsc(osc)) return {};
  vxwtl::EditStore& st = plug_.wtEdit_->store();
  // The returned vector is built before the lock is released, so the caller gets a whole table
  // even if the editor writes right after.
  std::lock_guard<std::mutex> lock(st.mutex);
  return st.table[static_cast<std::size_t>(osc)];
}

} // namespace vxapp
