// .dspreset instruments into the sampler: the samples of its enabled groups,
// pooled by file, their ranges and loops kept inside the decoded sample.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "app/sampler/LoadCounts.h"
#include "engine/core/FpuMode.h"
#include "io/dspreset/DsPreset.h"

namespace {
// Upper bound for a sequence length read from a preset: 5000 turns become 1024.
constexpr int kMaxTurns = 1024;
} // namespace

// Returns the number of zones placed, 0 on failure with the reason left in the book. Without
// replace the zones join those already loaded.
int vxapp::SamplerDesk::loadDspreset(const std::string& path, bool replace) {
  if (path.empty()) return 0;
  const vxnode::EditorFpuScope fpu;
  dsp_reset::Patch patch;
  std::string why;
  if (!dsp_reset::load(path, patch, &why)) {
    book_.fail(why);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  // Every sample is read before the zones in place go: a preset none of
  // whose samples reads leaves the loaded instrument as it was.
  struct Decoded {
    std::vector<float> left, right;
    double rate = 0.0;
  };
  auto& layer = dsp_.samplerLayer();
  // The card counts the samples read and then the zones placed, one per sample.
  LoadCounts counts(layer, orchestra_.batchProgress);
  // Ten samples make 20 pieces. Both loops open their piece before anything can skip the sample,
  // so unreadable ones count too.
  counts.begin(static_cast<int>(2 * patch.samples.size()));
  std::vector<Decoded> decoded(patch.samples.size());
  bool any = false;
  for (std::size_t i = 0; i < patch.samples.size(); ++i) {
    const LoadCounts::Piece piece{counts};
    Decoded& d = decoded[i];
    // An empty left channel marks the sample as unreadable for the second loop.
    if (!vxio::readAudioFile(patch.samples[i].path.c_str(), d.left, d.right, d.rate) || d.left.empty()) d = Decoded{};
    any = any || !d.left.empty();
  }
  if (!any) {
    book_.fail("none of the preset's samples could be read");
    return 0;
  }
  // Taken only now, so the slow file reading above does not hold up the layer's readers.
  vxnode::PolySamplerLayer::WriteLock write(layer);
  if (replace) {
    layer.clearZones();
    dropSamplerSource_();
  }
  // Numbering starts above the highest group in place, so added zones don't join an older group:
  // with groups up to 3 loaded, the first new one is 4. After a clear it is 1.
  int group = 1;
  for (int i = 0; i < layer.zoneCount(); ++i)
    if (const auto* z = layer.zoneAt(i)) group = std::max(group, z->groupId + 1);
  int added = 0;
  // Samples that take turns share their group element's sequence group;
  // every other sample sounds beside the rest with a group of its own.
  std::map<int, int> turnGroups;
  // A tag names a choke group: a sample silenced by it stops when one of its samples starts.
  std::map<std::string, int> tagGroups;
  // Only the first tag of a comma list counts, with spaces and tabs trimmed: "hat, ride" gives
  // "hat". The first new tag becomes 1, the next 2, and a known tag keeps its number; 0 means no
  // tag.
  auto tagGroup = [&](const std::string& list) {
    std::string first = list.substr(0, list.find(','));
    first.erase(0, first.find_first_not_of(" \t"));
    first.erase(first.find_last_not_of(" \t") + 1);
    if (first.empty()) return 0;
    return tagGroups.emplace(first, static_cast<int>(tagGroups.size()) + 1).first->second;
  };
  for (std::size_t i = 0; i < patch.samples.size(); ++i) {
    const LoadCounts::Piece piece{counts};
    const dsp_reset::Sample& s = patch.samples[i];
    std::vector<float> left = std::move(decoded[i].left), right = std::move(decoded[i].right);
    const double rate = decoded[i].rate;
    if (left.empty()) continue;
    // The key joins path and file signature, so samples cut from one file can share a block. The
    // channels are moved away here; the length has to come from the block afterwards.
    const auto block =
        layer.getOrCreateSampleBlock("dsp://" + s.path + vxnode::vxPoolFileSig(s.path), std::move(left), std::move(right), true);
    if (!block || block->left.empty()) continue;
    const int n = block->frames();
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = rate > 0.0 ? rate : 44100.0;
    a.root = std::clamp(s.rootKey, 0, 127);
    a.keyLo = std::clamp(s.loKey, 0, 127);
    a.keyHi = std::clamp(s.hiKey, 0, 127);
    a.velLo = static_cast<float>(std::clamp(s.loVel, 0, 127)) / 127.0f;
    const int hiVel = std::clamp(s.hiVel, 0, 127);
    // The top is one step up, so neighbouring ranges meet: 0 to 63 ends at 64/127, where 64 to 127
    // begins. For 126 that step would land on exactly 1.0, the value of velocity 127, so the next
    // float below is used.
    a.velHi = hiVel == 126 ? std::nextafter(1.0f, 0.0f) : static_cast<float>(hiVel + 1) / 127.0f;
    // A sequence of length 1 has nothing to alternate with and is treated as an ordinary sample.
    const bool turns = s.seqMode == 2 || (s.seqMode == 1 && s.seqLength >= 2);
    if (turns) {
      // The emplace inserts only for the first sample of a group element, and only then is a
      // number used up; later ones get the stored number back.
      const auto [at, fresh] = turnGroups.emplace(s.groupIndex, group);
      if (fresh) ++group;
      a.group = at->second;
    } else {
      a.group = group++;
    }
    a.tuneCents = s.tuneCents;
    a.volumeDb = s.volumeDb;
    a.pan = std::clamp(s.pan, -1.0f, 1.0f);
    // Seconds become milliseconds, 0.25 giving 250; a negative time means the preset set none and
    // stays -1.
    a.attackMs = s.attack >= 0.0f ? s.attack * 1000.0f : -1.0f;
    a.decayMs = s.decay >= 0.0f ? s.decay * 1000.0f : -1.0f;
    a.releaseMs = s.release >= 0.0f ? s.release * 1000.0f : -1.0f;
    a.sustain = s.sustain < 0.0f ? -1.0f : std::min(s.sustain, 1.0f);
    // The start must name an existing frame, so it stops at n - 1, while the end may equal n. An
    // end of 0 or less counts as not given.
    a.start = s.start < 0 ? -1 : std::min(s.start, n - 1);
    a.end = s.end <= 0 ? -1 : std::min(s.end, n);
    if (s.loopOn && s.loopStart >= 0 && s.loopEnd > s.loopStart) {
      a.loopStart = std::min(s.loopStart, n - 1);
      // The preset's loop end is the last frame played, the zone's is one past it: 200 to 799
      // becomes 200 to 800, capped at n. The sum is made in long long so that the largest int
      // cannot overflow.
      a.loopEnd = s.loopEnd < a.loopStart ? a.loopStart + 1
                                           : static_cast<int>(std::min<long long>(static_cast<long long>(s.loopEnd) + 1, n));
      a.loopMode = 1;
    }
    const int zi = layer.addZoneSharing(block, a);
    if (zi < 0) continue;
    // The remaining settings are not passed through ZoneArgs, so they are made on a copy that
    // setZone() writes back. Negative preset values, and a trigger of 0, leave what the layer
    // chose.
    vxnode::PolySamplerLayer::Zone copy = *layer.zoneAt(zi);
    copy.switchSlot = -1;
    copy.artMask = 255;
    if (s.trigger != 0) copy.trigger = static_cast<std::uint8_t>(std::clamp(s.trigger, 0, 3));
    if (s.ampVelTrack >= 0.0f) {
      copy.ampVeltrack = std::min(s.ampVelTrack, 1.0f) * 100.0f;
      copy.fileVelocity = 1;
    }
    if (s.pitchKeyTrack >= 0.0f) copy.pitchKeytrack = s.pitchKeyTrack * 100.0f;
    if (s.loopCrossfade >= 0) copy.loopCrossfadeFrames = std::min(s.loopCrossfade, n);
    if (s.seqMode == 1 && s.seqLength >= 2) {
      copy.seqLength = std::min(s.seqLength, kMaxTurns);
      // Positions count from 1: position 9 in a sequence of 4 becomes 4.
      copy.seqPosition = std::clamp(s.seqPosition, 1, copy.seqLength);
    }
    if (s.seqMode == 2) copy.randomFlag = 1;
    if (const int g = tagGroup(s.tags); g > 0) copy.chokeGroup = g;
    // Both lists number their tags through the same map, so a sample tagged "hat" and one silenced
    // by "hat" get the same number, whichever comes first.
    if (const int g = tagGroup(s.silencedByTags); g > 0) {
      copy.offBy = g;
      copy.offMode = s.silencedFast ? 1 : 0;
    }
    layer.setZone(zi, copy);
    ++added;
  }
  // Tells followSoleZoneRoot_() that the zones changed, so the next idle tick reads them again.
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  if (added > 0) {
    {
      std::lock_guard<std::mutex> names(book_.nameMutex);
      book_.instrumentPath = path;
      book_.zonesMadeFor = path;
      book_.sourcePath.clear();
      const std::string stem = vxapp::instrumentStem(path);
      // A file named just ".dspreset" has an empty stem.
      book_.displayName = stem.empty() ? "Sampler Instrument" : stem;
      book_.lastError.clear();
    }
    book_.nameChanged.store(true, std::memory_order_release);
    // As for the other instrument files: replacing what plays ends the library's use.
    if (replace) forgetOrchestraFor_(path);
  } else if (replace) {
    // The old zones are already cleared here, so the book must not go on naming their instrument.
    // When adding, the earlier zones and names stay.
    book_.forgetInstrument("none of the preset's samples could be read");
  }
  // Taken from the layer rather than from added, since older zones may remain when nothing was
  // placed.
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  return added;
}
