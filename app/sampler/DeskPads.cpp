// The sampler's pads outside the sampler: which zone a pad plays, every pad
// as its own WAV file, and a pad copied onto an oscillator (as a sample or a
// wavetable) or into the noise layer's mini sampler.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"
#include "app/sampler/ZoneSamples.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "io/SafeStem.h"
#include "prefs/VXPrefs.h"
#include "wavetable/AudioToWavetable.h"

namespace {

using Layer = vxnode::PolySamplerLayer;

constexpr const auto& kWaveParam = vxnode::pid::kOscWave;
constexpr int kWtPosParam[3] = {211, 212, 213};
constexpr int kSourceParam[3] = {1015, 1016, 1017};
constexpr int kNoiseType = 288;
constexpr double kNoiseTypeSample = 11.0;
constexpr double kWaveCustomTable = 22.0;
// The two follow values survive a copy: putCopyOnOsc_ picks the one that fits the copied kind
// instead of dropping to the plain wavetable or sample source.
enum Source { kWavetable = 0, kSample = 1, kGranWtFollow = 4, kGranSmpFollow = 5 };
constexpr int kCopyBits = 32;
// Copy targets: 0..2 an oscillator's sample, 3..5 its wavetable, 6 the mini sampler.
constexpr int kFirstTableTarget = 3, kMiniTarget = 6;
constexpr const char* kCopyFailed = "This pad could not be copied.";

std::string joinPath(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// "<stem>_<zone name>" (or "_z<zone>" without a name), appended piece by piece: GCC 12's
// release build reads a chain of string temporaries here as an overlap.
std::string copyStem(const std::string& stem, int zone, const std::string& name) {
  std::string file = stem;
  file += '_';
  if (name.empty()) {
    file += 'z';
    file += std::to_string(zone);
  } else {
    file += vxwav::safeStem(name);
  }
  return file;
}

} // namespace

// Returns an index into the editor's zone list, or -1 when the sampler is busy, there is no list
// or no zone takes the note. Where zones overlap, the one spanning the fewest keys wins, so a
// one-key pad beats a wide zone behind it.
int vxapp::SamplerDesk::padZoneForNote(int key, int velocity) {
  if (samplerBusy_()) return -1;
  // The editor's shared copy needs the zone list's lock only after a change:
  // an export job of the previous drag reading the list at this moment must
  // not make this pad look empty.
  const SamplerZoneList zones = view_.zones();
  if (!zones) return -1;
  // Velocity 0 is raised to 1, so the scaled value runs from 1/127 to exactly 1.0.
  const float v = static_cast<float>(std::clamp(velocity, 1, 127)) / 127.0f;
  int best = -1, bestWidth = 0;
  for (std::size_t i = 0; i < zones->size(); ++i) {
    const Layer::Zone& z = (*zones)[i];
    if (!z.block || key < z.keyLo || key > z.keyHi) continue;
    // The range is half-open, so neighbours sharing a border do not both match: with zones 0 to
    // 0.5 and 0.5 to 1.0, velocity 64 gives about 0.504 and picks the second. The exception for
    // velHi at 1.0 is what lets velocity 127 match there.
    if (!(z.velLo <= v && (v < z.velHi || z.velHi >= 1.0f))) continue;
    const int width = z.keyHi - z.keyLo;
    // The strict comparison keeps the earlier zone when two are equally wide.
    if (best < 0 || width < bestWidth) {
      best = static_cast<int>(i);
      bestWidth = width;
    }
  }
  return best;
}

std::string vxapp::SamplerDesk::padExportStem() const {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(book_.nameMutex);
    path = book_.sourcePath;
  }
  const std::string stem = path.empty() ? std::string{} : std::filesystem::path(path).stem().string();
  return vxwav::safeStem(stem);
}

std::string vxapp::SamplerDesk::padExportDir() {
  const std::string exports = vxprefs::joinRoot("Exports");
  if (exports.empty()) return {};
  const std::filesystem::path pads = std::filesystem::path(exports) / "Pads";
  std::error_code ec;
  std::filesystem::create_directories(pads, ec);
  // Two jobs may make it at once: the one that loses the race finds it made.
  if (ec && !std::filesystem::is_directory(pads, ec)) return {};
  return pads.string();
}

