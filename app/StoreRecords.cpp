/*
 * Converts between the engine's own types and the plain records of the saved state, field by field
 * in both directions. The getters return copies, so a caller can keep them while the engine moves
 * on. The setters hand their data to the engine's stores or to the plug, except for the
 * arpeggiator patterns, which are written straight into the parameter block. Setting an LFO's
 * steps or drawing also raises a serial that observers can compare to notice the restore.
 */
#include "app/StoreRecords.h"

#include <algorithm>

#include "app/Corvalith.h"
#include "engine/runtime/DspCoreRuntime.h"

namespace vxapp {

std::vector<vxstate::Route> StoreRecords::routes() const {
  std::vector<vxstate::Route> list;
  const vxnode::ExtraRouteList& routes = dsp_.extraRoutes();
  // Routes past the number the saved state can hold are left out of the copy.
  const int n = std::min(routes.count(), static_cast<int>(vxstate::kMaxWrittenRoutes));
  list.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) list.push_back(routes.at(i));
  return list;
}

std::array<std::int32_t, vxstate::kFxSlots> StoreRecords::fxOrder() const {
  const vxnode::FxChain::Order order = dsp_.fxChain(0).publishedOrder();
  std::array<std::int32_t, vxstate::kFxSlots> out{};
  std::copy(order.begin(), order.end(), out.begin());
  return out;
}

std::array<vxstate::UnisonTable, vxstate::kOscs> StoreRecords::unisonTables() const {
  std::array<vxstate::UnisonTable, vxstate::kOscs> tables;
  for (int o = 0; o < vxstate::kOscs; ++o) {
    // The voice record is filled by position below, in the order detune, pan, gain; reordering its
    // fields would mix up the values, while the setter goes by name.
    const vxnode::UnisonTable& t = dsp_.unisonTables().custom(o);
    for (std::size_t v = 0; v < vxstate::kUnisonVoices; ++v)
      tables[static_cast<std::size_t>(o)][v] = {t.cents[v], t.pan[v], t.level[v]};
  }
  return tables;
}

// Restored tables reach the voices through the engine's hand-over, never by
// writing the parameter block the audio thread reads.
void StoreRecords::setUnisonTables(const std::array<vxstate::UnisonTable, vxstate::kOscs>& tables) {
  for (int o = 0; o < vxstate::kOscs; ++o) {
    vxnode::UnisonTable t;
    for (std::size_t v = 0; v < vxstate::kUnisonVoices; ++v) {
      const vxstate::UnisonVoice& u = tables[static_cast<std::size_t>(o)][v];
      t.cents[v] = u.detune;
      t.pan[v] = u.pan;
      t.level[v] = u.gain;
    }
    dsp_.unisonTables().set(o, t);
  }
}

vxstate::ArpLive StoreRecords::arpLive(int arp) const {
  const auto& live = dsp_.params().arpLive[arp];
  vxstate::ArpLive out;
  out.length = live.length;
  // Only the leading steps and five of their fields have a place in the record. The ratchet is
  // stored in one byte, so it is clamped first: 300 becomes 255 instead of wrapping to 44.
  for (int s = 0; s < vxstate::kArpChunkSteps; ++s)
    out.steps[static_cast<std::size_t>(s)] = {live.on[s], live.degree[s], live.level[s], live.tie[s],
                                              static_cast<std::uint8_t>(std::clamp(live.ratchet[s], 0, 255))};
  return out;
}

// The two halves are independent: stored fields are applied first, then the rest is reset on
// request. With no record and resetRest set, the leading steps keep their on, degree, level, tie
// and ratchet values, while their other lanes still return to defaults. The arp index is not
// checked here.
void StoreRecords::setArpLive(int arp, const vxstate::ArpLive* stored, bool resetRest) {
  auto& live = dsp_.params().arpLive[arp];
  if (stored) {
    live.length = stored->length;
    for (int s = 0; s < vxstate::kArpChunkSteps; ++s) {
      const vxstate::ArpStep& step = stored->steps[static_cast<std::size_t>(s)];
      live.on[s] = step.on;
      live.degree[s] = step.degree;
      live.level[s] = step.level;
      live.tie[s] = step.tie;
      live.ratchet[s] = step.ratchet;
    }
  }
  if (!resetRest) return;
  // Outside the stored fields the pattern returns to its defaults.
  for (int s = 0; s < vxnode::TestParams::kArpSteps; ++s) {
    // Steps beyond the stored ones have no saved content, so their main fields are reset too. The
    // degree climbs from 0 to 7 and starts over: a step 19 in this range gets 3.
    if (s >= vxstate::kArpChunkSteps) {
      live.on[s] = 1;
      live.degree[s] = s % 8;
      live.level[s] = 1.0f;
      live.tie[s] = 0;
      live.ratchet[s] = 1;
    }
    live.pitch[s] = 0;
    live.gate[s] = 100;
    live.chance[s] = 100;
    live.chord[s] = 0;
    live.accent[s] = 0;
    live.octave[s] = 0;
    live.delay[s] = 0;
    for (auto& lane : live.mod) lane[s] = 0.0f;
  }
}

