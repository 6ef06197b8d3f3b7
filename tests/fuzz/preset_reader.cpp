// libFuzzer target: every reader of preset bytes a user may hand the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presets/PartPresets.h"
#include "presets/ProgramPreset.h"
#include "presets/VXCrypt.h"
#include "presets/VXMeta.h"
#include "presets/VXZ.h"

// Results are dropped and nothing is asserted, so an input fails only through a crash, a hang or a
// sanitizer report. Each reader gets the raw input, not the output of the one before.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // Shared by several readers below and not cleared here between calls.
  std::vector<std::uint8_t> out;
  std::string error, name;
  vxpreset::programChunkOf(bytes, out, error);
  vxpreset::parseLegacy(data, size, name, out);
  vxz::expand(data, size, out);
  vxcrypt::isSealed(data, size);
  vxcrypt::open(data, size, out);
  vxmeta::PresetMeta meta;
  vxmeta::decode(data, size, meta);
  vxparts::EnvPreset env;
  vxparts::decodeEnv(data, size, env);
  vxparts::LfoPreset lfo;
  vxparts::decodeLfo(data, size, lfo);
  std::vector<std::uint8_t> blob;
  vxparts::decodeMatrix(data, size, blob);
  vxparts::FxPresetText fx;
  // Built with an explicit size, so zero bytes inside the input reach the parser instead of ending
  // the text.
  vxparts::parseFxText(std::string(reinterpret_cast<const char*>(data), size), fx);
  return 0;
}
