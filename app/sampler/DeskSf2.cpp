// SoundFont 2 presets into the sampler, the file's preset list for the
// page's menu, and switching to another preset of the same file.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <cstdio>

#include "app/sampler/LoadCounts.h"
#include "engine/core/FpuMode.h"
#include "io/sf2/Sf2Reader.h"
#include "io/sf2/Sf2Zones.h"

// Loads a SoundFont preset as zones and keeps the preset list that the page shows and switches
// between. loadSf2 parses the file and reads missing samples before it takes book_.loadMutex and
// the layer's write lock, so a file that fails to parse or read leaves the instrument in place. It
// then pools the samples, adds the zones and records names and preset labels under
// book_.nameMutex. selectSf2Preset reruns it on a loader thread for the same path with another
// index. The list counts as valid only while presetListPath equals instrumentPath, because another
// loader may change the latter alone.
int vxapp::SamplerDesk::loadSf2(const std::string& path, bool replace, int section, std::uint8_t articulationMask,
                       int presetIndex) {
  if (path.empty()) return 0;
  const vxnode::EditorFpuScope fpu;
  sf2::Patch patch;
  std::string why;
  if (!sf2::load(path, patch, &why)) {
    book_.fail(why);
    return 0;
  }
  if (patch.instruments.empty()) {
    book_.fail("the SoundFont holds no instrument");
    return 0;
  }
  std::string presetName;
  const int presets = static_cast<int>(patch.presets.size());
  // A request past the end takes the last preset: 12 of 10 becomes 9. A file without presets
  // passes -1 on.
  const int index = presets > 0 ? std::clamp(presetIndex, 0, presets - 1) : -1;
  if (index >= 0) presetName = patch.presets[static_cast<std::size_t>(index)].name;
  const std::vector<sf2::Zone> zones = sf2::presetZones(patch, index);
  if (zones.empty()) {
    book_.fail("the preset holds no instrument");
    return 0;
  }

  // Only the samples the preset plays are read, and none that is pooled already.
  auto& layer = dsp_.samplerLayer();
  // The pool key is this prefix plus the sample's number, as in "#3". Lookup and creation below
  // must build it alike, or pooled samples would not be found again.
  const std::string prefix = "sf2://" + path + vxnode::vxPoolFileSig(path) + "#";
  std::vector<char> used(patch.samples.size(), 0);
  for (const sf2::Zone& z : zones) used[static_cast<std::size_t>(z.sample)] = 1;
  // The pointers kept here hold pooled samples alive while clearZones lets the old zones go.
  std::vector<vxnode::PolySamplerLayer::BlockPtr> blocks(patch.samples.size());
  std::vector<char> wanted = used;
  for (std::size_t s = 0; s < patch.samples.size(); ++s)
    if (used[s] && (blocks[s] = layer.findSampleBlock(prefix + std::to_string(s)))) wanted[s] = 0;
  if (!sf2::readSamples(patch, wanted)) {
    book_.fail("the SoundFont's samples cannot be read");
    return 0;
  }
  // The card counts the samples pooled and then the zones placed.
  LoadCounts counts(layer, orchestra_.batchProgress);
  // With 5 samples in use and 12 zones the total is 17 steps.
  counts.begin(static_cast<int>(std::count(used.begin(), used.end(), 1) + static_cast<std::ptrdiff_t>(zones.size())));

  // The mutex is recursive because selectSf2Preset and requestSamplerLoad call in with it held.
  // The load mutex comes before the layer's lock, as it does there.
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  vxnode::PolySamplerLayer::WriteLock write(layer);
  if (replace) {
    layer.clearZones();
    dropSamplerSource_();
  }
  for (std::size_t s = 0; s < patch.samples.size(); ++s) {
    sf2::SampleBuffer& b = patch.samples[s];
    if (!used[s]) continue;
    if (!blocks[s]) sf2::centreLoop(b);
    blocks[s] = layer.getOrCreateSampleBlock(prefix + std::to_string(s), std::move(b.left), std::move(b.right), true);
    counts.step();
  }
  // New groups start above the highest one in the layer, so added zones do not join an existing
  // group: after group 7 comes 8, and an empty layer starts at 1.
  int group = 1;
  for (int i = 0; i < layer.zoneCount(); ++i)
    if (const auto* z = layer.zoneAt(i)) group = std::max(group, z->groupId + 1);
  int added = 0;
  for (const sf2::Zone& z : zones) {
    const LoadCounts::Piece piece{counts};
    const int g = group++;
    const auto& block = blocks[static_cast<std::size_t>(z.sample)];
    if (!block || block->left.empty()) continue;
    // The sample's channels were moved into the pool above, so its length comes from the block and
    // not from the patch.
    vxnode::PolySamplerLayer::ZoneArgs a = sf2::zoneArgs(z, patch.samples[static_cast<std::size_t>(z.sample)], block->frames());
    a.group = g;
    const int zi = layer.addZoneSharing(block, a);
    if (zi < 0) continue;
    ++added;
    vxnode::PolySamplerLayer::Zone copy = *layer.zoneAt(zi);
    sf2::finishZone(z, copy);
    copy.switchSlot = section >= 0 ? section : -1;
    copy.artMask = section >= 0 ? articulationMask : 255;
    copy.sourcePath = path;
    layer.setZone(zi, copy);
  }
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  // A replacing load has already cleared the old zones here, so the book must forget their
  // instrument; an adding load leaves the names as they were.
  if (added == 0) {
    if (replace) book_.forgetInstrument("the preset's samples could not be read");
  } else {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.instrumentPath = path;
    book_.zonesMadeFor = path;
    book_.sourcePath.clear();
    book_.lastError.clear();
    std::string name = vxapp::instrumentStem(path);
    if (name.empty()) name = "SF2 Instrument";
    if (presets > 1 && !presetName.empty()) name += " - " + presetName;
    book_.displayName = name;
    book_.presetLabels.clear();
    if (presets < 2) {
      book_.presetListPath.clear();
      book_.selectedPreset = -1;
    } else {
      for (const sf2::Preset& p : patch.presets) {
        char head[32];
        // Bank 0, program 5 gives "0:005" and two spaces before the name.
        std::snprintf(head, sizeof head, "%d:%03d  ", p.bank, p.program);
        book_.presetLabels.push_back(head + (p.name.empty() ? std::string("(unnamed)") : p.name));
      }
      book_.presetListPath = path;
      book_.selectedPreset = index;
    }
    book_.nameChanged.store(true, std::memory_order_release);
  }
  // Taken from the layer's count and not from added, since an adding load that placed nothing may
  // still have older zones.
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  if (added > 0 && replace && section < 0) forgetOrchestraFor_(path);
  return added;
}

