#pragma once
// The FX page build's helpers and the card tables the build and the relayout share.
#include <functional>
#include <initializer_list>
#include <vector>

#include "framework/graphics/IControls.h"
#include "ui/fx/FxRack.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"

class Corvalith;

namespace vxfx {

struct Builder {
  Corvalith& plug;
  VXFXRack& rack;

  int Next() const { return rack.NChildren(); }
  template <class T>
  T* Add(T* c, int tag = -1) {
    rack.AddChildControl(c, tag, "");
    return c;
  }
  VXGLKnob3DShader* Knob(int param, const char* caption);
  // A drop-down with its items, text size, row icons (one per row, or one for
  // every row) and a rule run after a pick.
  VXDropdownPilot* Drop(int param, std::vector<const char*> items, float size, std::vector<int> icons = {},
                        std::function<void()> after = nullptr, int tag = -1);
  VXDropdownPilot* DropAll(int param, std::vector<const char*> items, float size, int icon);
  iplug::igraphics::ITextControl* Text(const char* text, float size, const iplug::igraphics::IColor& color,
                                       const char* font = "Roboto-Regular", int tag = -1);
  // A card's panel, title label and icon marker (icon kind 0: none), recorded under its card index.
  void Card(int card, const char* title, const iplug::igraphics::IColor& accent, int iconKind, int panelTag = -1,
            int titleTag = -1, int iconTag = -1);
  // Runs a card rule on the page after a pick.
  std::function<void()> Rule(void (*rule)(iplug::igraphics::IContainerBase*));
};

// Layout lists of the cards: knob rows and the drop-down row, by parameter.
struct CardLayout {
  std::vector<std::vector<int>> knobRows;
  std::vector<int> drops;
};
const CardLayout& classicLayout(int slot);
const std::vector<int>& simpleKnobs(int card);
const std::vector<int>& simpleDrops(int card);

// The first onset parameter of a slot (-1 none).
int onsetFirst(int slot);

void buildCompressor(Builder& b);
void buildDistortion(Builder& b);
void buildEqualizer(Builder& b);
void buildTimeCards(Builder& b);
void buildModulationCards(Builder& b);
void buildLofiAndGranular(Builder& b);
void buildSimpleCards(Builder& b);
void buildMaster(Builder& b);
void buildHiddenBlocks(Builder& b);
void buildHeader(Builder& b);
void buildOnsetSliders(Builder& b);
// Every parameter the page's controls write, with the fixed extras, sorted once each.
std::vector<int> fxPresetParams(const VXFXRack& rack);

} // namespace vxfx
