// The SAMPLER page's callbacks: loads, clears and exports on loader
// threads, the slice request, the sub-tab store, the envelope presets and
// the rules that keep the sampler's granular and unison oscillators apart.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "ui/widgets/VXSaveFailure.h"
#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxsmp {

namespace {

// Turns the page's clicks, drops and choices into calls on the plug-in and its sampler desk, and
// brings the results back to the editor. Requests go down through free functions that hold next to
// no state; the one thing kept here is the installed browser opener. Work handed to loaders
// reports later: samplerIdle polls the desk and the loaders for notices and turns them into hints,
// message boxes, label changes or a relayout. Loads from the browser, preset loads and CLEAR first
// pass a check that refuses them while another load runs.
constexpr int kSampSection = 808;

// A request that must wait for a running load changes nothing and says so on the sample view.
bool RefuseWhileLoading(Corvalith& plug) {
  // True means the caller must give up, so callers test this before they change anything. The
  // refusal holds even with no editor to show the hint.
  if (!plug.sampler().loadRunning()) return false;
  if (IGraphics* g = plug.GetUI()) vxsmplink::showHint(vxsmplink::view(g), "Still loading - try again when the load finishes");
  return true;
}

// The text after the last slash or backslash.
std::string AfterLastSlash(const std::string& path) {
  // Both separators count, whatever the platform: "kits/Piano.sfz" and "kits\Piano.sfz" both give
  // "Piano.sfz". A path ending in a slash gives an empty string.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns the other engine off when it points at the oscillator just chosen.
void KeepApart(IControl& picker, int chosenParam, int otherParam) {
  iplug::IEditorDelegate* dlg = picker.GetDelegate();
  // Both indexes are checked against the parameter count before GetParam is called with either.
  if (!dlg || otherParam >= dlg->NParams() || chosenParam >= dlg->NParams()) return;
  // Parameter values are doubles, so they are rounded to whole oscillator numbers before the
  // comparison.
  const int chosen = static_cast<int>(std::lround(dlg->GetParam(chosenParam)->Value()));
  const int other = static_cast<int>(std::lround(dlg->GetParam(otherParam)->Value()));
  // Zero is the off value and never conflicts, so both engines may be off together. With unison on
  // 2, choosing 2 for granular sends 0 to unison; choosing 3 leaves unison alone.
  if (chosen > 0 && other == chosen) vxSendPlain(picker, otherParam, 0.0);
}

} // namespace

// ---- sub-tab ----------------------------------------------------------------------------------------

int pageTabGet(Corvalith& plug) { return plug.sampler().pageTab(); }

void pageTabSet(Corvalith& plug, int tab) { plug.sampler().setPageTab(tab, false); }

// ---- the instrument browser -----------------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so an opener can be installed during start-up in
// any order. All windows and plug-in instances in the process share it.
InstrumentBrowserOpener& opener() {
  static InstrumentBrowserOpener f;
  return f;
}
} // namespace

// Replaces the opener installed before. An empty function brings back the fallback to the folder
// listing.
void setInstrumentBrowserOpener(InstrumentBrowserOpener f) { opener() = std::move(f); }

bool openInstrumentBrowser(IGraphics& g) {
  // An installed opener has the last word: when it returns false, the listing below is not tried.
  if (opener()) return opener()(g);
  auto* listing = dynamic_cast<VXSfzBrowser*>(g.GetControlWithTag(kTagSfzBrowser));
  if (!listing) return false;
  // The callback runs only on a change from closed to open. A listing that is already open is just
  // redrawn, and the call still counts as a success.
  if (!listing->open) {
    listing->open = 1;
    if (listing->onOpenChanged) listing->onOpenChanged(true);
  }
  listing->SetDirty(false);
  return true;
}

// ---- oscillator choices --------------------------------------------------------------------------------

void granularOscChanged(IControl& picker) { KeepApart(picker, kParamGranularOsc, kParamUnisonOsc); }
void unisonOscChanged(IControl& picker) { KeepApart(picker, kParamUnisonOsc, kParamGranularOsc); }

