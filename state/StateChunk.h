#pragma once
// The state chunk: writing the current version from a StateRecord and
// reading every version ever written into one. Reading has no effect on the
// instrument; the caller applies the record only when the whole chunk was
// accepted, so a refused chunk leaves everything as it was.
#include <cstdint>
#include <span>
#include <vector>

#include "state/StateRecord.h"

namespace vxstate {

constexpr int kNumVersions = 57;
constexpr int kCurrentVersion = kNumVersions - 1;

// The position of the version 'VX<group><last>' (group 'W' or 'X') among
// the versions, oldest 0; -1 for no version.
constexpr int versionOf(char group, char last) {
  if (group == 'W') {
    if (last >= '7' && last <= '9') return last - '7';
    if (last >= 'A' && last <= 'Z') return 3 + (last - 'A');
    return -1;
  }
  if (group != 'X') return -1;
  if (last >= '0' && last <= '9') return 29 + (last - '0');
  if (last >= 'A' && last <= 'R') return 39 + (last - 'A');
  return -1;
}

// The position of a version tag ('VXW7' .. 'VXXR', as stored: last
// character first) among the versions, or -1 for any other word.
int versionIndex(std::uint32_t storedTag);
// The stored form of a version's tag.
std::uint32_t versionTag(int index);
// True when the four bytes are some 'VXW?' or 'VXX?' tag.
bool looksTagged(std::uint32_t storedTag);

// Bytes before which a tagged chunk is not read: the tag and seven frames.
constexpr int kMinStateBytes = 4 + 7 * kCustomWaveFrameLen * 4;
// Caps on what a writer puts into a chunk and a reader takes from one.
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::uint32_t kMaxWrittenRoutes = 1024;
constexpr std::uint32_t kMaxReadRoutes = 4096;
constexpr std::uint32_t kMaxRetainedFrames = 16384;
constexpr std::uint32_t kMaxSourceFrames = 11520000;
constexpr std::uint32_t kMaxZoneRecords = 4096;
constexpr std::uint32_t kMaxEditRecords = 200000;
constexpr std::uint32_t kMaxStackPaths = 16;
constexpr std::uint32_t kMaxStackBlocks = 15;
constexpr std::uint32_t kMaxBlockFrames = 8000000;
constexpr std::size_t kMaxBlockBytes = 6u << 20;
constexpr std::size_t kMaxSampleSectionBytes = 12u << 20;
constexpr std::size_t kMaxNoiseBytes = 12u << 20;
constexpr std::uint32_t kMaxIrFrames = 250000;
constexpr std::uint32_t kMaxMetadataBytes = 65536;
constexpr std::uint32_t kMaxTrailerBytes = 1u << 20;
constexpr std::size_t kMacroNameBytes = 16;
constexpr std::size_t kPresetNameBytes = 256;
constexpr std::size_t kImportedNameBytes = 31;
constexpr double kMaxRate = 768000.0;

// Range of one parameter, for the check of a parameter block.
struct ParamLimits {
  double min = 0.0, max = 1.0;
};

enum class ReadOutcome {
  NotState,   // not a state chunk: nothing was read
  Plain,      // no state tag, read as plain parameter values (built-in presets)
  Rejected,   // too many parameter values out of range
  Read,       // a state; the record holds it
};

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::NotState;
  // What the state reader returns: the position after the state, startPos for
  // a chunk that is not a state, -1 for a rejected block, another negative
  // value when the parameter values are short.
  int position = 0;
  // The parameter values were all read (or, for an older shorter block, all
  // that it stores).
  bool paramsComplete = false;
  // Stored parameter values not finite or out of their range (0 for a stored
  // block without values), and the same count once it rejected the chunk;
  // -1 when not counted.
  int paramsOutOfRange = -1;
  int paramsRejected = -1;
};

// Reads the chunk at startPos into rec. plainFallback: a chunk without a
// state tag is read as plain parameter values (one per parameter).
ReadResult readState(std::span<const std::uint8_t> chunk, int startPos, std::span<const ParamLimits> params,
                     bool plainFallback, StateRecord& rec);

// Appends the current version of the chunk. The parameter values are the
// record's (one per parameter); false when they are missing, and then the
// trailer is not written.
bool writeState(const StateRecord& rec, std::vector<std::uint8_t>& out);

// The sample edits by the zone of the reloaded instrument they belong to:
// sized from the zones present, edits naming another zone left out.
std::vector<const SampleEdit*> editsByZone(const std::vector<SampleEdit>& edits, int zoneCount);

// The pad-sound payloads ("VXPZ") of a trailer's sub-blocks, in order.
std::vector<std::span<const std::uint8_t>> trailerBlocks(std::span<const std::uint8_t> trailer, const char tag[4]);

} // namespace vxstate
