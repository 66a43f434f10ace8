// dialogs.cpp - boxes and questions.
//
// Interim form: stdout-style text lines only, until the screen lands.
#include "console/dialogs.h"

#include <cstdarg>
#include <cstring>

#include "console/msg_printf.h"

bool box_shadow = true;
int ask_answer = 0;
bool password_echo = false;

void DrawFrame(int, int, int, int, int, int, bool) {}
void DrawBox(int, int, int, int, int, const char*) { MsgPrintf("\n"); }
void OpenCentredBox(int, int, int, const char*) { MsgPrintf("\n"); }
void ShowMessage(const char*, const char* text, int) { MsgPrintf("\n%s", text); }
void MessageBox(const char* title, const char* text, int colour, long) { ShowMessage(title, text, colour); }

void AskQuestion(int, const char*, ...) { ask_answer = -1; }
void ChooseButton(const char*) { ask_answer = -1; }
