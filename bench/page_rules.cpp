// The editor's page rules and the Simple view: one pass of every rule after a
// parameter change (aim under 1 ms), and the Simple view's 300 ms poll, with
// and without a new layout (aim under 2 ms).
#include <benchmark/benchmark.h>

#include "BenchEditor.h"
#include "framework/plugin/IParam.h"
#include "ui/editor/EditorState.h"
#include "ui/voice/PageRules.h"
#include "ui/editor/SimpleView.h"
#include "ui/voice/VoiceRules.h"
#include "ui/fx/FxPage.h"
#include "ui/mod/ModParamMap.h"

namespace {

constexpr int kOsc1Source = 1015;

// A patch with something on most cards: three oscillators, the reverb and
// delay, a few routes.
void BusyPatch(Corvalith& plug) {
  for (int p : {1337, 1338, 1339, 1345, 1344}) plug.GetParam(p)->Set(1.0);
  plug.GetParam(13)->Set(0.4);
  plug.GetParam(14)->Set(0.3);
  plug.GetParam(107)->Set(0.5);
  plug.GetParam(37)->Set(4.0);
  for (int p : {211, 22, 184, 28}) plug.addExtraModSlot(1, vxmoddrag::paramToModDest(p), 0.5f);
  plug.addExtraModSlot(12, vxmoddrag::paramToModDest(23), 0.5f);
}

void BM_AllRulesAfterAParameterChange(benchmark::State& state) {
  benchsupport::Editor ed;
  BusyPatch(*ed.plug);
  int source = 0;
  for (auto _ : state) {
    source = (source + 1) % 6;
    ed.plug->GetParam(kOsc1Source)->Set(source);
    vxlayout::applyVoiceRulesPass(*ed.g);
    vxlayout::applyDelaySyncBudget(ed.g, 120.0f, 48000.0);
    vxlayout::applyFxDimAll(*ed.g, 48000.0);
  }
}
BENCHMARK(BM_AllRulesAfterAParameterChange)->Unit(benchmark::kMicrosecond);

VXSimpleOverlay& Simple(benchsupport::Editor& ed) {
  vxui::vxApplySimpleMode_(*ed.g, true, false);
  auto* ov = dynamic_cast<VXSimpleOverlay*>(ed.g->GetControlWithTag(VXSimpleOverlay::kTag));
  ov->IsDirty();
  return *ov;
}

// The poll when the patch's cards did not change: analysis and signature only.
void BM_SimpleViewPollUnchanged(benchmark::State& state) {
  benchsupport::Editor ed;
  BusyPatch(*ed.plug);
  VXSimpleOverlay& ov = Simple(ed);
  for (auto _ : state) {
    ov.lastAnalysis = {};
    benchmark::DoNotOptimize(ov.IsDirty());
  }
}
BENCHMARK(BM_SimpleViewPollUnchanged)->Unit(benchmark::kMicrosecond);

// A change that adds or removes a card, then either the overlay's poll
// alone (analysis and a full relayout) or the whole frame drawn again.
template <bool kRedraw>
void SimpleViewAfterCardChange(benchmark::State& state) {
  benchsupport::Editor ed;
  BusyPatch(*ed.plug);
  VXSimpleOverlay& ov = Simple(ed);
  bool flanger = false;
  for (auto _ : state) {
    flanger = !flanger;
    ed.plug->GetParam(1346)->Set(flanger ? 1.0 : 0.0);
    ov.lastAnalysis = {};
    if constexpr (kRedraw)
      ed.g->Draw();
    else
      benchmark::DoNotOptimize(ov.IsDirty());
  }
}
void BM_SimpleViewPollWithRelayout(benchmark::State& state) { SimpleViewAfterCardChange<false>(state); }
void BM_SimpleViewRelayoutAndRedraw(benchmark::State& state) { SimpleViewAfterCardChange<true>(state); }
BENCHMARK(BM_SimpleViewPollWithRelayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimpleViewRelayoutAndRedraw)->Unit(benchmark::kMillisecond);

} // namespace
