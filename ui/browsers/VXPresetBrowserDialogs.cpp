// The preset browser's two dialogs: saving the current sound with its name,
// author, style, bank, tags and description, and creating or renaming a user
// style; how they open, draw, take the mouse and keys, and commit.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "prefs/Theme.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetMetaJob.h"
#include "presets/PresetPaths.h"
#include "presets/UserStyles.h"
#include "ui/browsers/PresetBrowserPaint.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/widgets/VXDropdown.h"

using namespace iplug::igraphics;
using namespace vxpb;
namespace fs = std::filesystem;

namespace {

// Indexed with SaveDlg::focus, so the order has to follow DlgField.
constexpr std::size_t kLimits[] = {64, 64, 256, 1024, 64}; // by field: name, author, tags, desc, newBank
// Return in the description is accepted up to this size: 1023 bytes plus the line feed make 1024,
// the limit the field has in kLimits.
constexpr std::size_t kDescLineFeedMax = 1023;
// drawDialog_ lists this text and dialogMouseDown_ recognises the choice by comparing with it, so
// both must use the one constant.
constexpr const char* kNewBankItem = "+ New bank...";
// The fallback when no bank that can be written to is known: on opening, on commit and in the bank
// list.
constexpr const char* kUserBank = "User";
constexpr const char* kDefaultStyle = "Synth";
constexpr const char* kNewPreset = "New Preset";
constexpr float kCardW = 560, kCardH = 430, kStyleCardW = 400, kStyleCardH = 176;
constexpr float kItemW = 200, kItemH = 22;
constexpr int kOneColumnMax = 14;

constexpr const char* kMsgNoName = "Please enter a preset name.";
constexpr const char* kMsgNoBank = "Please enter a name for the new bank.";
constexpr const char* kMsgFactory = "Factory banks are read-only. Please choose another bank (for example User).";
constexpr const char* kMsgExists = "A preset with this name already exists in this bank. Click Overwrite to replace it.";
constexpr const char* kMsgWriteFailed =
    "Unable to save the preset. Check that the folder is writable and there is free disk space.";
constexpr const char* kMsgStyleEmpty = "Please enter a name.";
constexpr const char* kMsgStyleLong = "Please use at most 24 characters.";
constexpr const char* kMsgStyleBad = "The name contains an invalid character.";
constexpr const char* kMsgStyleBuiltin = "This is already a built-in style.";
constexpr const char* kMsgStyleTaken = "You already have a style with this name.";
constexpr const char* kMsgStyleSave = "Unable to save the style list. Check that the presets folder is writable.";
constexpr const char* kStyleHint = "Up to 24 characters. Your styles appear in the STYLE list and when saving presets.";


// Text made up of nothing but the given characters gives an empty string. Otherwise both searches
// find something: "  Pad " starts at 2 and ends at 4, so three characters are kept.
std::string trimmed(const std::string& s, const char* chars) {
  const std::size_t a = s.find_first_not_of(chars);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(chars) - a + 1);
}

// Returns a pointer into the dialog itself, so edits through it take effect at once. An unknown
// focus gives null, which the key handler tests for.
std::string* fieldOf(VXPresetBrowser::SaveDlg& d, int focus) {
  switch (focus) {
    case VXPresetBrowser::kFieldName: return &d.name;
    case VXPresetBrowser::kFieldAuthor: return &d.author;
    case VXPresetBrowser::kFieldTags: return &d.tags;
    case VXPresetBrowser::kFieldDesc: return &d.desc;
    case VXPresetBrowser::kFieldNewBank: return &d.newBank;
    default: return nullptr;
  }
}

} // namespace

// ---- opening and closing -----------------------------------------------------------------------

