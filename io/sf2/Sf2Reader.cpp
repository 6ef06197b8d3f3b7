/*
 * Reads a SoundFont in two stages: first the structure, then the sample points of the samples that
 * are wanted. The structure stage walks the RIFF lists, pairs stereo headers into single samples,
 * and builds instruments and then presets, each step using index maps from the one before, so that
 * order is fixed. Entries that lead nowhere playable are dropped, and the maps translate file
 * indices into positions in the patch. Preset settings stay separate as offsets until a preset's
 * zones are requested, when they are combined with the instrument zones.
 */
#include "io/sf2/Sf2Reader.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sf2 {

namespace {

// Sizes in bytes of one record in each list, used both to step through the lists and to count
// their entries.
constexpr std::size_t kPhdrSize = 38, kBagSize = 4, kGenSize = 4, kInstSize = 22, kShdrSize = 46;
constexpr int kGenFilterFc = 8, kGenFilterQ = 9, kGenModEnvToPitch = 7, kGenModEnvToFilterFc = 11, kGenScaleTuning = 56;
constexpr int kGenModDelay = 25, kGenModAttack = 26, kGenModHold = 27, kGenModDecay = 28, kGenModSustain = 29,
              kGenModRelease = 30, kGenDelay = 33, kGenHold = 35, kGenKeyToHold = 39, kGenKeyToDecay = 40;
constexpr int kGenPan = 17, kGenAttack = 34, kGenDecay = 36, kGenSustain = 37, kGenRelease = 38, kGenInstrument = 41,
              kGenKeyRange = 43, kGenVelRange = 44, kGenAttenuation = 48, kGenCoarseTune = 51, kGenFineTune = 52,
              kGenSampleId = 53, kGenSampleModes = 54, kGenRootKey = 58;
constexpr int kGenStartOffset = 0, kGenEndOffset = 1, kGenLoopStartOffset = 2, kGenLoopEndOffset = 3,
              kGenStartCoarse = 4, kGenEndCoarse = 12, kGenLoopStartCoarse = 45, kGenLoopEndCoarse = 50,
              kGenExclusiveClass = 57;
constexpr int kTypeRight = 2, kTypeLeft = 4, kTypeCompressed = 0x10;
constexpr int kFirstCompressedVersion = 3;
constexpr double kMinRate = 1000.0, kMaxRate = 768000.0;
constexpr float kPointScale = 1.0f / 32768.0f;
constexpr int kNoTimecents = -12000;
// The header lists of a SoundFont are small; a larger one is not a SoundFont we read.
constexpr std::uint64_t kMaxListBytes = 64u << 20;

// Numbers are put together from single bytes, low byte first, so the records need no alignment and
// the host's byte order does not matter.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// The place of a chunk's contents in the file, past its 8-byte header, with the size already cut
// to what the file and its list hold.
struct Span {
  std::uint64_t offset = 0, size = 0;
  bool found = false;
};

std::string name20(const unsigned char* p) {
  std::size_t n = 0;
  while (n < 20 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Timecents are a base-2 logarithm of seconds: 0 gives 1 s, 1200 gives 2 s and -1200 gives 0.5 s.
// At -12000 and below the time is taken as none at all.
float timecents(int amount) { return amount <= kNoTimecents ? 0.0f : static_cast<float>(std::exp2(amount / 1200.0)); }
// The same without the cut to zero, so -12000 gives 2^-10, about 0.001 s. A preset's factor needs
// such a start value, because scaling zero would have no effect.
float timecentsSeconds(int amount) { return static_cast<float>(std::exp2(amount / 1200.0)); }

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

bool seek(std::FILE* f, std::uint64_t at) { return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0; }

// A list chunk read whole as a number of records (a partial last record dropped).
std::vector<unsigned char> readList(std::FILE* f, const Span& s, std::size_t record) {
  // The division and multiplication round down to whole records: 100 bytes of 46-byte records
  // become 92.
  const std::uint64_t n = std::min<std::uint64_t>(s.size, kMaxListBytes) / record * record;
  std::vector<unsigned char> v(static_cast<std::size_t>(n));
  // A failed read returns an empty list, which the callers handle like a list without entries.
  if (n && (!seek(f, s.offset) || std::fread(v.data(), 1, v.size(), f) != v.size())) v.clear();
  return v;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// The file handle is borrowed and stays open. When this returns false the patch may already hold
// some of the samples, so its contents count only on success.
bool loadFile(std::FILE* f, std::uint64_t size, Patch& patch, std::string* why) {
  // The path is saved across the reset because load sets it before calling here and readSamples
  // opens the file by it later.
  const std::string path = std::move(patch.path);
  patch = Patch{};
  patch.path = path;
  unsigned char head[12];
  if (!f || size < 12 || !seek(f, 0) || std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "sfbk", 4) != 0)
    return fail(why, "not a SoundFont file");
  Span smpl, shdr, inst, ibag, igen, phdr, pbag, pgen, ifil;
  // Sizes that reach past the end of the file are cut to it.
  auto clip = [&](std::uint64_t at, std::uint64_t n) { return at >= size ? 0 : std::min(n, size - at); };
  std::uint64_t pos = 12;
  unsigned char ch[12];
  // The top-level walk goes on as long as it meets list chunks and stops at the first other chunk
  // or at the end of the file.
  while (pos + 12 <= size && seek(f, pos) && std::fread(ch, 1, 12, f) == 12 && std::memcmp(ch, "LIST", 4) == 0) {
    const std::uint64_t listEnd = pos + 8 + clip(pos + 8, u32(ch + 4));
    char type[4];
    std::memcpy(type, ch + 8, 4);
    std::uint64_t sub = pos + 12;
    unsigned char sh[8];
    while (sub + 8 <= listEnd && seek(f, sub) && std::fread(sh, 1, 8, f) == 8) {
      // The size is limited twice, by the file and by the enclosing list. The loop condition
      // guarantees that the last subtraction does not go below zero.
      const Span span{sub + 8, std::min<std::uint64_t>(clip(sub + 8, u32(sh + 4)), listEnd - (sub + 8)), true};
      auto is = [&](const char* t) { return std::memcmp(sh, t, 4) == 0; };
      if (std::memcmp(type, "sdta", 4) == 0 && is("smpl")) smpl = span;
      else if (std::memcmp(type, "INFO", 4) == 0 && is("ifil")) ifil = span;
      else if (std::memcmp(type, "pdta", 4) == 0) {
        if (is("shdr")) shdr = span;
        else if (is("inst")) inst = span;
        else if (is("ibag")) ibag = span;
        else if (is("igen")) igen = span;
        else if (is("phdr")) phdr = span;
        else if (is("pbag")) pbag = span;
        else if (is("pgen")) pgen = span;
      }
      sub = span.offset + span.size;
    }
    pos = listEnd;
  }
  // Tested before the required lists, so a file of a version that is not handled gets this reason
  // even if it also lacks a list.
  if (ifil.found && ifil.size >= 4) {
    unsigned char v[4];
    if (seek(f, ifil.offset) && std::fread(v, 1, 4, f) == 4 && u16(v) >= kFirstCompressedVersion)
      return fail(why, "compressed SoundFont files (version 3) are not supported");
  }
  if (!smpl.found || !shdr.found || !inst.found || !ibag.found || !igen.found) {
    // A file cut short (an interrupted copy or download) is named as such.
    const std::uint64_t declared = static_cast<std::uint64_t>(u32(head + 4)) + 8;
    if (declared > size && why) {
      char text[160];
      std::snprintf(text, sizeof text, "the SoundFont is cut short (%llu of %llu bytes)",
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(declared));
      *why = text;
      return false;
    }
    return fail(why, "the SoundFont lacks its sample or instrument lists");
  }
  const auto shdrB = readList(f, shdr, kShdrSize), instB = readList(f, inst, kInstSize), ibagB = readList(f, ibag, kBagSize),
             igenB = readList(f, igen, kGenSize);
  const std::size_t nShdr = shdrB.size() / kShdrSize, nInst = instB.size() / kInstSize, nIbag = ibagB.size() / kBagSize,
                    nIgen = igenB.size() / kGenSize;
  // Each point takes 2 bytes; sample positions in the headers count points, not bytes.
  const std::uint64_t nPoints = smpl.size / 2;
  patch.pointsOffset = smpl.offset;
  // The last record of each list is a terminator, so one real entry needs two records. The loops
  // below stop one short for the same reason.
  if (nShdr < 2 || nInst < 2) return fail(why, "the SoundFont holds no sample or instrument");
  auto header = [&](std::size_t i) { return shdrB.data() + i * kShdrSize; };
  // One compressed sample refuses the whole file, before any sample is collected.
  for (std::size_t i = 0; i + 1 < nShdr; ++i)
    if (u16(header(i) + 44) & kTypeCompressed) return fail(why, "compressed SoundFont samples are not supported");

  // Samples; stereo pairs become one sample that either header reaches.
  std::vector<int> sampleMap(nShdr - 1, -1);
  // A header is usable when its range is not empty and ends within the points present, so samples
  // lost from a shortened file are left out here.
  auto valid = [&](std::size_t i) {
    const std::uint32_t s = u32(header(i) + 20), e = u32(header(i) + 24);
    return s < e && e <= nPoints;
  };
  // A left sample takes the right sample its link names as its partner; a
  // right sample no left one claims (the links of many banks are 0) plays
  // on its own as mono, at its zone's pan.
  auto type = [&](std::size_t i) { return static_cast<int>(u16(header(i) + 44)); };
  std::vector<std::size_t> partner(nShdr - 1, SIZE_MAX);
  std::vector<char> claimed(nShdr - 1, 0);
  for (std::size_t i = 0; i + 1 < nShdr; ++i) {
    const std::size_t link = u16(header(i) + 42);
    // The link must name a real header other than this one, and a right sample is given to one
    // left sample only; a second left sample naming it stays mono.
    if (type(i) & kTypeLeft && valid(i) && link + 1 < nShdr && link != i && type(link) & kTypeRight && !claimed[link] &&
        valid(link)) {
      partner[i] = link;
      claimed[link] = 1;
    }
  }
  // A second pass is needed because a right sample may stand before its left one. All claims must
  // be known before a right sample can be judged to stand alone.
  for (std::size_t i = 0; i + 1 < nShdr; ++i) {
    if (claimed[i] || !valid(i)) continue;
    const unsigned char* h = header(i);
    const std::size_t link = partner[i];
    SampleBuffer b;
    b.start = u32(h + 20);
    b.end = u32(h + 24);
    if (link != SIZE_MAX) {
      b.rightStart = u32(header(link) + 20);
      b.rightEnd = u32(header(link) + 24);
      b.stereo = true;
    }
    // Keeps odd rates usable: a stored 0 becomes 1,000 Hz instead of a later division by zero.
    b.sampleRate = std::clamp(static_cast<double>(u32(h + 36)), kMinRate, kMaxRate);
    b.originalPitch = h[40];
    b.pitchCorrection = static_cast<std::int8_t>(h[41]);
    // Loop points are stored as positions in the whole point data and are made relative to the
    // sample: a start of 1000 and a loop at 1500 give 500. The subtraction is done in 64 bits
    // because a loop point before the start gives a negative number.
    auto relative = [&](std::uint32_t v) {
      return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v) - b.start, INT32_MIN, INT32_MAX));
    };
    b.loopStart = relative(u32(h + 28));
    b.loopEnd = relative(u32(h + 32));
    b.name = name20(h);
    const int index = static_cast<int>(patch.samples.size());
    sampleMap[i] = index;
    // Both headers of a pair lead to the same sample, so a zone may name either side.
    if (link != SIZE_MAX) sampleMap[link] = index;
    patch.samples.push_back(std::move(b));
  }
  if (patch.samples.empty()) return fail(why, "the SoundFont holds no playable sample");

