#pragma once
// Shared constants and small enums of the plug-in layer.

namespace iplug {

// Sample type at the host boundary: the audio device hands us 64-bit floats.
using sample = double;

// Where a parameter change came from. The instrument tells a user's edit
// (kUI) from a change it made itself (kDelegate) by these values.
enum EParamSource : int {
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate = 4,
  kRecompile = 5,
  kUnknown = 6,
};

enum ERoute : int { kInput = 0, kOutput = 1 };

enum EIPlugPluginType : int { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

// Default processing block and rate before the host prepares the processor.
inline constexpr int kDefaultBlockSize = 512;
inline constexpr double kDefaultSampleRate = 44100.0;
inline constexpr double kDefaultTempo = 120.0;

} // namespace iplug