void VXPresetBrowser::openSaveDialog_() {
  Corvalith* plug = plug_();
  if (!plug || !GetUI()) return;
  setSearchActive_(false);
  const vxmeta::PresetMeta meta = vxface::presetMeta(*plug);
  // Starting from a fresh struct drops any message, overwrite confirmation and open list of the
  // last use.
  saveDlg = SaveDlg{};
  saveDlg.open = true;
  const std::string current = vxface::presetName(*plug);
  // An unnamed or init sound gets a neutral name, so the init name is not offered for a saved
  // preset.
  saveDlg.name = current.empty() || current == vxpresets::kInitName ? std::string(kNewPreset) : current;
  saveDlg.author = meta.author.empty() ? defaultAuthor() : meta.author;
  saveDlg.tags = meta.tags;
  saveDlg.desc = meta.desc;
  // The bank selected in the sidebar wins. With all presets or favourites selected, the bank is
  // taken from the row whose path equals the loaded preset's file.
  std::string bank;
  if (bankSel >= 0 && bankSel < static_cast<int>(bankNames.size())) {
    bank = bankNames[static_cast<std::size_t>(bankSel)];
  } else if (const std::string path = vxface::presetPath(*plug); !path.empty()) {
    for (const PresetEntry& r : allRows)
      if (r.kind == 0 && r.path == path) {
        bank = r.bank;
        break;
      }
  }
  // commitSave_ refuses factory banks, so the dialog does not start on one.
  saveDlg.bank = bank.empty() || isFactoryBank_(bank) ? std::string(kUserBank) : bank;
  // The style is looked for in three steps: the preset's own category, then a bank whose name is
  // itself a style, then the default.
  saveDlg.style = canonStyle_(meta.category);
  if (saveDlg.style.empty()) saveDlg.style = canonStyle_(saveDlg.bank);
  if (saveDlg.style.empty()) saveDlg.style = kDefaultStyle;
  saveDlg.focus = kFieldName;
  updateTextFocus_();
}

// Mode 2 renames: the field starts with the present name, and oldName keeps it for commitStyleDlg_
// to look up. Any other mode starts with an empty field.
void VXPresetBrowser::openStyleDlg_(int mode, const std::string& name) {
  setSearchActive_(false);
  styleDlg = StyleDlg{};
  styleDlg.open = true;
  styleDlg.mode = mode;
  styleDlg.oldName = name;
  styleDlg.text = mode == 2 ? name : std::string();
  updateTextFocus_();
  SetDirty(false);
}

void VXPresetBrowser::closeDialog_() {
  // A dialog that is already closed is left alone. Otherwise the reset throws away everything
  // typed, so callers must copy what they still need beforehand.
  if (!saveDlg.open) return;
  saveDlg = SaveDlg{};
  updateTextFocus_();
}

void VXPresetBrowser::closeStyleDlg_() {
  if (!styleDlg.open) return;
  styleDlg = StyleDlg{};
  updateTextFocus_();
}

// ---- committing ---------------------------------------------------------------------------------

