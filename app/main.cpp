// Program entry: reads the command line and runs the standalone host.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/EditorHooks.h"
#include "dev/GuiScript.h"
#include "framework/host/AppMain.h"
#include "framework/gl/GLContext.h"
#include "framework/host/CommandLine.h"
#include "framework/platform/OwnEnvironment.h"
#include "framework/platform/VXPlatform.h"
#include "framework/plugin/SaveFile.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetLibrary.h"
#include "ui/editor/EditorInstall.h"
#include "ui/widgets/VXKnobShader.h"

namespace {
// The path given with --screenshot (empty: no screenshot mode) and --no-io.
std::string gScreenshotPath;
bool gNoIO = false;
} // namespace

namespace {
// Before any thread starts (the environment has no lock against readers).
void tuneProcessMemory() {
  // One malloc arena for every thread: the threads that start with the
  // program (the GL driver's, the wavetable reads ahead) each kept an arena
  // of their own, with a few MB of freed memory no other thread reuses. The
  // audio thread never allocates; the rest allocate little after the start.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!std::getenv("MALLOC_ARENA_MAX") && !(tunables && std::strstr(tunables, "glibc.malloc.arena_max")))
    mallopt(M_ARENA_MAX, 1);
  // Mesa's software rasteriser starts a thread per processor, each with its
  // own stack and bins, for the knob bodies: a few small images drawn once
  // each. Drawn on the calling thread they come out the same and sooner.
  vxmac::setOwnVariable("LP_NUM_THREADS", "0");
}
} // namespace

int main(int argc, char** argv) {
  tuneProcessMemory();
  const iplug::CommandLine cl = iplug::ParseCommandLine(argc, argv);
  for (const std::string& arg : cl.unknown)
    std::fprintf(stderr, "Ignoring the unknown option \"%s\". %s\n", arg.c_str(), iplug::kUsage);
  gScreenshotPath = cl.screenshotPath;
  gNoIO = cl.noIO;
  // The program's entry knows every layer: it hands the editor layer's hooks to the instrument.
  vxui::installEditorHooks();
  // A developer or a test that drives the real window runs a GUI script in it,
  // one step an editor tick: CORVALITH_GUISCRIPT=script[,log].
  if (const char* script = std::getenv("CORVALITH_GUISCRIPT"); script && *script) {
    vxdev::installGuiScriptHook();
    vxhooks::installIdleHook([editorIdle = vxhooks::idleHook(), arg = std::string(script),
                              running = true](Corvalith& plug, iplug::igraphics::IGraphics& graphics) mutable {
      if (editorIdle) editorIdle(plug, graphics);
      if (running) running = vxhooks::scriptHook()(plug, arg);
    });
  }
  // Saves killed between writing their temporary and renaming it left it
  // beside their file: those written before this start that no save of a
  // running instance holds go (down to the presets' banks, the pads and
  // the exported kits' folders).
  iplug::RemoveLeftTemporaries(vxprefs::docsRoot(), 3, vxmac::processStartUnix(vxmac::processId()));
  // The factory presets join the user's presets folder once; files already there stay as they are.
  vxpresets::installFactoryBank(vxpresets::factoryBankDir(), vxprefs::presetsDir());
  // The knobs' shader context opens and their program compiles while the
  // instrument is made; an editor drawn off-screen for a screenshot needs it
  // as well. It starts after the display opened: the display's libraries
  // would otherwise wait for the GL driver's to load (about 30 ms).
  const int status = iplug::RunApplication(&iplug::MakePlug, gScreenshotPath, gNoIO,
                                           [] { iplug::igraphics::gl::PrepareAhead(vxknobgl::warmAhead); });
  // A quit that comes before the knobs' program has compiled (a signal at
  // start, a window never shown) waits for the compiler before the exit
  // handlers run.
  iplug::igraphics::gl::WaitForPrepared();
  return status;
}
