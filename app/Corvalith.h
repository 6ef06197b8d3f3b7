#pragma once
// The instrument object: the one plug-in of the process. It owns the
// parameter set, the engine and every per-instance structure for its whole
// life; the standalone host creates it at load time and deletes it when the
// main window is destroyed.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ArpPatterns.h"
#include "app/DeskHost.h"
#include "io/LoaderBook.h"
#include "app/MeterFrame.h"
#include "app/ModView.h"
#include "app/sampler/SamplerDesk.h"
#include "app/EditorGeometry.h"
#include "app/EqAbMemory.h"
#include "app/EditRules.h"
#include "app/EditorFace.h"
#include "app/IdleHub.h"
#include "app/KeyState.h"
#include "app/LatencyWatch.h"
#include "app/LoadMessages.h"
#include "app/LearnActions.h"
#include "app/Guarded.h"
#include "app/OscContent.h"
#include "app/OscContentView.h"
#include "app/DevChecks.h"
#include "app/PlayView.h"
#include "app/ParamRules.h"
#include "app/PresetPreview.h"
#include "app/RestoreDepth.h"
#include "app/StatusBanner.h"
#include "app/StoreRecords.h"
#include "app/TablePublish.h"
#include "app/TuningBook.h"
#include "app/UndoBook.h"
#include "app/WtEditorPart.h"
#include "engine/core/EngineParamIds.h"
#include "engine/mod/LfoNodeStore.h"
#include "engine/mod/MacroNames.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/StepSeq.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/runtime/EngineFront.h"
#include "engine/runtime/WorkerPool.h"
#include "framework/plugin/IPlugAPP.h"
#include "io/NoiseSampleLoader.h"
#include "state/StateRecord.h"
#include "state/StateChunk.h"
#include "presets/VXMeta.h"
#include "state/UndoRing.h"

class Corvalith;

namespace iplug::igraphics {
class IControl;
}

namespace vxapp {

// What the last state load predicted and reported to the host (-1 until a
// load records them); the latency probe clears and reads them.
struct PdcAtLoad {
  int estimate = -1;
  int reported = -1;
};

// The desktop services the bug report uses: the file manager, the
// clipboard, links and message boxes. Tests replace them, so that they never
// start a program.
struct DesktopActions {
  std::function<void(const std::string& path)> reveal;
  std::function<bool(const std::string& text)> copyText;
  std::function<bool(const std::string& url)> openUrl;
  std::function<void(const std::string& text, const std::string& caption)> message;
  // A yes/no question that blocks nothing: `answer` runs (true for yes) once
  // the user has answered, if ever.
  std::function<void(const std::string& text, const std::string& caption, std::function<void(bool)> answer)> ask;
  // The real services, through the instrument's editor where one is needed.
  static DesktopActions system(Corvalith& plug);
};

// At the first editor opening, when it finds an unclean exit: asks whether to
// send a bug report.
void askForBugReport(Corvalith& plug);

// Once per process, before the first engine builds the wavetable library:
// where the library reads its files and how the editor names its shapes.
bool installWavetableLibrary();

} // namespace vxapp

// Vector-aligned through its members (the engine keeps 32- and 64-byte
// aligned data); heap creation honours the class alignment.
class Corvalith final : public iplug::IPlugAPP {
public:
  // Configuration.
  static constexpr int kNumParams = 1532;
  static constexpr int kNumPresets = 333;
  static constexpr const char* kChannelIO = "0-2 2-2";
  static constexpr const char* kPluginName = "Corvalith";
  static constexpr const char* kProductName = vxface::kProductName;
  static constexpr const char* kMfrName = "Corvalith DSP";
  static constexpr int kVersion = 0x00010101;
  static constexpr int kEditorWidth = 1590;
  static constexpr int kEditorHeight = 906;
  static constexpr int kMinEditorWidth = 530;
  static constexpr int kMaxEditorWidth = 4770;
  static constexpr int kMinEditorHeight = 302;
  static constexpr int kMaxEditorHeight = 2718;
  static constexpr int kEditorFPS = 60;
  static constexpr float kMinDrawScale = 0.7f;
  static constexpr float kMaxDrawScale = 1.6f;
  static constexpr float kScaleTolerance = 0.004f;

  // The C library's random generator is seeded once per process with this.
  static constexpr unsigned kRandSeed = 24301;

  // MIDI learn: one entry per controller number.
  static constexpr int kNumLearnCCs = vxface::kNumLearnCCs;
  // Custom waves: oscillators 1-3 (slots 0-2) and LFOs 1-8 (slots 3-10).
  static constexpr int kCustomWaveSlots = 11;
  static constexpr int kFirstLfoWaveSlot = 3;
  static constexpr int kCustomWaveMaxFrames = 256;
  static constexpr int kCustomWaveFrameLen = 512;
  // Drone switches of the chakra figure.
  static constexpr int kChakraSlots = 12;

  explicit Corvalith(const iplug::InstanceInfo& info);
  ~Corvalith() override;

  // Editor lifecycle and geometry.
  void OnParentWindowResize(int width, int height) override;
  void OnUIOpen() override;
  void OnUIClose() override;
  bool ConstrainEditorResize(int& width, int& height) const override;
  // Parameter changes.
  void OnParamChange(int paramIdx) override;
  // The editor's edit; an effect it switches on has its memories made
  // resident before the value reaches the audio thread.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override { edits_.changed(paramIdx, source); }
  // State.
  void OnRestoreState() override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  // The state chunk of a program preset: its metadata travels in the file's
  // clear block instead, so the chunk holds none (and stays the same from
  // save to save of one sound).
  bool serializeStateForPreset(iplug::IByteChunk& chunk) const { return serializeState_(chunk, false); }
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  // A built-in preset holds plain parameter values: the next state read
  // takes a chunk without a state tag as such.
  bool RestorePreset(int idx) override {
    builtinPresetRestore_ = true;
    return iplug::IPlugAPP::RestorePreset(idx);
  }
  // Host requests and the idle hub.
  bool OnHostRequestingAboutBox() override;
  void OnIdle() override { hub_.tick(); }

  // Processor side (OnActivate here, the others in CorvalithAudio.cpp).
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
  void OnReset() override;
  void OnActivate(bool active) override;

  // Background loader bookkeeping.
  void adoptLoaderThread(std::thread&& thread, std::shared_ptr<std::atomic<bool>> done = nullptr);
  std::atomic<int>& loadersInFlight() { return loaders_.inFlight(); }
  bool shuttingDown() const { return loaders_.shuttingDown(); }
  bool startLoader(vxio::LoaderBook::Job job) { return loaders_.start(std::move(job)); }
  vxio::LoaderBook& loaders() { return loaders_; }

