/*
 * Reads and writes the whole plugin state as one binary chunk: a version tag, a long run of
 * untagged sections, a parameter block and an optional trailer. Reading picks a version index from
 * the tag, then passes one Reader through the section functions in stored order; each compares the
 * version with the one that introduced or resized its section and fills part of a shared
 * StateRecord. Because a section is found only by where the previous one ended, the call order and
 * the bytes consumed are part of the format. Writing emits just the current version, in the same
 * order.
 */
#include "framework/plugin/FallbackRates.h"
#include "state/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "state/ByteIO.h"
#include "state/Sections.h"
#include "wavetable/CycleResample.h"

namespace vxstate {

// ---------------------------------------------------------------------------
// Versions

namespace {

// A version's index is its place in this string. The first 29 characters belong to group W, from
// '7' to 'Z', and the rest to group X, starting again at '0'; so 'A' stands at 3 for W and at 39
// for X.
constexpr char kVersionChars[] = "789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQR";
constexpr int kFirstXIndex = 29; // 'VXX0'

constexpr int ver(char group, char last) { return versionOf(group, last); }

// The versions that add or change a section.
constexpr int W8 = ver('W', '8'), W9 = ver('W', '9'), WB = ver('W', 'B'), WC = ver('W', 'C'), WD = ver('W', 'D'),
              WE = ver('W', 'E'), WF = ver('W', 'F'), WG [[maybe_unused]] = ver('W', 'G'), WH = ver('W', 'H'), WI = ver('W', 'I'),
              WJ = ver('W', 'J'), WK = ver('W', 'K'), WL = ver('W', 'L'), WM = ver('W', 'M'), WN = ver('W', 'N'),
              WO = ver('W', 'O'), WP = ver('W', 'P'), WQ = ver('W', 'Q'), WR = ver('W', 'R'), WS = ver('W', 'S'),
              WU = ver('W', 'U'), WV = ver('W', 'V'), WW = ver('W', 'W'), WX = ver('W', 'X'), WY = ver('W', 'Y'),
              WZ = ver('W', 'Z'), X0 = ver('X', '0'), X1 = ver('X', '1'), X2 = ver('X', '2'), X3 = ver('X', '3'),
              X4 = ver('X', '4'), X5 = ver('X', '5'), X6 = ver('X', '6'), X7 = ver('X', '7'), X8 = ver('X', '8'),
              X9 = ver('X', '9'), XA = ver('X', 'A'), XB = ver('X', 'B'), XC = ver('X', 'C'), XD = ver('X', 'D'),
              XF = ver('X', 'F'), XG = ver('X', 'G'), XH = ver('X', 'H'), XI = ver('X', 'I'), XJ = ver('X', 'J'),
              XK = ver('X', 'K'), XM = ver('X', 'M'), XN = ver('X', 'N'), XP = ver('X', 'P'), XQ = ver('X', 'Q');
// Stops the build when the current version moves on, so that the list above and the version tests
// in the readers get looked at.
static_assert(ver('X', 'R') == kCurrentVersion);

} // namespace

// The tag is compared as a number with 'V' in its top byte and the version character in its
// lowest. A negative result means the tag names no version, which readState relies on.
int versionIndex(std::uint32_t storedTag) {
  const char last = static_cast<char>(storedTag & 0xFF);
  const char group = static_cast<char>((storedTag >> 8) & 0xFF);
  if ((storedTag >> 16) != (static_cast<std::uint32_t>('V') << 8 | 'X')) return -1;
  if (group != 'W' && group != 'X') return -1;
  return ver(group, last);
}

// Inverse of versionIndex for valid indexes: 0 gives 'W' and '7', 29 gives 'X' and '0'. An index
// out of range gives 0, which has no valid prefix.
std::uint32_t versionTag(int index) {
  if (index < 0 || index >= kNumVersions) return 0;
  const char group = index < kFirstXIndex ? 'W' : 'X';
  return static_cast<std::uint32_t>('V') << 24 | static_cast<std::uint32_t>('X') << 16 |
         static_cast<std::uint32_t>(group) << 8 | static_cast<std::uint8_t>(kVersionChars[index]);
}

// Ignores the last character on purpose of the test: a tag with the right prefix but an unknown
// version still counts as tagged, so readState does not take such a chunk for plain values merely
// because its length fits.
bool looksTagged(std::uint32_t storedTag) {
  const std::uint32_t group = (storedTag >> 8) & 0xFF;
  return (storedTag >> 16) == (static_cast<std::uint32_t>('V') << 8 | 'X') && (group == 'W' || group == 'X');
}

// ---------------------------------------------------------------------------
// Defaults and texts

UnisonTable defaultOscUnison() {
  UnisonTable t;
  for (int v = 0; v < kUnisonVoices; ++v) {
    // Spreads 16 voices evenly from -1 to 1: voice 0 gets -1, voice 5 about -0.33, voice 15 gets
    // 1. The same position serves as detune and pan.
    const float pos = -1.0f + 2.0f * static_cast<float>(v) / 15.0f;
    t[static_cast<std::size_t>(v)] = {pos, pos, 1.0f};
  }
  return t;
}

UnisonTable defaultSamplerUnison() {
  UnisonTable t;
  // Only the first voice sounds by default; the others have zero gain until a table is read.
  for (UnisonVoice& v : t) v = {0.0f, 0.0f, 0.0f};
  t[0].gain = 1.0f;
  return t;
}

StepRecord defaultStepRecord() {
  StepRecord r{};
  const std::int32_t count = 16;
  // The record is a raw byte layout: a 4-byte count, 32 four-byte values at 4, two 32-byte flag
  // rows at 132 and 164, and ratchets at 196. The zeroed array already supplies the values and the
  // second row.
  std::memcpy(r.data(), &count, 4);
  // 32 zero values, the first flag row set, the second clear, ratchets 1.
  for (int i = 0; i < 32; ++i) {
    r[static_cast<std::size_t>(4 + 128 + i)] = 1;
    r[static_cast<std::size_t>(4 + 128 + 64 + i)] = 1;
  }
  return r;
}

ArpLive defaultArpLive() {
  ArpLive a;
  // Degrees climb 0 to 7 and start over, so step 10 has degree 2. The other step fields keep their
  // own defaults.
  for (int i = 0; i < kArpChunkSteps; ++i) a.steps[static_cast<std::size_t>(i)].degree = i % 8;
  return a;
}

// Cuts to at most n bytes without splitting a character. Bytes of the form 10xxxxxx continue a
// character, so the cut moves back to a lead byte: the three bytes of "aé" cut at 2 would split
// the second letter, and the result is "a".
std::string utf8Cut(const std::string& text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Zero, negative, non-finite and too large rates are all replaced by the fallback rate, so stored
// audio gets a usable positive rate.
double repairRate(double r) { return (std::isfinite(r) && r > 0.0 && r <= kMaxRate) ? r : vxrate::kFallbackSourceRate; }

void sanitize(std::vector<float>& v) {
  for (float& x : v)
    if (!std::isfinite(x)) x = 0.0f;
}

// Waves are stored in two passes: the first frame of every slot, then, from WH on, a frame count
// and the further frames for each slot. Before X1 only seven slots were stored, and the rest stay
// silent.
void readCustomWaves(Reader& r, int v, StateRecord& rec) {
  const int slotsRead = v >= X1 ? kCustomWaveSlots : 7;
  const std::size_t frameBytes = kCustomWaveFrameLen * 4;
  for (int s = 0; s < kCustomWaveSlots; ++s) {
    auto& wave = rec.customWaves[static_cast<std::size_t>(s)];
    // Each slot gets one silent frame first, so a missing slot still has a full frame to hold its
    // place.
    wave.assign(kCustomWaveFrameLen, 0.0f);
    if (s < slotsRead && r.has(frameBytes)) r.floats(wave.data(), kCustomWaveFrameLen);
  }
  if (v >= WH) {
    for (int s = 0; s < slotsRead; ++s) {
      if (!r.has(4)) break;
      const std::uint32_t n = r.get<std::uint32_t>();
      // The count includes the first frame read in the earlier pass, so 0 and 1 both mean that
      // nothing follows. A count of 4 reads three more frames.
      std::size_t frames = n == 0 ? 1 : std::min<std::uint32_t>(n, kCustomWaveMaxFrames);
      // When the further frames are not all there, the slot falls back to its first frame and the
      // floats call below reads none.
      if (!r.has((frames - 1) * frameBytes)) frames = 1;
      auto& wave = rec.customWaves[static_cast<std::size_t>(s)];
      wave.resize(frames * kCustomWaveFrameLen);
      r.floats(wave.data() + kCustomWaveFrameLen, (frames - 1) * kCustomWaveFrameLen);
    }
  }
  for (auto& wave : rec.customWaves) sanitize(wave);
}

void readImportedTables(Reader& r, int v, StateRecord& rec) {
  if (v < WH) return;
  for (int o = 0; o < kOscs; ++o) {
    if (!r.has(5)) break;
    const std::uint8_t present = r.get<std::uint8_t>();
    const std::uint32_t m = r.get<std::uint32_t>();
    // An absent table takes only its five header bytes, so the loop moves straight on to the next
    // oscillator.
    if (present == 0 || m == 0) continue;
    // An oversized or incomplete table ends the loop, as the start of the next one is then
    // unknown. Tables read so far are kept.
    if (m > kTableMaxFrames || !r.has(static_cast<std::size_t>(m) * kTableFrameLen * 4)) break;
    rec.importedTables[static_cast<std::size_t>(o)] = r.floatVec(static_cast<std::size_t>(m) * kTableFrameLen, true);
  }
}

// Versions before W8 had no tuning and get the default one. A later chunk that is too short leaves
// the optional empty instead, so the two cases stay distinct.
void readTuning(Reader& r, int v, StateRecord& rec) {
  if (v < W8) {
    rec.tuning = Tuning{};
    return;
  }
  const bool fullDegrees = v >= XN;
  // The section is read whole or not at all: 17 bytes of header fields, the note table, the degree
  // table and the name. Before XN the degree table was only as long as the note table.
  const std::size_t need = 1 + 4 + 4 + 8 + kTuningNotes * 8 + (fullDegrees ? kTuningDegrees : kTuningNotes) * 8 +
                           kTuningNameBytes;
  if (!r.has(need)) return;
  Tuning t;
  t.active = r.get<std::uint8_t>();
  t.period = r.get<std::int32_t>();
  t.degrees = r.get<std::int32_t>();
  t.baseHz = r.get<double>();
  readTuningTables(r, fullDegrees ? kTuningDegrees : kTuningNotes, true, t);
  // The base frequency must be positive and finite; the negated test also catches NaN.
  if (!(std::isfinite(t.baseHz) && t.baseHz > 0.0)) t.baseHz = Tuning::kMiddleC;
  rec.tuning = t;
}

void readRoutes(Reader& r, int v, StateRecord& rec) {
  if (v < W9 || !r.has(4)) return;
  const std::uint32_t n = r.get<std::uint32_t>();
  // The record size follows the version because the records carry no size of their own. The longer
  // sizes are tested first, as a newer version also passes the older tests.
  const std::size_t size = v >= X7 ? 20 : v >= X5 ? 19 : v >= WN ? 14 : 7;
  // The bytes are checked before the reserve, so a damaged count cannot cause a large allocation.
  if (n == 0 || n > kMaxReadRoutes || !r.has(n * size)) return;
  rec.routes.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    Route route;
    // A route that names nothing is dropped, but readRoute has consumed its bytes and the loop
    // goes on with the next.
    if (readRoute(r, size, route)) rec.routes.push_back(route);
  }
}

void readFxOrder(Reader& r, int v, StateRecord& rec) {
  // Retired blocks between the routes and the order.
  if (v >= WF && v <= WS) {
    // WF stored one 2048-byte block here and WG to WS stored three. They are skipped only to reach
    // the order that follows.
    const int blocks = v == WF ? 1 : 3;
    for (int i = 0; i < blocks; ++i)
      if (r.has(2048)) r.skip(2048);
  }
  if (v < WC) return;
  const int stored = v >= X0 ? 19 : v >= WF ? 18 : 12;
  if (!r.has(static_cast<std::size_t>(stored) * 4)) return;
  std::array<std::int32_t, kFxSlots> order{};
  // Slots newer than the stored list take their own index. A version with 12 entries therefore
  // gives slot 12 the value 12, placing it after the slots it already knew.
  for (int i = 0; i < kFxSlots; ++i) order[static_cast<std::size_t>(i)] = i < stored ? r.get<std::int32_t>() : i;
  rec.fxOrder = order;
}

// An audio block (u32 frames, u32 channels, f64 rate, samples) header.
struct BlockHeader {
  std::uint32_t frames = 0, channels = 0;
  double rate = 0.0;
};

// Path, block header and samples are accepted step by step. Missing samples leave an empty Audio
// that still has its rate, while a path that does not fit leaves both optionals unset.
void readRetained(Reader& r, int v, StateRecord& rec) {
  if (v < WD || !r.has(20)) return;
  const std::uint32_t len = r.get<std::uint32_t>();
  // The 16 extra bytes are the block header behind the path: two 4-byte counts and an 8-byte rate.
  if (len > kMaxPathBytes || !r.has(static_cast<std::size_t>(len) + 16)) return;
  rec.retainedPath = r.text(len);
  // Braced initialisers are evaluated left to right, so the three reads follow the stored order.
  // The same calls as function arguments would have no fixed order.
  BlockHeader h{r.get<std::uint32_t>(), r.get<std::uint32_t>(), r.get<double>()};
  Audio a;
  if (h.frames == 0)
    a.rate = (std::isfinite(h.rate) && h.rate >= 0.0 && h.rate <= kMaxRate) ? h.rate : 0.0;
  else
    a.rate = repairRate(h.rate);
  const bool channelsOk = h.channels == 1 || h.channels == 2;
  const std::size_t bytes = static_cast<std::size_t>(h.frames) * 4 * h.channels;
  if (channelsOk && h.frames > kMaxRetainedFrames && r.has(bytes)) {
    // Too long to keep, but its bytes are skipped so later sections line up.
    r.skip(bytes);
  } else if (h.frames > 0 && h.frames <= kMaxRetainedFrames && channelsOk && r.has(bytes)) {
    a.left = r.floatVec(h.frames, false);
    // Mono audio is copied to the right side, so both channels always have equal length when
    // samples are kept.
    a.right = h.channels == 2 ? r.floatVec(h.frames, false) : a.left;
  }
  rec.retainedAudio = std::move(a);
}

// Works like readRetained but gives up harder: if the channel count is unusable or an oversized
// block does not fit, it moves to the end, because the start of the following section cannot be
// worked out.
void readSamplerSource(Reader& r, int v, StateRecord& rec) {
  if (v < WE || !r.has(20)) return;
  const std::uint32_t len = r.get<std::uint32_t>();
  if (len > kMaxPathBytes || !r.has(static_cast<std::size_t>(len) + 16)) return;
  rec.samplerSourcePath = r.text(len);
  BlockHeader h{r.get<std::uint32_t>(), r.get<std::uint32_t>(), r.get<double>()};
  const double rate = repairRate(h.rate);
  const bool channelsOk = h.channels == 1 || h.channels == 2;
  // The multiplier falls back to 1 for a bad channel count; that size is never used for reading,
  // since such a block is refused below.
  const std::size_t bytes = static_cast<std::size_t>(h.frames) * 4 * (channelsOk ? h.channels : 1);
  if (h.frames > kMaxSourceFrames || !channelsOk) {
    if (channelsOk && r.has(bytes))
      r.skip(bytes);
    else
      r.toEnd();
  }
  Audio a;
  // Covers the blocks already skipped above as well as empty and short ones. The record then holds
  // an empty Audio, which differs from the unset optional of a chunk without this section.
  if (h.frames == 0 || h.frames > kMaxSourceFrames || !channelsOk || !r.has(bytes)) {
    rec.samplerSource = std::move(a);
    return;
  }
  a.rate = rate;
  a.left = r.floatVec(h.frames, true);
  a.right = h.channels == 2 ? r.floatVec(h.frames, true) : a.left;
  rec.samplerSource = std::move(a);
}

// Reads three neighbouring sections that came in at WI, WJ and WK. Each falls back by itself: the
// unison tables take their defaults, while missing envelope points stay unset and ask for a loop
// reset.
void readUnisonAndEnvelopes(Reader& r, int v, StateRecord& rec) {
  constexpr std::size_t kOscUnisonBytes = kOscs * kUnisonVoices * 12;
  constexpr std::size_t kPointsBytes = kMpEnvs * (3 * 4 + kMpPoints * 12);
  if (v >= WI && r.has(kOscUnisonBytes))
    for (auto& t : rec.oscUnison) t = readUnison(r, false);
  else
    rec.oscUnison.fill(defaultOscUnison());
  if (v >= WJ && r.has(kPointsBytes)) {
    // Filled locally and stored once complete, so the record never holds half a set.
    std::array<MpEnvPoints, kMpEnvs> envs;
    for (MpEnvPoints& e : envs) {
      e.enabled = r.get<std::int32_t>() > 0 ? 1 : 0;
      // An envelope keeps at least two points, so a stored count of 0 becomes 2.
      e.count = std::clamp(r.get<std::int32_t>(), 2, kMpPoints);
      // The sustain index is held inside the point arrays, whose last index is kMpPoints - 1.
      e.sustain = std::clamp(r.get<std::int32_t>(), 0, kMpPoints - 1);
      for (int p = 0; p < kMpPoints; ++p) {
        const auto i = static_cast<std::size_t>(p);
        e.time[i] = clampF(r.get<float>(), 0.0f, 60.0f, 0.0f);
        e.level[i] = clampF(r.get<float>(), 0.0f, 1.0f, 0.0f);
        e.curve[i] = clampF(r.get<float>(), -1.0f, 1.0f, 0.0f);
      }
    }
    rec.mpPoints = envs;
  } else {
    // This may be undone later: readLoops runs after this function and clears the flag once it has
    // read loops.
    rec.mpLoopsReset = true;
  }
  rec.samplerUnison = (v >= WK && r.has(kUnisonVoices * 12)) ? readUnison(r, true) : defaultSamplerUnison();
}

// A length-prefixed text of 1..4096 bytes; empty (bytes unread) otherwise.
std::string readCappedPath(Reader& r) {
  // Reads the length unchecked; both callers have tested for four bytes before calling.
  const std::uint32_t len = r.get<std::uint32_t>();
  if (len >= 1 && len <= kMaxPathBytes && r.has(len)) return r.text(len);
  return {};
}

// The fields came in at different versions, so each is tested separately and the reference is
// stored with whatever was present, defaults filling the rest.
void readInstrument(Reader& r, int v, StateRecord& rec) {
  if (v < WL || !r.has(4)) return;
  InstrumentRef ref;
  ref.path = readCappedPath(r);
  if (r.has(4)) {
    ref.folder = readCappedPath(r);
    // The preset number arrived later than the two fields below but is stored ahead of them, so
    // the tests must stay in this order.
    if (v >= XI && r.has(4)) ref.sf2Preset = r.get<std::int32_t>();
    if (v >= WM && r.has(5)) {
      ref.loadAll = r.get<std::uint8_t>();
      ref.articulation = r.get<std::int32_t>();
    }
  }
  rec.instrument = std::move(ref);
}

// Curves that a version did not store are marked in a bit mask as identity, one bit per curve.
// Before WP that is all sixteen bits; from WP to X7 four lists exist, so 0xFFF0 marks all but the
// lowest four.
void readRemap(Reader& r, int v, StateRecord& rec) {
  int lists = 0;
  if (v < WP) {
    rec.remapIdentityMask = 0xFFFF;
    // Only WO had an 8192-byte block at this place, and it is stepped over.
    if (v == WO && r.has(8192)) r.skip(8192);
  } else if (v < X8) {
    rec.remapIdentityMask = 0xFFF0;
    lists = 4;
  } else {
    lists = kRemapCurves;
  }
  for (int k = 0; k < lists; ++k) {
    // A list that does not fit ends the loop, leaving the remaining curves unset.
    if (!readRemapList(r, rec.remap[static_cast<std::size_t>(k)])) break;
  }
}

// Paths are independent, so those read before a bad length are kept and the rest are left as they
// were.
void readOscPaths(Reader& r, int v, StateRecord& rec) {
  if (v < WQ) return;
  for (auto& path : rec.oscSamplePaths) {
    if (!r.has(4)) break;
    const std::uint32_t len = r.get<std::uint32_t>();
    if (len > kMaxPathBytes || !r.has(len)) break;
    path = r.text(len);
  }
}

// Older chunks get default sequences, while a chunk that should have them but is too short leaves
// the optional unset. From WR to X0 four were stored, and the others keep the default record.
void readStepSeqs(Reader& r, int v, StateRecord& rec) {
  std::array<StepRecord, kStepSeqs> seqs;
  seqs.fill(defaultStepRecord());
  if (v >= WR) {
    const int stored = v >= X1 ? kStepSeqs : 4;
    if (!r.has(static_cast<std::size_t>(stored) * kStepRecordBytes)) return;
    for (int i = 0; i < stored; ++i)
      for (auto& b : seqs[static_cast<std::size_t>(i)]) b = r.get<std::uint8_t>();
  }
  rec.stepSeqs = seqs;
}

// Must run after readUnisonAndEnvelopes, since a successful read here overrides the reset that
// function may have asked for.
void readLoops(Reader& r, int v, StateRecord& rec) {
  if (v < WS) {
    rec.mpLoopsReset = true;
    return;
  }
  if (!r.has(kMpEnvs * 12)) return;
  std::array<MpEnvLoop, kMpEnvs> loops;
  for (MpEnvLoop& l : loops) {
    // Negative positions become 0; no upper bound or order between start and end is enforced here.
    l.start = std::max(0, r.get<std::int32_t>());
    l.end = std::max(0, r.get<std::int32_t>());
    l.on = r.get<std::int32_t>() != 0 ? 1 : 0;
  }
  rec.mpLoops = loops;
  rec.mpLoopsReset = false;
}

// All oscillators succeed or fail together. One bad count or path clears every stack, including
// those already read, so readOscSamples never compares its blocks with a partial list.
void readStacks(Reader& r, int v, StateRecord& rec) {
  if (v < WU) return;
  for (auto& stack : rec.oscStacks) {
    bool ok = r.has(4);
    // A missing count is read as 0 and the flag remembers the failure, which skips the loop and
    // leads to the clearing below.
    const std::uint32_t count = ok ? r.get<std::uint32_t>() : 0;
    ok = ok && count <= kMaxStackPaths;
    for (std::uint32_t i = 0; ok && i < count; ++i) {
      if (!r.has(4)) {
        ok = false;
        break;
      }
      const std::uint32_t len = r.get<std::uint32_t>();
      if (len > kMaxPathBytes || !r.has(len)) {
        ok = false;
        break;
      }
      stack.push_back(r.text(len));
    }
    if (!ok) {
      for (auto& s : rec.oscStacks) s.clear();
      return;
    }
  }
}

void readKitZones(Reader& r, int v, StateRecord& rec) {
  if (v < WV || !r.has(4)) return;
  const std::uint32_t count = r.get<std::uint32_t>();
  // Too many zones marks the list as invalid, which is different from a valid list that is empty.
  if (count > kMaxZoneRecords) {
    rec.kitZonesValid = false;
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // A missing length is turned into one that is too long, so the test below handles both
    // failures in one place.
    const std::uint32_t len = r.has(4) ? r.get<std::uint32_t>() : kMaxPathBytes + 1;
    // 37 bytes follow each path: three integers, a muted byte, then six more 4-byte fields.
    if (len > kMaxPathBytes || !r.has(static_cast<std::size_t>(len) + 37)) {
      rec.kitZonesValid = false;
      rec.kitZones.clear();
      return;
    }
    KitZone z;
    z.path = r.text(len);
    z.root = r.get<std::int32_t>();
    z.low = r.get<std::int32_t>();
    z.high = r.get<std::int32_t>();
    z.muted = r.get<std::uint8_t>();
    z.velLow = r.get<float>();
    z.velHigh = r.get<float>();
    z.rrGroup = r.get<std::int32_t>();
    z.gain = r.get<float>();
    z.pan = r.get<float>();
    z.tune = r.get<float>();
    // A zone without a path is consumed but not kept, so the result can be shorter than the stored
    // count.
    if (!z.path.empty()) rec.kitZones.push_back(std::move(z));
  }
}

void readArpLive(Reader& r, bool present, ArpLive& out) {
  // Defaults go in first, so an older or short chunk still leaves a playable pattern behind.
  out = defaultArpLive();
  if (present && r.has(kArpLiveBytes)) readArpSteps(r, true, out);
}

// Reads the slice list and then the per-zone edits. If the slices are not read in full the edits
// are discarded too, and edits are stored only once the entire list has been read.
void readSlicesAndEdits(Reader& r, int v, StateRecord& rec) {
  if (v < WY) return;
  // A slice has 45 bytes, plus three 4-byte words from XG on. An edit has 25 bytes, 37 once
  // velocity range and group were added at XF, and 41 with the zone index from XH.
  const std::size_t sliceSize = v >= XG ? 57 : 45;
  const std::size_t editSize = v >= XH ? 41 : v >= XF ? 37 : 25;
  if (!r.has(4)) return;
  const std::uint32_t n = r.get<std::uint32_t>();
  bool complete = true;
  // A list over the limit is stepped over as one piece, which still allows the edit section behind
  // it to be found.
  if (n > kMaxZoneRecords) {
    if (!r.has(n * sliceSize)) return;
    r.skip(n * sliceSize);
    complete = false;
  } else {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!r.has(sliceSize)) {
        // A partial slice list is dropped as a whole rather than kept short.
        rec.slices.clear();
        complete = false;
        break;
      }
      SliceZone s;
      s.root = r.get<std::int32_t>();
      s.low = r.get<std::int32_t>();
      s.high = r.get<std::int32_t>();
      s.velLow = r.get<float>();
      s.velHigh = r.get<float>();
      s.rrGroup = r.get<std::int32_t>();
      s.gainDb = r.get<float>();
      s.pan = r.get<float>();
      s.tune = r.get<float>();
      s.muted = r.get<std::uint8_t>();
      s.start = r.get<std::int32_t>();
      s.end = r.get<std::int32_t>();
      if (sliceSize == 57) {
        s.wordA = r.get<std::uint32_t>();
        s.wordB = r.get<std::uint32_t>();
        s.wordC = r.get<std::uint32_t>();
      }
      rec.slices.push_back(s);
    }
  }
  if (!r.has(4)) return;
  const std::uint32_t count = r.get<std::uint32_t>();
  // Before XJ there was no stored flag, so the presence of edits stands in for it. From XJ on the
  // byte read below replaces that guess.
  std::uint8_t flag = count != 0 ? 1 : 0;
  if (v >= XJ && r.has(1)) flag = r.get<std::uint8_t>() != 0 ? 1 : 0;
  if (count > kMaxEditRecords) return;
  if (!complete) {
    if (r.has(count * editSize)) r.skip(count * editSize);
    return;
  }
  // An empty edit list can still carry a set flag, so it is taken over before leaving.
  if (count == 0) {
    rec.editFlag = flag;
    return;
  }
  std::vector<SampleEdit> edits;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Returning here leaves the record's edits and flag untouched, because the list is still
    // local.
    if (!r.has(editSize)) return;
    SampleEdit e;
    e.low = r.get<std::int32_t>();
    e.high = r.get<std::int32_t>();
    e.root = r.get<std::int32_t>();
    e.gain = r.get<float>();
    e.pan = r.get<float>();
    e.tune = r.get<float>();
    e.muted = r.get<std::uint8_t>();
    // Tells edits that really stored a velocity range from older ones that only have the default
    // values.
    e.hasVelocity = editSize >= 37 ? 1 : 0;
    if (editSize >= 37) {
      e.velLow = r.get<float>();
      e.velHigh = r.get<float>();
      e.rrGroup = r.get<std::int32_t>();
    }
    if (editSize >= 41) e.zoneIndex = r.get<std::int32_t>();
    edits.push_back(e);
  }
  rec.edits = std::move(edits);
  rec.editFlag = flag;
}