vxstate::StepRecord StoreRecords::stepRecord(int lfo) const {
  // The newest published sequence, one the audio thread has not taken yet
  // included: a save or undo step right after an edit must hold it.
  vxstate::StepRecord r = vxstate::defaultStepRecord();
  vxnode::StepSeq seq;
  // If latest() reports no sequence, the default record filled in above is what the caller gets.
  if (dsp_.stepSeqBank().latest(lfo, seq)) vxstep::writeSlot(seq, r.data(), r.size());
  return r;
}

void StoreRecords::setStepRecord(int lfo, const vxstate::StepRecord& r) {
  vxnode::StepSeq seq;
  vxstep::readSlot(r.data(), r.size(), seq);
  plug_.setStepSeqData(lfo, seq);
  // Raised after the sequence is handed over, so whoever sees the new serial comes after that
  // hand-over.
  lfoRestoreSerial_.fetch_add(1, std::memory_order_acq_rel);
  plug_.requestStepSeqRefresh();
}

std::vector<vxstate::LfoNode> StoreRecords::lfoNodes(int lfo) const {
  std::vector<vxstate::LfoNode> list;
  // Drawings share one node store with other slots; LFO 0 sits at kFirstSlot, and the setter must
  // use the same offset.
  for (const vxlfo::Node& node : plug_.lfoNodesSnapshot(vxnode::LfoNodeStore::kFirstSlot + lfo))
    list.push_back({node.x, node.y, node.curve, node.type});
  return list;
}

void StoreRecords::setLfoNodes(int lfo, const std::vector<vxstate::LfoNode>& list) {
  std::vector<vxlfo::Node> nodes;
  for (const vxstate::LfoNode& n : list) nodes.push_back({n.x, n.y, n.curve, n.type});
  plug_.setLfoNodes(vxnode::LfoNodeStore::kFirstSlot + lfo, nodes.data(), static_cast<int>(nodes.size()));
  lfoRestoreSerial_.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<vxstate::RemapPoint> StoreRecords::remapCurve(int curve) const {
  std::vector<vxstate::RemapPoint> nodes;
  for (const vxnode::RemapNode& node : dsp_.remapCurves().nodes(curve)) nodes.push_back({node.x, node.y});
  return nodes;
}

void StoreRecords::setRoutes(const std::vector<vxstate::Route>& list) {
  vxnode::ExtraRouteList& routes = dsp_.extraRoutes();
  routes.clear();
  for (const vxstate::Route& r : list) {
    const int i = routes.add(r.source, r.dest, r.depth);
    // A refused route is skipped and the later ones are still tried. List position and engine
    // index can then differ, so the settings below use the index add() returned.
    if (i < 0) continue;
    routes.setShaping(i, r.polarity, r.curve, r.stereo);
    routes.setRemap(i, r.remap);
    // Depth modulation and bypass are written only when the record has them; otherwise the route
    // keeps what add() gave it.
    if (r.depthModSource != 0) routes.setDepthMod(i, r.depthModSource, r.depthModAmount);
    if (r.bypass) routes.setBypass(i, 1);
  }
}

void StoreRecords::setRemapCurves(std::uint16_t identityMask,
                                const std::array<std::optional<std::vector<vxstate::RemapPoint>>, vxstate::kRemapCurves>& lists) {
  for (int c = 0; c < vxstate::kRemapCurves; ++c) {
    const auto i = static_cast<std::size_t>(c);
    // Bit c stands for curve c, so a mask of 5 resets curves 0 and 2 to the straight line. The
    // reset runs before the list is applied, so a curve with both ends up with its list.
    if ((identityMask >> c) & 1u) {
      const vxnode::RemapNode identity[2] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
      dsp_.remapCurves().setNodes(c, identity, 2);
    }
    if (!lists[i]) continue;
    std::vector<vxnode::RemapNode> nodes;
    for (const vxstate::RemapPoint& p : *lists[i]) nodes.push_back({p.x, p.y});
    dsp_.remapCurves().setNodes(c, nodes.data(), static_cast<int>(nodes.size()));
  }
}

void StoreRecords::clampEnvelopeLoop(vxnode::MpEnvStore::Shape& s) {
  // With 5 points the last index is 4, so a loopEnd of 9 becomes 4; with none, both ends become 0.
  // Each end is clamped on its own, and their order is not changed.
  const std::int32_t last = std::max(s.count, 1) - 1;
  s.loopStart = std::clamp(s.loopStart, 0, last);
  s.loopEnd = std::clamp(s.loopEnd, 0, last);
}

} // namespace vxapp
