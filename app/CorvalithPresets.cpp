// Program presets on the instrument: saving and loading ".vxwp" files behind
// the audio fade, the one request path every whole-sound change takes, the
// audition note, dropped files and the init patch.

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "framework/platform/UiClock.h"
#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "engine/core/FpuMode.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/SaveFile.h"
#include "presets/PartPresets.h"
#include "presets/PresetFade.h"
#include "presets/PresetPaths.h"
#include "presets/ProgramPreset.h"
#include "prefs/VXPrefs.h"
#include "framework/platform/AsciiText.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUndoPresetPrefix = "Preset: ";
constexpr const char* kUndoLegacyLabel = "Preset Load";
constexpr const char* kUndoInitLabel = "Init";
// Sleep between two looks at the fade's acknowledgement in waitPresetFadeHold_.
constexpr int kFadePollMs = 1;

// The whole instrument packed as a program preset with its current metadata,
// written through the save helper.
bool writeProgramFile(Corvalith& plug, const std::string& target, std::string* why) {
  // Hands the reason to the caller if one was asked for; `why` may be null. It returns false, so a
  // failing step can report and leave in one statement.
  const auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  iplug::IByteChunk chunk;
  // An empty chunk counts as a failure too, so a file without any state is never written.
  if (!plug.serializeStateForPreset(chunk) || chunk.Size() <= 0) return fail("the instrument's state could not be gathered");
  std::vector<std::uint8_t> file;
  if (!vxpreset::buildProgramFile(chunk.GetData(), static_cast<std::size_t>(chunk.Size()), plug.presetMeta(), file))
    return fail("the preset could not be packed");
  std::string error;
  // The view carries an explicit length, so zero bytes inside the packed preset don't end it
  // early.
  if (!iplug::SaveFileAtomically(target, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), error))
    return fail(error);
  return true;
}

std::vector<std::uint8_t> chunkBytes(const iplug::IByteChunk& chunk) {
  return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

iplug::IByteChunk chunkOf(const std::vector<std::uint8_t>& bytes) {
  iplug::IByteChunk chunk;
  if (!bytes.empty()) chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

// Puts back the state kept from before a load that failed halfway.
bool rollbackRestore(Corvalith& plug, const std::vector<std::uint8_t>& chunk) {
  // Only a positive result means the chunk was taken, the same test the loaders apply to a new
  // preset.
  return plug.UnserializeState(chunkOf(chunk), 0) > 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The file system is asked instead of comparing the text, so two spellings of one file match.
  // The error code form doesn't throw for a missing file, which simply counts as a different one.
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// Only the last extension goes: "/a/Warm.Pad.vxwp" gives "Warm.Pad".
std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

} // namespace

// ---------------------------------------------------------------------------
// Current preset data

void Corvalith::setPresetMeta(const vxmeta::PresetMeta& meta) { presetMeta_.set(meta); }

vxmeta::PresetMeta Corvalith::presetMeta() const { return presetMeta_.get(); }

std::string Corvalith::presetName() const { return presetName_.get(); }

void Corvalith::setPresetName(const std::string& name) { presetName_.set(name); }

// ---------------------------------------------------------------------------
// Saving

bool Corvalith::saveVxwpFile(const char* path, std::string* why) {
  const auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!path || !*path) return fail("No file name to save to");
  const std::string target = path;
  vxmeta::PresetMeta meta = presetMeta();
  const std::string now = vxmeta::isoUtc(std::time(nullptr));
  // Saving over the file the sound came from keeps its creation time. A sound with no file yet, or
  // one saved to another file, gets a new one.
  if (presetPath_.empty() || !sameFile(presetPath_, target)) meta.created = now;
  // Covers a sound whose file is overwritten but whose metadata never held a creation time.
  if (meta.created.empty()) meta.created = now;
  meta.modified = now;
  meta.engine = vxmeta::kEngineVersion;
  if (meta.category.empty())
    meta.category = vxpresetcat::firstComponent(fs::path(target).parent_path().string(), vxprefs::presetsDir());
  // Has to come before the write, because writeProgramFile packs whatever presetMeta() returns at
  // that moment.
  setPresetMeta(meta);

  flushPendingPublishes_();
  if (!writeProgramFile(*this, target, why)) return false;
  // Set only once the file is written, so the next save to the same path is recognised as an
  // overwrite and keeps the creation time.
  presetPath_ = target;
  return true;
}

// Writes the current state without stamping times, engine or category and without touching
// presetPath_, unlike saveVxwpFile. The name argument is ignored.
bool Corvalith::savePreset(const char*, const std::string& path, std::string* why) {
  if (path.empty()) {
    if (why) *why = "No file name to save to";
    return false;
  }
  flushPendingPublishes_();
  return writeProgramFile(*this, path, why);
}

bool Corvalith::loadPreset(const std::string& path) { return loadVxwpFile(path.c_str()); }

std::string Corvalith::getLibraryPresets() { return vxprefs::samplerDir(); }

bool Corvalith::saveVxwpFileWithMeta(const char* path, const vxmeta::PresetMeta& meta, std::string* why) {
  // Only author, category, tags and description are taken from the caller; the other fields stay
  // as they are. saveVxwpFile reads the current metadata, so the merged set is installed first and
  // the old one is put back if the save fails, which also undoes the time stamps made on the way.
  const vxmeta::PresetMeta backup = presetMeta();
  vxmeta::PresetMeta next = backup;
  next.author = meta.author;
  next.category = meta.category;
  next.tags = meta.tags;
  next.desc = meta.desc;
  setPresetMeta(next);
  const bool ok = saveVxwpFile(path, why);
  if (!ok) setPresetMeta(backup);
  return ok;
}

// Writes the legacy container around the plain SerializeState chunk, with the name stored beside
// it. The metadata is not stamped and presetPath_ stays as it was.
bool Corvalith::savePresetFile(const char* path, const char* name, std::string* why) {
  if (!path || !*path) return false;
  iplug::IByteChunk chunk;
  if (!SerializeState(chunk) || chunk.Size() <= 0) {
    if (why) *why = "the instrument's state could not be gathered";
    return false;
  }
  const std::vector<std::uint8_t> file =
      vxpreset::buildLegacy(name ? name : "", chunk.GetData(), static_cast<std::size_t>(chunk.Size()));
  std::string error;
  const bool ok =
      iplug::SaveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), error);
  if (!ok && why) *why = error;
  return ok;
}

