#pragma once
// The plug-in's identity, configuration, parameter records and preset slots.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/plugin/IGEditorDelegate.h"
#include "framework/plugin/IPlugStructs.h"

namespace iplug {

class IPluginBase : public igraphics::IGEditorDelegate {
public:
  // Makes config.nParams parameter records and config.nPresets empty preset slots.
  explicit IPluginBase(const Config& config);
  ~IPluginBase() override;

  const std::string& GetPluginName() const { return mPluginName; }
  const std::string& GetProductName() const { return mProductName; }
  const std::string& GetMfrName() const { return mMfrName; }
  // The version word 0xMMMMmmbb, or as decimal MMMMmmbb when decimal is true.
  int GetPluginVersion(bool decimal) const;
  // "1.1.1" from the version word.
  std::string GetPluginVersionStr() const;
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }

  bool DoesMIDIIn() const { return mDoesMIDIIn; }
  bool DoesMIDIOut() const { return mDoesMIDIOut; }
  bool DoesMPE() const { return mDoesMPE; }
  bool DoesStateChunks() const { return mStateChunks; }
  int GetPluginType() const { return mPluginType; }
  bool IsInstrument() const { return mPluginType == kInstrument; }
  bool HasUI() const { return mHasUI; }
  bool GetHostResizeEnabled() const { return mHostResize; }
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }
  // The editor's size from the configuration (window size at scale 1).
  int GetDesignWidth() const { return mDesignWidth; }
  int GetDesignHeight() const { return mDesignHeight; }

  void SetHost(const char* hostName, int hostVersion);
  const std::string& GetHostName() const { return mHostName; }
  int GetHostVersion() const { return mHostVersion; }

  // Parameter values in index order, one double each.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads one value per parameter from startPos, setting each as it is read.
  // Returns the position after the last parameter's value, or -1 when the
  // chunk ends first; the values read up to that point stay set, and the
  // state reader, which knows how many values its block holds, settles what
  // a short block means.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // The whole state as one chunk. The default writes the parameter values.
  virtual bool SerializeState(IByteChunk& chunk) const;
  // Returns the position after the state read, or a negative value.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);

  // Preset slots.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  const IPreset* GetPreset(int idx) const;
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  // Fills the first free slot with the current value of every parameter,
  // then overrides the named (index, plain value) pairs. With no pairs every
  // parameter is taken as it stands. False when no slot is free.
  bool MakePresetFromNamedParams(const char* name,
                                 std::initializer_list<std::pair<int, double>> named = {});
  // Reads an initialised slot through UnserializeState, then runs
  // OnRestoreState. False for an empty slot or a refused read.
  virtual bool RestorePreset(int idx);

private:
  std::string mPluginName;
  std::string mProductName;
  std::string mMfrName;
  std::string mHostName;
  int mHostVersion = 0;
  int mVersion = 0;
  int mUniqueID = 0;
  int mMfrID = 0;
  int mPluginType = kEffect;
  bool mDoesMIDIIn = false;
  bool mDoesMIDIOut = false;
  bool mDoesMPE = false;
  bool mStateChunks = false;
  bool mHasUI = false;
  bool mHostResize = false;
  int mDesignWidth = 0;
  int mDesignHeight = 0;
  int mMinWidth = 0;
  int mMaxWidth = 0;
  int mMinHeight = 0;
  int mMaxHeight = 0;
  std::vector<IPreset> mPresets;
  int mCurrentPresetIdx = 0;
};

} // namespace iplug
