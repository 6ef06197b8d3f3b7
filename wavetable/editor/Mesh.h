#pragma once
// Triangle meshes for the wavetable editor's 3D Mesh generator: the reader of
// Wavefront OBJ files (vertices and faces only), seven built-in nature forms,
// and the renderer that turns a mesh into a brightness field, one row per
// frame, by horizontal slices or by a depth picture.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vxmesh {

inline constexpr std::size_t kObjMaxBytes = 100'663'296;
inline constexpr std::size_t kObjMaxIndices = 1'200'000;
inline constexpr int kObjMaxFaceIndices = 4097;
inline constexpr int kBuiltinMeshes = 7;

// Structure of arrays; z is up, x across, y depth. Meshes made here are
// normalised: bounding box centred on the origin, largest side 2.
struct Mesh {
  std::vector<float> x, y, z;
  std::vector<std::int32_t> indices; // three per triangle
  bool hasTriangles() const { return !indices.empty(); }
  std::size_t triangles() const { return indices.size() / 3; }
  void clear();
};

// Reads an OBJ file (at most kObjMaxBytes) into the mesh; false and an empty mesh
// on any failure, the reason in `why` when given.
bool loadObj(const char* path, Mesh& mesh, std::string* why = nullptr);
// The same over bytes already read.
bool parseObj(std::string_view text, Mesh& mesh);
void normalise(Mesh& mesh);

struct BuiltinInfo {
  const char* name;
  const char* description;
};
const BuiltinInfo& builtinInfo(int index);
// Builds built-in mesh 0..6 (Turritella, Nautilus, Sunflower, Pinecone, Daisy, Aloe, Fibonacci Sphere).
void buildBuiltin(int index, Mesh& mesh);
void buildTurritella(Mesh& m);
void buildNautilus(Mesh& m);
void buildSunflower(Mesh& m);
void buildPinecone(Mesh& m);
void buildDaisy(Mesh& m);
void buildAloe(Mesh& m);
void buildFibSphere(Mesh& m);

using Surface = std::function<void(float u, float v, float& x, float& y, float& z)>;
void sweepGrid(Mesh& m, int nu, int nv, const Surface& surface);
void addOcta(Mesh& m, float cx, float cy, float cz, float ax, float ay, float az, float bx, float by, float bz,
             float wx, float wy, float wz);

// Renders into rows x cols values 0..1 (row-major); params are the six 3D Mesh
// settings (rotate, tilt, scale, shift X, shift height, smooth), mapping 0 Slice
// or 1 Depth, positions one per row in non-decreasing order.
void meshToLum(const Mesh& mesh, const float* params, int mapping, const float* positions, int rows, int cols,
               std::vector<float>& out);
// Box filter of radius r in place, wrapping or clamping at the ends.
void smoothRow(float* row, int n, int radius, bool wrap, std::vector<float>& scratch);

} // namespace vxmesh