  // The first word of a bag record is the index of its first generator; its range ends where the
  // next bag's begins.
  auto firstGen = [](const std::vector<unsigned char>& bags, std::size_t b) {
    return static_cast<std::size_t>(u16(bags.data() + b * kBagSize));
  };
  // Maps instrument numbers in the file to positions in the patch; -1 marks those left out for
  // having no playable zone.
  std::vector<int> instMap(nInst - 1, -1);
  for (std::size_t i = 0; i + 1 < nInst; ++i) {
    const unsigned char* h = instB.data() + i * kInstSize;
    // The bags of an instrument run up to the first bag of the next record, and the terminator
    // provides that for the last instrument. The end is held to one below the bag count because
    // the loop also reads bag b + 1.
    const std::size_t b0 = u16(h + 20), b1 = std::min<std::size_t>(u16(h + kInstSize + 20), nIbag ? nIbag - 1 : 0);
    Instrument ins;
    ins.name = name20(h);
    Zone defaults;
    for (std::size_t b = b0; b < b1; ++b) {
      const std::size_t g0 = firstGen(ibagB, b), g1 = std::min(firstGen(ibagB, b + 1), nIgen);
      if (g0 >= g1) continue;
      // Each zone starts as a copy of the global settings, so its own generators override them one
      // by one.
      Zone z = defaults;
      int sampleId = -1;
      for (std::size_t g = g0; g < g1; ++g) {
        const unsigned char* gen = igenB.data() + g * kGenSize;
        // Most amounts are signed. Ranges are read as two separate bytes instead, and the sample
        // number and loop mode as unsigned values.
        const int amount = static_cast<std::int16_t>(u16(gen + 2));
        switch (u16(gen)) {
        case kGenKeyRange: z.keyLo = gen[2]; z.keyHi = gen[3]; break;
        case kGenVelRange: z.velLo = gen[2]; z.velHi = gen[3]; break;
        case kGenRootKey: z.rootKey = amount; break;
        case kGenCoarseTune: z.coarseTune = amount; break;
        case kGenFineTune: z.fineTune = amount; break;
        // Stored in tenths of a decibel: 60 becomes 6.0 dB.
        case kGenAttenuation: z.attenuation = static_cast<float>(amount) * 0.1f; break;
        // The stored range of -500..500 becomes -1..1, so 250 gives 0.5.
        case kGenPan: z.pan = std::clamp(static_cast<float>(amount) / 500.0f, -1.0f, 1.0f); break;
        case kGenSampleModes: z.sampleModes = u16(gen + 2); break;
        case kGenDelay: z.delay = timecents(amount); break;
        case kGenAttack: z.attack = timecents(amount); break;
        case kGenHold: z.hold = timecents(amount); break;
        case kGenDecay: z.decay = timecents(amount); break;
        case kGenModDelay: z.modDelay = timecents(amount); break;
        case kGenModAttack: z.modAttack = timecents(amount); break;
        case kGenModHold: z.modHold = timecents(amount); break;
        case kGenModDecay: z.modDecay = timecents(amount); break;
        // Kept in the file's units, unlike the volume envelope's sustain, which is scaled by 0.1.
        // applyPreset adds the preset's amounts in these same units.
        case kGenModSustain: z.modSustain = amount; break;
        case kGenModRelease: z.modRelease = timecents(amount); break;
        case kGenModEnvToFilterFc: z.modEnvToFilterFc = amount; break;
        case kGenModEnvToPitch: z.modEnvToPitch = amount; break;
        case kGenSustain: z.sustain = static_cast<float>(amount) * 0.1f; break;
        case kGenRelease: z.release = timecents(amount); break;
        case kGenFilterFc: z.filterFc = amount; break;
        case kGenFilterQ: z.filterQ = amount; break;
        case kGenScaleTuning: z.scaleTuning = amount; break;
        case kGenKeyToHold: z.keyToHold = amount; break;
        case kGenKeyToDecay: z.keyToDecay = amount; break;
        case kGenSampleId: sampleId = u16(gen + 2); break;
        // Fine and coarse parts are stored apart, since the two generators may come in either
        // order and either may be absent.
        case kGenStartOffset: z.startOffset.fine = amount; break;
        case kGenEndOffset: z.endOffset.fine = amount; break;
        case kGenLoopStartOffset: z.loopStartOffset.fine = amount; break;
        case kGenLoopEndOffset: z.loopEndOffset.fine = amount; break;
        case kGenStartCoarse: z.startOffset.coarse = amount; break;
        case kGenEndCoarse: z.endOffset.coarse = amount; break;
        case kGenLoopStartCoarse: z.loopStartOffset.coarse = amount; break;
        case kGenLoopEndCoarse: z.loopEndOffset.coarse = amount; break;
        case kGenExclusiveClass: z.exclusiveClass = amount; break;
        default: break;
        }
      }
      // A later zone without a sample replaces the defaults again, but it was itself built on the
      // earlier ones and so carries their values on.
      if (sampleId < 0) {
        defaults = z; // the instrument's global zone
        continue;
      }
      // A zone whose sample number is out of range or whose sample was rejected is skipped without
      // failing the file.
      if (sampleId < static_cast<int>(sampleMap.size()) && sampleMap[static_cast<std::size_t>(sampleId)] >= 0) {
        z.sample = sampleMap[static_cast<std::size_t>(sampleId)];
        ins.zones.push_back(z);
      }
    }
    if (ins.zones.empty()) continue;
    instMap[i] = static_cast<int>(patch.instruments.size());
    patch.instruments.push_back(std::move(ins));
  }