  // The noise sample. The reader decodes WAV, AIFF/AIFC, FLAC and MP3 into
  // two channels (empty vectors and rate 0 on entry; false for a null or
  // empty path and unreadable files).
  static bool readWavToBuffers(const char* path, std::vector<float>& left, std::vector<float>& right, double& rate);
  // Loader thread: reads, builds and publishes. Token -1 publishes when no
  // newer load or clear was asked for; any other token is a restore
  // generation and publishes only while no newer restore has begun.
  bool loadNoiseSampleFile(const std::string& path, std::int64_t token);
  // UI thread: hands the path to the noise loader's worker; nothing for a null or empty path.
  void loadNoiseSampleAsync(const char* path);
  vxio::NoiseSampleLoader& noiseLoader() { return *noiseLoader_; }
  void clearNoiseSample();
  std::string noiseSamplePath() const;
  // The noise type a failed load returns to (-1 none), set before a load.
  void setNoiseReturnType(int type) { noiseReturnType_.store(type, std::memory_order_release); }
  // The status banner the editor's tooltip overlay shows for six seconds:
  // each post replaces the text at once and counts one more. UI thread.
  static constexpr double kStatusBannerMs = vxapp::StatusBanner::kShowMs;
  // The banner's text while it is shown at nowMs (steady clock), else empty.
  std::string statusBannerText(double nowMs) const { return banner_.text(nowMs); }
  int statusBannerSerial() const { return banner_.serial(); }
  void postStatus(std::string text) { banner_.post(std::move(text)); }
  std::string statusBannerLast() const { return banner_.last(); }

  // --- The sampler desk: loads, the orchestral library, slicing, previews,
  // live chop, sample edits and pads (app/sampler/). The members below keep
  // their names on the instrument and hand the work to the desk.
  vxapp::SamplerDesk& sampler() { return desk_; }
  // The modulation running in the engine, read-only, for the editor's live displays.
  // The sound playing, read-only, for the editor's live displays.
  vxapp::PlayView playView() const { return vxapp::PlayView(dsp_); }
  vxapp::ModView modView() const { return vxapp::ModView(dsp_, macroNames_, customWaves_, modShapes_, modReadings_); }
  // The pictures of the LFO and envelope shapes the editors draw and read
  // back (UI thread only; modView() reads them too).
  vxnode::ModShapeTable& modShapes() { return modShapes_; }
  const vxapp::SamplerDesk& sampler() const { return desk_; }
  using ChopPlan = vxnode::ChopPlan;
  using PreviewPCM = vxapp::PreviewPCM;
  using SmpPbSession = vxapp::SmpPbSession;
  using SamplerInstrument = vxio::OrchestraInstrument;
  bool addSliceAt(int frame) { return desk_.addSliceAt(frame); }
  void applySamplerEdit(int op, double a, double b) { desk_.applySamplerEdit(op, a, b); }
  bool assignSliceToKey(int slice, int key) { return desk_.assignSliceToKey(slice, key); }
  void auditionSlice(int slice) { desk_.auditionSlice(slice); }
  bool canMapToWholeKeyboard() { return desk_.canMapToWholeKeyboard(); }
  bool copyZoneToMini(int zone, const std::string& name) { return desk_.copyZoneToMini(zone, name); }
  bool copyZoneToOsc(int zone, int osc, bool asWavetable, const std::string& name) { return desk_.copyZoneToOsc(zone, osc, asWavetable, name); }
  bool deleteSlice(int slice) { return desk_.deleteSlice(slice); }
  int exportAllPads(const std::string& folder, int bits, int waitMs = 0) { return desk_.exportAllPads(folder, bits, waitMs); }
  bool exportZoneWavCore_(int zone, const std::string& path, int bits) { return desk_.exportZoneWavCore_(zone, path, bits); }
  std::string getOrchestraPath(int section, int articulation) const { return desk_.getOrchestraPath(section, articulation); }
  void getScannedInstrumentNames(std::vector<std::string>& names) const { desk_.getScannedInstrumentNames(names); }
  bool hasSmpClip() const { return desk_.hasSmpClip(); }
  int loadAllInstruments(std::uint32_t ticket, int choice) { return desk_.loadAllInstruments(ticket, choice); }
  void loadAllSectionsForArticulation(int articulation, std::uint32_t ticket) { desk_.loadAllSectionsForArticulation(articulation, ticket); }
  int loadDspreset(const std::string& path, bool replace) { return desk_.loadDspreset(path, replace); }
  int loadExs(const std::string& path) { return desk_.loadExs(path); }
  int loadFolder(const std::string& folder, bool replace) { return desk_.loadFolder(folder, replace); }
  bool loadSamplerFromWav(const std::string& path, bool findRoot) { return desk_.loadSamplerFromWav(path, findRoot); }
  int loadSamplerMultiWav(const std::vector<std::string>& paths) { return desk_.loadSamplerMultiWav(paths); }
  int loadSf2(const std::string& path, bool replace, int section, std::uint8_t articulationMask, int presetIndex) { return desk_.loadSf2(path, replace, section, articulationMask, presetIndex); }
  int loadSfz(const std::string& path, bool replace, bool announceSection, bool sectionFromName, int section, std::uint8_t articulationMask) { return desk_.loadSfz(path, replace, announceSection, sectionFromName, section, articulationMask); }
  int mapSlicesToPads() { return desk_.mapSlicesToPads(); }
  int mapStatus() const { return desk_.mapStatus(); }
  int mapToWholeKeyboard(int slice, int zone) { return desk_.mapToWholeKeyboard(slice, zone); }
  std::string padExportStem() const { return desk_.padExportStem(); }
  int padZoneForNote(int key, int velocity) { return desk_.padZoneForNote(key, velocity); }
  vxnode::ChopPlan& pendingChop() { return desk_.pendingChop(); }
  void previewLoadAndPlay(const char* path) { desk_.previewLoadAndPlay(path); }
  void previewPlayRegion(const float* left, const float* right, int frames, double rate, float gain) { desk_.previewPlayRegion(left, right, frames, rate, gain); }
  float previewPublishPcm_(std::shared_ptr<const vxapp::PreviewPCM> buffer, float gain) { return desk_.previewPublishPcm_(std::move(buffer), gain); }
  void previewStop() { desk_.previewStop(); }
  int samplerCopyRange(double a, double b) { return desk_.samplerCopyRange(a, b); }
  int samplerZoneCountNonSlice() { return desk_.samplerZoneCountNonSlice(); }
  std::string saveSamplerSfz(const std::string& path) { return desk_.saveSamplerSfz(path); }
  int scanOrchestraLibrary(const char* folder, std::uint32_t ticket = ~0u) { return desk_.scanOrchestraLibrary(folder, ticket); }
  bool selectSf2Preset(int index) { return desk_.selectSf2Preset(index); }
  bool setSliceEdge(int slice, bool endEdge, int frame, bool linked) { return desk_.setSliceEdge(slice, endEdge, frame, linked); }
  std::string sf2PresetLabel(int index) const { return desk_.sf2PresetLabel(index); }
  int sliceCount() const { return desk_.sliceCount(); }
  bool sliceJobRunning() const { return desk_.sliceJobRunning(); }
  int sliceJobSerial() const { return desk_.sliceJobSerial(); }
  std::vector<vxnode::SliceRange> sliceSnapshot() const { return desk_.sliceSnapshot(); }
  double sliceSourceTempo(double* confidence) { return desk_.sliceSourceTempo(confidence); }
  static double smpClipSec() { return vxapp::SamplerDesk::smpClipSec(); }
  bool smpPbCan(int kind) { return desk_.smpPbCan(kind); }
  std::int64_t smpPbFrame() const { return desk_.smpPbFrame(); }
  int smpPbKind() const { return desk_.smpPbKind(); }
  int smpPbSlice() const { return desk_.smpPbSlice(); }
  bool smpPbStart(int kind) { return desk_.smpPbStart(kind); }
  void smpPbStop() { desk_.smpPbStop(); }
  bool smpPbTick() { return desk_.smpPbTick(); }
  int startSliceJob(float sensitivity, float minGapMs) { return desk_.startSliceJob(sensitivity, minGapMs); }
  std::uint8_t tryGetInstrumentArtMask(int index) const { return desk_.tryGetInstrumentArtMask(index); }
  int tryGetScannedInstrumentCount() const { return desk_.tryGetScannedInstrumentCount(); }
  int wavePreviewShape() const { return desk_.wavePreviewShape(); }
  bool wavePreviewStart(int entry) { return desk_.wavePreviewStart(entry); }
  void wavePreviewStop() { desk_.wavePreviewStop(); }
  static std::string padExportDir() { return vxapp::SamplerDesk::padExportDir(); }
  bool exportZoneWav(int zone, const std::string& path, int bits, int waitMs = 0) { return desk_.exportZoneWavCore_(zone, path, bits, waitMs); }

