/*
 * Copies global modulation controls from the instrument's parameters into the engine's parameter
 * block, driven by constant tables that pair a parameter number with a destination field.
 * mirrorGlobalModSettings runs the float, integer and byte tables through the shared row code,
 * then handles the XY pads itself because their value depends on a second parameter.
 * EnvTimeRows::fill prepares one record per envelope setting for later recomputation and also
 * writes a provisional cell from the offset at hand. A row's position in the envelope table is
 * also its record, cache and destination index, so that table's order matters.
 */
#include "engine/mirror/GlobalModMirror.h"

#include <iterator>

#include "engine/mirror/ModRead.h"
#include "engine/mirror/RowApply.h"
#include "framework/plugin/IParam.h"

namespace vxnode {

namespace mirror {
namespace {

// Each macro makes a captureless lambda, which converts to a plain function pointer, so a row can
// name its target field and the tables can still be constexpr. The returned reference must match
// the field's type exactly: a float field in an integer row does not compile. The argument is
// pasted after "p.", so nested members and array elements work.
#define VX_F(field) [](TestParams& p) -> float& { return p.field; }
#define VX_I(field) [](TestParams& p) -> std::int32_t& { return p.field; }
#define VX_B(field) [](TestParams& p) -> std::uint8_t& { return p.field; }

// Macros and morphs are stored plain: the render adds their offsets in the
// sub-block it evaluates. The random generators' rates, stereo and smoothing
// follow their destinations one sub-block late, like every mirrored value.
constexpr FloatRow kFloat[] = {
    {46, kNoDst, Read::kPlain, 1.0, VX_F(gmod.macro[0]), "Energy"},
    {47, kNoDst, Read::kPlain, 1.0, VX_F(gmod.macro[1]), "Space"},
    {48, kNoDst, Read::kPlain, 1.0, VX_F(gmod.macro[2]), "Sweep"},
    {49, kNoDst, Read::kPlain, 1.0, VX_F(gmod.macro[3]), "Move"},
    {1441, kNoDst, Read::kPlain, 1.0, VX_F(gmod.xMorph2), "XMorph 2"},
    {1371, kNoDst, Read::kPlain, 1.0, VX_F(gmod.xMorph), "XMorph"},
    {206, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[0].width), "LFO1 Width"},
    {240, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[1].width), "LFO2 Width"},
    {208, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[2].width), "LFO3 Width"},
    {210, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[3].width), "LFO4 Width"},
    {1216, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[4].width), "LFO5 Width"},
    {1230, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[5].width), "LFO6 Width"},
    {1244, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[6].width), "LFO7 Width"},
    {1258, kNoDst, Read::kPlain, 1.0, VX_F(gmod.lfo[7].width), "LFO8 Width"},
    {1074, 407, Read::kMod, 1.0, VX_F(gmod.rand[0].rateHz), "RAND1 Rate"},
    {1075, 558, Read::kMod, 1.0, VX_F(gmod.rand[1].rateHz), "RAND2 Rate"},
    {1166, 641, Read::kMod, 1.0, VX_F(gmod.rand[2].rateHz), "RAND3 Rate"},
    {1167, 644, Read::kMod, 1.0, VX_F(gmod.rand[3].rateHz), "RAND4 Rate"},
    {1078, 409, Read::kMod, 1.0, VX_F(gmod.rand[0].stereo), "RAND1 Stereo"},
    {1079, 560, Read::kMod, 1.0, VX_F(gmod.rand[1].stereo), "RAND2 Stereo"},
    {1170, 642, Read::kMod, 1.0, VX_F(gmod.rand[2].stereo), "RAND3 Stereo"},
    {1171, 645, Read::kMod, 1.0, VX_F(gmod.rand[3].stereo), "RAND4 Stereo"},
    {1082, 408, Read::kMod, 1.0, VX_F(gmod.rand[0].smooth), "RAND1 Smooth"},
    {1083, 559, Read::kMod, 1.0, VX_F(gmod.rand[1].smooth), "RAND2 Smooth"},
    {1174, 643, Read::kMod, 1.0, VX_F(gmod.rand[2].smooth), "RAND3 Smooth"},
    {1175, 646, Read::kMod, 1.0, VX_F(gmod.rand[3].smooth), "RAND4 Smooth"},
};

