// SFZ instruments and mapped folders into the sampler, heard through the
// instrument: the right sample at each key and velocity, from memory or
// streamed from disk; failed and refused loads leave the sampler as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "io/FolderMap.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestFlac.h"
#include "support/TestWav.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kDiskStream = 1118, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

std::vector<float> tone(double hz, int frames = 96000) { return testsupport::sine(hz, kRate, static_cast<std::size_t>(frames), 0.3); }

struct Rig {
  testsupport::TempDir dir;
  testsupport::OfflineRender r{kRate, 64};
  Corvalith& plug = r.plug();
  explicit Rig(bool stream) {
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
    plug.GetParam(kDiskStream)->Set(stream ? 1.0 : 0.0);
    r.waitForStreamsEachBlock();
    r.render(64); // the parameters reach the layer
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  void put(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
  // The frequency a key sounds at velocity v.
  double heard(int key, int velocity) {
    r.noteOn(r.position(), key, velocity);
    const auto held = r.render(9600);
    r.noteOff(r.position(), key);
    r.skip(24000);
    return testsupport::dominantFrequency(held.left, kRate, 100.0, 3000.0, 2400, 7200);
  }
};

// Four samples, each its own tone played at its root: low and high keys, soft and loud.
const char* kInstrument =
    "#define $LOW 59\n"
    "<control> default_path=samples/\n"
    "<global> ampeg_release=0.05\n"
    "<group> lokey=0 hikey=$LOW pitch_keycenter=48\n"
    "<region> sample=low_soft.wav hivel=63\n"
    "<region> sample=low_loud.wav lovel=64\n"
    "<group> lokey=60 hikey=127 pitch_keycenter=72\n"
    "<region> sample=high_soft.wav hivel=63\n"
    "<region> sample=high_loud.wav lovel=64 offset=100 end=2147483647 loop_mode=loop_continuous "
    "loop_start=-3 loop_end=2147483647\n";

void writeSamples(const Rig& rig) {
  std::filesystem::create_directories(rig.file("samples"));
  const std::pair<const char*, double> samples[] = {
      {"low_soft.wav", 200.0}, {"low_loud.wav", 300.0}, {"high_soft.wav", 700.0}, {"high_loud.wav", 1100.0}};
  for (const auto& [name, hz] : samples) testsupport::writeWav(rig.file(std::string("samples/") + name), tone(hz));
}

TEST(SfzLoad, EachKeyAndVelocityPlaysItsSampleFromMemoryOrStreamed) {
  for (const bool stream : {false, true}) {
    Rig rig(stream);
    writeSamples(rig);
    rig.put("kit.sfz", kInstrument);
    ASSERT_EQ(rig.plug.loadSfz(rig.file("kit.sfz"), true, true, false, -1, 255), 4) << rig.plug.sampler().samplerLastError();
    EXPECT_EQ(rig.plug.sampler().samplerDisplayName(), "kit");
    EXPECT_EQ(rig.plug.sampler().samplerInstrumentPath(), rig.file("kit.sfz"));
    std::int64_t frames = 0;
    EXPECT_EQ(rig.plug.dsp().samplerLayer().zoneIsStreamed(0, frames), stream);
    const struct {
      int key, velocity;
      double hz;
    } cases[] = {{48, 30, 200.0}, {48, 100, 300.0}, {72, 30, 700.0}, {72, 100, 1100.0}, {60, 63, 350.0}};
    for (const auto& c : cases) {
      EXPECT_NEAR(1200.0 * std::log2(rig.heard(c.key, c.velocity) / c.hz), 0.0, 3.0)
          << (stream ? "streamed " : "in memory ") << c.key << "/" << c.velocity;
    }
    // The clamped file values still play the whole sample, looped.
    const auto* loud = rig.plug.dsp().samplerLayer().zoneAt(3);
    ASSERT_NE(loud, nullptr);
    EXPECT_EQ(loud->startFrame, 100);
    EXPECT_EQ(loud->endFrame, 96000);
    EXPECT_EQ(loud->loopStart, 0);
    EXPECT_EQ(loud->loopEnd, 96000);
  }
}

// The loading card's counts: the files to decode plus twice the regions in
// all, the files and the regions prepared done by the time the loader waits
// for the sampler; both back to 0 once it ends.
TEST(SfzLoad, TheLoadCountsItsFilesAndRegionsForTheLoadingCard) {
  Rig rig(false);
  writeSamples(rig);
  rig.put("kit.sfz", kInstrument);
  vxnode::PolySamplerLayer& layer = rig.plug.dsp().samplerLayer();
  int added = -1;
  std::thread loader;
  {
    // The sampler held by another writer: the loader prepares everything and then waits.
    vxnode::PolySamplerLayer::WriteLock hold(layer);
    loader = std::thread([&] { added = rig.plug.loadSfz(rig.file("kit.sfz"), true, true, false, -1, 255); });
    for (int i = 0; i < 5000 && layer.progressDone.load() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layer.progressTotal.load(), 4 + 2 * 4) << "four files and four regions";
    EXPECT_EQ(layer.progressDone.load(), 4 + 4);
  }
  loader.join();
  EXPECT_EQ(added, 4);
  EXPECT_EQ(layer.progressTotal.load(), 0);
  EXPECT_EQ(layer.progressDone.load(), 0);
}

TEST(SfzLoad, FailedLoadsSayWhyAndReplaceOnlyWhenAsked) {
  Rig rig(false);
  writeSamples(rig);
  rig.put("kit.sfz", kInstrument);
  ASSERT_EQ(rig.plug.loadSfz(rig.file("kit.sfz"), true, true, false, -1, 255), 4);
  auto& layer = rig.plug.dsp().samplerLayer();
  rig.put("missing.sfz", "<region> sample=nowhere.wav\n");
  rig.put("empty.sfz", "<region> lokey=3\n");
  // Without replace, nothing changes.
  EXPECT_EQ(rig.plug.loadSfz(rig.file("missing.sfz"), false, false, false, -1, 255), 0);
  EXPECT_EQ(layer.zoneCount(), 4);
  EXPECT_EQ(rig.plug.loadSfz(rig.file("empty.sfz"), true, false, false, -1, 255), 0);
  EXPECT_EQ(rig.plug.sampler().samplerLastError(), "the instrument has no region with a sample");
  EXPECT_EQ(layer.zoneCount(), 4) << "nothing to load: the old instrument stays";
  EXPECT_EQ(rig.plug.loadSfz(rig.file("nothing.sfz"), true, false, false, -1, 255), 0);
  EXPECT_EQ(layer.zoneCount(), 4);
  // A replacing load whose samples are all missing keeps the instrument it would replace.
  EXPECT_EQ(rig.plug.loadSfz(rig.file("missing.sfz"), true, false, false, -1, 255), 0);
  EXPECT_EQ(layer.zoneCount(), 4);
  EXPECT_EQ(rig.plug.sampler().samplerDisplayName(), "kit");
  EXPECT_EQ(rig.plug.sampler().samplerLastError(), "none of the instrument's samples could be read");
  EXPECT_NEAR(1200.0 * std::log2(rig.heard(72, 100) / 1100.0), 0.0, 3.0) << "the kept instrument still plays";
}

TEST(SfzLoad, ALoadRefusedWhileAnotherRunsTouchesNothing) {
  Rig rig(false);
  writeSamples(rig);
  rig.put("kit.sfz", kInstrument);
  ASSERT_EQ(rig.plug.loadSfz(rig.file("kit.sfz"), true, true, false, -1, 255), 4);
  auto& book = vxtest::samplerBook(rig.plug);
  book.loadFailed.store(false);
  const auto generation = rig.plug.dsp().samplerLayer().zoneSetGeneration.load();
  {
    std::unique_lock<std::recursive_mutex> busy(book.loadMutex); // another load runs
    ASSERT_TRUE(rig.plug.sampler().requestSamplerLoad({rig.file("samples/low_soft.wav")}));
    for (int i = 0; i < 2000 && rig.plug.loadersInFlight().load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(book.loadFailed.load());
  EXPECT_EQ(rig.plug.sampler().samplerLastError(), "another load is running");
  EXPECT_EQ(rig.plug.dsp().samplerLayer().zoneCount(), 4);
  EXPECT_EQ(rig.plug.dsp().samplerLayer().zoneSetGeneration.load(), generation);
  EXPECT_EQ(rig.plug.sampler().samplerDisplayName(), "kit");
  EXPECT_FALSE(book.loading.load());
  // Once free, the same request loads.
  ASSERT_TRUE(rig.plug.sampler().requestSamplerLoad({rig.file("samples/low_soft.wav")}));
  for (int i = 0; i < 5000 && rig.plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.plug.dsp().samplerLayer().zoneCount(), 1);
  EXPECT_EQ(rig.plug.sampler().samplerDisplayName(), "low_soft");
}

// The SAMPLER page's Root knob reads the root of a sole zone, whichever load
// made it; with several zones it is left as it was.
TEST(SfzLoad, TheRootKnobShowsTheRootOfASoleRegion) {
  constexpr int kSampRoot = 294;
  struct Case {
    const char* text;
    int root;
  };
  const Case cases[] = {
      {"<region> sample=samples/low_soft.wav pitch_keycenter=48\n", 48},
      {"<region> sample=samples/low_soft.wav pitch_keycenter=48 hikey=59\n"
       "<region> sample=samples/high_soft.wav pitch_keycenter=72 lokey=60\n",
       55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig(false);
    writeSamples(rig);
    rig.plug.GetParam(kSampRoot)->Set(55.0);
    rig.put("one.sfz", c.text);
    ASSERT_GT(rig.plug.loadSfz(rig.file("one.sfz"), true, true, false, -1, 255), 0);
    for (int i = 0; i < 3; ++i) rig.plug.OnIdle();
    EXPECT_EQ(rig.plug.GetParam(kSampRoot)->Value(), c.root);
  }
}

TEST(FolderMap, NamesGiveNotesVelocitiesAndWholeDynamicMarks) {
  const struct {
    const char* name;
    int note, dynamic, velocity;
  } cases[] = {
      {"Piano_C4.wav", 60, -1, -1},   {"Bass_A1.wav", 33, -1, -1},   {"kick_c#3.wav", 49, -1, -1},
      {"lead-eb2.wav", 39, -1, -1},   {"tone_c9.wav", 120, -1, -1}, {"pad_c-1.wav", -1, -1, -1},
      {"tone_g9.wav", -1, -1, -1},    {"scale_60.wav", 60, -1, -1}, {"hit_060.wav", 60, -1, -1},
      {"hit_0601.wav", -1, -1, -1},   {"take7.wav", -1, -1, -1},    {"hit_20.wav", -1, -1, -1},
      {"Piano_C4_v40.wav", 60, -1, 40}, {"Piano_F4.wav", 65, -1, -1}, {"Trumpet_C4.wav", 60, -1, -1},
      {"grand_piano_c4.wav", 60, -1, -1}, {"Piano_C4_ff.wav", 60, 5, -1}, {"ff_Piano_C4.wav", 60, 5, -1},
      {"Piano_C4_p.wav", 60, 1, -1},  {"Trumpet_C4_mp.wav", 60, 2, -1}, {"Piano-f-C4.wav", 60, 4, -1},
  };
  for (const auto& c : cases) {
    const vxio::AutoWavName n = vxio::parseAutoWavName(c.name);
    EXPECT_EQ(n.note, c.note) << c.name;
    EXPECT_EQ(n.dynamic, c.dynamic) << c.name;
    EXPECT_EQ(n.velocity, c.velocity) << c.name;
  }
}

TEST(FolderMap, AFolderMapsThroughItsOwnGeneratedInstrument) {
  Rig rig(false);
  std::filesystem::create_directories(rig.file("kit/deeper/deepest"));
  for (const char* name : {"Piano_C4_p.wav", "Piano_C4_f.wav", "Piano_E4_p.wav", "Piano_G4.wav"})
    testsupport::writeWav(rig.file(std::string("kit/") + name), tone(440.0, 4800));
  testsupport::writeWav(rig.file("kit/deeper/Piano_C5.wav"), tone(440.0, 4800));
  testsupport::writeWav(rig.file("kit/deeper/deepest/Piano_C6.wav"), tone(440.0, 4800));
  // A user's own file of the name an older version wrote over.
  rig.put("kit/_auto.sfz", "my own text\n");
  ASSERT_EQ(rig.plug.loadFolder(rig.file("kit"), true), 5) << rig.plug.sampler().samplerLastError();
  std::ifstream own(rig.file("kit/_auto.sfz"));
  std::string text((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "my own text\n");
  const std::string generated = vxio::autoSfzPath(rig.file("kit"));
  EXPECT_TRUE(std::filesystem::exists(generated));
  EXPECT_EQ(generated.find(rig.file("kit")), std::string::npos) << "kept out of the user's folder";
  EXPECT_EQ(rig.plug.sampler().samplerDisplayName(), "kit") << "shown by the folder's name, not the text's hash";

  auto& layer = rig.plug.dsp().samplerLayer();
  std::vector<std::vector<int>> zones;
  for (int i = 0; i < layer.zoneCount(); ++i) {
    const auto* z = layer.zoneAt(i);
    zones.push_back({z->rootKey, z->keyLo, z->keyHi, static_cast<int>(std::lround(z->velLo * 127)),
                     static_cast<int>(std::lround(z->velHi * 127))});
  }
  // The p and f layers of the default dynamic bounds; a file without a mark spans every velocity.
  const std::vector<std::vector<int>> expect = {
      {60, 55, 62, 17, 39}, {60, 55, 62, 77, 103}, {64, 63, 65, 17, 39}, {67, 66, 69, 0, 127}, {72, 70, 78, 0, 127}};
  auto sorted = zones;
  std::sort(sorted.begin(), sorted.end());
  auto expectSorted = expect;
  std::sort(expectSorted.begin(), expectSorted.end());
  EXPECT_EQ(sorted, expectSorted);
  // An empty folder maps nothing and says so.
  std::filesystem::create_directories(rig.file("empty"));
  EXPECT_EQ(rig.plug.loadFolder(rig.file("empty"), true), 0);
  EXPECT_EQ(layer.zoneCount(), 5);
}

// Instruments as their makers wrote them for players on other systems: each
// case's files, its text and the keys that must sound, each key the tone of
// the sample it must play (every sample holds a tone of its own).
// Velocity-layer suffixes count the layers softest first and split the
// velocities evenly between them; numbers beyond a few layers are the
// velocities themselves.
TEST(FolderMap, VelocityLayerSuffixesSplitTheVelocities) {
  Rig rig(false);
  const struct {
    std::vector<const char*> names;
    std::vector<std::pair<int, int>> ranges; // in the names' order
  } cases[] = {
      {{"Piano_C4_v1.wav", "Piano_C4_v2.wav", "Piano_C4_v3.wav"}, {{0, 42}, {43, 85}, {86, 127}}},
      {{"Keys_C4_vl0.wav", "Keys_C4_vl1.wav"}, {{0, 64}, {65, 127}}},
      {{"Harp-C4-vel1.wav", "Harp-C4-vel2.wav", "Harp-C4-vel3.wav", "Harp-C4-vel4.wav"},
       {{0, 32}, {33, 64}, {65, 95}, {96, 127}}},
      {{"Piano_C4_v40.wav", "Piano_C4_v80.wav", "Piano_C4_v127.wav"}, {{0, 40}, {41, 80}, {81, 127}}},
      {{"Piano_C4_v1.wav", "Piano_C4_v3.wav"}, {{0, 1}, {2, 127}}}, // a gap: no count of layers
  };
  int folder = 0;
  for (const auto& c : cases) {
    const std::string dir = "layers" + std::to_string(folder++);
    std::filesystem::create_directories(rig.file(dir));
    for (std::size_t i = 0; i < c.names.size(); ++i)
      testsupport::writeWav(rig.file(dir + "/" + c.names[i]), tone(200.0 + 100.0 * static_cast<double>(i), 4800));
    ASSERT_EQ(rig.plug.loadFolder(rig.file(dir), true), static_cast<int>(c.names.size())) << c.names[0];
    auto& layer = rig.plug.dsp().samplerLayer();
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const auto* z = layer.zoneAt(i);
      got.emplace_back(static_cast<int>(std::lround(z->velLo * 127)), static_cast<int>(std::lround(z->velHi * 127)) - 1);
    }
    std::sort(got.begin(), got.end());
    if (!got.empty()) got.back().second = std::min(got.back().second + 1, 127); // the top layer reaches 127
    EXPECT_EQ(got, c.ranges) << c.names[0];
  }
}

TEST(SfzLoad, SyntaxCasesGiveTheZonesTheirFilesMean) {
  struct Sound {
    int key;
    double hz;
  };
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> texts; // the first is the instrument
    int zones;
    std::vector<Sound> sounds;
  } cases[] = {
      {"includes inside includes: beside the including file, else in the instrument's folder",
       {{"main.sfz", "#include \"modules/kit.sfzh\"\n"},
        {"modules/kit.sfzh", "<group> ampeg_release=0.01\n#include \"mappings/low.sfzh\"\n#include \"near.sfzh\"\n"},
        {"mappings/low.sfzh", "<region> sample=a.wav key=60\n"},
        {"modules/near.sfzh", "<region> sample=b.wav key=62\n"}},
       2,
       {{60, 300.0}, {62, 500.0}}},
      {"a macro's value ends before a comment",
       {{"main.sfz", "#define $KICK 52 // the kick\n<region> sample=a.wav key=$KICK\n"}},
       1,
       {{52, 300.0}}},
      {"the root taken from the sample's own sampler chunk",
       {{"main.sfz", "<region> sample=b.wav pitch_keycenter=sample lokey=30 hikey=50\n"
                     "<region> sample=a.wav pitch_keycenter=SAMPLE lokey=51 hikey=70\n"}},
       2,
       {{38, 500.0}, {50, 1000.0}, {60, 300.0}}},
      {"file and folder names in another letter case, with backslashes",
       {{"main.sfz", "<region> sample=A.WAV key=60\n<region> sample=Regions\\Sub\\C.wav key=64\n"}},
       2,
       {{60, 300.0}, {64, 700.0}}},
      {"a second control header starts without the first one's default path",
       {{"main.sfz", "<control> default_path=regions/sub/\n<region> sample=c.wav key=64\n"
                     "<control>\n<region> sample=a.wav key=60\n"}},
       2,
       {{64, 700.0}, {60, 300.0}}},
      {"a default path that is a name prefix",
       {{"main.sfz", "<control> default_path=regions/sub/pre_\n<region> sample=d.wav key=66\n"}},
       1,
       {{66, 900.0}}},
  };
  for (const auto& c : cases) {
    Rig rig(false);
    std::filesystem::create_directories(rig.file("regions/sub"));
    testsupport::writeWav(rig.file("a.wav"), tone(300.0), {}, 60);
    testsupport::writeWav(rig.file("b.wav"), tone(500.0), {}, 38);
    testsupport::writeWav(rig.file("regions/sub/c.wav"), tone(700.0), {}, 64);
    testsupport::writeWav(rig.file("regions/sub/pre_d.wav"), tone(900.0), {}, 66);
    for (const auto& [name, text] : c.texts) {
      std::filesystem::create_directories(std::filesystem::path(rig.file(name)).parent_path());
      rig.put(name, text);
    }
    EXPECT_EQ(rig.plug.loadSfz(rig.file(c.texts.front().first), true, true, false, -1, 255), c.zones)
        << c.what << ": " << rig.plug.sampler().samplerLastError();
    for (const Sound& s : c.sounds) {
      EXPECT_NEAR(1200.0 * std::log2(rig.heard(s.key, 100) / s.hz), 0.0, 3.0) << c.what << ", key " << s.key;
    }
  }
}

// Controller values the instrument sets at load drive the opcodes that follow
// them from the first note on: the sustain level and the pan.
TEST(SfzLoad, InitialControllerValuesReachTheOpcodesTheyDrive) {
  Rig rig(false);
  testsupport::writeWav(rig.file("a.wav"), tone(300.0));
  rig.put("cc.sfz",
          "<control> set_cc103=127 set_cc10=64\n"
          "<global> ampeg_decay=0.2 ampeg_release=0.05 loop_mode=loop_continuous\n"
          "<region> sample=a.wav key=60 ampeg_sustain=0 ampeg_sustain_oncc103=100\n"
          "<region> sample=a.wav key=62 pitch_keycenter=62 pan=-100 pan_oncc10=200\n");
  ASSERT_EQ(rig.plug.loadSfz(rig.file("cc.sfz"), true, true, false, -1, 255), 2);
  rig.r.noteOn(rig.r.position(), 60, 127);
  const auto sustained = rig.r.render(48000);
  rig.r.noteOff(rig.r.position(), 60);
  rig.r.skip(24000);
  const double early = testsupport::rms(sustained.left, 2400, 4800), late = testsupport::rms(sustained.left, 43200, 48000);
  EXPECT_GT(early, 0.01);
  EXPECT_NEAR(20.0 * std::log10(late / early), 0.0, 1.0) << "sustains at the level controller 103 gives";

  rig.r.noteOn(rig.r.position(), 62, 127);
  const auto panned = rig.r.render(9600);
  const double l = testsupport::rms(panned.left, 2400), r = testsupport::rms(panned.right, 2400);
  EXPECT_GT(l, 0.01);
  EXPECT_NEAR(20.0 * std::log10(r / l), 0.0, 1.0) << "controller 10 at 64 brings the pan to the middle";
}

// A controller sent before the note lengthens the decay by its share of the
// opcode's seconds: from 0.05 s at 0 to 2.05 s at 127.
TEST(SfzLoad, AControllerMovesTheDecayOfTheNotesThatFollow) {
  Rig rig(false);
  testsupport::writeWav(rig.file("a.wav"), tone(300.0));
  rig.put("decay.sfz",
          "<region> sample=a.wav key=60 loop_mode=loop_continuous ampeg_decay=0.05 ampeg_sustain=0 "
          "ampeg_release=0.01 ampeg_decay_oncc21=2\n");
  ASSERT_EQ(rig.plug.loadSfz(rig.file("decay.sfz"), true, true, false, -1, 255), 1);
  // The decay falls 60 dB over its time; the two windows lie 0.49 s apart.
  constexpr double kApart = (24240.0 - 720.0) / kRate;
  const std::pair<int, double> cases[] = {{64, 0.05 + 2.0 * 64.0 / 127.0}, {127, 2.05}, {0, 0.05}};
  for (const auto& [value, decaySeconds] : cases) {
    rig.r.controlChange(rig.r.position(), 21, value);
    rig.r.noteOn(rig.r.position(), 60, 127);
    const auto out = rig.r.render(28800);
    rig.r.noteOff(rig.r.position(), 60);
    rig.r.skip(24000);
    const double early = testsupport::rms(out.left, 480, 960), late = testsupport::rms(out.left, 24000, 24480);
    ASSERT_GT(early, 0.01) << value;
    const double fall = 20.0 * std::log10(std::max(late, 1e-9) / early);
    if (value == 0)
      EXPECT_LT(fall, -60.0) << "without the controller the note is gone in 0.05 s";
    else
      EXPECT_NEAR(fall, -60.0 * kApart / decaySeconds, 1.5) << "controller 21 at " << value;
  }
}

// Loops as sample files keep them: a FLAC file's sampler chunk, a whole-sample
// loop asked for without points, and a WAV loop that ends on the last frame;
// every note held 8 s still sounds, from memory and streamed from disk.
TEST(SfzLoad, LoopsFromTheFilesKeepAHeldNoteSounding) {
  constexpr int kFrames = 48000; // one second of 300 Hz: whole periods
  for (const bool stream : {false, true}) {
    Rig rig(stream);
    const std::vector<float> t = tone(300.0, kFrames);
    ASSERT_TRUE(testsupport::writeFlac(rig.file("ep.flac"), t, {}, 48000,
                                       {testsupport::riffChunk("smpl", testsupport::smplChunkBody(60, 24000, kFrames - 1))}));
    testsupport::writeWav(rig.file("plain.wav"), t);
    testsupport::writeWav(rig.file("last.wav"), t, {}, 60, 48000, 16000, kFrames - 1);
    rig.put("loops.sfz",
            "<global> ampeg_release=0.05\n"
            "<region> sample=ep.flac key=60\n"
            "<region> sample=plain.wav key=62 pitch_keycenter=62 loop_mode=loop_continuous\n"
            "<region> sample=last.wav key=64 pitch_keycenter=64\n");
    ASSERT_EQ(rig.plug.loadSfz(rig.file("loops.sfz"), true, true, false, -1, 255), 3);
    for (const int key : {60, 62, 64}) {
      rig.r.noteOn(rig.r.position(), key, 100);
      const auto first = rig.r.render(4800);
      rig.r.skip(48000 * 8 - 9600);
      const auto held = rig.r.render(4800);
      rig.r.noteOff(rig.r.position(), key);
      rig.r.skip(24000);
      const double a = testsupport::rms(first.left, 2400), b = testsupport::rms(held.left);
      EXPECT_GT(a, 0.01) << key;
      EXPECT_NEAR(20.0 * std::log10(std::max(b, 1e-9) / a), 0.0, 1.0)
          << "key " << key << (stream ? " streamed" : " in memory") << " still sounds after 8 s";
      EXPECT_NEAR(testsupport::dominantFrequency(held.left, kRate, 100.0, 3000.0), 300.0, 2.0) << key;
    }
  }
}

// A region's LFOs move its notes: the pitch LFO by its depth in cents either
// way, the amplitude LFO by its depth in dB, a pan LFO from side to side at
// an even power, each after its delay.
TEST(SfzLoad, ZoneLfosMoveThePitchLevelAndPanOfTheirNotes) {
  struct Case {
    const char* opcodes;
    double centsSwing, dbSwing; // highest minus lowest over the second after the delay
    double delaySeconds;
    bool panned = false;
  };
  const Case cases[] = {
      {"pitchlfo_freq=5 pitchlfo_depth=50", 100.0, 0.0, 0.0},
      {"lfo01_freq=4 lfo01_pitch=-20 lfo01_wave=0", 40.0, 0.0, 0.0},
      {"amplfo_freq=4 amplfo_depth=6", 0.0, 12.0, 0.0},
      {"pitchlfo_freq=5 pitchlfo_depth=50 pitchlfo_delay=0.5", 100.0, 0.0, 0.5},
      {"lfo02_freq=2 lfo02_pan=100", 0.0, 0.0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcodes);
    Rig rig(false);
    testsupport::writeWav(rig.file("a.wav"), tone(300.0));
    rig.put("lfo.sfz", std::string("<region> sample=a.wav key=60 loop_mode=loop_continuous ampeg_release=0.01 ") +
                           c.opcodes + "\n");
    ASSERT_EQ(rig.plug.loadSfz(rig.file("lfo.sfz"), true, true, false, -1, 255), 1);
    rig.r.noteOn(rig.r.position(), 60, 127);
    const auto out = rig.r.render(static_cast<std::int64_t>((c.delaySeconds + 1.2) * kRate));
    rig.r.noteOff(rig.r.position(), 60);
    rig.r.skip(4800);
    const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    if (c.delaySeconds > 0.0) {
      const auto [lo, hi] = testsupport::pitchRangeCents(out.left, kRate, at(0.05), at(c.delaySeconds - 0.05), 300.0);
      EXPECT_LT(hi - lo, 2.0) << "steady during the delay";
    }
    const std::size_t from = at(c.delaySeconds + 0.2), to = at(c.delaySeconds + 1.2);
    std::vector<float> both(out.left.size());
    for (std::size_t i = 0; i < both.size(); ++i) both[i] = out.left[i] + out.right[i];
    const auto [lo, hi] = testsupport::pitchRangeCents(both, kRate, from, to, 300.0);
    EXPECT_NEAR(hi - lo, c.centsSwing, 0.1 * c.centsSwing + 2.0);
    // Level swings over 20 ms windows: of the left side, and of both sides' power.
    double quiet = 1e9, loud = 0.0, powerLo = 1e9, powerHi = 0.0;
    for (std::size_t w = from; w + 960 <= to; w += 480) {
      const double l = testsupport::rms(out.left, w, w + 960), r = testsupport::rms(out.right, w, w + 960);
      quiet = std::min(quiet, l);
      loud = std::max(loud, l);
      powerLo = std::min(powerLo, l * l + r * r);
      powerHi = std::max(powerHi, l * l + r * r);
    }
    const double leftSwing = 20.0 * std::log10(loud / std::max(quiet, 1e-9));
    if (c.panned)
      EXPECT_GT(leftSwing, 30.0) << "the left side comes and goes";
    else
      EXPECT_NEAR(leftSwing, c.dbSwing, 0.1 * c.dbSwing + 0.5);
    EXPECT_NEAR(10.0 * std::log10(powerHi / powerLo), c.dbSwing, 0.1 * c.dbSwing + 0.5);
  }
}

// A folder of FLAC, AIFF and WAV files named by note maps them all alike.
TEST(FolderMap, FlacAndAiffFilesNamedByNoteMapLikeWav) {
  Rig rig(false);
  std::filesystem::create_directories(rig.file("kit"));
  testsupport::writeWav(rig.file("kit/Piano_G4.wav"), tone(392.0, 9600));
  ASSERT_TRUE(testsupport::writeFlac(rig.file("kit/Piano_C4.flac"), tone(261.63, 9600), {}, 48000));
  testsupport::writeWav(rig.file("e.wav"), tone(329.63, 9600));
  if (std::system(("sox '" + rig.file("e.wav") + "' -b 16 '" + rig.file("kit/Piano_E4.aif") + "'").c_str()) != 0)
    GTEST_SKIP() << "sox is missing";
  ASSERT_EQ(rig.plug.loadFolder(rig.file("kit"), true), 3) << rig.plug.sampler().samplerLastError();
  for (const auto& [key, hz] : {std::pair{60, 261.63}, std::pair{64, 329.63}, std::pair{67, 392.0}})
    EXPECT_NEAR(1200.0 * std::log2(rig.heard(key, 100) / hz), 0.0, 3.0) << key;
}

// Key switches as instruments write them: a two-region file switched by the
// keys of its range, and a layout of header groups, one articulation a
// switch, with a default, a switch named without a range and a region that
// answers the note before it.
TEST(SfzLoad, KeySwitchesChooseTheRegionsThatPlay) {
  Rig rig(false);
  for (const auto& [name, hz] : std::vector<std::pair<std::string, double>>{
           {"a.wav", 300.0}, {"b.wav", 500.0}, {"c.wav", 700.0}, {"d.wav", 900.0}, {"e.wav", 1100.0}})
    testsupport::writeWav(rig.file(name), tone(hz));
  struct Step {
    std::vector<int> before; // keys pressed and let go first
    int key;
    double hz; // 0: silent
  };
  const struct {
    const char* what;
    const char* text;
    std::vector<Step> steps;
  } cases[] = {
      {"two regions",
       "<global> ampeg_release=0.01\n"
       "<region> sample=a.wav key=69 pitch_keycenter=69 sw_lokey=24 sw_hikey=25 sw_last=24 sw_default=24\n"
       "<region> sample=b.wav key=69 pitch_keycenter=69 sw_lokey=24 sw_hikey=25 sw_last=25\n",
       {{{}, 69, 300.0}, {{25}, 69, 500.0}, {{}, 69, 500.0}, {{24}, 69, 300.0}, {{25, 24}, 69, 300.0}}},
      {"header groups",
       "<global> sw_lokey=36 sw_hikey=38 sw_default=37 ampeg_release=0.01\n"
       "<group> sw_last=36\n<region> sample=a.wav lokey=60 hikey=80 pitch_keycenter=69\n"
       "<group> sw_last=37\n<region> sample=b.wav lokey=60 hikey=80 pitch_keycenter=69\n"
       "<group> sw_last=38\n<region> sample=c.wav lokey=60 hikey=80 pitch_keycenter=69\n"
       "<group> sw_last=40\n<region> sample=d.wav lokey=60 hikey=80 pitch_keycenter=69\n"
       "<group> sw_previous=59\n<region> sample=e.wav key=81 pitch_keycenter=81\n",
       {{{}, 69, 500.0},
        {{38}, 69, 700.0},
        {{36}, 69, 300.0},
        {{40}, 69, 900.0},
        {{38}, 69, 700.0},
        {{}, 81, 0.0},
        {{59}, 81, 1100.0}}},
  };
  for (const auto& c : cases) {
    rig.put("switch.sfz", c.text);
    ASSERT_GT(rig.plug.loadSfz(rig.file("switch.sfz"), true, true, false, -1, 255), 0) << c.what;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      for (int k : s.before) {
        rig.r.noteOn(rig.r.position(), k, 100);
        rig.r.render(480);
        rig.r.noteOff(rig.r.position(), k);
        rig.r.skip(4800);
      }
      rig.r.noteOn(rig.r.position(), s.key, 100);
      const auto held = rig.r.render(9600);
      rig.r.noteOff(rig.r.position(), s.key);
      rig.r.skip(9600);
      if (s.hz == 0.0) {
        EXPECT_LT(testsupport::rms(held.left), 1e-4) << c.what << ", step " << i;
        continue;
      }
      EXPECT_NEAR(1200.0 * std::log2(testsupport::dominantFrequency(held.left, kRate, 200.0, 1300.0, 2400, 7200) / s.hz),
                  0.0, 5.0)
          << c.what << ", step " << i;
    }
  }
}

// Velocity as the format has it: amplitude by velocity squared, scaled by
// amp_veltrack (100 where the file is silent), whatever the sampler's own
// velocity settings say.
TEST(SfzLoad, VelocityFollowsAmpVeltrack) {
  Rig rig(false);
  testsupport::writeWav(rig.file("a.wav"), tone(300.0));
  for (const char* track : {"0", "50", "100", ""}) {
    rig.put("vel.sfz", std::string("<region> sample=a.wav key=60 ampeg_release=0.01") +
                           (*track ? std::string(" amp_veltrack=") + track : std::string()) + "\n");
    ASSERT_EQ(rig.plug.loadSfz(rig.file("vel.sfz"), true, true, false, -1, 255), 1);
    const double t = *track ? std::atof(track) : 100.0;
    auto level = [&](int velocity) {
      rig.r.noteOn(rig.r.position(), 60, velocity);
      const auto held = rig.r.render(9600);
      rig.r.noteOff(rig.r.position(), 60);
      rig.r.skip(9600);
      return 20.0 * std::log10(testsupport::rms(held.left, 2400));
    };
    const double top = level(127);
    for (int v : {20, 64, 100}) {
      const double x = v / 127.0;
      const double expected = 20.0 * std::log10(1.0 - t / 100.0 * (1.0 - x * x));
      EXPECT_NEAR(level(v) - top, expected, 0.5) << "amp_veltrack " << (*track ? track : "unset") << ", velocity " << v;
    }
  }
}

// Controllers an instrument sets and routes: a fractional initial value,
// the stereo width and the start offset by controller.
TEST(SfzLoad, ControllerRoutesReachWidthOffsetAndFractionalValues) {
  Rig rig(false);
  testsupport::writeWav(rig.file("a.wav"), tone(300.0));
  // A fraction of a step moves a two-octave pitch route by its share: 63.5
  // is 9 cents above 63.
  rig.put("tune.sfz", "<control> set_cc41=63.5\n<region> sample=a.wav key=60 pitch_oncc41=2400\n");
  ASSERT_EQ(rig.plug.loadSfz(rig.file("tune.sfz"), true, true, false, -1, 255), 1);
  EXPECT_NEAR(1200.0 * std::log2(rig.heard(60, 100) / 300.0), 2400.0 * 63.5 / 127.0, 1.0) << "set_cc41=63.5";

  // Left 300 Hz, right 700 Hz: at width 0 both sides hear both tones;
  // the controller brings the width back to 100.
  testsupport::writeWav(rig.file("st.wav"), tone(300.0), tone(700.0));
  auto sides = [&](const std::string& control) {
    rig.put("width.sfz", control + "<region> sample=st.wav key=60 width=0 width_oncc20=100\n");
    EXPECT_EQ(rig.plug.loadSfz(rig.file("width.sfz"), true, true, false, -1, 255), 1);
    rig.r.noteOn(rig.r.position(), 60, 100);
    const auto held = rig.r.render(9600);
    rig.r.noteOff(rig.r.position(), 60);
    rig.r.skip(24000);
    return 20.0 * std::log10(testsupport::toneAmplitude(held.left, kRate, 700.0, 2400, 4800) /
                             testsupport::toneAmplitude(held.left, kRate, 300.0, 2400, 4800));
  };
  EXPECT_NEAR(sides(""), 0.0, 1.0) << "width 0 plays both sides in the middle";
  EXPECT_LT(sides("<control> set_cc20=127\n"), -40.0) << "width 100 keeps the right side's tone off the left";

  // 4800 frames of silence before the tone: the controller's offset starts past them.
  std::vector<float> late(4800, 0.0f);
  const auto t = tone(300.0);
  late.insert(late.end(), t.begin(), t.end());
  testsupport::writeWav(rig.file("late.wav"), late);
  for (const bool set : {false, true}) {
    rig.put("offset.sfz", std::string(set ? "<control> set_cc21=127\n" : "") +
                              "<region> sample=late.wav key=60 offset_oncc21=4800\n");
    ASSERT_EQ(rig.plug.loadSfz(rig.file("offset.sfz"), true, true, false, -1, 255), 1);
    rig.r.noteOn(rig.r.position(), 60, 100);
    const auto held = rig.r.render(9600);
    rig.r.noteOff(rig.r.position(), 60);
    rig.r.skip(24000);
    if (set) EXPECT_GT(testsupport::rms(held.left, 960, 2400), 0.05) << "the offset skips the silence";
    else EXPECT_LT(testsupport::rms(held.left, 960, 2400), 1e-3) << "no controller, no offset";
  }
}

// An instrument file plays only the keys it maps, as SoundFont and SFZ
// players do; the sampler's own mapping of a folder still lets the nearest
// zone fill the keys between.
TEST(SfzLoad, AnInstrumentFilePlaysOnlyItsOwnKeys) {
  Rig rig(false);
  ASSERT_GT(rig.plug.GetParam(801)->Value(), 0.5) << "key extension is on by default";
  testsupport::writeWav(rig.file("a.wav"), tone(300.0));
  rig.put("kit.sfz", "<region> sample=a.wav key=36\n<region> sample=a.wav key=38\n");
  ASSERT_EQ(rig.plug.loadSfz(rig.file("kit.sfz"), true, true, false, -1, 255), 2);
  auto loudness = [&](int key) {
    rig.r.noteOn(rig.r.position(), key, 100);
    const auto held = rig.r.render(4800);
    rig.r.noteOff(rig.r.position(), key);
    rig.r.skip(24000);
    return testsupport::rms(held.left);
  };
  EXPECT_GT(loudness(36), 0.01);
  for (int key : {35, 37, 40, 60}) EXPECT_LT(loudness(key), 1e-5) << "key " << key << " is not in the file";

  std::filesystem::create_directories(rig.file("folder"));
  testsupport::writeWav(rig.file("folder/Tone_C4.wav"), tone(300.0));
  ASSERT_EQ(rig.plug.loadFolder(rig.file("folder"), true), 1);
  EXPECT_GT(loudness(84), 0.01) << "a mapped folder's nearest zone plays an unmapped key";
}

} // namespace