  // The reverbs' custom impulse response, read from a WAV file on a loader
  // thread. Only the newest request installs; a file that cannot be read
  // changes nothing, and reverbIrStatus() says why; a response longer than
  // the reverbs keep is cut, and the status says so.
  void loadReverbIrAsync(const std::string& path);
  // Decodes and installs on the calling thread (the loader's work); false
  // when the file could not be read or a newer request overtook this one.
  bool loadReverbIrFile(const std::string& path, std::uint64_t request);
  void clearReverbIr();
  std::string reverbIrStatus() const;
  // The sampler layer's own response, read and reported the same way; a
  // restore or preset load begun after the request makes it stale.
  void loadSamplerIrAsync(const std::string& path);
  bool loadSamplerIrFile(const std::string& path, std::uint32_t generation);
  // Set by a completed install; the UI takes it with an exchange.
  std::atomic<bool> irInstalled{false};

  // Parameter changes made by the instrument itself.
  // Sets a parameter that follows from another change: snapped, clamped, one
  // host gesture, the editor follows (no undo step of its own).
  void setDerivedParam_(int paramIdx, double value);
  // One complete user gesture on a parameter (normalised value).
  void SendParamFromUIGestured(int paramIdx, double normalized);
  // Blends every continuous parameter between the A/B snapshots (0 = A, 1 = B).
  void abMorph(double position) { undo_.abMorph(position); }
  vxstate::ABSnapshots& abSnapshots() { return undo_.ab(); }
  // The undo history. A capture records every parameter and the aux blob as
  // a new step; undo, redo and a jump restore one.
  void captureUndoState(const char* label) { undo_.capture(label); }
  const vxstate::UndoRing& undoRing() const { return undo_.ring(); }
  // Moves the undo cursor to a position and applies that entry; false when
  // the position is outside the ring or already current.
  bool undoTo(int position) { return undo_.moveTo(position); }
  bool doUndo() { return undoTo(undo_.ring().cursor() - 1); }
  bool doRedo() { return undoTo(undo_.ring().cursor() + 1); }
  // The undo aux blob of the state now in force, and applying one (matrixOnly:
  // routes and remap curves only). False for a blob refused whole.
  void serializeUndoAux(std::vector<std::uint8_t>& out) const;
  bool unserializeUndoAux(std::span<const std::uint8_t> blob, bool matrixOnly);
  // A/B compare: switch to the other slot (the current values are stored
  // into the slot in use first, the other applied when it holds values),
  // copy A over B.
  void abSwitch() { undo_.abSwitch(); }
  void abCopyAtoB() { undo_.abCopyAtoB(); }
  // Makes oscillator b (0..2) a copy of oscillator a: parameters, custom
  // unison and the routes that target it, as one undo step. False, changing
  // nothing, for a bad pair or while a loader runs.
  bool copyOscillator(int a, int b);
  // Runs change, which puts new content on oscillator o (a table or a sample)
  // and sets its parameters with undo held, and records it as one undo step
  // that brings the old content back; false, and no step, when change fails.
  bool changeOscContentWithUndo(int o, const char* label, const std::function<bool()>& change);
  // Audio files dropped on oscillator o: decodes them in the background
  // (one file, or several as a stack), runs followUp at once with undo held,
  // and records one undo step that brings the old content back once the
  // sample is in. Files that are no sound are left out; false, changing
  // nothing, when none is left.
  bool loadOscSamplesWithUndo(int o, std::vector<std::string> paths, const std::function<void()>& followUp);
  // Smoothed audio processing load in percent, for the quality meter.
  float dspLoadPercent() const { return front_.load(); }
  // The serial of the UI gesture open on an instrument (0 none); installed by
  // the widget layer.
  using GestureSerialFn = std::uint64_t (*)(const Corvalith*);
  static GestureSerialFn sOpenGestureSerial;
  // The render workers every instance shares: the editor reaches them here.
  static constexpr int kMaxRenderWorkers = vxpool::kMaxWorkers;
  static void setRenderWorkers(int count) { vxpool::setWorkers(count); }
  static int renderWorkersWanted() { return vxpool::wanted(); }
  static int autoRenderWorkers() { return vxpool::autoWorkers(); }

  // What the dispatch leaves for MIDI handling, the arpeggiators and the editor.
  const vxapp::ParamRules& paramRules() const { return rules_; }
  int learnActionsRun() const { return learn_.actionsRun(); }

  // MIDI learn. The map text is "cc:target[:t];..."; targets are parameter
  // indices or arpeggiator action codes. Fills all 128 entries (-1 and 0
  // where the text names no valid target); modes may be null.
  static void parseLearnMap_(const std::string& text, std::int32_t* targets, std::uint8_t* modes);
  // A binding the editor changed (cleared, toggle mode): saved at the next
  // idle tick, and kept over the stored map until then.
  void markLearnChanged(int cc) { front_.markLearnChanged(cc); }
  static constexpr int kArpActionFirst = vxface::kArpActionFirst;
  static constexpr int kArpActionLast = vxface::kArpActionLast;
  // Target waiting for the next controller, -1 when learning is not armed.
  std::atomic<std::int32_t> learnArmedTarget{-1};
  // Target per controller (-1 none) and its toggle mode.
  std::array<std::atomic<std::int32_t>, kNumLearnCCs> learnTarget{};
  std::array<std::atomic<bool>, kNumLearnCCs> learnToggle{};

