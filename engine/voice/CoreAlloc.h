#pragma once
// Voice cores are allocated aligned and zero-filled before construction: their
// vector state needs the alignment, and page-zeroed memory lets every field
// not set by the constructor start at zero.
#include <memory>

namespace vxnode {

class PolyVoiceCore;

PolyVoiceCore* newPolyVoiceCore();
void deletePolyVoiceCore(PolyVoiceCore* core);

struct PolyVoiceCoreDeleter {
  void operator()(PolyVoiceCore* core) const { deletePolyVoiceCore(core); }
};
using PolyVoiceCorePtr = std::unique_ptr<PolyVoiceCore, PolyVoiceCoreDeleter>;

} // namespace vxnode
