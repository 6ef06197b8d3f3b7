/*
 * Turns the text of single SFZ opcodes into typed fields of an OpcodeBag and fills a bag from the
 * level above it. applyOpcode trims a key and its value and offers them to a fixed chain of stage
 * functions until one claims the key. The stages read values through the parse functions, which
 * answer a fallback number on bad text instead of failing. mergeFrom then gives a child bag what
 * it left unset, told by set flags, marker values or missing list entries. Curve headers go their
 * own way: CurveAccum collects points, and interpolate fills the gaps once they are all in.
 */
#include "io/sfz/SfzOpcodes.h"
#include "framework/platform/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace vxsfz {

namespace {

// The limits parseDb holds its result to, in decibels; text it cannot read still comes out as 0
// dB.
constexpr float kMinDb = -144.0f, kMaxDb = 48.0f;
constexpr int kMaxCc = 127;
// Indexed by the number given to "lfoN_wave", answering the code the bag stores. Numbers 2 to 5
// share code 4, so the bag does not tell those four apart.
constexpr int kWaveCodes[8] = {1, 0, 4, 4, 4, 4, 2, 3};

// Plain comparison takes any char, while std::isdigit is undefined for the negative values that
// bytes above 127 can have.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the caller's text, so it lives only as long as that text does. Text of
// nothing but blanks gives an empty view.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

int clampInt(int v, int lo, int hi) { return std::clamp(v, lo, hi); }
float clampF(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

bool truthy(std::string_view v) {
  // Letter case is ignored, so "ON" and "True" count; any other word or number, "yes" and "2"
  // included, is false.
  const std::string l = vxascii::lowered(v);
  return l == "on" || l == "1" || l == "true";
}

// key = prefix + N with N beginning with a digit.
bool numbered(std::string_view key, std::string_view prefix) {
  // The size test comes first so that the index after the prefix is valid. Only the first
  // character after the prefix is checked; the number itself is read later by parseInt, which
  // stops at the first non-digit.
  return key.size() > prefix.size() && key.starts_with(prefix) && isDigit(key[prefix.size()]);
}
// key = prefix + digits and nothing else.
bool onlyDigitsAfter(std::string_view key, std::string_view prefix) {
  if (!numbered(key, prefix)) return false;
  // The run of digits may be of any length, so callers must still deal with numbers too large for
  // an int.
  return std::all_of(key.begin() + static_cast<long>(prefix.size()), key.end(), isDigit);
}

// An exclusive end from an inclusive one, saturating at the integer limit.
int exclusiveEnd(int v) { return v == INT_MAX ? INT_MAX : v + 1; }

// Finds the route for this controller and target or appends one with depth 0 and curve -1. Depth
// and curve opcodes meet in the same slot whichever comes first: "cutoff_cc74" and
// "cutoff_curvecc74" both land in controller 74, target 2. The pointer is good only until the next
// push_back on the list.
CcMod* ccModSlot(OpcodeBag& b, int controller, int target) {
  for (CcMod& m : b.cc_mods)
    if (m.controller == controller && m.target == target) return &m;
  // A full list refuses new pairs only; a pair already in it was found above and can still be
  // changed.
  if (static_cast<int>(b.cc_mods.size()) >= kMaxCcMods) return nullptr;
  b.cc_mods.push_back(CcMod{controller, target, 0.0f, -1});
  return &b.cc_mods.back();
}

CcRange* ccRange(OpcodeBag& b, int controller) {
  for (CcRange& r : b.cc_ranges)
    if (r.controller == controller) return &r;
  if (static_cast<int>(b.cc_ranges.size()) >= kMaxCcRanges) return nullptr;
  // A new range starts fully open, so a lone "locc64=64" ends as 64 to 127.
  b.cc_ranges.push_back(CcRange{controller, 0, 127});
  return &b.cc_ranges.back();
}

XfCc* xfCc(OpcodeBag& b, int controller) {
  for (XfCc& x : b.xf_ccs)
    if (x.controller == controller) return &x;
  if (static_cast<int>(b.xf_ccs.size()) >= kMaxXfCcs) return nullptr;
  // The four -1 values mark edges not yet given, which no opcode can write since crossfade values
  // are clamped to 0 to 127.
  b.xf_ccs.push_back(XfCc{controller, -1, -1, -1, -1});
  return &b.xf_ccs.back();
}

// "ampeg_<stage>_onccN" and "ampeg_<stage>ccN" (the attack's plain form has a rule of its own).
bool applyEgCc(OpcodeBag& b, std::string_view key, std::string_view v) {
  // The position in this table is the stage number stored in EgCc, so reordering it changes what
  // the stored routes mean.
  static constexpr std::string_view kStages[] = {"delay", "attack", "hold", "decay", "sustain", "release"};
  if (!key.starts_with("ampeg_")) return false;
  key.remove_prefix(6);
  for (int stage = 0; stage < static_cast<int>(std::size(kStages)); ++stage) {
    const std::string_view name = kStages[stage];
    // No stage name is the beginning of another, so the first match is final and a wrong remainder
    // can end the search at once.
    if (!key.starts_with(name)) continue;
    std::string_view rest = key.substr(name.size());
    if (rest.starts_with("_oncc")) rest.remove_prefix(5);
    else if (rest.starts_with("cc")) rest.remove_prefix(2);
    else return false;
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), isDigit)) return false;
    const int controller = parseInt(rest);
    // The key has the right form and is claimed, but a controller beyond 127 leaves no route
    // behind.
    if (controller < 0 || controller > kMaxCc) return true;
    auto it = std::find_if(b.eg_ccs.begin(), b.eg_ccs.end(),
                           [&](const EgCc& e) { return e.stage == stage && e.controller == controller; });
    // A repeated opcode replaces the amount in place, so the list holds one entry for a stage and
    // controller. New pairs past kMaxEgCcs are dropped.
    if (it != b.eg_ccs.end()) it->amount = parseFloat(v);
    else if (static_cast<int>(b.eg_ccs.size()) < kMaxEgCcs) b.eg_ccs.push_back(EgCc{stage, controller, parseFloat(v)});
    return true;
  }
  return false;
}

