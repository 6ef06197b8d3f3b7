#pragma once
// What the FX page and the signal-chain map know of the effect slots: each
// effect's sources, its routing button, its master route and its on switch, by chain slot id.
#include <vector>

#include "ui/widgets/VXMultiCheck.h"

namespace vxfx {

inline constexpr int kNumSlots = 19;
inline constexpr int kArpSlot = -1;
inline constexpr int kParamFxAllOn = 1355;
inline constexpr int kParamVolume = 2;
inline constexpr int kArpOn[2] = {1417, 1418};
inline constexpr int kArpMode[2] = {43, 1183};
inline constexpr int kArpRoutes[4] = {883, 896, 909, 822};

} // namespace vxfx

// One effect's entry of the source-routing table: its chain slot (-1 the
// arpeggiator), its name, its five source switches (OSC 1-3, sampler, mini
// sampler; 0 none) and the tag of its routing button.
struct VXFxBindSlotDef {
  int slot;
  const char* name;
  int src[5];
  int tag;
};

inline constexpr VXFxBindSlotDef kVXFxBindSlots[] = {
    {0, "Equalizer", {882, 895, 908, 821, 649}, 106},
    {1, "Distortion", {877, 890, 903, 816, 440}, 107},
    {2, "Compressor", {872, 885, 898, 811, 653}, 108},
    {3, "Chorus", {876, 889, 902, 815, 374}, 109},
    {4, "Delay", {874, 887, 900, 813, 654}, 110},
    {5, "Reverb", {873, 886, 899, 812, 16}, 111},
    {7, "Flanger", {878, 891, 904, 817, 650}, 112},
    {8, "Phaser", {881, 894, 907, 820, 652}, 113},
    {9, "Tremolo / Auto-Pan", {1405, 1406, 1407, 1408, 1409}, 157},
    {10, "Bitcrusher", {880, 893, 906, 819, 441}, 114},
    {11, "Ring Modulator", {879, 892, 905, 818, 193}, 115},
    {12, "Granular", {871, 884, 897, 810, 651}, 116},
    {15, "Transient Shaper", {1152, 1155, 1158, 1161, 1285}, 117},
    {16, "Auto Wah", {1153, 1156, 1159, 1162, 1286}, 118},
    {17, "Gate", {1154, 1157, 1160, 1163, 1287}, 119},
    {18, "Filter", {1209, 1210, 1211, 1212, 1288}, 125},
    {-1, "Arpeggiator", {883, 896, 909, 822, 0}, 120},
};
inline constexpr int kNumBindSlots = static_cast<int>(sizeof(kVXFxBindSlots) / sizeof(kVXFxBindSlots[0]));

namespace vxfx {

// The table entry of a chain slot (null for 6, 13, 14 and ids out of range).
const VXFxBindSlotDef* bindDefOf(int slot);
// The slot's "Master (whole mix)" route and its on switch (-1 none).
int masterRouteOf(int slot);
int onParamOf(int slot);
// The slot's wet/dry amount (-1 none).
int mixParamOf(int slot);
// Slots the chain strip shows: 0-18 but the empty slot 6, the limiter 13 and the stereo stage 14.
bool visibleSlot(int slot);
// Names of a slot for the chain strip, long and short ("" for the empty slot).
const char* slotName(int slot);
const char* slotNameShort(int slot);
// The card height of a slot's card (0: the slot has no card).
float cardHeight(int slot);

} // namespace vxfx

// The check rows of an effect's routing: the four sources, the mini sampler
// where it has one, and the master route for an effect slot that has one.
std::vector<VXCheckRow> vxFxBindRows(const VXFxBindSlotDef& def);
