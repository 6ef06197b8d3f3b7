// The reverbs' custom impulse response: decoding a WAV file on a loader
// thread, installing it when no newer request came meanwhile, clearing it,
// and the reason a file could not be used.
#include "app/Corvalith.h"

#include <cstdio>

#include "engine/timefx/ImpulseResponseStore.h"
#include "io/AudioFileReader.h"

namespace {

// What the user is told of a response longer than the reverbs keep; empty
// when the whole file was taken.
std::string cutNotice(const std::string& path, const vxio::AudioFileInfo& info, double rate) {
  constexpr std::int64_t kKept = vxnode::timefx::ImpulseResponseStore::kMaxFrames;
  const std::int64_t frames = info.presentFrames >= 0 ? info.presentFrames : info.declaredFrames;
  if (frames <= kKept) return {};
  const double r = rate > 0.0 ? rate : 48000.0;
  char text[160];
  std::snprintf(text, sizeof text, "was cut to its first %.1f s of %.1f s: the reverb keeps %lld frames.",
                static_cast<double>(kKept) / r, static_cast<double>(frames) / r, static_cast<long long>(kKept));
  return "The impulse response \"" + path + "\" " + text;
}

} // namespace

bool Corvalith::loadReverbIrFile(const std::string& path, std::uint64_t request) {
  std::string reason;
  vxio::AudioFileInfo info;
  std::vector<float> left, right;
  double rate = 0.0;
  if (!vxio::probeAudioFile(path, info, reason)) {
    if (reason.empty()) reason = "not an audio file";
  } else if (!vxio::readAudioFile(path.c_str(), left, right, rate, vxnode::timefx::ImpulseResponseStore::kMaxFrames) ||
             left.empty()) {
    // A response longer than the kept length is cut while it is decoded.
    reason = "its audio could not be decoded";
  }
  if (!reason.empty()) {
    irStatus_.set("The impulse response \"" + path + "\" was not loaded: " + reason + ".");
    irNotice_.store(true, std::memory_order_release);
    return false;
  }
  const bool installed = dsp_.installReverbIR(request, left.data(), right.empty() ? nullptr : right.data(),
                                              static_cast<std::int64_t>(left.size()), rate);
  if (installed) {
    irStatus_.set(cutNotice(path, info, rate));
    irNotice_.store(true, std::memory_order_release);
    irInstalled.store(true, std::memory_order_release);
  }
  return installed;
}

void Corvalith::loadReverbIrAsync(const std::string& path) {
  if (path.empty()) return;
  // Numbered now, on the calling thread, so requests keep the user's order
  // whatever order their threads finish in.
  const std::uint64_t request = dsp_.newReverbIrRequest();
  startLoader([this, path, request] { loadReverbIrFile(path, request); });
}

void Corvalith::clearReverbIr() {
  dsp_.clearReverbIRAll();
  irInstalled.store(false, std::memory_order_release);
}

std::string Corvalith::reverbIrStatus() const {
  return irStatus_.get();
}
