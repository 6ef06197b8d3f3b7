// The preset browser's rows: keys, the filter pass with its search ranking
// and column order, the style rules, and the small UTF-8 text routines of the
// search field and the dialogs.
#include <algorithm>
#include <unordered_map>

#include "presets/BankFile.h"
#include "presets/PresetPaths.h"
#include "presets/UserStyles.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "framework/platform/AsciiText.h"

namespace {

// The trailing space is part of the prefix and of the length below, so the two constants must
// change together.
constexpr const char* kFactoryPrefix = "Factory ";
constexpr std::size_t kFactoryPrefixLen = 8;
constexpr const char* kWorldStyle = "World";
// Only the first ten bytes of a date are compared. Rows that differ later in the string count as
// equal and are ordered by name.
constexpr std::size_t kDateBytes = 10;
constexpr int kLevelName = 0, kLevelMeta = 1, kLevelDesc = 2;
// The weight puts a row's worst match level ahead of the sum of its levels; searchRank_ combines
// them.
constexpr int kLevelWeight = 1000;
// Word ranks start at 0, so negative values place whole-phrase matches ahead of all of them.
constexpr int kRankExact = -2000, kRankPrefix = -1000;

using vxascii::lowered;

using vxascii::equalsIgnoreCase;

bool isAlnumAscii(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// UTF-8 bytes after the first of a multi-byte character lie in 0x80 to 0xBF.
bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

std::string trimSpaces(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// The sort key of a row by column.
std::string sortKey(const VXPresetBrowser::PresetEntry& row, int column) {
  switch (column) {
    case VXPresetBrowser::kSortStyle: return VXPresetBrowser::styleOf_(row);
    case VXPresetBrowser::kSortAuthor: return row.author;
    // A row without a modification date sorts by its creation date; with neither, the key is empty
    // and the row goes to the end.
    case VXPresetBrowser::kSortDate: return (row.modified.empty() ? row.created : row.modified).substr(0, kDateBytes);
    default: return row.name;
  }
}

// Lets styleOf_ and extraStyles_ skip building a key and looking it up for each row when nothing
// has been assigned.
bool hasAssignments() { return !vxuserstyles::store().assigns.empty(); }

} // namespace

// ---- rows -------------------------------------------------------------------------------------

std::string VXPresetBrowser::entryKey(const PresetEntry& row) { return row.kind == 1 ? std::string(kInitKey) : row.path; }

bool VXPresetBrowser::ciLess_(const std::string& a, const std::string& b) { return vxascii::compareIgnoreCase(a, b) < 0; }

// Finds word only where it begins a run of ASCII letters and digits: "pad" matches in "soft-pad",
// while "ad" does not. A hit inside a word is not final, so the search goes on from the next byte.
// Case is not folded here; callers pass both strings lowered.
bool VXPresetBrowser::wordStartFind_(const std::string& text, const std::string& word) {
  if (word.empty()) return true;
  for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1))
    if (p == 0 || !isAlnumAscii(static_cast<unsigned char>(text[p - 1]))) return true;
  return false;
}

