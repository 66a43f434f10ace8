// dialog_config.cpp - the configuration dialog of the options menu: 25 check boxes and
// radio buttons in six groups, Ok and Cancel.
//
// The dialog edits a copy of the settings; only Ok writes it back (ApplyConfig). Items,
// their mark positions and the Tab, Shift-Tab and Left/Right moves are tables; one key
// handler (ConfigDialogKey) serves keys and clicks alike, so tests drive it directly.
#include <cstdlib>

#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/msg_printf.h"
#include "console/screen.h"
#include "console/screen_state.h"
#include "memory/ems.h"
#include "memory/work_area.h"
#include "platform/platform.h"
#include "shell/settings_dialogs.h"

// Shows the settings as marks on a full-screen form and turns keys and clicks into changes. An
// item's index here is its identity throughout: the move tables, CheckField, IncludeBit, kLines
// and the range tests all rely on this order, so moving an entry means changing them too.
// RunConfigDialog loops over input, ConfigDialogKey alters the state, and ConfigDialog redraws it
// until a nonzero result ends the loop. One value lives outside the copy while editing,
// options.solid_mode, which is put back on Cancel.
const ConfigItem config_items[CONFIG_ITEMS] = {
    {"Color", CONFIG_CHECK, 11, 6},
    {"Stdout mode", CONFIG_CHECK, 11, 7},
    {"Sound", CONFIG_CHECK, 28, 6},
    {"Mouse", CONFIG_CHECK, 28, 7},
    {"Always solid archiving", CONFIG_CHECK, 11, 10},
    {"Multimedia compression", CONFIG_CHECK, 11, 11},
    {"Put recovery record", CONFIG_CHECK, 11, 12},
    {"Put auth. verification", CONFIG_CHECK, 11, 13},
    {"Store", CONFIG_RADIO, 11, 16},
    {"Fastest", CONFIG_RADIO, 11, 17},
    {"Fast", CONFIG_RADIO, 11, 18},
    {"Normal", CONFIG_RADIO, 28, 16},
    {"Good", CONFIG_RADIO, 28, 17},
    {"Best", CONFIG_RADIO, 28, 18},
    {"Read only", CONFIG_CHECK, 45, 6},
    {"Archive", CONFIG_CHECK, 45, 7},
    {"System", CONFIG_CHECK, 62, 6},
    {"Hidden", CONFIG_CHECK, 62, 7},
    {"Unsorted", CONFIG_RADIO, 45, 10},
    {"By name", CONFIG_RADIO, 45, 11},
    {"By extension", CONFIG_RADIO, 45, 12},
    {"By size", CONFIG_RADIO, 45, 13},
    {"Use 386 instructions", CONFIG_CHECK, 45, 16},
    {"Use expanded memory", CONFIG_CHECK, 45, 17},
    {"Log errors to file", CONFIG_CHECK, 45, 18},
    {"Ok", CONFIG_BUTTON, 33, 20},
    {"Cancel", CONFIG_BUTTON, 46, 20},
};

// Tab goes to the first item of the next group, wherever the focus is in the current one: 0, 4, 8,
// 14, 18, 22, then Ok (25), Cancel (26) and back to 0.
const int8_t config_tab_next[CONFIG_ITEMS] = {4,  4,  4,  4,  8,  8,  8,  8,  14, 14, 14, 14, 14, 14,
                                              18, 18, 18, 18, 22, 22, 22, 22, 25, 25, 25, 26, 0};
// Goes to the first item of the previous group, not of the current one: from item 10 (Fast) to 4,
// and from the first group to Cancel.
const int8_t config_shift_tab_next[CONFIG_ITEMS] = {26, 26, 26, 26, 0,  0,  0,  0,  4,  4,  4,  4,  4, 4,
                                                    8,  8,  8,  8,  14, 14, 14, 14, 18, 18, 18, 22, 25};
// One table serves both arrows. Groups of two columns swap sides, as 8 with 11; groups of one
// column step through their items in a ring, as 18, 19, 20, 21, 18.
const int8_t config_left_right[CONFIG_ITEMS] = {2,  3,  0,  1,  5,  6,  7,  4,  11, 12, 13, 8,  9, 10,
                                                16, 17, 14, 15, 19, 20, 21, 18, 23, 24, 22, 26, 25};

