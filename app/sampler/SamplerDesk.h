#pragma once
// The sampler desk: everything the instrument does with its sampler besides
// playing it. Loads of SFZ, SoundFont 2, EXS, .dspreset, loose audio files and
// folders; the orchestral library; slicing and live chop; destructive edits of
// the single sample; pads and their exports; the preview and sample player;
// and the sampler's share of a saved state. Its bookkeeping is private: the
// page reads a status snapshot and acts through the verbs below.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/sampler/OrchestraBook.h"
#include "app/sampler/SamplerBook.h"
#include "app/sampler/SamplerRestore.h"
#include "app/sampler/SamplerTools.h"
#include "app/sampler/SamplerView.h"
#include "app/sampler/ZoneEditBook.h"
#include "engine/osc/Wavetable.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/Slicing.h"
#include "state/StateRecord.h"

struct SamplerDeskTestAccess;

namespace vxnode {
class DspCoreRuntime;
}

namespace vxio {
class LoaderBook;
}

namespace vxapp {

class SamplerHost;

// What the SAMPLER page shows of the desk, read in one go (UI thread).
struct SamplerStatus {
  std::string displayName;    // the name the page shows
  std::string instrumentPath; // the loaded instrument file, empty for none
  std::string sourcePath;     // the audio file of a single-file load
  std::string lastError;      // why the last load failed
  bool loading = false;       // a load is building zones now
  bool hasZones = false;      // the layer held a zone after the last load
  bool hasSource = false;     // a single sample is loaded (destructive edits apply)
  bool sliced = false;        // a slice source with slices is installed
  int sliceCount = 0;
  bool sliceJobRunning = false;
  int mapStatus = 0;
  int playerKind = 0;         // the sample player: 0 idle, 1 whole sample, 2 slices
  bool liveChopActive = false;
  bool hasClip = false;       // the process-wide sample clipboard holds audio
  std::size_t undoDepth = 0, redoDepth = 0;
  int orchestraSections = 0;  // sections of the scanned library, 0 none
  int generation = 0;         // raised when a preset replaced the sampler's content
};

class SamplerDesk {
public:
  using BlockPtr = vxnode::PolySamplerLayer::BlockPtr;
  using ChopPlan = vxnode::ChopPlan;
  using OrchestraInstrument = vxio::OrchestraInstrument;

  SamplerDesk(SamplerHost& host, vxnode::DspCoreRuntime& dsp, vxio::LoaderBook& loaders);
  SamplerDesk(const SamplerDesk&) = delete;
  SamplerDesk& operator=(const SamplerDesk&) = delete;

  SamplerStatus status() const;

  // --- Loads (loader threads unless said) ---
  // One audio file over the whole keyboard (its root found and posted when
  // asked, else the "Samp Root" value); false when it does not decode, the
  // zones then untouched.
  bool loadSamplerFromWav(const std::string& path, bool findRoot);
  // Files spread across the keyboard by their roots; the zone count, 0 (and
  // the zones untouched) when none decodes.
  int loadSamplerMultiWav(const std::vector<std::string>& paths);
  // An SFZ instrument; the zones added, 0 (with a reason) on failure. A
  // replacing load clears the old content once its samples are ready.
  int loadSfz(const std::string& path, bool replace, bool announceSection, bool sectionFromName, int section,
              std::uint8_t articulationMask);
  // One preset of a SoundFont 2 file (an index into its presets sorted by
  // bank and program, clamped); the zones added, 0 with a reason on failure.
  int loadSf2(const std::string& path, bool replace, int section, std::uint8_t articulationMask, int presetIndex);
  // The label of preset i of the loaded SoundFont ("bank:program  name"), empty when none.
  std::string sf2PresetLabel(int index) const;
  int selectedSf2Preset() const;
  // Loads another preset of the loaded SoundFont on a loader thread; false
  // (nothing started) for the current preset, a stale list or a bad index.
  bool selectSf2Preset(int index);
  // A .dspreset instrument, replacing the zones or added to them.
  int loadDspreset(const std::string& path, bool replace);
  // An EXS24 instrument in either byte order; the zones added, 0 with a reason.
  int loadExs(const std::string& path);
  // The WAV files of a folder named by note and velocity, through a generated SFZ.
  int loadFolder(const std::string& folder, bool replace);
  // Any instrument or audio file, its reader chosen by extension.
  int loadInstrumentFile(const std::string& path);
  // UI thread: a page load (a file, a folder or several audio files) on a
  // loader thread. While another load runs it is refused and nothing of the
  // sampler changes; failures raise the load-failed notice with a reason.
  bool requestSamplerLoad(std::vector<std::string> paths);

