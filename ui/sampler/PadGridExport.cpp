// The pad grid's ways out: a pad or every pad saved as WAV files, a pad
// copied onto an oscillator or the mini sampler or saved to the wavetable
// library, a pad dragged out as a file; the slice pictures, the zone a press
// selects and the grid's report. Exports run as loader jobs: the editor never
// waits for the disk, the view says what runs and the outcome arrives as the
// instrument's message.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/Corvalith.h"
#include "app/sampler/ZoneSamples.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SampleViewHost.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/ZoneMatrix.h"

using namespace iplug::igraphics;

namespace {

constexpr int kBits = 24;
constexpr int kMenuVelocity = 100;
constexpr int kMaxNumbered = 999;

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void Hint(IGraphics* g, const char* text) { vxsmplink::showHint(vxsmplink::view(g), text); }

} // namespace

std::string VXPadGrid::padTag_(int a) const {
  char tag[16];
  std::snprintf(tag, sizeof(tag), "%c%02d", 'A' + a / spec.padCount, a % spec.padCount + 1);
  return tag;
}

std::string VXPadGrid::uniqueWav_(const std::string& folder, const std::string& name, std::string* why) {
  for (int i = 1; i <= kMaxNumbered; ++i) {
    const std::string path = Join(folder, i == 1 ? name + ".wav" : name + "_" + std::to_string(i) + ".wav");
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) continue;
    // Only a name that does not exist is free; any other answer means the
    // folder cannot be judged, and writing there could replace a file.
    if (errno == ENOENT) return path;
    if (why) *why = std::strerror(errno);
    return {};
  }
  if (why) *why = "every numbered name is taken";
  return {};
}

std::string VXPadGrid::withWavExtension_(std::string path) {
  const std::string ext = vxascii::lowerExtension(path);
  if (ext != ".wav") path += ".wav";
  return path;
}

void VXPadGrid::exportPadDialog_() {
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g || menuPad < 0) return;
  const int zone = plug->padZoneForNote(spec.keys[static_cast<std::size_t>(menuPad)], kMenuVelocity);
  if (zone < 0) return;
  std::string file = plug->padExportStem() + "_" + padTag_(menuPad) + ".wav";
  std::string folder = Corvalith::padExportDir();
  g->PromptForFile(file, folder, EFileAction::Save, "wav", "Export Pad Sample");
  if (file.empty()) return;
  const std::string path = withWavExtension_(file);
  Hint(g, "Saving the pad as a WAV file...");
  plug->startLoader([plug, zone, path] {
    if (!plug->exportZoneWav(zone, path, kBits, vxapp::kJobZoneWaitMs))
      plug->sampler().postMessage("The pad could not be saved as a WAV file.");
  });
}

void VXPadGrid::exportAllDialog_() {
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  std::string folder = Corvalith::padExportDir();
  if (!g->PromptForDirectory(folder) || folder.empty()) return;
  Hint(g, "Saving every pad as a WAV file...");
  plug->startLoader([plug, folder] {
    const int n = plug->exportAllPads(folder, kBits, vxapp::kJobZoneWaitMs);
    char text[600];
    if (n < 1) std::snprintf(text, sizeof(text), "No sliced pads could be saved.");
    else std::snprintf(text, sizeof(text), "%d pads were saved as WAV files to:\n%s", n, folder.c_str());
    plug->sampler().postMessage(text);
  });
}

void VXPadGrid::saveWtLib_() {
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug || menuPad < 0) return;
  const int zone = plug->padZoneForNote(spec.keys[static_cast<std::size_t>(menuPad)], kMenuVelocity);
  const std::string tag = padTag_(menuPad);
  Hint(GetUI(), "Saving the pad to the wavetable library...");
  plug->startLoader([plug, zone, tag] {
    const std::string path = zone >= 0 ? plug->saveZoneToWtLibrary(zone, tag) : std::string{};
    char text[600];
    if (path.empty())
      std::snprintf(text, sizeof(text), "The pad could not be saved to the wavetable library.");
    else
      std::snprintf(text, sizeof(text),
                    "Saved to the wavetable library (category 'Pads'):\n%s\n\nPick it from any oscillator's wavetable browser.",
                    FileName(path).c_str());
    plug->sampler().postMessage(text);
  });
}

