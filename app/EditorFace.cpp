/*
 * Passes free function calls on to the instrument given as the first argument, mostly one to one,
 * and keeps no state here. instrument() is the way in from a delegate and can give null, so its
 * result is tested before it goes to the other functions, which take a reference. A few functions
 * add logic of their own: the parameter lookups check their range, showMessage tests for a
 * callback, and the MIDI learn group works directly on the instrument's atomic tables and reports
 * changed bindings through markLearnChanged.
 */
#include "app/EditorFace.h"

#include "app/Corvalith.h"

namespace vxface {

// The pointer form of dynamic_cast gives null instead of throwing, both for a null delegate and
// for one of another class. The cast needs the full class, which callers of this header do not
// have.
Corvalith* instrument(iplug::IEditorDelegate* d) { return dynamic_cast<Corvalith*>(d); }
const Corvalith* instrument(const iplug::IEditorDelegate* d) { return dynamic_cast<const Corvalith*>(d); }
// The instrument is itself a delegate, so this conversion cannot fail and returns the same object
// under its base type. Passing its address to instrument() leads back to plug.
iplug::IEditorDelegate& delegate(Corvalith& plug) { return plug; }
const iplug::IEditorDelegate& delegate(const Corvalith& plug) { return plug; }

vxapp::ModView modView(const Corvalith& plug) { return plug.modView(); }
vxapp::PlayView playView(const Corvalith& plug) { return plug.playView(); }
vxapp::OscContentView oscContent(const Corvalith& plug) { return plug.oscContent(); }
vxapp::ArpPatterns arpPatterns(Corvalith& plug) { return plug.arpPatterns(); }

void pushAuxUndo(Corvalith& plug, bool coalesce) { plug.pushAuxUndo(coalesce); }
void setUndoSuppressed(Corvalith& plug, bool on) { plug.setUndoSuppressed(on); }
bool undoSuppressed(const Corvalith& plug) { return plug.undoSuppressed(); }
void requestEditorRefresh(Corvalith& plug) { plug.requestEditorRefresh(); }
std::string presetName(const Corvalith& plug) { return plug.presetName(); }
std::string presetPath(const Corvalith& plug) { return plug.presetPath(); }
void clearClip(Corvalith& plug) { plug.clearClip(); }
void markLearnChanged(Corvalith& plug, int cc) { plug.markLearnChanged(cc); }
void runArpAction(Corvalith& plug, int arp, int action) { plug.runArpAction(arp, action); }
void stopPresetPreview(Corvalith& plug) { plug.stopPresetPreview(); }
int wavePreviewShape(const Corvalith& plug) { return plug.wavePreviewShape(); }
int statusBannerSerial(const Corvalith& plug) { return plug.statusBannerSerial(); }
std::uint64_t waveformNotices(const Corvalith& plug) { return plug.waveformNotices(); }
std::string statusBannerText(const Corvalith& plug, double nowMs) { return plug.statusBannerText(nowMs); }
void postStatus(Corvalith& plug, const std::string& text) { plug.postStatus(text); }
// The message callback may be unset, and an unset one must not be called. In that case the text is
// dropped and the caller gets no sign of it, so nothing should depend on the box having been
// shown.
void showMessage(Corvalith& plug, const std::string& text, const std::string& caption) {
  if (const auto& message = plug.desktopActions().message) message(text, caption);
}
void setTextFocus(Corvalith& plug, bool on) { plug.setTextFocus(on); }
bool qwertyOn(const Corvalith& plug) { return plug.qwertyOn(); }


// The range is checked before the lookup, so a caller may pass an index it has not checked but
// must test the result. With 10 parameters, 0 to 9 are looked up, while -1 and 10 give null.
iplug::IParam* param(Corvalith& plug, int idx) { return idx >= 0 && idx < plug.NParams() ? plug.GetParam(idx) : nullptr; }
const iplug::IParam* param(const Corvalith& plug, int idx) {
  return idx >= 0 && idx < plug.NParams() ? plug.GetParam(idx) : nullptr;
}
int paramCount(const Corvalith& plug) { return plug.NParams(); }

bool exportPlayedMidi(Corvalith& plug, const std::string& path, int* outNotes, double* outBpm, std::string* why) {
  return plug.exportPlayedMidi(path, outNotes, outBpm, why);
}
std::string midiExportDir(const Corvalith& plug) { return plug.midiExportDir(); }
bool copyOscillator(Corvalith& plug, int a, int b) { return plug.copyOscillator(a, b); }
// Hands out the live counter, not a copy. Whatever a caller adds or subtracts is seen by all its
// other readers, and the reference is good only while the instrument exists.
std::atomic<int>& loadersInFlight(Corvalith& plug) { return plug.loadersInFlight(); }
// The pointer carries no size, so length must not exceed the number of samples behind it. The same
// pairing of pointer and count holds for setRemapNodes, setLfoNodes and setFxOrder.
void setCustomWave(Corvalith& plug, int slot, const float* samples, int length) { plug.setCustomWave(slot, samples, length); }
void setUnisonValue(Corvalith& plug, int o, int attribute, int slot, float value) { plug.setUnisonValue(o, attribute, slot, value); }
void setMpEnvShape(Corvalith& plug, int env, const vxnode::MpEnvStore::Shape& shape) { plug.setMpEnvShape(env, shape); }
void setRemapNodes(Corvalith& plug, int curve, const vxnode::RemapNode* nodes, int count) { plug.setRemapNodes(curve, nodes, count); }
int extraModSlotCount(const Corvalith& plug) { return plug.extraModSlotCount(); }
vxnode::ExtraSlot extraModSlot(const Corvalith& plug, int index) { return plug.extraModSlot(index); }
void setExtraModSlot(Corvalith& plug, int index, std::uint8_t source, std::uint16_t dest, float depth) {
  plug.setExtraModSlot(index, source, dest, depth);
}
void setExtraModShaping(Corvalith& plug, int index, std::uint8_t polarity, float curve, std::uint8_t stereo) {
  plug.setExtraModShaping(index, polarity, curve, stereo);
}
// Gives write access to the instrument's own table. Edits made through the reference pass no
// function here, so this layer adds no undo step or change notice for them.
vxnode::ModShapeTable& modShapes(Corvalith& plug) { return plug.modShapes(); }
vxapp::WtEditorPart& wtEditor(Corvalith& plug) { return plug.wtEditor(); }
bool undoTo(Corvalith& plug, int position) { return plug.undoTo(position); }
// The result answers the request only. What was asked for is read back through pendingPresetKind
// and pendingPresetPath, and a path that did not load is found with presetFailed.
bool requestPresetLoad(Corvalith& plug, int kind, const char* path, const char* name) {
  return plug.requestPresetLoad(kind, path, name);
}
int pendingPresetKind(const Corvalith& plug) { return plug.pendingPresetKind(); }
void requestPresetPreview(Corvalith& plug, int note, int holdMs) { plug.requestPresetPreview(note, holdMs); }
// The nodes come back by value, so the caller owns its list and can walk it while the shape is
// edited. It does not follow later edits and has to be fetched again.
std::vector<vxlfo::Node> lfoNodesSnapshot(const Corvalith& plug, int slot) { return plug.lfoNodesSnapshot(slot); }
std::uint32_t lfoRestoreSerial(const Corvalith& plug) { return plug.lfoRestoreSerial(); }
float getWTSample(const Corvalith& plug, int slot, int frame, int i) { return plug.getWTSample(slot, frame, i); }
// Returns the desk itself, so edits act on the instrument at once. The const overload keeps a
// caller with a read-only instrument from making them.
vxapp::SamplerDesk& sampler(Corvalith& plug) { return plug.sampler(); }
const vxapp::SamplerDesk& sampler(const Corvalith& plug) { return plug.sampler(); }
const vxapp::KeyState& keys(const Corvalith& plug) { return plug.keys(); }
// The history is read-only from here; moving through it goes by undoTo, which leaves the step to
// the instrument.
const vxstate::UndoRing& undoRing(const Corvalith& plug) { return plug.undoRing(); }

void setFxOrder(Corvalith& plug, const int* order, int count) { plug.setFxOrder(order, count); }
int displayFrameCount(const Corvalith& plug, int slot) { return plug.displayFrameCount(slot); }
// The caller provides out with room for at least n floats, as the pointer alone does not tell its
// size.
void fillFrameForDisplay(const Corvalith& plug, int osc, int waveParam, float position, float* out, int n) {
  plug.fillFrameForDisplay(osc, waveParam, position, out, n);
}
bool fillOscSampleDisplay(const Corvalith& plug, int o, float* values, int n, float position) {
  return plug.fillOscSampleDisplay(o, values, n, position);
}
bool wavePreviewStart(Corvalith& plug, int entry) { return plug.wavePreviewStart(entry); }
void wavePreviewStop(Corvalith& plug) { plug.wavePreviewStop(); }
bool loadSvgAsWT(Corvalith& plug, int slot, const char* path) { return plug.loadSvgAsWT(slot, path); }
std::vector<std::string> listSvgFolder(const char* folder) { return Corvalith::listSvgFolder(folder); }
// No length is passed for out, so the caller must provide room for a whole frame as the instrument
// defines it.
bool svgFileToFrame(const char* path, float* out) { return Corvalith::svgFileToFrame(path, out); }
// These three call static members and take no instrument, so the worker setting cannot differ
// between two open instances.
void setRenderWorkers(int count) { Corvalith::setRenderWorkers(count); }
int renderWorkersWanted() { return Corvalith::renderWorkersWanted(); }
int autoRenderWorkers() { return Corvalith::autoRenderWorkers(); }
int addExtraModSlot(Corvalith& plug, std::uint8_t source, std::uint16_t dest, float depth) {
  return plug.addExtraModSlot(source, dest, depth);
}
void removeExtraModSlot(Corvalith& plug, int index) { plug.removeExtraModSlot(index); }
int removeExtraModSlotsByDst(Corvalith& plug, std::uint16_t dest) { return plug.removeExtraModSlotsByDst(dest); }
int removeExtraModSlotsBySrc(Corvalith& plug, std::uint8_t source) { return plug.removeExtraModSlotsBySrc(source); }
void setExtraModBypass(Corvalith& plug, int index, std::uint8_t flag) { plug.setExtraModBypass(index, flag); }
void setExtraModDepth(Corvalith& plug, int index, std::uint8_t source, float amount) {
  plug.setExtraModDepth(index, source, amount);
}
void setExtraModRemap(Corvalith& plug, int index, std::uint8_t remap) { plug.setExtraModRemap(index, remap); }
void clearExtraModSlots(Corvalith& plug) { plug.clearExtraModSlots(); }
void toggleChakra(Corvalith& plug, int index, bool on) { plug.toggleChakra(index, on); }

// Ask for this at each use and test it, because a pointer kept from earlier may belong to an
// editor that has since closed.
iplug::igraphics::IGraphics* ui(Corvalith& plug) { return plug.GetUI(); }
// The value must already be normalized, unlike DeskHost::sendGesture, which takes a plain value
// and converts it. On a linear parameter from 0 to 10, a plain 5 is sent as 0.5.
void sendParamGestured(Corvalith& plug, int idx, double normalized) { plug.SendParamFromUIGestured(idx, normalized); }
// The argument count picks the overload: this one asks by oscillator and waveParam, the pair
// fillFrameForDisplay also takes, and the shorter one asks by slot.
int displayFrameCount(const Corvalith& plug, int osc, int waveParam) { return plug.displayFrameCount(osc, waveParam); }

std::uint64_t renderCount(const Corvalith& plug) { return plug.renderCount(); }
std::uint32_t extraModChanges(const Corvalith& plug) { return plug.extraModChanges(); }
// One static hook serves all instruments, which is why it receives the instrument it is asked
// about. EditRules::changed tests it before each call and uses serial 0 while none is installed.
void setOpenGestureSerial(std::uint64_t (*serial)(const Corvalith*)) { Corvalith::sOpenGestureSerial = serial; }

// Searches upward from controller 0 and stops at the first match, so a target bound to controllers
// 7 and 20 gives 7. The target must be a real one: -1 marks a free controller in this table, and
// asking for it would find the first free entry.
int learnedController(const Corvalith& plug, int target) {
  for (int cc = 0; cc < kNumLearnCCs; ++cc)
    if (plug.learnTarget[static_cast<std::size_t>(cc)].load() == target) return cc;
  return -1;
}
bool learnSwitches(const Corvalith& plug, int cc) {
  // The range test comes first and stops the expression, so a -1 from learnedController can be
  // passed straight in and gives false. Without it the cast would turn -1 into a huge index.
  return cc >= 0 && cc < kNumLearnCCs && plug.learnToggle[static_cast<std::size_t>(cc)].load();
}
int learnArmedTarget(const Corvalith& plug) { return plug.learnArmedTarget.load(); }
// Only one target is armed at a time, so a second call replaces the first. No binding changes yet,
// so markLearnChanged is not called.
void armLearn(Corvalith& plug, int target) { plug.learnArmedTarget.store(target); }
// Runs through the whole table without stopping at a match, because several controllers may be
// bound to the same target. A target with no binding leaves everything as it was.
void clearLearn(Corvalith& plug, int target) {
  for (int cc = 0; cc < kNumLearnCCs; ++cc)
    if (plug.learnTarget[static_cast<std::size_t>(cc)].load() == target) {
      plug.learnTarget[static_cast<std::size_t>(cc)].store(-1);
      // The switch mode belongs to the controller's entry, so it is reset too; otherwise the next
      // target bound to this controller would inherit it.
      plug.learnToggle[static_cast<std::size_t>(cc)].store(false);
      // Reported after both stores, so whoever reacts to the notice reads the cleared entry.
      plug.markLearnChanged(cc);
    }
}
// Acts on the controller learnedController finds, so with several bound to the target only the
// lowest one changes mode. With none bound, nothing is stored or reported.
void flipLearnSwitch(Corvalith& plug, int target) {
  const int cc = learnedController(plug, target);
  if (cc < 0) return;
  // An atomic cannot be copied, so the entry is bound by reference and the store below changes the
  // table itself.
  std::atomic<bool>& on = plug.learnToggle[static_cast<std::size_t>(cc)];
  on.store(!on.load());
  plug.markLearnChanged(cc);
}

int wheelsInverted(const Corvalith& plug) { return plug.wheelsInverted(); }
const vxapp::ParamRules& paramRules(const Corvalith& plug) { return plug.paramRules(); }
void requestStepSeqRefresh(Corvalith& plug) { plug.requestStepSeqRefresh(); }
void toggleKeyboardHidden(Corvalith& plug) { plug.ToggleKeyboardHidden(); }
void setWheelsInverted(Corvalith& plug, bool on) { plug.setWheelsInverted(on); }
void sendBugReport(Corvalith& plug) { plug.sendBugReport(); }
void sendFeedback(Corvalith& plug) { plug.sendFeedback(); }
bool liveChopKey(Corvalith& plug, int keyCode) { return plug.sampler().liveChopKey(keyCode); }
void requestDeferredPanic(Corvalith& plug) { plug.requestDeferredPanic(); }
void requestDroneToggle(Corvalith& plug) { plug.requestDroneToggle(); }

void takeMiniMeter(Corvalith& plug, float& left, float& right) { plug.takeMiniMeter_(left, right); }
void takeInputMeter(Corvalith& plug, float& left, float& right) { plug.takeInputMeter_(left, right); }
// Compares against a threshold and takes a const instrument, so a caller can watch for input
// without claiming the reading that takeInputMeter hands to the meter.
bool peekInputMeter(const Corvalith& plug, float threshold) { return plug.peekInputMeter_(threshold); }
void setInputMeterVisible(Corvalith& plug, bool on) { plug.setInputMeterVisible(on); }
VXMeterFrame takeMasterMeter(Corvalith& plug) { return plug.takeMasterMeter_(); }

// The acquire load means that a reader who sees true, stored with release order, also sees what
// was written before it. loadReverbIrAsync returns no result, so this flag is what to ask
// afterwards.
bool irInstalled(const Corvalith& plug) { return plug.irInstalled.load(std::memory_order_acquire); }
void loadReverbIrAsync(Corvalith& plug, const std::string& path) { plug.loadReverbIrAsync(path); }
void clearReverbIr(Corvalith& plug) { plug.clearReverbIr(); }
bool saveFxPresetFile(Corvalith& plug, const char* path, const std::vector<int>& scope, std::string* why) {
  return plug.saveFxPresetFile(path, scope, why);
}
bool loadFxPresetFile(Corvalith& plug, const char* path, std::string* why) { return plug.loadFxPresetFile(path, why); }
vxapp::EqAbMemory& eqAbMemory(Corvalith& plug) { return plug.eqAbMemory(); }

// The edit belongs inside change. Made before this call, it would already be done when the
// instrument is asked to cover it with an undo step.
bool changeOscContentWithUndo(Corvalith& plug, int o, const char* label, const std::function<bool()>& change) {
  return plug.changeOscContentWithUndo(o, label, change);
}
// The list is taken by value and moved on, so the strings are not copied a second time and the
// caller's own vector stays intact unless it was moved in.
bool loadOscSamplesWithUndo(Corvalith& plug, int o, std::vector<std::string> paths, const std::function<void()>& followUp) {
  return plug.loadOscSamplesWithUndo(o, std::move(paths), followUp);
}
bool loadWtOntoOsc(Corvalith& plug, int osc, const char* path) { return plug.loadWtOntoOsc(osc, path); }
bool wavFileIsWavetable(const Corvalith& plug, const char* path) { return plug.wavFileIsWavetable(path); }
// A caller that leaves generation out sends the header's -1. DeskHost::loadOscWav passes none at
// all and leaves the choice to the instrument.
bool loadOscWav(Corvalith& plug, int o, const char* path, bool autoSet, std::int64_t generation) {
  return plug.loadOscWav(o, path, autoSet, generation);
}
void loadOscWavStack(Corvalith& plug, int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation) {
  plug.loadOscWavStack(o, std::move(paths), autoSet, generation);
}
bool convertSampleToWt(Corvalith& plug, int osc, const char* path, int mode) { return plug.convertSampleToWt(osc, path, mode); }
bool handleDroppedPresetOrTuning(Corvalith& plug, const char* path) { return plug.handleDroppedPresetOrTuning(path); }
bool saveWtEditorTable(Corvalith& plug, int osc, const char* path) { return plug.saveWtEditorTable(osc, path); }

// Saving works on a const instrument, while loading needs a writable one. Here and in the envelope
// and LFO pairs below, the bool is the result to test, and why may be left out.
bool saveMatrixFile(const Corvalith& plug, const char* path, std::string* why) { return plug.saveMatrixFile(path, why); }
bool loadMatrixFile(Corvalith& plug, const char* path, std::string* why) { return plug.loadMatrixFile(path, why); }
void setLfoNodes(Corvalith& plug, int slot, const vxlfo::Node* nodes, int count) { plug.setLfoNodes(slot, nodes, count); }
void setStepSeq(Corvalith& plug, int lfo, const vxnode::StepSeq& seq) { plug.setStepSeq(lfo, seq); }

bool saveEnvPreset(Corvalith& plug, int row, const char* path, std::string* why) { return plug.saveEnvPreset(row, path, why); }
bool loadEnvPreset(Corvalith& plug, int row, const char* path, std::string* why) { return plug.loadEnvPreset(row, path, why); }
bool saveLfoPreset(Corvalith& plug, int lfo, const char* path, std::string* why) { return plug.saveLfoPreset(lfo, path, why); }
bool loadLfoPreset(Corvalith& plug, int lfo, const char* path, std::string* why) { return plug.loadLfoPreset(lfo, path, why); }

void setPresetName(Corvalith& plug, const std::string& name) { plug.setPresetName(name); }
// Call this after setPresetName: the other way round, the undo steps would take the old name.
void refreshUndoIdentityAll(Corvalith& plug) { plug.refreshUndoIdentityAll_(); }
std::string pendingPresetPath(const Corvalith& plug) { return plug.pendingPresetPath(); }
// The path is looked up as a whole key, so it should be spelled as it was when the load was
// requested. The lookup adds no entry.
bool presetFailed(const Corvalith& plug, const std::string& path) { return plug.failedPresetPaths().count(path) != 0; }
vxmeta::PresetMeta presetMeta(const Corvalith& plug) { return plug.presetMeta(); }
bool saveVxwpFileWithMeta(Corvalith& plug, const char* path, const vxmeta::PresetMeta& meta, std::string* why) {
  return plug.saveVxwpFileWithMeta(path, meta, why);
}

// DeskHost forwards to the same instrument call, so the editor and the sampler desk act on one
// noise sample. Nothing is returned, so a caller does not learn here whether the file loaded.
void loadNoiseSampleAsync(Corvalith& plug, const char* path) { plug.loadNoiseSampleAsync(path); }
void setNoiseReturnType(Corvalith& plug, int type) { plug.setNoiseReturnType(type); }
void clearNoiseSample(Corvalith& plug) { plug.clearNoiseSample(); }

} // namespace vxface
