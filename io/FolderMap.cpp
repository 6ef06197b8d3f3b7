/*
 * Builds an instrument map from a folder of samples by reading notes and velocities out of the
 * file names. scanAutoWavFolder collects the files, parseAutoWavName reads each name, and
 * assignAutoRanges then spreads keys and velocities over the complete set, since a file's range
 * depends on its neighbours. autoSfzText writes the result as SFZ text and autoSfzPath gives the
 * cache path for a folder. autoSfzFolderName goes the other way and recovers the folder's name
 * from the header of such a text.
 */
#include "io/FolderMap.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "framework/platform/SortedDir.h"
#include "framework/platform/VXPlatform.h"
#include "framework/platform/AsciiText.h"

namespace vxio {

namespace {

// Top velocities of the six marks, pp to ff, used when names carry marks but no velocity numbers.
// "mf" has index 3 and covers 57 to 76; the last layer is stretched to 127.
constexpr int kDefaultDynamicBounds[] = {16, 38, 56, 76, 102, 120};
// The highest number still taken as a layer count; above it, numbers are velocities.
constexpr int kMaxLayerIndex = 16;
// Softest first: the index is the layer position and runs parallel to kDefaultDynamicBounds.
constexpr const char* kDynamicMarks[] = {"pp", "p", "mp", "mf", "f", "ff"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int pitchClass(char c) {
  static constexpr int kClasses[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
  return c >= 'a' && c <= 'g' ? kClasses[c - 'a'] : -1;
}

// The name cut into tokens at every character that is not a letter or digit.
std::vector<std::string_view> tokens(std::string_view s) {
  // The views point into the caller's string, which must outlive them unchanged.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !isAlpha(s[i]) && !isDigit(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && (isAlpha(s[i]) || isDigit(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 14695981039346656037ull;
  // Unsigned, so bytes of 128 and more hash alike whether or not char is signed on the platform.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

} // namespace

// Reads a note, then a velocity number or else a dynamic mark, from the bare lower-case name; what
// is not found keeps its negative default. A note name outranks a bare number, and a velocity
// number outranks a mark.
AutoWavName parseAutoWavName(const std::string& fileName) {
  AutoWavName out;
  std::string name = fileName;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  name = vxascii::lowered(name);
  const std::size_t n = name.size();

  // A note name: a letter a-g at a word start, an accidental, an optional minus and an octave.
  std::size_t noteAt = std::string::npos, noteEnd = 0;
  for (std::size_t i = 0; i < n && out.note < 0; ++i) {
    // Mid-word letters do not count, so the "e4" in "Tone4" is not a note; a digit or separator
    // before the letter is fine.
    if (i > 0 && isAlpha(name[i - 1])) continue;
    int pc = pitchClass(name[i]);
    if (pc < 0) continue;
    std::size_t k = i + 1;
    if (k < n && name[k] == '#') ++pc, ++k;
    else if (k < n && name[k] == 'b') --pc, ++k;
    bool negative = false;
    if (k < n && name[k] == '-') negative = true, ++k;
    const std::size_t d = k;
    int octave = 0;
    while (k < n && isDigit(name[k]) && k - d < 3) octave = octave * 10 + (name[k++] - '0');
    // Needs one to three octave digits. Without any, words such as "bass" fall out here.
    if (k == d || (k < n && isDigit(name[k]))) continue;
    // Octave 4 holds middle C: "C4" is 0 + 48, and the 12 added below makes it 60. "Cb4" is -1 +
    // 48 and ends as 59.
    const int pitch = pc + 12 * (negative ? -octave : octave);
    // Keeps notes within 12 to 120. "C-1" gives -12 and is passed over, and the search goes on
    // through the name.
    if (pitch < 0 || pitch > 108) continue;
    out.note = pitch + 12;
    noteAt = i;
    noteEnd = k;
  }
  // A bare note number standing on its own between separators.
  if (out.note < 0) {
    for (std::size_t i = 0; i < n;) {
      if (!isDigit(name[i])) {
        ++i;
        continue;
      }
      std::size_t k = i;
      while (k < n && isDigit(name[k])) ++k;
      const bool startOk = i == 0 || name[i - 1] == '_' || name[i - 1] == '-';
      const bool endOk = k == n || name[k] == '-' || name[k] == '.' || name[k] == '_';
      // A number glued to letters is no note, so the 60 in "v60" stays a velocity. The length test
      // also keeps stoi from overflowing.
      if (startOk && endOk && k - i <= 3) {
        const int v = std::stoi(name.substr(i, k - i));
        // The range of a piano's 88 keys; smaller numbers such as the 12 in "take_12" are passed
        // over and the search continues after them.
        if (v >= 21 && v <= 108) {
          out.note = v;
          noteAt = i;
          noteEnd = k;
          break;
        }
      }
      i = k;
    }
  }
  // A velocity number: "v" (or a layer's "vl" or "vel") and one to three
  // digits at a word start.
  for (std::size_t i = 0; i < n; ++i) {
    if (name[i] != 'v' || (i > 0 && name[i - 1] != '_' && name[i - 1] != '-')) continue;
    // The longer prefix is tried first: "vel80" starts its digits at i + 3, "vl3" at i + 2 and
    // "v80" at i + 1.
    const std::size_t digits = name.compare(i, 3, "vel") == 0 ? i + 3 : name.compare(i, 2, "vl") == 0 ? i + 2 : i + 1;
    std::size_t k = digits;
    while (k < n && isDigit(name[k]) && k - digits < 3) ++k;
    // A word such as "violin" has no digits here and is skipped; four digits or more are refused
    // as a whole.
    if (k == digits || (k < n && isDigit(name[k]))) continue;
    const int v = std::stoi(name.substr(digits, k - digits));
    if (v <= 127) {
      out.velocity = v;
      break;
    }
  }
  // A dynamic mark: a whole token, never the one that gave the note, so
  // "Piano_F4" is F4 and "Trumpet_C4" holds no mark.
  if (out.velocity < 0) {
    for (std::string_view t : tokens(name)) {
      const std::size_t at = static_cast<std::size_t>(t.data() - name.data());
      // Skips tokens that overlap the note. "F#4" splits into "f" and "4", and without this test
      // its "f" would be read as the mark for loud.
      if (noteAt != std::string::npos && at < noteEnd && noteAt < at + t.size()) continue;
      for (int d = 0; d < 6; ++d)
        if (t == kDynamicMarks[d]) {
          out.dynamic = d;
          break;
        }
      if (out.dynamic >= 0) break;
    }
  }
  return out;
}

// Gives each file a key range reaching halfway to the neighbouring notes and a velocity range from
// its layer. Expects files with a valid note, which scanAutoWavFolder makes sure of.
void assignAutoRanges(std::vector<AutoWav>& files) {
  std::set<int> notes;
  std::set<int> velocities;
  bool anyDynamic = false;
  for (const AutoWav& f : files) {
    notes.insert(f.name.note);
    if (f.name.velocity >= 0) velocities.insert(f.name.velocity);
    if (f.name.dynamic >= 0) anyDynamic = true;
  }
  // The set has sorted the velocities and dropped duplicates, so each value is one layer's upper
  // bound.
  std::vector<int> bounds(velocities.begin(), velocities.end());
  // Numbers that run 0 or 1 up to a few layers without a gap count the
  // layers, softest first ("_v1" to "_v4"): they split the velocities evenly.
  const int layers = static_cast<int>(bounds.size());
  int firstLayer = -1;
  // "_v1" to "_v4" become the bounds 32, 64, 95 and 127, so "_v2" plays 33 to 64. Two layers are
  // the minimum: a lone "_v1" has nothing to count and gets the full range anyway.
  if (layers >= 2 && bounds.back() <= kMaxLayerIndex && bounds.back() - bounds.front() == layers - 1 && bounds.front() <= 1) {
    firstLayer = bounds.front();
    for (int i = 0; i < layers; ++i)
      bounds[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(127.0 * (i + 1) / layers));
  }
  if (bounds.empty() && anyDynamic) bounds.assign(std::begin(kDefaultDynamicBounds), std::end(kDefaultDynamicBounds));
  const std::vector<int> sorted(notes.begin(), notes.end());
  for (AutoWav& f : files) {
    const int n = f.name.note;
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), n);
    // The lowest and highest notes have no neighbour on one side and pretend one an octave away,
    // within 0 to 127.
    const int lower = it == sorted.begin() ? std::max(0, n - 12) : *(it - 1);
    const int upper = it + 1 == sorted.end() ? std::min(127, n + 12) : *(it + 1);
    // The added 1 keeps neighbours from overlapping: for notes 48 and 60 the lower one ends at 54
    // and the upper one starts at 55.
    f.lokey = std::clamp((n + lower) / 2 + (lower < n ? 1 : 0), 0, 127);
    f.hikey = std::clamp((n + upper) / 2, 0, 127);
    f.lovel = 0;
    f.hivel = 127;
    const int k = static_cast<int>(bounds.size());
    // Stays -1 for a file with neither number nor mark, which keeps the full range of 0 to 127.
    int pos = -1;
    if (k > 0 && f.name.velocity >= 0 && firstLayer >= 0)
      pos = f.name.velocity - firstLayer;
    else if (k > 0 && f.name.velocity >= 0)
      pos = static_cast<int>(std::lower_bound(bounds.begin(), bounds.end(), f.name.velocity) - bounds.begin());
    else if (k > 0 && f.name.dynamic >= 0)
      pos = std::min(f.name.dynamic, k - 1);
    if (pos >= 0) {
      // A layer starts just above the one before it, and the outer layers reach 0 and 127:
      // velocities 30 and 90 give 0 to 30 and 31 to 127.
      f.lovel = pos == 0 ? 0 : bounds[static_cast<std::size_t>(pos - 1)] + 1;
      f.hivel = pos == k - 1 ? 127 : bounds[static_cast<std::size_t>(pos)];
    }
  }
}

std::vector<AutoWav> scanAutoWavFolder(const std::string& folder) {
  std::vector<AutoWav> out;
  const std::filesystem::path root = vxfile::u8ToPath(folder);
  std::error_code ec;
  // The empty name is refused; an unreadable or missing folder gives an empty list, not an error.
  if (folder.empty() || !std::filesystem::is_directory(root, ec)) return out;
  struct Stack {
    std::filesystem::path path;
    int depth;
  };
  std::vector<Stack> stack{{root, 0}};
  while (!stack.empty()) {
    // Copied, not referenced, because the entry is popped before its path is used.
    const Stack top = stack.back();
    stack.pop_back();
    std::error_code lec;
    vxfs::SortedDirIter it(top.path, lec);
    if (lec) continue;
    for (const auto& entry : it.entries) {
      std::error_code tec;
      if (entry.is_directory(tec)) {
        // One level of subfolders is searched; deeper ones are ignored.
        if (top.depth == 0) stack.push_back({entry.path(), 1});
        continue;
      }
      const std::string ext = vxascii::lowered(entry.path().extension().string());
      if (ext != ".wav" && ext != ".flac" && ext != ".aif" && ext != ".aiff" && ext != ".aifc") continue;
      AutoWav f;
      f.name = parseAutoWavName(entry.path().filename().string());
      // A file without a note cannot be placed on the keyboard, and a negative note would upset
      // the ranges of the others.
      if (f.name.note < 0) continue;
      f.relativePath = std::filesystem::relative(entry.path(), root, tec).generic_string();
      if (tec) continue;
      out.push_back(std::move(f));
    }
  }
  // Has to wait until the whole tree is read, as ranges depend on the neighbouring notes and on
  // the full set of velocities.
  assignAutoRanges(out);
  return out;
}

std::string autoSfzText(const std::string& folder, const std::string& prefix, const std::vector<AutoWav>& files) {
  // autoSfzFolderName recognises these two opening lines by comparing them with kAutoHead, so both
  // texts must change together.
  std::string t = "// Auto-generated by Corvalith folder auto-map.\n// Source folder: " + folder + "\n\n";
  t += "<control> default_path=\n<global> ampeg_attack=0.001 ampeg_release=0.1\n\n";
  for (const AutoWav& f : files)
    t += "<region> sample=" + prefix + f.relativePath + " pitch_keycenter=" + std::to_string(f.name.note) +
         " lokey=" + std::to_string(f.lokey) + " hikey=" + std::to_string(f.hikey) + " lovel=" + std::to_string(f.lovel) +
         " hivel=" + std::to_string(f.hivel) + "\n";
  return t;
}

namespace {
constexpr std::string_view kAutoHead = "// Auto-generated by Corvalith folder auto-map.\n// Source folder: ";
} // namespace

std::string autoSfzFolderName(const std::string& sfzPath) {
  std::ifstream in(vxfile::u8ToPath(sfzPath), std::ios::binary);
  std::string head(kAutoHead.size() + 4096, '\0');
  // An unopened or short file is no special case: gcount tells how much arrived, and a head that
  // does not match returns an empty name.
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (head.compare(0, kAutoHead.size(), kAutoHead) != 0) return {};
  // Takes the rest of the line. If there is no line feed, the count becomes huge and substr stops
  // at the end of the text.
  std::string folder = head.substr(kAutoHead.size(), head.find('\n', kAutoHead.size()) - kAutoHead.size());
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\' || folder.back() == '\r')) folder.pop_back();
  const std::size_t slash = folder.find_last_of("/\\");
  // The last path part: "/Samples/Grand/" gives "Grand". A bare "/" has nothing after its slash
  // and is returned as it is.
  return slash == std::string::npos || slash + 1 >= folder.size() ? folder : folder.substr(slash + 1);
}

std::string autoSfzPath(const std::string& folder) {
  std::string norm = folder;
  std::replace(norm.begin(), norm.end(), '\\', '/');
  // With slashes unified and one added at the end, "C:\Samples" and "C:/Samples/" hash to the same
  // file name.
  if (norm.empty() || norm.back() != '/') norm += '/';
  const std::string caches = vxmac::cachesDir();
  const std::string dir = caches.empty() ? vxmac::tempDir() + "/Corvalith_AutoSfz" : caches + "/Corvalith/AutoSfz";
  char name[32];
  // Sixteen hex digits, ".sfz" and the terminator take 21 of the 32 characters. Just the path is
  // built here; the folder is not created.
  std::snprintf(name, sizeof name, "%016" PRIx64 ".sfz", fnv1a(norm));
  return dir + "/" + name;
}

} // namespace vxio
