/*
 * Converts undo aux blobs to and from an AuxRecord. Reading checks the tag and route count first,
 * then takes the routes, then walks the body's sections in a fixed order, leaving at the point
 * where the blob's version ends. Sections carry no names or offsets, so reader and writer must
 * agree on order and size byte for byte. A blob cut short still yields a record holding what was
 * read, marked incomplete. Writing produces only the newest layout and fills sections the record
 * lacks with defaults.
 */
#include "state/UndoAux.h"

#include "state/Sections.h"
#include "state/StateChunk.h"

namespace vxstate {

namespace {

// Indices are character distances from '1', so they are not consecutive: '9' gives 8, but 'A' (65
// - 49) gives 16 and 'E' gives 20. Order is kept, which is all the v >= comparisons below need.
constexpr int A2 = auxVersionOf('2'), A3 = auxVersionOf('3'), A4 = auxVersionOf('4'), A5 = auxVersionOf('5'),
              A6 = auxVersionOf('6'), A7 = auxVersionOf('7'), A8 = auxVersionOf('8'), A9 = auxVersionOf('9'),
              AA = auxVersionOf('A'), AB = auxVersionOf('B'), AC = auxVersionOf('C'), AD = auxVersionOf('D'),
              AE = auxVersionOf('E');
// Stops the build if the header's current version moves without the last constant here following
// it.
static_assert(AE == kAuxCurrent);

// Six 32-bit integers (24 bytes), then three floats (12 bytes) for each point.
constexpr std::size_t kEnvelopeBytes = 24 + kMpPoints * 12;
constexpr std::size_t kWaveBytes = kCustomWaveFrameLen * 4;
constexpr std::size_t kMaxAuxRoutes = 1024;

// Reads the sections after the routes. False means the data ran out or a section was malformed;
// fields filled before that stay in rec. Returning true early means version v ends there, and the
// fields of later sections stay unset, which differs from being set to defaults.
bool readBody(Reader& r, int v, AuxRecord& rec) {
  if (!r.has(kMpEnvs * kEnvelopeBytes)) return false;
  rec.envelopes.emplace();
  for (AuxEnvelope& e : *rec.envelopes) {
    e.mode = r.get<std::int32_t>();
    // Keeps the count within the fixed point arrays; 0 becomes 2. All kMpPoints points are stored
    // whatever the count, so the loop below does not depend on it.
    e.count = std::clamp(r.get<std::int32_t>(), 2, kMpPoints);
    e.sustain = r.get<std::int32_t>();
    e.loopStart = r.get<std::int32_t>();
    e.loopEnd = r.get<std::int32_t>();
    e.loop = r.get<std::int32_t>();
    for (int p = 0; p < kMpPoints; ++p) {
      const auto i = static_cast<std::size_t>(p);
      e.time[i] = finiteOr(r.get<float>(), 0.0f);
      e.level[i] = finiteOr(r.get<float>(), 0.0f);
      e.curve[i] = finiteOr(r.get<float>(), 0.0f);
    }
  }
  if (v >= A3) {
    if (!r.has(kMpEnvs * kMpPoints)) return false;
    rec.segmentShapes.emplace();
    for (auto& env : *rec.segmentShapes)
      for (auto& b : env) {
        const std::uint8_t code = r.get<std::uint8_t>();
        // An unknown shape code falls back to 0 instead of failing the blob.
        b = code <= 4 ? code : 0;
      }
  }
  if (!r.has(kOscs * kUnisonVoices * 12)) return false;
  rec.oscUnison.emplace();
  for (auto& t : *rec.oscUnison) t = readUnison(r, false);
  if (!r.has(kUnisonVoices * 12)) return false;
  rec.samplerUnison = readUnison(r, false);

  const int lists = v >= A6 ? kRemapCurves : 4;
  // Versions before A6 store only curves 0 to 3; the mask has bits 4 to 15 set for the curves that
  // have no list.
  if (v < A6) rec.remapIdentityMask = 0xFFF0;
  for (int k = 0; k < lists; ++k)
    if (!readRemapList(r, rec.remap[static_cast<std::size_t>(k)])) return false;

  // The first version stores one arpeggiator; the other entries then stay unset.
  for (int a = 0; a < (v >= A2 ? kArps : 1); ++a) {
    if (!r.has(kArpLiveBytes)) return false;
    ArpLive live;
    readArpSteps(r, false, live);
    rec.arpLive[static_cast<std::size_t>(a)] = live;
  }
  if (!r.has(kFxSlots * 4)) return false;
  std::array<std::int32_t, kFxSlots> order{};
  bool valid = true;
  for (auto& id : order) {
    id = r.get<std::int32_t>();
    // The unsigned cast turns a negative id into a huge one, so one comparison checks both ends.
    // Reading continues after a bad id to keep the position right for the next section; only
    // fxOrder is left unset.
    valid = valid && static_cast<std::uint32_t>(id) < kFxSlots;
  }
  if (valid) rec.fxOrder = order;
  if (v < A7) return true;

  if (!r.has(2)) return false;
  const std::uint16_t reserved = r.get<std::uint16_t>();
  // Entries are stepped over, not kept: one byte, a length byte of at most 8, then that length
  // plus 16 bytes.
  for (std::uint16_t i = 0; i < reserved; ++i) {
    if (!r.has(2)) return false;
    r.get<std::uint8_t>();
    const std::uint8_t len = r.get<std::uint8_t>();
    if (len > 8 || !r.has(static_cast<std::size_t>(len) + 16)) return false;
    r.skip(static_cast<std::size_t>(len) + 16);
  }
  if (v < A8) return true;

  if (!r.has(2)) return false;
  const std::uint16_t waves = r.get<std::uint16_t>();
  // Before A9 there is no mask byte and every wave is stored, hence all bits set.
  std::uint8_t mask = 0xFF;
  if (v >= A9) {
    if (!r.has(1)) return false;
    mask = r.get<std::uint8_t>();
  }
  rec.lfoWaves.emplace();
  for (int k = 0; k < waves; ++k) {
    std::vector<float> wave(kCustomWaveFrameLen, 0.0f);
    // A clear bit means a silent wave with no bytes in the blob: mask 5 stores waves 0 and 2, and
    // wave 1 stays zeros. The mask covers eight waves, so later ones are taken as stored.
    if (k >= 8 || ((mask >> k) & 1u)) {
      if (!r.has(kWaveBytes)) return false;
      r.floats(wave.data(), kCustomWaveFrameLen);
    }
    // Waves beyond kLfos are still read above, to keep the position, and then dropped.
    if (k < kLfos) (*rec.lfoWaves)[static_cast<std::size_t>(k)] = std::move(wave);
  }
  for (auto& wave : *rec.lfoWaves)
    if (wave.empty()) wave.assign(kCustomWaveFrameLen, 0.0f);
  if (v < AA) return true;

  if (!r.has(1)) return false;
  if (r.get<std::uint8_t>() != 0) {
    // Versions before AD hold a shorter or longer degree table, sized by kTuningNotes, so the size
    // check and the table read must use the same count.
    const int degrees = v >= AD ? kTuningDegrees : kTuningNotes;
    if (!r.has(8 + 4 + 4 + kTuningNotes * 8 + static_cast<std::size_t>(degrees) * 8 + kTuningNameBytes)) return false;
    Tuning t;
    t.active = 1;
    const double ref = r.get<double>();
    t.baseHz = (std::isfinite(ref) && ref > 1.0) ? ref : Tuning::kMiddleC;
    t.period = std::max(r.get<std::int32_t>(), 1);
    if (t.period < 2) t.period = 1;
    t.degrees = std::max(r.get<std::int32_t>(), 0);
    readTuningTables(r, degrees, false, t);
    rec.tuning = std::optional<Tuning>(t);
  } else {
    // Sets the outer optional with an empty inner one: the section exists but holds no tuning.
    // Assigning nullopt would instead look like a version without the section.
    rec.tuning = std::optional<Tuning>();
  }
  if (v < AB) return true;

  if (!r.has(2)) return false;
  const std::uint16_t seqs = r.get<std::uint16_t>();
  // The mask byte exists only when the count is not zero.
  if (seqs != 0) {
    if (!r.has(1)) return false;
    const std::uint8_t seqMask = r.get<std::uint8_t>();
    for (int k = 0; k < std::min<int>(seqs, kStepSeqs); ++k) {
      StepRecord s = defaultStepRecord();
      if ((seqMask >> k) & 1u) {
        if (!r.has(kStepRecordBytes)) return false;
        for (auto& b : s) b = r.get<std::uint8_t>();
      }
      // A clear mask bit still publishes the default record; only sequences past the stored count
      // stay unset.
      rec.stepSeqs[static_cast<std::size_t>(k)] = s;
    }
  }
  if (v < AC) return true;

  rec.lfoNodes.emplace();
  for (auto& list : *rec.lfoNodes)
    if (!readLfoNodes(r, list)) return false;
  if (v < AE) return true;

  rec.macroNames.emplace();
  for (auto& name : *rec.macroNames) {
    if (!r.has(1)) return false;
    const std::uint8_t n = r.get<std::uint8_t>();
    if (!r.has(n)) return false;
    // The full stored length is consumed even when the name is cut, so the next name starts in the
    // right place.
    name = utf8Cut(r.text(n), kMacroNameBytes);
  }
  return true;
}

} // namespace

bool readUndoAux(std::span<const std::uint8_t> blob, AuxRecord& out) {
  Reader r(blob.data(), blob.size(), 0);
  if (!r.has(8)) return false;
  const std::uint32_t tag = r.get<std::uint32_t>();
  const std::uint32_t n = r.get<std::uint32_t>();
  // A tag below the first wraps to a large unsigned value, so one comparison refuses tags on both
  // sides of the range.
  if (tag - kAuxFirstTag >= static_cast<std::uint32_t>(kAuxVersions) || n > kMaxAuxRoutes) return false;
  AuxRecord rec;
  rec.version = static_cast<int>(tag - kAuxFirstTag);
  const int v = rec.version;
  // Bytes per stored route, which grew at A4 and again at A5.
  const std::size_t size = v >= A5 ? 20 : v >= A4 ? 19 : 14;
  bool whole = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!r.has(size)) {
      whole = false;
      break;
    }
    Route route;
    if (readRoute(r, size, route)) rec.routes.push_back(route);
  }
  // A cut route list skips the body, since its start cannot be located; the routes already read
  // are kept.
  rec.complete = whole && readBody(r, v, rec);
  // Whatever follows the last section of this version is kept verbatim.
  if (rec.complete) rec.trailer.assign(r.here(), r.here() + r.left());
  // Assigned only here, so a refused blob leaves the caller's record untouched.
  out = std::move(rec);
  return true;
}

