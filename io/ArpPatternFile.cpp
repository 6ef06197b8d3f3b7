/*
 * Turns one arp pattern into text and back, and saves or loads that text as a file. The text is a
 * magic word, a len= line and one line of numbers per step. Saving goes from the parameters
 * through patternText and formatLine to an atomic write; loading runs parsePatternText and
 * parseLine into a local PatternText and applies it only when the whole parse succeeded.
 */
#include "io/ArpPatternFile.h"

#include "framework/plugin/ReadFile.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "engine/core/TestParams.h"
#include "framework/plugin/SaveFile.h"

namespace vxarpfile {

namespace {
using vxnode::TestParams;

constexpr std::string_view kMagic = "VXARP1";
constexpr int kSteps = TestParams::kArpSteps;
// Lines are read in pieces of at most this many characters, the rest of a
// longer line being the next piece.
constexpr std::size_t kLinePiece = 191;
constexpr std::size_t kMagicToken = 15;
// Longer than any valid file: the header and 128 pieces of 191 characters.
constexpr std::size_t kMaxFileBytes = 1u << 20;

// Keeps six significant digits, so 0.1234567 becomes 0.123457. snprintf uses the current locale's
// decimal mark, so a comma is turned into a point.
std::string formatFloat(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", 6, static_cast<double>(v));
  std::string s = buf;
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a decimal integer at `pos`, saturating; false when no digit follows.
bool readInt(std::string_view s, std::size_t& pos, std::int32_t& out) {
  std::size_t i = pos;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const std::size_t digits = i;
  std::int64_t v = 0;
  // The cap at 2^32 keeps v * 10 well inside 64 bits for any number of digits yet lies above the
  // int32 range, so 99999999999 still ends as 2147483647 after the clamp.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t{1} << 32);
  // pos and out are untouched on failure, so an absent optional field keeps the value it had.
  if (i == digits) return false;
  v = neg ? -v : v;
  out = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  pos = i;
  return true;
}

// Reads a float token at `pos`; false when it does not parse or is not finite.
bool readFloat(std::string_view s, std::size_t& pos, float& out) {
  std::size_t i = pos;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  std::size_t end = i;
  while (end < s.size() && !isSpace(s[end]) && s[end] != '/' && s[end] != ']' && s[end] != '}') ++end;
  pos = end;
  float v = 0.0f;
  const auto res = fast_float::from_chars(s.data() + i, s.data() + end, v);
  // The whole token must be used, so 0.5x is refused, as are nan, inf and 1e50, which is too large
  // for a float.
  if (res.ec != std::errc() || res.ptr != s.data() + end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

} // namespace

// Fields are told apart by position only, so an optional one is written when it or a later one
// differs from its default (100 for gate and chance, 0 for the others). The flags are therefore
// built from the last column back. A step with only chance changed, to 50, can give "1 0 0.8 0 1 0
// 100 50", where pitch and gate just hold their columns.
std::string formatLine(const Step& s) {
  const bool delay = s.delay != 0;
  const bool octave = delay || s.octave != 0;
  const bool accent = octave || s.accent != 0;
  const bool mods = accent || std::any_of(s.mod, s.mod + 4, [](float v) { return !(v == 0.0f); });
  const bool chord = mods || s.chord != 0;
  const bool gateChance = chord || s.gate != 100 || s.chance != 100;
  const bool pitch = gateChance || s.pitch != 0;
  std::string line = std::to_string(s.on ? 1 : 0) + " " + std::to_string(s.degree) + " " + formatFloat(s.level) + " " +
                     std::to_string(s.tie ? 1 : 0) + " " + std::to_string(s.ratchet);
  if (pitch) line += " " + std::to_string(s.pitch);
  if (gateChance) line += " " + std::to_string(s.gate) + " " + std::to_string(s.chance);
  if (chord) line += " " + std::to_string(s.chord);
  if (mods)
    for (float m : s.mod) {
      line += ' ';
      line += formatFloat(m);
    }
  if (accent) line += std::string(" ") + (s.accent ? "1" : "0");
  if (octave) line += " " + std::to_string(s.octave);
  if (delay) line += " " + std::to_string(s.delay);
  return line;
}

// The five leading fields are required; when one is missing or malformed the result is false and
// st may be partly filled. Numbers out of range are no error and are corrected at the end.
bool parseLine(std::string_view in, Step& st) {
  std::string copy(in);
  std::replace(copy.begin(), copy.end(), ',', '.');
  const std::string_view s = copy;
  std::size_t pos = 0;
  if (!readInt(s, pos, st.on) || !readInt(s, pos, st.degree) || !readFloat(s, pos, st.level) ||
      !readInt(s, pos, st.tie) || !readInt(s, pos, st.ratchet))
    return false;
  // Optional fields in column order; the first absent one ends the line.
  auto optional = [&]() {
    if (!readInt(s, pos, st.pitch)) return;
    if (!readInt(s, pos, st.gate)) return;
    if (!readInt(s, pos, st.chance)) return;
    if (!readInt(s, pos, st.chord)) return;
    for (float& m : st.mod)
      if (!readFloat(s, pos, m)) {
        m = 0.0f;
        return;
      }
    if (!readInt(s, pos, st.accent)) return;
    if (!readInt(s, pos, st.octave)) return;
    readInt(s, pos, st.delay);
  };
  optional();
  st.on = st.on != 0;
  st.tie = st.tie != 0;
  st.accent = st.accent != 0;
  st.level = std::clamp(st.level, 0.0f, 1.0f);
  st.ratchet = std::clamp(st.ratchet, 1, 8);
  st.pitch = std::clamp(st.pitch, -24, 24);
  st.gate = std::clamp(st.gate, 10, 200);
  st.chance = std::clamp(st.chance, 0, 100);
  // An out-of-range chord falls back to 0, not to the nearest valid number: 25 becomes 0, not 19.
  if (st.chord < 0 || st.chord > 19) st.chord = 0;
  st.octave = std::clamp(st.octave, -4, 4);
  st.delay = std::clamp(st.delay, -50, 50);
  for (float& m : st.mod) m = std::clamp(m, 0.0f, 1.0f);
  return true;
}

// On failure out.steps may already hold some parsed steps while length and lines are untouched, so
// out is meaningful only when this returns true.
bool parsePatternText(std::string_view text, PatternText& out, std::string& why) {
  std::size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  std::size_t end = pos;
  while (end < text.size() && !isSpace(text[end]) && end - pos < kMagicToken) ++end;
  if (text.substr(pos, end - pos) != kMagic) {
    why = "the file does not begin with " + std::string(kMagic);
    return false;
  }
  pos = end;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  std::int32_t length = 0;
  if (text.substr(pos, 4) != "len=" || !readInt(text, pos += 4, length)) {
    why = "the length line is missing";
    return false;
  }
  const int L = length < 2 ? 1 : std::min(length, kSteps);
  const std::size_t eol = text.find('\n', pos);
  pos = eol == std::string_view::npos ? text.size() : eol + 1;
  int lines = 0;
  while (lines < kSteps && pos < text.size()) {
    std::size_t n = 0;
    while (n < kLinePiece && pos + n < text.size() && text[pos + n] != '\n') ++n;
    if (n < kLinePiece && pos + n < text.size()) ++n; // the line feed belongs to the piece
    const std::string_view piece = text.substr(pos, n);
    pos += n;
    Step step;
    // The first line that does not parse, a blank one included, ends the steps; the comparison
    // with L then decides. With len=4, six valid lines are all kept and lines is 6, while three
    // make the parse fail.
    if (!parseLine(piece, step)) break;
    out.steps[static_cast<std::size_t>(lines++)] = step;
  }
  if (lines < L) {
    why = "the file holds " + std::to_string(lines) + " valid steps of " + std::to_string(L);
    return false;
  }
  out.length = L;
  out.lines = lines;
  return true;
}

// Takes no lock itself, so the caller holds params.arpGate. Every entry of p.steps is written,
// also those beyond the pattern's length.
std::string patternText(TestParams& params, int arp, int pattern) {
  const PatternText p = patternSteps(params, arp, pattern);
  std::string text = std::string(kMagic) + "\nlen=" + std::to_string(p.length) + "\n";
  for (const Step& st : p.steps) text += formatLine(st) + "\n";
  return text;
}

bool SavePatternFile(const std::string& path, TestParams& params, int arp, int pattern, std::string& why) {
  if (path.empty()) {
    why = "no file name";
    return false;
  }
  std::string text;
  {
    // Held only while the parameters are turned into text; the disk write, which can be slow,
    // comes after the release.
    const vxnode::ArpGateLock hold(params.arpGate);
    text = patternText(params, arp, pattern);
  }
  return iplug::SaveFileAtomically(path, text, why);
}

bool LoadPatternFile(const std::string& path, TestParams& params, int arp, int pattern, std::string& why) {
  if (path.empty()) {
    why = "no file name";
    return false;
  }
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  const iplug::ReadFilePtr f = iplug::OpenFileForReading(path, &status);
  if (!f) {
    why = status == iplug::ReadStatus::kMissing || status == iplug::ReadStatus::kFailed ? "the file cannot be opened"
                                                                                      : iplug::ReadStatusReason(status);
    return false;
  }
  std::string text(kMaxFileBytes, '\0');
  // A file longer than kMaxFileBytes is cut there, not refused. The resize trims the buffer to the
  // bytes read, so an empty file gives empty text and fails at the magic word.
  text.resize(std::fread(text.data(), 1, text.size(), f.get()));
  PatternText parsed;
  if (!parsePatternText(text, parsed, why)) return false;
  // Reading and parsing are finished before the lock is taken, so a file that fails to parse
  // changes no parameter.
  const vxnode::ArpGateLock hold(params.arpGate);
  applyPatternSteps(params, arp, pattern, parsed);
  return true;
}

} // namespace vxarpfile
