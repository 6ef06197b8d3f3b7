// The editor's read-outs of the engine: the wheels follow MIDI, the status
// line and the dimming rules every eighth idle tick, the oscillator tabs a
// sample load.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IMidiMsg.h"
#include "support/PlayingEditor.h"
#include "support/OpenEditor.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "ui/editor/StatusReadouts.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace {

constexpr int kVelSens = 35, kO2VelSens = 860;

void idle(Corvalith& plug, int ticks) {
  for (int i = 0; i < ticks; ++i) plug.OnIdle();
}

// A prepared instrument that renders, with its editor open.
struct PlayingEditor : testsupport::PlayingEditor {
  void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    render.midi(render.position(), status, d1, d2);
    render.render(64);
  }
};

TEST(EditorReadouts, WheelsFollowTheEnginesBendAndModulation) {
  PlayingEditor ed;
  auto* pitch = dynamic_cast<VXWheel*>(ed.g->GetControlWithTag(18));
  auto* mod = dynamic_cast<VXWheel*>(ed.g->GetControlWithTag(19));
  ASSERT_TRUE(pitch && mod);
  ed.midi(0xE0, 0x00, 0x60); // bend up half way
  ed.midi(0xB0, 1, 127);
  idle(*ed.plug, 1);
  EXPECT_NEAR(pitch->value, 0.75f, 0.01f);
  EXPECT_NEAR(mod->value, 1.0f, 0.01f);
  // A wheel the mouse holds is left where the mouse puts it.
  pitch->dragging = true;
  pitch->value = 0.1f;
  idle(*ed.plug, 1);
  EXPECT_FLOAT_EQ(pitch->value, 0.1f);
}

TEST(EditorReadouts, TheStatusLineAndDimmingFollowEveryEighthTick) {
  PlayingEditor ed;
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  ASSERT_NE(line, nullptr);
  idle(*ed.plug, vxreadout::kEveryTicks);
  const std::string first = line->GetStr();
  EXPECT_EQ(first.rfind("-- Hz", 0), 0u) << first;
  EXPECT_NE(first.find("Standard"), std::string::npos) << first;
  // A played note shows at the next eighth tick, not before.
  ed.midi(0x90, 69, 100);
  idle(*ed.plug, vxreadout::kEveryTicks - 1);
  EXPECT_EQ(line->GetStr(), first);
  idle(*ed.plug, 1);
  EXPECT_EQ(std::string(line->GetStr()).rfind("A4 +0ct  440.0 Hz", 0), 0u) << line->GetStr();
  // "Vel Sens" below 0.0001 dims the oscillators' velocity knobs; from
  // 0.0001 on, they return.
  VXGLKnob3DShader* knob = nullptr;
  ed.g->ForControlWithParam(kO2VelSens, [&](IControl& c) {
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(&c)) knob = k;
  });
  ASSERT_NE(knob, nullptr);
  EXPECT_FALSE(knob->dimmed);
  const struct {
    double velSens;
    bool dimmed;
  } cases[] = {{0.0, true}, {0.0001, false}, {0.00009, true}, {-0.0001, false}};
  for (const auto& c : cases) {
    ed.plug->GetParam(kVelSens)->Set(c.velSens);
    idle(*ed.plug, vxreadout::kEveryTicks);
    EXPECT_EQ(knob->dimmed, c.dimmed) << c.velSens;
    EXPECT_EQ(knob->IsDisabled(), c.dimmed) << c.velSens;
  }
}

// A sound restored (a state chunk, a program preset) has no last note yet:
// the line goes back to "-- Hz" at the next eighth tick. A chunk refused
// changes nothing, the note it shows included.
TEST(EditorReadouts, ARestoreClearsTheLastNoteAndARefusedOneKeepsIt) {
  PlayingEditor ed;
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  ASSERT_NE(line, nullptr);
  const std::string preset = ed.dir.path() + "/Held.vxwp";
  ASSERT_TRUE(ed.plug->savePreset("Held", preset));
  iplug::IByteChunk state;
  ASSERT_TRUE(ed.plug->SerializeState(state));
  const auto restore = [&ed](const iplug::IByteChunk& chunk) {
    if (ed.plug->UnserializeState(chunk, 0) > 0) ed.plug->OnRestoreState();
  };
  iplug::IByteChunk refused;
  refused.PutBytes(state.GetData(), state.Size() / 2);
  const struct {
    const char* what;
    std::function<void()> apply;
    bool noteKept;
  } cases[] = {
      {"state restore", [&] { restore(state); }, false},
      {"program preset", [&] { EXPECT_TRUE(ed.plug->loadPreset(preset)); }, false},
      {"refused chunk", [&] { restore(refused); }, true},
  };
  for (const auto& c : cases) {
    ed.midi(0x90, 69, 100);
    ed.midi(0x80, 69, 0);
    idle(*ed.plug, vxreadout::kEveryTicks);
    ASSERT_EQ(std::string(line->GetStr()).rfind("A4 +0ct  440.0 Hz", 0), 0u) << c.what << ": " << line->GetStr();
    c.apply();
    ed.render.render(64);
    idle(*ed.plug, vxreadout::kEveryTicks);
    EXPECT_EQ(std::string(line->GetStr()).rfind(c.noteKept ? "A4 +0ct  440.0 Hz" : "-- Hz", 0), 0u)
        << c.what << ": " << line->GetStr();
  }
}

