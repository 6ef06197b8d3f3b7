// The SAMPLER page's callbacks: loads, clears and exports on loader
// threads, the slice request, the sub-tab store, the envelope presets and
// the rules that keep the sampler's granular and unison oscillators apart.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "ui/widgets/VXSaveFailure.h"
#include "app/Corvalith.h"
#include "app/CorvalithRuntime.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "prefs/VXPrefs.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/AsciiText.h"
#include "io/sf2/Sf2Reader.h"

using namespace iplug::igraphics;
using Layer = vxnode::PolySamplerLayer;

namespace vxsmp {

namespace {

constexpr int kMaxSequenceGroup = 1048576;
constexpr const char* kLoadLabel = "Sampler Load";
constexpr int kSampSection = 808, kSampArticul = 809;
constexpr int kInstrumentsFromParameters = -2;

void ForgetSlices(Corvalith& plug) {
  vxapp::SamplerTools& t = plug.samplerTools();
  std::lock_guard<std::mutex> lock(t.sliceMtx);
  t.sliceSrc.reset();
  t.slices.clear();
}

// A loader other than an audio preview is running.
bool OtherLoaderRuns(Corvalith& plug) {
  return plug.loadersInFlight().load(std::memory_order_acquire) >
         plug.loaders().previewsInFlight().load(std::memory_order_acquire);
}

// A request that must wait for a running load changes nothing and says so on the sample view.
bool RefuseWhileLoading(Corvalith& plug) {
  if (!OtherLoaderRuns(plug)) return false;
  if (IGraphics* g = plug.GetUI()) vxsmplink::showHint(vxsmplink::view(g), "Still loading - try again when the load finishes");
  return true;
}

void SetTab(Corvalith& plug, int tab) {
  vxapp::SamplerBook& book = plug.samplerBook();
  if (book.pageTab != tab) book.pageTabChanged = true;
  book.pageTab = tab;
}

// The outcome of a page load: a name and the sampler switched on, or the failure notice.
void Report(Corvalith& plug, bool loaded) {
  vxapp::SamplerBook& book = plug.samplerBook();
  if (loaded) {
    book.nameChanged.store(true, std::memory_order_release);
    book.switchOnRequest.store(true, std::memory_order_release);
  } else {
    book.loadFailed.store(true, std::memory_order_release);
  }
}

// Runs a page load on a loader thread; a throw raises the sampler's failure notice.
bool StartLoad(Corvalith& plug, std::function<void()> body) {
  Corvalith* p = &plug;
  return plug.startLoader([p, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      p->samplerBook().loadFailed.store(true, std::memory_order_release);
    }
  });
}

int LoadInstrument(Corvalith& plug, const std::string& path) {
  const std::string ext = vxascii::lowerExtension(path);
  if (ext == ".dspreset") return plug.loadDspreset(path, true);
  if (sf2::isSoundFontExtension(ext)) return plug.loadSf2(path, true, -1, 255, 0);
  if (ext == ".exs") return plug.loadExs(path);
  return plug.loadSfz(path, true, true, false, -1, 255);
}

std::string NamesText(Corvalith& plug) {
  std::lock_guard<std::mutex> lock(plug.samplerBook().nameMutex);
  return plug.samplerBook().displayName;
}

// Turns the other engine off when it points at the oscillator just chosen.
void KeepApart(IControl& picker, int chosenParam, int otherParam) {
  iplug::IEditorDelegate* dlg = picker.GetDelegate();
  if (!dlg || otherParam >= dlg->NParams() || chosenParam >= dlg->NParams()) return;
  const int chosen = static_cast<int>(std::lround(dlg->GetParam(chosenParam)->Value()));
  const int other = static_cast<int>(std::lround(dlg->GetParam(otherParam)->Value()));
  if (chosen > 0 && other == chosen) vxSendPlain(picker, otherParam, 0.0);
}

} // namespace

// ---- sub-tab ----------------------------------------------------------------------------------------

