#pragma once
// The standalone host's settings: the record of device choices, its file
// "settings.ini" and the folder that holds it.
#include <string>

#include "framework/host/IniFile.h"

namespace iplug {

// Frames per processing block handed to the instrument, whatever the device buffer.
constexpr unsigned kHostBlockFrames = 64;
constexpr unsigned kMinBufferFrames = 64;
constexpr unsigned kMaxBufferFrames = 8192;
constexpr unsigned kDefaultBufferFrames = 512;
constexpr unsigned kMinDeviceSampleRate = 8000;
constexpr unsigned kMaxDeviceSampleRate = 384000;
constexpr unsigned kDefaultDeviceSampleRate = 44100;
// Device and port names are kept to this many bytes.
constexpr std::size_t kMaxDeviceNameLength = 99;

inline constexpr const char* kDefaultAudioInputName = "Built-in Input";
inline constexpr const char* kDefaultAudioOutputName = "Built-in Output";
inline constexpr const char* kMidiPortOff = "off";
inline constexpr const char* kNoMidiInput = "no input";
inline constexpr const char* kNoMidiOutput = "no output";
inline constexpr const char* kSettingsFileName = "settings.ini";

// A MIDI port name that means no port: empty, "off", or the placeholder of
// its direction ("no input", "no output"); input when `input`.
bool IsMidiOff(const std::string& name, bool input);

struct AppState {
  unsigned mAudioDriverType = 0;
  std::string mAudioInDev = kDefaultAudioInputName;
  std::string mAudioOutDev = kDefaultAudioOutputName;
  std::string mMidiInDev = kMidiPortOff;
  std::string mMidiOutDev = kMidiPortOff;
  // Names from the file or picked by the user; they survive temporary fallbacks.
  std::string mChosenAudioInDev, mChosenAudioOutDev, mChosenMidiInDev, mChosenMidiOutDev;
  unsigned mAudioSR = kDefaultDeviceSampleRate;
  unsigned mBufferSize = kDefaultBufferFrames;
  unsigned mMidiInChan = 0;
  unsigned mMidiOutChan = 0;
  unsigned mAudioInChanL = 1, mAudioInChanR = 2;
  unsigned mAudioOutChanL = 1, mAudioOutChanR = 2;

  bool operator==(const AppState&) const = default;
};

// Frames raised to the next multiple of the processing block; the largest
// multiple that fits in unsigned where the next one would not.
unsigned RoundUpToBlock(unsigned frames);
// Limits a requested device buffer to 64..8192 frames and raises it to the next
// multiple of 64 (0 -> 64, 100 -> 128, 512 -> 512). Never overflows.
unsigned RoundBufferSize(long long frames);
// A sample rate from the file, or the default when outside 8000..384000 Hz.
unsigned CheckSampleRate(long long rate);

// Fills the record from the file's keys (defaults for missing ones), applies
// the checks above and copies the four names into the chosen names.
void ReadAppState(const IniFile& ini, AppState& state);
// Writes every key; a placeholder name in use gives way to a known chosen name.
void WriteAppState(const AppState& state, IniFile& ini);

// "$XDG_CONFIG_HOME/Corvalith/" (an absolute XDG_CONFIG_HOME only), else
// "$HOME/.config/Corvalith/"; always ends with '/'. Empty when no home is known.
std::string SettingsFolder(const std::string& productName);
// Creates the folder and its missing parents with mode 0700 (the umask still
// applies); an existing folder writable by group or others is made 0700. True
// when the folder exists afterwards.
bool CreateFolderPrivate(const std::string& folder);

} // namespace iplug
