/*
 * Keeps the user's preferences as named values in one shared Store and works out the folders for
 * user files. Getters bring what they read back into range where a bad value would matter, since
 * stored text may hold anything, and the matching setters apply the same limits before writing.
 * The Store is created on first use under docsRoot(), and reopenStore() swaps in a fresh one.
 * Folder lookups go from a key through kFolders to a stored path or a default below that same
 * root.
 */
#include "prefs/VXPrefs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vxprefs {

namespace {

constexpr int kMaxRgb = 0xFFFFFF;

// The key serves twice: as the lookup name in folderPath() and as the Store entry holding the
// user's own path. The name is the default directory below docsRoot().
struct Folder {
  const char* key;
  const char* name;
};
constexpr Folder kFolders[kNumFolders] = {
    {"presets", "Presets"},       {"tuning", "Tuning"},
    {"envShapes", "ENV Shapes"},  {"lfoShapes", "LFO Shapes"},
    {"wavetables", "Wavetables"}, {"sampler", "Sampler Library"},
    {"matrix", "Matrix Presets"}, {"fxpresets", "FX Presets"},
    {"fxArp", "Arp Patterns"},      {"samplerIRs", "Impulse Responses"},
    {"skins", "Skins"},           {"exports", "Exports"},
};

// A function-local static is built on first call, so preferences can be read even while other
// globals are still being initialised.
std::mutex& storeMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<Store>& storeSlot() {
  static std::unique_ptr<Store> s;
  return s;
}

} // namespace

// The lock covers creation and lookup of the slot, not later use of the returned reference. The
// mutex is not recursive, so docsRoot(), called while it is held, must not call store() itself.
Store& store() {
  std::lock_guard<std::mutex> lock(storeMutex());
  std::unique_ptr<Store>& s = storeSlot();
  if (!s) s = std::make_unique<Store>(docsRoot());
  return *s;
}

// Destroys the previous Store, so a reference from an earlier store() call must not be kept across
// this. The functions below fetch it anew for each access.
void reopenStore() {
  std::lock_guard<std::mutex> lock(storeMutex());
  storeSlot() = std::make_unique<Store>(docsRoot());
}

int theme() { return std::clamp(store().GetInt("theme", 0), 0, kNumThemes - 1); }
void setTheme(int t) { store().SetInt("theme", std::clamp(t, 0, kNumThemes - 1)); }

// Out-of-range values mean no custom colour rather than being clamped, because clamping 0x1000000
// would turn it into white.
int customBg() {
  const int c = store().GetInt("customBg", kNoCustomBg);
  return c >= 0 && c <= kMaxRgb ? c : kNoCustomBg;
}
void setCustomBg(int rgb) { store().SetInt("customBg", rgb >= 0 && rgb <= kMaxRgb ? rgb : kNoCustomBg); }

std::string skin() { return store().Get("skin"); }
std::string skinName() { return store().Get("skinName"); }
// Erases both entries only when both strings are empty; a name without a spec is still stored.
void setSkin(const std::string& name, const std::string& spec) {
  if (name.empty() && spec.empty()) {
    store().Erase("skin");
    store().Erase("skinName");
    return;
  }
  store().Set("skinName", name);
  store().Set("skin", spec);
}

bool largeLabels() { return store().GetBool("largeLabels", false); }
void setLargeLabels(bool on) { store().SetBool("largeLabels", on); }
bool hideKnobValues() { return store().GetBool("hideKnobValues", false); }
void setHideKnobValues(bool on) { store().SetBool("hideKnobValues", on); }
bool simpleView() { return store().GetBool("simpleView", false); }
void setSimpleView(bool on) { store().SetBool("simpleView", on); }

int lastTab() {
  const int t = store().GetInt("lastTab", 0);
  return t >= 0 && t < kNumPages ? t : 0;
}
// An invalid page is ignored and leaves the stored tab as it was, whereas lastTab() answers 0 for
// one.
void setLastTab(int page) {
  if (page < 0 || page >= kNumPages) return;
  store().SetInt("lastTab", page);
}

bool hideRoutingRail() { return store().GetBool("hideRoutingRail", false); }
void setHideRoutingRail(bool on) { store().SetBool("hideRoutingRail", on); }
bool showChakra() { return store().GetBool("showChakra", false); }
void setShowChakra(bool on) { store().SetBool("showChakra", on); }
bool showAudioIn() { return store().GetBool("showAudioIn", false); }
void setShowAudioIn(bool on) { store().SetBool("showAudioIn", on); }
bool invertWheels() { return store().GetBool("invertWheels", false); }
void setInvertWheels(bool on) { store().SetBool("invertWheels", on); }
bool tooltipsOn() { return store().GetBool("tooltipsOn", true); }
void setTooltipsOn(bool on) { store().SetBool("tooltipsOn", on); }
bool hideKeyboard() { return store().GetBool("hideKeyboard", false); }
void setHideKeyboard(bool hidden) { store().SetBool("hideKeyboard", hidden); }
bool qwertyOn() { return store().GetBool("qwertyOn", true); }
void setQwertyOn(bool on) { store().SetBool("qwertyOn", on); }