void VXPresetBrowser::commitSave_() {
  // Validation comes first, then the write, then the refresh of the library view. Each validation
  // step that fails leaves the dialog open with a message and returns before a folder or file is
  // created.
  Corvalith* plug = plug_();
  if (!plug) return;
  SaveDlg& d = saveDlg;
  const std::string name = trimmed(d.name, " ");
  // The file takes the name made safe: no separators, no "..", nothing a file manager rejects.
  const std::string stem = vxpresets::safeFileName(name);
  // The stem is tested as well as the name, because cleaning may leave nothing that can serve as a
  // file name.
  if (name.empty() || stem.empty()) {
    d.message = kMsgNoName;
    d.focus = kFieldName;
    SetDirty(false);
    return;
  }
  if (d.newBankMode && trimmed(d.newBank, " ").empty()) {
    d.message = kMsgNoBank;
    d.focus = kFieldNewBank;
    SetDirty(false);
    return;
  }
  d.name = name;
  // The bank becomes a folder in the target path, so a typed name and a chosen one are both
  // cleaned. If nothing is left, the preset goes to User.
  std::string bank = d.newBankMode ? vxpresets::safeFileName(trimmed(d.newBank, " ")) : vxpresets::safeFileName(d.bank);
  if (bank.empty()) bank = kUserBank;
  // The test uses the cleaned folder name, so typing a factory bank's name as a new bank is
  // refused too. Focus moves just for a typed name, since the drop-down has no text field.
  if (isFactoryBank_(bank)) {
    d.message = kMsgFactory;
    if (d.newBankMode) d.focus = kFieldNewBank;
    SetDirty(false);
    return;
  }
  const std::string root = root_();
  const fs::path target = fs::path(root) / bank / (stem + vxpresets::kProgramExt);
  std::error_code ec;
  const std::string current = vxface::presetPath(*plug);
  // Saving the loaded preset over its own file needs no confirmation. equivalent compares the
  // files themselves, so two spellings of one path still match; on an error it returns false and
  // the question is asked.
  const bool isCurrent = !current.empty() && fs::equivalent(current, target, ec);
  // The first commit onto another existing file just asks. The flag set here makes drawDialog_
  // label the button Overwrite and lets the next commit through.
  if (fs::exists(target, ec) && !isCurrent && !d.confirmOverwrite) {
    d.confirmOverwrite = true;
    d.message = kMsgExists;
    SetDirty(false);
    return;
  }
  fs::create_directories(target.parent_path(), ec);
  // The instrument takes the cleaned stem as its name before the file is written. The old name is
  // kept so that a failed write can put it back.
  const std::string previousName = vxface::presetName(*plug);
  vxface::setPresetName(*plug, stem);
  vxmeta::PresetMeta meta;
  meta.author = d.author;
  meta.category = d.style;
  meta.tags = d.tags;
  meta.desc = d.desc;
  std::string why;
  if (root.empty() || !vxface::saveVxwpFileWithMeta(*plug, target.string().c_str(), meta, &why)) {
    vxface::setPresetName(*plug, previousName);
    // A writer that gives no reason leaves why empty, and the general message is shown instead.
    // Clearing the confirmation makes the next attempt ask again if the file exists.
    d.message = why.empty() ? std::string(kMsgWriteFailed) : "Unable to save the preset: " + why;
    d.confirmOverwrite = false;
    SetDirty(false);
    return;
  }
  const std::string path = target.string();
  // Going back through the history keeps the name the preset now has.
  vxface::refreshUndoIdentityAll(*plug);
  // What was just written is known: the saved row is searchable at once.
  vxpresets::metaCache().put(path, {vxpresets::stampOf(path), true, vxface::presetMeta(*plug)});
  // A style assigned to this preset earlier in the user-style store is emptied, so it does not
  // stand beside the style just chosen in the dialog. The key is made relative to the presets
  // root.
  vxuserstyles::Store& us = vxuserstyles::store();
  const std::string key = vxuserstyles::keyFor(root, path);
  std::string assigned;
  if (us.assignmentOf(key, assigned)) {
    us.setAssign(key, "", true);
    us.save();
  }
  // d refers to saveDlg, which closeDialog_ resets, so everything after the close relies on the
  // locals path, bank and stem.
  selectedKey = path;
  closeDialog_();
  RebuildList();
  // The bank is looked up again by name because the rebuild may have shifted the indices. bankSel
  // has to be set before ApplyFilter, which fills the list the row index refers to.
  const auto it = std::find(bankNames.begin(), bankNames.end(), bank);
  if (it != bankNames.end()) bankSel = static_cast<int>(it - bankNames.begin());
  ApplyFilter();
  const int idx = FilteredIdxOfSelected();
  // The index is negative when the filter hides the saved row, and then there is nothing to scroll
  // to.
  if (idx >= 0) scrollIntoView_(idx);
  if (IGraphics* g = GetUI())
    if (auto* sel = dynamic_cast<VXPresetSelector*>(g->GetControlWithTag(VXPresetSelector::kTag)))
      sel->SetPresetName(stem.c_str());
  statusText = "saved \"" + stem + "\"";
  SetDirty(false);
}

