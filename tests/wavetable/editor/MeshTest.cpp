// OBJ files by real files, the face and vertex rules, the index limit, bad
// input and special files; the built-in meshes and the renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "support/SpecialFiles.h"
#include "support/TempDir.h"
#include "wavetable/editor/Mesh.h"

namespace {

using vxmesh::Mesh;

std::string write(const testsupport::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<int> tris(const std::string& text) {
  Mesh m;
  if (!vxmesh::parseObj(text, m)) return {};
  return {m.indices.begin(), m.indices.end()};
}

TEST(ObjReader, FacesOfEveryTokenForm) {
  const std::string v3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* faces;
    std::vector<int> expected;
  } cases[] = {
      {"f 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}},
      {"f -3 -2 -1\n", {0, 1, 2}},
      {"f 1//4 2//5 3//6\n", {0, 1, 2}},
      {"f 1 2 9\n", {}},           // 9 is dropped: two indices, no triangle
      {"f 0 1 2 3\n", {0, 1, 2}},  // 0 is dropped
      {"F 1 2 3\nvn 1 2 3\n# f 1 2 3\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tris(v3 + c.faces), c.expected) << c.faces;
  EXPECT_EQ(tris(v3 + "v 1 1 0\r\nf 1 2 3 4\r\n"), (std::vector<int>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(tris("\xEF\xBB\xBF" + v3 + "\t f\t1 2 3"), (std::vector<int>{0, 1, 2}));
}

TEST(ObjReader, AShortVertexLineNeverReadsTheNextLine) {
  Mesh m;
  ASSERT_TRUE(vxmesh::parseObj("v 1 2\nv 4 5 6\nv 0 0 0\nf 1 2 3\n", m));
  ASSERT_EQ(m.x.size(), 3u);
  // Before normalising: (1, -0, 2), (4, -6, 5), (0, 0, 0); compare through the normalisation.
  Mesh raw;
  ASSERT_TRUE(vxmesh::parseObj("v 1 2 0\nv 4 5 6\nv 0 0 0\nf 1 2 3\n", raw));
  EXPECT_EQ(m.x, raw.x);
  EXPECT_EQ(m.y, raw.y);
  EXPECT_EQ(m.z, raw.z);
  // Unreadable and non-finite numbers read as 0.
  Mesh n;
  ASSERT_TRUE(vxmesh::parseObj("v nan inf 1\nv +2 x 0\nv 0 1e999 2\nf 1 2 3\n", n));
  for (std::size_t i = 0; i < n.x.size(); ++i) {
    EXPECT_TRUE(std::isfinite(n.x[i]) && std::isfinite(n.y[i]) && std::isfinite(n.z[i]));
  }
}

TEST(ObjReader, NormalisesToTheLargestSideTwo) {
  Mesh cube;
  ASSERT_TRUE(vxmesh::parseObj("v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 2\nv 2 2 2\nf 1 2 3\nf 3 4 5\n", cube));
  for (const std::vector<float>* axis : {&cube.x, &cube.y, &cube.z}) {
    EXPECT_EQ(*std::min_element(axis->begin(), axis->end()), -1.0f);
    EXPECT_EQ(*std::max_element(axis->begin(), axis->end()), 1.0f);
  }
  Mesh flat;
  ASSERT_TRUE(vxmesh::parseObj("v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nf 1 2 3 4\n", flat));
  EXPECT_EQ(*std::max_element(flat.x.begin(), flat.x.end()), 1.0f);
  EXPECT_EQ(*std::max_element(flat.z.begin(), flat.z.end()), 0.5f);
  EXPECT_EQ(*std::max_element(flat.y.begin(), flat.y.end()), 0.0f);
}

TEST(ObjReader, TheIndexLimitAndBadFiles) {
  testsupport::TempDir dir;
  std::string body = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  std::string faces;
  for (int i = 0; i < 400'000; ++i) faces += "f 1 2 3\n";
  Mesh m;
  EXPECT_TRUE(vxmesh::loadObj(write(dir, "limit.obj", body + faces).c_str(), m));
  EXPECT_EQ(m.indices.size(), 1'200'000u);
  EXPECT_FALSE(vxmesh::loadObj(write(dir, "over.obj", body + faces + "f 1 2 3\n").c_str(), m));
  EXPECT_TRUE(m.x.empty() && m.indices.empty());

  std::string why;
  EXPECT_FALSE(vxmesh::loadObj(write(dir, "points.obj", body).c_str(), m, &why));
  EXPECT_FALSE(vxmesh::loadObj(write(dir, "empty.obj", "").c_str(), m));
  EXPECT_FALSE(vxmesh::loadObj((dir.path() + "/missing.obj").c_str(), m));
  // One byte over the cap: a sparse file, refused by its size before it is read.
  const std::string big = dir.path() + "/big.obj";
  { std::ofstream(big, std::ios::binary) << body << "f 1 2 3\n"; }
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(vxmesh::kObjMaxBytes) + 1), 0);
  EXPECT_FALSE(vxmesh::loadObj(big.c_str(), m, &why));
  EXPECT_FALSE(why.empty());
  for (const auto& special : testsupport::makeSpecialFiles(dir.path(), ".obj"))
    EXPECT_FALSE(vxmesh::loadObj(special.path.c_str(), m)) << special.kind;

  // Every prefix and flipped bytes of a valid file parse without harm.
  const std::string good = "v 1 2 3\nv -1 0.5 2e1\nv 3 3 3\nv 0 0 1\nf 1/2/3 2//1 -2 4\n";
  for (std::size_t n = 0; n <= good.size(); ++n) vxmesh::parseObj(good.substr(0, n), m);
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x5A);
    if (vxmesh::parseObj(bad, m)) {
      for (int idx : m.indices) ASSERT_LT(static_cast<std::size_t>(idx), m.x.size());
    }
  }
}

TEST(BuiltinMeshes, SizesAndTheSphereSlice) {
  const std::size_t vertices[7] = {11220, 10420, 4740, 1458, 1206, 324, 1752};
  const std::size_t triangles[7] = {22400, 20800, 6448, 2400, 1688, 464, 2880};
  for (int i = 0; i < 7; ++i) {
    Mesh m;
    vxmesh::buildBuiltin(i, m);
    EXPECT_EQ(m.x.size(), vertices[i]) << vxmesh::builtinInfo(i).name;
    EXPECT_EQ(m.triangles(), triangles[i]) << vxmesh::builtinInfo(i).name;
  }
  Mesh sphere;
  vxmesh::buildFibSphere(sphere);
  const float params[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  std::vector<float> pos(256), out;
  for (int f = 0; f < 256; ++f) pos[f] = f / 255.0f;
  vxmesh::meshToLum(sphere, params, 0, pos.data(), 256, 2048, out);
  for (int c : {0, 700, 2047}) {
    EXPECT_EQ(out[c], 0.0f);
    EXPECT_EQ(out[255 * 2048 + c], 0.0f);
    EXPECT_GE(out[128 * 2048 + c], 0.85f); // the sphere at 0.9, a node tip reaching further
    EXPECT_LE(out[128 * 2048 + c], 1.0f);
  }
  // Depth: uncovered columns 0, covered ones 0.12..1.
  vxmesh::meshToLum(sphere, params, 1, pos.data(), 256, 2048, out);
  EXPECT_EQ(out[128 * 2048 + 0], 0.0f);
  EXPECT_GE(out[128 * 2048 + 1024], 0.12f);
  EXPECT_LE(out[128 * 2048 + 1024], 1.0f);
}

TEST(BuiltinMeshes, AreCentredFiniteAndTwoAcross) {
  for (int i = 0; i < vxmesh::kBuiltinMeshes; ++i) {
    Mesh m;
    vxmesh::buildBuiltin(i, m);
    float largest = 0.0f;
    for (const std::vector<float>* axis : {&m.x, &m.y, &m.z}) {
      ASSERT_TRUE(std::all_of(axis->begin(), axis->end(), [](float v) { return std::isfinite(v); }))
          << vxmesh::builtinInfo(i).name;
      const auto [lo, hi] = std::minmax_element(axis->begin(), axis->end());
      EXPECT_NEAR(*lo, -*hi, 1e-5f) << vxmesh::builtinInfo(i).name;
      largest = std::max(largest, *hi - *lo);
    }
    EXPECT_NEAR(largest, 2.0f, 1e-5f) << vxmesh::builtinInfo(i).name;
  }
}

// The seeds, petals, scales and leaves of the built-in meshes are
// octahedra: each must be a closed solid of volume 4/3 |det(a, b, w)|, the
// second one appended after the first as much as the first.
TEST(BuiltinMeshes, OctahedraAreClosedAndHoldTheirVolume) {
  struct Octa {
    float c[3], a[3], b[3], w[3];
  } octas[] = {
      {{1, 2, 3}, {0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 2}},
      {{-0.3f, 0.1f, 0}, {0.2f, 0.1f, 0}, {-0.05f, 0.3f, 0.02f}, {0.01f, 0, 0.4f}},
  };
  Mesh m;
  double expected = 0.0;
  for (const Octa& o : octas) {
    vxmesh::addOcta(m, o.c[0], o.c[1], o.c[2], o.a[0], o.a[1], o.a[2], o.b[0], o.b[1], o.b[2], o.w[0], o.w[1], o.w[2]);
    const double det = o.a[0] * (o.b[1] * o.w[2] - o.b[2] * o.w[1]) - o.a[1] * (o.b[0] * o.w[2] - o.b[2] * o.w[0]) +
                       o.a[2] * (o.b[0] * o.w[1] - o.b[1] * o.w[0]);
    expected += 4.0 / 3.0 * det;
  }
  ASSERT_EQ(m.x.size(), 12u);
  ASSERT_EQ(m.triangles(), 16u);
  double volume = 0.0;
  std::map<std::pair<int, int>, int> edges;
  for (std::size_t t = 0; t < m.triangles(); ++t) {
    const int* v = &m.indices[t * 3];
    volume += (m.x[v[0]] * (m.y[v[1]] * m.z[v[2]] - m.z[v[1]] * m.y[v[2]]) -
               m.y[v[0]] * (m.x[v[1]] * m.z[v[2]] - m.z[v[1]] * m.x[v[2]]) +
               m.z[v[0]] * (m.x[v[1]] * m.y[v[2]] - m.y[v[1]] * m.x[v[2]])) / 6.0;
    for (int e = 0; e < 3; ++e) ++edges[{v[e], v[(e + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
  }
  EXPECT_NEAR(volume, expected, 1e-4 * std::fabs(expected));
}

// A flat square facing the viewer at a slant (depth = x / 2): its depth
// picture is a straight ramp from 0.12 at the far left to 1 at the near
// right, so every frame reads 0.12 + 0.44 * (x + 1) wherever it samples.
TEST(MeshRenderer, DepthIsTheNearnessOfTheFrontView) {
  Mesh slant;
  ASSERT_TRUE(vxmesh::parseObj("v -1 -1 0.5\nv 1 -1 -0.5\nv 1 1 -0.5\nv -1 1 0.5\nf 1 2 3 4\n", slant));
  const float params[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  const float positions[] = {0.0f, 0.3f, 0.5f, 0.77f, 1.0f};
  constexpr int kCols = 10;
  std::vector<float> out;
  vxmesh::meshToLum(slant, params, 1, positions, 5, kCols, out);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < kCols; ++c) {
      const float x = static_cast<float>(c) / (kCols - 1) * 1.99f - 0.995f;
      EXPECT_NEAR(out[static_cast<std::size_t>(r) * kCols + c], 0.12f + 0.44f * (x + 1.0f), 2e-4f)
          << "position " << positions[r] << " column " << c;
    }
}

// "Smooth" is a box filter whose radius grows with the knob: 0.1 at 2,048
// columns is 10 samples, round the loop in Slice.
TEST(MeshRenderer, SmoothingIsABoxOfTheKnobsRadius) {
  struct Case {
    int radius;
    bool wrap;
    std::vector<float> expected;
  } cases[] = {
      {0, true, {3, 0, 0, 0, 0, 0}},
      {1, true, {1, 1, 0, 0, 0, 1}},
      {1, false, {2, 1, 0, 0, 0, 0}},
      {2, false, {1.8f, 1.2f, 0.6f, 0, 0, 0}},
  };
  std::vector<float> scratch;
  for (const Case& c : cases) {
    std::vector<float> row = {3, 0, 0, 0, 0, 0};
    vxmesh::smoothRow(row.data(), 6, c.radius, c.wrap, scratch);
    for (std::size_t i = 0; i < row.size(); ++i)
      EXPECT_NEAR(row[i], c.expected[i], 1e-6f) << "radius " << c.radius << " wrap " << c.wrap << " at " << i;
  }

  Mesh sphere;
  vxmesh::buildFibSphere(sphere);
  const float sharp[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  const float smooth[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f};
  const float position = 0.37f;
  std::vector<float> a, b;
  vxmesh::meshToLum(sphere, sharp, 0, &position, 1, 2048, a);
  vxmesh::meshToLum(sphere, smooth, 0, &position, 1, 2048, b);
  ASSERT_NE(a, b);
  vxmesh::smoothRow(a.data(), 2048, 10, true, scratch);
  EXPECT_EQ(a, b);
}

// A pyramid leaning to one side shows which way the renderer turns: its base
// (OBJ height -1) is wide, its apex sits above the base's +x edge, so a frame
// turned upside down, a mirrored side or a turn the wrong way moves the
// outline to other columns.
TEST(MeshRenderer, KeepsUpDownSidesAndTheWayItTurns) {
  Mesh pyramid;
  ASSERT_TRUE(vxmesh::parseObj("v -1 -1 -1\nv 1 -1 -1\nv 1 -1 1\nv -1 -1 1\nv 1 1 0\n"
                               "f 1 2 3 4\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n",
                               pyramid));
  const float top = 0.05f, middle = 0.5f, bottom = 0.95f;
  constexpr float kInvSqrt2 = 0.70710678f;
  struct Case {
    const char* what;
    float rotate, tilt, scale, shiftX, shiftHeight;
    int mapping;
    float position;
    int column; // of 8: Slice column c looks along 2*pi*c/8 - pi; Depth column c at c/7 across
    float lo, hi;
  } cases[] = {
      // Slice: near the top only the apex's corner at +x, reaching 1 of the widest sqrt(2)
      {"slice top +x", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 4, kInvSqrt2 - 1e-3f, kInvSqrt2 + 1e-3f},
      {"slice top -x", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 0, 0, 0},
      {"slice top +y", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 6, 0, 0},
      // near the bottom the base: x from -0.8955, y to 0.9478 at height -0.8955
      {"slice bottom -x", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, bottom, 0, 0.8955f * kInvSqrt2 - 1e-3f, 0.8955f * kInvSqrt2 + 1e-3f},
      {"slice bottom -y", 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, bottom, 2, 0.9478f * kInvSqrt2 - 1e-3f, 0.9478f * kInvSqrt2 + 1e-3f},
      // a quarter turn carries +x to +y
      {"rotated top +y", 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 6, kInvSqrt2 - 1e-3f, kInvSqrt2 + 1e-3f},
      {"rotated top +x", 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 4, 0, 0},
      {"rotated top -y", 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 2, 0, 0},
      {"turned 45 degrees top", 0.125f, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 5, kInvSqrt2 - 1e-3f, kInvSqrt2 + 1e-3f},
      {"turned 45 degrees top, the other side", 0.125f, 0.5f, 0.5f, 0.5f, 0.5f, 0, top, 3, 0, 0},
      // tilted 45 degrees the base's +y edge rises to the middle plane
      {"tilted middle +y", 0, 0.75f, 0.5f, 0.5f, 0.5f, 0, middle, 6, 0.5f, 1},
      {"tilted middle -y", 0, 0.75f, 0.5f, 0.5f, 0.5f, 0, middle, 2, 0, 0},
      // raised by 0.6 the base leaves the bottom plane and the top plane cuts lower down
      {"raised bottom", 0, 0.5f, 0.5f, 0.5f, 0.75f, 0, bottom, 4, 0, 0},
      {"raised top -y", 0, 0.5f, 0.5f, 0.5f, 0.75f, 0, top, 3, 0.3522f - 2e-3f, 0.3522f + 2e-3f},
      // scaled to 0.63 it no longer reaches the outer planes
      {"small top", 0, 0.5f, 0.25f, 0.5f, 0.5f, 0, top, 4, 0, 0},
      {"small bottom", 0, 0.5f, 0.25f, 0.5f, 0.5f, 0, bottom, 4, 0, 0},
      // Depth: frames read the front view from the top down, -x on the left
      {"depth top left", 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, top, 0, 0, 0},
      {"depth top right", 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, top, 7, 0.12f, 0.7f},
      {"depth bottom left", 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, bottom, 0, 0, 0},
      {"depth bottom near", 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, bottom, 3, 0.96f, 0.99f},
      // moved 0.6 to the right only the two right columns keep the middle
      {"depth shifted middle", 0, 0.5f, 0.5f, 0.75f, 0.5f, 1, middle, 5, 0, 0},
      {"depth shifted middle right", 0, 0.5f, 0.5f, 0.75f, 0.5f, 1, middle, 6, 0.12f, 1},
  };
  std::vector<float> out;
  for (const Case& c : cases) {
    const float params[6] = {c.rotate, c.tilt, c.scale, c.shiftX, c.shiftHeight, 0.0f};
    const float positions[3] = {top, middle, bottom};
    vxmesh::meshToLum(pyramid, params, c.mapping, positions, 3, 8, out);
    const int row = c.position == top ? 0 : (c.position == middle ? 1 : 2);
    const float v = out[static_cast<std::size_t>(row) * 8 + static_cast<std::size_t>(c.column)];
    EXPECT_GE(v, c.lo) << c.what;
    EXPECT_LE(v, c.hi) << c.what;
  }
}

} // namespace