  // Presets are optional. Without them the instruments remain reachable through presetZones with a
  // negative index.
  if (phdr.found && pbag.found && pgen.found) {
    const auto phdrB = readList(f, phdr, kPhdrSize), pbagB = readList(f, pbag, kBagSize), pgenB = readList(f, pgen, kGenSize);
    const std::size_t nPhdr = phdrB.size() / kPhdrSize, nPbag = pbagB.size() / kBagSize, nPgen = pgenB.size() / kGenSize;
    if (nPhdr > 1 && nPbag && nPgen) {
      for (std::size_t i = 0; i + 1 < nPhdr; ++i) {
        const unsigned char* h = phdrB.data() + i * kPhdrSize;
        Preset p;
        p.name = name20(h);
        p.program = u16(h + 20);
        p.bank = u16(h + 22);
        // The same scheme as for instruments: the end comes from the next record and leaves one
        // bag in reserve for the range lookup.
        const std::size_t b0 = u16(h + 24), b1 = std::min<std::size_t>(u16(h + kPhdrSize + 24), nPbag - 1);
        PresetZone defaults;
        for (std::size_t b = b0; b < b1; ++b) {
          const std::size_t g0 = firstGen(pbagB, b), g1 = std::min(firstGen(pbagB, b + 1), nPgen);
          if (g0 >= g1) continue;
          PresetZone z = defaults;
          int target = -1;
          for (std::size_t g = g0; g < g1; ++g) {
            const unsigned char* gen = pgenB.data() + g * kGenSize;
            // Preset amounts are offsets to the instrument's values, so they are kept as raw
            // integers here and converted in applyPreset.
            const int amount = static_cast<std::int16_t>(u16(gen + 2));
            switch (u16(gen)) {
            case kGenInstrument: target = u16(gen + 2); break;
            case kGenKeyRange: z.keyLo = gen[2]; z.keyHi = gen[3]; break;
            case kGenVelRange: z.velLo = gen[2]; z.velHi = gen[3]; break;
            case kGenAttenuation: z.attenuation = amount; break;
            case kGenCoarseTune: z.coarseTune = amount; break;
            case kGenFineTune: z.fineTune = amount; break;
            case kGenPan: z.pan = amount; break;
            case kGenDelay: z.delay = amount; break;
            case kGenAttack: z.attack = amount; break;
            case kGenHold: z.hold = amount; break;
            case kGenDecay: z.decay = amount; break;
            case kGenModDelay: z.modDelay = amount; break;
            case kGenModAttack: z.modAttack = amount; break;
            case kGenModHold: z.modHold = amount; break;
            case kGenModDecay: z.modDecay = amount; break;
            case kGenModSustain: z.modSustain = amount; break;
            case kGenModRelease: z.modRelease = amount; break;
            case kGenModEnvToFilterFc: z.modEnvToFilterFc = amount; break;
            case kGenModEnvToPitch: z.modEnvToPitch = amount; break;
            case kGenSustain: z.sustain = amount; break;
            case kGenRelease: z.release = amount; break;
            case kGenFilterFc: z.filterFc = amount; break;
            case kGenFilterQ: z.filterQ = amount; break;
            case kGenScaleTuning: z.scaleTuning = amount; break;
            case kGenKeyToHold: z.keyToHold = amount; break;
            case kGenKeyToDecay: z.keyToDecay = amount; break;
            default: break;
            }
          }
          if (target < 0) {
            defaults = z; // the preset's global zone
            continue;
          }
          // The instrument number must lie below the terminator and belong to an instrument that
          // was kept.
          if (static_cast<std::size_t>(target) + 1 >= nInst || instMap[static_cast<std::size_t>(target)] < 0) continue;
          z.instrument = instMap[static_cast<std::size_t>(target)];
          p.zones.push_back(z);
          // Several zones often use the same instrument; each is listed once, in the order of
          // first use.
          if (std::find(p.instruments.begin(), p.instruments.end(), z.instrument) == p.instruments.end())
            p.instruments.push_back(z.instrument);
        }
        if (!p.instruments.empty()) patch.presets.push_back(std::move(p));
      }
      // Ordered by bank, then program, with file order kept for equal pairs. The index given to
      // presetZones counts in this order, not in the file's.
      std::stable_sort(patch.presets.begin(), patch.presets.end(), [](const Preset& a, const Preset& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
      });
    }
  }
  return true;
}