// Versions before WZ get explicit zeros for shapes and masks. In later versions an unset optional
// means the bytes were missing, so the three parts are tested one by one.
void readShapesMasksMarkers(Reader& r, int v, StateRecord& rec) {
  if (v < WZ) {
    rec.segmentShapes.emplace();
    for (auto& env : *rec.segmentShapes) env.fill(0);
    rec.articulationMasks = std::array<std::int32_t, 2>{0, 0};
    return;
  }
  if (r.has(kMpEnvs * kMpPoints)) {
    rec.segmentShapes.emplace();
    for (auto& env : *rec.segmentShapes)
      for (auto& b : env) {
        const std::uint8_t code = r.get<std::uint8_t>();
        // Only codes 0 to 4 are known; a stored 7 becomes 0.
        b = code <= 4 ? code : 0;
      }
  }
  if (r.has(8)) rec.articulationMasks = std::array<std::int32_t, 2>{r.get<std::int32_t>(), r.get<std::int32_t>()};
  if (r.has(4)) {
    const std::uint32_t n = r.get<std::uint32_t>();
    if (n <= kMaxZoneRecords && r.has(static_cast<std::size_t>(n) * 8)) {
      rec.chopMarkers.resize(n);
      for (ChopMarker& m : rec.chopMarkers) {
        m.start = r.get<std::int32_t>();
        m.end = r.get<std::int32_t>();
      }
    }
  }
}

