/*
 * Builds triangle meshes and turns them into brightness rows. Meshes come from OBJ text or from
 * built-in shapes assembled out of swept grids and octahedra; both routes finish with normalise,
 * so meshToLum can work with fixed view limits. meshToLum rotates the vertices, then either slices
 * the mesh per row and measures its outline around the axis, or renders a depth map and samples
 * it, and finally smooths the rows. Triangles are index triples into the vertex arrays, so helpers
 * that append must offset their indices by the vertices already present.
 */
#include "wavetable/editor/Mesh.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/dsp/MathConstants.h"
#include "framework/plugin/ReadFile.h"

namespace vxmesh {

namespace {

using vxmath::single::kPi;
using vxmath::single::kTwoPi;
// The golden angle in radians, about 137.5 degrees. Elements turned by this step do not line up in
// spokes, which spreads seeds, scales and leaves evenly.
constexpr float kGolden = 2.399963f;

bool space(char c) { return c == ' ' || c == '\t'; }
bool tokenEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// The order must match the cases in buildBuiltin, since the same index selects both.
const BuiltinInfo kInfo[kBuiltinMeshes] = {
    {"Turritella Shell", "Golden-ratio spire, 13 whorls"},
    {"Nautilus Shell", "Log spiral, phi growth per turn"},
    {"Sunflower Head", "Vogel lattice, golden angle"},
    {"Pinecone", "Phyllotaxis scales, 8/13 spirals"},
    {"Daisy", "21 petals, Fibonacci"},
    {"Aloe Rosette", "34 leaves, golden angle"},
    {"Fibonacci Sphere", "Fibonacci lattice, 144 nodes"},
};

void addVertex(Mesh& m, float x, float y, float z) {
  m.x.push_back(x);
  m.y.push_back(y);
  m.z.push_back(z);
}

void addTri(Mesh& m, int a, int b, int c) {
  m.indices.push_back(a);
  m.indices.push_back(b);
  m.indices.push_back(c);
}

} // namespace

void Mesh::clear() {
  x = {};
  y = {};
  z = {};
  indices = {};
}

// Centres the bounding box on the origin and scales its longest side to 2, keeping proportions. A
// 4 x 2 x 1 box is scaled by 0.5 and ends at ±1, ±0.5 and ±0.25.
void normalise(Mesh& m) {
  if (m.x.empty()) return;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  std::vector<float>* axes[3] = {&m.x, &m.y, &m.z};
  for (int a = 0; a < 3; ++a)
    for (float v : *axes[a]) {
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  const float E = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // A mesh collapsed to a point is only centred, as there is no size to divide by.
  const float scale = E <= 1e-9f ? 1.0f : 2.0f / E;
  for (int a = 0; a < 3; ++a) {
    const float centre = (lo[a] + hi[a]) / 2.0f;
    for (float& v : *axes[a]) v = scale * (v - centre);
  }
}

// Reads "v" and "f" lines and ignores the rest, including "vt" and "vn", whose second character is
// not a blank. Returns true with a normalised mesh, or false with an empty one.
bool parseObj(std::string_view text, Mesh& m) {
  m.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  // Skips a UTF-8 byte order mark, which would otherwise hide the keyword of the first line.
  if (text.size() >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF)
    p += 3;
  std::vector<int> face;
  face.reserve(16);
  const auto at = [&](const char* q) { return q < end ? *q : '\0'; };
  while (p < end) {
    const char* lineEnd = std::find(p, end, '\n');
    while (p < lineEnd && space(*p)) ++p;
    const bool vertex = p + 1 < lineEnd && p[0] == 'v' && space(p[1]);
    const bool isFace = p + 1 < lineEnd && p[0] == 'f' && space(p[1]);
    if (vertex) {
      p += 1;
      float c[3] = {0.0f, 0.0f, 0.0f};
      for (float& out : c) {
        // A short line leaves its missing numbers at 0: never read past its end.
        while (p < lineEnd && (space(*p) || *p == '\r')) ++p;
        // from_chars does not accept a leading plus sign, so it is stepped over here.
        if (p < lineEnd && *p == '+') ++p;
        const char* q = p;
        while (q < lineEnd && !tokenEnd(*q) && *q != '/') ++q;
        float v = 0.0f;
        const auto r = fast_float::from_chars(p, q, v, fast_float::chars_format::general);
        // Unreadable numbers, infinities and NaN become 0, so later bounds and rotations see
        // finite input.
        out = (r.ec == std::errc() && std::isfinite(v)) ? v : 0.0f;
        p = q;
      }
      // Turns the usual Y-up axes of OBJ into the Z-up axes used here: height goes to z and the
      // old z to -y. This is a rotation, so the shape is not mirrored.
      addVertex(m, c[0], -c[2], c[1]);
    } else if (isFace) {
      p += 1;
      face.clear();
      // Counts the vertices read so far; a face can refer only to those above it in the text.
      const long long V = static_cast<long long>(m.x.size());
      while (p < lineEnd && static_cast<int>(face.size()) < kObjMaxFaceIndices) {
        const char ch = *p;
        const bool startsInt = (ch >= '0' && ch <= '9') ||
                               ((ch == '-' || ch == '+') && p + 1 < lineEnd && p[1] >= '0' && p[1] <= '9');
        // Steps over blanks and stray characters one at a time until a number begins.
        if (!startsInt) {
          ++p;
          continue;
        }
        bool neg = false;
        if (*p == '-' || *p == '+') neg = *p++ == '-';
        long long k = 0;
        while (p < lineEnd && *p >= '0' && *p <= '9') {
          // Stops taking in digits once the value passes 2^40. That prevents overflow, and the
          // oversized index then fails the range test below.
          if (k < (1ll << 40)) k = k * 10 + (*p - '0');
          ++p;
        }
        if (neg) k = -k;
        while (p < lineEnd && !tokenEnd(at(p))) ++p;
        // Negative indices count back from the newest vertex: with V = 8, -1 becomes 8, the last
        // one.
        if (k < 0) k += V + 1;
        // OBJ indices start at 1 and are stored from 0. Zero and out-of-range corners are dropped,
        // and the face goes on with those that remain.
        if (k >= 1 && k <= V) face.push_back(static_cast<int>(k - 1));
      }
      // Splits the polygon into a fan around its first corner: 0 1 2 3 gives (0,1,2) and (0,2,3).
      // Fewer than three corners add nothing.
      for (std::size_t k = 2; k < face.size(); ++k) addTri(m, face[0], face[k - 1], face[k]);
      // Checked after each face, so the arrays can pass the limit by one face at most before
      // parsing gives up.
      if (m.indices.size() > kObjMaxIndices) {
        m.clear();
        return false;
      }
    }
    p = lineEnd < end ? lineEnd + 1 : end;
  }
  if (m.indices.empty()) {
    m.clear();
    return false;
  }
  normalise(m);
  return true;
}

// Clears the mesh first, so a failure of any kind leaves it empty rather than holding the previous
// model. why may be null.
bool loadObj(const char* path, Mesh& mesh, std::string* why) {
  mesh.clear();
  if (!path || !*path) {
    if (why) *why = "no file was given";
    return false;
  }
  std::string bytes;
  const iplug::ReadStatus st = iplug::ReadWholeFile(path, kObjMaxBytes, bytes);
  if (st != iplug::ReadStatus::kOk) {
    if (why) *why = iplug::ReadStatusReason(st);
    return false;
  }
  if (!parseObj(bytes, mesh)) {
    if (why) *why = "it holds no usable triangles, or more than 400,000";
    return false;
  }
  return true;
}

const BuiltinInfo& builtinInfo(int index) { return kInfo[std::clamp(index, 0, kBuiltinMeshes - 1)]; }

// Appends a tube of nu + 1 rings with nv points each and joins neighbouring rings. u reaches 1 on
// the last ring, but v stops short of 1 because the modulo below closes the ring. nu = 6 and nv =
// 48 give 336 vertices and 576 triangles.
void sweepGrid(Mesh& m, int nu, int nv, const Surface& surface) {
  if (nu < 0) return;
  // Index of the first new vertex; without this offset a second shape would connect to the first
  // one's points.
  const int B = static_cast<int>(m.x.size());
  for (int i = 0; i <= nu; ++i)
    for (int j = 0; j < nv; ++j) {
      float x = 0, y = 0, z = 0;
      surface(nu > 0 ? static_cast<float>(i) / nu : 0.0f, static_cast<float>(j) / nv, x, y, z);
      addVertex(m, x, y, z);
    }
  // A single ring keeps its vertices but has nothing to be joined to.
  if (nu <= 0 || nv <= 0) return;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const int j2 = (j + 1) % nv;
      const int a = B + nv * i + j, b = B + nv * (i + 1) + j, c = B + nv * (i + 1) + j2, d = B + nv * i + j2;
      addTri(m, a, b, c);
      addTri(m, a, c, d);
    }
}

// Appends an octahedron from a centre and three half-axes. Vertices come in opposite pairs (0/1,
// 2/3, 4/5), which the triangle table relies on. Unequal axes make it a seed, petal, scale or
// leaf.
void addOcta(Mesh& m, float cx, float cy, float cz, float ax, float ay, float az, float bx, float by, float bz,
             float wx, float wy, float wz) {
  const int B = static_cast<int>(m.x.size());
  addVertex(m, cx + ax, cy + ay, cz + az);
  addVertex(m, cx - ax, cy - ay, cz - az);
  addVertex(m, cx + bx, cy + by, cz + bz);
  addVertex(m, cx - bx, cy - by, cz - bz);
  addVertex(m, cx + wx, cy + wy, cz + wz);
  addVertex(m, cx - wx, cy - wy, cz - wz);
  static constexpr int kTris[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                      {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  for (const auto& t : kTris) addTri(m, B + t[0], B + t[1], B + t[2]);
}

// Sweeps an oval ring along 13 turns of a growing helix. The size d reaches 1 on the last ring and
// the axis drops in step with it, so the whorls keep their spacing relative to their size.
void buildTurritella(Mesh& m) {
  m.clear();
  constexpr int kRings = 561, kRing = 20;
  m.x.reserve(kRings * kRing);
  m.y.reserve(kRings * kRing);
  m.z.reserve(kRings * kRing);
  for (int i = 0; i < kRings; ++i) {
    const float s = 13.0f * static_cast<float>(i) / 560.0f;
    const float d = std::pow(1.173985f, s - 13.0f);
    // Opens the tube from 2 percent to full radius over the first 0.8 turn, which gives a pointed
    // tip.
    const float R = d * (0.98f * std::min(s / 0.8f, 1.0f) + 0.02f);
    const float a = 0.5f * R, b = 0.6885f * R, c = 0.55f * R;
    const float th = kTwoPi * s;
    for (int j = 0; j < kRing; ++j) {
      const float psi = kTwoPi * static_cast<float>(j) / kRing;
      const float q = 1.0f + 0.05f * std::cos(4.0f * psi);
      const float rho = c + a * q * std::cos(psi);
      // 0.12427589 is the value of d on the first ring, so the descent starts from 0 there.
      addVertex(m, rho * std::cos(th), rho * std::sin(th),
                b * q * std::sin(psi) - (d - 0.12427589f) * 1.35f / 0.16040395f);
    }
  }
  for (int i = 0; i + 1 < kRings; ++i)
    for (int j = 0; j < kRing; ++j) {
      const int j2 = (j + 1) % kRing;
      const int a = kRing * i + j, b = kRing * (i + 1) + j, c = kRing * (i + 1) + j2, d = kRing * i + j2;
      addTri(m, a, b, c);
      addTri(m, a, c, d);
    }
  normalise(m);
}

// Sweeps 4.2 turns of a logarithmic spiral whose radius grows by about 1.618 per turn. The tube
// radius is 0.3 of the spiral radius and tapers at the start through tau.
void buildNautilus(Mesh& m) {
  m.clear();
  sweepGrid(m, 520, 20, [](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v;
    const float th = 26.389378f * u;
    const float tau = std::min(8.0f * u + 0.05f, 1.0f);
    const float r = 0.06f * std::exp(0.0765872f * th);
    const float h = 0.3f * r * tau;
    const float R = r + h * std::cos(psi);
    x = R * std::cos(th);
    y = 0.8f * h * std::sin(psi);
    z = R * std::sin(th);
  });
  normalise(m);
}

void buildSunflower(Mesh& m) {
  m.clear();
  sweepGrid(m, 6, 48, [](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v;
    x = 0.78f * u * std::cos(psi);
    y = 0.1f * (1.0f - u * u) - 0.06f;
    z = 0.78f * u * std::sin(psi);
  });
  for (int k = 1; k <= 700; ++k) {
    // The square root gives each seed an equal share of the disc's area; a linear radius would
    // crowd the centre.
    const float f = static_cast<float>(k) / 700.0f, r = 0.78f * std::sqrt(f), al = k * kGolden;
    const float s = 0.01827836f * (0.5f * f + 0.75f);
    addOcta(m, r * std::cos(al), 0.16f * (1.0f - f * f) + 0.06f, r * std::sin(al), s, 0, 0, 0, 0, s, 0, 0.7f * s, 0);
  }
  for (int k = 0; k < 34; ++k) {
    const float al = kTwoPi * static_cast<float>(k) / 34.0f, c = std::cos(al), s = std::sin(al);
    // Petals span radius 0.76 to 1.28, so their inner ends tuck under the disc edge at 0.78.
    addOcta(m, 1.02f * c, 0, 1.02f * s, 0.26f * c, 0, 0.26f * s, -0.085f * s, 0, 0.085f * c, 0, 0.045f, 0);
  }
  normalise(m);
}

void buildPinecone(Mesh& m) {
  m.clear();
  const auto rho = [](float u) {
    // Keeps the sine's argument between 0.04 and 0.96 of pi, so the base of the fractional power
    // stays positive and both ends keep a small radius, about 0.1.
    return 0.52f * std::pow(std::sin(std::min(0.92f * u + 0.04f, 1.0f) * kPi), 0.8f);
  };
  sweepGrid(m, 40, 18, [&](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v, r = rho(u);
    x = r * std::cos(psi);
    y = r * std::sin(psi);
    z = 1.6f * (u - 0.5f);
  });
  for (int k = 0; k < 120; ++k) {
    // Scales climb the full height with f while turning by the golden angle, and sit 0.1 outside
    // the body at that height.
    const float f = static_cast<float>(k) / 119.0f, al = k * kGolden, r = rho(f) + 0.1f;
    const float c = std::cos(al), s = std::sin(al);
    addOcta(m, r * c, r * s, 1.6f * (f - 0.5f) + 0.03f, 0.14f * c, 0.14f * s, 0.05f, -0.09f * s, 0.09f * c, 0, 0, 0,
            0.045f);
  }
  normalise(m);
}

void buildDaisy(Mesh& m) {
  m.clear();
  sweepGrid(m, 5, 40, [](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v;
    x = 0.38f * u * std::cos(psi);
    y = 0.07f * (1.0f - u * u) - 0.04f;
    z = 0.38f * u * std::sin(psi);
  });
  for (int k = 1; k <= 140; ++k) {
    const float f = static_cast<float>(k) / 140.0f, r = 0.34f * std::sqrt(f), al = k * kGolden;
    addOcta(m, r * std::cos(al), 0.05f * (1.0f - f) + 0.05f, r * std::sin(al), 0.01724115f, 0, 0, 0, 0, 0.01724115f, 0,
            0.010344688f, 0);
  }
  for (int k = 0; k < 21; ++k) {
    const float al = kTwoPi * static_cast<float>(k) / 21.0f, c = std::cos(al), s = std::sin(al);
    // Petals run from radius 0.32 to 1.20, overlapping the 0.38 disc.
    addOcta(m, 0.76f * c, 0, 0.76f * s, 0.44f * c, 0, 0.44f * s, -0.1f * s, 0, 0.1f * c, 0, 0.035f, 0);
  }
  normalise(m);
}

void buildAloe(Mesh& m) {
  m.clear();
  sweepGrid(m, 4, 24, [](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v;
    x = 0.16f * u * std::cos(psi);
    y = 0.1f * (1.0f - u * u);
    z = 0.16f * u * std::sin(psi);
  });
  for (int k = 0; k < 34; ++k) {
    // Leaves change with k: the first is short and steep (0.3 long, raised 1.15 rad), the last
    // long and nearly flat (0.92 long, 0.15 rad).
    const float f = static_cast<float>(k) / 33.0f, al = k * kGolden, L = 0.62f * f + 0.3f, e = 1.15f - f;
    // Places the leaf's centre half a length out along its slope, so its inner end lands at radius
    // 0.1 and height 0.
    const float h = 0.5f * L, rho = 0.1f + h * std::cos(e);
    const float ca = std::cos(al), sa = std::sin(al), ce = std::cos(e), se = std::sin(e);
    const float wd = 0.1f * (0.5f + 0.5f * f);
    addOcta(m, rho * ca, h * se, rho * sa, h * ca * ce, h * se, h * sa * ce, -wd * sa, 0, wd * ca,
            0.035f * (-se * ca), 0.035f * ce, 0.035f * (-se * sa));
  }
  normalise(m);
}

void buildFibSphere(Mesh& m) {
  m.clear();
  sweepGrid(m, 36, 24, [](float u, float v, float& x, float& y, float& z) {
    const float psi = kTwoPi * v, ph = kPi * u;
    x = 0.9f * std::sin(ph) * std::cos(psi);
    y = 0.9f * std::sin(ph) * std::sin(psi);
    z = 0.9f * std::cos(ph);
  });
  for (int k = 0; k < 144; ++k) {
    // Equal steps in height cut a sphere into bands of equal area, which spaces the nodes evenly.
    // The half step keeps them off the poles, and the max guards the root against rounding.
    const float zk = 1.0f - (2.0f * k + 1.0f) / 144.0f, rk = std::sqrt(std::max(1.0f - zk * zk, 0.0f));
    const float al = k * kGolden;
    const float px = rk * std::cos(al), py = rk * std::sin(al), pz = zk;
    // Both sideways axes shrink with rk, so the nodes get slimmer towards the poles.
    addOcta(m, 0.9f * px, 0.9f * py, 0.9f * pz, 0.1f * px, 0.1f * py, 0.1f * pz, 0.06f * -py, 0.06f * px, 0,
            0.06f * (-zk * px), 0.06f * (-zk * py), 0.06f * rk);
  }
  normalise(m);
}

void buildBuiltin(int index, Mesh& m) {
  switch (index) {
    case 0: buildTurritella(m); break;
    case 1: buildNautilus(m); break;
    case 2: buildSunflower(m); break;
    case 3: buildPinecone(m); break;
    case 4: buildDaisy(m); break;
    case 5: buildAloe(m); break;
    default: buildFibSphere(m); break;
  }
}

// Box average over 2r + 1 values with a running sum, so the cost does not depend on r. With r = 1
// and wrap, {0, 3, 0, 0} becomes {1, 1, 1, 0}.
void smoothRow(float* row, int n, int r, bool wrap, std::vector<float>& scratch) {
  if (r < 1 || n <= 0) return;
  scratch.resize(static_cast<std::size_t>(n));
  const auto idx = [&](long long i) {
    // The second modulo fixes the negative remainder C++ gives for i below 0, and it also allows
    // radii longer than the row.
    if (wrap) return static_cast<int>(((i % n) + n) % n);
    return static_cast<int>(std::clamp<long long>(i, 0, n - 1));
  };
  double sum = 0.0;
  for (int k = -r; k <= r; ++k) sum += row[idx(k)];
  const double div = 2.0 * r + 1.0;
  for (int i = 0; i < n; ++i) {
    // Written to scratch because the sum still has to subtract original values of the row.
    scratch[static_cast<std::size_t>(i)] = static_cast<float>(sum / div);
    sum += row[idx(static_cast<long long>(i) + r + 1)] - row[idx(static_cast<long long>(i) - r)];
  }
  std::copy(scratch.begin(), scratch.end(), row);
}

namespace {

// One cut of a triangle by a slice plane: its two ends, plus the angle interval seen from the axis
// for quick rejection.
struct SliceSeg {
  float a0, d0, a1, d1, angLo, angHi;
  bool wrap;
};

} // namespace

// p holds the six view parameters and t one position per row, in rising order because the slice
// branch searches it. Mapping 0 stores the outline's distance from the axis; other values store
// surface depth.
void meshToLum(const Mesh& mesh, const float* p, int mapping, const float* t, int rows, int cols,
               std::vector<float>& out) {
  // Sized and zeroed before the checks, so an early return still hands back a dark field of the
  // requested size.
  out.assign(static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0)), 0.0f);
  if (!mesh.hasTriangles() || rows <= 0 || cols <= 0 || !p || !t) return;
  // Turn, tilt and scale. Tilt runs from -90 to 90 degrees, and the scale from 0.4 through 1 at
  // p[2] = 0.5 to 2.5.
  const float Y = kTwoPi * p[0], P = kPi * (p[1] - 0.5f), k = 0.4f * std::pow(6.25f, p[2]);
  const float sx = 1.2f * (2.0f * p[3] - 1.0f), sh = 1.2f * (2.0f * p[4] - 1.0f);
  const std::size_t V = mesh.x.size();
  std::vector<float> A(V), H(V), D(V);
  float dMin = 1e30f, dMax = -1e30f, r2 = 0.0f;
  const float cY = std::cos(Y), sY = std::sin(Y), cP = std::cos(P), sP = std::sin(P);
  for (std::size_t i = 0; i < V; ++i) {
    const float x = k * mesh.x[i], y = k * mesh.y[i], z = k * mesh.z[i];
    // A is the sideways, H the vertical and D the depth coordinate after rotation. The shifts are
    // added afterwards, so they follow the view and not the mesh.
    A[i] = sx + cY * x - sY * y;
    const float y2 = sY * x + cY * y;
    H[i] = sh + sP * y2 + cP * z;
    D[i] = cP * y2 - sP * z;
    dMin = std::min(dMin, D[i]);
    dMax = std::max(dMax, D[i]);
    r2 = std::max(r2, A[i] * A[i] + D[i] * D[i]);
  }
  const std::size_t T = mesh.triangles();
  const auto vi = [&](std::size_t tri, int c) { return static_cast<std::size_t>(mesh.indices[tri * 3 + c]); };
  if (mapping == 0) {
    std::vector<std::pair<float, std::uint32_t>> order(T);
    for (std::size_t i = 0; i < T; ++i) {
      const float h0 = H[vi(i, 0)], h1 = H[vi(i, 1)], h2 = H[vi(i, 2)];
      order[i] = {std::max({h0, h1, h2}) - std::min({h0, h1, h2}), static_cast<std::uint32_t>(i)};
    }
    // Flattest triangles first: if a row reaches kRowCap, the ones left out are those with the
    // greatest vertical extent.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    constexpr std::size_t kRowCap = 4096;
    std::vector<std::vector<std::uint32_t>> buckets(static_cast<std::size_t>(rows));
    for (const auto& [ext, tri] : order) {
      const float h0 = H[vi(tri, 0)], h1 = H[vi(tri, 1)], h2 = H[vi(tri, 2)];
      // Converts heights to row positions, with the top at 0, so the highest corner gives the
      // lower bound. Heights 0..0.5 map to 0.249..0.5, which covers rows 64 to 127 when t is f /
      // 255.
      const float pLo = (0.995f - std::max({h0, h1, h2})) / 1.99f, pHi = (0.995f - std::min({h0, h1, h2})) / 1.99f;
      if (pHi < 0.0f || pLo > 1.0f) continue;
      int r = 0;
      if (rows > 1) {
        r = static_cast<int>(std::lower_bound(t, t + rows, std::max(pLo, 0.0f)) - t);
        if (r > 0 && t[r - 1] >= pLo - 1e-6f) --r;
      }
      for (; r < rows && t[r] <= pHi + 1e-6f; ++r)
        if (t[r] >= pLo - 1e-6f && buckets[static_cast<std::size_t>(r)].size() < kRowCap)
          buckets[static_cast<std::size_t>(r)].push_back(tri);
    }
    // One radius for the whole mesh rather than per row, so size differences between slices
    // survive.
    const float R = std::max(std::sqrt(r2), 1e-6f);
    std::vector<SliceSeg> segs;
    for (int r = 0; r < rows; ++r) {
      const float h = 0.995f - 1.99f * t[r];
      segs.clear();
      for (const std::uint32_t tri : buckets[static_cast<std::size_t>(r)]) {
        float pts[2][2];
        int found = 0;
        for (int e = 0; e < 3 && found < 2; ++e) {
          const std::size_t i0 = vi(tri, e), i1 = vi(tri, (e + 1) % 3);
          const float d0 = H[i0] - h, d1 = H[i1] - h;
          // A corner exactly on the plane counts as below, so a cut triangle yields two crossing
          // edges and a shared corner is not counted twice.
          if (((d0 > 0.0f) == (d1 > 0.0f)) || std::fabs(d0 - d1) < 1e-12f) continue;
          // Where the edge meets the plane: d0 = 0.3 and d1 = -0.1 give 0.75 of the way from i0 to
          // i1.
          const float f = d0 / (d0 - d1);
          pts[found][0] = A[i0] + f * (A[i1] - A[i0]);
          pts[found][1] = D[i0] + f * (D[i1] - D[i0]);
          ++found;
        }
        if (found < 2) continue;
        const float g0 = std::atan2(pts[0][1], pts[0][0]), g1 = std::atan2(pts[1][1], pts[1][0]);
        // A segment cannot span more than half a turn seen from the axis, so a larger gap means it
        // crosses the ±pi seam. The angle interval is then useless, and wrap turns the quick
        // rejection off.
        segs.push_back({pts[0][0], pts[0][1], pts[1][0], pts[1][1], std::min(g0, g1), std::max(g0, g1),
                        std::fabs(g0 - g1) > 3.12f});
      }
      float* dst = out.data() + static_cast<std::size_t>(r) * cols;
      for (int c = 0; c < cols; ++c) {
        const float th = kTwoPi * static_cast<float>(c) / cols - kPi;
        const float ec = std::cos(th), es = std::sin(th);
        float reach = 0.0f;
        for (const SliceSeg& s : segs) {
          if (!s.wrap && (th < s.angLo - 0.001f || th > s.angHi + 0.001f)) continue;
          const float dA = s.a1 - s.a0, dD = s.d1 - s.d0;
          const float den = es * dA - ec * dD;
          if (std::fabs(den) < 1e-12f) continue;
          // Solves for the point of the segment on the ray at angle th. The small tolerance on sg
          // closes cracks where two segments meet.
          const float sg = (ec * s.d0 - es * s.a0) / den;
          if (sg < -0.0001f || sg > 1.0001f) continue;
          // Keeps the farthest wall along the ray. Hits behind the axis come out negative and lose
          // to the initial 0.
          reach = std::max(reach, ec * (s.a0 + sg * dA) + es * (s.d0 + sg * dD));
        }
        dst[c] = std::min(reach / R, 1.0f);
      }
    }
  } else {
    constexpr int kSide = 288;
    // Depth buffer at a fixed resolution, independent of rows and cols; the large negative value
    // marks cells no triangle covered.
    std::vector<float> depth(static_cast<std::size_t>(kSide) * kSide, -1e30f);
    for (std::size_t tri = 0; tri < T; ++tri) {
      float X[3], Yr[3], Z[3];
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = vi(tri, c);
        X[c] = (A[i] + 0.995f) / 1.99f * 287.0f;
        Yr[c] = (0.995f - H[i]) / 1.99f * 287.0f;
        Z[c] = D[i];
      }
      // Twice the signed area. Dividing by it makes the weights positive inside for either
      // winding; triangles seen edge-on are skipped, as they would divide by nearly zero.
      const float area = (X[1] - X[0]) * (Yr[2] - Yr[0]) - (X[2] - X[0]) * (Yr[1] - Yr[0]);
      if (std::fabs(area) < 1e-9f) continue;
      const int x0 = std::clamp(static_cast<int>(std::floor(std::min({X[0], X[1], X[2]}))), 0, kSide - 1);
      const int x1 = std::clamp(static_cast<int>(std::ceil(std::max({X[0], X[1], X[2]}))), 0, kSide - 1);
      const int y0 = std::clamp(static_cast<int>(std::floor(std::min({Yr[0], Yr[1], Yr[2]}))), 0, kSide - 1);
      const int y1 = std::clamp(static_cast<int>(std::ceil(std::max({Yr[0], Yr[1], Yr[2]}))), 0, kSide - 1);
      for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
          const float fx = static_cast<float>(px), fy = static_cast<float>(py);
          const float w0 = ((X[1] - fx) * (Yr[2] - fy) - (X[2] - fx) * (Yr[1] - fy)) / area;
          const float w1 = ((X[2] - fx) * (Yr[0] - fy) - (X[0] - fx) * (Yr[2] - fy)) / area;
          const float w2 = 1.0f - w0 - w1;
          // The slight negative tolerance lets neighbouring triangles overlap on their shared
          // edge, so no pinholes appear.
          if (w0 < -0.0001f || w1 < -0.0001f || w2 < -0.0001f) continue;
          const float d = w0 * Z[0] + w1 * Z[1] + w2 * Z[2];
          float& cell = depth[static_cast<std::size_t>(py) * kSide + static_cast<std::size_t>(px)];
          // Larger D wins, so triangle order does not affect the picture.
          if (d > cell) cell = d;
        }
    }
    const float span = std::max(dMax - dMin, 1e-6f);
    // Covered cells map to 0.12..1, so even the farthest surface stands out from the empty
    // background at 0.
    for (float& v : depth) v = v > -1e29f ? 0.12f + 0.88f * (v - dMin) / span : 0.0f;
    for (int r = 0; r < rows; ++r) {
      const float ry = t[r] * 287.0f;
      // Limited to the second-last cell so the interpolation can read the next one. At position
      // 287 this gives cell 286 with fraction 1, which is the last cell exactly.
      const int iy = std::clamp(static_cast<int>(std::floor(ry)), 0, kSide - 2);
      const float fy = ry - static_cast<float>(iy);
      float* dst = out.data() + static_cast<std::size_t>(r) * cols;
      for (int c = 0; c < cols; ++c) {
        const float rx = cols > 1 ? static_cast<float>(c) / static_cast<float>(cols - 1) * 287.0f : 0.0f;
        const int ix = std::clamp(static_cast<int>(std::floor(rx)), 0, kSide - 2);
        const float fx = rx - static_cast<float>(ix);
        const auto cell = [&](int yy, int xx) { return depth[static_cast<std::size_t>(yy) * kSide + static_cast<std::size_t>(xx)]; };
        const float top = cell(iy, ix) + (cell(iy, ix + 1) - cell(iy, ix)) * fx;
        const float bot = cell(iy + 1, ix) + (cell(iy + 1, ix + 1) - cell(iy + 1, ix)) * fx;
        dst[c] = std::min(top + (bot - top) * fy, 1.0f);
      }
    }
  }
  // The blur radius scales with the row length, so it looks the same at any cols: 2048 columns and
  // p[5] = 0.1 give 9.6, rounded to 10.
  const int rad = static_cast<int>(std::floor(static_cast<float>(cols) / 512.0f * p[5] * 24.0f + 0.5f));
  if (rad > 0) {
    std::vector<float> scratch;
    // Polar rows are closed circles and wrap around; depth rows have two real ends, so their edge
    // values are repeated instead.
    for (int r = 0; r < rows; ++r) smoothRow(out.data() + static_cast<std::size_t>(r) * cols, cols, rad, mapping == 0, scratch);
  }
}

} // namespace vxmesh
