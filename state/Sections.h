#pragma once
// Section bodies that the state chunk and the undo aux blob store alike.
#include "state/ByteIO.h"
#include "state/StateRecord.h"

namespace vxstate {

constexpr std::size_t kArpLiveBytes = 4 + kArpChunkSteps * 11;

// One route record of 7, 14, 19 or 20 bytes. Depths and curves are repaired
// and clamped, a remap curve or depth source that names nothing is dropped;
// false when the route's source or destination names nothing.
bool readRoute(Reader& r, std::size_t size, Route& out);
void writeRoute(Writer& w, const Route& route);

// Sixteen voices of (detune, pan, gain). A non-finite gain of the sampler's
// table is 1 for its first voice and 0 for the others.
UnisonTable readUnison(Reader& r, bool sampler);
void writeUnison(Writer& w, const UnisonTable& table);

// A live pattern's length and its first 32 steps (the bytes must be there).
// clampSteps: degrees held to 0..31 and ratchets to 1..8 as well.
void readArpSteps(Reader& r, bool clampSteps, ArpLive& out);
void writeArpSteps(Writer& w, const ArpLive& pattern);

// A remap node list: u8 count, then that many (x, y) pairs of which the first
// 16 are kept. False when the list does not fit (nothing consumed after the
// count); a list of fewer than 2 nodes leaves out unchanged.
bool readRemapList(Reader& r, std::optional<std::vector<RemapPoint>>& out);
void writeRemapList(Writer& w, const std::optional<std::vector<RemapPoint>>& nodes);

// A drawn LFO shape: u8 count (0, or 2..128) and 13-byte nodes, clamped.
// False when the list does not fit; fewer than 2 nodes leave out empty.
bool readLfoNodes(Reader& r, std::vector<LfoNode>& out);
void writeLfoNodes(Writer& w, const std::vector<LfoNode>& nodes);

// The per-note table, degreesStored scale degrees (the rest 0) and the
// name. degreesByStep: a non-finite degree becomes its equal-tempered
// value, else 0.
void readTuningTables(Reader& r, int degreesStored, bool degreesByStep, Tuning& t);
void writeTuningTables(Writer& w, const Tuning& t);

} // namespace vxstate
