#pragma once
// What a failed save or load of a file shows: its reason when there is one.
#include <string>

namespace vxui {

// The heading, then the reason the save gave, else the usual advice.
inline std::string saveFailedText(const char* heading, const std::string& why) {
  return std::string(heading) + "\n\n" +
         (why.empty() ? std::string("Check that the folder is writable and there is free disk space.") : why);
}

// The name a Save prompt proposes: what is saved, after the preset's name
// when there is one, with the characters no file name holds replaced.
inline std::string proposedFileName(const std::string& preset, const std::string& what, const char* ext) {
  std::string name = preset.empty() ? what : preset + " " + what;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '-';
  return name + "." + ext;
}

// The reason a load gave (already a whole sentence), else the fallback.
inline std::string loadFailedText(const std::string& why, const char* fallback) {
  return why.empty() ? std::string(fallback) : why;
}

} // namespace vxui
