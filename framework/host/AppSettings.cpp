/*
 * Converts the settings file's keys to an AppState and back, and locates and creates the folder
 * that holds the file. Reading limits or replaces numbers that do not fit their fields. Names are
 * held twice, in use and chosen: reading sets both alike, the host may change the first, and
 * writing weighs one against the other.
 */
#include "framework/host/AppSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplug {

// The other direction's placeholder does not match: "no output" given as an input name counts as a
// real port name.
bool IsMidiOff(const std::string& name, bool input) {
  return name.empty() || name == kMidiPortOff || name == (input ? kNoMidiInput : kNoMidiOutput);
}

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr const char* kAudioSection = "audio";
constexpr const char* kMidiSection = "midi";

// Channel numbers, driver types and MIDI channels are unsigned in the record;
// negative or oversized values from the file land at the nearest limit.
unsigned ToUnsigned(long long v) {
  // Both limits are tested before the cast, which would turn -1 into 4294967295.
  if (v < 0) return 0;
  if (v > static_cast<long long>(0xFFFFFFFFu)) return 0xFFFFFFFFu;
  return static_cast<unsigned>(v);
}

// The chosen name replaces a placeholder on writing, so a temporary fallback
// to the system default does not overwrite what the user picked.
const std::string& NameToWrite(const std::string& inUse, const std::string& chosen,
                               std::initializer_list<const char*> placeholders) {
  // With "USB" chosen, a placeholder in use is written as "USB", while another name in use, such
  // as "HDMI", is written itself. The result refers to one of the arguments, so it must be used
  // while they live.
  if (chosen.empty()) return inUse;
  for (const char* p : placeholders)
    if (inUse == p) return chosen;
  return inUse;
}

std::string HomeFolder() {
  // A HOME that is set but empty counts as unset, and the password database is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

} // namespace

unsigned RoundUpToBlock(unsigned frames) {
  // The sum is made in 64 bits, so adding 63 cannot wrap: 100 gives 163 / 64 = 2 blocks, or 128.
  // Near the top of the range the cap of 4294967232 takes over.
  const std::uint64_t up = (static_cast<std::uint64_t>(frames) + kHostBlockFrames - 1) / kHostBlockFrames *
                           kHostBlockFrames;
  const std::uint64_t cap = std::numeric_limits<unsigned>::max() / kHostBlockFrames * kHostBlockFrames;
  return static_cast<unsigned>(std::min(up, cap));
}

unsigned RoundBufferSize(long long frames) {
  // The range is settled in long long before narrowing. Rounding cannot pass the upper limit
  // afterwards, as 8192 is itself a multiple of 64.
  if (frames < kMinBufferFrames) return kMinBufferFrames;
  if (frames > kMaxBufferFrames) return kMaxBufferFrames;
  return RoundUpToBlock(static_cast<unsigned>(frames));
}

unsigned CheckSampleRate(long long rate) {
  // A rate out of range is not moved to the nearest limit: 4000 gives 44100, not 8000.
  if (rate < kMinDeviceSampleRate || rate > kMaxDeviceSampleRate) return kDefaultDeviceSampleRate;
  return static_cast<unsigned>(rate);
}