namespace {

constexpr int kBullet = 7;  // the radio mark, drawn as a cell (text output drops a 7)

// The include-mask bit of items 14..17.
int IncludeBit(int item) {
  // Same order as items 14 to 17, so item 16 takes bits[2], the system bit. Callers check the
  // range first.
  static const int bits[4] = {ATTR_READONLY, ATTR_ARCHIVE, ATTR_SYSTEM, ATTR_HIDDEN};
  return bits[item - 14];
}

// Gives the on/off byte behind an item, pointing into r, so it is valid only as long as r. Null
// means the item is not a plain flag, and callers then go on to their own range tests.
uint8_t* CheckField(SetupRecord& r, int item) {
  switch (item) {
    case 0: return &r.color;
    case 1: return &r.std_mode;
    case 2: return &r.sound;
    case 3: return &r.mouse;
    case 4: return &r.always_solid;
    case 5: return &r.multimedia;
    case 7: return &r.put_av;
    case 22: return &r.use_386;
    case 23: return &r.use_ems;
    case 24: return &r.log_errors;
    default: return nullptr;
  }
}

// One line of the dialog: its text and the items whose marks it shows (-1 none).
struct ConfigLine {
  int x, y;
  bool plain_pair;  // drawn in black on cyan by colours rather than the %#i pair
  const char* text;
  int first, second;
};
// The spacing inside each text must agree with mark_col in config_items: x 10 puts the first mark
// in column 11, and the second bracket, 17 columns on, puts its mark in column 28.
constexpr ConfigLine kLines[] = {
    {10, 6, false, "[%c] Color        [%c] Sound ", 0, 2},
    {10, 7, false, "[%c] Stdout mode  [%c] Mouse ", 1, 3},
    {10, 10, false, "[%c] Always solid archiving ", 4, -1},
    {10, 11, false, "[%c] Multimedia compression ", 5, -1},
    {10, 12, false, "[%c] Put recovery record    ", 6, -1},
    {10, 13, true, "[%c] Put auth. verification ", 7, -1},
    {10, 16, false, "(%c) Store        (%c) Normal", 8, 11},
    {10, 17, false, "(%c) Fastest      (%c) Good  ", 9, 12},
    {10, 18, false, "(%c) Fast         (%c) Best  ", 10, 13},
    {44, 6, false, "[%c] Read only    [%c] System", 14, 16},
    {44, 7, false, "[%c] Archive      [%c] Hidden", 15, 17},
    {44, 10, false, "(%c) Unsorted                ", 18, -1},
    {44, 11, false, "(%c) By name                 ", 19, -1},
    {44, 12, false, "(%c) By extension            ", 20, -1},
    {44, 13, false, "(%c) By size                 ", 21, -1},
    {44, 16, false, "[%c] Use 386 instructions   ", 22, -1},
    {44, 17, false, "[%c] Use expanded memory    ", 23, -1},
    {44, 18, true, "[%c] Log errors to file     ", 24, -1},
};

struct GroupTitle {
  int x, y;
  const char* text;
};
constexpr GroupTitle kTitles[] = {
    {10, 5, " Interface options "}, {10, 9, " Archiving options "}, {10, 15, " Compression "},
    {44, 5, " Include file mask "}, {44, 9, " Sort order "},        {44, 15, " Other options "},
};

int CheckMark(const SetupRecord& copy, int item) {
  if (item < 0) return ' ';
  if (config_items[item].kind == CONFIG_RADIO) return ' ';  // the bullet is put afterwards
  return ConfigItemIsOn(copy, item) ? 'X' : ' ';
}

// Does nothing for -1, for check boxes and for radio items that are off, so DrawItems can call it
// for both halves of every line.
void PutBullet(const SetupRecord& copy, int item) {
  if (item < 0 || config_items[item].kind != CONFIG_RADIO || !ConfigItemIsOn(copy, item)) return;
  SetCellPos(config_items[item].mark_col, config_items[item].mark_row);
  PutCell(static_cast<uint16_t>(0x3000 | kBullet));
}

void DrawItems(const ConfigDialogState& state) {
  for (const ConfigLine& line : kLines) {
    int a = CheckMark(state.copy, line.first), b = CheckMark(state.copy, line.second);
    if (line.plain_pair) MsgPrintf("%~%`", 0, 3, line.x, line.y);
    else MsgPrintf("%#i%`", line.x, line.y);
    // A line with one item has a single %c, so it gets a single argument.
    if (line.second >= 0) MsgPrintf(line.text, a, b);
    else MsgPrintf(line.text, a);
    // Has to follow the text, which prints a blank in the place of each radio mark.
    PutBullet(state.copy, line.first);
    PutBullet(state.copy, line.second);
  }
  // The focused button light cyan on black; Ok stands for Enter everywhere but Cancel.
  bool cancel_focused = state.config_item == CONFIG_CANCEL;
  MsgPrintf("%~%`[ Ok ]", cancel_focused ? 0 : 11, cancel_focused ? 3 : 0, 30, 20);
  MsgPrintf("%~%`[ Cancel ]", cancel_focused ? 11 : 0, cancel_focused ? 0 : 3, 42, 20);
  SetNormalColour();
}

}  // namespace