VXGLKnob3DShader* knobOf(IGraphics& g, int param) {
  VXGLKnob3DShader* knob = nullptr;
  g.ForControlWithParam(param, [&](IControl& c) {
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(&c)) knob = k;
  });
  return knob;
}

// A controller learned for a knob moves the knob on screen at the next idle
// tick, and a second move in the same tick lands too: the audio thread sets
// the value, the idle tick tells the editor.
TEST(EditorReadouts, ALearnedControllerMovesItsKnobOnScreen) {
  PlayingEditor ed;
  VXGLKnob3DShader* knob = knobOf(*ed.g, kVelSens);
  ASSERT_NE(knob, nullptr);
  ed.plug->learnTarget[21].store(kVelSens);
  for (const int value : {0, 127}) {
    ed.midi(0xB0, 21, static_cast<std::uint8_t>(value == 0 ? 64 : 0));
    ed.midi(0xB0, 21, static_cast<std::uint8_t>(value));
    idle(*ed.plug, 1);
    EXPECT_NEAR(knob->GetValue(), value / 127.0, 1e-6) << value;
  }
  ed.plug->learnTarget[21].store(-1);
  vxprefs::setMidiLearnMap("");
}

// The velocity knobs follow "Vel Sens" with its live modulation: a route
// that makes velocity count keeps them usable with the knob itself at 0.
TEST(EditorReadouts, AModulatedVelSensKeepsTheVelocityKnobsUsable) {
  constexpr std::uint8_t kModWheel = 8;
  constexpr std::uint16_t kVelSensDest = 307;
  PlayingEditor ed;
  ed.plug->addExtraModSlot(kModWheel, kVelSensDest, 1.0f);
  ed.plug->GetParam(kVelSens)->Set(0.0);
  // A held note keeps the engine playing, so its modulation moves on.
  ed.midi(0x90, 60, 100);
  const struct {
    std::uint8_t wheel;
    bool dimmed;
  } cases[] = {{127, false}, {0, true}, {64, false}};
  for (const auto& c : cases) {
    ed.midi(0xB0, 1, c.wheel);
    // A second for the wheel's smoothing to settle.
    ed.render.render(48000);
    idle(*ed.plug, vxreadout::kEveryTicks);
    for (int p : {kO2VelSens - 1, kO2VelSens, kO2VelSens + 1}) {
      VXGLKnob3DShader* knob = knobOf(*ed.g, p);
      ASSERT_NE(knob, nullptr) << p;
      EXPECT_EQ(knob->dimmed, c.dimmed) << "wheel " << int(c.wheel) << ", parameter " << p;
      EXPECT_EQ(knob->IsDisabled(), c.dimmed) << "wheel " << int(c.wheel) << ", parameter " << p;
    }
  }
}

// The voice piece counts against the limit the engine plays with: "Max
// Voices" within the cap of the engine quality (8, 16 or 32), not the knob
// alone.
TEST(EditorReadouts, TheVoicePieceShowsTheLimitTheEnginePlays) {
  constexpr int kMaxVoices = 217;
  PlayingEditor ed;
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  ASSERT_NE(line, nullptr);
  const struct {
    int quality;
    double maxVoices;
    const char* piece;
  } cases[] = {
      {vxprefs::kQualityNormal, 32, "  |  0/16v"}, {vxprefs::kQualityEco, 32, "  |  0/8v"},
      {vxprefs::kQualityHigh, 32, "  |  0/32v"},   {vxprefs::kQualityNormal, 6, "  |  0/6v"},
      {vxprefs::kQualityEco, 12, "  |  0/8v"},
  };
  for (const auto& c : cases) {
    vxprefs::setEngineQuality(c.quality);
    ed.plug->GetParam(kMaxVoices)->Set(c.maxVoices);
    ed.render.render(256);
    idle(*ed.plug, vxreadout::kEveryTicks);
    EXPECT_NE(std::string(line->GetStr()).find(c.piece), std::string::npos)
        << "quality " << c.quality << ", Max Voices " << c.maxVoices << ": " << line->GetStr();
  }
  vxprefs::setEngineQuality(vxprefs::kQualityNormal);
}

