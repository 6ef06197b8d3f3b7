// The wavetable editor on the instrument: commits without offset, seeding
// from what the oscillator plays, committed tables through the state, state
// restores from other threads, and refused edits leaving the oscillator alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "framework/plugin/IParam.h"
#include "framework/plugin/SaveFile.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "app/StatusBanner.h"
#include "wavetable/WtFiles.h"

namespace {

using testsupport::OfflineRender;
constexpr int kFrameLen = vxwtl::kFrameLen;
constexpr float kTwoPi = 6.28318530718f;

// Compares bytes, not values, so 0.0 and -0.0 count as different. The size test comes first and
// keeps memcmp inside both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Each frame is drawn as one sine of height 0.5 raised by 0.3, so its mean is 0.3. The committed
// copy must have a mean of zero, while the editor's copy keeps the 0.3.
TEST(WtEditorPart, TheCommitPlaysEveryFrameWithoutItsOffset) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  std::vector<float> table(Corvalith::kWtEditorSamples);
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = 0.3f + 0.5f * std::sin(kTwoPi * static_cast<float>(i % kFrameLen) / kFrameLen);
  plug.setWtEditorTable(0, table);
  plug.commitWtEditorTable(0, true);
  const vxnode::Wavetable& t = plug.dsp().oscTableBank().activeTable(0);
  ASSERT_EQ(t.frameCount, 256);
  // The level has to be built before levelFrame below can read from it.
  ASSERT_TRUE(t.ensureLevel(0));
  for (int f : {0, 200}) {
    const float* x = t.levelFrame(0, f);
    double mean = 0.0;
    for (int i = 0; i < kFrameLen; ++i) mean += x[i];
    EXPECT_NEAR(mean / kFrameLen, 0.0, 1e-6);
    // Sample 512 is a quarter of the way through the cycle, where the sine peaks. The drawn value
    // there is 0.3 + 0.5 = 0.8, and 0.5 remains once the offset is gone.
    EXPECT_NEAR(x[512], 0.5f, 1e-5f);
  }
  EXPECT_TRUE(sameBits(plug.oscContent().editorTable(0), table)); // the editor keeps what it drew
  EXPECT_EQ(static_cast<int>(plug.GetParam(1)->Value()), 22);
}

TEST(WtEditorPart, SeedsFromTheOscillatorsOwnTableAcrossItsFrames) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  // Frame f has height 0.2 + f/100, from 0.20 to 0.83, so no two frames are alike and a wrong
  // frame mapping shows up.
  std::vector<float> frames(64 * kFrameLen);
  for (int f = 0; f < 64; ++f)
    for (int i = 0; i < kFrameLen; ++i)
      frames[static_cast<std::size_t>(f) * kFrameLen + i] = (0.2f + f / 100.0f) * std::sin(kTwoPi * i / kFrameLen);
  const std::string path = dir.path() + "/ramp.wav";
  ASSERT_TRUE(vxwav::writeWtClm(path, frames.data(), 64, kFrameLen));
  vxwted::EditorModel& ed = plug.wtEditor().model();
  // Position 0 means the reply begins with this text; finding it further along would not pass.
  ASSERT_EQ(ed.devOp({"loadfile", path}).find("WTOP loadfile ok"), 0u);
  EXPECT_EQ(static_cast<int>(plug.GetParam(1)->Value()), 22);
  const vxnode::Wavetable& t = plug.dsp().oscTableBank().activeTable(0);
  ASSERT_TRUE(t.ensureLevel(0));
  const std::vector<float> seeded = plug.oscContent().editorTable(0);
  ASSERT_EQ(seeded.size(), Corvalith::kWtEditorSamples);
  // Editor frame f reads the source at f x 63 / 255. The first and last land exactly on source
  // frames 0 and 63, so they must match bit for bit with no interpolation.
  EXPECT_EQ(std::memcmp(seeded.data(), t.levelFrame(0, 0), kFrameLen * 4), 0);
  EXPECT_EQ(std::memcmp(seeded.data() + 255 * kFrameLen, t.levelFrame(0, 63), kFrameLen * 4), 0);
  // 252 / 255 is about 0.988, so this frame is nearly all source frame 1 with a little of frame 0
  // left in.
  const float w = 252.0f / 255.0f; // frame 4 sits at 4 x 63 / 255 of the source
  EXPECT_NEAR(seeded[4 * kFrameLen + 512], t.levelFrame(0, 0)[512] + w * (t.levelFrame(0, 1)[512] - t.levelFrame(0, 0)[512]), 1e-6f);
  // The import is one undo step back to the table before it.
  EXPECT_NE(ed.devOp({"undo"}).find(" undo=0 redo=1 "), std::string::npos);
}

