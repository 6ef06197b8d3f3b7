/*
 * Scans preset text for tags and turns each sample element into a flat record with its group's
 * settings already merged in. Loading reads the whole file, strips the comments and walks the tags
 * from left to right, keeping the current group as the starting point for the samples that follow.
 * The same attribute parser serves groups and samples: a group is parsed over the plain defaults,
 * a sample over its group. Values that are missing or cannot be read mostly leave the inherited
 * setting in place, so a damaged attribute does not reject the preset.
 */
#include "io/dspreset/DsPreset.h"
#include "framework/platform/AsciiText.h"
#include "framework/platform/VXPlatform.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

namespace dsp_reset {

namespace {

// Stands in for the level of a gain of zero or less, whose logarithm would not be finite.
constexpr float kSilentDb = -120.0f;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decimal with optional sign, text after the digits ignored; false without digits or beyond 32 bits.
bool readInt(std::string_view s, int& out) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  std::size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (s[i] - '0');
    // Checked at every digit so that a long run of them cannot overflow the 64-bit sum. One above
    // INT_MAX passes here because it is the magnitude of INT_MIN; the sign decides below.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (!digits) return false;
  v = negative ? -v : v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Parses with std::from_chars, which ignores the locale, so the point is the decimal separator on
// every system. It does not take a leading plus, hence the skip. Text after the number is ignored
// ("12.5ms" gives 12.5), and on failure the output keeps its value, which callers use to keep
// inherited settings.
bool readFloat(std::string_view s, float& out) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  float v = 0.0f;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

} // namespace

void stripComments_(std::string& text) {
  for (std::size_t at; (at = text.find("<!--")) != std::string::npos;) {
    // An unclosed comment removes the rest of the text. Otherwise the erase takes the three
    // characters of the closing mark too, and the search starts again on the shortened text.
    const std::size_t end = text.find("-->", at + 4);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 3 - at);
  }
}

std::string getAttr_(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // The name must start the text or follow white space, so "pan" is not found inside "span".
    if (at > 0 && !isSpace(tag[at - 1])) continue;
    std::size_t p = at + name.size();
    while (p < tag.size() && isSpace(tag[p])) ++p;
    // Without an equals sign next, this was a longer name such as "pan2" or a word inside a value,
    // and the search moves on.
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && isSpace(tag[p])) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return {};
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    const auto close = tag.find(tag[p], p + 1);
    if (close == std::string_view::npos) return {};
    return std::string(tag.substr(p + 1, close - p - 1));
  }
  return {};
}