// ---------------------------------------------------------------------------
// Loading

void Corvalith::reapplyUserRefFreq_() {
  // Works only while applyPresetRequest_ is running. A load called directly has a depth of 0 and
  // keeps the values its preset brought.
  if (presetApplyDepth_.load(std::memory_order_acquire) < 1) return;
  // Another instrument may be listening to "MIDI Out".
  if (const iplug::IParam* p = GetParam(vxnode::pid::kMidiOut); p && p->Value() != presetApplyMidiOut_)
    setDerivedParam_(vxnode::pid::kMidiOut, presetApplyMidiOut_);
  if (presetApplyDepth_.load(std::memory_order_acquire) < 1) return;
  const iplug::IParam* ref = GetParam(vxnode::pid::kRefFreq);
  // Option 1 is put back only if the user chose A = 432 Hz, the preset brought another option and
  // no loaded tuning is active. If the preset brought 0 under such a choice, the parameter goes
  // back to 1.
  if (!rules_.userChoseA432() || !ref || static_cast<int>(ref->Value()) == 1 || tuning_.current().active) return;
  rules_.forceRefFreqFollowUp();
  setDerivedParam_(vxnode::pid::kRefFreq, 1.0);
}

void Corvalith::clearRefFreqModeAfterManualTuning() {
  // Outside a preset request an import replaces the user's A = 432 Hz choice for good. During one
  // the choice is kept.
  if (presetApplyDepth_.load(std::memory_order_acquire) == 0) rules_.forgetUserA432();
  const iplug::IParam* ref = GetParam(vxnode::pid::kRefFreq);
  if (!ref || static_cast<int>(ref->Value()) == 0) return;
  rules_.takeRefFreqAs440();
  // The earlier hold state is saved and put back, not just switched off, so a caller that already
  // holds the undo history keeps its hold.
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  setDerivedParam_(vxnode::pid::kRefFreq, 0.0);
  undo_.setHeld(wasHeld);
  // Undoing to the import's step must not bring A = 432 Hz back.
  if (!wasHeld) undo_.amendParam(vxnode::pid::kRefFreq);
}

