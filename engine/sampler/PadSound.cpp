/*
 * Turns pad settings into records and back, in memory and as bytes. recordOf reads a zone into a
 * Rec and encode packs a list of them; decode unpacks the block and apply looks up each record's
 * zone in a layer and writes the settings through setZonePadSound. The byte layout is nothing but
 * the order of the put calls in encode, so the get calls in decode must follow the same order and
 * field widths.
 */
#include "engine/sampler/PadSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxpadsound {

namespace {

using Layer = vxnode::PolySamplerLayer;

// Two bytes of version and four of record count. decode checks this length first, so its two
// header reads cannot fail.
constexpr std::size_t kHeaderBytes = 6;

template <class T> void put(std::vector<std::uint8_t>& out, T v) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T)); // the machine is little-endian, as the block is
}

// A cursor over the block. It moves only after a read that fits, so at never passes n and the
// subtraction in get cannot wrap.
struct Reader {
  const std::uint8_t* p;
  std::size_t n, at = 0;
  template <class T> bool get(T& v) {
    if (n - at < sizeof(T)) return false;
    std::memcpy(&v, p + at, sizeof(T));
    at += sizeof(T);
    return true;
  }
};


} // namespace

// A record takes 52 bytes without a path; one by path adds a two-byte length and the path, so a
// 10-character path makes 64. Records beyond kMaxRecords are left out.
std::vector<std::uint8_t> encode(const std::vector<Rec>& records) {
  std::vector<std::uint8_t> out;
  if (records.empty()) return out;
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(records.size(), kMaxRecords));
  put(out, kVersion);
  put(out, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Rec& r = records[i];
    put(out, r.refKind);
    put(out, r.ref);
    put(out, r.rootKey);
    put(out, r.keyLo);
    put(out, r.keyHi);
    if (r.refKind == kByPath) {
      const auto len = static_cast<std::uint16_t>(std::min(r.sourcePath.size(), kMaxPathBytes));
      put(out, len);
      out.insert(out.end(), r.sourcePath.begin(), r.sourcePath.begin() + len);
    }
    put(out, r.attackMs);
    put(out, r.decayMs);
    put(out, r.sustain);
    put(out, r.releaseMs);
    put(out, r.reverse);
    put(out, r.oneShot);
    put(out, r.filterType);
    put(out, r.cutoffHz);
    put(out, r.resonance);
    put(out, r.chokeGroup);
    put(out, r.offBy);
  }
  return out;
}

// Records gather in a local list that reaches out only when the last one has been read, so a block
// cut short in its final record still leaves out empty.
bool decode(const std::uint8_t* bytes, std::size_t length, std::vector<Rec>& out) {
  out.clear();
  if (!bytes || length < kHeaderBytes) return false;
  Reader rd{bytes, length};
  std::uint16_t version = 0;
  std::uint32_t count = 0;
  rd.get(version);
  rd.get(count);
  if (version == 0 || count > kMaxRecords) return false;
  std::vector<Rec> recs;
  recs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Rec r;
    bool ok = rd.get(r.refKind) && r.refKind <= kById && rd.get(r.ref) && rd.get(r.rootKey) && rd.get(r.keyLo) &&
              rd.get(r.keyHi);
    if (ok && r.refKind == kByPath) {
      std::uint16_t len = 0;
      // The length comes from the block, so it is checked against the bytes left before the path
      // is copied.
      ok = rd.get(len) && length - rd.at >= len;
      if (ok) {
        r.sourcePath.assign(reinterpret_cast<const char*>(bytes + rd.at), len);
        rd.at += len;
      }
    }
    ok = ok && rd.get(r.attackMs) && rd.get(r.decayMs) && rd.get(r.sustain) && rd.get(r.releaseMs) && rd.get(r.reverse) &&
         rd.get(r.oneShot) && rd.get(r.filterType) && rd.get(r.cutoffHz) && rd.get(r.resonance) && rd.get(r.chokeGroup) &&
         rd.get(r.offBy);
    if (!ok) return false;
    recs.push_back(std::move(r));
  }
  out = std::move(recs);
  return true;
}

void setZonePadSound(Layer::Zone& z, const Rec& r) {
  vxnode::ZonePadFields p;
  p.attackMs = r.attackMs;
  p.decayMs = r.decayMs;
  p.sustain = r.sustain;
  p.releaseMs = r.releaseMs;
  p.reverse = r.reverse;
  p.oneShot = r.oneShot;
  // Undoes the byte cast in recordOf: -1 is stored as 255 and comes back as -1, while 0 to 3 pass
  // unchanged.
  p.filterType = r.filterType >= 128 ? -1 : r.filterType;
  p.cutoffHz = r.cutoffHz;
  p.resonance = r.resonance;
  p.chokeGroup = r.chokeGroup;
  p.offBy = r.offBy;
  Layer::applyPadFields(z, p);
}

Rec recordOf(const Layer::Zone& z, int orderWithoutPath) {
  Rec r;
  if (z.sourcePath.empty()) {
    r.refKind = kByOrder;
    r.ref = orderWithoutPath;
  } else {
    r.refKind = kByPath;
    r.rootKey = z.rootKey;
    r.keyLo = z.keyLo;
    r.keyHi = z.keyHi;
    r.sourcePath = z.sourcePath.substr(0, kMaxPathBytes);
  }
  r.attackMs = z.attackMs;
  r.decayMs = z.decayMs;
  r.sustain = z.sustain;
  r.releaseMs = z.releaseMs;
  r.reverse = z.reverse;
  r.oneShot = z.oneShot;
  r.filterType = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(z.filterType, -1, 3)));
  r.cutoffHz = z.cutoffHz;
  r.resonance = z.resonance;
  r.chokeGroup = z.chokeGroup;
  r.offBy = z.offBy;
  return r;
}

// One lock spans the search and the writes, so the indices found stay valid. A record without a
// matching zone is skipped; two records for one zone both count, and the later one's settings are
// written last.
int apply(Layer& layer, const std::vector<Rec>& records) {
  Layer::WriteLock write(layer);
  std::vector<int> noPath;
  // Indices of the zones without a path, in list order: if zones 0, 2 and 5 have none, a ref of 1
  // means zone 2.
  for (int i = 0; i < layer.zoneCount(); ++i)
    if (layer.zoneAt(i)->sourcePath.empty()) noPath.push_back(i);
  int applied = 0;
  for (const Rec& r : records) {
    int index = -1;
    if (r.refKind == kByOrder) {
      if (r.ref >= 0 && r.ref < static_cast<int>(noPath.size())) index = noPath[static_cast<std::size_t>(r.ref)];
    } else {
      // The first match wins. A search by id passes over slices.
      for (int i = 0; i < layer.zoneCount() && index < 0; ++i) {
        const Layer::Zone& z = *layer.zoneAt(i);
        const bool match = r.refKind == kByPath ? z.sourcePath == r.sourcePath && z.rootKey == r.rootKey &&
                                                      z.keyLo == r.keyLo && z.keyHi == r.keyHi
                                                : !z.isSlice && z.zoneId == r.ref;
        if (match) index = i;
      }
    }
    if (index < 0) continue;
    // Edits a copy of the whole zone, so setZone puts back the fields a record does not carry.
    Layer::Zone z = *layer.zoneAt(index);
    setZonePadSound(z, r);
    layer.setZone(index, z);
    ++applied;
  }
  return applied;
}

} // namespace vxpadsound