// Returns false unless every word is found somewhere. The name accepts a match at any position,
// the other fields only at a word start. The words must already be lowercase, and rank is set only
// on success, with lower values listed first.
bool VXPresetBrowser::searchRank_(const PresetEntry& row, const std::vector<std::string>& words, int& rank) {
  const std::string name = lowered(row.name);
  std::string genre = bankGenre_(row);
  // Lets a search for "world" find the banks that worldBank_ lists by region, whose names lack
  // that word.
  if (worldBank_(genre)) genre += " world";
  // The line breaks keep the end of one field and the start of the next from matching as one word.
  const std::string meta = lowered(row.tags + "\n" + styleOf_(row) + "\n" + row.author + "\n" + genre);
  const std::string desc = lowered(row.desc);
  int worst = 0, sum = 0;
  for (const std::string& w : words) {
    int level;
    if (name.find(w) != std::string::npos)
      level = kLevelName;
    else if (wordStartFind_(meta, w))
      level = kLevelMeta;
    else if (wordStartFind_(desc, w))
      level = kLevelDesc;
    else
      return false;
    worst = std::max(worst, level);
    sum += level;
  }
  // With one word in the name (0) and one in the tags (1) the rank is 1000 * 1 + 1 = 1001; with
  // both in the tags it is 1002. Any word found only in the description gives at least 2002.
  rank = kLevelWeight * worst + sum;
  std::string phrase;
  for (const std::string& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  // The whole phrase overrides the levels. Searching "soft pad" gives -2000 to a preset of that
  // name and -1000 to "soft pad two".
  if (name == phrase)
    rank = kRankExact;
  else if (name.compare(0, phrase.size(), phrase) == 0)
    rank = kRankPrefix;
  return true;
}

// Gives -1 when the selected row is filtered out, so callers must check before indexing displayed.
int VXPresetBrowser::FilteredIdxOfSelected() const {
  for (std::size_t i = 0; i < displayed.size(); ++i)
    if (entryKey(displayed[i]) == selectedKey) return static_cast<int>(i);
  return -1;
}

// The hovered row wins over the selected one. Its index is checked because the list may have
// shrunk since the pointer last moved.
int VXPresetBrowser::infoIdx_() const {
  if (hoverRow >= 0 && hoverRow < static_cast<int>(displayed.size())) return hoverRow;
  return FilteredIdxOfSelected();
}

// Rebuilds displayed from allRows: split the search into words, filter, sort by column, then sort
// by search rank, and finally collect the sidebar's styleList. Call it after changing the search
// text, bank, styles, favourites or sort order. Indexes into the former list no longer hold
// afterwards.
void VXPresetBrowser::ApplyFilter() {
  displayed.clear();
  std::vector<std::string> words;
  {
    const std::string q = lowered(searchText);
    std::size_t start = 0;
    while (start <= q.size()) {
      const std::size_t sp = q.find(' ', start);
      const std::size_t end = sp == std::string::npos ? q.size() : sp;
      // Repeated, leading and trailing spaces give empty pieces, which are dropped; an empty word
      // would match everything.
      if (end > start) words.push_back(q.substr(start, end - start));
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
  }
  const std::string bankName =
      bankSel >= 0 && bankSel < static_cast<int>(bankNames.size()) ? bankNames[static_cast<std::size_t>(bankSel)] : "";
  std::unordered_map<std::string, int> ranks;
  displayed.reserve(allRows.size());
  for (const PresetEntry& row : allRows) {
    // The kind 1 row can be a favourite, but it belongs to no bank and no style, so either of
    // those filters hides it. Other negative bankSel values filter nothing here.
    if (bankSel == kBankFavorites) {
      if (favorites.count(entryKey(row)) == 0) continue;
    } else if (bankSel >= 0) {
      if (row.kind != 0 || row.bank != bankName) continue;
    }
    if (!selectedStyles.empty() && (row.kind != 0 || !styleSelMatch_(row))) continue;
    if (!words.empty()) {
      int rank = 0;
      if (!searchRank_(row, words, rank)) continue;
      ranks[entryKey(row)] = rank;
    }
    displayed.push_back(row);
  }
  // A kind 1 row at the front is left out of the sort and stays on top in every column and
  // direction.
  const auto first = displayed.begin() + (!displayed.empty() && displayed.front().kind == 1 ? 1 : 0);
  const int column = sortColumn;
  const bool ascending = sortAscending;
  if (column == kSortName) {
    // The name is its own key: no keys to build.
    std::stable_sort(first, displayed.end(), [ascending](const PresetEntry& a, const PresetEntry& b) {
      // Equal names must compare false both ways, which lets the stable sort keep their order.
      // Empty names go last whether the order is ascending or descending.
      if (a.name == b.name) return false;
      if (a.name.empty() != b.name.empty()) return !a.name.empty();
      return ascending ? ciLess_(a.name, b.name) : ciLess_(b.name, a.name);
    });
  } else {
    // Each key is built once per row instead of at every comparison, because the style key needs
    // lookups. The pointers refer into displayed, which must not grow or shrink until the rows are
    // moved out.
    std::vector<std::pair<std::string, PresetEntry*>> keyed;
    keyed.reserve(static_cast<std::size_t>(displayed.end() - first));
    for (auto it = first; it != displayed.end(); ++it) keyed.emplace_back(sortKey(*it, column), &*it);
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
      // Ties are settled by name in ascending order even when the column is descending.
      if (a.first == b.first) return ciLess_(a.second->name, b.second->name);
      if (a.first.empty() != b.first.empty()) return !a.first.empty();
      return ascending ? ciLess_(a.first, b.first) : ciLess_(b.first, a.first);
    });
    std::vector<PresetEntry> sorted;
    sorted.reserve(displayed.size());
    sorted.insert(sorted.end(), std::make_move_iterator(displayed.begin()), std::make_move_iterator(first));
    // Rows are moved only now, after sorting, because the comparison still reads the names through
    // these pointers. The pinned row was moved across first to keep its place.
    for (auto& [key, row] : keyed) sorted.push_back(std::move(*row));
    displayed.swap(sorted);
  }
  if (!words.empty()) {
    const auto from = displayed.begin() + (!displayed.empty() && displayed.front().kind == 1 ? 1 : 0);
    // Being stable, this second sort keeps the column order among rows of equal rank, so it has to
    // follow the column sort.
    std::stable_sort(from, displayed.end(), [&ranks](const PresetEntry& a, const PresetEntry& b) {
      return ranks[entryKey(a)] < ranks[entryKey(b)];
    });
  }

  // The sidebar lists the user's styles first, then the other styles found in rows. It reads
  // allRows, not displayed, so chips do not disappear while a filter is narrowing the list.
  styleList = userStylesSorted_();
  std::vector<std::string> gathered, extra;
  std::set<std::string> seen;
  const vxuserstyles::Store& us = vxuserstyles::store();
  const auto gather = [&](const std::string& s) {
    // User styles are already in the list, and seen lets each other name through once.
    if (s.empty() || us.hasStyle(s) || !seen.insert(s).second) return;
    gathered.push_back(s);
  };
  for (const PresetEntry& row : allRows) {
    if (row.kind != 0) continue;
    gather(styleOf_(row));
    // Styles that come only from tags are not given a chip of their own, though styleSelMatch_
    // does count them for a chip that exists.
    extraStyles_(row, extra, true);
    for (const std::string& s : extra) gather(s);
  }
  std::sort(gathered.begin(), gathered.end(), ciLess_);
  styleList.insert(styleList.end(), gathered.begin(), gathered.end());
  SetDirty(false);
}

