/*
 * Assembles the bytes of a SoundFont 2 file in memory from plain lists of sample points, sample
 * headers, instruments and presets. Small helpers append fixed-width fields and wrap them into
 * RIFF chunks, and bytes() joins the chunks into one file. Records refer to each other by
 * position, so the order of the lists decides what an index means. Values go out unchecked, which
 * lets a test describe a file with broken references.
 */
#pragma once
// SoundFont 2 files built byte by byte for tests: samples, instruments and
// presets as lists of generators.
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<unsigned char>;

// n little-endian bytes of v; bytes past the fourth are zero.
inline void le(Bytes& b, std::uint32_t v, int n) {
  // The test on i also keeps the shift below 32 bits, as a wider one would be undefined; the
  // 12-byte zero fields rely on it.
  for (int i = 0; i < n; ++i) b.push_back(i < 4 ? static_cast<unsigned char>(v >> (8 * i)) : 0);
}
inline void tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
}
// The field is 20 bytes: shorter names are padded with zeros, longer ones cut without a
// terminator.
inline void name(Bytes& b, const std::string& n) {
  for (std::size_t i = 0; i < 20; ++i) b.push_back(i < n.size() ? static_cast<unsigned char>(n[i]) : 0);
}
// The size counts the body without the 8 header bytes. RIFF pads odd bodies; those made by bytes()
// are all even, so no pad byte is written.
inline Bytes chunk(const char* id, const Bytes& body) {
  Bytes b;
  tag(b, id);
  le(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
inline Bytes list(const char* type, const std::vector<Bytes>& chunks) {
  Bytes body;
  tag(body, type);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("LIST", body);
}

struct Gen {
  int op, amount;
};
struct SampleHeader {
  std::string name;
  std::uint32_t start, end, loopStart, loopEnd, rate;
  int key, correction, link, type;
};

struct Sf2Builder {
  int version = 2;
  std::vector<std::int16_t> points;
  std::vector<SampleHeader> samples;
  std::vector<std::pair<std::string, std::vector<std::vector<Gen>>>> instruments;
  // Name, program, bank, zones.
  std::vector<std::tuple<std::string, int, int, std::vector<std::vector<Gen>>>> presets;
  bool withPresets = true;

  // A bag holds the index of its zone's first generator, so it is written before the generators
  // are counted. Both counters run on across calls: zones of 1, 3 and 2 generators give bags 0, 1
  // and 4.
  static void zones(const std::vector<std::vector<Gen>>& zs, Bytes& bags, Bytes& gens, int& bagIndex, int& genIndex) {
    for (const auto& z : zs) {
      le(bags, static_cast<std::uint32_t>(genIndex), 2);
      le(bags, 0, 2);
      ++bagIndex;
      for (const Gen& g : z) {
        le(gens, static_cast<std::uint32_t>(g.op), 2);
        // The low 16 bits keep negative amounts in two's complement: -12000 is stored as 0xD120.
        le(gens, static_cast<std::uint32_t>(g.amount & 0xFFFF), 2);
        ++genIndex;
      }
    }
  }

  Bytes bytes() const {
    Bytes smpl;
    for (std::int16_t p : points) le(smpl, static_cast<std::uint16_t>(p), 2);
    Bytes shdr;
    for (const auto& s : samples) {
      name(shdr, s.name);
      for (std::uint32_t v : {s.start, s.end, s.loopStart, s.loopEnd, s.rate}) le(shdr, v, 4);
      shdr.push_back(static_cast<unsigned char>(s.key));
      shdr.push_back(static_cast<unsigned char>(s.correction));
      le(shdr, static_cast<std::uint32_t>(s.link), 2);
      le(shdr, static_cast<std::uint32_t>(s.type), 2);
    }
    name(shdr, "EOS");
    // 20 name bytes and 26 zeros make the 46 bytes of a full sample record.
    shdr.resize(shdr.size() + 26, 0);
    Bytes inst, ibag, igen;
    int bag = 0, gen = 0;
    for (const auto& [n, zs] : instruments) {
      name(inst, n);
      le(inst, static_cast<std::uint32_t>(bag), 2);
      zones(zs, ibag, igen, bag, gen);
    }
    // An instrument's zones end where the next record's begin, so this last record carries the
    // total: typicalSf2() gives 0, 6, 7 and then 8.
    name(inst, "EOI");
    le(inst, static_cast<std::uint32_t>(bag), 2);
    le(ibag, static_cast<std::uint32_t>(gen), 2);
    le(ibag, 0, 2);
    le(igen, 0, 4);
    Bytes phdr, pbag, pgen;
    // Preset bags and generators are numbered in lists of their own, from zero again.
    bag = gen = 0;
    for (const auto& [n, program, bank, zs] : presets) {
      name(phdr, n);
      le(phdr, static_cast<std::uint32_t>(program), 2);
      le(phdr, static_cast<std::uint32_t>(bank), 2);
      le(phdr, static_cast<std::uint32_t>(bag), 2);
      le(phdr, 0, 12);
      zones(zs, pbag, pgen, bag, gen);
    }
    name(phdr, "EOP");
    le(phdr, 0, 4);
    le(phdr, static_cast<std::uint32_t>(bag), 2);
    le(phdr, 0, 12);
    le(pbag, static_cast<std::uint32_t>(gen), 2);
    le(pbag, 0, 2);
    le(pgen, 0, 4);
    Bytes ifil;
    le(ifil, static_cast<std::uint32_t>(version), 2);
    le(ifil, 1, 2);
    // Modulator lists of the terminal record alone, which players such as
    // FluidSynth require in their place.
    const Bytes noMods(10, 0);
    std::vector<Bytes> pdta = {chunk("inst", inst), chunk("ibag", ibag), chunk("imod", noMods), chunk("igen", igen),
                               chunk("shdr", shdr)};
    // The format wants the preset chunks ahead of the instrument ones, hence the insertion at the
    // front.
    if (withPresets)
      pdta.insert(pdta.begin(), {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", noMods), chunk("pgen", pgen)});
    Bytes body;
    tag(body, "sfbk");
    for (const Bytes& l : {list("INFO", {chunk("ifil", ifil)}), list("sdta", {chunk("smpl", smpl)}), list("pdta", pdta)})
      body.insert(body.end(), l.begin(), l.end());
    Bytes file;
    tag(file, "RIFF");
    le(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
};

// A small SoundFont: a stereo pair of unequal lengths, a mono sample with a
// rate of 0, a right sample no left claims and one past the data; three
// instruments (one without a playable zone) and four presets (one empty).
inline Sf2Builder typicalSf2() {
  Sf2Builder s;
  // A ramp from 0 to 3900, so a value tells its position: 2500 is point 25.
  for (int i = 0; i < 40; ++i) s.points.push_back(static_cast<std::int16_t>(i * 100));
  s.samples = {
      {"L", 0, 10, 2, 8, 44100, 60, -5, 1, 4},   // left, linked to 1
      {"R", 10, 18, 12, 16, 44100, 60, 0, 0, 2}, // its right partner, shorter
      {"Mono", 20, 30, 22, 28, 0, 72, 3, 0, 1},  // a rate of 0 from the file
      {"Orphan", 30, 38, 0, 0, 44100, 60, 0, 9, 2},
      {"Bad", 35, 99, 0, 0, 44100, 60, 0, 0, 1}, // past the sample data
  };
  // Generator 53 picks a sample by its index above; "Empty" names only sample 4, whose end of 99
  // exceeds the 40 points.
  s.instruments = {
      {"Pads", {{{17, 250}}, {{43, 0x3C30}, {34, -12000}, {53, 0}}, {{17, -100}, {53, 2}}, {{53, 1}}, {{53, 3}}, {{53, 4}}}},
      {"Empty", {{{53, 4}}}},
      {"Lead", {{{44, 0x7E00}, {53, 2}, {48, 60}, {37, 60}, {54, 1}}}},
  };
  // Generator 41 picks an instrument by index. Programs are deliberately listed as 5, 1, 0, 7, and
  // bytes() keeps that order.
  s.presets = {{"Five", 5, 0, {{{41, 0}}, {{41, 0}}}}, {"One", 1, 0, {{{41, 2}}}}, {"Bank", 0, 1, {{{41, 0}}, {{41, 2}}}},
               {"None", 7, 0, {{{41, 1}}}}};
  return s;
}

} // namespace testsupport
