// key_decoder.cpp - terminal input bytes to key codes and mouse events.
//
// A key of the PC keyboard that has no character is 500 + its scan code. Terminals
// send those keys as escape sequences whose modifier parameter m (1 + shift 1, alt 2,
// ctrl 4) picks the PC's shifted scan code; Shift with a cursor key gives the plain
// key, as on the PC.
#include "console/key_decoder.h"

#include "console/keyboard.h"
#include "platform/cp437.h"

namespace {

constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

// Scan codes of the letters a..z (the PC's Alt+letter codes are 500 + these).
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Cursor-block keys: plain, Ctrl, Alt scan codes.
struct CursorKey {
  int plain, ctrl, alt;
};
enum CursorIndex { CK_HOME, CK_UP, CK_PGUP, CK_LEFT, CK_RIGHT, CK_END, CK_DOWN, CK_PGDN, CK_INS, CK_DEL };
constexpr CursorKey kCursor[10] = {
    {71, 119, 151}, {72, 141, 152}, {73, 132, 153}, {75, 115, 155}, {77, 116, 157},
    {79, 117, 159}, {80, 145, 160}, {81, 118, 161}, {82, 146, 162}, {83, 147, 163},
};

int CursorCode(int index, int mods) {
  const CursorKey& k = kCursor[index];
  if (mods & MOD_CTRL) return 500 + k.ctrl;
  if (mods & MOD_ALT) return 500 + k.alt;
  return 500 + k.plain;
}

// Function key n (1..12) with modifiers.
int FunctionCode(int n, int mods) {
  if (n >= 11) {
    int base = n == 11 ? 133 : 134;
    if (mods & MOD_ALT) return 500 + base + 6;
    if (mods & MOD_CTRL) return 500 + base + 4;
    if (mods & MOD_SHIFT) return 500 + base + 2;
    return 500 + base;
  }
  if (mods & MOD_ALT) return 500 + 103 + n;
  if (mods & MOD_CTRL) return 500 + 93 + n;
  if (mods & MOD_SHIFT) return 500 + 83 + n;
  return 500 + 58 + n;
}

// Alt + an ordinary character; 0 when the PC has no code for it.
int AltCharCode(int c) {
  if (c >= 'A' && c <= 'Z') c += 32;
  if (c >= 'a' && c <= 'z') return 500 + kLetterScan[c - 'a'];
  if (c >= '1' && c <= '9') return 500 + 120 + (c - '1');
  if (c == '0') return 500 + 129;
  if (c == '-') return 500 + 130;
  if (c == '=') return 500 + 131;
  if (c == '\r' || c == '\n') return 500 + 28;
  if (c == 0x7F || c == 8) return 500 + 14;
  return 0;
}

// An ordinary byte outside any sequence.
int PlainKey(uint8_t b) {
  if (b == 0x7F) return KEY_BACKSPACE;
  if (b == '\n') return KEY_ENTER;
  return b;
}

size_t Key(InputEvent* event, int key, size_t used) {
  event->kind = key ? INPUT_KEY : INPUT_IGNORED;
  event->key = key;
  return used;
}

// Sequences longer than this are not from a keyboard or a mouse: the Esc is taken alone.
constexpr size_t kMaxSequence = 48;

// Parses up to four numeric parameters of a CSI sequence; missing ones are 0.
struct CsiParams {
  int p[4] = {0, 0, 0, 0};
  int count = 0;
  char prefix = 0;  // '<', '?', '>' or 0
  char final = 0;
};

// Returns the length of the complete CSI sequence at bytes (starting with ESC [), 0
// when incomplete, or -1 when malformed.
long ParseCsi(const uint8_t* bytes, size_t length, CsiParams* csi) {
  size_t i = 2;
  if (i < length && (bytes[i] == '<' || bytes[i] == '?' || bytes[i] == '>')) csi->prefix = static_cast<char>(bytes[i++]);
  bool in_number = false;
  for (; i < length && i < kMaxSequence; i++) {
    uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (!in_number) {
        if (csi->count < 4) csi->count++;
        in_number = true;
      }
      int& v = csi->p[csi->count - 1];
      if (v < 100000) v = v * 10 + (b - '0');
    } else if (b == ';') {
      if (!in_number && csi->count < 4) csi->count++;
      in_number = false;
    } else if (b == ':') {
      // Sub-parameters (kitty's alternate keys, event types): skip to the next ';'.
      while (i + 1 < length && bytes[i + 1] != ';' && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) i++;
    } else if (b >= 0x40 && b <= 0x7E) {
      csi->final = static_cast<char>(b);
      return static_cast<long>(i + 1);
    } else if (b < 0x20 || b > 0x7E) {
      return -1;
    }
  }
  return i >= kMaxSequence ? -1 : 0;
}

