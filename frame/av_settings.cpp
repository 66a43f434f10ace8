// av_settings.cpp - reading ZOK.KEY, the authenticity settings.
#include "frame/av_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/state.h"
#include "platform/platform.h"

namespace {

// Fills the global av_settings from a small text file. LoadAvSettings finds and reads the file and
// hands the bytes to ParseAvSettings, which resets everything to the defaults and passes each line
// to ApplyLine. A line that cannot be used is dropped without a message, so whatever the setting
// held before it stays.
constexpr size_t SETTINGS_MAX_BYTES = 8192;

AvSettings Defaults() {
  AvSettings s;
  std::snprintf(s.key, sizeof s.key, "%s", AV_KEY_DEFAULT);
  for (int i = 0; i < 4; i++) s.old_keys[i] = AV_DEFAULT_OLD_KEYS[i];
  for (int i = 0; i < 3; i++) s.old_comment_sums[i] = OLD_COMMENT_SUMS_DEFAULT[i];
  return s;
}

void SetDefaults() { av_settings = Defaults(); }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// Only a is folded, so b must be given in lower case.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// count numbers of at most max_value (decimal, or hexadecimal with 0x), separated by
// blanks or commas.
bool ParseNumbers(std::string value, int count, unsigned long max_value, unsigned long* numbers) {
  size_t hash = value.find('#');
  if (hash != std::string::npos) value.resize(hash);
  const char* p = value.c_str();
  for (int i = 0; i < count; i++) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    // strtoul would accept a sign, and "-1" would wrap to a huge value, so a digit is demanded
    // first.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || v > max_value || (*end != 0 && *end != ' ' && *end != '\t' && *end != ',')) return false;
    numbers[i] = v;
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == ',') p++;
  // Anything left over spoils the whole list: "1 2 3 4" fails when count is 3.
  return *p == 0;
}

void ApplyLine(const std::string& line) {
  std::string text = Trim(line);
  if (text.empty() || text[0] == '#') return;
  // The first '=' splits the line, so a value may itself contain '='.
  size_t eq = text.find('=');
  if (eq == std::string::npos) return;
  std::string name = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
  if (SameName(name, "av_key")) {
    // A key that does not fit is ignored, not cut short; a '#' in it is kept as part of the key.
    if (!value.empty() && value.size() < sizeof av_settings.key)
      std::snprintf(av_settings.key, sizeof av_settings.key, "%s", value.c_str());
  } else if (SameName(name, "av15_keys")) {
    // Parsed into a local array first, so a list that fails halfway changes none of the words.
    unsigned long keys[4];
    if (ParseNumbers(value, 4, 0xFFFF, keys))
      for (int i = 0; i < 4; i++) av_settings.old_keys[i] = static_cast<uint16_t>(keys[i]);
  } else if (SameName(name, "old_comment_sums")) {
    unsigned long sums[3];
    if (ParseNumbers(value, 3, 0xFF, sums))
      for (int i = 0; i < 3; i++) av_settings.old_comment_sums[i] = static_cast<uint8_t>(sums[i]);
  } else if (SameName(name, "av_owner")) {
    std::snprintf(av_settings.owner, sizeof av_settings.owner, "%s", value.c_str());
  }
}

}  // namespace

AvSettings av_settings = Defaults();

void ParseAvSettings(const char* text, size_t size) {
  SetDefaults();
  std::string line;
  // Runs one step past the text so that a last line without a line end is applied too. CR LF
  // merely yields an extra empty line.
  for (size_t i = 0; i <= size; i++) {
    if (i == size || text[i] == '\n' || text[i] == '\r' || text[i] == 0) {
      ApplyLine(line);
      line.clear();
      if (i < size && text[i] == 0) break;
    } else {
      line += text[i];
    }
  }
}

void LoadAvSettings() {
  // Needed here as well, since the return below skips ParseAvSettings when neither file opens.
  SetDefaults();
  std::string path = frame.config_path;
  size_t cut = path.find_last_of("\\/:");
  path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "ZOK.KEY";
  int handle = DosOpen(path.c_str(), DOS_READ | DOS_DENY_WRITE);
  // The shipped file is a fallback for a failed open only; the two are not merged.
  if (handle < 0) handle = DosOpen(DosShippedFile("ZOK.KEY").c_str(), DOS_READ | DOS_DENY_WRITE);
  if (handle < 0) return;
  // Bytes beyond this size are not read. The buffer gets no terminating zero, hence the length
  // passed on.
  static char buffer[SETTINGS_MAX_BYTES];
  long got = DosRead(handle, buffer, sizeof buffer);
  DosClose(handle);
  if (got > 0) ParseAvSettings(buffer, static_cast<size_t>(got));
}
