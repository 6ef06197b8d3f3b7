/*
 * Records the instrument's state as undo steps and writes a step back when the history cursor
 * moves. Edits come in through captureParam() and pushAux(), which either refill the current step
 * or push a new one, depending on a merge key, the time since the last edit and, for parameters, a
 * gesture number. moveTo() sets the cursor, restores that step's parameters, aux blob and zones,
 * then finds the oscillator content by searching the neighbouring steps. A hold flag keeps the
 * writes of a restore, a switch or a morph from becoming steps. The A/B slots hold parameter
 * values only and live outside the ring.
 */
#include "app/UndoBook.h"

#include <algorithm>
#include <string>

#include "app/Corvalith.h"
#include "app/ParamRules.h"
#include "app/StatusBanner.h"
#include "engine/core/EngineParamIds.h"
#include "framework/plugin/IParam.h"

namespace vxapp {

namespace {

constexpr const char* kAuxUndoLabel = "Matrix / Editor";

} // namespace

void UndoBook::markAuxEdit() {
  lastKey_ = kAuxKey;
  lastTimeMs_ = steadyNowMs();
}

// Leaves label and oscContent alone, so a merged edit can refill a step in place: the step keeps
// its first label and its oscillator snapshots.
void UndoBook::fill(vxstate::UndoState& entry) const {
  if (fillWatch_) fillWatch_();
  entry.params.resize(static_cast<std::size_t>(plug_.NParams()));
  for (int i = 0; i < plug_.NParams(); ++i) entry.params[static_cast<std::size_t>(i)] = plug_.GetParam(i)->Value();
  entry.hasParams = true;
  entry.aux.clear();
  plug_.serializeUndoAux(entry.aux);
  captureZones(entry);
  entry.presetName = plug_.presetName();
}

// Empty zones mean "not known" rather than "no zones": restore() then leaves the sampler as it is,
// and refreshZones() can supply the copy later.
void UndoBook::captureZones(vxstate::UndoState& entry) const {
  vxio::LoaderBook& book = plug_.loaders();
  // A loader other than an audio preview may be halfway through the zones.
  if (book.loadsBesidePreviews()) {
    entry.zones.reset();
    return;
  }
  entry.zones = std::make_shared<const vxnode::PolySamplerLayer::ZoneCopy>(plug_.dsp_.samplerLayer().cloneZoneCopy());
}

void UndoBook::refreshZones() {
  vxstate::UndoState* current = ring_.current();
  if (!current || plug_.loadersInFlight().load(std::memory_order_acquire) > 0) return;
  // Read before the copy is made. If the zones change during the copy, the remembered number is
  // already behind and the next tick copies again.
  const std::int32_t generation = plug_.dsp_.samplerLayer().zoneGeneration.load(std::memory_order_acquire);
  if (current->zones && generation == zonesGeneration_) return;
  captureZones(*current);
  zonesGeneration_ = generation;
}

void UndoBook::zonesTaken() {
  zonesGeneration_ = plug_.dsp_.samplerLayer().zoneGeneration.load(std::memory_order_acquire);
}

// Clears the merge key, so a caller that wants later edits to join this step must set the key
// after the call, as pushAux() and captureParam() do.
void UndoBook::capture(const char* label) {
  if (held_) return;
  lastKey_ = -1;
  lastTimeMs_ = 0.0;
  vxstate::UndoState entry;
  fill(entry);
  entry.label = label ? label : "";
  ring_.push(std::move(entry));
}

// capture() does nothing while the history is held, so the hold is lifted for this one step and
// then put back. Forgetting applied_ makes the next move apply oscillator content afresh.
void UndoBook::reset(const char* label) {
  ring_.clear();
  applied_ = {};
  const bool wasHeld = held_;
  held_ = false;
  capture(label ? label : "Preset");
  held_ = wasHeld;
}

void UndoBook::pushAux(bool coalesce) {
  // Restores rebuild routes and curves themselves and leave no steps.
  if (held_ || plug_.restoreInProgress()) return;
  const double now = steadyNowMs();
  vxstate::UndoState* current = ring_.current();
  // The time limit runs from the latest edit, not from the start of the step. Edits at 1000, 1400
  // and 1850 ms all share one step, since the gaps of 400 and 450 ms are both under 500.
  if (coalesce && current && lastKey_ == kAuxKey && now - lastTimeMs_ < kMergeMs)
    fill(*current);
  else
    capture(kAuxUndoLabel);
  lastKey_ = kAuxKey;
  lastTimeMs_ = now;
}

void UndoBook::captureParam(int paramIdx, double nowMs, std::uint64_t gestureSerial) {
  if (held_) return;
  // A write that leaves the value the last step holds (a reset at the default,
  // a wheel at the end of the range) changes nothing and is no step.
  if (const vxstate::UndoState* last = ring_.current();
      last && last->hasParams && paramIdx >= 0 && paramIdx < static_cast<int>(last->params.size()) &&
      last->params[static_cast<std::size_t>(paramIdx)] == plug_.GetParam(paramIdx)->Value())
    return;
  // One gesture (serial) may move several parameters, as the two axes of a pad do.
  bool joins;
  if (gestureSerial != 0) {
    // If gesture 7 moves parameter 3 and then parameter 4, the key differs but the serial matches,
    // so both land in one step. A serial of 0 means no gesture and leaves only the parameter index
    // to compare.
    joins = paramIdx == lastKey_ || gestureSerial == lastGesture_;
    lastGesture_ = gestureSerial;
  } else {
    lastGesture_ = 0;
    joins = paramIdx == lastKey_;
  }
  vxstate::UndoState* current = ring_.current();
  if (joins && current && nowMs - lastTimeMs_ < kMergeMs)
    fill(*current);
  else
    capture(plug_.GetParam(paramIdx)->GetName());
  // Set after the branch because capture() resets both fields.
  lastKey_ = paramIdx;
  lastTimeMs_ = nowMs;
}

void UndoBook::renameSteps(bool baselineOnly) {
  if (baselineOnly && (ring_.count() != 1 || ring_.cursor() != 0)) return;
  const std::string name = plug_.presetName();
  for (int p = 0; p < ring_.count(); ++p)
    if (vxstate::UndoState* e = ring_.at(p); e && e->hasParams) e->presetName = name;
}

void UndoBook::amendParam(int paramIdx) {
  if (vxstate::UndoState* current = ring_.current();
      current && current->hasParams && paramIdx < static_cast<int>(current->params.size()))
    current->params[static_cast<std::size_t>(paramIdx)] = plug_.GetParam(paramIdx)->Value();
}

void UndoBook::applyParamValues(const std::vector<double>& values) {
  // A shorter list leaves the remaining parameters at their present values, and surplus entries
  // are ignored.
  const int n = std::min(plug_.NParams(), static_cast<int>(values.size()));
  for (int i = 0; i < n; ++i) {
    iplug::IParam* p = plug_.GetParam(i);
    const double v = vxapp::snapAndClamp(p, values[static_cast<std::size_t>(i)]);
    // Unchanged parameters are skipped, so the notifications below go out just for values that
    // really move.
    if (p->Value() == v) continue;
    p->Set(v);
    plug_.OnParamChange(i);
    plug_.OnParamChangeUI(i, iplug::kDelegate);
    plug_.SendParameterValueFromDelegate(i, p->GetNormalized(), true);
  }
}

void UndoBook::restore(const vxstate::UndoState& state) {
  if (!state.hasParams) return;
  plug_.eqAbMemory().clear();
  const Corvalith::FadeHold fade(plug_);
  // The parameter writes below would otherwise be recorded as new steps and cut into the history
  // being walked.
  const Hold hold(*this);
  plug_.restores_.begin();
  applyParamValues(state.params);
  plug_.unserializeUndoAux(state.aux, false);
  if (state.zones) {
    vxnode::PolySamplerLayer& layer = plug_.dsp_.samplerLayer();
    vxnode::PolySamplerLayer::WriteLock write(layer);
    // The ring stores zones without their type, so this cast must name the type that
    // captureZones() created.
    const auto& copy = *std::static_pointer_cast<const vxnode::PolySamplerLayer::ZoneCopy>(state.zones);
    layer.restoreZonesSnapshot(copy.zones, copy.streams);
  }
  plug_.setPresetName(state.presetName);
  plug_.restores_.end();
}

bool UndoBook::moveTo(int position) {
  if (position == ring_.cursor() || !ring_.setCursor(position)) return false;
  restore(*ring_.current());
  applyContent();
  // Without this, a quick edit of the control touched last would overwrite the step just restored
  // instead of starting a new one.
  lastKey_ = -1;
  lastTimeMs_ = 0.0;
  return true;
}

UndoBook::AppliedContent UndoBook::mark(int o, std::shared_ptr<const void> snap) const {
  return {std::move(snap), plug_.dsp_.oscTableBank().switchCount[o].load(std::memory_order_acquire),
          plug_.oscContent().sampleVersion(o)};
}

void UndoBook::applyContent() {
  const int cursor = ring_.cursor();
  if (cursor < 0 || cursor >= ring_.count()) return;
  for (int o = 0; o < 3; ++o) {
    const auto i = static_cast<std::size_t>(o);
    // The nearest snapshot at or before the position; the earliest one also
    // stands for every position before it.
    std::shared_ptr<const void> snap;
    // With snapshots at steps 1 and 4, a cursor at 3 walks back to the one at 1. A cursor at 0
    // finds nothing behind it, so the second loop walks forward to 1.
    for (int p = cursor; p >= 0 && !snap; --p) snap = ring_.at(p)->oscContent[i];
    for (int p = cursor + 1; p < ring_.count() && !snap; ++p) snap = ring_.at(p)->oscContent[i];
    if (!snap) continue;
    const AppliedContent now = mark(o, nullptr);
    const AppliedContent& last = applied_[i];
    if (snap == last.snap && now.tables == last.tables && now.samples == last.samples) continue;
    plug_.applyOscNp_(o, std::static_pointer_cast<const Corvalith::OscNpSnap>(snap));
    // The counters are read again after the content is applied, because applying it may itself
    // advance them.
    applied_[i] = mark(o, std::move(snap));
  }
}

void UndoBook::noteContentBefore(int osc, std::shared_ptr<const void> snap) {
  if (vxstate::UndoState* before = ring_.current()) before->oscContent[static_cast<std::size_t>(osc)] = std::move(snap);
}

void UndoBook::noteContentAfter(int osc, std::shared_ptr<const void> snap) {
  if (vxstate::UndoState* after = ring_.current()) {
    after->oscContent[static_cast<std::size_t>(osc)] = snap;
    // The oscillator already holds this content, so it is marked as applied and a move that finds
    // the same snapshot can skip it.
    applied_[static_cast<std::size_t>(osc)] = mark(osc, std::move(snap));
  }
}

void UndoBook::abStore() {
  const auto slot = static_cast<std::size_t>(ab_.active);
  ab_.values[slot].resize(static_cast<std::size_t>(plug_.NParams()));
  for (int i = 0; i < plug_.NParams(); ++i) ab_.values[slot][static_cast<std::size_t>(i)] = plug_.GetParam(i)->Value();
  ab_.valid[slot] = true;
}

void UndoBook::abSwitch() {
  abStore();
  ab_.active = 1 - ab_.active;
  // A slot never stored takes the present values, so the first switch changes nothing audible.
  if (!ab_.valid[static_cast<std::size_t>(ab_.active)]) {
    abStore();
    return;
  }
  const Corvalith::FadeHold fade(plug_);
  const Hold hold(*this);
  plug_.restores_.begin();
  applyParamValues(ab_.values[static_cast<std::size_t>(ab_.active)]);
  plug_.restores_.end();
}

void UndoBook::abCopyAtoB() {
  ab_.values[1] = ab_.values[0];
  // The flag is copied too: copying an A that was never stored leaves B unset.
  ab_.valid[1] = ab_.valid[0];
}

void UndoBook::abMorph(double position) {
  if (!ab_.valid[0] || !ab_.valid[1]) return;
  const double t = std::clamp(position, 0.0, 1.0);
  const Hold hold(*this);
  const auto& a = ab_.values[0];
  const auto& b = ab_.values[1];
  const int n = std::min({plug_.NParams(), static_cast<int>(a.size()), static_cast<int>(b.size())});
  for (int i = 0; i < n; ++i) {
    iplug::IParam* p = plug_.GetParam(i);
    // The morph control is skipped so that it does not move itself, and types other than double
    // have no values in between. For the rest, 2 in A and 6 in B at position 0.25 give 3.
    if (i == vxnode::pid::kMorphAB || p->Type() != iplug::IParam::kTypeDouble) continue;
    const double v = a[static_cast<std::size_t>(i)] + (b[static_cast<std::size_t>(i)] - a[static_cast<std::size_t>(i)]) * t;
    p->Set(vxapp::snapAndClamp(p, v));
    plug_.OnParamChange(i);
    plug_.OnParamChangeUI(i, iplug::kDelegate);
  }
}

} // namespace vxapp