TEST(WtEditorPart, CommittedTablesComeBackFromTheStateBitForBitWithoutLayers) {
  OfflineRender a;
  vxwted::EditorModel& ed = a.plug().wtEditor().model();
  ed.devOp({"invert"});
  ed.devOp({"osc", "1"}); // seeded, never committed: not stored
  // Back to oscillator 0, so the layer steps below act on the table that is compared later.
  ed.devOp({"osc", "0"});
  ed.devOp({"addlayer"});
  ed.devOp({"flatten"});
  // This second layer is still live when the state is saved. The restore must bring back its sound
  // in the table but not the layer itself.
  ed.devOp({"addlayer"});
  const std::vector<float> edited = a.plug().oscContent().editorTable(0);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(a.plug().SerializeState(chunk));

  OfflineRender b;
  vxwted::EditorModel& eb = b.plug().wtEditor().model();
  // Gives the receiving editor a layer of its own, so the zero counts after the restore show that
  // old layers and undo steps were cleared.
  eb.devOp({"addlayer"});
  ASSERT_GT(b.plug().UnserializeState(chunk, 0), 0);
  EXPECT_TRUE(sameBits(b.plug().oscContent().editorTable(0), edited));
  EXPECT_TRUE(b.plug().oscContent().editorTable(1).empty());
  EXPECT_EQ(eb.layerCount(), 0);
  EXPECT_EQ(eb.undoCount(0), 0);
  // Saving the restored state again must give the same bytes, so repeated save and load cycles
  // cannot drift.
  iplug::IByteChunk again;
  ASSERT_TRUE(b.plug().SerializeState(again));
  ASSERT_EQ(again.Size(), chunk.Size());
  EXPECT_EQ(std::memcmp(again.GetData(), chunk.GetData(), static_cast<std::size_t>(chunk.Size())), 0);
}

TEST(WtEditorPart, ARestoreOnAnotherThreadWaitsForTheEditorsTick) {
  OfflineRender a;
  a.plug().wtEditor().model().devOp({"invert"});
  const std::vector<float> edited = a.plug().oscContent().editorTable(0);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(a.plug().SerializeState(chunk));

  OfflineRender b;
  b.plug().wtEditor().model().lazySeed();
  const std::vector<float> before = b.plug().oscContent().editorTable(0);
  // Joining at once means the restore has finished while no idle tick has run yet, so the checks
  // below do not depend on timing.
  std::thread([&] { b.plug().UnserializeState(chunk, 0); }).join();
  EXPECT_TRUE(sameBits(b.plug().oscContent().editorTable(0), before)); // the editor's table is not replaced under it
  iplug::IByteChunk pending;
  ASSERT_TRUE(b.plug().SerializeState(pending));
  EXPECT_EQ(pending.Size(), chunk.Size()); // a save in between already carries the restored table
  // The tick on this thread puts the waiting table into the editor.
  b.plug().OnIdle();
  EXPECT_TRUE(sameBits(b.plug().oscContent().editorTable(0), edited));
}

