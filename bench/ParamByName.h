#pragma once
// Sets one of the instrument's parameters by its name, as the editor's edit
// reaches it (the value, then the instrument's reaction).
#include <cstring>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"

namespace benchsupport {

// False when no parameter has that name.
inline bool setParamByName(Corvalith& plug, const char* name, double value) {
  for (int i = 0; i < plug.NParams(); ++i) {
    if (std::strcmp(plug.GetParam(i)->GetName(), name) != 0) continue;
    plug.GetParam(i)->Set(value);
    plug.OnParamChange(i);
    return true;
  }
  return false;
}

} // namespace benchsupport