void VXPresetBrowser::commitStyleDlg_() {
  StyleDlg& d = styleDlg;
  const std::string name = trimmed(d.text, " \t");
  vxuserstyles::Store& us = vxuserstyles::store();
  std::string message;
  // The first test that fails supplies the message. The length counts bytes, so an accented letter
  // in UTF-8 uses two. The cast to unsigned char matters where char is signed: such bytes would be
  // negative there and be rejected as control characters. A rename that changes just the case,
  // such as "pads" to "Pads", does not count as taken.
  if (name.empty())
    message = kMsgStyleEmpty;
  else if (name.size() > vxuserstyles::kMaxStyleBytes)
    message = kMsgStyleLong;
  else if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
    message = kMsgStyleBad;
  else if (isBuiltinStyle_(name))
    message = kMsgStyleBuiltin;
  else if (us.hasStyle(name) && !(d.mode == 2 && vxascii::equalsIgnoreCase(name, d.oldName)))
    message = kMsgStyleTaken;
  if (!message.empty()) {
    d.message = message;
    SetDirty(false);
    return;
  }
  // The change is made in the store first and then saved. If either step fails, reload drops the
  // unsaved change and the dialog stays open for another try.
  const bool changed = d.mode == 2 ? us.rename(d.oldName, name) : us.add(name);
  if (!changed || !us.save()) {
    us.reload();
    d.message = kMsgStyleSave;
    SetDirty(false);
    return;
  }
  // If the old name was part of the style filter, the new one replaces it, so the filter does not
  // keep a name that is gone. This must happen before the dialog closes, because closing clears
  // oldName.
  if (d.mode == 2 && selectedStyles.erase(d.oldName)) selectedStyles.insert(name);
  closeStyleDlg_();
  ApplyFilter();
  SetDirty(false);
}

// ---- mouse and keys ----------------------------------------------------------------------------

void VXPresetBrowser::dialogMouseDown_(float x, float y) {
  SaveDlg& d = saveDlg;
  // An open list takes the whole click. A hit on an item picks it and a click elsewhere just
  // closes the list, so the buttons and fields underneath are not triggered. The item rectangles
  // are those of the last draw.
  if (d.openList != 0) {
    for (const auto& [r, item] : d.listItems) {
      if (!inside(r, x, y)) continue;
      if (d.openList == 1) {
        d.style = item;
      } else if (item == kNewBankItem) {
        d.newBankMode = true;
        d.focus = kFieldNewBank;
        d.newBank.clear();
      } else {
        d.bank = item;
        d.newBankMode = false;
      }
      // A different bank means a different target file, so an earlier consent to overwrite no
      // longer applies.
      d.confirmOverwrite = false;
      d.message.clear();
      break;
    }
    d.openList = 0;
    return;
  }
  if (inside(d.cancelBtn, x, y)) {
    closeDialog_();
  } else if (inside(d.saveBtn, x, y)) {
    commitSave_();
  } else if (inside(d.styleDrop, x, y)) {
    d.openList = 1;
  } else if (!d.newBankMode && inside(d.bankDrop, x, y)) {
    d.openList = 2;
  } else {
    // A field that was not drawn has an empty rectangle, and the R > L test keeps it from taking
    // focus. This is how the new-bank field stays out of reach while the drop-down is shown.
    for (int i = 0; i < 5; ++i)
      if (d.fieldRects[i].R > d.fieldRects[i].L && inside(d.fieldRects[i], x, y)) {
        d.focus = i;
        return;
      }
    // A click on an empty part of the card does nothing, while one on the veil around it cancels
    // the dialog.
    if (!inside(d.card, x, y)) closeDialog_();
  }
}