int pageTabGet(Corvalith& plug) {
  vxapp::SamplerBook& book = plug.samplerBook();
  if (book.pageTab >= 0) return book.pageTab;
  Layer& layer = plug.dsp().samplerLayer();
  std::vector<Layer::Zone> zones;
  int whole = layer.zoneCount();
  if (layer.snapshotZones(zones))
    whole = static_cast<int>(std::count_if(zones.begin(), zones.end(), [](const Layer::Zone& z) { return !z.isSlice; }));
  book.pageTab = whole > 1 ? kTabPerform : kTabEdit;
  return book.pageTab;
}

void pageTabSet(Corvalith& plug, int tab) { plug.samplerBook().pageTab = tab == kTabPerform ? kTabPerform : kTabEdit; }

// ---- oscillator choices --------------------------------------------------------------------------------

void granularOscChanged(IControl& picker) { KeepApart(picker, kParamGranularOsc, kParamUnisonOsc); }
void unisonOscChanged(IControl& picker) { KeepApart(picker, kParamUnisonOsc, kParamGranularOsc); }

// ---- loads ------------------------------------------------------------------------------------------

bool dropFile(Corvalith& plug, const std::string& path, bool instrument, bool fromBrowser) {
  if (fromBrowser && RefuseWhileLoading(plug)) return false;
  ForgetSlices(plug);
  plug.samplerBook().pendingUndoReset = kLoadLabel;
  SetTab(plug, instrument ? kTabPerform : kTabEdit);
  Corvalith* p = &plug;
  return StartLoad(plug, [p, path, instrument] {
    std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
    Layer::WriteLock write(p->dsp().samplerLayer());
    const int made = instrument ? LoadInstrument(*p, path) : (p->loadSamplerFromWav(path, true) ? 1 : 0);
    Report(*p, made >= 1);
  });
}

bool dropFiles(Corvalith& plug, std::vector<std::string> paths) {
  if (paths.empty()) return false;
  ForgetSlices(plug);
  plug.samplerBook().pendingUndoReset = kLoadLabel;
  SetTab(plug, kTabPerform);
  Corvalith* p = &plug;
  return StartLoad(plug, [p, paths = std::move(paths)] {
    std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
    Layer::WriteLock write(p->dsp().samplerLayer());
    Report(*p, p->loadSamplerMultiWav(paths) > 0);
  });
}

bool loadFolder(Corvalith& plug, const std::string& folder) {
  if (folder.empty() || RefuseWhileLoading(plug)) return false;
  plug.samplerBook().pendingUndoReset = kLoadLabel;
  ForgetSlices(plug);
  Corvalith* p = &plug;
  // The folder as an orchestral library first; a folder without instrument
  // files has its audio files mapped by their names.
  const std::uint32_t ticket = plug.loaders().generation();
  return StartLoad(plug, [p, folder, ticket] {
    auto& orchestra = p->orchestra();
    orchestra.busy.store(true, std::memory_order_release);
    struct Clear {
      std::atomic<bool>& flag;
      ~Clear() { flag.store(false, std::memory_order_release); }
    } clear{orchestra.busy};
    std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
    int made = 0;
    p->scanOrchestraLibrary(folder.c_str(), ticket);
    if (p->tryGetScannedInstrumentCount() > 0) made = p->loadAllInstruments(ticket, kInstrumentsFromParameters);
    // The scan emptied the instrument path: a file of the library that loaded names it again.
    if (made > 0 && !p->samplerInstrumentPath().empty()) {
      orchestra.sectionArticulation.exchange(static_cast<int>(p->GetParam(kSampArticul)->Value()),
                                             std::memory_order_acq_rel);
    } else {
      Layer::WriteLock write(p->dsp().samplerLayer());
      made = p->loadFolder(folder, true);
    }
    if (made > 0) p->samplerBook().switchOnRequest.store(true, std::memory_order_release);
    p->samplerBook().nameChanged.store(true, std::memory_order_release);
  });
}

