#pragma once
// One parameter record: kind, range, step, shape, texts and the current value.
// The value is the only field that changes after construction and is read and
// written atomically (the audio thread reads while the UI thread writes).
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iplug {

class IParam {
public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };

  enum EParamUnit {
    kUnitPercentage,
    kUnitSeconds,
    kUnitMilliseconds,
    kUnitDB,
    kUnitLinearGain,
    kUnitPan,
    kUnitPhase,
    kUnitDegrees,
    kUnitRatio,
    kUnitFrequency,
    kUnitOctaves,
    kUnitCents,
    kUnitSemitones,
    kUnitCustom
  };

  enum EFlags {
    kFlagsNone = 0,
    kFlagCannotAutomate = 0x1,
    kFlagStepped = 0x2,
    kFlagNegateDisplay = 0x4,
    kFlagSignDisplay = 0x8,
    kFlagRetired = 0x20,
  };

  // Storage limits in bytes, terminator not counted.
  static constexpr int kMaxNameLen = 32;
  static constexpr int kMaxLabelLen = 31;
  static constexpr int kMaxDisplayTextLen = 31;
  static constexpr int kMaxDisplayPrecision = 6;

  // Mapping between the normalised position 0..1 and the real value.
  struct Shape {
    enum EKind { kLinear, kPowCurve, kExp };
    EKind kind = kLinear;
    double exponent = 1.0;  // power curve only
    double add = 0.0;       // exponential: ln(min) (or ln(1e-8) when min <= 0)
    double mul = 0.0;       // exponential: ln(max / min)

    void Init(double minVal, double maxVal);
    double NormalizedToValue(double n, double minVal, double maxVal) const;
    double ValueToNormalized(double v, double minVal, double maxVal) const;
  };
  struct ShapeLinear : Shape {
    ShapeLinear() { kind = kLinear; }
  };
  struct ShapePowCurve : Shape {
    explicit ShapePowCurve(double e) {
      kind = kPowCurve;
      exponent = e;
    }
  };
  struct ShapeExp : Shape {
    ShapeExp() { kind = kExp; }
  };

  // Produces the whole displayed text of a real value.
  using DisplayFunc = std::function<void(double value, std::string& out)>;
  // Reads a typed text; on acceptance stores a real value and returns true.
  using TextEntryFunc = std::function<bool(const IParam& param, const char* text, double& valueOut)>;

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // --- Declaration -----------------------------------------------------------
  void InitBool(const char* name, bool defaultVal, const char* label = "", int flags = 0,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  void InitEnum(const char* name, int defaultVal, const std::initializer_list<const char*>& labels,
                int flags = 0, const char* group = "");
  void InitEnum(const char* name, int defaultVal, std::span<const char* const> labels, int flags = 0,
                const char* group = "");
  // Without labels: texts are registered afterwards with SetDisplayText.
  void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "", int flags = 0,
                const char* group = "");
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = 0, const char* group = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = 0, const char* group = "",
                  const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                  DisplayFunc displayFunc = nullptr);

  void SetDisplayText(double value, const char* text);  // appended in registration order
  void SetDisplayFunc(DisplayFunc func) { mDisplayFunc = std::move(func); }
  void SetTextEntryFunc(TextEntryFunc func) { mTextEntryFunc = std::move(func); }
  void SetLabel(const char* label);
  void SetName(const char* name);
  void AddFlags(int flags) { mFlags |= flags; }

  // --- Description -----------------------------------------------------------
  EParamType Type() const { return mType; }
  EParamUnit Unit() const { return mUnit; }
  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const {
    return normalized ? ToNormalized(mDefault) : mDefault;
  }
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  bool GetNegateDisplay() const { return (mFlags & kFlagNegateDisplay) != 0; }
  bool GetSignDisplay() const { return (mFlags & kFlagSignDisplay) != 0; }
  bool IsRetired() const { return (mFlags & kFlagRetired) != 0; }
  const Shape& GetShape() const { return mShape; }
  const DisplayFunc& GetDisplayFunc() const { return mDisplayFunc; }
  const TextEntryFunc& GetTextEntryFunc() const { return mTextEntryFunc; }

  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text registered for exactly this value, or nullptr.
  const char* GetDisplayText(double value) const;
  // The idx-th registered text (registration order) and its value; nullptr when out of range.
  const char* GetDisplayTextAtIdx(int idx, double* pValue = nullptr) const;
  // The value of the first text equal to str (case-sensitive); false when none.
  bool MapDisplayText(const char* str, double* pValue) const;

  // --- Value -----------------------------------------------------------------
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  // Stores the snapped and clamped value. A store that changes the value adds
  // one to the attached change counter after it, so a reader that sees the
  // count (acquire) also sees every value stored before it.
  void Set(double value) {
    const double v = Constrain(value);
    const double old = mValue.exchange(v, std::memory_order_relaxed);
    if (mChangeCounter && std::bit_cast<std::uint64_t>(old) != std::bit_cast<std::uint64_t>(v))
      mChangeCounter->fetch_add(1, std::memory_order_release);
  }
  // The counter of value changes shared by the owner's parameters; null for none.
  void AttachChangeCounter(std::atomic<std::uint64_t>* counter) { mChangeCounter = counter; }
  void SetNormalized(double n) { Set(FromNormalized(n)); }
  double GetNormalized() const { return ToNormalized(Value()); }

  // Real value -> normalised 0..1 through the shape, clamped.
  double ToNormalized(double value) const;
  // Normalised -> real value through the shape, snapped when stepped, clamped.
  double FromNormalized(double n) const;
  // Snap to the step (half away from zero) when stepped, then clamp to min..max.
  double Constrain(double value) const;

  // --- Texts -----------------------------------------------------------------
  // Display of the current value.
  void GetDisplay(std::string& out, bool withDisplayText = true) const;
  // Display of a real (or, with normalized, a normalised) value.
  void GetDisplay(double value, bool normalized, std::string& out, bool withDisplayText = true) const;
  // Display followed by " " and the unit label when there is one.
  void GetDisplayWithLabel(std::string& out, bool withDisplayText = true) const;
  // Typed text -> real value within min..max (the text-entry callback is asked first).
  double StringToValue(const char* str) const;

private:
  void InitCommon(EParamType type, const char* name, double defaultVal, double minVal, double maxVal,
                  double step, const char* label, int flags, const char* group, const Shape& shape,
                  EParamUnit unit, DisplayFunc displayFunc);

  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  std::atomic<double> mValue{0.0};
  std::atomic<std::uint64_t>* mChangeCounter = nullptr;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  int mFlags = 0;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  Shape mShape;
  DisplayFunc mDisplayFunc;
  TextEntryFunc mTextEntryFunc;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
};

// Length of the longest head of text within maxLen bytes that does not cut a
// UTF-8 sequence in two.
std::size_t Utf8ClipLength(std::string_view text, std::size_t maxLen);
// Length in bytes of the first maxChars characters of UTF-8 text (all of it
// when it holds fewer).
std::size_t Utf8CharsLength(std::string_view text, std::size_t maxChars);

// True when text begins with "-" followed by a number whose digits are all zero
// ("-0", "-0.00 ms"): a value that rounded to zero.
bool IsNegativeZeroText(const std::string& text);
// Drops the sign of such a text, so a zero never shows as "-0".
void StripNegativeZero(std::string& text);

}  // namespace iplug
