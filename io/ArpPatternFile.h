#pragma once
// One arpeggiator pattern as a ".vxarp" text file: the magic line, the
// length and 128 step lines of up to 16 fields, trailing default fields left
// out. Files are read whole into a description first; a pattern changes only
// when the whole file was found valid.
#include <string>
#include <string_view>

#include "engine/arp/ArpPatternSteps.h"

namespace vxarpfile {

// The step line, without its line feed.
std::string formatLine(const Step& step);
// Parses a step line into `step` (which holds the defaults); false when the
// first five fields are not all there.
bool parseLine(std::string_view line, Step& step);

// Reads the text of a pattern file; false (and why) when it is not one.
bool parsePatternText(std::string_view text, PatternText& out, std::string& why);

// The file text of pattern `pattern` of arp `arp` (a negative pattern: the
// arp's selected one).
std::string patternText(vxnode::TestParams& params, int arp, int pattern);

bool SavePatternFile(const std::string& path, vxnode::TestParams& params, int arp, int pattern, std::string& why);
bool LoadPatternFile(const std::string& path, vxnode::TestParams& params, int arp, int pattern, std::string& why);

// The texts the callers show for a failed load and a failed save.
inline constexpr const char* kLoadFailedText = "Unable to load: this is not a valid .vxarp pattern file.";
inline constexpr const char* kSaveFailedText = "Unable to save.\n\nCheck that the folder is writable and there is free disk space.";

} // namespace vxarpfile