bool dropFileAtKey(Corvalith& plug, const std::string& path, int key) {
  if (path.empty()) return false;
  plug.samplerBook().pendingUndoReset = kLoadLabel;
  key = std::clamp(key, 0, 127);
  const std::uint32_t ticket = plug.loaders().generation();
  Corvalith* p = &plug;
  return StartLoad(plug, [p, path, key, ticket] {
    std::vector<float> left, right;
    double rate = 0.0;
    // A file that does not decode adds nothing and says nothing.
    if (!Corvalith::readWavToBuffers(path.c_str(), left, right, rate) || left.empty()) return;
    {
      std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
      Layer& layer = p->dsp().samplerLayer();
      Layer::WriteLock write(layer);
      if (!p->loaders().current(ticket)) return;
      Layer::ZoneArgs a;
      a.rate = rate;
      a.root = a.keyLo = a.keyHi = key;
      const int added = layer.addZone(std::move(left), std::move(right), a);
      if (added >= 0) {
        int top = 0;
        for (int i = 0; i < layer.zoneCount(); ++i)
          if (i != added)
            if (const Layer::Zone* z = layer.zoneAt(i)) top = std::max(top, z->groupId);
        Layer::Zone copy = *layer.zoneAt(added);
        copy.groupId = std::clamp(top + 1, 1, kMaxSequenceGroup);
        copy.noExtend = 1;
        copy.sourcePath = path;
        copy.switchSlot = -1;
        copy.artMask = 255;
        copy.kitFile = 1;
        layer.setZone(added, copy);
        p->samplerBook().hasZones.store(true, std::memory_order_release);
        p->samplerBook().switchOnRequest.store(true, std::memory_order_release);
      }
    }
    p->samplerBook().nameChanged.store(true, std::memory_order_release);
  });
}

// ---- clearing -------------------------------------------------------------------------------------

bool clearSampler(Corvalith& plug) {
  if (RefuseWhileLoading(plug)) return false;
  ForgetSlices(plug);
  {
    vxapp::SamplerRestore& restore = plug.samplerRestore();
    std::lock_guard<std::mutex> lock(restore.mutex);
    restore.unresolvedKits.clear();
  }
  vxapp::SamplerBook& book = plug.samplerBook();
  book.pendingUndoReset = "Sampler Clear";
  {
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.dropSourceLocked();
    book.instrumentPath.clear();
  }
  plug.clearSmpEditHistory_();
  Corvalith* p = &plug;
  return StartLoad(plug, [p] {
    {
      std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
      Layer::WriteLock write(p->dsp().samplerLayer());
      p->dsp().samplerLayer().clearZones();
      p->samplerBook().hasZones.store(false, std::memory_order_release);
    }
    {
      std::lock_guard<std::mutex> lock(p->samplerBook().nameMutex);
      p->samplerBook().displayName = "(no sample)";
    }
    p->samplerBook().nameChanged.store(true, std::memory_order_release);
  });
}

bool clearKeyboard(Corvalith& plug) {
  plug.samplerBook().pendingUndoReset = "Clear Keyboard";
  Corvalith* p = &plug;
  return StartLoad(plug, [p] {
    {
      std::lock_guard<std::recursive_mutex> load(p->samplerBook().loadMutex);
      Layer::WriteLock write(p->dsp().samplerLayer());
      p->dsp().samplerLayer().clearZones();
      p->samplerBook().hasZones.store(false, std::memory_order_release);
    }
    p->samplerBook().nameChanged.store(true, std::memory_order_release);
  });
}

// ---- slicing --------------------------------------------------------------------------------------

void sliceRequest(Corvalith& plug, IGraphics* g, float a, float b) {
  const int whole = plug.samplerZoneCountNonSlice();
  if (whole >= 2 && g) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Slice replaces the whole keyboard.\n\n%d zones are loaded now; slicing removes all of them and puts "
                  "the new pieces on the pads (C2 and up).\n\nThis cannot be undone - reload the instrument to get them "
                  "back.\n\nSlice anyway?",
                  whole);
    if (g->ShowMessageBox(text, "Corvalith", kMB_OKCANCEL) != kOK) {
      plug.pendingChop() = Corvalith::ChopPlan{};
      return;
    }
  }
  const int started = plug.startSliceJob(a, b);
  if (started > 0) {
    plug.samplerBook().pendingUndoReset = "Slice";
    if (plug.samplerBook().pageTab == kTabPerform) SetTab(plug, kTabEdit);
  }
  IControl* view = vxsmplink::view(g);
  vxsmplink::showHint(view, started == 0    ? "Still slicing - hold on"
                            : started == -1 ? "Sample is still loading - try Slice when the bar finishes"
                                            : "Slicing...");
  if (view) view->SetDirty(false);
  if (g) g->SetAllControlsDirty();
}

