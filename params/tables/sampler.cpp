// The sampler layer.
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// The ENV number equals its position in the list: SFZ is 0, ENV 1 is 1, up to ENV 6 at 6. A label
// put in front of them would break that match.
constexpr const char* kSamplerEnvSourceLabels[] = {
    "SFZ", "ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6",
};
// Off stands first, at position 0, the same number that row 794 passes after the labels.
constexpr const char* kSampFiltLabels[] = {"Off", "LP", "HP", "BP"};
// There is no Off entry here, so Long is position 0. The blend list further down starts with Off,
// so the two sets of positions are not interchangeable: Pizz is 2 here and 3 there.
constexpr const char* kSampArticulLabels[] = {"Long", "Stacc", "Pizz", "Trem", "Accent"};
// The MW curve list has the same three choices in the same order but spells the first one "Lin",
// so the two arrays cannot be merged without changing a displayed text.
constexpr const char* kSampVelCurveLabels[] = {"Linear", "Soft", "Hard"};
// Off takes position 0 and pushes the articulations up by one: LONG is 1 here but 0 in the
// articulation list, and ACCENT is 5 here but 4 there.
constexpr const char* kSampCC1ArtBlendLabels[] = {"Off", "LONG", "SPICCATO", "PIZZ", "TREM", "ACCENT"};
constexpr const char* kArtAutoLabels[] = {"Off", "Vel", "Vel-Soft"};
// None of these arrays states its length; the compiler counts the entries, five here. A label
// added at the end keeps the existing positions, while one inserted earlier shifts those after it,
// so a number kept from before would then mean another label.
constexpr const char* kRRModeLabels[] = {"Strict", "Random", "Shuffle", "Keyup", "Lock"};
constexpr const char* kLegatoModeLabels[] = {"Off", "Mono", "Glide", "Perf"};
constexpr const char* kInterpLabels[] = {"Hermite", "Sinc"};
// Last is position 0, which is what row 964 passes; this list has no Off entry.
constexpr const char* kSampNotePriorityLabels[] = {"Last", "Lowest", "Highest"};
constexpr const char* kMWCurveLabels[] = {"Lin", "Soft", "Hard"};
constexpr const char* kOffVelLabels[] = {"Off", "Release", "Sample"};
// As with the envelope sources, the position equals the number in the label: Granular 2 is
// position 2, and 0 is Off.
constexpr const char* kSampGranularOSCLabels[] = {"Off", "Granular 1", "Granular 2", "Granular 3"};
// Same layout as the granular list: Off at 0, then Unison 1 to 3 at the positions of their
// numbers.
constexpr const char* kSampUnisonOSCLabels[] = {"Off", "Unison 1", "Unison 2", "Unison 3"};

