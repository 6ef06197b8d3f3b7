#pragma once
// What the long sessions of a player share: the instrument's state saved and
// restored as the host does it, and the parameters an editor moves at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IByteChunk.h"

namespace testsupport {

inline std::vector<std::uint8_t> SaveState(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  EXPECT_TRUE(plug.SerializeState(chunk));
  return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

inline void RestoreState(Corvalith& plug, const std::vector<std::uint8_t>& bytes) {
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_GT(plug.UnserializeState(chunk, 0), 0);
  plug.OnRestoreState();
}

// The continuous controls a player turns (levels, mixes, filter, envelope,
// effect and modulation amounts), not the switches that would end a load.
inline std::vector<int> MovableParams(Corvalith& plug) {
  std::vector<int> out;
  for (int i = 0; i < plug.NParams(); ++i) {
    const std::string name = plug.GetParam(i)->GetName();
    for (const char* word : {"Cutoff", "Reso", "Mix", "Level", "Pan", "Drive", "Amount", "Rate", "Depth", "Feedback",
                             "Attack", "Decay", "Release", "Sustain", "Morph", "Detune", "Width", "Gain"})
      if (name.find(word) != std::string::npos) {
        out.push_back(i);
        break;
      }
  }
  return out;
}

} // namespace testsupport
