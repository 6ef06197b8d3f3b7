#pragma once
// What each parameter control of the SAMPLER page does, in the page's own
// words: the page's controls carry these tips rather than the editor's
// generic ones, which match a word of the parameter's name and so tell a
// sampler knob by its neighbour's text.

namespace vxsmp {

// The tip of a SAMPLER page parameter; null for a parameter the page does not show.
const char* samplerTip(int param);

} // namespace vxsmp
