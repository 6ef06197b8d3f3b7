#pragma once
// Graph controls made on request for views beside the pages (the Simple
// view): oscillator waves, filter responses, envelopes and LFO shapes, wired
// to the instrument as their counterparts on the VOICE page are.
#include <functional>

class Corvalith;

namespace iplug::igraphics {
class IControl;
}

namespace vxgraph {

enum Kind : int { kWave = 0, kFilter = 1, kEnvelope = 2, kLfo = 3 };
// How many graphs of each kind there are.
inline constexpr int kCount[4] = {3, 3, 6, 8};

using Factory = std::function<iplug::igraphics::IControl*(int kind, int index)>;

// A new, unattached graph, or null for a kind or index out of range.
iplug::igraphics::IControl* makeGraph(Corvalith& plug, int kind, int index);
Factory factoryFor(Corvalith& plug);

} // namespace vxgraph
