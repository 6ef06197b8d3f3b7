// The custom impulse responses of the reverbs and of the sampler layer:
// decoding a WAV file on a loader thread, installing it when nothing newer
// came meanwhile, clearing it, and the reason a file could not be used.
#include "app/Corvalith.h"

#include <cstdio>

#include "engine/timefx/ImpulseResponseStore.h"
#include "io/AudioFileReader.h"

namespace {

// What the user is told of a response longer than the `kept` frames `owner`
// keeps; empty when the whole file was taken.
std::string cutNotice(const std::string& path, const vxio::AudioFileInfo& info, double rate, const char* owner,
                      std::int64_t kept) {
  const std::int64_t frames = info.presentFrames >= 0 ? info.presentFrames : info.declaredFrames;
  if (frames <= kept) return {};
  const double r = rate > 0.0 ? rate : 48000.0;
  char text[160];
  std::snprintf(text, sizeof text, "was cut to its first %.1f s of %.1f s: %s keeps %lld frames.",
                static_cast<double>(kept) / r, static_cast<double>(frames) / r, owner, static_cast<long long>(kept));
  return "The impulse response \"" + path + "\" " + text;
}

} // namespace

struct Corvalith::IrAudio {
  vxio::AudioFileInfo info;
  std::vector<float> left, right;
  double rate = 0.0;
};

bool Corvalith::decodeIrFile_(const std::string& path, std::int64_t maxFrames, IrAudio& ir) {
  std::string reason;
  ir.rate = 48000.0;
  if (!vxio::probeAudioFile(path, ir.info, reason)) {
    if (reason.empty()) reason = "not an audio file";
  } else if (!vxio::readAudioFile(path.c_str(), ir.left, ir.right, ir.rate, maxFrames) ||
             ir.left.empty()) {
    // A response longer than the kept length is cut while it is decoded.
    reason = "its audio could not be decoded";
  }
  if (reason.empty()) return true;
  irStatus_.set("The impulse response \"" + path + "\" was not loaded: " + reason + ".");
  irNotice_.store(true, std::memory_order_release);
  return false;
}

bool Corvalith::loadReverbIrFile(const std::string& path, std::uint64_t request) {
  IrAudio ir;
  constexpr std::int64_t kKept = vxnode::timefx::ImpulseResponseStore::kMaxFrames;
  if (!decodeIrFile_(path, kKept, ir)) return false;
  const bool installed = dsp_.installReverbIR(request, ir.left.data(), ir.right.empty() ? nullptr : ir.right.data(),
                                              static_cast<std::int64_t>(ir.left.size()), ir.rate);
  if (installed) {
    irStatus_.set(cutNotice(path, ir.info, ir.rate, "the reverb", kKept));
    irNotice_.store(true, std::memory_order_release);
    irInstalled.store(true, std::memory_order_release);
    irArrived_.store(true, std::memory_order_release);
  }
  return installed;
}

bool Corvalith::loadSamplerIrFile(const std::string& path, std::uint32_t generation) {
  IrAudio ir;
  constexpr std::int64_t kKept = vxnode::PolySamplerLayer::kMaxIrFrames;
  if (!decodeIrFile_(path, kKept, ir)) return false;
  // A restore or preset load since the click decides the response instead.
  if (!loaders_.current(generation)) return false;
  const bool mono = ir.right.size() != ir.left.size();
  dsp_.samplerLayer().loadIr(ir.left.data(), mono ? nullptr : ir.right.data(), static_cast<int>(ir.left.size()), ir.rate);
  irStatus_.set(cutNotice(path, ir.info, ir.rate, "the sampler", kKept));
  irNotice_.store(true, std::memory_order_release);
  return true;
}

void Corvalith::loadSamplerIrAsync(const std::string& path) {
  if (path.empty()) return;
  const std::uint32_t generation = loaders_.generation();
  startLoader([this, path, generation] { loadSamplerIrFile(path, generation); });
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
