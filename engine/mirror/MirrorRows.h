#pragma once
// The regular rows of the mirror pass as data: which parameter feeds which
// field of the engine's parameter block, how it is read and converted. Search
// a parameter's index or name here to find its way into the engine; rows whose
// rule is special are written out in ParamMirror.cpp instead.
#include <cstdint>
#include <limits>
#include <span>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/FxParams.h"
#include "engine/mirror/SpecialParams.h"
#include "engine/core/TestParams.h"
#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode::mirror {

// How a row reads its parameter.
enum class Read : std::uint8_t {
  kPlain, // the stored value
  kMod,   // the modulated read with the row's destination (or the sum of two)
  kAdd,   // stored value + offset, clamped to 0..1 (0..1 linear parameters)
  kAddWide, // the same, summed and clamped in double
  kPct,   // stored percent x 0.01 + offset, clamped to 0..1
};

// How a row turns the value into its field.
enum class Conv : std::uint8_t {
  kFloat,    // value x scale (in double), rounded to float
  kTrunc,    // truncation toward zero, then the row's clamp
  kSwitch,   // 1 when the value is at or above 0.5
  kAbove,    // 1 when the value is above 0.5
  kNonZero,  // 1 when the value is non-zero (either sign)
  kPositive, // 1 when the truncated value is above 0
  kTruncNonZero, // 1 when the truncated value is non-zero
};

using FloatOf = float& (*)(TestParams&);
using IntOf = std::int32_t& (*)(TestParams&);
using ByteOf = std::uint8_t& (*)(TestParams&);
using OscFloatOf = float& (*)(TestParams::OscParams&);
using OscIntOf = std::int32_t& (*)(TestParams::OscParams&);

inline constexpr int kNoDst = -1;
inline constexpr int kNoClamp = INT32_MIN;
inline constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// A float field of a block: read, scaled, then limited to lo..hi (below lo
// gives lo, else the smaller of the value and hi). A modulated row with a
// second destination is moved by the float sum of both offsets.
template <class Block>
struct FloatRowOf {
  int param;
  int dst;
  Read read;
  double scale;
  float& (*field)(Block&);
  const char* name;
  float lo = -kNoLimit;
  float hi = kNoLimit;
  int dst2 = kNoDst;
};
// An integer or switch field of a block: converted, optionally clamped to lo..hi.
template <class Block, class T>
struct IntRowOf {
  int param;
  Conv conv;
  T& (*field)(Block&);
  const char* name;
  int lo = kNoClamp;
  int hi = kNoClamp;
};

using FloatRow = FloatRowOf<TestParams>;
using IntRow = IntRowOf<TestParams, std::int32_t>;
using ByteRow = IntRowOf<TestParams, std::uint8_t>;
using FxFloatRow = FloatRowOf<FxParams>;
using FxIntRow = IntRowOf<FxParams, std::int32_t>;
using FxBoolRow = IntRowOf<FxParams, bool>;
using SamplerFloatRow = FloatRowOf<PolySamplerLayer>;
using SamplerIntRow = IntRowOf<PolySamplerLayer, std::int32_t>;
using CascadeFloatRow = FloatRowOf<SamplerFilterCascade>;
using CascadeIntRow = IntRowOf<SamplerFilterCascade, std::int32_t>;
using CascadeBoolRow = IntRowOf<SamplerFilterCascade, bool>;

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

// A sampler route flag of the effect block: on when the sampler send is above
// 0.5 and "FX All On", the effect's switch and not its "Master" switch are set.
struct SampRouteRow {
  int send;
  int effectOn;
  int toMaster;
  bool& (*field)(FxParams&);
  const char* sendName;
  const char* effectName;
  const char* masterName;
};

// An effect LFO rate: the modulated rate in Hz, or the tempo-synced rate of
// the division its sync parameter names.
struct SyncedRateRow {
  int rate;
  int dst;
  int sync;
  float& (*field)(FxParams&);
  const char* rateName;
  const char* syncName;
};

// The parameters of one envelope, Env1..Env6 (-1: not read by the pass).
struct EnvParamRow {
  int delay, attack, hold, decay, sustain, release, mix, atkPow, decPow, relPow, mode, loopAmt, retrig, sync, loop,
      keyTrack, voicing, polarity;
};
// The modulation destinations of one envelope's settings (-1: none).
struct EnvDstRow {
  int attack, decay, sustain, release, delay, hold, atkPow, decPow, relPow, loopAmt, keyTrack;
};
// The parameters of one LFO, LFO1..LFO8.
struct LfoParamRow {
  int rate, depth, shape, sync, retrig, phase, smooth, fadeIn, delay, mode, pol, stereo, transport, wtStart, wtEnd;
};
// The switches of one effect slot: on, sent to the master, and per source
// (OSC1, OSC2, OSC3, mini sampler); the effect as its "Master" switch names
// it and the mini sampler's switch name.
struct FxSlotSwitchRow {
  int slot, on, toMaster, src[TestParams::kFxSources];
  const char* effect;
  const char* onName;
  const char* miniName;
};

// The rows of each stage of the pass, in the order the pass writes them.
std::span<const OscFloatRow> oscCoreFloatRows();
std::span<const OscIntRow> oscCoreIntRows();
std::span<const OscFloatRow> oscGrainRows();
std::span<const OscFloatRow> oscUnisonRows();
std::span<const OscFloatRow> oscEqRows();
std::span<const FloatRow> voiceFloatRows();
std::span<const IntRow> voiceIntRows();
std::span<const FloatRow> oscArrayFloatRows();
std::span<const IntRow> oscArrayIntRows();
std::span<const ByteRow> oscArrayByteRows();
std::span<const FloatRow> routingFloatRows();
std::span<const IntRow> routingIntRows();
std::span<const FxFloatRow> fxFloatRows();
std::span<const FxIntRow> fxIntRows();
std::span<const FxBoolRow> fxBoolRows();
std::span<const SampRouteRow> sampRouteRows();
std::span<const SyncedRateRow> fxSyncedRateRows();
std::span<const NamedParam> fxSpecialParams();
std::span<const NamedParam> synthSpecialParams();
std::span<const NamedOscParam> oscSpecialParams();
// Env1..Env6; Env1's attack, decay, sustain and release are the amplifier's
// "Attack", "Decay", "Sustain" and "Release".
std::span<const EnvParamRow> envParamRows();
std::span<const EnvDstRow> envDstRows();
std::span<const LfoParamRow> lfoParamRows();
std::span<const FxSlotSwitchRow> fxSlotSwitchRows();
std::span<const SamplerFloatRow> samplerFloatRows();
std::span<const SamplerIntRow> samplerIntRows();
std::span<const CascadeFloatRow> cascadeFloatRows();
std::span<const CascadeIntRow> cascadeIntRows();
// The slot switches of the sampler cascade and of the noise-sample cascade.
std::span<const CascadeBoolRow> samplerCascadeSwitchRows();
std::span<const CascadeBoolRow> noiseCascadeSwitchRows();

} // namespace vxnode::mirror
