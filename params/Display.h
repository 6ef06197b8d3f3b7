#pragma once
// Display callbacks: turn a parameter's real value into the whole displayed text.
// Callbacks that depend on another parameter are made by factories that bind the
// other parameter's record once, and read its value without a lock when drawn.
#include <array>
#include <string>

#include "framework/plugin/IParam.h"
#include "params/ParamTable.h"

namespace vxdisplay {

using DisplayFunc = iplug::IParam::DisplayFunc;

// Parameters read by the dependent displays.
inline constexpr int kSolfeggioLockIdx = 458;
inline constexpr int kPhiQLadderIdx = 463;
inline constexpr int kMacroBipolarFirstIdx = 1477;  // "Macro 1 Bipolar" .. 1480

// Solfeggio base frequencies (Hz) of lock values 1..9.
inline constexpr std::array<float, 9> kSolf{174.f, 285.f, 396.f, 417.f, 528.f, 639.f, 741.f, 852.f, 963.f};
// Resonance breakpoints (row 0 Phi, row 1 Fib) and the Q shown for each.
inline constexpr double k01[2][6] = {{0.2983, 0.4331, 0.5537, 0.6789, 0.8166, 0.9371},
                                     {0.2983, 0.4864, 0.5882, 0.7247, 0.8645, 0.9371}};
inline constexpr double kQ[2][6] = {{1.0, 1.618, 2.618, 4.236, 6.854, 10.0}, {1, 2, 3, 5, 8, 10}};

// Knob value 7 is unity gain: "%+.1f dB" of the squared gain, "-inf dB" at silence.
void volumeDb(double v, std::string& out);
// Cutoff snapped to octaves of the Solfeggio frequency chosen by the lock parameter.
DisplayFunc solfeggioCutoff(const vxparams::ParamTable& params);
void solfeggioCutoff(double v, int lock, std::string& out);
// Resonance as the Q of the nearest ladder breakpoint when the ladder parameter is on.
DisplayFunc phiQ(const vxparams::ParamTable& params);
void phiQ(double v, int ladder, std::string& out);
// Macro k (0..3): "%+.2f" of 2v - 1 when its bipolar switch is on, else "%.2f".
DisplayFunc macroValue(const vxparams::ParamTable& params, int k);
void macroValue(double v, bool bipolar, std::string& out);
// Wave selector: library entry name, else the registered text, else "Slot %d".
DisplayFunc waveSlotName(const iplug::IParam& param);
void signedPercent(double v, std::string& out);
void midGainDb(double v, std::string& out);
// v in milliseconds: "5.00 ms", "0.250 s", "2.00 s", "12.0 s".
void time(double v, std::string& out);
void percent(double v, std::string& out);

// The wavetable library lives in a higher layer; it registers how its entry
// count and names are read, once, before any editor shows a wave selector.
struct WaveLibraryNames {
  int (*count)() = nullptr;
  std::string (*name)(int index) = nullptr;
};
void setWaveLibraryNames(WaveLibraryNames names);

}  // namespace vxdisplay