int ModsOf(int param) { return param > 1 ? param - 1 : 0; }

// The final letters that CSI and SS3 sequences share: cursor keys and F1..F4. 0 for
// any other letter.
int LetterKey(uint8_t final, int mods) {
  switch (final) {
    case 'A': return CursorCode(CK_UP, mods);
    case 'B': return CursorCode(CK_DOWN, mods);
    case 'C': return CursorCode(CK_RIGHT, mods);
    case 'D': return CursorCode(CK_LEFT, mods);
    case 'H': return CursorCode(CK_HOME, mods);
    case 'F': return CursorCode(CK_END, mods);
    case 'P': return FunctionCode(1, mods);
    case 'Q': return FunctionCode(2, mods);
    case 'R': return FunctionCode(3, mods);
    case 'S': return FunctionCode(4, mods);
    default: return 0;
  }
}

size_t DecodeCsi(const uint8_t* bytes, size_t length, bool more_may_follow, InputEvent* event) {
  // The Linux console's F1..F5: ESC [ [ A .. E.
  if (length >= 3 && bytes[2] == '[') {
    if (length < 4) return more_may_follow ? 0 : Key(event, KEY_ESC, 1);
    if (bytes[3] >= 'A' && bytes[3] <= 'E') return Key(event, FunctionCode(bytes[3] - 'A' + 1, 0), 4);
    return Key(event, 0, 4);
  }
  CsiParams csi;
  long n = ParseCsi(bytes, length, &csi);
  if (n == 0) return more_may_follow ? 0 : Key(event, KEY_ESC, 1);
  if (n < 0) return Key(event, KEY_ESC, 1);
  size_t used = static_cast<size_t>(n);
  if (csi.prefix == '<') {
    if ((csi.final != 'M' && csi.final != 'm') || csi.count < 3) return Key(event, 0, used);
    int b = csi.p[0];
    event->kind = INPUT_MOUSE;
    event->mouse_button = (b & 64) ? 64 + (b & 3) : (b & 3);
    event->mouse_motion = (b & 32) != 0;
    event->mouse_press = csi.final == 'M';
    event->mouse_col = csi.p[1] > 0 ? csi.p[1] - 1 : 0;
    event->mouse_row = csi.p[2] > 0 ? csi.p[2] - 1 : 0;
    return used;
  }
  if (csi.prefix) return Key(event, 0, used);
  int mods = ModsOf(csi.p[1]);
  if (int key = LetterKey(static_cast<uint8_t>(csi.final), mods)) return Key(event, key, used);
  switch (csi.final) {
    case 'Z': return Key(event, KEY_SHIFT_TAB, used);
    case '~': {
      switch (csi.p[0]) {
        case 1: case 7: return Key(event, CursorCode(CK_HOME, mods), used);
        case 2: return Key(event, CursorCode(CK_INS, mods), used);
        case 3: return Key(event, CursorCode(CK_DEL, mods), used);
        case 4: case 8: return Key(event, CursorCode(CK_END, mods), used);
        case 5: return Key(event, CursorCode(CK_PGUP, mods), used);
        case 6: return Key(event, CursorCode(CK_PGDN, mods), used);
        case 11: case 12: case 13: case 14: case 15:
          return Key(event, FunctionCode(csi.p[0] - 10, mods), used);
        case 17: case 18: case 19: case 20: case 21:
          return Key(event, FunctionCode(csi.p[0] - 11, mods), used);
        case 23: case 24:
          return Key(event, FunctionCode(csi.p[0] - 12, mods), used);
        default: return Key(event, 0, used);
      }
    }
    case 'u': {
      // The progressive keyboard protocol: CSI code ; modifiers u.
      int code = csi.p[0];
      if (code == 27) return Key(event, KEY_ESC, used);
      if (code == 13) return Key(event, (mods & MOD_ALT) ? AltCharCode('\r') : KEY_ENTER, used);
      if (code == 9) return Key(event, (mods & MOD_SHIFT) ? KEY_SHIFT_TAB : KEY_TAB, used);
      if (code == 127 || code == 8) return Key(event, (mods & MOD_ALT) ? AltCharCode(8) : KEY_BACKSPACE, used);
      if (code >= 0x20 && code < 0x7F) {
        if (mods & MOD_ALT) return Key(event, AltCharCode(code), used);
        if ((mods & MOD_CTRL) && code >= 0x40) return Key(event, code & 0x1F, used);
        if ((mods & MOD_SHIFT) && code >= 'a' && code <= 'z') return Key(event, code - 32, used);
        return Key(event, code, used);
      }
      int cp437 = code > 0x7F ? UnicodeToCp437(static_cast<uint32_t>(code)) : -1;
      return Key(event, cp437 > 0 ? cp437 : 0, used);
    }
    default: return Key(event, 0, used);
  }
}

