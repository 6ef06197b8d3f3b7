/*
 * Reads Scala and AnaMark tuning text into cents and turns note tables into deviations from equal
 * temperament. readTuningFile supplies raw bytes, and both parsers work on views into the text
 * they are given, so it must stay alive and unchanged during the parse. Note tables count cents
 * from note 60: parseAnaMark fills one directly, while expandScale builds one by repeating a
 * scale's degrees at its period. deviationFromEqual then folds in the base frequency. The parsers
 * and the reader return false with a reason on failure and set their result only on success.
 */
#include "tuning/TuningFiles.h"
#include "framework/dsp/MathConstants.h"
#include "framework/platform/AsciiText.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fast_float/fast_float.h>

namespace vxtuning {

namespace {

constexpr std::size_t kScalaLineBytes = 255;
constexpr std::size_t kAnaMarkLineBytes = 511;
using vxmath::kCentsPerOctave;
// AnaMark cents count from note 0, which puts an equal-tempered note 60 at 6000.
constexpr double kAnaMarkOffsetCents = 6000.0;
constexpr double kAnaMarkBaseHz = 8.175798915643707;
constexpr double kAnaMarkBaseScale = 32.0;
constexpr double kMinBaseHz = 0.01;
constexpr double kMaxBaseHz = 20000.0;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of digits, leading zeros and all, held at `cap` once it
// gets there however many digits follow.
int digitsValue(std::string_view digits, int cap) {
  int v = 0;
  // Capping at each digit keeps the product from overflowing: with a cap of 128, "99999" goes 9,
  // 99, 128 and stays there.
  for (char c : digits) v = std::min(v * 10 + (c - '0'), cap);
  return v;
}

using vxascii::startsWithIgnoreCase;

// A byte order mark left in place would hide the '!' or '[' by which the parsers recognise a line.
std::string_view dropBom(std::string_view line) {
  if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
      static_cast<unsigned char>(line[2]) == 0xBF)
    line.remove_prefix(3);
  return line;
}

// Splits text into lines as a reader with a fixed buffer sees them: a Scala
// line keeps only its first bytes, an AnaMark line longer than the buffer
// continues as the next line.
std::vector<std::string_view> splitLines(std::string_view text, std::size_t maxBytes, bool continueLong) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (continueLong) {
      // With a limit of 511, a 1200-byte line becomes pieces of 511, 511 and 178 bytes; one of
      // exactly 511 stays whole.
      while (line.size() > maxBytes) {
        lines.push_back(dropBom(line.substr(0, maxBytes)));
        line.remove_prefix(maxBytes);
      }
      lines.push_back(dropBom(line));
    } else {
      // One entry per line of text, even when cut short, so parseScala can report an index plus
      // one as the line number.
      lines.push_back(dropBom(line.substr(0, maxBytes)));
    }
    // Text that ends in a newline adds no empty line after it.
    at = last ? text.size() : end + 1;
  }
  return lines;
}

// Shows at most 24 bytes of the text, so an error message stays short however long the bad token
// is.
std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 24;
  std::string q = "'";
  q.append(s.substr(0, kShown));
  if (s.size() > kShown) q += "...";
  return q + "'";
}