TEST(WtEditorPart, ARefusedReplaceLeavesTheOscillatorsWaveAlone) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  vxwted::EditorModel& ed = plug.wtEditor().model();
  ed.devOp({"addlayer"});
  ed.devOp({"laylock"});
  plug.GetParam(1)->Set(5);
  // Set changes the stored value; the plug-in is told of the change by this call.
  plug.OnParamChange(1);
  // Taken after the parameter change, so a later difference can come from the refused edit alone.
  const std::vector<float> before = plug.oscContent().editorTable(0);
  const int undo = plug.undoRing().count();
  // The reply still says ok for a refused edit. The refusal shows in noteCode and in what stays
  // unchanged.
  EXPECT_NE(ed.devOp({"gen", "2", "0", "0"}).find(" ok "), std::string::npos);
  EXPECT_EQ(static_cast<int>(plug.GetParam(1)->Value()), 5);
  EXPECT_EQ(plug.undoRing().count(), undo);
  EXPECT_TRUE(sameBits(plug.oscContent().editorTable(0), before));
  EXPECT_EQ(ed.noteCode, 1);
}

// With layers on a table the oscillator no longer plays, "Load from OSC"
// takes the table the oscillator plays and leaves it playing that: the
// layers go without being handed to the engine, and Undo brings them back.
TEST(WtEditorPart, LoadFromOscTakesWhatTheOscillatorPlaysAndLeavesItPlaying) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  vxwted::EditorModel& ed = plug.wtEditor().model();
  ed.devOp({"addlayer"});
  ASSERT_EQ(static_cast<int>(plug.GetParam(1)->Value()), 22);
  plug.GetParam(1)->Set(5);
  plug.OnParamChange(1);
  std::vector<float> playing(Corvalith::kWtEditorSamples);
  for (int f = 0; f < 256; ++f) plug.fillFrameFullRes(0, 1, f, 256, playing.data() + static_cast<std::size_t>(f) * kFrameLen, kFrameLen);
  const std::vector<float> composite = plug.oscContent().editorTable(0);
  // If the two tables were equal, the check after the load would pass even when nothing was
  // loaded.
  ASSERT_FALSE(sameBits(composite, playing));
  ed.devOp({"loadosc"});
  EXPECT_EQ(static_cast<int>(plug.GetParam(1)->Value()), 5);
  EXPECT_TRUE(sameBits(plug.oscContent().editorTable(0), playing));
  EXPECT_EQ(ed.layerCount(), 0);
  ed.devOp({"undo"});
  EXPECT_EQ(ed.layerCount(), 1);
  EXPECT_TRUE(sameBits(plug.oscContent().editorTable(0), composite));
}

} // namespace

namespace {

// Gives an empty string when the file cannot be opened, which the test below rules out before
// comparing.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The table saved over a file on a disk that fills up: the old file stays,
// and the banner says why in the system's words.
TEST(WtEditorPart, ASaveOnAFullDiskKeepsTheOldFileAndSaysWhyInTheBanner) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/mine.wav";
  plug.wtEditor().model().lazySeed();
  ASSERT_TRUE(plug.saveWtEditorTable(0, path.c_str()));
  const std::string before = bytesOf(path);
  ASSERT_FALSE(before.empty());
  // Read after the successful save, so the count covers the failing one alone.
  const int serial = plug.statusBannerSerial();
  iplug::SaveFileTestAccess::SetWriteError(ENOSPC);
  const bool saved = plug.saveWtEditorTable(0, path.c_str());
  // Cleared before any check runs, so a failed expectation cannot leave the forced error on for
  // later writes.
  iplug::SaveFileTestAccess::SetWriteError(0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(bytesOf(path), before);
  EXPECT_EQ(plug.statusBannerSerial(), serial + 1);
  const std::string shown = plug.statusBannerText(vxapp::steadyNowMs());
  EXPECT_NE(shown.find("not saved"), std::string::npos) << shown;
  EXPECT_NE(shown.find(path), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::strerror(ENOSPC)), std::string::npos) << shown;
}

} // namespace