void WarnArchiveAttributeOff() {
  MessageBox("WARNING", "Files here all have the archive attribute: none will be shown or added", 4, 0);
}

// Radio items compare a stored number with their place in the group: level 3 turns on item 11,
// Normal, as 11 - 8 is 3. Ok and Cancel are never on.
bool ConfigItemIsOn(const SetupRecord& copy, int item) {
  SetupRecord r = copy;  // CheckField hands out a writable field
  if (const uint8_t* field = CheckField(r, item)) return *field != 0;
  if (item == 6) return copy.recovery_size != 0;
  if (item >= 8 && item <= 13) return copy.level == item - 8;
  if (item >= 14 && item <= 17) return (copy.include_attr & IncludeBit(item)) != 0;
  if (item >= 18 && item <= 21) return copy.sort_order == item - 18;
  return false;
}

// With redraw_only the box, frames and titles are left as they stand, and only the marks, buttons
// and cursor are renewed.
void ConfigDialog(const ConfigDialogState& state, bool redraw_only) {
  if (!redraw_only) {
    DrawBox(5, 4, 75, 21, 3, " Configuration ");
    static const int frames[6][4] = {{8, 5, 38, 8},   {8, 9, 38, 14},   {8, 15, 38, 19},
                                     {42, 5, 72, 8},  {42, 9, 72, 14},  {42, 15, 72, 19}};
    for (const auto& f : frames) DrawFrame(f[0], f[1], f[2], f[3], 0, 3, false);
    for (const GroupTitle& t : kTitles) MsgPrintf("%#i%`%s", t.x, t.y, t.text);
  }
  DrawItems(state);
  SelectWindow(FullScreen);
  // Comes last because drawing moves the cursor, which shows the focused item.
  GotoXY(config_items[state.config_item].mark_col, config_items[state.config_item].mark_row);
}

// Mouse rows count from 0 and table rows from 1. A hit may be up to 4 columns either side of the
// mark, so mark column 33 (Ok) takes mouse columns 29 to 37. Returns -1 when no item is there.
int ConfigItemAt(int mouse_col, int mouse_row) {
  for (int i = 0; i < CONFIG_ITEMS; i++)
    if (config_items[i].mark_row == mouse_row + 1 && std::abs(config_items[i].mark_col - mouse_col) <= 4) return i;
  return -1;
}

