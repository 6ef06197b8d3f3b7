// The instrument's whole state restore on damaged factory states: the input
// cuts a factory state at one place and resumes it at another with its own
// bytes between. A restore the instrument refuses leaves its state byte for
// byte as it was.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fuzz_files.h"
#include "presets/PresetLibrary.h"
#include "support/OfflineRender.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes save(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  plug.SerializeState(chunk);
  return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

int restore(Corvalith& plug, const Bytes& bytes) {
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return plug.UnserializeState(chunk, 0);
}

void settle(Corvalith& plug) {
  while (plug.loadersInFlight().load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  plug.loaders().reapFinished();
}

struct Rig {
  testsupport::OfflineRender* render;
  Bytes factory, base;
  Rig() {
    fuzzfiles::isolateHome();
    render = new testsupport::OfflineRender();
    render->plug().setQuietLoad(true);
    for (const auto& e : vxpresets::scanLibrary(vxpresets::factoryBankDir()))
      if (!e.path.empty() && render->plug().loadVxwpFile(e.path.c_str())) break;
    factory = save(render->plug());
    base = factory;
  }
};

std::uint32_t u32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  if (size < 8) return 0;
  const std::size_t n = rig.factory.size();
  const std::size_t cut = u32(data) % (n + 1), resume = u32(data + 4) % (n + 1);
  Bytes chunk(rig.factory.begin(), rig.factory.begin() + static_cast<std::ptrdiff_t>(cut));
  chunk.insert(chunk.end(), data + 8, data + size);
  chunk.insert(chunk.end(), rig.factory.begin() + static_cast<std::ptrdiff_t>(resume), rig.factory.end());
  Corvalith& plug = rig.render->plug();
  settle(plug);
  const Bytes before = save(plug);
  const int pos = restore(plug, chunk);
  if (pos > 0) {
    plug.OnRestoreState();
    restore(plug, rig.base);
    settle(plug);
    return 0;
  }
  if (save(plug) != before) __builtin_trap();
  return 0;
}