// An empty selection means every sample; otherwise samples beyond the end of the selection are
// skipped. The first failed read ends the work, leaving the samples already read in place.
bool readSamples(std::FILE* f, Patch& patch, const std::vector<char>& wanted) {
  std::vector<std::int16_t> raw;
  auto points = [&](std::uint32_t s, std::size_t n, std::vector<float>& out) {
    raw.resize(n);
    // The start counts points, so it is doubled and added to the byte offset that loadFile stored.
    if (!seek(f, patch.pointsOffset + 2ull * s) || std::fread(raw.data(), 2, n, f) != n) return false;
    out.resize(n);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    // Scales 16-bit values to -1 up to just under 1: 16384 gives 0.5 and -32768 gives -1.
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(static_cast<std::int16_t>(u16(bytes + 2 * k))) * kPointScale;
    return true;
  };
  for (std::size_t i = 0; i < patch.samples.size(); ++i) {
    if (!wanted.empty() && (i >= wanted.size() || !wanted[i])) continue;
    SampleBuffer& b = patch.samples[i];
    // One frame count serves both channels, so left and right come out equally long.
    const std::size_t n = b.frames();
    if (!points(b.start, n, b.left)) return false;
    if (b.stereo && !points(b.rightStart, n, b.right)) return false;
  }
  return true;
}

