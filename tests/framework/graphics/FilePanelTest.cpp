// The in-window file panel, used when no desktop chooser answers: its
// listing, filter, places, up, open, save with a proposed name, the question
// before replacing, cancel, and every text kept inside its box at the
// editor's scales.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "GraphicsFixture.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "support/TempDir.h"

namespace {

using namespace iplug::igraphics;

constexpr IRECT kWindow(0, 0, 1200, 800);

// Documents/ with Shapes/ (two shapes, a text file) and Old/; Elsewhere/.
class FilePanel : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    docs = dir.path() + "/Documents";
    fs::create_directories(docs + "/Shapes");
    fs::create_directories(docs + "/Old");
    fs::create_directories(dir.path() + "/Elsewhere");
    for (const char* f : {"Shapes/Pluck.vxenv", "Shapes/pad.vxenv", "Shapes/notes.txt"})
      std::ofstream(docs + "/" + f) << "shape";
  }

  IPromptRequest Request(IPromptRequest::EKind kind, const std::string& folder, const std::string& name = "") {
    IPromptRequest r;
    r.kind = kind;
    r.ext = "vxenv";
    r.folder = folder;
    r.name = name;
    r.places = {{"Documents", docs}, {"Elsewhere", dir.path() + "/Elsewhere"}};
    return r;
  }

  static std::string Names(const IPromptControl& p) {
    std::string s;
    for (const auto& e : p.Shown()) s += e.name + (e.folder ? "/ " : " ");
    return s;
  }
  // As the window hands typed keys on: letters and digits with their key
  // code, other signs with their text alone.
  static void Type(IPromptControl& p, const std::string& text) {
    for (const char c : text) {
      const int vk = std::isalnum(static_cast<unsigned char>(c)) ? std::toupper(c) : c == ' ' ? kVK_SPACE : kVK_NONE;
      p.OnKeyDown(0, 0, IKeyPress(std::string(1, c).c_str(), vk));
    }
  }
  static void Key(IPromptControl& p, int vk) { p.OnKeyDown(0, 0, IKeyPress("", vk)); }
  static void Click(IPromptControl& p, const IRECT& r, bool dbl = false) {
    if (dbl) p.OnMouseDblClick(r.MW(), r.MH(), IMouseMod());
    else p.OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  }

  testsupport::TempDir dir;
  std::string docs;
};

TEST_F(FilePanel, ListsFoldersFirstThenTheMatchingFilesAndAllFilesOnRequest) {
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::OpenFile, docs + "/Shapes"));
  EXPECT_EQ(p.Folder(), docs + "/Shapes");
  EXPECT_EQ(Names(p), "pad.vxenv Pluck.vxenv ");
  Click(p, p.AllFilesRect());
  EXPECT_TRUE(p.AllFiles());
  EXPECT_EQ(Names(p), "notes.txt pad.vxenv Pluck.vxenv ");
  EXPECT_EQ(p.Shown().front().size, 5u);
  // Up by button and by Backspace in an empty field.
  Click(p, p.UpRect());
  EXPECT_EQ(p.Folder(), docs);
  EXPECT_EQ(Names(p), "Old/ Shapes/ ");
  Key(p, kVK_BACK);
  EXPECT_EQ(p.Folder(), dir.path());
  // Places.
  Click(p, p.PlaceRect(1));
  EXPECT_EQ(p.Folder(), dir.path() + "/Elsewhere");
  Click(p, p.PlaceRect(0));
  EXPECT_EQ(p.Folder(), docs);
}

// Up from a folder just under the root comes to the root and stops there; a
// folder given with trailing slashes opens as itself.
TEST_F(FilePanel, UpFromAFolderUnderTheRootComesToTheRootAndStops) {
  const std::string top = "/" + dir.path().substr(1, dir.path().find('/', 1) - 1);
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::OpenFile, top + "//"));
  EXPECT_EQ(p.Folder(), top);
  Click(p, p.UpRect());
  EXPECT_EQ(p.Folder(), "/");
  EXPECT_FALSE(p.Shown().empty());
  Key(p, kVK_BACK);
  EXPECT_EQ(p.Folder(), "/");
}