// Accepts a plain number or a note name with an optional accidental and an octave, in either
// letter case. Anything unreadable gives the fallback, which is the inherited key in
// parseSampleAttrs_.
int parseNote_(std::string_view text, int fallback) {
  if (text.empty()) return fallback;
  if ((text[0] >= '0' && text[0] <= '9') || text[0] == '-') {
    int v = 0;
    return readInt(text, v) ? v : fallback;
  }
  static constexpr int kBases[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
  const char c = text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
  if (c < 'A' || c > 'G') return fallback;
  int base = kBases[c - 'A'];
  std::size_t i = 1;
  if (i < text.size() && text[i] == '#') ++base, ++i;
  else if (i < text.size() && (text[i] == 'b' || text[i] == 'B')) --base, ++i;
  int octave = 0;
  if (!readInt(text.substr(i), octave) || octave < -20 || octave > 20) return fallback;
  // Octave -1 starts at 0, so "C4" is 0 + 5 * 12 = 60 and "bb3" is 11 - 1 + 4 * 12 = 58. The
  // result is not limited to 0..127.
  return base + (octave + 1) * 12;
}

Sample parseSampleAttrs_(std::string_view tag, const Sample& in, const std::string& base) {
  Sample s = in;
  auto attr = [&](const char* a, const char* b = nullptr) {
    std::string v = getAttr_(tag, a);
    // The second spelling is consulted only when the first is missing or empty.
    if (v.empty() && b) v = getAttr_(tag, b);
    return v;
  };
  if (std::string p = attr("path", "sample"); !p.empty()) {
    p = slashes(p);
    // A drive letter marks a full path. Other paths are appended to the base with no separator
    // added, so the base must end in one.
    s.path = p.size() > 1 && p[1] == ':' ? p : base + p;
  }
  s.rootKey = parseNote_(attr("rootNote", "rootKey"), s.rootKey);
  s.loKey = parseNote_(attr("loNote", "lokey"), s.loKey);
  s.hiKey = parseNote_(attr("hiNote", "hikey"), s.hiKey);
  readInt(attr("loVel", "lovel"), s.loVel);
  readInt(attr("hiVel", "hivel"), s.hiVel);
  readInt(attr("loopStart"), s.loopStart);
  readInt(attr("loopEnd"), s.loopEnd);
  readInt(attr("start"), s.start);
  readInt(attr("end"), s.end);
  if (std::string v = attr("volume"); !v.empty()) {
    float db = 0.0f;
    // "-6dB" is taken as decibels, while a bare number is a linear gain: 0.5 becomes about -6.02
    // dB. The suffix must be written exactly so.
    if (v.size() >= 3 && v.ends_with("dB")) {
      if (!readFloat(std::string_view(v).substr(0, v.size() - 2), db)) db = 0.0f;
    } else {
      float g = 1.0f;
      if (!readFloat(v, g)) g = 1.0f;
      db = g <= 0.0f ? kSilentDb : 20.0f * std::log10(g);
    }
    // Volume adds to the inherited level, unlike pan, which replaces it: a group at -6 dB with a
    // sample at -3 dB gives -9 dB.
    s.volumeDb = in.volumeDb + db;
  }
  if (std::string v = attr("pan"); !v.empty()) {
    float p = 0.0f;
    if (readFloat(v, p)) s.pan = p / 100.0f;
  }
  // Tuning is in semitones and takes precedence over the cents attribute. A value of 0.5 adds 50
  // cents to the group's tuning.
  if (std::string v = getAttr_(tag, "tuning"); !v.empty()) {
    float t = 0.0f;
    if (!readFloat(v, t)) t = 0.0f;
    s.tuneCents = t * 100.0f + in.tuneCents;
  } else if (std::string c = getAttr_(tag, "tuneCents"); !c.empty()) {
    float t = 0.0f;
    if (!readFloat(c, t)) t = 0.0f;
    s.tuneCents = t + in.tuneCents;
  }
  if (std::string v = attr("loopEnabled"); !v.empty()) {
    const std::string l = vxascii::lowered(v);
    s.loopOn = l == "1" || l == "true" || l == "on";
  }
  readFloat(attr("attack"), s.attack);
  readFloat(attr("decay"), s.decay);
  readFloat(attr("sustain"), s.sustain);
  readFloat(attr("release"), s.release);
  if (std::string v = attr("trigger"); !v.empty()) {
    const std::string t = vxascii::lowered(v);
    // Any other word, "attack" included, selects 0.
    s.trigger = t == "release" ? 1 : t == "first" ? 2 : t == "legato" ? 3 : 0;
  }
  readFloat(attr("ampVelTrack"), s.ampVelTrack);
  readFloat(attr("pitchKeyTrack"), s.pitchKeyTrack);
  readInt(attr("loopCrossfade"), s.loopCrossfade);
  if (std::string v = attr("seqMode"); !v.empty()) {
    const std::string m = vxascii::lowered(v);
    s.seqMode = m == "round_robin" ? 1 : m == "random" || m == "true_random" ? 2 : 0;
  }
  readInt(attr("seqLength"), s.seqLength);
  readInt(attr("seqPosition"), s.seqPosition);
  if (std::string v = attr("tags"); !v.empty()) s.tags = v;
  if (std::string v = attr("silencedByTags"); !v.empty()) s.silencedByTags = v;
  if (std::string v = attr("silencingMode"); !v.empty()) s.silencedFast = vxascii::lowered(v) != "normal";
  return s;
}

bool parse(std::string text, const std::string& base, Patch& patch) {
  patch = Patch{};
  patch.baseFolder = base;
  stripComments_(text);
  const Sample defaults;
  Sample group = defaults;
  bool enabled = true;
  int groups = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string::npos) break;
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string::npos) break;
    std::string_view tag = std::string_view(text).substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    while (!tag.empty() && isSpace(tag.front())) tag.remove_prefix(1);
    // The name also ends at a slash, so a self-closing tag without attributes is still recognised.
    std::size_t n = 0;
    while (n < tag.size() && !isSpace(tag[n]) && tag[n] != '/' && tag[n] != '>') ++n;
    const std::string name = vxascii::lowered(tag.substr(0, n));
    const std::string_view attrs = tag.substr(n);
    if (closing) {
      if (name == "group") {
        // A sample standing after the closing tag gets plain defaults and a group index of -1
        // again.
        group = defaults;
        enabled = true;
      }
      continue;
    }
    if (name == "group") {
      group = parseSampleAttrs_(attrs, defaults, base);
      // Disabled groups are counted as well, so the index stays the group's position in the file
      // even when its samples are skipped.
      group.groupIndex = groups++;
      enabled = vxascii::lowered(getAttr_(attrs, "enabled")) != "false";
    } else if (name == "sample" && enabled) {
      Sample s = parseSampleAttrs_(attrs, group, base);
      // A sample without its own path may still have one from its group; with neither there is
      // nothing to play and it is dropped.
      if (!s.path.empty()) patch.samples.push_back(std::move(s));
    }
  }
  return !patch.samples.empty();
}

// A preset is text naming its samples; larger files are not read whole.
constexpr std::size_t kMaxFileBytes = 16u << 20;

bool load(const std::string& path, Patch& patch, std::string* why) {
  patch = Patch{};
  std::string text;
  if (const iplug::ReadStatus status = iplug::ReadWholeFile(path, kMaxFileBytes, text); status != iplug::ReadStatus::kOk) {
    if (why) *why = iplug::ReadStatusReason(status);
    return false;
  }
  // Set ahead of the call because having no sample is the only way parse fails. The return value,
  // not this text, tells success.
  if (why) *why = "the preset names no sample";
  return parse(std::move(text), vxfile::folderOfFile(path), patch);
}

} // namespace dsp_reset
