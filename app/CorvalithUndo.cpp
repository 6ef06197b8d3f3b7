// The undo history with merging of quick and gestured edits, the undo aux
// blob that carries the state outside the parameters, A/B compare and the
// oscillator copy.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/Corvalith.h"
#include "engine/arp/ArpTrailer.h"
#include "framework/plugin/IParam.h"
#include "params/OscParamMap.h"
#include "state/UndoAux.h"

// Gathers the stores into one record and encodes it into out. Pending tables are flushed first,
// else the blob could miss the latest edits. unserializeUndoAux is its counterpart.
void Corvalith::serializeUndoAux(std::vector<std::uint8_t>& out) const {
  const_cast<Corvalith*>(this)->flushPendingPublishes_();
  vxstate::AuxRecord rec;
  rec.routes = records_.routes();
  const vxnode::MpEnvStore& mp = dsp_.mpEnvStore();
  rec.envelopes.emplace();
  rec.segmentShapes.emplace();
  for (int e = 0; e < vxstate::kMpEnvs; ++e) {
    const auto i = static_cast<std::size_t>(e);
    const vxnode::MpEnvStore::Shape& s = mp.shapes[i];
    (*rec.envelopes)[i] = {mpEnabled_[i], s.count, s.sustain, s.loopStart, s.loopEnd, s.loop, s.time, s.level, s.curve};
    (*rec.segmentShapes)[i] = s.type;
  }
  rec.oscUnison = records_.unisonTables();
  kept_.with([&](const vxstate::StateRecord& kept) {
    rec.samplerUnison = kept.samplerUnison;
    if (kept.tuning && kept.tuning->active) rec.tuning = std::optional<vxstate::Tuning>(*kept.tuning);
  });
  for (int c = 0; c < vxstate::kRemapCurves; ++c) rec.remap[static_cast<std::size_t>(c)] = records_.remapCurve(c);
  {
    auto& params = const_cast<vxnode::TestParams&>(dsp_.params());
    // One lock spans the live steps and the trailer, so both describe the same moment of the
    // patterns.
    const vxnode::ArpGateLock arps(params.arpGate);
    for (int a = 0; a < vxstate::kArps; ++a) rec.arpLive[static_cast<std::size_t>(a)] = records_.arpLive(a);
    rec.trailer = vxarpext::encodeTrailer(params, {}, true);
  }
  rec.fxOrder = records_.fxOrder();
  rec.lfoWaves.emplace();
  for (int k = 0; k < vxstate::kLfos; ++k) {
    const std::vector<float> newest = customWaves_.latest(kFirstLfoWaveSlot + k);
    auto& wave = (*rec.lfoWaves)[static_cast<std::size_t>(k)];
    // The frame starts as zeros and is overwritten only by a stored wave of at least one full
    // frame. An empty or shorter slot is therefore saved as a flat zero frame, and a longer one
    // gives just its first frame.
    wave.assign(vxstate::kCustomWaveFrameLen, 0.0f);
    if (newest.size() >= wave.size()) std::copy(newest.begin(), newest.begin() + vxstate::kCustomWaveFrameLen, wave.begin());
  }
  for (int l = 0; l < vxstate::kStepSeqs; ++l) rec.stepSeqs[static_cast<std::size_t>(l)] = records_.stepRecord(l);
  rec.lfoNodes.emplace();
  for (int l = 0; l < vxstate::kLfos; ++l) (*rec.lfoNodes)[static_cast<std::size_t>(l)] = records_.lfoNodes(l);
  rec.macroNames.emplace();
  for (int m = 0; m < vxstate::kMacros; ++m) (*rec.macroNames)[static_cast<std::size_t>(m)] = modView().macroName(m);
  vxstate::writeUndoAux(rec, out);
}

