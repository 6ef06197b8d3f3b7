#pragma once
// The instrument's wavetable editor part: the editor store of the three
// oscillators (tables, base tables, layers, selections, committed flags) and
// the editor model that works on it, with the model's view of the instrument.
// The model runs on the editor thread; a state restore or a reload that
// arrives on another thread is held here and applied by the idle tick.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "state/StateRecord.h"
#include "wavetable/editor/EditorModel.h"

class Corvalith;

namespace vxapp {

class WtEditorPart : public vxwted::EditorHost {
public:
  explicit WtEditorPart(Corvalith& plug);
  ~WtEditorPart() override;
  WtEditorPart(const WtEditorPart&) = delete;
  WtEditorPart& operator=(const WtEditorPart&) = delete;

  vxwted::EditorModel& model() { return *model_; }
  vxwtl::EditStore& store() override { return store_; }
  bool fillPlayingFrame(int osc, int frame, float* dst) override;
  bool sourceReady(int osc) override;
  void commit(int osc, bool pointAtEditor) override;
  void pointAtEditorLive(int osc) override;
  bool convertSample(int osc, const std::string& path, int mode) override;
  std::function<bool()> prepareSample(int osc, const std::string& path, int mode) override;
  bool loadTable(int osc, const std::string& path) override;

  // The committed full tables as the state stores them (a restore still held included).
  std::array<vxstate::EditorTable, 3> stateTables() const;
  // Replaces the three tables from a state (committed where one is carried) and
  // drops layers and histories; on another thread than the editor's it waits for poll().
  void restoreTables(const std::array<vxstate::EditorTable, 3>& tables);
  // Another table now plays on the oscillator (-1 all three).
  void reload(int osc, bool keepCommitted);
  // Editor-thread tick: held restores and reloads, finished jobs, late seeds.
  void poll();
  // The kind of the editor table the last restored state carried for the oscillator (0 none, 2 a table).
  int restoredKind(int osc) const { return restoredKind_[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(osc))]; }

private:
  bool onEditorThread_() const { return std::this_thread::get_id() == editorThread_; }
  void applyRestore_(const std::array<vxstate::EditorTable, 3>& tables);

  Corvalith& plug_;
  vxwtl::EditStore store_;
  std::unique_ptr<vxwted::EditorModel> model_;
  std::thread::id editorThread_;
  mutable std::mutex heldMutex_;
  // A restore or reload is held: read first by poll, so a quiet tick takes no lock.
  std::atomic<bool> held_{false};
  std::optional<std::array<vxstate::EditorTable, 3>> heldRestore_;
  std::vector<std::pair<int, bool>> heldReloads_;
  std::array<int, 3> restoredKind_{};
};

} // namespace vxapp
