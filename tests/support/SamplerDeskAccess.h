#pragma once
// Tests reach the sampler desk's bookkeeping to stage what a load or the
// audio thread would have left behind.
#include "app/Corvalith.h"

struct SamplerDeskTestAccess {
  static vxapp::SamplerBook& book(vxapp::SamplerDesk& d) { return d.book_; }
  static vxapp::SamplerTools& tools(vxapp::SamplerDesk& d) { return d.tools_; }
  static vxapp::OrchestraBook& orchestra(vxapp::SamplerDesk& d) { return d.orchestra_; }
  static vxapp::SamplerRestore& restore(vxapp::SamplerDesk& d) { return d.restore_; }
};

namespace vxtest {

inline vxapp::SamplerBook& samplerBook(Corvalith& plug) { return SamplerDeskTestAccess::book(plug.sampler()); }
inline vxapp::SamplerTools& samplerTools(Corvalith& plug) { return SamplerDeskTestAccess::tools(plug.sampler()); }
inline vxapp::OrchestraBook& orchestra(Corvalith& plug) { return SamplerDeskTestAccess::orchestra(plug.sampler()); }
inline vxapp::SamplerRestore& samplerRestore(Corvalith& plug) { return SamplerDeskTestAccess::restore(plug.sampler()); }

} // namespace vxtest
