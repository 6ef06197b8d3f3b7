#pragma once
// Path and key rules the preset files and the preset library share: the
// preset's category from its folder, user-style keys, portable sample paths
// and safe file names.
#include <string>
#include <vector>

namespace vxpresetcat {

// The first folder of `folder` below `root` (trailing separators of the
// root ignored); empty when the folder is the root itself or lies outside it.
std::string firstComponent(const std::string& folder, const std::string& root);

} // namespace vxpresetcat

namespace vxuserstyles {

// A preset's path relative to the root, "/" separators, ASCII lower case;
// the whole lowered path when it lies outside the root.
std::string keyFor(const std::string& root, const std::string& path);
// Case-insensitive (ASCII only) membership of a style name.
bool hasStyle(const std::vector<std::string>& styles, const std::string& name);

} // namespace vxuserstyles

namespace vxfactory {

inline constexpr const char* kToken = "<SamplerLibrary>";
inline constexpr const char* kLibraryFolder = "Sampler Library";

// A sample path inside a factory category folder of the sampler library
// becomes "<SamplerLibrary>\category\..."; any other path is returned as is.
std::string toPortable(const std::string& path);
// A token back to a local path: the first root that holds the file, else the
// first non-empty root, else the token unchanged. Other paths pass unchanged.
std::string fromPortable(const std::string& stored, const std::vector<std::string>& roots);
// The token only when it leads back to this very file through `roots`: a
// "Sampler Library" folder elsewhere on the disk keeps its plain path, which
// a token would lose on reading.
std::string toPortableWithin(const std::string& path, const std::vector<std::string>& roots);

} // namespace vxfactory

namespace vxpresets {

// A name from a file or the user made fit to name a file: separators,
// control bytes and characters that file managers reject become '_', leading
// dots and spaces and trailing dots and spaces go, and nothing is left of
// "." or ".."; empty when nothing usable remains.
std::string safeFileName(const std::string& name);

} // namespace vxpresets