size_t DecodeSs3(const uint8_t* bytes, size_t length, bool more_may_follow, InputEvent* event) {
  // ESC O [modifier digits] final
  size_t i = 2;
  int mods = 0;
  while (i < length && i < 6 && bytes[i] >= '0' && bytes[i] <= '9') mods = mods * 10 + (bytes[i++] - '0');
  if (i >= 6) return Key(event, KEY_ESC, 1);
  if (i >= length) return more_may_follow ? 0 : Key(event, KEY_ESC, 1);
  mods = ModsOf(mods);
  size_t used = i + 1;
  if (int key = LetterKey(bytes[i], mods)) return Key(event, key, used);
  if (bytes[i] == 'M') return Key(event, KEY_ENTER, used);
  if (bytes[i] < 0x20 || bytes[i] > 0x7E) return Key(event, KEY_ESC, 1);
  return Key(event, 0, used);
}

}  // namespace

size_t DecodeInput(const uint8_t* bytes, size_t length, bool more_may_follow, InputEvent* event) {
  *event = InputEvent();
  if (length == 0) return 0;
  uint8_t b = bytes[0];
  if (b == 0x1B) {
    if (length == 1) return more_may_follow ? 0 : Key(event, KEY_ESC, 1);
    uint8_t next = bytes[1];
    if (next == '[') return DecodeCsi(bytes, length, more_may_follow, event);
    if (next == 'O') return DecodeSs3(bytes, length, more_may_follow, event);
    if (next == 0x1B) return Key(event, KEY_ESC, 1);
    if (next >= 0x20 && next < 0x7F) {
      int code = AltCharCode(next);
      return code ? Key(event, code, 2) : Key(event, 0, 2);
    }
    if (next == '\r' || next == '\n' || next == 0x7F || next == 8) return Key(event, AltCharCode(next), 2);
    return Key(event, KEY_ESC, 1);
  }
  if (b < 0x80) return b == 0 ? Key(event, 0, 1) : Key(event, PlainKey(b), 1);
  uint32_t cp;
  int n = DecodeUtf8(bytes, length, &cp);
  if (n == 0) {
    if (more_may_follow) return 0;
    return Key(event, b, 1);
  }
  if (n < 0) return Key(event, b, 1);  // not UTF-8: a code page 437 byte as it stands
  int code = UnicodeToCp437(cp);
  return Key(event, code > 0 ? code : 0, static_cast<size_t>(n));
}
