#pragma once
// Finding a file named in an instrument or preset made on a system whose file
// system ignores letter case: the exact name first, then, folder by folder, a
// name that differs only in ASCII case.
#include <string>

namespace vxfile {

// The path of an existing entry that `path` ("/" separators) names: `path`
// itself when it exists, else the path whose missing components are each
// replaced by the first entry (in sorted order) of the same folder whose name
// matches ignoring ASCII case. Empty when some component has no match.
std::string findIgnoringCase(const std::string& path);

} // namespace vxfile
