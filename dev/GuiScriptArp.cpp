// The arpeggiator editors' reports: the pattern editor (ARPREP), the
// transport (TRREP) and the X-Morph strip (XMREP); and those of the effects
// chain and modulation views: the FX chain strip (FXSTRIPREP), the signal-
// chain map (CHAINMAPREP), the modulation source meter (METERREP) and the
// LFO shape editors (LFOREP), followed by what the engine plays of each
// LFO's step sequence.
#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IGraphics.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/arp/VXArpTransport.h"
#include "ui/arp/VXArpXMorph.h"
#include "ui/fx/FxHeader.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModDiagram.h"

namespace vxdev {

using Ctx = GuiScriptRunner::Ctx;

namespace {

// Logs the report of every control of type T in the editor tree.
template <class T>
int ReportEach(Ctx& c, const char* none) {
  bool any = false;
  for (int i = 0; i < c.g.NControls(); ++i)
    if (auto* ctl = dynamic_cast<T*>(c.g.GetControl(i)); ctl && !c.g.IsRemoved(ctl)) {
      c.runner.Log(ctl->DevReport());
      any = true;
    }
  if (!any) c.runner.Log(none);
  return GuiScriptRunner::kDefaultWait;
}

// Logs the report of the first control of type T in the editor tree.
template <class T>
int ReportFirst(Ctx& c, const char* none) {
  for (int i = 0; i < c.g.NControls(); ++i)
    if (auto* ctl = dynamic_cast<T*>(c.g.GetControl(i)); ctl && !c.g.IsRemoved(ctl)) {
      c.runner.Log(ctl->DevReport());
      return GuiScriptRunner::kDefaultWait;
    }
  c.runner.Log(none);
  return GuiScriptRunner::kDefaultWait;
}

} // namespace

void addArpCommands(GuiScriptRunner& r) {
  r.AddCommand("ARPREP", [](Ctx& c) { return ReportEach<VXArpPatternEditor>(c, "ARPREP editor YOK"); });
  r.AddCommand("TRREP", [](Ctx& c) { return ReportEach<VXArpTransport>(c, "TRREP yok"); });
  r.AddCommand("XMREP", [](Ctx& c) { return ReportEach<VXArpXMorph>(c, "XMREP YOK"); });
  r.AddCommand("FXSTRIPREP", [](Ctx& c) { return ReportEach<VXSignalChain>(c, "FXSTRIP serit YOK"); });
  r.AddCommand("CHAINMAPREP", [](Ctx& c) { return ReportFirst<VXSignalChainMap>(c, "CHAINMAPREP kontrol YOK"); });
  r.AddCommand("METERREP", [](Ctx& c) { return ReportFirst<VXModSourceMeter>(c, "METERREP kontrol YOK"); });
  r.AddCommand("LFOREP", [](Ctx& c) {
    const int wait = ReportEach<VXLFODisplay>(c, "LFOREP ekran YOK");
    // pb counts the step records put in force for the audio thread.
    const vxnode::StepSeqBank& steps = c.plug.dsp().stepSeqBank();
    const unsigned long long block = c.plug.dsp().renderCounter();
    const int idle = c.plug.devChecks().audioIdleNoReader() ? 1 : 0;
    for (int k = 0; k < vxnode::StepSeqBank::kLfos; ++k)
      c.runner.Logf("LFOENG %d steps=%d blk=%llu pb=%u idle=%d", k + 1, steps.stepsInForce(k), block,
                    steps.recordsPutInForce(), idle);
    return wait;
  });
}

} // namespace vxdev