bool Corvalith::loadVxwpFile(const char* path) {
  // A load runs engine code off the audio thread: the editor's mode for it.
  const vxnode::EditorFpuScope fpu;
  // Refuses to run while a loader thread is busy. Callers that want the load to wait go through
  // requestPresetLoad, which parks it.
  if (!path || !*path || loadersInFlight().load(std::memory_order_acquire) > 0) return false;
  std::vector<std::uint8_t> file;
  std::string error;
  if (!vxpreset::readFileBytes(path, vxpreset::kMaxFileBytes, file, error)) {
    loadMessages_.show(error, GetUI());
    return false;
  }
  if (vxpreset::isLegacy(file.data(), file.size())) {
    // loadPresetFile reads the file again by its path, shows its own messages and does its own
    // fade, so this branch must be left before the fade below. What remains here is the follow-up
    // that a program file gets at the end.
    if (!loadPresetFile(path, nullptr)) return false;
    OnRestoreState();
    reapplyUserRefFreq_();
    resetUndoHistory(kUndoLegacyLabel);
    return true;
  }
  std::vector<std::uint8_t> chunk;
  // Unpacked before the fade and before any state changes, so an unreadable file leaves the
  // playing sound untouched.
  if (!vxpreset::programChunkOf(file, chunk, error)) {
    loadMessages_.show(error, GetUI());
    return false;
  }
  // clear() alone keeps the capacity; shrink_to_fit asks for the memory back before the chunk is
  // copied and a backup is made.
  file.clear();
  file.shrink_to_fit();

  // Lives until the function returns, so the sound stays faded through the restore, a possible
  // rollback and the follow-up work.
  const FadeHold fade(*this);
  iplug::IByteChunk backup;
  const bool backedUp = SerializeState(backup);
  // The bracket spans both the new chunk and the rollback, so it must not be closed between the
  // two.
  restores_.begin();
  const int r = UnserializeState(chunkOf(chunk), 0);
  if (r <= 0 && backedUp) rollbackRestore(*this, chunkBytes(backup));
  restores_.end();
  if (r <= 0) {
    // After a rejected chunk the undo history, metadata and name handling are skipped; only the
    // restored state is applied again and the user is told.
    applyRestoredState_();
    loadMessages_.show(vxpreset::kMsgRejected, GetUI());
  } else {
    OnRestoreState();
    // The program's own presets leave the metadata to the file's clear copy
    // (their chunks hold none); an older file without one keeps what its
    // chunk brought, so its author and tags survive the next save.
    if (vxmeta::PresetMeta meta; vxpreset::readClearMeta(path, meta)) setPresetMeta(meta);
    reapplyUserRefFreq_();
    // Comes last, after the derived parameters are settled, and starts a history labelled by the
    // file: "/a/Warm Pad.vxwp" gives "Preset: Warm Pad".
    resetUndoHistory((kUndoPresetPrefix + stemOf(path)).c_str());
  }
  return r > 0;
}

// Applies the chunk of a legacy file but leaves OnRestoreState and the new undo history to the
// caller, as loadVxwpFile does for it. `nameOut` is written only on success.
bool Corvalith::loadPresetFile(const char* path, std::string* nameOut) {
  if (!path || !*path) return false;
  std::vector<std::uint8_t> file;
  std::string error;
  if (!vxpreset::readFileBytes(path, vxpreset::kMaxFileBytes, file, error)) {
    loadMessages_.show(error, GetUI());
    return false;
  }
  std::string name;
  std::vector<std::uint8_t> chunk;
  if (!vxpreset::parseLegacy(file.data(), file.size(), name, chunk)) {
    loadMessages_.show(vxpreset::kMsgRejected, GetUI());
    return false;
  }
  // The legacy path holds the fade itself, around the one chunk it applies.
  int r = 0;
  {
    const FadeHold fade(*this);
    iplug::IByteChunk backup;
    const bool backedUp = SerializeState(backup);
    restores_.begin();
    r = UnserializeState(chunkOf(chunk), 0);
    if (r <= 0 && backedUp) rollbackRestore(*this, chunkBytes(backup));
    restores_.end();
  }
  if (r <= 0) {
    applyRestoredState_();
    loadMessages_.show(vxpreset::kMsgRejected, GetUI());
    return false;
  }
  if (nameOut) *nameOut = name;
  return true;
}

// ---------------------------------------------------------------------------
// The fade hold, UI side