// A decimal number after blanks and one '+'; the text after it is ignored.
bool leadingNumber(std::string_view s, double& v) {
  std::size_t i = 0;
  while (i < s.size() && (isBlank(s[i]) || s[i] == '\r')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  // By default from_chars takes neither leading blanks nor '+', hence the skipping above. It
  // ignores the locale, so the decimal mark is a point everywhere.
  const auto r = fast_float::from_chars(s.data() + i, s.data() + s.size(), v);
  return r.ec == std::errc();
}

// One Scala pitch token in cents; false with a reason when malformed or not
// a positive finite ratio.
bool scalaPitch(std::string_view token, double& cents, std::string& reason) {
  // The token must not be empty, as its first byte is read unchecked. A slash makes it a ratio,
  // otherwise a point makes it cents, and a plain number is a ratio over 1.
  std::size_t i = 0;
  if (token[i] == '+' || token[i] == '-') ++i;
  const std::size_t slash = token.find('/');
  const bool hasDot = token.find('.') != std::string_view::npos;
  const auto allDigits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
  };
  const std::string_view body = token.substr(i);
  if (slash != std::string_view::npos) {
    const std::string_view num = token.substr(i, slash - i);
    const std::string_view den = token.substr(slash + 1);
    if (!allDigits(num) || !allDigits(den)) {
      reason = quoted(token) + " is not a ratio";
      return false;
    }
    double n = 0.0, d = 0.0;
    // The sign is parsed with the numerator, so "-3/2" passes the digit check but is refused below
    // as not positive.
    leadingNumber(token.substr(0, slash), n);
    leadingNumber(den, d);
    if (!(n > 0.0 && d > 0.0) || !std::isfinite(n) || !std::isfinite(d)) {
      reason = "ratio " + quoted(token) + " is not positive";
      return false;
    }
    // "3/2" gives 1200 * log2(1.5), about 701.955 cents.
    cents = kCentsPerOctave * std::log2(n / d);
  } else if (hasDot) {
    // Cents: digits around one point, then an exponent if written ("1.5e2" is 150).
    const std::size_t dot = body.find('.');
    // The search starts at the point, so in "1e2.5" the 'e' stays in the part before it and fails
    // the digit check.
    const std::size_t e = body.find_first_of("eE", dot);
    const std::string_view a = body.substr(0, dot), b = body.substr(dot + 1, e == std::string_view::npos ? e : e - dot - 1);
    std::string_view exponent = e == std::string_view::npos ? std::string_view{} : body.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    const bool digitsOk = std::all_of(a.begin(), a.end(), isDigit) && std::all_of(b.begin(), b.end(), isDigit) &&
                          (e == std::string_view::npos || allDigits(exponent));
    // "5." and ".5" pass, but a point with no digit on either side does not.
    if (!digitsOk || a.size() + b.size() == 0) {
      reason = quoted(token) + " is not a cents value";
      return false;
    }
    double v = 0.0;
    leadingNumber(token[0] == '-' ? token.substr(1) : token, v);
    cents = token[0] == '-' ? -v : v;
  } else {
    // "2" is the ratio 2/1, 1200 cents; a cents value needs its point, so "100" means 100/1.
    if (!allDigits(body)) {
      reason = quoted(token) + " is not a pitch";
      return false;
    }
    double n = 0.0;
    leadingNumber(token[0] == '-' ? token.substr(1) : token, n);
    if (token[0] == '-') n = -n;
    if (!(n > 0.0) || !std::isfinite(n)) {
      reason = "ratio " + quoted(token) + " is not positive";
      return false;
    }
    cents = kCentsPerOctave * std::log2(n);
  }
  // Only the cents form can still fail here, for example with an exponent too large for a double;
  // the ratios were checked before their logarithm.
  if (!std::isfinite(cents)) {
    reason = "pitch " + quoted(token) + " is out of range";
    return false;
  }
  return true;
}

// The degree-count line: blanks, digits, blanks, then the end or a comment.
// `digits` is the number as written; `count` its value, or one past the
// largest count when it is larger (leading zeros count for nothing).
bool countLine(std::string_view line, std::string_view& digits, int& count) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  const std::size_t first = i;
  while (i < line.size() && isDigit(line[i])) ++i;
  if (i == first) return false;
  digits = line.substr(first, i - first);
  // Capped one past the limit, so a count of any length is seen as too large without overflowing
  // an int.
  count = digitsValue(digits, kMaxDegrees + 1);
  while (i < line.size() && isBlank(line[i])) ++i;
  return i == line.size() || line[i] == '\r' || line[i] == '!';
}

} // namespace

