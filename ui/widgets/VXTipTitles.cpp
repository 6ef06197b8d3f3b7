// The titles the effect cards' tooltips carry, by parameter: what the control
// is called on its card, where the parameter's own name is a short code
// ("Sacred Comp" is the compressor's mix). A parameter without one keeps its
// name as the title.
#include "ui/widgets/VXTips.h"

#include <algorithm>
#include <iterator>

namespace {

struct Title {
  int param;
  const char* text;
};

// Sorted by parameter.
constexpr Title kTitles[] = {
    {2, "Master Volume"}, // Volume
    {13, "Reverb Mix"}, // Fib Reverb
    {14, "Delay Mix"}, // Pi Delay
    {17, "Compressor Mix"}, // Sacred Comp
    {101, "Chorus Rate"}, // Chorus Rate
    {102, "Chorus Depth"}, // Chorus Depth
    {103, "Chorus Mix"}, // Chorus Mix
    {104, "Flanger Rate"}, // Flanger Rate
    {105, "Flanger Depth"}, // Flanger Depth
    {106, "Flanger Feedback"}, // Flanger FB
    {107, "Flanger Mix"}, // Flanger Mix
    {108, "Phaser Rate"}, // Phaser Rate
    {109, "Phaser Depth"}, // Phaser Depth
    {110, "Phaser Feedback"}, // Phaser FB
    {111, "Phaser Mix"}, // Phaser Mix
    {179, "Compressor Threshold"}, // Comp Threshold
    {180, "Compressor Attack"}, // Comp Attack
    {181, "Compressor Release"}, // Comp Release
    {182, "Compressor Ratio"}, // Comp Ratio
    {183, "Compressor Knee"}, // Comp Knee
    {184, "Reverb Size"}, // Rev Size
    {185, "Reverb Damping"}, // Rev Damp
    {186, "Reverb Pre-Delay"}, // Rev Pre-Delay
    {187, "Reverb Width"}, // Rev Width
    {188, "Delay Time"}, // Delay Time
    {189, "Delay Feedback"}, // Delay Feedback
    {190, "Delay Damping"}, // Delay Damp
    {191, "Delay Sync"}, // Delay Sync
    {192, "Ping-Pong"}, // Delay PingPong
    {195, "Chorus Voices"}, // Chorus Voices
    {196, "Chorus Spread"}, // Chorus Spread
    {197, "Phaser Stages"}, // Phaser Stages
    {227, "Granular Enable"}, // Reserved
    {228, "Granular Density"}, // Gran Density
    {229, "Granular Size"}, // Gran Size
    {230, "Granular Pitch"}, // Gran Pitch
    {231, "Granular Stereo Spread"}, // Gran Spread
    {232, "Granular Position"}, // Gran Pos
    {233, "Granular Jitter"}, // Gran Jitter
    {234, "Granular Mix"}, // Gran Mix
    {235, "Granular Freeze"}, // Gran Freeze
    {237, "Grain Window"}, // Gran Shape
    {241, "Delay Filter Mode"}, // Delay Filter
    {246, "Reverb Shimmer"}, // Rev Shimmer
    {263, "Chorus Sync"}, // Cho Sync
    {264, "Flanger Sync"}, // Flg Sync
    {265, "Delay Time R"}, // Delay Time R
    {266, "Delay R Mode"}, // Delay R Mode
    {361, "Sidechain High-Pass"}, // Comp SC HP
    {435, "Detection Mode"}, // Comp Detect
    {436, "Auto Makeup"}, // Comp AutoMakeup
    {437, "Makeup Gain"}, // Comp Makeup
    {438, "Compressor Lookahead"}, // Comp Lookahead
    {442, "BBD Character"}, // Chorus BBD
    {443, "Chorus Stereo Offset"}, // Chorus Stereo
    {444, "Through-Zero Point"}, // Flanger TZF
    {445, "Flanger Stereo Phase"}, // Flanger Stereo
    {446, "Phaser Stereo Phase"}, // Phaser Stereo
    {447, "Reverb Freeze"}, // Reverb Hold
    {448, "Delay Freeze"}, // Delay Hold
    {449, "Delay Flutter"}, // Delay Flutter
    {450, "Reverb Modulation"}, // Reverb Mod
    {451, "Ensemble Mode"}, // Chorus Ensemble
    {453, "Compressor Topology"}, // Comp Topology
    {456, "Phaser 3D"}, // Phaser 3D
    {457, "Reverb Low Damp"}, // Rev Damp Lo
    {459, "Limiter Mix"}, // Lim Mix
    {460, "Limiter Ceiling"}, // Lim Ceiling
    {461, "Limiter Release"}, // Lim Release
    {462, "Limiter Lookahead"}, // Lim Lookahead
    {464, "Shimmer Pitch"}, // Shimmer Pitch
    {465, "Vintage Character"}, // Comp Vintage
    {466, "Gated Reverb"}, // Rev Gate
    {467, "Gate Time"}, // Rev Gate Ms
    {472, "Stereo Tool Mix"}, // StTool Mix
    {473, "Stereo Width"}, // StTool Width
    {474, "Mid Gain"}, // StTool Mid
    {475, "Bass Mono"}, // StTool BassMono
    {476, "Balance"}, // StTool Balance
    {477, "Phi Modulation"}, // Del Phi Mod
    {478, "Fibonacci Lattice"}, // Del Fib Lattice
    {479, "Reverb IR Mix"}, // Rev IR Mix
    {480, "Multiband Mode"}, // Comp Multiband
    {481, "Comp Low Crossover"}, // Comp Xover Lo
    {482, "Comp High Crossover"}, // Comp Xover Hi
    {567, "Low Band Gain"}, // Comp Low Gain
    {568, "Mid Band Gain"}, // Comp Mid Gain
    {569, "High Band Gain"}, // Comp High Gain
    {570, "Multiband Band Mode"}, // Comp Low State
    {571, "Multiband Band Mode"}, // Comp Mid State
    {572, "Multiband Band Mode"}, // Comp High State
    {573, "Low Band Threshold"}, // Comp Lo Thresh
    {574, "Band Ratio (Multiband)"}, // Comp Lo Ratio
    {575, "Band Attack (Multiband)"}, // Comp Lo Atk
    {576, "Band Release (Multiband)"}, // Comp Lo Rel
    {577, "Mid Band Threshold"}, // Comp Mid Thresh
    {578, "Band Ratio (Multiband)"}, // Comp Mid Ratio
    {579, "Band Attack (Multiband)"}, // Comp Mid Atk
    {580, "Band Release (Multiband)"}, // Comp Mid Rel
    {581, "High Band Threshold"}, // Comp Hi Thresh
    {582, "Band Ratio (Multiband)"}, // Comp Hi Ratio
    {583, "Band Attack (Multiband)"}, // Comp Hi Atk
    {584, "Band Release (Multiband)"}, // Comp Hi Rel
    {585, "Compressor Mid/Side"}, // Comp Mode
    {586, "Stereo Link"}, // Comp StereoLink
    {587, "Compression Range"}, // Comp Range
    {588, "Auto Release"}, // Comp AutoRel
    {589, "EQ Band Enable"}, // EQ B0 On
    {596, "EQ Band Enable"}, // EQ B1 On
    {603, "EQ Band Enable"}, // EQ B2 On
    {610, "EQ Band Enable"}, // EQ B3 On
    {617, "EQ Band Enable"}, // EQ B4 On
    {624, "EQ Band Enable"}, // EQ B5 On
    {631, "EQ Band Enable"}, // EQ B6 On
    {638, "EQ Band Enable"}, // EQ B7 On
    {645, "EQ Auto Gain"}, // EQ AutoGain
    {646, "EQ Tilt"}, // EQ Tilt
    {647, "Tilt Pivot"}, // EQ Pivot
    {648, "EQ Phase Mode"}, // EQ Phase
    {655, "Reverb Algorithm"}, // Rev Algorithm
    {656, "Low Decay Multiplier"}, // Rev Low Decay
    {657, "Mid Gain"}, // Rev Mid Gain
    {658, "High Decay Multiplier"}, // Rev High Decay
    {659, "Reverb Input Low Cut"}, // Rev PreLowCut
    {660, "Reverb Input High Cut"}, // Rev PreHighCut
    {661, "Reverb Tilt"}, // Rev PostTilt
    {662, "Reverb Duck"}, // Rev Duck
    {663, "Duck Threshold"}, // Rev Duck Thr
    {664, "Reverse Reverb"}, // Rev Reverse
    {684, "Delay Diffusion"}, // Del Diffusion
    {685, "Cross Feedback"}, // Del Cross Fb
    {686, "Haas Offset"}, // Del Haas
    {687, "Delay Duck"}, // Del Duck
    {688, "Reverse Delay"}, // Del Reverse
    {701, "Phaser LFO Shape"}, // Phs LFO Shape
    {702, "Phaser Sync"}, // Phs Sync
    {703, "Phaser Drive"}, // Phs Drive
    {704, "Phaser Manual"}, // Phs Manual
    {705, "Phaser Wet Pan"}, // Phs Wet Pan
    {706, "Through-Zero Flange"}, // Cho TZF
    {707, "Chorus LFO Shape"}, // Cho LFO Shape
    {708, "Chorus Width"}, // Cho Width
    {709, "Chorus Wow"}, // Cho Wow
    {710, "Chorus Flutter"}, // Cho Flutter
    {711, "Chorus Tone"}, // Cho Tone
    {712, "Grain Pitch Quantize"}, // Gran PQ
    {713, "Grain Reverse"}, // Gran Reverse
    {714, "Granular Stretch"}, // Gran Stretch
    {715, "Width LFO Rate"}, // Gran W LFO Hz
    {716, "Width LFO Depth"}, // Gran W LFO Dep
    {717, "Granular Damp"}, // Gran LP Hz
    {718, "Grain Spawn Pattern"}, // Gran Spawn
    {719, "Granular Spray"}, // Gran Spray
    {728, "Phaser Low Guard"}, // Phs HP Hz
    {729, "Phaser Mid/Side"}, // Phs M/S
    {732, "Granular Scrub"}, // Gran Scrub
    {733, "Granular Shimmer"}, // Gran Shimmer
    {1117, "Granular Texture"}, // Gran Texture
    {1123, "Chorus Brilliance"}, // Chorus Brilliance
    {1124, "Reverb Diffusion"}, // Rev Diffusion
    {1125, "Gate Threshold"}, // Rev Gate Thr
    {1126, "Reverb Matrix"}, // Rev Matrix
    {1127, "Chorus Feedback"}, // Chorus Feedback
    {1128, "Barber-Pole Flange"}, // Flanger Barber
    {1129, "Transient Shaper Mix"}, // Transient Mix
    {1130, "Transient Attack"}, // Transient Attack
    {1131, "Transient Sustain"}, // Transient Sustain
    {1132, "Transient Speed"}, // Transient Speed
    {1133, "Transient Output"}, // Transient Output
    {1134, "Transient Link (Stereo)"}, // Transient Link
    {1144, "Gate Mix"}, // Gate Mix
    {1145, "Gate Threshold"}, // Gate Threshold
    {1146, "Gate Range"}, // Gate Range
    {1147, "Gate Attack"}, // Gate Attack
    {1148, "Gate Hold"}, // Gate Hold
    {1149, "Gate Release"}, // Gate Release
    {1150, "Gate Sidechain High-Pass"}, // Gate SC High Pass
    {1151, "Gate Detector Source"}, // Gate Detect
    {1275, "Compressor Upward Threshold"}, // Comp Lo UpThr
    {1276, "Compressor Upward Ratio"}, // Comp Lo UpRatio
    {1277, "Compressor Upward Threshold"}, // Comp Mid UpThr
    {1278, "Compressor Upward Ratio"}, // Comp Mid UpRatio
    {1279, "Compressor Upward Threshold"}, // Comp Hi UpThr
    {1280, "Compressor Upward Ratio"}, // Comp Hi UpRatio
    {1281, "Phaser Center"}, // Phaser Center
    {1282, "Flanger Center"}, // Flanger Center
    {1283, "Chorus Delay"}, // Chorus Delay
    {1284, "Compressor Upward Cap"}, // Comp Upward Cap
    {1290, "Flanger LFO Shape"}, // Flg LFO Shape
    {1291, "Room"}, // Rev Room
    {1292, "Mod Rate"}, // Rev Mod Rate
    {1374, "Onset"}, // Chorus Onset Delay
    {1375, "Onset Attack"}, // Chorus Onset Attack
    {1376, "Onset Curve"}, // Chorus Onset Curve
    {1377, "Onset"}, // Delay Onset Delay
    {1378, "Onset Attack"}, // Delay Onset Attack
    {1379, "Onset Curve"}, // Delay Onset Curve
    {1380, "Onset"}, // Reverb Onset Delay
    {1381, "Onset Attack"}, // Reverb Onset Attack
    {1382, "Onset Curve"}, // Reverb Onset Curve
    {1383, "Onset"}, // Flanger Onset Delay
    {1384, "Onset Attack"}, // Flanger Onset Attack
    {1385, "Onset Curve"}, // Flanger Onset Curve
    {1386, "Onset"}, // Phaser Onset Delay
    {1387, "Onset Attack"}, // Phaser Onset Attack
    {1388, "Onset Curve"}, // Phaser Onset Curve
    {1395, "Onset"}, // Granular Onset Delay
    {1396, "Onset Attack"}, // Granular Onset Attack
    {1397, "Onset Curve"}, // Granular Onset Curve
    {1398, "Tremolo Mix"}, // Tremolo Mix
    {1399, "Tremolo Rate"}, // Tremolo Rate
    {1400, "Tremolo Sync"}, // Tremolo Sync
    {1401, "Tremolo Depth"}, // Tremolo Depth
    {1402, "Tremolo Shape"}, // Tremolo Shape
    {1403, "Tremolo Stereo"}, // Tremolo Stereo
    {1404, "Tremolo Retrigger"}, // Tremolo Retrig
    {1412, "Onset"}, // Tremolo Onset Delay
    {1413, "Onset Attack"}, // Tremolo Onset Attack
    {1414, "Onset Curve"}, // Tremolo Onset Curve
    {1434, "Vibrato"}, // Tremolo Vibrato
    {1452, "Rotary Mix"}, // Rotary Mix
    {1453, "Rotary Lo / Mid Crossover"}, // Rotary Lo X
    {1454, "Rotary Mid / Hi Crossover"}, // Rotary Hi X
    {1455, "Rotary Width"}, // Rotary Width
    {1456, "Rotary Doppler"}, // Rotary Doppler
    {1457, "Rotary Lo Shape"}, // Rotary Lo Shape
    {1458, "Rotary Mid Shape"}, // Rotary Mid Shape
    {1459, "Rotary Hi Shape"}, // Rotary Hi Shape
    {1460, "Rotary Lo Rate"}, // Rotary Lo Rate
    {1461, "Rotary Mid Rate"}, // Rotary Mid Rate
    {1462, "Rotary Hi Rate"}, // Rotary Hi Rate
    {1463, "Rotary Lo Depth"}, // Rotary Lo Depth
    {1464, "Rotary Mid Depth"}, // Rotary Mid Depth
    {1465, "Rotary Hi Depth"}, // Rotary Hi Depth
    {1466, "Rotary Lo Delay"}, // Rotary Lo Delay
    {1467, "Rotary Mid Delay"}, // Rotary Mid Delay
    {1468, "Rotary Hi Delay"}, // Rotary Hi Delay
    {1469, "Rotary Lo Level"}, // Rotary Lo Level
    {1470, "Rotary Mid Level"}, // Rotary Mid Level
    {1471, "Rotary Hi Level"}, // Rotary Hi Level
};

} // namespace

const char* vxTipTitleFor(int paramIdx) {
  const auto* it = std::lower_bound(std::begin(kTitles), std::end(kTitles), paramIdx,
                                    [](const Title& t, int p) { return t.param < p; });
  return it != std::end(kTitles) && it->param == paramIdx ? it->text : nullptr;
}
