#pragma once
// A folder of WAV, AIFF and FLAC files named by note and velocity as an SFZ text: the note,
// velocity number or dynamic mark read from each file name, key ranges that
// split the keyboard between neighbouring notes, velocity ranges between the
// layers, and the text that maps every file.
#include <string>
#include <vector>

namespace vxio {

struct AutoWavName {
  int note = -1;     // 12..120, -1 when the name holds none
  int dynamic = -1;  // 0 pp .. 5 ff, -1 none
  int velocity = -1; // 0..127, -1 none
};
// Reads one file name (with or without its folder and extension).
AutoWavName parseAutoWavName(const std::string& fileName);

struct AutoWav {
  std::string relativePath; // "/" separators
  AutoWavName name;
  int lokey = 0, hikey = 127, lovel = 0, hivel = 127;
};

// The WAV, AIFF and FLAC files of the folder and its direct subfolders that name a note,
// with their key and velocity ranges filled in.
std::vector<AutoWav> scanAutoWavFolder(const std::string& folder);
// Fills the ranges of a list whose names are read.
void assignAutoRanges(std::vector<AutoWav>& files);
// The SFZ text mapping the files, their sample paths under `samplePrefix`
// (the folder with a trailing "/", so the text can live anywhere).
std::string autoSfzText(const std::string& folder, const std::string& samplePrefix, const std::vector<AutoWav>& files);
// Where the text of a folder is kept: a file of its own in the cache folder,
// named by a hash of the folder path, so it never meets a user's file.
std::string autoSfzPath(const std::string& folder);
// The name a musician knows a folder-mapped instrument by: the last component
// of the source folder an auto-map text at sfzPath names (its cache file is
// named by a hash); empty for any other file.
std::string autoSfzFolderName(const std::string& sfzPath);

} // namespace vxio
