#include "params/Parse.h"
#include "framework/platform/AsciiText.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fast_float/fast_float.h>

namespace vxparse {

namespace {

// Stepped parameters wider than this are read like continuous ones.
constexpr double kMaxEnumeratedRange = 4096.0;
// Halvings of the normalised range per edge search.
constexpr int kBisectSteps = 60;
// The region found by the searches is probed at i / kProbeDivisions, i = 1..kProbeDivisions-1.
constexpr int kProbeDivisions = 17;
// Exponent digits beyond this cannot change a double's reading.
constexpr long kMaxExponent = 100000;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A unit's value in the base unit is the number times 1000^thousands.
struct UnitText {
  const char* text;
  int unitClass;
  int thousands;
};
constexpr UnitText kUnits[] = {
    {"", kUnitNone, 0},    {"ms", kUnitTime, -1}, {"s", kUnitTime, 0},     {"sec", kUnitTime, 0},
    {"sn", kUnitTime, 0},  {"hz", kUnitFreq, 0},  {"khz", kUnitFreq, 1},   {"db", kUnitLevelDb, 0},
    {"%", kUnitPercent, 0},
};

// Divides rather than multiplies by 0.001, which is not exact: 18 * 0.001 lies
// above 0.018, so "18 ms" would miss the display "0.018 s". Only a number out
// of range is scaled so; readScaled scales the decimal itself.
double inBaseUnit(double v, int thousands) {
  if (thousands < 0) return v / 1000.0;
  if (thousands > 0) return v * 1000.0;
  return v;
}

std::string display(const iplug::IParam& p, double normalized) {
  std::string s;
  p.GetDisplay(normalized, true, s);
  return s;
}

bool isDisplayedAs(const iplug::IParam& p, double normalized, const std::string& typed) {
  return lowerTrim(display(p, normalized).c_str()) == typed;
}

// Reading of the display at normalised n; false when it is not a number of the wanted unit class.
bool readDisplay(const iplug::IParam& p, double n, int unitClass, double& value) {
  const Canon d = canon(display(p, n).c_str());
  if (!d.ok || d.unitClass != unitClass) return false;
  value = d.value;
  return true;
}

// One edge of the normalised region whose display reads target.
bool bisect(const iplug::IParam& p, const Canon& target, bool ascending, bool upperEdge, double& edge) {
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < kBisectSteps; ++i) {
    const double mid = (lo + hi) / 2.0;
    double d = 0.0;
    if (!readDisplay(p, mid, target.unitClass, d)) return false;
    bool below;
    if (upperEdge)
      below = ascending ? d <= target.value : d >= target.value;
    else
      below = ascending ? d < target.value : d > target.value;
    (below ? lo : hi) = mid;
  }
  edge = hi;
  return true;
}

bool isSteppedKind(const iplug::IParam& p) {
  const auto t = p.Type();
  return t == iplug::IParam::kTypeBool || t == iplug::IParam::kTypeInt || t == iplug::IParam::kTypeEnum;
}

}  // namespace

std::string lowerTrim(const char* text) {
  if (!text) return {};
  const char* b = text;
  const char* e = text + std::strlen(text);
  while (b < e && isSpace(*b)) ++b;
  while (e > b && isSpace(e[-1])) --e;
  return vxascii::lowered(std::string_view(b, static_cast<std::size_t>(e - b)));
}

