#pragma once
// The user's own preset styles: the style names, the renames made to them
// (so a preset that still names the old style finds the new one) and the
// styles the user assigned to single presets, kept in "user_styles.txt" in
// the presets folder. One store per process, used on the UI thread.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vxuserstyles {

inline constexpr const char* kFileName = "user_styles.txt";
// Longest style name in bytes.
inline constexpr std::size_t kMaxStyleBytes = 24;

class Store {
public:
  std::vector<std::string> styles;
  // (former name, new name), oldest first.
  std::vector<std::pair<std::string, std::string>> renames;
  // Assignment key (keyFor) to the assigned style; empty means "no style".
  std::map<std::string, std::string> assigns;

  // Reads the file (an unreadable or missing file gives an empty store).
  void load(const std::string& path);
  // The store from the file's text; lines it does not understand are skipped.
  void parse(const std::string& text);
  // Reads the file again from where it was last loaded.
  void reload() { load(mPath); }
  // Writes the store through the save helper; false (with the old file whole) on failure.
  bool save() const;
  const std::string& path() const { return mPath; }

  bool hasStyle(const std::string& name) const;
  // The stored user style equal to the name (ASCII case ignored), else the new
  // name of a renamed style, else empty.
  std::string resolve(const std::string& name) const;
  // Nothing for an empty key; remove drops the key's assignment, otherwise it becomes style.
  void setAssign(const std::string& key, const std::string& style, bool remove);
  // Finds the key's assignment; false when it has none.
  bool assignmentOf(const std::string& key, std::string& style) const;
  bool add(const std::string& name);
  // Renames a user style, its assignments with it, and remembers the change.
  bool rename(const std::string& oldName, const std::string& newName);
  // Removes a user style with its renames and the assignments to it.
  bool remove(const std::string& style);

private:
  std::string mPath;
};

// The process-wide store; empty until loaded from a presets folder.
Store& store();
// Loads the process-wide store from the folder's file unless it was last loaded from there.
void loadStoreFrom(const std::string& presetsDir);

} // namespace vxuserstyles

namespace vxpresets {

// A list of keys, one per line ("favorites.cfg"): read with empty lines
// skipped, written through the save helper.
inline constexpr const char* kFavoritesFile = "favorites.cfg";
// Lines longer than this are skipped when reading.
inline constexpr std::size_t kMaxKeyLine = 8192;
std::vector<std::string> readKeyList(const std::string& path);
std::vector<std::string> parseKeyList(const std::string& text);
bool writeKeyList(const std::string& path, const std::vector<std::string>& keys);

} // namespace vxpresets