bool parseScala(std::string_view text, ScalaScale& out, std::string& reason) {
  const std::vector<std::string_view> lines = splitLines(text, kScalaLineBytes, false);
  std::size_t at = 0;
  while (at < lines.size() && !lines[at].empty() && lines[at][0] == '!') ++at;
  if (at >= lines.size()) {
    reason = "no description line";
    return false;
  }
  // Only lines starting with '!' were skipped, so an empty line here is taken as a blank
  // description rather than passed over.
  std::string_view desc = lines[at++];
  while (!desc.empty() && (desc.back() == '\r' || desc.back() == '\n')) desc.remove_suffix(1);
  ScalaScale scale;
  scale.description = std::string(desc.substr(0, kDescriptionBytes));
  while (at < lines.size() && (lines[at].empty() || lines[at][0] == '!' || lines[at][0] == '\r')) ++at;
  int count = 0;
  std::string_view digits;
  const std::size_t countAt = at;
  if (at >= lines.size() || !countLine(lines[at], digits, count)) {
    reason = at >= lines.size() ? "no degree count" : "bad degree count line " + quoted(lines[at]);
    return false;
  }
  if (count < 1 || count > kMaxDegrees) {
    // Drops leading zeros from the message but keeps one digit when all are zero: "0005000" shows
    // as 5000 and "000" as 0.
    const std::size_t lead = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    reason = "degree count " + std::string(digits.substr(lead)) + " is outside 1..1200";
    return false;
  }
  ++at;
  // Stops once the announced number of pitches is read, so anything after them is ignored. Blank
  // and comment lines do not count towards it.
  for (; at < lines.size() && static_cast<int>(scale.degrees.size()) < count; ++at) {
    std::string_view line = lines[at];
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    line.remove_prefix(i);
    line = line.substr(0, line.find('!'));
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]) && line[end] != '\r') ++end;
    // The token ends at the first blank, so a label after the pitch, as in "5/4 third", is
    // ignored.
    const std::string_view token = line.substr(0, end);
    if (token.empty()) continue;
    double cents = 0.0;
    std::string why;
    if (!scalaPitch(token, cents, why)) {
      reason = "line " + std::to_string(at + 1) + ": " + why;
      return false;
    }
    scale.degrees.push_back(cents);
  }
  if (scale.degrees.empty()) {
    reason = "no valid pitch lines";
    return false;
  }
  if (static_cast<int>(scale.degrees.size()) < count) {
    reason = "line " + std::to_string(countAt + 1) + ": the count is " + std::to_string(count) + " but " +
             std::to_string(scale.degrees.size()) + " pitch lines follow";
    return false;
  }
  // The last pitch is the interval at which the scale repeats, so it must be positive. Earlier
  // degrees may be negative or out of order.
  if (!(scale.degrees.back() > 0.0)) {
    reason = "the period (last pitch) is not above the unison";
    return false;
  }
  out = std::move(scale);
  return true;
}

bool parseAnaMark(std::string_view text, AnaMarkTuning& out, std::string& reason) {
  enum Section { kNone, kExact, kPlain };
  std::array<double, kNotes> exact{}, plain{};
  std::array<bool, kNotes> seenExact{};
  // Both tables start in equal temperament, so notes the file leaves out keep it: note 69 starts
  // at 900 cents.
  for (int n = 0; n < kNotes; ++n) exact[static_cast<std::size_t>(n)] = plain[static_cast<std::size_t>(n)] = (n - 60) * 100.0;
  double base = kAnaMarkBaseHz;
  int noteLines = 0;
  int exactNotes = 0;
  Section section = kNone;
  const std::vector<std::string_view> lines = splitLines(text, kAnaMarkLineBytes, true);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    std::string_view line = lines[li];
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    line.remove_prefix(i);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '\r') continue;
    if (line[0] == '[') {
      // A header that is neither of these two switches reading off until the next known one.
      section = startsWithIgnoreCase(line, "[exact tuning]") ? kExact : startsWithIgnoreCase(line, "[tuning]") ? kPlain : kNone;
      continue;
    }
    if (section == kNone) continue;
    const std::size_t eq = line.find('=');
    if (startsWithIgnoreCase(line, "basefreq")) {
      double v = 0.0;
      // An unreadable or out-of-range frequency leaves the previous one in force. Both sections
      // share this value, and the last valid line wins.
      if (eq != std::string_view::npos && leadingNumber(line.substr(eq + 1), v) && v > kMinBaseHz && v < kMaxBaseHz)
        base = v;
      continue;
    }
    if (!startsWithIgnoreCase(line, "note")) continue;
    std::size_t p = 4;
    while (p < line.size() && (isBlank(line[p]) || line[p] == '.')) ++p;
    const std::size_t first = p;
    while (p < line.size() && isDigit(line[p])) ++p;
    if (p == first || eq == std::string_view::npos) continue;
    // Larger numbers are held at kNotes and dropped by the next test, so they cannot wrap round to
    // a valid index.
    const int note = digitsValue(line.substr(first, p - first), kNotes);
    if (note >= kNotes) continue;
    double cents = 0.0;
    // An unreadable value counts as 0 cents, the pitch of note 0, and the line still counts as a
    // note line.
    if (!leadingNumber(line.substr(eq + 1), cents)) cents = 0.0;
    // from_chars accepts "inf" and "nan" as numbers, so a successful read can still give a value
    // that is not finite.
    if (!std::isfinite(cents)) {
      reason = "line " + std::to_string(li + 1) + ": the cents of note " + std::to_string(note) + " are not finite";
      return false;
    }
    // Moves the origin from note 0 to note 60: 6900 in the file becomes 900 before the clamp.
    const double v = std::clamp(cents - kAnaMarkOffsetCents, -kMaxNoteCents, kMaxNoteCents);
    if (section == kExact) {
      exact[static_cast<std::size_t>(note)] = v;
      if (!seenExact[static_cast<std::size_t>(note)]) ++exactNotes;
      seenExact[static_cast<std::size_t>(note)] = true;
    } else {
      plain[static_cast<std::size_t>(note)] = v;
    }
    ++noteLines;
  }
  if (noteLines == 0) {
    reason = "no valid 'note <n>=<cents>' lines in [Tuning]/[Exact Tuning]";
    return false;
  }
  // The file's base belongs to note 0, and 60 notes up is five octaves, a factor of 32: the
  // default gives about 261.63 Hz for note 60.
  out.baseHz = kAnaMarkBaseScale * base;
  out.exact = exactNotes > 0;
  // One exact note is enough to select the whole exact table; its unset notes stay equal-tempered
  // and are not filled from the plain section.
  out.cents = out.exact ? exact : plain;
  out.noteLines = noteLines;
  return true;
}

