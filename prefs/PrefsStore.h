#pragma once
// The preferences file: "preferences.cfg" in a folder (the documents root),
// first line "Corvalith preferences 1", then key=value lines. Several
// instances of the program share it: every save takes an exclusive lock on
// ".prefs.lock" beside it, reads the file again, overlays only the keys this
// instance changed, and writes the result through the one save helper.
// Comments, unknown keys and their order are kept; a key written twice is
// read from its last line and a save leaves it one line. A missing or empty
// file reads as all defaults. A file whose last line has no line feed is read
// whole. A file this version cannot read (another first line, over 1 MiB,
// unreadable) also reads as all defaults but is never overwritten: saves
// fail and LastError says why, so a newer or hand-made file is not lost.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vxprefs {

class Store {
public:
  static constexpr const char* kFileName = "preferences.cfg";
  static constexpr const char* kLockName = ".prefs.lock";
  static constexpr const char* kHeader = "Corvalith preferences 1";

  // The folder is created when a save needs it.
  explicit Store(std::string folder);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The stored text of a key, or fallback when the key has none.
  std::string Get(const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& key, int fallback) const;
  bool GetBool(const std::string& key, bool fallback) const { return GetInt(key, fallback ? 1 : 0) != 0; }
  // Stores a value and saves. With onlyIfChanged a value equal to the stored
  // one saves nothing. False when saving failed (the value stays in memory).
  bool Set(const std::string& key, const std::string& value, bool onlyIfChanged = true);
  bool SetInt(const std::string& key, int value, bool onlyIfChanged = true) {
    return Set(key, std::to_string(value), onlyIfChanged);
  }
  bool SetBool(const std::string& key, bool value, bool onlyIfChanged = true) {
    return SetInt(key, value ? 1 : 0, onlyIfChanged);
  }
  // Removes a key (saves when it was stored).
  bool Erase(const std::string& key);
  // Reads the key's value from the file and saves merge(that value) in one
  // step under the file lock, so what other instances saved in between is
  // never lost. False when saving failed.
  bool Merge(const std::string& key, const std::function<std::string(const std::string& stored)>& merge);
  // The value straight from the file, bypassing what this instance holds.
  std::string ReadFromDisk(const std::string& key, const std::string& fallback = "") const;
  // Reads the file again, forgetting values not yet saved.
  void Reload();
  const std::string& Path() const { return mPath; }
  // Why the last save failed (empty after a good one).
  std::string LastError() const;

private:
  struct Parsed {
    bool valid = false;  // false: the file must not be overwritten
    std::string why;     // when not valid
    std::vector<std::string> lines; // the lines after the header, as they stand
    std::map<std::string, std::string> values;
  };
  static Parsed Parse_(const std::string& text);
  Parsed ReadFile_() const;
  bool Save_();
  // Save_ with the file lock already held.
  bool SaveLocked_();

  std::string mFolder;
  std::string mPath;
  mutable std::mutex mMutex;
  std::map<std::string, std::string> mValues;
  std::map<std::string, std::string> mChanged; // key -> new value
  std::set<std::string> mErased;
  std::string mError;
};

} // namespace vxprefs