  // The SAMPLER page's loads and clears, each on a loader thread (UI thread;
  // false when nothing started). A file dropped on the page (an instrument
  // or one sample), several audio files, a folder (an orchestral library
  // first, else its audio files by name), one file onto one key, and
  // clearing everything or only the keyboard's zones.
  // A loader other than an audio preview runs: CLEAR, browser loads and
  // folders are refused meanwhile and change nothing.
  bool loadRunning() const;
  bool dropFile(const std::string& path, bool instrument, bool fromBrowser);
  bool dropFiles(std::vector<std::string> paths);
  bool dropFolder(const std::string& folder);
  bool dropFileAtKey(const std::string& path, int key);
  bool clearSampler();
  bool clearKeyboard();
  // The init patch (UI thread, no loader running): at once, what CLEAR
  // empties and the orchestral library folder; the caller restarts the undo
  // history itself.
  void clearForInit();
  // The keyboard as a kit folder, written on a loader thread; the outcome is
  // posted as a message the page shows.
  bool saveKitAsync(const std::string& path);
  // Loader thread: the keyboard as a kit folder (an SFZ and one WAV per zone)
  // beside the requested path; the status text for the user.
  std::string saveSamplerSfz(const std::string& path);
  // One zone's sample range as a WAV file (16, 24 or 32 bits; others 24).
  // Never waits for the sampler: false while it is being written or loaded.
  // waitMs: how long a loader job waits for the zone list another reader holds (0 never).
  bool exportZoneWavCore_(int zone, const std::string& path, int bits, int waitMs = 0);

  std::string samplerLastError() const;
  std::string samplerDisplayName() const;
  // The name the SAMPLER page's label shows: with a library in use, the file
  // (or instrument) that "Samp Section" and "Samp Articul" choose, else the
  // loaded instrument's name.
  std::string instrumentLabel() const;
  std::string samplerInstrumentPath() const;
  std::string samplerSourcePath() const;

  // --- The zones as the page reads them (never waiting) ---
  int zoneCount() const;
  // Raised by every change of the zone list.
  int zoneGeneration() const;
  // Writers waiting for or holding the layer now.
  int writersPending() const;
  // A copy of every zone; false (nothing copied) while a writer holds the layer.
  bool snapshotZones(std::vector<vxnode::PolySamplerLayer::Zone>& out) const;

  // --- Page notices and page memory (UI thread) ---
  // The notices since the last take: the name changed, a load failed, and a
  // message for a message box (empty none).
  bool takeNameChanged();
  bool takeLoadFailed();
  // The last folder load's count, once (-1 when none is pending).
  int takeFolderLoadResult();
  std::string takeMessage();
  void raiseLoadFailed();
  // Posts a text the page shows in a message box at its next idle tick (any thread).
  void postMessage(std::string text) { book_.postMessage(std::move(text)); }
  // The SAMPLER page's sub-tab (0 EDIT, 1 PERFORM): chosen from the zones the
  // first time it is asked; a change asks the page to lay itself out again.
  int pageTab();
  // announce: the page lays itself out again at its next idle tick.
  void setPageTab(int tab, bool announce = true);
  bool takePageTabChanged();
  bool browserOpen() const { return book_.browserOpen; }
  void setBrowserOpen(bool open) { book_.browserOpen = open; }
  // The undo label the history restarts under once the page's loads are done.
  void setPendingUndoReset(const char* label) { book_.pendingUndoReset = label; }