void Corvalith::waitPresetFadeHold_() {
  // No audio tick has been recorded yet, so there is nobody to acknowledge a fade.
  const std::int64_t stamp = audioClock_.lastAudioTickUs.load(std::memory_order_acquire);
  if (stamp <= 0) return;
  const double interval = audioClock_.audioIntervalPeakUs.load(std::memory_order_acquire);
  const double sr = GetSampleRate();
  const int bs = GetBlockSize();
  // Microseconds to milliseconds: a tick 25000 µs ago is 25.0 ms old.
  const double ageMs = static_cast<double>(vxapp::AudioClock::nowUs() - stamp) / 1000.0;
  // With a tick this old the audio thread is taken as stopped, and waiting would only use up the
  // whole time limit.
  if (ageMs > vxpresets::audioStaleMs(sr, bs, interval)) return;
  const double limit = vxpresets::fadeWaitLimitMs(sr, bs, interval);
  const double start = vxapp::steadyNowMs();
  // Ends on the acknowledgement or at the limit, whichever is first. The load goes ahead in both
  // cases, so a stalled audio thread can delay it but not block it.
  while (!front_.presetFadeAcknowledged() && vxapp::steadyNowMs() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(kFadePollMs));
}

Corvalith::FadeHold::FadeHold(Corvalith& plug) : plug_(plug) {
  // Only the outermost hold asks for the fade and waits. One made while another is alive just
  // raises the depth.
  if (plug_.fadeHoldDepth_++ > 0) return;
  plug_.front_.requestPresetFade();
  plug_.waitPresetFadeHold_();
}

Corvalith::FadeHold::~FadeHold() {
  // The sound is let back in when the last hold ends, so an inner hold can't end the fade under an
  // outer one.
  if (--plug_.fadeHoldDepth_ == 0) plug_.front_.presetChangeDone();
}

// ---------------------------------------------------------------------------
// Requests

bool Corvalith::requestPresetLoad(int kind, const char* path, const char* name) {
  if (kind == kPresetKindNone) return false;
  // Copied into strings because a null pointer may come in and because a parked request outlives
  // the caller's buffers.
  const std::string p = path ? path : "";
  const std::string n = name ? name : "";
  if (kind != kPresetKindInit && p.empty()) return false;
  // With no loader busy the request runs at once and the result is that of the load itself.
  if (loadersInFlight().load(std::memory_order_acquire) <= 0) return applyPresetRequest_(kind, p, n);
  // One request is parked at a time, so a later one replaces it: of presets A and B picked during
  // a decode, only B is loaded. The true returned here means accepted, not loaded.
  pendingPresetKind_ = kind;
  pendingPresetPath_ = p;
  pendingPresetName_ = n;
  return true;
}

void Corvalith::drainPendingPreset_() {
  if (pendingPresetKind_ == kPresetKindNone || loadersInFlight().load(std::memory_order_acquire) > 0) return;
  const int kind = pendingPresetKind_;
  // The request is taken out and its fields are reset before it is applied, so a new request
  // parked during the apply isn't wiped afterwards. The moved-from strings are cleared because
  // their content is unspecified.
  const std::string path = std::move(pendingPresetPath_), name = std::move(pendingPresetName_);
  pendingPresetKind_ = kPresetKindNone;
  pendingPresetPath_.clear();
  pendingPresetName_.clear();
  applyPresetRequest_(kind, path, name);
}

bool Corvalith::applyPresetRequest_(int kind, const std::string& path, const std::string& name) {
  // Only the outermost request notes the MIDI Out value, before anything changes it;
  // reapplyUserRefFreq_ puts it back once the new state is in.
  if (presetApplyDepth_++ == 0) {
    const iplug::IParam* midiOut = GetParam(vxnode::pid::kMidiOut);
    presetApplyMidiOut_ = midiOut ? midiOut->Value() : 0.0;
  }
  // Lowers the depth on every way out, including the failed load. The loop retries if another
  // thread changed the value, and the result stops at 0: from 1 it goes to 0, and from 0 it stays
  // there.
  struct DepthDown {
    std::atomic<int>& depth;
    ~DepthDown() {
      int d = depth.load(std::memory_order_relaxed);
      while (!depth.compare_exchange_weak(d, std::max(0, d - 1), std::memory_order_acq_rel)) {
      }
    }
  } down{presetApplyDepth_};

  if (kind == kPresetKindInit) {
    // Must be set before the call below, as restorePresetWithAux does nothing without it.
    initRequested_ = true;
    doInitFullWithUndo();
  } else if (!loadVxwpFile(path.c_str())) {
    // The set stops growing at its limit; failures after that aren't remembered.
    if (!path.empty() && static_cast<int>(failedPresetPaths_.size()) < kMaxFailedPresetPaths)
      failedPresetPaths_.insert(path);
    return false;
  }
  // A path that loads now is no longer listed as failed. For the init patch the path is usually
  // empty and nothing is removed.
  failedPresetPaths_.erase(path);
  // The init patch belongs to no file, so the next save counts as a new one and gets its own
  // creation time.
  presetPath_ = kind == kPresetKindInit ? std::string() : path;
  // A request without a name leaves the current one in place.
  if (!name.empty()) setPresetName(name);
  refreshUndoBaselineIdentity();
  if (iplug::igraphics::IGraphics* g = GetUI()) {
    if (!name.empty() && vxhooks::presetNameHook()) vxhooks::presetNameHook()(*this, *g, name);
    g->SetAllControlsDirty();
  }
  return true;
}

