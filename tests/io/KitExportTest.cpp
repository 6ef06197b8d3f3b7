// The kit writer on its own: a WAV file per zone with something to play and
// the SFZ text naming them, the status the user is shown, and nothing but
// a reason when there is nothing to write.
#include "io/KitExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Layer = vxnode::PolySamplerLayer;

vxkit::KitZone Zone(int frames, int start, int end, int key) {
  auto block = std::make_shared<Layer::SampleBlock>();
  block->left.assign(static_cast<std::size_t>(frames), 0.25f);
  vxkit::KitZone k;
  k.data = block;
  k.zone.startFrame = start;
  k.zone.endFrame = end;
  k.zone.keyLo = k.zone.keyHi = k.zone.rootKey = key;
  return k;
}

TEST(KitExportFiles, ZonesWithSoundAreWrittenAndTheStatusSaysHowMany) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Drums.sfz";
  const fs::path folder = fs::path(dir.path()) / "Drums";
  EXPECT_EQ(vxkit::exportKit(path, {}), "Empty: keyboard has no samples");
  EXPECT_EQ(vxkit::exportKit("", {Zone(100, -1, -1, 36)}), "Failed: no path");
  // Zones whose play range holds nothing: no sample, no text.
  EXPECT_EQ(vxkit::exportKit(path, {Zone(100, 50, 50, 36), Zone(100, 80, 20, 38)}), "Failed: could not write samples");
  EXPECT_FALSE(fs::exists(folder / "Drums.sfz"));

  // An empty range among them is passed over; the others are written.
  EXPECT_EQ(vxkit::exportKit(path, {Zone(100, -1, -1, 36), Zone(100, 40, 40, 37), Zone(200, 10, 60, 38)}),
            "Saved kit (2 samples)");
  EXPECT_TRUE(fs::is_regular_file(folder / "smp_000.wav"));
  EXPECT_FALSE(fs::exists(folder / "smp_001.wav"));
  EXPECT_TRUE(fs::is_regular_file(folder / "smp_002.wav"));
  std::ifstream in(folder / "Drums.sfz");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind(std::string(vxkit::kKitHeadLine), 0), 0u) << text.str();
  EXPECT_NE(text.str().find("sample=smp_000.wav"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("sample=smp_002.wav"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("smp_001"), std::string::npos) << text.str();
}

// The kit's folder and text take the requested file's name without its last
// extension; a name that is nothing but an extension gives "kit", never a
// hidden folder named after the extension.
TEST(KitExportFiles, TheKitIsNamedAfterTheRequestedFile) {
  struct Case {
    const char* requested;
    const char* folder;
    const char* text;
  };
  const Case cases[] = {
      {"Drums.sfz", "Drums", "Drums.sfz"},
      {".sfz", "kit", "kit.sfz"},
      {"Take.2.sfz", "Take.2", "Take.2.sfz"},
      {"Loops", "Loops", "Loops.sfz"},
      {"sub/", "sub/kit", "kit.sfz"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "sub");
    EXPECT_EQ(vxkit::exportKit(dir.path() + "/" + c.requested, {Zone(100, -1, -1, 36)}), "Saved kit (1 samples)")
        << c.requested;
    const fs::path folder = fs::path(dir.path()) / c.folder;
    EXPECT_TRUE(fs::is_regular_file(folder / c.text)) << c.requested;
    EXPECT_TRUE(fs::is_regular_file(folder / "smp_000.wav")) << c.requested;
  }
}

} // namespace