  // --- Orchestral library ---
  // Loader thread: walks the library folder into instruments and the section
  // table; the section count, 0 (nothing changed) for a missing folder.
  // With a ticket (a restore generation) the scan stops, and changes nothing
  // more, once a newer restore began.
  int scanOrchestraLibrary(const char* folder, std::uint32_t ticket = ~0u);
  // A copy of the section table's file for (section, articulation); empty outside the table.
  std::string getOrchestraPath(int section, int articulation) const;
  // Never wait: -1 / 0 while the inventory is being changed.
  int tryGetScannedInstrumentCount() const;
  std::uint8_t tryGetInstrumentArtMask(int index) const;
  // The articulations instrument index offers (0: none scanned or all).
  std::uint32_t instrumentArtMask(int index) const;
  void getScannedInstrumentNames(std::vector<std::string>& names) const;
  std::uint32_t orchestraGeneration() const { return orchestra_.inventoryGeneration.load(std::memory_order_acquire); }
  int orchestraSectionCount() const { return orchestra_.sectionCount.load(std::memory_order_acquire); }
  std::string orchestraPath() const;
  // Loader threads. Instrument mode: choice -1 all, -2 from the parameters,
  // else that instrument; a ticket of ~0u is the current restore generation.
  int loadAllInstruments(std::uint32_t ticket, int choice);
  // Seating mode: every section's file of one articulation.
  void loadAllSectionsForArticulation(int articulation, std::uint32_t ticket);
  // UI thread: scans a library folder and loads it on a loader thread.
  bool requestOrchestraLoad(std::string folder);
  // Forgets the library (a restore, a fresh patch).
  void resetOrchestraInventory_();
  // UI thread, every idle tick: in lazy mode loads the selected instrument once.
  void lazyInstrumentWatch_();
  // Posts the requests of the orchestral parameters (any thread; no wait).
  void orchestraParamRule_(int paramIdx, double value);
  // "Samp Disk Stream" and the granular source changed (any thread; no
  // wait): the idle hub reads the instrument again under the new rule. A
  // restore only records the value it brings.
  void diskStreamRule_(bool on, bool restoring);
  void granularSourceRule_(bool on, bool restoring, bool streaming);

  // --- Slicing ---
  // The plan the next slicing job uses (UI thread).
  ChopPlan& pendingChop() { return tools_.pendingChop; }
  // Starts the slicing job on a loader thread: 1 started, 0 a job already
  // runs, -1 the sampler is busy or no thread could be made. The pending plan
  // is consumed either way.
  int startSliceJob(float sensitivity, float minGapMs);
  // The job's body: the number of slices made, or 0 nothing to slice, -1
  // sampler busy, -2 unreadable source, -3 live-chop cuts of another length.
  int computeSlices(float sensitivity, float minGapMs, const ChopPlan& plan);
  int sliceCount() const;
  std::vector<vxnode::SliceRange> sliceSnapshot() const;
  BlockPtr sliceSource(double* rate = nullptr) const;
  // Installs a slice list and its source as a restore does.
  void setSlices(BlockPtr source, double rate, std::vector<vxnode::SliceRange> slices);
  // Drops the slice source and its slices (a page load replaces them).
  void forgetSlices();
  bool sliceJobRunning() const { return tools_.sliceJobRunning.load(std::memory_order_acquire) != 0; }
  int sliceJobSerial() const { return tools_.sliceJobSerial; }
  // Test hook: runs at the start of every slicing job's body.
  static inline void (*sliceJobProbe_)() = nullptr;
  // Test hook: runs after each file of a library load, once it is counted.
  static inline void (*orchestraFileProbe_)() = nullptr;
  // The text the waveform view shows after a slicing job, empty when none.
  std::string sliceStatusText(double nowMs) const;
  // Once after a finished job: the hint the waveform view shows, empty when
  // the job made slices and a shown hint ("Slicing...") goes.
  bool takeSliceHint(std::string& text);
  // The tempo of the slice source (or the only zone), cached; 0 when none.
  double sliceSourceTempo(double* confidence);
  // Slice editing and key mapping (UI thread).
  bool setSliceEdge(int slice, bool endEdge, int frame, bool linked);
  bool addSliceAt(int frame);
  bool deleteSlice(int slice);
  int mapSlicesToPads();
  bool assignSliceToKey(int slice, int key);
  bool canMapToWholeKeyboard();
  int mapToWholeKeyboard(int slice, int zone);
  int samplerZoneCountNonSlice();
  int mapStatus() const { return tools_.mapStatus.load(std::memory_order_acquire); }

