#pragma once
// What the editor and the audio side read of the content each oscillator
// plays besides its parameters: its sample and stack as published, their
// names, counters and the last refused load, its own table's name and
// source pitch, and the wavetable editor's table. Read-only; an oscillator
// outside 0..2 reads as empty.
#include <cstddef>
#include <string>
#include <vector>

class Corvalith;

namespace vxnode {
struct SampleView;
struct SampleStack;
}

namespace vxapp {

class OscContentView {
public:
  explicit OscContentView(const Corvalith& plug) : plug_(plug) {}

  // The newest published sample and stack (not for the audio thread), and
  // the count of samples published so far.
  const vxnode::SampleView* sample(int osc) const;
  int sampleVersion(int osc) const;
  // The records the audio thread took this block (the engine's host reads them).
  const vxnode::SampleView* takenSample(int osc) const;
  const vxnode::SampleStack* takenStack(int osc) const;
  // Samples in the oscillator's stack, the primary included.
  int stackCount(int osc) const;
  std::string sampleName(int osc) const;
  // Counts loads onto the oscillator; a request of an older generation is dropped.
  int sampleGeneration(int osc) const;
  // Published sample records the audio side gave up and that are not freed yet.
  std::size_t retiredSampleRecords(int osc) const;
  // Loads dropped because a newer one overtook them.
  int supersededLoads() const;
  // Why the last table or sample load onto an oscillator was refused.
  const std::string& lastLoadError() const;
  // Sample loads onto the oscillator that ended on the loader thread reading
  // no file, and why the last one did (UI thread).
  int refusedLoads(int osc) const;
  std::string refusedLoadWhy(int osc) const;
  // The name shown for the oscillator's own table.
  std::string importedWtName(int osc) const;
  // Pitch of the audio the oscillator's table was made from (Hz, 0 none).
  float sourcePitch(int osc) const;
  // False while the library table the oscillator plays is not resident yet.
  bool sourceResident(int osc) const;
  // Whether a table of the oscillator's own is installed for its "Editor
  // Live" slot; without one that slot plays the library's stand-in.
  bool playsOwnTable(int osc) const;
  // The wavetable editor's table of the oscillator (256 x 2048 samples once seeded).
  std::vector<float> editorTable(int osc) const;

private:
  const Corvalith& plug_;
};

} // namespace vxapp
