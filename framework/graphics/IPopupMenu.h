#pragma once
// A pop-up menu: items with text, tag and flags; separators are items and
// hold a place; a submenu is owned by the item that opens it. The menu
// remembers the item chosen from it until it is cleared.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics {

class IPopupMenu {
public:
  class Item {
  public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    Item(const char* text, int flags = kNoFlags, int tag = -1) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}
    Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}

    const std::string& GetText() const { return mText; }
    void SetText(const char* text) { mText = text ? text : ""; }
    int GetTag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    // Titles, separators and disabled items cannot be chosen.
    bool GetIsChoosable() const { return GetEnabled() && !GetIsTitle() && !GetIsSeparator(); }
    void SetEnabled(bool on) { SetFlag_(kDisabled, !on); }
    void SetChecked(bool on) { SetFlag_(kChecked, on); }
    void SetTitle(bool on) { SetFlag_(kTitle, on); }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    void SetSubmenu(IPopupMenu* submenu) { mSubmenu.reset(submenu); }
    // Shown beside the item while the pointer rests on it (also when it is disabled).
    const std::string& GetTooltip() const { return mTooltip; }
    void SetTooltip(const char* text) { mTooltip = text ? text : ""; }

  private:
    void SetFlag_(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    std::string mText;
    std::string mTooltip;
    int mFlags = kNoFlags;
    int mTag = -1;
    std::unique_ptr<IPopupMenu> mSubmenu;
  };

  using IPopupFunction = std::function<void(IPopupMenu*)>;

  explicit IPopupMenu(const char* rootTitle = "", int prefix = 0) : mRootTitle(rootTitle ? rootTitle : ""), mPrefix(prefix) {}
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  int NItems() const { return static_cast<int>(mItems.size()); }
  Item* GetItem(int idx) {
    return idx >= 0 && idx < NItems() ? mItems[static_cast<std::size_t>(idx)].get() : nullptr;
  }
  const Item* GetItem(int idx) const {
    return idx >= 0 && idx < NItems() ? mItems[static_cast<std::size_t>(idx)].get() : nullptr;
  }
  const char* GetItemText(int idx) const {
    const Item* it = GetItem(idx);
    return it ? it->GetText().c_str() : "";
  }

  Item* AddItem(const char* text, int tag = -1, int flags = Item::kNoFlags) {
    mItems.push_back(std::make_unique<Item>(text, flags, tag));
    return mItems.back().get();
  }
  // The item takes ownership of the submenu.
  Item* AddItem(const char* text, IPopupMenu* submenu, int tag = -1) {
    mItems.push_back(std::make_unique<Item>(text, submenu));
    mItems.back()->SetTag(tag);
    return mItems.back().get();
  }
  Item* AddSeparator() {
    mItems.push_back(std::make_unique<Item>("", Item::kSeparator));
    return mItems.back().get();
  }
  void CheckItem(int idx, bool on) {
    if (Item* it = GetItem(idx)) it->SetChecked(on);
  }
  void CheckItemAlone(int idx) {
    for (int i = 0; i < NItems(); ++i) mItems[static_cast<std::size_t>(i)]->SetChecked(i == idx);
  }
  void EnableItem(int idx, bool on) {
    if (Item* it = GetItem(idx)) it->SetEnabled(on);
  }
  // Removes every item (and the submenus they own) and forgets the choice.
  void Clear() {
    mItems.clear();
    mChosenItemIdx = -1;
  }

  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int idx) { mChosenItemIdx = idx; }
  Item* GetChosenItem() { return GetItem(mChosenItemIdx); }
  const char* GetRootTitle() const { return mRootTitle.c_str(); }
  void SetRootTitle(const char* t) { mRootTitle = t ? t : ""; }
  int GetPrefix() const { return mPrefix; }

  // Called with the menu holding the chosen item (or null when dismissed).
  void SetFunction(IPopupFunction f) { mPopupFunc = std::move(f); }
  void ExecFunction() {
    if (mPopupFunc) mPopupFunc(this);
  }
  bool HasFunction() const { return static_cast<bool>(mPopupFunc); }

private:
  std::vector<std::unique_ptr<Item>> mItems;
  std::string mRootTitle;
  int mPrefix = 0;
  int mChosenItemIdx = -1;
  IPopupFunction mPopupFunc;
};

} // namespace iplug::igraphics
