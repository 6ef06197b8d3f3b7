/*
 * Keeps one process-wide slot for each hook, filled by an install function and read through its
 * getter. The slots are function-local statics, built on first use, so an install from another
 * file's static initializer still finds a constructed slot. A slot is empty until something is
 * installed, and calling an empty std::function throws, so callers test the hook first.
 */
#include "app/EditorHooks.h"

namespace vxhooks {

namespace {

LayoutHook& layoutSlot() {
  static LayoutHook h;
  return h;
}

ScriptHook& scriptSlot() {
  static ScriptHook h;
  return h;
}

DevStepHook& loadTestSlot() {
  static DevStepHook h;
  return h;
}

DevStepHook& pdcProbeSlot() {
  static DevStepHook h;
  return h;
}

IdleHook& idleSlot() {
  static IdleHook h;
  return h;
}

CloseHook& closeSlot() {
  static CloseHook h;
  return h;
}

PresetNameHook& presetNameSlot() {
  static PresetNameHook h;
  return h;
}

GoneHook& goneSlot() {
  static GoneHook h;
  return h;
}

} // namespace

// Installing replaces the former hook; a reference obtained earlier from the getter names the same
// slot and sees the new one.
void installGoneHook(GoneHook hook) { goneSlot() = std::move(hook); }
const GoneHook& goneHook() { return goneSlot(); }
void installPresetNameHook(PresetNameHook hook) { presetNameSlot() = std::move(hook); }
const PresetNameHook& presetNameHook() { return presetNameSlot(); }
void installCloseHook(CloseHook hook) { closeSlot() = std::move(hook); }
const CloseHook& closeHook() { return closeSlot(); }
void installLayoutHook(LayoutHook hook) { layoutSlot() = std::move(hook); }
void installScriptHook(ScriptHook hook) { scriptSlot() = std::move(hook); }
void installIdleHook(IdleHook hook) { idleSlot() = std::move(hook); }
void installLoadTestHook(DevStepHook hook) { loadTestSlot() = std::move(hook); }
void installPdcProbeHook(DevStepHook hook) { pdcProbeSlot() = std::move(hook); }
const DevStepHook& loadTestHook() { return loadTestSlot(); }
const DevStepHook& pdcProbeHook() { return pdcProbeSlot(); }
const LayoutHook& layoutHook() { return layoutSlot(); }
const ScriptHook& scriptHook() { return scriptSlot(); }
const IdleHook& idleHook() { return idleSlot(); }

} // namespace vxhooks
