#pragma once
// The preferences: process-wide values shared by every instance, kept in the
// preferences file under the documents root (see PrefsStore.h). Getters
// return the stored value or its default; setters store, save with the
// cross-process lock and merge, and most save only when the value changed.
#include <functional>
#include <atomic>
#include <string>

#include "prefs/PrefsStore.h"
#include "prefs/Theme.h"

namespace vxprefs {

// Engine quality levels.
using vxtheme::kNumThemes;
inline constexpr int kQualityEco = 0;
inline constexpr int kQualityNormal = 1;
inline constexpr int kQualityHigh = 2;
inline constexpr int kNumPages = 8;
inline constexpr int kNoCustomBg = -1;
inline constexpr int kMaxGuiScalePct = 160;

// The process's store, opened on first use at the documents root.
Store& store();
// Opens the store again at the current documents root (the old one's unsaved values are lost).
void reopenStore();

int theme();
void setTheme(int theme);
// 0xRRGGBB, or -1 for none.
int customBg();
void setCustomBg(int rgb);
std::string skin();
std::string skinName();
// Both empty remove the skin.
void setSkin(const std::string& name, const std::string& spec);
bool largeLabels();
void setLargeLabels(bool on);
bool hideKnobValues();
void setHideKnobValues(bool on);
bool simpleView();
void setSimpleView(bool on);
int lastTab();
void setLastTab(int page);
bool hideRoutingRail();
void setHideRoutingRail(bool on);
bool showChakra();
void setShowChakra(bool on);
bool showAudioIn();
void setShowAudioIn(bool on);
bool invertWheels();
void setInvertWheels(bool on);
bool tooltipsOn();
void setTooltipsOn(bool on);
bool hideKeyboard();
void setHideKeyboard(bool hidden);
bool qwertyOn();
void setQwertyOn(bool on);
// Render helper threads wanted (0 = render on the audio thread alone).
int multicoreWorkers();
void setMulticoreWorkers(int n);
int engineQuality();
void setEngineQuality(int quality);
// Saved editor scale in percent (0 = none saved).
int guiScalePct();
void setGuiScalePct(int pct);
std::string padsSpec();
void setPadsSpec(const std::string& spec);
// The folder the instrument browser showed last (empty when none).
std::string lastSamplerFolder();
// The folder a kind of file prompt (its extension list) last answered in.
std::string promptFolder(const std::string& kind);
void setPromptFolder(const std::string& kind, const std::string& folder);
void setLastSamplerFolder(const std::string& folder);
bool presetPreview();
void setPresetPreview(bool on);
// The stored MIDI-learn map text ("cc:target[:t];...").
std::string midiLearnMap();
// The same key read straight from the file, to see other instances' saves.
std::string midiLearnMapFromDisk();
void setMidiLearnMap(const std::string& text);
// Reads the stored map and saves merge(it) in one step under the store's
// lock, so bindings another instance saved in between stay.
void mergeMidiLearnMap(const std::function<std::string(const std::string& stored)>& merge);

// The live engine quality the engine reads without a lock; every instrument
// constructor copies engineQuality() into it and setEngineQuality publishes it.
inline std::atomic<int> engineQualityLive{kQualityNormal};

// The documents root: the user's documents folder + "/Corvalith"
// ($XDG_DOCUMENTS_DIR, else $HOME/Documents); empty when neither is known.
std::string docsRoot();
// The documents root joined with "/" and name; empty without a root.
std::string joinRoot(const std::string& name);

// The default folders, by key: "presets", "tuning", "envShapes",
// "lfoShapes", "wavetables", "sampler", "matrix", "fxpresets", "fxArp", "samplerIRs",
// "skins", "exports". Each is the folder the preferences name under its key,
// else its name under the documents root. Returns the folder's path without
// trailing separators, creating it when missing; empty for an unknown key or
// without a folder.
std::string dirGet_(const std::string& key);
// The same path without creating the folder.
std::string folderPath(const std::string& key);
inline constexpr int kNumFolders = 12;
// The folder name of folder i (0..11), in the order above.
const char* folderName(int i);
const char* folderKey(int i);
std::string presetsDir();
// Where matrix files are saved and loaded.
std::string matrixPresetsDir();
std::string samplerDir();
// The impulse-response folder the sampler's and the reverbs' "Load IR" open.
std::string samplerIRsDir();
std::string skinsDir();

} // namespace vxprefs
