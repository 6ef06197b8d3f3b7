/*
 * Groups parameters whose names differ only in the oscillator number into index triples, then uses
 * them to copy settings and translate modulation destinations between oscillators. The build reads
 * each name into a key and a slot, keeps the keys with all three slots filled, and extends the
 * fixed destination table with the destinations of those triples. Copying and remapping only read
 * the finished map, so it has to be built before either is called.
 */
#include "params/OscParamMap.h"

#include <map>
#include <string>
#include <utility>

namespace vxparams {

// Column k belongs to oscillator k + 1. The ids share no common offset, as {7, 8, 9} next to {5,
// 14, 15} shows, so a counterpart has to be looked up by row and cannot be computed.
const std::array<Triple, kNumOscModDst> kVxOscModDst{{
    {7, 8, 9},       {5, 14, 15},     {18, 19, 20},    {732, 733, 734}, {21, 22, 23},
    {24, 25, 26},    {27, 28, 29},    {6, 30, 31},     {99, 100, 101},  {102, 103, 104},
    {105, 106, 107}, {184, 185, 186}, {187, 188, 189}, {190, 191, 192}, {193, 194, 195},
    {230, 231, 232}, {303, 304, 305}, {319, 325, 331}, {320, 326, 332}, {321, 327, 333},
    {322, 328, 334}, {323, 329, 335}, {324, 330, 336}, {384, 385, 386}, {387, 388, 389},
    {394, 441, 448}, {395, 442, 449}, {752, 753, 754}, {727, 728, 729}, {757, 758, 759},
    {760, 761, 762}, {763, 764, 765}, {766, 767, 768}, {769, 770, 771}, {396, 443, 450},
    {397, 444, 451}, {398, 445, 452}, {399, 446, 453}, {400, 447, 454}, {491, 498, 505},
    {492, 499, 506}, {493, 500, 507}, {494, 501, 508}, {495, 502, 509}, {496, 503, 510},
    {497, 504, 511}, {528, 529, 530}, {531, 534, 537}, {532, 535, 538}, {533, 536, 539},
}};

namespace {

constexpr int kNumOsc = 3;
// The long prefix "OSC<k>" and the short prefix "O<k> ".
constexpr std::size_t kLongPrefixLen = 4;
constexpr std::size_t kShortPrefixLen = 3;

// The form is part of the key, so equal remainders after the two prefixes would still count as
// different settings.
enum class Form { kLong, kShort };
using Key = std::pair<Form, std::string>;

struct Slots {
  Key key;
  Triple idx{-1, -1, -1};
};

// Oscillator settings of one name: the key and the slot 0..2, or the sync entry.
enum class Kind { kNone, kSetting, kSync };
struct Reading {
  Kind kind = Kind::kNone;
  Key key;
  int slot = 0;
};

// "OSC2 Unison" gives the key {kLong, " Unison"} with slot 1, and the unnumbered "Unison" gives
// the same key with slot 0, so both end up in one triple.
Reading readName(const std::string& n) {
  if (n == "Waveform") return {Kind::kSetting, {Form::kLong, " Wave"}, 0};
  if (n == "Unison") return {Kind::kSetting, {Form::kLong, " Unison"}, 0};
  if (n == "Spec Morph") return {Kind::kSetting, {Form::kShort, "Spec Morph"}, 0};

  for (int k = 1; k <= kNumOsc; ++k) {
    const char digit = static_cast<char>('0' + k);
    const std::string longPrefix = std::string("OSC") + digit;
    if (n.starts_with(longPrefix)) {
      const std::string r = n.substr(kLongPrefixLen);
      // Requiring a space or the arrow after the digit keeps "OSC12 x", whose remainder is "2 x",
      // from being read as oscillator 1.
      if (r.starts_with(" ") || r.starts_with(kArrow)) {
        // An empty reading keeps solo out of the triples, so a copy leaves it alone.
        if (r == " Solo") return {};
        if (r == std::string(" Sync") + kArrow + "OSC1") return {Kind::kSync, {}, k - 1};
        return {Kind::kSetting, {Form::kLong, r}, k - 1};
      }
    }
    const std::string shortPrefix = std::string("O") + digit + " ";
    if (n.starts_with(shortPrefix) && n.size() > kShortPrefixLen)
      return {Kind::kSetting, {Form::kShort, n.substr(kShortPrefixLen)}, k - 1};
  }
  return {};
}

// First row of `rows` whose column `col` holds `value`, -1 when none.
int findInColumn(const std::vector<Triple>& rows, int col, int value) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r][static_cast<std::size_t>(col)] == value) return static_cast<int>(r);
  return -1;
}

}  // namespace