// These rows carry a conversion where the float rows carry a destination and a read mode, so a
// setting that has to follow a modulation destination cannot be described here.
constexpr IntRow kInt[] = {
    {1442, Conv::kSwitch, VX_I(gmod.xMorph2On), "XMorph 2 On"},
    {1372, Conv::kSwitch, VX_I(gmod.xMorphOn), "XMorph On"},
    {219, Conv::kNonZero, VX_I(gmod.wtInterp), "WT Interp"},
    {1072, Conv::kTrunc, VX_I(gmod.rand[0].mode), "RAND1 Mode"},
    {1073, Conv::kTrunc, VX_I(gmod.rand[1].mode), "RAND2 Mode"},
    {1164, Conv::kTrunc, VX_I(gmod.rand[2].mode), "RAND3 Mode"},
    {1165, Conv::kTrunc, VX_I(gmod.rand[3].mode), "RAND4 Mode"},
    {1076, Conv::kTrunc, VX_I(gmod.rand[0].sync), "RAND1 Sync"},
    {1077, Conv::kTrunc, VX_I(gmod.rand[1].sync), "RAND2 Sync"},
    {1168, Conv::kTrunc, VX_I(gmod.rand[2].sync), "RAND3 Sync"},
    {1169, Conv::kTrunc, VX_I(gmod.rand[3].sync), "RAND4 Sync"},
    {1080, Conv::kTrunc, VX_I(gmod.rand[0].polarity), "RAND1 Pol"},
    {1081, Conv::kTrunc, VX_I(gmod.rand[1].polarity), "RAND2 Pol"},
    {1172, Conv::kTrunc, VX_I(gmod.rand[2].polarity), "RAND3 Pol"},
    {1173, Conv::kTrunc, VX_I(gmod.rand[3].polarity), "RAND4 Pol"},
};

constexpr ByteRow kByte[] = {
    {1477, Conv::kSwitch, VX_B(gmod.macroBipolar[0]), "Macro 1 Bipolar"},
    {1478, Conv::kSwitch, VX_B(gmod.macroBipolar[1]), "Macro 2 Bipolar"},
    {1479, Conv::kSwitch, VX_B(gmod.macroBipolar[2]), "Macro 3 Bipolar"},
    {1480, Conv::kSwitch, VX_B(gmod.macroBipolar[3]), "Macro 4 Bipolar"},
};

// Both axes of a pad repeat the same switch number, 1481 for the first pad and 1482 for the
// second. Keep the two in step, or one axis could drop to 0 while the other still follows its
// point.
constexpr XyPadRow kXy[] = {
    {346, 1481, VX_F(gmod.xyPad1X), "XY Pad X", "XY Pad 1 On"},
    {347, 1481, VX_F(gmod.xyPad1Y), "XY Pad Y", "XY Pad 1 On"},
    {1176, 1482, VX_F(gmod.xyPad2X), "XY Pad 2 X", "XY Pad 2 On"},
    {1177, 1482, VX_F(gmod.xyPad2Y), "XY Pad 2 Y", "XY Pad 2 On"},
};

constexpr float kMs = 0.001f;      // milliseconds to seconds
constexpr float kPct = 0.01f;      // percent to fraction
// Given in parameter units, before the row's scale: 0.5 ms with kMs comes to 0.0005 s.
constexpr float kMinAmpMs = 0.5f;  // the amplifier's attack and release floor