void readEditorTables(Reader& r, int v, StateRecord& rec) {
  if (v < X2) return;
  for (EditorTable& t : rec.editorTables) {
    const std::uint8_t kind = r.has(1) ? r.get<std::uint8_t>() : 0;
    // Kind 2 is a full table, kind 1 an older one with 512 samples per frame, and any other kind
    // has no known size.
    const std::size_t bytes = kind == 2 ? kEditorTableFloats * 4 : kind == 1 ? kTableMaxFrames * 512 * 4 : 0;
    if ((kind == 1 || kind == 2) && r.has(bytes)) {
      // Both kinds end up as kind 2, since older tables are converted to the full size on reading.
      // A table written again is therefore always in the newer form.
      t.kind = 2;
      t.samples.assign(kEditorTableFloats, 0.0f);
      if (kind == 2) {
        r.floats(t.samples.data(), kEditorTableFloats);
      } else {
        std::vector<float> cycle(512);
        for (int f = 0; f < kTableMaxFrames; ++f) {
          r.floats(cycle.data(), 512);
          // An old 512-sample cycle, brought to the frame through its spectrum.
          vxcycle::resampleToKS(cycle.data(), 512, t.samples.data() + static_cast<std::size_t>(f) * kTableFrameLen);
        }
      }
      sanitize(t.samples);
    } else {
      t = EditorTable{};
      // An unknown kind leaves no way to find the next section.
      if (kind != 0) r.toEnd();
    }
  }
}

