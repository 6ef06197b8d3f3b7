/*
 * Turns the text of an SVG drawing into one 512-sample cycle. The text passes through three
 * stages: the d attribute is cut out by plain text search, its commands are walked into two
 * parallel lists of x and y, and those points are sampled at evenly spaced x positions and scaled.
 * Each stage can refuse, and the reason goes to the caller through an optional string. Reading
 * from a file only puts a size-limited read in front of the same conversion, and the folder
 * listing stands apart from it.
 */
#include "wavetable/SvgPath.h"
#include "framework/platform/AsciiText.h"

#include "framework/plugin/ReadFile.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vxwt {

namespace {

constexpr int kMinCurveSteps = 4;
constexpr int kMaxCurveSteps = 256;
// A drawing of one cycle is small; larger files are not read whole.
constexpr std::size_t kMaxSvgFileBytes = 16u << 20;
constexpr float kMinExtent = 0.001f;
constexpr float kSameX = 0.0001f;
constexpr float kMinPeak = 0.001f;
constexpr std::size_t kMinFileChars = 5;

bool isSep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// A is left out although svgNumbersOf knows it, so svgPathPoints passes arcs over instead of
// reading them.
bool isCommand(char c) {
  switch (upper(c)) {
  case 'M': case 'L': case 'H': case 'V': case 'C': case 'S': case 'Q': case 'T': case 'Z': return true;
  default: return false;
  }
}

// One step per two units of horizontal travel, held to 4..256: a curve from x = 0 to x = 100 gets
// 50 steps, a vertical one gets 4. The limit is applied before the cast because converting a float
// too large for an int is undefined; a distance that is not finite takes the maximum.
int curveSteps(float x0, float x1) {
  const float d = std::fabs(x1 - x0) / 2.0f;
  const int n = std::isfinite(d) ? static_cast<int>(std::min(d, static_cast<float>(kMaxCurveSteps))) : kMaxCurveSteps;
  return std::clamp(n, kMinCurveSteps, kMaxCurveSteps);
}

// The pen while a path is walked. xs and ys refer to the caller's vectors and must grow together,
// since index i in both is one point. cubic and quad draw from the current point without moving
// it, so the caller updates cx, cy and the control point after the call.
struct PathReader {
  std::vector<float>& xs;
  std::vector<float>& ys;
  float cx = 0, cy = 0;     // current point
  // Absolute coordinates. Lines and moves leave an old value here; prev tells S and T whether it
  // may be used.
  float lcx = 0, lcy = 0;   // last control point
  char prev = 0;            // the last command read whole (a close included), upper case

  void add(float x, float y) {
    xs.push_back(x);
    ys.push_back(y);
  }
  void cubic(float x1, float y1, float x2, float y2, float x, float y) {
    const int n = curveSteps(cx, x);
    // Starts at 1 because t = 0 is the current point itself, not a new one. The last step has t =
    // 1 and u = 0, which leaves only the end point's term.
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
      add(u * u * u * cx + 3 * t * u * u * x1 + 3 * t * t * u * x2 + t * t * t * x,
          u * u * u * cy + 3 * t * u * u * y1 + 3 * t * t * u * y2 + t * t * t * y);
    }
  }
  void quad(float x1, float y1, float x, float y) {
    const int n = curveSteps(cx, x);
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
      add(u * u * cx + 2 * t * u * x1 + t * t * x, u * u * cy + 2 * t * u * y1 + t * t * y);
    }
  }
};


} // namespace

int svgNumbersOf(char command) {
  switch (upper(command)) {
  case 'M': case 'L': case 'T': return 2;
  case 'H': case 'V': return 1;
  case 'C': return 6;
  case 'S': case 'Q': return 4;
  case 'A': return 7;
  default: return 0;
  }
}

// Finds the extent of the number by hand and then converts just that span. A second dot or a new
// sign ends it, so "1.5.5" reads as 1.5 and .5, and "10-5" as 10 and -5.
bool svgParseFloat(const std::string& text, std::size_t& pos, float& value) {
  std::size_t p = pos;
  while (p < text.size() && isSep(text[p])) ++p;
  if (p >= text.size()) return false;
  const std::size_t start = p;
  if (text[p] == '+' || text[p] == '-') ++p;
  bool dot = false;
  while (p < text.size() && (isDigit(text[p]) || (text[p] == '.' && !dot))) {
    if (text[p] == '.') dot = true;
    ++p;
  }
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    while (p < text.size() && isDigit(text[p])) ++p;
  }
  if (p == start) return false;
  float v = 0.0f;
  // The converter takes no leading '+': it is passed over, so "+5" reads 5 rather than nothing.
  const std::size_t digitsFrom = text[start] == '+' ? start + 1 : start;
  const auto r = fast_float::from_chars(text.data() + digitsFrom, text.data() + p, v, fast_float::chars_format::general);
  // Only a sign, a dot or an exponent mark consumed: no number, nothing read.
  bool anyDigit = false;
  for (std::size_t i = start; i < p; ++i) anyDigit = anyDigit || isDigit(text[i]);
  if (!anyDigit) {
    // pos moves on although value is untouched, so the caller gets past the stray characters and
    // keeps the value it started with.
    pos = p;
    return true;
  }
  if (r.ec == std::errc() && std::isfinite(v)) value = v;
  pos = p;
  return true;
}

