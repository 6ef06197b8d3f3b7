// OBJ files by real files, the face and vertex rules, the index limit, bad
// input and special files; the built-in meshes and the renderer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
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

} // namespace