// Steps over a list that is no longer used, so the noise section can be found. Each entry has one
// byte, a length byte, then that many bytes plus 16: a length of 3 makes 21 bytes in total.
void skipObsoleteList(Reader& r, int v) {
  if (v < X3 || !r.has(2)) return;
  const std::uint16_t n = r.get<std::uint16_t>();
  for (std::uint16_t i = 0; i < n && r.has(2); ++i) {
    r.get<std::uint8_t>();
    const std::uint8_t len = r.get<std::uint8_t>();
    // Lengths of 9 or more are not valid in this list, so the walk stops there.
    if (len >= 9 || !r.has(static_cast<std::size_t>(len) + 16)) return;
    r.skip(static_cast<std::size_t>(len) + 16);
  }
}

// Stored audio takes precedence over the path. Install is set only when all samples were read;
// otherwise a non-empty path selects LoadFile, and with neither the action stays at its default.
void readNoise(Reader& r, int v, StateRecord& rec) {
  rec.noise = NoiseSample{};
  if (v < X4 || !r.has(2)) return;
  const std::uint16_t len = r.get<std::uint16_t>();
  if (len > 0 && r.has(len)) rec.noise.path = r.text(len);
  if (v >= X6 && r.has(4)) {
    const std::uint32_t n = r.get<std::uint32_t>();
    if (n != 0 && r.has(9)) {
      const std::uint8_t channels = r.get<std::uint8_t>();
      const double rate = repairRate(r.get<double>());
      const std::size_t bytes = static_cast<std::size_t>(n) * 4 * (channels == 2 ? 2 : 1);
      if (r.has(bytes)) {
        rec.noise.action = NoiseSample::Action::Install;
        rec.noise.audio.rate = rate;
        rec.noise.audio.left = r.floatVec(n, true);
        // Mono noise leaves the right channel empty instead of copying the left one.
        if (channels == 2) rec.noise.audio.right = r.floatVec(n, true);
        return;
      }
    }
  }
  if (!rec.noise.path.empty()) rec.noise.action = NoiseSample::Action::LoadFile;
}

