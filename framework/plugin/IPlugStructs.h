#pragma once
// The plug-in's fixed configuration, instance information and preset slots.
#include <cstdint>
#include <string>

#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IPlugConstants.h"

namespace iplug {

// Everything the framework needs to know about the plug-in before it exists.
struct Config {
  int nParams = 0;
  int nPresets = 0;
  const char* channelIOStr = "";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0; // 0xMMMMmmbb
  int uniqueID = 0;      // four characters
  int mfrID = 0;         // four characters
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  const char* bundleID = "";
  const char* appGroupID = "";
};

// Packs four characters into one id word, first character highest.
constexpr int MakeFourCC(char a, char b, char c, char d) {
  return static_cast<int>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// What the host hands to the plug-in factory. The standalone host has no
// per-instance data to pass yet.
struct InstanceInfo {
  void* pHost = nullptr;
};

// One preset slot: a name and the parameter values as a state chunk.
struct IPreset {
  bool mInitialized = false;
  std::string mName = "empty";
  IByteChunk mChunk;
};

// Channel counts of one input/output pairing of the channel I/O text.
struct IOConfig {
  int nIn = 0;
  int nOut = 0;
};

} // namespace iplug