void Corvalith::applyPresetNameToStrip_() {
  iplug::igraphics::IGraphics* g = GetUI();
  if (!g || !vxhooks::presetNameHook()) return;
  const std::string name = presetName();
  vxhooks::presetNameHook()(*this, *g, name.empty() ? std::string("Init") : name);
}

// ---------------------------------------------------------------------------
// The built-in preset and the init patch

int Corvalith::restorePresetWithAux(int index) {
  // Answers only a request made through applyPresetRequest_. The flag is used up by one call, so
  // any other call returns 0 and leaves the sound alone.
  if (!initRequested_) return 0;
  initRequested_ = false;
  const FadeHold fade(*this);
  requestDeferredPanic();
  restores_.begin();
  const bool ok = RestorePreset(index);
  restores_.end();
  applyPresetAux(index);
  return ok ? 1 : 0;
}

void Corvalith::applyPresetAux(int) {
  clearExtraModSlots();
  pushAuxUndo(true);
}

void Corvalith::doInitFullWithUndo() {
  // Held over both steps so they leave no undo steps of their own. The history restarts at the
  // end, once the reference frequency is settled, so its first entry is the finished init patch.
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  restorePresetWithAux(0);
  doInitPatchAuxOnly();
  undo_.setHeld(wasHeld);
  reapplyUserRefFreq_();
  resetUndoHistory(kUndoInitLabel);
}

void Corvalith::doInitPatch() {
  // A load runs engine code off the audio thread: the editor's mode for it.
  const vxnode::EditorFpuScope fpu;
  requestDeferredPanic();
  restores_.begin();
  for (int i = 0; i < NParams(); ++i) {
    iplug::IParam* p = GetParam(i);
    // The default is snapped and clamped like any other value. Set only stores it, so
    // OnParamChange has to follow by hand for the engine to hear of it.
    p->Set(vxapp::snapAndClamp(p, p->GetDefault()));
    OnParamChange(i);
  }
  restores_.end();
  doInitPatchAuxOnly();
}