// The single text field needs no hit test, since it has the focus for as long as the dialog is
// open.
void VXPresetBrowser::styleDlgMouseDown_(float x, float y) {
  if (inside(styleDlg.cancelBtn, x, y))
    closeStyleDlg_();
  else if (inside(styleDlg.commitBtn, x, y))
    commitStyleDlg_();
  else if (!inside(styleDlg.card, x, y))
    closeStyleDlg_();
}

// Every path returns true, so no key pressed in the dialog is reported as unhandled. Escape works
// in two steps: it closes an open list first and the dialog on the next press.
bool VXPresetBrowser::dialogKey_(const IKeyPress& key) {
  SaveDlg& d = saveDlg;
  if (key.VK == kVK_ESCAPE) {
    if (d.openList != 0)
      d.openList = 0;
    else
      closeDialog_();
    SetDirty(false);
    return true;
  }
  if (d.openList != 0) return true;
  std::string* field = fieldOf(d, d.focus);
  // This runs before the editing branches because it may empty a wholly selected field that the
  // same key then types into.
  if (field && selectAllKey_(*field, key)) {
    SetDirty(false);
    return true;
  }
  if (key.VK == kVK_TAB) {
    // The order follows the layout on the card, not the enum: the new-bank field sits between
    // author and tags.
    static constexpr int kOrder[] = {kFieldName, kFieldAuthor, kFieldNewBank, kFieldTags, kFieldDesc};
    constexpr int n = 5;
    int pos = static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), d.focus) - std::begin(kOrder));
    do {
      // Adding n - 1 steps back without a negative remainder: from Name, (0 + 4) % 5 is 4, the
      // description. The loop steps past the new-bank field while it is hidden, so Tab on Author
      // goes from 1 over 2 to 3, the tags.
      pos = (pos + (key.S ? n - 1 : 1)) % n;
    } while (kOrder[pos] == kFieldNewBank && !d.newBankMode);
    d.focus = kOrder[pos];
  } else if (key.VK == kVK_BACK) {
    if (field) popUtf8_(*field);
    d.message.clear();
    d.confirmOverwrite = false;
  } else if (key.VK == kVK_RETURN) {
    // Return starts a new line in the description, so saving from there takes Ctrl+Return. In the
    // other fields Return saves directly.
    if (d.focus == kFieldDesc && !key.C) {
      if (d.desc.size() <= kDescLineFeedMax) d.desc.push_back('\n');
    } else {
      commitSave_();
    }
  } else if (isPaste_(key)) {
    std::string clip;
    if (field && GetUI() && GetUI()->GetTextFromClipboard(clip))
      appendPrintable_(*field, clip, kLimits[d.focus], d.focus == kFieldDesc);
  } else {
    // A key that adds no text is still consumed, but without a redraw.
    if (!field || !appendKey_(*field, key, kLimits[d.focus])) return true;
    // Name and new bank decide the target file, so typing there withdraws a pending overwrite.
    // Typing in the author, tags or description leaves it standing.
    if (d.focus == kFieldName || d.focus == kFieldNewBank) {
      d.message.clear();
      d.confirmOverwrite = false;
    }
  }
  SetDirty(false);
  return true;
}

bool VXPresetBrowser::styleDlgKey_(const IKeyPress& key) {
  StyleDlg& d = styleDlg;
  if (selectAllKey_(d.text, key)) {
    SetDirty(false);
    return true;
  }
  if (key.VK == kVK_BACK) {
    popUtf8_(d.text);
    d.message.clear();
  } else if (key.VK == kVK_RETURN) {
    // commitStyleDlg_ requests the redraw itself on each of its paths, so the handler can return
    // at once.
    commitStyleDlg_();
    return true;
  } else if (key.VK == kVK_ESCAPE) {
    closeStyleDlg_();
  } else if (isPaste_(key)) {
    std::string clip;
    if (GetUI() && GetUI()->GetTextFromClipboard(clip))
      appendPrintable_(d.text, clip, vxuserstyles::kMaxStyleBytes, false);
  } else {
    if (!appendKey_(d.text, key, vxuserstyles::kMaxStyleBytes)) return true;
    d.message.clear();
  }
  SetDirty(false);
  return true;
}

