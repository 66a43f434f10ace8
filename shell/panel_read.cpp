// panel_read.cpp - ReadDirectoryPanel, the display names and ComparePanelEntries.
#include "shell/panel_read.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "console/dialogs.h"
#include "extract/list_line.h"
#include "frame/state.h"
#include "platform/cp437.h"
#include "platform/platform.h"

namespace {

int Lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }

// Compares two names whole without regard to case, then by exact spelling.
int CompareNames(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    int d = Lower(a[i]) - Lower(b[i]);
    if (d) return d;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// The extension after the last dot that is not the first character; null when none.
const char* Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return nullptr;
  return name.c_str() + dot + 1;
}

bool IsDirectory(const PanelEntry& e) { return (e.attr & ATTR_DIRECTORY) != 0; }

void MakeStamp(uint32_t dos_time, int date_order, char stamp[10]) {
  ListDate d = FormatListDate(dos_time, date_order);
  const char* parts[5] = {d.first, d.second, d.third, d.hour, d.minute};
  for (int i = 0; i < 5; i++) std::memcpy(stamp + 2 * i, parts[i], 2);
}

// The directory shown was removed meanwhile (by another program, or from the OS shell):
// the nearest directory above it that is still there is shown instead.
void LeaveRemovedDirectory() {
  std::string path = panel.directory;
  while (!path.empty()) {
    size_t slash = path.find_last_of('\\');
    path.erase(slash == std::string::npos ? 0 : slash);
    if (DosChdir(("\\" + path).c_str()) == 0) return;
  }
  DosChdir("\\");
}

}  // namespace

std::string NameGlyphs(const char* host_name) {
  // UTF-8 as its code page 437 character ('?' when there is none), other bytes as they
  // are, control characters as '_'.
  size_t len = std::strlen(host_name);
  std::string glyphs;
  const auto* bytes = reinterpret_cast<const uint8_t*>(host_name);
  for (size_t i = 0; i < len;) {
    uint32_t cp = 0;
    int n = bytes[i] < 0x80 ? 1 : DecodeUtf8(bytes + i, len - i, &cp);
    int code;
    if (n <= 0) {
      code = bytes[i];
      n = 1;
    } else if (n == 1) {
      code = bytes[i];
    } else {
      code = UnicodeToCp437(cp);
      if (code < 0) code = '?';
    }
    if (code < 0x20 || code == 0x7F) code = '_';
    glyphs += static_cast<char>(code);
    i += static_cast<size_t>(n);
  }
  return glyphs;
}

void MakeDisplayName(const char* host_name, int attr, char out[13]) {
  size_t len = std::strlen(host_name);
  bool has_lower = false;
  for (size_t i = 0; i < len; i++)
    if (std::islower(static_cast<unsigned char>(host_name[i]))) has_lower = true;
  std::string glyphs = NameGlyphs(host_name);
  if (!has_lower) {  // a name in capitals only (from DOS) in small letters
    for (size_t i = 0; i < glyphs.size(); i++) {
      bool upper = (attr & ATTR_DIRECTORY) || (i == 0 && (attr & ATTR_SYSTEM));
      glyphs[i] = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(glyphs[i]))
                                          : Lower(glyphs[i]));
    }
  }
  if (glyphs.size() > 12) glyphs = glyphs.substr(0, 11) + "~";
  std::memcpy(out, glyphs.c_str(), glyphs.size() + 1);
}

std::string ShownName(const std::string& name, size_t max_length) {
  // Counted and cut in glyphs, so that a UTF-8 sequence is never split.
  std::string out;
  size_t glyphs = 0, cut = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    uint32_t cp = 0;
    int n = bytes[i] < 0x80 ? 1 : DecodeUtf8(bytes + i, name.size() - i, &cp);
    size_t step = n > 0 ? static_cast<size_t>(n) : 1;
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) out += '_';
    else out.append(name, i, step);
    if (++glyphs == max_length - 1) cut = out.size();
    i += step;
  }
  if (glyphs > max_length) out = out.substr(0, cut) + "~";
  return out;
}

namespace {
// Byte length of the UTF-8 sequence (or single byte) at text[i].
size_t GlyphBytes(const std::string& text, size_t i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  uint32_t cp = 0;
  int n = bytes[i] < 0x80 ? 1 : DecodeUtf8(bytes + i, text.size() - i, &cp);
  return n > 0 ? static_cast<size_t>(n) : 1;
}
}  // namespace