// One sample block record: false (the header consumed) when it is unusable.
bool readSampleBlock(Reader& r, SampleBlock& out) {
  // The header is a channel byte, an 8-byte rate, a 4-byte root and a 4-byte frame count.
  if (!r.has(17)) return false;
  const std::uint8_t c = r.get<std::uint8_t>();
  const double rate = repairRate(r.get<double>());
  const std::int32_t root = r.get<std::int32_t>();
  const std::uint32_t n = r.get<std::uint32_t>();
  const std::size_t bytes = static_cast<std::size_t>(n) * 4 * (c == 2 ? 2 : 1);
  if (n == 0 || n > kMaxBlockFrames || !r.has(bytes)) return false;
  out.audio.rate = rate;
  out.root = root;
  out.audio.left = r.floatVec(n, true);
  out.audio.right = c == 2 ? r.floatVec(n, true) : std::vector<float>{};
  return true;
}

// Each oscillator has a main block and up to 15 stack blocks, every one with its own presence
// byte. A sample counts as installed only if all of them were read, and a second pass then checks
// it against the stack paths.
void readOscSamples(Reader& r, int v, StateRecord& rec) {
  if (v < XB) return;
  for (OscSample& s : rec.oscSamples) {
    if (!r.has(1)) break;
    const bool present = r.get<std::uint8_t>() != 0;
    // An unusable main block skips the rest of this oscillator's reading, so its sample never
    // reaches the line that marks it installed.
    if (present && !readSampleBlock(r, s.main)) continue;
    if (!r.has(4)) continue;
    const std::uint32_t n = r.get<std::uint32_t>();
    if (n >= 16) continue;
    bool whole = present;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!r.has(1)) {
        whole = false;
        break;
      }
      if (r.get<std::uint8_t>() == 0) {
        whole = false;
        // An absent block is only its presence byte, so the position is still known and the loop
        // can go on, but the sample is no longer whole.
        continue;
      }
      SampleBlock b;
      if (!readSampleBlock(r, b)) {
        whole = false;
        break;
      }
      s.stack.push_back(std::move(b));
    }
    s.installed = whole;
  }
  for (int o = 0; o < kOscs; ++o) {
    OscSample& s = rec.oscSamples[static_cast<std::size_t>(o)];
    const auto& paths = rec.oscStacks[static_cast<std::size_t>(o)];
    // With two or more stack paths there must be one block per path, the main block counting as
    // the first: three paths need two stack blocks. This uses the result of readStacks, which has
    // to run earlier.
    if (s.installed && paths.size() >= 2 && paths.size() != s.stack.size() + 1) s.installed = false;
    // Whatever was read of an incomplete sample is thrown away, so later code sees all of it or
    // none.
    if (!s.installed) s = OscSample{};
  }
}

// Returns nothing for an absent, empty, oversized or truncated response. Mono is copied to both
// sides, which is the equal-length form writeIr requires.
std::optional<Audio> readIr(Reader& r) {
  if (!r.has(1)) return std::nullopt;
  const std::uint8_t present = r.get<std::uint8_t>();
  if (present == 0 || !r.has(13)) return std::nullopt;
  const std::uint8_t channels = r.get<std::uint8_t>();
  const double rate = r.get<double>();
  const std::uint32_t frames = r.get<std::uint32_t>();
  const std::size_t bytes = static_cast<std::size_t>(frames) * 4 * (channels == 2 ? 2 : 1);
  if (frames < 1 || frames > kMaxIrFrames || !r.has(bytes)) return std::nullopt;
  Audio a;
  a.rate = rate;
  a.left = r.floatVec(frames, true);
  a.right = channels == 2 ? r.floatVec(frames, true) : a.left;
  return a;
}

// Reads the sections added at the end from X9 on. Each is gated by its own version, so an older
// chunk falls through them to the parameter block without consuming anything.
void readTail(Reader& r, int v, StateRecord& rec) {
  if (v >= X9) {
    for (auto& name : rec.macroNames) {
      if (!r.has(1)) break;
      const std::uint8_t n = r.get<std::uint8_t>();
      if (n > 0 && r.has(n)) name = r.text(n);
    }
    if (r.has(2)) {
      const std::size_t at = r.pos();
      const std::uint16_t n = r.get<std::uint16_t>();
      // When the length makes no sense, the position goes back to before it and those two bytes
      // are left for whatever follows. A length of 0 stays consumed and means no name.
      if (n > kPresetNameBytes || (n > 0 && !r.has(n)))
        r.seek(at);
      else if (n > 0)
        rec.presetName = r.text(n);
    }
  }
  if (v >= XA) {
    for (auto& key : rec.shapeKeys) {
      if (!r.has(2)) break;
      const std::uint16_t n = r.get<std::uint16_t>();
      if (n > 0 && r.has(n)) key = r.text(n);
    }
  }
  readOscSamples(r, v, rec);
  if (v >= XC) rec.samplerIr = readIr(r);
  if (v >= XD) rec.reverbIr = readIr(r);
  if (v >= XK) {
    for (int o = 0; o < kOscs; ++o) {
      if (!r.has(1)) break;
      const std::uint8_t n = r.get<std::uint8_t>();
      const bool ok = n < 32 && (o < 2 || n >= 1) && r.has(n);
      if (!ok) break;
      rec.importedNames[static_cast<std::size_t>(o)] = r.text(n);
    }
  }
  if (v >= XM) {
    for (auto& list : rec.lfoShapes)
      if (!readLfoNodes(r, list)) break;
  }
  if (v >= XP) {
    for (float& p : rec.sourcePitch) {
      if (!r.has(4)) break;
      const float x = r.get<float>();
      // A pitch counts only from 1 up to but not including 20000; anything else, NaN included,
      // becomes 0.
      p = (std::isfinite(x) && x >= 1.0f && x < 20000.0f) ? x : 0.0f;
    }
  }
  if (v >= XQ && r.has(4)) {
    const std::uint32_t n = r.get<std::uint32_t>();
    if (n <= kMaxMetadataBytes && r.has(n)) rec.metadata.assign(r.here(), r.here() + n);
    // The assign above copies without moving the position, so the same test holds again and the
    // bytes are then skipped.
    if (n <= kMaxMetadataBytes && r.has(n)) r.skip(n);
  }
}

// Slices and chop markers name frames of the sampler source the chunk
// carries; frames past its end are held to it.
void clampToSource(StateRecord& rec) {
  // Without source samples there is no length to hold to, so the positions stay as stored.
  if (!rec.samplerSource || rec.samplerSource->left.empty()) return;
  const auto frames = static_cast<std::int32_t>(rec.samplerSource->left.size());
  for (SliceZone& s : rec.slices) {
    // A negative start is kept as it is, while the end and the markers are held from 0 up. With
    // 1000 frames, a start of 1500 becomes 1000 and an end of -5 becomes 0.
    if (s.start >= 0) s.start = std::min(s.start, frames);
    s.end = std::clamp(s.end, 0, frames);
  }
  for (ChopMarker& m : rec.chopMarkers) {
    m.start = std::clamp(m.start, 0, frames);
    m.end = std::clamp(m.end, 0, frames);
  }
}