// Points into the envelope passed in, so the caller writes through it; nullptr says the name is
// not one of the seven fields.
float* egField(EgTimes& e, std::string_view p) {
  if (p == "delay") return &e.delay;
  if (p == "attack") return &e.attack;
  if (p == "hold") return &e.hold;
  if (p == "decay") return &e.decay;
  if (p == "sustain") return &e.sustain;
  if (p == "release") return &e.release;
  if (p == "depth") return &e.depth;
  return nullptr;
}

bool applyLfo(OpcodeBag& b, std::string_view key, std::string_view v) {
  if (key.size() > 4 && key.starts_with("lfo") && isDigit(key[3])) {
    // Steps over the whole number, so "lfo12_freq" is read as LFO 12 and turned away below, not
    // taken as LFO 1.
    std::size_t e = 3;
    while (e < key.size() && isDigit(key[e])) ++e;
    const int n = parseInt(key.substr(3, e - 3));
    // A key of the form "lfo" and a digit is claimed even when unusable, so no later code sees it.
    // A number too long for an int reads as 0 and fails the lower bound.
    if (n < 1 || n > 4 || e >= key.size() || key[e] != '_') return true;
    // The first three records belong to the named LFOs below, so lfo1 to lfo4 use indices 3 to 6.
    LfoRecord& r = b.lfos[static_cast<std::size_t>(n + 2)];
    const std::string_view p = key.substr(e + 1);
    if (p == "freq") r.freq = parseFloat(v);
    else if (p == "delay") r.delay = parseFloat(v);
    else if (p == "fade") r.fade = parseFloat(v);
    else if (p == "pitch") r.pitch = parseFloat(v);
    else if (p == "cutoff") r.cutoff = parseFloat(v);
    else if (p == "pan") r.pan = parseFloat(v);
    else if (p == "amplitude" || p == "volume") r.amplitude = parseFloat(v);
    else if (p == "wave") {
      const int w = parseInt(v);
      // The range test guards the table lookup; a wave number outside 0 to 7 becomes code 0.
      r.wave = w >= 0 && w <= 7 ? kWaveCodes[w] : 0;
    }
    return true;
  }
  // The index picks both the record and the field that "depth" means: 0 the pitch, 1 the
  // amplitude, 2 the cutoff.
  static constexpr std::pair<std::string_view, int> kNamed[] = {{"pitchlfo_", 0}, {"amplfo_", 1}, {"fillfo_", 2}};
  for (const auto& [prefix, index] : kNamed) {
    if (!key.starts_with(prefix)) continue;
    LfoRecord& r = b.lfos[static_cast<std::size_t>(index)];
    const std::string_view p = key.substr(prefix.size());
    if (p == "freq") r.freq = parseFloat(v);
    else if (p == "delay") r.delay = parseFloat(v);
    else if (p == "fade") r.fade = parseFloat(v);
    else if (p == "depth") (index == 0 ? r.pitch : index == 1 ? r.amplitude : r.cutoff) = parseFloat(v);
    return true;
  }
  return false;
}

} // namespace

// Reads a leading integer and ignores what follows it, so "12abc" gives 12 and " -7" gives -7.
// Text without digits gives 0, and so does a number outside the int range: it is not clamped to
// the nearest limit.
int parseInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  std::size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i, ++digits) {
    v = v * 10 + (s[i] - '0');
    // Stopping here keeps the long long from overflowing on a long run of digits. One more than
    // INT_MAX is let through because 2147483648 is valid with a minus sign; without one the range
    // test below rejects it.
    if (v > static_cast<long long>(INT_MAX) + 1) return 0;
  }
  if (digits == 0) return 0;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return 0;
  return static_cast<int>(v);
}

float parseFloat(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  // std::from_chars skips no blanks and accepts no plus sign, so both are stepped over first. It
  // reads a decimal point whatever the locale, and text after the number, as in "3.5dB", is
  // ignored.
  if (i < s.size() && s[i] == '+') ++i;
  float v = 0.0f;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // Out of range, infinite or not a number at all: no usable value.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0.0f;
  return v;
}

float parseDb(std::string_view s) { return clampF(parseFloat(s), kMinDb, kMaxDb); }

