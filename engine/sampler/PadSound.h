#pragma once
// Pad sounds that survive a reload: each zone's own envelope, reverse,
// one-shot, filter and choke settings as a self-contained record naming its
// zone in a way that survives the zones being rebuilt, stored as a
// little-endian block in the state chunk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxpadsound {

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint32_t kMaxRecords = 4096;
inline constexpr std::size_t kMaxPathBytes = 4096;

// How a record names its zone.
enum RefKind : std::uint8_t { kByOrder = 0, kByPath = 1, kById = 2 };

struct Rec {
  std::uint8_t refKind = kByOrder;
  std::int32_t ref = -1;     // kByOrder: position among zones without a path; kById: the zone id
  std::int32_t rootKey = 60; // kByPath: the zone's placement
  std::int32_t keyLo = 0, keyHi = 127;
  std::string sourcePath;    // kByPath
  float attackMs = -1.0f, decayMs = -1.0f, sustain = -1.0f, releaseMs = -1.0f;
  std::uint8_t reverse = 0, oneShot = 0;
  std::uint8_t filterType = 255; // read as a signed byte: 255 is -1, unset
  float cutoffHz = -1.0f, resonance = -1.0f;
  std::int32_t chokeGroup = 0, offBy = 0;
};

// An empty list gives no bytes at all.
std::vector<std::uint8_t> encode(const std::vector<Rec>& records);
// All records or none: false (and an empty list) for a refused block.
bool decode(const std::uint8_t* bytes, std::size_t length, std::vector<Rec>& out);
// Finds each record's zone and writes its pad settings, within their limits;
// the number applied. The caller need not hold the write lock.
int apply(vxnode::PolySamplerLayer& layer, const std::vector<Rec>& records);
// Writes a record's settings onto a zone with the limits every pad sound keeps.
void setZonePadSound(vxnode::PolySamplerLayer::Zone& zone, const Rec& settings);
// The record of a zone whose pad sound is set: named by its path when it has
// one, else by its order among the zones without a path.
Rec recordOf(const vxnode::PolySamplerLayer::Zone& zone, int orderWithoutPath);

} // namespace vxpadsound