// Each pass takes a command letter with its numbers, or repeats the command in force when numbers
// follow directly. The point limit is tested between segments, so a last curve of 256 steps can
// end up to 255 points above it.
void svgPathPoints(const std::string& d, std::vector<float>& xs, std::vector<float>& ys) {
  xs.clear();
  ys.clear();
  PathReader r{xs, ys};
  char cmd = 0; // in force
  std::size_t pos = 0;
  while (pos < d.size() && xs.size() < kSvgMaxPoints) {
    const std::size_t itemStart = pos;
    while (pos < d.size() && isSep(d[pos])) ++pos;
    if (pos >= d.size()) break;
    const char c = d[pos];
    if (isLetter(c)) {
      ++pos;
      if (!isCommand(c)) {
        // An arc or an unknown letter: passed over with the character after it.
        if (pos < d.size()) ++pos;
        continue;
      }
      cmd = c;
      if (upper(c) == 'Z') {
        // A close ends a run of smooth curves: an S or T after it bends from the current point.
        r.prev = 'Z';
        continue;
      }
    } else if (!cmd || upper(cmd) == 'Z') {
      // Numbers with no command to take them, at the start or after a close, are skipped one
      // character at a time.
      ++pos;
      continue;
    }
    const int count = svgNumbersOf(cmd);
    // Six is the largest count that gets here, as isCommand keeps out A with its 7.
    float v[6] = {0, 0, 0, 0, 0, 0};
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) ok = svgParseFloat(d, pos, v[i]);
    if (!ok) {
      // An incomplete C or Q is no longer in force, so numbers after it are skipped until the next
      // command letter.
      if (upper(cmd) == 'C' || upper(cmd) == 'Q') cmd = 0;
      // Nothing was consumed, so one character is stepped over; without this the loop would stay
      // on it forever.
      if (pos == itemStart) ++pos;
      continue;
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    // Taken before the pen moves: all pairs of a relative segment, control points included, count
    // from where the segment began.
    const float ox = rel ? r.cx : 0.0f, oy = rel ? r.cy : 0.0f;
    switch (upper(cmd)) {
    case 'M':
    case 'L':
      r.cx = v[0] + ox;
      r.cy = v[1] + oy;
      r.add(r.cx, r.cy);
      // Further pairs after a move are lines, so "m 5 5 10 0" draws (5, 5) and then (15, 5).
      if (upper(cmd) == 'M') cmd = rel ? 'l' : 'L';
      break;
    case 'H':
      r.cx = v[0] + ox;
      r.add(r.cx, r.cy);
      break;
    case 'V':
      r.cy = v[0] + oy;
      r.add(r.cx, r.cy);
      break;
    case 'C':
      r.cubic(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy, v[4] + ox, v[5] + oy);
      r.lcx = v[2] + ox;
      r.lcy = v[3] + oy;
      r.cx = v[4] + ox;
      r.cy = v[5] + oy;
      break;
    case 'S': {
      // The first control point is the previous one mirrored through the pen: a control at (30,
      // 10) and a pen at (40, 0) give (50, -10). After any command but C or S it sits on the pen.
      const bool reflect = r.prev == 'C' || r.prev == 'S';
      const float x1 = reflect ? 2 * r.cx - r.lcx : r.cx, y1 = reflect ? 2 * r.cy - r.lcy : r.cy;
      r.cubic(x1, y1, v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
      r.lcx = v[0] + ox;
      r.lcy = v[1] + oy;
      r.cx = v[2] + ox;
      r.cy = v[3] + oy;
      break;
    }
    case 'Q':
      r.quad(v[0] + ox, v[1] + oy, v[2] + ox, v[3] + oy);
      r.lcx = v[0] + ox;
      r.lcy = v[1] + oy;
      r.cx = v[2] + ox;
      r.cy = v[3] + oy;
      break;
    case 'T': {
      const bool reflect = r.prev == 'Q' || r.prev == 'T';
      const float x1 = reflect ? 2 * r.cx - r.lcx : r.cx, y1 = reflect ? 2 * r.cy - r.lcy : r.cy;
      r.quad(x1, y1, v[0] + ox, v[1] + oy);
      // The mirrored control is kept although the text does not state it, so the next T in a chain
      // can mirror it again.
      r.lcx = x1;
      r.lcy = y1;
      r.cx = v[0] + ox;
      r.cy = v[1] + oy;
      break;
    }
    default: break;
    }
    // Set last, because S and T above need the command before them.
    r.prev = upper(cmd);
  }
}

bool svgFindPathData(const std::string& svg, std::string& d) {
  std::size_t at = svg.find("<path");
  if (at == std::string::npos) at = svg.find("<Path");
  if (at == std::string::npos) return false;
  // The leading space keeps the search from stopping at the end of another attribute name, such as
  // id=.
  std::size_t attr = svg.find(" d=", at);
  if (attr == std::string::npos) attr = svg.find(" d =", at);
  if (attr == std::string::npos) return false;
  const std::size_t open = svg.find_first_of("\"'", attr);
  if (open == std::string::npos) return false;
  // Only the same kind of quote that opened the value closes it.
  const std::size_t close = svg.find(svg[open], open + 1);
  if (close == std::string::npos) return false;
  d = svg.substr(open + 1, close - open - 1);
  return true;
}

bool svgTextToFrame(const std::string& svg, float* out, std::string* why) {
  const auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (svg.size() < kMinFileChars) return refuse("the file is too short to hold a drawing");
  std::string d;
  if (!svgFindPathData(svg, d)) return refuse("it holds no path with drawing data");
  std::vector<float> xs, ys;
  svgPathPoints(d, xs, ys);
  const std::size_t n = xs.size();
  if (n < 2) return refuse("its path draws fewer than two points");
  const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
  const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.end());
  const float x0 = *minX, width = *maxX - *minX, y0 = *minY, height = *maxY - *minY;
  // height is a divisor below, and sums of finite path numbers can still overflow to infinity.
  if (!std::isfinite(width) || !std::isfinite(height) || width < kMinExtent || height < kMinExtent)
    return refuse("its path is flat: it has no width or no height");
  float frame[kSvgFrameLen];
  float peak = 0.0f;
  // Sample 0 falls on the left edge and sample 511 on the right. The nearest point is found by a
  // full scan because a path may run back and forth in x; at equal distance the earlier point
  // stays.
  for (int i = 0; i < kSvgFrameLen; ++i) {
    const float X = x0 + width * static_cast<float>(i) / static_cast<float>(kSvgFrameLen - 1);
    std::size_t k = 0;
    float best = std::fabs(xs[0] - X);
    for (std::size_t j = 1; j < n; ++j) {
      const float dist = std::fabs(xs[j] - X);
      if (dist < best) {
        best = dist;
        k = j;
      }
    }
    float y = ys[k];
    if (k > 0 && k + 1 < n) {
      const std::size_t nb = xs[k] > xs[k - 1] ? k - 1 : k + 1;
      // Points on one vertical line would divide by almost 0, so the nearest point's own height
      // stands.
      if (std::fabs(xs[k] - xs[nb]) > kSameX) {
        const float t = std::clamp((X - xs[nb]) / (xs[k] - xs[nb]), 0.0f, 1.0f);
        y = (1.0f - t) * ys[nb] + t * ys[k];
      }
    }
    // y grows downwards in SVG, so the smallest y becomes 1 and the largest -1: with y0 = 10 and
    // height = 40, y = 20 gives 0.5.
    frame[i] = 1.0f - 2.0f * (y - y0) / height;
    if (!std::isfinite(frame[i])) return refuse("its path holds a value that is not a number");
    peak = std::max(peak, std::fabs(frame[i]));
  }
  // A narrow tip can fall between two sample positions, which leaves the peak below 1 until this
  // step.
  if (peak > kMinPeak)
    for (float& v : frame) v *= 1.0f / peak;
  std::copy(frame, frame + kSvgFrameLen, out);
  return true;
}

bool svgFileToFrame(const std::string& path, float* out, std::string* why) {
  std::string text;
  if (const iplug::ReadStatus status = iplug::ReadWholeFile(path, kMaxSvgFileBytes, text);
      status != iplug::ReadStatus::kOk) {
    if (why) *why = std::string("the file cannot be read: ") + iplug::ReadStatusReason(status);
    return false;
  }
  return svgTextToFrame(text, out, why);
}

// Filesystem errors are taken as codes and not thrown: a folder that cannot be read gives an empty
// list, an error midway keeps the paths found so far, and an entry whose type cannot be told is
// skipped.
std::vector<std::string> listSvgFolder(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return out;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    if (vxascii::lowered(it->path().extension().string()) == ".svg") out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace vxwt