// Takes a note number or a name with an octave, where c4 is 60. It answers -1 for empty text, an
// unknown letter or a name with no octave. Nothing is clamped to 0 to 127, so callers get numbers
// outside that range as written.
int parseNote(std::string_view s) {
  if (s.empty()) return -1;
  // A leading minus means a number, so "-1" passes through as -1.
  if (isDigit(s[0]) || s[0] == '-') return parseInt(s);
  static constexpr int kSemis[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
  const char c = vxascii::lower(s[0]);
  if (c < 'a' || c > 'g') return -1;
  // The accidental may push this below 0 or above 11 and the octave sum puts it right: "cb4" gives
  // 48 - 1 + 12 = 59, "b#3" gives 36 + 12 + 12 = 60.
  int semi = kSemis[c - 'a'];
  std::size_t i = 1;
  if (i < s.size() && s[i] == '#') {
    ++semi;
    ++i;
  } else if (i < s.size() && s[i] == 'b') {
    --semi;
    ++i;
  }
  // A bare name such as "c" or "f#" names no single key, so it counts as unreadable.
  if (i >= s.size()) return -1;
  bool negative = false;
  if (s[i] == '-') {
    negative = true;
    ++i;
  }
  int octave = 0;
  // At most six digits are taken, which keeps the octave times twelve well inside an int.
  for (int digits = 0; i < s.size() && isDigit(s[i]) && digits < 6; ++i, ++digits) octave = octave * 10 + (s[i] - '0');
  if (negative) octave = -octave;
  // The added 12 puts c-1 at note 0: -12 + 0 + 12. For "a4" the sum is 48 + 9 + 12 = 69.
  return octave * 12 + semi + 12;
}

namespace {

using InitialCc = std::vector<std::pair<int, float>>;

// "loccN", "hiccN", "on_loccN", "on_hiccN": the controller range the region plays in.
bool isCcRangeKey(std::string_view key) {
  // The lengths ask for at least one character after the prefix, so applyCcRange has something to
  // read as the controller number.
  return (key.size() > 4 && (key.starts_with("locc") || key.starts_with("hicc"))) ||
         (key.size() >= 8 && (key.starts_with("on_locc") || key.starts_with("on_hicc")));
}

void applyCcRange(OpcodeBag& b, std::string_view key, std::string_view v) {
  const bool on = key.starts_with("on_");
  // With "on_" cut off, both spellings have the number at index 4 and write to the same range
  // record.
  const std::string_view rest = key.substr(on ? 3 : 0);
  const int c = parseInt(rest.substr(4));
  if (c < 0 || c > kMaxCc) return;
  // Only the named edge changes; the other keeps what an earlier opcode or the open default gave
  // it. With the range list full, a new controller is ignored.
  if (CcRange* r = ccRange(b, c)) (rest.starts_with("lo") ? r->lo : r->hi) = clampInt(parseInt(v), 0, kMaxCc);
}

// Stages of the vocabulary, one concern each; a stage answers whether the key
// was its own. Their order matters where a key fits two families: "gain_cc7"
// is the plain gain controller before it is a controller route.

// The sample, and the keys, velocities, controllers, switches and turn that play it.
bool applyMapping(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "sample") {
    // The value is a view into the line being read, so the bag takes a copy of its own.
    b.sample = std::string(v);
  } else if (key == "default_path") {
    b.default_path = std::string(v);
  } else if (key == "lokey") {
    b.lokey = parseNote(v);
    b.lokey_set = true;
  } else if (key == "hikey") {
    b.hikey = parseNote(v);
    b.hikey_set = true;
  } else if (key == "key") {
    // One opcode sets the range and the root together. Order within a header counts: "key=60"
    // followed by "pitch_keycenter=64" leaves the root at 64, while the reverse order ends with
    // 60.
    b.key = b.lokey = b.hikey = b.pitch_keycenter = parseNote(v);
    b.keycenter_set = b.lokey_set = b.hikey_set = true;
  } else if (key == "lovel") {
    b.lovel = parseInt(v);
    b.lovel_set = true;
  } else if (key == "hivel") {
    b.hivel = parseInt(v);
    b.hivel_set = true;
  } else if (key == "loprog") {
    // Program numbers are held to 0 to 127; unreadable text parses as 0.
    b.loprog = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "hiprog") {
    b.hiprog = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "note_offset") {
    b.note_offset = parseInt(v);
  } else if (key == "octave_offset") {
    b.octave_offset = parseInt(v);
  } else if (key == "seq_length") {
    // Zero, negative or unreadable lengths become 1, a round of a single step.
    b.seq_length = std::max(1, parseInt(v));
  } else if (key == "count") {
    // The times the sample plays through on every note, not a round robin.
    b.count = std::max(1, parseInt(v));
  } else if (key == "seq_position") {
    b.seq_position = std::max(1, parseInt(v));
  } else if (key == "lorand") {
    b.lorand = clampF(parseFloat(v), 0.0f, 1.0f);
  } else if (key == "hirand") {
    b.hirand = clampF(parseFloat(v), 0.0f, 1.0f);
  } else if (key == "random") {
    b.random = truthy(v);
  } else if (key == "trigger") {
    const std::string t = vxascii::lowered(v);
    // "release" and "release_key" share code 1. Any word not listed, "attack" included, gives 0,
    // which mergeFrom treats as unset.
    b.trigger = t == "release" || t == "release_key" ? 1 : t == "first" ? 2 : t == "legato" ? 3 : 0;
  } else if (key == "sw_previous") {
    b.sw_previous = parseNote(v);
  } else if (key == "sw_lokey") {
    b.sw_lokey = parseNote(v);
  } else if (key == "sw_hikey") {
    b.sw_hikey = parseNote(v);
  } else if (key == "sw_last") {
    b.sw_last = parseNote(v);
  } else if (key == "sw_default") {
    b.sw_default = parseNote(v);
  } else if (isCcRangeKey(key)) {
    applyCcRange(b, key, v);
  } else if (key == "vx_noextend") {
    b.vx_noextend = parseInt(v) != 0;
  } else {
    return false;
  }
  return true;
}

// The root, tuning, key tracking, bend ranges and random pitch.
bool applyPitch(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "pitch_keycenter") {
    // The word "sample" in place of a note leaves the key at -1 and raises a flag instead. A later
    // plain note clears the flag again, so the two never both hold a root.
    b.keycenter_from_sample = vxascii::lowered(v) == "sample";
    b.pitch_keycenter = b.keycenter_from_sample ? -1 : parseNote(v);
    b.keycenter_set = true;
  } else if (key == "transpose") {
    b.transpose = parseInt(v);
  } else if (key == "tune") {
    b.tune = parseInt(v);
  } else if (key == "pitch_keytrack") {
    b.pitch_keytrack = parseFloat(v);
  } else if (key == "bend_up") {
    b.bend_up = parseInt(v);
    b.bend_set = true;
  } else if (key == "bend_down") {
    // The file gives the pitch at the wheel's bottom (-1200 an octave down);
    // the bag keeps the range downward, as the sampler plays it.
    const int cents = parseInt(v);
    // Negating INT_MIN would overflow an int, so that one value goes to INT_MAX.
    b.bend_down = cents == INT_MIN ? INT_MAX : -cents;
    b.bend_set = true;
  } else if (key == "pitch_random" || key == "tune_random") {
    b.pitch_random = parseFloat(v);
  } else {
    return false;
  }
  return true;
}