// Returns 0 to go on, 1 to accept and -1 to cancel. A click_item of 0 or more overrides key: the
// focus moves there, then a box acts as on Space and a button as on Enter.
int ConfigDialogKey(ConfigDialogState& state, int key, int click_item) {
  int& item = state.config_item;
  if (click_item >= 0) {
    item = click_item;
    key = item < CONFIG_OK ? KEY_SPACE : KEY_ENTER;
  }
  switch (key) {
    case KEY_SPACE: {
      if (item >= CONFIG_OK) break;
      SetupRecord& r = state.copy;
      if (uint8_t* field = CheckField(r, item)) {
        *field = *field ? 0 : 1;
        if (item == 4) options.solid_mode = r.always_solid;
      } else if (item == 6) {
        // Any nonzero size counts as on, but switching on stores 255: a size of 10 turned off and
        // on again comes back as 255.
        r.recovery_size = r.recovery_size ? 0 : 255;
      } else if (item >= 8 && item <= 13) {
        r.level = static_cast<uint8_t>(item - 8);
      } else if (item >= 14 && item <= 17) {
        r.include_attr = static_cast<uint8_t>(r.include_attr ^ IncludeBit(item));
        // Tested after the flip, so the warning comes only when the bit has just been cleared; the
        // bit stays cleared.
        if (item == 15 && !(r.include_attr & ATTR_ARCHIVE)) WarnArchiveAttributeOff();
      } else if (item >= 18 && item <= 21) {
        r.sort_order = static_cast<uint8_t>(item - 18);
      }
      break;
    }
    case KEY_ENTER: return item == CONFIG_CANCEL ? -1 : 1;
    case KEY_ESC:
    case KEY_CTRL_C: return -1;
    case KEY_TAB: item = config_tab_next[item]; break;
    case KEY_SHIFT_TAB: item = config_shift_tab_next[item]; break;
    case KEY_LEFT:
    case KEY_RIGHT: item = config_left_right[item]; break;
    case KEY_UP: item = item > 0 ? item - 1 : CONFIG_ITEMS - 1; break;
    case KEY_DOWN: item = item < CONFIG_ITEMS - 1 ? item + 1 : 0; break;
    case KEY_HOME: item = 0; break;
    case KEY_END: item = CONFIG_OK; break;
    default: break;
  }
  return 0;
}

// Differences from the old setup must be found before the copy overwrites it, since the mouse and
// expanded memory need work done only when their setting changes.
void ApplyConfig(const SetupRecord& copy) {
  if (copy.mouse != setup.mouse) {
    if (!copy.mouse) {
      // Hidden while mouse_present is still set.
      MouseHide();
      setup.mouse = 0;
      mouse_present = 0;
    } else {
      setup.mouse = 1;
      mouse_present = MouseInit();
      MouseShow();
    }
  }
  bool ems_changed = copy.use_ems != setup.use_ems;
  setup = copy;
  if (ems_changed) {
    if (!setup.use_ems) {
      // The handle is set to -1 once freed, and an existing work area is then divided anew without
      // that memory.
      EmsFree(memory.ems_handle);
      memory.ems_handle = -1;
      if (memory.work_area) DivideWorkArea();
    } else if (memory.work_area) {
      ClaimEms();
    }
  }
  // On a mono adapter color_on keeps its value, whatever the setting says.
  if (!screen.mono_adapter) screen.color_on = setup.color != 0;
  options.solid_mode = setup.always_solid ? 1 : 0;
}

void RunConfigDialog() {
  ConfigDialogState state;
  state.copy = setup;
  // ConfigDialogKey changes options.solid_mode as soon as item 4 is toggled, so its value is kept
  // here for Cancel.
  const int solid_before = options.solid_mode;
  SetCursorShape(CURSOR_UNDERLINE);
  int button = 0;
  MousePresses(&button, nullptr, nullptr);  // earlier presses do not count
  ConfigDialog(state, false);
  int result = 0;
  while (result == 0) {
    if (KeyPressed() || KeyInputEnded()) {
      result = ConfigDialogKey(state, GetKey());
    } else {
      int b = 0, col = 0, row = 0;
      // A press that hits no item gives -1 and is dropped, just as if there had been no press.
      int item = MousePresses(&b, &col, &row) > 0 ? ConfigItemAt(col, row) : -1;
      if (item < 0) {
        WaitForInput(50);
        continue;
      }
      result = ConfigDialogKey(state, 0, item);
    }
    if (result == 0) ConfigDialog(state, true);
  }
  if (result == 1) ApplyConfig(state.copy);
  else options.solid_mode = solid_before;  // Cancel leaves everything as it was
  // Waits until the button that chose Ok or Cancel is up before the caller goes on.
  MouseWaitRelease();
  SetCursorShape(CURSOR_HIDDEN);
}
