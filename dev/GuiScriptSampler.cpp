// The SAMPLER page's reports: the sample view's overview and playhead
// bookkeeping and its slicing state, the pad grid, the toolbar, the
// playback controls and the zone inspector.
#include <sstream>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IGraphics.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/widgets/VXKeys.h"

namespace vxdev {

using namespace iplug::igraphics;
using Ctx = GuiScriptRunner::Ctx;

// The views build their own report texts; the handlers here find the view, by tag or by walking
// the control list, and log what it returns. A view that is not there gives a line with YOK or
// yok.
void addSamplerCommands(GuiScriptRunner& r) {
  using R = GuiScriptRunner;
  // The cast gives null both when no control has the tag and when the one that has it is of
  // another type.
  r.AddCommand("SAMPOVREP", [](Ctx& c) {
    auto* v = dynamic_cast<VXSamplerDisplay*>(c.g.GetControlWithTag(VXSamplerDisplay::kTag));
    c.runner.Log(v ? v->DevReport() : std::string("SAMPOV ekran YOK"));
    return R::kDefaultWait;
  });
  // Walks all controls and does not rely on the tag, so several sample views would each log their
  // own line.
  r.AddCommand("SLICEREP", [](Ctx& c) {
    bool any = false;
    for (int i = 0; i < c.g.NControls(); ++i)
      if (auto* v = dynamic_cast<VXSamplerDisplay*>(c.g.GetControl(i)); v && !c.g.IsRemoved(v)) {
        c.runner.Log(v->DevSliceReport());
        any = true;
      }
    if (!any) c.runner.Log("SLICEREP ekran YOK");
    return R::kDefaultWait;
  });
  // The page's sub-tab (0 EDIT, 1 PERFORM) and the hint the sample view holds.
  r.AddCommand("SMPHINTREP", [](Ctx& c) {
    auto* v = dynamic_cast<VXSamplerDisplay*>(c.g.GetControlWithTag(VXSamplerDisplay::kTag));
    // The tab comes from the plug-in and not from the view, so it prints even when the view is
    // missing and the hint is empty.
    c.runner.Logf("SMPHINT %s tab=%d hint='%s'", c.rest.c_str(), c.plug.sampler().pageTab(), v ? v->HintText() : "");
    return R::kDefaultWait;
  });
  r.AddCommand("SMPTBREP", [](Ctx& c) {
    auto* t = dynamic_cast<VXSmpToolbar*>(c.g.GetControlWithTag(VXSmpToolbar::kTag));
    c.runner.Log(t ? t->DevReport() : std::string("SMPTB YOK"));
    return R::kDefaultWait;
  });
  r.AddCommand("SMPPBREP", [](Ctx& c) {
    bool any = false;
    // Absent controls are skipped silently; YOK appears only when none of the three is found.
    for (int tag : {219, 220, 221})
      if (auto* p = dynamic_cast<VXSmpPlayCtl*>(c.g.GetControlWithTag(tag))) {
        any = true;
        c.runner.Log(p->DevReport());
        const std::string label = p->DevLabelReport();
        if (!label.empty()) c.runner.Log(label);
      }
    if (!any) c.runner.Log("SMPPB YOK");
    return R::kDefaultWait;
  });
  r.AddCommand("ZINSPREP", [](Ctx& c) {
    auto* z = dynamic_cast<VXZoneInspector*>(c.g.GetControlWithTag(VXZoneInspector::kTag));
    if (z) LogLines(c.runner, z->DevReport());
    else c.runner.Log("ZINSP yok");
    return R::kDefaultWait;
  });
  r.AddCommand("PADREP", [](Ctx& c) {
    auto* grid = dynamic_cast<VXPadGrid*>(c.g.GetControlWithTag(168));
    if (grid) LogLines(c.runner, grid->DevReport());
    else c.runner.Log("PADS yok");
    // PADSTATE is logged with or without a pad grid, and a missing keyboard prints as kb=0 just
    // like a hidden one.
    const IControl* kb = c.g.GetControlWithTag(6);
    // One bit per key, 64 keys to a word: key 60 sets bit 60 of lo, and key 64 sets bit 0 of hi.
    // The shifted one must be 64 bits wide, or shifts for the higher keys would be undefined.
    std::uint64_t mask[2] = {0, 0};
    for (int k = 0; k < 128; ++k)
      if (c.plug.keys().engineKeyDown(k)) mask[k / 64] |= std::uint64_t{1} << (k % 64);
    c.runner.Logf("PADSTATE kb=%d voices=%d lo=%016llx hi=%016llx", kb && !kb->IsHidden() ? 1 : 0,
                  c.plug.dsp().scopeTap().soundingVoices(), static_cast<unsigned long long>(mask[0]),
                  static_cast<unsigned long long>(mask[1]));
    return R::kDefaultWait;
  });
}

} // namespace vxdev
