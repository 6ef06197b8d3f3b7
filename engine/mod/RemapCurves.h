#pragma once
// The 16 user-drawn remap curves: node lists edited on the UI thread, each
// turned into a 128-entry table by monotone cubic Hermite interpolation.
// Finished banks reach the audio thread through a three-buffer exchange, so
// the audio thread never reads a table while it is being rewritten.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vxnode {

struct RemapNode {
  float x = 0.0f; // input 0..1
  float y = 0.0f; // output 0..1
};

// Clamps coordinates to 0..1 (anything up to 1e-30, negative or NaN is 0),
// sorts by x (stable) and pins the ends to x = 0 and x = 1.
void normalizeRemapNodes(std::vector<RemapNode>& nodes);
// Builds one 128-entry table from normalised nodes; returns its peak |entry|.
float buildRemapTable(const std::vector<RemapNode>& nodes, float* table);

class RemapCurves {
public:
  static constexpr int kCurves = 16;
  static constexpr int kPoints = 128;
  static constexpr int kMaxNodes = 16;
  static constexpr int kBankFloats = kCurves * kPoints;

  struct Bank {
    std::array<float, kBankFloats> tables{};
    std::array<float, kCurves> peaks{};
  };

  RemapCurves();

  // Replaces a curve's nodes (first 16 of count, normalised) and publishes
  // the rebuilt bank. False, changing nothing, for a curve outside 0..15, no
  // nodes or fewer than two.
  bool setNodes(int curve, const RemapNode* nodes, int count);
  // Every curve becomes the identity (0, 0)-(1, 1).
  void initIdentity();
  std::vector<RemapNode> nodes(int curve) const;
  // The UI-side copy of the bank (under the remap mutex).
  Bank bankCopy() const;

  // Audio thread: the newest published bank; stable until the next call.
  const Bank& acquireForAudio();

private:
  void publishLocked_();

  mutable std::mutex mutex_;
  std::array<std::vector<RemapNode>, kCurves> nodes_;
  Bank edit_;
  // Three banks: one the audio thread reads, one ready, one being written.
  std::array<Bank, 3> buffers_;
  int writeIndex_ = 0;
  std::atomic<int> ready_{1};
  int audioIndex_ = 2;
  static constexpr int kFreshBit = 4;
};

} // namespace vxnode
