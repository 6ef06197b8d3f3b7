// The developer operations' line format and the generators through them:
// marks and differences, probes, settings, and Generate on a worker.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <regex>

#include "EditorFixture.h"
#include "wavetable/editor/Generators.h"

namespace {

using namespace wtedtest;

class DevOp : public ::testing::Test {
protected:
  FakeHost host;
  vxwted::EditorModel ed{host};
  std::string run(std::vector<std::string> w) { return ed.devOp(w); }
};

TEST_F(DevOp, LineFormatsMarksAndProbes) {
  EXPECT_EQ(run({}), "WTOP ?");
  EXPECT_EQ(run({"tblmark", "a"}).rfind("WTOP tblmark ok ms=", 0), 0u);
  EXPECT_EQ(run({"TBLDIFF", "a"}), "WTOP tbldiff ok ad=a maxabs=0 nbit=0 n=524288");
  EXPECT_EQ(run({"tbldiff", "never"}), "WTOP tbldiff BASARISIZ ad=never maxabs=0 nbit=-1 n=0");
  const float v = tableOf(host)[255 * kFrameLen + 2047];
  char expected[96];
  std::snprintf(expected, sizeof expected, "WTOP samp ok f=300 s=5000 deger=%.7g", static_cast<double>(v));
  EXPECT_EQ(run({"samp", "300", "5000"}), expected);
  EXPECT_TRUE(std::regex_match(run({"bogus"}),
                               std::regex(R"(WTOP bogus BASARISIZ ms=[0-9.]+ osc=0 undo=0 redo=0 katman=0 undoMB=0\.00)")));
  run({"range", "2", "200", "100"});
  EXPECT_EQ(ed.rangeStart, 200);
  EXPECT_EQ(ed.rangeEnd, 200);
  EXPECT_EQ(run({"hamp", "1"}).rfind("WTOP hamp ok k=1 kare=0 genlik=0.5", 0), 0u);

  run({"range", "0"});
  run({"invert"});
  EXPECT_NE(run({"tbldiff", "a"}).find("nbit=524288"), std::string::npos);
  EXPECT_TRUE(std::regex_search(run({"undo"}), std::regex(" undo=0 redo=1 katman=0 undoMB=0\\.00$")));
  EXPECT_EQ(run({"tbldiff", "a"}), "WTOP tbldiff ok ad=a maxabs=0 nbit=0 n=524288");
  EXPECT_NE(run({"noop"}).find(" undo=0 "), std::string::npos);
}

TEST_F(DevOp, LayerCommandsAndTheLayerReport) {
  run({"peak", "1"});
  EXPECT_NE(run({"addlayer"}).find(" ok "), std::string::npos);
  run({"peak", "3"});
  run({"addlayer"});
  run({"laysel", "9"});
  EXPECT_EQ(ed.selLayer(), 1);
  run({"layname", "Big", "Pad"});
  const std::string info = run({"layinfo"});
  EXPECT_EQ(info.rfind("WTOP layinfo ok osc=0 n=2 sel=1 base=", 0), 0u) << info;
  EXPECT_NE(info.find(",nm:Saw_1"), std::string::npos);
  EXPECT_NE(info.find(",bl:0,lk:0,gn:0.950,sh:3,mk:-1,nm:Big_Pad"), std::string::npos) << info;
  EXPECT_NE(run({"layset", "4", "0.25"}).find(" ok "), std::string::npos);
  EXPECT_FLOAT_EQ(ed.layersR()[1].opacity, 0.25f);
  run({"laylock"});
  EXPECT_NE(run({"layset", "0", "0.7"}).find("BASARISIZ"), std::string::npos);
  EXPECT_NE(run({"layvis", "5"}).find("BASARISIZ"), std::string::npos);
  // A report leaves them; a plain entry bakes them: one entry, no layers.
  EXPECT_NE(run({"noop"}).find(" katman=2 undoMB="), std::string::npos);
  const int undo = ed.undoCount(0);
  ed.pushUndo();
  ed.finalizePending();
  EXPECT_EQ(ed.layerCount(), 0);
  EXPECT_EQ(ed.undoCount(0), undo + 1);
  EXPECT_NE(run({"layclear"}).find("BASARISIZ"), std::string::npos);
}

TEST_F(DevOp, GenerateRunsOnAWorkerAndAppliesOnTheEditorThread) {
  ed.brushStrength = 1.0f;
  ed.footerShape[0] = 4; // Flat carrier: the table is 0.95 x the field
  ed.seamFix = false;
  ed.gen.kind = 2;
  ASSERT_TRUE(ed.generateOp());
  EXPECT_TRUE(ed.busy());
  EXPECT_FALSE(ed.generateOp()); // one job at a time
  ed.waitJobs();
  EXPECT_FALSE(ed.busy());
  EXPECT_EQ(ed.jobProgress(), 256);
  std::vector<float> field;
  vxwted::buildGenField(ed.genSettings(), nullptr, nullptr, field);
  const std::vector<float> t = tableOf(host);
  for (std::size_t i : {0u, 5000u, 300000u}) EXPECT_NEAR(t[i], std::min(0.95f * field[i], 1.0f), 1e-6f);
  EXPECT_EQ(ed.undoCount(0), 1);

  // Layer mode with Frame Range Outside 10..20 masks every frame but 10..20.
  run({"range", "2", "10", "20"});
  EXPECT_NE(run({"gen", "1", "2", "0"}).find(" katman=1 "), std::string::npos);
  const auto& mask = ed.layersR()[0].mask;
  ASSERT_EQ(mask.size(), 256u);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 256 - 11);
  EXPECT_EQ(mask[15], 0);
}