int multicoreWorkers() { return std::max(0, store().GetInt("multicoreWorkers", 0)); }
void setMulticoreWorkers(int n) { store().SetInt("multicoreWorkers", std::max(0, n), false); }

int engineQuality() { return std::clamp(store().GetInt("engineQuality", kQualityNormal), kQualityEco, kQualityHigh); }
// Clamps first so the live atomic and the stored value agree. Relaxed order publishes the number
// alone and orders no other memory.
void setEngineQuality(int q) {
  q = std::clamp(q, kQualityEco, kQualityHigh);
  engineQualityLive.store(q, std::memory_order_relaxed);
  store().SetInt("engineQuality", q);
}

int guiScalePct() { return std::clamp(store().GetInt("guiScalePct", 0), 0, kMaxGuiScalePct); }
void setGuiScalePct(int pct) { store().SetInt("guiScalePct", std::clamp(pct, 0, kMaxGuiScalePct)); }
std::string padsSpec() { return store().Get("padsSpec"); }
void setPadsSpec(const std::string& spec) { store().Set("padsSpec", spec); }
std::string lastSamplerFolder() { return store().Get("lastSamplerFolder"); }
void setLastSamplerFolder(const std::string& folder) { store().Set("lastSamplerFolder", folder); }

namespace {
// "promptFolder.vxenv", "promptFolder.wav_mp3_flac"; the folder prompt is "promptFolder.folder".
std::string promptFolderKey(const std::string& kind) {
  std::string key = "promptFolder.";
  if (kind == "/") return key + "folder";
  // The cast is needed because isalnum is undefined for negative char values. Kinds differing only
  // in punctuation share a key: "a b" and "a.b" both end in "a_b".
  for (char c : kind) key += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return key;
}
} // namespace

std::string promptFolder(const std::string& kind) { return store().Get(promptFolderKey(kind)); }
void setPromptFolder(const std::string& kind, const std::string& folder) { store().Set(promptFolderKey(kind), folder); }
bool presetPreview() { return store().GetBool("presetPreview", true); }
void setPresetPreview(bool on) { store().SetBool("presetPreview", on); }

std::string midiLearnMap() { return store().Get("midiLearn"); }
std::string midiLearnMapFromDisk() { return store().ReadFromDisk("midiLearn"); }
void setMidiLearnMap(const std::string& text) { store().Set("midiLearn", text); }
void mergeMidiLearnMap(const std::function<std::string(const std::string& stored)>& merge) {
  store().Merge("midiLearn", merge);
}

// An empty variable counts as unset. With neither variable set the result is empty, which
// joinRoot() passes on instead of building a path such as "/Presets".
std::string docsRoot() {
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  if (docs && *docs) return std::string(docs) + "/Corvalith";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/Documents/Corvalith";
  return {};
}

std::string joinRoot(const std::string& name) {
  const std::string root = docsRoot();
  return root.empty() ? std::string() : root + "/" + name;
}

const char* folderName(int i) { return i >= 0 && i < kNumFolders ? kFolders[i].name : ""; }
const char* folderKey(int i) { return i >= 0 && i < kNumFolders ? kFolders[i].key : ""; }

// Returns an empty string for an unknown key. Trailing separators are trimmed only while the path
// is longer than three characters, so "/home/u/" becomes "/home/u" but "C:\" is kept.
std::string folderPath(const std::string& key) {
  for (const Folder& f : kFolders) {
    if (key != f.key) continue;
    // A folder the user named in the preferences wins over the default.
    std::string path = store().Get(f.key);
    if (path.empty()) path = joinRoot(f.name);
    // A root such as "/" stays whole.
    while (path.size() > 3 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
  }
  return {};
}

// Asking for a folder also creates it, parents included. The error_code overload keeps a failed
// creation from throwing, and the path is returned either way, so a result does not prove that the
// directory exists.
std::string dirGet_(const std::string& key) {
  std::string path = folderPath(key);
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return path;
}

// The keys here must match kFolders exactly, including case, or the result is empty.
std::string presetsDir() { return dirGet_("presets"); }
std::string matrixPresetsDir() { return dirGet_("matrix"); }
std::string samplerDir() { return dirGet_("sampler"); }
std::string samplerIRsDir() { return dirGet_("samplerIRs"); }
std::string skinsDir() { return dirGet_("skins"); }

} // namespace vxprefs
