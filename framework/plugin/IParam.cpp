/*
 * Converts a parameter between its plain value, its normalised 0..1 position and its text. The
 * Init calls end in InitCommon, which fixes the range, step, decimals and curve that the
 * conversions rely on. Positions pass through Shape for the curve and then Constrain for snapping
 * and limits, while GetDisplay and StringToValue mirror each other, including the negated display.
 */
#include "framework/plugin/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fast_float/fast_float.h>

namespace iplug {

namespace {

// Lower bound of the exponential shape when the declared minimum is not positive.
constexpr double kExpShapeFloor = 1e-8;
// A step times a power of ten counts as whole within this relative distance.
constexpr double kWholeTolerance = 1e-9;

// Copies at most maxLen bytes of text, never cutting a UTF-8 sequence in two.
std::string Clipped(const char* text, int maxLen) {
  if (!text) return {};
  const std::string_view v(text);
  return std::string(v.substr(0, Utf8ClipLength(v, static_cast<std::size_t>(maxLen))));
}

bool IsWhole(double x) {
  return std::fabs(x - std::round(x)) <= kWholeTolerance * std::max(1.0, std::fabs(x));
}

int PrecisionOfStep(double step) {
  double s = std::fabs(step);
  if (IsWhole(s)) return 0;
  for (int p = 1; p < IParam::kMaxDisplayPrecision; ++p) {
    // Counts the tens needed to make the step whole: 0.25 becomes 2.5, then 25, so two decimals,
    // cap permitting. IsWhole's tolerance absorbs the binary rounding of these products.
    s *= 10.0;
    if (IsWhole(s)) return p;
  }
  return IParam::kMaxDisplayPrecision;
}

}  // namespace

std::size_t Utf8ClipLength(std::string_view text, std::size_t maxLen) {
  if (text.size() <= maxLen) return text.size();
  // text[n] is the first byte left out. If it continues a sequence, the cut moves back to that
  // sequence's lead byte: a two-byte letter after "a", clipped at 2, leaves just "a".
  std::size_t n = maxLen;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::size_t Utf8CharsLength(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  // Counts lead bytes and returns the offset of the first character too many, so the continuation
  // bytes of the last one kept stay with it.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) return i;
  return text.size();
}

bool IsNegativeZeroText(const std::string& text) {
  if (text.size() < 2 || text[0] != '-') return false;
  bool zeroDigit = false;
  std::size_t i = 1;
  for (; i < text.size() && (text[i] == '0' || text[i] == '.'); ++i) zeroDigit |= text[i] == '0';
  // "-0.00" and "-0.0 dB" count as negative zero; "-0.05" stops at the 5 and does not.
  return zeroDigit && !(i < text.size() && text[i] >= '1' && text[i] <= '9');
}

void StripNegativeZero(std::string& text) {
  if (IsNegativeZeroText(text)) text.erase(0, 1);
}

// --- Shape -------------------------------------------------------------------

void IParam::Shape::Init(double minVal, double maxVal) {
  if (kind != kExp) return;
  const double lo = minVal > 0.0 ? minVal : kExpShapeFloor;
  add = std::log(lo);
  // The curve becomes lo * (maxVal / lo)^n: for 20 to 20000, n = 0.5 gives about 632. Both
  // conversions read add and mul, so Init must run again whenever the range changes.
  mul = std::log(maxVal / lo);
}

double IParam::Shape::NormalizedToValue(double n, double minVal, double maxVal) const {
  switch (kind) {
    // With exponent 2 on 0 to 100, n = 0.5 gives 25, and the inverse takes the square root of 0.25
    // to get back to 0.5.
    case kPowCurve: return minVal + std::pow(n, exponent) * (maxVal - minVal);
    case kExp: return std::exp(add + n * mul);
    case kLinear: break;
  }
  return minVal + n * (maxVal - minVal);
}

double IParam::Shape::ValueToNormalized(double v, double minVal, double maxVal) const {
  const double range = maxVal - minVal;
  switch (kind) {
    case kPowCurve: {
      if (range <= 0.0) return 0.0;
      // Clamped before the power, since a negative base with a fractional exponent gives NaN.
      const double r = std::clamp((v - minVal) / range, 0.0, 1.0);
      return std::pow(r, 1.0 / exponent);
    }
    case kExp:
      // Zero and negative values have no logarithm, and mul is 0 when the range is empty, which
      // would divide by zero below.
      if (v <= 0.0 || mul == 0.0) return 0.0;
      return (std::log(v) - add) / mul;
    case kLinear: break;
  }
  return range > 0.0 ? (v - minVal) / range : 0.0;
}

// --- Declaration ---------------------------------------------------------------

IParam::IParam() = default;

void IParam::InitCommon(EParamType type, const char* name, double defaultVal, double minVal,
                        double maxVal, double step, const char* label, int flags, const char* group,
                        const Shape& shape, EParamUnit unit, DisplayFunc displayFunc) {
  // The first Init decides the type; a later one replaces the range, names and flags but not the
  // type.
  if (mType == kTypeNone) mType = type;
  mName = Clipped(name, kMaxNameLen);
  mLabel = Clipped(label, kMaxLabelLen);
  mGroup = Clipped(group, kMaxNameLen);
  mMin = minVal;
  // Keeps the range at least one step wide: an enum with a single entry arrives with maximum 0 and
  // gets 1.
  mMax = std::max(maxVal, minVal + step);
  mStep = step;
  mDefault = defaultVal;
  mUnit = unit;
  mFlags = flags;
  mDisplayFunc = std::move(displayFunc);
  mDisplayPrecision = PrecisionOfStep(step);
  mShape = shape;
  mShape.Init(mMin, mMax);
  Set(defaultVal);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const Shape& shape,
                        EParamUnit unit, DisplayFunc displayFunc) {
  InitCommon(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, shape, unit,
             std::move(displayFunc));
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group) {
  InitCommon(kTypeInt, name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group,
             ShapeLinear(), kUnitCustom, nullptr);
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, int flags,
                      const char* group) {
  InitCommon(kTypeEnum, name, defaultVal, 0.0, nEnums - 1, 1.0, label, flags | kFlagStepped, group,
             ShapeLinear(), kUnitCustom, nullptr);
}

void IParam::InitEnum(const char* name, int defaultVal, std::span<const char* const> labels, int flags,
                      const char* group) {
  InitEnum(name, defaultVal, static_cast<int>(labels.size()), "", flags, group);
  for (std::size_t i = 0; i < labels.size(); ++i) SetDisplayText(static_cast<double>(i), labels[i]);
}

void IParam::InitEnum(const char* name, int defaultVal, const std::initializer_list<const char*>& labels,
                      int flags, const char* group) {
  InitEnum(name, defaultVal, std::span<const char* const>(labels.begin(), labels.size()), flags, group);
}

void IParam::InitBool(const char* name, bool defaultVal, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
  InitCommon(kTypeBool, name, defaultVal ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group,
             ShapeLinear(), kUnitCustom, nullptr);
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
}

void IParam::SetDisplayText(double value, const char* text) {
  mDisplayTexts.emplace_back(value, Clipped(text, kMaxDisplayTextLen));
}

void IParam::SetLabel(const char* label) { mLabel = Clipped(label, kMaxLabelLen); }
void IParam::SetName(const char* name) { mName = Clipped(name, kMaxNameLen); }

// --- Texts lookup --------------------------------------------------------------

const char* IParam::GetDisplayText(double value) const {
  // The match is exact and the first entry wins, so adding a second text for the same value does
  // not replace the first.
  for (const auto& [v, text] : mDisplayTexts)
    if (v == value) return text.c_str();
  return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* pValue) const {
  if (idx < 0 || idx >= NDisplayTexts()) return nullptr;
  const auto& entry = mDisplayTexts[static_cast<std::size_t>(idx)];
  if (pValue) *pValue = entry.first;
  return entry.second.c_str();
}

bool IParam::MapDisplayText(const char* str, double* pValue) const {
  if (!str) return false;
  for (const auto& [v, text] : mDisplayTexts) {
    if (text == str) {
      if (pValue) *pValue = v;
      return true;
    }
  }
  return false;
}

// --- Value ---------------------------------------------------------------------

double IParam::Constrain(double value) const {
  // NaN would pass through the min and max below unchanged. The default is clamped here because it
  // is stored as declared.
  if (std::isnan(value)) return std::clamp(mDefault, mMin, mMax);
  // Steps count from zero, not from mMin, and the limits apply afterwards: with step 4 and maximum
  // 10, the value 10 snaps to 12 and comes back to 10.
  if (GetStepped() && mStep > 0.0) value = mStep * std::round(value / mStep);
  return std::min(std::max(value, mMin), mMax);
}

double IParam::ToNormalized(double value) const {
  const double n = mShape.ValueToNormalized(value, mMin, mMax);
  // Tested before the clamp, which would let NaN through.
  if (std::isnan(n)) return 0.0;
  return std::clamp(n, 0.0, 1.0);
}

double IParam::FromNormalized(double n) const {
  if (std::isnan(n)) n = 0.0;
  n = std::clamp(n, 0.0, 1.0);
  return Constrain(mShape.NormalizedToValue(n, mMin, mMax));
}

// --- Display and entry ------------------------------------------------------------

void IParam::GetDisplay(std::string& out, bool withDisplayText) const {
  GetDisplay(Value(), false, out, withDisplayText);
}

void IParam::GetDisplay(double value, bool normalized, std::string& out, bool withDisplayText) const {
  if (normalized) value = FromNormalized(value);
  // A display function has the last word: display texts, negation and the plus sign are all
  // skipped.
  if (mDisplayFunc) {
    out.clear();
    mDisplayFunc(value, out);
    return;
  }
  if (withDisplayText) {
    // Looked up before the negation, so texts are keyed by the stored value and not by the number
    // shown.
    if (const char* text = GetDisplayText(value)) {
      out = text;
      return;
    }
  }
  if (GetNegateDisplay()) value = -value;

  char buf[64];
  if (mDisplayPrecision == 0) {
    // "%.0f" alone would print 2.5 as "2", because it rounds exact halves to even.
    const double r = std::round(value);  // half away from zero
    std::snprintf(buf, sizeof buf, "%.0f", r);
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", mDisplayPrecision, value);
  }
  out = buf;
  StripNegativeZero(out);
  // The digits are checked as well as the value: 0.001 at two decimals reads "0.00" and gets no
  // plus.
  if (GetSignDisplay() && value != 0.0 && out[0] != '-' && out.find_first_not_of("0.") != std::string::npos)
    out = "+" + out;
}

void IParam::GetDisplayWithLabel(std::string& out, bool withDisplayText) const {
  GetDisplay(out, withDisplayText);
  if (!mLabel.empty()) {
    out += ' ';
    out += mLabel;
  }
}

double IParam::StringToValue(const char* str) const {
  if (!str) str = "";
  if (mTextEntryFunc) {
    double v = 0.0;
    // When the entry function declines, the text falls through to the lookup and number parsing
    // below.
    if (mTextEntryFunc(*this, str, v)) return Constrain(v);
  }
  double mapped = 0.0;
  // A matched text gives its declared value, limited to the range but neither snapped to the step
  // nor negated.
  if (MapDisplayText(str, &mapped)) return std::min(std::max(mapped, mMin), mMax);
  // For these types a number is not parsed: "1" gives 0 unless it is one of the display texts.
  if (mType == kTypeBool || mType == kTypeEnum) return 0.0;

  // A plain decimal number, read the same whatever the process locale; 0 when none.
  const char* p = str;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // from_chars does not accept a leading plus by default, and GetDisplay can write one.
  if (*p == '+') ++p;
  double v = 0.0;
  // Parsing stops at the first character that does not fit, so "12.5 dB" reads as 12.5.
  const auto res = fast_float::from_chars(p, p + std::strlen(p), v);
  // from_chars also accepts "inf" and "nan"; both become 0 here.
  if (res.ec != std::errc() || !std::isfinite(v)) v = 0.0;
  // Undoes GetDisplay's negation: a stored -3 is shown as "3", and typing "3" gives -3 again.
  if (GetNegateDisplay()) v = -v;
  return Constrain(v);
}

}  // namespace iplug