// The dimming rules that follow the MPE switch, the sampler's legato time
// and disk streaming, and the arpeggiators' word in the status line: each
// case moves one input and reads what the controls and the line show at the
// next eighth tick. Every control of the kinds the rules touch is read.
TEST(EditorReadouts, MpeLegatoStreamingAndArpRulesFollowTheirInputs) {
  constexpr int kMpe = 423, kPressVib = 990, kMpeMode = 994, kSampLegato = 806, kLegatoMode = 951,
                kLoopStart = 298, kLoopXfade = 515, kDiskStream = 1118, kPlayMode = 1121, kArp2Mode = 1183,
                kSampFilt = 794, kSampCutoff = 795, kSamplerTab = 1;
  PlayingEditor ed;
  ed.plug->CloseWindow();
  vxprefs::setLastTab(kSamplerTab);
  ed.g = ed.plug->OpenWindow(nullptr);
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  ASSERT_NE(line, nullptr);
  // Dimmed (1), usable (0) or no control of the dimmable kinds (-1).
  const auto dimmedOf = [&](int param) {
    int state = -1;
    ed.g->ForControlWithParam(param, [&](IControl& c) {
      bool d = false;
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(&c))
        d = k->dimmed;
      else if (auto* p = dynamic_cast<VXDropdownPilot*>(&c))
        d = p->dimmed;
      else if (auto* s = dynamic_cast<VXPowerPill*>(&c))
        d = s->dimmed;
      else
        return;
      EXPECT_EQ(c.IsDisabled(), d) << "parameter " << param;
      state = d ? 1 : 0;
    });
    return state;
  };
  const auto set = [&](int param, double v) {
    ed.plug->GetParam(param)->Set(v);
    ed.plug->OnParamChange(param);
  };
  const struct {
    const char* what;
    int param;
    double value;
    int watched;
    bool dimmed;
  } cases[] = {
      {"MPE off dims the MPE mode", kMpe, 0, kMpeMode, true},
      {"MPE on frees the MPE mode", kMpe, 1, kMpeMode, false},
      {"MPE mode off dims pressure to vibrato", kMpeMode, 0, kPressVib, true},
      {"MPE mode on frees pressure to vibrato", kMpeMode, 1, kPressVib, false},
      {"MPE off dims pressure to vibrato again", kMpe, 0, kPressVib, true},
      {"no sampler legato dims the legato mode", kSampLegato, 0, kLegatoMode, true},
      {"a sampler legato time frees the legato mode", kSampLegato, 50, kLegatoMode, false},
      {"streaming without loops dims the cross-fade", kDiskStream, 1, kLoopXfade, true},
      {"streaming without loops dims the loop points", kPlayMode, 0, kLoopStart, true},
      {"play mode 1 frees the loop points while streaming", kPlayMode, 1, kLoopStart, false},
      {"no streaming frees the cross-fade", kDiskStream, 0, kLoopXfade, false},
      {"no streaming frees the loop points", kPlayMode, 0, kLoopStart, false},
      // With every other rule's answer "usable", the cutoff follows only its own.
      {"the sampler filter frees its cutoff", kSampFilt, 1, kSampCutoff, false},
      {"MPE on leaves the sampler cutoff usable", kMpe, 1, kSampCutoff, false},
      {"no sampler filter dims its cutoff", kSampFilt, 0, kSampCutoff, true},
  };
  for (const auto& c : cases) {
    set(c.param, c.value);
    ed.render.render(256);
    idle(*ed.plug, vxreadout::kEveryTicks);
    EXPECT_EQ(dimmedOf(c.watched), c.dimmed ? 1 : 0) << c.what;
  }
  // The second arpeggiator alone names "Arp" once it has a mode.
  const auto sections = [&] {
    const std::string s = line->GetStr();
    return s.find(" + Arp") != std::string::npos || s.find("|  Arp") != std::string::npos;
  };
  idle(*ed.plug, vxreadout::kEveryTicks);
  EXPECT_FALSE(sections()) << line->GetStr();
  set(kArp2Mode, 1);
  idle(*ed.plug, vxreadout::kEveryTicks);
  EXPECT_TRUE(sections()) << line->GetStr();
  set(kArp2Mode, 0);
}