// The rows stand in ascending order of their first number, with gaps: 296 is followed by 298.
// After the name, a dbl row gives low end, high end, default, step, unit and curve, so Samp Cutoff
// runs from 20 to 20000 Hz, starts at 8000, moves in steps of 1 and uses kExp. A default has to
// lie inside its range. Scales differ between rows: Samp Vel Sens is 0 to 100 percent, while most
// plain amounts run from 0 to 1. Of the four Mic rows, Close starts at 0 dB and the others at -96,
// the bottom of their range.
constexpr Row kRows[] = {
    toggle(202, "Samp Drum Mode", false),
    enm(260, "Sampler Env Source", kSamplerEnvSourceLabels, 0),
    toggle(292, "Sampler On", false),
    dbl(293, "Samp Level", 0, 4, 2, 0.01, "", kLin),
    integer(294, "Samp Root", 0, 127, 60),
    dbl(295, "Samp Start", 0, 1, 0, 0.001, "", kLin),
    dbl(296, "Samp End", 0, 1, 1, 0.001, "", kLin),
    dbl(298, "Loop Start", 0, 1, 0, 0.001, "", kLin),
    dbl(299, "Loop End", 0, 1, 1, 0.001, "", kLin),
    dbl(300, "Samp Pan", -1, 1, 0, 0.01, "", kLin),
    integer(301, "Samp Pitch", -24, 24, 0, "st"),
    dbl(302, "Samp Fine", -100, 100, -1, 0.1, "ct", kLin),
    dbl(371, "Samp AT → Vol", 0, 1, 1, 0.01, "", kLin),
    dbl(515, "Samp Loop Xfade", 0, 1, 0.15, 0.01, "", kLin),
    enm(794, "Samp Filt", kSampFiltLabels, 0),
    dbl(795, "Samp Cutoff", 20, 20000, 8000, 1, "Hz", kExp),
    dbl(796, "Samp Res", 0, 1, 0.3, 0.01, "", kLin),
    dbl(797, "Samp VelF", -1, 1, 0, 0.01, "", kLin),
    toggle(801, "Samp KeyExt", true),
    dbl(803, "Samp CC1>Vol", -1, 1, 0, 0.01, "", kLin),
    dbl(805, "Samp FltEnv", -1, 1, 0, 0.01, "", kLin),
    dbl(806, "Samp Legato", 0, 200, 0, 1, "ms", kPow3),
    integer(808, "Samp Section", 0, 1023, 0),
    enm(809, "Samp Articul", kSampArticulLabels, 0),
    toggle(810, "Samp→Gran", false),
    toggle(811, "Samp→Comp", false),
    toggle(812, "Samp→Reverb", false),
    toggle(813, "Samp→Delay", false),
    toggle(815, "Samp→Chorus", false),
    toggle(816, "Samp→Dist", false),
    toggle(817, "Samp→Flanger", false),
    toggle(818, "Samp→RingMod", false),
    toggle(819, "Samp→Bitcrush", false),
    toggle(820, "Samp→Phaser", false),
    toggle(821, "Samp→EQ", false),
    toggle(822, "Samp→Arp", false),
    toggle(823, "Samp→F1", false),
    toggle(824, "Samp→F2", false),
    toggle(825, "Samp→F3", false),
    toggle(849, "Samp Mst FX Byp", false),
    toggle(865, "Samp Auto Norm", false),
    dbl(866, "Samp Vel Sens", 0, 100, 60, 1, "%", kLin),
    enm(867, "Samp Vel Curve", kSampVelCurveLabels, 0),
    enm(868, "Samp CC1 ArtBlend", kSampCC1ArtBlendLabels, 0),
    dbl(869, "Samp TimeStretch", 0.25, 4, 1, 0.01, "x", kLin),
    toggle(942, "Samp Follow SFZ Vel", false),
    dbl(943, "Samp Makeup", -24, 40, 0, 0.1, "dB", kLin),
    dbl(944, "Mic Close", -96, 12, 0, 0.1, "dB", kLin),
    dbl(945, "Mic Tree", -96, 12, -96, 0.1, "dB", kLin),
    dbl(946, "Mic Amb", -96, 12, -96, 0.1, "dB", kLin),
    dbl(947, "Mic Wide", -96, 12, -96, 0.1, "dB", kLin),
    enm(948, "ArtAuto", kArtAutoLabels, 0),
    toggle(949, "Divisi", false),
    enm(950, "RR Mode", kRRModeLabels, 0),
    enm(951, "Legato Mode", kLegatoModeLabels, 0),
    enm(952, "Interp", kInterpLabels, 0),
    dbl(953, "Sympathetic", 0, 1, 0, 0.01, "", kLin),
    dbl(954, "Bow Alt", 0, 1, 0, 0.01, "", kLin),
    dbl(955, "Auto Vib", 0, 1, 0, 0.01, "", kLin),
    dbl(956, "Dynamics", 0, 1, 0.5, 0.01, "", kLin),
    dbl(957, "Brightness", 0, 1, 0.5, 0.01, "", kLin),
    dbl(958, "PanSpread", 0, 1, 0.5, 0.01, "", kLin),
    dbl(959, "Air", 0, 1, 0, 0.01, "", kLin),
    dbl(960, "RR Tail", 0, 1, 0, 0.01, "", kLin),
    dbl(962, "Note Spread", 0, 1, 0, 0.01, "", kLin),
    dbl(963, "AT → Filter", 0, 1, 0, 0.01, "", kLin),
    enm(964, "Samp Note Priority", kSampNotePriorityLabels, 0),
    integer(965, "Lock Var", 0, 63, 0),
    enm(966, "MW Curve", kMWCurveLabels, 0),
    dbl(967, "Timing Humanize", 0, 50, 0, 0.1, "ms", kLin),
    dbl(968, "Bus HP", 0, 400, 0, 1, "Hz", kLin),
    enm(969, "OffVel", kOffVelLabels, 0),
    toggle(970, "IR", false),
    dbl(971, "IR Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(972, "Art XF", 0, 1000, 150, 1, "ms", kLin),
    dbl(973, "Mech Noise", 0, 1, 0, 0.01, "", kLin),
    dbl(974, "Anti Pop", 0, 30, 0, 0.1, "ms", kLin),
    dbl(975, "Vib MW", 0, 1, 0, 0.01, "", kLin),
    toggle(976, "Symp Pedal", false),
    dbl(977, "MW Cut", 0, 1, 0, 0.01, "", kLin),
    dbl(978, "PB Smooth", 0, 500, 0, 1, "ms", kLin),
    dbl(979, "Long Vol", -24, 24, 0, 0.1, "dB", kLin),
    dbl(980, "Spic Vol", -24, 24, 0, 0.1, "dB", kLin),
    dbl(981, "Pizz Vol", -24, 24, 0, 0.1, "dB", kLin),
    dbl(982, "Trem Vol", -24, 24, 0, 0.1, "dB", kLin),
    dbl(983, "Pitch Hum", 0, 25, 0, 0.1, "ct", kLin),
    dbl(984, "Gain Hum", 0, 6, 0, 0.1, "dB", kLin),
    dbl(985, "Start Hum", 0, 20, 0, 0.1, "ms", kLin),
    dbl(986, "Atk Noise", 0, 1, 0, 0.01, "", kLin),
    dbl(987, "Vib Delay", 0, 2000, 1500, 1, "ms", kLin),
    dbl(988, "Vib Fade", 50, 3000, 1500, 1, "ms", kLin),
    dbl(989, "Press>Cut", 0, 1.5, 0, 0.01, "oct", kLin),
    dbl(990, "Press>Vib", 0, 1, 0, 0.01, "", kLin),
    dbl(991, "Art Env", 0, 1, 0, 0.01, "", kLin),
    dbl(992, "NRep Dead", 0, 50, 0, 0.1, "ms", kLin),
    dbl(993, "HoldSust", 0, 1000, 0, 1, "ms", kLin),
    toggle(994, "MPE Mode", true),
    dbl(995, "Leg IvSc", 0, 1, 0.5, 0.01, "", kLin),
    dbl(996, "Leg Dip", 0, 12, 1.5, 0.1, "dB", kLin),
    toggle(1118, "Samp Disk Stream", true),
    enm(1119, "Samp Granular OSC", kSampGranularOSCLabels, 0),
    enm(1120, "Samp Unison OSC", kSampUnisonOSCLabels, 0),
    enm(1121, "Samp Play Mode", kPlayModeNames, 0),
    toggle(1122, "Samp Slice Mode", false),
    toggle(1161, "Samp→Transient", false),
    toggle(1162, "Samp→Wah", false),
    toggle(1163, "Samp→Gate", false),
    toggle(1212, "Samp→Filter FX", false),
    toggle(1408, "Samp→Trem", false),
};

}  // namespace

// Hands the whole table over in one call. The label arrays and kRows sit in the unnamed namespace,
// so code in other files reaches these rows through this function and not by name. A row added to
// kRows needs no change here.
void declareSampler(ParamTable& params) { declareRows(params, kRows); }

}  // namespace vxparams::tables