// Level, pan, width, equaliser and velocity: how loud and where the region sounds.
bool applyLevel(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "amplitude" || key == "group_amplitude" || key == "master_amplitude" || key == "global_amplitude") {
    // Several on one level multiply as percentages.
    const float a = clampF(parseFloat(v), 0.0f, 100.0f);
    // A negative amplitude means none was given yet. With "amplitude=50" and then
    // "group_amplitude=50" in one header, the first stores 50 and the second makes it 25.
    b.amplitude = b.amplitude >= 0.0f ? b.amplitude * a / 100.0f : a;
  } else if (key == "volume") {
    b.volume = parseDb(v);
    // The flag lets a written "volume=0" hold against the parent's volume, which the value alone
    // could not show.
    b.volume_set = true;
  } else if (key == "global_volume") {
    b.global_volume = parseDb(v);
  } else if (key == "master_volume") {
    b.master_volume = parseDb(v);
  } else if (key == "group_volume") {
    b.group_volume = parseDb(v);
  } else if (key.size() == 8 && key.starts_with("eq") && key[2] >= '1' && key[2] <= '3' && key[3] == '_' &&
             (key.ends_with("freq") || key.ends_with("gain"))) {
    // The digits 1 to 3 become indices 0 to 2, so "eq2_gain" writes eq_gain[1]. The length test in
    // the condition is what makes the fixed positions in the key readable.
    const std::size_t band = static_cast<std::size_t>(key[2] - '1');
    (key.ends_with("freq") ? b.eq_freq : b.eq_gain)[band] = parseFloat(v);
  } else if (key.size() == 6 && key.starts_with("eq") && key[2] >= '1' && key[2] <= '3' && key.ends_with("_bw")) {
    b.eq_bw[static_cast<std::size_t>(key[2] - '1')] = parseFloat(v);
  } else if (key == "pan") {
    b.pan = parseFloat(v);
  } else if (key == "pan_random") {
    b.pan_random = parseFloat(v);
  } else if (key == "width") {
    b.width = parseFloat(v);
  } else if (onlyDigitsAfter(key, "gain_cc")) {
    b.gain_cc_depth = parseFloat(v);
    // parseInt answers 0 for a number too large for an int, which would select controller 0. Ten
    // or more digits therefore go straight to 127, matching the clamp for shorter ones such as
    // "gain_cc200".
    b.gain_cc_number = key.size() - 7 > 9 ? kMaxCc : clampInt(parseInt(key.substr(7)), 0, kMaxCc);
  } else if (key == "amp_veltrack") {
    b.amp_veltrack = clampF(parseFloat(v), -100.0f, 100.0f);
  } else if (numbered(key, "amp_velcurve_")) {
    const float val = parseFloat(v);
    const int n = parseInt(key.substr(13));
    // The range test must come before the narrowing to std::uint8_t, where 300 would wrap to 44.
    // Points are kept in text order, duplicates too, until the list is full.
    if (n >= 0 && n <= kMaxCc && static_cast<int>(b.vel_points.size()) < kMaxVelPoints)
      b.vel_points.push_back(VelPoint{static_cast<std::uint8_t>(n), val});
  } else if (key == "amp_keytrack") {
    b.amp_keytrack = clampF(parseFloat(v), -96.0f, 96.0f);
  } else if (key == "amp_keycenter") {
    b.amp_keycenter = parseNote(v);
  } else if (key == "amp_random") {
    b.amp_random = parseFloat(v);
  } else {
    return false;
  }
  return true;
}

// The amplitude envelope: its stages, their velocity and controller amounts, their randomness.
bool applyAmpEnvelope(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "ampeg_attack") {
    b.ampeg_attack = parseFloat(v);
  } else if (onlyDigitsAfter(key, "ampeg_attackcc")) {
    // The plain attack controller, before the stage routes below take the same form.
    b.ampeg_attackcc_depth = parseFloat(v);
    b.ampeg_attackcc_number = clampInt(parseInt(key.substr(14)), 0, kMaxCc);
    // Overrides the line above for ten or more digits, whose value may have been read as 0 on
    // overflow.
    if (key.size() - 14 > 9) b.ampeg_attackcc_number = kMaxCc;
  } else if (key == "ampeg_release") {
    b.ampeg_release = parseFloat(v);
  } else if (key == "ampeg_decay") {
    b.ampeg_decay = parseFloat(v);
  } else if (key == "ampeg_sustain") {
    b.ampeg_sustain = parseFloat(v);
  } else if (key == "ampeg_hold") {
    b.ampeg_hold = parseFloat(v);
  } else if (key == "ampeg_delay") {
    b.ampeg_delay = parseFloat(v);
  } else if (key == "ampeg_vel2attack") {
    b.ampeg_vel2attack = parseFloat(v);
  } else if (key == "ampeg_vel2decay") {
    b.ampeg_vel2decay = parseFloat(v);
  } else if (key == "ampeg_vel2release") {
    b.ampeg_vel2release = parseFloat(v);
  } else if (key == "ampeg_vel2sustain") {
    b.ampeg_vel2sustain = parseFloat(v);
  } else if (key == "ampeg_vel2hold") {
    b.ampeg_vel2hold = parseFloat(v);
  } else if (key == "ampeg_vel2delay") {
    b.ampeg_vel2delay = parseFloat(v);
  } else if (key == "ampeg_attack_random") {
    b.ampeg_attack_random = parseFloat(v);
  } else if (key == "ampeg_release_random") {
    b.ampeg_release_random = parseFloat(v);
  } else if (key == "ampeg_decay_random") {
    b.ampeg_decay_random = parseFloat(v);
  } else if (key == "ampeg_dynamic") {
    b.ampeg_dynamic = parseInt(v);
  } else {
    // Tried last, after the exact names. A key it does not know is left unclaimed and goes on to
    // the later stages.
    return applyEgCc(b, key, v);
  }
  return true;
}

// The region's filter: type, cutoff, resonance, drive, slope and tracking.
bool applyFilter(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "fil_type" || key == "fil1_type") {
    const std::string t = vxascii::lowered(v);
    // Tested before the plain "lpf" search, which the four-pole name would match as well.
    if (t.find("lpf_4p") != std::string::npos || t == "moog") {
      b.fil_four_pole = 1;
      b.fil_type = 1;
    } else {
      b.fil_four_pole = 0;
      // The words are searched for anywhere in the value, so "hpf_2p" gives 2. An unknown type
      // gives 0, which is a set value: only a negative type is filled from the parent in
      // mergeFrom.
      b.fil_type = t.find("lpf") != std::string::npos   ? 1
                   : t.find("hpf") != std::string::npos ? 2
                   : t.find("bpf") != std::string::npos ? 3
                                                        : 0;
    }
  } else if (key == "cutoff" || key == "fil1_cutoff") {
    // Unreadable text parses as 0 and so ends at the lower limit, 20 Hz.
    b.cutoff = clampF(parseFloat(v), 20.0f, 20000.0f);
  } else if (key == "resonance" || key == "fil1_resonance") {
    // The peak's height at the cutoff, in dB.
    b.resonance = clampF(parseFloat(v), 0.0f, kMaxResonanceDb);
  } else if (key == "fil_drive" || key == "fil1_drive") {
    b.fil_drive = clampF(parseFloat(v), 0.0f, 36.0f);
  } else if (key == "fil_slope" || key == "fil1_slope") {
    const int s = parseInt(v);
    // Traced for common values: 4 and 24 give true, 2 and 12 give false. Everything from 12 to 17
    // is false.
    b.fil_slope24 = (s >= 3 && s <= 11) || s >= 18;
  } else if (key == "fil_slope24") {
    b.fil_slope24 = truthy(v) || v == "24";
  } else if (key == "fil_keytrack") {
    b.fil_keytrack = parseFloat(v);
  } else if (key == "fil_veltrack") {
    b.fil_veltrack = parseFloat(v);
  } else if (key == "fil_random") {
    b.fil_random = parseFloat(v);
  } else if (key == "fil_keycenter") {
    b.fil_keycenter = parseNote(v);
  } else {
    return false;
  }
  return true;
}