  // Custom waves (oscillators 1-3, LFOs 1-8), handed to the audio thread
  // through stamped double buffers; LFO step sequences through the engine's
  // two-bank store.
  // A wave for an LFO slot replaces that LFO's drawing, so its node list is
  // emptied first.
  void setCustomWave(int slot, const float* samples, int length) {
    lfoNodes_.clear(slot);
    customWaves_.setCustomWave(slot, samples, length);
  }
  void setCustomWT(int slot, const float* samples, int frames) { customWaves_.setCustomWT(slot, samples, frames); }
  void clearCustomWT(int slot);
  // Publishes a step record of LFO 0..7 (no baking), or publishes it and
  // bakes it into the LFO's custom wave.
  void setStepSeqData(int lfo, const vxnode::StepSeq& seq);
  void setStepSeq(int lfo, const vxnode::StepSeq& seq);
  // The drawn-shape nodes of LFO slot 3..10, kept for the shape editors: 2..128
  // nodes, or an empty list for fewer or none. Other slots are ignored.
  void setLfoNodes(int slot, const vxlfo::Node* nodes, int count) { lfoNodes_.set(slot, nodes, count); }
  std::vector<vxlfo::Node> lfoNodesSnapshot(int slot) const { return lfoNodes_.snapshot(slot); }
  // Counts restores of the LFO drawings and step records (state, preset,
  // undo): the shape editors reload from the stores when it moves.
  std::uint32_t lfoRestoreSerial() const { return records_.lfoRestoreSerial(); }
  // Publishes everything pending before a reader of the stores (state save).
  bool flushPendingPublishes_();
  // Frames in a slot's front buffer; 0 = empty.
  int displayFrameCount(int slot) const;
  // Sample i of frame f of a slot's front buffer (0 outside).
  float getWTSample(int slot, int frame, int i) const;

  // Presets.
  // Starts the undo history again with the state now in force as its only entry.
  void resetUndoHistory(const char* label) { undo_.reset(label); }
  // The history's only step takes the preset name now in force (a load
  // request calls it once it has named the preset).
  void refreshUndoBaselineIdentity() { undo_.renameSteps(true); }
  // Every step takes the preset name now in force (the preset browser's
  // save calls it).
  void refreshUndoIdentityAll_() { undo_.renameSteps(false); }

  // Program preset files, load requests, audition and the init patch
  // (CorvalithPresets.cpp). All on the UI thread.
  static constexpr int kPresetKindNone = vxface::kPresetKindNone;
  static constexpr int kPresetKindFile = vxface::kPresetKindFile;
  static constexpr int kPresetKindInit = vxface::kPresetKindInit;
  static constexpr int kMaxFailedPresetPaths = 512;
  // Program preset saves: false with the reason in `why` when given.
  bool saveVxwpFile(const char* path, std::string* why = nullptr);
  bool saveVxwpFileWithMeta(const char* path, const vxmeta::PresetMeta& meta, std::string* why = nullptr);
  bool loadVxwpFile(const char* path);
  bool loadPresetFile(const char* path, std::string* nameOut);
  bool savePresetFile(const char* path, const char* name, std::string* why = nullptr);
  // Sampler presets (".vxp", saved and opened from the SAMPLER page): the
  // whole instrument packed as a program preset is, without becoming the
  // current program preset; a load restores it as a program preset load does.
  // The name is not used (the file's name names it).
  bool savePreset(const char* name, const std::string& path, std::string* why = nullptr);
  bool loadPreset(const std::string& path);
  // The sampler-presets folder, made when missing (empty without a documents root).
  static std::string getLibraryPresets();
  void setPresetMeta(const vxmeta::PresetMeta& meta);
  vxmeta::PresetMeta presetMeta() const;
  std::string presetName() const;
  void setPresetName(const std::string& name);
  std::string presetPath() const { return presetPath_; }
  bool requestPresetLoad(int kind, const char* path, const char* name);
  void drainPendingPreset_();
  int pendingPresetKind() const { return pendingPresetKind_; }
  const std::string& pendingPresetPath() const { return pendingPresetPath_; }
  const std::set<std::string>& failedPresetPaths() const { return failedPresetPaths_; }
  // Holds the output silent while a whole-state change is applied: fades out,
  // waits for the silence, and lets the sound fade back in when it ends. Only
  // the outermost of nested holds (a preset load around its state restore)
  // asks the audio side.
  class FadeHold {
  public:
    explicit FadeHold(Corvalith& plug);
    ~FadeHold();
    FadeHold(const FadeHold&) = delete;
    FadeHold& operator=(const FadeHold&) = delete;

  private:
    Corvalith& plug_;
  };
  void requestPresetPreview(int note, int holdMs) { presetPreview_.request(note, holdMs); }
  void servicePresetPreview_();
  void stopPresetPreview() { presetPreview_.stop(); }
  bool previewSounding() const { return presetPreview_.sounding(); }
  bool handleDroppedPresetOrTuning(const char* path);
  // A tuning file chosen by hand (the main menu's import, a drop): ".scl" or
  // ".tun" in any case; false for any other extension, which loads nothing.
  // A file that loads drops the reference-frequency mode.
  bool importTuningFile(const char* path);
  // The main menu's reference entries: the chosen reference applies even when
  // "Ref Freq" already holds it.
  void chooseRefFreq(int option);
  // Tuning imports: a Scala scale or an AnaMark table becomes the per-note
  // tuning and "KeySet" selects it. A refused or unreadable file changes
  // nothing; tuningStatus() says what happened either way.
  bool loadSCLFile(const char* path) { return tuning_.loadScala(path); }
  bool loadTUNFile(const char* path) { return tuning_.loadAnaMark(path); }
  // What the last import said, and the tuning in force (inactive while none was loaded).
  const vxapp::TuningBook& tuning() const { return tuning_; }
  // The last played phrase (after the last silence of two seconds) as a
  // Standard MIDI File at path, written whole or not at all; false with a
  // reason when nothing was played or the file cannot be written.
  bool exportPlayedMidi(const std::string& path, int* outNotes = nullptr, double* outBpm = nullptr,
                        std::string* why = nullptr);
  // "Exports/MIDI" under the documents root, made when missing; empty when
  // there is no documents root or it cannot be made.
  std::string midiExportDir() const;
  void doInitPatch();
  // Load messages go into lastLoadError() instead of a message box.
  void setQuietLoad(bool quiet) { loadMessages_.setQuiet(quiet); }
  const std::string& lastLoadError() const { return loadMessages_.last(); }
  // What the last state read counted of its stored parameter values: those
  // not finite or out of range, and that count again when it refused the
  // chunk for them (-1 when the read did not count them). UI thread.
  int paramOutOfRange = -1;
  int paramRejectCount = -1;
  // What the developer checks ask beyond the editor's needs.
  vxapp::DevChecks devChecks() { return vxapp::DevChecks(*this); }
  // True while an editor control captures typed text (a search field, a
  // dialog); the editor's idle work releases computer-keyboard notes when it rises.
  void setTextFocus(bool on) { textFocus_ = on; }
  bool textFocus() const { return textFocus_; }
  // Asks the editor to send every parameter value to its controls again and
  // to raise its overlays above everything at the next idle tick.
  void requestEditorRefresh() { editorRefresh_.store(true, std::memory_order_release); }
  bool takeEditorRefresh() { return editorRefresh_.exchange(false, std::memory_order_acq_rel); }
  // Raised when the step records changed wholesale (restore, undo, the init
  // patch, an LFO preset, editor open, the Simple view): the editor's next
  // tick bakes them into the LFO wave slots and refills the LFO displays.
  void requestStepSeqRefresh() { stepSeqRefresh_.store(true, std::memory_order_release); }
  bool takeStepSeqRefresh() { return stepSeqRefresh_.exchange(false, std::memory_order_acq_rel); }
  // The shape parameters of LFO 1..8; the value kLfoShapeStep plays the step record.
  static constexpr std::array<int, vxnode::StepSeqBank::kLfos> kLfoShapeParams{198, 199, 200, 201, 1215, 1229, 1243, 1257};
  static constexpr int kLfoShapeStep = 6;
  // Every LFO in Step shape gets its newest record baked into its wave slot.
  void publishStepWaves();
  // Effect, matrix, envelope and LFO presets (CorvalithPartPresets.cpp).
  // Each says why it failed in `why` when given.
  bool saveFxPresetFile(const char* path, const std::vector<int>& scope, std::string* why = nullptr);
  bool loadFxPresetFile(const char* path, std::string* why = nullptr);
  // Matrix presets: the modulation routes and remap curves. A load changes
  // only those and is one undo step.
  bool saveMatrixFile(const char* path, std::string* why = nullptr) const;
  bool loadMatrixFile(const char* path, std::string* why = nullptr);
  bool saveEnvPreset(int row, const char* path, std::string* why = nullptr);
  bool loadEnvPreset(int row, const char* path, std::string* why = nullptr);
  bool saveLfoPreset(int lfo, const char* path, std::string* why = nullptr);
  bool loadLfoPreset(int lfo, const char* path, std::string* why = nullptr);