int GlyphWidth(const std::string& text) {
  int width = 0;
  for (size_t i = 0; i < text.size(); i += GlyphBytes(text, i)) width++;
  return width;
}

std::string FitTitle(const std::string& title, int max_glyphs) {
  int width = GlyphWidth(title);
  if (width <= max_glyphs) return title;
  size_t i = 0;
  for (int skip = width - (max_glyphs - 4); skip > 0; skip--) i += GlyphBytes(title, i);
  return " ..." + title.substr(i);
}

int ComparePanelEntries(const PanelEntry& a, const PanelEntry& b, int sort_order) {
  bool a_first = a.host_name[0] == '<', b_first = b.host_name[0] == '<';
  if (a_first != b_first) return a_first ? -1 : 1;
  bool a_up = a.host_name.compare(0, 2, "..") == 0, b_up = b.host_name.compare(0, 2, "..") == 0;
  if (a_up != b_up) return a_up ? -1 : 1;
  if (IsDirectory(a) != IsDirectory(b)) return IsDirectory(a) ? -1 : 1;
  if (sort_order == 2) {
    const char* ea = Extension(a.host_name);
    const char* eb = Extension(b.host_name);
    if ((ea == nullptr) != (eb == nullptr)) return ea == nullptr ? -1 : 1;
    if (ea && eb) {
      bool da = *ea == '.', db = *eb == '.';  // a name whose dot is followed by a second dot
      if (da != db) return da ? -1 : 1;
      int d = CompareNames(ea, eb);
      if (d) return d;
    }
  } else if (sort_order == 3) {
    if (a.size != b.size) return a.size > b.size ? -1 : 1;
  }
  return CompareNames(a.host_name, b.host_name);
}

void SortPanel(int sort_order) {
  if (panel.panel_count < 2 || sort_order == 0) return;
  std::stable_sort(panel.entries.begin(), panel.entries.end(),
                   [sort_order](const PanelEntry& a, const PanelEntry& b) {
                     return ComparePanelEntries(a, b, sort_order) < 0;
                   });
}

void ReadDirectoryPanel() {
  panel.entries.clear();
  panel.panel_count = 0;
  panel.selected_count = panel.selected_dirs = 0;  // the new entries carry no marks
  panel.selected_bytes = 0;
  panel.cut_short = false;
  panel.drive = static_cast<char>('A' + DosGetDrive());
  if (!DosCurDirExists()) LeaveRemovedDirectory();
  panel.directory = DosGetCurDir(0);
  bool at_root = panel.directory.empty();
  int32_t capacity = PanelCapacity();
  int date_order = DosDateOrder();
  int search_attr = ((setup.include_attr | ATTR_DIRECTORY) & 0x16);
  DosFindData find;
  // An empty or unreadable directory finds nothing; outside the root ".." still leads out.
  if (DosFindFirst("*.*", search_attr, &find) == 0) {
    do {
      bool is_dir = (find.attr & ATTR_DIRECTORY) != 0;
      if (!is_dir && (find.attr & ATTR_ARCHIVE) && !(setup.include_attr & ATTR_ARCHIVE)) continue;
      if (!is_dir && (find.attr & ATTR_READONLY) && !(setup.include_attr & ATTR_READONLY)) continue;
      if (panel.panel_count >= capacity) {
        panel.cut_short = true;
        DosFindClose(&find);
        break;
      }
      PanelEntry e;
      e.host_name = find.name;
      e.attr = static_cast<uint8_t>(find.attr & 0x3F);
      e.size = is_dir || find.size < 0 ? 0 : static_cast<uint64_t>(find.size);
      e.method = 0xFF;
      MakeDisplayName(find.name, e.attr, e.name);
      MakeStamp(find.time, date_order, e.stamp);
      panel.entries.push_back(std::move(e));
      panel.panel_count++;
    } while (DosFindNext(&find) == 0);
  }
  if (panel.cut_short) MessageBox("WARNING", "Not enough memory to process all files", 1004, 1000);
  if (!at_root) {
    PanelEntry up;
    std::strcpy(up.name, "..");
    up.host_name = "..";
    up.method = 0xFF;
    std::memset(up.stamp, ' ', sizeof up.stamp);
    up.attr = ATTR_DIRECTORY;
    panel.entries.push_back(std::move(up));
    panel.panel_count++;
  }
  SortPanel(setup.sort_order);
  if (setup.sort_order == 0 && !at_root) {
    // Unsorted: ".." still leads.
    std::rotate(panel.entries.begin(), panel.entries.end() - 1, panel.entries.end());
  }
}
