// The noise sample of the instrument: decoding, loading on the loader's
// worker, publication in the engine's parameter block, clearing, and the idle
// hub's report of a failed load.
#include "app/Corvalith.h"

#include "engine/core/EngineParamIds.h"
#include "io/AudioFileReader.h"

bool Corvalith::readWavToBuffers(const char* path, std::vector<float>& left, std::vector<float>& right, double& rate) {
  return vxio::readAudioFile(path, left, right, rate);
}

bool Corvalith::loadNoiseSampleFile(const std::string& path, std::int64_t token) {
  std::string message;
  const std::uint64_t sequence = noiseLoader_->nextRequest();
  if (token == -1) return noiseLoader_->loadFile(path, sequence, message);
  const auto generation = static_cast<std::uint32_t>(token);
  return noiseLoader_->loadFile(path, sequence, message, [this, generation] { return loaders_.current(generation); });
}

void Corvalith::loadNoiseSampleAsync(const char* path) {
  if (!path || !*path) return;
  // The loader's one worker takes the newest request; the idle hub reports a failure.
  noiseLoader_->loadAsync(path);
}

void Corvalith::clearNoiseSample() { noiseLoader_->clear(); }

std::string Corvalith::noiseSamplePath() const { return noiseLoader_->path(); }


