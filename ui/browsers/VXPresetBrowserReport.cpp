// The developer reports of the preset browser and the header selector: what
// the browser shows and where its last draw put it, a bank chosen by name,
// the selected row, and the selector's line.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "presets/PresetMetaJob.h"
#include "presets/UserStyles.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"

namespace {

constexpr std::uint64_t kSumStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kSumPrime = 0x100000001b3ull;
constexpr int kSidebarRowsShown = 4;

std::string Cut(std::size_t cap, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a buffer of cap bytes and trims it to the text. vsnprintf returns the length the
// full text would have needed, so the minimum with cap - 1 is what gives the true length after a
// cut: 120 characters into a cap of 96 leave 95. A formatting error, reported as a negative count,
// gives an empty string. The cap must be at least 1, since cap - 1 would wrap at zero.
std::string Cut(std::size_t cap, const char* fmt, ...) {
  std::string buf(cap, '\0');
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf.data(), cap, fmt, ap);
  va_end(ap);
  buf.resize(n < 0 ? 0 : std::min(static_cast<std::size_t>(n), cap - 1));
  return buf;
}

std::string Rect(const iplug::igraphics::IRECT& r) { return Cut(96, "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B); }

// Folds one text into the running hash byte by byte, so the result depends on the order of the
// calls. The closing 0x1F step marks the end of a field: "ab" then "c" hashes differently from "a"
// then "bc", and an empty field still changes the sum.
void Sum(std::uint64_t& h, const std::string& text) {
  for (unsigned char c : text) h = (h ^ c) * kSumPrime;
  h = (h ^ 0x1Fu) * kSumPrime;
}

} // namespace

std::atomic<int> VXPresetBrowser::peeks_{0};

std::string VXPresetBrowser::DevReport() const {
  std::string out;
  const std::string aud = lastLoadedKey == kInitKey ? std::string() : lastLoadedKey;
  // The newline is appended outside Cut, so a line whose names overrun the cap still ends properly
  // and the next report line starts on its own.
  out += Cut(512, "BR visible=%d preview=%d n=%d sel='%s' aud='%s'", mOpen ? 1 : 0, preview ? 1 : 0,
             static_cast<int>(displayed.size()), selectedKey.c_str(), aud.c_str()) + "\n";
  // With nothing to scroll, an empty rectangle is reported in place of whatever bankBar still
  // holds.
  out += "BRCAT sel=" + std::to_string(bankSel) + " scr=" + std::to_string(bankScroll) + " max=" +
         std::to_string(maxBankScroll) + " n=" + std::to_string(bankNames.size()) + " trk " +
         Rect(maxBankScroll > 0 ? bankBar : IRECT()) + "\n";
  out += "BRBTN preview " + Rect(previewBtn) + "\tsurprise " + Rect(surpriseBtn) + "\tclose " + Rect(closeBtn) + "\n";
  out += "BRSEARCH active=" + std::to_string(searchTyping ? 1 : 0) + " rect " + Rect(searchField) + " q='" + searchText + "'\n";
  out += "BRBTN newstyle " + Rect(newStyleChip) + "\n";
  const vxuserstyles::Store& styles = vxuserstyles::store();
  for (const StyleRect& chip : styleRects)
    out += "BRSTYLE " + (chip.name.empty() ? std::string("*All") : chip.name) + "\t" + Rect(chip.rect) + "\t" +
           (styles.hasStyle(chip.name) ? "1" : "0") + "\n";
  // The mode counts only while the style dialog is open and reads 0 otherwise, whereas text and
  // message are reported in either case.
  out += Cut(512, "BRSTYLES names=%d drawn=%d scroll=%d user=%d assign=%d sdlg=%d mode=%d text='%s' msg='%s'",
             static_cast<int>(styleList.size()), static_cast<int>(styleRects.size()), styleScroll,
             static_cast<int>(styles.styles.size()), static_cast<int>(styles.assigns.size()), styleDlg.open ? 1 : 0,
             styleDlg.open ? styleDlg.mode : 0, styleDlg.text.c_str(), styleDlg.message.c_str()) +
         "\n";
  out += "BRBTN save " + Rect(saveBtn) + "\n";
  if (saveDlg.open) {
    out += "BRDLG style " + Rect(saveDlg.styleDrop) + "\tcur " + saveDlg.style + "\tlist " + std::to_string(saveDlg.openList) + "\n";
    for (const auto& [rect, text] : saveDlg.listItems) out += "BRDLGITEM " + text + "\t" + Rect(rect) + "\n";
  }
  std::uint64_t hash = kSumStart;
  int meta = 0;
  for (const PresetEntry& row : allRows) {
    // Only rows of kind 0 enter the hash and the meta count. The hash chains from row to row, so
    // the same presets in another order give another value.
    if (row.kind != 0) continue;
    if (row.hasMeta) ++meta;
    for (const std::string* t : {&row.path, &row.author, &row.category, &row.tags, &row.desc, &row.created, &row.modified})
      Sum(hash, *t);
  }
  const unsigned done = metaJob ? static_cast<unsigned>(metaJob->finishedCount()) : 0u;
  const unsigned total = metaJob ? static_cast<unsigned>(metaJob->queued()) : 0u;
  // The total is one less than the number of rows, and the empty list is handled apart because its
  // size minus one would wrap to a huge unsigned number.
  out += Cut(512, "BRLOAD active=%d done=%u total=%u peeks=%d all=%u meta=%d hash=%016llx", metaJob ? 1 : 0, done, total,
             peeks_.load(std::memory_order_relaxed), allRows.empty() ? 0u : static_cast<unsigned>(allRows.size() - 1), meta,
             static_cast<unsigned long long>(hash)) +
         "\n";
  for (const RowRect& r : rowRects) {
    // The rectangles and the displayed list are separate containers, so an index outside the
    // current list is skipped before it is used.
    if (r.index < 0 || r.index >= static_cast<int>(displayed.size())) continue;
    const PresetEntry& row = displayed[static_cast<std::size_t>(r.index)];
    out += "BRROW " + std::to_string(r.index) + "\t" + row.name + "\t" + styleOf_(row) + "\t" + Rect(r.row) + "\t" +
           Rect(r.play) + "\t" + entryKey(row) + "\n";
  }
  return out;
}

// Picks the first bank with exactly this name and filters the list by it. An unknown name returns
// false and leaves selection, scroll positions and filter as they were.
bool VXPresetBrowser::DevSelectBank(const std::string& name) {
  for (std::size_t i = 0; i < bankNames.size(); ++i) {
    if (bankNames[i] != name) continue;
    const int bank = static_cast<int>(i);
    bankSel = bank;
    listScroll = 0;
    // Puts a bank past the first four on the last of the four sidebar rows: bank 2 gives scroll 0,
    // bank 6 gives 3, so banks 3 to 6 show.
    bankScroll = bank < kSidebarRowsShown ? 0 : bank - (kSidebarRowsShown - 1);
    ApplyFilter();
    SetDirty(true);
    return true;
  }
  return false;
}

// Searches the displayed rows only, so a selected preset that the current filter hides yields an
// empty string.
std::string VXPresetBrowser::DevSelected() const {
  for (const PresetEntry& row : displayed)
    if (entryKey(row) == selectedKey) return row.name + "\t" + row.bank + "\t" + styleOf_(row);
  return {};
}

std::string VXPresetSelector::DevReport() const {
  const iplug::igraphics::IRECT& r = mRECT;
  const iplug::igraphics::IRECT icon = iconRect_();
  return Cut(160, "PSEL name='%s' icon=%d rect %.1f %.1f %.1f %.1f icon %.1f %.1f %.1f %.1f", mName.c_str(), 1, r.L, r.T, r.R,
             r.B, icon.L, icon.T, icon.R, icon.B);
}
