/*
 * Sets variables for this process and keeps them from its children: the names recorded when
 * setting are the ones filtered out when a child's environment is built.
 */
#include "framework/platform/OwnEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace vxmac {

namespace {
// "NAME=" of each variable set here; written only before threads start.
std::vector<std::string>& ownNames() {
  static std::vector<std::string> names;
  return names;
}
} // namespace

bool setOwnVariable(const char* name, const char* value) {
  if (std::getenv(name) || ::setenv(name, value, 0) != 0) return false;
  ownNames().push_back(std::string(name) + "=");
  return true;
}

std::vector<char*> childEnvironment() {
  std::vector<char*> out;
  for (char** e = environ; e && *e; ++e) {
    bool own = false;
    // The stored "=" ends the match, so "FOO=" drops "FOO=1" but keeps "FOOBAR=1".
    for (const std::string& n : ownNames()) own = own || std::strncmp(*e, n.c_str(), n.size()) == 0;
    if (!own) out.push_back(*e);
  }
  out.push_back(nullptr);
  return out;
}

} // namespace vxmac
