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
  float ampVelTrack = -1.0f, pitchKeyTrack = -1.0f; // 0..1, -1 not given
  int loopCrossfade = -1;                           // frames, -1 not given
  int seqMode = 0;                                  // 0 always, 1 round robin, 2 random
  int seqLength = 0, seqPosition = 1;
  std::string tags, silencedByTags; // comma-separated
  bool silencedFast = true;         // "silencingMode": fast unless "normal"
  int groupIndex = -1;              // the group element the sample stands in, in file order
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
