#pragma once
// The regular rows of the mirror pass as data: which parameter feeds which
// field of the engine's parameter block, how it is read and converted. Search
// a parameter's index or name here to find its way into the engine; rows whose
// rule is special are written out in ParamMirror.cpp instead.
#include <cstdint>
#include <span>

#include "engine/runtime/TestParams.h"

namespace vxnode::mirror {

// How a row reads its parameter.
enum class Read : std::uint8_t {
  kPlain, // the stored value
  kMod,   // the modulated read with the row's destination
  kAdd,   // stored value + offset, clamped to 0..1 (0..1 linear parameters)
};

// How a row turns the value into its field.
enum class Conv : std::uint8_t {
  kFloat,    // value x scale (in double), rounded to float
  kTrunc,    // truncation toward zero, then the row's clamp
  kSwitch,   // 1 when the value is at or above 0.5
  kAbove,    // 1 when the value is above 0.5
  kNonZero,  // 1 when the value is non-zero (either sign)
  kPositive, // 1 when the truncated value is above 0
};

using FloatOf = float& (*)(TestParams&);
using IntOf = std::int32_t& (*)(TestParams&);
using ByteOf = std::uint8_t& (*)(TestParams&);
using OscFloatOf = float& (*)(TestParams::OscParams&);
using OscIntOf = std::int32_t& (*)(TestParams::OscParams&);

inline constexpr int kNoDst = -1;
inline constexpr int kNoClamp = INT32_MIN;

// A float field of the block.
struct FloatRow {
  int param;
  int dst;
  Read read;
  double scale;
  FloatOf field;
  const char* name;
};
// An integer field of the block: truncated, optionally clamped to lo..hi.
struct IntRow {
  int param;
  Conv conv;
  IntOf field;
  const char* name;
  int lo = kNoClamp;
  int hi = kNoClamp;
};
// A byte switch of the block.
struct ByteRow {
  int param;
  Conv conv;
  ByteOf field;
  const char* name;
};
// A float field of each oscillator record: parameters and destinations of
// OSC1, OSC2, OSC3; the name is OSC1's.
struct OscFloatRow {
  int param[3];
  int dst[3];
  Read read;
  double scale;
  OscFloatOf field;
  const char* name;
};
struct OscIntRow {
  int param[3];
  OscIntOf field;
  const char* name;
};

// The rows of each stage of the pass, in the order the pass writes them.
std::span<const OscFloatRow> oscCoreFloatRows();
std::span<const OscIntRow> oscCoreIntRows();
std::span<const OscFloatRow> oscUnisonRows();
std::span<const OscFloatRow> oscEqRows();
std::span<const FloatRow> voiceFloatRows();
std::span<const IntRow> voiceIntRows();
std::span<const FloatRow> oscArrayFloatRows();
std::span<const IntRow> oscArrayIntRows();
std::span<const ByteRow> oscArrayByteRows();
std::span<const FloatRow> routingFloatRows();
std::span<const IntRow> routingIntRows();

} // namespace vxnode::mirror