// The read-outs skip what cannot have moved: each input moved alone, with
// nothing else changing, must still show at the next eighth tick and not
// before; quiet ticks in between touch nothing.
TEST(EditorReadouts, EachInputMovedAloneShowsAtTheNextEighthTick) {
  constexpr int kMasterTune = 34, kSampCutoff = 795, kSampRoot = 294, kSamplerTab = 1;
  PlayingEditor ed;
  // Opened again on the SAMPLER page, which holds the zone rules' knobs.
  ed.plug->CloseWindow();
  vxprefs::setLastTab(kSamplerTab);
  ed.g = ed.plug->OpenWindow(nullptr);
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  VXGLKnob3DShader* cutoff = knobOf(*ed.g, kSampCutoff);
  VXGLKnob3DShader* root = knobOf(*ed.g, kSampRoot);
  ASSERT_TRUE(line && cutoff && root);
  vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
  const auto addFilteredZone = [&] {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.filterType = 1;
    layer.addZone(std::vector<float>(4800, 0.25f), {}, a);
  };
  const auto dropFilter = [&] {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    vxnode::PolySamplerLayer::Zone z = *layer.zoneAt(0);
    z.filterType = 0;
    layer.setZone(0, z);
  };
  const auto has = [&](const char* piece) { return std::string(line->GetStr()).find(piece) != std::string::npos; };
  struct Case {
    const char* what;
    std::function<void()> move;
    std::function<bool()> shown;
  };
  const Case cases[] = {
      {"a parameter (master tune)", [&] { ed.plug->GetParam(kMasterTune)->Set(50.0); }, [&] { return has("+50ct"); }},
      {"a note", [&] { ed.midi(0x90, 69, 100); }, [&] { return has("A4 +0ct") && !has("  |  0/"); }},
      {"the voice count alone (the note ends, its pitch stays shown)",
       [&] {
         ed.midi(0x80, 69, 0);
         for (int i = 0; i < 4000 && ed.plug->playView().soundingVoices() > 0; ++i) ed.render.render(64);
         ASSERT_EQ(ed.plug->playView().soundingVoices(), 0);
       },
       [&] { return has("A4 +0ct") && has("  |  0/"); }},
      {"zones loaded (a filter and one zone)", addFilteredZone, [&] { return !cutoff->dimmed && !root->dimmed; }},
      {"a zone's filter taken away", dropFilter, [&] { return cutoff->dimmed && !root->dimmed; }},
  };
  idle(*ed.plug, 2 * vxreadout::kEveryTicks);
  EXPECT_TRUE(cutoff->dimmed) << "no zone filters and no sampler filter";
  EXPECT_TRUE(root->dimmed) << "no zones";
  for (const Case& c : cases) {
    ed.g->Draw();
    const std::string before = line->GetStr();
    const bool cutoffBefore = cutoff->dimmed, rootBefore = root->dimmed;
    c.move();
    idle(*ed.plug, vxreadout::kEveryTicks - 1);
    EXPECT_EQ(line->GetStr(), before) << c.what << ": not before the eighth tick";
    EXPECT_EQ(cutoff->dimmed, cutoffBefore) << c.what;
    EXPECT_EQ(root->dimmed, rootBefore) << c.what;
    idle(*ed.plug, 1);
    EXPECT_TRUE(c.shown()) << c.what << ": " << line->GetStr();
    // Quiet rounds after it change and mark nothing.
    ed.g->Draw();
    idle(*ed.plug, 2 * vxreadout::kEveryTicks);
    EXPECT_FALSE(line->IsDirty()) << c.what;
    EXPECT_FALSE(cutoff->IsDirty()) << c.what;
    EXPECT_FALSE(root->IsDirty()) << c.what;
  }
}

// A sample loaded into an oscillator re-applies the oscillator tab rule at
// the next eighth tick and redraws the editor; a quiet tick redraws nothing.
TEST(EditorReadouts, AnOscillatorSampleLoadRedrawsAtTheNextEighthTick) {
  PlayingEditor ed;
  auto* line = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxreadout::kTagStatusLine));
  ASSERT_NE(line, nullptr);
  idle(*ed.plug, vxreadout::kEveryTicks);
  ed.g->Draw();
  idle(*ed.plug, vxreadout::kEveryTicks);
  EXPECT_FALSE(line->IsDirty());
  const std::string wav = testsupport::writeWav(ed.dir.path() + "/tone.wav", testsupport::sine(440.0, 48000.0, 4800, 0.5));
  ASSERT_TRUE(ed.plug->loadOscWav(1, wav.c_str(), false));
  for (int i = 0; i < 2000 && ed.plug->loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  idle(*ed.plug, vxreadout::kEveryTicks);
  EXPECT_TRUE(line->IsDirty());
}

} // namespace