// ---- loads ------------------------------------------------------------------------------------------

bool dropFile(Corvalith& plug, const std::string& path, bool instrument, bool fromBrowser) {
  // Only browser loads are refused here; a file dropped on the sample view goes straight to the
  // desk, whose answer is returned.
  if (fromBrowser && RefuseWhileLoading(plug)) return false;
  return plug.sampler().dropFile(path, instrument, fromBrowser);
}

bool dropFiles(Corvalith& plug, std::vector<std::string> paths) { return plug.sampler().dropFiles(std::move(paths)); }

// The empty check comes first, so an empty folder name fails without the "Still loading" hint.
bool loadFolder(Corvalith& plug, const std::string& folder) {
  if (folder.empty() || RefuseWhileLoading(plug)) return false;
  return plug.sampler().dropFolder(folder);
}

bool dropFileAtKey(Corvalith& plug, const std::string& path, int key) { return plug.sampler().dropFileAtKey(path, key); }

// ---- sampler presets ----------------------------------------------------------------------------

bool loadSamplerPreset(Corvalith& plug, const std::string& path) {
  // The preset brings its own slices; a preset that fails to load leaves the current ones.
  if (path.empty() || RefuseWhileLoading(plug)) return false;
  // The undo reset below is requested only once the preset has loaded, so a failed load leaves the
  // undo history as it was.
  if (!plug.loadPreset(path)) return false;
  plug.sampler().setPendingUndoReset("Sampler Preset");
  return true;
}

// Every way out returns a text to show, so the caller needs no separate success flag.
std::string saveSamplerPreset(Corvalith& plug, IGraphics* g) {
  vxapp::SamplerDesk& desk = plug.sampler();
  std::string named = desk.samplerSourcePath();
  if (named.empty()) named = desk.samplerDisplayName();
  if (named.empty()) return "No sample loaded — load WAV/SFZ first";
  std::string stem = AfterLastSlash(named);
  // Only the last extension goes: "Strings.v2.sfz" becomes "Strings.v2". The folders were cut off
  // first, so a dot in a folder name does no harm. A name such as ".sfz" leaves nothing and takes
  // the fallback below.
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  if (stem.empty()) stem = "SamplerPreset";
  if (!g) return "Failed to save preset.";
  std::string file = stem + ".vxp";
  std::string folder = Corvalith::getLibraryPresets();
  g->PromptForFile(file, folder, EFileAction::Save, "vxp", "Save Sampler Preset");
  // The dialog was given a proposed name, so cancel shows only because PromptForFile empties the
  // string.
  if (file.empty()) return "Save canceled";
  if (!plug.savePreset(nullptr, file)) return "Failed to save preset (IO error)";
  return "Saved: " + AfterLastSlash(file);
}

// ---- clearing -------------------------------------------------------------------------------------

bool clearSampler(Corvalith& plug) {
  if (RefuseWhileLoading(plug)) return false;
  return plug.sampler().clearSampler();
}

bool clearKeyboard(Corvalith& plug) { return plug.sampler().clearKeyboard(); }

// ---- slicing --------------------------------------------------------------------------------------

void sliceRequest(Corvalith& plug, IGraphics* g, float a, float b) {
  // Slices are not counted, so slicing again over earlier slices does not ask. A single whole zone
  // does not ask either; the question starts at two.
  const int whole = plug.samplerZoneCountNonSlice();
  if (whole >= 2 && g) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Slice replaces the whole keyboard.\n\n%d zones are loaded now; slicing removes all of them and puts "
                  "the new pieces on the pads (C2 and up).\n\nThis cannot be undone - reload the instrument to get them "
                  "back.\n\nSlice anyway?",
                  whole);
    if (g->ShowMessageBox(text, "Corvalith", kMB_OKCANCEL) != kOK) {
      // The pending plan is reset on refusal, so the declined request leaves no plan behind for a
      // later slice.
      plug.pendingChop() = vxnode::ChopPlan{};
      return;
    }
  }
  // A positive result means the job started. 0 and -1 are refusals, which leave the undo history
  // and the sub-tab alone and only change the hint below.
  const int started = plug.startSliceJob(a, b);
  if (started > 0) {
    plug.sampler().setPendingUndoReset("Slice");
    if (plug.sampler().pageTab() == kTabPerform) plug.sampler().setPageTab(kTabEdit);
  }
  IControl* view = vxsmplink::view(g);
  vxsmplink::showHint(view, started == 0    ? "Still slicing - hold on"
                            : started == -1 ? "Sample is still loading - try Slice when the bar finishes"
                                            : "Slicing...");
  if (view) view->SetDirty(false);
  if (g) g->SetAllControlsDirty();
}

