// The SFZ text reader, the header levels and opcodes, and the zone values of
// every region on arbitrary text: nothing crashes, and the values that reach
// playback stay inside the sample.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/sfz/SfzInstrument.h"
#include "io/sfz/SfzText.h"
#include "io/sfz/SfzZones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::string error;
  vxsfz::TextLimits limits;
  limits.maxBytes = 1u << 20;
  limits.maxLines = 20000;
  // Includes resolve into a folder that does not exist, so no file is read.
  vxsfz::readSfzMemory(text, "/nonexistent-corvalith-fuzz/", lines, error, limits);
  const vxsfz::SfzInstrument inst = vxsfz::parseSfzInstrument(lines);
  auto block = std::make_shared<vxnode::PolySamplerLayer::SampleBlock>();
  block->left.assign(64, 0.0f);
  for (const vxsfz::OpcodeBag& r : inst.regions) {
    vxsfz::PreparedRegion p;
    p.block = block;
    p.rate = 44100.0;
    p.loopStart = r.loop_start;
    p.loopEnd = r.loop_end;
    p.loopMode = r.loop_mode;
    const auto z = vxsfz::zoneForRegion(r, p, vxsfz::ZoneTags{}, 1);
    if (z.startFrame >= 64 || z.endFrame > 64 || z.loopStart >= 64 || z.loopEnd > 64) __builtin_trap();
    if (z.delayMs < 0 || z.loopCrossfadeFrames < 0 || z.loopCrossfadeFrames > 64 || z.offsetRandom < 0) __builtin_trap();
    if (z.velCurveCount > 8 || z.ccRouteCount > 12 || z.ccCondCount > 8 || z.ccXfadeCount > 8) __builtin_trap();
  }
  for (const vxsfz::CurveAccum& c : inst.curves)
    if (c.index < 0 || c.index > 255) __builtin_trap();
  return 0;
}
