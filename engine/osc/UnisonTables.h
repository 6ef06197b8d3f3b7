#pragma once
// Each oscillator's custom unison layout and the preview of the spread the
// engine plays, shared by the editor and the audio thread.
//
// The editor owns a working copy of every table. After each edit it bumps
// the oscillator's version and publishes a copy through a Handover; the
// audio thread takes the newest copy once per render and, when its version
// moved, writes it into the parameter block, whose layout revision makes
// the voices glide to it. The audio thread never locks or allocates here.
//
// The preview runs the other way: the audio thread stores, with relaxed
// atomics, the detune, pan and level of every sub-voice in use; the editor
// reads them without waiting (a frame may mix two updates).
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/core/Handover.h"

namespace vxnode {

struct TestParams;

// One oscillator's custom layout: per sub-voice slot, a detune as a
// fraction of the detune amount (-1..1), a pan offset (-1..1) and a level
// (0..1).
struct UnisonTable {
  static constexpr int kSlots = 16;
  std::array<float, kSlots> cents{};
  std::array<float, kSlots> pan{};
  std::array<float, kSlots> level{};

  // The layout a fresh instrument starts from: detune and pan spread evenly
  // from -1 to 1 at full level.
  static UnisonTable spreadEvenly();
  bool operator==(const UnisonTable&) const = default;
};

class UnisonTables {
public:
  static constexpr int kOscs = 3;
  static constexpr int kSlots = UnisonTable::kSlots;
  enum Attr { kCents = 0, kPan = 1, kLevel = 2 };

  UnisonTables();

  // ---- editor thread ---------------------------------------------------------
  // The working copy of an oscillator's table (o clamped to 0..2).
  const UnisonTable& custom(int o) const;
  // One slot of one attribute; level is clamped to 0..1, cents and pan to
  // -1..1. Publishes the change.
  void write(int o, int attr, int slot, float value);
  // Replaces a whole table (state restore, undo, copying an oscillator).
  void set(int o, const UnisonTable& table);
  // Counts the edits of an oscillator's table; the audio side compares it.
  int version(int o) const;

  // ---- audio thread ----------------------------------------------------------
  // Takes the newest published tables; a table whose version moved is
  // written into the parameter block's layout and its revision bumped.
  void take(TestParams& params);
  // Recomputes the preview of the three oscillators from the parameter
  // block when its inputs changed.
  void publishPreview(const TestParams& params);

  // ---- any thread ------------------------------------------------------------
  struct Preview {
    std::array<std::atomic<float>, kSlots> cents{};
    std::array<std::atomic<float>, kSlots> pan{};
    std::array<std::atomic<float>, kSlots> level{};
    std::atomic<int> count{1};
  };
  const Preview& preview(int o) const;
  // Frees retired copies (the editor's idle tick).
  void collect();

private:
  struct PreviewInputs {
    bool valid = false;
    int count = 0, mode = 0, panMode = 0;
    float power = 0.0f, blend = 0.0f, width = 0.0f;
    UnisonTable custom;
    bool operator==(const PreviewInputs&) const = default;
  };
  struct Block {
    UnisonTable custom;
    std::atomic<int> version{0};
    Handover<UnisonTable> published;
    // Audio thread: the version last written into the parameter block.
    int taken = 0;
    Preview preview;
    PreviewInputs previewFor;
  };
  void publish_(int o);
  void previewOne_(const TestParams& params, int o);

  std::array<Block, kOscs> blocks_;
};

} // namespace vxnode