void Corvalith::doInitPatchAuxOnly() {
  // From here on, everything outside the parameter list is reset. Both init paths end in this
  // method, so state that a blank sound must not inherit belongs here.
  eqAb_.clear();
  const bool wasHeld = undo_.held();
  undo_.setHeld(true);
  setPresetMeta(vxmeta::PresetMeta{});
  // The panic silences the old sound; the arpeggiators also start the blank
  // one walking upward.
  front_.requestBlankStart();
  publishMpEnvFactoryDefaults_();
  resetMpEnvLoopType_();
  dsp_.params().seedVoiceDefaults();
  // The unison editor's layouts too, so the editor shows and a save stores
  // the even spread the voices now play.
  for (int o = 0; o < vxnode::UnisonTables::kOscs; ++o) dsp_.unisonTables().set(o, vxnode::UnisonTable::spreadEvenly());
  dsp_.clearAllCustomUnison();
  for (int slot = 0; slot < kCustomWaveSlots; ++slot) {
    clearCustomWT(slot);
    lfoNodes_.clear(slot);
  }
  clearNoiseSample();
  clearReverbIr();
  dsp_.samplerLayer().clearIr();
  wtEdit_->restoreTables({});
  notifyWtEditorReload(-1, false);
  clearExtraModSlots();
  // A blank sound plays no sample and no loaded tuning, and shows neither.
  desk_.clearForInit();
  tuning_.clear();
  for (int o = 0; o < 3; ++o) {
    setImportedWtName(o, nullptr);
    setOscSourcePitch(o, 0.0f);
    // installOscSampleLocked_ expects the slot's mutex to be held already. Each slot is locked on
    // its own and released at the end of its turn.
    std::lock_guard<std::mutex> lock(oscSlots_[static_cast<std::size_t>(o)].mutex);
    installOscSampleLocked_(o, {}, {}, 0, {});
  }
  // The sampler's unison layout and the retained sample as a fresh instrument
  // holds them, so a blank sound saves what a new instance saves.
  kept_.with([](vxstate::StateRecord& kept) {
    // The defaults come from a freshly built record, so they follow any change to its initial
    // values.
    kept.samplerUnison = vxstate::StateRecord{}.samplerUnison;
    kept.retainedPath = std::string();
    kept.retainedAudio = vxstate::Audio{};
  });
  {
    // One lock covers both arpeggiators, so the live settings and the bank of each change
    // together. The block ends it before the work below.
    const vxnode::ArpGateLock arps(dsp_.params().arpGate);
    for (int a = 0; a < 2; ++a) {
      vxparts::resetArpLive(dsp_.params().arpLive[a]);
      dsp_.params().arpBankReset(a);
    }
  }
  dsp_.setNoteCentsTableAll(nullptr);
  // No note of the blank sound has been played yet.
  dsp_.forgetLastNote();
  dsp_.setFxOrderAll(vxnode::FxChain::kCanonicalOrder.data(), vxnode::FxChain::kNumSlots);
  initRemapBankIdentity();
  for (int m = 0; m < 4; ++m) setMacroName(m, "");
  const vxnode::StepSeq neutral = vxparts::neutralSteps();
  for (int lfo = 0; lfo < vxnode::StepSeqBank::kLfos; ++lfo) setStepSeqData(lfo, neutral);
  requestStepSeqRefresh();
  // Inside doInitFullWithUndo the history was already held, so it stays held here and is released
  // there.
  undo_.setHeld(wasHeld);
}

// ---------------------------------------------------------------------------
// Audition

void Corvalith::servicePresetPreview_() {
  // The editor's clock: the audition is an editor gesture, and a test's clock
  // decides when its note sounds.
  // An audio preview decoding beside it changes nothing of the new preset.
  presetPreview_.service(vxplatform::uiNowMs(), pendingPresetKind_ != kPresetKindNone || loaders_.loadsBesidePreviews());
}

// ---------------------------------------------------------------------------
// Dropped files

bool Corvalith::handleDroppedPresetOrTuning(const char* path) {
  if (!path || !*path) return false;
  const std::string p = path;
  // Searches the whole path, not just the file name: "/kits.v2/readme" yields "v2/readme", which
  // matches no known extension and is refused.
  const std::size_t dot = p.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = vxascii::lowered(p.substr(dot + 1));
  // The result is that of the request, so it is also true for a preset parked behind a busy
  // loader.
  if (ext == "vxwp") return requestPresetLoad(kPresetKindFile, path, stemOf(p).c_str());
  if (ext == "scl" || ext == "tun") {
    // A tuning file counts as handled whatever the import reports, so the caller doesn't try it as
    // another kind of file.
    importTuningFile(path);
    return true;
  }
  return false;
}

bool Corvalith::importTuningFile(const char* path) {
  const std::string p = path ? path : "";
  if (p.empty()) return false;
  const std::size_t dot = p.rfind('.');
  // Lowercased, so "Just.SCL" is read as "scl". Without a dot the whole path is compared.
  const std::string ext = vxascii::lowered(dot == std::string::npos ? p : p.substr(dot + 1));
  if (ext != "scl" && ext != "tun") {
    if (iplug::igraphics::IGraphics* g = GetUI()) g->SetAllControlsDirty();
    return false;
  }
  if (ext == "scl")
    loadSCLFile(path);
  else
    loadTUNFile(path);
  // Only a tuning that was really taken resets the reference frequency; after a failed import the
  // user's A = 432 Hz stays.
  if (tuningImportSucceeded()) clearRefFreqModeAfterManualTuning();
  if (iplug::igraphics::IGraphics* g = GetUI()) g->SetAllControlsDirty();
  return true;
}

void Corvalith::chooseRefFreq(int option) {
  // Done before the parameter is sent, the same order as in reapplyUserRefFreq_.
  rules_.forceRefFreqFollowUp();
  SendParamFromUIGestured(vxnode::pid::kRefFreq, option == 1 ? 0.5 : 0.0);
}