// Attack, decay, sustain and release of the six envelopes, then per envelope
// delay, hold, the three curves, loop amount and key tracking. Envelope 1
// keeps its times in seconds, the others in milliseconds.
constexpr EnvTimeRow kEnvTime[] = {
    {3, kMs, kMinAmpMs, "Attack"},
    {4, kMs, kNoFloor, "Decay"},
    {5, kPct, kNoFloor, "Sustain"},
    {6, kMs, kMinAmpMs, "Release"},
    {77, 1.0f, kNoFloor, "Env2 Attack"},
    {79, 1.0f, kNoFloor, "Env2 Decay"},
    {80, kPct, kNoFloor, "Env2 Sustain"},
    {81, 1.0f, kNoFloor, "Env2 Release"},
    {84, 1.0f, kNoFloor, "Env3 Attack"},
    {86, 1.0f, kNoFloor, "Env3 Decay"},
    {87, kPct, kNoFloor, "Env3 Sustain"},
    {88, 1.0f, kNoFloor, "Env3 Release"},
    {517, 1.0f, kNoFloor, "Env4 Attack"},
    {519, 1.0f, kNoFloor, "Env4 Decay"},
    {520, 1.0f, kNoFloor, "Env4 Sustain"},
    {521, 1.0f, kNoFloor, "Env4 Release"},
    {534, 1.0f, kNoFloor, "Env5 Attack"},
    {536, 1.0f, kNoFloor, "Env5 Decay"},
    {537, 1.0f, kNoFloor, "Env5 Sustain"},
    {538, 1.0f, kNoFloor, "Env5 Release"},
    {551, 1.0f, kNoFloor, "Env6 Attack"},
    {553, 1.0f, kNoFloor, "Env6 Decay"},
    {554, 1.0f, kNoFloor, "Env6 Sustain"},
    {555, 1.0f, kNoFloor, "Env6 Release"},
    {73, kMs, kNoFloor, "Env1 Delay"},
    {74, kMs, kNoFloor, "Env1 Hold"},
    {90, 1.0f, kNoFloor, "Env1 Atk Pow"},
    {91, 1.0f, kNoFloor, "Env1 Dec Pow"},
    {92, 1.0f, kNoFloor, "Env1 Rel Pow"},
    {425, 1.0f, kNoFloor, "Env1 Loop Amt"},
    {402, 1.0f, kNoFloor, "Env1 KeyTrack"},
    {76, kMs, kNoFloor, "Env2 Delay"},
    {78, kMs, kNoFloor, "Env2 Hold"},
    {93, 1.0f, kNoFloor, "Env2 Atk Pow"},
    {94, 1.0f, kNoFloor, "Env2 Dec Pow"},
    {95, 1.0f, kNoFloor, "Env2 Rel Pow"},
    {426, 1.0f, kNoFloor, "Env2 Loop Amt"},
    {404, 1.0f, kNoFloor, "Env2 KeyTrack"},
    {83, kMs, kNoFloor, "Env3 Delay"},
    {85, kMs, kNoFloor, "Env3 Hold"},
    {96, 1.0f, kNoFloor, "Env3 Atk Pow"},
    {97, 1.0f, kNoFloor, "Env3 Dec Pow"},
    {98, 1.0f, kNoFloor, "Env3 Rel Pow"},
    {427, 1.0f, kNoFloor, "Env3 Loop Amt"},
    {406, 1.0f, kNoFloor, "Env3 KeyTrack"},
    {516, kMs, kNoFloor, "Env4 Delay"},
    {518, kMs, kNoFloor, "Env4 Hold"},
    {523, 1.0f, kNoFloor, "Env4 AtkPow"},
    {524, 1.0f, kNoFloor, "Env4 DecPow"},
    {525, 1.0f, kNoFloor, "Env4 RelPow"},
    {527, 1.0f, kNoFloor, "Env4 LoopAmt"},
    {531, 1.0f, kNoFloor, "Env4 KeyTrk"},
    {533, kMs, kNoFloor, "Env5 Delay"},
    {535, kMs, kNoFloor, "Env5 Hold"},
    {540, 1.0f, kNoFloor, "Env5 AtkPow"},
    {541, 1.0f, kNoFloor, "Env5 DecPow"},
    {542, 1.0f, kNoFloor, "Env5 RelPow"},
    {544, 1.0f, kNoFloor, "Env5 LoopAmt"},
    {548, 1.0f, kNoFloor, "Env5 KeyTrk"},
    {550, kMs, kNoFloor, "Env6 Delay"},
    {552, kMs, kNoFloor, "Env6 Hold"},
    {557, 1.0f, kNoFloor, "Env6 AtkPow"},
    {558, 1.0f, kNoFloor, "Env6 DecPow"},
    {559, 1.0f, kNoFloor, "Env6 RelPow"},
    {561, 1.0f, kNoFloor, "Env6 LoopAmt"},
    {565, 1.0f, kNoFloor, "Env6 KeyTrk"},
};
// Guards the row count, not the order. The first 24 rows are six envelopes of four stages, the
// remaining 42 six envelopes of seven settings, 66 in all. Counting envelopes and settings from 0,
// a stage sits at 4 * envelope + stage and a later setting at 24 + 7 * envelope + setting, so
// "Env2 KeyTrack" is 24 + 7 + 6 = 37. Swapping two rows still compiles but sends each value to the
// other's cell.
static_assert(std::size(kEnvTime) == GlobalModParams::kEnvTimeRows);

