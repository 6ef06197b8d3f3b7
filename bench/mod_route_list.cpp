// Redraws of the MATRIX page's route list with 64 routes (aim: under 4 ms),
// and of the whole page with its overviews.
#include <benchmark/benchmark.h>

#include "BenchEditor.h"
#include "ui/editor/MatrixPage.h"
#include "ui/mod/MatrixViews.h"
#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"

namespace {

constexpr int kRoutes = 64;
constexpr int kMatrixTab = 3;

struct MatrixPage {
  benchsupport::Editor ed;
  vxmatrixpage::Views v;
  MatrixPage() {
    // Closing stores the shown tab, so the MATRIX tab is asked for after it.
    ed.plug->CloseWindow();
    vxprefs::setLastTab(kMatrixTab);
    ed.g = ed.plug->OpenWindow(nullptr);
    iplug::igraphics::IContainerBase* page = vxui::editorPage(*ed.g, kMatrixTab);
    v.list = dynamic_cast<VXModMatrixList*>(page->GetChild(vxmatrix::kRouteList));
    v.grid = dynamic_cast<VXModMatrix*>(page->GetChild(vxmatrix::kModGrid));
    v.chain = dynamic_cast<VXSignalChainMap*>(page->GetChild(vxmatrix::kChainMap));
    v.meter = dynamic_cast<VXModSourceMeter*>(page->GetChild(vxmatrix::kSourceMeter));
    // Routes of every kind the list draws: shaped, remapped, depth-modulated, bypassed.
    for (int i = 0; i < kRoutes; ++i) {
      const int r = ed.plug->addExtraModSlot(static_cast<std::uint8_t>(1 + i % 69), static_cast<std::uint16_t>(2 + 7 * i),
                                             -1.0f + static_cast<float>(i) / 32.0f);
      ed.plug->setExtraModShaping(r, static_cast<std::uint8_t>(i % 2), 0.0f, static_cast<std::uint8_t>(i % 3 == 0));
      if (i % 4 == 0) ed.plug->setExtraModRemap(r, static_cast<std::uint8_t>(i % 16));
      if (i % 5 == 0) ed.plug->setExtraModDepth(r, 3, 0.5f);
      if (i % 7 == 0) ed.plug->setExtraModBypass(r, 1);
    }
    ed.g->Draw();
    vxprefs::setLastTab(0);
  }
};

void RouteListRedraw64(benchmark::State& state) {
  MatrixPage p;
  for (auto _ : state) {
    p.v.list->SetDirty(false);
    p.ed.g->Draw();
  }
  state.counters["rows"] = p.v.list->rowCount();
}
BENCHMARK(RouteListRedraw64)->Unit(benchmark::kMillisecond);

void MatrixPageRedraw64(benchmark::State& state) {
  MatrixPage p;
  for (auto _ : state) {
    for (iplug::igraphics::IControl* c : std::initializer_list<iplug::igraphics::IControl*>{p.v.list, p.v.grid, p.v.chain, p.v.meter})
      c->SetDirty(false);
    p.ed.g->Draw();
  }
}
BENCHMARK(MatrixPageRedraw64)->Unit(benchmark::kMillisecond);

} // namespace