// ---- buttons ------------------------------------------------------------------------------------

void loadIrAction(Corvalith&, IControl* button) {
  IGraphics* g = button ? button->GetUI() : nullptr;
  if (!g) return;
  std::string file, dir = vxprefs::dirGet_("ir");
  g->PromptForFile(file, dir, EFileAction::Open, "wav");
  // The sampler has no impulse-response stage to take the file yet.
}

void saveSfzAction(Corvalith& plug, IControl* button) {
  IGraphics* g = button ? button->GetUI() : nullptr;
  if (!g) return;
  std::string file, dir;
  g->PromptForFile(file, dir, EFileAction::Save, "sfz");
  if (file.empty()) return;
  Corvalith* p = &plug;
  StartLoad(plug, [p, file] {
    if (p->shuttingDown()) return;
    p->samplerBook().postMessage(p->saveSamplerSfz(file));
  });
}

void envPresetAction(Corvalith& plug, int env, bool save) {
  IGraphics* g = plug.GetUI();
  if (!g) return;
  std::string file, dir = vxprefs::dirGet_("envshapes");
  g->PromptForFile(file, dir, save ? EFileAction::Save : EFileAction::Open, "vxenv");
  if (file.empty()) return;
  std::string why;
  if (save) {
    if (!plug.saveEnvPreset(env, file.c_str(), &why))
      g->ShowMessageBox(vxui::saveFailedText("Unable to save the envelope preset.", why).c_str(), "Corvalith", kMB_OK);
  } else if (plug.loadEnvPreset(env, file.c_str(), &why)) {
    plug.pushAuxUndo(true);
  } else {
    g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted file.").c_str(), "Corvalith", kMB_OK);
  }
}

// ---- orchestral library ----------------------------------------------------------------------------

unsigned orchestraGeneration(Corvalith& plug) { return plug.orchestraGeneration(); }
void orchestraNames(Corvalith& plug, std::vector<std::string>& names) { plug.getScannedInstrumentNames(names); }
// With no orchestral library scanned every section and articulation is open.
bool sectionAvailable(Corvalith& plug, int section) {
  if (plug.orchestra().sectionCount.load(std::memory_order_acquire) <= 0) return true;
  for (int a = 0; a < vxnode::kOrchestraArticulations; ++a)
    if (!plug.getOrchestraPath(section, a).empty()) return true;
  return false;
}
bool articulationAvailable(Corvalith& plug, int articulation) {
  const int index = static_cast<int>(plug.GetParam(kSampSection)->Value());
  std::uint32_t mask = 0;
  {
    auto& orchestra = plug.orchestra();
    std::lock_guard<std::mutex> lock(orchestra.inventoryMutex);
    if (index >= 0 && index < static_cast<int>(orchestra.instruments.size()))
      mask = orchestra.instruments[static_cast<std::size_t>(index)].artMask;
  }
  return mask == 0 || (articulation >= 0 && articulation < 32 && (mask & (1u << articulation)) != 0);
}

// ---- idle -------------------------------------------------------------------------------------------

void samplerIdle(Corvalith& plug, IGraphics& g) {
  vxapp::SamplerBook& book = plug.samplerBook();
  if (book.nameChanged.exchange(false, std::memory_order_acq_rel)) {
    const std::string name = NamesText(plug);
    if (auto* label = dynamic_cast<ITextControl*>(g.GetControlWithTag(kTagNameLabel))) {
      label->SetStr(name.c_str());
      label->SetDirty(false);
    }
    g.SetAllControlsDirty();
  }
  if (book.loadFailed.exchange(false, std::memory_order_acq_rel))
    vxsmplink::showHint(vxsmplink::view(&g), "Could not read that file - unsupported or corrupt");
  const std::string message = book.takeMessage();
  if (!message.empty()) g.ShowMessageBox(message.c_str(), "Corvalith", kMB_OK);
  if (book.pageTabChanged) {
    book.pageTabChanged = false;
    relayoutNow(g);
  }
}

} // namespace vxsmp
