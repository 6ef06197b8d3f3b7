#pragma once
// The engine's live stores read as, and set from, the records of the saved
// state and the undo blob: the modulation routes, remap curves, the effect
// order, the custom unison tables, the live arpeggiator patterns and the
// LFOs' step records and drawings. UI thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/mod/MpEnvStore.h"
#include "state/StateRecord.h"

class Corvalith;

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class StoreRecords {
public:
  StoreRecords(Corvalith& plug, vxnode::DspCoreRuntime& dsp) : plug_(plug), dsp_(dsp) {}
  StoreRecords(const StoreRecords&) = delete;
  StoreRecords& operator=(const StoreRecords&) = delete;

  std::vector<vxstate::Route> routes() const;
  void setRoutes(const std::vector<vxstate::Route>& routes);
  std::vector<vxstate::RemapPoint> remapCurve(int curve) const;
  // Replaces the remap curves (identityMask: curves reset before the lists
  // apply; an absent list keeps its curve).
  void setRemapCurves(std::uint16_t identityMask,
                      const std::array<std::optional<std::vector<vxstate::RemapPoint>>, vxstate::kRemapCurves>& lists);
  std::array<std::int32_t, vxstate::kFxSlots> fxOrder() const;
  std::array<vxstate::UnisonTable, vxstate::kOscs> unisonTables() const;
  void setUnisonTables(const std::array<vxstate::UnisonTable, vxstate::kOscs>& tables);
  vxstate::ArpLive arpLive(int arp) const;
  // Stored fields of a live pattern (none: keep them); resetRest: the other
  // steps and lanes take their defaults.
  void setArpLive(int arp, const vxstate::ArpLive* stored, bool resetRest);
  vxstate::StepRecord stepRecord(int lfo) const;
  void setStepRecord(int lfo, const vxstate::StepRecord& record);
  std::vector<vxstate::LfoNode> lfoNodes(int lfo) const;
  void setLfoNodes(int lfo, const std::vector<vxstate::LfoNode>& list);
  // Counts restores of the LFO drawings and step records.
  std::uint32_t lfoRestoreSerial() const { return lfoRestoreSerial_.load(std::memory_order_acquire); }
  // Loop points name envelope points: none past the last one in use.
  static void clampEnvelopeLoop(vxnode::MpEnvStore::Shape& shape);

private:
  Corvalith& plug_;
  vxnode::DspCoreRuntime& dsp_;
  std::atomic<std::uint32_t> lfoRestoreSerial_{0};
};

} // namespace vxapp
