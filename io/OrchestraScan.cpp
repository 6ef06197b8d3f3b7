/*
 * Finds the instrument files of an orchestra library and gathers the files of one instrument under
 * one entry. walkOrchestraLibrary passes each fitting path to a callback, and
 * OrchestraInstrumentList::add files a path by its parent folder and its stem without articulation
 * words, with one slot per articulation. The two section seat functions judge file names alone, to
 * settle which file may hold a seat.
 */
#include "io/OrchestraScan.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "framework/platform/SortedDir.h"
#include "framework/platform/AsciiText.h"

namespace vxio {

namespace {

// Articulation words removed from a stem to find the instrument it belongs to.
constexpr std::string_view kStrip[] = {
    "normal-mod-wheel", "pizzicato", "auto-damp", "spiccato", "staccato", "dampened", "tremolo",
    "sustain", "susvib", "accent", "panned", "quiet", "stac", "spic", "pizz", "trem", "-ks", "sus", "vib",
};

bool contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

// The dot form catches a name ending in the mark, as violin-ks.sfz, so the name must still have
// its extension.
bool isKeySwitchName(const std::string& lower) { return contains(lower, "-ks-") || contains(lower, "-ks."); }

// Expects lower case. Longer words come before their short forms in the table, or removing stac
// from staccato would leave cato behind. Each word is searched again from the start after an
// erase, as the joined ends may form it anew.
std::string stripArticulations(std::string stem) {
  for (const std::string_view word : kStrip)
    for (auto at = stem.find(word); at != std::string::npos; at = stem.find(word)) stem.erase(at, word.size());
  return stem;
}

std::string lettersAndDigits(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out;
}

bool isPlainSustain(const std::string& lower) {
  return contains(lower, "sustain") && !contains(lower, "normal-mod-wheel");
}

bool hasSectionMarker(const std::string& name) { return vxnode::parseSampleFilename(name).sectionMarker; }

} // namespace

bool walkOrchestraLibrary(const std::filesystem::path& folder, const std::function<bool()>& stop,
                          const std::function<void(const std::filesystem::path&)>& onFile) {
  std::vector<std::pair<std::filesystem::path, int>> stack{{folder, 0}};
  while (!stack.empty()) {
    // Asked once per folder, so a stop takes effect only after the current folder's files are
    // handed over.
    if (stop && stop()) return false;
    const auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    const vxfs::SortedDirIter listing(dir, ec);
    if (ec) continue;
    for (const auto& entry : listing.entries) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::error_code typeEc;
      if (entry.is_directory(typeEc)) {
        if (depth < kOrchestraMaxDepth) stack.emplace_back(entry.path(), depth + 1);
        continue;
      }
      const std::string lower = vxascii::lowered(name);
      const std::string ext = vxascii::lowered(entry.path().extension().string());
      if (ext != ".sfz" && ext != ".sf2") continue;
      if (isKeySwitchName(lower)) continue;
      onFile(entry.path());
    }
  }
  return true;
}

std::string OrchestraInstrumentList::keyOf(const std::string& parentFolder, const std::string& stem) {
  // Violin-Staccato in Strings gives strings|violin, the same as Violin-Sustain there. A stem such
  // as Sustain would leave an empty core, so it keeps its own name.
  std::string core = lettersAndDigits(stripArticulations(vxascii::lowered(stem)));
  if (core.empty()) core = lettersAndDigits(vxascii::lowered(stem));
  return vxascii::lowered(parentFolder) + "|" + core;
}

std::string OrchestraInstrumentList::displayNameOf(const std::string& stem) {
  std::string stripped = stripArticulations(vxascii::lowered(stem));
  // A stem made only of articulation words names the instrument as written.
  const std::string& source = lettersAndDigits(stripped).empty() ? stem : stripped;
  std::string out;
  bool pendingDash = false;
  for (const char c : source) {
    if (c == ' ' || c == '\t' || c == '-' || c == '_') {
      // A run of separators becomes one dash, written only before the next character, so none
      // leads or trails: solo_violin-sustain gives solo-violin.
      pendingDash = !out.empty();
      continue;
    }
    if (pendingDash) out += '-';
    pendingDash = false;
    out += c;
  }
  return out.empty() ? std::string("instrument") : out;
}

void OrchestraInstrumentList::add(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::string stem = file.stem().string();
  const int art = std::clamp(vxnode::parseSampleFilename(name).articulation, 0, vxnode::kOrchestraArticulations - 1);
  const std::string key = keyOf(file.parent_path().filename().string(), stem);
  // The index stored for a new key is the place its entry takes in the push that follows, so the
  // two must stay together.
  auto [it, fresh] = index_.try_emplace(key, list_.size());
  if (fresh) list_.push_back(OrchestraInstrument{displayNameOf(stem), {}, 0});
  OrchestraInstrument& inst = list_[it->second];
  // The first file keeps a slot, except slot 0, where a later name with sustain replaces it.
  std::string& slot = inst.paths[static_cast<std::size_t>(art)];
  // A later sustain file is the better long articulation.
  if (slot.empty() || (art == 0 && contains(vxascii::lowered(name), "sustain"))) slot = file.string();
  inst.artMask |= 1u << art;
}

bool takesSectionSeat(const std::string& newName, const std::string& heldName) {
  const std::string n = vxascii::lowered(newName), h = vxascii::lowered(heldName);
  // Plain sustain decides first; failing that, a section marker wins over none. On a tie the
  // holder stays.
  if (isPlainSustain(n) && !isPlainSustain(h)) return true;
  return hasSectionMarker(newName) && !hasSectionMarker(heldName);
}

bool mayHoldSectionSeat(const std::string& fileName) { return !vxascii::lowered(fileName).starts_with("all-"); }

} // namespace vxio