void ReadAppState(const IniFile& ini, AppState& s) {
  const AppState d;  // the defaults of a missing key
  const auto name = [&](const char* sec, const char* key, const char* def) {
    return ini.GetString(sec, key, def, kMaxDeviceNameLength);
  };
  s.mAudioDriverType = ToUnsigned(ini.GetInt(kAudioSection, "driver", d.mAudioDriverType));
  s.mAudioInDev = name(kAudioSection, "indev", kDefaultAudioInputName);
  s.mAudioOutDev = name(kAudioSection, "outdev", kDefaultAudioOutputName);
  s.mAudioInChanL = ToUnsigned(ini.GetInt(kAudioSection, "in1", d.mAudioInChanL));
  s.mAudioInChanR = ToUnsigned(ini.GetInt(kAudioSection, "in2", d.mAudioInChanR));
  s.mAudioOutChanL = ToUnsigned(ini.GetInt(kAudioSection, "out1", d.mAudioOutChanL));
  s.mAudioOutChanR = ToUnsigned(ini.GetInt(kAudioSection, "out2", d.mAudioOutChanR));
  s.mBufferSize = RoundBufferSize(ini.GetInt(kAudioSection, "buffer", d.mBufferSize));
  s.mAudioSR = CheckSampleRate(ini.GetInt(kAudioSection, "sr", d.mAudioSR));
  // A missing MIDI key reads as the placeholder rather than the record's own "off"; IsMidiOff
  // treats both alike.
  s.mMidiInDev = name(kMidiSection, "indev", kNoMidiInput);
  s.mMidiOutDev = name(kMidiSection, "outdev", kNoMidiOutput);
  s.mMidiInChan = ToUnsigned(ini.GetInt(kMidiSection, "inchan", d.mMidiInChan));
  s.mMidiOutChan = ToUnsigned(ini.GetInt(kMidiSection, "outchan", d.mMidiOutChan));
  s.mChosenAudioInDev = s.mAudioInDev;
  s.mChosenAudioOutDev = s.mAudioOutDev;
  s.mChosenMidiInDev = s.mMidiInDev;
  s.mChosenMidiOutDev = s.mMidiOutDev;
}

void WriteAppState(const AppState& s, IniFile& ini) {
  ini.SetInt(kAudioSection, "driver", s.mAudioDriverType);
  ini.SetString(kAudioSection, "indev", NameToWrite(s.mAudioInDev, s.mChosenAudioInDev, {kDefaultAudioInputName}));
  ini.SetString(kAudioSection, "outdev",
                NameToWrite(s.mAudioOutDev, s.mChosenAudioOutDev, {kDefaultAudioOutputName}));
  ini.SetInt(kAudioSection, "in1", s.mAudioInChanL);
  ini.SetInt(kAudioSection, "in2", s.mAudioInChanR);
  ini.SetInt(kAudioSection, "out1", s.mAudioOutChanL);
  ini.SetInt(kAudioSection, "out2", s.mAudioOutChanR);
  ini.SetInt(kAudioSection, "buffer", s.mBufferSize);
  ini.SetInt(kAudioSection, "sr", s.mAudioSR);
  // Two placeholders are listed because a port that could not be opened is held as "off", while a
  // missing key reads as "no input".
  ini.SetString(kMidiSection, "indev", NameToWrite(s.mMidiInDev, s.mChosenMidiInDev, {kMidiPortOff, kNoMidiInput}));
  ini.SetString(kMidiSection, "outdev",
                NameToWrite(s.mMidiOutDev, s.mChosenMidiOutDev, {kMidiPortOff, kNoMidiOutput}));
  ini.SetInt(kMidiSection, "inchan", s.mMidiInChan);
  ini.SetInt(kMidiSection, "outchan", s.mMidiOutChan);
}

std::string SettingsFolder(const std::string& productName) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  if (base.back() != '/') base += '/';
  return base + productName + '/';
}

bool CreateFolderPrivate(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  // Walk the path and make each missing component; the umask is left as the
  // user set it, so the folder is never more open than 0700 allows.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    // Stops at each later separator and at the end: "/a/b/" is tried as "/a", "/a/b" and "/a/b/".
    if (pos != folder.size() && folder[pos] != '/') continue;
    const std::string part = folder.substr(0, pos);
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // Another process may make the folder between the stat and this call; the stat after the loop
    // decides whether the path is a folder.
    if (mkdir(part.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return false;
  }
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A folder left open to others (to read, enter or write) by an older build
  // or by hand is closed, as a new one is.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && chmod(folder.c_str(), kPrivateFolderMode) != 0)
    std::fprintf(stderr, "Cannot make the settings folder \"%s\" private.\n", folder.c_str());
  return true;
}

} // namespace iplug