// ---- drawing ------------------------------------------------------------------------------------

namespace {

// A centred card over a veil on the whole control.
IRECT drawCard(IGraphics& g, const IRECT& bounds, float w, float h) {
  g.FillRect(IColor(170, 0, 0, 0), bounds);
  const IRECT card(bounds.MW() - w / 2, bounds.MH() - h / 2, bounds.MW() + w / 2, bounds.MH() + h / 2);
  g.FillRoundRect(skin("panel", 255, 26, 28, 34), card, 8.0f);
  g.DrawRoundRect(skin("frame", 255, 96, 104, 124), card, 8.0f, nullptr, 1.2f);
  return card;
}

void drawCommit(IGraphics& g, const IRECT& r, const char* label, bool hover) {
  g.FillRoundRect(hover ? skin("accent", 255, 70, 160, 210) : skin("accent", 255, 50, 130, 180), r, 4.0f);
  g.DrawText(text(12.0f, IColor(255, 245, 248, 252), EAlign::Center), label, r);
}

// The end of a text that fits the width, cut at whole UTF-8 characters.
std::string tailThatFits(IGraphics& g, const IText& t, std::string s, float width) {
  IRECT m;
  // Text is cut from the front so that the end, where the cursor mark stands, stays visible. The
  // loop stops at one byte even if that is still too wide.
  while (s.size() > 1 && g.MeasureText(t, s.c_str(), m) > width) {
    // Continuation bytes have the form 10xxxxxx and are removed with their lead byte: for "é",
    // stored as C3 A9, cut goes from 1 to 2 and both bytes go together.
    std::size_t cut = 1;
    while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
    s.erase(0, cut);
  }
  return s;
}

} // namespace

