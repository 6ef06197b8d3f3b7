#pragma once
// The GENERATE page's five generators: each fills a brightness field of 256
// rows (the future frames) by 2048 values in 0..1. Plain functions of their
// settings, so a Generate can compute its field on a worker thread.
#include <array>
#include <atomic>
#include <vector>

#include "wavetable/editor/Mesh.h"

namespace vxwted {

inline constexpr int kGenerators = 5;
inline constexpr int kGenParams = 6;

struct GenSettings {
  int kind = 0; // 0 Julia, 1 Mandala, 2 Spiral, 3 Flower of Life, 4 3D Mesh
  std::array<std::array<float, kGenParams>, kGenerators> params{{
      {0.3f, 0.35f, 0.0f, 0.5f, 0.5f, 0.72f},
      {0.33f, 0.33f, 0.58f, 0.0f, 0.0f, 0.0f},
      {0.3f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.3f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f},
  }};
  int elem = 0; // Mandala symmetry: 0 Star, 1 Circle, 2 Triangle, 3 Square
  int map = 0;  // 0 Polar / Slice, 1 Direct / Depth
  // The Frame Range, for the frame positions.
  int rangeMode = 0, rangeStart = 0, rangeEnd = 255;
};

// Labels of the generators and of their parameters ("" for unused slots).
const char* generatorName(int kind);
const char* genParamLabel(int kind, int param);

// Frame f's position 0..1: Inside spans the range, otherwise f / 255.
float genFramePosition(const GenSettings& s, int f);

// Fills out (256 x 2048) with the field of s.kind. meshA / meshB are the 3D
// Mesh generator's meshes (meshB null without a morph). progress, when given,
// counts finished rows (0..256).
void buildGenField(const GenSettings& s, const vxmesh::Mesh* meshA, const vxmesh::Mesh* meshB, std::vector<float>& out,
                   std::atomic<int>* progress = nullptr);

} // namespace vxwted