namespace {

// The number at the start of text as readNum reads it, times 1000^thousands.
// A unit scales the decimal as written, rounded once: "4.1 ms" and "0.0041 s"
// are one double, which dividing the rounded 4.1 by 1000 would miss.
bool readScaled(const char* text, int thousands, double& value, const char*& end) {
  if (!text) return false;
  char buf[kMaxNumberLen];
  int n = 0;
  const char* p = text;
  bool plusSkipped = false;
  if (*p == '-') {
    buf[n++] = *p++;
  } else if (*p == '+') {
    plusSkipped = true;
    ++p;
  }
  const int firstAfterSign = n;
  bool sawPoint = false;
  while (*p && n < kMaxNumberLen) {
    const char c = *p;
    if (isDigit(c) || c == ',' || c == '.') {
      sawPoint |= (c == '.');
      buf[n++] = c;
      ++p;
    } else if ((c == 'e' || c == 'E') && n > firstAfterSign) {
      if (isDigit(p[1])) {
        buf[n++] = c;
        ++p;
      } else if ((p[1] == '+' || p[1] == '-') && isDigit(p[2]) && n + 1 < kMaxNumberLen) {
        buf[n++] = c;
        buf[n++] = p[1];
        p += 2;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  if (!sawPoint)
    for (int i = 0; i < n; ++i)
      if (buf[i] == ',') buf[i] = '.';

  double v = 0.0;
  const auto res = fast_float::from_chars(buf, buf + n, v, fast_float::chars_format::general);
  if (res.ec != std::errc() || res.ptr == buf || !std::isfinite(v)) return false;
  end = text + (res.ptr - buf) + (plusSkipped ? 1 : 0);
  value = inBaseUnit(v, thousands);
  if (thousands == 0) return true;

  // The same digits with the exponent moved; out of range keeps the plain product.
  std::string_view number(buf, static_cast<std::size_t>(res.ptr - buf));
  long exponent = 0;
  if (const std::size_t e = number.find_first_of("eE"); e != std::string_view::npos) {
    std::size_t i = e + 1;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    for (; i < number.size() && exponent < kMaxExponent; ++i) exponent = exponent * 10 + (number[i] - '0');
    if (negative) exponent = -exponent;
    number = number.substr(0, e);
  }
  const std::string shifted = std::string(number) + "e" + std::to_string(exponent + 3L * thousands);
  double scaled = 0.0;
  const auto r = fast_float::from_chars(shifted.data(), shifted.data() + shifted.size(), scaled,
                                        fast_float::chars_format::general);
  if (r.ec == std::errc() && std::isfinite(scaled)) value = scaled;
  return true;
}

}  // namespace

bool readNum(const char* text, double& value, const char*& end) { return readScaled(text, 0, value, end); }

Canon canon(const char* text) {
  Canon c;
  const std::string s = lowerTrim(text);
  if (s.empty()) return c;

  constexpr double kInf = std::numeric_limits<double>::infinity();
  double v = 0.0;
  const char* rest = nullptr;
  if (s.starts_with("-inf")) {
    v = -kInf;
    rest = s.c_str() + 4;
  } else if (s.starts_with("+inf")) {
    v = kInf;
    rest = s.c_str() + 4;
  } else if (s.starts_with("inf")) {
    v = kInf;
    rest = s.c_str() + 3;
  } else if (!readNum(s.c_str(), v, rest)) {
    return c;
  }

  const std::string unit = lowerTrim(rest);
  for (const UnitText& u : kUnits) {
    if (unit == u.text) {
      c.ok = true;
      c.unitClass = u.unitClass;
      c.value = inBaseUnit(v, u.thousands);
      // An infinity has no digits to scale and keeps its value.
      const char* scaledEnd = nullptr;
      if (u.thousands != 0) readScaled(s.c_str(), u.thousands, c.value, scaledEnd);
      return c;
    }
  }
  return c;
}

bool parseParamText(const iplug::IParam& p, const char* text, double& valueOut) {
  if (!text) return false;
  const std::string typed = lowerTrim(text);
  if (typed.empty()) return false;

  if (isSteppedKind(p) && p.GetMax() - p.GetMin() <= kMaxEnumeratedRange) {
    std::string shown;
    for (long i = std::lround(p.GetMin()), last = std::lround(p.GetMax()); i <= last; ++i) {
      p.GetDisplay(static_cast<double>(i), false, shown);
      if (lowerTrim(shown.c_str()) == typed) {
        valueOut = static_cast<double>(i);
        return true;
      }
    }
    return false;
  }

  const Canon c = canon(text);
  if (!c.ok) return false;

  if (c.unitClass == kUnitNone) {
    // A bare number is in the parameter's own unit.
    double mapped = 0.0;
    if (p.NDisplayTexts() > 0 && p.MapDisplayText(text, &mapped)) {
      valueOut = mapped;
      return true;
    }
    valueOut = p.GetNegateDisplay() ? -c.value : c.value;
    return true;
  }

  // A percent on an amount shown as a bare fraction (0..1, -1..1: pans,
  // depths, mixes) means that share of the shown scale, as -50 % on a pan
  // shown -0.50.
  double loV = 0.0, hiV = 0.0;
  if (c.unitClass == kUnitPercent && p.GetMin() >= -1.0 && p.GetMax() <= 1.0 &&
      readDisplay(p, 0.0, kUnitNone, loV) && readDisplay(p, 1.0, kUnitNone, hiV) && loV >= -1.0 && hiV <= 1.0) {
    const double share = c.value / 100.0;
    valueOut = p.GetNegateDisplay() ? -share : share;
    return true;
  }

  // A number with a unit: find where the display reads that number.
  if (!readDisplay(p, 0.0, c.unitClass, loV) || !readDisplay(p, 1.0, c.unitClass, hiV)) return false;
  const bool ascending = hiV >= loV;
  if (ascending ? c.value <= loV : c.value >= loV) {
    valueOut = p.FromNormalized(0.0);
    return true;
  }
  if (ascending ? c.value >= hiV : c.value <= hiV) {
    valueOut = p.FromNormalized(1.0);
    return true;
  }

  double a = 0.0, b = 0.0;
  if (!bisect(p, c, ascending, false, a) || !bisect(p, c, ascending, true, b)) return false;

  double taken = (a + b) / 2.0;
  if (!isDisplayedAs(p, taken, typed)) {
    for (int i = 1; i < kProbeDivisions; ++i) {
      const double probe = a + i * (b - a) / kProbeDivisions;
      if (isDisplayedAs(p, probe, typed)) {
        taken = probe;
        break;
      }
    }
  }
  valueOut = p.FromNormalized(taken);
  return true;
}

bool percentFirst(const iplug::IParam& p, const char* text, double& valueOut) {
  const Canon c = canon(text);
  if (c.ok && c.unitClass == kUnitNone) {
    valueOut = c.value / 100.0;
    return true;
  }
  return parseParamText(p, text, valueOut);
}

}  // namespace vxparse
