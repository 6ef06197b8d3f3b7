/*
 * Fills a brightness field row by row from one of five generators. buildGenField zeroes the field
 * and picks a generator by kind; the formula generators write rows themselves, while the mesh case
 * hands over to vxmesh::meshToLum and can crossfade two results. Rows take their coordinate from
 * genFramePosition, so the frame range acts on the generators alike. The caller's buffer and the
 * optional progress counter are the only mutable state they share, and the buffer must be sized
 * before a row pointer is taken.
 */
#include "wavetable/editor/Generators.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/MathConstants.h"
#include "wavetable/editor/WtLayer.h"

namespace vxwted {

namespace {

using vxmath::single::kTwoPi;
constexpr int kRows = vxwtl::kFrames;
constexpr int kCols = vxwtl::kFrameLen;
// Side of the square raster the mandala is drawn into before sampling. The literal 319 in the
// coordinate mappings is this minus one, so change them together.
constexpr int kMandalaGrid = 320;
// Tested on entry to a node, so the list can end a little above this: the last admitted node still
// adds its outline and spokes.
constexpr std::size_t kMandalaMaxSegs = 4000;

const char* const kNames[kGenerators] = {"Julia", "Mandala", "Spiral", "Flower of Life", "3D Mesh"};
// Columns follow the params index that the generator reads. An empty label marks a slot its
// generator ignores.
const char* const kLabels[kGenerators][kGenParams] = {
    {"Constant Angle", "Iterations", "Zoom", "Center X", "Center Y", "Constant Radius"},
    {"Points", "Recursion", "Child Size", "Child Points", "Rotation", "Star Skip"},
    {"Variation", "Detail", "", "", "", ""},
    {"Variation", "Detail", "", "", "", ""},
    {"Rotate", "Tilt", "Scale", "Shift X", "Shift Height", "Smooth"},
};

// Relaxed ordering is enough for a bare count; it does not publish the row contents to another
// thread.
void tick(std::atomic<int>* progress) {
  if (progress) progress->fetch_add(1, std::memory_order_relaxed);
}

// Escape-time iteration of z*z + c, with c held fixed on a circle of radius R and the start point
// taken from column and row.
void julia(const GenSettings& s, std::vector<float>& out, std::atomic<int>* progress) {
  const auto& p = s.params[0];
  // Between 48 and 384 iterations for p[1] in 0..1; the default 0.35 gives 117 + 48 = 165.
  const int N = static_cast<int>(std::floor(336.0f * p[1])) + 48;
  const float zoom = 1.6f * std::pow(2.0f, -3.0f * p[2]);
  const float R = 0.75f * p[5] + 0.25f;
  const float cx = R * std::cos(kTwoPi * p[0]), cy = R * std::sin(kTwoPi * p[0]);
  const int limit = std::max(N, 1);
  for (int f = 0; f < kRows; ++f) {
    float* row = out.data() + static_cast<std::size_t>(f) * kCols;
    if (N >= 1) {
      const float y0 = (2.0f * genFramePosition(s, f) - 1.0f) * zoom + 3.0f * (p[4] - 0.5f);
      for (int i = 0; i < kCols; ++i) {
        float x = (2.0f * static_cast<float>(i) / 2047.0f - 1.0f) * zoom + 3.0f * (p[3] - 0.5f), y = y0;
        int n = 0;
        bool escaped = false;
        for (; n < limit; ++n) {
          const float xx = x * x, yy = y * y;
          if (xx + yy > 16.0f) {
            escaped = true;
            break;
          }
          y = 2.0f * x * y + cy;
          x = xx - yy + cx;
        }
        // Points that stay bounded are skipped and keep the 0 that buildGenField put there.
        if (!escaped) continue;
        const float mag = std::sqrt(x * x + y * y);
        // Fractional escape count: the logarithm of the magnitude removes the steps between whole
        // values of n, so brightness changes smoothly.
        const float mu = static_cast<float>(n) + 1.0f - std::log2(std::log(std::max(mag, 1.0001f)));
        // Bands that repeat every 8 counts, plus a slow rise over the whole iteration range; the
        // weights sum to 1, which keeps the result in 0..1.
        row[i] = 0.55f * (0.5f - 0.5f * std::cos(kTwoPi * mu / 8.0f)) +
                 0.45f * std::sqrt(std::clamp(mu / static_cast<float>(N), 0.0f, 1.0f));
      }
    }
    tick(progress);
  }
}

struct Seg {
  float x0, y0, x1, y1;
};

// Shared by the whole recursion: sigma picks the star skip, k is the child to parent radius ratio,
// q the child point count (0 inherits the parent's) and R the deepest level.
struct MandalaCtx {
  int elem;
  float sigma, k;
  int q, R;
  std::vector<Seg> segs;
};

// Adds one figure's outline and its n spokes, then recurses with a smaller figure centred on each
// spoke tip and turned to that spoke's angle.
void mandalaNode(MandalaCtx& c, float cx, float cy, float r, int n, float th0, int d) {
  if (c.segs.size() > kMandalaMaxSegs) return;
  int K = 24, skip = 1;
  if (c.elem == 0) {
    K = n;
    // Largest useful star step. With n = 7 it is 3, so sigma 0 joins neighbours into a plain
    // polygon and sigma 1 joins every third point.
    int m = (n - 1) / 2;
    if (m < 2) m = 1;
    skip = std::min(static_cast<int>(std::floor(static_cast<float>(m - 1) * c.sigma + 0.5f)) + 1, m);
  } else if (c.elem == 2) {
    K = 3;
  } else if (c.elem == 3) {
    K = 4;
  }
  for (int j = 0; j < K; ++j) {
    const float a0 = kTwoPi * static_cast<float>(j) / K + th0;
    const float a1 = kTwoPi * static_cast<float>((j + skip) % K) / K + th0;
    c.segs.push_back({cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1)});
  }
  for (int j = 0; j < n; ++j) {
    const float b = kTwoPi * static_cast<float>(j) / n + th0;
    c.segs.push_back({cx, cy, cx + r * std::cos(b), cy + r * std::sin(b)});
  }
  if (d < c.R) {
    const int n2 = c.q == 0 ? n : c.q + 2;
    for (int j = 0; j < n; ++j) {
      const float b = kTwoPi * static_cast<float>(j) / n + th0;
      mandalaNode(c, cx + r * std::cos(b), cy + r * std::sin(b), r * c.k, n2, b, d + 1);
    }
  }
}

void mandala(const GenSettings& s, std::vector<float>& out, std::atomic<int>* progress) {
  const auto& p = s.params[1];
  MandalaCtx c;
  c.elem = s.elem;
  const int n0 = static_cast<int>(std::floor(9.0f * p[0] + 0.5f)) + 3;
  c.R = static_cast<int>(std::floor(3.0f * p[1] + 0.5f));
  c.k = 0.6f * p[2] + 0.15f;
  c.q = static_cast<int>(std::floor(9.0f * p[3] + 0.5f));
  c.sigma = p[5];
  c.segs.reserve(2048);
  float denom = 0.0f, kk = 1.0f;
  // Sums the radius ratios of all levels, so a chain of children reaches exactly 0.62 from the
  // centre. With R = 1 and k = 0.5 the root radius is 0.62 / 1.5 = 0.413 and the child's 0.207.
  for (int i = 0; i <= c.R; ++i, kk *= c.k) denom += kk;
  mandalaNode(c, 0.0f, 0.0f, 0.62f / denom, n0, kTwoPi * p[4], 0);
  std::vector<float> grid(static_cast<std::size_t>(kMandalaGrid) * kMandalaGrid, 0.0f);
  for (const Seg& sg : c.segs) {
    const float L = std::hypot(sg.x1 - sg.x0, sg.y1 - sg.y0);
    // One unit covers 159.5 cells, so 240 steps per unit give about 1.5 samples per cell and leave
    // no gaps. Short segments still get 2 steps, which also keeps the division by m valid.
    int m = static_cast<int>(std::floor(240.0f * L));
    if (m < 3) m = 2;
    for (int j = 0; j <= m; ++j) {
      const float t = static_cast<float>(j) / m;
      const float X = (0.5f * (sg.x0 + t * (sg.x1 - sg.x0)) + 0.5f) * 319.0f;
      const float Y = (0.5f * (sg.y0 + t * (sg.y1 - sg.y0)) + 0.5f) * 319.0f;
      const int fx = static_cast<int>(std::floor(X)), fy = static_cast<int>(std::floor(Y));
      for (int r = fy - 1; r <= fy + 2; ++r)
        for (int cc = fx - 1; cc <= fx + 2; ++cc) {
          if (r < 0 || r >= kMandalaGrid || cc < 0 || cc >= kMandalaGrid) continue;
          float& cell = grid[static_cast<std::size_t>(r) * kMandalaGrid + static_cast<std::size_t>(cc)];
          const float dx = X - static_cast<float>(cc), dy = Y - static_cast<float>(r);
          // Overlapping splats add up but stop at 1.6; the final sampling cuts at 1, so crossings
          // form a flat plateau.
          cell = std::min(cell + 0.55f * std::exp(-0.9f * (dx * dx + dy * dy)), 1.6f);
        }
    }
  }
  for (int f = 0; f < kRows; ++f) {
    const float t = genFramePosition(s, f);
    float* row = out.data() + static_cast<std::size_t>(f) * kCols;
    for (int i = 0; i < kCols; ++i) {
      float X, Y;
      if (s.map == 1) {
        Y = ((1.36f * t - 0.68f) * 0.5f + 0.5f) * 319.0f;
        // Direct mapping divides by 2047 to reach both edges. The polar branch divides by 2048
        // because its row is a closed circle, and the last column must not repeat the first.
        X = ((1.36f * static_cast<float>(i) / 2047.0f - 0.68f) * 0.5f + 0.5f) * 319.0f;
      } else {
        const float ph = kTwoPi * static_cast<float>(i) / 2048.0f;
        X = (0.68f * t * std::cos(ph) * 0.5f + 0.5f) * 319.0f;
        Y = (0.68f * t * std::sin(ph) * 0.5f + 0.5f) * 319.0f;
      }
      // Stops at the second-last cell so that the + 1 neighbours of the bilinear read stay inside
      // the grid.
      const int cc = std::clamp(static_cast<int>(std::floor(X)), 0, kMandalaGrid - 2);
      const int r = std::clamp(static_cast<int>(std::floor(Y)), 0, kMandalaGrid - 2);
      const float fx = X - static_cast<float>(cc), fy = Y - static_cast<float>(r);
      const auto g = [&](int rr, int c2) { return grid[static_cast<std::size_t>(rr) * kMandalaGrid + static_cast<std::size_t>(c2)]; };
      const float top = g(r, cc) + (g(r, cc + 1) - g(r, cc)) * fx;
      const float bot = g(r + 1, cc) + (g(r + 1, cc + 1) - g(r + 1, cc)) * fx;
      row[i] = std::min(top + (bot - top) * fy, 1.0f);
    }
    tick(progress);
  }
}

void spiral(const GenSettings& s, std::vector<float>& out, std::atomic<int>* progress) {
  const auto& p = s.params[2];
  // A whole number of arms, 1 to 7, so the pattern closes without a jump after a full turn.
  const int m = static_cast<int>(std::floor(6.99f * p[0])) + 1;
  const float w = 1.618f * (5.0f * p[1] + 1.0f), e = 3.0f * p[1] + 1.0f;
  for (int f = 0; f < kRows; ++f) {
    const float t = genFramePosition(s, f);
    float* row = out.data() + static_cast<std::size_t>(f) * kCols;
    for (int i = 0; i < kCols; ++i) {
      float rho, ph;
      if (s.map == 1) {
        const float u = 2.0f * static_cast<float>(i) / 2047.0f - 1.0f, v = 2.0f * t - 1.0f;
        rho = std::sqrt(u * u + v * v);
        ph = std::atan2(v, u);
      } else {
        ph = kTwoPi * static_cast<float>(i) / 2048.0f;
        rho = t;
      }
      // The raised cosine lies in 0..1, so the power is defined and only narrows the bright arms
      // as e grows from 1 to 4.
      row[i] = std::pow(0.5f + 0.5f * std::cos(static_cast<float>(m) * (ph - kTwoPi * w * rho)), e);
    }
    tick(progress);
  }
}

void flower(const GenSettings& s, std::vector<float>& out, std::atomic<int>* progress) {
  const auto& p = s.params[3];
  // Circle centres: the middle one and a ring of six at a distance equal to the 0.3 radius, so
  // neighbours pass through each other's centres.
  std::vector<std::pair<float, float>> centres{{0.0f, 0.0f}};
  const float rot = kTwoPi * p[0];
  for (int j = 0; j < 6; ++j) {
    const float a = kTwoPi * j / 6.0f + rot;
    centres.emplace_back(0.3f * std::cos(a), 0.3f * std::sin(a));
  }
  float E = 0.62f;
  // Higher detail adds twelve more circles: six at 0.6 and, between them, six at 0.3 times the
  // square root of 3. E grows as well so the wider figure fits the view.
  if (p[1] > 0.45f) {
    for (int j = 0; j < 6; ++j) {
      const float a = kTwoPi * j / 6.0f + rot;
      centres.emplace_back(0.6f * std::cos(a), 0.6f * std::sin(a));
    }
    for (int j = 0; j < 6; ++j) {
      const float a = kTwoPi * (j + 0.5f) / 6.0f + rot;
      centres.emplace_back(0.51961523f * std::cos(a), 0.51961523f * std::sin(a));
    }
    E = 0.95f;
  }
  const float om = 0.055f - 0.04f * p[1];
  for (int f = 0; f < kRows; ++f) {
    const float t = genFramePosition(s, f);
    float* row = out.data() + static_cast<std::size_t>(f) * kCols;
    for (int i = 0; i < kCols; ++i) {
      float px, py;
      if (s.map == 1) {
        px = (2.0f * static_cast<float>(i) / 2047.0f - 1.0f) * E;
        py = (2.0f * t - 1.0f) * E;
      } else {
        const float ph = kTwoPi * static_cast<float>(i) / 2048.0f;
        px = t * E * std::cos(ph);
        py = t * E * std::sin(ph);
      }
      float d = 1e30f;
      // Distance to the nearest circle outline, not to a centre; the Gaussian below turns it into
      // a line whose width is set by om.
      for (const auto& [cx, cy] : centres) d = std::min(d, std::fabs(std::hypot(px - cx, py - cy) - 0.3f));
      const float q = d / om;
      row[i] = std::exp(-q * q);
    }
    tick(progress);
  }
}

} // namespace