std::string vxapp::SamplerDesk::padCopyDir_() {
  const std::string pads = padExportDir();
  if (pads.empty()) return {};
  const std::filesystem::path copies = std::filesystem::path(pads) / "_osc";
  std::error_code ec;
  std::filesystem::create_directories(copies, ec);
  if (ec && !std::filesystem::is_directory(copies, ec)) return {};
  return copies.string();
}

// Returns how many files were written; 0 also stands for an empty folder name, a busy sampler or a
// zone list that could not be copied within waitMs. The same wait is handed on to each pad's
// export.
int vxapp::SamplerDesk::exportAllPads(const std::string& folder, int bits, int waitMs) {
  if (folder.empty()) return 0;
  if (samplerBusy_()) return 0;
  Layer& layer = dsp_.samplerLayer();
  thread_local std::vector<Layer::Zone> snapshot;
  if (!vxapp::snapshotZonesWaiting(layer, snapshot, waitMs)) return 0;
  std::vector<std::pair<int, int>> pads; // key, zone index
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const Layer::Zone& z = snapshot[i];
    if (z.keyLo == z.keyHi && z.sourcePath.empty() && z.block && z.startFrame >= 0 && z.startFrame < z.endFrame)
      pads.emplace_back(z.keyLo, static_cast<int>(i));
  }
  // The vector is thread_local, so clearing it here drops the zone copies now instead of keeping
  // them until this thread's next export.
  snapshot.clear();
  // Pairs sort by key and then by zone index, so the file numbers rise with the keyboard.
  std::sort(pads.begin(), pads.end());
  const std::string stem = padExportStem();
  int written = 0;
  for (std::size_t n = 0; n < pads.size(); ++n) {
    char suffix[16];
    // The number is the pad's position, not a count of successes: if the second of three pads
    // fails, the files are _001 and _003 and the result is 2.
    std::snprintf(suffix, sizeof suffix, "_%03d.wav", static_cast<int>(n + 1));
    if (exportZoneWavCore_(pads[n].second, joinPath(folder, stem + suffix), bits, waitMs)) ++written;
  }
  return written;
}

std::string vxapp::SamplerDesk::writeZoneCopy_(int zone, int osc, const std::string& name) {
  const std::string folder = padCopyDir_();
  if (osc < -1 || osc > 2 || folder.empty()) return {};
  std::string file = copyStem(padExportStem(), zone, name);
  // The suffix keeps copies for different targets apart. An unnamed zone 3 of stem "kit" becomes
  // kit_z3.wav for oscillator 0, kit_z3_2.wav for oscillator 1 and kit_z3_mini.wav for the mini
  // sampler, which is passed as osc -1.
  if (osc < 0) {
    file += "_mini";
  } else if (osc > 0) {
    file += '_';
    file += std::to_string(osc + 1);
  }
  const std::string path = joinPath(folder, file + ".wav");
  return exportZoneWavCore_(zone, path, kCopyBits, vxapp::kJobZoneWaitMs) ? path : std::string{};
}

bool vxapp::SamplerDesk::putCopyOnOsc_(int osc, bool asWavetable, const std::string& path,
                                      std::vector<vxnode::Wavetable::Frame>* decoded, float srcHz) {
  if (osc < 0 || osc > 2 || path.empty()) return false;
  const auto o = static_cast<std::size_t>(osc);
  const bool wasHeld = host_.undoHeld();
  // Undo stays held across the load and the gestures. The earlier state is put back afterwards, on
  // failure too, so a caller that already held undo still holds it.
  host_.setUndoHeld(true);
  auto gesture = [this](int param, double plain) { host_.sendGesture(param, plain); };
  const int source = static_cast<int>(host_.param(kSourceParam[o])->Value());
  // With source 5 a wavetable copy selects 4, and with source 4 a sample copy selects 5; from any
  // other source the copy selects plain 0 or 1.
  const bool follow = source == kGranWtFollow || source == kGranSmpFollow;
  bool ok = false;
  if (asWavetable) {
    ok = decoded ? host_.installSampleWt(osc, *decoded, srcHz) : host_.convertSampleToWt(osc, path.c_str(), 0);
    // The parameters move only after the load has succeeded, so a failed copy leaves wave,
    // position and source as they were.
    if (ok) {
      gesture(kWaveParam[o], kWaveCustomTable);
      gesture(kWtPosParam[o], 0.0);
      gesture(kSourceParam[o], follow ? kGranWtFollow : kWavetable);
    }
  } else {
    ok = host_.loadOscWav(osc, path.c_str(), false);
    if (ok) gesture(kSourceParam[o], follow ? kGranSmpFollow : kSample);
  }
  host_.setUndoHeld(wasHeld);
  host_.pushAuxUndo(false);
  return ok;
}

