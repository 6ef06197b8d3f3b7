#pragma once
// What the editor reads of the audio side: the engine behind a control, and
// the tempo of the last rendered block. They live here, not in the engine,
// because the engine knows nothing of editors.
#include <atomic>

#include "engine/runtime/DspCoreRuntime.h"

namespace iplug::igraphics {
class IControl;
}

namespace vxguitempo {
// Tempo of the current block for the editor's tempo display.
inline std::atomic<float> gHostBpm{120.0f};
} // namespace vxguitempo

namespace vxnode {

// The engine of the instrument whose editor the control belongs to.
DspCoreRuntime* runtimeFor(iplug::igraphics::IControl* control);
const DspCoreRuntime* runtimeFor(const iplug::igraphics::IControl* control);

} // namespace vxnode
