/*
 * Moves a finished bank image into the live parameters: one caller wins the ready slot, copies
 * patterns and tables out of it, renumbers the playing pattern and then frees the slot for
 * refilling.
 */
#include "engine/core/ArpBankImages.h"

#include <cstring>

namespace vxnode {

ArpBankImages::ArpBankImages() {
  for (auto& s : slots_) s = std::make_unique<TestParams::ArpBankImage>();
}

bool ArpBankImages::take(TestParams& tp, int arp, std::int32_t* renumber) {
  const int a = arp != 0 ? 1 : 0;
  std::int32_t ready = kReady;
  if (!state_[a].compare_exchange_strong(ready, kTaking, std::memory_order_acq_rel)) return false;
  const TestParams::ArpBankImage& img = *slots_[a];
  TestParams::ArpBankState& b = tp.arpBank[a];
  for (int p = 0; p < TestParams::kArpPatterns; ++p) tp.arpPatLoad(a, p, img.pats[p]);
  std::memcpy(b.chain, img.chain, sizeof b.chain);
  std::memcpy(b.songs, img.songs, sizeof b.songs);
  std::memcpy(b.transpose, img.transpose, sizeof b.transpose);
  std::memcpy(b.keySwitch, img.keySwitch, sizeof b.keySwitch);
  std::memcpy(b.laneRange, img.laneRange, sizeof b.laneRange);
  b.chainLen = img.chainLen;
  b.muteMask = img.muteMask;
  b.selPattern = img.selPattern;
  b.solo = img.solo;
  b.moveNotice = img.moveNotice;
  const std::int32_t playing = b.playPattern.load(std::memory_order_relaxed);
  // Playback follows the pattern to its new number: if pattern 3 became 5, renumber[3] is 5. A
  // value outside the table, such as -1, stays as it is.
  if (playing >= 0 && playing < TestParams::kArpPatterns)
    b.playPattern.store(img.renumber[playing], std::memory_order_relaxed);
  if (renumber) std::memcpy(renumber, img.renumber, sizeof img.renumber);
  // Released only after the last read of the image, since a free slot may be overwritten at once.
  state_[a].store(kFree, std::memory_order_release);
  return true;
}

} // namespace vxnode
