#pragma once
// What the developer checks (the load test, the script runner's reports) ask
// of the instrument beyond what a musician's editor needs.
#include "app/PresetPreview.h"

class Corvalith;

namespace vxapp {

class DevChecks {
public:
  explicit DevChecks(Corvalith& plug) : plug_(plug) {}

  // No loader thread runs, no panic or preset-swap fade is asked for or
  // running, and no state swap holds the sound: what the checks wait for
  // between their loads. Any thread.
  bool settled() const;
  // The preset preview's counts, for the preset browser's report.
  PresetPreview::Counts previewCounts() const;
  // Forgets the last load message, so the next case reads only its own.
  void clearLoadError();
  // No audio callback reads published buffers now (none ran yet, or the
  // last is older than about two block periods).
  bool audioIdleNoReader() const;

private:
  Corvalith& plug_;
};

} // namespace vxapp
