#pragma once
// An SFZ instrument as a description: the finished region bags (each merged
// with its group, master and global levels), the curves its curve headers
// define and the controller values it sets at load. Built from the lines of
// the text reader; no file is read and nothing is played here.
#include <string>
#include <utility>
#include <vector>

#include "io/sfz/SfzOpcodes.h"

namespace vxsfz {

struct SfzInstrument {
  std::vector<OpcodeBag> regions;  // with a sample and not disabled, in text order
  std::vector<CurveAccum> curves;  // finished, in text order
  std::vector<std::pair<int, float>> initialCc; // fractions kept: "set_cc41=63.5"
  OpcodeBag control;
};

// Runs the header levels over the lines, keeps the regions of the program
// the instrument plays (see instrumentProgram) and applies the control
// level's note and octave offsets to every key field that is set.
SfzInstrument parseSfzInstrument(const std::vector<std::string>& lines);
// The instrument takes no program changes, so it plays program 0; a file
// none of whose regions answers program 0 plays its lowest program instead.
int instrumentProgram(const std::vector<OpcodeBag>& regions);

// Where a region's sample lies: absolute names as they stand, others under
// the instrument folder and the region's default path; lexically normalised.
std::string resolveSamplePath(const std::string& instrumentFolder, const OpcodeBag& region);
// The file a region's sample names on this file system: the resolved path
// when it exists, else one that matches it ignoring letter case, else the
// default path read as a name prefix; the resolved path when none exists.
std::string findSample(const std::string& instrumentFolder, const OpcodeBag& region);

} // namespace vxsfz