// Combines one instrument zone with one preset zone. The key and velocity ranges are intersected:
// 36..60 with 48..127 leaves 48..60. When nothing is left it returns false, and the output,
// already partly written, must not be used.
bool applyPreset(const Zone& zone, const PresetZone& preset, Zone& out) {
  out = zone;
  out.keyLo = std::max(zone.keyLo, preset.keyLo);
  out.keyHi = std::min(zone.keyHi, preset.keyHi);
  out.velLo = std::max(zone.velLo, preset.velLo);
  out.velHi = std::min(zone.velHi, preset.velHi);
  if (out.keyLo > out.keyHi || out.velLo > out.velHi) return false;
  // The preset's raw tenths are converted here to match the decibels already in the zone; sustain
  // below is handled the same way.
  out.attenuation += static_cast<float>(preset.attenuation) * 0.1f;
  out.coarseTune += preset.coarseTune;
  out.fineTune += preset.fineTune;
  out.pan = std::clamp(zone.pan + static_cast<float>(preset.pan) / 500.0f, -1.0f, 1.0f);
  // Times add in timecents: a factor on seconds. One the zone leaves unset
  // starts from the format's default of the shortest time.
  auto scaled = [](float seconds, int timecents) {
    // No offset returns the value as it is, so a negative time keeps its meaning of "not set".
    if (timecents == 0) return seconds;
    // An offset of 1200 doubles the time, so 0.5 s becomes 1 s; an unset time becomes 2^-10 * 2,
    // about 0.002 s.
    return (seconds < 0.0f ? timecentsSeconds(kNoTimecents) : seconds) * static_cast<float>(std::exp2(timecents / 1200.0));
  };
  out.delay = scaled(zone.delay, preset.delay);
  out.attack = scaled(zone.attack, preset.attack);
  out.hold = scaled(zone.hold, preset.hold);
  out.decay = scaled(zone.decay, preset.decay);
  out.release = scaled(zone.release, preset.release);
  out.modDelay = scaled(zone.modDelay, preset.modDelay);
  out.modAttack = scaled(zone.modAttack, preset.modAttack);
  out.modHold = scaled(zone.modHold, preset.modHold);
  out.modDecay = scaled(zone.modDecay, preset.modDecay);
  out.modRelease = scaled(zone.modRelease, preset.modRelease);
  out.modSustain += preset.modSustain;
  out.modEnvToFilterFc += preset.modEnvToFilterFc;
  out.modEnvToPitch += preset.modEnvToPitch;
  out.sustain += static_cast<float>(preset.sustain) * 0.1f;
  out.filterFc += preset.filterFc;
  out.filterQ += preset.filterQ;
  out.scaleTuning += preset.scaleTuning;
  out.keyToHold += preset.keyToHold;
  out.keyToDecay += preset.keyToDecay;
  return true;
}