// ---- buttons ------------------------------------------------------------------------------------

void loadIrAction(Corvalith& plug, IControl* button) {
  IGraphics* g = button ? button->GetUI() : nullptr;
  if (!g) return;
  std::string file, dir = vxprefs::samplerIRsDir();
  g->PromptForFile(file, dir, EFileAction::Open, "wav", "Load Impulse Response");
  // The name started empty, so it is still empty after a cancel. The load runs on its own; if it
  // throws, samplerIdle shows the hint.
  if (!file.empty()) plug.loadSamplerIrAsync(file);
}

namespace {

// The kit is proposed under the name of what the sampler holds: the
// instrument file it came from, else the sample it was made of.
std::string KitName(Corvalith& plug) {
  // An empty path has an empty stem, so the loop falls through to the next candidate: no
  // instrument file and a sample "Kick.wav" give "Kick".
  for (const std::string& path : {plug.sampler().samplerInstrumentPath(), plug.sampler().samplerSourcePath()})
    if (const std::string stem = std::filesystem::path(path).stem().string(); !stem.empty()) return stem;
  return "Kit";
}

} // namespace

void saveSfzAction(Corvalith& plug, IControl* button) {
  IGraphics* g = button ? button->GetUI() : nullptr;
  if (!g) return;
  // The sampler's own folder and the instrument's name.
  std::string dir = vxprefs::dirGet_("sampler");
  std::string file = vxui::proposedFileName("", KitName(plug), "sfz");
  g->PromptForFile(file, dir, EFileAction::Save, "sfz", "Save SFZ");
  if (file.empty()) return;
  plug.sampler().saveKitAsync(file);
}

void envPresetAction(Corvalith& plug, int env, bool save) {
  IGraphics* g = plug.GetUI();
  if (!g) return;
  std::string dir = vxprefs::dirGet_("envShapes");
  // Envelopes count from 0 in code and from 1 in names, so env 0 is proposed as "ENV 1". Opening
  // starts with no name.
  std::string file = save ? vxui::proposedFileName(plug.presetName(), "ENV " + std::to_string(env + 1), "vxenv") : "";
  g->PromptForFile(file, dir, save ? EFileAction::Save : EFileAction::Open, "vxenv",
                   save ? "Save Envelope Shape" : "Load Envelope Shape");
  if (file.empty()) return;
  std::string why;
  if (save) {
    if (!plug.saveEnvPreset(env, file.c_str(), &why))
      g->ShowMessageBox(vxui::saveFailedText("Unable to save the envelope preset.", why).c_str(), "Corvalith", kMB_OK);
  } else if (plug.loadEnvPreset(env, file.c_str(), &why)) {
    // Only a successful load adds an undo step; saving changes nothing that could be undone.
    plug.pushAuxUndo(true);
  } else {
    g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted file.").c_str(), "Corvalith", kMB_OK);
  }
}

// ---- orchestral library ----------------------------------------------------------------------------