void VXPresetBrowser::drawDialog_(IGraphics& g) {
  // Drawing also records the rectangles that dialogMouseDown_ tests, so layout and hit areas come
  // from the same numbers.
  SaveDlg& d = saveDlg;
  const IRECT c = d.card = drawCard(g, mRECT, kCardW, kCardH);
  g.DrawText(text(14.0f, accent()), "SAVE PRESET", IRECT(c.L + 20, c.T + 10, c.R - 20, c.T + 34));
  const IText label = text(11.0f, skin("text", 220, 170, 176, 192));
  const auto over = [&](const IRECT& r) { return inside(r, pointerX, pointerY); };
  const auto field = [&](int i, const IRECT& r) {
    d.fieldRects[i] = r;
    g.FillRoundRect(VXD::dropFill, r, 4.0f);
    if (i == d.focus && d.openList == 0)
      g.DrawRoundRect(accent(), r, 4.0f, nullptr, 1.4f);
    else
      g.DrawRoundRect(VXD::dropEdge, r, 4.0f, nullptr, 1.0f);
    // The cursor mark is added to a copy, so it takes part in the fitting but never enters the
    // field's value.
    const std::string shown = *fieldOf(d, i) + (i == d.focus ? "_" : "");
    const IText ft = text(12.0f, VXStyle::cWhite);
    // The selection is drawn before the text so that it lies behind it. In the description it
    // covers one 15-pixel line at the top, from T + 8 to T + 23.
    if (i == d.focus) drawAllSelected_(g, ft, *fieldOf(d, i), i == kFieldDesc ? IRECT(r.L + 8, r.T + 8, r.R - 8, r.T + 23) : IRECT(r.L + 8, r.T, r.R - 8, r.B));
    if (i == kFieldDesc) {
      drawWrapped_(g, ft.WithAlign(EAlign::Near), shown, IRECT(r.L + 8, r.T + 8, r.R - 8, r.B - 8), 15.0f);
      return;
    }
    g.DrawText(ft, tailThatFits(g, ft, shown, r.W() - 16).c_str(), IRECT(r.L + 8, r.T, r.R - 8, r.B));
  };
  // All field rectangles are emptied each frame, so a field that is not drawn this time keeps no
  // old hit area.
  for (IRECT& r : d.fieldRects) r = IRECT();
  const float x0 = c.L + 120, x1 = c.R - 20;
  const char* const labels[] = {"Name", "Author", "Style", "Bank", "Tags", "Description"};
  // These offsets repeat the tops of the fields and drop-downs below. Moving a row means changing
  // both places, for example 154 for the bank.
  const float rowsY[] = {46, 82, 118, 154, 190, 230};
  for (int i = 0; i < 6; ++i)
    g.DrawText(label, labels[i], IRECT(c.L + 20, c.T + rowsY[i], c.L + 112, c.T + rowsY[i] + 26));
  field(kFieldName, IRECT(x0, c.T + 46, x1, c.T + 72));
  field(kFieldAuthor, IRECT(x0, c.T + 82, x1, c.T + 108));
  d.styleDrop = IRECT(x0, c.T + 118, c.L + 320, c.T + 144);
  vxuilang::dropdown(g, d.styleDrop, d.style.c_str(), d.openList == 0 && over(d.styleDrop));
  if (d.newBankMode) {
    // The drop-down's rectangle is emptied while the text field occupies its place.
    d.bankDrop = IRECT();
    field(kFieldNewBank, IRECT(x0, c.T + 154, x1, c.T + 180));
  } else {
    d.bankDrop = IRECT(x0, c.T + 154, c.L + 320, c.T + 180);
    vxuilang::dropdown(g, d.bankDrop, d.bank.c_str(), d.openList == 0 && over(d.bankDrop));
  }
  field(kFieldTags, IRECT(x0, c.T + 190, x1, c.T + 216));
  g.DrawText(text(9.0f, skin("text", 140, 150, 156, 172), EAlign::Far), "comma separated",
             IRECT(x0, c.T + 216, x1, c.T + 228));
  field(kFieldDesc, IRECT(x0, c.T + 230, x1, c.T + 322));
  if (!d.message.empty())
    g.DrawText(text(10.5f, d.confirmOverwrite ? IColor(255, 240, 180, 90) : IColor(255, 240, 110, 100)),
               d.message.c_str(), IRECT(c.L + 20, c.B - 66, c.R - 20, c.B - 46));
  d.cancelBtn = IRECT(c.R - 250, c.B - 40, c.R - 140, c.B - 14);
  d.saveBtn = IRECT(c.R - 130, c.B - 40, c.R - 20, c.B - 14);
  vxuilang::button(g, d.cancelBtn, "Cancel", d.openList == 0 && over(d.cancelBtn), 12.0f);
  drawCommit(g, d.saveBtn, d.confirmOverwrite ? "Overwrite" : "Save", d.openList == 0 && over(d.saveBtn));

  // The list comes last so that it covers the fields and buttons. Clearing the items before the
  // early return leaves no clickable entries behind once the list is closed.
  d.listItems.clear();
  if (d.openList == 0) return;
  std::vector<std::string> items;
  if (d.openList == 1) {
    items = styleChoices_();
  } else {
    // Factory banks are left out because commitSave_ would refuse them. User is offered even when
    // no such bank exists yet, as saving creates the folder.
    for (const std::string& b : bankNames)
      if (!isFactoryBank_(b)) items.push_back(b);
    if (std::find(items.begin(), items.end(), kUserBank) == items.end()) items.insert(items.begin(), kUserBank);
    items.push_back(kNewBankItem);
  }
  const IRECT& drop = d.openList == 1 ? d.styleDrop : d.bankDrop;
  const int n = static_cast<int>(items.size());
  // Up to 14 items fit in one column. Fifteen make two columns of (15 + 1) / 2 = 8 rows, the
  // second holding seven.
  const int columns = n > kOneColumnMax ? 2 : 1;
  const int rows = columns == 2 ? (n + 1) / 2 : n;
  float top = drop.B + 2;
  // A list that would come closer than 4 pixels to the control's bottom opens above the drop-down
  // instead, but starts no higher than 4 pixels below the control's top.
  if (top + kItemH * static_cast<float>(rows) > mRECT.B - 4)
    top = std::max(drop.T - 2 - kItemH * static_cast<float>(rows), mRECT.T + 4);
  const float x = drop.L;
  const IRECT frame(x - 2, top - 2, x + kItemW * static_cast<float>(columns) + 2, top + kItemH * static_cast<float>(rows) + 2);
  g.FillRoundRect(skin("button", 255, 20, 22, 28), frame, 4.0f);
  g.DrawRoundRect(skin("frame", 255, 96, 104, 124), frame, 4.0f, nullptr, 1.0f);
  const std::string& current = d.openList == 1 ? d.style : d.bank;
  for (int i = 0; i < n; ++i) {
    // Items fill the first column downwards before the second: with eight rows, item 8 lands in
    // column 8 / 8 = 1, row 8 % 8 = 0.
    const float ix = x + kItemW * static_cast<float>(i / rows);
    const float iy = top + kItemH * static_cast<float>(i % rows);
    const IRECT r(ix, iy, ix + kItemW, iy + kItemH);
    if (over(r)) g.FillRect(skin("button", 255, 52, 54, 62), r);
    const std::string& item = items[static_cast<std::size_t>(i)];
    g.DrawText(text(11.0f, item == current ? accent() : skin("text", 235, 205, 210, 224)), item.c_str(),
               IRECT(r.L + 10, r.T, r.R - 10, r.B));
    // The text is copied along with its rectangle, because items is local and the click arrives
    // after this draw has ended.
    d.listItems.emplace_back(r, item);
  }
}