std::string vxapp::SamplerDesk::sf2PresetLabel(int index) const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  if (book_.presetListPath.empty() || book_.presetListPath != book_.instrumentPath || index < 0 ||
      index >= static_cast<int>(book_.presetLabels.size()))
    return {};
  return book_.presetLabels[static_cast<std::size_t>(index)];
}

int vxapp::SamplerDesk::selectedSf2Preset() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.presetListPath == book_.instrumentPath ? book_.selectedPreset : -1;
}

// True means that a load was started, not that it succeeded. An index outside the list or the
// preset already selected gives false.
bool vxapp::SamplerDesk::selectSf2Preset(int index) {
  std::string path;
  std::uint64_t pick = 0;
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    if (book_.presetListPath.empty() || book_.presetListPath != book_.instrumentPath || index < 0 ||
        index >= static_cast<int>(book_.presetLabels.size()))
      return false;
    // Picking the program that plays still cancels a pick whose load waits.
    pick = book_.presetPick.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (index == book_.selectedPreset) return false;
    path = book_.presetListPath;
  }
  return loaders_.start([this, path, index, pick] {
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    // Compared after the wait for the load mutex: if picks 4 and 5 follow quickly, the job of pick
    // 4 sees 5 here and leaves, so only the latest choice is loaded.
    if (book_.presetPick.load(std::memory_order_acquire) != pick) return;
    loadSf2(path, true, -1, 255, index);
    book_.nameChanged.store(true, std::memory_order_release);
  });
}