// Where in the sample the region plays: start, end, loop, direction and delay.
bool applyPlayback(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "offset") {
    // Written offsets are never negative, which leaves negative values free to mean unset when
    // bags are merged.
    b.offset = std::max(0, parseInt(v));
  } else if (key == "offset_random") {
    b.offset_random = parseInt(v);
  } else if (key == "end") {
    const int e = parseInt(v);
    // A negative end switches the region off. Zero stores -1, the unset marker, and other values
    // turn from inclusive to exclusive: "end=999" stores 1000.
    if (e < 0) b.disabled = true;
    else b.end = e == 0 ? -1 : exclusiveEnd(e);
  } else if (key == "loop_start" || key == "loopstart") {
    // The unscored spellings are the same opcodes as libraries write them.
    b.loop_start = std::max(0, parseInt(v));
  } else if (key == "loop_end" || key == "loopend") {
    // Stored exclusive like the end, so 999 becomes 1000; the lower bound of 1 keeps a written
    // loop end from looking unset.
    b.loop_end = std::max(1, exclusiveEnd(parseInt(v)));
  } else if (key == "loop_mode" || key == "loopmode") {
    const std::string m = vxascii::lowered(v);
    // One-shot is a field of its own beside the loop mode. The other modes leave it as it is.
    if (m == "one_shot") {
      b.loop_mode = 0;
      b.one_shot = 1;
    } else if (m == "no_loop") {
      b.loop_mode = 0;
    } else if (m == "loop_continuous") {
      b.loop_mode = 1;
    } else if (m == "loop_sustain") {
      b.loop_mode = kLoopSustain;
    } else if (m == "loop_pingpong" || m == "loop_pp") {
      b.loop_mode = 2;
    } else {
      // An unknown word puts the mode back to unset, so the parent's mode can still fill it.
      b.loop_mode = -1;
    }
  } else if (key == "loop_crossfade") {
    b.loop_crossfade = std::max(0.0f, parseFloat(v));
  } else if (key == "reverse") {
    b.reverse = truthy(v);
  } else if (key == "delay") {
    b.delay = parseFloat(v);
  } else if (key == "delay_random") {
    b.delay_random = parseFloat(v);
  } else if (key == "rt_decay") {
    b.rt_decay = parseFloat(v);
  } else {
    return false;
  }
  return true;
}

// How voices of the region end and share: exclusive groups, off modes, polyphony, pedals.
bool applyVoiceRules(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "group" || key == "key_group") {
    b.group = std::max(0, parseInt(v));
  } else if (key == "off_by") {
    b.off_by = std::max(0, parseInt(v));
  } else if (key == "off_time") {
    b.off_time = parseFloat(v);
  } else if (key == "off_mode") {
    const std::string m = vxascii::lowered(v);
    // An unknown word gives -1, the unset marker, so the parent's mode applies; "normal" is 0 and
    // holds.
    b.off_mode = m == "fast" ? 1 : m == "normal" ? 0 : m == "time" ? 2 : -1;
  } else if (key == "polyphony") {
    const int p = parseInt(v);
    // Values below 1 are stored as 0, which mergeFrom reads as unset.
    b.polyphony = p < 1 ? 0 : p;
  } else if (key == "note_polyphony") {
    b.note_polyphony = parseInt(v);
  } else if (key == "group_polyphony") {
    b.group_polyphony = parseInt(v);
  } else if (key == "sustain_cc") {
    b.sustain_cc = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "sostenuto_cc") {
    b.sostenuto_cc = clampInt(parseInt(v), 0, kMaxCc);
  } else {
    return false;
  }
  return true;
}

// Crossfades by key, by velocity and by controller.
bool applyCrossfades(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key == "xfin_lokey") {
    b.xfin_lokey = parseNote(v);
  } else if (key == "xfin_hikey") {
    b.xfin_hikey = parseNote(v);
  } else if (key == "xfout_lokey") {
    b.xfout_lokey = parseNote(v);
  } else if (key == "xfout_hikey") {
    b.xfout_hikey = parseNote(v);
  } else if (key == "xfin_lovel") {
    // Clamping at 0 keeps a written velocity apart from the negative values that mean unset.
    b.xfin_lovel = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "xfin_hivel") {
    b.xfin_hivel = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "xfout_lovel") {
    b.xfout_lovel = clampInt(parseInt(v), 0, kMaxCc);
  } else if (key == "xfout_hivel") {
    b.xfout_hivel = clampInt(parseInt(v), 0, kMaxCc);
  } else if ((key.size() > 9 && key.starts_with("xfin_") && isDigit(key[9])) ||
             (key.size() > 10 && key.starts_with("xfout_") && isDigit(key[10]))) {
    // xfin_loccN, xfin_hiccN, xfout_loccN, xfout_hiccN
    const bool in = key.starts_with("xfin_");
    // "xfin_locc" is 9 characters and "xfout_locc" 10, so the number starts there; the letter
    // telling "hi" from "lo" stands at 5 or 6.
    const int c = parseInt(key.substr(in ? 9 : 10));
    if (c < 0 || c > kMaxCc) return true;
    XfCc* x = xfCc(b, c);
    // The list is full and this controller is not in it: the key is claimed and its value dropped.
    if (!x) return true;
    const bool high = key[in ? 5 : 6] == 'h';
    const int val = clampInt(parseInt(v), 0, kMaxCc);
    (in ? (high ? x->inHi : x->inLo) : (high ? x->outHi : x->outLo)) = val;
  } else {
    return false;
  }
  return true;
}