// Reads four bytes without a check, so callers must have made sure they exist.
bool isParamAnchor(const std::uint8_t* p) {
  return std::memcmp(p, "PRT2", 4) == 0 || std::memcmp(p, "PRT3", 4) == 0 || std::memcmp(p, "PRTF", 4) == 0;
}

// Finds the parameter block at the position or within 16 bytes of it.
bool locateParamBlock(Reader& r, const std::uint8_t* data, std::size_t size) {
  // At the exact position the tag alone is enough, so a block with a count of 0 is accepted here.
  if (r.has(8) && isParamAnchor(r.here())) return true;
  const auto here = static_cast<std::int64_t>(r.pos());
  for (int d = -16; d <= 16; ++d) {
    const std::int64_t at = here + d;
    // Offsets are signed so that a search near the start can go below 0 and be passed over. Tag
    // and count need eight bytes inside the chunk.
    if (at < 0 || static_cast<std::size_t>(at) + 8 > size) continue;
    const std::uint8_t* p = data + at;
    std::uint32_t count = 0;
    std::memcpy(&count, p + 4, 4);
    // Away from the expected position a tag might be chance bytes, so the count must also be
    // plausible, 1 to 8192. The search runs from the lowest offset up and takes the first match.
    if (isParamAnchor(p) && count >= 1 && count <= 8192) {
      r.seek(static_cast<std::size_t>(at));
      return true;
    }
  }
  return false;
}

bool badValue(double x, const ParamLimits& lim) {
  // Allows one percent of the range on either side, so a range of 0 to 1 accepts -0.01 to 1.01.
  // The tiny minimum keeps some tolerance where both limits are equal.
  const double t = std::max(lim.max - lim.min, 0.000000001) * 0.01;
  return !std::isfinite(x) || x < lim.min - t || x > lim.max + t;
}

} // namespace

// Fills rec from startPos on and reports how far it got. The position stays at startPos when the
// chunk is not recognised, becomes -1 when the parameters are missing, incomplete or refused, and
// otherwise marks where reading ended. The record is reset first, and it may hold sections even
// when the parameters are rejected, so the caller has to look at the outcome.
ReadResult readState(std::span<const std::uint8_t> chunk, int startPos, std::span<const ParamLimits> params,
                     bool plainFallback, StateRecord& rec) {
  ReadResult res;
  res.position = startPos;
  rec = StateRecord{};
  if (startPos < 0 || static_cast<std::size_t>(startPos) > chunk.size()) return res;
  const std::uint8_t* data = chunk.data();
  const std::size_t size = chunk.size();
  const std::size_t P = params.size();
  Reader r(data, size, static_cast<std::size_t>(startPos));

  std::uint32_t tag = 0;
  if (r.has(4)) std::memcpy(&tag, r.here(), 4);
  const int v = r.has(4) ? versionIndex(tag) : -1;
  // A chunk that is too short for a state goes the same way as one without a valid tag.
  if (!r.has(kMinStateBytes) || v < 0) {
    // Untagged, the chunk is read as plain values only when asked to, or
    // when it holds exactly one value per parameter (the form the parameter
    // writer alone produces, as in presets saved that way).
    const bool plainValues = v < 0 && !looksTagged(tag) && r.left() == P * 8;
    if (!plainFallback && !plainValues) return res;
    // Plain values, one per parameter.
    if (!r.has(P * 8)) {
      res.position = -1;
      return res;
    }
    rec.params.resize(P);
    for (double& x : rec.params) x = r.get<double>();
    rec.paramBlock = false;
    rec.paramCount = static_cast<std::int32_t>(P);
    rec.version = kCurrentVersion;
    res.outcome = ReadOutcome::Plain;
    res.position = static_cast<int>(r.pos());
    res.paramsComplete = true;
    return res;
  }
  r.skip(4);
  rec.version = v;

  // From here the calls follow the stored order. Moving one, or letting one consume a different
  // number of bytes, shifts all sections after it.
  readCustomWaves(r, v, rec);
  readImportedTables(r, v, rec);
  readTuning(r, v, rec);
  readRoutes(r, v, rec);
  readFxOrder(r, v, rec);
  readRetained(r, v, rec);
  readSamplerSource(r, v, rec);
  readUnisonAndEnvelopes(r, v, rec);
  readInstrument(r, v, rec);
  readRemap(r, v, rec);
  readOscPaths(r, v, rec);
  readStepSeqs(r, v, rec);
  readLoops(r, v, rec);
  readStacks(r, v, rec);
  readKitZones(r, v, rec);
  readArpLive(r, v >= WW, rec.arpLive[0]);
  readArpLive(r, v >= WX, rec.arpLive[1]);
  readSlicesAndEdits(r, v, rec);
  readShapesMasksMarkers(r, v, rec);
  readEditorTables(r, v, rec);
  skipObsoleteList(r, v);
  readNoise(r, v, rec);
  readTail(r, v, rec);
  // Needs slices, markers and source, so it can only run after all three were read.
  clampToSource(rec);
  // Versions before WC stored no effect order and get the slots in index order. WB alone has 24
  // extra bytes here, ahead of the parameter block.
  if (v < WC) {
    if (v == WB && r.has(24)) r.skip(24);
    std::array<std::int32_t, kFxSlots> order{};
    for (int i = 0; i < kFxSlots; ++i) order[static_cast<std::size_t>(i)] = i;
    rec.fxOrder = order;
  }

  // Parameter block.
  rec.paramBlock = locateParamBlock(r, data, size);
  std::int64_t n = 0;
  if (rec.paramBlock) {
    rec.paramPrt3 = std::memcmp(r.here(), "PRT3", 4) == 0;
    r.skip(4);
    n = r.get<std::int32_t>();
    rec.paramCount = static_cast<std::int32_t>(n);
  }
  const bool withValues = rec.paramBlock && n > 0;
  // The number of values to look at: the smaller of the stored and the known count when a block
  // has values, none for a block with a count of 0 or less, and all known parameters when there is
  // no block.
  const std::size_t m = withValues ? std::min<std::size_t>(static_cast<std::size_t>(n), P) : (rec.paramBlock ? 0 : P);
  // Held again to the whole values the remaining bytes can supply, so the loops below stay inside
  // the chunk.
  const std::size_t k = std::min(r.left() / 8, m);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < k; ++i) {
    double x = 0.0;
    // Copies from the current position without moving it, so the values can be judged before any
    // of them reaches the record.
    std::memcpy(&x, r.here() + i * 8, 8);
    if (badValue(x, params[i])) ++bad;
  }
  if (withValues) res.paramsOutOfRange = static_cast<int>(bad);
  else if (rec.paramBlock) res.paramsOutOfRange = 0;
  // More than two percent of bad values rejects the block as misread. Of 200 values, 4 bad ones
  // pass (200 is not above 200) and 5 are refused (250 is).
  if (k > 0 && 50 * bad > k) {
    res.paramsRejected = static_cast<int>(bad);
    res.outcome = ReadOutcome::Rejected;
    res.position = -1;
    return res;
  }
  // Keeps the value at index 217 of a chunk from another version apart from the parameter list.
  // The test for 218 values guarantees that it is there, and it must be copied before the loop
  // below moves on.
  if (v != kCurrentVersion && k >= 218) std::memcpy(&rec.storedMaxVoices, r.here() + 217 * 8, 8);
  rec.params.resize(k);
  for (double& x : rec.params) x = r.get<double>();
  res.outcome = ReadOutcome::Read;

  if (!withValues) {
    // Without a block the values stand in the plain layout at the position.
    res.paramsComplete = k == P;
    res.position = res.paramsComplete ? static_cast<int>(r.pos()) : -1;
    return res;
  }
  // The reads above advanced by k values, so this steps back to the first one, from which the end
  // of the stored list is measured.
  const std::size_t valuesStart = r.pos() - k * 8;
  if (k < P) {
    // An older block with fewer parameters reads whole when all its values are there.
    res.paramsComplete = static_cast<std::size_t>(n) < P && k == static_cast<std::size_t>(n);
    // A complete older block reports the end of the chunk as its position, and no trailer is
    // looked for on this path.
    res.position = res.paramsComplete ? static_cast<int>(size) : -1;
    return res;
  }
  res.paramsComplete = true;
  // Jumps over all stored values, not only the known ones. With 300 stored and 250 known, it moves
  // 2400 bytes from the first value, or to the end if the chunk is shorter.
  r.seek(valuesStart + std::min<std::size_t>(static_cast<std::size_t>(n) * 8, size - valuesStart));
  if (r.has(8) && std::memcmp(r.here(), "VXTR", 4) == 0) {
    std::uint32_t len = 0;
    std::memcpy(&len, r.here() + 4, 4);
    // The eight bytes of tag and length were checked above, so the subtraction cannot wrap. A
    // trailer that does not fit is ignored and the position stays before it.
    if (len <= kMaxTrailerBytes && len <= r.left() - 8) {
      rec.trailer.assign(r.here() + 8, r.here() + 8 + len);
      r.skip(8 + static_cast<std::size_t>(len));
    }
  }
  res.position = static_cast<int>(r.pos());
  return res;
}