// The blob is decoded whole before any store changes, so a false return leaves the instrument as
// it was. With matrixOnly just the routes and remap curves come back, and everything else in the
// blob is ignored.
bool Corvalith::unserializeUndoAux(std::span<const std::uint8_t> blob, bool matrixOnly) {
  vxstate::AuxRecord rec;
  if (!vxstate::readUndoAux(blob, rec)) return false;
  records_.setRoutes(rec.routes);
  records_.setRemapCurves(rec.remapIdentityMask, rec.remap);
  if (matrixOnly) return true;

  vxnode::MpEnvStore& mp = dsp_.mpEnvStore();
  // A blob without envelopes ends this loop at once and leaves the present ones alone.
  for (int e = 0; e < vxstate::kMpEnvs && rec.envelopes; ++e) {
    const auto i = static_cast<std::size_t>(e);
    const vxstate::AuxEnvelope& in = (*rec.envelopes)[i];
    // Starting from the present shape lets a blob without segment shapes keep the types in use.
    vxnode::MpEnvStore::Shape s = mp.shapes[i];
    mpEnabled_[i] = in.mode;
    s.count = in.count;
    s.sustain = in.sustain;
    s.loopStart = in.loopStart;
    s.loopEnd = in.loopEnd;
    s.loop = in.loop;
    s.time = in.time;
    s.level = in.level;
    s.curve = in.curve;
    if (rec.segmentShapes) s.type = (*rec.segmentShapes)[i];
    // Points and loop were replaced separately, so the loop is clamped against the new point count
    // before the shape is written.
    vxapp::StoreRecords::clampEnvelopeLoop(s);
    mp.write(e, s);
  }
  if (rec.oscUnison) records_.setUnisonTables(*rec.oscUnison);
  {
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    for (int a = 0; a < vxstate::kArps; ++a) {
      const auto& stored = rec.arpLive[static_cast<std::size_t>(a)];
      records_.setArpLive(a, stored ? &*stored : nullptr, rec.complete);
      if (rec.complete) dsp_.params().arpBankReset(a);
    }
    if (rec.complete && !rec.trailer.empty())
      vxarpext::readTrailer(dsp_.params(), rec.trailer.data(), static_cast<int>(rec.trailer.size()), true);
  }
  if (rec.fxOrder) dsp_.setFxOrderAll(rec.fxOrder->data(), vxstate::kFxSlots);
  if (rec.lfoWaves)
    for (int k = 0; k < vxstate::kLfos; ++k)
      setCustomWave(kFirstLfoWaveSlot + k, (*rec.lfoWaves)[static_cast<std::size_t>(k)].data(),
                    vxstate::kCustomWaveFrameLen);
  if (rec.tuning) {
    // Two levels of optional: an absent outer value skips the tuning, while a present but empty
    // one resets it to a default Tuning. The kept record is updated too, because currentTuning and
    // the next save read it there.
    const vxstate::Tuning t = rec.tuning->value_or(vxstate::Tuning{});
    tuning_.apply(t);
    kept_.with([&](vxstate::StateRecord& kept) { kept.tuning = t; });
  }
  if (rec.samplerUnison) kept_.with([&](vxstate::StateRecord& kept) { kept.samplerUnison = *rec.samplerUnison; });
  for (int l = 0; l < vxstate::kStepSeqs; ++l)
    if (const auto& r = rec.stepSeqs[static_cast<std::size_t>(l)]) records_.setStepRecord(l, *r);
  if (rec.lfoNodes)
    for (int l = 0; l < vxstate::kLfos; ++l) records_.setLfoNodes(l, (*rec.lfoNodes)[static_cast<std::size_t>(l)]);
  if (rec.macroNames)
    for (int m = 0; m < vxstate::kMacros; ++m) setMacroName(m, (*rec.macroNames)[static_cast<std::size_t>(m)]);
  return true;
}

// Runs a change to one oscillator's content and records it as a single undo step. History is held
// while the change runs, and the earlier hold state is put back so that a caller already holding
// it is not released. A failed change records nothing; an index outside 0 to 2 runs the change
// without any step.
bool Corvalith::changeOscContentWithUndo(int o, const char* label, const std::function<bool()>& change) {
  if (!change) return false;
  if (o < 0 || o > 2) return change();
  // The step before the change remembers what the oscillator held.
  std::shared_ptr<const OscNpSnap> old = snapOscNp_(o);
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  const bool ok = change();
  undo_.setHeld(wasHeld);
  if (!ok) return false;
  recordContentStep_(o, std::move(old), label);
  return true;
}