void VXPresetBrowser::drawStyleDlg_(IGraphics& g) {
  StyleDlg& d = styleDlg;
  const IRECT c = d.card = drawCard(g, mRECT, kStyleCardW, kStyleCardH);
  g.DrawText(text(14.0f, accent()), d.mode == 2 ? "RENAME STYLE" : "NEW STYLE", IRECT(c.L + 20, c.T + 10, c.R - 20, c.T + 34));
  // With a single field there is no focus to tell apart, so it gets the accent border each time.
  d.field = IRECT(c.L + 20, c.T + 48, c.R - 20, c.T + 74);
  g.FillRoundRect(VXD::dropFill, d.field, 4.0f);
  g.DrawRoundRect(accent(), d.field, 4.0f, nullptr, 1.4f);
  const IRECT textBox(d.field.L + 8, d.field.T, d.field.R - 8, d.field.B);
  drawAllSelected_(g, text(12.0f, VXStyle::cWhite), d.text, textBox);
  g.DrawText(text(12.0f, VXStyle::cWhite), (d.text + "_").c_str(), textBox);
  // An error message takes the place of the hint on the same line.
  const IRECT line(c.L + 20, c.T + 80, c.R - 20, c.T + 100);
  if (!d.message.empty())
    g.DrawText(text(10.5f, IColor(255, 240, 110, 100)), d.message.c_str(), line);
  else
    g.DrawText(text(10.5f, skin("text", 170, 170, 176, 192)), kStyleHint, line);
  d.cancelBtn = IRECT(c.R - 250, c.B - 40, c.R - 140, c.B - 14);
  d.commitBtn = IRECT(c.R - 130, c.B - 40, c.R - 20, c.B - 14);
  vxuilang::button(g, d.cancelBtn, "Cancel", inside(d.cancelBtn, pointerX, pointerY), 12.0f);
  drawCommit(g, d.commitBtn, d.mode == 2 ? "Rename" : "Create", inside(d.commitBtn, pointerX, pointerY));
}
