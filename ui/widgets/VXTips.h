#pragma once
// Tooltip entries of the parameters: a title (the parameter's name), a
// detail text from the key table and a group that colours the title.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug {
class IParam;
}

// Tip groups: 0 none, 1..11 coloured by vxTipGroupColor.
enum VXTipGroup : std::uint8_t {
  kTipNone = 0,
  kTipSource = 1,
  kTipUnison = 2,
  kTipFilter = 3,
  kTipEnvelope = 4,
  kTipLfo = 5,
  kTipModulation = 6,
  kTipEffect = 7,
  kTipMix = 8,
  kTipMaster = 9,
  kTipOsc2 = 10,
  kTipOsc3 = 11,
};

struct VXTip {
  int param = -1;
  VXTipGroup group = kTipNone;
  const char* title = "";
  const char* text = "";
};

namespace vxtipdetail {
struct Row {
  const char* keys[4];
  const char* text;
  VXTipGroup group;
};
// The key table: the first key found in a parameter's name (case-sensitive) gives its text.
extern const Row kTable[];
extern const int kTableRows;
} // namespace vxtipdetail

// The table text for a parameter name, or null when no key occurs in it.
const vxtipdetail::Row* vxTipRowFor(const char* paramName);
// The parameter tooltip of the editor build: the table text (the name when
// none matches) with the range as the control shows its two ends ("low to
// high"; none when both are empty), cut to 255 characters.
std::string vxParamTooltip(const char* name, const std::string& lowShown, const std::string& highShown);
// The range texts of a parameter for its tooltip: its display at either end
// with the unit label, or empty for a parameter that names its values.
void vxTipRangeOf(const iplug::IParam& param, std::string& low, std::string& high);
// A tip text followed by the range as vxParamTooltip gives it.
std::string vxTooltipWithRange(const char* text, const std::string& lowShown, const std::string& highShown);

// Parameter names for vxTipFor; the editor installs them (an index past the end has none).
void vxSetTipNames(std::function<const char*(int)> nameOf, int count);
// The entry of a parameter, null when it has none.
const VXTip* vxTipFor(int paramIdx);
// The title an effect card gives a parameter's tip, null for a parameter
// whose card names it by its own name.
const char* vxTipTitleFor(int paramIdx);
iplug::igraphics::IColor vxTipGroupColor(VXTipGroup g);
