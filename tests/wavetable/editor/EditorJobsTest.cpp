// The editor's work off its own thread: a seed from a table still loading
// is replaced when the table arrives (unless the table was edited), pictures
// and OBJ files are read on a worker and applied only at the editor's tick,
// and a file that cannot be read changes nothing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "EditorFixture.h"
#include "support/TempDir.h"

namespace {

using namespace wtedtest;

class EditorJobs : public ::testing::Test {
protected:
  FakeHost host;
  vxwted::EditorModel ed{host};
  testsupport::TempDir dir;

  // What the oscillator plays once its table has arrived: frame f a square of level 0.25 + f / 2000.
  void arrive() {
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < kFrameLen; ++i)
        host.playing[static_cast<std::size_t>(f) * kFrameLen + i] = (i < kFrameLen / 2 ? 1.0f : -1.0f) * (0.25f + f / 2000.0f);
    host.ready = true;
  }
  // Applies the job in flight as the editor's tick does once it is done.
  void tickUntilIdle() {
    for (int i = 0; i < 4000 && ed.busy(); ++i) {
      ed.pollJobs();
      if (ed.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(ed.busy());
  }
  std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A grey picture: full white on the left half, black on the right.
  std::string halfWhitePng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
    unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) *reinterpret_cast<std::uint32_t*>(d + y * stride + 4 * x) = x < 32 ? 0xFFFFFFFFu : 0xFF000000u;
    cairo_surface_mark_dirty(s);
    const std::string path = dir.path() + "/half.png";
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
  }
};

TEST_F(EditorJobs, ASeedFromATableStillLoadingIsReplacedWhenItArrives) {
  host.ready = false;
  ed.lazySeed();
  const std::vector<float> standIn = tableOf(host);
  ed.pollJobs(); // not there yet: the stand-in stays
  EXPECT_TRUE(sameBits(tableOf(host), standIn));
  arrive();
  ed.pollJobs();
  EXPECT_TRUE(sameBits(tableOf(host), host.playing));
  EXPECT_EQ(host.commits, 0); // a seed is no edit: nothing committed, no undo step
  EXPECT_EQ(ed.undoCount(0), 0);
  // Arrived once: a later change of what plays does not reseed by itself.
  host.playing.assign(kTableSize, 0.0f);
  ed.pollJobs();
  EXPECT_FALSE(sameBits(tableOf(host), host.playing));
}

TEST_F(EditorJobs, AnEditMadeBeforeTheTableArrivesIsKept) {
  for (const char* edit : {"invert", "addlayer"}) {
    FakeHost h;
    vxwted::EditorModel m{h};
    h.ready = false;
    m.devOp({edit});
    const std::vector<float> edited = tableOf(h);
    h.playing.assign(kTableSize, 0.125f);
    h.ready = true;
    m.pollJobs();
    EXPECT_TRUE(sameBits(tableOf(h), edited)) << edit;
  }
}

TEST_F(EditorJobs, APictureIsDecodedOnAWorkerAndAppliedAtTheTick) {
  ed.lazySeed();
  const std::vector<float> before = tableOf(host);
  ed.footerShape[0] = 4; // no carrier: the table is 0.95 x the picture's grey
  ed.brushStrength = 1.0f;
  ed.seamFix = false;
  ed.imgPath[0] = halfWhitePng();
  ASSERT_TRUE(ed.applyImageOp());
  EXPECT_TRUE(ed.busy());
  EXPECT_FALSE(ed.applyImageOp()); // one job at a time
  EXPECT_TRUE(sameBits(tableOf(host), before)); // nothing lands before the editor's tick
  EXPECT_EQ(host.commits, 0);
  tickUntilIdle();
  const std::vector<float> t = tableOf(host);
  EXPECT_NEAR(t[10], 0.95f, 1e-5f);
  EXPECT_NEAR(t[200 * kFrameLen + 2000], 0.0f, 1e-5f);
  EXPECT_EQ(host.commits, 1);
  EXPECT_EQ(ed.undoCount(0), 1);

  // A picture that cannot be read, or an oscillator switched while it was read, changes nothing.
  const std::string garbage = writeText("bad.png", "\x89PNG\r\n\x1a\nnot really");
  for (int switchTo : {-1, 1}) {
    ed.imgPath[0] = switchTo < 0 ? garbage : ed.imgPath[0];
    const std::vector<float> kept = tableOf(host);
    ASSERT_TRUE(ed.applyImageOp());
    if (switchTo >= 0) ed.curOsc = switchTo;
    tickUntilIdle();
    ed.curOsc = 0;
    EXPECT_TRUE(sameBits(tableOf(host), kept)) << switchTo;
    EXPECT_EQ(host.commits, 1) << switchTo;
    EXPECT_EQ(ed.undoCount(0), 1) << switchTo;
  }
}

TEST_F(EditorJobs, ARefusedPictureSaysTheDecodersReason) {
  ed.lazySeed();
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{writeText("bad.png", "\x89PNG\r\n\x1a\nnot really"), "not a picture of a kind this reads"},
               {writeText("empty.png", ""), "the file cannot be read, is empty or is larger than 1 GiB"}};
  // Blended into the table, and added as a layer from the footer (in grey and in colour).
  for (const auto& c : cases)
    for (int route = 0; route < 3; ++route) {
      SCOPED_TRACE(c.path + " route " + std::to_string(route));
      ed.message.clear();
      ed.imgPath[0] = c.path;
      ed.imgColorMode = route == 2 ? 1 : 0;
      const int layers = ed.layerCount();
      if (route == 0) {
        ASSERT_TRUE(ed.applyImageOp());
      } else {
        ed.page = 2;
        ed.footerAddLayerOp();
      }
      tickUntilIdle();
      EXPECT_EQ(ed.message, std::string("Unable to load this picture: ") + c.reason + ".");
      EXPECT_EQ(ed.messageCaption, "Image");
      EXPECT_EQ(ed.layerCount(), layers);
    }
}

TEST_F(EditorJobs, AnObjFileIsReadOnAWorkerAndARefusalKeepsTheMesh) {
  const std::string good = writeText("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(ed.loadObjAsync(good));
  EXPECT_EQ(ed.meshSrc, 0); // chosen only at the tick
  tickUntilIdle();
  ASSERT_TRUE(ed.meshes[vxwted::EditorModel::kObjSlot]);
  EXPECT_EQ(ed.meshes[vxwted::EditorModel::kObjSlot]->indices.size(), 3u);
  EXPECT_EQ(ed.objLabel, "OBJ: tri.obj");
  EXPECT_EQ(ed.meshSrc, 1);
  EXPECT_TRUE(ed.message.empty());

  const auto kept = ed.meshes[vxwted::EditorModel::kObjSlot];
  for (const std::string& bad : {writeText("none.obj", "v 0 0 0\n# no face\n"), dir.path(), dir.path() + "/missing.obj"}) {
    ed.message.clear();
    ASSERT_TRUE(ed.loadObjAsync(bad));
    tickUntilIdle();
    EXPECT_EQ(ed.message, "Unable to load this OBJ file.") << bad;
    EXPECT_EQ(ed.messageCaption, "3D Mesh");
    EXPECT_EQ(ed.meshes[vxwted::EditorModel::kObjSlot], kept) << bad;
    EXPECT_EQ(ed.objLabel, "OBJ: tri.obj");
  }
}

} // namespace
