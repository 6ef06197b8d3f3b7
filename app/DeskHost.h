/*
 * Lets sampler code reach parameters, undo and sample loading through the SamplerHost interface,
 * while this header only needs the instrument's name. The calls fall into edits, readings and
 * loads, and all of them end in the one instrument given at construction.
 */
#pragma once
// The instrument's answers to its sampler desk (app/sampler/SamplerHost.h).
#include "app/sampler/SamplerHost.h"

class Corvalith;

namespace vxapp {

class DeskHost final : public SamplerHost {
public:
  explicit DeskHost(Corvalith& plug) : plug_(plug) {}
  // Copying is ruled out, so an adapter stays the single object it was built as.
  DeskHost(const DeskHost&) = delete;
  DeskHost& operator=(const DeskHost&) = delete;

  iplug::IParam* param(int index) override;
  void setDerivedParam(int index, double plain) override;
  void sendGesture(int index, double plain) override;
  void setAndPublish(int index, double plain) override;
  double sampleRate() const override;
  int blockSize() const override;
  bool qwertyOn() const override;
  double nowMs() const override;
  bool undoHeld() const override;
  void setUndoHeld(bool held) override;
  void pushAuxUndo(bool coalesce) override;
  void resetUndoHistory(const char* label) override;
  void zonesTaken() override;
  void recordEditStep(const char* label) override;
  bool restoreInProgress() const override;
  bool applyingValues() const override;
  bool installSampleWt(int osc, std::vector<vxnode::Wavetable::Frame>& frames, float srcHz) override;
  bool convertSampleToWt(int osc, const char* path, int mode) override;
  bool loadOscWav(int osc, const char* path, bool autoSet) override;
  void loadNoiseSampleAsync(const char* path) override;
  void setNoiseReturnType(int type) override;
  std::string oscSampleName(int osc) const override;

private:
  // Borrowed, not owned: the instrument must outlive this object, and the reference cannot be
  // pointed elsewhere later.
  Corvalith& plug_;
};

} // namespace vxapp