// The calls depend on their order: the old content is noted before the capture adds the new step,
// and the new content after it. Forgetting the merge keeps the next quick edit from being folded
// into this step.
void Corvalith::recordContentStep_(int o, std::shared_ptr<const OscNpSnap> before, const char* label) {
  undo_.noteContentBefore(o, std::move(before));
  captureUndoState(label);
  undo_.noteContentAfter(o, snapOscNp_(o));
  undo_.forgetMerge();
}

// Copies oscillator a over b: unison table, routes, content and parameters, as one undo step. It
// refuses equal or out-of-range indices, and also any call while a loader is in flight.
bool Corvalith::copyOscillator(int a, int b) {
  if (a == b || a < 0 || a > 2 || b < 0 || b > 2 || loaders_.inFlight().load(std::memory_order_acquire) > 0)
    return false;
  vxparams::ParamTable table([this](int idx) { return GetParam(idx); }, NParams());
  const vxparams::VxOscPrmMap& map =
      vxparams::vxOscPrmMap_(table, [](int) { return 0; });

  dsp_.unisonTables().set(b, dsp_.unisonTables().custom(a));

  // Routes into b are dropped; routes into a gain twins into b, after the rest.
  vxnode::ExtraRouteList& routes = dsp_.extraRoutes();
  std::vector<vxnode::ExtraSlot> kept, twins;
  for (int i = 0; i < routes.count(); ++i) {
    const vxnode::ExtraSlot r = routes.at(i);
    // Mapping b onto itself serves as a membership test: a nonzero result means the destination
    // belongs to b.
    if (vxparams::remapOscModDest(map, r.dest, b, b) != 0) continue;
    kept.push_back(r);
    if (const int d = vxparams::remapOscModDest(map, r.dest, a, b); d != 0) {
      vxnode::ExtraSlot twin = r;
      twin.dest = static_cast<std::uint16_t>(d);
      twins.push_back(twin);
    }
  }
  // With a = 0 and b = 1, routes to OSC 1, OSC 2 and elsewhere become OSC 1, elsewhere, then the
  // twin into OSC 2. Surviving routes keep their relative order.
  kept.insert(kept.end(), twins.begin(), twins.end());

  const FadeHold fade(*this);
  // The step before the copy remembers what b held; b then takes a's content.
  undo_.noteContentBefore(b, snapOscNp_(b));
  // Taken once, then used both to fill b and as the content noted after the copy.
  const std::shared_ptr<const OscNpSnap> content = snapOscNp_(a);
  applyOscNp_(b, content);
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  restores_.begin();
  records_.setRoutes(kept);
  // The full parameter set is copied, b's entries are overwritten in it, and the whole is applied
  // in one call. A row with a negative index on either side has no counterpart, so b keeps its own
  // value there.
  std::vector<double> values(static_cast<std::size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i) values[static_cast<std::size_t>(i)] = GetParam(i)->Value();
  for (const vxparams::Triple& row : map.prm)
    if (row[a] >= 0 && row[b] >= 0) values[static_cast<std::size_t>(row[b])] = values[static_cast<std::size_t>(row[a])];
  // Sync is handled apart from the rows: if a has no sync parameter but b does, b's is set to 0
  // instead of being left alone.
  if (map.sync[b] >= 0) values[static_cast<std::size_t>(map.sync[b])] = map.sync[a] >= 0 ? values[static_cast<std::size_t>(map.sync[a])] : 0.0;
  undo_.applyParamValues(values);
  restores_.end();
  // The hold is put back before the capture below, so that the copy gets its own step.
  undo_.setHeld(wasHeld);
  char label[32];
  // Labels count from one: a = 0 and b = 2 read "Copy OSC 1 to OSC 3".
  std::snprintf(label, sizeof label, "Copy OSC %d to OSC %d", a + 1, b + 1);
  captureUndoState(label);
  undo_.noteContentAfter(b, content);
  return true;
}
