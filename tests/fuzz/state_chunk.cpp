// libFuzzer target for the state chunk reader and the undo aux blob reader.
// The first byte picks what the rest is: with its top bit clear, the
// sections of a state chunk of version (byte mod 57), placed behind that
// version's tag and blank custom-wave frames so that every input reaches the
// sections; with it set, an undo aux blob. Whatever is read is written back
// and read again, which must give the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/StateChunk.h"
#include "state/UndoAux.h"

namespace {

constexpr int kParams = 1532;

void fuzzChunk(const std::uint8_t* data, std::size_t size, int version) {
  const int slots = version >= vxstate::versionOf('X', '1') ? 11 : 7;
  std::vector<std::uint8_t> chunk(4 + static_cast<std::size_t>(slots) * 2048, 0);
  const std::uint32_t tag = vxstate::versionTag(version);
  std::memcpy(chunk.data(), &tag, 4);
  chunk.insert(chunk.end(), data, data + size);
  static const std::vector<vxstate::ParamLimits> limits(kParams, {-1.0e6, 1.0e6});
  vxstate::StateRecord rec;
  const auto res = vxstate::readState(chunk, 0, limits, false, rec);
  if (res.outcome != vxstate::ReadOutcome::Read || rec.params.size() != kParams) return;
  std::vector<std::uint8_t> again;
  vxstate::writeState(rec, again);
  vxstate::StateRecord back;
  const auto res2 = vxstate::readState(again, 0, limits, false, back);
  if (res2.outcome != vxstate::ReadOutcome::Read || res2.position != static_cast<int>(again.size())) std::abort();
  std::vector<std::uint8_t> third;
  vxstate::writeState(back, third);
  if (third != again) std::abort();
}

void fuzzAux(const std::uint8_t* data, std::size_t size) {
  vxstate::AuxRecord rec;
  if (!vxstate::readUndoAux({data, size}, rec)) return;
  std::vector<std::uint8_t> again;
  vxstate::writeUndoAux(rec, again);
  vxstate::AuxRecord back;
  if (!vxstate::readUndoAux(again, back)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] & 0x80)
    fuzzAux(data + 1, size - 1);
  else
    fuzzChunk(data + 1, size - 1, data[0] % vxstate::kNumVersions);
  return 0;
}
