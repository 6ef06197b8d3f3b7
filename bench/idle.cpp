// The idle hub and the parameter-change dispatch: one idle tick with the
// editor closed and open, and a dispatch of every parameter as the start-up
// reset and every state restore run it.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/Corvalith.h"

namespace {

std::unique_ptr<Corvalith> makePlug() { return std::make_unique<Corvalith>(iplug::InstanceInfo{}); }

void IdleTickEditorClosed(benchmark::State& state) {
  auto plug = makePlug();
  for (auto _ : state) plug->OnIdle();
}
BENCHMARK(IdleTickEditorClosed);

void IdleTickEditorOpen(benchmark::State& state) {
  auto plug = makePlug();
  plug->OpenWindow(nullptr);
  for (auto _ : state) plug->OnIdle();
  plug->CloseWindow();
}
BENCHMARK(IdleTickEditorOpen);

void DispatchAllParameters(benchmark::State& state) {
  auto plug = makePlug();
  for (auto _ : state)
    for (int i = 0; i < Corvalith::kNumParams; ++i) plug->OnParamChange(i);
  state.SetItemsProcessed(state.iterations() * Corvalith::kNumParams);
}
BENCHMARK(DispatchAllParameters);

} // namespace