// ---- styles -----------------------------------------------------------------------------------

const std::vector<std::string>& VXPresetBrowser::builtinStyles_() {
  static const std::vector<std::string> styles = {
      "Ambient",  "Arp",   "Atmosphere", "Bass",   "Bell",       "Brass",      "Choir",    "Chord",  "Cinematic",
      "Claps",    "Cymbals", "Drone",    "Drum",   "Experimental", "FX",       "Foley",    "Granular", "Guitar",
      "Keys",     "Kick",  "Lead",       "Mallet", "Noise",      "Orchestral", "Organ",    "Pad",    "Percussion",
      "Piano",    "Pluck", "Sampler",    "Seq",    "Sequence",   "Signature",  "Snare",    "Strings", "Synth",
      "Template", "Texture", "Toms",     "Vocal",  "Wind",       "Woodwind",   "World"};
  return styles;
}

bool VXPresetBrowser::isBuiltinStyle_(const std::string& name) {
  const auto& b = builtinStyles_();
  return std::any_of(b.begin(), b.end(), [&](const std::string& s) { return equalsIgnoreCase(s, name); });
}

// Gives a name its one accepted spelling, so that styles can be compared exactly elsewhere: "pad"
// becomes "Pad". Built-in names take precedence over the user store, and an empty or overlong name
// gives an empty result.
std::string VXPresetBrowser::canonStyle_(const std::string& name) {
  if (name.empty() || name.size() > vxuserstyles::kMaxStyleBytes) return {};
  for (const std::string& s : builtinStyles_())
    if (equalsIgnoreCase(s, name)) return s;
  return vxuserstyles::store().resolve(name);
}