// Up and Down step one row and stop at the list's ends, Up from nothing chosen
// at the first; Page Up and Page Down step a page of rows the same way.
TEST_F(FilePanel, ArrowAndPageKeysStepTheListAndStopAtItsEnds) {
  const std::string many = dir.path() + "/Many";
  std::filesystem::create_directories(many);
  for (int i = 0; i < 60; ++i) std::ofstream(many + "/take" + std::to_string(100 + i) + ".vxenv") << "shape";
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::OpenFile, many));
  ASSERT_EQ(p.Shown().size(), 60u);
  const auto press = [&](int vk, int times = 1) {
    for (int i = 0; i < times; ++i) Key(p, vk);
    return p.Selected();
  };
  EXPECT_EQ(press(kVK_UP), 0) << "Up with nothing chosen";
  EXPECT_EQ(press(kVK_DOWN, 3), 3);
  EXPECT_EQ(press(kVK_UP), 2);
  EXPECT_EQ(press(kVK_UP, 4), 0) << "stops at the first";
  const int page = press(kVK_NEXT);
  ASSERT_GT(page, 2);
  ASSERT_LT(2 * page, 59);
  EXPECT_EQ(press(kVK_NEXT), 2 * page);
  EXPECT_EQ(press(kVK_PRIOR), page);
  EXPECT_EQ(press(kVK_PRIOR, 2), 0) << "stops at the first";
  EXPECT_EQ(press(kVK_NEXT, 60), 59) << "stops at the last";
  EXPECT_EQ(press(kVK_DOWN), 59);
}

TEST_F(FilePanel, TypingFiltersAndEnterOrADoubleClickOpens) {
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::OpenFile, docs));
  Type(p, "sha");
  EXPECT_EQ(Names(p), "Shapes/ ");
  Key(p, kVK_RETURN);
  EXPECT_EQ(p.Folder(), docs + "/Shapes");
  EXPECT_EQ(p.Field(), "") << "the filter is the old folder's";
  Type(p, "PLU");
  EXPECT_EQ(Names(p), "Pluck.vxenv ");
  Key(p, kVK_RETURN);
  ASSERT_TRUE(p.Finished());
  EXPECT_TRUE(p.Answer().ok);
  EXPECT_EQ(p.Answer().text, docs + "/Shapes/Pluck.vxenv");

  IPromptControl q(kWindow, Request(IPromptRequest::EKind::OpenFile, docs));
  Click(q, q.RowRect(1), true);
  EXPECT_EQ(q.Folder(), docs + "/Shapes");
  Click(q, q.RowRect(0));
  EXPECT_EQ(q.Selected(), 0);
  EXPECT_FALSE(q.Finished()) << "one click only selects";
  Key(q, kVK_DOWN);
  Click(q, q.OkRect());
  ASSERT_TRUE(q.Finished());
  EXPECT_EQ(q.Answer().text, docs + "/Shapes/Pluck.vxenv");
  // A typed path opens as it stands; nothing chosen keeps the panel open.
  IPromptControl r(kWindow, Request(IPromptRequest::EKind::OpenFile, docs));
  Click(r, r.OkRect());
  EXPECT_FALSE(r.Finished());
  EXPECT_FALSE(r.Note().empty());
  Click(r, r.PathRect());
  ASSERT_TRUE(r.PathFocused());
  r.OnKeyDown(0, 0, IKeyPress("a", 'A', false, true));
  Type(r, docs + "/Shapes/pad.vxenv");
  Key(r, kVK_RETURN);
  ASSERT_TRUE(r.Finished()) << r.Note();
  EXPECT_EQ(r.Answer().text, docs + "/Shapes/pad.vxenv");
}

