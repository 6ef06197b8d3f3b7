#include "prefs/VXPrefs.h"

#include <cstdlib>
#include <mutex>

namespace vxprefs {

namespace {

constexpr int kDefaultWorkers = 0;

// The in-memory record. Reading and writing the preferences file joins it
// with the preferences subsystem; until then every value is its default.
struct Record {
  bool invertWheels = false;
  bool hideKeyboard = false;
  bool qwertyOn = true;
  bool tooltipsOn = true;
  std::string midiLearnMap;
  int multicoreWorkers = kDefaultWorkers;
  int engineQuality = kQualityNormal;
};

std::mutex& prefsMutex() {
  static std::mutex m;
  return m;
}

Record& record() {
  static Record r;
  return r;
}

template <class F>
auto locked(F&& f) {
  std::lock_guard<std::mutex> lock(prefsMutex());
  return f(record());
}

} // namespace

bool invertWheels() { return locked([](Record& r) { return r.invertWheels; }); }
bool hideKeyboard() { return locked([](Record& r) { return r.hideKeyboard; }); }
bool qwertyOn() { return locked([](Record& r) { return r.qwertyOn; }); }
bool tooltipsOn() { return locked([](Record& r) { return r.tooltipsOn; }); }
std::string midiLearnMap() { return locked([](Record& r) { return r.midiLearnMap; }); }
int multicoreWorkers() { return locked([](Record& r) { return r.multicoreWorkers; }); }
int engineQuality() { return locked([](Record& r) { return r.engineQuality; }); }

void setHideKeyboard(bool hidden) { locked([&](Record& r) { r.hideKeyboard = hidden; }); }
void setQwertyOn(bool on) { locked([&](Record& r) { r.qwertyOn = on; }); }
void setTooltipsOn(bool on) { locked([&](Record& r) { r.tooltipsOn = on; }); }
void setMidiLearnMap(const std::string& text) { locked([&](Record& r) { r.midiLearnMap = text; }); }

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

} // namespace vxprefs