  // Modulation routes, remap curves and multi-point envelope shapes. They
  // live in the engine's stores, which the audio thread reads without ever
  // waiting: routes by a try-lock copy each sub-block, remap tables through a
  // three-buffer exchange, shapes through their dirty words. Every change of
  // routes or curves records an undo step.
  using ExtraSlot = vxnode::ExtraSlot;
  using RemapNode = vxnode::RemapNode;
  int addExtraModSlot(std::uint8_t source, std::uint16_t dest, float depth) {
    return dsp_.extraRoutes().add(source, dest, depth);
  }
  void setExtraModSlot(int index, std::uint8_t source, std::uint16_t dest, float depth) {
    dsp_.extraRoutes().set(index, source, dest, depth);
  }
  void setExtraModShaping(int index, std::uint8_t polarity, float curve, std::uint8_t stereo) {
    dsp_.extraRoutes().setShaping(index, polarity, curve, stereo);
  }
  void setExtraModDepth(int index, std::uint8_t source, float amount) { dsp_.extraRoutes().setDepthMod(index, source, amount); }
  void setExtraModBypass(int index, std::uint8_t flag) { dsp_.extraRoutes().setBypass(index, flag); }
  void setExtraModRemap(int index, std::uint8_t remap) { dsp_.extraRoutes().setRemap(index, remap); }
  void removeExtraModSlot(int index) { dsp_.extraRoutes().remove(index); }
  int removeExtraModSlotsByDst(std::uint16_t dest) { return dsp_.extraRoutes().removeByDest(dest); }
  int removeExtraModSlotsBySrc(std::uint8_t source) { return dsp_.extraRoutes().removeBySource(source); }
  void clearExtraModSlots() { dsp_.extraRoutes().clear(); }
  int extraModSlotCount() const { return dsp_.extraRoutes().count(); }
  // Moves with every edit of the route list: a reader that saw it unchanged
  // need not copy the routes again.
  std::uint32_t extraModChanges() const { return dsp_.extraRoutes().changes(); }
  ExtraSlot extraModSlot(int index) const { return dsp_.extraRoutes().at(index); }
  // Curve 0..15 from 2..16 nodes (more are cut to 16); anything else is
  // ignored and records no undo step.
  void setRemapNodes(int curve, const RemapNode* nodes, int count);
  void initRemapBankIdentity() { dsp_.remapCurves().initIdentity(); }
  // The effects' order: every slot once (the chains follow at their next block).
  void setFxOrder(const int* order, int count) { dsp_.setFxOrderAll(order, count); }
  // One value of oscillator o's own unison table (attribute 0 cents, 1 pan,
  // 2 level; slot 0..15): level clamped to 0..1, cents and pan to -1..1.
  void setUnisonValue(int o, int attribute, int slot, float value) { dsp_.unisonTables().write(o, attribute, slot, value); }
  // Envelope 0..5's drawn shape for its multi-point mode.
  void setMpEnvShape(int env, const vxnode::MpEnvStore::Shape& shape) { dsp_.mpEnvStore().write(env, shape); }
  // Display names of macros 0..3, with a counter the knobs compare to know
  // when to read them again. Naming records no undo step.
  void setMacroName(int macro, std::string_view name) { macroNames_.set(macro, name); }
  // One undo step for an edit outside the parameters; with coalescing an
  // edit within 500 ms of the previous one updates that step instead.
  void pushAuxUndo(bool coalesce) { undo_.pushAux(coalesce); }
  // The arpeggiator actions of the transport buttons and learned controllers
  // (0 stop, 1 pause, 2 rewind, 3 record, 4 live/step, 5 rest, 16 + p select
  // pattern p, 32 + s select song s) for arpeggiator 0 or 1.
  void runArpAction(int arp, int action) { learn_.run(kArpActionFirst + 64 * (arp != 0 ? 1 : 0) + action, true); }
  // The arpeggiators' patterns, banks and songs as the editors edit them.
  vxapp::ArpPatterns arpPatterns() { return vxapp::ArpPatterns(dsp_.params(), dsp_.arpBankImages(), [this] { return audioIdle_(); }); }
  // While set, parameter changes and aux steps record no undo step (a loader
  // sets it around the parameters it moves, then records one step itself).
  bool undoSuppressed() const { return undo_.held(); }
  // The equalizer card's two compared settings.
  using EqAbMemory = vxapp::EqAbMemory;
  EqAbMemory& eqAbMemory() { return eqAb_; }
  void setUndoSuppressed(bool on) { undo_.setHeld(on); }
  // The user's own picks of "Audio In Mode": how many, and the last one.
  using AudioInModeEdit = vxapp::EditRules::AudioInModeEdit;
  AudioInModeEdit audioInModeEdit() const { return edits_.audioInModeEdit(); }
  std::uint64_t waveformNotices() const { return edits_.waveformNotices(); }

  // --- Oscillator content ---
  // Everything an oscillator plays that is not a parameter, as one value.
  struct OscNpSnap {
    bool hasTable = false;
    std::vector<vxnode::Wavetable::Frame> tableFrames;
    int customFrames = 1;
    std::vector<float> customWave;
    std::vector<float> editorTable;
    bool editorCommitted = false;
    std::vector<vxnode::SampleBlock> sampleBlocks; // the primary first, then the stack
    std::vector<std::string> stackNames;
    int stackCount = 0;
    std::string samplePath;
    std::string displayName;
    std::string importedName;
    float sourcePitch = 0.0f;
  };
  static constexpr std::size_t kWtEditorSamples = static_cast<std::size_t>(kCustomWaveMaxFrames) * 2048;