TEST_F(FilePanel, SaveProposesTheNameAddsTheExtensionAndAsksBeforeReplacing) {
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::SaveFile, docs + "/Shapes", "Init ENV 1.vxenv"));
  EXPECT_EQ(p.Field(), "Init ENV 1.vxenv");
  EXPECT_EQ(Names(p), "pad.vxenv Pluck.vxenv ") << "typing a name filters nothing on Save";
  Key(p, kVK_RETURN);
  ASSERT_TRUE(p.Finished());
  EXPECT_EQ(p.Answer().text, docs + "/Shapes/Init ENV 1.vxenv");

  IPromptControl q(kWindow, Request(IPromptRequest::EKind::SaveFile, docs + "/Shapes", "x.vxenv"));
  q.SetField("");
  Type(q, "pad");
  Click(q, q.OkRect());
  ASSERT_TRUE(q.AskingReplace());
  EXPECT_FALSE(q.Finished());
  Click(q, q.NoRect());
  EXPECT_FALSE(q.AskingReplace());
  EXPECT_FALSE(q.Finished());
  // A file picked in the list gives its name; Yes replaces it.
  Click(q, q.RowRect(1));
  EXPECT_EQ(q.Field(), "Pluck.vxenv");
  Key(q, kVK_RETURN);
  ASSERT_TRUE(q.AskingReplace());
  Click(q, q.YesRect());
  ASSERT_TRUE(q.Finished());
  EXPECT_EQ(q.Answer().text, docs + "/Shapes/Pluck.vxenv");

  // Cancel and Escape answer nothing, also from the question.
  IPromptControl c(kWindow, Request(IPromptRequest::EKind::SaveFile, docs, "a.vxenv"));
  Click(c, c.CancelRect());
  EXPECT_TRUE(c.Finished());
  EXPECT_FALSE(c.Answer().ok);
  IPromptControl e(kWindow, Request(IPromptRequest::EKind::SaveFile, docs + "/Shapes", "pad.vxenv"));
  Key(e, kVK_RETURN);
  ASSERT_TRUE(e.AskingReplace());
  Key(e, kVK_ESCAPE);
  EXPECT_FALSE(e.AskingReplace());
  Key(e, kVK_ESCAPE);
  EXPECT_TRUE(e.Finished());
  EXPECT_FALSE(e.Answer().ok);
}

TEST_F(FilePanel, AFolderPromptListsFoldersOnlyAndAnswersTheChosenOne) {
  IPromptControl p(kWindow, Request(IPromptRequest::EKind::Directory, docs));
  EXPECT_EQ(Names(p), "Old/ Shapes/ ");
  Click(p, p.OkRect());
  ASSERT_TRUE(p.Finished());
  EXPECT_EQ(p.Answer().text, docs);
  IPromptControl q(kWindow, Request(IPromptRequest::EKind::Directory, docs));
  Click(q, q.RowRect(1));
  Click(q, q.OkRect());
  EXPECT_EQ(q.Answer().text, docs + "/Shapes");
}

// Through the editor's own prompt call: a long name and a deep folder still
// draw inside their boxes, and the boxes inside the panel, at every scale.
TEST_F(FilePanel, EveryTextStaysInsideItsBoxAtTheEditorsScales) {
  const std::string deep = docs + "/Shapes/" + std::string(120, 'd');
  std::filesystem::create_directories(deep);
  std::ofstream(deep + "/" + std::string(200, 'n') + ".vxenv") << "x";
  for (const float scale : {0.7f, 1.0f, 1.6f}) {
    SCOPED_TRACE(scale);
    gfxtest::Plug plug;
    IGraphics g(plug, gfxtest::kW, gfxtest::kH);
    g.Resize(gfxtest::kW, gfxtest::kH, scale);
    auto queue = std::make_shared<IQueuedPromptProvider>();
    g.SetPromptProvider(queue);
    int checked = 0;
    queue->SetShownHook([&](IGraphics& gg) {
      IPromptControl& p = *gg.GetPromptControl();
      p.SetFolder(deep);
      p.SetField(std::string(150, 'w'));
      gg.Draw();
      const IRECT panel = p.PanelRect();
      for (const auto& t : p.DrawnTexts()) {
        EXPECT_LE(t.width, t.box.W() + 0.01f) << t.text;
        EXPECT_TRUE(panel.Contains(t.box)) << t.text;
        // A field's or button's text keeps clear of its edges (and of the Up button beside the path).
        for (const IRECT& frame : {p.PathRect(), p.NameRect(), p.UpRect()})
          if (frame.Contains(t.box.MW(), t.box.MH())) {
            EXPECT_GE(t.box.L, frame.L + 3.9f) << t.text;
            EXPECT_LE(t.box.R, frame.R - 3.9f) << t.text;
          }
        ++checked;
      }
    });
    std::string name = "Init.vxenv", folder = docs;
    g.PromptForFile(name, folder, EFileAction::Save, "vxenv");
    EXPECT_GT(checked, 10);
  }
}

} // namespace