  // --- The preview player and the sample player ---
  float previewPublishPcm_(std::shared_ptr<const PreviewPCM> buffer, float gain);
  void previewPlayRegion(const float* left, const float* right, int frames, double rate, float gain);
  void previewStop();
  // UI thread: decodes an audio file on a loader thread and plays it once
  // through the preview player, unless another preview started or previews
  // stopped meanwhile. Nothing for a null or empty path; silent on failure.
  void previewLoadAndPlay(const char* path);
  // The version of the buffer being played (0 none) and its position (-1 idle).
  std::uint32_t previewPlayingId() const;
  std::int64_t previewPosition() const { return player_.pos.load(std::memory_order_acquire); }
  int previewStopGeneration() const { return tools_.previewStopGen.load(std::memory_order_acquire); }
  // The buffer published last (tests and the waveform view).
  std::shared_ptr<const PreviewPCM> previewBuffer() const { return player_.pcm.shared(); }
  bool smpPbCan(int kind);
  bool smpPbStart(int kind);
  void smpPbStop();
  bool smpPbTick();
  int smpPbKind() const;
  int smpPbSlice() const;
  std::int64_t smpPbFrame() const;
  const SmpPbSession& smpPbSession() const { return tools_.smpPb; }
  void auditionSlice(int slice);
  bool wavePreviewStart(int entry);
  void wavePreviewStop();
  int wavePreviewShape() const;

  // --- Live chop (UI thread unless marked) ---
  bool liveChopStart();
  bool liveChopReplay();
  void liveChopCancel();
  int liveChopTap();
  int liveChopTapAt(std::int64_t frame);
  bool liveChopKey(int keyCode);
  void liveChopRtArm(bool on);
  int liveChopDrainMidi();
  bool liveChopActive();
  bool liveChopPlaying() const;
  std::int64_t liveChopPosFrames() const;
  bool liveChopPrepareCommit();
  std::vector<std::int32_t> liveChopCuts() const { return tools_.chopCuts; }
  // The take's sample (null when none), the MIDI note that taps it (-1 none
  // yet) and the computer key that does (0 none yet).
  BlockPtr liveChopSource() const { return tools_.chopSrc; }
  int liveChopTapNote() const { return player_.tapNote.load(std::memory_order_acquire); }
  int liveChopTapKey() const { return tools_.chopTapKey; }
  // The take's sample rate (44.1 kHz without a take) and whether a MIDI
  // note may tap it now.
  double liveChopSourceRate() const { return tools_.chopSrcRate; }
  bool liveChopTapArmed() const { return player_.tapArmed.load(std::memory_order_acquire) != 0; }
  // Forgets the take's taps; the take goes on.
  void liveChopClearTaps() { tools_.chopCuts.clear(); }
  // A preset or state replaced the sampler's content: takes and edits drop
  // their results. Gives the new load generation.
  std::uint32_t bumpSamplerGeneration();
  int samplerGeneration() const { return player_.generation.load(std::memory_order_acquire); }

  // --- Destructive edits of the single sample, with their own undo history ---
  static constexpr int kSmpEditHistoryMax = 16;
  static constexpr std::size_t kSmpEditHistoryBytes = 268435456;
  void applySamplerEdit(int op, double a, double b);
  // An edit asked for whose result the idle tick has not taken yet (UI thread).
  bool sampleEditPending() const { return tools_.pendingSampleEditUndo; }
  int samplerCopyRange(double a, double b);
  static double smpClipSec();
  // Whether the process-wide sample clipboard holds audio.
  bool hasSmpClip() const;
  // Forgets the edit history (the caller holds the name lock).
  void clearSmpEditHistory_();
  // Forgets the edit history under the name lock.
  void forgetEditHistory();
  std::size_t smpUndoDepth() const;
  std::size_t smpRedoDepth() const;
  // The single sample the edits work on and the depths of its history, read
  // together under the edit lock (for the developer reports).
  struct EditSnapshot {
    std::vector<float> left, right;
    std::size_t undo = 0, redo = 0;
  };
  EditSnapshot editSnapshot() const;
  std::uint32_t samplerEditsDone() const { return tools_.editsDone.load(std::memory_order_acquire); }
  // What the editors read of the layer: zone copies, the playing state, the drop preview.
  SamplerView& view() { return view_; }