// A negative index gives the zones of all instruments without preset settings, while an index past
// the last preset gives an empty list.
std::vector<Zone> presetZones(const Patch& patch, int index) {
  std::vector<Zone> out;
  if (index < 0 || static_cast<std::size_t>(index) >= patch.presets.size()) {
    if (index < 0)
      for (const Instrument& ins : patch.instruments) out.insert(out.end(), ins.zones.begin(), ins.zones.end());
    return out;
  }
  for (const PresetZone& pz : patch.presets[static_cast<std::size_t>(index)].zones) {
    if (pz.instrument < 0 || static_cast<std::size_t>(pz.instrument) >= patch.instruments.size()) continue;
    for (const Zone& z : patch.instruments[static_cast<std::size_t>(pz.instrument)].zones) {
      Zone combined;
      // Zone pairs whose ranges do not overlap are left out, so the result can be empty even for a
      // valid preset.
      if (applyPreset(z, pz, combined)) out.push_back(combined);
    }
  }
  return out;
}

// Opens the file again through the stored path, so the patch must come from load or have had its
// path set by the caller.
bool readSamples(Patch& patch, const std::vector<char>& wanted) {
  const iplug::ReadFilePtr f = iplug::OpenFileForReading(patch.path);
  return f && readSamples(f.get(), patch, wanted);
}

bool load(const std::string& path, Patch& patch, std::string* why) {
  patch = Patch{};
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  const iplug::ReadFilePtr f = iplug::OpenFileForReading(path, &status);
  if (!f)
    return fail(why, status == iplug::ReadStatus::kMissing || status == iplug::ReadStatus::kFailed
                         ? "the file cannot be opened"
                         : iplug::ReadStatusReason(status));
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(why, "the file cannot be read");
  const long size = std::ftell(f.get());
  // Must be set before the next call, which carries the path over its reset of the patch.
  patch.path = path;
  // A size that cannot be determined is passed as 0, which loadFile refuses as too short for a
  // header.
  return loadFile(f.get(), size < 0 ? 0 : static_cast<std::uint64_t>(size), patch, why);
}

} // namespace sf2