#undef VX_F
#undef VX_I
#undef VX_B

} // namespace

// The spans view constant arrays with static storage, so they stay valid for the whole run and
// copy nothing.
std::span<const FloatRow> globalModFloatRows() { return kFloat; }
std::span<const IntRow> globalModIntRows() { return kInt; }
std::span<const ByteRow> globalModByteRows() { return kByte; }
std::span<const XyPadRow> xyPadRows() { return kXy; }
std::span<const EnvTimeRow> envTimeRows() { return kEnvTime; }

} // namespace mirror

// The pads are read plain, without a destination offset, and the axis parameter is read only when
// its switch is on.
void mirrorGlobalModSettings(const ModReader& r, TestParams& p) {
  mirror::applyRows(r, p, mirror::globalModFloatRows());
  mirror::applyRows(r, p, mirror::globalModIntRows());
  mirror::applyRows(r, p, mirror::globalModByteRows());
  // a pad that is switched off reads 0 wherever its point stands
  for (const mirror::XyPadRow& row : mirror::xyPadRows())
    row.field(p) = r.plain(row.on) >= mirror::kSwitchOn ? static_cast<float>(r.plain(row.axis)) : 0.0f;
}

// Expects to run once per mirror pass with the same reader as the other settings. Between calls it
// keeps just the curve cache and the filledAll_ flag; the records themselves live in the parameter
// block and are rewritten each time.
void EnvTimeRows::fill(const ModReader& r, TestParams& p) {
  constexpr double kMiddle = 0.5;
  const std::span<const mirror::EnvTimeRow> rows = mirror::envTimeRows();
  // Starts true and is cleared by any missing parameter, so one gap earlier in the table cannot be
  // hidden by later rows that succeed.
  filledAll_ = true;
  for (std::size_t slot = 0; slot < rows.size(); ++slot) {
    const mirror::EnvTimeRow& row = rows[slot];
    const iplug::IParam* param = r.param(row.param);
    // A missing parameter leaves its record and cell as they were before this call and does not
    // stop the rows after it.
    if (!param) {
      filledAll_ = false;
      continue;
    }
    const double mn = param->GetMin();
    const double mx = param->GetMax();
    CurveCache& c = cache_[slot];
    // The cache is keyed by the range alone, which relies on a parameter's shape staying the same
    // while its minimum and maximum do. The valid flag forces the first calculation even when the
    // real range equals the cache's initial 0..0.
    if (!c.valid || c.min != mn || c.max != mx) {
      // the value at the middle of the knob, snapped as a modulated read is
      const double mid = modulatedValue(*param, mn, kMiddle);
      // Minimum, maximum and the middle value together fix the exponent, so the curve is recovered
      // without asking the parameter what kind of shape it has.
      c = {mn, mx, knobCurveExponent(mn, mx, mid), true};
    }
    // Minimum, range, value and floor stay in parameter units here; the scale travels beside them
    // in the record instead of being multiplied in.
    EnvTimeModRow& out = p.gmod.envTimeRow[slot];
    out.min = static_cast<float>(mn);
    // The span is stored, not the maximum: a parameter running from 1 to 5000 gives 4999.
    out.range = static_cast<float>(mx - mn);
    out.curve = c.exponent;
    out.scale = row.scale;
    out.floor = row.floor;
    // This is the unmodulated value, so a later recomputation starts from the knob and does not
    // add an offset on top of an earlier one. It has to be written before the cell below, since
    // envTimeModValue takes the finished record.
    out.value = static_cast<float>(param->Value());
    // Until the engine recomputes it under this sub-block's modulation, the
    // envelope cell follows the previous sub-block's offset.
    envTimeCell(p.gmod, static_cast<int>(slot)) = envTimeModValue(out, r.offset(envTimeDest(static_cast<int>(slot))));
  }
}

} // namespace vxnode