void vxBuildOscPrmMap_(VxOscPrmMap& map, const ParamTable& params, const ParamToModDest& toDest) {
  map.prm.clear();
  map.dst.clear();
  map.sync = {-1, -1, -1};
  map.mismatches = 0;

  std::vector<Slots> keys;
  std::map<Key, std::size_t> keyPos;
  for (int p = 0; p < params.size(); ++p) {
    const Reading rd = readName(params[p].GetName());
    if (rd.kind == Kind::kSync) {
      map.sync[static_cast<std::size_t>(rd.slot)] = p;
    } else if (rd.kind == Kind::kSetting) {
      // An existing key keeps its position, so the triples follow the order of first appearance. A
      // repeated key and slot overwrites the earlier index.
      auto [it, inserted] = keyPos.emplace(rd.key, keys.size());
      if (inserted) keys.push_back({rd.key, {-1, -1, -1}});
      keys[it->second].idx[static_cast<std::size_t>(rd.slot)] = p;
    }
  }
  // Incomplete settings are dropped here, which lets copyOscParams index with every entry of a
  // built triple unchecked.
  for (const Slots& s : keys)
    if (s.idx[0] >= 0 && s.idx[1] >= 0 && s.idx[2] >= 0) map.prm.push_back(s.idx);

  map.dst.assign(kVxOscModDst.begin(), kVxOscModDst.end());
  for (const Triple& t : map.prm) {
    Triple d{};
    for (int k = 0; k < kNumOsc; ++k) d[static_cast<std::size_t>(k)] = toDest ? toDest(t[static_cast<std::size_t>(k)]) : 0;
    const int zeros = (d[0] == 0) + (d[1] == 0) + (d[2] == 0);
    if (zeros == kNumOsc) continue;
    // Destinations for only one or two oscillators cannot form a row; they are counted and left
    // out.
    if (zeros > 0) {
      ++map.mismatches;
      continue;
    }
    // Each id is searched in its own column. {7, 8, 9} is found in row 0 three times and needs
    // nothing, while {7, 8, 10} gives 0, 0, -1 and counts as a mismatch.
    const int r0 = findInColumn(map.dst, 0, d[0]);
    const int r1 = findInColumn(map.dst, 1, d[1]);
    const int r2 = findInColumn(map.dst, 2, d[2]);
    if (r0 < 0 && r1 < 0 && r2 < 0)
      map.dst.push_back(d);
    else if (r0 != r1 || r1 != r2)
      ++map.mismatches;
  }
}

const VxOscPrmMap& vxOscPrmMap_(const ParamTable& params, const ParamToModDest& toDest) {
  // The initializer runs once per process, so the arguments of later calls have no effect on the
  // map.
  static const VxOscPrmMap map = [&] {
    VxOscPrmMap m;
    vxBuildOscPrmMap_(m, params, toDest);
    return m;
  }();
  return map;
}

bool copyOscParams(const VxOscPrmMap& map, const ParamTable& params, int from, int to) {
  if (from < 0 || from >= kNumOsc || to < 0 || to >= kNumOsc) return false;
  if (from == to) return true;
  const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
  for (const Triple& tr : map.prm) params[tr[t]].Set(params[tr[f]].Value());
  // An oscillator without a sync parameter has -1 here, which get() turns into nullptr, so that
  // step is skipped.
  if (iplug::IParam* target = params.get(map.sync[t])) {
    const iplug::IParam* source = params.get(map.sync[f]);
    target->Set(source ? source->Value() : 0.0);
  }
  return true;
}

// Destination 14 with from = 1 and to = 2 is found in row 1, {5, 14, 15}, and becomes 15. Zero
// means no destination and is refused before the search.
int remapOscModDest(const VxOscPrmMap& map, int dest, int from, int to) {
  if (dest == 0 || from < 0 || from >= kNumOsc || to < 0 || to >= kNumOsc) return 0;
  const int row = findInColumn(map.dst, from, dest);
  return row < 0 ? 0 : map.dst[static_cast<std::size_t>(row)][static_cast<std::size_t>(to)];
}

}  // namespace vxparams
