#pragma once
// The instrument's tuning imports: a Scala scale or an AnaMark table read by
// tuning/ becomes the per-note tuning of the saved state, "KeySet" selects
// it, and the engine gets its per-note deviations from equal temperament
// while it is selected. UI thread.
#include <string>

#include "state/StateRecord.h"

class Corvalith;

namespace vxapp {

class TuningBook {
public:
  explicit TuningBook(Corvalith& plug) : plug_(plug) {}
  TuningBook(const TuningBook&) = delete;
  TuningBook& operator=(const TuningBook&) = delete;

  // A refused or unreadable file changes nothing; status() says what
  // happened either way.
  bool loadScala(const char* path);
  bool loadAnaMark(const char* path);
  const std::string& status() const { return status_; }
  bool succeeded() const { return succeeded_; }
  // The tuning in force (inactive while none was loaded).
  vxstate::Tuning current() const;
  // A restored or undone tuning: the engine's table follows it.
  void apply(const vxstate::Tuning& tuning);
  // Hands the engine the loaded table while "KeySet" selects it, else none.
  void publish();
  // The init patch: no tuning loaded (12 notes from middle C, nothing active).
  void clear();

private:
  void install(const vxstate::Tuning& tuning, std::string status);

  Corvalith& plug_;
  std::string status_;
  bool succeeded_ = false;
};

} // namespace vxapp