TEST(Generators, FramePositionsFollowTheInsideRange) {
  vxwted::GenSettings all, inside;
  all.kind = inside.kind = 2;
  inside.rangeMode = 1;
  inside.rangeStart = 64;
  inside.rangeEnd = 191;
  std::vector<float> a, b;
  vxwted::buildGenField(all, nullptr, nullptr, a);
  vxwted::buildGenField(inside, nullptr, nullptr, b);
  for (int i : {0, 999}) {
    EXPECT_EQ(b[64 * kFrameLen + i], a[i]);
    EXPECT_EQ(b[191 * kFrameLen + i], a[255 * kFrameLen + i]);
  }
  // Julia ignores the mapping.
  vxwted::GenSettings j1, j2;
  j2.map = 1;
  vxwted::buildGenField(j1, nullptr, nullptr, a);
  vxwted::buildGenField(j2, nullptr, nullptr, b);
  EXPECT_EQ(a, b);
  // Flower of Life grows from 7 to 19 circles past a Detail of 0.45.
  vxwted::GenSettings f1, f2;
  f1.kind = f2.kind = 3;
  f1.params[3][1] = 0.45f;
  f2.params[3][1] = 0.46f;
  vxwted::buildGenField(f1, nullptr, nullptr, a);
  vxwted::buildGenField(f2, nullptr, nullptr, b);
  EXPECT_NE(a, b);
  for (float v : a) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
}

TEST(Generators, JuliaValuesFollowTheSmoothEscapeCountOfZSquaredPlusC) {
  // The defaults: at most 165 passes, c = 0.79 (cos 0.6 pi, sin 0.6 pi), the
  // plane sampled over -1.6..1.6; points near the corners escape quickly.
  const vxwted::GenSettings s;
  std::vector<float> field;
  vxwted::buildGenField(s, nullptr, nullptr, field);
  const double pi = std::acos(-1.0);
  const std::complex<double> c = std::polar(0.79, 0.6 * pi);
  for (const auto& [f, i] : {std::pair{0, 0}, {255, 2047}, {0, 2047}, {255, 0}, {128, 0}}) {
    std::complex<double> z((2.0 * i / 2047.0 - 1.0) * 1.6, (2.0 * f / 255.0 - 1.0) * 1.6);
    int n = 0;
    while (n < 165 && std::norm(z) <= 16.0) z = z * z + c, ++n;
    ASSERT_LT(n, 165);
    const double mu = n + 1 - std::log2(std::log(std::max(std::abs(z), 1.0001)));
    const double v = 0.55 * (0.5 - 0.5 * std::cos(2.0 * pi * mu / 8.0)) + 0.45 * std::sqrt(std::clamp(mu / 165.0, 0.0, 1.0));
    EXPECT_NEAR(field[static_cast<std::size_t>(f) * kFrameLen + static_cast<std::size_t>(i)], v, 1e-3) << f << "," << i;
  }
}

// How many times a frame's row rises through level, around its circle.
int risesThrough(const std::vector<float>& field, int frame, float level) {
  const float* row = field.data() + static_cast<std::size_t>(frame) * kFrameLen;
  int n = 0;
  for (int i = 0; i < kFrameLen; ++i) n += row[(i + kFrameLen - 1) % kFrameLen] < level && row[i] >= level;
  return n;
}

TEST(Generators, PolarFramesCountTheSpiralArmsAndTheMandalaSpokes) {
  // In Polar mapping each frame circles the centre, so it crosses each
  // spiral arm once, and near the centre each Mandala spoke once.
  struct Case {
    int kind, elem;
    float p0;
    int frame, expected;
  };
  const Case cases[] = {
      {2, 0, 0.0f, 128, 1},  {2, 0, 1.0f, 128, 7},  {2, 0, 0.5f, 40, 4}, // arms
      {1, 0, 0.33f, 51, 6},  {1, 0, 1.0f, 51, 12},  {1, 0, 0.0f, 51, 3}, // Points
      {1, 1, 1.0f, 51, 12},  {1, 2, 0.0f, 51, 3},                       // outlines keep the spokes
  };
  for (const Case& c : cases) {
    vxwted::GenSettings s;
    s.kind = c.kind;
    s.elem = c.elem;
    s.params[static_cast<std::size_t>(c.kind)][0] = c.p0;
    if (c.kind == 2) s.params[2][1] = 0.0f; // sharpness 1: plain cosine arms
    std::vector<float> field;
    vxwted::buildGenField(s, nullptr, nullptr, field);
    EXPECT_EQ(risesThrough(field, c.frame, 0.25f), c.expected) << "kind " << c.kind << " elem " << c.elem << " p0 " << c.p0;
  }
}

} // namespace
