#pragma once
// A .dspreset instrument as a description: the sample elements of its groups
// with the group's settings applied, read by a small tag scanner (no XML
// library; only "group" and "sample" elements and a fixed set of attributes).
#include <string>
#include <string_view>
#include <vector>

namespace dsp_reset {

struct Sample {
  std::string path;
  int rootKey = 60, loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
  float volumeDb = 0.0f, pan = 0.0f, tuneCents = 0.0f;
  int loopStart = -1, loopEnd = -1; // loop end inclusive
  bool loopOn = false;
  float attack = -1.0f, decay = -1.0f, sustain = -1.0f, release = -1.0f;
  int trigger = 0;
  int start = -1, end = -1;
};

struct Patch {
  std::string baseFolder;
  std::vector<Sample> samples;
};

// Fills the patch from the preset file; true when a sample was collected.
bool load(const std::string& path, Patch& patch, std::string* why = nullptr);
// The same over the text of a preset kept in `baseFolder`.
bool parse(std::string text, const std::string& baseFolder, Patch& patch);

void stripComments_(std::string& text);
std::string getAttr_(std::string_view tag, std::string_view name);
int parseNote_(std::string_view text, int fallback);
Sample parseSampleAttrs_(std::string_view tag, const Sample& inherited, const std::string& baseFolder);

} // namespace dsp_reset