// degreeCents must hold count + 1 values: index 0 is the pitch of note 60 and index count is the
// period. ScalaScale::degrees has no entry for the unison, so it does not fit as it stands.
std::array<double, kNotes> expandScale(const double* degreeCents, int count) {
  std::array<double, kNotes> notes{};
  for (int i = 0; i < kNotes; ++i) notes[static_cast<std::size_t>(i)] = (i - 60) * 100.0;
  if (!degreeCents || count < 1) return notes;
  const double last = degreeCents[count];
  // A period of zero or less is replaced by an octave. NaN is let through on purpose, so that each
  // note then falls back to equal temperament below.
  const double period = last > 0.0 || std::isnan(last) ? last : kCentsPerOctave;
  for (int i = 0; i < kNotes; ++i) {
    const int d = i - 60;
    // Floor and the double modulo keep notes below 60 in step: with 12 degrees, note 59 has d =
    // -1, so k = -1 and r = 11, which in an equal scale gives -1200 + 1100 = -100.
    const double k = std::floor(static_cast<double>(d) / count);
    const int r = ((d % count) + count) % count;
    double c = period * k + degreeCents[r];
    if (!std::isfinite(c)) c = d * 100.0;
    notes[static_cast<std::size_t>(i)] = std::clamp(c, -kMaxNoteCents, kMaxNoteCents);
  }
  return notes;
}

std::array<float, kNotes> deviationFromEqual(const std::array<double, kNotes>& noteCents, double baseHz) {
  constexpr double kMaxDeviation = 12000.0;
  const double b = std::isfinite(baseHz) && baseHz > 1.0 ? baseHz : kMiddleCHz;
  // A base away from middle C moves every note by the same interval; twice the frequency adds 1200
  // cents.
  const double shift = kCentsPerOctave * std::log2(b / kMiddleCHz);
  std::array<float, kNotes> out{};
  for (int n = 0; n < kNotes; ++n) {
    const double v = noteCents[static_cast<std::size_t>(n)] + shift - 100.0 * (n - 60);
    // A value that is not finite becomes 0, leaving that note in equal temperament.
    out[static_cast<std::size_t>(n)] = std::isfinite(v) ? static_cast<float>(std::clamp(v, -kMaxDeviation, kMaxDeviation)) : 0.0f;
  }
  return out;
}

bool readTuningFile(const std::string& path, std::string& bytes, std::string& reason) {
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  // release() hands over ownership of the handle, so this function must close it itself.
  std::FILE* f = iplug::OpenFileForReading(path, &status).release();
  if (!f) {
    reason = status == iplug::ReadStatus::kMissing || status == iplug::ReadStatus::kFailed
                 ? "cannot open the file"
                 : iplug::ReadStatusReason(status);
    return false;
  }
  std::string data;
  char buf[4096];
  std::size_t got = 0;
  bool tooLarge = false;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Checked before appending, so the buffer never grows past the limit; a file of exactly that
    // size is accepted.
    if (data.size() + got > kMaxFileBytes) {
      tooLarge = true;
      break;
    }
    data.append(buf, got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge || failed) {
    reason = tooLarge ? "the file is larger than any tuning file (1 MiB)" : "the file cannot be read";
    return false;
  }
  bytes = std::move(data);
  return true;
}

} // namespace vxtuning
