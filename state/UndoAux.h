#pragma once
// The undo aux blob: the state outside the parameters that an undo step
// brings back (routes, multi-point envelopes, unison tables, remap curves,
// arpeggiator live steps, effect order, LFO waves and drawn shapes, step
// sequences, tuning, macro names, the arpeggiator trailer). Every version
// ever written is read into an AuxRecord; the instrument applies the record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "state/StateRecord.h"

namespace vxstate {

// Versions 'UAX1' .. 'UAXE' as stored words; the index is the distance from 'UAX1'.
constexpr std::uint32_t kAuxFirstTag = 0x55415831u; // 'UAX1'
constexpr int kAuxVersions = 21;
constexpr int kAuxCurrent = kAuxVersions - 1;      // 'UAXE'
constexpr int auxVersionOf(char last) { return static_cast<int>(static_cast<std::uint32_t>(last) - '1'); }

struct AuxEnvelope {
  std::int32_t mode = 0, count = 2, sustain = 1, loopStart = 0, loopEnd = 0, loop = 0;
  std::array<float, kMpPoints> time{}, level{}, curve{};
};

struct AuxRecord {
  int version = kAuxCurrent;
  std::vector<Route> routes;
  std::optional<std::array<AuxEnvelope, kMpEnvs>> envelopes;
  std::optional<std::array<std::array<std::uint8_t, kMpPoints>, kMpEnvs>> segmentShapes;
  std::optional<std::array<UnisonTable, kOscs>> oscUnison;
  std::optional<UnisonTable> samplerUnison;
  std::uint16_t remapIdentityMask = 0;
  std::array<std::optional<std::vector<RemapPoint>>, kRemapCurves> remap;
  std::array<std::optional<ArpLive>, kArps> arpLive;
  std::optional<std::array<std::int32_t, kFxSlots>> fxOrder;  // only a valid order
  // First frames of LFO waves 1..8 (custom-wave slots 3..10).
  std::optional<std::array<std::vector<float>, kLfos>> lfoWaves;
  // Outer: the blob has the section; inner: a tuning was loaded.
  std::optional<std::optional<Tuning>> tuning;
  std::array<std::optional<StepRecord>, kStepSeqs> stepSeqs;  // set: publish this record
  std::optional<std::array<std::vector<LfoNode>, kLfos>> lfoNodes;
  std::optional<std::array<std::string, kMacros>> macroNames;
  // Read to its end: the arpeggiator patterns are reset and the trailer applies.
  bool complete = false;
  std::vector<std::uint8_t> trailer;
};

// Reads a blob; false (record untouched) for a blob that is refused whole.
bool readUndoAux(std::span<const std::uint8_t> blob, AuxRecord& rec);
// Writes the current version.
void writeUndoAux(const AuxRecord& rec, std::vector<std::uint8_t>& out);

} // namespace vxstate