  // A ".wt" or "clm " WAV file onto an oscillator (at most 256 frames); false
  // and the oscillator unchanged on any failure, the reason in lastWtLoadError()
  // (also the reason loadOscWav refused a sample).
  bool loadWtOntoOsc(int osc, const char* path);
  // The wavetable editor's table of an oscillator (256 x 2048 samples once seeded).
  // The commit plays it (each frame without its offset) on the oscillator's "Editor Live" slot.
  void commitWtEditorTable(int osc, bool pointParams);
  void setWtEditorTable(int osc, std::vector<float> samples);
  // A failed save says why in the banner.
  bool saveWtEditorTable(int osc, const char* path);
  // Makes the oscillator play its "Editor Live" slot (wave 22, a wavetable source) as one undo step.
  void pointOscAtEditorLive(int osc);
  // One frame of what the oscillator plays (frame of frameCount, dstCount samples):
  // its editor-live table for wave slot 22 once installed, else the library's
  // table when resident. False when the library table is not resident yet: a
  // stand-in was written and the library has been asked for it.
  bool fillFrameFullRes(int osc, int waveParam, int frame, int frameCount, float* dst, int dstCount) const;
  vxapp::WtEditorPart& wtEditor() { return *wtEdit_; }
  // What each oscillator plays besides its parameters, read-only.
  vxapp::OscContentView oscContent() const { return vxapp::OscContentView(*this); }
  // The name shown for an oscillator's own table: at most 31 bytes, cut at a character boundary.
  void setImportedWtName(int osc, const char* text);
  void setOscSourcePitch(int osc, float hz);
  bool wavFileIsWavetable(const char* path) const;

  // Formulas to custom waves of a slot 0..10; drawings to single cycles; pictures to grids.
  bool generateWTFromFormula(int slot, const char* formula, int frames);
  static bool svgFileToFrame(const char* path, float* out, std::string* why = nullptr);
  // UI thread: a refused file says why in the banner.
  bool loadSvgAsWT(int slot, const char* path);
  static std::vector<std::string> listSvgFolder(const char* folder);
  static bool decodeImageToWtGrid(const char* path, std::vector<float>& out, bool polarScan);
  static bool decodeImageToWtGridRGB(const char* path, std::vector<float>& red, std::vector<float>& green,
                                     std::vector<float>& blue, bool polarScan);
  // Audio to an oscillator's table: mode 1 vocodes, 2 splices pitch periods, others slice.
  bool convertSampleToWt(int osc, const char* path, int mode);
  // The same in two halves: reading and converting (vxs2wt::convertAudioFile,
  // any thread), and the install onto the oscillator.
  bool installSampleWt(int osc, std::vector<vxnode::Wavetable::Frame>& frames, float srcHz);
  // A sampler zone's range (a streamed zone read whole) as a wavetable in the
  // user library's "Pads" folder; the written path, or empty.
  std::string saveZoneToWtLibrary(int zone, const std::string& name, int* slot = nullptr);

  // Samples onto oscillators, decoded on loader threads. Generation -1 is the
  // load generation current now; a request of an older one is dropped. A file
  // that is no readable sound is refused at once (false, the reason in lastWtLoadError()).
  bool loadOscWav(int o, const char* path, bool autoSet, std::int64_t generation = -1);
  void loadOscWavStack(int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation = -1);
  // Publishes the oscillator's primary and stack as its stack views.
  void publishOscStack_(int o);
  bool fillOscSampleDisplay(int o, float* values, int n, float position) const;
  // The wave an oscillator shows at a table position (0..1), resampled to n
  // points: its own table for "Editor Live", else the library's shape.
  void fillFrameForDisplay(int osc, int waveParam, float position, float* out, int n) const;
  // Frames of the table an oscillator shows, at least 1.
  int displayFrameCount(int osc, int waveParam) const;
  std::shared_ptr<OscNpSnap> snapOscNp_(int o);
  // One undo step of new content on oscillator o: the step before it keeps
  // `before`, the new step what the oscillator holds now.
  void recordContentStep_(int o, std::shared_ptr<const OscNpSnap> before, const char* label);
  void applyOscNp_(int o, const std::shared_ptr<const OscNpSnap>& snap);

  // Oscillator shapes made resident for display, and marked as in use.
  static constexpr const auto& kWaveParams = vxnode::pid::kOscWave;
  void preloadSelectedShapes_();
  // A selected shape's table made resident now, or read ahead while the program starts.
  void makeShapeResident_(double shape);
  // Ends the start: every read ahead finished, later choices read at once.
  void endShapesAhead_();

  // Preference-driven flags.
  bool keyboardHidden() const { return geometry_.keyboardHidden(); }
  bool tooltipsOn() const { return tooltipsOn_; }
  int wheelsInverted() const { return invertWheels_.load(std::memory_order_relaxed); }
  // Stores the switch and applies it here at once: the next wheel or bend
  // message must not wait for the preference poll.
  void setWheelsInverted(bool on);
  // The computer-keyboard switch: while on, plain keys play notes and live
  // chop takes none. The one switch the editor's menu item sets.
  bool qwertyOn() const { return qwertyOn_; }
  void setQwertyOn(bool on);
  const vxapp::EditorGeometry& editorGeometry() const { return geometry_; }
  // "Hide Keyboard": the design height follows the keyboard strip, the scale stays.
  void ToggleKeyboardHidden() { geometry_.toggleKeyboard(); }


  // Blocks rendered so far: an editor redraws what the audio moves once it moved.
  std::uint64_t renderCount() const { return dsp_.renderCounter(); }
  vxnode::DspCoreRuntime& dsp() { return dsp_; }
  const vxnode::DspCoreRuntime& dsp() const { return dsp_; }

private:
  // Called only by the instrument itself and its parts.
  // Wraps a job with the bookkeeping (skipped after shutdown, failures raise
  // the load-failed flag, the counter lowered last) and starts it on its own
  // thread; false when no thread could be made.
  vxio::LoaderBook::Job guardLoader(vxio::LoaderBook::Job job) { return loaders_.guard(std::move(job)); }
  void clearSmpEditHistory_() { desk_.clearSmpEditHistory_(); }
  int computeSlices(float sensitivity, float minGapMs, const vxnode::ChopPlan& plan) { return desk_.computeSlices(sensitivity, minGapMs, plan); }
  std::string getOscSampleDisplay(int osc) const { return desk_.getOscSampleDisplay(osc); }
  void lazyInstrumentWatch_() { desk_.lazyInstrumentWatch_(); }
  void resetOrchestraInventory_() { desk_.resetOrchestraInventory_(); }
  bool padExportDisabled() const { return false; }
  // Pushes the changes MIDI handling made on the audio thread to host and editor.
  void drainParamPushQueue();
  void initPresets();
  int restorePresetWithAux(int index);
  void applyPresetAux(int index);
  void applyPresetNameToStrip_();
  bool tuningImportSucceeded() const { return tuning_.succeeded(); }
  void doInitPatchAuxOnly();
  void doInitFullWithUndo();
  // After a preset or Init request has put its state in place: "MIDI Out"
  // as the user had it before the request, and the user's own A = 432 Hz
  // choice again unless a tuning file is in force.
  void reapplyUserRefFreq_();
  // A tuning chosen by hand replaces the reference-frequency mode: "Ref Freq"
  // to A = 440 Hz with "Master Tune" left as it is, in the current undo step.
  void clearRefFreqModeAfterManualTuning();
  void publishMpEnvFactoryDefaults_() { dsp_.mpEnvStore().writeFactoryDefaults(); }
  void resetMpEnvLoopType_();
  // Commits 2048-sample frames (modified in place) as the oscillator's own
  // table; returns the frame count, 0 for a bad oscillator or no frames.
  int commitSeedsToOsc_(int osc, std::vector<vxnode::Wavetable::Frame>& frames, bool perFrameNormalise, bool normalise,
                        bool quiet, int maxHarmonics, bool keepMean, bool exactLevel0);
  // Tells the wavetable editor that an oscillator's table was replaced from outside it.
  void notifyWtEditorReload(int osc, bool keepCommitted = false);
  static bool buildOscSampleBlock_(const std::string& path, vxnode::SampleBlock& block, int* rootOut);
  static int computeSampleOverview_(const vxnode::SampleBlock& block, float* out512);
  // Builds and publishes the primary sample (the caller holds the slot's mutex).
  bool loadActiveSample_(int o, const std::string& path, bool autoSet);
  // Starts the background load of the readable ones of paths onto
  // oscillator o (a stack when several); false, changing nothing and with
  // the reason kept, when none reads.
  bool loadReadableOscSamples_(int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation);
  void touchSelectedShapes_();
  // What a restore does once the state is in, but the history: a load that
  // was refused and rolled back keeps the history it had.
  void applyRestoredState_();
  // Shrinks the editor to fit the screen its window is on (never below 0.7).
  void fitEditorToScreen_() { geometry_.fit(); }
  // One step of the developer GUI script runner (installed by a developer
  // test program; false at once without one). The argument is the script
  // path, optionally followed by a comma and the log path.
  bool stepDevGuiScript_(const std::string& arg);
  // One step of the developer load test over a case list, and of the latency
  // probe over a preset list (each installed by the developer layer; false at
  // once without it). The list is read on the first call of a run only.
  bool stepDevLoadTest_(const std::string& listPath);
  bool stepDevPdcProbe_(const std::string& listPath);

