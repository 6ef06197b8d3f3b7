#pragma once
// What the Simple view shows: the patch analysed into cards, each with the
// parameters its knobs edit, keeping only what the patch really uses.
#include <string>
#include <vector>

#include "engine/mod/ModMatrix.h"

namespace iplug {
class IEditorDelegate;
}

namespace vxsimple {

struct Group {
  std::string name;
  std::vector<int> params;
};

struct FxDef {
  const char* label;
  const char* prefix[3];
  int onParam;
  int mixParam;
};

// Cards in display order, at most budget parameters over all of them.
std::vector<Group> analyze(const iplug::IEditorDelegate* delegate, const std::vector<vxnode::ModSlot>& slots, int budget);
// The part of the instrument a parameter name belongs to ("OSC1", "SAMP",
// "F2", "FX:REVERB"); empty for none.
std::string sectionOf(const char* name);
const std::vector<FxDef>& fxDefs();
bool startsWith_(const char* text, const char* prefix);

} // namespace vxsimple
