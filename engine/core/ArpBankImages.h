#pragma once
// The hand-over of whole arpeggiator banks: the editor builds a new bank of
// one arpeggiator aside (a pattern move renumbers sixteen patterns and
// everything that names them) and the audio thread takes it over in one
// piece before either arpeggiator reads the bank, so an edit of many fields
// is never heard half done. Without audio running the editor takes it itself.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/TestParams.h"

namespace vxnode {

class ArpBankImages {
public:
  static constexpr std::int32_t kFree = 0, kReady = 1, kTaking = 2;

  ArpBankImages();
  ArpBankImages(const ArpBankImages&) = delete;
  ArpBankImages& operator=(const ArpBankImages&) = delete;

  // The slot of arp 0 or 1, for the editor to fill while it is free.
  TestParams::ArpBankImage& slot(int arp) { return *slots_[arp != 0 ? 1 : 0]; }
  std::int32_t state(int arp) const { return state_[arp != 0 ? 1 : 0].load(std::memory_order_acquire); }
  // The editor: the filled slot is ready to be taken.
  void markReady(int arp) { state_[arp != 0 ? 1 : 0].store(kReady, std::memory_order_release); }
  // Writes a ready image into the bank when this call is the one that takes
  // it, copying its renumbering (16 ints) into `renumber` when given; false
  // when none was ready. Never blocks or allocates.
  bool take(TestParams& params, int arp, std::int32_t* renumber);

private:
  std::unique_ptr<TestParams::ArpBankImage> slots_[2];
  std::atomic<std::int32_t> state_[2] = {kFree, kFree};
};

} // namespace vxnode
