// Commands around the instrument's developer operations: the oscillator
// copy, the load test and the latency probe. Both wait through the runner's own steps, so
// the editor keeps ticking while they wait.
#include <memory>

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "dev/GuiScriptCommands.h"
#include "dev/LoadTest.h"
#include "dev/OscCopy.h"
#include "dev/PdcProbe.h"

namespace vxdev {

using Ctx = GuiScriptRunner::Ctx;
using R = GuiScriptRunner;

namespace {

// How long OSCCOPY waits for background loads before it goes on.
constexpr std::int64_t kLoadWaitMs = 20000;

// Runs the same line again at the next step.
int Again(Ctx& c) {
  --c.runner.next;
  return 0;
}

// One step of a run kept in its slot: made on the first step, dropped when it ends.
template <class Run, class Make>
bool StepRun(std::unique_ptr<Run>& slot, const Make& make, Corvalith& plug, const std::string& list) {
  if (!slot) slot = make();
  if (slot->Step(plug, list)) return true;
  slot.reset();
  return false;
}

} // namespace

void installDevStepHooks() {
  // The instrument's own entry points: the load test asks the host to quit at its end.
  vxhooks::installLoadTestHook([](Corvalith& plug, const std::string& list) {
    static std::unique_ptr<LoadTest> run;
    return StepRun(run, [] { return std::make_unique<LoadTest>(); }, plug, list);
  });
  vxhooks::installPdcProbeHook([](Corvalith& plug, const std::string& list) {
    static std::unique_ptr<PdcProbe> run;
    return StepRun(run, [] { return std::make_unique<PdcProbe>(); }, plug, list);
  });
}

void addDevOpCommands(GuiScriptRunner& r) {
  // OSCCOPY a:b[:u[r]]: copies oscillator a onto b once no load is in flight
  // (at most 20 s), then the optional undo and redo.
  auto waitingSince = std::make_shared<std::int64_t>(-1);
  r.AddCommand("OSCCOPY", [waitingSince](Ctx& c) {
    OscCopyText text;
    if (!parseOscCopyText(c.tok.size() > 1 ? c.tok[1] : "", text)) {
      c.runner.Log("OSCCOPY bilinmeyen '" + (c.tok.size() > 1 ? c.tok[1] : std::string()) + "'");
      return R::kDefaultWait;
    }
    if (c.plug.loadersInFlight().load(std::memory_order_acquire) > 0) {
      if (*waitingSince < 0) *waitingSince = c.runner.Now();
      if (c.runner.Now() - *waitingSince < kLoadWaitMs) return Again(c);
      c.runner.Logf("OSCCOPY zaman asimi: %lld ms sonra yukleme suruyor", static_cast<long long>(kLoadWaitMs));
    }
    *waitingSince = -1;
    const OscCopyResult res = applyOscCopy(c.plug, text);
    c.runner.Logf("OSCCOPY %s kopya=%d geri=%d ileri=%d imlec=%d/%d", c.tok[1].c_str(), res.copied ? 1 : 0,
                  res.undone ? 1 : 0, res.redone ? 1 : 0, c.plug.undoRing().cursor(), c.plug.undoRing().count());
    return R::kDefaultWait;
  });
  // LOADTEST list: the load test over a case list, one of its steps per
  // runner step; its log and state dumps go to TEMP. The runner's own end
  // stands in for the test's quit.
  auto loadTest = std::make_shared<std::unique_ptr<LoadTest>>();
  r.AddCommand(
      "LOADTEST",
      [loadTest](Ctx& c) {
        if (StepRun(*loadTest, [] { return std::make_unique<LoadTest>([](int) {}); }, c.plug, c.rest)) return Again(c);
        c.runner.Log("LOADTEST bitti");
        return R::kDefaultWait;
      },
      2);
  // PDCPROBE list [log]: the latency probe over a list of program presets,
  // one probe step per runner step until it ends.
  auto probe = std::make_shared<std::unique_ptr<PdcProbe>>();
  r.AddCommand(
      "PDCPROBE",
      [probe](Ctx& c) {
        // The counts are read before the finished probe is dropped.
        if (!*probe) *probe = std::make_unique<PdcProbe>(c.tok.size() > 2 ? c.tok[2] : std::string());
        if ((*probe)->Step(c.plug, c.tok[1])) return Again(c);
        c.runner.Logf("PDCPROBE bitti tutan=%d bozan=%d", (*probe)->holds(), (*probe)->breaks());
        probe->reset();
        return R::kDefaultWait;
      },
      2);
}

} // namespace vxdev
