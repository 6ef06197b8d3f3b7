#pragma once
// The preferences record: process-wide values shared by every instance.
// Each getter takes the preferences lock and returns the stored value, or the
// record's default when the key was never stored.
#include <atomic>
#include <string>

namespace vxprefs {

// Engine quality levels.
inline constexpr int kQualityEco = 0;
inline constexpr int kQualityNormal = 1;
inline constexpr int kQualityHigh = 2;

bool invertWheels();
bool hideKeyboard();
bool qwertyOn();
bool tooltipsOn();
// The stored MIDI-learn map text ("cc:target[:t];...").
std::string midiLearnMap();
// Render helper threads wanted (0 = render on the audio thread alone).
int multicoreWorkers();
int engineQuality();

void setHideKeyboard(bool hidden);
void setQwertyOn(bool on);
void setTooltipsOn(bool on);
void setMidiLearnMap(const std::string& text);

// The live engine quality the engine reads without a lock; every instrument
// constructor copies engineQuality() into it.
inline std::atomic<int> engineQualityLive{kQualityNormal};

// The documents root: the user's documents folder + "/Corvalith"
// ($XDG_DOCUMENTS_DIR, else $HOME/Documents); empty when neither is known.
std::string docsRoot();
// The documents root joined with "/" and name; empty without a root.
std::string joinRoot(const std::string& name);

} // namespace vxprefs