// Controllers: their values at load, their routes, the routes' curves.
bool applyControllers(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc& initialCc) {
  // The target numbers must agree with those in kRoutes, and with the 4 used for "amplitude_oncc"
  // below, or a curve would land in a different slot from the depth it shapes.
  static constexpr std::pair<std::string_view, int> kCurves[] = {
      {"amplitude_curvecc", 4}, {"gain_curvecc", 0}, {"volume_curvecc", 0}, {"pan_curvecc", 3},
      {"cutoff_curvecc", 2},    {"pitch_curvecc", 1}, {"tune_curvecc", 1}};
  // Spellings with the same target share one slot for a controller, so "volume_oncc7" after
  // "gain_oncc7" replaces the depth and does not add a second route.
  static constexpr std::pair<std::string_view, int> kRoutes[] = {
      {"gain_cc", 0},    {"volume_cc", 0},    {"pitch_cc", 1},     {"tune_cc", 1},   {"cutoff_cc", 2},
      {"pan_cc", 3},     {"gain_oncc", 0},    {"volume_oncc", 0},  {"pitch_oncc", 1}, {"tune_oncc", 1},
      {"cutoff_oncc", 2}, {"pan_oncc", 3},    {"width_oncc", 5},   {"offset_oncc", 6}};
  if (numbered(key, "set_cc")) {
    const int n = parseInt(key.substr(6));
    // A controller number out of range drops the opcode, while a value out of range is clamped:
    // "set_cc7=200" stores 127. Entries go to the caller's list, not the bag, and repeats are
    // appended in text order.
    if (n >= 0 && n <= kMaxCc) initialCc.emplace_back(n, clampF(parseFloat(v), 0.0f, static_cast<float>(kMaxCc)));
    return true;
  }
  if (numbered(key, "amplitude_oncc")) {
    if (CcMod* m = ccModSlot(b, parseInt(key.substr(14)), 4)) m->depth = parseFloat(v);
    return true;
  }
  if (key == "curve_index") {
    b.curve_index = parseInt(v);
    return true;
  }
  for (const auto& [prefix, target] : kCurves)
    if (numbered(key, prefix)) {
      // Only the curve is written, so a depth stored earlier in the slot survives.
      if (CcMod* m = ccModSlot(b, parseInt(key.substr(prefix.size())), target)) m->curve = parseInt(v);
      return true;
    }
  for (const auto& [prefix, target] : kRoutes)
    if (numbered(key, prefix)) {
      const int c = parseInt(key.substr(prefix.size()));
      if (c >= 0 && c <= kMaxCc)
        if (CcMod* m = ccModSlot(b, c, target)) m->depth = parseFloat(v);
      return true;
    }
  return false;
}

// The filter and pitch envelopes and the LFOs.
bool applyModulators(OpcodeBag& b, std::string_view key, std::string_view v, InitialCc&) {
  if (key.starts_with("fileg_") || key.starts_with("pitcheg_")) {
    const bool fil = key.starts_with("fileg_");
    // The cuts of 6 and 8 are the lengths of the two prefixes. Names egField does not know change
    // nothing, yet the key is still claimed.
    if (float* f = egField(fil ? b.fileg : b.pitcheg, key.substr(fil ? 6 : 8))) *f = parseFloat(v);
    return true;
  }
  return applyLfo(b, key, v);
}

} // namespace

// Applies one key and value to the bag, and "set_cc" values to initialCc. Keys are matched with
// letter case as written, and a key no stage claims is dropped without a word.
void applyOpcode(OpcodeBag& b, std::string_view key, std::string_view value, InitialCc& initialCc) {
  // Known keys that change nothing: "polyphony_group", "group_label", "sw_label",
  // "output", "effect1", "effect2" (no stage takes them).
  using Stage = bool (*)(OpcodeBag&, std::string_view, std::string_view, InitialCc&);
  // The first stage to answer true ends the search, so one that claims whole prefixes must stand
  // behind those that know exact names with the same beginning.
  static constexpr Stage kStages[] = {applyMapping,    applyPitch,      applyLevel,
                                      applyAmpEnvelope, applyFilter,    applyPlayback,
                                      applyVoiceRules, applyCrossfades, applyControllers,
                                      applyModulators};
  key = trim(key);
  const std::string_view v = trim(value);
  for (const Stage stage : kStages)
    if (stage(b, key, v, initialCc)) return;
}

