// settings_dialogs.h - the shell's settings dialogs and menus: the options menu and the
// configuration dialog, the compression menu, the volume size, the drive menus and the
// Alt box. Each lives in a file of its own; their small memories are in the records
// below, which tests set up and inspect.
#pragma once

#include <cstdint>

#include "frame/state.h"

// ---- Options menu (F9), options_menu.cpp ---------------------------------------------
struct OptionsMenuState {
  int item = 1;  // the item offered at the next opening (1-based); Esc resets it to 1
};
extern OptionsMenuState options_menu;

// Shows the options menu (and, for "Configuration...", runs the configuration dialog).
// Returns the key code the shell processes next: 0 none (Esc), 1000 full redraw after
// the configuration dialog, 525 Alt-P, 517 Alt-W, 800 comment file, 801 viewer, 532
// Alt-D, 531 Alt-S.
int OptionsMenu();

// ---- Configuration dialog, dialog_config.cpp -----------------------------------------
constexpr int CONFIG_ITEMS = 27;
constexpr int CONFIG_OK = 25;
constexpr int CONFIG_CANCEL = 26;

enum ConfigItemKind : int { CONFIG_CHECK, CONFIG_RADIO, CONFIG_BUTTON };
struct ConfigItem {
  const char* label;
  ConfigItemKind kind;
  int mark_col, mark_row;  // screen position (1-based) of the item's mark
};
extern const ConfigItem config_items[CONFIG_ITEMS];
// Where Tab, Shift-Tab and Left/Right go from each item.
extern const int8_t config_tab_next[CONFIG_ITEMS];
extern const int8_t config_shift_tab_next[CONFIG_ITEMS];
extern const int8_t config_left_right[CONFIG_ITEMS];

// The dialog's working state: the edited copy of the settings and the focused item.
struct ConfigDialogState {
  SetupRecord copy;
  int config_item = 0;
};

// Draws the dialog for state; redraw_only: the items and buttons without the box and
// the frames. Leaves the cursor on the mark of the focused item.
void ConfigDialog(const ConfigDialogState& state, bool redraw_only);
// Whether the item's setting is on in copy (a check box checked, a radio button chosen).
bool ConfigItemIsOn(const SetupRecord& copy, int item);
// The item under a left press at 0-based mouse position (column, row): its mark column
// within 4 of the mouse column and its mark row the mouse row + 1; -1 for none.
int ConfigItemAt(int mouse_col, int mouse_row);
// One key (or 0 with click_item >= 0 for a left press on that item). Returns 0 to go
// on, 1 Ok, -1 cancel.
int ConfigDialogKey(ConfigDialogState& state, int key, int click_item = -1);
// The effects of Ok: the mouse switched on or off, expanded memory claimed or released,
// then copy becomes the settings, with the display colour and solid mode following it.
void ApplyConfig(const SetupRecord& copy);
// Every file on this host reports the archive attribute, so an include mask without it
// takes no file at all: said when the box is unchecked and when the shell starts so.
void WarnArchiveAttributeOff();
// The whole dialog: draws it over the screen, runs its input loop and applies Ok. The
// caller redraws the screen afterwards.
void RunConfigDialog();

// ---- Compression menu (Alt-M), compression_menu.cpp ----------------------------------
extern const char* const compression_items[6];
// Sets setup.level from the user's choice; Esc leaves it.
void CompressionMenu();

// ---- Volume size (F5 and its Alt variants), volume_size_menu.cpp ---------------------
struct VolumeSizeMenuState {
  int list_item = 1;  // the size list's item offered at the next opening
};
extern VolumeSizeMenuState volume_size_menu;
extern const char* const volume_size_items[6];
extern const uint32_t volume_size_bytes[6];  // by item - 1; 0 for Autodetect
// The value of a typed field times unit (1000 or 1024); false when the result would
// not fit the largest volume size, 4,294,967,295 bytes. Leading blanks are skipped;
// the number ends at the first character that is not a digit (no digits: 0).
bool VolumeFieldSize(const char* text, uint32_t unit, uint32_t* size);
// Returns 0 when cancelled, 1 when accepted: options.volume_size is set and
// options.volume_auto when the size is 0 (size by free space).
int VolumeSizeMenu();
// Draws the dialog (the box, the two empty fields and the size list).
void DrawVolumeSizeMenu();

// ---- Drives (Alt-D), drive_menu.cpp ---------------------------------------------------
struct DriveList {
  int count = 0;
  int drive[26] = {};  // 0 = A .. 25 = Z
};
// The drives that can be made current (the current drive is kept); without_drive: a
// drive left out (-1 none).
DriveList BuildDriveList(int without_drive = -1);
// The drive row menu over list: returns the chosen drive 0..25, or -1 (Esc, a click
// elsewhere, an empty list).
int DriveMenuOver(const DriveList& list);
// Draws the drive row of list with the letter at position selected.
void DrawDriveMenu(const DriveList& list, int position);
int DriveMenu();
// Offers the drives other than the one of the temporary files; a chosen one replaces the
// drive of frame.archive_name. Returns the drive chosen or -1.
int SelectDestinationDrive();
// Puts drive (0..25) and a colon in front of frame.archive_name in place of its drive
// (a name with no room for them stays as it is).
void ReplaceArchiveDrive(int drive);

// ---- Alt box, alt_box.cpp ---------------------------------------------------------------
struct AltBoxState {
  bool shown = false;
};
extern AltBoxState alt_box;
// Shows the box of Alt keys (saving the screen) while the terminal reports a held Alt
// (ShiftState 2 bit 3, or with right_alt_only ShiftState 18 bit 11) and removes it when
// the key goes up. Returns 1 when the box was just shown (the caller redraws its key bar
// with the Alt labels), -1 when it was just removed, else 0.
int PollAltBox();
// Removes the box when shown (restoring the screen).
void HideAltBox();
// Draws the box itself (no save).
void DrawAltBox();
