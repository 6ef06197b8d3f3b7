/*
 * Turns the lines of an SFZ file into a list of playable regions, each with the settings of its
 * enclosing levels merged in, and finds the sample file a region names. Parsing is one pass that
 * keeps a bag of opcodes per level and closes a region or curve when the next header arrives. Once
 * all regions are known, one program is chosen, the regions outside it are dropped and the note
 * offset is applied. Path lookup is separate and relies on the default path stored in each region.
 */
#include "io/sfz/SfzInstrument.h"

#include <algorithm>

#include "framework/platform/CaseBlindPath.h"
#include "io/sfz/SfzText.h"

namespace vxsfz {

namespace {

enum class Level { kNone, kGlobal, kMaster, kGroup, kRegion, kControl, kCurve };

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

} // namespace

SfzInstrument parseSfzInstrument(const std::vector<std::string>& lines) {
  SfzInstrument out;
  OpcodeBag global, master, group, region;
  Level level = Level::kNone;
  int ordinal = 0;
  CurveAccum curve;

  // Runs before a header changes any state, so a region still sees the bags and default path it
  // was written under. The merge goes from the nearest level outward.
  auto endLevel = [&] {
    if (level == Level::kRegion) {
      region.mergeFrom(group);
      region.mergeFrom(master);
      region.mergeFrom(global);
      if (region.default_path.empty()) region.default_path = out.control.default_path;
      region.group_ordinal = ordinal;
      if (!region.sample.empty() && !region.disabled) out.regions.push_back(region);
    } else if (level == Level::kCurve) {
      // A curve with no points started or a negative index is dropped.
      if (curve.started && curve.index >= 0) {
        curve.interpolate();
        out.curves.push_back(curve);
      }
      curve = CurveAccum{};
    }
  };

  for (const std::string& line : lines) {
    tokenizeLine(line, [&](const Token& t) {
      if (t.isHeader) {
        endLevel();
        region = OpcodeBag{};
        if (t.key == "global") {
          level = Level::kGlobal;
          // A header empties its own level and those beneath it, so an old group's settings cannot
          // reach regions of a new master.
          global = master = group = OpcodeBag{};
          ++ordinal;
        } else if (t.key == "master") {
          level = Level::kMaster;
          master = group = OpcodeBag{};
          ++ordinal;
        } else if (t.key == "group") {
          level = Level::kGroup;
          group = OpcodeBag{};
          ++ordinal;
        } else if (t.key == "region") {
          level = Level::kRegion;
        } else if (t.key == "control") {
          level = Level::kControl;
          // Each control header names its own sample folder (or none); its other values stay.
          out.control.default_path.clear();
        } else if (t.key == "curve") {
          level = Level::kCurve;
          curve = CurveAccum{};
        } else {
          // Opcodes under an unknown header are ignored until the next known one.
          level = Level::kNone;
        }
        return;
      }
      switch (level) {
      case Level::kGlobal: applyOpcode(global, t.key, t.value, out.initialCc); break;
      case Level::kMaster: applyOpcode(master, t.key, t.value, out.initialCc); break;
      case Level::kGroup: applyOpcode(group, t.key, t.value, out.initialCc); break;
      case Level::kRegion: applyOpcode(region, t.key, t.value, out.initialCc); break;
      case Level::kControl: applyOpcode(out.control, t.key, t.value, out.initialCc); break;
      case Level::kCurve: curve.apply(t.key, t.value); break;
      case Level::kNone: break;
      }
    });
  }
  // No header follows the last region or curve, so it is closed here.
  endLevel();

  const int program = instrumentProgram(out.regions);
  std::erase_if(out.regions, [program](const OpcodeBag& r) { return program < r.loprog || program > r.hiprog; });
  // An octave offset of 1 and a note offset of -2 shift key 60 to 70; key 120 stops at 127.
  // Negative fields are left as they are.
  const long long shift = static_cast<long long>(out.control.octave_offset) * 12 + out.control.note_offset;
  if (shift != 0)
    for (OpcodeBag& r : out.regions)
      for (int* f : {&r.lokey, &r.hikey, &r.key, &r.pitch_keycenter, &r.sw_lokey, &r.sw_hikey, &r.sw_last,
                     &r.sw_default, &r.sw_previous, &r.xfin_lokey, &r.xfin_hikey, &r.xfout_lokey, &r.xfout_hikey})
        if (*f >= 0) *f = static_cast<int>(std::clamp<long long>(*f + shift, 0, 127));
  return out;
}

// Picks 0 if a valid range starts there, otherwise the lowest start: ranges 5-10 and 3-4 give 3.
// Without a valid range the result is 0.
int instrumentProgram(const std::vector<OpcodeBag>& regions) {
  int lowest = -1;
  for (const OpcodeBag& r : regions) {
    if (r.loprog > r.hiprog) continue;
    if (r.loprog == 0) return 0;
    if (lowest < 0 || r.loprog < lowest) lowest = r.loprog;
  }
  return std::max(lowest, 0);
}

// `folder` must end in a slash, as none is added; an absolute sample path ignores both folder and
// default path.
std::string resolveSamplePath(const std::string& folder, const OpcodeBag& region) {
  const std::string sample = slashes(region.sample);
  if ((sample.size() > 1 && sample[1] == ':') || (!sample.empty() && sample[0] == '/')) return normalizePath(sample);
  std::string path = slashes(folder);
  if (!region.default_path.empty()) {
    std::string d = slashes(region.default_path);
    if (d.back() != '/') d += '/';
    path += d;
  }
  return normalizePath(path + sample);
}

std::string findSample(const std::string& folder, const OpcodeBag& region) {
  const std::string lexical = resolveSamplePath(folder, region);
  std::string found = vxfile::findIgnoringCase(lexical);
  if (!found.empty()) return found;
  // A default path may also be a name prefix: "Dir/piano_" before "C4.wav".
  const std::string sample = slashes(region.sample);
  const std::string prefix = slashes(region.default_path);
  const bool absolute = (sample.size() > 1 && sample[1] == ':') || (!sample.empty() && sample[0] == '/');
  // With a closing slash the joined path would be the one already tried.
  if (!absolute && !prefix.empty() && prefix.back() != '/') {
    found = vxfile::findIgnoringCase(normalizePath(slashes(folder) + prefix + sample));
    if (!found.empty()) return found;
  }
  // Nothing was found: the plain path is returned, so a non-empty result does not prove that the
  // file exists.
  return lexical;
}

} // namespace vxsfz
