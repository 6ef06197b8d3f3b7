/*
 * Answers the developer checks straight from the instrument's loaders, fades, preview and load
 * messages, and keeps no state of its own.
 */
#include "app/DevChecks.h"

#include "app/Corvalith.h"

namespace vxapp {

bool DevChecks::settled() const { return plug_.loaders_.inFlightCount() <= 0 && plug_.front_.fadesQuiet(); }

PresetPreview::Counts DevChecks::previewCounts() const { return plug_.presetPreview_.counts(); }

void DevChecks::clearLoadError() { plug_.loadMessages_.clear(); }

bool DevChecks::audioIdleNoReader() const { return plug_.audioIdle_(); }

} // namespace vxapp