  // Builds the editor through the editor layer's installed hook.
  void buildLayout(iplug::igraphics::IGraphics* graphics);
  // The editor's idle work: the controls' idle calls and the editor layer's idle hook.
  void stepEditorIdle_();
  // The editor layer's work when the editor closes (last page, held notes).
  void editorClosing_();

  // --- Lifecycle and UI members (before the engine) ---
  // Destroyed last among these: its destructor waits for and joins every job.
  vxio::LoaderBook loaders_;
  vxapp::EditorGeometry geometry_{*this};
  bool tooltipsOn_ = false;
  // Set by the preference poll on the editor thread, read by the wheel handling on the audio thread.
  std::atomic<int> invertWheels_{0};
  // From construction to the first reset or idle tick.
  std::atomic<bool> shapesAhead_{true};
  std::once_flag shapesSettled_;
  bool qwertyOn_ = false;

  // --- The engine ---
  // Before the engine, whose construction builds the wavetable library.
  bool libraryInstalled_ = vxapp::installWavetableLibrary();
  vxnode::DspCoreRuntime dsp_;

  // --- Members after the engine ---
  vxapp::AudioClock audioClock_;
  vxapp::CustomWaveStore customWaves_{audioClock_, [this] { front_.wake(); }};
  vxnode::LfoNodeStore lfoNodes_;
  vxnode::MacroNames macroNames_;
  vxnode::ModShapeTable modShapes_;
  // The editor's copy of the render's modulation readings.
  mutable vxapp::ModReadings modReadings_{dsp_};

  // Parameter-change dispatch. OnParamChange runs on the audio thread too
  // (learned controllers), so everything it writes or reads is atomic.
  vxapp::ParamRules rules_{*this};
  // Bulk applications of parameters running (restore, preset, undo, A/B, copy).
  vxapp::RestoreDepth restores_;
  std::atomic<int> presetApplyDepth_{0};

  // Preset state: the current preset's name (under its mutex), metadata
  // (under another), path, the parked request and the audition.
  bool applyPresetRequest_(int kind, const std::string& path, const std::string& name);
  vxapp::Guarded<std::string> presetName_{"Init"};
  vxapp::Guarded<vxmeta::PresetMeta> presetMeta_;
  std::string presetPath_;
  int pendingPresetKind_ = kPresetKindNone;
  std::string pendingPresetPath_;
  std::string pendingPresetName_;
  std::set<std::string> failedPresetPaths_;
  bool initRequested_ = false;
  int fadeHoldDepth_ = 0; // UI thread
  double presetApplyMidiOut_ = 0.0;
  vxapp::LoadMessages loadMessages_;
  bool textFocus_ = false;
  std::atomic<bool> editorRefresh_{false};
  std::atomic<bool> stepSeqRefresh_{false};
  vxapp::PresetPreview presetPreview_{[this](const iplug::IMidiMsg& msg) { SendMidiMsgFromUI(msg); }};

  // UI-side reaction and undo.
  friend struct CorvalithTestAccess;
  // The instrument's answers to its sampler desk.
  friend class vxapp::DeskHost;
  // The undo history and A/B compare are a part of the instrument too.
  friend class vxapp::UndoBook;
  friend class vxapp::OscContentView;
  friend class vxapp::DevChecks;
  // The editor's size tells of a stored scale the screen cannot show.
  friend class vxapp::EditorGeometry;
  void publishNormalized_(int paramIdx, double normalized);
  // The parameters that follow from a user's change.
  friend class vxapp::EditRules;
  vxapp::EditRules edits_{*this};
  EqAbMemory eqAb_;
  vxapp::UndoBook undo_{*this};

  // The state chunk.
  void gatherState_(vxstate::StateRecord& rec) const;
  bool serializeState_(iplug::IByteChunk& chunk, bool withMeta) const;
  void applyState_(vxstate::StateRecord& rec);
  // The tuning imports are a part of the instrument too.
  friend class vxapp::TuningBook;
  vxapp::TuningBook tuning_{*this};
  // Settles parameters after a restore: arpeggiators stopped, older
  // versions' values brought to today's meaning.
  void finishRestore_(const vxstate::StateRecord& rec);
  // Wave choices follow the library keys a chunk names, wherever the tables sit now.
  void resolveShapeKeys_(const std::array<std::string, vxstate::kOscs>& keys);
  // The live stores as the records the state chunk and the undo aux blob share.
  vxapp::StoreRecords records_{*this, dsp_};
  bool builtinPresetRestore_ = false;
  // The sections of the last restore that no live store answers for, held
  // whole until the next save (a restore drops those a store answers for:
  // parameters, routes, the noise sample, the impulse response, the sampler).
  vxapp::Guarded<vxstate::StateRecord> kept_;
  std::array<std::int32_t, vxstate::kMpEnvs> mpEnabled_{};
  bool mpEnvLoaded_ = false;
  // The wave choices the kept shape keys were read with.
  std::array<int, vxstate::kOscs> keyWave_{-1, -1, -1};

  // The sampler's work (after the loaders and the engine, which it uses),
  // and what it asks of the instrument.
  vxapp::DeskHost deskHost_{*this};
  vxapp::SamplerDesk desk_{deskHost_, dsp_, loaders_};

  // The noise sample's loader (sequence numbers, refusal reasons) and what
  // the idle hub reports of a failed load.
  std::unique_ptr<vxio::NoiseSampleLoader> noiseLoader_ = std::make_unique<vxio::NoiseSampleLoader>(dsp_.params());
  std::atomic<int> noiseReturnType_{-1};
  vxapp::StatusBanner banner_;
  vxapp::Guarded<std::string> irStatus_;
  struct IrAudio;
  // Reads a response file; on failure posts the reason and gives false.
  bool decodeIrFile_(const std::string& path, std::int64_t maxFrames, IrAudio& ir);
  // Set with a new status of the impulse response; the idle hub posts it.
  std::atomic<bool> irNotice_{false};
  // Set when a loaded file's response was installed in the reverb; the idle
  // hub makes it heard when "Rev IR Mix" is off.
  std::atomic<bool> irArrived_{false};
  // Why the last state the host gave back was refused; the idle tick shows it
  // in the banner (a host learns only -1).
  vxapp::Guarded<std::string> stateRefusal_;
  std::atomic<bool> stateRefused_{false};