const char* generatorName(int kind) { return kNames[std::clamp(kind, 0, kGenerators - 1)]; }
const char* genParamLabel(int kind, int param) {
  if (param < 0 || param >= kGenParams) return "";
  return kLabels[std::clamp(kind, 0, kGenerators - 1)][param];
}

// With a range of 64..191, frame 64 gives 0, frame 128 gives 64 / 127 = 0.504, and frames outside
// are held at 0 or 1. An empty or reversed range falls back to f / 255, which also avoids dividing
// by zero.
float genFramePosition(const GenSettings& s, int f) {
  if (s.rangeMode == 1 && s.rangeEnd > s.rangeStart)
    return std::clamp(static_cast<float>(f - s.rangeStart) / static_cast<float>(s.rangeEnd - s.rangeStart), 0.0f, 1.0f);
  return static_cast<float>(f) / 255.0f;
}

void buildGenField(const GenSettings& s, const vxmesh::Mesh* meshA, const vxmesh::Mesh* meshB, std::vector<float>& out,
                   std::atomic<int>* progress) {
  // Zeroing matters: julia writes escaped points only, and a missing mesh leaves the field dark.
  out.assign(vxwtl::kTableSize, 0.0f);
  switch (s.kind) {
    case 0: julia(s, out, progress); break;
    case 1: mandala(s, out, progress); break;
    case 2: spiral(s, out, progress); break;
    case 3: flower(s, out, progress); break;
    default: {
      if (!meshA || !meshA->hasTriangles()) break;
      std::array<float, kRows> pos{};
      for (int f = 0; f < kRows; ++f) pos[static_cast<std::size_t>(f)] = genFramePosition(s, f);
      vxmesh::meshToLum(*meshA, s.params[4].data(), s.map, pos.data(), kRows, kCols, out);
      if (meshB && meshB->hasTriangles()) {
        std::vector<float> b;
        vxmesh::meshToLum(*meshB, s.params[4].data(), s.map, pos.data(), kRows, kCols, b);
        for (int f = 0; f < kRows; ++f) {
          // The morph weight follows the row number over the full table, not the frame range: row
          // 0 is mesh A, row 255 mesh B, row 51 is one fifth B.
          const float w = static_cast<float>(f) / 255.0f;
          float* a = out.data() + static_cast<std::size_t>(f) * kCols;
          const float* bb = b.data() + static_cast<std::size_t>(f) * kCols;
          for (int i = 0; i < kCols; ++i) a[i] = (1.0f - w) * a[i] + w * bb[i];
        }
      }
      // meshToLum reports no rows of its own, so the counter jumps to the end once the mesh field
      // is done.
      if (progress) progress->store(kRows, std::memory_order_relaxed);
      break;
    }
  }
}

} // namespace vxwted