  // --- Pads ---
  int padZoneForNote(int key, int velocity);
  int exportAllPads(const std::string& folder, int bits, int waitMs = 0);
  std::string padExportStem() const;
  bool copyZoneToOsc(int zone, int osc, bool asWavetable, const std::string& name);
  bool copyZoneToMini(int zone, const std::string& name);
  // A copy as a loader job (target 0..2 an oscillator's sample, 3..5 its
  // wavetable, 6 the mini sampler): the file is written, and a wavetable
  // decoded, off the editor thread; the idle hub puts the result in place.
  // A copy that cannot be made posts "This pad could not be copied.". False
  // when no job could start (the message is posted then too).
  bool startZoneCopy(int zone, int target, const std::string& name);
  int zoneCopiesRunning() const { return static_cast<int>(copyJobs_.size()); }
  std::string getOscSampleDisplay(int osc) const;
  // The folders pads are exported to ("Exports/Pads" in the user's folder)
  // and copied onto oscillators from (its "_osc"), made when missing; empty
  // when the user's folder is unknown or the folder cannot be made.
  static std::string padExportDir();
  static std::string padCopyDir_();

  // --- The sampler's share of a state ---
  // Gathered for a save (the chop markers, instrument, kits, edits, pads).
  void gatherSamplerState_(vxstate::StateRecord& rec);
  // Applied by a restore: the sample and slices at once, the files on loader threads.
  void applySamplerState_(const vxstate::StateRecord& rec, std::uint32_t generation);
  // The pad sounds of the zones as the state chunk stores them (empty when none).
  std::vector<std::uint8_t> padSoundBlock_();
  // Whether a load builds zones now (the zone copies of undo wait for it).
  bool loading() const { return book_.loading.load(std::memory_order_acquire); }

  // --- Zone edits from the editor (UI thread; none of them waits) ---
  // Queues one edit for the engine; false (nothing done) when its generation
  // is not the zone list's or its zone is out of range. An edit the engine's
  // queue has no room for waits in the desk and is offered at the next tick.
  bool editZone(const vxnode::ZoneEdit& edit);
  // A finished gesture's undo step, recorded once its edits are in the zones.
  void recordZoneEditUndo(bool coalesce);
  // Whether every edit offered so far is in the zones.
  bool zoneEditsSettled() const;
  // Removes a zone of a zone-list generation: now when the sampler is free,
  // else at later idle ticks for about 400 ms. 1 removed now, 0 waiting, -1
  // refused (the list changed); a delete that never gets the sampler posts
  // the refusal text as a message.
  int deleteZone(int zone, std::int32_t generation);
  bool zoneDeletePending() const { return zoneEdits_.deleteZone >= 0; }
  // A delete finished since the last call.
  bool takeZoneDeleted();
  // The zone matrix's key window (first visible key, keys shown), which the footer keyboard follows.
  void setZoneView(float firstKey, float span) {
    zoneEdits_.viewFirstKey = firstKey;
    zoneEdits_.viewSpan = span;
  }
  float zoneViewFirstKey() const { return zoneEdits_.viewFirstKey; }
  float zoneViewSpan() const { return zoneEdits_.viewSpan; }
  static constexpr const char* kZoneDeleteRefused =
      "Zone could not be deleted: the sampler is busy. Please try again.";

