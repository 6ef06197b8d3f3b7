#include "engine/mirror/GlobalModMirror.h"

#include "engine/mirror/ModRead.h"
#include "engine/mirror/RowApply.h"

namespace vxnode {

namespace mirror {
namespace {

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

constexpr XyPadRow kXy[] = {
    {346, 1481, VX_F(gmod.xyPad1X), "XY Pad X", "XY Pad 1 On"},
    {347, 1481, VX_F(gmod.xyPad1Y), "XY Pad Y", "XY Pad 1 On"},
    {1176, 1482, VX_F(gmod.xyPad2X), "XY Pad 2 X", "XY Pad 2 On"},
    {1177, 1482, VX_F(gmod.xyPad2Y), "XY Pad 2 Y", "XY Pad 2 On"},
};

#undef VX_F
#undef VX_I
#undef VX_B

} // namespace

std::span<const FloatRow> globalModFloatRows() { return kFloat; }
std::span<const IntRow> globalModIntRows() { return kInt; }
std::span<const ByteRow> globalModByteRows() { return kByte; }
std::span<const XyPadRow> xyPadRows() { return kXy; }

} // namespace mirror

void mirrorGlobalModSettings(const ModReader& r, TestParams& p) {
  mirror::applyRows(r, p, mirror::globalModFloatRows());
  mirror::applyRows(r, p, mirror::globalModIntRows());
  mirror::applyRows(r, p, mirror::globalModByteRows());
  // a pad that is switched off reads 0 wherever its point stands
  for (const mirror::XyPadRow& row : mirror::xyPadRows())
    row.field(p) = r.plain(row.on) >= mirror::kSwitchOn ? static_cast<float>(r.plain(row.axis)) : 0.0f;
}

} // namespace vxnode
