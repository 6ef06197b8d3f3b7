// The publish-and-retire hand-over: what the audio thread may still read is
// never freed, what it has moved past is, and no number of replacements
// stops new objects from reaching it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/Handover.h"

namespace {

using vxnode::Handover;

// The constructor sets check to the complement of value, so 5 is stored with -6. A freed or
// half-built object would hardly keep that pairing, which lets a reader notice one.
struct Payload {
  explicit Payload(int v) : value(v), check(~v) {}
  int value;
  int check;
};

TEST(Handover, FreesAReplacedObjectOnlyAfterTheAudioThreadTookANewerOne) {
  Handover<Payload> h;
  auto first = std::make_shared<const Payload>(1);
  std::weak_ptr<const Payload> firstAlive = first;
  // Moving the pointer in leaves the test with only a weak one, so firstAlive expires as soon as
  // the hand-over lets go.
  h.publish(std::move(first));
  EXPECT_EQ(h.acquire()->value, 1);

  h.publish(std::make_shared<const Payload>(2));
  // collect() returns how many objects still wait, not how many it freed: 1 here, and 0 once
  // acquire() has moved on to the second.
  EXPECT_EQ(h.collect(), 1u) << "the audio thread may still read the first object";
  EXPECT_FALSE(firstAlive.expired());
  EXPECT_EQ(h.taken()->value, 1) << "until its next block the audio thread keeps what it took";

  EXPECT_EQ(h.acquire()->value, 2);
  EXPECT_EQ(h.collect(), 0u);
  EXPECT_TRUE(firstAlive.expired()) << "freed off the audio thread once it moved on";
}

TEST(Handover, EveryReplacementReachesTheAudioThreadAndTheRetireListStaysShort) {
  Handover<Payload> h;
  for (int i = 1; i <= 1000; ++i) {
    h.publish(std::make_shared<const Payload>(i));
    ASSERT_EQ(h.acquire()->value, i);
    ASSERT_EQ(h.takenVersion(), i);
    // The loop never calls collect(), so the list has to be pruned along the way; otherwise the
    // count would climb to 999.
    ASSERT_LE(h.retiredCount(), 1u);
  }
  h.publish(nullptr);
  EXPECT_EQ(h.acquire(), nullptr) << "publishing null clears";
  EXPECT_EQ(h.collect(), 0u);
}

TEST(Handover, ARefusedPublicationChangesNothingAndTheEditorKeepsItsCopy) {
  Handover<Payload> h;
  h.publish(std::make_shared<const Payload>(7));
  const auto kept = h.shared();
  EXPECT_FALSE(h.publishIf(std::make_shared<const Payload>(8), [] { return false; }));
  // The first publication made this 1; a refused one must not use up a number.
  EXPECT_EQ(h.version(), 1);
  EXPECT_EQ(h.acquire()->value, 7);
  h.publish(std::make_shared<const Payload>(9));
  h.acquire();
  h.collect();
  EXPECT_EQ(kept->value, 7) << "a copy the editor holds outlives the retire list";
}

TEST(Handover, AReaderNeverSeesAFreedObjectWhileAWriterPublishes) {
  Handover<Payload> h;
  h.publish(std::make_shared<const Payload>(0));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i < 20000; ++i) {
      h.publish(std::make_shared<const Payload>(i));
      if (i % 16 == 0) h.collect();
    }
    stop = true;
  });
  int last = 0;
  while (!stop) {
    const Payload* p = h.acquire();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->check, ~p->value) << "the object is whole";
    // Values rise from 0 in publishing order, so a smaller one would be an older object. Equal
    // ones are fine: the reader may ask twice between two publications.
    ASSERT_GE(p->value, last) << "never an older object";
    last = p->value;
  }
  writer.join();
}

} // namespace