unsigned orchestraGeneration(Corvalith& plug) { return plug.sampler().orchestraGeneration(); }
void orchestraNames(Corvalith& plug, std::vector<std::string>& names) { plug.getScannedInstrumentNames(names); }
// With no orchestral library scanned every section and articulation is open.
bool sectionAvailable(Corvalith& plug, int section) {
  if (plug.sampler().orchestraSectionCount() <= 0) return true;
  // One articulation with a file is enough to open the section.
  for (int a = 0; a < vxnode::kOrchestraArticulations; ++a)
    if (!plug.getOrchestraPath(section, a).empty()) return true;
  return false;
}
bool articulationAvailable(Corvalith& plug, int articulation) {
  const int index = static_cast<int>(plug.GetParam(kSampSection)->Value());
  const std::uint32_t mask = plug.sampler().instrumentArtMask(index);
  // A mask of 0 means no restriction. Otherwise bit n stands for articulation n: mask 5 allows 0
  // and 2 but not 1. The range test must come before the shift, as shifting a 32-bit value by 32
  // or more is undefined.
  return mask == 0 || (articulation >= 0 && articulation < 32 && (mask & (1u << articulation)) != 0);
}

// ---- idle -------------------------------------------------------------------------------------------

std::string refusedLoadHint(const std::string& why) {
  static constexpr const char* kUnreadable = "Could not read that file - unsupported or corrupt";
  // The general sentence can also arrive as the reason; returning it unchanged avoids repeating
  // "Could not read that file" inside itself.
  if (why.empty() || why == kUnreadable) return kUnreadable;
  return "Could not read that file - " + why;
}

void samplerIdle(Corvalith& plug, IGraphics& g) {
  vxapp::SamplerDesk& desk = plug.sampler();
  if (desk.takeNameChanged()) {
    const std::string name = desk.instrumentLabel();
    if (auto* label = dynamic_cast<ITextControl*>(g.GetControlWithTag(kTagNameLabel))) {
      // Another instrument (or program) is shown whole; an edit or a slice
      // of the same one keeps the view where the musician zoomed it.
      if (name != label->GetStr()) vxsmplink::setZoomScroll(vxsmplink::view(&g), 1.0f, 0.0f);
      // Must follow the comparison above, which needs the old text still in the label.
      label->SetStr(name.c_str());
      label->SetDirty(false);
    }
    g.SetAllControlsDirty();
  }
  if (std::string slicing; desk.takeSliceHint(slicing)) vxsmplink::showHint(vxsmplink::view(&g), slicing.c_str());
  // A loader that threw (a sample, an instrument, an impulse response) left
  // no reason of its own; both notices are taken, one hint tells of them.
  int thrownReason = 0;
  // Taken before the branch rather than inside it, so that when the desk's failure wins, this
  // notice does not raise a second hint on a later tick.
  const bool thrown = plug.loaders().takeLoadFailed(thrownReason);
  if (desk.takeLoadFailed())
    vxsmplink::showHint(vxsmplink::view(&g), refusedLoadHint(desk.samplerLastError()).c_str());
  else if (thrown)
    vxsmplink::showHint(vxsmplink::view(&g), refusedLoadHint({}).c_str());
  // A negative count means there is no result to report, while 0 is a result and is passed on. The
  // browser receives the raw bytes of a 32-bit integer under message tag 0 and must read them as
  // that type.
  if (const std::int32_t count = desk.takeFolderLoadResult(); count >= 0)
    if (IControl* browser = g.GetControlWithTag(kTagSfzBrowser)) browser->OnMsgFromDelegate(0, sizeof count, &count);
  const std::string message = desk.takeMessage();
  if (!message.empty()) g.ShowMessageBox(message.c_str(), "Corvalith", kMB_OK);
  if (desk.takePageTabChanged()) relayoutNow(g);
  if (desk.takeZoneDeleted()) {
    // Zone numbers may have shifted after a deletion, so the matrix gives up its active index
    // instead of pointing at another zone.
    if (auto* m = dynamic_cast<VXSamplerZoneMatrix*>(g.GetControlWithTag(VXSamplerZoneMatrix::kTag))) m->SetActiveZone(-1);
    g.SetAllControlsDirty();
  }
}

} // namespace vxsmp