void VXPadGrid::copyPad_(int item) {
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug || menuPad < 0 || item < 0 || item > 6) return;
  const int zone = plug->padZoneForNote(spec.keys[static_cast<std::size_t>(menuPad)], kMenuVelocity);
  if (plug->sampler().startZoneCopy(zone, item, padTag_(menuPad))) Hint(GetUI(), "Copying the pad...");
}

// The window layer cannot start an external file drag, so dragging a pad out
// saves it in the pad export folder as the menu's save command would: a
// loader job picks the free name and writes the file, the hint says where.
void VXPadGrid::startDragOut_(int) {
  const int absPad = litPad, velocity = litVelocity;
  ReleaseTouch_(lastTouch);
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug || absPad < 0) return;
  const int zone = plug->padZoneForNote(spec.keys[static_cast<std::size_t>(absPad)], velocity);
  if (zone < 0) return;
  const std::string folder = Corvalith::padExportDir();
  if (folder.empty()) return;
  const std::string name = plug->padExportStem() + "_" + padTag_(absPad);
  auto save = std::make_shared<PadSave>();
  const bool started = plug->startLoader([plug, zone, folder, name, save] {
    // One drag-out save at a time, so that two never take the same free name.
    static std::mutex naming;
    const std::lock_guard<std::mutex> lock(naming);
    std::string path = uniqueWav_(folder, name);
    const bool ok = !path.empty() && plug->exportZoneWav(zone, path, kBits, vxapp::kJobZoneWaitMs);
    save->path = std::move(path);
    save->state.store(ok ? 1 : 2, std::memory_order_release);
  });
  if (!started) return;
  padSaves.push_back(std::move(save));
  // A save finishing behind a hidden page still reports.
  SetPollsWhileHidden(true);
  Hint(GetUI(), "Saving the pad as a WAV file...");
}

void VXPadGrid::takePadSaves_() {
  std::erase_if(padSaves, [this](const std::shared_ptr<PadSave>& save) {
    const int state = save->state.load(std::memory_order_acquire);
    if (state == 0) return false;
    if (state == 1) {
      lastDragPath = save->path;
      char text[128];
      std::snprintf(text, sizeof(text), "Saved %s in Exports/Pads (files cannot be dragged out here)", FileName(save->path).c_str());
      Hint(GetUI(), text);
    } else {
      Hint(GetUI(), "The pad could not be saved as a WAV file.");
    }
    return true;
  });
  SetPollsWhileHidden(!padSaves.empty());
}

void VXPadGrid::selectZoneForNote_(int key, int velocity) {
  vxsview::Host* h = Host_();
  if (!h || h->loading()) return;
  thread_local std::vector<vxsview::Zone> zones;
  if (!h->snapshotZones(zones)) return;
  const float v = static_cast<float>(velocity) / 127.0f;
  int best = -1, bestWidth = 1 << 30;
  for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
    const vxsview::Zone& z = zones[static_cast<std::size_t>(i)];
    if (key < z.keyLo || key > z.keyHi || !(z.velLo <= v && v < z.velHi)) continue;
    if (z.keyHi - z.keyLo < bestWidth) {
      bestWidth = z.keyHi - z.keyLo;
      best = i;
    }
  }
  zones.clear();
  if (best < 0) return;
  lastSelectedZone = best;
  if (IGraphics* g = GetUI())
    if (auto* m = dynamic_cast<VXSamplerZoneMatrix*>(g->GetControlWithTag(VXSamplerZoneMatrix::kTag)))
      m->SetActiveZone(best);
}

