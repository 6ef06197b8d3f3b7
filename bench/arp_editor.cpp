// The arpeggiator pattern editor: a full redraw of the control on the FX
// page, its redraw test when nothing changed, and one pattern generation.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/arp/ArpGenerator.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/fx/FxArpCard.h"
#include "ui/fx/FxPage.h"

namespace {

using benchsupport::Editor;
constexpr int kFxTab = 2;
constexpr int kOsc1ToArp = 883;

// The FX page with the arpeggiator routed and a generated 32-step pattern.
VXArpPatternEditor* ArpEditor(Editor& e) {
  e.plug->GetParam(kOsc1ToArp)->Set(1.0);
  e.plug->OnParamChange(kOsc1ToArp);
  vxlayout::applyFxRackRelayout(*e.g);
  e.g->Draw();
  auto* ed = dynamic_cast<VXArpPatternEditor*>(e.g->GetControlWithTag(vxfx::kTagArpEditor));
  vxapp::ArpPatterns pats = e.plug->arpPatterns();
  *pats.lanes(0, 0).length = 32;
  vxarpgen::generatePattern(pats, 0, 0, 0, 0, 8, 1234u, -1, false);
  e.g->Draw();
  return ed;
}

void BM_ArpPatternEditorFullRedraw(benchmark::State& state) {
  Editor e(kFxTab);
  VXArpPatternEditor* ed = ArpEditor(e);
  if (!ed) {
    state.SkipWithError("no pattern editor");
    return;
  }
  for (auto _ : state) {
    ed->SetDirty(false);
    e.g->Draw();
  }
}
BENCHMARK(BM_ArpPatternEditorFullRedraw)->Unit(benchmark::kMillisecond);

// A full redraw after a step edit: the grid's kept picture is drawn anew.
void BM_ArpPatternEditorRedrawAfterAnEdit(benchmark::State& state) {
  Editor e(kFxTab);
  VXArpPatternEditor* ed = ArpEditor(e);
  if (!ed) {
    state.SkipWithError("no pattern editor");
    return;
  }
  const vxapp::ArpPatterns::Lanes l = e.plug->arpPatterns().edited(ed->arp());
  for (auto _ : state) {
    l.level[5] = l.level[5] < 0.5f ? 0.75f : 0.25f;
    ed->SetDirty(false);
    e.g->Draw();
  }
}
BENCHMARK(BM_ArpPatternEditorRedrawAfterAnEdit)->Unit(benchmark::kMillisecond);

void BM_ArpPatternEditorDirtyTest(benchmark::State& state) {
  Editor e(kFxTab);
  VXArpPatternEditor* ed = ArpEditor(e);
  if (!ed) {
    state.SkipWithError("no pattern editor");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ed->IsDirty());
}
BENCHMARK(BM_ArpPatternEditorDirtyTest)->Unit(benchmark::kMicrosecond);

void BM_GeneratePattern(benchmark::State& state) {
  vxnode::TestParams params;
  vxnode::ArpBankImages images;
  vxapp::ArpPatterns pats(params, images);
  *pats.lanes(0, 1).length = 128;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    vxarpgen::generatePattern(pats, 0, 1, static_cast<int>(state.range(0)), 0, 8, seed++, -1, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GeneratePattern)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