  // --- The idle hub's stages (UI thread) ---
  void idleZoneEdits_();
  void idleSampler_();
  // "Samp Root" takes the root of a sole zone once the zones have changed.
  void followSoleZoneRoot_();
  // Finished zone copies put in place, in the order they were asked for.
  void idleZoneCopies_();
  void idleOrchestra_();
  void idleSamplerTools_();

private:
  struct CopyJob;
  std::vector<std::shared_ptr<CopyJob>> copyJobs_;
  // The two halves of a copy: the zone's file written for an oscillator
  // (0..2) or the mini sampler (-1), on any thread (empty when it failed);
  // then that file put in place on the editor thread. A wavetable decoded
  // beforehand is taken as it is, else the file is decoded there.
  std::string writeZoneCopy_(int zone, int osc, const std::string& name);
  bool putCopyOnOsc_(int osc, bool asWavetable, const std::string& path,
                     std::vector<vxnode::Wavetable::Frame>* decoded = nullptr, float srcHz = 0.0f);
  bool putCopyOnMini_(const std::string& path);
  // What a slice zone is added with, and the marks it gets once added.
  static vxnode::PolySamplerLayer::ZoneArgs sliceZoneArgs_(double rate, int root, int keyLo, int keyHi, int start,
                                                           int end);
  void markSliceZone_(int index, bool ownKeyOnly, bool muted = false);
  void loadKitZones_(const std::vector<vxstate::KitZone>& kits, std::uint32_t generation, bool besideInstrument);
  void reloadInstrument_(const vxstate::InstrumentRef& ref, const std::vector<vxstate::KitZone>& kits,
                         std::uint32_t generation);
  // Applies a restore's edits to the instrument's zones (caller holds the write lock).
  void applySampleEdits_(const std::vector<vxstate::SampleEdit>& edits, bool byIndex);
  // An instrument load replaces the single sample: its source and its edit history go.
  void dropSamplerSource_();
  // A writer or an instrument load holds the sampler now.
  bool samplerBusy_();
  // The current sample (see smpPlaySource_) without the busy test; true when it came from a zone.
  bool takePlaySource_(BlockPtr& block, double& rate);
  // The current sample: the first zone's (whole, when it streams), else the slice source.
  bool smpPlaySource_(BlockPtr& block, double& rate);
  void syncPadsToSliceWindow_(int oldStart, int oldEnd, int newStart, int newEnd);
  void runSamplerEdit_(const SmpEditRequest& request);
  void trimSmpEditHistory_();
  static SmpClip& smpClip_();
  static std::mutex& smpClipMtx_();
  // Starts a thread in the common frame of the orchestral loads: the load
  // mutex held, the loader record armed with the ticket, the work skipped
  // when a newer restore began.
  bool startOrchestraThread_(std::function<void(std::uint32_t)> work);
  int reloadByExtension_(const std::string& path);
  int loadOrchestraFile_(const std::string& path, bool replace, int section, std::uint8_t mask, bool sectionFromName);
  // The library of a restore: scanned, then loaded as it was saved.
  void reloadLibrary_(const vxstate::InstrumentRef& ref, std::uint32_t generation);
  // A plain instrument load replaced the sampler: the library is no longer in use.
  void forgetOrchestraFor_(const std::string& path);
  // The instrument list becomes `list`, its generation moves on and no
  // instrument is loaded lazily any more.
  void replaceInstruments_(std::vector<vxio::OrchestraInstrument> list);
  // A page load on a loader thread; a throw raises the failure notice.
  bool startPageLoad_(std::function<void()> body);
  // The outcome of a page load, on its loader: a name, the sampler switched
  // on and the page's sub-tab `tab`; or the failure notice, and nothing changes.
  void reportPageLoad_(bool loaded, int tab);
  // The orchestral library's inventory and names as a folder drop found them.
  struct LibraryKept {
    std::vector<vxio::OrchestraInstrument> instruments;
    std::array<std::string, OrchestraBook::kSections * OrchestraBook::kArticulations> seats;
    int sections = 0;
    std::string orchestraPath, instrumentPath;
  };
  LibraryKept keepLibrary_() const;
  void restoreLibrary_(LibraryKept k);
  // The idle tick's part of it: the sub-tab shown, or the history kept.
  void applyPageLoadOutcome_();
  int loadInstrumentByExtension_(const std::string& path);
  // A parameter's plain value (0 for a bad index).
  double plain_(int paramIdx) const;

  friend struct ::SamplerDeskTestAccess;
  SamplerHost& host_;
  vxnode::DspCoreRuntime& dsp_;
  vxio::LoaderBook& loaders_;
  // The zone-set generation the sole-zone root was last read at.
  std::int32_t soleRootSeen_ = 0;
  vxnode::PreviewPlayer& player_;
  SamplerBook book_;
  SamplerTools tools_;
  SamplerRestore restore_;
  OrchestraBook orchestra_;
  ZoneEditBook zoneEdits_;
  SamplerView view_;
  bool tryDeleteZone_();
};

} // namespace vxapp