void VXPadGrid::refreshSlices_() {
  vxsview::Host* h = Host_();
  Corvalith* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!h || !plug) return;
  const int gen = h->zoneGeneration();
  if (gen == sliceGenSeen || h->loading()) return;
  thread_local std::vector<vxsview::Zone> zones;
  if (!h->snapshotZones(zones)) return;
  const std::vector<vxnode::SliceRange> slices = plug->sliceSnapshot();
  for (PadSlice& ps : padSlices) ps = PadSlice{};
  for (const vxsview::Zone& z : zones) {
    if (z.keyLo != z.keyHi || z.keyLo < 0 || z.keyLo >= vxpads::kKeys || !z.sourcePath.empty() || !z.block) continue;
    const int s = z.startFrame, e = z.endFrame;
    if (s < 0 || e <= s) continue;
    const int n = z.block->frames();
    const int a = std::min(s, n), b = std::min(e, n);
    if (b - a < 2) continue;
    PadSlice& ps = padSlices[static_cast<std::size_t>(z.keyLo)];
    ps.hasSlice = true;
    for (int i = 0; i < static_cast<int>(slices.size()); ++i)
      if (slices[static_cast<std::size_t>(i)] == vxnode::SliceRange(s, e)) ps.slice = i;
    ps.env.assign(kSliceBars, 0.0f);
    const bool stereo = z.block->stereo && static_cast<int>(z.block->right.size()) >= b;
    float top = 0.0f;
    for (int i = 0; i < kSliceBars; ++i) {
      const long from = a + static_cast<long>(b - a) * i / kSliceBars;
      const long to = std::max(from + 1, a + static_cast<long>(b - a) * (i + 1) / kSliceBars);
      const long stride = std::max<long>(1, (to - from) / 256);
      float m = 0.0f;
      for (long f = from; f < to && f < n; f += stride) {
        m = std::max(m, std::fabs(z.block->left[static_cast<std::size_t>(f)]));
        if (stereo) m = std::max(m, std::fabs(z.block->right[static_cast<std::size_t>(f)]));
      }
      ps.env[static_cast<std::size_t>(i)] = m;
      top = std::max(top, m);
    }
    for (float& v : ps.env) v /= std::max(top, 0.000001f);
  }
  zones.clear();
  sliceGenSeen = gen;
}

std::string VXPadGrid::DevReport() {
  refreshSlices_();
  std::string out;
  char line[200];
  std::snprintf(line, sizeof(line), "PADS shown=%d count=%d mouse=%d\n", IsHidden() ? 0 : 1, spec.padCount, litNote);
  out += line;
  for (int i = 0; i < spec.padCount; ++i) {
    const IRECT r = padRect(i);
    std::snprintf(line, sizeof(line), "PAD %d %d %.1f %.1f %.1f %.1f\n", i + 1,
                  spec.keys[static_cast<std::size_t>(bank * spec.padCount + i)], static_cast<double>(r.L),
                  static_cast<double>(r.T), static_cast<double>(r.R), static_cast<double>(r.B));
    out += line;
  }
  const IRECT& g = GetRECT();
  std::snprintf(line, sizeof(line), "PADBANK bank=%d banks=%d w=%.1f rect=%.1f,%.1f,%.1f,%.1f\n", bank, Banks(),
                static_cast<double>(kBankStripW), static_cast<double>(g.L + 3.0f), static_cast<double>(g.T + 3.0f),
                static_cast<double>(g.L + 30.0f), static_cast<double>(g.B - 3.0f));
  out += line;
  for (int k = 0; k < vxpads::kKeys; ++k) {
    const PadSlice& ps = padSlices[static_cast<std::size_t>(k)];
    if (!ps.hasSlice) continue;
    std::snprintf(line, sizeof(line), "PADSLICE note=%d slice=%d cols=%d\n", k, ps.slice, static_cast<int>(ps.env.size()));
    out += line;
  }
  std::snprintf(line, sizeof(line), "PADVEL vel=%d byY=%d sel=%d\n", litVelocity, spec.velByHeight ? 1 : 0, lastSelectedZone);
  out += line;
  out += "PADDRAG path=" + (lastDragPath.empty() ? std::string("-") : lastDragPath) + "\n";
  return out;
}
