// dialogs.h - framed boxes, message boxes, questions with button rows, menus, input lines.
#pragma once

extern bool box_shadow;
extern int ask_answer;       // 1 first button, 2 second ..., -1 Esc/Ctrl-C, 0 none yet
extern bool password_echo;
// The text colour of a box by its background colour 0..7.
extern const int box_text_colour[8];
// Where a fresh left press that cancelled MenuSelect or EditLine landed (0-based mouse
// coordinates), -1 when unset; both reset them on entry.
extern int outside_click_col;
extern int outside_click_row;

void DrawFrame(int left, int top, int right, int bottom, int foreground, int background, bool double_line);
void DrawBox(int left, int top, int right, int bottom, int background, const char* title);
void OpenCentredBox(int width, int height, int background, const char* title);
// Shows a centred one-line box; does not wait.
void ShowMessage(const char* title, const char* text, int background);
// Shows a box and waits for a key, a click or time_ms (0: no limit). colour >= 1000:
// the caller has saved the screen already.
void MessageBox(const char* title, const char* text, int colour, long time_ms);
// The question box: lines end with an empty string "". A line that begins (after its
// markup) with '_' is a button row; the answer is left in ask_answer. Text lines come
// formatted: only %% %^ %#<pair> %w<f|s> act in them, any other '%' shows as itself.
// At most four lines of 79 characters.
void AskQuestion(int colour, const char* title, ...);
void ChooseButton(const char* spec);
