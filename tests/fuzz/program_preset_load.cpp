// Program presets from a file on arbitrary bytes, through the instrument's
// own load with its rollback: a refused file leaves the state byte for byte
// as it was, and says why.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "fuzz_files.h"
#include "support/OfflineRender.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes save(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  plug.SerializeState(chunk);
  return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

void settle(Corvalith& plug) {
  while (plug.loadersInFlight().load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  plug.loaders().reapFinished();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::OfflineRender* render = [] {
    fuzzfiles::isolateHome();
    auto* r = new testsupport::OfflineRender();
    r->plug().setQuietLoad(true);
    return r;
  }();
  static const Bytes base = save(render->plug());
  Corvalith& plug = render->plug();
  const std::string path = fuzzfiles::put("preset.vxwp", data, size);
  settle(plug);
  const Bytes before = save(plug);
  if (plug.loadVxwpFile(path.c_str())) {
    iplug::IByteChunk chunk;
    chunk.PutBytes(base.data(), static_cast<int>(base.size()));
    plug.UnserializeState(chunk, 0);
    settle(plug);
    return 0;
  }
  if (plug.lastLoadError().empty() || save(plug) != before) __builtin_trap();
  return 0;
}