// Appends the sections in the order readBody takes them. The tag is the current version even if
// rec came from an older blob, so no section may be left out.
void writeUndoAux(const AuxRecord& rec, std::vector<std::uint8_t>& out) {
  Writer w(out);
  w.put(kAuxFirstTag + static_cast<std::uint32_t>(kAuxCurrent));
  // Capped because readUndoAux refuses a blob that announces more than 1024 routes.
  const std::size_t n = std::min(rec.routes.size(), kMaxAuxRoutes);
  w.put(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) writeRoute(w, rec.routes[i]);
  // Value initialisation applies the member defaults, so a missing envelope is written with count
  // 2 and sustain 1, not zeros.
  std::array<AuxEnvelope, kMpEnvs> envs{};
  if (rec.envelopes) envs = *rec.envelopes;
  for (const AuxEnvelope& e : envs) {
    w.put(e.mode);
    w.put(e.count);
    w.put(e.sustain);
    w.put(e.loopStart);
    w.put(e.loopEnd);
    w.put(e.loop);
    for (int p = 0; p < kMpPoints; ++p) {
      const auto i = static_cast<std::size_t>(p);
      w.put(e.time[i]);
      w.put(e.level[i]);
      w.put(e.curve[i]);
    }
  }
  std::array<std::array<std::uint8_t, kMpPoints>, kMpEnvs> shapes{};
  if (rec.segmentShapes) shapes = *rec.segmentShapes;
  w.bytes(shapes.data(), sizeof shapes);
  std::array<UnisonTable, kOscs> unison;
  unison.fill(defaultOscUnison());
  if (rec.oscUnison) unison = *rec.oscUnison;
  for (const auto& t : unison) writeUnison(w, t);
  writeUnison(w, rec.samplerUnison.value_or(defaultSamplerUnison()));
  for (const auto& curve : rec.remap) writeRemapList(w, curve);
  for (const auto& a : rec.arpLive) writeArpSteps(w, a.value_or(defaultArpLive()));
  std::array<std::int32_t, kFxSlots> order{};
  for (int i = 0; i < kFxSlots; ++i) order[static_cast<std::size_t>(i)] = i;
  if (rec.fxOrder) order = *rec.fxOrder;
  w.bytes(order.data(), sizeof order);
  // Count of the section readBody steps over; zero means no entries follow.
  w.put(static_cast<std::uint16_t>(0));

  // LFO waves: a wave is stored when any sample differs from zero.
  w.put(static_cast<std::uint16_t>(kLfos));
  std::uint8_t mask = 0;
  // Negative zero counts as zero and comes back as plain zero, while a NaN compares unequal and
  // gets its wave stored. Without lfoWaves the mask stays 0, which keeps the dereference in the
  // write loop below from being reached.
  if (rec.lfoWaves)
    for (int k = 0; k < kLfos; ++k)
      for (float x : (*rec.lfoWaves)[static_cast<std::size_t>(k)])
        if (!(x == 0.0f)) {
          mask = static_cast<std::uint8_t>(mask | (1u << k));
          break;
        }
  w.put(mask);
  for (int k = 0; k < kLfos; ++k)
    if ((mask >> k) & 1u) w.floats((*rec.lfoWaves)[static_cast<std::size_t>(k)].data(), kCustomWaveFrameLen);

  const bool tuned = rec.tuning && rec.tuning->has_value();
  w.put(static_cast<std::uint8_t>(tuned ? 1 : 0));
  if (tuned) {
    const Tuning& t = **rec.tuning;
    w.put(t.baseHz);
    w.put(t.period);
    w.put(t.degrees);
    writeTuningTables(w, t);
  }

  // Step sequences: a sequence is stored when it differs from the default.
  const StepRecord def = defaultStepRecord();
  w.put(static_cast<std::uint16_t>(kStepSeqs));
  std::uint8_t seqMask = 0;
  for (int k = 0; k < kStepSeqs; ++k) {
    const auto& s = rec.stepSeqs[static_cast<std::size_t>(k)];
    // An unset sequence is written like a default one, so it reads back as set to the default.
    if (s && *s != def) seqMask = static_cast<std::uint8_t>(seqMask | (1u << k));
  }
  w.put(seqMask);
  for (int k = 0; k < kStepSeqs; ++k)
    if ((seqMask >> k) & 1u) w.bytes(rec.stepSeqs[static_cast<std::size_t>(k)]->data(), kStepRecordBytes);

  for (int k = 0; k < kLfos; ++k)
    writeLfoNodes(w, rec.lfoNodes ? (*rec.lfoNodes)[static_cast<std::size_t>(k)] : std::vector<LfoNode>{});
  for (int k = 0; k < kMacros; ++k)
    w.str8(rec.macroNames ? utf8Cut((*rec.macroNames)[static_cast<std::size_t>(k)], kMacroNameBytes) : std::string{});
  // Must stay last: it has no length of its own, and the reader takes all remaining bytes as the
  // trailer.
  w.bytes(rec.trailer.data(), rec.trailer.size());
}

} // namespace vxstate