// Fills this bag from its parent and leaves the parent as it is. Merge the nearest level first:
// once a value is filled, a farther level cannot replace it. With lokey 36 in the group and 24 in
// the master, a silent region gets 36 only if the group is merged before the master.
void OpcodeBag::mergeFrom(const OpcodeBag& p) {
  auto text = [](std::string& c, const std::string& pv) {
    if (c.empty()) c = pv;
  };
  text(sample, p.sample);
  text(default_path, p.default_path);
  // For fields where every value may be meant, a separate flag says whether one was written. The
  // flag is raised with the copy, so the next level up finds the field taken.
  auto flagged = [](auto& c, bool& cSet, const auto& pv, bool pSet) {
    if (!cSet && pSet) {
      c = pv;
      cSet = true;
    }
  };
  flagged(lokey, lokey_set, p.lokey, p.lokey_set);
  flagged(hikey, hikey_set, p.hikey, p.hikey_set);
  flagged(lovel, lovel_set, p.lovel, p.lovel_set);
  flagged(hivel, hivel_set, p.hivel, p.hivel_set);
  // Must run before the next line, which raises keycenter_set and would hide that the root came
  // from the parent.
  if (!keycenter_set && p.keycenter_set) keycenter_from_sample = p.keycenter_from_sample;
  flagged(pitch_keycenter, keycenter_set, p.pitch_keycenter, p.keycenter_set);
  flagged(volume, volume_set, p.volume, p.volume_set);
  // Unset is told by a marker value: the parent fills a child still at it.
  auto marker = [](auto& c, const auto& pv, auto unset) {
    // The value alone decides, with no record of whether an opcode was written: a region at pan 0
    // under a group at pan 30 gets 30. The marker passed in must be the value the field holds when
    // untouched.
    if (c == unset && pv != unset) c = pv;
  };
  auto below0 = [](auto& c, const auto& pv) {
    // Here zero counts as written: an ampeg_attack of 0 in the region holds against 0.5 in its
    // group.
    if (c < 0 && pv >= 0) c = pv;
  };
  if (key < 0 && p.key >= 0) key = p.key;
  marker(lorand, p.lorand, 0.0f);
  marker(hirand, p.hirand, 1.0f);
  marker(loprog, p.loprog, 0);
  marker(hiprog, p.hiprog, 127);
  marker(transpose, p.transpose, 0);
  marker(tune, p.tune, 0);
  marker(pan, p.pan, 0.0f);
  marker(global_volume, p.global_volume, 0.0f);
  marker(rt_decay, p.rt_decay, 0.0f);
  marker(amp_keytrack, p.amp_keytrack, 0.0f);
  marker(ampeg_dynamic, p.ampeg_dynamic, 0);
  marker(group, p.group, 0);
  marker(off_by, p.off_by, 0);
  marker(trigger, p.trigger, 0);
  marker(polyphony, p.polyphony, 0);
  marker(off_time, p.off_time, 0.0f);
  marker(group_polyphony, p.group_polyphony, 0);
  marker(offset_random, p.offset_random, 0);
  // Pairs a pointer to the child's field with the parent's value. The first entry spells out
  // std::pair so that the list's type can be deduced; the others convert to it.
  for (auto [c, pv] : {std::pair{&ampeg_vel2attack, p.ampeg_vel2attack}, {&ampeg_vel2decay, p.ampeg_vel2decay},
                       {&ampeg_vel2release, p.ampeg_vel2release}, {&ampeg_vel2sustain, p.ampeg_vel2sustain},
                       {&ampeg_vel2hold, p.ampeg_vel2hold}, {&ampeg_vel2delay, p.ampeg_vel2delay},
                       {&ampeg_attackcc_depth, p.ampeg_attackcc_depth},
                       {&gain_cc_depth, p.gain_cc_depth}, {&fil_drive, p.fil_drive}, {&fileg.depth, p.fileg.depth},
                       {&pitcheg.depth, p.pitcheg.depth}, {&amp_random, p.amp_random}, {&pitch_random, p.pitch_random},
                       {&ampeg_attack_random, p.ampeg_attack_random}, {&ampeg_release_random, p.ampeg_release_random},
                       {&ampeg_decay_random, p.ampeg_decay_random}, {&delay_random, p.delay_random},
                       {&delay, p.delay}, {&pan_random, p.pan_random}, {&fil_keytrack, p.fil_keytrack},
                       {&fil_veltrack, p.fil_veltrack}, {&fil_random, p.fil_random}})
    marker(*c, pv, 0.0f);
  // Each LFO is merged field by field, so a region that gives only a frequency still takes depth
  // and fade from its group.
  for (std::size_t i = 0; i < lfos.size(); ++i) {
    LfoRecord& c = lfos[i];
    const LfoRecord& q = p.lfos[i];
    for (auto [f, pv] : {std::pair{&c.freq, q.freq}, {&c.delay, q.delay}, {&c.fade, q.fade}, {&c.pitch, q.pitch},
                         {&c.cutoff, q.cutoff}, {&c.amplitude, q.amplitude}, {&c.pan, q.pan}})
      marker(*f, pv, 0.0f);
    marker(c.wave, q.wave, 0);
  }
  marker(ampeg_attackcc_number, p.ampeg_attackcc_number, 1);
  marker(gain_cc_number, p.gain_cc_number, 1);
  marker(seq_length, p.seq_length, 1);
  marker(seq_position, p.seq_position, 1);
  marker(pitch_keytrack, p.pitch_keytrack, 100.0f);
  marker(width, p.width, 100.0f);
  marker(amp_keycenter, p.amp_keycenter, 60);
  marker(fil_keycenter, p.fil_keycenter, 60);
  marker(bend_up, p.bend_up, 200);
  marker(bend_down, p.bend_down, 200);
  for (auto [c, pv] : {std::pair{&curve_index, p.curve_index}, {&off_mode, p.off_mode}, {&sustain_cc, p.sustain_cc},
                       {&sostenuto_cc, p.sostenuto_cc}, {&sw_lokey, p.sw_lokey}, {&sw_hikey, p.sw_hikey},
                       {&sw_last, p.sw_last}, {&sw_default, p.sw_default}})
    marker(*c, pv, -1);
  for (auto [c, pv] : {std::pair{&ampeg_attack, p.ampeg_attack}, {&ampeg_decay, p.ampeg_decay},
                       {&ampeg_sustain, p.ampeg_sustain}, {&ampeg_release, p.ampeg_release},
                       {&ampeg_hold, p.ampeg_hold}, {&ampeg_delay, p.ampeg_delay}, {&resonance, p.resonance},
                       {&loop_crossfade, p.loop_crossfade}, {&fileg.delay, p.fileg.delay},
                       {&fileg.attack, p.fileg.attack}, {&fileg.hold, p.fileg.hold}, {&fileg.decay, p.fileg.decay},
                       {&fileg.sustain, p.fileg.sustain}, {&fileg.release, p.fileg.release},
                       {&pitcheg.delay, p.pitcheg.delay}, {&pitcheg.attack, p.pitcheg.attack},
                       {&pitcheg.hold, p.pitcheg.hold}, {&pitcheg.decay, p.pitcheg.decay},
                       {&pitcheg.sustain, p.pitcheg.sustain}, {&pitcheg.release, p.pitcheg.release}})
    below0(*c, pv);
  for (auto [c, pv] : {std::pair{&fil_type, p.fil_type}, {&fil_four_pole, p.fil_four_pole}, {&offset, p.offset},
                       {&end, p.end}, {&loop_start, p.loop_start}, {&loop_end, p.loop_end}, {&loop_mode, p.loop_mode},
                       {&one_shot, p.one_shot}, {&count, p.count}, {&note_polyphony, p.note_polyphony}, {&sw_previous, p.sw_previous},
                       {&xfin_lokey, p.xfin_lokey}, {&xfin_hikey, p.xfin_hikey}, {&xfout_lokey, p.xfout_lokey},
                       {&xfout_hikey, p.xfout_hikey}, {&xfin_lovel, p.xfin_lovel}, {&xfin_hivel, p.xfin_hivel},
                       {&xfout_lovel, p.xfout_lovel}, {&xfout_hivel, p.xfout_hivel}})
    below0(*c, pv);
  // A written cutoff is at least 20, so testing the parent for a positive value is enough.
  if (cutoff < 0 && p.cutoff > 0) cutoff = p.cutoff;
  // Velocity tracking may be anything from -100 to 100, so neither 0 nor -1 can mark it unset; a
  // value of -999 or less does.
  if (amp_veltrack <= -999.0f && p.amp_veltrack > -999.0f) amp_veltrack = p.amp_veltrack;
  // These flags only go from false to true: one raised in the parent reaches a child where it is
  // false.
  for (auto [c, pv] : {std::pair{&fil_slope24, p.fil_slope24}, {&random, p.random}, {&reverse, p.reverse},
                       {&bend_set, p.bend_set}})
    if (!*c && pv) *c = true;
  // A band is taken over as a unit and its gain decides. Frequency and width come along with the
  // gain, so a child with its own gain never gets another level's frequency mixed in.
  for (std::size_t band = 0; band < 3; ++band)
    if (eq_gain[band] == 0.0f && p.eq_gain[band] != 0.0f) {
      eq_freq[band] = p.eq_freq[band];
      eq_gain[band] = p.eq_gain[band];
      eq_bw[band] = p.eq_bw[band];
    }
  // Master and group volumes add up across levels: -3 dB here and -2 dB in the parent make -5.
  // Each parent must therefore be merged exactly once, as a second merge would count its volume
  // again.
  master_volume += p.master_volume;
  group_volume += p.group_volume;
  // Percentages multiply across levels, 50 under 80 giving 40. A child without an amplitude takes
  // the parent's as it is, and like the volumes this must happen once for each parent.
  if (p.amplitude >= 0.0f) amplitude = amplitude < 0.0f ? p.amplitude : amplitude * p.amplitude / 100.0f;
  // All or nothing: points from two levels in one list would mix two velocity curves.
  if (vel_points.empty()) vel_points = p.vel_points;
  // A child's entry for a controller stands whole, both edges included; only controllers it does
  // not mention come from the parent, as far as the list has room.
  for (const CcRange& r : p.cc_ranges) {
    const bool have = std::any_of(cc_ranges.begin(), cc_ranges.end(), [&](const CcRange& x) { return x.controller == r.controller; });
    if (!have && static_cast<int>(cc_ranges.size()) < kMaxCcRanges) cc_ranges.push_back(r);
  }
  // Controller and target together identify a route, so a child's cutoff route on controller 1
  // does not keep out the parent's pitch route on the same controller.
  for (const CcMod& m : p.cc_mods) {
    const bool have = std::any_of(cc_mods.begin(), cc_mods.end(), [&](const CcMod& x) {
      return x.controller == m.controller && x.target == m.target;
    });
    if (!have && static_cast<int>(cc_mods.size()) < kMaxCcMods) cc_mods.push_back(m);
  }
  for (const XfCc& x : p.xf_ccs) {
    const bool have = std::any_of(xf_ccs.begin(), xf_ccs.end(), [&](const XfCc& y) { return y.controller == x.controller; });
    if (!have && static_cast<int>(xf_ccs.size()) < kMaxXfCcs) xf_ccs.push_back(x);
  }
  // Matched by stage and controller, as applyEgCc stores them, so the one-entry rule still holds
  // after a merge.
  for (const EgCc& e : p.eg_ccs) {
    const bool have = std::any_of(eg_ccs.begin(), eg_ccs.end(), [&](const EgCc& y) {
      return y.stage == e.stage && y.controller == e.controller;
    });
    if (!have && static_cast<int>(eg_ccs.size()) < kMaxEgCcs) eg_ccs.push_back(e);
  }
}

