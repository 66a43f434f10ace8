// menu_select.h - the vertical menu with a highlighted bar.
#pragma once

// items: count strings of equal length. left/top 0 centre the menu. extra_key: a key
// code that ends the menu with -2 (0 for none). Returns the chosen item (1-based), -1
// when cancelled (Esc, Ctrl-C, a click outside: see outside_click_col/row), -2 for the
// extra key. An initial item outside 1..count only draws the menu and returns -1.
int MenuSelect(const char* const* items, int count, int initial, int left, int top, int extra_key,
               const char* title);
