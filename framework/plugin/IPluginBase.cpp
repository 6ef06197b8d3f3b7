/*
 * Holds the plug-in's identity and moves parameter values between the live parameters and byte
 * chunks. A parameter chunk carries no count or ids, just one double per parameter in index order,
 * so writer and reader must walk the parameters alike. Preset slots are filled with that same
 * layout, and RestorePreset reads them back through UnserializeState.
 */
#include "framework/plugin/IPluginBase.h"

#include <cstdio>

#include "framework/plugin/IParam.h"

namespace iplug {

namespace {
// Constructing a std::string from a null pointer is undefined, so null becomes empty text here.
std::string OrEmpty(const char* s) { return s ? std::string(s) : std::string(); }

// The parts of a version word 0xMMMMmmbb.
struct VersionParts {
  int major, minor, bugfix;
};
VersionParts SplitVersion(int word) { return {(word >> 16) & 0xFFFF, (word >> 8) & 0xFF, word & 0xFF}; }
} // namespace

IPluginBase::IPluginBase(const Config& config)
    : IGEditorDelegate(config.nParams),
      mPluginName(OrEmpty(config.pluginName)),
      mProductName(OrEmpty(config.productName)),
      mMfrName(OrEmpty(config.mfrName)),
      mVersion(config.vendorVersion),
      mUniqueID(config.uniqueID),
      mMfrID(config.mfrID),
      mPluginType(config.plugType),
      mDoesMIDIIn(config.plugDoesMidiIn),
      mDoesMIDIOut(config.plugDoesMidiOut),
      mDoesMPE(config.plugDoesMPE),
      mStateChunks(config.plugDoesChunks),
      mHasUI(config.plugHasUI),
      mHostResize(config.plugHostResize),
      mDesignWidth(config.plugWidth),
      mDesignHeight(config.plugHeight),
      mMinWidth(config.plugMinWidth),
      mMaxWidth(config.plugMaxWidth),
      mMinHeight(config.plugMinHeight),
      mMaxHeight(config.plugMaxHeight),
      mPresets(static_cast<std::size_t>(config.nPresets < 0 ? 0 : config.nPresets)) {
  SetEditorSize(config.plugWidth, config.plugHeight);
}

IPluginBase::~IPluginBase() = default;

int IPluginBase::GetPluginVersion(bool decimal) const {
  if (!decimal) return mVersion;
  const VersionParts v = SplitVersion(mVersion);
  // Minor and bugfix get two decimal digits each: 0x00010203 splits into 1, 2, 3 and gives 10203.
  return v.major * 10000 + v.minor * 100 + v.bugfix;
}

std::string IPluginBase::GetPluginVersionStr() const {
  const VersionParts v = SplitVersion(mVersion);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d", v.major, v.minor, v.bugfix);
  return buf;
}

void IPluginBase::SetHost(const char* hostName, int hostVersion) {
  mHostName = OrEmpty(hostName);
  mHostVersion = hostVersion;
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
  for (int i = 0; i < NParams(); ++i) {
    const double v = GetParam(i)->Value();
    chunk.Put(&v);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  for (int i = 0; i < NParams(); ++i) {
    double value = 0.0;
    pos = chunk.Get(&value, pos);
    // Values are applied as they are read, so on -1 the parameters before the failing one already
    // hold their new values.
    if (pos < 0) return -1;
    // Set snaps and clamps, so a stored value outside the parameter's range ends up inside it.
    GetParam(i)->Set(value);
  }
  return pos;
}

bool IPluginBase::SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }

int IPluginBase::UnserializeState(const IByteChunk& chunk, int startPos) {
  return UnserializeParams(chunk, startPos);
}

const IPreset* IPluginBase::GetPreset(int idx) const {
  return (idx >= 0 && idx < NPresets()) ? &mPresets[static_cast<std::size_t>(idx)] : nullptr;
}

bool IPluginBase::MakePresetFromNamedParams(const char* name,
                                            std::initializer_list<std::pair<int, double>> named) {
  for (IPreset& preset : mPresets) {
    if (preset.mInitialized) continue;
    std::vector<double> values(static_cast<std::size_t>(NParams()));
    // Starting from the current values lets parameters that are not named keep them in the preset;
    // the live parameters are only read.
    for (int i = 0; i < NParams(); ++i) values[static_cast<std::size_t>(i)] = GetParam(i)->Value();
    for (const auto& [idx, value] : named) {
      // An index without a parameter is skipped, and when an index appears twice the later pair
      // wins.
      if (const IParam* p = GetParam(idx)) values[static_cast<std::size_t>(idx)] = p->Constrain(value);
    }
    preset.mChunk.Clear();
    // Must stay in the order and format that UnserializeParams reads.
    for (double v : values) preset.mChunk.Put(&v);
    preset.mName = OrEmpty(name);
    preset.mInitialized = true;
    return true;
  }
  // Every slot is already taken, or there are none.
  return false;
}

bool IPluginBase::RestorePreset(int idx) {
  const IPreset* preset = GetPreset(idx);
  if (!preset || !preset->mInitialized) return false;
  if (UnserializeState(preset->mChunk, 0) < 0) return false;
  // Reached only after the whole chunk was read, so a failed restore keeps the previous preset
  // index and does not call OnRestoreState.
  mCurrentPresetIdx = idx;
  OnRestoreState();
  return true;
}

} // namespace iplug