// Gives one entry per zone, null where no edit names it. If two edits name the same zone, the
// later one wins. The pointers refer into edits, so they hold only while that vector lives and is
// not changed.
std::vector<const SampleEdit*> editsByZone(const std::vector<SampleEdit>& edits, int zoneCount) {
  std::vector<const SampleEdit*> byZone(static_cast<std::size_t>(std::max(zoneCount, 0)), nullptr);
  for (const SampleEdit& e : edits)
    if (e.zoneIndex >= 0 && e.zoneIndex < zoneCount) byZone[static_cast<std::size_t>(e.zoneIndex)] = &e;
  return byZone;
}

// Walks a chain of blocks, each a 4-byte tag, a 4-byte length and its bytes, and returns every
// block with the wanted tag in stored order. The spans view the trailer itself and must not
// outlive it.
std::vector<std::span<const std::uint8_t>> trailerBlocks(std::span<const std::uint8_t> trailer, const char tag[4]) {
  std::vector<std::span<const std::uint8_t>> found;
  const std::uint64_t L = trailer.size();
  if (L < 8) return found;
  std::uint64_t o = 0;
  for (;;) {
    std::uint32_t n = 0;
    std::memcpy(&n, trailer.data() + o + 4, 4);
    // The loop keeps a full header in front of o, so L - o - 8 cannot go below 0. A length that
    // runs past the end stops the walk, and blocks found earlier are still returned.
    if (n > L - o - 8) break;
    if (std::memcmp(trailer.data() + o, tag, 4) == 0) found.emplace_back(trailer.data() + o + 8, n);
    // Going on needs this block's n + 8 bytes and another 8-byte header. With L of 28 and a first
    // block of 4 bytes, 0 + 4 + 16 is 20, so the walk continues at 12.
    if (o + n + 16 > L) break;
    o += n + 8;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void writeIr(Writer& w, const std::optional<Audio>& ir) {
  // Both channels must have the same length, since the block is always written as stereo. Anything
  // else is stored as absent, a single 0 byte.
  const bool ok = ir && !ir->left.empty() && ir->left.size() <= kMaxIrFrames && ir->right.size() == ir->left.size();
  w.put(static_cast<std::uint8_t>(ok ? 1 : 0));
  if (!ok) return;
  w.put(static_cast<std::uint8_t>(2));
  w.put(ir->rate);
  w.put(static_cast<std::uint32_t>(ir->left.size()));
  w.floats(ir->left.data(), ir->left.size());
  w.floats(ir->right.data(), ir->right.size());
}

// Writes a presence byte and, when the block fits, the header and samples that readSampleBlock
// expects. The running total is shared by all blocks of one state, so a late block can be left out
// because earlier ones used up the room.
void writeSampleBlock(Writer& w, const SampleBlock& b, std::size_t& total) {
  // A right channel of another length is not written; the block then goes out as mono.
  const bool stereo = !b.audio.right.empty() && b.audio.right.size() == b.audio.left.size();
  const std::size_t frames = b.audio.left.size();
  const std::size_t bytes = frames * 4 * (stereo ? 2 : 1);
  const bool ok = frames > 0 && frames <= kMaxBlockFrames && bytes <= kMaxBlockBytes &&
                  total + bytes <= kMaxSampleSectionBytes;
  w.put(static_cast<std::uint8_t>(ok ? 1 : 0));
  if (!ok) return;
  total += bytes;
  w.put(static_cast<std::uint8_t>(stereo ? 2 : 1));
  w.put(b.audio.rate);
  w.put(b.root);
  w.put(static_cast<std::uint32_t>(frames));
  w.floats(b.audio.left.data(), frames);
  if (stereo) w.floats(b.audio.right.data(), frames);
}

} // namespace

// Writes the sections in the order readState consumes them, so a change here needs the matching
// reader and a new version. Unset optionals are written as defaults, because a section cannot be
// left out. Lists are cut to the limits the readers enforce, as a count above them would make the
// reader drop the list.
bool writeState(const StateRecord& rec, std::vector<std::uint8_t>& out) {
  Writer w(out);
  w.put(versionTag(kCurrentVersion));

  // Custom waves: every slot's first frame, then the further frames.
  const std::vector<float> silent(kCustomWaveFrameLen, 0.0f);
  for (const auto& wave : rec.customWaves)
    w.floats(wave.size() >= kCustomWaveFrameLen ? wave.data() : silent.data(), kCustomWaveFrameLen);
  for (const auto& wave : rec.customWaves) {
    // An empty wave still counts as one frame, matching the silent frame written for it above.
    // Samples beyond a whole number of frames are not stored.
    const std::size_t frames =
        std::clamp<std::size_t>(wave.size() / kCustomWaveFrameLen, 1, kCustomWaveMaxFrames);
    w.put(static_cast<std::uint32_t>(frames));
    if (frames > 1) w.floats(wave.data() + kCustomWaveFrameLen, (frames - 1) * kCustomWaveFrameLen);
  }
  for (const auto& table : rec.importedTables) {
    const std::size_t frames = std::min<std::size_t>(table.size() / kTableFrameLen, kTableMaxFrames);
    w.put(static_cast<std::uint8_t>(frames > 0 ? 1 : 0));
    w.put(static_cast<std::uint32_t>(frames));
    w.floats(table.data(), frames * kTableFrameLen);
  }

  const Tuning tuning = rec.tuning.value_or(Tuning{});
  w.put(tuning.active);
  w.put(tuning.period);
  w.put(tuning.degrees);
  w.put(tuning.baseHz);
  writeTuningTables(w, tuning);

  const std::size_t routes = std::min<std::size_t>(rec.routes.size(), kMaxWrittenRoutes);
  w.put(static_cast<std::uint32_t>(routes));
  for (std::size_t i = 0; i < routes; ++i) {
    writeRoute(w, rec.routes[i]);
  }

  std::array<std::int32_t, kFxSlots> order{};
  for (int i = 0; i < kFxSlots; ++i) order[static_cast<std::size_t>(i)] = i;
  if (rec.fxOrder) order = *rec.fxOrder;
  // Writes kFxSlots entries, while readFxOrder expects 19 for this version; the two must agree for
  // the next section to line up.
  w.bytes(order.data(), sizeof order);

  // The retained sample is capped where the reader would stop keeping it.
  w.str32(rec.retainedPath.value_or(std::string{}), kMaxPathBytes);
  w.audioBlock(rec.retainedAudio.value_or(Audio{}), kMaxRetainedFrames);
  w.str32(rec.samplerSourcePath.value_or(std::string{}), kMaxPathBytes);
  w.audioBlock(rec.samplerSource.value_or(Audio{}), kMaxSourceFrames);

  for (const auto& t : rec.oscUnison) writeUnison(w, t);
  std::array<MpEnvPoints, kMpEnvs> points{};
  if (rec.mpPoints) points = *rec.mpPoints;
  for (const MpEnvPoints& e : points) {
    w.put(e.enabled);
    w.put(e.count);
    w.put(e.sustain);
    for (int p = 0; p < kMpPoints; ++p) {
      const auto i = static_cast<std::size_t>(p);
      w.put(e.time[i]);
      w.put(e.level[i]);
      w.put(e.curve[i]);
    }
  }
  writeUnison(w, rec.samplerUnison);

  const InstrumentRef instrument = rec.instrument.value_or(InstrumentRef{});
  w.str32(instrument.path, kMaxPathBytes);
  w.str32(instrument.folder, kMaxPathBytes);
  w.put(instrument.sf2Preset);
  w.put(instrument.loadAll);
  w.put(instrument.articulation);

  for (const auto& curve : rec.remap) writeRemapList(w, curve);
  for (const auto& path : rec.oscSamplePaths) w.str32(path, kMaxPathBytes);
  std::array<StepRecord, kStepSeqs> seqs;
  seqs.fill(defaultStepRecord());
  if (rec.stepSeqs) seqs = *rec.stepSeqs;
  for (const StepRecord& s : seqs) w.bytes(s.data(), s.size());
  std::array<MpEnvLoop, kMpEnvs> loops{};
  if (rec.mpLoops) loops = *rec.mpLoops;
  for (const MpEnvLoop& l : loops) {
    w.put(l.start);
    w.put(l.end);
    w.put(l.on);
  }
  for (const auto& stack : rec.oscStacks) {
    // readStacks clears the stacks of all oscillators when a single count is too high, so the cut
    // here protects the others as well.
    const std::size_t n = std::min<std::size_t>(stack.size(), kMaxStackPaths);
    w.put(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) w.str32(stack[i], kMaxPathBytes);
  }

  const std::size_t kits = std::min<std::size_t>(rec.kitZones.size(), kMaxZoneRecords);
  w.put(static_cast<std::uint32_t>(kits));
  for (std::size_t i = 0; i < kits; ++i) {
    const KitZone& z = rec.kitZones[i];
    w.str32(z.path, kMaxPathBytes);
    w.put(z.root);
    w.put(z.low);
    w.put(z.high);
    w.put(z.muted);
    w.put(z.velLow);
    w.put(z.velHigh);
    w.put(z.rrGroup);
    w.put(z.gain);
    w.put(z.pan);
    w.put(z.tune);
  }
  for (const ArpLive& a : rec.arpLive) writeArpSteps(w, a);
  const std::size_t slices = std::min<std::size_t>(rec.slices.size(), kMaxZoneRecords);
  w.put(static_cast<std::uint32_t>(slices));
  for (std::size_t i = 0; i < slices; ++i) {
    const SliceZone& s = rec.slices[i];
    w.put(s.root);
    w.put(s.low);
    w.put(s.high);
    w.put(s.velLow);
    w.put(s.velHigh);
    w.put(s.rrGroup);
    w.put(s.gainDb);
    w.put(s.pan);
    w.put(s.tune);
    w.put(s.muted);
    w.put(s.start);
    w.put(s.end);
    w.put(s.wordA);
    w.put(s.wordB);
    w.put(s.wordC);
  }
  const std::size_t edits = std::min<std::size_t>(rec.edits.size(), kMaxEditRecords);
  w.put(static_cast<std::uint32_t>(edits));
  // The flag is written only if there are edits or an instrument it can refer to; otherwise 0 is
  // stored even when the record has it set.
  w.put(static_cast<std::uint8_t>(rec.editFlag != 0 && (edits > 0 || rec.instrument) ? 1 : 0));
  for (std::size_t i = 0; i < edits; ++i) {
    const SampleEdit& e = rec.edits[i];
    w.put(e.low);
    w.put(e.high);
    w.put(e.root);
    w.put(e.gain);
    w.put(e.pan);
    w.put(e.tune);
    w.put(e.muted);
    w.put(e.velLow);
    w.put(e.velHigh);
    w.put(e.rrGroup);
    // The velocity fields are always written but hasVelocity is not; the reader derives it from
    // the record size.
    w.put(e.zoneIndex);
  }
  std::array<std::array<std::uint8_t, kMpPoints>, kMpEnvs> shapes{};
  if (rec.segmentShapes) shapes = *rec.segmentShapes;
  w.bytes(shapes.data(), sizeof shapes);
  const std::array<std::int32_t, 2> masks = rec.articulationMasks.value_or(std::array<std::int32_t, 2>{0, 0});
  w.put(masks[0]);
  w.put(masks[1]);
  const std::size_t markers = std::min<std::size_t>(rec.chopMarkers.size(), kMaxZoneRecords);
  w.put(static_cast<std::uint32_t>(markers));
  for (std::size_t i = 0; i < markers; ++i) {
    w.put(rec.chopMarkers[i].start);
    w.put(rec.chopMarkers[i].end);
  }
  for (const EditorTable& t : rec.editorTables) {
    // Only a table of exactly the full size is written. Any other becomes a 0 byte, which reads
    // back as an empty table.
    const bool full = t.kind == 2 && t.samples.size() == static_cast<std::size_t>(kEditorTableFloats);
    w.put(static_cast<std::uint8_t>(full ? 2 : 0));
    if (full) w.floats(t.samples.data(), t.samples.size());
  }
  // An empty list for skipObsoleteList, which still expects a count at this place.
  w.put(static_cast<std::uint16_t>(0));

  // Noise sample: its path, and its audio while it stays within the bound.
  const Audio& noise = rec.noise.audio;
  const bool noiseStereo = !noise.right.empty() && noise.right.size() == noise.left.size();
  const std::size_t noiseBytes = noise.left.size() * 4 * (noiseStereo ? 2 : 1);
  // Audio above the limit is left out but the path is still written, so on reading a non-empty
  // path leads to LoadFile instead of Install.
  const bool noiseData = rec.noise.action == NoiseSample::Action::Install && !noise.left.empty() &&
                         noiseBytes <= kMaxNoiseBytes;
  w.str16(rec.noise.path);
  w.put(static_cast<std::uint32_t>(noiseData ? noise.left.size() : 0));
  if (noiseData) {
    w.put(static_cast<std::uint8_t>(noiseStereo ? 2 : 1));
    w.put(noise.rate);
    w.floats(noise.left.data(), noise.left.size());
    if (noiseStereo) w.floats(noise.right.data(), noise.right.size());
  }

  for (const auto& name : rec.macroNames) w.str8(utf8Cut(name, kMacroNameBytes));
  // Cut to the length readTail accepts, since a longer name would be refused there.
  w.str16(utf8Cut(rec.presetName, kPresetNameBytes));
  // A key too long for its 16-bit length is stored as empty, not cut, so no altered key is ever
  // written.
  for (const auto& key : rec.shapeKeys) w.str16(key.size() > 0xFFFF ? std::string{} : key);
  // One budget covers the main and stack blocks of all oscillators, filled in writing order.
  std::size_t sampleBytes = 0;
  for (const OscSample& s : rec.oscSamples) {
    writeSampleBlock(w, s.main, sampleBytes);
    const std::size_t n = std::min<std::size_t>(s.stack.size(), kMaxStackBlocks);
    w.put(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) writeSampleBlock(w, s.stack[i], sampleBytes);
  }
  writeIr(w, rec.samplerIr);
  writeIr(w, rec.reverbIr);
  for (const auto& name : rec.importedNames) w.str8(utf8Cut(name, kImportedNameBytes));
  for (const auto& list : rec.lfoShapes) writeLfoNodes(w, list);
  for (float p : rec.sourcePitch) w.put(p);
  w.put(static_cast<std::uint32_t>(rec.metadata.size()));
  w.bytes(rec.metadata.data(), rec.metadata.size());

  w.bytes("PRT3", 4);
  w.put(static_cast<std::uint32_t>(rec.params.size()));
  w.bytes(rec.params.data(), rec.params.size() * 8);
  // Without parameters the output ends after a block with a count of 0, and false tells the caller
  // that no complete state was written. The bytes written so far stay in out.
  if (rec.params.empty()) return false;
  // The trailer comes directly after the values, where readState looks for its tag. It is written
  // even when empty, with a length of 0.
  w.bytes("VXTR", 4);
  w.put(static_cast<std::uint32_t>(rec.trailer.size()));
  w.bytes(rec.trailer.data(), rec.trailer.size());
  return true;
}

} // namespace vxstate
