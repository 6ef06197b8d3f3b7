#pragma once
// Settings the program gives its own libraries through the environment
// (a driver's tuning read only from a variable), kept from the programs it
// starts: a file viewer opened from the editor runs as the user's desktop
// would run it. Call before any thread starts: the environment has no lock
// against concurrent readers.
#include <vector>

namespace vxmac {

// Sets `name` to `value` for this process unless the user has set it; true
// when it was set here.
bool setOwnVariable(const char* name, const char* value);
// The process's environment without the variables `setOwnVariable` set, for
// a child's exec; the strings are the environment's own, valid until the
// environment changes.
std::vector<char*> childEnvironment();

} // namespace vxmac