  // Oscillator content.
  void publishPrimary_(int o, vxapp::BlockPtr block);
  // With the oscillator's sample mutex held: the first block becomes its
  // sample and the rest its stack (no blocks: no sample), shown under name.
  void installOscSampleLocked_(int o, std::vector<vxapp::BlockPtr> blocks, std::vector<std::string> stackNames,
                               int stackCount, vxapp::OscSampleName name);
  // The state's oscillator samples: taken from the slots, and put back
  // inline or reloaded from their files.
  void gatherOscSamples_(vxstate::StateRecord& rec) const;
  void applyOscSamples_(const vxstate::StateRecord& rec, std::uint32_t generation);
  bool audioIdle_() const;
  void idleOscSamples_();
  // A drop's undo step waiting for its load: what the oscillator held before
  // and the serial of the load.
  struct PendingSampleStep {
    std::shared_ptr<const OscNpSnap> before;
    std::uint32_t serial = 0;
    bool armed = false;
    // What the drop's follow-up changed (parameter, before, after): a load
    // that then reads nothing puts it back.
    struct Change {
      int param;
      double before, after;
    };
    std::vector<Change> followUp;
  };
  std::array<PendingSampleStep, 3> pendingSampleSteps_{};
  // Loads onto each oscillator that ended reading no file, and the last one's
  // reason, for the wave displays (UI thread).
  std::array<std::uint32_t, 3> seenEndedSerial_{};
  std::array<int, 3> refusedLoads_{};
  std::array<std::string, 3> refusedWhy_;
  std::array<vxapp::OscSampleSlot, 3> oscSlots_;
  vxapp::Guarded<std::array<vxapp::OscSampleName, 3>> sampleNames_;
  vxapp::Guarded<std::array<std::string, 3>> importedWtName_;
  std::array<std::atomic<float>, 3> oscSourcePitch_{};
  std::unique_ptr<vxapp::WtEditorPart> wtEdit_ = std::make_unique<vxapp::WtEditorPart>(*this);
  std::string lastWtLoadError_;
  std::atomic<int> supersededLoads_{0};

  // The idle hub serves what other threads left for the UI thread.
  friend class vxapp::IdleHub;
  vxapp::IdleHub hub_{*this};
  // The learned controllers' actions and the learn map's sync.
  friend class vxapp::LearnActions;
  vxapp::LearnActions learn_{*this};
  vxapp::LatencyWatch latencyWatch_;
  vxapp::PdcAtLoad pdcAtLoad_;

  // Processor-side state
  // (the per-sub-block step, MIDI handling and MIDI-out flush live in front_,
  // vxnode::EngineFront, under their own names)
public:
  // Length of the first sub-block of a block that starts now (1..64).
  int gridFirstLen_() const { return front_.gridFirstLen_(); }
  // Requests of the editor to the audio thread, taken at its next sub-block:
  // an engine panic (all voices off), and holding or releasing the drone note.
  void requestDeferredPanic() { front_.requestDeferredPanic(); }
  void requestDroneToggle() { front_.requestDroneHoldToggle(); }
  // What the editor shows of the keys: held now, the last chord, the
  // engine's held keys, the held drone note and the drone switches.
  const vxapp::KeyState& keys() const { return keys_; }
  // The editor's input meter: take both peaks (leaving 0) or test them.
  void takeInputMeter_(float& left, float& right) { front_.takeInputMeter_(left, right); }
  bool peekInputMeter_(float threshold) const { return front_.peekInputMeter_(threshold); }
  void takeMiniMeter_(float& left, float& right) { front_.takeMiniMeter(left, right); }
  // The output meter: everything the audio thread accumulated since the
  // previous take, which it leaves empty. UI thread.
  VXMeterFrame takeMasterMeter_();
  // Clears the output's clip mark the scope shows.
  void clearClip() { dsp_.clearClip(); }
  // The editor's input meter is shown: input peaks are measured only then.
  void setInputMeterVisible(bool on) { front_.setInputMeterOn(on); }
  // The chakra figure's twelve drone switches: a drone sounds while its
  // switch is on and a key (or the held drone note) keeps the gate open.
  void toggleChakra(int index, bool on) { front_.chakra().setActive(index, on); }
  // Per-oscillator sample slots the mirror copies into the oscillator records
  // every sub-block: the active sample (each new one counted) and the sample
  // stack last published, handed over to the audio thread. The owning forms
  // keep their record alive; the plain ones are for callers that keep the
  // view themselves.
  void setOscSample(int osc, std::shared_ptr<const vxnode::SampleView> sample);
  void setOscSample(int osc, const vxnode::SampleView* sample);
  void publishOscStack_(int osc, std::shared_ptr<const vxnode::SampleStack> stack);
  void publishOscStack_(int osc, const vxnode::SampleStack* stack);
  // The newest published sample and stack (not for the audio thread).
  const vxnode::SampleStack* oscSampleStack(int osc) const;
  // The report of the predicted latency after a state load (returns the
  // latency the host now holds).
  int reportPdcAtLoad_();
  // The latency measured at the last rendered sub-block (-1 before any).
  int latencyCandidate() const { return front_.latencyCandidate(); }
  vxapp::PdcAtLoad& pdcAtLoad() { return pdcAtLoad_; }
  // Writes the report, shows it in the file manager, copies its path and
  // opens a prefilled e-mail; a failure is said in a message box.
  void sendBugReport();
  // Opens a prefilled feedback e-mail and says where feedback goes.
  void sendFeedback();
  static constexpr const char* kSupportAddress = "support@corvalith.app";
  vxapp::DesktopActions& desktopActions() { return desktop_; }
  // A state restore is running (its settings decide disk streaming).
  bool restoreInProgress() const { return restores_.active(); }

private:
  // Steps of the instrument's own work, called only by it.
  void waitPresetFadeHold_();
  // The audio thread's side: takes the newest records once per block.
  void acquireOscSamples_();
  // The latency the chains will have once they follow the stored parameters.
  int predictPdcFromParams_();
  // The bug report: written to the desktop (the documents folder when there
  // is none) through the save helper; false when it cannot be written.
  bool writeBugReportFile_(std::string& fullPath, std::string& fileName, bool& stateIncluded);

  vxapp::DesktopActions desktop_ = vxapp::DesktopActions::system(*this);
  // The first editor opening has looked for an unclean exit (the program has
  // one instrument, so once per process).
  bool uncleanExitLooked_ = false;
  std::array<std::atomic<int>, vxnode::TestParams::kNumOsc> oscSampleVersion_{};
  // The block entry, sub-block pipeline and MIDI handling of the engine.
  vxnode::EngineFront front_{dsp_};
  // The keys held and the chord capture, written by the MIDI handling.
  vxapp::KeyState keys_{front_};
  // End of processor-side state
};

