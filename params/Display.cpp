/*
 * Turns raw parameter values into displayed text. For displays that depend on another parameter, a
 * factory looks up that parameter's record once and returns a closure that reads its current value
 * on each call, then hands both values to the plain function of the same name. The closures hold
 * raw pointers, so the parameter records have to outlive them. The wave selector also reads two
 * shared function pointers set through setWaveLibraryNames.
 */
#include "params/Display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vxdisplay {

namespace {

// Longest texts of the callbacks, in bytes.
constexpr int kShortLen = 16;
constexpr int kDbLen = 24;
constexpr int kLongLen = 32;

// Knob value of unity gain on the volume display.
constexpr double kVolumeUnity = 7.0;
// Levels at or below this show as "-inf dB".
constexpr double kVolumeFloorDb = -199.0;
// The cutoff display stays inside the audible range.
constexpr float kCutoffMinHz = 20.0f;
constexpr float kCutoffMaxHz = 20000.0f;
// Smallest ratio to the base frequency the octave search looks at.
constexpr float kMinSolfRatio = 0.001f;
// dB per unit of the reverb mid gain below 1.
constexpr double kMidGainDbPerUnit = 8.0;

std::atomic<int (*)()> gLibraryCount{nullptr};
std::atomic<std::string (*)(int)> gLibraryName{nullptr};

void format(std::string& out, int maxLen, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void format(std::string& out, int maxLen, const char* fmt, ...) {
  // maxLen counts bytes without the terminator and must not exceed kLongLen, which sizes this
  // buffer; longer text is cut.
  char buf[kLongLen + 1];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, static_cast<std::size_t>(maxLen) + 1, fmt, ap);
  va_end(ap);
  out = buf;
}

// The same with the leading sign of a zero result replaced by "+".
void formatSigned(std::string& out, int maxLen, const char* fmt, double v) {
  // Rounding can leave a negative zero: -0.04 with "%+.1f dB" prints "-0.0 dB", which becomes
  // "+0.0 dB".
  format(out, maxLen, fmt, v);
  if (iplug::IsNegativeZeroText(out)) out[0] = '+';
}

}  // namespace

void setWaveLibraryNames(WaveLibraryNames names) {
  // The name goes in before the count and readers load the count first, so a reader that sees the
  // new count also sees the name function.
  gLibraryName.store(names.name);
  gLibraryCount.store(names.count);
}

void volumeDb(double v, std::string& out) {
  // A knob at 3.5 gives 0.5 * 0.5 = 0.25, shown as "-12.0 dB". Zero and below never reach the
  // logarithm.
  const double g = v > 0.0 ? v / kVolumeUnity : 0.0;
  const float gain = static_cast<float>(g * g);
  if (gain > 0.0f) {
    const double db = 20.0 * std::log10(static_cast<double>(gain));
    if (db > kVolumeFloorDb) {
      formatSigned(out, kDbLen, "%+.1f dB", db);
      return;
    }
  }
  out = "-inf dB";
}

void solfeggioCutoff(double v, int lock, std::string& out) {
  float f = static_cast<float>(v);
  if (lock >= 1 && lock <= static_cast<int>(kSolf.size())) {
    const float base = kSolf[static_cast<std::size_t>(lock - 1)];
    // With lock 5 (528 Hz), 1000 Hz gives log2(1.894) = 0.92, rounded to 1 octave, so 1056 is
    // shown. The floor on the ratio keeps the logarithm finite when v is zero or negative.
    const float r = std::log2(std::max(f / base, kMinSolfRatio));
    const float n = std::round(r);  // halves away from zero
    // Clamping follows snapping, so a limit can replace the octave: 174 * 2^7 = 22272 shows as
    // 20000.
    f = std::clamp(base * std::exp2(n), kCutoffMinHz, kCutoffMaxHz);
  }
  format(out, kLongLen, "%.0f", static_cast<double>(f));
}

DisplayFunc solfeggioCutoff(const vxparams::ParamTable& params) {
  const iplug::IParam* lock = params.get(kSolfeggioLockIdx);
  return [lock](double v, std::string& out) {
    solfeggioCutoff(v, lock ? static_cast<int>(lock->Value()) : 0, out);
  };
}

void phiQ(double v, int ladder, std::string& out) {
  if (ladder == 1 || ladder == 2) {
    const int row = ladder - 1;
    int best = 0;
    // The strict comparison keeps the lower breakpoint on a tie. On ladder 1, 0.5 is 0.0537 from
    // 0.5537 but 0.0669 from 0.4331, giving "Q 2.618".
    for (int i = 1; i < 6; ++i)
      if (std::fabs(v - k01[row][i]) < std::fabs(v - k01[row][best])) best = i;
    format(out, kLongLen, "Q %.3f", kQ[row][best]);
    return;
  }
  format(out, kLongLen, "%.2f", v);
}

DisplayFunc phiQ(const vxparams::ParamTable& params) {
  const iplug::IParam* ladder = params.get(kPhiQLadderIdx);
  return [ladder](double v, std::string& out) {
    phiQ(v, ladder ? static_cast<int>(ladder->Value()) : 0, out);
  };
}

void macroValue(double v, bool bipolar, std::string& out) {
  if (bipolar)
    formatSigned(out, kShortLen, "%+.2f", 2.0 * v - 1.0);
  else
    format(out, kShortLen, "%.2f", v);
}

DisplayFunc macroValue(const vxparams::ParamTable& params, int k) {
  const iplug::IParam* bipolar = params.get(kMacroBipolarFirstIdx + k);
  return [bipolar](double v, std::string& out) {
    macroValue(v, bipolar && bipolar->Value() >= 0.5, out);
  };
}

DisplayFunc waveSlotName(const iplug::IParam& param) {
  const iplug::IParam* self = &param;
  return [self](double v, std::string& out) {
    const long i = std::lround(v);
    auto count = gLibraryCount.load();
    auto name = gLibraryName.load();
    // An unregistered library, an index outside it or an empty entry name falls through to the
    // parameter's own text.
    if (count && name && i >= 0 && i < count()) {
      std::string entry = name(static_cast<int>(i));
      if (!entry.empty()) {
        entry.resize(iplug::Utf8ClipLength(entry, kLongLen));
        out = std::move(entry);
        return;
      }
    }
    if (const char* text = self->GetDisplayText(v)) {
      out = text;
      return;
    }
    format(out, kLongLen, "Slot %ld", i);
  };
}

void signedPercent(double v, std::string& out) { formatSigned(out, kShortLen, "%+.0f%%", 100.0 * v); }

void midGainDb(double v, std::string& out) {
  formatSigned(out, kDbLen, "%+.1f dB", kMidGainDbPerUnit * (v - 1.0));
}

void time(double v, std::string& out) {
  const double s = v * 0.001;
  // The unit is chosen before rounding, so 999.9 ms takes the last branch and shows "1.000 s".
  if (s < 0.01)
    format(out, kShortLen, "%.2f ms", v);
  else if (s >= 10.0)
    format(out, kShortLen, "%.1f s", s);
  else if (s >= 1.0)
    format(out, kShortLen, "%.2f s", s);
  else
    format(out, kShortLen, "%.3f s", s);
  iplug::StripNegativeZero(out);
}

void percent(double v, std::string& out) {
  format(out, kShortLen, "%.1f %%", 100.0 * v);
  iplug::StripNegativeZero(out);
}

}  // namespace vxdisplay