// True means the path was handed to the loader, not that the sample has loaded. The current noise
// type has to be read before it is overwritten below.
bool vxapp::SamplerDesk::putCopyOnMini_(const std::string& path) {
  if (path.empty()) return false;
  // A copy the loader refuses puts the noise type back to what it was.
  host_.setNoiseReturnType(static_cast<int>(host_.param(kNoiseType)->Value()));
  host_.loadNoiseSampleAsync(path.c_str());
  host_.setAndPublish(kNoiseType, kNoiseTypeSample);
  return true;
}

// Writes and installs on the calling thread. A failed write yields an empty path, which
// putCopyOnOsc_ rejects before it touches undo or parameters.
bool vxapp::SamplerDesk::copyZoneToOsc(int zone, int osc, bool asWavetable, const std::string& name) {
  if (osc < 0 || osc > 2) return false;
  return putCopyOnOsc_(osc, asWavetable, writeZoneCopy_(zone, osc, name));
}

bool vxapp::SamplerDesk::copyZoneToMini(int zone, const std::string& name) {
  return putCopyOnMini_(writeZoneCopy_(zone, -1, name));
}

// Shared by the worker and the copyJobs_ list. The worker fills path, frames, srcHz and decoded,
// and they may be read elsewhere only once done is seen set.
struct vxapp::SamplerDesk::CopyJob {
  int target = 0;
  std::string path;
  std::vector<vxnode::Wavetable::Frame> frames;
  float srcHz = 0.0f;
  bool decoded = false;
  std::atomic<bool> done{false};
};

bool vxapp::SamplerDesk::startZoneCopy(int zone, int target, const std::string& name) {
  auto job = std::make_shared<CopyJob>();
  job->target = target;
  const bool started = zone >= 0 && target >= 0 && target <= kMiniTarget && loaders_.start([this, job, zone, name] {
    // Targets 0..2 and 3..5 both fold onto oscillators 0..2, so target 4 is the wavetable of
    // oscillator 1.
    job->path = writeZoneCopy_(zone, job->target == kMiniTarget ? -1 : job->target % 3, name);
    if (!job->path.empty() && job->target >= kFirstTableTarget && job->target < kMiniTarget)
      job->decoded = vxs2wt::convertAudioFile(job->path.c_str(), 0, job->frames, job->srcHz);
    // The release store comes last and pairs with the acquire load in idleZoneCopies_, which makes
    // the job's results visible there.
    job->done.store(true, std::memory_order_release);
  });
  if (!started) {
    book_.postMessage(kCopyFailed);
    return false;
  }
  // The list has no lock and the worker does not touch it, so this method and idleZoneCopies_ must
  // run on the same thread.
  copyJobs_.push_back(std::move(job));
  return true;
}

void vxapp::SamplerDesk::idleZoneCopies_() {
  // In order: a later copy onto the same oscillator wins.
  while (!copyJobs_.empty() && copyJobs_.front()->done.load(std::memory_order_acquire)) {
    // The job leaves the list before it is installed, so a failed one is reported once and not
    // retried.
    const std::shared_ptr<CopyJob> job = std::move(copyJobs_.front());
    copyJobs_.erase(copyJobs_.begin());
    bool ok = false;
    if (job->path.empty()) {
      // nothing was written
    } else if (job->target == kMiniTarget) {
      ok = putCopyOnMini_(job->path);
    } else if (job->target >= kFirstTableTarget) {
      ok = job->decoded && putCopyOnOsc_(job->target % 3, true, job->path, &job->frames, job->srcHz);
    } else {
      ok = putCopyOnOsc_(job->target, false, job->path);
    }
    if (!ok) book_.postMessage(kCopyFailed);
  }
}

std::string vxapp::SamplerDesk::getOscSampleDisplay(int osc) const {
  if (osc < 0 || osc > 2) return {};
  return host_.oscSampleName(osc);
}