std::string& VXPresetBrowser::usRoot_() {
  // One string shared by all browsers in the process, changed through the returned reference.
  // Assignments are written and looked up with keys made from it, so a different root in between
  // would make them miss.
  static std::string root;
  return root;
}

// An assignment overrides everything, and an empty one means the row has no style. Otherwise the
// category decides, and the bank name is tried only if the category is no known style.
std::string VXPresetBrowser::styleOf_(const PresetEntry& row) {
  if (row.kind == 1) return {};
  if (hasAssignments()) {
    std::string assigned;
    if (vxuserstyles::store().assignmentOf(vxuserstyles::keyFor(usRoot_(), row.path), assigned))
      return assigned.empty() ? std::string() : canonStyle_(assigned);
  }
  std::string s = canonStyle_(row.category);
  return s.empty() ? canonStyle_(row.bank) : s;
}

// "Factory India" gives "India"; a bank without the prefix gives an empty string.
std::string VXPresetBrowser::bankGenre_(const PresetEntry& row) {
  if (row.bank.compare(0, kFactoryPrefixLen, kFactoryPrefix) != 0) return {};
  return row.bank.substr(kFactoryPrefixLen);
}

bool VXPresetBrowser::worldBank_(const std::string& genre) {
  static const char* const kWorld[] = {"Afro",  "Africa", "Balkan",   "Celtic Folk", "Middle East",
                                       "India", "Latin",  "Anatolia", "East Asia"};
  // An exact, case-sensitive comparison with the genre as bankGenre_ returns it.
  return std::any_of(std::begin(kWorld), std::end(kWorld), [&](const char* w) { return genre == w; });
}

