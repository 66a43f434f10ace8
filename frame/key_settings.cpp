// key_settings.cpp - reads ZOK.KEY once and answers KeySettingNumbers from it.
#include "frame/key_settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Looks up named settings in a text file that is held in memory after the first request and
// scanned again for each one. Both lookups write to the caller's storage only once the value has
// passed every check, so defaults placed there beforehand survive a failure. The last two
// functions depend on that and ignore the result.
constexpr size_t MAX_KEY_FILE_BYTES = 16384;

struct KeyFile {
  bool loaded = false;
  std::string text;
};
KeyFile key_file;

void Load() {
  if (key_file.loaded) return;
  // Set before opening, so a missing file is remembered as empty text and not tried again at each
  // lookup.
  key_file.loaded = true;
  key_file.text.clear();
  std::string path = DosConfigDir() + "ZOK.KEY";
  int h = DosOpen(path.c_str(), DOS_READ);
  if (h < 0) return;
  char buf[4096];
  long n;
  // The limit is tested before appending, so short reads can carry the text up to 4095 bytes past
  // it.
  while ((n = DosRead(h, buf, sizeof buf)) > 0 && key_file.text.size() < MAX_KEY_FILE_BYTES)
    key_file.text.append(buf, static_cast<size_t>(n));
  DosClose(h);
}

bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  // Without the npos test, substr would throw on a blank string.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value of the last line naming the setting, or false.
bool FindValue(const char* name, std::string* value) {
  // The scan goes on after a match, so a later duplicate line wins.
  bool found = false;
  size_t pos = 0;
  const std::string& t = key_file.text;
  while (pos < t.size()) {
    size_t end = t.find('\n', pos);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(pos, end - pos);
    pos = end + 1;
    size_t hash = line.find('#');
    // Cut before '=' is sought: "a = 1 # b = 2" gives a the value 1.
    if (hash != std::string::npos) line.resize(hash);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameName(Trim(line.substr(0, eq)), name)) {
      *value = Trim(line.substr(eq + 1));
      found = true;
    }
  }
  return found;
}

}  // namespace

bool KeySettingNumbers(const char* name, uint32_t* values, int count, uint32_t max_value) {
  Load();
  std::string value;
  if (!FindValue(name, &value)) return false;
  uint32_t parsed[16];
  if (count > 16) return false;
  int got = 0;
  const char* p = value.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    if (*p == 0) break;
    // Requiring a digit keeps out signs, which strtoul would accept; the count test stops a
    // surplus number before it is stored.
    if (!std::isdigit(static_cast<unsigned char>(*p)) || got == count) return false;
    char* end = nullptr;
    // Base 0 reads 0x1F as 31 and 010 as octal 8.
    unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || v > max_value || (*end != 0 && *end != ' ' && *end != '\t' && *end != ',')) return false;
    parsed[got++] = static_cast<uint32_t>(v);
    p = end;
  }
  if (got != count) return false;
  for (int i = 0; i < count; i++) values[i] = parsed[i];
  return true;
}

bool KeySettingText(const char* name, char* out, size_t size) {
  Load();
  std::string value;
  if (!FindValue(name, &value) || value.empty() || value.size() + 1 > size) return false;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return true;
}

void ReloadKeySettings() { key_file.loaded = false; }

OldCommentSums OldCommentCipherSums() {
  uint32_t v[3] = {0x5A, 0x4F, 0x4B};
  // The 0xFF limit makes the narrowing to bytes below lossless.
  KeySettingNumbers("old_comment_sums", v, 3, 0xFF);
  return {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
}

void Av15KeyWords(uint16_t keys[4]) {
  uint32_t v[4] = {0x7A4B, 0x1F63, 0xC3D5, 0x58E1};
  KeySettingNumbers("av15_keys", v, 4, 0xFFFF);
  for (int i = 0; i < 4; i++) keys[i] = static_cast<uint16_t>(v[i]);
}
