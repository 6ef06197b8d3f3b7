/*
 * Turns the arpeggiators' lanes into compact little-endian payloads and back, carried either as
 * tagged sub-blocks in one binary trailer or as hexadecimal text lines. The encoders append
 * through a Writer and return an empty buffer when there is nothing to store; the decoders measure
 * a payload against its stated counts, then write into TestParams through the lane pointers that
 * arpLanesAt hands out. Pattern 0 is the live one and is split over several sub-blocks, while
 * patterns from 1 up travel in the bank payload. Both carriers run the same encode and apply
 * functions, so a change to a layout reaches both.
 */
#include "engine/arp/ArpTrailer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/TestParams.h"

namespace vxarpext {

namespace {
using vxnode::TestParams;
using Lanes = TestParams::ArpLaneRefs;

constexpr int kSteps = TestParams::kArpSteps;
constexpr int kPatterns = TestParams::kArpPatterns;
// Steps of pattern 0 from this index on go into the kArpTag payload. With 128 steps the tail is 96
// steps for each arp.
constexpr int kLiveChunkSteps = 32;
constexpr int kTailSteps = kSteps - kLiveChunkSteps;
// Bytes a step takes in both the bank and the kArpTag payload. The two layouts order and size
// their fields differently within those 11 bytes, so the offsets of one reader do not fit the
// other.
constexpr int kStepRecord = 11;
constexpr int kMaxDegree = 31;

// Appends to a buffer it does not own, which has to outlive it. The numeric writes all end in u8,
// which keeps the low eight bits: -3 is stored as 253, and a reader gets it back by casting the
// byte to int8_t.
class Writer {
public:
  explicit Writer(Bytes& out) : out_(out) {}
  void u8(int v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(static_cast<int>(v & 0xFF));
    u8(static_cast<int>((v >> 8) & 0xFF));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) {
    std::uint32_t bits;
    // Copies the bit pattern, so a level comes back exactly, NaN included; range checks are left
    // to the readers.
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void bytes(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
  Bytes& out_;
};

// Builds the value from single bytes, so a payload may start at an odd address and the byte order
// of the host does not matter.
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float rdf(const std::uint8_t* p) {
  const std::uint32_t bits = rd32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// A stored level as the readers accept it.
float level01(float v) {
  // NaN and infinities fall back to full level, which is also the default of a step. This must
  // come before the clamp, since std::clamp would let NaN through.
  if (!std::isfinite(v)) return 1.0f;
  return std::clamp(v, 0.0f, 1.0f);
}
// Unlike level01, the fallback here is 0, the value the MOD writer treats as unset. So NaN,
// infinity and negatives clear the step, and 1.5 becomes 1.
float mod01(float v) {
  if (!std::isfinite(v) || v < 0.0f) return 0.0f;
  return std::min(v, 1.0f);
}
// NaN counts as a value and gets its lane written; negative zero counts as zero.
bool nonZero(float v) { return std::fabs(v) != 0.0f || std::isnan(v); }

// Visits arp by arp with patterns ascending, which fixes the order of the records. Pattern 0 is
// included, unlike in the bank payload.
template <class Fn>
void forEachPattern(Fn&& fn) {
  for (int a = 0; a < 2; ++a)
    for (int p = 0; p < kPatterns; ++p) fn(a, p);
}

// Octave and delay lanes share one layout.
Bytes encodeByteLane(TestParams& tp, bool needed, std::int32_t* Lanes::*lane, int limit) {
  Bytes out;
  // An empty buffer means "write no block", which is different from a payload whose count is 0.
  if (!needed) return out;
  Writer w(out);
  w.u16(1);
  w.u16(kSteps);
  // Placeholder for the record count at offset 4. It is filled in after the loop, because only the
  // loop finds out which patterns have a non-zero step.
  w.u8(0);
  int count = 0;
  forEachPattern([&](int a, int p) {
    const Lanes l = tp.arpLanesAt(a, p);
    const std::int32_t* v = l.*lane;
    if (std::none_of(v, v + kSteps, [](std::int32_t x) { return x != 0; })) return;
    ++count;
    w.u8(a);
    w.u8(p);
    // The lane length is not part of the record: all steps are written, so a record is always
    // kSteps + 2 bytes.
    for (int s = 0; s < kSteps; ++s) w.u8(static_cast<std::int8_t>(std::clamp(v[s], -limit, limit)));
  });
  out[4] = static_cast<std::uint8_t>(count);
  return out;
}

// A record is two index bytes and d signed step bytes, where d is the step count in the header.
// With d = 128 and two records the payload needs 5 + 2 * 130 = 265 bytes; surplus bytes are
// ignored. Any version but 0 is read with this same layout.
bool applyByteLane(TestParams& tp, const std::uint8_t* p, unsigned n, std::int32_t* Lanes::*lane, int limit) {
  if (!p || n < 5) return false;
  const unsigned d = rd16(p + 2);
  const unsigned count = p[4];
  if (rd16(p) == 0 || d == 0 || n < 5 + count * (d + 2)) return false;
  const std::uint8_t* r = p + 5;
  for (unsigned i = 0; i < count; ++i, r += d + 2) {
    // A record for an unknown arp or pattern is passed over without rejecting the rest. The loop
    // header still advances r, so the next record is found.
    if (r[0] >= 2 || r[1] >= kPatterns) continue;
    std::int32_t* v = tp.arpLanesAt(r[0], r[1]).*lane;
    // Copies only the steps both sides have, while the stride stays d + 2. A 64-step payload sets
    // steps 0 to 63 and leaves the others as they were.
    const unsigned k = std::min(d, static_cast<unsigned>(kSteps));
    for (unsigned s = 0; s < k; ++s) v[s] = std::clamp<int>(static_cast<std::int8_t>(r[2 + s]), -limit, limit);
  }
  return true;
}

// Tells whether pattern 0 holds anything past step 31 that differs from its defaults. A length
// over 32 is enough by itself, even if all those steps are at their defaults.
bool liveTailNeeded(TestParams& tp) {
  for (int a = 0; a < 2; ++a) {
    const Lanes l = tp.arpLanesAt(a, 0);
    if (*l.length > kLiveChunkSteps) return true;
    // The default degree repeats with kArpDegreeCycle, so it depends on the step index. The level
    // test is written as a negated equality so that NaN counts as changed.
    for (int s = kLiveChunkSteps; s < kSteps; ++s)
      if (!(l.on[s] & 1) || l.degree[s] != s % TestParams::kArpDegreeCycle || !(l.level[s] == 1.0f) || (l.tie[s] & 1) ||
          l.ratchet[s] != 1)
        return true;
  }
  return false;
}

// Scans all steps of both live patterns whatever their length, so a value set beyond the current
// length still gets its block written.
template <class Pred>
bool anyLiveStep(TestParams& tp, Pred&& pred) {
  for (int a = 0; a < 2; ++a) {
    const Lanes l = tp.arpLanesAt(a, 0);
    for (int s = 0; s < kSteps; ++s)
      if (pred(l, s)) return true;
  }
  return false;
}

// A fixed payload over both live patterns: version, 128, then `per` bytes a
// step for arp 1 and then arp 2.
template <class Put>
Bytes fixedPayload(TestParams& tp, Put&& put) {
  // The payload has no field for the step size: `put` must append exactly as many bytes per step
  // as the `per` given to applyFixed for the same tag.
  Bytes out;
  Writer w(out);
  w.u16(1);
  w.u16(kSteps);
  for (int a = 0; a < 2; ++a) {
    const Lanes l = tp.arpLanesAt(a, 0);
    for (int s = 0; s < kSteps; ++s) put(w, l, s);
  }
  return out;
}

// Reads a fixed payload of `per` bytes a step; false when it does not fit.
template <class Apply>
bool applyFixed(TestParams& tp, const std::uint8_t* p, unsigned n, unsigned per, Apply&& apply) {
  if (!p || n < 4) return false;
  const unsigned d = rd16(p + 2);
  // Both arps must be complete. With per = 2 and d = 128 the payload needs 4 + 512 = 516 bytes,
  // and arp 2 starts at offset 4 + 256 = 260.
  if (rd16(p) == 0 || d == 0 || n < per * 2 * d + 4) return false;
  const unsigned k = std::min(d, static_cast<unsigned>(kSteps));
  for (int a = 0; a < 2; ++a) {
    const Lanes l = tp.arpLanesAt(a, 0);
    const std::uint8_t* base = p + 4 + static_cast<unsigned>(a) * per * d;
    for (unsigned s = 0; s < k; ++s) apply(l, static_cast<int>(s), base + per * s);
  }
  return true;
}

// Writes the 11 bytes applyBank reads at q[0] to q[10]: flags, degree, four bytes of level,
// ratchet, pitch, gate, chance, chord. A step that is on and accented but not tied has flags 1 + 4
// = 5. The level goes out unclamped, and the reader limits it.
void putBankStep(Writer& w, const Lanes& l, int s) {
  w.u8((l.on[s] & 1) | ((l.tie[s] & 1) << 1) | ((l.accent[s] & 1) << 2));
  w.u8(std::clamp(l.degree[s], 0, kMaxDegree));
  w.f32(l.level[s]);
  w.u8(std::clamp(l.ratchet[s], 1, 8));
  w.u8(static_cast<std::int8_t>(std::clamp(l.pitch[s], -24, 24)));
  w.u8(std::clamp(l.gate[s], 10, 200));
  w.u8(std::clamp(l.chance[s], 0, 100));
  w.u8(std::clamp(l.chord[s], 0, 19));
}

// A stored 0 becomes 1, so a step never ends up with no hits; 12 becomes 8.
int ratchetOf(unsigned v) { return v == 0 ? 1 : std::min<int>(static_cast<int>(v), 8); }

// A read position used while measuring a payload. Comparing n - o with k, after checking o <= n,
// avoids the unsigned wrap that o + k could run into.
struct Cursor {
  const std::uint8_t* p;
  unsigned n;
  unsigned o = 0;
  bool fits(unsigned k) const { return o <= n && n - o >= k; }
};
} // namespace

Bytes encodeOct(TestParams& tp) { return encodeByteLane(tp, tp.arpOctNeeded(), &Lanes::octave, 4); }
Bytes encodeDly(TestParams& tp) { return encodeByteLane(tp, tp.arpDlyNeeded(), &Lanes::delay, 50); }
bool applyOct(TestParams& tp, const std::uint8_t* p, unsigned n) { return applyByteLane(tp, p, n, &Lanes::octave, 4); }
bool applyDly(TestParams& tp, const std::uint8_t* p, unsigned n) { return applyByteLane(tp, p, n, &Lanes::delay, 50); }

// Each record is arp, pattern and a mask of the MOD lanes in use, then one block of kSteps floats
// per set bit in rising bit order. The blocks carry no index, so the mask is the only way to tell
// which lane a block belongs to.
Bytes encodeMod(TestParams& tp) {
  Bytes out;
  if (!tp.arpModNeeded()) return out;
  Writer w(out);
  w.u16(kModVersion);
  w.u16(kSteps);
  w.u8(0);
  int count = 0;
  forEachPattern([&](int a, int p) {
    const Lanes l = tp.arpLanesAt(a, p);
    int mask = 0;
    for (int j = 0; j < 4; ++j)
      if (std::any_of(l.mod[j], l.mod[j] + kSteps, nonZero)) mask |= 1 << j;
    if (!mask) return;
    ++count;
    w.u8(a);
    w.u8(p);
    w.u8(mask);
    for (int j = 0; j < 4; ++j)
      if (mask & (1 << j))
        for (int s = 0; s < kSteps; ++s) w.f32(l.mod[j][s]);
  });
  out[4] = static_cast<std::uint8_t>(count);
  return out;
}

// Records vary in size, so a first pass walks all of them with the cursor and a second pass
// stores. A payload cut short in its last record therefore changes nothing.
bool applyMod(TestParams& tp, const std::uint8_t* p, unsigned n) {
  if (!p || n < 5) return false;
  const unsigned d = rd16(p + 2);
  if (rd16(p) == 0 || d == 0) return false;
  const unsigned count = p[4];
  Cursor c{p, n, 5};
  for (unsigned i = 0; i < count; ++i) {
    if (!c.fits(3)) return false;
    // Counts all eight mask bits, not just the four lanes known here, so blocks of other lanes are
    // measured and can be stepped over.
    const unsigned blocks = static_cast<unsigned>(__builtin_popcount(p[c.o + 2]));
    c.o += 3;
    if (!c.fits(blocks * 4 * d)) return false;
    c.o += blocks * 4 * d;
  }
  const unsigned k = std::min(d, static_cast<unsigned>(kSteps));
  const std::uint8_t* r = p + 5;
  for (unsigned i = 0; i < count; ++i) {
    const int a = r[0], pat = r[1], mask = r[2];
    r += 3;
    const bool valid = a < 2 && pat < kPatterns;
    // Stays null for an unknown arp or pattern; the `valid` test below keeps those pointers from
    // being used.
    Lanes l{};
    if (valid) l = tp.arpLanesAt(a, pat);
    for (int j = 0; j < 8; ++j) {
      if (!(mask & (1 << j))) continue;
      if (valid && j < 4)
        for (unsigned s = 0; s < k; ++s) l.mod[j][s] = mod01(rdf(r + 4 * s));
      // Runs for each set bit, stored or not. With mask 5 and d = 128, lane 0 is at r and lane 2
      // is 512 bytes on.
      r += 4 * d;
    }
  }
  return true;
}

// Unlike the lane payloads, this header has no step count, so the record count sits at offset 2. A
// record takes 6 bytes plus 4 for each lane whose range has a non-zero bound; a pattern with no
// transpose, key switch or range is left out.
Bytes encodeX(TestParams& tp) {
  Bytes out;
  if (!tp.arpXNeeded(0) && !tp.arpXNeeded(1)) return out;
  Writer w(out);
  w.u16(kXVersion);
  w.u8(0);
  int count = 0;
  forEachPattern([&](int a, int p) {
    const TestParams::ArpBankState& b = tp.arpBank[a];
    unsigned mask = 0;
    for (int r = 0; r < TestParams::kArpRangedLanes; ++r) {
      const TestParams::ArpLaneRange& g = b.laneRange[p][r];
      if (g.loStart || g.loEnd || g.hiStart || g.hiEnd) mask |= 1u << r;
    }
    if (b.transpose[p] == 0 && b.keySwitch[p] == 0 && mask == 0) return;
    ++count;
    w.u8(a);
    w.u8(p);
    w.u8(static_cast<std::int8_t>(std::clamp(b.transpose[p], -48, 48)));
    // The top value 128 does not fit a signed byte, so this one is read back unsigned, whereas
    // transpose goes through int8_t.
    w.u8(std::clamp(b.keySwitch[p], 0, 128));
    w.u16(mask);
    for (int r = 0; r < TestParams::kArpRangedLanes; ++r)
      if (mask & (1u << r)) {
        const TestParams::ArpLaneRange& g = b.laneRange[p][r];
        w.u8(g.loStart);
        w.u8(g.loEnd);
        w.u8(g.hiStart);
        w.u8(g.hiEnd);
      }
  });
  out[2] = static_cast<std::uint8_t>(count);
  return out;
}

// Measures first, then stores, as applyMod does. A record with two range rows takes 6 + 8 = 14
// bytes.
bool applyX(TestParams& tp, const std::uint8_t* p, unsigned n) {
  if (!p || n < 3 || rd16(p) == 0) return false;
  const unsigned count = p[2];
  Cursor c{p, n, 3};
  for (unsigned i = 0; i < count; ++i) {
    if (!c.fits(6)) return false;
    const unsigned rows = static_cast<unsigned>(__builtin_popcount(rd16(p + c.o + 4)));
    c.o += 6;
    if (!c.fits(4 * rows)) return false;
    c.o += 4 * rows;
  }
  const std::uint8_t* r = p + 3;
  for (unsigned i = 0; i < count; ++i) {
    const int a = r[0], pat = r[1];
    const unsigned mask = rd16(r + 4);
    const bool valid = a < 2 && pat < kPatterns;
    if (valid) {
      TestParams::ArpBankState& b = tp.arpBank[a];
      // Transpose and key switch are replaced by every accepted record, zeros included, while a
      // range is replaced only if its mask bit is set.
      b.transpose[pat] = std::clamp<int>(static_cast<std::int8_t>(r[2]), -48, 48);
      b.keySwitch[pat] = std::min<int>(r[3], 128);
    }
    r += 6;
    // Goes through all 16 mask bits because the measuring pass counted them all; rows from
    // kArpRangedLanes up are skipped but still move r.
    for (int row = 0; row < 16; ++row) {
      if (!(mask & (1u << row))) continue;
      if (valid && row < TestParams::kArpRangedLanes)
        tp.arpBank[a].laneRange[pat][row] = TestParams::ArpLaneRange{r[0], r[1], r[2], r[3]};
      r += 4;
    }
  }
  return true;
}

// After the version and step count comes a section for each arp: selected pattern, chain length,
// chain, 32-bit mute mask, record count, records. A song section for both arps may follow. If
// either arp needs the bank, both sections are written, because the reader expects two.
Bytes encodeBank(TestParams& tp) {
  Bytes out;
  if (!tp.arpBankNeeded(0) && !tp.arpBankNeeded(1)) return out;
  Writer w(out);
  w.u16(kBankVersion);
  w.u16(kSteps);
  for (int a = 0; a < 2; ++a) {
    const TestParams::ArpBankState& b = tp.arpBank[a];
    w.u8(std::clamp(b.selPattern, 0, 15));
    const int n = std::clamp(b.chainLen, 0, kPatterns);
    w.u8(n);
    for (int i = 0; i < n; ++i) w.u8(std::clamp(b.chain[i], 0, 15));
    w.u32(static_cast<std::uint32_t>(b.muteMask));
    // The count precedes the records, so it is taken in a pass of its own. It must use the same
    // test as the loop below, or the reader would lose its place.
    int records = 0;
    for (int p = 1; p < kPatterns; ++p) records += tp.arpPatIsInit(a, p) ? 0 : 1;
    w.u8(records);
    // Starts at 1 because pattern 0 has its own sub-blocks. With 128 steps each record is 2 + 11 *
    // 128 = 1410 bytes.
    for (int p = 1; p < kPatterns; ++p) {
      if (tp.arpPatIsInit(a, p)) continue;
      const Lanes l = tp.arpLanesAt(a, p);
      w.u8(p);
      w.u8(std::clamp(*l.length, 1, kSteps));
      for (int s = 0; s < kSteps; ++s) putBankStep(w, l, s);
    }
  }
  // One song or song selection on either arp brings in the section for both. Otherwise nothing is
  // appended, and the reader tells the two cases apart by the bytes left over.
  bool songs = false;
  for (const TestParams::ArpBankState& b : tp.arpBank) {
    songs = songs || b.selSong >= 0;
    for (const TestParams::ArpSong& s : b.songs) songs = songs || s.len > 0;
  }
  if (songs) {
    w.u8(TestParams::kArpSongs);
    w.u8(TestParams::kArpSongEntries);
    for (const TestParams::ArpBankState& b : tp.arpBank) {
      // 255 stands for no selection; the reader turns it back into -1.
      w.u8(b.selSong >= 0 && b.selSong < TestParams::kArpSongs ? b.selSong : 255);
      for (const TestParams::ArpSong& s : b.songs) {
        const int m = std::clamp(s.len, 0, TestParams::kArpSongEntries);
        w.u8(m);
        for (int i = 0; i < m; ++i) w.u8(std::clamp(s.entries[i], 0, 15));
      }
    }
  }
  return out;
}

bool applyBank(TestParams& tp, const std::uint8_t* p, unsigned n) {
  if (!p || n < 6) return false;
  const unsigned d = rd16(p + 2);
  if (rd16(p) == 0 || d == 0) return false;
  // Size of one pattern record, taken from the stored step count so that payloads with another
  // number of steps can still be walked.
  const unsigned R = 2 + kStepRecord * d;
  // Measure everything before changing anything.
  unsigned sectionAt[2];
  Cursor c{p, n, 4};
  for (int a = 0; a < 2; ++a) {
    // Remembers where each arp's section begins, since the chain and record counts before it make
    // the offset variable.
    sectionAt[a] = c.o;
    if (!c.fits(2)) return false;
    const unsigned chain = p[c.o + 1];
    c.o += 2;
    // The 5 bytes after the chain are the mute mask (4) and the record count (1).
    if (!c.fits(chain + 5)) return false;
    const unsigned records = p[c.o + chain + 4];
    c.o += chain + 5;
    if (!c.fits(records * R)) return false;
    c.o += records * R;
  }
  const unsigned songAt = c.o;
  // The song section is optional: with fewer than two bytes left the payload is still accepted,
  // and the songs keep their present values.
  const bool hasSongs = c.fits(2);
  unsigned songCount = 0;
  if (hasSongs) {
    songCount = p[c.o];
    const unsigned maxEntries = p[c.o + 1];
    if (songCount == 0) return false;
    c.o += 2;
    for (int a = 0; a < 2; ++a) {
      if (!c.fits(1)) return false;
      c.o += 1;
      for (unsigned i = 0; i < songCount; ++i) {
        if (!c.fits(1)) return false;
        const unsigned m = p[c.o];
        // A song longer than the limit its own section states rejects the whole payload, before
        // anything has been stored.
        if (m > maxEntries) return false;
        c.o += 1;
        if (!c.fits(m)) return false;
        c.o += m;
      }
    }
  }
  for (int a = 0; a < 2; ++a) {
    TestParams::ArpBankState& b = tp.arpBank[a];
    const std::uint8_t* r = p + sectionAt[a];
    b.selPattern = r[0] > 15 ? 0 : r[0];
    const unsigned chain = r[1];
    // Entries over 15 are dropped and the rest close up, so chainLen counts what was kept: 3, 20,
    // 5 becomes 3, 5 with length 2. The bound on `stored` keeps a long chain inside the array.
    int stored = 0;
    for (unsigned i = 0; i < chain; ++i)
      if (r[2 + i] <= 15 && stored < kPatterns) b.chain[stored++] = r[2 + i];
    b.chainLen = stored;
    r += 2 + chain;
    b.muteMask = static_cast<std::int32_t>(rd32(r) & 0xFFFFu);
    const unsigned records = r[4];
    r += 5;
    for (unsigned i = 0; i < records; ++i, r += R) {
      const int pat = r[0];
      // Pattern 0 is refused here, so a bank payload cannot overwrite the live pattern's steps.
      if (pat < 1 || pat > 15) continue;
      const Lanes l = tp.arpLanesAt(a, pat);
      *l.length = r[1] == 0 ? 1 : std::min<int>(r[1], kSteps);
      const unsigned k = std::min(d, static_cast<unsigned>(kSteps));
      for (unsigned s = 0; s < k; ++s) {
        const std::uint8_t* q = r + 2 + kStepRecord * s;
        l.on[s] = q[0] & 1;
        l.tie[s] = (q[0] >> 1) & 1;
        l.accent[s] = (q[0] >> 2) & 1;
        l.degree[s] = std::min<int>(q[1], kMaxDegree);
        l.level[s] = level01(rdf(q + 2));
        l.ratchet[s] = ratchetOf(q[6]);
        l.pitch[s] = std::clamp<int>(static_cast<std::int8_t>(q[7]), -24, 24);
        l.gate[s] = std::clamp<int>(q[8], 10, 200);
        l.chance[s] = std::min<int>(q[9], 100);
        // An unknown chord falls back to 0 instead of the nearest index, since the last chord
        // would be an arbitrary choice.
        l.chord[s] = q[10] >= 20 ? 0 : q[10];
      }
    }
  }
  if (hasSongs) {
    const std::uint8_t* r = p + songAt + 2;
    for (int a = 0; a < 2; ++a) {
      TestParams::ArpBankState& b = tp.arpBank[a];
      b.selSong = r[0] < TestParams::kArpSongs ? r[0] : -1;
      r += 1;
      for (unsigned i = 0; i < songCount; ++i) {
        const unsigned m = r[0];
        // Songs beyond kArpSongs are read past, not stored. The advance below must run for them
        // too, or arp 2's selection would be read from the wrong byte.
        if (i < static_cast<unsigned>(TestParams::kArpSongs)) {
          TestParams::ArpSong& song = b.songs[i];
          int stored = 0;
          for (unsigned j = 0; j < m; ++j)
            if (r[1 + j] <= 15 && stored < TestParams::kArpSongEntries) song.entries[stored++] = r[1 + j];
          song.len = stored;
        }
        r += 1 + m;
      }
    }
  }
  return true;
}

// Restores the tail of pattern 0. The stored count c covers tail steps only, so entry i lands on
// step 32 + i. With c = 96 the payload needs 22 * 96 + 4 = 2116 bytes, and arp 2 starts at offset
// 4 + 11 * 96 = 1060. Here the degree is a full 32-bit value, not a byte as in the bank.
bool applyArp(TestParams& tp, const std::uint8_t* p, unsigned n) {
  if (!p || n < 4) return false;
  const unsigned c = rd16(p + 2);
  if (rd16(p) == 0 || c == 0 || n < 22 * c + 4) return false;
  const unsigned k = std::min(c, static_cast<unsigned>(kTailSteps));
  for (int a = 0; a < 2; ++a) {
    const Lanes l = tp.arpLanesAt(a, 0);
    for (unsigned i = 0; i < k; ++i) {
      const std::uint8_t* q = p + 4 + kStepRecord * (static_cast<unsigned>(a) * c + i);
      const int s = kLiveChunkSteps + static_cast<int>(i);
      l.on[s] = q[0] != 0;
      l.degree[s] = std::clamp(static_cast<std::int32_t>(rd32(q + 1)), 0, kMaxDegree);
      l.level[s] = level01(rdf(q + 5));
      l.tie[s] = q[9] != 0;
      l.ratchet[s] = ratchetOf(q[10]);
    }
  }
  return true;
}

// The step sizes given to applyFixed (1, or 2 for gate and chance) have to match what
// encodeTrailer writes under the same tag.
bool applySubBlock(TestParams& tp, std::uint32_t tag, const std::uint8_t* p, unsigned n) {
  switch (tag) {
  case kSemiTag:
    return applyFixed(tp, p, n, 1, [](const Lanes& l, int s, const std::uint8_t* q) {
      l.pitch[s] = std::clamp<int>(static_cast<std::int8_t>(q[0]), -24, 24);
    });
  case kGcTag:
    return applyFixed(tp, p, n, 2, [](const Lanes& l, int s, const std::uint8_t* q) {
      l.gate[s] = std::clamp<int>(q[0], 10, 200);
      l.chance[s] = std::min<int>(q[1], 100);
    });
  case kChdTag:
    return applyFixed(tp, p, n, 1, [](const Lanes& l, int s, const std::uint8_t* q) { l.chord[s] = q[0] > 19 ? 0 : q[0]; });
  case kAccTag:
    return applyFixed(tp, p, n, 1, [](const Lanes& l, int s, const std::uint8_t* q) { l.accent[s] = q[0] != 0; });
  case kArpTag: return applyArp(tp, p, n);
  case kBankTag: return applyBank(tp, p, n);
  case kModTag: return applyMod(tp, p, n);
  case kOctTag: return applyOct(tp, p, n);
  case kDlyTag: return applyDly(tp, p, n);
  case kXTag: return applyX(tp, p, n);
  default: return false;
  }
}

int readTrailer(TestParams& tp, const std::uint8_t* data, int size, bool apply) {
  // The result of applySubBlock is dropped on purpose of the walk: an unknown tag or a rejected
  // payload is passed over and later sub-blocks still apply. The returned size does not depend on
  // them.
  return readTrailer(data, size, apply,
                     [&tp](std::uint32_t tag, const std::uint8_t* p, std::uint32_t n) { applySubBlock(tp, tag, p, n); });
}

// Collects the blocks first, because the trailer's length field precedes them. For the live
// pattern a lane group is written only if some step differs from its default. With includeArp off,
// only the extras go in.
Bytes encodeTrailer(TestParams& tp, const std::vector<SubBlock>& extras, bool includeArp) {
  std::vector<std::pair<std::uint32_t, Bytes>> blocks;
  if (includeArp) {
    const bool tail = liveTailNeeded(tp);
    if (anyLiveStep(tp, [](const Lanes& l, int s) { return l.pitch[s] != 0; }))
      blocks.push_back({kSemiTag, fixedPayload(tp, [](Writer& w, const Lanes& l, int s) {
                          w.u8(static_cast<std::int8_t>(std::clamp(l.pitch[s], -24, 24)));
                        })});
    // Gate and chance share one block, so a change to either writes both.
    if (anyLiveStep(tp, [](const Lanes& l, int s) { return l.gate[s] != 100 || l.chance[s] != 100; }))
      blocks.push_back({kGcTag, fixedPayload(tp, [](Writer& w, const Lanes& l, int s) {
                          w.u8(std::clamp(l.gate[s], 10, 200));
                          w.u8(std::clamp(l.chance[s], 0, 100));
                        })});
    if (anyLiveStep(tp, [](const Lanes& l, int s) { return l.chord[s] != 0; }))
      blocks.push_back({kChdTag, fixedPayload(tp, [](Writer& w, const Lanes& l, int s) {
                          w.u8(std::clamp(l.chord[s], 0, 19));
                        })});
    Bytes oct = encodeOct(tp), dly = encodeDly(tp), bank = encodeBank(tp), mod = encodeMod(tp), x = encodeX(tp);
    if (!bank.empty()) blocks.push_back({kBankTag, std::move(bank)});
    if (!mod.empty()) blocks.push_back({kModTag, std::move(mod)});
    if (anyLiveStep(tp, [](const Lanes& l, int s) { return (l.accent[s] & 1) != 0; }))
      blocks.push_back({kAccTag, fixedPayload(tp, [](Writer& w, const Lanes& l, int s) { w.u8(l.accent[s] & 1); })});
    if (!oct.empty()) blocks.push_back({kOctTag, std::move(oct)});
    if (!dly.empty()) blocks.push_back({kDlyTag, std::move(dly)});
    if (!x.empty()) blocks.push_back({kXTag, std::move(x)});
    // Holds on, degree, level, tie and ratchet from step 32 up. The pattern length can trigger
    // this block but is not stored in it.
    if (tail) {
      Bytes a8;
      Writer w(a8);
      w.u16(kArpVersion);
      w.u16(kTailSteps);
      for (int a = 0; a < 2; ++a) {
        const Lanes l = tp.arpLanesAt(a, 0);
        for (int s = kLiveChunkSteps; s < kSteps; ++s) {
          w.u8(l.on[s] & 1);
          w.i32(l.degree[s]);
          w.f32(l.level[s]);
          w.u8(l.tie[s] & 1);
          w.u8(l.ratchet[s] & 0xFF);
        }
      }
      blocks.push_back({kArpTag, std::move(a8)});
    }
  }
  for (const SubBlock& e : extras)
    if (!e.data.empty()) blocks.push_back({e.tag, e.data});
  Bytes out;
  if (blocks.empty()) return out;
  // Counts each payload plus its 8-byte tag and size, but not the trailer's own 8-byte header. A
  // lone accent block has 4 + 2 * 128 = 260 bytes, so L is 268 and the trailer takes 276.
  std::size_t L = 0;
  for (const auto& b : blocks) L += b.second.size() + 8;
  out.reserve(L + 8);
  Writer w(out);
  w.u32(kTrailerTag);
  w.u32(static_cast<std::uint32_t>(L));
  for (const auto& b : blocks) {
    w.u32(b.first);
    w.u32(static_cast<std::uint32_t>(b.second.size()));
    w.bytes(b.second);
  }
  return out;
}

// Only these five payloads have a text form; the fixed live-pattern blocks and the tail are left
// to the trailer. The high digit comes first, so 0x3F is written as "3f".
std::string presetLines(TestParams& tp) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::pair<const char*, Bytes> lines[] = {
      {"AB\t", encodeBank(tp)}, {"AM\t", encodeMod(tp)}, {"AK\t", encodeOct(tp)},
      {"AD\t", encodeDly(tp)},  {"AX\t", encodeX(tp)},
  };
  std::string text;
  for (const auto& [key, payload] : lines) {
    if (payload.empty()) continue;
    text += key;
    for (std::uint8_t b : payload) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    text += '\n';
  }
  return text;
}

namespace {
using PayloadApply = bool (*)(TestParams&, const std::uint8_t*, unsigned);
// Must list the same keys as presetLines, or a written line would not be read back. Null marks an
// unknown key, and both callers test for it.
PayloadApply applierOf(std::string_view key) {
  if (key == "AB") return applyBank;
  if (key == "AM") return applyMod;
  if (key == "AK") return applyOct;
  if (key == "AD") return applyDly;
  if (key == "AX") return applyX;
  return nullptr;
}
} // namespace

bool applyPresetBlob(TestParams& tp, std::string_view key, const std::uint8_t* p, unsigned n) {
  const PayloadApply apply = applierOf(key);
  return apply && apply(tp, p, n);
}

Bytes hexPairs(std::string_view text) {
  auto nibble = [](char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    // Stops at the first bad pair and keeps what came before: "0aF3 x" gives 0x0A and 0xF3.
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

bool applyPresetLine(TestParams& tp, std::string_view line) {
  if (line.size() < 3 || line[2] != '\t') return false;
  const PayloadApply apply = applierOf(line.substr(0, 2));
  if (!apply) return false;
  const Bytes bytes = hexPairs(line.substr(3));
  if (bytes.empty()) return false;
  // The decoder's verdict is not passed on: true means the line was recognised and had bytes, even
  // if its payload was then rejected. applyPresetBlob does report the rejection.
  apply(tp, bytes.data(), static_cast<unsigned>(bytes.size()));
  return true;
}

} // namespace vxarpext