// Collects the styles a row counts as besides styleOf_, without duplicates. An assignment leaves
// the list empty, so a style set by hand is the only one. The list may repeat the main style,
// which does no harm to the callers here.
void VXPresetBrowser::extraStyles_(const PresetEntry& row, std::vector<std::string>& out, bool skipTags) {
  out.clear();
  if (row.kind == 1) return;
  if (hasAssignments()) {
    std::string assigned;
    if (vxuserstyles::store().assignmentOf(vxuserstyles::keyFor(usRoot_(), row.path), assigned)) return;
  }
  const auto add = [&out](const std::string& s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  const std::string genre = bankGenre_(row);
  if (!genre.empty()) {
    if (isBuiltinStyle_(genre)) add(canonStyle_(genre));
    if (worldBank_(genre)) add(kWorldStyle);
  }
  if (skipTags || row.tags.empty()) return;
  static const char* const kWorldTags[] = {"world", "ethnic", "folk", "oriental"};
  const std::string tags = lowered(row.tags);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = tags.find(',', start);
    // Each comma-separated piece must match as a whole after trimming: "Folk, Pad" gives World and
    // Pad, while "folk guitar" gives nothing.
    const std::string piece = trimSpaces(tags.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (std::any_of(std::begin(kWorldTags), std::end(kWorldTags), [&](const char* t) { return piece == t; })) {
      add(kWorldStyle);
    } else if (!piece.empty()) {
      for (const std::string& s : builtinStyles_())
        if (equalsIgnoreCase(s, piece)) {
          add(s);
          break;
        }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

bool VXPresetBrowser::styleSelMatch_(const PresetEntry& row) const {
  // The main style is tried first, as it is cheaper than gathering the extras. One match is
  // enough: several selected styles widen the list.
  if (selectedStyles.count(styleOf_(row))) return true;
  // One scratch list per thread, reused: this runs for every row of every pass.
  thread_local std::vector<std::string> extra;
  extraStyles_(row, extra, false);
  return std::any_of(extra.begin(), extra.end(), [this](const std::string& s) { return selectedStyles.count(s) != 0; });
}

std::vector<std::string> VXPresetBrowser::userStylesSorted_() {
  // Sorts a copy, so the store keeps its own order.
  std::vector<std::string> s = vxuserstyles::store().styles;
  std::stable_sort(s.begin(), s.end(), ciLess_);
  return s;
}

std::vector<std::string> VXPresetBrowser::styleChoices_() const {
  std::vector<std::string> s = userStylesSorted_();
  const auto& b = builtinStyles_();
  s.insert(s.end(), b.begin(), b.end());
  return s;
}

bool VXPresetBrowser::isFactoryBank_(const std::string& bank) { return vxbank::isFactoryBankName(bank); }

// ---- text routines ----------------------------------------------------------------------------

void VXPresetBrowser::popUtf8_(std::string& text) {
  if (text.empty()) return;
  // Removes one whole character: trailing continuation bytes go until a byte that is not one has
  // been removed too. For the two bytes C3 A9 both go; an ASCII letter takes a single step.
  bool continuation = isContinuation(static_cast<unsigned char>(text.back()));
  text.pop_back();
  while (continuation && !text.empty()) {
    continuation = isContinuation(static_cast<unsigned char>(text.back()));
    text.pop_back();
  }
}

void VXPresetBrowser::appendPrintable_(std::string& text, const std::string& source, std::size_t limit, bool multiline) {
  for (const char ch : source) {
    if (text.size() >= limit) break;
    const auto c = static_cast<unsigned char>(ch);
    // The search field holds one line, so a pasted line break turns into a space there and still
    // separates words. Tabs and other control characters are dropped.
    if (c == '\n') {
      text.push_back(multiline ? '\n' : ' ');
      continue;
    }
    if (c < 32 || c == 127) continue;
    text.push_back(ch);
  }
  // The limit counts bytes and can cut a character in half, so a multi-byte character at the end
  // is taken off whole.
  if (text.size() >= limit && !text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (isContinuation(last) || last >= 0xC0) popUtf8_(text);
  }
}

bool VXPresetBrowser::appendKey_(std::string& text, const IKeyPress& key, std::size_t limit) {
  const std::string k = key.Text();
  if (k.empty()) return false;
  const auto first = static_cast<unsigned char>(k[0]);
  // Ctrl alone marks a shortcut, not text, but Ctrl with Alt is let through because some keyboard
  // layouts type characters that way.
  if (first < 32 || first == 127 || (key.C && !key.A)) return false;
  // The key's text goes in completely or not at all, so no partial character is stored.
  if (text.size() + k.size() > limit) return false;
  text += k;
  return true;
}

bool VXPresetBrowser::isPaste_(const IKeyPress& key) {
  return key.C && (key.VK == 'V' || key.Text() == "v" || key.Text() == "V");
}

// Gives the text fields a select-all without a range: allSelected points to the field whose whole
// text is selected. True means the key is used up, while false lets the caller go on to process
// it.
bool VXPresetBrowser::selectAllKey_(std::string& field, const IKeyPress& key) {
  if (key.C && !key.A && (key.VK == 'A' || key.Text() == "a" || key.Text() == "A")) {
    allSelected = field.empty() ? nullptr : &field;
    return true;
  }
  // A selection belongs to one field, so a key arriving in another one cancels it.
  if (allSelected != &field) {
    allSelected = nullptr;
    return false;
  }
  const std::string k = key.Text();
  // A modifier pressed on its own (Shift before a capital) types nothing and
  // keeps the selection for the key it leads.
  if (key.VK == iplug::igraphics::kVK_NONE && k.empty()) return false;
  allSelected = nullptr;
  const bool typed = !k.empty() && static_cast<unsigned char>(k[0]) >= 32 && k[0] != 127 && !(key.C && !key.A);
  using iplug::igraphics::kVK_BACK;
  using iplug::igraphics::kVK_DELETE;
  // The text is cleared here, and typing, paste and Backspace then run their normal course on the
  // empty field: with "bass" selected, typing "p" leaves "p". Delete is finished by the clearing,
  // so it alone returns true. Other keys only drop the selection.
  if (key.VK == kVK_BACK || key.VK == kVK_DELETE || typed || isPaste_(key)) field.clear();
  return key.VK == kVK_DELETE;
}
