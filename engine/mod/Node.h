#pragma once
// The small interface every modulation generator of the engine shares:
// preparation for a sample rate, reset and the note events.
namespace vxnode {

class Node {
public:
  virtual ~Node() = default;
  // The first call also resets.
  virtual void prepare(double sampleRate, int maxBlock) {
    sampleRate_ = sampleRate;
    maxBlock_ = maxBlock;
    if (!prepared_) {
      prepared_ = true;
      reset();
    }
  }
  virtual void reset() {}
  virtual void onNoteOn(int note, float velocity) {
    (void)note;
    (void)velocity;
  }
  virtual void onNoteOff() {}

  double sampleRate() const { return sampleRate_; }
  int maxBlock() const { return maxBlock_; }
  bool prepared() const { return prepared_; }

protected:
  double sampleRate_ = 44100.0;
  int maxBlock_ = 128;
  bool prepared_ = false;
};

// A node that filters one channel in place, block by block.
class MonoInPlaceNode : public Node {
public:
  virtual void render(float* buffer, int frames) = 0;
};

} // namespace vxnode