// Starts as a straight ramp from 0 to 1, with value 64 at about 0.504. No point counts as set, so
// a curve given only an index keeps this ramp.
CurveAccum::CurveAccum() {
  for (int i = 0; i < 128; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(i) / 127.0f;
}

void CurveAccum::apply(std::string_view key, std::string_view value) {
  key = trim(key);
  if (key == "curve_index") {
    // The index is held to 0 to 255, and an unreadable one becomes 0.
    index = std::clamp(parseInt(value), 0, 255);
    started = true;
  } else if (key.size() > 1 && key[0] == 'v' && isDigit(key[1])) {
    const int n = parseInt(key.substr(1));
    // A point outside the table is ignored and does not mark the curve as started.
    if (n < 0 || n > 127) return;
    values[static_cast<std::size_t>(n)] = parseFloat(value);
    set[static_cast<std::size_t>(n)] = true;
    started = true;
  }
}

// Rewrites the values between and around the written points; call it after the last point has been
// applied. The set marks stay as they were, so a second call gives the same result.
void CurveAccum::interpolate() {
  int first = -1, last = -1;
  for (int i = 0; i < 128; ++i)
    if (set[static_cast<std::size_t>(i)]) {
      if (first < 0) first = i;
      last = i;
    }
  // Without a single point the ramp from the constructor is left in place.
  if (first < 0) return;
  // Outside the written points the curve is held flat, replacing the ramp there. With 0.2 at 20
  // and 0.8 at 100, values 0 to 19 become 0.2 and 101 to 127 become 0.8.
  for (int i = 0; i < first; ++i) values[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(first)];
  for (int i = last + 1; i < 128; ++i) values[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(last)];
  int a = first;
  // Walks from one written point to the next, with a as the last one passed. As b starts above a,
  // the division below cannot be by zero. Between 0.2 at 20 and 0.8 at 100, value 60 is 0.2 +
  // 40/80 * 0.6 = 0.5.
  for (int b = first + 1; b <= last; ++b) {
    if (!set[static_cast<std::size_t>(b)]) continue;
    const float va = values[static_cast<std::size_t>(a)], vb = values[static_cast<std::size_t>(b)];
    for (int n = a + 1; n < b; ++n)
      values[static_cast<std::size_t>(n)] = va + static_cast<float>(n - a) / static_cast<float>(b - a) * (vb - va);
    a = b;
  }
}

} // namespace vxsfz
