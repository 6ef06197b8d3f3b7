// The instrument's editor: a full redraw of the built frame, and a theme
// change rebuilding it in place (remove every control, build again); the
// VOICE page's build, full redraw and a knob drag; the FX page's build, its
// relayout and a full redraw with every card shown; the unison editor
// redrawn while a bar is dragged.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/Corvalith.h"
#include "bench/BenchEditor.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorState.h"
#include "framework/graphics/IControls.h"
#include "ui/voice/VoiceRules.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/FxTables.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXKnob.h"

namespace {

using benchsupport::Editor;

void BM_EditorFullRedraw(benchmark::State& state) {
  Editor e;
  for (auto _ : state) {
    e.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_EditorFullRedraw)->Unit(benchmark::kMillisecond);

// A page's worth of knobs over the frame: 200 on the VOICE page's area, all
// dirty each frame (the shader's body image is made once and composited).
void BM_EditorRedraw200Knobs(benchmark::State& state) {
  constexpr int kKnobs = 200, kColumns = 25;
  constexpr float kCellW = 62.0f, kCellH = 96.0f;
  Editor e;
  for (int i = 0; i < kKnobs; ++i) {
    const float x = 8.0f + static_cast<float>(i % kColumns) * kCellW, y = 70.0f + static_cast<float>(i / kColumns) * kCellH;
    e.g->AttachControl(new VXGLKnob3DShader(iplug::igraphics::IRECT(x, y, x + 56.0f, y + 70.0f), 2 + i % 8, "Knob"));
  }
  e.g->Draw();
  for (auto _ : state) {
    e.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(e.g->Draw());
  }
}
BENCHMARK(BM_EditorRedraw200Knobs)->Unit(benchmark::kMillisecond);

void BM_EditorThemeRebuild(benchmark::State& state) {
  Editor e;
  int theme = 0;
  for (auto _ : state) {
    theme = (theme + 1) % vxprefs::kNumThemes;
    state.PauseTiming();
    vxprefs::setTheme(theme);
    state.ResumeTiming();
    vxui::rebuildEditor(*e.plug, *e.g);
    benchmark::DoNotOptimize(e.g->Draw());
  }
  vxprefs::setTheme(0);
}
BENCHMARK(BM_EditorThemeRebuild)->Unit(benchmark::kMillisecond);

// The VOICE page alone: building it (every control made and laid out), a
// full redraw of its area, and a knob drag, which redraws one knob.
void BM_VoicePageBuild(benchmark::State& state) {
  Editor e;
  for (auto _ : state) {
    vxui::rebuildEditor(*e.plug, *e.g);
  }
}
BENCHMARK(BM_VoicePageBuild)->Unit(benchmark::kMillisecond);

void BM_VoicePageFullRedraw(benchmark::State& state) {
  Editor e;
  iplug::igraphics::IControl* page = vxlayout::voicePage(*e.g);
  for (auto _ : state) {
    e.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(e.g->Draw());
  }
  state.counters["cachedRenders"] = static_cast<double>(e.g->CachedRenders());
  state.counters["controls"] = page ? static_cast<double>(dynamic_cast<iplug::igraphics::IContainerBase*>(page)->NChildren()) : 0.0;
}
BENCHMARK(BM_VoicePageFullRedraw)->Unit(benchmark::kMillisecond);

void BM_VoiceKnobDragRedraw(benchmark::State& state) {
  constexpr int kLevel = 66;
  Editor e;
  iplug::igraphics::IControl* knob = vxvoice::byParam(vxlayout::voicePage(*e.g), kLevel);
  const float x = knob->GetRECT().MW(), y = knob->GetRECT().MH();
  const iplug::igraphics::IMouseMod left(true);
  e.g->OnMouseDown({{x, y, 0.0f, 0.0f, left}});
  e.g->Draw();
  float dy = 0.0f;
  for (auto _ : state) {
    const float step = dy > 40.0f ? -80.0f : 1.0f;
    dy += step;
    e.g->OnMouseDrag({{x, y + dy, 0.0f, step, left}});
    benchmark::DoNotOptimize(e.g->Draw());
  }
  e.g->OnMouseUp({{x, y + dy, 0.0f, 0.0f, left}});
}
BENCHMARK(BM_VoiceKnobDragRedraw)->Unit(benchmark::kMicrosecond);

// ---- the FX page -------------------------------------------------------------------------------------

// Every effect card routed (through OSC 1), the FX tab selected.
void RouteEveryFxCard(Corvalith& plug) {
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot >= 0) plug.SendParamFromUIGestured(d.src[0], 1.0);
}

void BM_FxPageBuild(benchmark::State& state) {
  Editor e;
  RouteEveryFxCard(*e.plug);
  for (auto _ : state) {
    state.PauseTiming();
    auto* rack = vxfx::makeFxPage(*e.plug);
    e.g->AttachControl(rack);
    rack->SetTargetAndDrawRECTs(iplug::igraphics::IRECT(4, 64, 1588, 838));
    state.ResumeTiming();
    vxfx::buildFxPage(*e.plug, *rack);
    vxfx::relayoutFxPage(rack, rack->GetRECT());
    state.PauseTiming();
    e.g->RemoveControl(rack);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FxPageBuild)->Unit(benchmark::kMillisecond);

void BM_FxPageRelayout(benchmark::State& state) {
  Editor e;
  RouteEveryFxCard(*e.plug);
  VXFXRack* rack = vxlayout::fxRack(*e.g);
  for (auto _ : state) vxfx::relayoutFxPage(rack, rack->GetRECT());
}
BENCHMARK(BM_FxPageRelayout)->Unit(benchmark::kMicrosecond);

// The whole frame redrawn with the FX page shown and every card routed.
void BM_FxPageFullRedraw(benchmark::State& state) {
  Editor e(2);
  RouteEveryFxCard(*e.plug);
  e.plug->OnIdle();
  e.g->Draw();
  for (auto _ : state) {
    e.g->SetAllControlsDirty();
    benchmark::DoNotOptimize(e.g->Draw());
  }
  vxprefs::setLastTab(0);
}
BENCHMARK(BM_FxPageFullRedraw)->Unit(benchmark::kMillisecond);

// The unison editor redrawn while a bar is dragged: every frame shades the
// bars anew, then strokes the outlines and the value badge.
void BM_UnisonEditorDragRedraw(benchmark::State& state) {
  constexpr int kDetMode = 395;
  Editor e;
  e.plug->GetParam(kDetMode)->Set(7);
  e.plug->OnParamChange(kDetMode);
  auto* ed = new VXUnisonEditor(iplug::igraphics::IRECT(300, 300, 780, 420), 0, kDetMode);
  e.g->AttachControl(ed);
  const iplug::igraphics::IMouseMod left(true);
  const float x = 400.0f;
  e.g->OnMouseDown({{x, 360.0f, 0.0f, 0.0f, left}});
  e.g->Draw();
  float y = 330.0f;
  for (auto _ : state) {
    y = y > 400.0f ? 330.0f : y + 1.0f;
    e.g->OnMouseDrag({{x, y, 0.0f, 1.0f, left}});
    benchmark::DoNotOptimize(e.g->Draw());
  }
  e.g->OnMouseUp({{x, y, 0.0f, 0.0f, left}});
  state.counters["renders"] = static_cast<double>(ed->renderer.renders());
}
BENCHMARK(BM_UnisonEditorDragRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
