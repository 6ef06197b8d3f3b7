// The preset browser on a library of 2,000 presets with metadata: opening it
// (the scan, the filter pass and the first frame; with the metadata cache
// cold and warm) and one keystroke in its search field (the filter pass, and
// the filter pass with the frame drawn after it).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetMetaJob.h"
#include "presets/ProgramPreset.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/editor/EditorInstall.h"

namespace {

constexpr int kPresets = 2000;
constexpr int kBanks = 20;

// A temporary preset library with an open editor on it. The plug-in is owned here; g and browser
// are borrowed from it and must not be used once the window is closed.
struct Library {
  std::string dir;
  std::unique_ptr<Corvalith> plug;
  iplug::igraphics::IGraphics* g = nullptr;
  VXPresetBrowser* browser = nullptr;

  // The order matters: the documents folder is redirected and the store reopened before
  // presetsDir() is asked, and the files are all written before the plug-in and its editor start.
  Library() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalith-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    vxprefs::reopenStore();
    static const char* const kStyles[] = {"Bass", "Pad", "Lead", "Keys", "Pluck", "", "Arp", "FX"};
    static const char* const kWords[] = {"warm", "dark", "glassy", "soft", "bright", "airy", "metallic", "deep"};
    // The same 16 zero bytes serve as sound data in each file, so the presets differ only in name,
    // bank and metadata.
    const std::uint8_t chunk[16] = {};
    // Values follow from i, so each run gets the same library. Preset 10 lands in "Bank 10" with
    // category "Lead", tags "glassy, dark" and "soft" in its description. One preset in eight, 250
    // in all, has an empty category.
    for (int i = 0; i < kPresets; ++i) {
      vxmeta::PresetMeta meta;
      meta.author = "Author " + std::to_string(i % 37);
      meta.category = kStyles[i % 8];
      meta.tags = std::string(kWords[i % 8]) + ", " + kWords[(i / 8) % 8];
      meta.desc = "A " + std::string(kWords[(i / 3) % 8]) + " sound number " + std::to_string(i) + " for the benchmark.";
      meta.created = meta.modified = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T12:00:00Z";
      std::vector<std::uint8_t> file;
      vxpreset::buildProgramFile(chunk, sizeof(chunk), meta, file);
      const std::filesystem::path p = std::filesystem::path(vxprefs::presetsDir()) /
                                      ("Bank " + std::to_string(i % kBanks)) / ("Preset " + std::to_string(i) + ".vxwp");
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    vxui::installEditorHooks();
    plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    g = plug->OpenWindow(nullptr);
    browser = dynamic_cast<VXPresetBrowser*>(g->GetControlWithTag(VXPresetBrowser::kTag));
  }
  ~Library() {
    // The window closes while the plug-in still exists, and the folder goes last, once nothing
    // here reads from it.
    plug->CloseWindow();
    plug.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Pumps the metadata job from this thread until metaJob is empty, and returns at once if there
  // is none. The short sleep leaves the processor to the job between polls.
  void finishMetadata() {
    while (browser->metaJob) {
      browser->pumpJob_(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// The untimed first opening reads the metadata and takes the one-time costs, so the warm case
// starts with a filled cache. The cold case empties that cache again before each iteration.
void Open(benchmark::State& state, bool coldCache) {
  Library lib;
  lib.browser->Show();
  lib.finishMetadata();
  lib.browser->Dismiss();
  for (auto _ : state) {
    state.PauseTiming();
    if (coldCache) vxpresets::metaCache().clear();
    // Draws with the browser closed, so that repainting left over from the last iteration is not
    // charged to the opening.
    lib.g->Draw();
    state.ResumeTiming();
    lib.browser->Toggle();
    lib.g->Draw();
    state.PauseTiming();
    // The job's remaining work is done off the clock, before the next iteration may clear the
    // cache. The Toggle after it closes the browser; the two calls must stay paired, or the timed
    // one would close instead of open.
    lib.browser->pumpJob_(true);
    lib.browser->Toggle();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(lib.browser->allRows.size());
}
void PresetBrowserOpenWarm(benchmark::State& state) { Open(state, false); }
void PresetBrowserOpenCold(benchmark::State& state) { Open(state, true); }
BENCHMARK(PresetBrowserOpenWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(PresetBrowserOpenCold)->Unit(benchmark::kMillisecond);

// One typed character and its Backspace: two keystrokes per iteration.
void Keystroke(benchmark::State& state, bool draw) {
  Library lib;
  lib.browser->Show();
  lib.finishMetadata();
  lib.browser->setSearchActive_(true);
  // Typed key by key into the active search field, so the timed keystrokes work on a query that
  // already narrows the list.
  for (const char c : std::string("pad w")) lib.browser->OnKeyDown(0, 0, iplug::igraphics::IKeyPress(std::string(1, c).c_str(), 0));
  lib.g->Draw();
  for (auto _ : state) {
    // The query goes from "pad w" to "pad wa" and back, so each iteration starts from the same
    // state.
    lib.browser->OnKeyDown(0, 0, iplug::igraphics::IKeyPress("a", 'A'));
    if (draw) lib.g->Draw();
    lib.browser->OnKeyDown(0, 0, iplug::igraphics::IKeyPress("", iplug::igraphics::kVK_BACK));
    if (draw) lib.g->Draw();
  }
  // Counts keystrokes, not iterations: 500 iterations report 1000 items, while the time shown per
  // iteration covers both keys.
  state.SetItemsProcessed(2 * state.iterations());
  state.counters["shown"] = static_cast<double>(lib.browser->displayed.size());
}
void PresetBrowserKeystroke(benchmark::State& state) { Keystroke(state, false); }
// Set against the undrawn variant, the difference is the cost of two frames.
void PresetBrowserKeystrokeDrawn(benchmark::State& state) { Keystroke(state, true); }
BENCHMARK(PresetBrowserKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(PresetBrowserKeystrokeDrawn)->Unit(benchmark::kMicrosecond);

} // namespace
